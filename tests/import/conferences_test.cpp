// The conference table and list: loading the list from a base and for a packet, the
// finder, the control-file step (conferences created, renamed and kept, the board check
// on the screen and in the batch log), and the conference form in both modes. Every
// change is checked by closing the base and reading the tables file again.
#include "import/conferences.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <map>
#include <ostream>
#include <string>
#include <utility>
#include <vector>

#include "base/message_base.h"
#include "base/open_base.h"
#include "base/schema.h"
#include "config/config_file.h"
#include "config/settings.h"
#include "core/run_state.h"
#include "platform/keys.h"
#include "platform/table_store.h"
#include "support/board_fixture.h"
#include "support/ui_fixture.h"

namespace talvo::import {
namespace {

namespace fs = std::filesystem;
namespace key = platform::key;

using base::ConfHdrRecord;
using base::ConfListEntry;
using base::MasterRecord;

constexpr int kDefaultExpiry = 21;

std::string Pad(std::string text, std::size_t width) {
  text.resize(width, ' ');
  return text;
}

ConfHdrRecord Conference(int confno, std::string name, int rectype, int newCount = 0, int total = 0,
                         char status = ' ') {
  ConfHdrRecord r;
  r.CONFNO = static_cast<std::int16_t>(confno);
  r.CONFNAME = Pad(std::move(name), base::kConfNameWidth);
  r.COMMENTS = Pad("", base::kCommentsWidth);
  r.RECTYPE = static_cast<std::int16_t>(rectype);
  r.NEW = newCount;
  r.TOTALMSGS = total;
  r.STATUS = status;
  r.DAYSTOEXPIRY = 30;
  return r;
}

// Records as the table gives them back: texts padded to their widths.
std::string Describe(const ConfHdrRecord& r) {
  return std::to_string(r.CONFNO) + " [" + r.CONFNAME + "] type " + std::to_string(r.RECTYPE) +
         " status [" + std::string(1, r.STATUS) + "] new " + std::to_string(r.NEW) + " archived " +
         std::to_string(r.ARCHIVED) + " deleted " + std::to_string(r.DELETED) + " expired " +
         std::to_string(r.EXPIRED) + " total " + std::to_string(r.TOTALMSGS) + " days " +
         std::to_string(r.DAYSTOEXPIRY) + " [" + r.COMMENTS + "]";
}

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

// A board of the test's own whose base is opened as the program opens it, with a
// configuration file beside it; the board is not known yet.
class ConferencesTest : public ::testing::Test {
 protected:
  ConferencesTest() {
    board.ui().help = [this](int topic, std::string_view context) {
      helpCalls.emplace_back(topic, std::string(context));
    };
  }

  void SetUp() override {
    config::Settings& settings = board.settings();
    settings.ConfigFileName = "MAILFILE.CFG";
    settings.BoardName.clear();
    settings.BoardPrefix.clear();
    settings.DefaultExpiryDays = kDefaultExpiry;
    ASSERT_TRUE(config::WriteConfigFile(settings, board.run().HomeDir).ok());
    board.CreateBaseFiles(core::TextForm::Plain);
    Open();
  }

  void TearDown() override { board.messageBase().Close(); }

  void Open() {
    base::OpenBase(board.ctx());
    ASSERT_TRUE(board.messageBase().IsOpen());
    ASSERT_EQ(board.ui().dialog.AbortFlag, 0);
  }

  void Insert(const std::vector<ConfHdrRecord>& conferences) {
    auto cursor = board.messageBase().tables->OpenTable(base::kConfHdr);
    ASSERT_TRUE(cursor.ok());
    for (const ConfHdrRecord& c : conferences) ASSERT_TRUE(cursor->Insert(c.ToRecord()).ok());
    ASSERT_TRUE(cursor->Close().ok());
  }

  void ChangeMaster(const std::function<void(MasterRecord&)>& change) {
    auto cursor = board.messageBase().tables->OpenTable(base::kMasterRec);
    ASSERT_TRUE(cursor.ok());
    ASSERT_TRUE(cursor->MoveFirst().ok());
    auto master = MasterRecord::FromRecord(*cursor->Retrieve());
    ASSERT_TRUE(master.ok());
    change(*master);
    ASSERT_TRUE(cursor->Update(master->ToRecord()).ok());
    ASSERT_TRUE(cursor->Close().ok());
  }

