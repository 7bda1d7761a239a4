// The screen toolkit: boxes, frames, message and menu boxes, the pick list, the row
// re-painter, the memory line, the error tune, the pause and the sort they share. The
// input field lives in line_editor.cpp.
#include "core/toolkit.h"

#include <algorithm>
#include <chrono>
#include <limits>
#include <string>
#include <utility>

#include "core/edit_keys.h"
#include "core/text.h"
#include "platform/keys.h"
#include "platform/memory.h"
#include "platform/screen.h"

namespace talvo::core {
namespace {

using platform::Screen;
namespace key = platform::key;

// Box texts are cut to this width so that a box with its frame still fits the screen.
constexpr int kMaxLineWidth = 74;

constexpr int kShadowFore = 8;  // dark grey
constexpr int kShadowBack = 0;

constexpr char kFrameTopLeft = '\xC9';      // ╔
constexpr char kFrameTopRight = '\xBB';     // ╗
constexpr char kFrameBottomLeft = '\xC8';   // ╚
constexpr char kFrameBottomRight = '\xBC';  // ╝
constexpr char kFrameHorizontal = '\xCD';   // ═
constexpr char kFrameVertical = '\xBA';     // ║

constexpr std::string_view kPickListHelpContext = "About TALV;Key Conce;Pick List";

bool IsAnswerDigit(char c) {
  return c >= '1' && c <= '9';
}

// n / 2 rounded to the nearest integer, a half going to the even neighbour.
int HalfRoundedToEven(int n) {
  if (n % 2 == 0) return n / 2;
  const int below = (n < 0) ? n / 2 - 1 : n / 2;  // the integer just below n / 2
  return (below % 2 == 0) ? below : below + 1;
}

// Every word starts with a capital, the rest is small. Text in round brackets stands as
// it is: it names a file, whose case is part of its name.
std::string TitleCase(std::string_view text) {
  std::string out(text);
  bool inBrackets = false;
  for (std::size_t i = 0; i < out.size(); ++i) {
    if (out[i] == '(') inBrackets = true;
    if (out[i] == ')') inBrackets = false;
    if (inBrackets) continue;
    out[i] = (i == 0 || out[i - 1] == ' ') ? UpperAscii(out[i]) : LowerAscii(out[i]);
  }
  return out;
}

bool SortsAfter(const std::string& a, const std::string& b) {
  const std::size_t n = std::min(a.size(), b.size());
  for (std::size_t i = 0; i < n; ++i) {
    const auto ca = static_cast<unsigned char>(UpperAscii(a[i]));
    const auto cb = static_cast<unsigned char>(UpperAscii(b[i]));
    if (ca != cb) return ca > cb;
  }
  return a.size() > b.size();
}

// Walks every line that starts with the word down past the ones after it.
void MoveLinesDown(std::vector<std::string>& lines, std::string_view word) {
  for (std::size_t i = 0; i + 1 < lines.size(); ++i) {
    if (Upper(std::string_view(lines[i]).substr(0, word.size())) == word) {
      std::swap(lines[i], lines[i + 1]);
    }
  }
}

}  // namespace

void PrintClipped(Screen& screen, int row, int col, std::string_view bytes) {
  if (row < 1 || row > Screen::kRows) return;
  if (col < 1) {
    const auto skip = static_cast<std::size_t>(1 - col);
    if (skip >= bytes.size()) return;
    bytes.remove_prefix(skip);
    col = 1;
  }
  if (col > Screen::kCols) return;
  bytes =
      bytes.substr(0, static_cast<std::size_t>(Screen::kCols) - static_cast<std::size_t>(col) + 1);
  screen.Locate(row, col);
  screen.Print(bytes);
}

std::string WaitKey(Ui& ui) {
  // Under a multitasker the blocking read already gives the time slice away, so there
  // is nothing more to release here.
  return ui.console.WaitKey();
}

void EchoKey(Ui& ui, std::string_view key) {
  if (key.size() != 1 || static_cast<unsigned char>(key[0]) < 32) return;
  PrintClipped(ui.screen(), ui.screen().CursorRow(), ui.screen().CursorCol(), key);
}

void DrawBox(Ui& ui, int top, int height, int left, int width, int colour) {
  Screen& screen = ui.screen();
  screen.SetWindow(top, Screen::kRows);
  const int bottom = top + height;
  const int right = left + width - 1;
  const bool shadow = colour == 0 && top + height < 25 && left + width < 79;

  // Only the cells that stay visible beside and below the box that is drawn over the
  // shadow afterwards are read back.
  struct SavedCell {
    int row;
    int col;
    char ch;
  };
  std::vector<SavedCell> saved;
  if (shadow) {
    for (int row = top; row < bottom; ++row) {
      for (int col = std::max(left, right - 1); col <= right; ++col) {
        saved.push_back({row, col, static_cast<char>(screen.CharAt(row, col))});
      }
    }
    for (int col = left; col <= right; ++col) {
      saved.push_back({bottom, col, static_cast<char>(screen.CharAt(bottom, col))});
    }
  }

  screen.SetColor(0, colour);
  const std::string blanks(static_cast<std::size_t>(std::max(width, 0)), ' ');
  for (int row = top; row <= bottom; ++row) PrintClipped(screen, row, left, blanks);

  if (shadow) {
    screen.SetColor(kShadowFore, kShadowBack);
    for (const auto& cell : saved) PrintClipped(screen, cell.row, cell.col, {&cell.ch, 1});
  }
}

void DrawFrame(Ui& ui, int top, int height, int left, int width, int fore, int back) {
  Screen& screen = ui.screen();
  screen.SetColor(fore, back);
  screen.SetWindow(top, Screen::kRows);
  const int first = left + 1;
  const int last = left + width - 2;
  const std::string run(static_cast<std::size_t>(std::max(width - 2, 0)), kFrameHorizontal);
  const struct {
    int row;
    char leftCorner;
    char rightCorner;
  } edges[] = {{top, kFrameTopLeft, kFrameTopRight},
               {top + height, kFrameBottomLeft, kFrameBottomRight}};
  for (const auto& edge : edges) {
    PrintClipped(screen, edge.row, first, run);
    PrintClipped(screen, edge.row, first, {&edge.leftCorner, 1});
    PrintClipped(screen, edge.row, last, {&edge.rightCorner, 1});
  }
  for (int row = top + 1; row < top + height; ++row) {
    PrintClipped(screen, row, first, {&kFrameVertical, 1});
    PrintClipped(screen, row, last, {&kFrameVertical, 1});
  }
}

void SplitMessageLines(Ui& ui, std::string_view text) {
  DialogState& dialog = ui.dialog;
  dialog.MenuLines.clear();
  std::size_t start = 0;
  while (true) {
    const auto tilde = text.find('~', start);
    dialog.MenuLines.emplace_back(text.substr(start, tilde - start));
    if (tilde == std::string_view::npos) break;
    start = tilde + 1;
  }
  std::size_t longest = 0;
  for (const auto& line : dialog.MenuLines) longest = std::max(longest, line.size());
  dialog.MenuLast = static_cast<int>(dialog.MenuLines.size()) - 1;
  dialog.MenuWidth = static_cast<int>(std::min<std::size_t>(longest + 1, kMaxLineWidth));
  for (auto& line : dialog.MenuLines) {
    const int side =
        std::max(0, HalfRoundedToEven(dialog.MenuWidth - static_cast<int>(line.size())));
    std::string centred(static_cast<std::size_t>(side), ' ');
    centred += line;
    centred.append(static_cast<std::size_t>(side), ' ');
    if (centred.size() > kMaxLineWidth) centred.resize(kMaxLineWidth);
    line = std::move(centred);
  }
}

std::string WrapBoxText(std::string_view text) {
  std::string out;
  std::size_t start = 0;
  for (bool first = true;; first = false) {
    const auto tilde = text.find('~', start);
    std::string_view line = text.substr(start, tilde - start);
    if (!first) out += '~';
    while (line.size() > kBoxTextWidth) {
      // At the last blank that fits; a path without one at its last separator; else hard.
      std::size_t cut = line.rfind(' ', kBoxTextWidth);
      std::size_t next = cut + 1;
      if (cut == std::string_view::npos || cut == 0) {
        cut = line.find_last_of("/\\", kBoxTextWidth - 1);
        cut = cut == std::string_view::npos || cut == 0 ? kBoxTextWidth : cut + 1;
        next = cut;
      }
      // A piece that ends in a digit would read as a question with its answer mark: the
      // number goes on with the next piece.
      std::string_view piece = TrimRightView(line.substr(0, cut));
      if (!piece.empty() && IsAnswerDigit(piece.back())) {
        const std::size_t blank = piece.rfind(' ');
        if (blank != std::string_view::npos && blank > 0) {
          piece = TrimRightView(piece.substr(0, blank));
          next = blank + 1;
        }
      }
      out += piece;
      out += '~';
      line = line.substr(next);
    }
    out += line;
    if (tilde == std::string_view::npos) break;
    start = tilde + 1;
  }
  return out;
}

void MessageBox(Ui& ui, int fore, int back, int shadow, int frame, int answer, int outer) {
  DialogState& dialog = ui.dialog;
  SplitMessageLines(ui, WrapBoxText(dialog.MessageText));
  dialog.LastBoxText = std::move(dialog.MessageText);
  dialog.LastBoxLogged = false;
  dialog.MessageText.clear();
  const int lines = dialog.MenuLast + 1;
  const int width = dialog.MenuWidth;
  const int left = (71 - width) / 2 - 1;
  const int top = (19 - (lines - 1)) / 2 + 1;

  // Boxes cover the rows from their top to top + height and width columns from left.
  const int shadowed = shadow < 16 ? 1 : 0;
  dialog.LastBox =
      outer > 0 ? platform::Console::Area{top - 1, top + lines + 3, left - 2, left + width + 11}
                : platform::Console::Area{top, top + lines + 1 + shadowed, left,
                                          left + width + 8 + 2 * shadowed};
  if (outer > 0) {
    dialog.LastBoxParts = {dialog.LastBox};
  } else {
    dialog.LastBoxParts = {platform::Console::Area{top, top + lines + 1, left, left + width + 8}};
    if (shadowed != 0) {
      dialog.LastBoxParts.push_back(
          platform::Console::Area{top + 1, top + lines + 2, left + 2, left + width + 10});
    }
  }
  if (outer > 0) DrawBox(ui, top - 1, lines - 1 + 5, left - 2, width + 14, outer);
  if (shadow < 16) DrawBox(ui, top + 1, lines + 1, left + 2, width + 9, 0);
  DrawBox(ui, top, lines + 1, left, width + 9, back);
  if (frame > 1) DrawFrame(ui, top, lines + 1, left, width + 9, frame, back);

  Screen& screen = ui.screen();
  screen.SetColor(fore, back);
  const int col = left + 5;
  for (int i = 0; i < lines; ++i) {
    const int row = top + 1 + i;
    const std::string& line = dialog.MenuLines[static_cast<std::size_t>(i)];
    screen.ShowCursor(false);
    // The centring added spaces only; a TAB belongs to the text.
    const std::string_view trimmed = TrimView(line, Blanks::SpacesOnly);
    if (trimmed.empty() || !IsAnswerDigit(trimmed.back())) {
      PrintClipped(screen, row, col, line);
      continue;
    }
    // A question: the digit says which character, counted back from the end, is the
    // default answer; the cursor waits at the end of the question.
    const int counted = trimmed.back() - '0';
    const std::string_view shown = trimmed.substr(0, trimmed.size() - 1);
    const int length = static_cast<int>(shown.size());
    PrintClipped(screen, row, col, shown);
    if (counted <= length) {
      const char letter = UpperAscii(shown[static_cast<std::size_t>(length - counted)]);
      screen.SetFore(answer);
      PrintClipped(screen, row, col + length - counted, {&letter, 1});
    }
    screen.Locate(row, col + std::max(length - 1, 0));
    screen.SetCursorShape(6, 7);
    screen.ShowCursor(true);
    screen.SetFore(31);
    screen.SetFore(15);
  }
}

BoxColours ColoursOf(const Palette& palette, BoxStyle style) {
  switch (style) {
    case BoxStyle::Error:
      return {.fore = palette.AccentFore, .back = 4, .answer = 15};
    case BoxStyle::Question:
      return {.fore = 15, .back = 4, .answer = palette.AccentFore};
    case BoxStyle::Notice:
      return {.fore = 15, .back = palette.BoxBack, .answer = palette.AccentFore};
  }
  return {};
}

void MessageBox(Ui& ui, const BoxColours& colours) {
  MessageBox(ui, colours.fore, colours.back, colours.shadow, colours.frame, colours.answer,
             colours.outer);
}

void ShowMessage(Ui& ui, BoxStyle style, std::string text, KeyWait wait) {
  ui.dialog.MessageText = std::move(text);
  MessageBox(ui, ColoursOf(ui.palette, style));
  if (wait == KeyWait::Yes) (void)WaitKey(ui);
}

std::string Ask(Ui& ui, BoxStyle style, std::string text, Echo echo) {
  return Ask(ui, ColoursOf(ui.palette, style), std::move(text), echo);
}

std::string Ask(Ui& ui, const BoxColours& colours, std::string text, Echo echo) {
  ui.dialog.MessageText = std::move(text);
  MessageBox(ui, colours);
  std::string key = UpperKey(WaitKey(ui));
  if (echo == Echo::Yes) EchoKey(ui, key);
  return key;
}

void MenuBox(Ui& ui, int top, int left, int fore, int back, int shadow, int frame,
             int& hotKeyColour, int outer) {
  DialogState& dialog = ui.dialog;
  SplitMessageLines(ui, dialog.MessageText);
  dialog.MessageText.clear();
  for (auto& line : dialog.MenuLines) line = TitleCase(TrimView(line, Blanks::SpacesOnly));
  SortStrings(dialog.MenuLines, 0, dialog.MenuLast);
  MoveLinesDown(dialog.MenuLines, "QUIT");
  MoveLinesDown(dialog.MenuLines, "EXIT");
  // A menu is the last box as well: its items in the order it shows them.
  dialog.LastBoxText.clear();
  for (const std::string& line : dialog.MenuLines) dialog.LastBoxText += line + "~";
  dialog.LastBoxLogged = false;
  if (hotKeyColour < 1) hotKeyColour = fore;

  const int last = dialog.MenuLast;
  const int width = dialog.MenuWidth;
  if (outer > 0) DrawBox(ui, top - 1, last + 5, left - 2, width + 10, outer);
  if (shadow < 16) DrawBox(ui, top + 1, last + 2, left + 2, width + 5, 0);
  DrawBox(ui, top, last + 2, left, width + 5, back);
  if (frame > 1) DrawFrame(ui, top, last + 2, left, width + 5, frame, back);

  Screen& screen = ui.screen();
  for (int i = 0; i <= last; ++i) {
    const int row = top + 1 + i;
    std::string_view line = dialog.MenuLines[static_cast<std::size_t>(i)];
    std::size_t hot = 0;
    if (!line.empty() && IsAnswerDigit(line.back())) {
      hot = static_cast<std::size_t>(line.back() - '1');
      line.remove_suffix(1);
    }
    screen.SetColor(fore, back);
    PrintClipped(screen, row, left + 3, line);
    if (hot < line.size()) {
      const char letter = UpperAscii(line[hot]);
      screen.SetFore(hotKeyColour);
      PrintClipped(screen, row, left + 3 + static_cast<int>(hot), {&letter, 1});
    }
  }
  screen.SetColor(fore, back);
}

namespace {

// The pick list's view: which entry stands on the top row and which row is highlighted.
class PickListView {
 public:
  PickListView(Ui& ui, std::string_view title, int count, std::vector<std::string>& entries,
               int width, int statusRow, int statusCol, std::string marking,
               const PickListPlacement& placement)
      : ui_(ui),
        title_(title),
        count_(count),
        entries_(entries),
        width_(width),
        statusRow_(statusRow),
        statusCol_(statusCol),
        marking_(std::move(marking)),
        frameLeft_(placement.frameLeft) {
    if (count_ - 1 < 21) {
      const int d = (24 - count_) / 2;
      top_ = std::max(d + 1, 3);
      bottom_ = std::min(count_ + top_ - 1, 24);
    }
    highlightRow_ = top_;
  }

