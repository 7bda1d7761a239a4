// Start-up, the main loop and the exit sequence, run on the headless console in a home
// directory of the test's own, with the later parts of the program replaced by recorders.
#include "app/program.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include "app/seams.h"
#include "base/day_number.h"
#include "base/message_base.h"
#include "base/schema.h"
#include "config/config_file.h"
#include "config/settings.h"
#include "core/error_report.h"
#include "core/toolkit.h"
#include "platform/headless.h"
#include "platform/keys.h"
#include "platform/process.h"
#include "platform/table_store.h"
#include "support/program_fixture.h"

namespace talvo::app {

using namespace core;
namespace {

namespace fs = std::filesystem;
namespace key = platform::key;

using test::ReadAll;
using test::WriteAll;

// A home directory with the shipped strings file, a program whose configuration form,
// help, shell, parting box and unbuilt parts only record that they were called, and the
// current directory put back afterwards.
class ProgramRun : public test::ProgramFixture {
 protected:
  ProgramRun() : ProgramFixture("talvo_program_") {}

  // Start-up and exit steps are recorded too, and help records the context it was given.
  void SetUp() override {
    ProgramFixture::SetUp();
    Services& services = program_->services;
    services.goodbyeBox = [this](Program&) { Record("goodbye"); };
    services.showHelp = [this](Program&, int topic, std::string_view context) {
      Record("help " + std::to_string(topic) + std::string(context));
    };
    Seams& seams = program_->seams;
    seams.openMessageBase = [this](Program&) { Record("openBase"); };
    seams.startupImport = [this](Program&, int kind) {
      Record("startupImport " + std::to_string(kind));
    };
    seams.rotateSentPackets = [this](Program&) { Record("rotateSent"); };
    seams.rotateDownloadPackets = [this](Program&) { Record("rotateDownload"); };
    seams.readBase = [this](Program&) { Record("readBase"); };
    seams.readPacket = [this](Program&, const std::string&) { Record("readPacket"); };
    seams.pickConfigFile = [this](Program&) { return pickedConfig_; };
  }

  // A configuration of the board "TESTBBS" whose directories lie in the home directory.
  void WriteConfig(const std::string& name = "MAILFILE.CFG", std::uint32_t extraOptions = 0) {
    config::Settings s = config::NewFileDefaults(home_);
    s.ConfigFileName = name;
    s.BoardName = "TESTBBS";
    s.BaseDir = home_ + "base/";
    s.TextDir = home_ + "text/";
    s.PacketDir = home_ + "packets/";
    s.WorkDir = home_ + "work/";
    s.ReplyDir = home_ + "replies/";
    s.Options |= extraOptions;
    for (const char* dir : {"base", "text", "packets", "work", "replies"}) {
      fs::create_directories(root_ / dir);
    }
    ASSERT_TRUE(config::WriteConfigFile(s, home_).ok());
  }

