// What "talvo --help" and "talvo --version" print: the command line, the switches, the
// environment variables and the exit codes. Both are answered before anything else
// happens, so that asking never makes a home directory, a log or a lock file.
#pragma once

#include <span>
#include <string>
#include <string_view>

namespace talvo::app {

// What the arguments ask for before any run: an argument "--help" (or "-h") anywhere asks
// for the help, "--version" for the version; the help wins when both are there.
enum class UsageRequest { Run, Help, Version };
UsageRequest UsageRequestOf(int argc, const char* const* argv);

// One exit code as the help and the manual page list it.
struct ExitCodeLine {
  int code;
  std::string_view meaning;
};
// The exit codes, from the constants the program ends with (program.h); the one place the
// help takes them from.
std::span<const ExitCodeLine> ExitCodeLines();

// The text of "talvo --help", UTF-8, lines of at most 80 columns.
std::string HelpText();
// The text of "talvo --version": the program's name and version, UTF-8.
std::string VersionText();

}  // namespace talvo::app
