// Opening the message base: a new base, a base whose text store is gone, the master record
// and the board it names, damaged tables repaired by the built repair program, and tables
// that stay damaged. Also the files a new base and a staging base consist of, and the
// choice of the text store's form.
#include "base/open_base.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <stdlib.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <vector>

#include "base/base_state.h"
#include "base/maintenance.h"
#include "base/repair.h"
#include "base/side_files.h"
#include "core/text.h"
#include "platform/command_interpreter.h"
#include "platform/process.h"
#include "support/board_fixture.h"
#include "support/ui_fixture.h"

namespace talvo::base {
namespace {

namespace fs = std::filesystem;
using platform::TablesFile;

// An environment variable set for one test and put back afterwards.
class ScopedVariable {
 public:
  ScopedVariable(const char* name, const char* value) : name_(name) {
    if (const char* old = std::getenv(name)) old_ = old;
    if (value != nullptr) {
      ::setenv(name, value, 1);
    } else {
      ::unsetenv(name);
    }
  }
  ~ScopedVariable() {
    if (old_) {
      ::setenv(name_, old_->c_str(), 1);
    } else {
      ::unsetenv(name_);
    }
  }

 private:
  const char* name_;
  std::optional<std::string> old_;
};

// A board of the test's own whose settings name a base that is not there yet, nor its
// directories. Shell commands are recorded and run, and what the screen showed at each
// key wait is kept.
class OpenBaseTest : public ::testing::Test {
 protected:
  OpenBaseTest() {
    config::Settings& settings = board_.settings();
    settings.BaseName = "MAIL";
    settings.BoardName = "TESTBBS";
    settings.BoardPrefix = "TESTB";
    board_.ctx().runShell = [this](std::string_view, std::string_view command, int) {
      commands_.emplace_back(command);
      // The command as RunShell would run it, its output kept out of the test's.
      platform::CommandContext context;
      context.currentDir = board_.temp().Dir();
      context.homeDir = board_.run().HomeDir;
      context.environment = platform::CurrentEnvironment();
      const std::string logPath = board_.temp().File("shell.log");
      const int log = ::open(logPath.c_str(), O_WRONLY | O_CREAT | O_APPEND, 0644);
      context.outFd = context.errFd = log;
      (void)platform::RunCommandLine(command, context);
      ::close(log);
    };
    // What each key wait had on the screen: boxes are taken down again after their key.
    board_.console().SetUnansweredHandler([this] {
      std::string shown;
      for (int row = 1; row <= platform::Screen::kRows; ++row) {
        shown += test::TrimmedRow(board_.screen(), row) + "\n";
      }
      screensAtKeyWaits_.push_back(shown);
    });
  }

  BaseFiles Files() const { return FilesOf(board_.settings()); }

  // A base as an earlier run left it, with the master record given.
  void MakeBase(const MasterRecord& master, core::TextForm form = core::TextForm::Compressed) {
    fs::create_directories(board_.settings().BaseDir);
    fs::create_directories(board_.settings().TextDir);
    ASSERT_NO_FATAL_FAILURE(board_.CreateBaseFiles(form));
    auto tables = TablesFile::Open(Files().tables, BaseSchema());
    ASSERT_TRUE(tables.ok());
    auto cursor = tables->OpenTable(kMasterRec);
    ASSERT_TRUE(cursor->MoveFirst().ok());
    ASSERT_TRUE(cursor->Update(master.ToRecord()).ok());
    ASSERT_TRUE(tables->Close().ok());
  }

  MasterRecord StoredMaster(const std::string& path) {
    auto tables = TablesFile::Open(path, BaseSchema());
    EXPECT_TRUE(tables.ok()) << path;
    auto cursor = tables->OpenTable(kMasterRec);
    EXPECT_TRUE(cursor->MoveFirst().ok());
    return *MasterRecord::FromRecord(*cursor->Retrieve());
  }

  bool ShownAtAKeyWait(std::string_view text) const {
    for (const std::string& screen : screensAtKeyWaits_) {
      if (screen.find(text) != std::string::npos) return true;
    }
    return false;
  }

