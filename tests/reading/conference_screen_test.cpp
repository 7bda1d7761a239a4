// The conference screen on the headless grid with scripted keys: the grid static up to 45
// entries and scrolling around beyond, type-ahead and F3, the explanation box, the
// highlight after a return, Config Options with QCONFIG.TXT, and deleting or emptying a
// conference. Changes to the base are read back from the tables file.
#include "reading/conference_screen.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/conference_names.h"
#include "base/schema.h"
#include "import/conferences.h"
#include "platform/dosfiles.h"
#include "platform/keys.h"
#include "reading/reading_loops.h"
#include "reading_fixture.h"
#include "support/board_fixture.h"
#include "support/ui_fixture.h"

namespace talvo::reading {
namespace {

namespace key = platform::key;
using namespace std::string_view_literals;
using test::Keys;
using test::kPauseKey;
using test::kTuneKeys;
using test::NumberedConferences;
using test::ReadingBoard;
using test::TestConference;

// Two-byte Alt key codes with a zero lead byte, as the console script takes them. The sv literal
// keeps the embedded '\0', which a plain character pointer would treat as the end of the string.
constexpr std::string_view kAltC = "\0\x2e"sv;
constexpr std::string_view kAltF = "\0\x21"sv;
constexpr std::string_view kAltI = "\0\x17"sv;
constexpr std::string_view kAltN = "\0\x31"sv;
constexpr std::string_view kAltQ = "\0\x10"sv;
constexpr std::string_view kAltT = "\0\x14"sv;
constexpr std::string_view kAltZ = "\0\x2c"sv;
constexpr std::string_view kAltG = "\0\x22"sv;

// ---------------------------------------------------------------------------------------
// The grid

// Board conferences 1 … count − 2 after personal mail and replies: entry n is conference
// n − 2 from entry 3 on.
struct GridCase {
  const char* name;
  // Counts every list entry, including personal mail and replies, so the base gets entries − 2
  // numbered conferences.
  int entries;
  std::vector<std::string_view> keys;
  std::string highlighted;  // the panel's name afterwards
};

class GridTest : public ::testing::TestWithParam<GridCase> {};

// Builds a base of the case's size, runs its keys with an Esc added so the screen is left, and
// reads the highlighted name from the panel.
TEST_P(GridTest, KeysMoveTheHighlight) {
  const GridCase& c = GetParam();
  ReadingBoard board("grid");
  ASSERT_NO_FATAL_FAILURE(board.MakeBase(NumberedConferences(c.entries - 2)));
  // Guards the mapping "entry n is conference n − 2", which every expected name relies on.
  ASSERT_EQ(board.board().conferenceList().size(), c.entries);
  std::vector<std::string_view> keys = c.keys;
  keys.push_back(key::Esc);
  EXPECT_EQ(board.Run(keys).exit, ScreenExit::Leave);
  EXPECT_EQ(board.PanelName(), c.highlighted);
}

// From entry 1, fifteen Downs reach entry 16. With columns of 15 rows (rows 4 to 18), entry 16 is
// the top of the second column, which is conference 14.
const std::vector<std::string_view> kFifteenDowns(15, key::Down);

// Worked examples: End reaches entry 16, 45 or 46, that is Conf 14, 43 or 44. Two Rights from
// entry 1 go 1 → 16 → 31, which is Conf 29. A third Right with 46 entries would reach entry 46,
// past the 45 cells, so the view shifts. Right from entry 2 into the empty cell ends on entry 2
// again.
INSTANTIATE_TEST_SUITE_P(
    ConferenceScreen, GridTest,
    ::testing::Values(
        GridCase{"SixteenEndIsTheLast", 16, {key::End}, "Conf 14"},
        GridCase{
            "SixteenDownOnTheLastReturnsToTheFirst", 16, {key::End, key::Down}, "Personal Mail"},
        GridCase{"SixteenUpOnTheFirstGoesToTheLast", 16, {key::Up}, "Conf 14"},
        GridCase{"SixteenDownsContinueInTheNextColumn", 16, kFifteenDowns, "Conf 14"},
        GridCase{"SixteenRightIntoAnEmptyCellGoesAround", 16, {key::Down, key::Right}, "Replies"},
        GridCase{"FortyFiveEndIsTheLastCell", 45, {key::End}, "Conf 43"},
        GridCase{
            "FortyFiveDownOnTheLastReturnsToTheFirst", 45, {key::End, key::Down}, "Personal Mail"},
        GridCase{"FortyFiveRightMovesAColumn", 45, {key::Right, key::Right}, "Conf 29"},
        GridCase{"FortySixEndIsTheLast", 46, {key::End}, "Conf 44"},
        GridCase{"FortySixDownOnTheLastGoesAround", 46, {key::End, key::Down}, "Personal Mail"},
        GridCase{"FortySixUpOnTheFirstGoesAround", 46, {key::Up}, "Conf 44"},
        GridCase{"FortySixRightInTheLastColumnShifts",
                 46,
                 {key::Right, key::Right, key::Right},
                 "Conf 44"},
        GridCase{"FortySixPgDnShiftsByAWholeGrid", 46, {key::PgDn}, "Conf 44"},
        GridCase{"FortySixHomeAfterPgDn", 46, {key::PgDn, key::Home}, "Personal Mail"}),
    [](const ::testing::TestParamInfo<GridCase>& info) { return std::string(info.param.name); });

// 45 entries (43 conferences) fill three columns of 15 and the view stays still. 46 entries make
// End move the view.
TEST(ConferenceScreenGrid, FortyFiveFitThreeStaticColumnsAndFortySixScroll) {
  {
    ReadingBoard board("grid45");
    ASSERT_NO_FATAL_FAILURE(board.MakeBase(NumberedConferences(43)));
    board.Run({key::End, key::Esc});
    const platform::Screen& screen = board.board().screen();
    // The header at column 54 shows that a third column is drawn.
    EXPECT_EQ(test::ColumnsText(screen, 2, 54, 24), "  No. Conference   Count");
    // The view did not move: the top-left cell still shows entry 1.
    EXPECT_EQ(test::ColumnsText(screen, 4, 2, 5), " 9001");
    // Row 18, column 54 is the 45th cell, which holds entry 45, conference 43.
    EXPECT_EQ(test::ColumnsText(screen, 18, 54, 5), "   43");
  }
  {
    ReadingBoard board("grid46");
    ASSERT_NO_FATAL_FAILURE(board.MakeBase(NumberedConferences(44)));
    board.Run({key::End, key::Esc});
    const platform::Screen& screen = board.board().screen();
    // End shows the last 45 entries: entry 2 (replies) in the top-left cell.
    EXPECT_EQ(test::ColumnsText(screen, 4, 2, 5), " 9002");
    // With the view moved one entry, the last cell holds entry 46, conference 44.
    EXPECT_EQ(test::ColumnsText(screen, 18, 54, 5), "   44");
  }
}

// Three conferences of one network whose names differ only after the 13th character:
// their cells read differently, and the panel shows the highlighted one whole.
TEST(ConferenceScreenGrid, NamesAlikeAtTheStartReadApartInTheGridAndWholeOnThePanel) {
  ReadingBoard board("longnames");
  const std::vector<std::string> names = {"FidoNet International Echo A",
                                          "FidoNet International Echo B",
                                          "FidoNet International Echo C"};
  std::vector<TestConference> conferences;
  // Only the first 15 characters go into each record, so all three records read "FidoNet Interna"
  // and cannot be told apart from them.
  for (int n = 1; n <= 3; ++n) conferences.push_back({n, names[n - 1].substr(0, 15), 0, 1});
  ASSERT_NO_FATAL_FAILURE(board.MakeBase(conferences));
  platform::TablesFile& tables = *board.board().messageBase().tables;
  for (int n = 1; n <= 3; ++n) {
    // Keeps each full name beside its record; the grid and panel read the names from there.
    ASSERT_TRUE(base::KeepWholeConferenceName(tables, n, names[n - 1]).ok());
  }
  ASSERT_TRUE(tables.Checkpoint().ok());
  // Loads the list again so the screen sees the whole names instead of the cut ones.
  reading::LoadReadingList(board.ctx);

  // Three Downs from entry 1 reach entry 4, conference 2, which is "Echo B".
  board.Run({key::Down, key::Down, key::Down, key::Esc});
  const platform::Screen& screen = board.board().screen();
  // A 13-column cell shows the first 11 characters, a tilde and the last character, so names that
  // differ only at the end still read apart. Row 6 is entry 3.
  EXPECT_EQ(test::ColumnsText(screen, 6, 8, 13), "FidoNet Int~A");
  EXPECT_EQ(test::ColumnsText(screen, 7, 8, 13), "FidoNet Int~B");
  EXPECT_EQ(test::ColumnsText(screen, 8, 8, 13), "FidoNet Int~C");
  // Row 22 from column 9 is the panel, which holds all 28 characters of the highlighted name.
  EXPECT_EQ(test::ColumnsText(screen, 22, 9, 28), names[1]);
}

// 16 entries use two columns. The second column holds only entry 16 and no third column is drawn.
TEST(ConferenceScreenGrid, SixteenShowTwoColumnsWithTheRestOfTheSecondEmpty) {
  ReadingBoard board("grid16");
  ASSERT_NO_FATAL_FAILURE(board.MakeBase(NumberedConferences(14)));
  board.Run({key::Esc});
  const platform::Screen& screen = board.board().screen();
  EXPECT_EQ(test::ColumnsText(screen, 2, 28, 24), "  No. Conference   Count");
  // 28 blanks from column 53 mean there is no third header.
  EXPECT_EQ(test::ColumnsText(screen, 2, 53, 28), std::string(28, ' '));
  // Each cell is a 5-wide number, a space, the name and a right-aligned count.
  EXPECT_EQ(test::ColumnsText(screen, 4, 28, 24), "   14 Conf 14          1");
  for (int row = 5; row <= 18; ++row) {
    EXPECT_EQ(test::ColumnsText(screen, row, 28, 24), std::string(24, ' ')) << "row " << row;
  }
}

// ---------------------------------------------------------------------------------------
// Type-ahead

struct TypeAheadCase {
  const char* name;
  std::vector<std::string_view> keys;
  std::string highlighted;
  std::string searchText;  // row 19 from column 33, trimmed
};

class TypeAheadTest : public ::testing::TestWithParam<TypeAheadCase> {};

// Types the case's keys, leaves with Alt+Q, and checks both the highlight and the text shown on
// row 19 from column 33.
TEST_P(TypeAheadTest, FindsTheConference) {
  const TypeAheadCase& c = GetParam();
  ReadingBoard board("typeahead");
  // "NEWS" starts NEWSLETTER, is the whole of NEWS and sits inside ALLNEWS. The numbers 12, 120
  // and 212 give "12" an exact match, a longer number starting with it, and a number with it
  // inside.
  ASSERT_NO_FATAL_FAILURE(board.MakeBase({{9001, "Personal Mail", 0, 1},
                                          {1, "ALLNEWS", 0, 1},
                                          {2, "NEWSLETTER", 0, 1},
                                          {3, "NEWS", 0, 1},
                                          {12, "Twelve", 0, 1},
                                          {120, "Hundred Twenty", 0, 1},
                                          {212, "Two Twelve", 0, 1}}));
  std::vector<std::string_view> keys = c.keys;
  keys.push_back(kAltQ);
  board.Run(keys);
  EXPECT_EQ(board.PanelName(), c.highlighted);
  EXPECT_EQ(core::Trim(test::ColumnsText(board.board().screen(), 19, 33, 22)), c.searchText);
}

// Worked paths: "12" finds number 12, and F3 goes on to 120. "90" matches no board number, so
// personal mail is found. "NEWS" lands on NEWSLETTER, F3 moves to NEWS and a second F3 to ALLNEWS.
// Backspace and Esc change the text but not the highlight. A "Q" that matches nothing plays a tune
// and is dropped.
INSTANTIATE_TEST_SUITE_P(
    ConferenceScreen, TypeAheadTest,
    ::testing::Values(
        TypeAheadCase{"TwelveByNumber", {"1", "2"}, "Twelve", "12"},
        TypeAheadCase{"F3GoesToTheNextNumber", {"1", "2", key::F3}, "Hundred Twent", "12"},
        TypeAheadCase{"NinetyTriesTheProgramConferencesLast", {"9", "0"}, "Personal Mail", "90"},
        TypeAheadCase{
            "NamesStartingWithTheTextComeFirst", {"N", "E", "W", "S"}, "NEWSLETTER", "NEWS"},
        TypeAheadCase{"F3ThenTheNextStartingWithIt", {"n", "e", "w", "s", key::F3}, "NEWS", "NEWS"},
        TypeAheadCase{"F3ThenTheTextInsideANameAfterAll",
                      {"N", "E", "W", "S", key::F3, key::F3},
                      "ALLNEWS",
                      "NEWS"},
        TypeAheadCase{
            "BackspaceShortensTheText", {"N", "E", "W", "S", key::Backspace}, "NEWSLETTER", "NEW"},
        TypeAheadCase{"EscClearsTheText", {"N", "E", key::Esc}, "NEWSLETTER", ""},
        TypeAheadCase{"AKeyWithoutAMatchKeepsTheText", Keys({{"N", "E", "Q"}, kTuneKeys}),
                      "NEWSLETTER", "NE"}),
    [](const ::testing::TestParamInfo<TypeAheadCase>& info) {
      return std::string(info.param.name);
    });

// The chosen conference is handed on by its list entry: a name starting with a digit and
// a name that begins another one each come back as their own entry.
TEST(ConferenceScreenChoice, HandsOnTheEntryNotTheName) {
  // NEWSLETTER also starts with NEWS, and "80XXX" starts with digits that another conference's
  // number shares. The result is checked against the entry of the intended number, not against a
  // name.
  ReadingBoard board("choice");
  ASSERT_NO_FATAL_FAILURE(board.MakeBase(
      {{2, "NEWSLETTER", 0, 1}, {3, "NEWS", 0, 1}, {7, "80XXX", 0, 1}, {80, "Eighty", 0, 1}}));
  // F3 moves past NEWSLETTER to NEWS, so the entry chosen must be conference 3's.
  const ScreenResult news = board.Run({"N", "E", "W", "S", key::F3, key::Enter});
  EXPECT_EQ(news.exit, ScreenExit::Chosen);
  EXPECT_EQ(news.entry, board.EntryOf(3));
  // "7" picks conference 7 by its number, although its name "80XXX" also begins with digits.
  const ScreenResult digits = board.Run({"7", key::Enter});
  EXPECT_EQ(digits.exit, ScreenExit::Chosen);
  EXPECT_EQ(digits.entry, board.EntryOf(7));
}

// ---------------------------------------------------------------------------------------
// Choosing and the explanation box

struct ChoiceCase {
  const char* name;
  SelectionMode mode;
  TestConference conference;
  std::string box;  // the explanation; empty when the conference is chosen
};

class ChoiceTest : public ::testing::TestWithParam<ChoiceCase> {};

// Types the conference's number and Enter. When a box is expected, a pause key closes it and Esc
// leaves the screen.
TEST_P(ChoiceTest, ExplainsWhyThereIsNothingToList) {
  const ChoiceCase& c = GetParam();
  ReadingBoard board("explain");
  ASSERT_NO_FATAL_FAILURE(board.MakeBase({c.conference, {5, "Other", 1, 1}}, c.mode));
  const std::string number = std::to_string(c.conference.number);
  std::vector<std::string_view> keys;
  // Each view points at one character inside number, which stays alive until the end of the test,
  // so the keys stay valid while Run reads them.
  for (const char& digit : number) keys.emplace_back(&digit, 1);
  keys.push_back(key::Enter);
  if (!c.box.empty()) keys.insert(keys.end(), {kPauseKey[0], key::Esc});
  const ScreenResult result = board.Run(keys);
  if (c.box.empty()) {
    EXPECT_EQ(result.exit, ScreenExit::Chosen);
    EXPECT_EQ(result.entry, board.EntryOf(c.conference.number));
  } else {
    EXPECT_EQ(result.exit, ScreenExit::Leave);
    EXPECT_EQ(board.board().ui().dialog.LastBoxText, c.box);
    // The screen was drawn again after the box.
    EXPECT_EQ(board.PanelName(), c.conference.name);
  }
}

// Fields are number, name, new, total and deleted. In New mode, 0 new of 5 gives "~5 old". In Old
// mode, 5 new of 5 leaves 0 old. In All mode only a conference that is wholly empty is refused,
// and one with 2 deleted opens. Replies and personal mail open in New mode even without new
// messages.
INSTANTIATE_TEST_SUITE_P(
    ConferenceScreen, ChoiceTest,
    ::testing::Values(
        ChoiceCase{"NewModeWithOldMessages",
                   SelectionMode::New,
                   {7, "Seven", 0, 5},
                   "There are no new messages in this conference...but ~5 old messages; Alt+N "
                   "changes the mode."},
        ChoiceCase{"NewModeWithOnlyDeletedMessages",
                   SelectionMode::New,
                   {7, "Seven", 0, 0, 3},
                   "There are no new messages in this conference...but ~3 deleted messages; "
                   "Alt+N changes the mode."},
        ChoiceCase{"NewModeWithNewMessages", SelectionMode::New, {7, "Seven", 2, 5}, ""},
        ChoiceCase{"OldModeWithOnlyNewMessages",
                   SelectionMode::Old,
                   {7, "Seven", 5, 5},
                   "There are no old messages in this conference...but ~5 new messages; Alt+N "
                   "changes the mode."},
        ChoiceCase{"AllModeEmpty",
                   SelectionMode::All,
                   {7, "Seven", 0, 0},
                   "There are no messages in this conference."},
        ChoiceCase{"AllModeWithDeletedMessages", SelectionMode::All, {7, "Seven", 0, 0, 2}, ""},
        ChoiceCase{"RepliesWithOnlyDeletedRepliesOpen",
                   SelectionMode::New,
                   {9002, "Replies", 0, 0, 1},
                   ""},
        ChoiceCase{"PersonalMailWithOldMailOpensInNewMode",
                   SelectionMode::New,
                   {9001, "Personal Mail", 0, 3},
                   ""}),
    [](const ::testing::TestParamInfo<ChoiceCase>& info) { return std::string(info.param.name); });

// ---------------------------------------------------------------------------------------
// Where the highlight starts

struct StartCase {
  const char* name;
  std::optional<int> previous;  // conference number
  int expected;                 // conference number the highlight starts on
};

class StartEntryTest : public ::testing::TestWithParam<StartCase> {};

// Builds the list directly, without a base, and checks which conference StartEntry starts on after
// the previous one.
TEST_P(StartEntryTest, FollowsThePreviousConferenceByNumber) {
  const StartCase& c = GetParam();
  import::ConferenceList list;
  const auto entry = [](int number, std::string name, int newCount) {
    base::ConfListEntry e;
    e.CONFNO = static_cast<std::int16_t>(number);
    // Names are padded or cut to the stored width, as the list holds them.
    e.CONFNAME = core::PadOrCut(name, base::kConfNameWidth);
    e.NEW = newCount;
    e.TOTALMSGS = newCount;
    return e;
  };
  list.Assign({entry(9001, "Personal Mail", 0), entry(9002, "Replies", 0), entry(0, "Main", 0),
               entry(3, "Three", 4), entry(5, "Five", 2), entry(7, "NEWSLETTER", 1),
               entry(8, "Eight", 1), entry(9, "NEWS", 0), entry(10, "80XXX", 0),
               entry(11, "Eleven", 6), entry(12, "Twelve", 0)});
  EXPECT_EQ(list.At(StartEntry(list, c.previous))->CONFNO, c.expected);
}

// Conference 0 is a real previous conference, unlike nullopt. After 5, the next with new mail is
// 7. After 9 or 10, entry 10 (0 new) is skipped to reach 11. After 11 nothing follows with new
// mail, so the highlight goes to the first entry rather than round to 3. An unlisted 44 also gives
// the first.
INSTANTIATE_TEST_SUITE_P(ConferenceScreen, StartEntryTest,
                         ::testing::Values(StartCase{"NoPreviousConference", std::nullopt, 9001},
                                           StartCase{"TheBoardsMainConference", 0, 3},
                                           StartCase{"NextWithNewMail", 5, 7},
                                           StartCase{"SkipsThoseWithout", 9, 11},
                                           StartCase{"ANameThatBeginsAnotherIsNotTheOther", 9, 11},
                                           StartCase{"ANameStartingWithADigit", 10, 11},
                                           StartCase{"NoneAfterItGoesToTheFirst", 11, 9001},
                                           StartCase{"NoLongerListed", 44, 9001}),
                         [](const ::testing::TestParamInfo<StartCase>& info) {
                           return std::string(info.param.name);
                         });

// The next conference with new messages: after the given one, going round, the replies
// passed over; the given one itself last only when asked for.
struct NextNewCase {
  const char* name;
  int after;  // conference number, or -1 for none
  AfterToo afterToo;
  int expected;  // conference number, or -1 for none found
};

class NextEntryWithNewTest : public ::testing::TestWithParam<NextNewCase> {};

// Replies are given 5 new so that passing over them is visible.
TEST_P(NextEntryWithNewTest, GoesRoundToTheNextWithNewMessages) {
  const NextNewCase& c = GetParam();
  import::ConferenceList list;
  const auto entry = [](int number, int newCount) {
    base::ConfListEntry e;
    e.CONFNO = static_cast<std::int16_t>(number);
    e.CONFNAME = core::PadOrCut("Conf " + std::to_string(number), base::kConfNameWidth);
    e.NEW = newCount;
    e.TOTALMSGS = newCount + 1;
    return e;
  };
  list.Assign({entry(9001, 0), entry(9002, 5), entry(1, 2), entry(2, 0), entry(3, 0), entry(4, 1)});
  // List indexes start at 1 and 0 means none, so −1 becomes 0.
  const int after = c.after < 0 ? 0 : list.IndexOf(c.after);
  const int next = NextEntryWithNew(list, after, c.afterToo);
  // A result of 0 is none and is shown as −1.
  EXPECT_EQ(next == 0 ? -1 : list.At(next)->CONFNO, c.expected);
}

// From none, the first with new mail is 1, with the replies' 5 passed over. From 1 the search
// skips 2 and 3 to reach 4. From 4 it goes round past 9001 and 9002 to 1. When asked, the given
// one comes last, so from 4 another (1) still wins.
INSTANTIATE_TEST_SUITE_P(
    ConferenceScreen, NextEntryWithNewTest,
    ::testing::Values(NextNewCase{"FromNoneTheFirst", -1, AfterToo::Yes, 1},
                      NextNewCase{"RepliesArePassedOver", 9001, AfterToo::No, 1},
                      NextNewCase{"SkipsThoseWithout", 1, AfterToo::No, 4},
                      NextNewCase{"GoesRound", 4, AfterToo::No, 1},
                      NextNewCase{"FromOneWithoutNewMail", 2, AfterToo::No, 4},
                      NextNewCase{"ItselfLastWhenAsked", 4, AfterToo::Yes, 1}),
    [](const ::testing::TestParamInfo<NextNewCase>& info) { return std::string(info.param.name); });

// With a single conference holding new mail, the search from it gives 0, or itself when asked.
// From entry 2 it goes round to entry 1.
TEST(NextEntryWithNew, TheOnlyOneWithNewMailIsItselfOrNone) {
  import::ConferenceList list;
  base::ConfListEntry only;
  only.CONFNO = 6;
  only.NEW = 3;
  base::ConfListEntry other;
  other.CONFNO = 7;
  list.Assign({only, other});
  EXPECT_EQ(NextEntryWithNew(list, 1, AfterToo::No), 0);
  EXPECT_EQ(NextEntryWithNew(list, 1, AfterToo::Yes), 1);
  EXPECT_EQ(NextEntryWithNew(list, 2, AfterToo::No), 1);
}

// Alt+G reads the next conference with new messages after the highlighted one, in New
// mode whatever the mode was; with none it says so and stays.
TEST(ConferenceScreenKeys, AltGGoesToTheNextConferenceWithNewMessages) {
  // Starting in All mode on 3, Alt+G passes 5 (0 new) and lands on 8.
  ReadingBoard board("altg");
  ASSERT_NO_FATAL_FAILURE(board.MakeBase(
      {{3, "Three", 2, 2}, {5, "Five", 0, 1}, {8, "Eight", 1, 1}}, SelectionMode::All));
  const ScreenResult result = board.Run({"3", kAltG});
  EXPECT_EQ(result.exit, ScreenExit::ReadNew);
  EXPECT_EQ(result.entry, board.EntryOf(8));
  EXPECT_EQ(board.state.readNewOf, std::optional<int>(8));
  EXPECT_EQ(board.state.selection, SelectionMode::New);
  EXPECT_EQ(board.state.modeLabel, "New");
}

TEST(ConferenceScreenKeys, AltGWithNoNewMessagesSaysSoAndStays) {
  // Neither conference has new mail. The tune keys go to the tune, the pause key closes the box
  // and Alt+Q leaves.
  ReadingBoard board("altgnone");
  ASSERT_NO_FATAL_FAILURE(board.MakeBase({{3, "Three", 0, 2}, {5, "Five", 0, 1}}));
  const int tunes = board.Tunes();
  // Keys joins the groups into one script, in order.
  const ScreenResult result = board.Run(Keys({{kAltG}, kTuneKeys, kPauseKey, {kAltQ}}));
  EXPECT_EQ(board.Tunes() - tunes, 1);
  EXPECT_EQ(result.exit, ScreenExit::Leave);
  EXPECT_FALSE(board.state.readNewOf.has_value());
  EXPECT_NE(board.board().ui().dialog.LastBoxText.find("No other conference has new messages"),
            std::string::npos);
}

// In a reading run, Alt+G opens the reader on the first new message of the conference
// it found; leaving the reader and the list comes back to the screen after that one.
TEST(ReadBase, AltGReadsTheNextConferencesNewMessagesAtOnce) {
  ReadingBoard board("altgrun");
  ASSERT_NO_FATAL_FAILURE(
      board.MakeBase({{3, "Three", 2, 2}, {5, "Five", 0, 1}, {8, "Eight", 1, 1}, {9, "Nine", 1, 1}},
                     SelectionMode::New));
  // "5" highlights conference 5, so Alt+G finds 8, and Esc leaves the reader and the list.
  board.board().console().PushKeys({"5", kAltG, key::Esc});
  ReadBase(board.ctx);
  // The conference holds no message records in this base, so its list ends at once and
  // the screen comes back with the highlight on the next with new mail after it.
  EXPECT_EQ(board.PanelName(), "Nine");
  EXPECT_FALSE(board.state.readNewOf.has_value());
}

// The reading run puts the highlight after the conference just listed.
TEST(ConferenceScreenReturn, HighlightLandsOnTheNextConferenceWithNewMail) {
  ReadingBoard board("return");
  ASSERT_NO_FATAL_FAILURE(board.MakeBase(
      {{3, "Three", 2, 2}, {5, "Five", 0, 1}, {8, "Eight", 1, 1}, {9, "Nine", 0, 1}}));
  // Conference 5 is listed (the list is left with Esc), then the screen is left.
  board.board().console().PushKeys({"5", key::Enter, key::Esc, key::Esc});
  // Sets the source to the base explicitly, since the return rule is tested for a reading run over
  // the base.
  board.state.source = ReadingSource::Base;
  ReadBase(board.ctx);
  EXPECT_EQ(board.PanelName(), "Eight");

  // Nothing after 9 has new mail, so the highlight starts on the first entry rather than going
  // round to 3.
  board.board().console().PushKeys({"9", key::Enter, key::Esc, key::Esc});
  ReadBase(board.ctx);
  EXPECT_EQ(board.PanelName(), "Personal Mail");
}

// ---------------------------------------------------------------------------------------
// Modes and the other keys

TEST(ConferenceScreenModes, CycleKeepsTheRestOfTheLabel) {
  struct Case {
    SelectionMode from;
    std::string label;
    SelectionMode to;
    std::string expected;
  };
  // Only the first word of the label is replaced, so "New QWK" becomes "Old QWK". A mode value
  // outside the three goes to New.
  const Case cases[] = {
      {SelectionMode::New, "New", SelectionMode::Old, "Old"},
      {SelectionMode::Old, "Old", SelectionMode::All, "All"},
      {SelectionMode::All, "All", SelectionMode::New, "New"},
      {SelectionMode::New, "New QWK", SelectionMode::Old, "Old QWK"},
      {static_cast<SelectionMode>(4), "All", SelectionMode::New, "New"},
  };
  for (const Case& c : cases) {
    ReadingState state;
    state.selection = c.from;
    state.modeLabel = c.label;
    CycleSelectionMode(state);
    EXPECT_EQ(state.selection, c.to) << c.label;
    EXPECT_EQ(state.modeLabel, c.expected) << c.label;
  }
}

// Alt+N moves from New to Old. The header label changes, and the count shows the old messages: 10
// total − 3 new = 7.
TEST(ConferenceScreenModes, AltNChangesTheCountsAndTheLabel) {
  ReadingBoard board("altn");
  ASSERT_NO_FATAL_FAILURE(board.MakeBase({{4, "Four", 3, 10}}, SelectionMode::New));
  board.Run({kAltN, kAltQ});
  const platform::Screen& screen = board.board().screen();
  EXPECT_EQ(test::ColumnsText(screen, 1, 72, 5), "(Old)");
  // Row 3 + entry is the cell's row, since entry 1 is on row 4.
  const int row = 3 + board.EntryOf(4);
  EXPECT_EQ(test::ColumnsText(screen, row, 2, 24),
            "    4\u00bb"
            "Four         "
            "    7");
  EXPECT_EQ(board.state.selection, SelectionMode::Old);
}

// The bars are red over the base and in the base colour over a packet; the highlighted
// cell stands on the panel colour with its name in the accent colour, the others on the
// box colour with a green new-mail marker.
TEST(ConferenceScreenColours, BarsAndCells) {
  // Runs once over the base and once over a packet, with the same conference.
  for (const ReadingSource source : {ReadingSource::Base, ReadingSource::Packet}) {
    ReadingBoard board("colours");
    ASSERT_NO_FATAL_FAILURE(board.MakeBase({{4, "Four", 3, 10}}));
    board.state.source = source;
    board.Run({key::Esc});
    const platform::Screen& screen = board.board().screen();
    const core::Palette& palette = board.board().ui().palette;
    // The bar background differs between the two sources: a fixed value over the base and the
    // palette's BaseBack over a packet.
    const int bar = source == ReadingSource::Base ? 4 : palette.BaseBack;
    // Row 1 is the top bar and row 25 the bottom one.
    test::ExpectColours(screen, 1, 2, 4, 15, bar);
    test::ExpectColours(screen, 25, 2, 7, palette.AccentFore, bar);
    // Entry 1 is highlighted; conference 4 has new mail.
    test::ExpectColours(screen, 4, 2, 6, 15, 5);
    test::ExpectColours(screen, 4, 8, 25, palette.AccentFore, 5);
    const int row = 3 + board.EntryOf(4);
    // Column 7 is the new-mail marker, and the name from column 8 is drawn on the box colour.
    test::ExpectColours(screen, row, 7, 7, 10, palette.BoxBack);
    test::ExpectColours(screen, row, 8, 25, palette.BaseBack, palette.BoxBack);
  }
}

TEST(ConferenceScreenKeys, RefusedAndHandedOnKeys) {
  ReadingBoard board("keys");
  ASSERT_NO_FATAL_FAILURE(board.MakeBase({{4, "Four", 3, 10}}));
  const int tunes = board.Tunes();
  // Alt+I imports only while a packet is read; F2 means nothing here.
  const ScreenResult result =
      board.Run(Keys({{kAltI}, kTuneKeys, {key::F2}, kTuneKeys, {"?", kAltT}}));
  EXPECT_EQ(board.Tunes() - tunes, 2);
  EXPECT_EQ(board.helpTopics, std::vector<int>{kConferenceScreenHelpTopic});
  EXPECT_EQ(result.exit, ScreenExit::Toggle);
}

// Alt+Z marks the conference used by adding kUsedOffset to its type, and the new type is read back
// from the table.
TEST(ConferenceScreenKeys, AltZMarksABoardConferenceUsed) {
  ReadingBoard board("altz");
  ASSERT_NO_FATAL_FAILURE(board.MakeBase({{4, "Four", 0, 0, 0, base::kBoardConference}}));
  board.Run({"4", kAltZ, key::Esc});
  EXPECT_EQ(board.Record(4)->RECTYPE, base::kBoardConference + base::kUsedOffset);
}

// Alt+F searches the whole base from here; with nothing found the note goes and the
// screen is back, its list loaded again.
TEST(ConferenceScreenKeys, AltFSearchesTheWholeBaseAndComesBack) {
  // Types "zed" at the search prompt. With nothing found, a pause key closes the note, "?" shows
  // that the screen is back reading keys, and Esc leaves.
  ReadingBoard board("altf");
  ASSERT_NO_FATAL_FAILURE(board.MakeBase({{4, "Four", 3, 10}}));
  const ScreenResult result =
      board.Run(Keys({{kAltF, "z", "e", "d", key::Enter}, kPauseKey, {"?", key::Esc}}));
  // The typed text and its parsed single term are kept in the state for the next search.
  EXPECT_EQ(board.state.lastSearchText, "zed");
  ASSERT_EQ(board.state.searchTerms.size(), 1u);
  EXPECT_EQ(board.helpTopics, std::vector<int>{kConferenceScreenHelpTopic});
  EXPECT_EQ(board.PanelName(), "Personal Mail") << "where the highlight was";
  EXPECT_EQ(result.exit, ScreenExit::Leave);
}

// ---------------------------------------------------------------------------------------
// Config Options

TEST(ConfigOptions, LinesForAConference) {
  // The first line is blank and writes nothing (see the last option case). Then come the five
  // requests, each carrying the conference number.
  EXPECT_EQ(ConfigOptionLines(123),
            (std::vector<std::string>{"     ", "Add 123", "Add 123 Yours", "Drop 123", "Reset 123",
                                      "Reset 123 High-20"}));
}

struct OptionCase {
  const char* name;
  int down;  // Downs in the pick list from its first line
  char status;
  std::int16_t rectype;
  std::int32_t total;
  std::string line;  // the line QCONFIG.TXT gets; empty: none
  char statusAfter;
  std::int16_t rectypeAfter;
};

class ConfigOptionsTest : public ::testing::TestWithParam<OptionCase> {};

// Highlights 7, opens Config Options with Alt+C, moves down the case's count of lines, takes one
// with Enter, then leaves.
TEST_P(ConfigOptionsTest, WritesTheLineAndChangesTheSelection) {
  const OptionCase& c = GetParam();
  ReadingBoard board("qconfig");
  ASSERT_NO_FATAL_FAILURE(board.MakeBase({{7, "Seven", 0, c.total, 0, c.rectype, c.status}}));
  std::vector<std::string_view> keys = {"7", kAltC};
  keys.insert(keys.end(), static_cast<std::size_t>(c.down), key::Down);
  keys.insert(keys.end(), {key::Enter, key::Esc});
  board.Run(keys);
  const std::string file = board.board().settings().BaseDir + "QCONFIG.TXT";
  // The file gets a single line ending in CR LF, or nothing at all.
  EXPECT_EQ(test::ReadAll(file), c.line.empty() ? "" : c.line + "\r\n");
  const auto record = board.Record(7);
  ASSERT_TRUE(record.has_value());
  EXPECT_EQ(record->STATUS, c.statusAfter);
  EXPECT_EQ(record->RECTYPE, c.rectypeAfter);
}

// Adding sets the status to 'T' or 'S' and the type to 7. Dropping an empty conference blanks the
// status and sets the type to 2. Dropping a conference with 4 messages keeps the type and sets
// 'A'. The two resets and the blank line leave the record as it was.
INSTANTIATE_TEST_SUITE_P(
    ConferenceScreen, ConfigOptionsTest,
    ::testing::Values(
        OptionCase{"AddOnNamedMakesSelectedNamed", 1, 'A', 2, 0, "Add 7", 'T', 7},
        OptionCase{"AddYoursOnPlain", 2, ' ', 2, 0, "Add 7 Yours", 'S', 7},
        OptionCase{"DropOnSelectedMakesBlank", 3, 'S', 7, 0, "Drop 7", ' ', 2},
        OptionCase{"DropKeepsAConferenceWithMessagesUsed", 3, 'T', 7, 4, "Drop 7", 'A', 7},
        OptionCase{"ResetOnlyWritesTheLine", 4, 'S', 7, 0, "Reset 7", 'S', 7},
        OptionCase{"ResetHighOnlyWritesTheLine", 5, 'S', 7, 0, "Reset 7 High-20", 'S', 7},
        OptionCase{"TheBlankLineWritesNothing", 0, 'S', 7, 0, "", 'S', 7}),
    [](const ::testing::TestParamInfo<OptionCase>& info) { return std::string(info.param.name); });

// Config Options is refused for personal mail and the replies: one tune, the box, and no request
// file.
TEST(ConfigOptions, RefusedForTheProgramsOwnConferences) {
  for (int confno : {base::kPersonalMailConference, base::kRepliesConference}) {
    ReadingBoard board("qconfigown");
    ASSERT_NO_FATAL_FAILURE(board.MakeBase({{4, "Four", 0, 1}}));
    const std::string digits = std::to_string(confno);
    // "90" finds personal mail, "900" then "9002" the replies.
    std::vector<std::string_view> keys;
    // Each view points into digits, which lives through the Run of this loop pass.
    for (const char& d : digits) keys.emplace_back(&d, 1);
    const int tunes = board.Tunes();
    board.Run(Keys({keys, {kAltC}, kTuneKeys, kPauseKey, {key::Esc}}));
    EXPECT_EQ(board.Tunes() - tunes, 1) << confno;
    EXPECT_EQ(board.board().ui().dialog.LastBoxText, "This command is not available here.");
    EXPECT_FALSE(platform::FileExists(board.board().settings().BaseDir + "QCONFIG.TXT"));
  }
}

// A board that numbers by group and sub has a conference 9001 of its own, kept under
// its stored number: the grid shows the board's number, typing it finds the board's
// conference before the program's own, and a request names the board's number.
TEST(ConfigOptions, ABoardConferenceNumberedLikePersonalMailIsTheBoards) {
  ReadingBoard board("qconfig9001");
  // The board's own 9001 is stored under the number StoredConference gives, so it can sit beside
  // the program's personal mail.
  const int stored = base::StoredConference(base::kPersonalMailConference);
  ASSERT_NO_FATAL_FAILURE(board.MakeBase({{stored, "Group Nine", 0, 1, 0, 2, ' '}}));
  // One Down picks "Add 9001". The two Escs leave the pick list and then the screen.
  board.Run({"9", "0", "0", "1", kAltC, key::Down, key::Enter, key::Esc, key::Esc});
  const platform::Screen& screen = board.board().screen();
  // Row 6 is entry 3, the first after the two program entries, and the cell shows the board's
  // number 9001.
  EXPECT_EQ(test::ColumnsText(screen, 6, 2, 19), " 9001 Group Nine   ");
  EXPECT_EQ(board.PanelName(), "Group Nine");
  EXPECT_EQ(test::ReadAll(board.board().settings().BaseDir + "QCONFIG.TXT"), "Add 9001\r\n");
  const auto record = board.Record(stored);
  // The request changes the board's record, from blank status and type 2 to 'S' and 7.
  ASSERT_TRUE(record.has_value());
  EXPECT_EQ(record->STATUS, 'S');
  EXPECT_EQ(record->RECTYPE, 7);
  // The program's personal mail record is left in place under 9001.
  EXPECT_EQ(board.Record(base::kPersonalMailConference)->CONFNAME.substr(0, 13), "Personal Mail");
}

// ---------------------------------------------------------------------------------------
// Deleting and emptying

TEST(DeleteConference, AnEmptyConferenceGoesAndTheMasterRecordCountsIt) {
  // An empty board conference, 6, is deleted with Del and "y". The record goes, the master count
  // drops by one, and the cell shows the deletion.
  ReadingBoard board("delete");
  ASSERT_NO_FATAL_FAILURE(
      board.MakeBase({{4, "Four", 0, 1}, {6, "Six", 0, 0, 0, base::kBoardConference}}));
  const int before = board.board().messageBase().master.NOCONFS;
  board.Run({"6", key::Del, "y", key::Esc});
  EXPECT_FALSE(board.Record(6).has_value());
  // Read from the tables after the run, not from the master record held in memory.
  EXPECT_EQ(board.board().All<base::MasterRecord>(base::kMasterRec).front().NOCONFS, before - 1);
  const int row = 3 + board.EntryOf(6);
  EXPECT_EQ(test::ColumnsText(board.board().screen(), row, 2, 19), "    6 ** DELETED **");
}

// Conference 6 holds only deleted messages, so "y" empties it and the record stays, with DELETED
// at 0.
TEST(DeleteConference, AConferenceWithDeletedMessagesIsOfferedEmptying) {
  ReadingBoard board("deldeleted");
  ASSERT_NO_FATAL_FAILURE(board.MakeBase({{6, "Six", 0, 0, 3, base::kBoardConference}}));
  board.Run({"6", key::Del, "y", key::Esc});
  const auto record = board.Record(6);
  ASSERT_TRUE(record.has_value());
  EXPECT_EQ(record->DELETED, 0);
}

// Conference 6 holds live messages and "n" declines. The pause key closes the note and the message
// count is unchanged.
TEST(DeleteConference, DecliningToEmptyRemovesNothing) {
  ReadingBoard board("delno");
  ASSERT_NO_FATAL_FAILURE(board.MakeBase({{6, "Six", 1, 2}}));
  board.Run({"6", key::Del, "n", kPauseKey[0], key::Esc});
  EXPECT_EQ(board.Record(6)->TOTALMSGS, 2);
  EXPECT_EQ(board.board().ui().dialog.LastBoxText, "Nothing was removed.");
}

TEST(DeleteConference, RefusedForEmptyPersonalMailAndWhileAPacketIsRead) {
  {
    ReadingBoard board("delpersonal");
    ASSERT_NO_FATAL_FAILURE(board.MakeBase({{4, "Four", 0, 1}}));
    // With no board conference 9001, typing 9001 finds personal mail, and Del is refused for it.
    board.Run(Keys({{"9", "0", "0", "1", key::Del}, kTuneKeys, kPauseKey, {key::Esc}}));
    EXPECT_TRUE(board.Record(9001).has_value());
    EXPECT_EQ(board.board().ui().dialog.LastBoxText, "This command is not available here.");
  }
  {
    ReadingBoard board("delpacket");
    ASSERT_NO_FATAL_FAILURE(board.MakeBase({{6, "Six", 0, 0, 0, base::kBoardConference}}));
    // While a packet is read, Del is refused with one tune and the record stays.
    board.state.source = ReadingSource::Packet;
    const int tunes = board.Tunes();
    board.Run(Keys({{"6", key::Del}, kTuneKeys, {key::Esc}}));
    EXPECT_EQ(board.Tunes() - tunes, 1);
    EXPECT_TRUE(board.Record(6).has_value());
  }
}

}  // namespace
}  // namespace talvo::reading
