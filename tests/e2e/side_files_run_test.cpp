// End-to-end: the side files of a packet shown from the main menu through the shipped
// list program. The board's news carries escape sequences besides its colours; the
// terminal keeps its title and shows the text. The pager is cat, so that what the list
// program wrote stays on the terminal's normal screen to be read back.
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <initializer_list>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <utility>
#include <vector>

#include "e2e/terminal_scenario.h"
#include "e2e/tmux_terminal.h"
#include "platform/process.h"

namespace talvo::e2e {
namespace {

namespace fs = std::filesystem;

const std::string kProgram = TALVO_E2E_PROGRAM;
const fs::path kShippedDir = TALVO_E2E_HOME_BUILD_DIR;
const std::string kMkdemo = TALVO_E2E_MKDEMO;
const std::string kMkpacket = TALVO_E2E_MKPACKET;

constexpr std::string_view kBoard = "DEMOBBS";

class SideFilesRunTest : public TerminalScenario {
 protected:
  SideFilesRunTest() : TerminalScenario("talvo-e2e-side-") {}

  // A demo home with the shipped files and a packet of the board holding side files.
  void LayOutHomeWithPacket(const std::vector<std::pair<std::string, std::string>>& sideFiles) {
    for (const fs::directory_entry& entry : fs::directory_iterator(kShippedDir)) {
      if (!entry.is_regular_file() || entry.path().filename() == "talvo") continue;
      fs::copy_file(entry.path(), home_ / entry.path().filename());
    }
    const ToolRun demo = RunTool(kMkdemo, {kMkdemo, home_.string()}, {});
    ASSERT_EQ(demo.exitCode, 0) << demo.output;
    const fs::path sides = dir_.path() / "sides";
    fs::create_directories(sides);
    const fs::path made = dir_.path() / "packet";
    std::vector<std::string> args = {kMkpacket,           "--zip",      "--board",
                                     std::string(kBoard), "--messages", "2"};
    for (const auto& [name, content] : sideFiles) {
      std::ofstream(sides / name, std::ios::binary) << content;
      args.push_back("--side-file");
      args.push_back((sides / name).string());
    }
    args.push_back(made.string());
    const ToolRun packet = RunTool(kMkpacket, args, {});
    ASSERT_EQ(packet.exitCode, 0) << packet.output;
    fs::copy_file(made / (std::string(kBoard) + ".QWK"), mail_ / (std::string(kBoard) + ".QWK"));
  }

  void StartProgram() {
    std::vector<std::string> env = platform::CurrentEnvironment();
    std::erase_if(env, [](const std::string& entry) {
      return entry.starts_with("TALVO_") || entry.starts_with("PAGER=");
    });
    env.push_back("TALVO_HOME=" + home_.string());
    env.emplace_back("TALVO_TEXT_STORE=plain");
    env.emplace_back("PAGER=cat");
    ASSERT_TRUE(terminal().Start(kProgram, {kProgram}, env));
    ASSERT_TRUE(terminal().WaitFor({"QWK Packets", "Other"}));
  }

  // Waits, with the bound of every wait, until the terminal's normal screen, where the
  // list program writes, holds all the texts.
  ::testing::AssertionResult NormalScreenShows(std::initializer_list<std::string_view> texts) {
    const auto deadline = std::chrono::steady_clock::now() + kWaitBound;
    std::string screen;
    for (;;) {
      screen = terminal().NormalScreen();
      bool all = true;
      for (const std::string_view text : texts) all = all && screen.find(text) != std::string::npos;
      if (all) return ::testing::AssertionSuccess();
      if (std::chrono::steady_clock::now() > deadline) {
        return ::testing::AssertionFailure() << "the normal screen never showed the texts:\n"
                                             << screen;
      }
      std::this_thread::sleep_for(kPollEvery);
    }
  }

  // "x": whatever the exit sequence asks is answered so that nothing is made or deleted.
  void Leave() {
    ASSERT_TRUE(terminal().Press("x"));
    for (int step = 0; step < 4; ++step) {
      const bool asked = terminal().WaitUntil(
          [](const std::string& screen) {
            return screen.find("(y/N)") != std::string::npos ||
                   screen.find("QWK Packets") == std::string::npos;
          },
          "a question of the exit sequence or the end");
      if (!asked) break;
      const std::string screen = terminal().LastScreen();
      if (screen.find("(y/N)") != std::string::npos) {
        ASSERT_TRUE(terminal().Press("n"));
      } else {
        break;
      }
    }
    const std::optional<int> code = terminal().WaitForExit();
    ASSERT_TRUE(code.has_value()) << terminal().LastScreen();
    EXPECT_EQ(*code, 0);
  }

  fs::path mail_ = home_ / "Mail";
};

// "v" takes the news out of the one packet and shows it; its colours stay and its window
// title and screen clearing do not reach the terminal. "b" offers the bulletins of the
// packet and shows the one chosen.
TEST_F(SideFilesRunTest, NewsAndABulletinAreShownThroughTheListProgram) {
  ASSERT_NO_FATAL_FAILURE(LayOutHomeWithPacket(
      {{"BBSNEWS",
        "\x1b[1;33mWelcome to the board\x1b[0m\r\n\x1b]0;owned\a\x1b[2J\x1b[HNews line two\r\n"},
       {"BLT-1", "Bulletin number one\r\n"},
       {"BLT-2", "Bulletin number two\r\n"}}));
  ASSERT_NO_FATAL_FAILURE(StartProgram());
  const std::string title = terminal().Title();

  ASSERT_TRUE(terminal().Press("v"));
  ASSERT_TRUE(NormalScreenShows({"Welcome to the board", "News line two"}));
  EXPECT_EQ(terminal().Title(), title);
  ASSERT_TRUE(terminal().WaitFor({"QWK Packets", "Other"}));

  ASSERT_TRUE(terminal().Press("b"));
  ASSERT_TRUE(terminal().WaitFor({"Files", "BLT-1", "BLT-2"}));
  ASSERT_TRUE(terminal().Press("Down"));
  ASSERT_TRUE(terminal().Press("Enter"));
  ASSERT_TRUE(NormalScreenShows({"Bulletin number two"}));
  ASSERT_TRUE(terminal().WaitFor({"QWK Packets", "Other"}));

  ASSERT_NO_FATAL_FAILURE(Leave());
}

}  // namespace
}  // namespace talvo::e2e
