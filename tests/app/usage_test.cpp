// "talvo --help" and "--version": which arguments ask for them, and the help's shape (a
// terminal of 80 columns, every exit code the program ends with).
#include "app/usage.h"

#include <gtest/gtest.h>

#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "app/program.h"

namespace talvo::app {
namespace {

TEST(UsageTest, TheArgumentsTellWhetherToRunOrToAnswer) {
  struct Case {
    std::vector<const char*> args;  // after the program's name
    UsageRequest expected;
  };
  const std::vector<Case> cases = {
      {{}, UsageRequest::Run},
      {{"/X", "/I:DEMOBBS"}, UsageRequest::Run},
      // The program's own help topic at start-up, then a normal run.
      {{"?"}, UsageRequest::Run},
      {{"--help"}, UsageRequest::Help},
      {{"-h"}, UsageRequest::Help},
      {{"/X", "--help"}, UsageRequest::Help},
      {{"--version"}, UsageRequest::Version},
      {{"/CONFIG", "--version"}, UsageRequest::Version},
      {{"--version", "--help"}, UsageRequest::Help},
      {{"--help", "--version"}, UsageRequest::Help},
      // Only the whole word counts: a configuration file may be named anything.
      {{"/F:--help"}, UsageRequest::Run},
      {{"--versions"}, UsageRequest::Run},
  };
  for (const Case& c : cases) {
    std::vector<const char*> argv = {"talvo"};
    argv.insert(argv.end(), c.args.begin(), c.args.end());
    EXPECT_EQ(UsageRequestOf(static_cast<int>(argv.size()), argv.data()), c.expected)
        << (c.args.empty() ? "(none)" : c.args.back());
  }
}

TEST(UsageTest, TheHelpFitsATerminalAndListsEveryExitCode) {
  const std::string help = HelpText();
  std::istringstream lines(help);
  for (std::string line; std::getline(lines, line);) {
    EXPECT_LE(line.size(), 80U) << line;
  }
  std::set<int> listed;
  for (const ExitCodeLine& line : ExitCodeLines()) {
    listed.insert(line.code);
    EXPECT_NE(help.find("  " + std::to_string(line.code) + "   "), std::string::npos) << line.code;
  }
  EXPECT_EQ(listed, (std::set<int>{kExitOk, kExitBaseFailed, kExitImportFailed, kExitStopped,
                                   kExitRepaired}));
  EXPECT_EQ(VersionText(), "talvo 1.7\xCE\xB2\n");
}

}  // namespace
}  // namespace talvo::app