  // The tables file as it is on disk: the base is closed first.
  struct OnDisk {
    std::map<int, ConfHdrRecord> conferences;
    MasterRecord master;
  };
  OnDisk Reopened() {
    board.messageBase().Close();
    OnDisk disk;
    auto tables =
        platform::TablesFile::Open(base::FilesOf(board.settings()).tables, base::BaseSchema());
    EXPECT_TRUE(tables.ok());
    if (!tables.ok()) return disk;
    auto conf = tables->OpenTable(base::kConfHdr);
    EXPECT_TRUE(conf.ok() && conf->MoveFirst().ok());
    while (conf.ok() && !conf->Eof()) {
      auto record = ConfHdrRecord::FromRecord(*conf->Retrieve());
      EXPECT_TRUE(record.ok());
      EXPECT_EQ(disk.conferences.count(record->CONFNO), 0u) << "two of " << record->CONFNO;
      disk.conferences[record->CONFNO] = *record;
      EXPECT_TRUE(conf->MoveNext().ok());
    }
    auto master = tables->OpenTable(base::kMasterRec);
    EXPECT_TRUE(master.ok() && master->MoveFirst().ok());
    disk.master = *MasterRecord::FromRecord(*master->Retrieve());
    return disk;
  }

  void WriteControl(const std::string& bytes) {
    test::WriteAll(board.settings().WorkDir + "CONTROL.DAT", bytes);
  }

  std::string ConfigBoardBytes() const {
    return test::ReadAll(board.temp().path() / "MAILFILE.CFG").substr(0, base::kBoardIdWidth);
  }

  platform::Screen& screen() { return board.screen(); }
  // Columns from … to (both included) of a row, as UTF-8.
  std::string Cols(int row, int from, int to) const {
    return test::ColumnsText(board.screen(), row, from, to - from + 1);
  }
  void ExpectColours(int row, int from, int to, int fore, int back) const {
    test::ExpectColours(board.screen(), row, from, to, fore, back);
  }
  // The first row that holds the text, or 0.
  int RowWith(std::string_view text) const {
    for (int row = 1; row <= 25; ++row) {
      if (board.screen().RowText(row).find(text) != std::string::npos) return row;
    }
    return 0;
  }

