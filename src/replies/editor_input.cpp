// The editor file's contents worked out from values: header lines, quoting, the Usenet
// scan, the command line and the signature line.
#include "replies/editor_input.h"

#include "base/text_store.h"
#include "config/shell.h"
#include "core/run_state.h"
#include "core/text.h"
#include "core/text_services.h"
#include "platform/command_interpreter.h"

namespace talvo::replies {
namespace {

// Each header value (addressee, date, sender, subject) is padded or cut to this width, so the
// labels that follow it stand in fixed columns.
constexpr std::size_t kHeaderWidth = 25;
constexpr std::size_t kReferenceWidth = 8;
// Quoting looks at the first characters of a line to tell text from quotes and art.
constexpr std::size_t kClassPrefix = 10;
constexpr std::string_view kBoxContinued = "  \xB3 ";
constexpr char kSignatureMark = '\xFE';
constexpr char kTaggedMark = '*';
constexpr char kBetaByte = '\xE1';
// An old signature line written in the tagged form has its mark within these characters.
constexpr std::size_t kTagMarkWidth = 5;

// The Usenet lines of a gatewayed message, and where their values start.
constexpr std::string_view kUsenetHeader = "\xF9HEADER:USENET";
constexpr std::string_view kMessageIdLine = "\xFA Message-ID:";
constexpr std::string_view kSubjectLine = "\xFA    Subject:";
constexpr std::string_view kNewsgroupLine = "\xFA  Newsgroup:";
// Each of the three Usenet lines above is 13 characters long, so its value starts after one blank,
// at index 14.
constexpr std::size_t kUsenetValueStart = 14;
// "From: " is 6 characters and "To: " is 4, so the value begins right after the label and its
// blank.
constexpr std::size_t kFromValueStart = 6;
constexpr std::size_t kToValueStart = 4;

// A line shorter than the start is rejected first, so substr never asks for more than the line
// holds.
bool StartsNoCase(std::string_view line, std::string_view start) {
  return line.size() >= start.size() && core::EqualNoCase(line.substr(0, start.size()), start);
}

// The word that starts at from, up to the next blank.
std::string WordAt(std::string_view line, std::size_t from) {
  // A start past the end gives an empty word; with no blank after it, npos as the length takes the
  // rest of the line.
  if (from >= line.size()) return {};
  const std::size_t end = line.find(' ', from);
  return std::string(line.substr(from, end == std::string_view::npos ? end : end - from));
}

// The rest of a line from a position, trailing blanks cut.
std::string RestAt(std::string_view line, std::size_t from) {
  return from < line.size() ? core::TrimRight(line.substr(from)) : std::string();
}

}  // namespace

bool TwoFileMode(std::string_view editorCommand) {
  return config::FindSwitchWord(core::Trim(editorCommand), kTwoFileSwitch) != std::string::npos;
}

// The switch word and everything after it are dropped, so "EDIT /TMP /X" becomes "EDIT", followed
// by each quoted path with a blank before it.
std::string EditorCommandLine(std::string_view editorCommand,
                              const std::vector<std::string>& paths) {
  std::string command = core::Trim(editorCommand);
  if (const std::size_t at = config::FindSwitchWord(command, kTwoFileSwitch);
      at != std::string::npos) {
    command = core::TrimRight(command.substr(0, at));
  }
  for (const std::string& path : paths) command += " " + platform::QuoteForCommandLine(path);
  return command;
}

std::vector<std::string> EditorHeaderLines(const core::StringsFile& strings,
                                           const HeaderLineValues& values) {
  const auto text = [&strings](int entry) { return strings.GetString(entry); };
  // The conference number is not padded and the privacy word follows it; only the text values are
  // held to column widths.
  std::string first = "  " + text(kToLabelEntry) + core::PadOrCut(values.to, kHeaderWidth) +
                      text(kDateLabelEntry) + core::PadOrCut(values.date, kHeaderWidth) +
                      text(kConferenceLabelEntry) + core::PrintedNumber(values.conference) + " " +
                      text(values.privacy == Privacy::Private ? kPrivateEntry : kPublicEntry);
  std::string second =
      text(kFromLabelEntry) + core::PadOrCut(core::Upper(values.userName), kHeaderWidth) +
      text(kSubjectLabelEntry) + core::PadOrCut(values.subject, kHeaderWidth) +
      text(kReferenceLabelEntry) + core::PadOrCut(values.reference, kReferenceWidth);
  // Trailing blanks left by padding the last value are cut from both lines; the separator is taken
  // as the strings file gives it.
  return {core::TrimRight(first), core::TrimRight(second), strings.GetString(kSeparatorEntry)};
}

QuotedText QuoteLines(const std::vector<std::string>& lines, const QuoteRules& rules) {
  QuotedText out;
  const std::string prefix = core::QuotePrefix(rules.author, rules.boxQuotes);
  if (rules.own) {
    // The last line is the old signature line, the one above it its "---".
    const std::size_t kept = lines.size() >= 2 ? lines.size() - 2 : 0;
    out.lines.assign(lines.begin(), lines.begin() + static_cast<std::ptrdiff_t>(kept));
    if (!lines.empty()) out.oldSignature = lines.back();
    return out;
  }
  std::string previous;
  int previousClass = 0;
  for (const std::string& line : lines) {
    // The class looks only at the first kClassPrefix characters and the class of the line above;
    // class 1 is plain text that gets quoted.
    const int lineClass = core::IsPlainLine(
        previousClass, std::string_view(line).substr(0, std::min(line.size(), kClassPrefix)));
    if (lineClass == 1 && !core::IsBlank(line)) {
      const bool continued = rules.boxQuotes && previousClass == 1 && !core::IsBlank(previous);
      const std::string lead = continued ? std::string(kBoxContinued) : prefix;
      const std::string next = rules.boxQuotes ? std::string(kBoxContinued) : prefix;
      std::string_view rest = line;
      std::string current = lead;
      // Wrapping: with width 79 and a 4-character prefix, room is 75, and the text is cut at the
      // last blank at or before index 75, which is skipped. With no blank, or one only at index 0,
      // the cut is hard at room. room is at least 1, so each pass removes text.
      while (current.size() + rest.size() > rules.width) {
        const std::size_t room = rules.width > current.size() ? rules.width - current.size() : 1;
        std::size_t cut = rest.rfind(' ', room);
        std::size_t skip = 1;
        if (cut == std::string_view::npos || cut == 0) {
          cut = room;
          skip = 0;
        }
        out.lines.push_back(current + core::TrimRight(rest.substr(0, cut)));
        rest.remove_prefix(std::min(rest.size(), cut + skip));
        while (!rest.empty() && rest.front() == ' ') rest.remove_prefix(1);
        current = next;
      }
      if (!rest.empty() || current == lead) out.lines.push_back(current + std::string(rest));
    } else {
      // Lines of other classes and blank lines go in unchanged.
      out.lines.push_back(line);
    }
    // The next line's class and box continuation depend on this line.
    previous = line;
    previousClass = lineClass;
  }
  return out;
}

UsenetScan ScanUsenetLines(const std::vector<std::string>& lines) {
  UsenetScan scan;
  UsenetTexts& u = scan.texts;
  for (const std::string& text : lines) {
    // Every line is looked at with one blank after it, so a word at the end still ends.
    const std::string line = text + " ";
    // A later matching line overwrites an earlier value. Without brackets, "From: joe@host (Joe)"
    // gives "joe@host".
    if (StartsNoCase(line, "From:")) {
      const std::size_t open = line.find('<');
      const std::size_t close = line.find('>');
      if (open != std::string::npos && close != std::string::npos && open < close) {
        // The span keeps both angle brackets.
        u.UFrom = line.substr(open, close - open + 1);
      } else {
        u.UFrom = WordAt(line, kFromValueStart);
      }
    } else if (StartsNoCase(line, "To: ")) {
      u.UTO = WordAt(line, kToValueStart);
    } else if (StartsNoCase(line, kUsenetHeader)) {
      scan.gateway = true;
    } else if (StartsNoCase(line, kMessageIdLine)) {
      // The id runs from index 14 through the first '>' after it; without a '>', it is empty.
      const std::size_t close = line.find('>', kUsenetValueStart);
      u.UIdent = close == std::string::npos
                     ? std::string()
                     : line.substr(kUsenetValueStart, close - kUsenetValueStart + 1);
    } else if (StartsNoCase(line, kSubjectLine)) {
      // The blank appended to the line is cut here again, with any other trailing blanks.
      u.USubj = RestAt(line, kUsenetValueStart);
    } else if (StartsNoCase(line, kNewsgroupLine)) {
      u.UGroup = RestAt(line, kUsenetValueStart);
    }
  }
  return scan;
}

std::string ProgramLine(bool fidoTag) {
  const char mark = fidoTag ? kTaggedMark : kSignatureMark;
  std::string version(core::kProgramVersion);
  // Only the tagged form changes the version's final byte to 'b'.
  if (fidoTag && !version.empty() && version.back() == kBetaByte) version.back() = 'b';
  // The line ends with a blank, so a tagline appended after it stays apart; OldTagline splits at
  // this width.
  return std::string(1, mark) + " " + std::string(kSignatureName) + " V" + version + " " +
         std::string(1, mark) + " ";
}

std::string SignatureLine(std::string_view programLine, std::string_view tagline, bool fidoTag) {
  const std::string lineEnd(1, base::kLineEnd);
  // The line is trimmed after joining, so an empty tagline leaves no blank at the end.
  const std::string body = core::TrimRight(std::string(programLine) + std::string(tagline));
  return std::string(fidoTag ? "   " : "---") + lineEnd + body + lineEnd;
}

std::string OldTagline(std::string_view oldSignature, std::size_t programLineWidth) {
  // An old signature no longer than the program line has no tagline.
  return programLineWidth < oldSignature.size() ? std::string(oldSignature.substr(programLineWidth))
                                                : std::string();
}

bool TaggedSignature(std::string_view oldSignature) {
  // substr clamps for lines shorter than five characters.
  return oldSignature.substr(0, kTagMarkWidth).find(kTaggedMark) != std::string_view::npos;
}

// An answered mark maps to itself, so marking a message twice gives the same mark as marking it
// once.
char AnsweredStatus(char status2) {
  switch (status2) {
    case '*':
    case '`':
      return '|';
    case '+':
    case '~':
      return '!';
    case '-':
      return '\\';
    case '|':
    case '!':
    case '\\':
    case '/':
      return status2;
    default:
      return '/';
  }
}

bool PrivateStatus(char status2) {
  // Private marks map to '|' or '!' when answered, and both are in this set, so a message stays
  // private after it is marked as answered.
  return std::string_view("*`+~|!").find(status2) != std::string_view::npos;
}

}  // namespace talvo::replies
