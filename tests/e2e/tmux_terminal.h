// The built program in a terminal of its own: an 80 x 25 tmux window on a tmux server of
// the test's own (a private socket), keys sent with send-keys, the screen read back with
// capture-pane. Waits poll the screen with a bound; nothing waits by sleeping alone.
#pragma once

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <functional>
#include <initializer_list>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace talvo::e2e {

// A directory made afresh for one test and removed with everything in it afterwards.
// The name holds the process id and a running number, so runs side by side never meet.
class ScratchDir {
 public:
  explicit ScratchDir(std::string_view prefix);
  ~ScratchDir();
  ScratchDir(const ScratchDir&) = delete;
  ScratchDir& operator=(const ScratchDir&) = delete;

  const std::filesystem::path& path() const { return path_; }

 private:
  std::filesystem::path path_;
};

// What a helper program printed (standard output and error together) and its exit code.
struct ToolRun {
  int exitCode = -1;
  std::string output;
};

// Runs a program from an argument vector (args[0] included) with the given environment
// ("NAME=value" entries) and waits for it, in the given working directory (empty: ours).
// A program that cannot be started gives 127 and the reason as its output.
ToolRun RunTool(const std::string& program, const std::vector<std::string>& args,
                const std::vector<std::string>& environment, const std::string& directory = {});

// A program found in the directories of our PATH.
std::optional<std::string> FindOnPath(std::string_view name);

// The screen is polled this often while a wait lasts.
inline constexpr std::chrono::milliseconds kPollEvery{50};
// How long any one wait may last. Generous: a sanitizer build on two busy cores starts
// and imports many times slower than a release build.
inline constexpr std::chrono::seconds kWaitBound{60};

class TmuxTerminal {
 public:
  // tmux is the tmux program; its configuration file goes into dir, which the caller owns.
  TmuxTerminal(std::string tmux, const std::filesystem::path& dir);
  // Ends our tmux server, and with it the program if it still runs.
  ~TmuxTerminal();
  TmuxTerminal(const TmuxTerminal&) = delete;
  TmuxTerminal& operator=(const TmuxTerminal&) = delete;

  // Starts the program with its arguments (args[0] included) and this environment in
  // the terminal, on a fresh server: an earlier run's server is ended first. The
  // program's exit code is kept in a file of dir when it ends.
  ::testing::AssertionResult Start(const std::string& program, const std::vector<std::string>& args,
                                   const std::vector<std::string>& environment);

  // Keys by tmux's names ("Enter", "Escape", "Space") or single characters.
  ::testing::AssertionResult Press(std::string_view key);
  // Text typed as it stands, character by character.
  ::testing::AssertionResult Type(std::string_view text);

  // The screen now: 25 lines of UTF-8 without trailing blanks.
  std::string Screen();
  // The screen as the last wait or Screen() saw it.
  const std::string& LastScreen() const { return lastScreen_; }
  // The normal screen while the program draws on the alternate one: what the programs it
  // handed the terminal to printed there.
  std::string NormalScreen();
  // The title the terminal was given (tmux's pane title; the host name until a program
  // sets one).
  std::string Title();
  // tmux's paste buffers, one line each: a program's write to the clipboard makes one.
  std::string PasteBuffers();

  // Waits until the screen satisfies the condition; the failure shows what was waited for
  // and the last screen.
  ::testing::AssertionResult WaitUntil(const std::function<bool(const std::string&)>& shows,
                                       std::string_view what);
  // Waits until every one of the texts is on the screen.
  ::testing::AssertionResult WaitFor(std::initializer_list<std::string_view> texts);
  // Waits until the text is gone from the screen and every one of the others is there.
  ::testing::AssertionResult WaitForGone(std::string_view gone,
                                         std::initializer_list<std::string_view> texts);

  // Waits for the program to end and gives its exit code (128 + the signal number when a
  // signal ended it); nothing when it did not end within the bound.
  std::optional<int> WaitForExit();

 private:
  ToolRun Tmux(const std::vector<std::string>& commandArgs,
               const std::vector<std::string>& environment = {});
  // Ends our server, when one was started, and removes its socket file.
  void EndServer();

  std::string tmux_;
  std::string socket_;
  std::string config_;
  std::string statusFile_;  // the program's exit code and a line end, once it ended
  std::string socketPath_;
  bool started_ = false;
  std::string lastScreen_;
};

}  // namespace talvo::e2e