  void DrawFrameAndTitle() {
    const int boxBack = ui_.palette.BoxBack;
    const int rows = bottom_ - top_;
    if (bottom_ < 23 && width_ < 77)
      DrawBox(ui_, top_ - 1, rows + 3, frameLeft_ + 3, width_ + 1, 0);
    DrawBox(ui_, top_ - 1, rows + 1, frameLeft_ + 1, width_ + 1, boxBack);
    DrawFrame(ui_, top_ - 2, rows + 3, frameLeft_, width_ + 3, 15, boxBack);
    ui_.screen().SetColor(15, boxBack);
    PrintClipped(ui_.screen(), top_ - 1, frameLeft_ + 3, title_);
  }

  void DrawRows() {
    Screen& screen = ui_.screen();
    const Palette& palette = ui_.palette;
    for (int row = top_; row <= bottom_; ++row) {
      const std::string& entry = Entry(EntryAt(row));
      if (row == highlightRow_) {
        screen.SetColor(15, palette.MonoDisplay ? 0 : 5);
      } else {
        screen.SetColor(IsMarked(entry) ? 4 : palette.BaseBack, palette.BoxBack);
      }
      PrintClipped(screen, row, frameLeft_ + 2,
                   " " + PadOrCut(entry, static_cast<std::size_t>(width_ - 3)) + " ");
    }
    if (statusRow_ != 0) {
      screen.SetColor(palette.AccentFore, 4);
      const std::string& entry = Entry(Highlighted());
      PrintClipped(screen, statusRow_, statusCol_,
                   std::string_view(entry).substr(0, static_cast<std::size_t>(width_ - 3)));
    }
  }

