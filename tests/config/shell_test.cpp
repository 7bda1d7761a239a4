// RunShell on the headless console: the shell-out lines and their colours, the modes, the
// user's shell with its prompt, the command's case kept, and the program's directory and
// keyboard put back afterwards.
#include "config/shell.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <optional>
#include <string>

#include "config/settings.h"
#include "core/ui.h"
#include "support/ui_fixture.h"

namespace talvo::config {
namespace {

namespace fs = std::filesystem;

// A Linux shell is left with "exit"; "EXIT" only gets "command not found".
constexpr std::string_view kShellingOut = "Shelling out of TALVO. Type 'exit' to return to TALVO.";

using test::ReadAll;
using test::WriteScript;

class ShellTest : public test::UiFixture<> {
 protected:
  void SetUp() override {
    fs::create_directories(root + "home");
    ctx.HomeDir = root + "home/";
    ctx.Options = kDefaultOptions;
    ctx.WorkDir = root + "work/";
    // Something on the screen that the call has to clear away.
    ui.screen().SetColor(14, 4);
    ui.screen().Print(1, 1, "old screen");
  }
  void TearDown() override {
    for (const auto& [name, value] : savedEnv_) {
      if (value) {
        setenv(name.c_str(), value->c_str(), 1);
      } else {
        unsetenv(name.c_str());
      }
    }
  }

  // Sets a variable of our own environment until the end of the test.
  void SetEnv(const std::string& name, const std::string& value) {
    if (!savedEnv_.count(name)) {
      const char* old = std::getenv(name.c_str());
      savedEnv_[name] = old ? std::optional<std::string>(old) : std::nullopt;
    }
    setenv(name.c_str(), value.c_str(), 1);
  }

  int Run(std::string command, int mode = 0) {
    const int code = RunShell(ui, ctx, "", command, mode);
    EXPECT_EQ(command, "");
    modeOut = mode;
    return code;
  }

  // The shell-out lines always stand on blue.
  void ExpectColours(int row, int from, int to, int fore) const {
    UiFixture::ExpectColours(row, from, to, fore, 1);
  }

