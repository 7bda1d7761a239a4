// Boxes, frames, message and menu boxes, the row re-painter, the memory line, the error
// tune, the pause, the sort and the alternate key encodings, on the headless screen.
#include "core/toolkit.h"

#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <tuple>
#include <vector>

#include "core/edit_keys.h"
#include "platform/keys.h"
#include "support/ui_fixture.h"

namespace talvo::core {
namespace {

namespace key = platform::key;

using test::Repeat;

// Checks the toolkit's drawing, dialog and key helpers against the headless screen and console of
// test::UiFixture, whose FillScreen puts one letter per row so that untouched cells can be told
// from painted ones. Drawing tests fill the screen, call a toolkit function with ui, then read
// cells back through Cols, CharAt and ExpectColours. Dialog functions take their text from
// ui.dialog.MessageText and leave results in ui.dialog fields such as MenuLines, MenuLast,
// MenuWidth, LastBox and LastBoxParts. Key-driven tests queue keys on the console first, then
// check PendingKeys and the console clock afterwards.
class ToolkitTest : public test::UiFixture<> {
 protected:
  ToolkitTest() : UiFixture(50) {}

  // The letter FillScreen put in every column of the row.
  static char Letter(int row) { return static_cast<char>('A' + row - 1); }
  // The shadow keeps the character that was there and turns it dark grey on black.
  void ExpectShadow(int row, int from, int to) {
    // Both the character and the colour are checked, since a shadow that blanked the cell would
    // still pass a colour-only check.
    for (int col = from; col <= to; ++col) {
      EXPECT_EQ(screen().CharAt(row, col), Letter(row)) << "row " << row << ", column " << col;
    }
    ExpectColours(row, from, to, 8, 0);
  }
};

TEST_F(ToolkitTest, DrawBoxFillsRowsTopToTopPlusHeight) {
  FillScreen();
  DrawBox(ui, 5, 3, 10, 8, 3);
  // Top 5 with height 3 covers four rows, 5 through 8, not three; the columns run from left 10 to
  // 10 + 8 − 1 = 17.
  for (int row = 5; row <= 8; ++row) {
    EXPECT_EQ(Cols(row, 10, 17), std::string(8, ' '));
    ExpectColours(row, 10, 17, 0, 3);
    // Columns 9 and 18 and row 9 keep their letters, which shows the box paints nothing outside
    // its area.
    EXPECT_EQ(screen().CharAt(row, 9), Letter(row));
    EXPECT_EQ(screen().CharAt(row, 18), Letter(row));
  }
  EXPECT_EQ(screen().CharAt(9, 10), Letter(9));
  // Drawing the box also moves the screen's window top to the box's top row, while the window
  // bottom stays at 25.
  EXPECT_EQ(screen().WindowTop(), 5);
  EXPECT_EQ(screen().WindowBottom(), 25);
}

TEST_F(ToolkitTest, ShadowBoxKeepsRightAndBottomEdgesInGrey) {
  FillScreen();
  // With colour 0 the last two columns and the last row keep their letters as a grey shadow, so
  // only columns 10–15 of rows 5–7 are blanked.
  DrawBox(ui, 5, 3, 10, 8, 0);
  for (int row = 5; row <= 7; ++row) {
    EXPECT_EQ(Cols(row, 10, 15), std::string(6, ' '));
    ExpectColours(row, 10, 15, 0, 0);
    ExpectShadow(row, 16, 17);
  }
  ExpectShadow(8, 10, 17);
}

TEST_F(ToolkitTest, ShadowThatWouldNotFitIsPlainBlack) {
  struct Case {
    int top, height, left, width;
  };
  // Bottom row 25, or right edge reaching column 79.
  for (const Case& c : {Case{20, 5, 10, 8}, Case{5, 3, 71, 8}}) {
    FillScreen();
    DrawBox(ui, c.top, c.height, c.left, c.width, 0);
    const int bottom = c.top + c.height;
    const int right = c.left + c.width - 1;
    EXPECT_EQ(Cols(bottom, c.left, right), std::string(static_cast<std::size_t>(c.width), ' '));
    EXPECT_EQ(screen().CharAt(c.top, right), ' ');
    ExpectColours(bottom, c.left, right, 0, 0);
  }
}

TEST_F(ToolkitTest, DrawFrameSitsOneColumnInsideItsBox) {
  FillScreen();
  // Only the border takes 14 on 1, in columns 11–16; the interior keeps its letters and its 7 on
  // 0, so DrawFrame paints the lines and nothing inside them.
  DrawFrame(ui, 5, 3, 10, 8, 14, 1);
  EXPECT_EQ(Cols(5, 10, 17), "E╔════╗E");
  EXPECT_EQ(Cols(6, 10, 17), "F║FFFF║F");
  EXPECT_EQ(Cols(7, 10, 17), "G║GGGG║G");
  EXPECT_EQ(Cols(8, 10, 17), "H╚════╝H");
  ExpectColours(5, 11, 16, 14, 1);
  ExpectColours(6, 11, 11, 14, 1);
  ExpectColours(6, 12, 15, 7, 0);
  ExpectColours(8, 11, 16, 14, 1);
}

TEST_F(ToolkitTest, SplitMessageLinesCentresWithHalvesToEven) {
  struct Case {
    const char* text;
    int width;
    std::vector<std::string> lines;
  };
  // MenuWidth is the longest line plus one, and each line gets round-half-even((width − length) /
  // 2) blanks on each side: "ab" in width 8 gets 3, "abc" gets 2.5 → 2 and is 7 wide, "abcde" gets
  // 1.5 → 2 and is 9 wide.
  const Case cases[] = {
      {"", 1, {""}},
      {"ab~abcdefg", 8, {"   ab   ", "abcdefg"}},
      {"abc~abcdefg", 8, {"  abc  ", "abcdefg"}},      // 2.5 rounds to 2
      {"abcde~abcdefg", 8, {"  abcde  ", "abcdefg"}},  // 1.5 rounds to 2
      {"one~two~", 4, {"one", "two", "    "}},         // 0.5 rounds to 0
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    SplitMessageLines(ui, c.text);
    EXPECT_EQ(ui.dialog.MenuLines, c.lines);
    EXPECT_EQ(ui.dialog.MenuLast, static_cast<int>(c.lines.size()) - 1);
    EXPECT_EQ(ui.dialog.MenuWidth, c.width);
  }
}

TEST_F(ToolkitTest, SplitMessageLinesCutsLongLinesTo74) {
  // The width is capped at 74 with no extra column, the 100-character line is cut to 74, and the
  // short line "ab" is padded out to exactly 74.
  SplitMessageLines(ui, std::string(100, 'x') + "~ab");
  EXPECT_EQ(ui.dialog.MenuWidth, 74);
  EXPECT_EQ(ui.dialog.MenuLines[0], std::string(74, 'x'));
  EXPECT_EQ(ui.dialog.MenuLines[1].size(), 74u);
}

// Long lines of a box break inside the 80 columns: a box of the widest line, with its
// frame, margins and shadow, leaves the left frame and the text on the screen.
TEST_F(ToolkitTest, MessageBoxesBreakLongLinesInsideTheScreen) {
  // This path holds blanks, so the wrap breaks at a blank; noBlanks has none, and its break falls
  // just before TALVOBBS.REP.
  const std::string path = "/home/someone/a rather long directory/of mail/and/its/replies/" +
                           std::string("TALVOBBS.REP");
  const std::string noBlanks =
      "/home/someone/mail/reply/directory/with/no/blanks/at/all/deep/"
      "TALVOBBS.REP";
  const struct {
    std::string text;
    std::string wrapped;
  } cases[] = {
      {"short~lines stay", "short~lines stay"},
      {"The upload packet " + path + " holds 12 replies.",
       "The upload packet /home/someone/a rather long directory/of~mail/and/its/replies/"
       "TALVOBBS.REP holds 12 replies."},
      {noBlanks, "/home/someone/mail/reply/directory/with/no/blanks/at/all/deep/~TALVOBBS.REP"},
      // A piece may not end in a digit: it would be read as a question.
      {std::string(56, 'a') + " holds 3 replies, and more text follows here",
       std::string(56, 'a') + " holds~3 replies, and more text follows here"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    // WrapBoxText marks each break with ~, the same separator the message boxes split their lines
    // on.
    EXPECT_EQ(WrapBoxText(c.text), c.wrapped);
    // The screen is cleared before each box so that LastBox describes this case alone, and it must
    // stay within columns 1–80.
    screen().ClearRows(1, platform::Screen::kRows);
    ShowMessage(ui, BoxStyle::Notice, c.text);
    const auto box = ui.dialog.LastBox;
    EXPECT_GE(box.left, 1);
    EXPECT_LE(box.right, 80);
  }
}

struct QuestionCase {
  const char* text;
  int col;              // where the lines start
  const char* printed;  // the question as shown, digit dropped
  int answerCol;
  char answer;
  // The last column the printed question fills, such as 24 + 29 − 1 = 52 or 30 + 17 − 1 = 46.
  int cursorCol;
};

class QuestionBoxTest : public ToolkitTest, public ::testing::WithParamInterface<QuestionCase> {};

TEST_P(QuestionBoxTest, MarksTheAnswerLetterAndLeavesTheCursorAtTheEnd) {
  const QuestionCase& c = GetParam();
  ui.dialog.MessageText = c.text;
  MessageBox(ui, 15, 4, 16, 14, 11, 0);
  // MessageBox consumes the text, leaving MessageText empty for the next caller.
  EXPECT_EQ(ui.dialog.MessageText, "");
  const std::string printed = c.printed;
  EXPECT_EQ(Cols(11, c.col, c.col + static_cast<int>(printed.size()) - 1), printed);
  EXPECT_EQ(screen().CharAt(11, c.answerCol), c.answer);
  ExpectColours(11, c.answerCol, c.answerCol, 11, 4);
  ExpectColours(11, c.col, c.answerCol - 1, 15, 4);
  // A question leaves a visible cursor on its row at the end of the printed text, where the answer
  // is typed.
  EXPECT_TRUE(screen().CursorVisible());
  EXPECT_EQ(screen().CursorRow(), 11);
  EXPECT_EQ(screen().CursorCol(), c.cursorCol);
  EXPECT_EQ(screen().CursorStart(), 6);
  EXPECT_EQ(screen().CursorStop(), 7);
  EXPECT_EQ(screen().Fore(), 15);
}

INSTANTIATE_TEST_SUITE_P(Questions, QuestionBoxTest,
                         ::testing::Values(
                             // The cursor stands on the second blank after the colon.
                             QuestionCase{"Delete all messages? (y/N):  5", 24,
                                          "Delete all messages? (y/N):  ", 48, 'N', 52},
                             QuestionCase{"Keep it? (Y/n):  7", 30, "Keep it? (Y/n):  ", 40, 'Y',
                                          46},
                             // The third character from the end, drawn again in capitals.
                             QuestionCase{"Really quit?3", 32, "Really quIt?", 41, 'I', 43}));

TEST_F(ToolkitTest, MessageBoxGeometryFrameAndShadow) {
  FillScreen();
  ui.dialog.MessageText = "Delete all messages? (y/N):  5";
  MessageBox(ui, 15, 4, 0, 14, 11, 0);
  // Width 31: box rows 10–12, columns 19–58; frame columns 20–57.
  EXPECT_EQ(Cols(10, 18, 59), "J ╔" + Repeat("═", 36) + "╗ J");
  EXPECT_EQ(Cols(11, 18, 24), "K ║   D");
  EXPECT_EQ(Cols(12, 20, 20), "╚");
  EXPECT_EQ(Cols(12, 57, 57), "╝");
  // Columns 19 and 58 are the box's margins beside the frame, drawn as blanks in 0 on 4.
  ExpectColours(10, 19, 19, 0, 4);
  ExpectColours(12, 58, 58, 0, 4);
  ExpectColours(10, 20, 57, 14, 4);
  // The shadow: one row lower and two columns further right.
  ExpectShadow(11, 59, 60);
  ExpectShadow(12, 59, 60);
  ExpectShadow(13, 21, 60);
  // The bottom shadow starts at column 21, two columns right of the box's left edge 19, so column
  // 20 on row 13 and column 59 on row 10 keep their letters and their 7 on 0.
  EXPECT_EQ(screen().CharAt(13, 20), Letter(13));
  ExpectColours(13, 20, 20, 7, 0);
  EXPECT_EQ(screen().CharAt(10, 59), Letter(10));
  ExpectColours(10, 59, 59, 7, 0);
  // What the box painted, for a screen kept after the program ends: the box and its
  // shadow, without the two corners beside the shadow that keep what was under them.
  using Area = platform::Console::Area;
  // LastBoxParts holds the box and its shadow as two rectangles, and LastBox is the area that
  // spans both, rows 10–13 and columns 19–60.
  const auto parts = ui.dialog.LastBoxParts;
  ASSERT_EQ(parts.size(), 2u);
  EXPECT_EQ(std::tie(parts[0].top, parts[0].bottom, parts[0].left, parts[0].right),
            std::make_tuple(10, 12, 19, 58));
  EXPECT_EQ(std::tie(parts[1].top, parts[1].bottom, parts[1].left, parts[1].right),
            std::make_tuple(11, 13, 21, 60));
  const Area whole = ui.dialog.LastBox;
  EXPECT_EQ(std::tie(whole.top, whole.bottom, whole.left, whole.right),
            std::make_tuple(10, 13, 19, 60));
}

TEST_F(ToolkitTest, TrailingTildeGivesAThirdEmptyLine) {
  ui.dialog.MessageText = "Line one~Line two~";
  MessageBox(ui, 0, 7, 16, 15, 4, 2);
  EXPECT_EQ(ui.dialog.MenuLast, 2);
  // Width 9: box rows 9–13, columns 30–47, lines from column 35.
  EXPECT_EQ(Cols(10, 31, 46), "║   Line one   ║");
  EXPECT_EQ(Cols(11, 31, 46), "║   Line two   ║");
  EXPECT_EQ(Cols(12, 31, 46), "║              ║");
  EXPECT_EQ(Cols(13, 31, 31), "╚");
  // This text ends in no digit and asks no question, so the cursor stays hidden, unlike in the
  // question boxes.
  EXPECT_FALSE(screen().CursorVisible());
  ExpectColours(10, 35, 42, 0, 7);
  // The outer box: rows 8–15, columns 28–50, no shadow.
  ExpectColours(8, 28, 50, 0, 2);
  ExpectColours(14, 28, 50, 0, 2);
  ExpectColours(15, 28, 50, 0, 2);
  ExpectColours(10, 28, 29, 0, 2);
  ExpectColours(10, 48, 50, 0, 2);
}

struct AskCase {
  std::string_view key;
  Echo echo;
  std::string_view answer;
  char atCursor;  // what the cursor cell shows afterwards
};

TEST_F(ToolkitTest, AskUpperCasesTheAnswerAndEchoesItWhenTold) {
  constexpr AskCase kCases[] = {
      {"y", Echo::Yes, "Y", 'Y'},
      {"y", Echo::No, "Y", ' '},
      {"n", Echo::Yes, "N", 'N'},
      // Keys without a glyph of their own come back as they are and leave no trace.
      {platform::key::Enter, Echo::Yes, platform::key::Enter, ' '},
      {platform::key::F1, Echo::Yes, platform::key::F1, ' '},
  };
  for (const AskCase& c : kCases) {
    SCOPED_TRACE(testing::Message() << "key " << c.answer);
    console.PushKey(c.key);
    // The box is drawn again on every call, so cell 11,46, the end of the 17-character question
    // that starts at column 30, shows the echoed letter or stays blank.
    EXPECT_EQ(Ask(ui, BoxStyle::Question, "Keep it? (Y/n):  7", c.echo), c.answer);
    EXPECT_EQ(screen().CharAt(11, 46), c.atCursor);
    // Column 40 is the Y that digit 7 picks, drawn in the accent colour whatever key is pressed.
    ExpectColours(11, 40, 40, ui.palette.AccentFore, 4);
  }
}

TEST_F(ToolkitTest, ShowMessageWaitsForAKeyOnlyWhenTold) {
  // Two keys are queued so the test can see which call takes one: the Notice without a key wait
  // leaves both, and the Error with KeyWait::Yes takes exactly one.
  console.PushKeys({"a", "b"});
  // RowBytes is indexed from 0, so adding 1 turns the found offset into a screen column.
  const auto shownAt = [&](std::string_view text) {
    return static_cast<int>(screen().RowBytes(11).find(text)) + 1;
  };
  ShowMessage(ui, BoxStyle::Notice, "Working");
  EXPECT_EQ(console.PendingKeys(), 2u);
  ExpectColours(11, shownAt("Working"), shownAt("Working") + 6, 15, ui.palette.BoxBack);
  ShowMessage(ui, BoxStyle::Error, "Failed", KeyWait::Yes);
  EXPECT_EQ(console.PendingKeys(), 1u);
  ExpectColours(11, shownAt("Failed"), shownAt("Failed") + 5, ui.palette.AccentFore, 4);
}

TEST_F(ToolkitTest, MenuIsTitleCasedSortedWithQuitLast) {
  FillScreen();
  ui.dialog.MessageText = "quit program~read all mail~Configure";
  int hotKey = 12;
  MenuBox(ui, 5, 10, 14, 1, 0, 15, hotKey, 0);
  EXPECT_EQ(ui.dialog.MessageText, "");
  // Each entry is title-cased and the entries are sorted, and the quit entry moves to the end even
  // though it came first.
  EXPECT_EQ(ui.dialog.MenuLines,
            (std::vector<std::string>{"Configure", "Read All Mail", "Quit Program"}));
  // Width 14: box rows 5–9, columns 10–28; lines from column 13.
  EXPECT_EQ(Cols(5, 10, 28), " ╔═══════════════╗ ");
  EXPECT_EQ(Cols(6, 10, 28), " ║ Configure     ║ ");
  EXPECT_EQ(Cols(7, 10, 28), " ║ Read All Mail ║ ");
  EXPECT_EQ(Cols(8, 10, 28), " ║ Quit Program  ║ ");
  EXPECT_EQ(Cols(9, 10, 28), " ╚═══════════════╝ ");
  for (int row = 6; row <= 8; ++row) {
    // The first letter of each entry is drawn in the hotKey colour 12 and the next letters in 14,
    // both on 1.
    ExpectColours(row, 13, 13, 12, 1);
    ExpectColours(row, 14, 16, 14, 1);
  }
  ExpectColours(5, 11, 27, 15, 1);
  ExpectShadow(6, 29, 30);
  ExpectShadow(9, 29, 30);
  ExpectShadow(10, 12, 30);
  EXPECT_EQ(screen().Fore(), 14);
  // hotKey is passed by reference, and when no entry ends in a digit it comes back unchanged.
  EXPECT_EQ(hotKey, 12);
}

TEST_F(ToolkitTest, MenuExitGoesAfterQuit) {
  ui.dialog.MessageText = "exit~quit~about";
  int hotKey = 12;
  MenuBox(ui, 5, 10, 14, 1, 16, 0, hotKey, 0);
  // Exit is placed after Quit, and the other entries are sorted ahead of both.
  EXPECT_EQ(ui.dialog.MenuLines, (std::vector<std::string>{"About", "Quit", "Exit"}));
}

TEST_F(ToolkitTest, MenuDigitPicksTheHotKeyAndUnsetColourBecomesFore) {
  ui.dialog.MessageText = "read mail2~quit";
  int hotKey = 0;
  MenuBox(ui, 3, 40, 14, 1, 16, 0, hotKey, 0);
  // The trailing 2 is dropped from "read mail2" and picks its second letter, which is drawn as a
  // capital (REad); because hotKey was 0 it is set to the foreground 14.
  EXPECT_EQ(hotKey, 14);
  EXPECT_EQ(Cols(4, 43, 52), "REad Mail ");
  EXPECT_EQ(Cols(5, 43, 47), "Quit ");

  ui.dialog.MessageText = "read mail2~quit";
  hotKey = 12;
  // With hotKey 12 the picked letter takes 12 and the first letter 14; with a last argument of 3,
  // row 2 column 38 shows an outer box in background 3.
  MenuBox(ui, 3, 40, 14, 1, 16, 0, hotKey, 3);
  ExpectColours(4, 43, 43, 14, 1);
  ExpectColours(4, 44, 44, 12, 1);
  ExpectColours(5, 43, 43, 12, 1);
  ExpectColours(2, 38, 38, 0, 3);  // the outer box
}

TEST_F(ToolkitTest, RepaintRowKeepsTheText) {
  screen().SetColor(7, 0);
  screen().Print(5, 10, "Hello world");
  // A count of 4 from column 10 recolours five cells, 10 through 14, leaves column 15 as it was,
  // and never changes the text.
  RepaintRow(ui, 5, 10, 4, 15, 5);
  EXPECT_EQ(Cols(5, 10, 20), "Hello world");
  ExpectColours(5, 10, 14, 15, 5);
  ExpectColours(5, 15, 15, 7, 0);
}

TEST_F(ToolkitTest, RepaintRowIgnoresPositionsOffTheScreen) {
  struct Case {
    int row, col, count;
  };
  // Each of these lies outside rows 1–25 or outside columns 1–80 (77 + 4 = 81), and none may
  // change any colour on the screen.
  for (const Case& c : {Case{5, 0, 4}, Case{5, 77, 4}, Case{0, 1, 4}, Case{26, 1, 4}}) {
    RepaintRow(ui, c.row, c.col, c.count, 15, 5);
  }
  for (int row = 1; row <= 25; ++row) ExpectColours(row, 1, 80, 7, 0);
  // 76 + 4 = 80 is the last column, so this range is in bounds and is painted.
  RepaintRow(ui, 25, 76, 4, 15, 5);  // reaches column 80 exactly
  ExpectColours(25, 76, 80, 15, 5);
}

TEST(FreeMemoryLine, CentresAndCapsTheStringSpace) {
  struct Case {
    std::uint64_t freeBytes;
    std::uint64_t stringSpace;
    const char* text;
    int lead;
  };
  const Case cases[] = {
      // 40 characters: 39 − 20.
      {2048 * 1024, 1000, "Free Memory: 2048k    String Space: 1000", 19},
      // 41 characters: 20.5 rounds to 20.
      {20480 * 1024 + 1023, 1000, "Free Memory: 20480k    String Space: 1000", 19},
      // 43 characters: 21.5 rounds to 22.
      {20480 * 1024, 100000, "Free Memory: 20480k    String Space: 100000", 17},
      {0, std::uint64_t{1} << 40, "Free Memory: 0k    String Space: 2147483647", 17},
  };
  for (const Case& c : cases) {
    // The line is always 80 wide: lead blanks, the text, then blanks to fill. Free bytes are shown
    // in whole kilobytes rounded down (20480 × 1024 + 1023 shows 20480k), and a string space of
    // 2^40 is capped at 2147483647.
    const std::string line = FreeMemoryLine(c.freeBytes, c.stringSpace);
    const std::string text = c.text;
    EXPECT_EQ(line, std::string(static_cast<std::size_t>(c.lead), ' ') + text +
                        std::string(80 - c.lead - text.size(), ' '));
  }
}

TEST_F(ToolkitTest, ShowFreeMemoryDrawsOneWhiteLineOnTitleBack) {
  ui.palette.TitleBack = 2;
  ShowFreeMemory(ui, 25, "some text");
  const std::string row = screen().RowBytes(25);
  // Only the labels are checked, because the figures come from the running machine; the whole row
  // must be white 15 on TitleBack.
  EXPECT_NE(row.find("Free Memory: "), std::string::npos);
  EXPECT_NE(row.find("k    String Space: "), std::string::npos);
  EXPECT_EQ(row.find("Expanded"), std::string::npos);
  ExpectColours(25, 1, 80, 15, 2);
}

TEST_F(ToolkitTest, ErrorTuneSwallowsUpToSixTypedAheadKeys) {
  // Three typed keys are all swallowed; then eight are queued and two remain, so at most six are
  // taken.
  console.PushKeys({"a", "b", "c"});
  ErrorTune(ui);
  EXPECT_EQ(console.PendingKeys(), 0u);
  EXPECT_EQ(tunes.TunesPlayed(), 1);  // the tune text is valid notation

  console.PushText("12345678");
  ErrorTune(ui);
  EXPECT_EQ(console.PendingKeys(), 2u);
}

TEST_F(ToolkitTest, PauseRunsItsTimeWithoutAKey) {
  // The fixture's console clock moves only when the code waits, so a pause of 15 with no key
  // advances it by exactly 1500 ms, 100 ms per unit.
  const auto start = console.clock().Now();
  Pause(ui, 15);
  EXPECT_EQ(console.clock().Now() - start, std::chrono::milliseconds(1500));
}

TEST_F(ToolkitTest, PauseEndsOnAKeyAndUsesItUp) {
  console.PushKeys({"x", "y"});
  const auto start = console.clock().Now();
  // A key already waiting ends the pause at once with no time passing and is used up, while the
  // second key stays queued for WaitKey.
  Pause(ui, 15);
  EXPECT_EQ(console.clock().Now(), start);
  EXPECT_EQ(console.PendingKeys(), 1u);
  EXPECT_EQ(WaitKey(ui), "y");
}

TEST(SortStrings, SortsARangeWithoutRegardToCase) {
  struct Case {
    std::vector<std::string> list;
    int first, last;
    std::vector<std::string> sorted;
  };
  // first and last are inclusive indexes, so the second case sorts only indexes 1–3 and leaves z
  // and y where they were.
  const Case cases[] = {
      {{"pear", "Apple", "fig", "banana"}, 0, 3, {"Apple", "banana", "fig", "pear"}},
      {{"z", "c", "b", "a", "y"}, 1, 3, {"z", "a", "b", "c", "y"}},
      // The gap pass runs first, so equal entries end up in this order.
      {{"b", "A", "a"}, 0, 2, {"a", "A", "b"}},
      {{"ab", "a", "AB ", ""}, 0, 3, {"", "a", "ab", "AB "}},
      // Indexes beyond the list are ignored.
      {{"b", "a"}, -3, 9, {"a", "b"}},
      {{"b", "a"}, 1, 0, {"b", "a"}},
  };
  for (Case c : cases) {
    SortStrings(c.list, c.first, c.last);
    EXPECT_EQ(c.list, c.sorted);
  }
}

TEST(EditKeys, AlternateEncodingsBecomeTheStandardKeys) {
  struct Case {
    std::string_view alternate;
    std::string_view standard;
  };
  using namespace std::string_view_literals;
  // An alternate encoding puts byte 128 beside the scan-code letter in either order, with at most
  // one blank on one side; blanks on both sides or a lone 128 are left as they are.
  const Case cases[] = {
      {"\x80H"sv, key::Up},
      {" \x80H"sv, key::Up},
      {"P\x80"sv, key::Down},
      {" P\x80"sv, key::Down},
      {"\x80I"sv, key::PgUp},
      {" \x80I"sv, key::PgUp},
      {"\x80Q"sv, key::PgDn},
      {"\x80Q "sv, key::PgDn},
      {"\x80G"sv, key::Home},
      {" \x80G"sv, key::Home},
      {"\x80O"sv, key::End},
      {" \x80O"sv, key::End},
      {"\x80K"sv, key::Left},
      {"\x80K "sv, key::Left},
      {"\x80M"sv, key::Right},
      {"\x80M "sv, key::Right},
      {"\x80R"sv, key::Ins},
      {" \x80R"sv, key::Ins},
      {"\x80S"sv, key::Del},
      {" \x80S"sv, key::Del},
      // Anything else passes unchanged.
      {key::Up, key::Up},
      {"H"sv, "H"sv},
      {"\x80"sv, "\x80"sv},
      {" \x80H "sv, " \x80H "sv},
  };
  for (const Case& c : cases) EXPECT_EQ(NormalizeEditKey(c.alternate), c.standard);
}

TEST(EditKeys, StandardKeysOfScreensAndForms) {
  struct Case {
    std::string_view pressed;
    std::string_view screen;  // StandardKey
    std::string_view form;    // StandardFormKey
  };
  using namespace std::string_view_literals;
  const Case cases[] = {
      // Digits typed alone are the keypad's keys on a screen, digits in a form.
      {"8"sv, key::Up, "8"sv},
      {"2"sv, key::Down, "2"sv},
      {"9"sv, key::PgUp, "9"sv},
      {"3"sv, key::PgDn, "3"sv},
      {"7"sv, key::Home, "7"sv},
      {"1"sv, key::End, "1"sv},
      {"4"sv, key::Left, "4"sv},
      {"6"sv, key::Right, "6"sv},
      {"5"sv, "5"sv, "5"sv},
      // Letters in capitals on a screen, as typed in a form.
      {"k"sv, "K"sv, "k"sv},
      {"K"sv, "K"sv, "K"sv},
      // The alternate encodings of the editing keys, on both.
      {" P\x80"sv, key::Down, key::Down},
      // Byte 128 before any scan code is an extended key in a form only.
      {"\x80;"sv, "\x80;"sv, key::F1},
      {" \x80;"sv, " \x80;"sv, key::F1},
      {key::F1, key::F1, key::F1},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(StandardKey(c.pressed), c.screen);
    EXPECT_EQ(StandardFormKey(c.pressed), c.form);
  }
}

TEST(EditKeys, PickListEnterForms) {
  using namespace std::string_view_literals;
  // Enter is accepted in several encodings, and a single blank also counts; two blanks, a lone 128
  // and the empty key do not.
  for (auto k : {key::Enter, "\x1c"sv, "\0\x1c"sv, "\x80\x1c"sv, " "sv}) {
    EXPECT_TRUE(IsPickListEnter(k));
  }
  for (auto k : {key::Esc, key::Tab, "\x80"sv, "  "sv, ""sv}) EXPECT_FALSE(IsPickListEnter(k));
}

}  // namespace
}  // namespace talvo::core
