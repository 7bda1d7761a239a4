// The start-up import of a whole program run without a terminal: counts in the batch log,
// duplicates on a second run, and a missing packet.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "app/program.h"
#include "app/seams.h"
#include "config/config_file.h"
#include "config/settings.h"
#include "import/packet_writer.h"
#include "platform/archive.h"
#include "platform/dosfiles.h"
#include "platform/file_lock.h"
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

TEST_F(StartupImportTest, MissingPacketIsLogged) {
  test::ZipPacketInto(home_ + "gen/", packetDir_, "TALVOBBS.QWK", PacketOptions{});
  // The run did not do what it was asked: a scheduler sees it in the exit code.
  EXPECT_EQ(Run({"/X", "/I:ELSEWHERE"}), 1);
  EXPECT_EQ(LogLines(), std::vector<std::string>{
                            "The packet could not be unpacked, or it holds no MESSAGES.DAT."});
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
    EXPECT_EQ(lines[0].rfind("Another run of TALVO is working in ", 0), 0u) << lines[0];
    EXPECT_TRUE(fs::exists(packetDir_ + "TALVOBBS.QWK"));
    EXPECT_FALSE(platform::FileExists(tables));
    EXPECT_EQ(fs::current_path(), startDir_);
    // The home's leftovers are the other run's while it holds the home.
    EXPECT_EQ(fs::exists(root_ / "OTHERRUN.TMP"), c.homeHeld);
  }
}

}  // namespace
}  // namespace talvo::app