  test::TempDir temp_{"shell_"};
  std::string root = temp_.Dir();
  std::map<std::string, std::optional<std::string>> savedEnv_;
  ShellContext ctx;
  int modeOut = -1;
};

struct ModeCase {
  const char* name;
  const char* command;
  bool swapAllowed;  // option bit 2
  int modeIn;
  bool noSwapLine;
  int modeOut;
};

class ShellModeTest : public ShellTest, public ::testing::WithParamInterface<ModeCase> {};

TEST_P(ShellModeTest, ShowsTheNoSwappingLineWhenNotSwapping) {
  const ModeCase& c = GetParam();
  if (!c.swapAllowed) ctx.Options &= ~OptionValue(kSwapForShell);
  Run(c.command, c.modeIn);

  EXPECT_EQ(modeOut, c.modeOut);
  EXPECT_EQ(Row(1), c.noSwapLine ? std::string(kNoSwapLine) : "");
  if (c.noSwapLine) ExpectColours(1, 1, static_cast<int>(kNoSwapLine.size()), 7);
  // The screen was cleared in blue.
  for (int col = 1; col <= 80; ++col) EXPECT_EQ(screen().CellAt(25, col).back, 1);
  EXPECT_EQ(screen().Fore(), 15);
  EXPECT_EQ(screen().WindowTop(), 1);
  EXPECT_EQ(screen().WindowBottom(), 25);
  EXPECT_FALSE(screen().CursorVisible());
}

INSTANTIATE_TEST_SUITE_P(
    Shell, ShellModeTest,
    ::testing::Values(ModeCase{"NsPrefix", "/ns echo", true, 0, true, 1},
                      ModeCase{"NsPrefixUpperWithBlanks", "  /NS   rem  ", true, 0, true, 1},
                      ModeCase{"SwapAllowed", "rem", true, 0, false, 0},
                      ModeCase{"NeverSwap", "rem", true, 1, true, 1},
                      ModeCase{"SwapOptionClear", "rem", false, 0, true, 1},
                      ModeCase{"AlwaysSwapDespiteOption", "rem", false, 4, false, 0},
                      ModeCase{"AlwaysSwap", "rem", true, 4, false, 0}),
    [](const auto& info) { return std::string(info.param.name); });

// Switch words stand alone between blanks; the same letters inside a path are part of
// the path.
TEST(SwitchWords, AreWholeWordsWithoutCase) {
  struct Case {
    const char* command;
    const char* word;
    std::size_t at;
  };
  constexpr std::size_t kNone = std::string_view::npos;
  const Case cases[] = {
      {"/NS pkunzip -o", "/NS", 0},         {"/ns pkunzip -o", "/NS", 0},
      {"  /Ns\tunzip", "/NS", 2},           {"/NS", "/NS", 0},
      {"/nsbin/unzip -o", "/NS", kNone},    {"/NSpkunzip", "/NS", kNone},
      {"unzip -d /ns/x", "/NS", kNone},     {"unzip /NS", "/NS", 6},
      {"EDITOR.BAT /TMP", "/TMP", 11},      {"vi /tmp", "/TMP", 3},
      {"vi /tmp/notes.txt", "/TMP", kNone}, {"vi -c /tmp/x /TMP --", "/TMP", 13},
      {"/tmpedit", "/TMP", kNone},          {"", "/TMP", kNone},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(FindSwitchWord(c.command, c.word), c.at) << c.command;
  }
}

// Only a first word "/NS" asks for no swapping; the rest of the command keeps its case.
TEST(SwitchWords, NoSwapSwitchIsCutFromTheFront) {
  struct Case {
    const char* command;
    const char* rest;
    bool noSwap;
  };
  const Case cases[] = {
      {"/NS pkunzip -o", "pkunzip -o", true},
      {" /ns  Unzip -O ", "Unzip -O", true},
      {"/NS", "", true},
      {"/nsbin/unzip -o", "/nsbin/unzip -o", false},
      {"unzip /NS", "unzip /NS", false},
      {"  nano -w  ", "nano -w", false},
  };
  for (const Case& c : cases) {
    const SwitchedCommand switched = CutNoSwapSwitch(c.command);
    EXPECT_EQ(switched.command, c.rest) << c.command;
    EXPECT_EQ(switched.noSwap, c.noSwap) << c.command;
  }
}

TEST_F(ShellTest, EmptyCommandRunsTheUsersShellAfterTheShellingOutLine) {
  const std::string shell = root + "fake shell";
  WriteScript(shell, "#!/bin/sh\nprintf '%s|%s' \"$PS1\" \"$PROMPT\" > '" + root + "prompt.txt'\n");
  SetEnv("SHELL", shell);
  SetEnv("PS1", "old> ");
  SetEnv("PROMPT", "$P$G");

  Run("", 1);

  EXPECT_EQ(Row(1), kShellingOut);
  ExpectColours(1, 1, 29, 7);    // "Shelling out of TALVO. Type '"
  ExpectColours(1, 30, 33, 15);  // "exit"
  ExpectColours(1, 34, static_cast<int>(kShellingOut.size()), 7);
  EXPECT_EQ(Row(2), kNoSwapLine);
  EXPECT_EQ(ReadAll(root + "prompt.txt"), "TALVO_Shell\nold> |TALVO_Shell\n$P$G");
}

TEST_F(ShellTest, EmptyCommandWithSwappingShowsOnlyTheShellingOutLine) {
  const std::string shell = root + "sh";
  WriteScript(shell, "#!/bin/sh\ntouch '" + root + "ran'\n");
  SetEnv("SHELL", shell);

  Run("   ");

  EXPECT_TRUE(fs::exists(root + "ran"));
  EXPECT_EQ(Row(1), kShellingOut);
  EXPECT_EQ(Row(2), "");
}

TEST_F(ShellTest, CommandKeepsItsCaseAndIsFoundInTheHomeDirectory) {
  WriteScript(ctx.HomeDir + "recorder",
              "#!/bin/sh\nprintf '%s\\n' \"$@\" > '" + root + "args.txt'\nexit 6\n");
  EXPECT_EQ(Run("/ns Recorder /home/Ann/Packets/ab.qwk -O"), 6);
  EXPECT_EQ(ReadAll(root + "args.txt"), "/home/Ann/Packets/ab.qwk\n-O\n");
}

TEST_F(ShellTest, DirectoryIsRestoredAfterTheChildMoved) {
  fs::create_directories(root + "elsewhere");
  WriteScript(root + "where", "#!/bin/sh\npwd > '" + root + "where.txt'\n");
  std::ofstream(root + "move.bat") << "@ECHO OFF\nCD " << root << "elsewhere\n"
                                   << root << "where\n";
  const fs::path before = fs::current_path();

  Run(root + "move.bat");

  EXPECT_EQ(ReadAll(root + "where.txt"), root + "elsewhere\n");
  EXPECT_EQ(fs::current_path(), before);
}

TEST_F(ShellTest, MissingProgramIsNotAFailureOfTheCall) {
  EXPECT_NE(Run("NoSuchProgramAnywhere x"), 0);
  EXPECT_FALSE(screen().CursorVisible());
}

struct KeysCase {
  int queued;
  std::size_t left;
};

class ShellKeysTest : public ShellTest, public ::testing::WithParamInterface<KeysCase> {};

// Up to ten keys are dropped before the child runs and up to ten after it.
TEST_P(ShellKeysTest, WaitingKeysAreDiscarded) {
  for (int i = 0; i < GetParam().queued; ++i) console.PushKey("x");
  Run("rem");
  EXPECT_EQ(console.PendingKeys(), GetParam().left);
}

INSTANTIATE_TEST_SUITE_P(Shell, ShellKeysTest,
                         ::testing::Values(KeysCase{3, 0}, KeysCase{20, 0}, KeysCase{25, 5}));

}  // namespace
}  // namespace talvo::config
