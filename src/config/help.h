// Context help: the outline viewer over TALVOHLP.DAT and TALVOHLP.IDX, and the two
// files' format together with the compiler that builds them from a text outline. The
// format part is header-only so that the build tool needs no library of the program.
#pragma once

#include <algorithm>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "platform/cp437.h"
#include "platform/result.h"

namespace talvo::core {
struct Ui;
}

namespace talvo::config {

inline constexpr std::string_view kHelpDataName = "TALVOHLP.DAT";
inline constexpr std::string_view kHelpIndexName = "TALVOHLP.IDX";

// Shows help on a top topic (1 = the main index, 2 = configuration, ...) with a context:
// empty, a title prefix, or a path of title prefixes separated by ";" that opens a
// nested topic directly ("About TALV;Key Conce;Pick List"). Returns at once when either
// help file is missing from homeDir (a directory path ending in "/"). The context is
// empty on return; the caller redraws its screen.
void ShowHelp(core::Ui& ui, const std::string& homeDir, int topic, std::string& context);

// One record of TALVOHLP.IDX, 8 bytes, little-endian:
//   OFFSET  WIDTH  MEANING
//   0       2      level (signed): 0 = a text line, k > 0 = a heading of depth k
//   2       4      position (signed): 1-based byte position of the text in TALVOHLP.DAT
//   6       2      length of the text in bytes (signed; 0 = an empty line)
// Record 1's level is T, the number of top topics. Records 2 … T + 1 describe the top
// topics: record t + 1 holds topic t's heading level L and the ordinal F of its heading
// among the outline entries, which start at record T + 2 (so the heading is record
// T + 1 + F). The outline entries follow in document order. A heading's body runs up to
// the next entry whose level lies between 1 and its own; its subtopics are the entries
// of the next level in that run. TALVOHLP.DAT holds the CP437 texts without separators.
struct HelpRecord {
  int level = 0;
  std::int32_t position = 0;
  int length = 0;
  bool operator==(const HelpRecord&) const = default;
};

inline constexpr std::size_t kHelpRecordSize = 8;

inline void AppendHelpRecord(std::string& out, const HelpRecord& record) {
  const auto put = [&out](std::uint32_t value, int bytes) {
    for (int i = 0; i < bytes; ++i) out.push_back(static_cast<char>((value >> (8 * i)) & 0xFF));
  };
  put(static_cast<std::uint16_t>(record.level), 2);
  put(static_cast<std::uint32_t>(record.position), 4);
  put(static_cast<std::uint16_t>(record.length), 2);
}

// The whole records of an index file; a partial record at the end is dropped.
inline std::vector<HelpRecord> DecodeHelpIndex(std::string_view bytes) {
  const auto get = [](const unsigned char* p, int count) {
    std::uint32_t value = 0;
    for (int i = count - 1; i >= 0; --i) value = (value << 8) | p[i];
    return value;
  };
  std::vector<HelpRecord> records;
  records.reserve(bytes.size() / kHelpRecordSize);
  for (std::size_t at = 0; at + kHelpRecordSize <= bytes.size(); at += kHelpRecordSize) {
    const auto* p = reinterpret_cast<const unsigned char*>(bytes.data() + at);
    HelpRecord r;
    r.level = static_cast<std::int16_t>(get(p, 2));
    r.position = static_cast<std::int32_t>(get(p + 2, 4));
    r.length = static_cast<std::int16_t>(get(p + 6, 2));
    records.push_back(r);
  }
  return records;
}

struct HelpFiles {
  std::string data;   // TALVOHLP.DAT
  std::string index;  // TALVOHLP.IDX
};

// Limits the outline compiler holds the help texts to, so every topic reads well on the
// viewer's screen: text from column 3 to 80, titles indented up to 7 columns, the
// subtopic list ending at column 77, and one screen of 20 rows for a topic's text and
// its subtopic list.
inline constexpr int kHelpMaxLine = 78;
inline constexpr int kHelpMaxTitle = 60;
inline constexpr int kHelpMaxDepth = 9;
inline constexpr int kHelpScreenRows = 20;

namespace help_detail {

// A line of the outline without the blanks and carriage returns that end it.
inline std::string TrimLineEnd(std::string_view text) {
  std::size_t end = text.size();
  while (end > 0 && (text[end - 1] == ' ' || text[end - 1] == '\r')) --end;
  return std::string(text.substr(0, end));
}

inline Error OutlineError(int lineNumber, std::string_view what) {
  return Error::Format("line " + std::to_string(lineNumber) + ": " + std::string(what));
}

// Rows the subtopic list of the given titles takes (the "Subtopics" line included) at
// the deepest indentation, where it is widest.
inline int SubtopicListRows(const std::vector<std::string>& titles) {
  if (titles.empty()) return 0;
  constexpr int kFirstCol = 8;
  int rows = 2;
  int col = kFirstCol;
  for (const auto& title : titles) {
    const int length = static_cast<int>(title.size());
    if (col != kFirstCol && col + length - 1 > 77) {
      ++rows;
      col = kFirstCol;
    }
    col += (length + 1 + 7) / 8 * 8;
  }
  return rows;
}

}  // namespace help_detail

namespace help_detail {

// The compiler's work on one outline: each line goes to the handler of its kind, which
// checks it and adds entries; Finish checks the outline as a whole and writes the files.
class OutlineCompiler {
 public:
  Result<HelpFiles> Compile(std::string_view utf8) {
    std::size_t at = 0;
    while (at < utf8.size()) {
      std::size_t end = utf8.find('\n', at);
      if (end == std::string_view::npos) end = utf8.size();
      const std::string raw = TrimLineEnd(utf8.substr(at, end - at));
      at = end + 1;
      ++lineNumber_;
      auto line = ToPcCharacters(raw);
      if (!line) return line.error();
      const char kind = line->empty() ? ' ' : (*line)[0];
      const Status taken = kind == '#'   ? Directive(*line)
                           : kind == '*' ? Heading(*line)
                                         : TextLine(std::move(*line));
      if (!taken) return taken.error();
    }
    if (Status whole = CheckWhole(); !whole) return whole.error();
    return Files();
  }

