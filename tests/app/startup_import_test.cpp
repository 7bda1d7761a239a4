// The start-up import of a whole program run without a terminal: counts in the batch log,
// duplicates on a second run, and a missing packet.
#include <gtest/gtest.h>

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
  EXPECT_EQ(Run({"/X", "/I:ELSEWHERE"}), 0);
  EXPECT_EQ(LogLines(), std::vector<std::string>{
                            "The packet could not be unpacked, or it holds no MESSAGES.DAT."});
}

}  // namespace
}  // namespace talvo::app
