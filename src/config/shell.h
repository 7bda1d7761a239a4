// Running an external program or the user's own shell: the screen is handed back to the
// terminal, the command goes through the command interpreter, and afterwards the program
// takes the terminal and its current directory back.
#pragma once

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
};

// The line shown when a command runs without swapping.
inline constexpr std::string_view kNoSwapLine = "... Shelled out - no swapping ...";

// Runs command (empty: the user's interactive shell) and waits for it. mode is 0 to swap
// when the settings allow it, 1 never to swap, 4 always to swap; a leading "/NS" on the
// command means 1. There is nothing to swap here: every child is a separate process, and
// the only trace of the mode is the "no swapping" line shown for mode 1. On return
// command is empty and mode holds the mode used. label names the caller; it only ever
// went into the log of failed swaps, which cannot happen here. Returns the child's exit code, which
// callers do not rely on: they look for the files the program should have produced.
int RunShell(core::Ui& ui, const ShellContext& ctx, std::string_view label, std::string& command,
             int& mode);

}  // namespace talvo::config
