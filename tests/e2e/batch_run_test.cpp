// End-to-end runs of the built program without a terminal, as a cron job starts it: a
// batch import ("/X /I:") with the home directory somewhere else than the program, so
// that the strings file and the helper programs come from the program's shipped files.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <thread>
#include <vector>

#include "e2e/tmux_terminal.h"
#include "platform/file_lock.h"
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

  // A demo home whose configuration names the board, with a packet of four messages in
  // its packet directory; the packet itself is kept in made for later copies.
  void MakeHomeWithPacket(const fs::path& made) {
    fs::create_directories(home_);
    const ToolRun demo = RunTool(kMkdemo, {kMkdemo, home_.string(), "DEMOBBS"}, {});
    ASSERT_EQ(demo.exitCode, 0) << demo.output;
    const ToolRun packet =
        RunTool(kMkpacket,
                {kMkpacket, "--zip", "--board", "DEMOBBS", "--messages", "4", made.string()}, {});
    ASSERT_EQ(packet.exitCode, 0) << packet.output;
    fs::copy_file(made / "DEMOBBS.QWK", mail_ / "DEMOBBS.QWK");
  }

  static std::size_t Occurrences(const std::string& text, const std::string& part) {
    std::size_t count = 0;
    for (auto at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) {
      ++count;
    }
    return count;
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

// A run that finds another on the same home waits a moment and stops: a non-zero exit, the
// reason in the batch log, and the packet untouched. Two imports started together import
// the packet once between them; the other run stops without losing it.
TEST_F(BatchRunTest, SecondRunOnTheSameHomeStopsAndNoPacketIsLost) {
  const fs::path made = dir_.path() / "packet";
  MakeHomeWithPacket(made);
  const std::string log = (home_ / "KZVBAT.LOG").string();
  {
    auto held =
        platform::FileLock::Acquire((home_ / "TALVO.LCK").string(), std::chrono::milliseconds(0));
    ASSERT_TRUE(held.ok()) << held.error().message;
    std::vector<std::string> env = ProgramEnvironment();
    env.emplace_back("TALVO_LOCK_WAIT=200");
    const ToolRun refused = RunTool(kProgram, {kProgram, "/X", "/I:DEMOBBS"}, env);
    EXPECT_NE(refused.exitCode, 0) << refused.output;
    EXPECT_NE(ReadAll(log).find("Another run of TALVO is working in"), std::string::npos)
        << ReadAll(log);
    EXPECT_TRUE(fs::exists(mail_ / "DEMOBBS.QWK"));
    EXPECT_EQ(ReadAll(log).find("Records Read"), std::string::npos);
  }

  ToolRun runs[2];
  {
    std::thread other([&] {
      runs[1] = RunTool(kProgram, {kProgram, "/X", "/I:DEMOBBS"}, ProgramEnvironment());
    });
    runs[0] = RunTool(kProgram, {kProgram, "/X", "/I:DEMOBBS"}, ProgramEnvironment());
    other.join();
  }
  // Whichever came second found the lock held, or found the packet gone into the history:
  // either way it failed, and said so.
  EXPECT_EQ((runs[0].exitCode == 0) + (runs[1].exitCode == 0), 1)
      << runs[0].exitCode << " " << runs[1].exitCode << "\n"
      << ReadAll(log);
  const std::string after = ReadAll(log);
  EXPECT_EQ(Occurrences(after, "Records Written:      12"), 1u) << after;
  EXPECT_EQ(Occurrences(after, "Records Written"), 1u) << after;
  EXPECT_FALSE(fs::exists(mail_ / "DEMOBBS.QWK"));
  EXPECT_TRUE(fs::exists(mail_ / "DEMOB01.QWK"));
  EXPECT_FALSE(fs::exists(mail_ / "DEMOB02.QWK"));
}

// A packet the unarchiver cannot read, with the message file of the packet before still
// in the work directory: nothing is imported, the packet stays, and the run fails.
TEST_F(BatchRunTest, CorruptPacketImportsNothingAndStaysInPlace) {
  const fs::path made = dir_.path() / "packet";
  MakeHomeWithPacket(made);
  const ToolRun first = RunTool(kProgram, {kProgram, "/X", "/I:DEMOBBS"}, ProgramEnvironment());
  ASSERT_EQ(first.exitCode, 0) << first.output;
  const std::string before = ReadAll(home_ / "KZVBAT.LOG");

  // The work directory still holds the first packet's MESSAGES.DAT when the next comes.
  fs::path work;
  for (const auto& entry : fs::recursive_directory_iterator(home_)) {
    if (entry.path().filename() == "MESSAGES.DAT") work = entry.path().parent_path();
  }
  ASSERT_FALSE(work.empty()) << "no MESSAGES.DAT left in a work directory";
  {
    std::ofstream corrupt(mail_ / "DEMOBBS.QWK", std::ios::binary);
    corrupt << "PK\x03\x04 the rest of this packet never arrived";
  }
  const ToolRun second = RunTool(kProgram, {kProgram, "/X", "/I:DEMOBBS"}, ProgramEnvironment());
  EXPECT_NE(second.exitCode, 0) << second.output;
  const std::string again = ReadAll(home_ / "KZVBAT.LOG").substr(before.size());
  EXPECT_NE(again.find("could not be unpacked"), std::string::npos) << again;
  EXPECT_EQ(again.find("Records Read"), std::string::npos) << again;
  EXPECT_TRUE(fs::exists(mail_ / "DEMOBBS.QWK"));
  EXPECT_TRUE(fs::exists(mail_ / "DEMOB01.QWK"));
  EXPECT_FALSE(fs::exists(mail_ / "DEMOB02.QWK"));
}

}  // namespace
}  // namespace talvo::e2e
