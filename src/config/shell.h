// Running an external program or the user's own shell: the screen is handed back to the
// terminal, the command goes through the command interpreter, and afterwards the program
// takes the terminal and its current directory back.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace talvo::core {
struct Ui;
}

namespace talvo::config {

// What RunShell needs of the run state and the settings.
struct ShellContext {
  std::string HomeDir;        // ends in "/"; searched for commands after the current directory
  std::uint32_t Options = 0;  // the settings' option bits (kSwapForShell)
  std::string WorkDir;
  std::string TextDir;
  std::string BaseDir;
  // Where the error output of a command goes (a batch run keeps it for its log).
  int errFd = 2;
};

// Where a switch word the program looks for in a configured command ("/NS", "/TMP")
// stands: a whole word between blanks or the ends, compared without case. The same
// letters inside a longer word, such as the path "/tmp/notes" or "/nsbin/unzip", are no
// switch. npos when the word is not there.
std::size_t FindSwitchWord(std::string_view command, std::string_view word);

// The switch word that makes a command run without swapping.
inline constexpr std::string_view kNoSwapSwitch = "/NS";

// A command whose first word may be the "/NS" switch (run without swapping): the command
// without the switch, trimmed, and whether the switch was there.
struct SwitchedCommand {
  std::string command;
  bool noSwap = false;
};
SwitchedCommand CutNoSwapSwitch(std::string_view command);

// The line shown when a command runs without swapping.
inline constexpr std::string_view kNoSwapLine = "... Shelled out - no swapping ...";

// Runs command (empty: the user's interactive shell) and waits for it. mode is 0 to swap
// when the settings allow it, 1 never to swap, 4 always to swap; a first word "/NS" of the
// command means 1. There is nothing to swap here: every child is a separate process, and
// the only trace of the mode is the "no swapping" line shown for mode 1. On return
// command is empty and mode holds the mode used. label names the caller; it only ever
// went into the log of failed swaps, which cannot happen here. Returns the child's exit code, which
// callers do not rely on: they look for the files the program should have produced.
int RunShell(core::Ui& ui, const ShellContext& ctx, std::string_view label, std::string& command,
             int& mode);

}  // namespace talvo::config
