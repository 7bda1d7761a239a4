// The screen model: printing, wrapping and scrolling inside the text window.
#include "platform/screen.h"

#include <algorithm>

#include "platform/cp437.h"

namespace talvo::platform {

Screen::Screen() {
  for (auto& page : pages_) page.fill(Cell{});
}

// The background keeps only its low four bits, so SetColor(20, 17) leaves foreground 20 (colour 4,
// blinking) and background 1.
void Screen::SetColor(int fore, int back) {
  SetFore(fore);
  back_ = back & 15;
}

void Screen::SetFore(int fore) {
  fore_ = fore & 31;
}

// The bottom is clamped to no less than the top, so SetWindow(10, 5) gives a one-row window at row
// 10.
void Screen::SetWindow(int top, int bottom) {
  top = std::clamp(top, 1, kRows);
  bottom = std::clamp(bottom, top, kRows);
  windowTop_ = top;
  windowBottom_ = bottom;
  Locate(top, 1);
}

void Screen::Locate(int row, int col) {
  row_ = std::clamp(row, 1, kRows);
  col_ = std::clamp(col, 1, kCols);
  pendingWrap_ = false;
  Touch();
}

void Screen::MoveToRowEnd() {
  col_ = kCols;
  pendingWrap_ = true;
  Touch();
}

void Screen::SetCursorShape(int startLine, int stopLine) {
  cursorStart_ = std::clamp(startLine, 0, 7);
  cursorStop_ = std::clamp(stopLine, 0, 7);
  Touch();
}

void Screen::Print(std::string_view bytes) {
  // The style splits fore_ into its colour (low four bits) and blink (bit 16): fore_ 28 gives fore
  // 12 with blink set.
  const Cell style{' ', static_cast<std::uint8_t>(fore_ & 15), static_cast<std::uint8_t>(back_),
                   (fore_ & 16) != 0};
  for (char c : bytes) {
    // The wrap is taken lazily, so text that ends in column 80 of the window's last
    // row does not scroll the window.
    if (pendingWrap_) NewLine();
    Cell cell = style;
    cell.ch = static_cast<std::uint8_t>(c);
    At(row_, col_) = cell;
    // Column 80 keeps the cursor where it is and only marks the wrap; the next byte calls NewLine
    // first.
    if (col_ == kCols) {
      pendingWrap_ = true;
    } else {
      ++col_;
    }
  }
  Touch();
}

void Screen::NewLine() {
  pendingWrap_ = false;
  col_ = 1;
  // Only the window's bottom row scrolls; a cursor below the window moves down until row 25, where
  // it stays.
  if (row_ == windowBottom_) {
    ScrollWindowUp();
  } else if (row_ < kRows) {
    ++row_;
  }
  Touch();
}

void Screen::ScrollWindowUp() {
  auto& page = pages_[0];
  // Rows windowTop_+1 through windowBottom_ move up one row; for window 2–24, first is cell 80 and
  // last is cell 1920.
  const auto first = page.begin() + (windowTop_ - 1) * kCols;
  const auto last = page.begin() + windowBottom_ * kCols;
  std::copy(first + kCols, last, first);
  std::fill(last - kCols, last, Cell{' ', 7, static_cast<std::uint8_t>(back_), false});
  Touch();
}

void Screen::ClearRows(int top, int bottom) {
  top = std::clamp(top, 1, kRows);
  bottom = std::clamp(bottom, 1, kRows);
  // Both ends are clamped separately, so a bottom above the top clears nothing.
  for (int r = top; r <= bottom; ++r) {
    for (int c = 1; c <= kCols; ++c)
      At(r, c) = Cell{' ', 7, static_cast<std::uint8_t>(back_), false};
  }
  Touch();
}

void Screen::ClearWindow() {
  ClearRows(windowTop_, windowBottom_);
  Locate(windowTop_, 1);
}

Cell Screen::CellAt(int row, int col) const {
  // Outside the screen, a default cell (a blank, colour 7 on 0) is returned.
  if (row < 1 || row > kRows || col < 1 || col > kCols) return Cell{};
  return pages_[0][(row - 1) * kCols + (col - 1)];
}

void Screen::PutCell(int row, int col, Cell cell) {
  if (row < 1 || row > kRows || col < 1 || col > kCols) return;
  At(row, col) = cell;
  Touch();
}

std::string Screen::RowBytes(int row) const {
  std::string out;
  out.reserve(kCols);
  for (int c = 1; c <= kCols; ++c) out.push_back(static_cast<char>(CellAt(row, c).ch));
  return out;
}

std::string Screen::RowText(int row) const {
  return Cp437ToUtf8(RowBytes(row));
}

void Screen::CopyPage(int from, int to) {
  // Only pages 0 and 1 exist; any other index, or copying a page onto itself, does nothing.
  if (from == to || from < 0 || from > 1 || to < 0 || to > 1) return;
  pages_[to] = pages_[from];
  Touch();
}

}  // namespace talvo::platform
