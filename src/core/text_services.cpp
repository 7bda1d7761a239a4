// Message-text preparation, line classification and the small shared utilities.
#include "core/text_services.h"

#include <algorithm>
#include <array>

#include "core/strings_file.h"
#include "core/text.h"
#include "platform/dosfiles.h"

namespace talvo::core {
namespace {

constexpr char kEscape = 27;
constexpr char kRunCode = 31;
constexpr unsigned char kLineEnd = 227;
constexpr int kMonthNamesEntry = 295;
constexpr int kTabWidth = 8;

std::string Byte(int code) {
  return std::string(1, static_cast<char>(code));
}

// The colour value of a hex digit of a board colour code: 1-16 for "0"-"F"; lower-case
// letters and anything else give 0.
char ColourCodeByte(char digit) {
  constexpr std::string_view kDigits = "0123456789ABCDEF";
  const auto at = kDigits.find(digit);
  return static_cast<char>(at == std::string_view::npos ? 0 : at + 1);
}

// Turns every "@X" + two characters into escape, "[", the two colour values, "x".
void ConvertColourCodes(std::string& text) {
  std::size_t from = 0;
  while (true) {
    const auto at = text.find("@X", from);
    if (at == std::string::npos) return;
    // A code cut short by the end of the text stays as it is; no later "@X" can follow.
    if (text.size() - at < 4) return;
    const std::string code = text.substr(at, 4);
    std::string sequence{kEscape, '[', ColourCodeByte(code[2]), ColourCodeByte(code[3]), 'x'};
    ReplaceAll(text, code, sequence);
    // Nothing before this occurrence held "@X", and a sequence (no "@", ending in a lower
    // case "x") cannot form one, so the search goes on where it stood.
    from = at;
  }
}

void ExpandTabs(std::string& text) {
  if (text.find('\t') == std::string::npos) return;
  std::string out;
  out.reserve(text.size() + kTabWidth * 4);
  for (const char c : text) {
    if (c == '\t') {
      // The position counts from the start of the whole text, expansions included.
      const std::size_t column = out.size();  // position p - 1
      out.append(kTabWidth - column % kTabWidth, ' ');
    } else {
      out.push_back(c);
    }
  }
  text = std::move(out);
}

// A character of the line for scoring: its code, or -1 (below every code) past its end.
int CharAt(std::string_view line, std::size_t index) {
  return index < line.size() ? static_cast<unsigned char>(line[index]) : -1;
}

}  // namespace

void ReplaceAll(std::string& text, std::string_view old, std::string_view replacement) {
  if (old.empty()) return;
  // A replacement holding old would be replaced for ever; such a call gets one pass, each
  // occurrence of the original text replaced once.
  const bool onePass = replacement.find(old) != std::string_view::npos;
  std::size_t from = 0;
  while (true) {
    const auto at = text.find(old, from);
    if (at == std::string::npos) return;
    text.replace(at, old.size(), replacement);
    if (onePass) {
      from = at + replacement.size();
    } else {
      // Text before the replaced occurrence held none, so the next one can begin at most
      // old.size() - 1 characters before the replacement (reaching into it).
      from = at >= old.size() - 1 ? at - (old.size() - 1) : 0;
    }
  }
}

int ExpandRuns(std::string& text) {
  if (text.find(kRunCode) == std::string::npos) return 0;
  std::string out;
  out.reserve(text.size() * 2);
  int added = 0;
  std::size_t i = 0;
  while (i < text.size()) {
    const char c = text[i];
    if (c != kRunCode) {
      out.push_back(c);
      ++i;
      continue;
    }
    if (text.size() - i < 3) {
      // A run code cut short by the end of the text is kept as plain text.
      out.append(text, i, std::string::npos);
      break;
    }
    const int count = static_cast<unsigned char>(text[i + 2]) + 5;
    out.append(static_cast<std::size_t>(count), text[i + 1]);
    added += count - 3;
    // The scan goes on after the run, so a run of the byte 31 itself is not read again.
    i += 3;
  }
  text = std::move(out);
  return added;
}

void PrepareMessageText(std::string& text, TextForm form) {
  if (form == TextForm::Compressed) {
    if (text.find(kRunCode) != std::string::npos) ExpandRuns(text);
    ReplaceAll(text, Byte(10), " the");
    ReplaceAll(text, Byte(11), "---");
    ReplaceAll(text, Byte(12), "    ");
    ReplaceAll(text, Byte(13), " and ");
    ReplaceAll(text, Byte(29), "er ");
  } else {
    for (char& c : text) {
      if (c == 31 || c == 10 || c == 11 || c == 12 || c == 13 || c == 29) c = ' ';
    }
    const std::string escapeBracket{kEscape, '['};
    ReplaceAll(text, "`[", escapeBracket);
    ReplaceAll(text, Byte(250) + "[", escapeBracket);
  }
  ReplaceAll(text, "@CLS@", std::string{kEscape} + "[2J");
  ExpandTabs(text);
  ConvertColourCodes(text);
}

std::string ReadMessageText(std::istream& file, const std::vector<std::int32_t>& positions,
                            int trailer, int i, TextForm form) {
  if (i < 1 || static_cast<std::size_t>(i) >= positions.size()) return {};
  const std::int64_t start = positions[static_cast<std::size_t>(i) - 1];
  const std::int64_t length =
      std::int64_t{positions[static_cast<std::size_t>(i)]} - start - trailer;
  if (length <= 0 || start < 1) return {};

  file.clear();
  file.seekg(static_cast<std::streamoff>(start - 1));
  if (!file) {
    file.clear();
    return {};
  }
  // Read in pieces so that a position far past the end of a damaged store costs no more
  // memory than the file really holds.
  std::string text;
  constexpr std::int64_t kPiece = 64 * 1024;
  while (static_cast<std::int64_t>(text.size()) < length) {
    const std::int64_t want = std::min(kPiece, length - static_cast<std::int64_t>(text.size()));
    const std::size_t had = text.size();
    text.resize(had + static_cast<std::size_t>(want));
    file.read(text.data() + had, static_cast<std::streamsize>(want));
    const auto got = static_cast<std::size_t>(file.gcount());
    text.resize(had + got);
    if (got < static_cast<std::size_t>(want)) break;
  }
  file.clear();
  PrepareMessageText(text, form);
  return text;
}

int IsPlainLine(int previous, std::string_view line) {
  const int c1 = CharAt(line, 0);
  const int c2 = CharAt(line, 1);
  const int c3 = CharAt(line, 2);
  const int c4 = CharAt(line, 3);
  const int c5 = CharAt(line, 4);
  const bool shortAfterQuote = line.size() < 5 && previous == 0;
  int s = 0;

  if (c1 == '>' || (c1 == '-' && (c2 == '>' || c2 == '}'))) s += 6;
  if (c1 == 254 || (c4 > 157 && c5 > 157) || (c4 < ' ' && c5 < ' ')) s -= 5;
  if (c4 == '>' || c2 >= ' ') s += 3;
  if (c1 == 254 || c4 == kLineEnd || c5 == kLineEnd) s -= 1;

  constexpr std::array<int, 8> kFrameCorners = {169, 201, 200, 218, 192, 211, 213, 214};
  if (c3 == '>') {
    s += 6;
    if (shortAfterQuote) s += 2;
  } else if (c3 == 22 || c3 == kLineEnd) {
    s -= 1;
  } else if (std::find(kFrameCorners.begin(), kFrameCorners.end(), c3) != kFrameCorners.end()) {
    s += 4;
  } else if (c3 < ' ') {
    s += 5;
    if (shortAfterQuote) s += 2;
  } else if (c3 > 156) {
    s += 5;
    if (c1 == ' ') s += 1;
    if (c2 == ' ') s += 1;
    if (shortAfterQuote) s += 2;
  }

  if (previous == 0) s += 1;
  return s <= 5 ? 1 : 0;
}

std::string QuotePrefix(std::string_view author, bool boxQuotes) {
  constexpr char kBoxQuoteEnd = '\xB4';  // ┤
  const std::string_view name = TrimView(author);
  std::string initials;
  if (!name.empty()) {
    initials.push_back(name.front());
    const std::size_t blank = name.find(' ');
    const std::string_view rest =
        blank == std::string_view::npos ? std::string_view() : TrimView(name.substr(blank));
    initials.push_back(rest.empty() ? name.front() : rest.front());
  }
  return initials + (boxQuotes ? std::string(1, kBoxQuoteEnd) : std::string(">")) + " ";
}

std::string MonthName(const StringsFile& strings, int m) {
  if (m < 1 || m > 12) return {};
  const std::string names = strings.GetString(kMonthNamesEntry);
  const auto first = static_cast<std::size_t>(4 * m - 4);
  if (first >= names.size()) return {};
  return names.substr(first, 3);
}

int DaysBeforeMonth(int m) {
  constexpr std::array<int, 12> kDays = {0, 31, 59, 90, 120, 151, 181, 212, 243, 273, 304, 334};
  if (m < 1 || m > 12) return 0;
  return kDays[static_cast<std::size_t>(m - 1)];
}

std::uint64_t FreeDiskSpace(const std::string& path) {
  const auto free = platform::FreeSpace(path);
  return free.ok() ? *free : 0;
}

bool TestOption(int n, std::uint32_t set) {
  if (n < 0 || n > 31) return false;
  return (set & (std::uint32_t{1} << n)) != 0;
}

}  // namespace talvo::core
