// The header form and the conference picker on the headless console: the moves between
// fields, the switches and the echo cycle, leaving and cancelling, the addressee list and
// its rules, the split size, and the picker's keys.
#include "replies/header_form.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <optional>
#include <ostream>
#include <string>
#include <string_view>
#include <tuple>
#include <vector>

#include "base/schema.h"
#include "core/text.h"
#include "import/conferences.h"
#include "platform/command_interpreter.h"
#include "platform/keys.h"
#include "support/board_fixture.h"

namespace talvo::replies {
namespace {

using namespace std::string_literals;
using namespace std::string_view_literals;
namespace fs = std::filesystem;
namespace key = platform::key;
using Keys = std::vector<std::string_view>;

constexpr std::string_view kAltT = "\0\x14"sv;

// Where each field of the form starts.
struct Position {
  int row;
  int col;
};
constexpr Position kFieldAt[10] = {{5, 23}, {5, 51},  {7, 23},  {7, 51},  {9, 23},
                                   {9, 50}, {11, 23}, {11, 50}, {13, 23}, {13, 47}};

// A board whose base holds conferences 0, 1, 2, 10, 12 and 100 besides personal mail and
// the replies, all of them in the conference list, and a reply to JANE ROE being written.
class HeaderFormTest : public ::testing::Test {
 protected:
  HeaderFormTest() {
    board.CreateBase(core::TextForm::Plain, {0, 1, 2, 10, 12, 100});
    import::LoadConferenceList(board.ctx(), board.conferenceList(),
                               {import::ReadingSource::Base, import::UsedOnly::No, {}});
    fields.to = "JANE ROE";
    fields.subject = "Lunch";
    fields.conference = 1;
    fields.splitLines = 150;
    inputs.answeredAuthor = "JANE ROE  ";
    inputs.answeredAddressee = "JOHN DOE";
    inputs.reference = "42";
    board.ui().help = [this](int topic, std::string_view) {
      helpTopics.push_back(topic);
      board.screen().Print(1, 1, "HELP WAS HERE");
    };
  }

  void Push(const Keys& keys) {
    for (const std::string_view k : keys) board.console().PushKey(k);
  }
  // Runs the form on the keys. When they run out, the screen is kept as it is then, and
  // the form is left with Esc and "Y".
  FormExit Run(const Keys& keys) {
    Push(keys);
    board.console().SetUnansweredHandler([this] {
      if (!snapshot) snapshot = board.screen();
      board.console().PushKey("Y");
    });
    return HeaderForm(board.importCtx(), fields, inputs);
  }

  std::string Text(int row, int col, int width) const {
    return test::ColumnsText(*snapshot, row, col, width);
  }
  // The field drawn in the current-field colours (black on white), 0 when none is.
  int CurrentField() const {
    int found = 0;
    for (int field = 1; field <= 10; ++field) {
      const auto cell = snapshot->CellAt(kFieldAt[field - 1].row, kFieldAt[field - 1].col);
      if (cell.fore == 0 && cell.back == 7) {
        EXPECT_EQ(found, 0) << "two current fields: " << found << " and " << field;
        found = field;
      }
    }
    return found;
  }

  // The lines of the pick list titled title on the snapshot, trimmed.
  std::vector<std::string> PickListLines(std::string_view title, std::size_t count) const {
    std::vector<std::string> lines;
    for (int row = 1; row <= 25; ++row) {
      if (test::ColumnsText(*snapshot, row, 5, static_cast<int>(title.size())) != title) continue;
      for (int i = 1; i <= static_cast<int>(count); ++i) {
        lines.push_back(core::Trim(test::ColumnsText(*snapshot, row + i, 5, 25)));
      }
    }
    return lines;
  }

  int EntryOf(int confno) { return board.conferenceList().IndexOf(confno); }