  std::string pickedConfig_;
};

TEST(CommandLine, ABlankThenTheArgumentsUpperCasedWithTabsAsBlanks) {
  struct Case {
    std::vector<const char*> argv;
    const char* line;
  };
  const Case cases[] = {
      {{"talvo"}, " "},
      {{"talvo", "/x"}, " /X"},
      {{"talvo", "/i:*", "/noexport"}, " /I:* /NOEXPORT"},
      {{"talvo", "/f:board\t/m"}, " /F:BOARD /M"},
      {{"talvo", "?"}, " ?"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(BuildCommandLine(static_cast<int>(c.argv.size()), c.argv.data()), c.line);
  }
}

// Which exit steps a command line switches on. Interactive runs leave with "x"; the one
// question, asked when replies wait, finds no key and is counted: nobody there leaves
// without packing. The work directory is emptied only with /CLR, and never asked about.
struct ExitCase {
  const char* args;
  bool waiting;          // replies wait for the upload packet
  const char* exported;  // the export event, or "" for none
  bool asked;
  bool cleaned;
};

class ExitOptions : public ProgramRun, public ::testing::WithParamInterface<ExitCase> {};

TEST_P(ExitOptions, ExportAndCleanUpFollowTheCommandLine) {
  const ExitCase& c = GetParam();
  WriteConfig();
  repliesWaiting_ = c.waiting;
  WriteAll(root_ / "work" / "MESSAGES.DAT", "x");
  const bool batch = std::string(c.args).find("/x") != std::string::npos;
  if (!batch) console_.PushKey("x");
  std::vector<std::string> args;
  std::string all = c.args;
  for (std::size_t at = 0; at < all.size();) {
    const auto end = all.find(' ', at);
    args.push_back(all.substr(at, end == std::string::npos ? end : end - at));
    at = end == std::string::npos ? all.size() : end + 1;
  }

  EXPECT_EQ(Run(args), 0);
  for (const char* event : {"export", "export on leaving"}) {
    EXPECT_EQ(Count(event), std::string(c.exported) == event ? 1 : 0) << event;
  }
  EXPECT_EQ(program_->unansweredKeyWaits, c.asked ? 1 : 0);
  EXPECT_EQ(fs::exists(root_ / "work" / "MESSAGES.DAT"), !c.cleaned);
  EXPECT_EQ(Count("goodbye"), batch ? 0 : 1);
  EXPECT_EQ(program_->run.LastMenuKey, batch ? "" : "x");
  EXPECT_EQ(fs::current_path(), startDir_);
}

INSTANTIATE_TEST_SUITE_P(Program, ExitOptions,
                         ::testing::Values(ExitCase{"", false, "", false, false},
                                           ExitCase{"", true, "", true, false},
                                           ExitCase{"/noexport", true, "", false, false},
                                           ExitCase{"/clr", false, "", false, true},
                                           ExitCase{"/clr /noclr", true, "", true, false},
                                           ExitCase{"/x", true, "", false, false},
                                           ExitCase{"/x /export", true, "export", false, false},
                                           ExitCase{"/x /noexport", true, "", false, false},
                                           ExitCase{"/x /noexport /export", true, "", false, false},
                                           ExitCase{"/x /export /clr", true, "export", false, true},
                                           ExitCase{"/x /clr /noclr", true, "", false, false}));

TEST_F(ProgramRun, BatchCleanUpWithClrAsksNothing) {
  WriteConfig();
  WriteAll(root_ / "work" / "MESSAGES.DAT", "x");
  EXPECT_EQ(Run({"/X", "/EXPORT", "/CLR"}), 0);
  EXPECT_FALSE(fs::exists(root_ / "work" / "MESSAGES.DAT"));
  const std::string log = ReadAll(root_ / "KZVBAT.LOG");
  EXPECT_EQ(log.find("Delete all files"), std::string::npos) << log;
}

// How a start-up goes when the configuration it is to use is missing or damaged: the exit
// code, what the batch log says (or the box before the form), and whether the base was
// touched. A lock is never taken on an empty directory, so "another run" is never said.
struct StartupCase {
  const char* name;
  std::vector<std::string> args;
  // Writes or damages the configuration; the home holds a good one before.
  std::function<void(const fs::path& home)> prepare;
  int exitCode;
  const char* says;  // in the batch log, or in the box before the form
  bool formShown;
  bool baseOpened;
};

void CutConfig(const fs::path& home, std::uintmax_t size) {
  fs::resize_file(home / "MAILFILE.CFG", size);
}

const StartupCase kStartupCases[] = {
    {"CutShortBatch",
     {"/X", "/I:TESTBBS"},
     [](const fs::path& h) { CutConfig(h, 20); },
     1,
     "MAILFILE.CFG: ends early (at byte 20) while reading Options",
     false,
     false},
    {"CorruptLengthWordBatch",
     {"/X"},
     [](const fs::path& h) {
       std::fstream file(h / "MAILFILE.CFG", std::ios::binary | std::ios::in | std::ios::out);
       file.seekp(8);
       file.put('\xFF').put('\x7F');  // 327 x 100 + 67 bytes of directory names
     },
     1,
     "while reading \"Base files in:\"",
     false,
     false},
    {"CutShortInteractive",
     {},
     [](const fs::path& h) { CutConfig(h, 20); },
     0,
     "MAILFILE.CFG:",
     true,
     false},
    {"MissingBatch",
     {"/X", "/I:TESTBBS"},
     [](const fs::path& h) { fs::remove(h / "MAILFILE.CFG"); },
     1,
     "MAILFILE.CFG not found: run talvo once without /X to make one.",
     false,
     false},
    {"MistypedNameBatch",
     {"/X", "/F:NOPE", "/I:TESTBBS"},
     [](const fs::path&) {},
     1,
     "NOPE.CFG (named with /F:) not found",
     false,
     false},
    {"GoodBatch", {"/X"}, [](const fs::path&) {}, 0, "", false, true},
};

class StartupCases : public ProgramRun, public ::testing::WithParamInterface<StartupCase> {};

TEST_P(StartupCases, SayWhatIsWrongAndTouchNoFiles) {
  const StartupCase& c = GetParam();
  WriteConfig();
  c.prepare(root_);
  std::string boxes;
  program_->services.configurationScreen = [&](Program& program) {
    boxes += program.ui.dialog.LastBoxText;
    Record("config");
  };
  const bool batch = !c.args.empty() && c.args.front() == "/X";
  if (!batch) console_.PushKey("x");
  EXPECT_EQ(Run(c.args), c.exitCode);
  const std::string said = batch ? ReadAll(root_ / "KZVBAT.LOG") : boxes;
  EXPECT_NE(said.find(c.says), std::string::npos) << said;
  EXPECT_EQ(said.find("Another run"), std::string::npos) << said;
  EXPECT_EQ(Count("config"), c.formShown ? 1 : 0);
  EXPECT_EQ(Count("openBase"), c.baseOpened ? 1 : 0);
  EXPECT_EQ(Count("startupImport 1"), 0);
}

INSTANTIATE_TEST_SUITE_P(Program, StartupCases, ::testing::ValuesIn(kStartupCases),
                         [](const auto& info) { return std::string(info.param.name); });

// A report that went to the log is not logged again by a key wait under it that nobody
// answers; the question asked after it is, and neither is cut at the width of its box.
TEST_F(ProgramRun, BatchReportIsLoggedOnceAndWhole) {
  WriteConfig();
  const std::string longLine(90, 'x');
  program_->seams.startupImport = [&](Program& program, int) {
    ShowReport(program.ui, program.files, BoxStyle::Error, "~Nothing imported:~" + longLine + "~");
    (void)WaitKey(program.ui);
    (void)Ask(program.ui, BoxStyle::Question, "Go on? " + longLine + " (Y/n):  7");
    (void)WaitKey(program.ui);
  };
  EXPECT_EQ(Run({"/X", "/I:TESTBBS"}), 0);
  EXPECT_EQ(ReadAll(root_ / "KZVBAT.LOG"),
            "Nothing imported: " + longLine + "\r\nGo on? " + longLine + " (Y/n):\r\n");
}

// The programs a batch run starts learn from their environment that nobody watches them;
// those of any other run do not, whatever the environment the program was started with.
TEST_F(ProgramRun, ChildrenOfABatchRunAreToldSoByTheirEnvironment) {
  WriteConfig();
  const std::string variable(platform::kBatchRunVariable);
  std::string seen;
  program_->seams.openMessageBase = [&](Program&) {
    const char* value = std::getenv(variable.c_str());
    seen = value != nullptr ? value : "(unset)";
  };
  ASSERT_EQ(setenv(variable.c_str(), "1", 1), 0);
  console_.PushKey("x");
  EXPECT_EQ(Run({}), 0);
  EXPECT_EQ(seen, "(unset)");
  EXPECT_EQ(Run({"/X"}), 0);
  EXPECT_EQ(seen, "1");
  (void)unsetenv(variable.c_str());
}

TEST_F(ProgramRun, InteractiveRunWritesNoBatchLog) {
  WriteConfig();
  console_.PushKey("x");
  EXPECT_EQ(Run({}), 0);
  EXPECT_FALSE(fs::exists(root_ / "KZVBAT.LOG"));
}

TEST_F(ProgramRun, ClrEmptiesTheWorkDirectoryButNothingBelowIt) {
  WriteConfig();
  WriteAll(root_ / "work" / "MESSAGES.DAT", "x");
  WriteAll(root_ / "work" / "CONTROL.DAT", "x");
  fs::create_directories(root_ / "work" / "keep");
  WriteAll(root_ / "work" / "keep" / "inner.txt", "x");
  console_.PushKey("x");
  EXPECT_EQ(Run({"/CLR"}), 0);
  EXPECT_FALSE(fs::exists(root_ / "work" / "MESSAGES.DAT"));
  EXPECT_FALSE(fs::exists(root_ / "work" / "CONTROL.DAT"));
  EXPECT_TRUE(fs::exists(root_ / "work" / "keep" / "inner.txt"));
}

TEST_F(ProgramRun, ClrRemovesTheEmptiedWorkDirectory) {
  WriteConfig();
  WriteAll(root_ / "work" / "MESSAGES.DAT", "x");
  console_.PushKey("x");
  EXPECT_EQ(Run({"/CLR"}), 0);
  EXPECT_FALSE(fs::exists(root_ / "work"));
}

TEST_F(ProgramRun, TemporaryFilesOfTheHomeDirectoryAreDeleted) {
  WriteAll(root_ / "A.TMP", "x");
  WriteAll(root_ / "b.tmp", "x");
  WriteAll(root_ / "keep.txt", "x");
  fs::create_directories(root_ / "DIR.TMP");
  WriteConfig();
  EXPECT_EQ(Run({"/x"}), 0);
  EXPECT_FALSE(fs::exists(root_ / "A.TMP"));
  EXPECT_FALSE(fs::exists(root_ / "b.tmp"));
  EXPECT_TRUE(fs::exists(root_ / "keep.txt"));
  EXPECT_TRUE(fs::is_directory(root_ / "DIR.TMP"));
}

TEST_F(ProgramRun, HookScriptsRunFirstAndLastWhateverTheirCase) {
  WriteConfig();
  WriteAll(root_ / "prekzv.bat", "@echo off\n");
  WriteAll(root_ / "PostKzv.Bat", "@echo off\n");
  EXPECT_EQ(Run({"/x"}), 0);
  ASSERT_GE(events_.size(), 3u);
  EXPECT_EQ(events_.front(), "shell " + home_ + "prekzv.bat 0");
  EXPECT_EQ(events_.back(), "shell " + home_ + "PostKzv.Bat 0");
  EXPECT_EQ(Count("openBase"), 1);
}

TEST_F(ProgramRun, QuestionMarkShowsHelpOnceEvenAfterARestart) {
  WriteConfig();
  pickedConfig_ = "MAILFILE.CFG";
  console_.PushKeys({"u", "x"});
  EXPECT_EQ(Run({"?"}), 0);
  EXPECT_EQ(Count("help 1"), 1);
  EXPECT_EQ(Count("openBase"), 2);  // the restart opened the base again
}

TEST_F(ProgramRun, StartUpImportRunsOnceAcrossRestartsAndImports) {
  WriteConfig();
  pickedConfig_ = "MAILFILE.CFG";
  console_.PushKeys({"u", "i", "x"});
  EXPECT_EQ(Run({"/i:*", "/q:x"}), 0);
  EXPECT_EQ(Count("startupImport 1"), 1);
  EXPECT_EQ(Count("startupImport 2"), 1);
  EXPECT_EQ(Count("importFlow"), 1);
  EXPECT_EQ(Count("openBase"), 3);
  EXPECT_EQ(Count("rotateSent"), 3);
  EXPECT_EQ(Count("rotateDownload"), 3);
}

TEST_F(ProgramRun, ChosenConfigurationFileRestartsTheLoopWithIt) {
  WriteConfig();
  pickedConfig_ = "OTHER.CFG";
  console_.PushKeys({"u", "x"});
  EXPECT_EQ(Run({}), 0);
  EXPECT_EQ(program_->settings.ConfigFileName, "OTHER.CFG");
  EXPECT_EQ(Count("config"), 1);  // the new file does not exist yet: the form opens
}

TEST_F(ProgramRun, EndRequestedByTheBaseEndsAtOnce) {
  WriteConfig();
  program_->seams.openMessageBase = [this](Program& program) {
    Record("openBase");
    program.run.EndRequested = true;
  };
  console_.PushKey("x");
  EXPECT_EQ(Run({}), 0);
  EXPECT_EQ(events_, std::vector<std::string>{"openBase"});
  EXPECT_EQ(console_.PendingKeys(), 1u);
  EXPECT_EQ(fs::current_path(), startDir_);
}

TEST_F(ProgramRun, EndRequestedAfterImportSkipsTheExitSequence) {
  WriteConfig();
  program_->seams.importFlow = [this](Program& program, const std::string&) {
    Record("importFlow");
    program.run.EndRequested = true;
  };
  console_.PushKey("i");
  EXPECT_EQ(Run({}), 0);
  EXPECT_EQ(Count("export"), 0);
  EXPECT_EQ(Count("goodbye"), 0);
}

TEST_F(ProgramRun, NoBoardYetMeansNoPacketHousekeepingAndNoExport) {
  config::Settings s = config::NewFileDefaults(home_);
  ASSERT_TRUE(config::WriteConfigFile(s, home_).ok());
  console_.PushKey("x");
  EXPECT_EQ(Run({"/i:*"}), 0);
  EXPECT_EQ(Count("openBase"), 1);
  EXPECT_EQ(Count("startupImport 1"), 0);
  EXPECT_EQ(Count("rotateDownload"), 0);
  EXPECT_EQ(Count("export"), 0);
}

// A packet named on the command line is imported before any board is known, as "i" would
// import it; "/I:*" cannot find the board's packets and a batch run fails, saying why.
TEST_F(ProgramRun, NoBoardYetImportsANamedPacketButNotAllPackets) {
  config::Settings s = config::NewFileDefaults(home_);
  ASSERT_TRUE(config::WriteConfigFile(s, home_).ok());
  EXPECT_EQ(Run({"/X", "/I:TESTBBS"}), 0);
  EXPECT_EQ(Count("startupImport 1"), 1);

  events_.clear();
  EXPECT_EQ(Run({"/X", "/I:*"}), kExitImportFailed);
  EXPECT_EQ(Count("startupImport 1"), 0);
  EXPECT_NE(ReadAll(root_ / "KZVBAT.LOG").find("No board is known yet, so /I:* finds no packet"),
            std::string::npos);
}

TEST_F(ProgramRun, FreeStackLineIsCentredOnRow23) {
  WriteConfig();
  EXPECT_EQ(Run({"/x", "/lll"}), 0);
  const std::string row = console_.screen().RowText(23);
  const auto start = row.find("Free Stack: ");
  ASSERT_NE(start, std::string::npos) << row;
  const auto end = row.find_last_not_of(' ') + 1;
  const double half = static_cast<double>(end - start) / 2.0;
  EXPECT_EQ(static_cast<int>(start), 39 - static_cast<int>(std::nearbyint(half)));
  EXPECT_EQ(console_.screen().CursorRow(), 24);
  EXPECT_EQ(console_.screen().CursorCol(), 79);
}

// The daily pass at the exit dates the base by the program's clock, not by the system's.
TEST_F(ProgramRun, DailyPassAtTheExitRecordsTheClocksDay) {
  WriteConfig();
  program_->seams.openMessageBase = OpenMessageBase;
  program_->seams.baseMaintenance = BaseMaintenance;
  clock_.Set(LocalTime{2031, 7, 4, 9, 30, 0});
  conferences_ = 3;
  // The new base asks whether to compress its texts; then the base is read and left.
  console_.PushKeys({"y", "n", "x"});
  EXPECT_EQ(Run(), 0);
  EXPECT_EQ(Count("readBase"), 1);

  auto tables =
      platform::TablesFile::Open(base::FilesOf(program_->settings).tables, base::BaseSchema());
  ASSERT_TRUE(tables.ok()) << tables.error().message;
  auto master = tables->OpenTable(base::kMasterRec);
  ASSERT_TRUE(master.ok());
  ASSERT_TRUE(master->MoveFirst().ok());
  const auto record = base::MasterRecord::FromRecord(*master->Retrieve());
  ASSERT_TRUE(record.ok());
  EXPECT_EQ(record->VERSION, *base::DayNumber(2031, 7, 4));
}

// The side files a packet names, read from the tail of a ZIP archive.
TEST(ReadPacketContents, FindsNamesAfterAZeroByteInTheTail) {
  const test::TempDir temp("talvo_packet_");
  const fs::path dir = temp.path();
  const std::string zero(1, '\0');
  struct Case {
    std::string bytes;
    bool newFiles, bulletins, services, news;
  };
  const std::string big(40000, 'x');
  const Case cases[] = {
      {"PK\x03\x04" + zero + "BBSNEWS" + zero, false, false, false, true},
      {"PK\x03\x04" + zero + "SERVICES.DAT" + zero + "NEWFILES.DAT" + zero, true, false, true,
       false},
      {"PK\x03\x04" + zero + "BLT-1" + zero, false, true, false, false},
      // A name without the zero byte before it is no file name of the archive.
      {"PK\x03\x04xBBSNEWS" + zero, false, false, false, false},
      // The very last byte is never looked at.
      {"PK\x03\x04" + zero + "BLT", false, false, false, false},
      // Only the last 32000 bytes before the final one are searched.
      {"PK\x03\x04" + zero + "BBSNEWS" + big + zero + "BLT1" + zero, false, true, false, false},
      // Not a ZIP archive: nothing, whatever the bytes say.
      {"LH" + zero + "BBSNEWS" + zero + "BLT1" + zero, false, false, false, false},
      {"", false, false, false, false},
  };
  for (const Case& c : cases) {
    WriteAll(dir / "P.QWK", c.bytes);
    const auto contents = ReadPacketContents((dir / "P.QWK").string());
    ASSERT_TRUE(contents.has_value());
    EXPECT_EQ(contents->newFiles, c.newFiles) << c.bytes.size();
    EXPECT_EQ(contents->bulletins, c.bulletins) << c.bytes.size();
    EXPECT_EQ(contents->services, c.services) << c.bytes.size();
    EXPECT_EQ(contents->news, c.news) << c.bytes.size();
  }
  EXPECT_FALSE(ReadPacketContents((dir / "missing.qwk").string()).has_value());
}

}  // namespace
}  // namespace talvo::app