  void Up() {
    if (highlightRow_ > top_) {
      --highlightRow_;
    } else if (--topEntry_ < 1) {
      topEntry_ = count_;
    }
  }
  void Down() {
    if (highlightRow_ < bottom_) {
      ++highlightRow_;
    } else if (++topEntry_ > count_) {
      topEntry_ = 1;
    }
  }
  // A page is as many entries as the bottom row's number less two.
  void PageUp() {
    topEntry_ -= bottom_ - 2;
    if (topEntry_ < 1) topEntry_ = count_;
    highlightRow_ = top_;
  }
  void PageDown() {
    topEntry_ += bottom_ - 2;
    if (topEntry_ > count_) topEntry_ = Wrap(topEntry_);
    highlightRow_ = bottom_;
  }
  void Home() {
    topEntry_ = 1;
    highlightRow_ = top_;
  }
  // The last entry goes on the bottom row. (Counting from the bottom row's number, as
  // the screen once did, left the last entry one row below the list.)
  void End() {
    topEntry_ = std::max(count_ - (bottom_ - top_), 1);
    highlightRow_ = bottom_;
  }
  void HighlightTopRow() { highlightRow_ = top_; }
  // Highlights entry number, scrolling it onto the top row when it is not shown.
  void Show(int number) {
    for (int row = top_; row <= bottom_; ++row) {
      if (EntryAt(row) == number) {
        highlightRow_ = row;
        return;
      }
    }
    topEntry_ = number;
    highlightRow_ = top_;
  }
  int Count() const { return count_; }

