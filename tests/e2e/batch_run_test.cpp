// End-to-end runs of the built program without a terminal, as a cron job starts it: a
// batch import ("/X /I:") with the home directory somewhere else than the program, so
// that the strings file and the helper programs come from the program's shipped files.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "e2e/tmux_terminal.h"
#include "platform/process.h"

namespace talvo::e2e {
namespace {

namespace fs = std::filesystem;

const std::string kProgram = TALVO_E2E_PROGRAM;
const std::string kMkdemo = TALVO_E2E_MKDEMO;
const std::string kMkpacket = TALVO_E2E_MKPACKET;

std::string ReadAll(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

class BatchRunTest : public ::testing::Test {
 protected:
  // The program's environment: ours, with the home directory set and every other setting
  // of the program left at its default.
  std::vector<std::string> ProgramEnvironment() const {
    std::vector<std::string> env = platform::CurrentEnvironment();
    std::erase_if(env, [](const std::string& entry) { return entry.starts_with("TALVO_"); });
    env.push_back("TALVO_HOME=" + home_.string());
    env.emplace_back("TALVO_TEXT_STORE=plain");
    return env;
  }

  ScratchDir dir_{"talvo-e2e-batch-"};
  fs::path home_ = dir_.path() / "home";
  fs::path mail_ = home_ / "Mail";
};

// A home that holds nothing but the user's configuration: the unarchiver is found among
// the shipped files, the import writes its counts to the batch log, and the run ends with
// exit code 0. The same packet again finds every message a duplicate.
TEST_F(BatchRunTest, ImportWithTheHomeAwayFromTheProgramFindsTheShippedHelpers) {
  fs::create_directories(home_);
  // The configuration names the board already: a batch run never asks for it.
  const ToolRun demo = RunTool(kMkdemo, {kMkdemo, home_.string(), "DEMOBBS"}, {});
  ASSERT_EQ(demo.exitCode, 0) << demo.output;
  for (const char* shipped : {"pkunzip", "KZVSTRNG.DAT", "EDITOR.BAT", "isamrepr"}) {
    ASSERT_FALSE(fs::exists(home_ / shipped)) << shipped << " must come from the program";
  }
  const fs::path made = dir_.path() / "packet";
  const ToolRun packet = RunTool(
      kMkpacket, {kMkpacket, "--zip", "--board", "DEMOBBS", "--messages", "4", made.string()}, {});
  ASSERT_EQ(packet.exitCode, 0) << packet.output;
  fs::copy_file(made / "DEMOBBS.QWK", mail_ / "DEMOBBS.QWK");

  const ToolRun first = RunTool(kProgram, {kProgram, "/X", "/I:DEMOBBS"}, ProgramEnvironment());
  EXPECT_EQ(first.exitCode, 0) << first.output;
  const std::string log = ReadAll(home_ / "KZVBAT.LOG");
  EXPECT_NE(log.find("Records Written:      12"), std::string::npos) << log;
  EXPECT_EQ(log.find("Bad command"), std::string::npos) << log;

  // The packet went into the numbered history; the same packet downloaded again.
  fs::copy_file(made / "DEMOBBS.QWK", mail_ / "DEMOBBS.QWK");
  const ToolRun second = RunTool(kProgram, {kProgram, "/X", "/I:DEMOBBS"}, ProgramEnvironment());
  EXPECT_EQ(second.exitCode, 0) << second.output;
  const std::string again = ReadAll(home_ / "KZVBAT.LOG").substr(log.size());
  EXPECT_NE(again.find("Duplicate Records:    12"), std::string::npos) << again;
}

}  // namespace
}  // namespace talvo::e2e
