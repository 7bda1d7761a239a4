// Printing a message: the destination list, the header block of every page, the quote
// prefixes of the reply's quote file, and the text written out as UTF-8.
#include <algorithm>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "core/text.h"
#include "core/text_services.h"
#include "core/toolkit.h"
#include "platform/cp437.h"
#include "platform/dosfiles.h"
#include "printing/print_output.h"
#include "printing/printing.h"

namespace talvo::printing {

namespace {

constexpr char kFormFeed = '\f';
// CP437 bytes of the header rule and of the box quotes.
constexpr char kDoubleRule = '\xCD';   // ═
constexpr char kBoxQuoteBar = '\xB3';  // │
constexpr int kRuleWidth = 79;
constexpr std::size_t kTitleWidth = 60;
// STATUS2 values of messages that are not public.
constexpr std::string_view kPrivateMarks = "+~*`|!";

// Where the chosen destination is and how it is written.
struct Destination {
  std::string path;         // the file; empty for a printer
  std::optional<int> port;  // the printer port
  bool replyFile = false;   // REPLY.QOT or REPLY.INC: one header block, no pages
  bool quoteFile = false;   // REPLY.QOT: plain lines get the quote prefix
};

// The text a user sees for the destination in messages: the path in its screen form.
std::string ShownName(const Destination& destination) {
  if (destination.port) return "LPT" + std::to_string(*destination.port) + ":";
  return platform::NameForScreen(destination.path);
}

// Offers the destinations; nothing when the user leaves the list or picks nothing.
std::optional<Destination> ChooseDestination(PrintingContext& ctx) {
  core::Ui& ui = ctx.ui;
  const std::string title = ctx.GetString(kPrintToEntry);
  const std::string remembered = platform::NameForScreen(ctx.state.printFileName);
  std::vector<std::string> entries;
  entries.emplace_back(std::max<std::size_t>(title.size(), 1), ' ');
  if (!ctx.state.printFileName.empty()) entries.push_back(remembered);
  for (std::string_view choice : {kQuoteFileChoice, kIncludeFileChoice}) {
    entries.emplace_back(choice);
  }
  for (int port = 1; port <= 3; ++port) entries.push_back("LPT" + std::to_string(port) + ":");
  int width = 0;
  for (const std::string& entry : entries) width = std::max(width, static_cast<int>(entry.size()));
  // The list shows an entry in its width less three columns (the frame and a blank on
  // each side), so "Reply Include File" needs its length and three.
  width += 3;
  const std::string answer = core::Trim(
      core::PickList(ui, title, static_cast<int>(entries.size()), entries, width, 0, 0, "")
          .value_or(""));
  if (answer.empty()) return std::nullopt;

  const std::string& workDir = ctx.settings.WorkDir;
  Destination destination;
  if (answer == kQuoteFileChoice || answer == kIncludeFileChoice) {
    const std::string_view name = answer == kQuoteFileChoice ? kQuoteFileName : kIncludeFileName;
    destination.path = platform::CreationPath(workDir + std::string(name));
    destination.replyFile = true;
    destination.quoteFile = answer == kQuoteFileChoice;
    return destination;
  }
  if (!ctx.state.printFileName.empty() && answer == core::Trim(remembered)) {
    destination.path = ctx.state.printFileName;
    return destination;
  }
  if (const std::optional<int> port = PrinterPort(answer)) {
    destination.port = port;
    return destination;
  }
  // A typed name: the file system's bytes of what was typed, kept as spelled.
  const std::string name = platform::NameFromScreen("", answer);
  constexpr std::string_view kReplyPrefix = "REPLY";
  if (core::EqualNoCase(std::string_view(name).substr(0, kReplyPrefix.size()), kReplyPrefix)) {
    // The reply files belong in the work directory, where the reply editor looks; the
    // two it reads keep their own spelling whatever case was typed.
    destination.quoteFile = core::EqualNoCase(name, kQuoteFileName);
    const bool includeFile = core::EqualNoCase(name, kIncludeFileName);
    const std::string spelled = destination.quoteFile ? std::string(kQuoteFileName)
                                : includeFile         ? std::string(kIncludeFileName)
                                                      : name;
    destination.path = platform::CreationPath(workDir + spelled);
    destination.replyFile = true;
    return destination;
  }
  destination.path = name;
  ctx.state.printFileName = name;
  return destination;
}

// The box for a destination that failed; waits for a key.
void ReportFailure(PrintingContext& ctx, const std::string& text) {
  core::ShowMessage(ctx.ui, core::BoxStyle::Error, text + "~Press any key.");
  core::ErrorTune(ctx.ui);
  (void)core::WaitKey(ctx.ui);
}

// The fields the printout shows: the whole ones when the message has them.
base::WholeFields FieldsOf(const PrintedMessage& message) {
  return message.fields ? *message.fields : base::ShortFields(message.header);
}

// The line of the header block for whole fields longer than their places (the subject,
// then the names), or nothing when every field fits.
std::optional<std::string> WholeLine(const base::WholeFields& fields) {
  constexpr std::size_t kPlace = 25;
  std::string line;
  const auto add = [&line](std::string_view label, const std::string& text) {
    line += (line.empty() ? "" : "  ") + std::string(label) + text;
  };
  if (fields.subject.size() > kPlace) add("Subject: ", fields.subject);
  if (fields.to.size() > kPlace) add("To: ", fields.to);
  if (fields.from.size() > kPlace) add("From: ", fields.from);
  if (!fields.zone.empty()) add("Zone: ", fields.zone);
  if (line.empty()) return std::nullopt;
  return "  " + line;
}

int HeaderLinesOf(const PrintedMessage& message) {
  return kHeaderLines + (WholeLine(FieldsOf(message)) ? 1 : 0);
}

// The lines of the header block as written: UTF-8, each with its line end.
std::string HeaderBlock(const PrintingContext& ctx, const PrintedMessage& message, int page,
                        int pages) {
  const base::MainHdrRecord& m = message.header;
  const base::WholeFields fields = FieldsOf(message);
  const std::string title = PrintoutTitle(core::SystemDateText(ctx.clock), ctx.settings.BoardName,
                                          message.conferenceName);
  const bool isPrivate = kPrivateMarks.find(m.STATUS2) != std::string_view::npos;
  std::vector<std::string> lines = {
      title + " Page: " + std::to_string(page) + " of " + std::to_string(pages),
      "  " + ctx.GetString(kToLabelEntry) + core::PadOrCut(core::PadOrCut(fields.to, 25), 26) +
          ctx.GetString(kConfLabelEntry) + ctx.GetString(isPrivate ? kPrivateEntry : kPublicEntry) +
          " " + core::PadOrCut(std::to_string(base::BoardNumber(m.CNUM)), 26) + " " +
          ctx.GetString(kDateLabelEntry) + PrintedDate(ctx.strings, m.DATETIME),
      ctx.GetString(kFromLabelEntry) + core::PadOrCut(core::PadOrCut(fields.from, 25), 26) +
          ctx.GetString(kSubjectLabelEntry) +
          core::PadOrCut(core::PadOrCut(fields.subject, 25), 26) + " " +
          ctx.GetString(kRefLabelEntry) + std::to_string(m.MNUM)};
  if (const auto whole = WholeLine(fields)) lines.push_back(*whole);
  lines.emplace_back(kRuleWidth, kDoubleRule);
  // The fields come from the packet: their control bytes become glyphs like the text's.
  std::string out;
  for (const std::string& line : lines) out += platform::Cp437ToUtf8(line) + "\n";
  return out;
}

// Writes the message to an open destination.
Status WriteMessage(PrintingContext& ctx, const PrintedMessage& message,
                    const Destination& destination, PrintOutput& output) {
  const std::int32_t lineCount = message.lines.LineCount();
  const int pages =
      destination.replyFile
          ? 1
          : std::max(1, static_cast<int>((lineCount + kBodyLinesPerPage - 1) / kBodyLinesPerPage));
  const bool boxQuotes = core::TestOption(config::kBoxQuotes, ctx.settings.Options);
  const base::WholeFields fields = FieldsOf(message);
  const std::string prefix = core::QuotePrefix(fields.from, boxQuotes);
  const std::string continuation = std::string("  ") + kBoxQuoteBar + " ";
  const int headerLines = HeaderLinesOf(message);
  const int pageFull = headerLines + kBodyLinesPerPage;

  int pageLine = pageFull + 1;  // so that the first line starts a page
  int page = 0;
  int previousVerdict = 0;
  bool previousPlainText = false;
  const auto startPage = [&]() -> Status {
    std::string block = page > 0 ? std::string(1, kFormFeed) : std::string();
    ++page;
    block += HeaderBlock(ctx, message, page, pages);
    pageLine = headerLines;
    return output.Write(block);
  };
  // A message without lines still gets its header block.
  if (lineCount == 0) TALVO_TRY(startPage());
  for (std::int32_t k = 1; k <= lineCount; ++k) {
    if (pageLine >= pageFull) TALVO_TRY(startPage());
    std::string line = core::ReadMessageText(message.text.stream(), message.lines.starts, 1,
                                             static_cast<int>(k), message.text.form());
    if (fields.utf8) line = platform::Utf8ToCp437(line);
    if (destination.quoteFile) {
      const int verdict = core::IsPlainLine(previousVerdict, std::string_view(line).substr(0, 10));
      const bool plainText = verdict == 1 && !core::IsBlank(line);
      if (plainText) line = (boxQuotes && previousPlainText ? continuation : prefix) + line;
      previousVerdict = verdict;
      previousPlainText = plainText;
    }
    // Control bytes of the message become their glyphs: only the printout's own form
    // feeds and line ends are control codes.
    TALVO_TRY(output.Write(platform::Cp437ToUtf8(line) + "\n"));
    if (!destination.replyFile) ++pageLine;
  }
  return output.Write(std::string(1, kFormFeed));
}

}  // namespace

std::string PrintoutTitle(std::string_view date, std::string_view boardId,
                          std::string_view conferenceName) {
  const std::string title = "Printed via TALVO on " + std::string(date) + "  " +
                            std::string(boardId) + ":" + core::Trim(conferenceName);
  return core::PadOrCut(title, kTitleWidth);
}

std::string PrintedDate(const core::StringsFile& strings, std::int32_t datetime) {
  const base::MessageDateTime when = base::UnpackDateTime(datetime);
  return core::MonthName(strings, when.month) + " " + core::TwoDigits(when.day) + "-" +
         std::to_string(base::FullYear(when.year));
}

bool PrintMessage(PrintingContext& ctx, const PrintedMessage& message) {
  const std::optional<Destination> destination = ChooseDestination(ctx);
  if (!destination) return false;

  Result<PrintOutput> output = destination->port
                                   ? PrintOutput::OpenPrinter(*destination->port, ctx.environment)
                                   : PrintOutput::OpenFile(destination->path);
  if (!output) {
    std::string text = "Can't open " + ShownName(*destination);
    if (destination->port) text += "~(" + output.error().message + ")";
    ReportFailure(ctx, text);
    return false;
  }
  Status written = WriteMessage(ctx, message, *destination, *output);
  // The spooler's verdict comes when it has all the text, so a failed write still
  // closes and waits for it; the first failure is the one reported.
  Status closed = output->Close();
  if (written.ok()) written = std::move(closed);
  if (!written) {
    ReportFailure(ctx, "The message was not printed to " + ShownName(*destination) + ":~" +
                           platform::NameForScreen(written.error().message));
    return false;
  }
  return true;
}

bool PrintListedMessage(PrintingContext& ctx, import::ReadingSource source,
                        const base::MainHdrRecord& header, std::string_view conferenceName,
                        std::optional<base::WholeFields> fields) {
  Result<import::MessageTextFile> text =
      import::MessageTextFile::OpenFor(ctx.settings, source, header);
  Result<import::LineIndex> lines = text ? import::BuildLineIndex(*text, text->SpanOf(header))
                                         : Result<import::LineIndex>(text.error());
  if (!lines) {
    ReportFailure(
        ctx, "The message text cannot be read:~" + platform::NameForScreen(lines.error().message));
    return false;
  }
  if (lines->truncated) {
    // The printout stops where the reader stops; the user is told before choosing.
    core::ShowMessage(ctx.ui, core::BoxStyle::Notice,
                      "Message longer than" + core::PrintedNumber(import::kMaxMessageLines) +
                          " lines:~only the first" + core::PrintedNumber(import::kMaxMessageLines) +
                          " are printed.",
                      core::KeyWait::Yes);
  }
  return PrintMessage(
      ctx, PrintedMessage{header, std::string(conferenceName), *text, *lines, std::move(fields)});
}

}  // namespace talvo::printing
