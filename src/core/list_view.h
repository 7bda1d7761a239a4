// A list of rows in a window of the screen with a highlight bar, for lists that may be far
// longer than memory should hold, such as the messages of a conference walked through a
// table cursor: rows are asked for one at a time, only the ones the window shows, and each
// only once while it stays in view. The keys are the pick list's (every form of the cursor
// keys, Enter or Space to choose, Esc to leave), but the list has two ends where the pick
// list wraps around.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "core/ui.h"

namespace talvo::core {

// A piece of a row. The pieces of a row follow one another from the window's left column;
// the row is cut at the window's width and blanks fill what the pieces leave.
struct ListSpan {
  std::string text;  // CP437
  // Below 0: the list's text colour, or the bar's on the highlighted row. A colour of the
  // piece's own (a mark) keeps it on the bar as well.
  int fore = -1;
};
using ListRow = std::vector<ListSpan>;

// Gives row i of the list, counted from 0.
using ListRowSource = std::function<ListRow(std::int64_t row)>;

// Where a list is drawn: the screen rows top … top + rows − 1 (rows at least 1), width
// columns from left.
struct ListWindow {
  int top = 1;
  int rows = 1;
  int left = 1;
  int width = 80;
};

struct ListColours {
  int fore = 1;
  int back = 3;
  int barFore = 15;
  int barBack = 5;

  // The pick list's: BaseBack on BoxBack, the bar white on magenta (on black in monochrome).
  static ListColours PickList(const Palette& palette);
};

// Whether the digits act as the keypad's keys: 8 Up, 2 Down, 9 PgUp, 3 PgDn, 7 Home, 1 End,
// 4 Left and 6 Right.
enum class KeypadDigits { No, Yes };
// What becomes of a key the list does not handle: the error tune, or the caller gets it
// (a screen with help and commands of its own takes them this way).
enum class OtherKeys { Refuse, Return };

struct ListOptions {
  std::optional<ListColours> colours;  // empty: the pick list's, from the palette
  KeypadDigits keypadDigits = KeypadDigits::No;
  OtherKeys otherKeys = OtherKeys::Refuse;
  // Called before every key wait, once the page is drawn: what a screen shows beside the
  // list and keeps current with every key (a clock) is drawn here.
  std::function<void()> beforeKey;
};

enum class ListExit {
  Chosen,   // Enter or Space on the highlighted row
  Escaped,  // Esc
  Key,      // a key the list does not handle, with OtherKeys::Return
  Empty,    // the list has no rows; no key was read
};

struct ListResult {
  ListExit exit = ListExit::Empty;
  std::int64_t row = -1;  // the highlighted row; −1 for an empty list
  // ListExit::Key: the key in its standard form (the alternate encodings of the cursor
  // keys undone), a letter in capitals.
  std::string key;
};

// The list keeps its place between runs: a screen that handles a command key redraws
// itself and runs the list again where it was. Up and Down move the bar and scroll one
// row at the window's edge; PgUp and Left scroll back a page and leave the bar on the top
// row, PgDn and Right scroll on a page and leave it on the bottom row (neither beyond the
// ends of the list); Home puts the first row at the top, End the last one at the bottom.
class ListView {
 public:
  ListView(Ui& ui, ListWindow window, std::int64_t count, ListRowSource source,
           ListOptions options = {});

  // Draws the page, then handles keys until a row is chosen, Esc is pressed or (with
  // OtherKeys::Return) another key comes.
  ListResult Run();

  // Draws the rows of the page, the highlighted one in the bar's colours, and blanks the
  // window's rows below the last row of the list.
  void Draw();

  // Forgets the rows drawn so far, so that the next Draw asks for them again, after the
  // rows changed; the list now has count rows, and the bar stays on its row number as far
  // as the list still reaches.
  void Reload(std::int64_t count);

  std::int64_t Count() const { return count_; }
  std::int64_t Highlighted() const { return highlighted_; }
  std::int64_t TopRow() const { return top_; }

 private:
  int PageRows() const;
  void Up();
  void Down();
  void PageUp();
  void PageDown();
  void Home();
  void End();
  void Clamp();
  // Handles a navigation key; false for any other key.
  bool Navigate(const std::string& key);
  void DrawRow(int screenRow, const ListRow& row, bool highlighted, const ListColours& colours);

  Ui& ui_;
  ListWindow window_;
  std::int64_t count_;
  ListRowSource source_;
  ListOptions options_;
  std::int64_t top_ = 0;
  std::int64_t highlighted_ = 0;
  // The rows drawn last, from row pageTop_ on.
  std::vector<ListRow> page_;
  std::int64_t pageTop_ = 0;
};

}  // namespace talvo::core
