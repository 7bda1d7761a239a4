// The help viewer: walks the outline of TALVOHLP.IDX one heading at a time, showing a
// heading's text and its subtopics, and opens subtopics chosen by the user or named by a
// context path. Every value read from the two files is checked, so damaged help files
// show less but never stop the program.
#include "config/help.h"

#include <cctype>
#include <cstdlib>
#include <fstream>
#include <optional>

#include "core/strings_file.h"
#include "core/text.h"
#include "core/ui.h"
#include "platform/dosfiles.h"
#include "platform/keys.h"

namespace talvo::config {
namespace {

namespace key = platform::key;
using core::Blanks;
using core::TrimRightView;
using core::Upper;

// An index larger than this is damaged beyond use; the records past it count as missing.
constexpr std::size_t kMaxIndexRecords = 65536;
// Opening subtopics needs a key per level, so only a damaged outline goes this deep.
constexpr int kMaxNesting = 100;

constexpr int kTitleColour = 15;
constexpr int kTextColour = 14;
constexpr int kListColour = 7;
constexpr int kBack = 1;
constexpr int kPauseRow = 25;
constexpr int kLastTextRow = 23;
constexpr int kLastListRow = 23;
constexpr int kLastListCol = 77;

// The prompts and headings of the viewer in the strings file.
enum Entry : int {
  kPressAnyKey = 272,
  kEscPrevious = 273,
  kEscLeave = 274,
  kChooseSubtopic = 275,
  kEnterLeaves = 276,
  kSeeMore = 277,
  kSubtopicsHeading = 278,
  kMoreSubtopics = 279,
  kEscLeaveList = 280,
};

// Drops a leading "~" marker, which is used only for sorting and display, so "~Index" shows and
// matches as "Index". An empty title stays empty.
std::string Shown(std::string_view title) {
  return std::string(!title.empty() && title[0] == '~' ? title.substr(1) : title);
}

// Titles are matched by prefix in upper case, trailing blanks left out on both sides. The
// records of the help file are padded with spaces; a TAB in them is part of the text.
bool TitleBeginsWith(std::string_view title, std::string_view wanted) {
  // For example, title "~Files   " with wanted "fi" compares "FILES" with "FI" and matches. An
  // empty or all-space wanted text never matches anything.
  const std::string t = Upper(TrimRightView(Shown(title), Blanks::SpacesOnly));
  const std::string w = Upper(TrimRightView(wanted, Blanks::SpacesOnly));
  return !w.empty() && t.compare(0, w.size(), w) == 0;
}

// Clips text to width characters, and a negative width gives an empty view. The result points into
// text, so it must not outlive it.
std::string_view Cut(std::string_view text, int width) {
  return text.substr(0, static_cast<std::size_t>(std::max(width, 0)));
}

// Holds the decoded index, addressed by 1-based record numbers, and the open data file. ShowTopic
// recurses once per opened subtopic, with depth_ counting the calls on the stack. The placed_,
// highlight_ and typed_ state describes whatever Draw last put on the screen, so a nested call
// overwrites it for its parent.
class HelpViewer {
 public:
  enum class Outcome { Back, LeaveHelp };

  HelpViewer(core::Ui& ui, std::vector<HelpRecord> index, std::ifstream& data,
             std::int64_t dataSize)
      : ui_(ui), index_(std::move(index)), data_(data), dataSize_(dataSize) {}

  std::int64_t RecordCount() const { return static_cast<std::int64_t>(index_.size()); }
  // n must lie in 1..RecordCount(). The value is not checked here, so every caller checks the
  // range first.
  const HelpRecord& Record(std::int64_t n) const { return index_[static_cast<std::size_t>(n - 1)]; }

  Outcome ShowTopic(int number, int level, std::int64_t first, std::string_view context);

 private:
  struct Subtopic {
    std::int64_t record;
    int level;
    std::string title;  // as stored, "~" included
  };
  struct Topic {
    std::string title;
    std::vector<std::string> lines;
    std::vector<Subtopic> subtopics;
  };
  // A subtopic title as placed on the screen.
  struct Placed {
    std::size_t subtopic;
    int row;
    int col;
  };
  enum class Drawn { Shown, Left };

