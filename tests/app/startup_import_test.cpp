// The start-up import of a whole program run without a terminal: counts in the batch log,
// duplicates on a second run, and a missing packet.
#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <ostream>
#include <string>
#include <vector>

#include "app/program.h"
#include "app/seams.h"
#include "base/message_base.h"
#include "base/schema.h"
#include "config/config_file.h"
#include "config/settings.h"
#include "packet_generator/packet_writer.h"
#include "platform/archive.h"
#include "platform/dosfiles.h"
#include "platform/file_lock.h"
#include "platform/table_store.h"
#include "support/board_fixture.h"
#include "support/program_fixture.h"

namespace talvo::app {
namespace {

using import::PacketOptions;
using import::PacketSummary;

namespace fs = std::filesystem;

// A batch-log line with its count right-aligned in five columns.
std::string CountLine(const char* label, std::int64_t count) {
  char text[64];
  std::snprintf(text, sizeof text, "%s%5lld", label, static_cast<long long>(count));
  return text;
}

// ---- The whole program, unattended ----------------------------------------------------------

class StartupImportTest : public test::ProgramFixture {
 protected:
  StartupImportTest() : ProgramFixture("talvo_bim") {}

  void SetUp() override {
    ProgramFixture::SetUp();
    // The real unarchiver, through the real shell.
    program_->services.runShell = DefaultServices().runShell;
    program_->seams.importFlow = ImportFlow;

    const std::string mail = home_ + "Mail/";
    config::Settings settings = config::NewFileDefaults(mail);
    settings.BoardName = "TALVOBBS";
    settings.PacketDir = mail + "packets/";
    settings.UnarchiveCommand = std::string(TALVO_HOME_BUILD_DIR) + "/pkunzip -o";
    // Packets keep their names: the history would renumber them after the import.
    settings.Options &= ~config::OptionValue(config::kPacketHistory);
    for (const std::string& dir : {mail, settings.PacketDir, settings.WorkDir}) {
      fs::create_directories(dir);
    }
    ASSERT_TRUE(config::WriteConfigFile(settings, home_).ok());
    packetDir_ = settings.PacketDir;
    settings_ = settings;
  }

  std::vector<std::string> LogLines() const {
    std::vector<std::string> lines;
    const std::string log = test::ReadAll(root_ / "KZVBAT.LOG");
    std::size_t start = 0;
    while (start < log.size()) {
      const auto end = log.find("\r\n", start);
      if (end == std::string::npos) break;
      lines.push_back(log.substr(start, end - start));
      start = end + 2;
    }
    return lines;
  }

