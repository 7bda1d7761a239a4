// The pick list on the headless screen: geometry and colours, scrolling and paging with
// wrap-around, marking, the status echo, typing over an entry, help, Esc and sorting.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/toolkit.h"
#include "platform/keys.h"
#include "support/ui_fixture.h"

namespace talvo::core {
namespace {

namespace key = platform::key;

using test::Repeat;

std::vector<std::string> NumberedEntries(int count) {
  std::vector<std::string> entries;
  for (int i = 1; i <= count; ++i)
    entries.push_back((i < 10 ? "Entry 0" : "Entry ") + std::to_string(i));
  return entries;
}

class PickListTest : public test::UiFixture<> {
 protected:
  PickListTest() : UiFixture(50) {}

  std::optional<std::string> Pick(std::vector<std::string>& entries, int width = 20) {
    return PickList(ui, "Messages", static_cast<int>(entries.size()), entries, width, 0, 0, "");
  }
};

TEST_F(PickListTest, ShortListIsCentredWithFrameTitleShadowMarkingAndStatus) {
  FillScreen();
  std::vector<std::string> entries{"Alpha", "  Beta two", "Gamma", "Delta", "Epsilon"};
  int width = 20;
  console.PushKeys({key::Enter});
  EXPECT_EQ(PickList(ui, "Pick:", 5, entries, width, 25, 1, " beta"), "Alpha");
  // Five entries: rows 10–14, frame rows 8 and 15, columns 3–23.
  EXPECT_EQ(Cols(8, 2, 24), "H╔" + Repeat("═", 19) + "╗H");
  EXPECT_EQ(Cols(9, 3, 23), "║ Pick:" + std::string(13, ' ') + "║");
  EXPECT_EQ(Cols(10, 3, 23), "║ Alpha" + std::string(12, ' ') + " ║");
  EXPECT_EQ(Cols(11, 3, 23), "║   Beta two" + std::string(7, ' ') + " ║");
  EXPECT_EQ(Cols(14, 3, 23), "║ Epsilon" + std::string(10, ' ') + " ║");
  EXPECT_EQ(Cols(15, 2, 24), "O╚" + Repeat("═", 19) + "╝O");
  ExpectColours(8, 3, 23, 15, 3);
  ExpectColours(9, 5, 9, 15, 3);
  ExpectColours(10, 4, 22, 15, 5);  // highlighted
  ExpectColours(11, 4, 22, 4, 3);   // marked
  ExpectColours(12, 4, 22, 1, 3);
  // The status echo is cut, not padded.
  EXPECT_EQ(Cols(25, 1, 6), "AlphaY");
  ExpectColours(25, 1, 5, 14, 4);
  // Shadow: columns 24–25 down to row 15, row 16 from column 5.
  EXPECT_EQ(Cols(12, 24, 25), "LL");
  ExpectColours(12, 24, 25, 8, 0);
  EXPECT_EQ(Cols(16, 4, 26), "P" + std::string(21, 'P') + "P");
  ExpectColours(16, 5, 25, 8, 0);
  ExpectColours(16, 4, 4, 7, 0);
}

TEST_F(PickListTest, MonochromeHighlightIsWhiteOnBlack) {
  ui.palette = Palette::Monochrome();
  std::vector<std::string> entries{"One", "Two"};
  console.PushKeys({key::Down, key::Enter});
  EXPECT_EQ(Pick(entries), "Two");
  // Two entries: rows 12–13.
  ExpectColours(13, 4, 22, 15, 0);
  ExpectColours(12, 4, 22, 0, 7);
}

struct NavigationCase {
  std::vector<std::string_view> keys;  // Enter follows
  const char* chosen;
  const char* topRow;
  int highlightRow;
};

class PickListNavigationTest : public PickListTest,
                               public ::testing::WithParamInterface<NavigationCase> {};

TEST_P(PickListNavigationTest, ThirtyEntriesOnRowsThreeToTwentyFour) {
  const NavigationCase& c = GetParam();
  auto entries = NumberedEntries(30);
  for (auto k : c.keys) console.PushKey(k);
  console.PushKey(key::Enter);
  EXPECT_EQ(Pick(entries), c.chosen);
  EXPECT_EQ(Cols(3, 5, 12), c.topRow);
  ExpectColours(c.highlightRow, 4, 22, 15, 5);
  EXPECT_EQ(Cols(c.highlightRow, 5, 12), c.chosen);
}

std::vector<std::string_view> Repeated(std::string_view k, int times) {
  return std::vector<std::string_view>(static_cast<std::size_t>(times), k);
}

INSTANTIATE_TEST_SUITE_P(
    Keys, PickListNavigationTest,
    ::testing::Values(
        NavigationCase{{}, "Entry 01", "Entry 01", 3},
        NavigationCase{{key::Down}, "Entry 02", "Entry 01", 4},
        // Up on the first entry brings the last one onto the top row.
        NavigationCase{{key::Up}, "Entry 30", "Entry 30", 3},
        NavigationCase{{"\x80H"}, "Entry 30", "Entry 30", 3},
        NavigationCase{{" P\x80", "\x80Q "}, "Entry 14", "Entry 23", 24},
        NavigationCase{Repeated(key::Down, 22), "Entry 23", "Entry 02", 24},
        // A page is 22 entries (bottom row 24 less two); the top entry wraps past the end.
        NavigationCase{{key::PgDn}, "Entry 14", "Entry 23", 24},
        NavigationCase{{key::PgDn, key::PgDn}, "Entry 06", "Entry 15", 24},
        NavigationCase{{key::PgUp}, "Entry 30", "Entry 30", 3},
        NavigationCase{{key::Down, key::PgUp}, "Entry 30", "Entry 30", 3},
        // End shows the last entry on the bottom row.
        NavigationCase{{key::End}, "Entry 30", "Entry 09", 24},
        NavigationCase{{key::End, key::Home}, "Entry 01", "Entry 01", 3}));

TEST_F(PickListTest, EveryEnterFormChooses) {
  for (std::string_view enter : {key::Enter, std::string_view(" "), std::string_view("\x1c"),
                                 std::string_view("\0\x1c", 2), std::string_view("\x80\x1c")}) {
    auto entries = NumberedEntries(3);
    console.PushKeys({key::Down, enter});
    EXPECT_EQ(Pick(entries), "Entry 02");
  }
}

TEST_F(PickListTest, EscGivesNothing) {
  auto entries = NumberedEntries(3);
  console.PushKeys({key::Down, key::Esc});
  EXPECT_EQ(Pick(entries), std::nullopt);
  EXPECT_EQ(ui.dialog.AbortFlag, 0);
}

TEST_F(PickListTest, TypingReplacesTheEntryOnTheTopRow) {
  std::vector<std::string> entries{"          ", "LPT1:", "Reply Quote File"};
  console.PushKeys({key::Down});
  console.PushText("out.txt");
  console.PushKeys({key::Enter});
  EXPECT_EQ(Pick(entries), "out.txt");
  EXPECT_EQ(entries, (std::vector<std::string>{"out.txt", "LPT1:", "Reply Quote File"}));
  // Three entries: rows 11–13; the field ran from column 5, 18 wide.
  EXPECT_EQ(Cols(11, 5, 22), "out.txt" + std::string(11, ' '));
  ExpectColours(11, 5, 22, 14, 4);
}

TEST_F(PickListTest, TypingAfterScrollingReplacesTheEntryThenOnTop) {
  auto entries = NumberedEntries(30);
  console.PushKeys({key::Up, "n", "e", "w", key::Enter});
  EXPECT_EQ(Pick(entries), "new");
  EXPECT_EQ(entries[29], "new");
  EXPECT_EQ(entries[0], "Entry 01");
}

TEST_F(PickListTest, EscInTheFieldKeepsTheListGoing) {
  std::vector<std::string> entries{"first", "second"};
  console.PushKeys({key::Down, "x", key::Esc, key::Down, key::Enter});
  EXPECT_EQ(Pick(entries), "second");
  EXPECT_EQ(entries, (std::vector<std::string>{"first", "second"}));
}

TEST_F(PickListTest, BlankLastEntrySortsTheList) {
  struct Case {
    std::vector<std::string> entries;
    std::vector<std::string> sorted;
  };
  const Case cases[] = {
      {{"pear", "Apple", "fig", " "}, {" ", "Apple", "fig", "pear"}},
      // A blank first entry stays first.
      {{"", "pear", "Apple", " "}, {"", " ", "Apple", "pear"}},
      // Without a blank last entry the order stays.
      {{"pear", "Apple", "fig"}, {"pear", "Apple", "fig"}},
  };
  for (Case c : cases) {
    console.PushKeys({key::Esc});
    EXPECT_EQ(Pick(c.entries), std::nullopt);
    EXPECT_EQ(c.entries, c.sorted);
  }
}

TEST_F(PickListTest, HelpKeysOpenHelpAndRedrawTheList) {
  for (std::string_view helpKey : {std::string_view("?"), key::AltH, key::F1}) {
    int calls = 0;
    ui.help = [&](int topic, std::string_view context) {
      ++calls;
      EXPECT_EQ(topic, 1);
      EXPECT_EQ(context, "About TALV;Key Conce;Pick List");
      screen().SetColor(7, 0);
      screen().ClearRows(1, 25);
      screen().Print(20, 1, "HELP PAGE LINE");
    };
    screen().Print(2, 1, "UNDER THE LIST");
    auto entries = NumberedEntries(3);
    console.PushKeys({helpKey, key::Enter});
    EXPECT_EQ(Pick(entries), "Entry 01");
    EXPECT_EQ(calls, 1);
    // What the help page drew over, around the list, is back; nothing of the page stays.
    EXPECT_EQ(Cols(2, 1, 14), "UNDER THE LIST");
    EXPECT_EQ(Cols(20, 1, 14), std::string(14, ' '));
    // Three entries: frame rows 9 and 14.
    EXPECT_EQ(Cols(9, 3, 3), "╔");
    EXPECT_EQ(Cols(10, 5, 12), "Messages");
    EXPECT_EQ(Cols(11, 5, 12), "Entry 01");
  }
}

TEST_F(PickListTest, WidthZeroReturnsAtOnceAndNarrowWidthGrowsToTheTitle) {
  auto entries = NumberedEntries(3);
  console.PushKeys({key::Enter});
  int width = 0;
  EXPECT_EQ(PickList(ui, "Messages", 3, entries, width, 0, 0, ""), "");
  EXPECT_EQ(width, 0);
  EXPECT_EQ(console.PendingKeys(), 1u);

  width = 5;
  EXPECT_EQ(PickList(ui, "Messages", 3, entries, width, 0, 0, ""), "Entry 01");
  EXPECT_EQ(width, 11);

  console.PushKeys({key::Enter});
  width = 5;
  EXPECT_EQ(PickList(ui, std::string(80, 't'), 3, entries, width, 0, 0, ""), "Entry 01");
  EXPECT_EQ(width, 78);
}

TEST_F(PickListTest, PlacementMovesTheListAndCanRefuseSideKeys) {
  auto entries = NumberedEntries(5);
  int width = 20;
  console.PushKeys({key::Left});  // the tune swallows anything typed after it
  const PickListPlacement centred{20, true};
  EXPECT_EQ(PickList(ui, "Messages", 5, entries, width, 0, 0, "", centred), std::nullopt);
  EXPECT_EQ(tunes.TunesPlayed(), 1);
  EXPECT_EQ(Cols(8, 21, 21), "╔");
  EXPECT_EQ(Cols(10, 23, 30), "Entry 01");
}

// With lettersChoose a letter picks the one entry it begins (in either case); a letter
// two entries begin moves between them, going round, and Enter picks; a letter no entry
// begins sounds the tune (which takes the keys typed after it) and picks nothing.
struct LetterCase {
  std::vector<std::string> keys;
  std::optional<std::string> chosen;  // nothing after Esc
  int tunes;
};

class PickListLetterTest : public PickListTest, public ::testing::WithParamInterface<LetterCase> {};

TEST_P(PickListLetterTest, ALetterChoosesTheEntryItBegins) {
  std::vector<std::string> entries{"To", "From", "Subject", "Message Number", "Thread"};
  int width = 20;
  for (const std::string& k : GetParam().keys) console.PushKey(k);
  PickListPlacement letters;
  letters.lettersChoose = true;
  EXPECT_EQ(PickList(ui, "Sort Messages By:", 5, entries, width, 0, 0, "", letters),
            GetParam().chosen);
  EXPECT_EQ(tunes.TunesPlayed(), GetParam().tunes);
  EXPECT_EQ(entries[1], "From");  // a letter never edits an entry
}

INSTANTIATE_TEST_SUITE_P(
    PickList, PickListLetterTest,
    ::testing::Values(LetterCase{{"f"}, "From", 0}, LetterCase{{"S"}, "Subject", 0},
                      LetterCase{{"m"}, "Message Number", 0},
                      LetterCase{{"t", std::string(key::Enter)}, "Thread", 0},
                      LetterCase{{"t", "t", std::string(key::Enter)}, "To", 0},
                      LetterCase{
                          {std::string(key::Down), "t", std::string(key::Enter)}, "Thread", 0},
                      LetterCase{{"q", std::string(key::Esc)}, std::nullopt, 1}));

}  // namespace
}  // namespace talvo::core