  std::string ReadText(const HelpRecord& record, int limit);
  std::optional<Topic> LoadTopic(int number, int level, std::int64_t first);
  // depth_ is already 1 for the first topic, so indents run from 3 up to a maximum of 7.
  int Indent() const { return 2 + std::min(depth_, 5); }
  bool PauseText();
  Drawn Draw(const Topic& topic);
  void DrawPlaced(const Topic& topic, const Placed& placed, bool highlighted);
  void DrawTyped();
  std::optional<std::size_t> FindSubtopic(const Topic& topic, std::string_view wanted) const;
  std::size_t Nearest(int row, int col) const;

  core::Ui& ui_;
  std::vector<HelpRecord> index_;
  std::ifstream& data_;
  std::int64_t dataSize_;
  // The number of ShowTopic calls currently active. It decides the indent and whether the prompts
  // say "previous" or "leave".
  int depth_ = 0;

  // The screen state of the topic being shown.
  std::vector<Placed> placed_;
  // An index into placed_, not into the topic's subtopics.
  std::size_t highlight_ = 0;
  std::string typed_;
  // Where typed text starts, right after the prompt.
  int typedRow_ = 0;
  int typedCol_ = 0;
};

// position is a 1-based byte offset into the data file, so position 1 with length 10 reads bytes
// 0..9. A record with no length, no position, or one that reaches past the file's end gives empty
// text. At most limit bytes are read. clear() removes eof or fail flags left by an earlier read so
// the seek works.
std::string HelpViewer::ReadText(const HelpRecord& record, int limit) {
  if (record.length <= 0 || record.position < 1) return {};
  const std::int64_t start = std::int64_t{record.position} - 1;
  if (start + record.length > dataSize_) return {};
  std::string text(static_cast<std::size_t>(std::min(record.length, limit)), ' ');
  data_.clear();
  data_.seekg(start);
  if (!data_.read(text.data(), static_cast<std::streamsize>(text.size()))) return {};
  return text;
}

// Record first is the heading, and the records after it belong to it until one with a level from 1
// to level. Level 0 records are text lines, kept only until the first subtopic. Records at level+1
// are direct subtopics. Records of other levels are skipped, since deeper ones belong to
// subtopics. For example, under a level 2 heading, level 3 records are listed, level 4 records are
// skipped, and a level 1 or 2 record ends the topic.
std::optional<HelpViewer::Topic> HelpViewer::LoadTopic(int number, int level, std::int64_t first) {
  if (first < 1 || first > RecordCount()) return std::nullopt;
  Topic topic;
  topic.title = ReadText(Record(first), platform::Screen::kCols);
  for (std::int64_t n = first + 1; n <= RecordCount(); ++n) {
    const HelpRecord& r = Record(n);
    if (r.level >= 1 && r.level <= level) break;
    if (r.level == level + 1) {
      topic.subtopics.push_back({n, r.level, ReadText(r, platform::Screen::kCols)});
    } else if (r.level == 0 && topic.subtopics.empty()) {
      topic.lines.push_back(ReadText(r, platform::Screen::kCols));
    }
  }
  // Trailing blank lines are dropped so the subtopic list follows the text closely.
  while (!topic.lines.empty() && core::IsBlank(topic.lines.back(), Blanks::SpacesOnly)) {
    topic.lines.pop_back();
  }
  // The main index keeps the order the outline gives; everywhere else titles are sorted,
  // which puts "~" titles last.
  if (number != 1) {
    // The sort is stable, so titles that are equal in upper case keep their outline order.
    std::stable_sort(
        topic.subtopics.begin(), topic.subtopics.end(),
        [](const Subtopic& a, const Subtopic& b) { return Upper(a.title) < Upper(b.title); });
  }
  return topic;
}

// Shows "press any key" under a full page of text and starts the next page.
bool HelpViewer::PauseText() {
  // Clears the window, so the caller must restart output at the top row. Always returns true.
  auto& screen = ui_.screen();
  screen.SetColor(kTitleColour, kBack);
  screen.Print(kPauseRow, 3, Cut(ui_.strings.GetString(kPressAnyKey), 77));
  ui_.console.WaitKey();
  screen.ClearWindow();
  return true;
}

// Draws the title, then the text split into pages, then the subtopic titles laid out at tab stops,
// and finally the prompt with the typed field. Returns Left only when the user presses Esc at a
// "more subtopics" pause.
HelpViewer::Drawn HelpViewer::Draw(const Topic& topic) {
  auto& screen = ui_.screen();
  const int indent = Indent();
  screen.ShowCursor(false);
  screen.SetColor(kTitleColour, kBack);
  screen.ClearWindow();
  const int top = screen.WindowTop();
  screen.Print(top, indent, Cut(Shown(topic.title), platform::Screen::kCols - indent + 1));
  int row = top + 2;

  screen.SetColor(kTextColour, kBack);
  // When the page is full, this pauses and restarts at the top. An empty line that would open a
  // new page is dropped.
  const auto printLine = [&](std::string_view text) {
    if (row > kLastTextRow) {
      PauseText();
      screen.SetColor(kTextColour, kBack);
      row = top;
      if (text.empty()) return;  // no empty line at the top of a page
    }
    if (!text.empty()) screen.Print(row, 3, Cut(text, 78));
    ++row;
  };
  for (const auto& line : topic.lines) {
    // A "~" line is set off by an empty line above it and indented by two spaces.
    if (!line.empty() && line[0] == '~') {
      printLine("");
      printLine("  " + line.substr(1));
    } else {
      printLine(line);
    }
  }
  int lastRow = row - 1;

  placed_.clear();
  highlight_ = 0;
  if (!topic.subtopics.empty()) {
    // The heading and at least one title row must fit, so both row and row+1 have to be within
    // kLastListRow.
    if (row + 1 > kLastListRow) {
      PauseText();
      row = top;
    }
    screen.SetColor(kTitleColour, kBack);
    screen.Print(row, indent, Cut(ui_.strings.GetString(kSubtopicsHeading), 80 - indent));
    lastRow = row;
    ++row;
    const int firstCol = indent + 1;
    int col = firstCol;
    for (std::size_t i = 0; i < topic.subtopics.size(); ++i) {
      const std::string title = Shown(topic.subtopics[i].title);
      // The length is capped at the list width, so one title never spans more than one row.
      const int length = std::min(static_cast<int>(title.size()), kLastListCol - firstCol + 1);
      // A title only wraps when it is not already at the first column. An over-long title
      // therefore gets a row of its own instead of wrapping again and again.
      if (col != firstCol && col + length - 1 > kLastListCol) {
        ++row;
        col = firstCol;
      }
      // After a new page, placed_ holds only the titles now on the screen, so arrows and Enter can
      // reach only those.
      if (row > kLastListRow) {
        // The list goes on on a fresh page; what went before is no longer on the screen.
        screen.SetColor(kTitleColour, kBack);
        std::string prompt = ui_.strings.GetString(kMoreSubtopics) + " " +
                             ui_.strings.GetString(depth_ > 1 ? kEscPrevious : kEscLeaveList) +
                             " " + ui_.strings.GetString(kSeeMore);
        screen.Print(kPauseRow, 3, Cut(prompt, 77));
        if (ui_.console.WaitKey() == key::Esc) return Drawn::Left;
        screen.ClearWindow();
        placed_.clear();
        row = top;
        col = firstCol;
      }
      placed_.push_back({i, row, col});
      DrawPlaced(topic, placed_.back(), false);
      lastRow = row;
      // The next title starts at the next multiple of 8 past the title plus one space. A length of
      // 5 advances 8 columns, and a length of 8 advances 16.
      col += (length + 1 + 7) / 8 * 8;
    }
    row = lastRow + 1;
  }

  // The prompt, one empty line below what was shown.
  typedRow_ = std::min(lastRow + 2, platform::Screen::kRows);
  std::string prompt =
      ui_.strings.GetString(depth_ > 1 ? kEscPrevious : kEscLeave) + " " +
      ui_.strings.GetString(topic.subtopics.empty() ? kEnterLeaves : kChooseSubtopic) + " ";
  // The prompt is cut to 60 characters to leave room for the typed field.
  prompt = std::string(Cut(prompt, 60));
  screen.SetColor(kTitleColour, kBack);
  screen.Print(typedRow_, 3, prompt);
  typedCol_ = 3 + static_cast<int>(prompt.size());
  typed_.clear();
  DrawTyped();
  // The first placed title starts out highlighted, since highlight_ is 0.
  if (!placed_.empty()) DrawPlaced(topic, placed_[highlight_], true);
  return Drawn::Shown;
}

// Prints the title one column left of placed.col with a blank on each side, cut so it ends by
// kLastListCol.
void HelpViewer::DrawPlaced(const Topic& topic, const Placed& placed, bool highlighted) {
  auto& screen = ui_.screen();
  const std::string title = Shown(topic.subtopics[placed.subtopic].title);
  const std::string_view text = Cut(title, kLastListCol - placed.col + 1);
  if (highlighted) {
    screen.SetColor(4, 7);
    screen.Print(placed.row, placed.col - 1, " " + std::string(text) + " ");
  } else {
    screen.SetColor(kListColour, kBack);
    screen.Print(placed.row, placed.col - 1, " " + std::string(text) + " ");
  }
}

// Prints the typed text followed by the "_ " mark. Blanks then fill the rest of the row, wiping
// characters left behind by longer earlier text, for example after a Backspace.
void HelpViewer::DrawTyped() {
  auto& screen = ui_.screen();
  screen.SetColor(kTextColour, kBack);
  screen.Print(typedRow_, typedCol_, typed_);
  screen.SetColor(31, kBack);
  screen.Print("_ ");
  const int end = typedCol_ + static_cast<int>(typed_.size()) + 2;
  if (end <= platform::Screen::kCols) {
    screen.SetColor(kTitleColour, kBack);
    screen.Print(typedRow_, end, std::string(platform::Screen::kCols - end + 1, ' '));
  }
}

std::optional<std::size_t> HelpViewer::FindSubtopic(const Topic& topic,
                                                    std::string_view wanted) const {
  for (std::size_t i = 0; i < topic.subtopics.size(); ++i) {
    if (TitleBeginsWith(topic.subtopics[i].title, wanted)) return i;
  }
  return std::nullopt;
}

// The placed title on the given row whose start column is nearest to col.
std::size_t HelpViewer::Nearest(int row, int col) const {
  std::size_t best = highlight_;
  int bestDistance = -1;
  for (std::size_t i = 0; i < placed_.size(); ++i) {
    if (placed_[i].row != row) continue;
    const int distance = std::abs(placed_[i].col - col);
    if (bestDistance < 0 || distance < bestDistance) {
      best = i;
      bestDistance = distance;
    }
  }
  return best;
}

HelpViewer::Outcome HelpViewer::ShowTopic(int number, int level, std::int64_t first,
                                          std::string_view context) {
  // Restores depth_ on every return, including returns through recursion.
  struct Nesting {
    int& depth;
    explicit Nesting(int& d) : depth(d) { ++depth; }
    ~Nesting() { --depth; }
  } nesting(depth_);
  // Stops endless descent through a damaged outline or context path.
  if (depth_ > kMaxNesting) return Outcome::Back;
  const auto loaded = LoadTopic(number, level, first);
  if (!loaded) return Outcome::Back;
  const Topic& topic = *loaded;

  // A context path opens the matching subtopic directly; leaving it leaves this level too.
  if (!context.empty()) {
    // A path "A;B;C" opens the first subtopic starting with A and hands "B;C" on to it. When
    // nothing matches, this topic is shown normally.
    const auto split = context.find(';');
    const std::string_view wanted = context.substr(0, split);
    const std::string_view rest =
        split == std::string_view::npos ? std::string_view{} : context.substr(split + 1);
    if (const auto match = FindSubtopic(topic, wanted)) {
      const Subtopic& sub = topic.subtopics[*match];
      // Returning the child's outcome directly means that Esc in the opened subtopic also leaves
      // this level.
      return ShowTopic(number + 1, sub.level, sub.record, rest);
    }
  }

  const auto open = [&](std::size_t i) {
    const Subtopic& sub = topic.subtopics[i];
    return ShowTopic(number + 1, sub.level, sub.record, {});
  };
  for (;;) {
    if (Draw(topic) == Drawn::Left) return Outcome::Back;
    // Enter or Esc as the very first key act at once. Enter opens the highlighted title, or leaves
    // help when there is no list, and Esc goes back. After that, keys edit the typed field.
    bool firstKey = true;
    bool redraw = false;
    while (!redraw) {
      const std::string k = ui_.console.WaitKey();
      if (firstKey) {
        firstKey = false;
        if (k == key::Enter) {
          if (placed_.empty()) return Outcome::LeaveHelp;
          if (open(placed_[highlight_].subtopic) == Outcome::LeaveHelp) return Outcome::LeaveHelp;
          // The child's Draw replaced the screen and placed_, so this topic is drawn again, which
          // also clears the typed text.
          redraw = true;
          continue;
        }
        if (k == key::Esc) return Outcome::Back;
      }
      // Only ASCII letters, digits and space are accepted. The length check keeps the text and its
      // "_ " mark inside the row.
      if (k.size() == 1 && (std::isalnum(static_cast<unsigned char>(k[0])) || k[0] == ' ') &&
          static_cast<unsigned char>(k[0]) < 128) {
        if (typedCol_ + static_cast<int>(typed_.size()) + 2 < platform::Screen::kCols) {
          typed_ += k;
          DrawTyped();
        }
      } else if (k == key::Backspace) {
        if (!typed_.empty()) {
          typed_.pop_back();
          DrawTyped();
        }
      } else if ((k == key::Left || k == key::Right) && !placed_.empty()) {
        DrawPlaced(topic, placed_[highlight_], false);
        const std::size_t count = placed_.size();
        // Movement wraps around: with 3 titles, Right from the third goes to the first, and Left
        // from the first goes to the third.
        highlight_ = k == key::Right ? (highlight_ + 1) % count : (highlight_ + count - 1) % count;
        DrawPlaced(topic, placed_[highlight_], true);
      } else if ((k == key::Up || k == key::Down) && !placed_.empty()) {
        const Placed& current = placed_[highlight_];
        const int targetRow = current.row + (k == key::Down ? 1 : -1);
        const std::size_t next = Nearest(targetRow, current.col);
        if (next != highlight_) {
          DrawPlaced(topic, placed_[highlight_], false);
          highlight_ = next;
          DrawPlaced(topic, placed_[highlight_], true);
        }
      } else if (k == key::Enter) {
        // Typed text opens the first title it is a prefix of, while an empty field opens the
        // highlighted title. Text that matches nothing only causes a redraw.
        std::string wanted = core::TrimRight(typed_, Blanks::SpacesOnly);
        if (wanted.empty() && !placed_.empty())
          wanted = Shown(topic.subtopics[placed_[highlight_].subtopic].title);
        if (const auto match = FindSubtopic(topic, wanted)) {
          if (open(*match) == Outcome::LeaveHelp) return Outcome::LeaveHelp;
        }
        redraw = true;
      } else if (k == key::Esc) {
        // With text typed, Esc clears it; with the field empty, Esc goes back.
        if (typed_.empty()) return Outcome::Back;
        typed_.clear();
        DrawTyped();
      }
    }
  }
}

// Reads at most kMaxIndexRecords records' worth of bytes. A missing or short file yields whatever
// was read, which may be nothing.
std::string ReadIndexFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::string bytes(kMaxIndexRecords * kHelpRecordSize, '\0');
  in.read(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  bytes.resize(static_cast<std::size_t>(std::max<std::streamsize>(in.gcount(), 0)));
  return bytes;
}

}  // namespace

// The caller's context is consumed even when help cannot be shown. When either file is not found
// through FindFileNoCase, or the data file cannot be opened or measured, the function returns
// without touching the screen.
void ShowHelp(core::Ui& ui, const std::string& homeDir, int topic, std::string& context) {
  const std::string wanted = context;
  context.clear();
  const auto dataPath = platform::FindFileNoCase(homeDir + std::string(kHelpDataName));
  const auto indexPath = platform::FindFileNoCase(homeDir + std::string(kHelpIndexName));
  if (!dataPath || !indexPath) return;
  std::ifstream data(*dataPath, std::ios::binary);
  if (!data) return;
  data.seekg(0, std::ios::end);
  const std::int64_t dataSize = data.tellg();
  if (dataSize < 0) return;
  HelpViewer viewer(ui, DecodeHelpIndex(ReadIndexFile(*indexPath)), data, dataSize);

  auto& screen = ui.screen();
  screen.SetWindow(1, platform::Screen::kRows);
  screen.SetColor(kTitleColour, kBack);
  screen.ClearWindow();
  // The window then starts at row 2, which becomes WindowTop for every Draw.
  screen.SetWindow(2, platform::Screen::kRows);

  if (viewer.RecordCount() >= 1) {
    // Record 1's level holds the topic count, and topic n's table entry is record n+1. That
    // entry's position counts outline records after the table. With 4 topics and position 5, the
    // heading is record 4+1+5 = 10. A position below 1 is rejected.
    const std::int64_t topics = viewer.Record(1).level;
    if (topic >= 1 && topic <= topics && topic + 1 <= viewer.RecordCount()) {
      const HelpRecord& entry = viewer.Record(topic + 1);
      // The heading must lie among the outline entries, after the topic table.
      const std::int64_t first = topics + 1 + std::int64_t{entry.position};
      if (first > topics + 1) viewer.ShowTopic(topic, entry.level, first, wanted);
    }
  }
  // Restores the full-screen window and a hidden cursor for the caller.
  screen.SetWindow(1, platform::Screen::kRows);
  screen.ShowCursor(false);
}

}  // namespace talvo::config