 private:
  struct Entry {
    int level;
    std::string text;  // CP437
  };
  struct HeadingInfo {
    std::size_t entry;  // index into entries_
    int textRows = 0;
    std::vector<std::string> subtopics;
    int lineNumber = 0;
  };

  Error Fault(std::string_view what) const { return OutlineError(lineNumber_, what); }

  // The line in the PC character set, refusing what that set cannot hold.
  Result<std::string> ToPcCharacters(std::string_view rest) const {
    std::string line;
    while (!rest.empty()) {
      const auto ch = platform::DecodeUtf8(rest);
      if (!ch) return Fault("not valid UTF-8");
      if (ch->cp < 0x20 || ch->cp == 0x7F) return Fault("control character (a TAB?); use blanks");
      const auto byte = platform::UnicodeToCp437(ch->cp);
      if (!byte) return Fault("a character the PC character set does not have");
      line.push_back(static_cast<char>(*byte));
      rest.remove_prefix(ch->length);
    }
    return line;
  }

  // A comment, or "#topic N" naming the heading that follows.
  Status Directive(const std::string& line) {
    if (line.size() == 1 || line[1] == ' ') return Ok{};  // a comment
    if (line.rfind("#topic", 0) != 0 || (line.size() > 6 && line[6] != ' ')) {
      return Fault("unknown directive " + line);
    }
    if (pendingTopic_ != 0) return Fault("#topic without a heading before it");
    const std::string number = line.substr(6);
    const auto first = number.find_first_not_of(' ');
    if (first == std::string::npos) return Fault("#topic needs a number");
    int value = 0;
    for (std::size_t i = first; i < number.size(); ++i) {
      if (number[i] < '0' || number[i] > '9' || value > 1000) {
        return Fault("#topic needs a number from 1 to 1000");
      }
      value = value * 10 + (number[i] - '0');
    }
    if (value < 1 || value > 1000) return Fault("#topic needs a number from 1 to 1000");
    if (static_cast<int>(topicEntry_.size()) >= value && topicEntry_[value - 1] != 0) {
      return Fault("topic " + std::to_string(value) + " given twice");
    }
    pendingTopic_ = value;
    pendingTopicLine_ = lineNumber_;
    return Ok{};
  }

  Status Heading(const std::string& line) {
    const auto stars = line.find_first_not_of('*');
    const int depth = static_cast<int>(stars == std::string::npos ? line.size() : stars);
    if (static_cast<int>(line.size()) <= depth + 1 || line[depth] != ' ') {
      return Fault("a heading needs a blank and a title after its stars");
    }
    std::string title = line.substr(depth + 1);
    title.erase(0, title.find_first_not_of(' '));
    if (title.empty()) return Fault("a heading needs a title");
    if (static_cast<int>(title.size()) > kHelpMaxTitle) {
      return Fault("title longer than " + std::to_string(kHelpMaxTitle) + " characters");
    }
    if (depth > kHelpMaxDepth) return Fault("heading deeper than 9 levels");
    const int previous = headings_.empty() ? 0 : entries_[headings_.back().entry].level;
    if (depth > previous + 1) {
      return Fault(headings_.empty() ? "the first heading must have depth 1"
                                     : "heading more than one level deeper than the one before");
    }
    heldEmpty_ = 0;
    // The new heading is a subtopic of the nearest heading one level up.
    for (auto it = headings_.rbegin(); it != headings_.rend(); ++it) {
      const int level = entries_[it->entry].level;
      if (level == depth - 1) {
        it->subtopics.push_back(title[0] == '~' ? title.substr(1) : title);
        break;
      }
      if (level < depth) break;
    }
    entries_.push_back({depth, title});
    headings_.push_back({entries_.size() - 1, 0, {}, lineNumber_});
    if (pendingTopic_ != 0) {
      if (static_cast<int>(topicEntry_.size()) < pendingTopic_) {
        topicEntry_.resize(pendingTopic_, 0);
        topicLevel_.resize(pendingTopic_, 0);
      }
      topicEntry_[pendingTopic_ - 1] = static_cast<int>(entries_.size());
      topicLevel_[pendingTopic_ - 1] = depth;
      pendingTopic_ = 0;
    }
    return Ok{};
  }

