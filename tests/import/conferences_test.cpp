// The conference table and list: loading the list from a base and for a packet, the
// finder, the control-file step (conferences created, renamed and kept, the board check
// on the screen and in the batch log). Every change is checked by closing the base and
// reading the tables file again.
#include "import/conferences.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <map>
#include <ostream>
#include <string>
#include <utility>
#include <vector>

#include "base/conference_names.h"
#include "base/message_base.h"
#include "base/open_base.h"
#include "base/schema.h"
#include "config/config_file.h"
#include "config/settings.h"
#include "core/run_state.h"
#include "core/text.h"
#include "platform/keys.h"
#include "platform/table_store.h"
#include "support/board_fixture.h"
#include "support/conference_tables.h"
#include "support/ui_fixture.h"

namespace talvo::import {
namespace {

namespace fs = std::filesystem;
namespace key = platform::key;

using ConferencesTest = test::ConferenceTablesTest;
using base::ConfHdrRecord;
using base::ConfListEntry;
using base::MasterRecord;
using test::Conference;
using test::Describe;
using test::kDefaultExpiry;
using test::Pad;

// A control file with the usual head: board id on line 5, the user on line 7, the
// highest conference index on line 11, then the number and name pairs.
std::string ControlBytes(const std::string& boardId, int highest,
                         const std::vector<std::pair<std::string, std::string>>& pairs) {
  std::vector<std::string> lines = {
      "Test Board",           "Town, ST",        "555-0100", "Sysop", "4711," + boardId,
      "01-02-1999,10:00:00",  "JOHN PAUL SMITH", "MENU",     "0",     "12",
      std::to_string(highest)};
  for (const auto& [number, name] : pairs) {
    lines.push_back(number);
    lines.push_back(name);
  }
  std::string out;
  for (const std::string& line : lines) out += line + "\r\n";
  return out;
}

// ---------------------------------------------------------------------------------------
// Loading the list

std::vector<int> Numbers(const ConferenceList& list) {
  std::vector<int> out;
  for (const ConfListEntry& e : list.entries()) out.push_back(e.CONFNO);
  return out;
}

std::string Flags(const ConferenceList& list) {
  std::string out;
  for (const ConfListEntry& e : list.entries()) out += e.STATUS;
  return out;
}

// Kinds of every sort: kept (5), a used board conference (7), an unused one (2), a used
// user conference (8) and a used pointer conference (9), inserted out of number order.
std::vector<ConfHdrRecord> MixedConferences() {
  return {Conference(9002, "Replies", 5, 3, 3), Conference(5, "Mine", 8, 0, 7),
          Conference(1, "General", 7, 4, 10),   Conference(9001, "Personal Mail", 5, 2, 2),
          Conference(7, "Pointers", 9, 1, 1),   Conference(2, "Unused", 2, 0, 0)};
}

TEST_F(ConferencesTest, LoadsTheBaseInEitherOrder) {
  Insert(MixedConferences());
  // NOCONFS behind the table, as after an import added a conference the control file
  // did not list: every conference is still loaded.
  ChangeMaster([](MasterRecord& m) { m.NOCONFS = 4; });

  struct Case {
    UsedOnly usedOnly;
    std::vector<int> numbers;
    std::string flags;
  };
  const Case cases[] = {
      {UsedOnly::No, {9001, 9002, 1, 2, 5, 7}, "***  *"},
      {UsedOnly::Yes, {9001, 9002, 1, 5, 7}, "*** *"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.usedOnly == UsedOnly::Yes ? "used only" : "all");
    screen().ClearRows(1, 25);
    LoadConferenceList(board.ctx(), list, {ReadingSource::Base, c.usedOnly, {}});
    EXPECT_EQ(Numbers(list), c.numbers);
    EXPECT_EQ(Flags(list), c.flags);
    EXPECT_EQ(list.ConferenceCount(), static_cast<int>(c.numbers.size()));
    // Pointer conferences and the two kept ones do not count: 10 + 7.
    EXPECT_EQ(list.GrandTotal(), 17);
    EXPECT_EQ(board.ui().dialog.AbortFlag, 0);
    ASSERT_NE(list.At(3), nullptr);
    EXPECT_EQ(list.At(3)->CONFNAME, Pad("General", 15));
    EXPECT_EQ(list.At(0), nullptr);
    EXPECT_EQ(list.At(list.size() + 1), nullptr);
    EXPECT_EQ(list.IndexOf(5), c.usedOnly == UsedOnly::Yes ? 4 : 5);
  }
  // Only the list of all conferences says what it is loading.
  LoadConferenceList(board.ctx(), list, {ReadingSource::Base, UsedOnly::No, {}});
  EXPECT_EQ(Cols(19, 20, 43), "Loading 4 conferences...");
  EXPECT_TRUE(screen().CellAt(19, 20).blink);
  EXPECT_EQ(screen().CellAt(19, 20).fore, 15);

  // The base's ConfHdr cursor is left following ConfIndex on all columns.
  ASSERT_TRUE(board.messageBase().confHdr.has_value());
  EXPECT_EQ(board.messageBase().confHdr->CurrentIndexName(), base::kConfIndex);
  EXPECT_EQ(board.messageBase().confHdr->columns().size(), ConfHdrRecord::Columns().size());
}

TEST_F(ConferencesTest, LoadsAPacketOverTheBase) {
  Insert(MixedConferences());
  // The staging list: replies with no count, a known conference, one the base lacks.
  std::vector<ConfListEntry> staging = {
      {5, 9002, "Replies", '*', 0, 0},
      {7, 1, "General", '*', 3, 3},
      {2, 99, "Unknown 1", '*', 2, 2},
  };

  LoadConferenceList(board.ctx(), list, {ReadingSource::Packet, UsedOnly::Yes, staging});
  EXPECT_EQ(Numbers(list), (std::vector<int>{9002, 1, 99}));
  // The replies entry is the base's, every reply counted as new.
  EXPECT_EQ(list.At(1)->NEW, 3);
  EXPECT_EQ(list.At(1)->TOTALMSGS, 3);
  EXPECT_EQ(Flags(list), "***");
  EXPECT_EQ(list.GrandTotal(), 5);

  LoadConferenceList(board.ctx(), list, {ReadingSource::Packet, UsedOnly::No, staging});
  EXPECT_EQ(Numbers(list), (std::vector<int>{9001, 9002, 1, 2, 5, 7}));
  std::vector<std::pair<int, int>> counts;
  for (const ConfListEntry& e : list.entries()) counts.emplace_back(e.NEW, e.TOTALMSGS);
  EXPECT_EQ(counts,
            (std::vector<std::pair<int, int>>{{0, 0}, {3, 3}, {3, 3}, {0, 0}, {0, 0}, {0, 0}}));
  EXPECT_EQ(Flags(list), " **   ");
  EXPECT_EQ(list.GrandTotal(), 3);
}

TEST_F(ConferencesTest, AFailedLoadLeavesTheListEmpty) {
  Insert(MixedConferences());
  LoadConferenceList(board.ctx(), list, {ReadingSource::Base, UsedOnly::No, {}});
  ASSERT_FALSE(list.empty());
  board.messageBase().Close();
  LoadConferenceList(board.ctx(), list, {ReadingSource::Base, UsedOnly::No, {}});
  EXPECT_TRUE(list.empty());
  EXPECT_EQ(list.ConferenceCount(), 0);
  EXPECT_EQ(board.ui().dialog.AbortFlag, -1);
  EXPECT_NE(RowWith("Error Number:  52"), 0);
}

// ---------------------------------------------------------------------------------------
// Finding a conference

TEST(FindConferenceTest, ByNewMailNumberAndName) {
  ConferenceList list;
  list.Assign({{5, 9001, Pad("Personal Mail", 15), ' ', 2, 2},
               {5, 9002, Pad("Replies", 15), ' ', 0, 0},
               {7, 1, Pad("General", 15), ' ', 0, 4},
               {7, 12, Pad("Linux", 15), ' ', 5, 5},
               {7, 120, Pad("Gen Talk", 15), ' ', 1, 1},
               {2, 2, Pad("Programming", 15), ' ', 0, 0}});
  struct Case {
    std::string text;
    int occurrence;
    int entry;
  };
  const Case cases[] = {
      // "»" + name: the k-th conference with new mail after the named one, else entry 1.
      {"\xAFGeneral", 1, 4},
      {"\xAF"
       "general",
       2, 5},
      {"\xAFGeneral", 3, 1},
      {"\xAFNowhere", 1, 0},
      // Numbers: after personal mail and replies first, then those two.
      {"1", 1, 3},
      {"1", 2, 4},
      {"1", 3, 5},
      {"1", 4, 0},
      {"  9 ", 1, 1},
      {"9", 2, 2},
      {"7", 1, 0},
      // Names: a match at an earlier position in the name first, whatever the entry.
      {"gen", 1, 3},
      {"gen", 2, 5},
      {"gen", 3, 0},
      {"al", 1, 3},
      {"al", 2, 5},
      {"al", 3, 1},
      {"ra", 1, 3},
      {"ra", 2, 6},
      {"", 1, 0},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(FindConference(list, c.text, c.occurrence), c.entry)
        << "\"" << c.text << "\", occurrence " << c.occurrence;
  }
}

// The grid's 13 characters: names that read alike there are told apart by their ends,
// or numbered where their ends are alike too; names alike as a whole stay alike.
TEST(GridNamesTest, NoTwoDifferentNamesLookTheSame) {
  const auto entry = [](int confno, const std::string& whole) {
    ConfListEntry e{7, static_cast<std::int16_t>(confno), Pad(whole.substr(0, 15), 15), ' ', 0, 0};
    e.wholeName = whole;
    return e;
  };
  struct Case {
    const char* what;
    std::vector<std::string> names;
    std::vector<std::string> grid;
  };
  const std::vector<Case> cases = {
      {"three differing only at the end",
       {"General", "FidoNet Intl Echo A", "FidoNet Intl Echo B", "FidoNet Intl Echo C"},
       {"General", "FidoNet Int~A", "FidoNet Int~B", "FidoNet Int~C"}},
      {"ends alike for a few characters",
       {"Network Sports Talk", "Network Sports Walk"},
       {"Network ~Talk", "Network ~Walk"}},
      {"alike at both ends",
       {"Announcements of the North Region Weekly", "Announcements of the South Region Weekly"},
       {"Announcemen~1", "Announcemen~2"}},
      {"a short name that is the start of a long one",
       {"Linux Support", "Linux Support Group"},
       {"Linux Support", "Linux Suppo~p"}},
      {"long names that differ within 13 characters",
       {"Amiga Computing", "Atari Computing"},
       {"Amiga Computi", "Atari Computi"}},
      {"the same long name twice",
       {"Same Name For Both", "Same Name For Both"},
       {"Same Name For", "Same Name For"}},
  };
  for (const Case& c : cases) {
    std::vector<ConfListEntry> entries;
    for (std::size_t i = 0; i < c.names.size(); ++i) {
      entries.push_back(entry(static_cast<int>(i + 1), c.names[i]));
    }
    EXPECT_EQ(GridNames(entries), c.grid) << c.what;
    ConferenceList list;
    list.Assign(entries);
    EXPECT_EQ(list.GridName(1), c.grid[0]) << c.what;
    // A place with room shows the whole name, one without the grid's.
    EXPECT_EQ(list.ShownName(2, 40), c.names[1]) << c.what;
    EXPECT_EQ(list.ShownName(2, 13), c.grid[1]) << c.what;
  }
}

TEST(FindConferenceTest, NumbersStartAtTheSecondEntryWithoutPersonalMailFirst) {
  ConferenceList list;
  list.Assign({{7, 3, Pad("Three", 15), ' ', 0, 0},
               {7, 30, Pad("Thirty", 15), ' ', 0, 0},
               {7, 31, Pad("Thirty-one", 15), ' ', 0, 0}});
  EXPECT_EQ(FindConference(list, "3", 1), 2);
  EXPECT_EQ(FindConference(list, "3", 2), 3);
  EXPECT_EQ(FindConference(list, "3", 3), 1);
  EXPECT_EQ(FindConference(list, "3", 4), 0);
}

// ---------------------------------------------------------------------------------------
// The control file

TEST_F(ConferencesTest, ControlFileCreatesRenamesAndKeepsConferences) {
  Insert({Conference(1, "Old Name", 7, 2, 5, 'S'),        // renamed
          Conference(2, "My Own Name", 2, 0, 0, 'A'),     // named by the user: kept
          Conference(3, "Not Listed", 7, 0, 4, ' '),      // not in the control file: kept
          Conference(6, "general talk", 2, 0, 0, ' ')});  // same name but for case: kept
  ChangeMaster([](MasterRecord& m) { m.NOCONFS = 4; });
  test::WriteAll(base::FilesOf(board.settings()).exclusionList, "4\r\n");
  WriteControl(ControlBytes("TESTBBS", 9,
                            {{"1", "General"},
                             {"2", "Board Two"},
                             {"4", "Excluded"},
                             {"6", "General Talk"},
                             {"5", "  New Conference  "}}));

  ReadControlFile(board.ctx(), list);
  EXPECT_EQ(board.ui().dialog.AbortFlag, 0);
  // The last conference read was new.
  EXPECT_EQ(Cols(24, 42, 79), Pad("   Adding conference", 26) + "    5" + std::string(7, ' '));
  // Six conferences now, but the board counts up to index 9.
  EXPECT_EQ(list.ConferenceCount(), 9);
  EXPECT_EQ(board.settings().BoardName, "TESTBBS");
  EXPECT_EQ(board.settings().BoardPrefix, "TESTB");
  EXPECT_EQ(ConfigBoardBytes(), "TESTBBS ");
  EXPECT_EQ(board.messageBase().names.first, "John");
  EXPECT_EQ(board.messageBase().names.last, "Paul smith");
  EXPECT_FALSE(board.messageBase().masterRec.has_value());

  const OnDisk disk = Reopened();
  EXPECT_EQ(disk.master.BBSNAME, Pad("TESTBBS", 8));
  EXPECT_EQ(disk.master.USERNAME, Pad("John Paul smith", 25));
  EXPECT_EQ(disk.master.NOCONFS, 7);

  std::vector<int> numbers;
  for (const auto& [number, c] : disk.conferences) numbers.push_back(number);
  EXPECT_EQ(numbers, (std::vector<int>{1, 2, 3, 5, 6, 9001, 9002}));

  const ConfHdrRecord& renamed = disk.conferences.at(1);
  EXPECT_EQ(renamed.CONFNAME, Pad("General", 15));
  EXPECT_EQ(renamed.STATUS, 'S');
  EXPECT_EQ(renamed.TOTALMSGS, 5);
  EXPECT_EQ(disk.conferences.at(2).CONFNAME, Pad("My Own Name", 15));
  EXPECT_EQ(disk.conferences.at(3).CONFNAME, Pad("Not Listed", 15));
  EXPECT_EQ(disk.conferences.at(6).CONFNAME, Pad("general talk", 15));

  const ConfHdrRecord& added = disk.conferences.at(5);
  EXPECT_EQ(added.RECTYPE, base::kBoardConference);
  EXPECT_EQ(added.CONFNAME, Pad("New Conference", 15));
  EXPECT_EQ(added.DAYSTOEXPIRY, kDefaultExpiry);
  EXPECT_EQ(added.STATUS, ' ');
  EXPECT_EQ(added.TOTALMSGS, 0);

  for (const auto& [number, name] :
       {std::pair{9001, "Personal Mail"}, std::pair{9002, "Replies"}}) {
    const ConfHdrRecord& kept = disk.conferences.at(number);
    EXPECT_EQ(kept.RECTYPE, 5) << number;
    EXPECT_EQ(kept.CONFNAME, Pad(name, 15)) << number;
    EXPECT_EQ(kept.NEW + kept.TOTALMSGS + kept.DELETED, 0) << number;
  }
}

// Names longer than CONFNAME: the start in CONFNAME, the whole name kept beside it and
// loaded with the list; a name the user gave the conference is shown instead, and a board
// name that fits again leaves no whole name behind.
TEST_F(ConferencesTest, ControlFileKeepsLongNamesWholeBesideTheirStart) {
  Insert({Conference(3, "Mine", 2, 0, 0, 'A')});
  WriteControl(ControlBytes("TESTBBS", 3,
                            {{"1", "FidoNet International Echo A"},
                             {"2", "FidoNet International Echo B"},
                             {"3", "A Name Of The Board Too Long"}}));
  ReadControlFile(board.ctx(), list);
  ASSERT_EQ(board.ui().dialog.AbortFlag, 0);
  LoadConferenceList(board.ctx(), list, {ReadingSource::Base, UsedOnly::No, {}});
  std::map<int, std::string> shown;
  for (int n = 1; n <= list.size(); ++n) {
    shown[list.At(n)->CONFNO] = base::ShownConferenceName(*list.At(n));
  }
  EXPECT_EQ(shown[1], "FidoNet International Echo A");
  EXPECT_EQ(shown[2], "FidoNet International Echo B");
  EXPECT_EQ(shown[3], "Mine");
  EXPECT_EQ(shown[9001], "Personal Mail");
  EXPECT_EQ(list.At(list.IndexOf(1))->CONFNAME, Pad("FidoNet Interna", 15));

  // The board shortens a name, and the user renames conference 2 (STATUS "A").
  {
    auto cursor = board.messageBase().tables->OpenTable(base::kConfHdr);
    ASSERT_TRUE(cursor.ok() && cursor->SetIndex(base::kConfIndex).ok());
    ASSERT_TRUE(cursor->SeekEq({platform::Value{std::int32_t{2}}}).ok() && !cursor->Eof());
    auto renamed = ConfHdrRecord::FromRecord(*cursor->Retrieve());
    ASSERT_TRUE(renamed.ok());
    renamed->CONFNAME = Pad("Echo B", 15);
    renamed->STATUS = 'A';
    ASSERT_TRUE(cursor->Update(renamed->ToRecord()).ok());
    ASSERT_TRUE(cursor->Close().ok());
  }
  WriteControl(
      ControlBytes("TESTBBS", 2, {{"1", "FidoNet Echo A"}, {"2", "FidoNet International Echo B"}}));
  ReadControlFile(board.ctx(), list);
  ASSERT_EQ(board.ui().dialog.AbortFlag, 0);
  auto names = base::ReadWholeConferenceNames(*board.messageBase().tables);
  ASSERT_TRUE(names.ok());
  EXPECT_FALSE(names->contains(1));
  LoadConferenceList(board.ctx(), list, {ReadingSource::Base, UsedOnly::No, {}});
  EXPECT_EQ(base::ShownConferenceName(*list.At(list.IndexOf(1))), "FidoNet Echo A");
  EXPECT_EQ(base::ShownConferenceName(*list.At(list.IndexOf(2))), "Echo B");
}

// A board that numbers by group and sub lists 9001 and 9002 for its group 9: they are kept
// under their stored numbers beside the program's own two, which keep their names, and
// the list orders them by the board's numbers.
TEST_F(ConferencesTest, ControlFileConferencesNumberedLikeTheProgramsOwnAreTheBoards) {
  WriteControl(ControlBytes("TESTBBS", 3,
                            {{"1001", "Main"},
                             {"9001", "Group Nine One"},
                             {"9002", "Group Nine Two"},
                             {"10001", "Group Ten One"}}));
  ReadControlFile(board.ctx(), list);
  ASSERT_EQ(board.ui().dialog.AbortFlag, 0);
  LoadConferenceList(board.ctx(), list, {ReadingSource::Base, UsedOnly::No, {}});
  std::vector<std::pair<int, std::string>> listed;
  for (const ConfListEntry& e : list.entries()) {
    listed.emplace_back(base::BoardNumber(e.CONFNO), core::Trim(e.CONFNAME));
  }
  EXPECT_EQ(listed, (std::vector<std::pair<int, std::string>>{{9001, "Personal Mail"},
                                                              {9002, "Replies"},
                                                              {1001, "Main"},
                                                              {9001, "Group Nine One"},
                                                              {9002, "Group Nine Two"},
                                                              {10001, "Group Ten One"}}));
  EXPECT_EQ(list.At(4)->CONFNO, base::StoredConference(9001));
  // Typing a number finds the board's conference before the program's own.
  EXPECT_EQ(FindConference(list, "9001", 1), 4);
  EXPECT_EQ(FindConference(list, "9001", 2), 1);
  const OnDisk disk = Reopened();
  EXPECT_EQ(disk.master.NOCONFS, 6);
  EXPECT_EQ(disk.conferences.at(base::StoredConference(9002)).CONFNAME, Pad("Group Nine Two", 15));
  EXPECT_EQ(disk.conferences.at(9002).CONFNAME, Pad("Replies", 15));
}

TEST_F(ConferencesTest, ControlFileOfTheSameBoardAgainChangesNoName) {
  WriteControl(ControlBytes("TESTBBS", 0, {{"1", "General"}}));
  ReadControlFile(board.ctx(), list);
  ASSERT_EQ(board.ui().dialog.AbortFlag, 0);
  // The board id in any case is the same board; a name the board changed is taken.
  WriteControl(ControlBytes("testbbs", 0, {{"1", "Chat"}}));
  ReadControlFile(board.ctx(), list);
  EXPECT_EQ(board.ui().dialog.AbortFlag, 0);
  EXPECT_EQ(Cols(24, 42, 67), Pad("   Checking conference", 26));
  const OnDisk disk = Reopened();
  EXPECT_EQ(disk.master.NOCONFS, 3);
  EXPECT_EQ(disk.conferences.at(1).CONFNAME, Pad("Chat", 15));
  EXPECT_EQ(disk.conferences.size(), 3u);
}

TEST_F(ConferencesTest, MissingOrTinyControlFileChangesNoConference) {
  const std::string tiny[] = {"", "ABCD"};
  Insert({Conference(1, "General", 7, 0, 3)});
  ChangeMaster([](MasterRecord& m) { m.NOCONFS = 1; });
  for (const std::string& bytes : tiny) {
    SCOPED_TRACE(bytes.empty() ? "missing" : "4 bytes");
    if (!bytes.empty()) WriteControl(bytes);
    ReadControlFile(board.ctx(), list);
    EXPECT_EQ(board.ui().dialog.AbortFlag, 0);
    EXPECT_EQ(list.ConferenceCount(), 1);
    EXPECT_EQ(board.settings().BoardName, "");
  }
  const OnDisk disk = Reopened();
  EXPECT_EQ(disk.conferences.size(), 1u);
  EXPECT_EQ(disk.master.BBSNAME, Pad("", 8));
}

struct BoardCase {
  const char* what;
  std::string bbsname;      // BBSNAME of the base
  std::string configBoard;  // BoardName in the configuration file
  bool batch;
};

void PrintTo(const BoardCase& c, std::ostream* os) {
  *os << c.what;
}

class BoardCheckTest : public ConferencesTest, public ::testing::WithParamInterface<BoardCase> {};

TEST_P(BoardCheckTest, PacketOfAnotherBoardChangesNothing) {
  const BoardCase& c = GetParam();
  if (!c.configBoard.empty()) {
    board.settings().BoardName = c.configBoard;
    ASSERT_TRUE(config::WriteConfigFile(board.settings(), board.run().HomeDir).ok());
  }
  ChangeMaster([&](MasterRecord& m) { m.BBSNAME = c.bbsname; });
  const std::string logPath = board.temp().Dir() + "KZVBAT.LOG";
  if (c.batch) {
    board.CommandLine(" /X");
  }
  const std::string configBefore = test::ReadAll(board.temp().path() / "MAILFILE.CFG");
  WriteControl(ControlBytes("TESTBBS", 0, {{"1", "General"}}));

  ReadControlFile(board.ctx(), list);
  EXPECT_EQ(board.ui().dialog.AbortFlag, -1);
  EXPECT_EQ(board.tunes().TunesPlayed(), 1);
  // The box shows in either run; a batch run has it in the log as well, without a key.
  const std::string message = board.files().strings().GetString(kOtherBoardPacketEntry);
  EXPECT_NE(RowWith(message), 0);
  if (c.batch) {
    board.files().batchLog().Close();
    EXPECT_EQ(test::ReadAll(logPath), message + "\r\n");
  } else {
    EXPECT_FALSE(fs::exists(logPath));
  }
  EXPECT_EQ(test::ReadAll(board.temp().path() / "MAILFILE.CFG"), configBefore);
  EXPECT_FALSE(board.messageBase().masterRec.has_value());

  const OnDisk disk = Reopened();
  EXPECT_TRUE(disk.conferences.empty());
  EXPECT_EQ(disk.master.BBSNAME, Pad(c.bbsname, 8));
  EXPECT_EQ(disk.master.USERNAME, Pad("", 25));
}

INSTANTIATE_TEST_SUITE_P(Boards, BoardCheckTest,
                         ::testing::Values(BoardCase{"BaseOnScreen", "OTHERBBS", "", false},
                                           BoardCase{"BaseInBatchLog", "OTHERBBS", "", true},
                                           BoardCase{"ConfigOnScreen", "", "OTHER", false},
                                           BoardCase{"ConfigInBatchLog", "", "OTHER", true}),
                         [](const ::testing::TestParamInfo<BoardCase>& info) {
                           return info.param.what;
                         });

// A board id with digits is taken, and the next opening of the base keeps it with the
// user's name and the conference count.
TEST_F(ConferencesTest, ControlFileBoardIdWithDigitsOutlivesTheNextOpening) {
  WriteControl(ControlBytes("VERT2", 1, {{"1", "General"}}));
  ReadControlFile(board.ctx(), list);
  ASSERT_EQ(board.ui().dialog.AbortFlag, 0);
  EXPECT_EQ(ConfigBoardBytes(), "VERT2   ");

  board.messageBase().Close();
  ASSERT_NO_FATAL_FAILURE(Open());
  const MasterRecord& master = board.messageBase().master;
  EXPECT_EQ(master.BBSNAME, Pad("VERT2", 8));
  EXPECT_EQ(master.USERNAME, Pad("John Paul smith", 25));
  EXPECT_EQ(master.NOCONFS, 3);
  EXPECT_EQ(board.settings().BoardName, "VERT2");
}

// An id with a character outside the board-name set would be wiped at the next opening,
// with the user's name and the counts: the packet is refused and nothing changes.
TEST_F(ConferencesTest, ControlFileBoardIdTheBaseCannotKeepIsRefused) {
  for (const bool batch : {false, true}) {
    SCOPED_TRACE(batch ? "batch" : "on screen");
    const std::string logPath = board.temp().Dir() + "KZVBAT.LOG";
    if (batch) board.CommandLine(" /X");
    const std::string configBefore = test::ReadAll(board.temp().path() / "MAILFILE.CFG");
    WriteControl(ControlBytes("MY.BBS", 1, {{"1", "General"}}));

    ReadControlFile(board.ctx(), list);
    EXPECT_EQ(board.ui().dialog.AbortFlag, -1);
    const std::string reason = "The packet's board id \"MY.BBS\" holds a character";
    if (batch) {
      board.files().batchLog().Close();
      EXPECT_NE(test::ReadAll(logPath).find(reason), std::string::npos);
    } else {
      EXPECT_NE(RowWith(reason), 0);
      EXPECT_FALSE(fs::exists(logPath));
    }
    EXPECT_EQ(board.settings().BoardName, "");
    EXPECT_EQ(test::ReadAll(board.temp().path() / "MAILFILE.CFG"), configBefore);
  }
  EXPECT_EQ(board.tunes().TunesPlayed(), 2);
  const OnDisk disk = Reopened();
  EXPECT_TRUE(disk.conferences.empty());
  EXPECT_EQ(disk.master.BBSNAME, Pad("", 8));
  EXPECT_EQ(disk.master.USERNAME, Pad("", 25));
}

}  // namespace
}  // namespace talvo::import
