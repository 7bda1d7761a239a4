// The talvo program: answers --help and --version, or sets up the console and the tune
// player, runs the program and hands its exit code back. A failure nobody caught still
// leaves the terminal as it was found.
#include <charconv>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <memory>
#include <string>

#include "app/program.h"
#include "app/usage.h"
#include "platform/memory.h"
#include "platform/music.h"
#include "platform/terminal.h"

namespace {

// TALVO_LOCK_WAIT, in milliseconds, replaces the wait for another run on the same files;
// the end-to-end tests shorten it. Anything but a plain number leaves the default.
std::chrono::milliseconds LockWaitFromEnvironment() {
  const char* text = std::getenv("TALVO_LOCK_WAIT");
  int value = 0;
  if (text != nullptr) {
    const char* end = text + std::strlen(text);
    const auto [stop, err] = std::from_chars(text, end, value);
    if (err == std::errc() && stop == end && value >= 0) return std::chrono::milliseconds(value);
  }
  return talvo::app::kDefaultLockWait;
}

}  // namespace

int main(int argc, char** argv) {
  using namespace talvo;
  // Asked before anything is set up: the help and the version touch no file.
  if (const app::UsageRequest request = app::UsageRequestOf(argc, argv);
      request != app::UsageRequest::Run) {
    const std::string text =
        request == app::UsageRequest::Help ? app::HelpText() : app::VersionText();
    return std::fputs(text.c_str(), stdout) >= 0 && std::fflush(stdout) == 0 ? app::kExitOk
                                                                             : app::kExitStopped;
  }
  const platform::StackBase stackBase = platform::StackBase::Record();
  try {
    // Declared inside the try block so that the console, and with it the terminal's
    // normal mode, is restored before any message is printed below.
    std::unique_ptr<platform::Console> console = platform::MakeConsole();
    platform::TunePlayer tunes(*console, platform::SoundModeFromEnvironment());
    app::ProgramSetup setup{*console, tunes, stackBase, {}};
    setup.lockWait = LockWaitFromEnvironment();
    app::Program program(setup);
    return app::ProgramMain(program, argc, argv);
  } catch (const std::exception& failure) {
    std::fprintf(stderr, "talvo: stopped by an unexpected error: %s\n", failure.what());
  } catch (...) {
    std::fprintf(stderr, "talvo: stopped by an unexpected error.\n");
  }
  return app::kExitStopped;
}
