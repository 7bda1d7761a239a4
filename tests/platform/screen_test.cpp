// The screen model: printing, wrap, scroll inside the window, pages.
#include "platform/screen.h"

#include <gtest/gtest.h>

namespace talvo::platform {
namespace {

// Window rows 3 to 4: 80 letters fill row 3 and leave the wrap pending, so 'b' starts row 4. A
// NewLine there scrolls only the window, lifting 'b' to row 3.
TEST(Screen, PrintWrapsAndScrollsInsideWindow) {
  Screen s;
  s.SetWindow(3, 4);
  s.SetColor(15, 1);
  s.Print(std::string(80, 'a'));
  EXPECT_EQ(s.RowBytes(3), std::string(80, 'a'));
  EXPECT_EQ(s.CursorRow(), 3);  // the wrap waits for the next character
  s.Print("b");
  EXPECT_EQ(s.RowBytes(4)[0], 'b');
  s.NewLine();  // at the window's bottom: the window scrolls, rows outside stay
  EXPECT_EQ(s.RowBytes(3)[0], 'b');
  EXPECT_EQ(s.RowBytes(4), std::string(80, ' '));
  EXPECT_EQ(s.CellAt(3, 1).fore, 15);
  EXPECT_EQ(s.CellAt(3, 1).back, 1);
}

// MoveToRowEnd leaves the cursor at column 80 with a wrap pending, so nothing scrolls until 'x'
// arrives and pushes "bottom" up to row 24. Locate drops the pending wrap, so 'y' lands at column
// 80.
TEST(Screen, RowEndWaitsForTheNextByteAndEndsWithAMove) {
  Screen s;
  s.SetWindow(6, 25);
  s.Print(25, 1, "bottom");
  s.MoveToRowEnd();
  EXPECT_TRUE(s.WrapPending());
  EXPECT_EQ(s.CursorCol(), 80);
  EXPECT_EQ(s.CharAt(25, 1), 'b');  // nothing scrolled yet
  s.Print("x");
  EXPECT_EQ(s.RowBytes(24).substr(0, 6), "bottom");
  EXPECT_EQ(s.CharAt(25, 1), 'x');
  s.MoveToRowEnd();
  s.Locate(10, 80);
  EXPECT_FALSE(s.WrapPending());
  s.Print("y");
  EXPECT_EQ(s.CharAt(10, 80), 'y');
}

TEST(Screen, LastCellOfScreenDoesNotScroll) {
  Screen s;
  s.Print(1, 1, "top");
  s.Print(25, 80, "z");
  EXPECT_EQ(s.RowBytes(1).substr(0, 3), "top");
  EXPECT_EQ(s.CharAt(25, 80), 'z');
}

TEST(Screen, BlinkingForegroundAndPages) {
  Screen s;
  // Foreground 26 is 16 + 10: the cell blinks in colour 10.
  s.SetColor(26, 1);
  s.Print(2, 2, "x");
  EXPECT_TRUE(s.CellAt(2, 2).blink);
  EXPECT_EQ(s.CellAt(2, 2).fore, 10);
  s.SavePage();
  s.ClearRows(1, 25);
  EXPECT_EQ(s.CharAt(2, 2), ' ');
  s.RestorePage();
  EXPECT_EQ(s.CharAt(2, 2), 'x');
}

TEST(Screen, ControlBytesAreGlyphs) {
  Screen s;
  s.Print(1, 1, std::string("\x01\x7f\xcd", 3));
  // Each glyph is three UTF-8 bytes, so nine bytes hold the three cells.
  EXPECT_EQ(s.RowText(1).substr(0, 9), "☺⌂═");
}

}  // namespace
}  // namespace talvo::platform
