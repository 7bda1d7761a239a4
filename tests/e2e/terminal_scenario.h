// The fixture of a scenario that runs the program in a terminal of its own: a scratch
// directory with the home directory in it, and a tmux server on a private socket. The
// scenario is skipped where tmux is missing.
#pragma once

#include <gtest/gtest.h>

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "e2e/tmux_terminal.h"

namespace talvo::e2e {

class TerminalScenario : public ::testing::Test {
 protected:
  explicit TerminalScenario(std::string_view scratchPrefix) : dir_(scratchPrefix) {}

  // A scenario with more to lay out calls this first and stops when IsSkipped().
  void SetUp() override {
    tmux_ = FindOnPath("tmux");
    if (!tmux_) GTEST_SKIP() << "tmux is not installed: the end-to-end tests run the program in it";
    terminal_.emplace(*tmux_, dir_.path());
    std::filesystem::create_directories(home_);
  }

  TmuxTerminal& terminal() { return *terminal_; }

  ScratchDir dir_;
  std::filesystem::path home_ = dir_.path() / "home";
  std::optional<std::string> tmux_;
  std::optional<TmuxTerminal> terminal_;  // declared last: its server ends before dir_ goes
};

}  // namespace talvo::e2e