  test::TestBoard board{"hform", {.shell = test::Shell::RecordedOnly}};
  HeaderFields fields;
  HeaderFormInputs inputs;
  std::optional<platform::Screen> snapshot;
  std::vector<int> helpTopics;
};

TEST_F(HeaderFormTest, DrawsLabelsValuesAndTheFirstFieldCurrent) {
  board.messageBase().master.USERNAME = "John Doe";
  Run({});
  ASSERT_TRUE(snapshot);
  EXPECT_EQ(Text(3, 33, 14), "Message Header");
  EXPECT_EQ(Text(5, 16, 3), "TO:");
  EXPECT_EQ(Text(15, 13, 7), "REF NO:");
  EXPECT_EQ(Text(5, 23, 25), core::PadOrCut("JANE ROE", 25));
  EXPECT_EQ(Text(5, 51, 8), " Public ");
  EXPECT_EQ(Text(7, 51, 5), " Send");
  EXPECT_EQ(Text(9, 23, 25), core::PadOrCut("    1 - Conf 1", 25));
  EXPECT_EQ(Text(9, 50, 7), " Echoed");
  EXPECT_EQ(Text(11, 23, 8), "JOHN DOE");
  EXPECT_EQ(Text(11, 50, 10), " Non-Fido ");
  EXPECT_EQ(Text(13, 23, 8), " Delete ");
  EXPECT_EQ(Text(13, 33, 11), "│  Split At");
  EXPECT_EQ(Text(13, 47, 6), " 150  ");
  EXPECT_EQ(Text(15, 23, 2), "42");
  EXPECT_EQ(Text(15, 49, 11), " 03-15-2025");
  EXPECT_EQ(Text(4, 21, 1), "╔");
  EXPECT_EQ(Text(4, 49, 1), "╤");
  EXPECT_EQ(Text(23, 22, 5), "<ESC>");
  EXPECT_EQ(CurrentField(), 1);
  test::ExpectColours(*snapshot, 5, 16, 18, 15, 2);   // label
  test::ExpectColours(*snapshot, 7, 23, 47, 15, 1);   // a value
  test::ExpectColours(*snapshot, 11, 23, 47, 10, 1);  // the sender
}

struct MoveCase {
  int tabs;   // Tab presses from field 1 first
  Keys keys;  // then these
  int field;  // the field they lead to
};

void PrintTo(const MoveCase& c, std::ostream* os) {
  *os << c.tabs << " tabs and " << c.keys.size() << " keys to field " << c.field;
}

class MoveTest : public HeaderFormTest, public ::testing::WithParamInterface<MoveCase> {};

TEST_P(MoveTest, KeysLeadToTheField) {
  Keys keys(static_cast<std::size_t>(GetParam().tabs), key::Tab);
  keys.insert(keys.end(), GetParam().keys.begin(), GetParam().keys.end());
  Run(keys);
  ASSERT_TRUE(snapshot);
  EXPECT_EQ(CurrentField(), GetParam().field);
}

INSTANTIATE_TEST_SUITE_P(
    Moves, MoveTest,
    ::testing::Values(
        MoveCase{1, {}, 2}, MoveCase{10, {}, 1}, MoveCase{0, Keys(9, key::Right), 10},
        MoveCase{0, Keys(12, key::Right), 10}, MoveCase{0, {key::Left}, 1},
        MoveCase{9, {key::Left}, 9}, MoveCase{0, {key::Right, key::Right, key::Left}, 2},
        MoveCase{0, {key::Up}, 1}, MoveCase{0, {key::Down}, 3}, MoveCase{0, Keys(4, key::Down), 9},
        MoveCase{0, Keys(6, key::Down), 9}, MoveCase{0, {key::Down, key::Down, key::Up}, 3},
        MoveCase{1, {key::Up, key::Down}, 2}, MoveCase{3, {key::Down}, 4},
        MoveCase{9, {key::Up}, 8}, MoveCase{9, {key::Down}, 10}, MoveCase{8, {key::Up}, 7}));

struct SwitchCase {
  Keys keys;
  int row;
  int col;
  std::string shown;
};

void PrintTo(const SwitchCase& c, std::ostream* os) {
  *os << "shows \"" << c.shown << "\"";
}

class SwitchTest : public HeaderFormTest, public ::testing::WithParamInterface<SwitchCase> {};

// Up and Down change the switches and leave the highlight where it is.
TEST_P(SwitchTest, UpAndDownChangeTheSwitch) {
  const SwitchCase& c = GetParam();
  Run(c.keys);
  ASSERT_TRUE(snapshot);
  EXPECT_EQ(Text(c.row, c.col, static_cast<int>(c.shown.size())), c.shown);
}

INSTANTIATE_TEST_SUITE_P(
    Switches, SwitchTest,
    ::testing::Values(SwitchCase{{key::Tab, key::Up}, 5, 51, " Private"},
                      SwitchCase{{key::Tab, key::Up, key::Down}, 5, 51, " Public "},
                      SwitchCase{{key::Tab, key::Tab, key::Tab, key::Down}, 7, 51, " Held"},
                      SwitchCase{Keys{key::Tab, key::Tab, key::Tab, key::Tab, key::Tab, key::Tab,
                                      key::Tab, key::Up},
                                 11, 50, " Fido Tag "}));

TEST_F(HeaderFormTest, SwitchesReachTheFields) {
  EXPECT_EQ(Run({key::Tab, key::Up, key::Tab, key::Tab, key::Down, key::Tab, key::Tab, key::Tab,
                 key::Tab, key::Down, key::Enter}),
            FormExit::Accepted);
  EXPECT_EQ(fields.privacy, Privacy::Private);
  EXPECT_EQ(fields.hold, Hold::Held);
  EXPECT_TRUE(fields.fidoTag);
}

struct EchoCase {
  std::string subject;
  int presses;
  std::string after;
  std::string shown;
};

void PrintTo(const EchoCase& c, std::ostream* os) {
  *os << c.subject << " after " << c.presses << " presses";
}

class EchoTest : public HeaderFormTest, public ::testing::WithParamInterface<EchoCase> {};

TEST_P(EchoTest, TheEchoFieldCyclesTheSubjectPrefix) {
  const EchoCase& c = GetParam();
  fields.subject = c.subject;
  Keys keys(5, key::Tab);
  for (int i = 0; i < c.presses; ++i) keys.push_back(key::Down);
  Run(keys);
  ASSERT_TRUE(snapshot);
  EXPECT_EQ(fields.subject, c.after);
  EXPECT_EQ(core::Trim(Text(9, 50, 11)), c.shown);
  EXPECT_EQ(Text(7, 23, 25), core::PadOrCut(c.after, 25));
  EXPECT_EQ(CurrentField(), 6);
}

INSTANTIATE_TEST_SUITE_P(Echoes, EchoTest,
                         ::testing::Values(EchoCase{"Lunch", 0, "Lunch", "Echoed"},
                                           EchoCase{"Lunch", 1, "UN:Lunch", "Usenet"},
                                           EchoCase{"Lunch", 2, "NE:Lunch", "Non-Echoed"},
                                           EchoCase{"Lunch", 3, "Lunch", "Echoed"},
                                           EchoCase{"NE:Lunch", 1, "Lunch", "Echoed"},
                                           // The prefix goes before the whole subject; the
                                           // form shows its first 25 characters.
                                           EchoCase{"abcdefghijklmnopqrstuvwxy", 1,
                                                    "UN:abcdefghijklmnopqrstuvwxy", "Usenet"}));

TEST_F(HeaderFormTest, EscLeavesOnlyWithY) {
  for (const auto& [answer, exit] :
       {std::pair{"y"sv, FormExit::Cancelled}, std::pair{"N"sv, FormExit::Accepted},
        std::pair{key::Enter, FormExit::Accepted}}) {
    board.console().PushKeys({key::Esc, answer, key::Enter});
    board.console().SetUnansweredHandler({});
    EXPECT_EQ(HeaderForm(board.importCtx(), fields, inputs), exit) << answer;
    // What was left unread of the script must not reach the next round.
    while (board.console().PendingKeys() > 0) (void)board.console().PollKey();
  }
}

TEST_F(HeaderFormTest, HelpShowsItsTopicAndTheFormAgain) {
  Run({key::Tab, "?", key::F1});
  ASSERT_TRUE(snapshot);
  EXPECT_EQ(helpTopics, (std::vector<int>{kHeaderFormHelpTopic, kHeaderFormHelpTopic}));
  EXPECT_EQ(Text(1, 1, 13), std::string(13, ' '));
  EXPECT_EQ(Text(3, 33, 14), "Message Header");
  EXPECT_EQ(CurrentField(), 2);
}

TEST_F(HeaderFormTest, TheAddresseeListOffersContactsOnlyWithAContactFile) {
  const std::vector<std::string> standard = {"",      "JANE ROE", "JOHN DOE",       "ALL",
                                             "SYSOP", "QMAIL",    "USENET GATEWAY", "FAX GATEWAY"};
  Run({"a"});
  ASSERT_TRUE(snapshot);
  EXPECT_EQ(PickListLines("Select Addressee:", standard.size()), standard);
  for (int row = 1; row <= 25; ++row) {
    EXPECT_EQ(snapshot->RowText(row).find("Key Contacts"), std::string::npos) << row;
  }

  test::WriteAll(board.settings().BaseDir + "FRIENDS.CCL", "Fred Bloggs\r\n");
  snapshot.reset();
  Run({"a"});
  ASSERT_TRUE(snapshot);
  std::vector<std::string> expected = standard;
  expected.insert(expected.end(), {"Key Contacts", "CarbonCopy List"});
  EXPECT_EQ(PickListLines("Select Addressee:", expected.size()), expected);
}

struct AddresseeCase {
  std::string name;
  Keys keys;  // on the addressee list, after it opened
  std::string to;
  Privacy privacy;
  int field;  // the current field afterwards
  std::string usenetAddress;
};

void PrintTo(const AddresseeCase& c, std::ostream* os) {
  *os << c.name;
}

class AddresseeTest : public HeaderFormTest, public ::testing::WithParamInterface<AddresseeCase> {};

// The lines after the blank top line: JANE ROE, JOHN DOE, ALL, SYSOP, QMAIL, USENET
// GATEWAY, FAX GATEWAY, Key Contacts, CarbonCopy List. Each contact file holds one
// contact; the address list two addresses.
TEST_P(AddresseeTest, TheChoiceSetsTheFields) {
  const AddresseeCase& c = GetParam();
  const std::string& baseDir = board.settings().BaseDir;
  // A contact's conference number stands from column 25.
  test::WriteAll(baseDir + "FRIENDS.CCL", "Fred Bloggs             12\r\nAnn Lee\r\n");
  test::WriteAll(baseDir + "NEWS.CCU", "Jim Smith <jim@example.org>\r\nann@example.net Ann\r\n");
  fields.usenetAddress = "unchanged";
  Keys keys{"x"};
  keys.insert(keys.end(), c.keys.begin(), c.keys.end());
  Run(keys);
  ASSERT_TRUE(snapshot);
  EXPECT_EQ(fields.to, c.to);
  EXPECT_EQ(fields.privacy, c.privacy);
  EXPECT_EQ(CurrentField(), c.field);
  EXPECT_EQ(fields.usenetAddress, c.usenetAddress);
}

INSTANTIATE_TEST_SUITE_P(
    Addressees, AddresseeTest,
    ::testing::Values(
        AddresseeCase{"All",
                      {key::Down, key::Down, key::Down, key::Enter},
                      "ALL",
                      Privacy::Public,
                      2,
                      "unchanged"},
        AddresseeCase{"Typed",
                      {"b", "o", "b", " ", "x", key::Enter},
                      "BOB X",
                      Privacy::Public,
                      2,
                      "unchanged"},
        AddresseeCase{"TypedLongName",
                      {"a", "b", "c", "d", "e", "f", "g", "h", "i", "j", "k", "l", "m",       "n",
                       "o", "p", "q", "r", "s", "t", "u", "v", "w", "x", "y", "z", key::Enter},
                      "ABCDEFGHIJKLMNOPQRSTUVWXYZ",
                      Privacy::Public,
                      2,
                      "unchanged"},
        // A distribution list whose name does not fit is refused with a box.
        AddresseeCase{"TypedLongListName",
                      {"@", "a", "b", "c", "d", "e", "f", "g", "h", "i", "j", "k",        "l", "m",
                       "n", "o", "p", "q", "r", "s", "t", "u", "v", "w", "x", key::Enter, " "},
                      "JANE ROE",
                      Privacy::Public,
                      2,
                      "unchanged"},
        AddresseeCase{"Esc", {key::Esc}, "JANE ROE", Privacy::Public, 2, "unchanged"},
        AddresseeCase{"Fax",
                      {key::End, key::Up, key::Up, key::Enter},
                      "FAX GATEWAY",
                      Privacy::Private,
                      3,
                      "unchanged"},
        // The file lists start with their blank entry, the line lists with a blank line.
        AddresseeCase{"UsenetBracketed",
                      {key::Home, key::Down, key::Down, key::Down, key::Down, key::Down, key::Down,
                       key::Enter, key::Down, key::Enter, key::Down, key::Enter},
                      "USENET GATEWAY",
                      Privacy::Private,
                      3,
                      "<jim@example.org>"},
        AddresseeCase{"UsenetFirstWord",
                      {key::Home, key::Down, key::Down, key::Down, key::Down, key::Down, key::Down,
                       key::Enter, key::Down, key::Enter, key::Down, key::Down, key::Enter},
                      "USENET GATEWAY",
                      Privacy::Private,
                      3,
                      "ann@example.net"},
        AddresseeCase{"KeyContactWithConference",
                      {key::End, key::Up, key::Enter, key::Down, key::Enter, key::Down, key::Enter},
                      "FRED BLOGGS",
                      Privacy::Public,
                      2,
                      "unchanged"},
        AddresseeCase{"KeyContact",
                      {key::End, key::Up, key::Enter, key::Down, key::Enter, key::End, key::Enter},
                      "ANN LEE",
                      Privacy::Public,
                      2,
                      "unchanged"}));

// The editor gets the list's path as one word of its command line, whatever the
// directory holds; a name that cannot be one word is refused and changes nothing.
TEST_F(HeaderFormTest, ACarbonCopyListIsEditedAndBecomesTheAddressee) {
  board.settings().EditorCommand = "REM /TMP x";
  const std::string boardDir = fs::path(board.settings().BaseDir).parent_path().parent_path();
  for (const auto& [dir, name, to] : {std::tuple{"base/"s, "FRIENDS.CCL"s, "@FRIENDS.CCL"s},
                                      std::tuple{"my lists/"s, "family.ccl"s, "@FAMILY.CCL"s},
                                      std::tuple{"quoted/"s, "A\"B.CCL"s, "JANE ROE"s}}) {
    const std::string baseDir = board.settings().BaseDir = boardDir + "/" + dir;
    fs::create_directories(baseDir);
    test::WriteAll(baseDir + name, "Fred Bloggs\r\n");
    fields.to = "JANE ROE";
    snapshot.reset();
    const std::size_t given = board.commands().size();
    Run({"x", key::End, key::Enter, key::Down, key::Enter, key::F2, key::F2, key::F2, key::F2,
         key::F2, key::F2});
    EXPECT_EQ(fields.to, to) << dir;
    EXPECT_EQ(CurrentField(), 2) << dir;
    if (to == "JANE ROE") {
      EXPECT_EQ(board.commands().size(), given) << dir;
    } else {
      ASSERT_EQ(board.commands().size(), given + 1) << dir;
      EXPECT_EQ(platform::SplitCommandLine(board.commands().back()),
                (std::vector<std::string>{"REM", baseDir + name}));
    }
  }
}

// An alias picked from the list is the sender: the form shows it and the fields hold it,
// and a form opened again on those fields (the one after the editor) shows it still.
TEST_F(HeaderFormTest, TheSenderIsAnAliasPickedFromTheAliasList) {
  Keys keys{key::Tab, key::Tab, key::Tab, key::Tab, key::Tab, key::Tab, "x"};
  Run(keys);
  ASSERT_TRUE(snapshot);
  EXPECT_EQ(Text(11, 23, 8), "JOHN DOE");
  EXPECT_EQ(CurrentField(), 7);

  test::WriteAll(board.settings().BaseDir + "ALIASES.CCL", "  The Wizard \r\n");
  snapshot.reset();
  keys.insert(keys.end(), {key::Down, key::Enter, key::Down, key::Enter});
  Run(keys);
  ASSERT_TRUE(snapshot);
  EXPECT_EQ(Text(11, 23, 25), core::PadOrCut("THE WIZARD", 25));
  EXPECT_EQ(CurrentField(), 7);
  EXPECT_EQ(fields.from, "THE WIZARD");

  snapshot.reset();
  Run({});
  ASSERT_TRUE(snapshot);
  EXPECT_EQ(Text(11, 23, 25), core::PadOrCut("THE WIZARD", 25));
}

TEST_F(HeaderFormTest, TheSubjectEditorKeepsThePrefix) {
  for (const auto& [keys, subject] :
       {std::pair{Keys{"H", "i", key::Enter}, "UN:Hi"},
        std::pair{Keys{key::Ins, key::End, "!", key::Enter}, "UN:Lunch!"},
        std::pair{Keys{key::Del, key::Enter}, "UN:unch"},
        std::pair{Keys{"a", "b", "c", "d", "e", "f", "g", "h", "i", "j", "k", "l", "m",
                       "n", "o", "p", "q", "r", "s", "t", "u", "v", "w", "x", "y", key::Enter},
                  "UN:abcdefghijklmnopqrstuvwxy"}}) {
    fields.subject = "UN:Lunch";
    snapshot.reset();
    Keys script{key::Tab, key::Tab};
    script.insert(script.end(), keys.begin(), keys.end());
    Run(script);
    ASSERT_TRUE(snapshot);
    EXPECT_EQ(fields.subject, subject);
    EXPECT_EQ(CurrentField(), 4) << subject;
  }
}

// The addressee and the subject are edited whole: the form shows their first 25
// characters, the editor scrolls over the rest, and the answered author is offered whole.
TEST_F(HeaderFormTest, LongAddresseeAndSubjectAreKeptWhole) {
  const std::string author = "Bartholomew Maximilian Fairweather";
  const std::string subject = "Re: A subject much longer than a header block holds";
  inputs.answeredAuthor = author;
  fields.subject = subject;
  // The addressee list's second line is the answered author; the subject gets " too"
  // at its end.
  Run({"x", key::Down, key::Enter, key::Tab, key::Ins, key::End, " ", "t", "o", "o", key::Enter});
  ASSERT_TRUE(snapshot);
  EXPECT_EQ(fields.to, core::Upper(author));
  EXPECT_EQ(fields.subject, subject + " too");
  EXPECT_EQ(Text(5, 23, 25), core::Upper(author).substr(0, 25));
  EXPECT_EQ(Text(7, 23, 25), subject.substr(0, 25));

  // A subject typed anew past the field's width is kept whole as well.
  const std::string typed = "forty characters typed into the subject";
  std::vector<std::string> typedKeys;
  for (const char c : typed) typedKeys.emplace_back(1, c);
  Keys script{key::Tab, key::Tab};
  script.insert(script.end(), typedKeys.begin(), typedKeys.end());
  script.push_back(key::Enter);
  snapshot.reset();
  Run(script);
  ASSERT_TRUE(snapshot);
  EXPECT_EQ(fields.subject, typed);
}

TEST_F(HeaderFormTest, TheSplitSizeTakesDigitsAndKeepsItsValueWhenEmptied) {
  for (const auto& [keys, split] :
       {std::pair{Keys{"0", key::Enter}, 0}, std::pair{Keys{"2", "5", key::Enter}, 25},
        std::pair{Keys{"7", key::Backspace, key::Enter}, 150}, std::pair{Keys{"x"}, 150}}) {
    fields.splitLines = 150;
    snapshot.reset();
    Keys script(9, key::Tab);
    script.insert(script.end(), keys.begin(), keys.end());
    Run(script);
    ASSERT_TRUE(snapshot);
    EXPECT_EQ(fields.splitLines, split);
    EXPECT_EQ(Text(13, 47, 6), core::PadOrCut(core::PrintedNumber(split), 6));
  }
}

TEST_F(HeaderFormTest, TheConferencePickerSetsBoardConferencesOnly) {
  for (const auto& [keys, conference] :
       {std::pair{Keys{"1", "0", key::Enter}, 10},          // the board's conference 10
        std::pair{Keys{key::Enter}, 1},                     // the replies stay out
        std::pair{Keys{"1", key::Esc, key::Esc}, 1},        // cancelled
        std::pair{Keys{kAltT, key::Up, key::Enter}, 1}}) {  // reopened on the replies
    fields.conference = 1;
    board.settings().UsedOnly = false;
    Keys script{key::Tab, key::Tab, key::Tab, key::Tab, " "};
    script.insert(script.end(), keys.begin(), keys.end());
    EXPECT_EQ(Run(script), FormExit::Cancelled);
    EXPECT_EQ(fields.conference, conference);
  }
}

// ---- The conference picker --------------------------------------------------------------

struct PickCase {
  std::string name;
  Keys keys;
  int confno;  // the conference chosen; -1 when cancelled
};

void PrintTo(const PickCase& c, std::ostream* os) {
  *os << c.name;
}

class PickTest : public HeaderFormTest, public ::testing::WithParamInterface<PickCase> {};

// The list: Personal Mail, Replies, 0, 1, 2, 10, 12, 100; the picker starts on the replies.
TEST_P(PickTest, KeysChooseTheConference) {
  const PickCase& c = GetParam();
  Push(c.keys);
  const PickedConference picked = ConferencePicker(board.importCtx(), "9002", {});
  if (c.confno < 0) {
    EXPECT_EQ(picked.outcome, PickedConference::Outcome::Cancelled);
    return;
  }
  ASSERT_EQ(picked.outcome, PickedConference::Outcome::Chosen);
  EXPECT_EQ(picked.entry, EntryOf(c.confno));
}

INSTANTIATE_TEST_SUITE_P(
    Picks, PickTest,
    ::testing::Values(
        PickCase{"Start", {key::Enter}, base::kRepliesConference},
        PickCase{"Space", {key::Down, " "}, 0},
        PickCase{"WrapUp", {key::Up, key::Up, key::Enter}, 100},
        PickCase{"WrapDown", {key::End, key::Down, key::Enter}, base::kPersonalMailConference},
        PickCase{"Home", {key::Home, key::Enter}, base::kPersonalMailConference},
        PickCase{"TypeAhead", {"1", "0", key::Enter}, 10},
        PickCase{"NextMatch", {"1", key::F3, key::F3, key::Enter}, 12},
        PickCase{"Backspace", {"1", "0", key::Backspace, "2", key::Enter}, 12},
        PickCase{"ByName", {"m", "a", "i", key::Enter}, base::kPersonalMailConference},
        PickCase{"EscClearsTheSearch", {"1", "0", key::Esc, "2", key::Enter}, 2},
        PickCase{"NoMatch",
                 // The error tune swallows up to six keys typed ahead: F2 stands in for them.
                 {"7", key::F2, key::F2, key::F2, key::F2, key::F2, key::F2, key::Enter},
                 base::kRepliesConference},
        PickCase{"Cancelled", {key::Down, key::Esc}, -1}));

TEST_F(HeaderFormTest, ThePickerShowsTheColumnAndEveryHighlightedEntry) {
  std::vector<int> highlighted;
  board.console().SetUnansweredHandler([this] {
    if (!snapshot) snapshot = board.screen();
  });
  Push({key::Down});
  const PickedConference picked =
      ConferencePicker(board.importCtx(), "9002", [&](int entry) { highlighted.push_back(entry); });
  EXPECT_EQ(picked.outcome, PickedConference::Outcome::Cancelled);
  EXPECT_EQ(highlighted, (std::vector<int>{2, 3}));
  ASSERT_TRUE(snapshot);
  // Eight conferences: a block of eight rows centred in rows 3 to 19.
  EXPECT_EQ(Text(5, 2, 19), "      Conferences  ");
  EXPECT_EQ(Text(7, 2, 20), "  9001 Personal Mail");
  EXPECT_EQ(Text(9, 2, 20), "     0 Conf 0       ");
  EXPECT_EQ(Text(14, 2, 20), "   100 Conf 100     ");
  test::ExpectColours(*snapshot, 9, 2, 21, 15, 5);
  test::ExpectColours(*snapshot, 8, 2, 21, board.ui().palette.BaseBack, board.ui().palette.BoxBack);
}

TEST_F(HeaderFormTest, AltTFlipsTheUsedOnlyToggleAndReloads) {
  // Without a loader of its own the picker loads the base's used conferences: of these
  // only personal mail and the replies.
  board.settings().UsedOnly = false;
  Push({kAltT});
  EXPECT_EQ(ConferencePicker(board.importCtx(), "9002", {}).outcome,
            PickedConference::Outcome::Reloaded);
  EXPECT_TRUE(board.settings().UsedOnly);
  EXPECT_EQ(board.conferenceList().size(), 2);

  int reloads = 0;
  Push({kAltT});
  EXPECT_EQ(ConferencePicker(board.importCtx(), "9002", {}, [&reloads] { ++reloads; }).outcome,
            PickedConference::Outcome::Reloaded);
  EXPECT_FALSE(board.settings().UsedOnly);
  EXPECT_EQ(reloads, 1);
}

}  // namespace
}  // namespace talvo::replies
