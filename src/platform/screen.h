// The 80×25 text screen as a model of its own: cells of CP437 bytes with colours, a
// second page for save and restore, a text window for clearing and scrolling, and a
// cursor. Everything above the platform layer draws into this model only; back ends
// copy it to a terminal (or keep it, headless).
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <string_view>

namespace talvo::platform {

struct Cell {
  std::uint8_t ch = ' ';
  std::uint8_t fore = 7;  // 0–15
  std::uint8_t back = 0;  // 0–15
  bool blink = false;
  bool operator==(const Cell&) const = default;
};

class Screen {
 public:
  static constexpr int kRows = 25;
  static constexpr int kCols = 80;
  using Page = std::array<Cell, kRows * kCols>;

  Screen();

  // Colour as the PC gives it: foreground 0–31 (16–31 blinking), background 0–15.
  void SetColor(int fore, int back);
  void SetFore(int fore);
  int Fore() const { return fore_; }  // 0–31, blink folded back in
  int Back() const { return back_; }

  // Text window: the range of rows that clearing and scrolling affect. Setting it puts
  // the cursor on the first column of its top row.
  void SetWindow(int top, int bottom);
  int WindowTop() const { return windowTop_; }
  int WindowBottom() const { return windowBottom_; }

  // Cursor position (1-based). Out-of-range values are clamped to the screen.
  void Locate(int row, int col);
  int CursorRow() const { return row_; }
  int CursorCol() const { return col_; }
  // True after text filled column 80: the cursor still shows that column, and the next
  // byte printed goes to the start of the next row.
  bool WrapPending() const { return pendingWrap_; }
  // Puts the cursor on column 80 of its row as printing into that column leaves it: the
  // next byte printed starts the next row, scrolling only then. Moving the cursor ends it.
  void MoveToRowEnd();
  void ShowCursor(bool visible) { cursorVisible_ = visible; }
  bool CursorVisible() const { return cursorVisible_; }
  // Cursor shape in scan lines of an 8-line cell: 6–7 is the underline, 0–7 a block.
  void SetCursorShape(int startLine, int stopLine);
  int CursorStart() const { return cursorStart_; }
  int CursorStop() const { return cursorStop_; }

  // Prints CP437 bytes at the cursor in the current colour. Every byte is a glyph (no
  // control codes). Printing past column 80 wraps to the next row; a new row below the
  // window's bottom scrolls the window up.
  void Print(std::string_view bytes);
  void Print(int row, int col, std::string_view bytes) {
    Locate(row, col);
    Print(bytes);
  }
  // Moves to column 1 of the next row, scrolling the window when at its bottom.
  void NewLine();
  // Clears the text window in the current background colour; cursor to its top left.
  void ClearWindow();
  // Clears rows top…bottom (whole width) in the current background colour.
  void ClearRows(int top, int bottom);
  void ScrollWindowUp();

  Cell CellAt(int row, int col) const;
  void PutCell(int row, int col, Cell cell);
  std::uint8_t CharAt(int row, int col) const { return CellAt(row, col).ch; }
  // The row as 80 CP437 bytes, and as UTF-8 with its CP437 glyphs.
  std::string RowBytes(int row) const;
  std::string RowText(int row) const;

  // Page 0 is what is shown; page 1 holds a saved copy.
  void CopyPage(int from, int to);
  void SavePage() { CopyPage(0, 1); }
  void RestorePage() { CopyPage(1, 0); }
  const Page& Visible() const { return pages_[0]; }

  // Counts every change, so back ends can tell whether anything needs copying.
  std::uint64_t Generation() const { return generation_; }

 private:
  Cell& At(int row, int col) { return pages_[0][(row - 1) * kCols + (col - 1)]; }
  void Touch() { ++generation_; }

  std::array<Page, 2> pages_{};
  int fore_ = 7;
  int back_ = 0;
  int windowTop_ = 1;
  int windowBottom_ = kRows;
  int row_ = 1;
  int col_ = 1;
  bool pendingWrap_ = false;
  bool cursorVisible_ = false;
  int cursorStart_ = 6;
  int cursorStop_ = 7;
  std::uint64_t generation_ = 0;
};

}  // namespace talvo::platform
