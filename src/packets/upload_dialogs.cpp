// What the user is asked and told about the upload packet: whether to add to a packet that
// is there, what a build did or why it failed, and what an earlier run left. In batch mode
// every report is a line of the batch log and nothing is asked.
#include <filesystem>
#include <string_view>

#include "core/toolkit.h"
#include "packets/reply_packet.h"
#include "packets/upload_parts.h"
#include "platform/archive.h"
#include "platform/cp437.h"

namespace talvo::packets {
namespace {

namespace fs = std::filesystem;

constexpr std::string_view kAppendQuestion = "~Do you want to Append to it (n/Y):  5";
constexpr std::string_view kOverwriteQuestion =
    "This packet WILL be overwritten!! Are you SURE?? (y/N):  5";

// How a list of lines is shown on the screen: in a box of this style, at most `shown` of
// them, and a last line "... and N more" + `more` for the rest.
struct LinesBox {
  core::BoxStyle style;
  std::size_t shown;
  std::string_view more;
  bool clearFirst = false;  // the screen behind the box is cleared first
};

// Shows lines as lines of the batch log, or in one box that waits for a key.
void ShowLines(import::ImportContext& ctx, const std::vector<std::string>& lines,
               const LinesBox& box) {
  if (ctx.run.BatchMode) {
    for (const std::string& line : lines) ctx.files.batchLog().WriteLine(line);
    return;
  }
  std::string text = "~";
  for (std::size_t i = 0; i < lines.size() && i < box.shown; ++i) text += lines[i] + "~";
  if (lines.size() > box.shown) {
    text += "... and " + std::to_string(lines.size() - box.shown) + " more" +
            std::string(box.more) + ".~";
  }
  if (box.clearFirst) ctx.ui.screen().ClearWindow();
  core::ShowMessage(ctx.ui, box.style, text, core::KeyWait::Yes);
}

}  // namespace

namespace upload_parts {

void Tell(import::ImportContext& ctx, const std::string& text) {
  if (ctx.run.BatchMode) {
    ctx.files.batchLog().WriteLine(text);
    return;
  }
  core::ErrorTune(ctx.ui);
  core::ShowMessage(ctx.ui, core::BoxStyle::Error, "~" + text + "~", core::KeyWait::Yes);
}

bool AskAppend(import::ImportContext& ctx, const UploadOptions& options) {
  if (ctx.run.HasOption("/EXPORT") || options.agreed) return true;
  for (;;) {
    const std::string answer = core::Ask(
        ctx.ui, core::BoxStyle::Question,
        ctx.GetString(kPacketExistsEntry) + std::string(kAppendQuestion), core::Echo::Yes);
    if (answer != "N") return true;
    if (core::Ask(ctx.ui, core::BoxStyle::Error, std::string(kOverwriteQuestion),
                  core::Echo::Yes) == "Y") {
      return false;
    }
  }
}

void ShowNotes(import::ImportContext& ctx, const std::vector<std::string>& notes) {
  if (notes.empty()) return;
  ShowLines(ctx, notes, {core::BoxStyle::Question, 8, " held"});
}

std::string Plural(int count, const std::string& one, const std::string& many) {
  return std::to_string(count) + " " + (count == 1 ? one : many);
}

void ShowOutcome(import::ImportContext& ctx, const BuildReport& report) {
  std::vector<std::string> lines;
  if (report.result == BuildResult::Built) {
    std::string holds = Plural(report.replies, "reply", "replies");
    const int replyMessages = report.messages - report.requestMessages - report.votes;
    if (replyMessages != report.replies) {
      holds += " (" + Plural(replyMessages, "message", "messages") + ")";
    }
    const std::string requests =
        report.requestsTo.empty()
            ? std::string("the conference requests")
            : Plural(report.requestMessages, "conference request", "conference requests") + " to " +
                  platform::VisibleName(report.requestsTo);
    if (report.requests) holds += report.replies > 0 ? " and " + requests : "";
    if (report.replies == 0 && report.requests) holds = requests;
    if (report.votes > 0) {
      const std::string votes = Plural(report.votes, "vote", "votes");
      holds = report.replies == 0 && !report.requests ? votes : holds + " and " + votes;
    }
    const fs::path packet(report.packet);
    lines.push_back("The upload packet " + platform::VisibleName(packet.filename().string()) +
                    " holds " + holds + ".");
    lines.push_back("It is in " + platform::VisibleName(packet.parent_path().string()) + "/.");
  } else if (report.result == BuildResult::NothingToSend) {
    if (ctx.run.Exiting && !ctx.run.BatchMode && report.notes.empty()) return;
    lines.push_back(report.held > 0         ? "No upload packet was built: every reply is held."
                    : !report.notes.empty() ? "Nothing was sent."
                                            : "Nothing was sent: no reply is ready and no "
                                              "conference request is waiting.");
  } else {
    return;
  }
  if (report.held > 0) {
    lines.push_back(Plural(report.held, "reply stays", "replies stay") +
                    " in the replies conference, held.");
  }
  lines.insert(lines.end(), report.notes.begin(), report.notes.end());
  ShowLines(ctx, lines, {core::BoxStyle::Notice, 10, "", true});
}

}  // namespace upload_parts
}  // namespace talvo::packets
