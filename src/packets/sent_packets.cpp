// The upload packet after it was built: at the next start the user says whether it was
// sent to the board. A packet that was not is taken back into the replies conference, to
// go again; one that was joins the numbered history of sent packets.
#include <algorithm>
#include <cctype>
#include <filesystem>
#include <optional>
#include <utility>

#include "base/base_state.h"
#include "core/text.h"
#include "core/toolkit.h"
#include "import/import_packet.h"
#include "packets/load_replies.h"
#include "packets/reply_packet.h"
#include "packets/upload_parts.h"
#include "packets/upload_whole_fields.h"
#include "packets/vote_upload.h"
#include "platform/archive.h"
#include "platform/cp437.h"
#include "platform/dosfiles.h"
#include "platform/keys.h"

namespace talvo::packets {

namespace fs = std::filesystem;
using core::Trim;
using upload_parts::RemoveFile;
using upload_parts::SetUploadStep;
using upload_parts::ShowNotes;
using upload_parts::StateBefore;
using upload_parts::Tell;
using upload_parts::UnpackUploadPacket;
using upload_parts::WithUploadStep;

// Lists the numbered sent packets of the reply directory, oldest number last. A name counts only
// if it is the prefix, one to nine digits, then .REP, with the prefix matched without regard to
// case. For prefix "ABC", the files ABC03.REP, ABC1.REP and ABCX.REP give ABC1.REP then ABC03.REP;
// ABCX.REP is left out.
std::vector<std::string> SentPacketHistory(const std::string& replyDir, std::string_view prefix) {
  std::vector<std::pair<unsigned long long, std::string>> numbered;
  for (const std::string& name : platform::ListFiles(replyDir + std::string(prefix) + "*.REP")) {
    // A name this short has no room for a digit between the prefix and ".REP", and the substr
    // below would underflow.
    if (name.size() <= prefix.size() + 4) continue;
    const std::string_view digits =
        std::string_view(name).substr(prefix.size(), name.size() - prefix.size() - 4);
    if (!std::all_of(digits.begin(), digits.end(),
                     [](char c) { return std::isdigit(static_cast<unsigned char>(c)); }) ||
        digits.size() > 9) {
      continue;
    }
    if (!platform::SameNameNoCase(name.substr(0, prefix.size()), prefix)) continue;
    numbered.emplace_back(std::stoull(std::string(digits)), name);
  }
  // The pairs sort by number first, so a 00 entry, the packet just renamed, comes first.
  std::sort(numbered.begin(), numbered.end());
  std::vector<std::string> out;
  out.reserve(numbered.size());
  for (auto& [number, name] : numbered) out.push_back(std::move(name));
  return out;
}

namespace {

// Precondition: the name passed the checks in SentPacketHistory with the same prefix, or stoull
// throws.
unsigned long long HistoryNumber(const std::string& name, std::size_t prefixSize) {
  return std::stoull(name.substr(prefixSize, name.size() - prefixSize - 4));
}

// The packet that went out joins the history as 01; the others move up by one, and
// those beyond the keep count go.
void KeepAsHistory(import::ImportContext& ctx, const std::string& packet) {
  const std::string& dir = ctx.settings.ReplyDir;
  const std::string prefix = Trim(ctx.settings.BoardPrefix);
  (void)platform::RenameFile(packet, dir + prefix + "00.REP");
  const std::vector<std::string> history = SentPacketHistory(dir, prefix);
  if (history.empty() || HistoryNumber(history.front(), prefix.size()) != 0) return;
  if (history.size() == 1) {
    (void)platform::RenameFile(dir + history.front(), dir + prefix + "01.REP");
    return;
  }
  // Entries are renumbered by their place in the sorted list, not by their old numbers, so gaps
  // close: 00, 01 and 03 become 01, 02 and 03.
  const auto count = static_cast<int>(history.size());
  auto spare = [&](int n) { return dir + prefix + core::TwoDigits(n) + ".REX"; };
  // First pass: each entry goes to a .REX name, so no .REP rename below lands on a name still in
  // use. Working from the highest place down keeps that order.
  for (int n = count; n >= 1; --n) {
    // A .REX already there, such as one left by an earlier run, is kept, and that entry keeps its
    // .REP name.
    if (platform::FileExists(spare(n))) continue;
    (void)platform::RenameFile(dir + history[static_cast<std::size_t>(n - 1)], spare(n));
  }
  const int keep = ctx.settings.PacketBackups;
  // Second pass: each .REX goes back to .REP under its new number, or is deleted past the keep
  // count. With keep 3 and five entries, 04 and 05 go. A keep count of zero or less keeps all.
  for (int n = count; n >= 1; --n) {
    if (!platform::FileExists(spare(n))) continue;
    if (keep > 0 && keep < n) {
      RemoveFile(spare(n));
    } else {
      (void)platform::RenameFile(spare(n), dir + prefix + core::TwoDigits(n) + ".REP");
    }
  }
}

// The packet's replies back into the replies conference, ready to go again, in one commit
// with the packet's fingerprint; then the packet goes.
void TakeBack(import::ImportContext& ctx, const std::string& packet, const UploadOptions& options) {
  const UploadFiles files = UploadFilesOf(ctx.settings);
  const std::string name = platform::VisibleName(fs::path(packet).filename().string());
  const auto bytes = platform::ReadWholeFile(packet);
  // The bytes are read first because the fingerprint is taken from them. On any failure the
  // half-unpacked message file is removed and the packet is left in place.
  if (!bytes || !UnpackUploadPacket(ctx, packet) || !platform::FindFileNoCase(files.messageFile)) {
    RemoveFile(files.messageFile);
    Tell(ctx, "The upload packet " + name + " could not be unpacked; it stays.");
    return;
  }
  if (options.atPoint) options.atPoint(UploadPoint::PacketUnpacked);
  ctx.base.replyStore.reset();
  ctx.base.mainHdr.reset();
  const Fingerprint fingerprint = FingerprintOf(*bytes);
  // Read before the load: reading it inside would commit the loaded replies on their own.
  auto state = StateBefore(*ctx.base.tables);
  if (!state) {
    RemoveFile(files.messageFile);
    Tell(ctx, "The replies conference cannot be read (" + state.error().message +
                  "); the packet stays.");
    return;
  }
  import::ImportOptions load;
  // The packet's votes are ready to go again in the same commit as its replies: their
  // cursor stays open until the state's write commits them all.
  const std::string votingFile = ctx.settings.ReplyDir + std::string(kUploadVotingName);
  std::optional<platform::TableCursor> votesBack;
  // Runs inside the load's commit. It opens the votes' cursor and writes the TakenBack step with
  // this packet's fingerprint, so the replies, the votes and the step commit together. An error
  // from VotesReadyAgain returns at once.
  load.beforeCommit = [&](platform::TablesFile& tables) -> Status {
    auto back = TALVO_TRY(VotesReadyAgain(tables, votingFile));
    votesBack = std::move(back);
    return base::WriteBaseState(tables, WithUploadStep(*state, UploadStep::TakenBack, fingerprint));
  };
  auto loaded = LoadReplies(ctx, load);
  // The cursor is released and the unpacked side files are removed whether or not the load
  // succeeded.
  votesBack.reset();
  RemoveFile(votingFile);
  RemoveFile(ctx.settings.ReplyDir + std::string(kUploadHeadersName));
  if (!loaded) {
    RemoveFile(files.messageFile);
    Tell(ctx, "The replies of the upload packet " + name + " could not be loaded back (" +
                  loaded.error().message + "); the packet stays.");
    return;
  }
  if (options.atPoint) options.atPoint(UploadPoint::RepliesTakenBack);
  // The packet is deleted only after its replies were committed back into the replies conference.
  RemoveFile(packet);
  RemoveFile(files.messageFile);
  if (options.atPoint) options.atPoint(UploadPoint::PacketDeleted);
  // The state is read again after the load's commit, then the step is cleared to None. A failure
  // here is only reported, because the replies are already back.
  auto after = StateBefore(*ctx.base.tables);
  if (Status cleared = after ? SetUploadStep(*ctx.base.tables, *after, UploadStep::None, {})
                             : Status(after.error());
      !cleared) {
    Tell(ctx, "The replies conference could not be updated: " + cleared.error().message);
  }
}

}  // namespace

void RotateSentPackets(import::ImportContext& ctx, const UploadOptions& options) {
  const config::Settings& settings = ctx.settings;
  if (Trim(settings.BoardName).empty() || !ctx.base.IsOpen()) return;
  // Whatever an earlier run left is settled before the question, and any failure stops the
  // rotation.
  auto left = FinishLeftUpload(ctx);
  if (!left) {
    Tell(ctx, "What an earlier run left of the upload packet could not be settled (" +
                  left.error().message + ").");
    return;
  }
  ShowNotes(ctx, *left);
  // Batch mode asks nothing, so the packet waits for an interactive start.
  if (ctx.run.BatchMode) return;
  const auto packet = platform::FindFileNoCase(UploadFilesOf(settings).packet);
  if (!packet) return;
  // The history needs both the option and a non-empty board prefix, since the numbered names are
  // built from the prefix.
  const bool history = core::TestOption(config::kPacketHistory, settings.Options) &&
                       !Trim(settings.BoardPrefix).empty();
  const std::string name = platform::VisibleName(fs::path(*packet).filename().string());
  const std::string question = "~Was the upload packet " + name + " sent to the board?~~" +
                               (history ? " Y  Yes: it is kept as " + Trim(settings.BoardPrefix) +
                                              "01.REP, the newest~" + "    of the packets sent.~"
                                        : std::string(" Y  Yes: it stays as it is.~")) +
                               " N  No: its replies come back to the replies conference, to be~"
                               "    sent again, and the packet is deleted.~"
                               " Esc  Neither: the question comes again at the next start.~~"
                               "Sent to the board? (Y/N):  2";
  std::string answer;
  // The question repeats until the answer is Y, N or Esc.
  do {
    answer = core::Ask(ctx.ui, core::BoxStyle::Question, question, core::Echo::Yes);
  } while (answer != "Y" && answer != "N" && answer != platform::key::Esc);
  // Esc, and Y without a history, leave the packet untouched, so it is found and asked about again
  // at the next start.
  if (answer == "N") {
    TakeBack(ctx, *packet, options);
  } else if (answer == "Y" && history) {
    KeepAsHistory(ctx, *packet);
  }
}

}  // namespace talvo::packets