  // A text line of the heading above. Empty lines are held back until a text line
  // follows, so none stand at a heading's start or end.
  Status TextLine(std::string line) {
    if (headings_.empty()) {
      if (line.empty()) return Ok{};
      return Fault("text before the first heading");
    }
    if (line.empty()) {
      ++heldEmpty_;
      return Ok{};
    }
    if (line[0] == '\\') line.erase(0, 1);
    const bool indented = !line.empty() && line[0] == '~';
    const int shown = static_cast<int>(line.size()) + (indented ? 1 : 0);
    if (shown > kHelpMaxLine) {
      return Fault("text line longer than " + std::to_string(kHelpMaxLine) + " characters");
    }
    HeadingInfo& heading = headings_.back();
    const bool atStart = entries_.back().level != 0;
    if (!atStart) {
      for (; heldEmpty_ > 0; --heldEmpty_) {
        entries_.push_back({0, ""});
        ++heading.textRows;
      }
    }
    heldEmpty_ = 0;
    entries_.push_back({0, std::move(line)});
    heading.textRows += indented ? 2 : 1;
    return Ok{};
  }

  // Every topic named once, and every heading's text and subtopics on one screen.
  Status CheckWhole() const {
    if (pendingTopic_ != 0)
      return OutlineError(pendingTopicLine_, "#topic without a heading after it");
    if (headings_.empty()) return Error::Format("the outline has no headings");
    for (std::size_t t = 0; t < topicEntry_.size(); ++t) {
      if (topicEntry_[t] == 0)
        return Error::Format("topic " + std::to_string(t + 1) + " is missing");
    }
    if (topicEntry_.empty()) return Error::Format("the outline has no #topic");
    for (const auto& heading : headings_) {
      const int rows = heading.textRows + SubtopicListRows(heading.subtopics);
      if (rows > kHelpScreenRows) {
        return OutlineError(heading.lineNumber,
                            "the topic \"" + entries_[heading.entry].text + "\" needs " +
                                std::to_string(rows) + " rows, more than one screen (" +
                                std::to_string(kHelpScreenRows) + "); split it into subtopics");
      }
    }
    return Ok{};
  }

  HelpFiles Files() const {
    HelpFiles files;
    const int topics = static_cast<int>(topicEntry_.size());
    AppendHelpRecord(files.index, {topics, 0, 0});
    for (int t = 0; t < topics; ++t) {
      AppendHelpRecord(files.index, {topicLevel_[t], topicEntry_[t], 0});
    }
    for (const auto& entry : entries_) {
      const auto position = static_cast<std::int32_t>(files.data.size() + 1);
      AppendHelpRecord(files.index, {entry.level, position, static_cast<int>(entry.text.size())});
      files.data += entry.text;
    }
    return files;
  }

  std::vector<Entry> entries_;
  std::vector<HeadingInfo> headings_;
  std::vector<int> topicEntry_;  // entry ordinal (1-based) of topic n, 0 while unknown
  std::vector<int> topicLevel_;
  int pendingTopic_ = 0;
  int pendingTopicLine_ = 0;
  int lineNumber_ = 0;
  int heldEmpty_ = 0;
};

}  // namespace help_detail

// Compiles a help outline (UTF-8 text; the format is described at the top of
// data/help.txt) into the two help files:
//   "#topic N"    the next heading is top topic N (topics numbered 1 … T, each once)
//   "#" alone or "# …"  a comment
//   "*" × k, a blank and a title   a heading of depth k (1 … 9, at most one deeper than
//                 the heading before it; the first heading has depth 1)
//   any other line  a text line of the heading above; a leading "\" is dropped, so a
//                 text line can begin with "*" or "#"; a line beginning with "~" is
//                 shown indented after an empty line
// Trailing blanks are removed; empty lines at the start and end of a heading's text are
// dropped. Every character must exist in the PC character set.
inline Result<HelpFiles> CompileHelpOutline(std::string_view utf8) {
  return help_detail::OutlineCompiler().Compile(utf8);
}

}  // namespace talvo::config