  ScopedVariable noFormChoice_{std::string(kTextStoreFormVariable).c_str(), nullptr};
  test::TestBoard board_{"talvo_open_", {.directories = test::Directories::Left}};
  std::vector<std::string> commands_;
  std::vector<std::string> screensAtKeyWaits_;
};

TEST_F(OpenBaseTest, ANewBaseIsCreatedWithEveryFileAndOpened) {
  board_.run().BatchMode = true;
  OpenBase(board_.ctx());
  EXPECT_EQ(board_.ui().dialog.AbortFlag, 0);
  EXPECT_FALSE(board_.run().EndRequested);
  ASSERT_TRUE(board_.messageBase().IsOpen());
  ASSERT_TRUE(board_.messageBase().confHdr.has_value());
  EXPECT_FALSE(board_.messageBase().masterRec.has_value());
  EXPECT_TRUE(screensAtKeyWaits_.empty());  // nothing was lost, nothing to say

  const BaseFiles files = Files();
  EXPECT_TRUE(fs::exists(files.tables));
  EXPECT_EQ(fs::file_size(files.textStore), static_cast<std::uintmax_t>(kTextStoreHeaderSize));
  EXPECT_EQ(TextFormOfHeader(test::ReadAll(files.textStore)), core::TextForm::Compressed);
  EXPECT_EQ(fs::file_size(files.replyStore), 0u);
  EXPECT_FALSE(fs::exists(files.freeList));
  EXPECT_FALSE(fs::exists(files.previousTables));

  // Write, close, reopen: the empty tables hold one blank master record.
  board_.messageBase().Close();
  const MasterRecord master = StoredMaster(files.tables);
  EXPECT_EQ(master.BBSNAME, std::string(kBoardIdWidth, ' '));
  EXPECT_EQ(master.NOCONFS, 0);
  EXPECT_EQ(master.VERSION, 0);
  OpenBase(board_.ctx());
  EXPECT_TRUE(board_.messageBase().IsOpen());
  EXPECT_EQ(board_.settings().BoardName, "TESTBBS");  // a blank base takes any board
}

// The tables record the length of the text store with each checkpoint. A store found
// shorter has lost texts the records still point at: that is reported and the opening
// counts as failed, though the base stays open for reading. A longer store (texts written
// after the last checkpoint) and a base from before the record are normal.
TEST_F(OpenBaseTest, ATextStoreShorterThanRecordedIsReportedAndTheBaseStillOpens) {
  struct Case {
    const char* name;
    std::optional<std::int32_t> recorded;  // TEXTSIZE, or no BaseState table at all
    bool reported;
  };
  const std::int32_t stored = kTextStoreHeaderSize;  // a new store holds its header only
  const Case cases[] = {
      {"shorter", stored + 1000, true},
      {"one byte shorter", stored + 1, true},
      {"as recorded", stored, false},
      {"longer", stored - 100, false},
      {"an old base without the record", std::nullopt, false},
  };
  for (const bool batch : {false, true}) {
    for (const Case& c : cases) {
      SCOPED_TRACE(std::string(c.name) + (batch ? ", batch" : ", interactive"));
      MasterRecord master;
      master.BBSNAME = "TESTBBS";
      MakeBase(master);
      if (c.recorded) {
        auto tables = TablesFile::Open(Files().tables, BaseSchema());
        ASSERT_TRUE(tables.ok());
        BaseStateRecord state;
        state.TEXTSIZE = *c.recorded;
        ASSERT_TRUE(WriteBaseState(*tables, state).ok());
        ASSERT_TRUE(tables->Close().ok());
      }
      const fs::path log = board_.temp().path() / "KZVBAT.LOG";
      fs::remove(log);
      screensAtKeyWaits_.clear();
      board_.CommandLine(batch ? "/X" : "");

      OpenBase(board_.ctx());
      EXPECT_TRUE(board_.messageBase().IsOpen());
      EXPECT_EQ(board_.run().BaseFailed, c.reported);
      EXPECT_EQ(board_.ui().dialog.AbortFlag, 0);
      const std::string said =
          "holds 256 bytes, but " + std::to_string(c.recorded.value_or(0)) + " were stored";
      const std::string logged = fs::exists(log) ? test::ReadAll(log) : "";
      EXPECT_EQ(ShownAtAKeyWait(said), c.reported && !batch);
      EXPECT_EQ(logged.find(said) != std::string::npos, c.reported && batch) << logged;
      board_.messageBase().Close();
    }
  }
}

TEST_F(OpenBaseTest, AMissingTextStoreKeepsTheOldTablesAndStartsAfresh) {
  MasterRecord old;
  old.BBSNAME = "TESTBBS";
  old.USERNAME = "JANE DOE";
  old.NOCONFS = 12;
  MakeBase(old);
  fs::remove(Files().textStore);
  fs::remove(Files().freeList);
  ASSERT_TRUE(AppendFreeExtents(Files().freeList, {{257, 10}}).ok());
  board_.run().BatchMode = true;

  OpenBase(board_.ctx());
  EXPECT_TRUE(board_.messageBase().IsOpen());
  EXPECT_TRUE(ShownAtAKeyWait("The message text file of the base is missing."));
  EXPECT_TRUE(ShownAtAKeyWait("The old message tables are kept as MAIL.HDB,"));
  EXPECT_TRUE(ShownAtAKeyWait("and a new, empty message base is created."));
  board_.messageBase().Close();

  EXPECT_EQ(StoredMaster(Files().previousTables).NOCONFS, 12);
  EXPECT_EQ(StoredMaster(Files().tables).NOCONFS, 0);
  EXPECT_TRUE(fs::exists(Files().textStore));
  EXPECT_FALSE(fs::exists(Files().freeList));  // it described the lost store
}

TEST_F(OpenBaseTest, TheMasterRecordGivesNamesAndTheBoard) {
  MasterRecord master;
  master.BBSNAME = "NEWBBS";
  master.USERNAME = "JOHN Q PUBLIC";
  MakeBase(master);
  board_.settings().BoardName.clear();
  board_.settings().BoardPrefix.clear();

  OpenBase(board_.ctx());
  ASSERT_TRUE(board_.messageBase().IsOpen());
  EXPECT_EQ(board_.messageBase().names, (UserNames{"John", "Q public"}));
  EXPECT_EQ(board_.settings().BoardName, "NEWBBS");
  EXPECT_EQ(board_.settings().BoardPrefix, "NEWBB");
  EXPECT_EQ(board_.messageBase().master.USERNAME.substr(0, 13), "JOHN Q PUBLIC");
}

TEST_F(OpenBaseTest, ABaseOfAnotherBoardIsNotUsed) {
  MasterRecord master;
  master.BBSNAME = "OTHERBBS";
  MakeBase(master);
  board_.screen().Print(1, 1, "menu row");

  OpenBase(board_.ctx());
  EXPECT_TRUE(ShownAtAKeyWait("This message base belongs to another board."));
  EXPECT_EQ(board_.ui().dialog.AbortFlag, -1);
  EXPECT_FALSE(board_.messageBase().IsOpen());
  EXPECT_FALSE(board_.run().EndRequested);
  EXPECT_EQ(board_.settings().BoardName, "TESTBBS");
  // The screen under the box is back.
  EXPECT_EQ(test::TrimmedRow(board_.screen(), 1), "menu row");
  for (int row = 2; row <= 25; ++row) EXPECT_EQ(test::TrimmedRow(board_.screen(), row), "");
}

TEST_F(OpenBaseTest, BoardIdsCompareAsTheStoreComparesTexts) {
  MasterRecord master;
  master.BBSNAME = "testbbs";
  MakeBase(master);
  OpenBase(board_.ctx());
  EXPECT_TRUE(board_.messageBase().IsOpen());
  EXPECT_EQ(board_.ui().dialog.AbortFlag, 0);
}

// Real board ids carry digits ("VERT2"): the base keeps its board, the user's name and
// its counts however often it is opened. Were the id refused, every opening would reset
// CURRENTREPLY, and the numbers of later replies would repeat earlier ones.
TEST_F(OpenBaseTest, ABoardIdWithDigitsKeepsItsMasterRecordAcrossReopenings) {
  MasterRecord master;
  master.BBSNAME = "VERT2";
  master.USERNAME = "JANE DOE";
  master.NOCONFS = 40;
  master.CURRENTREPLY = 17;
  MakeBase(master);
  board_.settings().BoardName = "VERT2";
  board_.settings().BoardPrefix = "VERT2";

  for (int opening = 1; opening <= 2; ++opening) {
    SCOPED_TRACE(opening);
    OpenBase(board_.ctx());
    ASSERT_TRUE(board_.messageBase().IsOpen());
    EXPECT_EQ(board_.ui().dialog.AbortFlag, 0);
    board_.messageBase().Close();
    const MasterRecord stored = StoredMaster(Files().tables);
    EXPECT_EQ(core::TrimView(stored.BBSNAME), "VERT2");
    EXPECT_EQ(core::TrimView(stored.USERNAME), "JANE DOE");
    EXPECT_EQ(stored.NOCONFS, 40);
    EXPECT_EQ(stored.CURRENTREPLY, 17);
  }
  EXPECT_EQ(board_.settings().BoardName, "VERT2");
}

TEST_F(OpenBaseTest, ABoardIdWithForbiddenCharactersIsResetAtOpening) {
  MasterRecord master;
  master.BBSNAME = "BBS.2000";
  master.USERNAME = "JANE DOE";
  master.NOCONFS = 40;
  master.CURRENTREPLY = 17;
  master.VERSION = 12345;
  MakeBase(master);

  OpenBase(board_.ctx());
  ASSERT_TRUE(board_.messageBase().IsOpen());
  EXPECT_EQ(board_.ui().dialog.AbortFlag, 0);
  board_.messageBase().Close();
  const MasterRecord stored = StoredMaster(Files().tables);
  EXPECT_EQ(stored.BBSNAME, std::string(kBoardIdWidth, ' '));
  EXPECT_EQ(stored.USERNAME, std::string(kNameWidth, ' '));
  EXPECT_EQ(stored.NOCONFS, 0);
  EXPECT_EQ(stored.CURRENTREPLY, 0);
  EXPECT_EQ(stored.VERSION, 12345);
}

// Counts below 0, left by a version that counted a message out twice, are set to 0 when
// the base is opened; the counts that were right stay.
TEST_F(OpenBaseTest, NegativeConferenceCountsAreSetRightAtOpening) {
  MakeBase(MasterRecord{});
  {
    auto tables = TablesFile::Open(Files().tables, BaseSchema());
    ASSERT_TRUE(tables.ok());
    auto conf = tables->OpenTable(kConfHdr);
    ASSERT_TRUE(conf.ok());
    ConfHdrRecord drifted;
    drifted.CONFNO = 7;
    drifted.NEW = -1;
    drifted.TOTALMSGS = 5;
    drifted.DELETED = -3;
    drifted.ARCHIVED = 2;
    ASSERT_TRUE(conf->Insert(drifted.ToRecord()).ok());
    ASSERT_TRUE(tables->Close().ok());
  }
  OpenBase(board_.ctx());
  ASSERT_TRUE(board_.messageBase().IsOpen());
  board_.messageBase().Close();
  auto tables = TablesFile::Open(Files().tables, BaseSchema());
  ASSERT_TRUE(tables.ok());
  auto conf = tables->OpenTable(kConfHdr);
  ASSERT_TRUE(conf.ok());
  ASSERT_TRUE(conf->MoveFirst().ok());
  ASSERT_FALSE(conf->Eof());
  auto stored = ConfHdrRecord::FromRecord(*conf->Retrieve());
  ASSERT_TRUE(stored.ok());
  EXPECT_EQ(stored->CONFNO, 7);
  EXPECT_EQ(stored->NEW, 0);
  EXPECT_EQ(stored->TOTALMSGS, 5);
  EXPECT_EQ(stored->DELETED, 0);
  EXPECT_EQ(stored->ARCHIVED, 2);
}

// The reset of a board id that cannot be kept takes the reply counter back only as far
// as the replies still in the base: a lower counter would give their numbers out again.
TEST_F(OpenBaseTest, TheResetKeepsTheReplyCounterAtTheHighestStoredReply) {
  struct Case {
    const char* name;
    std::vector<std::pair<int, std::int32_t>> stored;  // (conference, number) in MainHdr
    std::int16_t counterAfter;
  };
  const Case cases[] = {
      {"no replies", {{1, 40}}, 0},
      {"replies with a gap", {{9002, 1}, {9002, 2}, {9002, 9}, {9003, 60}, {1, 70}}, 9},
      {"a number beyond the counter", {{9002, 70000}}, 32767},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    MasterRecord master;
    master.BBSNAME = "MY.BBS";
    master.CURRENTREPLY = 17;
    MakeBase(master);
    {
      auto tables = TablesFile::Open(Files().tables, BaseSchema());
      ASSERT_TRUE(tables.ok());
      auto main = tables->OpenTable(kMainHdr);
      ASSERT_TRUE(main.ok());
      for (const auto& [conference, number] : c.stored) {
        MainHdrRecord r;
        r.CNUM = static_cast<std::int16_t>(conference);
        r.MNUM = number;
        ASSERT_TRUE(main->Insert(r.ToRecord()).ok());
      }
      ASSERT_TRUE(tables->Close().ok());
    }

    OpenBase(board_.ctx());
    ASSERT_TRUE(board_.messageBase().IsOpen());
    EXPECT_EQ(board_.messageBase().master.CURRENTREPLY, c.counterAfter);
    board_.messageBase().Close();
    const MasterRecord stored = StoredMaster(Files().tables);
    EXPECT_EQ(stored.BBSNAME, std::string(kBoardIdWidth, ' '));
    EXPECT_EQ(stored.CURRENTREPLY, c.counterAfter);
  }
}

// An import of a large packet drops MainHdr's indexes but MessIndex while it runs; a
// crash before its end leaves them dropped, and the next opening builds them again from
// the records, with the index the opening adds.
TEST_F(OpenBaseTest, IndexesAnInterruptedImportDroppedAreBuiltAgainAtOpening) {
  MakeBase(MasterRecord{});
  {
    auto tables = TablesFile::Open(Files().tables, BaseSchema());
    ASSERT_TRUE(tables.ok());
    auto main = tables->OpenTable(kMainHdr);
    ASSERT_TRUE(main.ok());
    ASSERT_TRUE(tables->DropIndexes(kMainHdr, DroppableMainHdrIndexes()).ok());
    for (int mnum = 1; mnum <= 5; ++mnum) {
      MainHdrRecord m;
      m.CNUM = 1;
      m.MNUM = mnum;
      m.STATUS = 'N';
      m.MSUBJ = "Subject " + std::to_string(6 - mnum);
      ASSERT_TRUE(main->Insert(m.ToRecord()).ok());
    }
    ASSERT_TRUE(tables->Close().ok());
  }
  ASSERT_EQ(TablesFile::Open(Files().tables, BaseSchema()).error().code,
            platform::kStoreIndexNotFound);

  OpenBase(board_.ctx());
  ASSERT_TRUE(board_.messageBase().IsOpen());
  EXPECT_FALSE(board_.run().BaseFailed);
  board_.messageBase().Close();
  std::vector<platform::TableDef> everyIndex = BaseSchema();
  everyIndex.push_back(AddedBaseIndexes());
  auto tables = TablesFile::Open(Files().tables, everyIndex);
  ASSERT_TRUE(tables.ok()) << tables.error().message;
  auto bySubject = tables->OpenTable(kMainHdr, {"MNUM"});
  ASSERT_TRUE(bySubject.ok() && bySubject->SetIndex(kSubjIndex).ok());
  ASSERT_TRUE(bySubject->SeekEq({1, "Subject 1"}).ok());
  EXPECT_EQ(bySubject->Retrieve()->Int(0), 5);
  auto byStatus = tables->OpenTable(kMainHdr, {"MNUM"});
  ASSERT_TRUE(byStatus.ok() && byStatus->SetIndex(kStExpIndex).ok());
  ASSERT_TRUE(byStatus->SeekEq({"N"}).ok());
  EXPECT_FALSE(byStatus->Eof());
}

// Tables an import was building beside the base when the program ended are removed by the
// next opening, with what a build leaves beside them; the base opens as it was.
TEST_F(OpenBaseTest, TablesAnImportLeftHalfBuiltAreRemovedAtOpening) {
  MakeBase(MasterRecord{});
  const std::string built = Files().builtTables;
  ASSERT_TRUE(TablesFile::Open(Files().tables, BaseSchema())->CopyTo(built).ok());
  std::ofstream(built + "-journal") << "left";
  OpenBase(board_.ctx());
  EXPECT_TRUE(board_.messageBase().IsOpen());
  EXPECT_FALSE(board_.run().BaseFailed);
  EXPECT_FALSE(fs::exists(built));
  EXPECT_FALSE(fs::exists(built + "-journal"));
}

TEST_F(OpenBaseTest, DamagedTablesAreRepairedWithTheRepairProgramAndOpened) {
  board_.run().HomeDir = TALVO_HOME_BUILD_DIR "/";
  MakeBase(MasterRecord{});
  {
    auto tables = TablesFile::Open(Files().tables, BaseSchema());
    auto main = tables->OpenTable(kMainHdr);
    for (int mnum = 1; mnum <= 3000; ++mnum) {
      MainHdrRecord m;
      m.CNUM = 1;
      m.MNUM = mnum;
      m.MSUBJ = "Subject " + std::to_string(mnum);
      ASSERT_TRUE(main->Insert(m.ToRecord()).ok());
    }
    ASSERT_TRUE(tables->Close().ok());
  }
  const std::uintmax_t pages = fs::file_size(Files().tables) / 4096;
  ASSERT_GT(pages, 50u);
  test::DamagePages(Files().tables, pages / 2, 2);

  OpenBase(board_.ctx());
  ASSERT_EQ(commands_.size(), 1u);
  EXPECT_EQ(commands_[0], std::string(TALVO_HOME_BUILD_DIR "/isamrepr ") + Files().tables);
  EXPECT_FALSE(board_.run().EndRequested);
  EXPECT_EQ(board_.ui().dialog.AbortFlag, 0);
  EXPECT_TRUE(board_.messageBase().IsOpen());
  EXPECT_TRUE(fs::exists(Files().tables + ".BAD"));
}

TEST_F(OpenBaseTest, TablesThatStayDamagedEndTheProgramAfterSomeRepairs) {
  board_.run().HomeDir = TALVO_HOME_BUILD_DIR "/";
  MakeBase(MasterRecord{});
  test::DamagePages(Files().tables, 0, 1);  // the definitions: the repair program can save nothing

  OpenBase(board_.ctx());
  EXPECT_EQ(commands_.size(), static_cast<std::size_t>(kRepairTries));
  EXPECT_TRUE(board_.run().EndRequested);
  EXPECT_FALSE(board_.messageBase().IsOpen());
  EXPECT_NE(test::TrimmedRow(board_.screen(), 10).find("Error Number:  88"), std::string::npos);
}

TEST_F(OpenBaseTest, OtherStoreErrorsAreReportedWithTheirNumber) {
  MakeBase(MasterRecord{});
  // Tables of another shape: the store finds no MainHdr.
  ASSERT_TRUE(TablesFile::Create(Files().tables, StagingSchema()).ok());
  OpenBase(board_.ctx());
  EXPECT_EQ(board_.ui().dialog.AbortFlag, -1);
  EXPECT_FALSE(board_.run().EndRequested);
  EXPECT_FALSE(board_.messageBase().IsOpen());
  EXPECT_TRUE(commands_.empty());
  EXPECT_EQ(test::TrimmedRow(board_.screen(), 10),
            "Message base error.. Error Number:  " + std::to_string(platform::kStoreTableNotFound));
}

TEST_F(OpenBaseTest, NoRoomForTheRepairEndsTheProgramWithoutRunningIt) {
  // A directory that does not exist has no free space to offer.
  RepairTables(board_.ctx(), board_.temp().Dir() + "gone/MAIL.HDR");
  EXPECT_TRUE(board_.run().EndRequested);
  EXPECT_TRUE(commands_.empty());
  EXPECT_TRUE(ShownAtAKeyWait("Repairing needs 64000 free bytes for "));
  // The path is long: the box breaks it onto lines of its own inside the screen.
  EXPECT_TRUE(ShownAtAKeyWait("But there are only 0 bytes free in"));
  EXPECT_TRUE(ShownAtAKeyWait("gone/."));
}

TEST_F(OpenBaseTest, TheStagingBaseHoldsTheStagingTables) {
  ASSERT_TRUE(CreateStagingBase(board_.ctx()).ok());
  auto tables = TablesFile::Open(board_.settings().WorkDir + "Messages.HDR", StagingSchema());
  ASSERT_TRUE(tables.ok()) << tables.error().message;
  auto qwk = tables->OpenTable(kQWKHdr);
  ASSERT_TRUE(qwk->MoveFirst().ok());
  EXPECT_TRUE(qwk->Eof());
}

// ---- The form of a new text store -------------------------------------------------------

struct FormCase {
  const char* variable;  // TALVO_TEXT_STORE, or nullptr
  bool batch;
  const char* key;  // the answer to the question, or nullptr when none is asked
  core::TextForm form;
};

class TextFormChoice : public OpenBaseTest, public ::testing::WithParamInterface<FormCase> {};

TEST_P(TextFormChoice, FollowsTheVariableThenTheAnswerThenTheDefault) {
  const FormCase& c = GetParam();
  ScopedVariable variable(std::string(kTextStoreFormVariable).c_str(), c.variable);
  board_.run().BatchMode = c.batch;
  if (c.key != nullptr) board_.console().PushKey(c.key);
  EXPECT_EQ(ChooseTextForm(board_.ctx()), c.form);
  EXPECT_EQ(board_.console().PendingKeys(), 0u);
  const bool asked = !c.batch && (c.variable == nullptr || std::string_view(c.variable) == "x");
  EXPECT_EQ(ShownAtAKeyWait("compressed?") || c.key != nullptr, asked);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, TextFormChoice,
    ::testing::Values(FormCase{"plain", false, nullptr, core::TextForm::Plain},
                      FormCase{"Compressed", true, nullptr, core::TextForm::Compressed},
                      FormCase{" PLAIN ", true, nullptr, core::TextForm::Plain},
                      FormCase{nullptr, true, nullptr, core::TextForm::Compressed},
                      FormCase{nullptr, false, "n", core::TextForm::Plain},
                      FormCase{nullptr, false, "y", core::TextForm::Compressed},
                      FormCase{nullptr, false, "\r", core::TextForm::Compressed},
                      FormCase{"x", false, nullptr, core::TextForm::Compressed}));

TEST_F(OpenBaseTest, AnInteractiveCreationAsksForTheForm) {
  board_.console().PushKey("N");
  OpenBase(board_.ctx());
  ASSERT_TRUE(board_.messageBase().IsOpen());
  EXPECT_EQ(TextFormOfHeader(test::ReadAll(Files().textStore)), core::TextForm::Plain);
}

// ---- Names and board ids -----------------------------------------------------------------

TEST(UserNames, FirstAndLastNameTakeACapitalEach) {
  struct Case {
    const char* username;
    UserNames names;
  };
  const Case cases[] = {
      {"JOHN DOE                 ", {"John", "Doe"}},
      {"john doe", {"John", "Doe"}},
      {"MARY ANN SMITH", {"Mary", "Ann smith"}},
      {"SYSOP", {"Sysop", ""}},
      {"", {"", ""}},
      {"  ", {"", ""}},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(NamesFromUserName(c.username), c.names) << c.username;
  }
}

TEST(BoardNames, LettersDigitsAndSomeSigns) {
  struct Case {
    const char* bbsname;
    bool valid;
  };
  const Case cases[] = {
      {"TESTBBS ", true}, {"", true},     {"        ", true}, {"abc", true},     {"A-B_C'~", true},
      {"(X){Y}@#", true}, {"BBS2", true}, {"VERT2", true},    {"0123456", true}, {"a1b2c3", true},
      {"A.B", false},     {"A B", false}, {"\x8e", false},    {"BBS/2", false},  {"BBS:2", false},
  };
  for (const Case& c : cases) EXPECT_EQ(IsValidBoardName(c.bbsname), c.valid) << c.bbsname;
}

}  // namespace
}  // namespace talvo::base