  int Highlighted() const { return EntryAt(highlightRow_); }
  int Top() const { return top_; }
  int FrameLeft() const { return frameLeft_; }
  int Width() const { return width_; }
  std::string& Entry(int number) { return entries_[static_cast<std::size_t>(number - 1)]; }

 private:
  int Wrap(int number) const { return (number - 1) % count_ + 1; }
  int EntryAt(int row) const { return Wrap(topEntry_ + row - top_); }

  bool IsMarked(std::string_view entry) const {
    if (marking_.empty()) return false;  // no marking prefix marks nothing
    const std::string_view text = TrimView(entry, Blanks::SpacesOnly);
    return text.size() >= marking_.size() && Upper(text.substr(0, marking_.size())) == marking_;
  }

  Ui& ui_;
  std::string_view title_;
  int count_;
  std::vector<std::string>& entries_;
  int width_;
  int statusRow_;
  int statusCol_;
  std::string marking_;
  int frameLeft_;
  int top_ = 3;
  int bottom_ = 24;
  int topEntry_ = 1;
  int highlightRow_ = 3;
};

bool IsSideKey(std::string_view k) {
  return k == key::Left || k == key::Right || k == "<" || k == "," || k == ">" || k == ".";
}

}  // namespace

std::optional<std::string> PickList(Ui& ui, std::string_view title, int count,
                                    std::vector<std::string>& entries, int& width, int statusRow,
                                    int statusCol, std::string_view markingPrefix,
                                    const PickListPlacement& placement) {
  if (width == 0) return std::string();
  const int titleFit = static_cast<int>(title.size()) + 3;
  if (width < titleFit) width = titleFit < 78 ? titleFit : 78;
  count = std::min(count, static_cast<int>(entries.size()));
  if (count < 1) return std::string();

  // A blank last entry asks for sorting; a blank first entry (the line to type a new
  // value into) stays in front.
  if (IsBlank(entries[static_cast<std::size_t>(count - 1)], Blanks::SpacesOnly)) {
    SortStrings(entries, IsBlank(entries[0], Blanks::SpacesOnly) ? 1 : 0, count - 1);
  }

  PickListView view(ui, title, count, entries, width, statusRow, statusCol,
                    Upper(TrimView(markingPrefix, Blanks::SpacesOnly)), placement);
  ui.screen().ShowCursor(false);
  bool drawFrame = true;
  while (true) {
    if (drawFrame) view.DrawFrameAndTitle();
    drawFrame = false;
    view.DrawRows();

    const std::string typed = WaitKey(ui);
    const std::string k = UpperKey(NormalizeEditKey(typed));

    if (k == key::Up) {
      view.Up();
    } else if (k == key::Down) {
      view.Down();
    } else if (k == key::PgUp) {
      view.PageUp();
    } else if (k == key::PgDn) {
      view.PageDown();
    } else if (k == key::Home) {
      view.Home();
    } else if (k == key::End) {
      view.End();
    } else if (IsPickListEnter(k)) {
      return view.Entry(view.Highlighted());
    } else if (k == key::Esc) {
      return std::nullopt;
    } else if (k == "?" || k == key::AltH || k == key::F1) {
      // The help page covers more than the list: everything it drew over comes back,
      // not only the list's own frame.
      platform::Screen& screen = ui.screen();
      const platform::Screen::Page under = screen.Visible();
      const int windowTop = screen.WindowTop();
      const int windowBottom = screen.WindowBottom();
      const int fore = screen.Fore();
      const int back = screen.Back();
      if (ui.help) ui.help(1, kPickListHelpContext);
      std::size_t cell = 0;
      for (int row = 1; row <= platform::Screen::kRows; ++row) {
        for (int col = 1; col <= platform::Screen::kCols; ++col) {
          screen.PutCell(row, col, under[cell++]);
        }
      }
      screen.SetWindow(windowTop, windowBottom);
      screen.SetColor(fore, back);
      screen.ShowCursor(false);
      drawFrame = true;
    } else if (placement.refuseSideKeys && IsSideKey(k)) {
      ErrorTune(ui);
    } else if (placement.lettersChoose && k.size() == 1 &&
               std::isalpha(static_cast<unsigned char>(k[0]))) {
      std::vector<int> matches;
      for (int n = 1; n <= view.Count(); ++n) {
        const std::string_view entry = TrimView(view.Entry(n), Blanks::SpacesOnly);
        if (!entry.empty() && LowerAscii(entry.front()) == LowerAscii(k[0])) matches.push_back(n);
      }
      if (matches.empty()) {
        ErrorTune(ui);
      } else if (matches.size() == 1) {
        return view.Entry(matches.front());
      } else {
        const auto after = std::upper_bound(matches.begin(), matches.end(), view.Highlighted());
        view.Show(after == matches.end() ? matches.front() : *after);
      }
    } else {
      // Typing starts an edit of the entry on the top row (where a blank entry for a
      // new value sorts to), with the key as its first keystroke.
      view.HighlightTopRow();
      view.DrawRows();
      const int number = view.Highlighted();
      // Esc in the edit, or an emptied entry, only ends the edit: the list stays.
      std::optional<std::string> text =
          LineEditor(ui, view.Entry(number), typed, view.Top(), view.FrameLeft() + 3,
                     view.Width() - 2, FieldKind::Any);
      if (text && !text->empty()) {
        view.Entry(number) = *text;
        return text;
      }
    }
  }
}

void RepaintRow(Ui& ui, int row, int col, int count, int fore, int back) {
  if (col <= 0 || col + count > Screen::kCols || row <= 0 || row >= 26 || count < 0) return;
  Screen& screen = ui.screen();
  std::string text;
  for (int c = col; c <= col + count; ++c) text.push_back(static_cast<char>(screen.CharAt(row, c)));
  screen.SetColor(fore, back);
  PrintClipped(screen, row, col, text);
}

std::string FreeMemoryLine(std::uint64_t freeBytes, std::uint64_t stringSpace) {
  constexpr std::uint64_t kLargestString = std::numeric_limits<std::int32_t>::max();
  std::string text =
      "Free Memory:" + PrintedNumber(static_cast<std::int64_t>(freeBytes / 1024)) +
      "k    String Space:" +
      PrintedNumber(static_cast<std::int64_t>(std::min(stringSpace, kLargestString)));
  const int lead = std::max(0, 39 - HalfRoundedToEven(static_cast<int>(text.size())));
  std::string line(static_cast<std::size_t>(lead), ' ');
  line += text;
  line.resize(Screen::kCols, ' ');
  return line;
}

void ShowFreeMemory(Ui& ui, int row, std::string_view text) {
  // Strings live in ordinary memory here: the room a string has left to grow is the
  // available memory, up to the largest length a string is given.
  const std::uint64_t available = platform::FreeMemory();
  const std::uint64_t room = available > text.size() ? available - text.size() : 0;
  Screen& screen = ui.screen();
  screen.SetColor(15, ui.palette.TitleBack);
  PrintClipped(screen, row, 1, FreeMemoryLine(available, room));
}

void ErrorTune(Ui& ui) {
  std::string tune = "L50 T255 MB MS";
  for (int note : {10, 14, 18}) tune += " N" + PrintedNumber(note);
  constexpr int kFalling[] = {35, 31, 27, 23, 19, 15};
  for (int note : kFalling) tune += " N" + PrintedNumber(note);
  // The tune plays in the background as one piece; each falling note takes one key
  // typed ahead with it.
  ui.tunes.Play(tune);
  for ([[maybe_unused]] int note : kFalling) (void)ui.console.PollKey();
}

void Pause(Ui& ui, int tenths) {
  // The keyboard is asked a tenth at a time: a key wait may come back early without a
  // key (a clock tick, a resize), and counting steps keeps such wake-ups from ending the
  // pause.
  for (int i = 0; i < tenths; ++i) {
    if (ui.console.WaitKeyFor(std::chrono::milliseconds(100))) return;
  }
}

void SortStrings(std::vector<std::string>& list, int first, int last) {
  first = std::max(first, 0);
  last = std::min(last, static_cast<int>(list.size()) - 1);
  if (first >= last) return;
  const auto at = [&list](int i) -> std::string& { return list[static_cast<std::size_t>(i)]; };
  for (int i = first; i + 2 <= last; i += 2) {
    if (SortsAfter(at(i), at(i + 2))) std::swap(at(i), at(i + 2));
  }
  bool swapped = true;
  while (swapped) {
    swapped = false;
    for (int i = first; i < last; ++i) {
      if (SortsAfter(at(i), at(i + 1))) {
        std::swap(at(i), at(i + 1));
        swapped = true;
      }
    }
  }
}

}  // namespace talvo::core
