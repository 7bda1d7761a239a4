// A whole program run in a home directory of its own, on the headless console, with the
// later parts and the outside services replaced by recorders.
#pragma once

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "app/program.h"
#include "app/seams.h"
#include "support/ui_fixture.h"

namespace talvo::test {

// ---- A program run ----------------------------------------------------------------------

// A program in a home directory of the test's own that holds the shipped strings file, on
// the headless console. The configuration form, the shell and the later parts that every
// such test replaces only record their calls; the services and seams whose stand-ins differ
// from test file to test file are set by the test's own SetUp. The current directory, which
// a run changes, is put back afterwards.
class ProgramFixture : public ::testing::Test {
 protected:
  explicit ProgramFixture(std::string_view dirPrefix) : temp_(dirPrefix) {}

  void SetUp() override {
    std::filesystem::copy_file(BuiltStringsFile(), root_ / "KZVSTRNG.DAT");
    startDir_ = std::filesystem::current_path();

    program_ = std::make_unique<app::Program>(
        app::ProgramSetup{console_, tunes_, platform::StackBase::Record(), home_, &clock_});
    app::Services& services = program_->services;
    services.configurationScreen = [this](app::Program&) { Record("config"); };
    services.runShell = [this](app::Program&, std::string_view, std::string_view command,
                               int mode) {
      Record("shell " + std::string(command) + " " + std::to_string(mode));
    };
    app::Seams& seams = program_->seams;
    seams.loadConferenceList = [this](app::Program& p) {
      p.conferences.SetConferenceCount(conferences_);
    };
    seams.importFlow = [this](app::Program&, const std::string&) { Record("importFlow"); };
    seams.composeNewMessage = [this](app::Program&) { Record("compose"); };
    seams.exportReplies = [this](app::Program&) { Record("export"); };
    seams.exportRepliesOnLeaving = [this](app::Program&) { Record("export on leaving"); };
    seams.repliesWaiting = [this](app::Program&) { return repliesWaiting_; };
    seams.baseMaintenance = [this](app::Program&) { Record("maintenance"); };
  }
  void TearDown() override {
    program_.reset();
    std::filesystem::current_path(startDir_);
  }

  void Record(std::string event) { events_.push_back(std::move(event)); }
  int Count(std::string_view event) const {
    return static_cast<int>(std::count(events_.begin(), events_.end(), event));
  }

  // The program started with these arguments after its name.
  int Run(const std::vector<std::string>& args = {}) {
    std::vector<const char*> argv = {"talvo"};
    for (const auto& arg : args) argv.push_back(arg.c_str());
    return app::ProgramMain(*program_, static_cast<int>(argv.size()), argv.data());
  }

  TempDir temp_;
  std::filesystem::path root_ = temp_.path();
  std::string home_ = temp_.Dir();
  std::filesystem::path startDir_;
  // A run whose script ran out far too often has lost its way; the limit ends it.
  platform::HeadlessConsole console_{20};
  platform::TunePlayer tunes_{console_, platform::SoundMode::Silent};
  core::FixedWallClock clock_{kFixedNow};
  std::unique_ptr<app::Program> program_;
  std::vector<std::string> events_;
  int conferences_ = 0;          // what the conference list stand-in gives
  bool repliesWaiting_ = false;  // whether replies wait for the upload packet on leaving
};

}  // namespace talvo::test
