// End-to-end runs of the built program in a terminal, beginning with the first start on
// an empty home. Each test has a home directory and a tmux server of its own.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <vector>

#include "e2e/tmux_terminal.h"
#include "platform/process.h"

namespace talvo::e2e {
namespace {

namespace fs = std::filesystem;

const std::string kProgram = TALVO_E2E_PROGRAM;

// ---- The fixture ----------------------------------------------------------------------

enum class TextStore { Ask, Plain };

class ProgramRunTest : public ::testing::Test {
 protected:
  void SetUp() override {
    const auto tmux = FindOnPath("tmux");
    if (!tmux) {
      GTEST_SKIP() << "tmux is not installed: the end-to-end tests run the program in it";
    }
    terminal_.emplace(*tmux, dir_.path());
    fs::create_directories(home_);
  }

  TmuxTerminal& terminal() { return *terminal_; }

  // The program's environment: ours, with the home directory set and every other setting
  // of the program left at its default, so that the caller's own settings never leak in.
  std::vector<std::string> ProgramEnvironment(TextStore textStore) const {
    std::vector<std::string> env = platform::CurrentEnvironment();
    std::erase_if(env, [](const std::string& entry) { return entry.starts_with("TALVO_"); });
    env.push_back("TALVO_HOME=" + home_.string());
    if (textStore == TextStore::Plain) env.emplace_back("TALVO_TEXT_STORE=plain");
    return env;
  }

  void StartProgram(TextStore textStore) {
    ASSERT_TRUE(terminal().Start(kProgram, {kProgram}, ProgramEnvironment(textStore)));
  }

  void AtMainMenu() { ASSERT_TRUE(terminal().WaitFor({"QWK Packets", "Other"})); }

  void ExpectExitCodeZero() {
    const std::optional<int> code = terminal().WaitForExit();
    ASSERT_TRUE(code.has_value()) << "the program did not end; its screen:\n"
                                  << terminal().LastScreen();
    EXPECT_EQ(*code, 0) << "its last screen:\n" << terminal().LastScreen();
  }

  ScratchDir dir_{"talvo-e2e-"};
  fs::path home_ = dir_.path() / "home";
  fs::path mail_ = home_ / "Mail";
  fs::path tables_ = mail_ / "MAILFILE.HDR";
  std::optional<TmuxTerminal> terminal_;  // declared last: its server ends before dir_ goes
};

// ---- First start ----------------------------------------------------------------------

// An empty home: the shipped texts come from beside the program, the form opens after the
// welcome box, the first directory typed becomes the home of all of them, the new base
// asks how to store its texts, and the main menu shows the packets menu. Esc asks before
// leaving and "n" stays; "x" then leaves at once.
TEST_F(ProgramRunTest, NewUserFillsInTheFormAndReachesTheMainMenu) {
  ASSERT_NO_FATAL_FAILURE(StartProgram(TextStore::Ask));
  ASSERT_TRUE(terminal().WaitFor({"No configuration file was found", "Press any key"}));
  ASSERT_TRUE(terminal().Press("Space"));
  ASSERT_TRUE(terminal().WaitFor({"MAILFILE.CFG", "Base files in:", "Work files in:"}));
  // A relative directory is taken from the home directory, the program's current one.
  ASSERT_TRUE(terminal().Type("Mail"));
  ASSERT_TRUE(terminal().Press("Enter"));  // the field
  ASSERT_TRUE(terminal().Press("Enter"));  // the form: saved
  ASSERT_TRUE(terminal().WaitFor({"Store the message texts of the new base compressed?"}));
  ASSERT_TRUE(terminal().Press("n"));
  ASSERT_NO_FATAL_FAILURE(AtMainMenu());
  EXPECT_EQ(terminal().LastScreen().find("Message Base"), std::string::npos)
      << "a base without conferences offers nothing to read";

  EXPECT_TRUE(fs::is_regular_file(home_ / "MAILFILE.CFG"));
  EXPECT_TRUE(fs::is_regular_file(tables_));
  EXPECT_TRUE(fs::is_directory(mail_ / "Scratch"));
  std::ifstream textStore(mail_ / "MAILFILE.FIL", std::ios::binary);
  std::string header(256, '\0');
  ASSERT_TRUE(textStore.read(header.data(), 256)) << "no text store in " << mail_;
  EXPECT_EQ(header.find(" - Compressed"), std::string::npos) << "answered \"n\": plain texts";

  ASSERT_TRUE(terminal().Press("Escape"));
  ASSERT_TRUE(terminal().WaitFor({"Do you want to leave TALVO? (Y/n)"}));
  ASSERT_TRUE(terminal().Press("n"));
  ASSERT_TRUE(terminal().WaitForGone("Do you want to leave", {"QWK Packets", "Other"}));
  ASSERT_TRUE(terminal().Press("x"));
  ExpectExitCodeZero();
}

}  // namespace
}  // namespace talvo::e2e