  std::string packetDir_;
  config::Settings settings_;  // as the configuration file holds them
};

TEST_F(StartupImportTest, CountsGoToTheBatchLogAndASecondRunFindsOnlyDuplicates) {
  PacketOptions options;
  options.conferences = 3;
  options.messagesPerConference = 7;
  options.duplicates = 2;
  options.noTextHeaders = 2;
  const PacketSummary summary =
      test::ZipPacketInto(home_ + "gen/", packetDir_, "TALVOBBS.QWK", options);
  const std::int64_t read = summary.withText + summary.duplicates;

  EXPECT_EQ(Run({"/X", "/I:talvobbs"}), 0);
  std::vector<std::string> lines = LogLines();
  ASSERT_EQ(lines.size(), 5u) << test::ReadAll(root_ / "KZVBAT.LOG");
  EXPECT_EQ(lines[0], CountLine("Records Read:      ", read));
  EXPECT_EQ(lines[1], CountLine("Records Written:   ", summary.withText));
  EXPECT_EQ(lines[2], CountLine("Duplicate Records: ", summary.duplicates));
  EXPECT_EQ(lines[3], CountLine("Records Excluded:  ", 0));
  EXPECT_EQ(lines[4].rfind("Elapsed Time:      ", 0), 0u);
  EXPECT_EQ(program_->run.CurrentPacket, "TALVOBBS.QWK");

  EXPECT_EQ(Run({"/X", "/I:TALVOBBS"}), 0);
  lines = LogLines();
  ASSERT_EQ(lines.size(), 10u);
  EXPECT_EQ(lines[5], CountLine("Records Read:      ", read));
  EXPECT_EQ(lines[6], CountLine("Records Written:   ", 0));
  EXPECT_EQ(lines[7], CountLine("Duplicate Records: ", read));

  // The base holds each message once.
  auto tables =
      platform::TablesFile::Open(base::FilesOf(program_->settings).tables, base::BaseSchema());
  ASSERT_TRUE(tables.ok());
  auto main = tables->OpenTable(base::kMainHdr);
  ASSERT_TRUE(main.ok());
  std::int64_t records = 0;
  ASSERT_TRUE(main->MoveFirst().ok());
  while (!main->Eof()) {
    ++records;
    ASSERT_TRUE(main->MoveNext().ok());
  }
  EXPECT_EQ(records, summary.withText);
}

// A run stopped in the middle of an import leaves its mark: the next run, with nothing on
// its command line, says so and imports the packet again before anything else; the
// messages the first attempt stored are passed over as duplicates, and the mark goes.
TEST_F(StartupImportTest, AnImportLeftUnfinishedIsDoneAgainByTheNextRun) {
  PacketOptions options;
  options.conferences = 2;
  options.messagesPerConference = 3;
  const PacketSummary summary =
      test::ZipPacketInto(home_ + "gen/", packetDir_, "TALVOBBS.QWK", options);
  ASSERT_EQ(Run({"/X", "/I:TALVOBBS"}), 0);
  const fs::path mark = fs::path(settings_.BaseDir) / "IMPORT.RUN";
  EXPECT_FALSE(fs::exists(mark)) << "a finished import leaves no mark";

  test::WriteAll(mark, "TALVOBBS.QWK\n");  // as a run killed during the import leaves it
  fs::remove(root_ / "KZVBAT.LOG");
  EXPECT_EQ(Run({"/X"}), 0);
  const std::vector<std::string> lines = LogLines();
  ASSERT_EQ(lines.size(), 6u) << test::ReadAll(root_ / "KZVBAT.LOG");
  EXPECT_EQ(lines[0],
            "The import of TALVOBBS.QWK did not finish last time: it is imported again, and the "
            "messages already in the base are passed over.");
  EXPECT_EQ(lines[3], CountLine("Duplicate Records: ", summary.withText));
  EXPECT_FALSE(fs::exists(mark));

  // A mark naming a packet that is gone is dropped without a word.
  test::WriteAll(mark, "GONE.QWK\n");
  fs::remove(root_ / "KZVBAT.LOG");
  EXPECT_EQ(Run({"/X"}), 0);
  EXPECT_TRUE(LogLines().empty());
  EXPECT_FALSE(fs::exists(mark));
}

// A message file so damaged that not one message comes out of it (a first header that
// claims far more blocks than the file holds, or no header block at all) is a failed
// import: exit code 2, the reason in the log, and the packet stays where it was.
TEST_F(StartupImportTest, APacketTooDamagedToGiveOneMessageFails) {
  std::string header(128, ' ');
  std::string first(128, ' ');
  first.replace(116, 6, "999999");
  first[123] = 1;
  const struct {
    const char* what;
    std::string messages;
    const char* says;
  } cases[] = {
      {"cut short", header + first + std::string(128, 'x'), "MESSAGES.DAT is cut short"},
      {"empty", "", "MESSAGES.DAT holds 0 bytes, less than its header block"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const std::string gen = home_ + "gen/";
    ASSERT_TRUE(import::WritePacket(PacketOptions{}, gen).ok());
    test::WriteAll(gen + "MESSAGES.DAT", c.messages);
    auto zip = import::ZipPacket(gen, "TALVOBBS");
    ASSERT_TRUE(zip.ok()) << zip.error().message;
    fs::rename(*zip, packetDir_ + "TALVOBBS.QWK");
    fs::remove(root_ / "KZVBAT.LOG");
    EXPECT_EQ(Run({"/X", "/I:TALVOBBS"}), kExitImportFailed);
    const std::string log = test::ReadAll(root_ / "KZVBAT.LOG");
    EXPECT_NE(log.find(c.says), std::string::npos) << log;
    EXPECT_TRUE(fs::exists(packetDir_ + "TALVOBBS.QWK"));
  }
}

// Another run holding the home or the base: this one waits its bound, stops with a line in
// the batch log and exit code 1, and touches nothing: no temporary file of the other run is
// deleted, no tables are made, the packet stays.
TEST_F(StartupImportTest, RunFindingAnotherOnTheSameFilesStops) {
  test::ZipPacketInto(home_ + "gen/", packetDir_, "TALVOBBS.QWK", PacketOptions{});
  const config::Settings configured = config::NewFileDefaults(home_ + "Mail/");
  const std::string tables = base::FilesOf(configured).tables;
  ASSERT_NE(configured.BaseDir, home_);
  const struct {
    const char* what;
    std::string lockedDir;
    bool homeHeld;
  } cases[] = {
      {"the same home", home_, true},
      {"the same base, from another home", configured.BaseDir, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    fs::remove(root_ / "KZVBAT.LOG");
    test::WriteAll(root_ / "OTHERRUN.TMP", "the other run's");
    auto held =
        platform::FileLock::Acquire(c.lockedDir + "TALVO.LCK", std::chrono::milliseconds(0));
    ASSERT_TRUE(held.ok()) << held.error().message;
    program_->lockWait = std::chrono::milliseconds(100);
    EXPECT_EQ(Run({"/X", "/I:TALVOBBS"}), 1);
    const std::vector<std::string> lines = LogLines();
    ASSERT_EQ(lines.size(), 1u) << test::ReadAll(root_ / "KZVBAT.LOG");
    // The lock names the process that holds it: here the test's own.
    EXPECT_EQ(
        lines[0].rfind(
            "Another run of TALVO (process " + std::to_string(::getpid()) + ") is working in ", 0),
        0u)
        << lines[0];
    EXPECT_TRUE(fs::exists(packetDir_ + "TALVOBBS.QWK"));
    EXPECT_FALSE(platform::FileExists(tables));
    EXPECT_EQ(fs::current_path(), startDir_);
    // The home's leftovers are the other run's while it holds the home.
    EXPECT_EQ(fs::exists(root_ / "OTHERRUN.TMP"), c.homeHeld);
  }
}

// ---- Failures of a batch run: the exit code and the one line of the log -------------

// What is wrong when the batch run starts.
enum class Trouble {
  None,                // a good packet of the board
  NoPacket,            // nothing in the packet directory
  MissingPacket,       // the packet named is not there
  OtherBoardsPacket,   // the packet comes from another board
  WorkDirRefused,      // the work directory is the home directory
  TablesNotOpened,     // the tables file cannot be opened (a directory stands in its place)
  TablesUnrepairable,  // the tables are damaged and the repair cures nothing
  OtherBoardsBase,     // the base belongs to another board
  TextStoreShortened,  // the text store lost its second half after a first import
};

struct BatchCase {
  const char* name;
  Trouble trouble;
  const char* packet;  // the argument of /I:
  int exitCode;
  // How each line of the log starts: every report is one line, and no line is more.
  std::vector<std::string> logLines;
};

void PrintTo(const BatchCase& c, std::ostream* os) {
  *os << c.name;
}

class BatchFailures : public StartupImportTest, public ::testing::WithParamInterface<BatchCase> {
 protected:
  // A base made by a first batch run, then the trouble of the case.
  void Arrange(Trouble trouble) {
    const bool baseTrouble = trouble == Trouble::TablesNotOpened ||
                             trouble == Trouble::TablesUnrepairable ||
                             trouble == Trouble::OtherBoardsBase;
    if (trouble == Trouble::TextStoreShortened) {
      test::ZipPacketInto(home_ + "gen/", packetDir_, "TALVOBBS.QWK", PacketOptions{});
      ASSERT_EQ(Run({"/X", "/I:TALVOBBS"}), kExitOk);
      const std::string store = base::FilesOf(program_->settings).textStore;
      fs::resize_file(store, fs::file_size(store) / 2);
    }
    if (baseTrouble) {
      ASSERT_EQ(Run({"/X"}), kExitOk);
      // The base of the board needs no outside program, and a repair that cures nothing is
      // one that does nothing.
      program_->services.runShell = [](Program&, std::string_view, std::string_view, int) {};
    }
    const std::string tables = base::FilesOf(program_->settings).tables;
    PacketOptions options;
    switch (trouble) {
      case Trouble::None:
      case Trouble::MissingPacket:
      case Trouble::TextStoreShortened:
        test::ZipPacketInto(home_ + "gen/", packetDir_, "TALVOBBS.QWK", options);
        break;
      case Trouble::NoPacket:
        break;
      case Trouble::OtherBoardsPacket:
        options.boardId = "OTHERBBS";
        test::ZipPacketInto(home_ + "gen/", packetDir_, "TALVOBBS.QWK", options);
        break;
      case Trouble::WorkDirRefused: {
        settings_.WorkDir = home_;
        ASSERT_TRUE(config::WriteConfigFile(settings_, home_).ok());
        test::ZipPacketInto(home_ + "gen/", packetDir_, "TALVOBBS.QWK", options);
        break;
      }
      case Trouble::TablesNotOpened:
        fs::remove(tables);
        fs::create_directory(tables);
        break;
      case Trouble::TablesUnrepairable:
        test::WriteAll(tables, std::string(8192, '\xa5'));
        break;
      case Trouble::OtherBoardsBase: {
        auto opened = platform::TablesFile::Open(tables, base::BaseSchema());
        ASSERT_TRUE(opened.ok());
        auto master = opened->OpenTable(base::kMasterRec);
        ASSERT_TRUE(master.ok());
        ASSERT_TRUE(master->MoveFirst().ok());
        auto record = base::MasterRecord::FromRecord(*master->Retrieve());
        ASSERT_TRUE(record.ok());
        record->BBSNAME = "OTHERBBS";
        ASSERT_TRUE(master->Update(record->ToRecord()).ok());
        break;
      }
    }
    fs::remove(root_ / "KZVBAT.LOG");
  }
};

// Each failure is reported once, whole, on one line of the log (a box's "~" breaks as
// blanks), and the exit code tells the caller what failed. A base that failed takes no
// import: the packets wait for a run that can import them.
TEST_P(BatchFailures, EndWithTheirExitCodeAndOneLineEach) {
  const BatchCase& c = GetParam();
  ASSERT_NO_FATAL_FAILURE(Arrange(c.trouble));
  EXPECT_EQ(Run({"/X", std::string("/I:") + c.packet}), c.exitCode);

  const std::vector<std::string> lines = LogLines();
  ASSERT_EQ(lines.size(), c.logLines.size()) << test::ReadAll(root_ / "KZVBAT.LOG");
  for (std::size_t i = 0; i < lines.size(); ++i) {
    EXPECT_EQ(lines[i].rfind(c.logLines[i], 0), 0u) << lines[i];
    EXPECT_EQ(lines[i].find('~'), std::string::npos) << lines[i];
  }
}

const std::vector<std::string> kImportCounts = {
    "Records Read:", "Records Written:", "Duplicate Records:", "Records Excluded:",
    "Elapsed Time:"};

INSTANTIATE_TEST_SUITE_P(
    Batch, BatchFailures,
    ::testing::Values(
        BatchCase{"Imported", Trouble::None, "TALVOBBS", kExitOk, kImportCounts},
        BatchCase{"NoPacket", Trouble::NoPacket, "*", kExitOk, {"No QWK files found"}},
        BatchCase{"MissingPacket",
                  Trouble::MissingPacket,
                  "ELSEWHERE",
                  kExitImportFailed,
                  // The unarchiver's own reason comes first.
                  {"pkunzip: Archive not found: ",
                   "The packet could not be unpacked, or it holds no MESSAGES.DAT."}},
        BatchCase{"OtherBoardsPacket",
                  Trouble::OtherBoardsPacket,
                  "TALVOBBS",
                  kExitImportFailed,
                  {"This packet comes from another board than the message base."}},
        BatchCase{"WorkDirRefused",
                  Trouble::WorkDirRefused,
                  "TALVOBBS",
                  kExitImportFailed,
                  {"\"Work files in:\" names "}},
        BatchCase{"TablesNotOpened",
                  Trouble::TablesNotOpened,
                  "*",
                  kExitBaseFailed,
                  {"Message base error.. Error Number:  75 ("}},
        BatchCase{"TablesUnrepairable",
                  Trouble::TablesUnrepairable,
                  "*",
                  kExitBaseFailed,
                  {"Message base error.. Error Number:  88 ("}},
        BatchCase{"OtherBoardsBase",
                  Trouble::OtherBoardsBase,
                  "*",
                  kExitBaseFailed,
                  {"This message base belongs to another board. Check which configuration "
                   "file is in use."}},
        BatchCase{"TextStoreShortened",
                  Trouble::TextStoreShortened,
                  "TALVOBBS",
                  kExitBaseFailed,
                  {"The text store "}}),
    [](const ::testing::TestParamInfo<BatchCase>& info) { return info.param.name; });

}  // namespace
}  // namespace talvo::app
