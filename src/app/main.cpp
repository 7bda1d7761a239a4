// The talvo program: sets up the console and the tune player, runs the program and hands
// its exit code back. A failure nobody caught still leaves the terminal as it was found.
#include <cstdio>
#include <exception>
#include <memory>

#include "app/program.h"
#include "platform/memory.h"
#include "platform/music.h"
#include "platform/terminal.h"

int main(int argc, char** argv) {
  using namespace talvo;
  const platform::StackBase stackBase = platform::StackBase::Record();
  try {
    // Declared inside the try block so that the console, and with it the terminal's
    // normal mode, is restored before any message is printed below.
    std::unique_ptr<platform::Console> console = platform::MakeConsole();
    platform::TunePlayer tunes(*console, platform::SoundModeFromEnvironment());
    app::Program program(app::ProgramSetup{*console, tunes, stackBase, {}});
    return app::ProgramMain(program, argc, argv);
  } catch (const std::exception& failure) {
    std::fprintf(stderr, "talvo: stopped by an unexpected error: %s\n", failure.what());
  } catch (...) {
    std::fprintf(stderr, "talvo: stopped by an unexpected error.\n");
  }
  return app::kExitStopped;
}