  test::TestBoard board{"conf"};
  ConferenceList list;
  std::vector<std::pair<int, std::string>> helpCalls;
};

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

// ---------------------------------------------------------------------------------------
// The conference form

TEST_F(ConferencesTest, FormShowsTheConference) {
  ConfHdrRecord record = Conference(12, "Linux", 7, 0, 0, 'S');
  record.DAYSTOEXPIRY = 45;
  record.COMMENTS = "kernel talk";
  Insert({record});
  EditConference(board.ctx(), record, EditMode::Edit);  // the script is empty: Esc

  const std::string frame = "\u2551";
  EXPECT_EQ(Cols(8, 20, 62), "\u2554" + test::Repeat("\u2550", 17) + "\u2564" +
                                 test::Repeat("\u2550", 23) + "\u2557");
  EXPECT_EQ(Cols(9, 20, 62),
            frame + " No:     12      \u2502 Name: " + Pad("Linux", 15) + " " + frame);
  EXPECT_EQ(Cols(10, 20, 62), "\u255f" + test::Repeat("\u2500", 17) + "\u253c" +
                                  test::Repeat("\u2500", 23) + "\u2562");
  EXPECT_EQ(Cols(11, 20, 62), frame + " Type:  Message  \u2502 Expiry:   45 days     " + frame);
  EXPECT_EQ(Cols(12, 20, 62), "\u255f" + test::Repeat("\u2500", 17) + "\u2534" +
                                  test::Repeat("\u2500", 23) + "\u2562");
  EXPECT_EQ(Cols(13, 20, 62), frame + " Comment: " + Pad("kernel talk", 30) + " " + frame);
  EXPECT_EQ(Cols(14, 20, 62), "\u255a" + test::Repeat("\u2550", 41) + "\u255d");
  EXPECT_EQ(Cols(21, 18, 47), "Hit <ENTER> when you are done.");
  EXPECT_EQ(Cols(22, 10, 70), "Use TAB or the arrow keys UP and DOWN to move between fields.");
  EXPECT_EQ(Cols(23, 26, 55), "<ESC> to leave without saving.");

  ExpectColours(8, 20, 62, 14, 1);
  ExpectColours(9, 22, 24, 14, 1);
  ExpectColours(9, 27, 31, 15, board.ui().palette.BaseBack);
  ExpectColours(11, 28, 36, 10, board.ui().palette.BaseBack);  // the type, in the edit mode
  ExpectColours(21, 18, 20, board.ui().palette.AccentFore, 5);
  ExpectColours(21, 22, 28, 15, 5);
}

TEST_F(ConferencesTest, FormEditsTheConference) {
  ConfHdrRecord record = Conference(1, "General", 7, 4, 10, 'S');
  Insert({record, Conference(2, "Other", 2)});
  // Starts on the name; F1 asks for help first.
  board.console().PushKeys({key::F1, "N", "e", "w", "s", key::Enter,  // name
                            key::Down, "4", "5", key::Enter,          // expiry
                            key::Down, "H", "i", key::Enter,          // comment
                            key::Enter});
  EditConference(board.ctx(), record, EditMode::Edit);

  EXPECT_EQ(board.ui().dialog.AbortFlag, 0);
  EXPECT_EQ(helpCalls, (std::vector<std::pair<int, std::string>>{{3, "Command;Edit Conferenc"}}));
  EXPECT_EQ(record.CONFNAME, "News");
  const OnDisk disk = Reopened();
  const ConfHdrRecord& stored = disk.conferences.at(1);
  EXPECT_EQ(stored.CONFNAME, Pad("News", 15));
  EXPECT_EQ(stored.STATUS, 'T');  // selected, and now named by the user
  EXPECT_EQ(stored.DAYSTOEXPIRY, 45);
  EXPECT_EQ(stored.COMMENTS, Pad("Hi", 30));
  EXPECT_EQ(stored.NEW, 4);
  EXPECT_EQ(stored.TOTALMSGS, 10);
  EXPECT_EQ(stored.RECTYPE, 7);
  EXPECT_EQ(disk.conferences.at(2).CONFNAME, Pad("Other", 15));
}

TEST_F(ConferencesTest, FormKeepsTheStatusWhenTheNameStays) {
  ConfHdrRecord record = Conference(1, "General", 7, 0, 0, ' ');
  Insert({record});
  // The arrows arrive in their other encodings too.
  board.console().PushKeys({"\x80\x50", " \x80\x50", "O", "k", key::Enter, key::Enter});
  EditConference(board.ctx(), record, EditMode::Edit);
  EXPECT_EQ(board.ui().dialog.AbortFlag, 0);
  const ConfHdrRecord stored = Reopened().conferences.at(1);
  EXPECT_EQ(stored.STATUS, ' ');
  EXPECT_EQ(stored.COMMENTS, Pad("Ok", 30));
}

TEST_F(ConferencesTest, FormAddsAConference) {
  ChangeMaster([](MasterRecord& m) { m.NOCONFS = 5; });
  ConfHdrRecord record = Conference(1, "General", 7);
  board.console().PushKeys(
      {"?", "4", "2", key::Enter, key::Right, "T", "e", "c", "h", key::Enter, key::Enter});
  EditConference(board.ctx(), record, EditMode::Add);

  EXPECT_EQ(board.ui().dialog.AbortFlag, 0);
  EXPECT_EQ(helpCalls, (std::vector<std::pair<int, std::string>>{{3, "Command;Add Conferenc"}}));
  EXPECT_EQ(Cols(11, 28, 36), " Pointer ");
  ExpectColours(11, 28, 36, 15, board.ui().palette.BaseBack);
  EXPECT_EQ(record.CONFNO, 42);
  const OnDisk disk = Reopened();
  EXPECT_EQ(disk.master.NOCONFS, 6);
  ASSERT_EQ(disk.conferences.size(), 1u);
  const ConfHdrRecord& added = disk.conferences.at(42);
  EXPECT_EQ(added.RECTYPE, base::kUserConference);
  EXPECT_EQ(added.CONFNAME, Pad("Tech", 15));
  EXPECT_EQ(added.DAYSTOEXPIRY, kNewConferenceExpiryDays);
  EXPECT_EQ(added.STATUS, ' ');
  EXPECT_EQ(added.TOTALMSGS, 0);
}

TEST_F(ConferencesTest, FormRefusesANumberInUse) {
  Insert({Conference(7, "Taken", 2)});
  ConfHdrRecord record;
  // The refusal's tune swallows the keys typed after it; the empty script then answers Esc.
  board.console().PushKeys({"7", key::Enter, key::Enter, key::Enter});
  EditConference(board.ctx(), record, EditMode::Add);
  EXPECT_EQ(board.tunes().TunesPlayed(), 1);
  EXPECT_EQ(board.ui().dialog.AbortFlag, -1);
  const OnDisk disk = Reopened();
  EXPECT_EQ(disk.conferences.size(), 1u);
  EXPECT_EQ(disk.master.NOCONFS, 0);
}

TEST_F(ConferencesTest, EscLeavesEverythingAsItWas) {
  for (const EditMode mode : {EditMode::Edit, EditMode::Add}) {
    SCOPED_TRACE(mode == EditMode::Edit ? "edit" : "add");
    const ConfHdrRecord original = Conference(3, "Chat", 8, 1, 2, 'S');
    Insert({original});
    ConfHdrRecord record = original;
    board.console().PushKeys({"9", key::Enter, key::Down, "9", "9", key::Enter, key::Esc});
    EditConference(board.ctx(), record, mode);
    EXPECT_EQ(board.ui().dialog.AbortFlag, -1);
    EXPECT_EQ(Describe(record), Describe(original));
    const OnDisk disk = Reopened();
    ASSERT_EQ(disk.conferences.size(), 1u);
    EXPECT_EQ(Describe(disk.conferences.at(3)), Describe(original));
    EXPECT_EQ(disk.master.NOCONFS, 0);
    // A fresh base for the next mode.
    ASSERT_NO_FATAL_FAILURE(board.CreateBaseFiles(core::TextForm::Plain));
    board.ui().dialog.AbortFlag = 0;
    Open();
  }
}

struct RefusedStart {
  const char* what;
  int rectype;
  int confno;
  std::vector<std::string> keys;  // the moves to the field, then the refused key
};

void PrintTo(const RefusedStart& c, std::ostream* os) {
  *os << c.what;
}

class FormRefusalTest : public ConferencesTest,
                        public ::testing::WithParamInterface<RefusedStart> {};

TEST_P(FormRefusalTest, SoundsTheTuneAndChangesNothing) {
  const RefusedStart& c = GetParam();
  const ConfHdrRecord original = Conference(c.confno, "Some Name", c.rectype);
  Insert({original});
  ConfHdrRecord record = original;
  for (const std::string& k : c.keys) board.console().PushKey(k);
  EditConference(board.ctx(), record, EditMode::Edit);  // after the refused key: Esc
  EXPECT_EQ(board.tunes().TunesPlayed(), 1);
  EXPECT_EQ(Describe(record), Describe(original));
  EXPECT_EQ(Describe(Reopened().conferences.at(c.confno)), Describe(original));
}

INSTANTIATE_TEST_SUITE_P(
    Starts, FormRefusalTest,
    ::testing::Values(
        RefusedStart{"NumberOfABoardConference", 7, 1, {std::string(key::Left), "5"}},
        RefusedStart{"NumberStartedByALetter", 3, 1, {std::string(key::Left), "a"}},
        RefusedStart{"Type", 3, 1, {std::string(key::Left), std::string(key::Down), "a"}},
        RefusedStart{"ExpiryStartedByALetter", 7, 1, {std::string(key::Down), "x"}},
        RefusedStart{"NameOfAKeptConference", 5, 9001, {"a"}},
        RefusedStart{
            "KeyPastTheEditingRange", 7, 1, {std::string(key::Down), std::string(key::Down), "~"}},
        RefusedStart{"ExtendedKeyWithoutMeaning", 7, 1, {std::string(key::F9)}}),
    [](const ::testing::TestParamInfo<RefusedStart>& info) { return info.param.what; });

}  // namespace
}  // namespace talvo::import
