// End-to-end runs of the built programs' own command lines: "talvo --help" and
// "--version", the "--help" of every tool and shipped helper, and the manual page held to
// what "talvo --help" says. Asking for help must leave no trace: no home directory, no
// log, no lock file, nothing named after the option.
#include <gtest/gtest.h>

#include <cctype>
#include <filesystem>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <string_view>
#include <vector>

#include "e2e/tmux_terminal.h"

namespace talvo::e2e {
namespace {

namespace fs = std::filesystem;

const std::string kProgram = TALVO_E2E_PROGRAM;
const fs::path kHomeBuildDir = TALVO_E2E_HOME_BUILD_DIR;
const std::string kManPage = TALVO_E2E_MAN_PAGE;

bool IsEmptyDirectory(const fs::path& dir) {
  return fs::is_directory(dir) && fs::directory_iterator(dir) == fs::directory_iterator();
}

// Lower case, runs of blanks and line breaks as one blank, no final full stop: the help
// and the page may wrap and capitalise a text differently and still say the same.
std::string Normalised(std::string_view text) {
  std::string out;
  for (const char c : text) {
    if (std::isspace(static_cast<unsigned char>(c)) != 0) {
      if (!out.empty() && out.back() != ' ') out += ' ';
    } else {
      out += static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    }
  }
  while (!out.empty() && (out.back() == ' ' || out.back() == '.')) out.pop_back();
  return out;
}

std::vector<std::string> Lines(const std::string& text) {
  std::vector<std::string> lines;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

std::size_t Indent(std::string_view line) {
  const std::size_t first = line.find_first_not_of(' ');
  return first == std::string_view::npos ? line.size() : first;
}

// What the help names in its "Switches" and "Environment" sections (the first column of
// each entry, split at ", "), and every TALVO_ variable it mentions anywhere.
std::set<std::string> NamesInHelp(const std::string& help) {
  std::set<std::string> names;
  bool inList = false;
  for (const std::string& line : Lines(help)) {
    if (line.starts_with("Switches") || line.starts_with("Environment")) {
      inList = true;
      continue;
    }
    if (line.empty() || Indent(line) == 0) inList = false;
    if (!inList || Indent(line) != 2) continue;
    std::string first = line.substr(2, line.find("  ", 2) - 2);
    for (std::size_t comma; (comma = first.find(", ")) != std::string::npos;) {
      names.insert(first.substr(0, comma));
      first.erase(0, comma + 2);
    }
    names.insert(first);
  }
  for (std::size_t at = help.find("TALVO_"); at != std::string::npos;
       at = help.find("TALVO_", at + 1)) {
    std::size_t end = at + 6;
    while (end < help.size() &&
           (std::isupper(static_cast<unsigned char>(help[end])) != 0 ||
            std::isdigit(static_cast<unsigned char>(help[end])) != 0 || help[end] == '_')) {
      ++end;
    }
    names.insert(help.substr(at, end - at));
  }
  return names;
}

// Exit code -> its meaning, from the lines after the heading that starts with heading:
// an item is a line that starts with the code, followed by lines indented deeper; blank
// lines between items are passed over, and the list ends at the first line that is
// neither.
std::map<int, std::string> ExitCodes(const std::string& text, std::string_view heading) {
  std::map<int, std::string> codes;
  const std::vector<std::string> lines = Lines(text);
  std::size_t i = 0;
  while (i < lines.size() && !lines[i].starts_with(heading)) ++i;
  int code = -1;
  std::size_t itemIndent = 0;
  for (++i; i < lines.size(); ++i) {
    const std::string& line = lines[i];
    const std::size_t indent = Indent(line);
    if (line.find_first_not_of(' ') == std::string::npos) continue;
    if (code >= 0 && indent > itemIndent) {
      codes[code] += " " + line;
      continue;
    }
    if (std::isdigit(static_cast<unsigned char>(line[indent])) == 0) {
      if (!codes.empty()) break;
      continue;
    }
    std::size_t end = indent;
    while (end < line.size() && std::isdigit(static_cast<unsigned char>(line[end])) != 0) ++end;
    code = std::stoi(line.substr(indent, end - indent));
    itemIndent = indent;
    codes[code] = line.substr(end);
  }
  for (auto& [number, meaning] : codes) meaning = Normalised(meaning);
  return codes;
}

class CommandLineRunTest : public ::testing::Test {
 protected:
  // An environment whose home directories are in the scratch directory and do not exist
  // yet, so that any home the program would make shows.
  std::vector<std::string> Environment() const {
    return {"HOME=" + (dir_.path() / "user").string(),
            "TALVO_HOME=" + (dir_.path() / "home").string(), "PATH=/usr/bin:/bin"};
  }

  ToolRun RunInEmptyDirectory(const std::string& program, const std::vector<std::string>& args) {
    return RunTool(program, args, Environment(), work_.string());
  }

  // Nothing was made: the working directory is still empty, no home directory exists.
  void ExpectNoTrace(const std::string& what) const {
    EXPECT_TRUE(IsEmptyDirectory(work_)) << what << " left files in its working directory";
    EXPECT_FALSE(fs::exists(dir_.path() / "home")) << what << " made the home directory";
    EXPECT_FALSE(fs::exists(dir_.path() / "user")) << what << " made the user's home";
  }

  ScratchDir dir_{"talvo-e2e-command-line-"};
  fs::path work_ = [this] {
    fs::create_directories(dir_.path() / "work");
    return dir_.path() / "work";
  }();
};

// "--help" and "--version" answer on standard output and end with 0, wherever they stand
// among other switches, and even beside /X nothing is imported, logged or locked.
TEST_F(CommandLineRunTest, HelpAndVersionAnswerWithoutATrace) {
  struct Case {
    std::vector<std::string> args;
    std::string startsWith;
  };
  const std::vector<Case> cases = {
      {{"--help"}, "Usage: talvo [SWITCH ...]\n"},
      {{"/X", "/I:DEMOBBS", "--help"}, "Usage: talvo [SWITCH ...]\n"},
      {{"--version"}, "talvo 1.7\xCE\xB2\n"},
      {{"/X", "--version"}, "talvo 1.7\xCE\xB2\n"},
  };
  for (const Case& c : cases) {
    std::vector<std::string> args = {kProgram};
    args.insert(args.end(), c.args.begin(), c.args.end());
    const ToolRun run = RunInEmptyDirectory(kProgram, args);
    const std::string what = "talvo " + args.back();
    EXPECT_EQ(run.exitCode, 0) << what << "\n" << run.output;
    EXPECT_TRUE(run.output.starts_with(c.startsWith)) << what << "\n" << run.output;
    ExpectNoTrace(what);
  }
  const ToolRun version = RunInEmptyDirectory(kProgram, {kProgram, "--version"});
  EXPECT_EQ(version.output, "talvo 1.7\xCE\xB2\n");
}

// Every tool and shipped helper answers --help with its usage and 0, and takes the
// option for nothing else: mkdemo used to make a directory named "--help".
TEST_F(CommandLineRunTest, EveryToolAnswersHelpWithoutSideEffects) {
  struct Case {
    std::string program;
    std::string usage;
  };
  const std::vector<Case> cases = {
      {TALVO_E2E_MKDEMO, "Usage: mkdemo "},
      {TALVO_E2E_MKPACKET, "Usage: mkpacket "},
      {TALVO_E2E_MKSTRINGS, "Usage: mkstrings "},
      {TALVO_E2E_MKHELP, "Usage: mkhelp "},
      {(kHomeBuildDir / "pkunzip").string(), "Usage: pkunzip "},
      {(kHomeBuildDir / "pkzip").string(), "Usage: pkzip "},
      {(kHomeBuildDir / "list").string(), "Usage: list "},
      {(kHomeBuildDir / "isamrepr").string(), "Usage: isamrepr "},
  };
  for (const Case& c : cases) {
    const std::string name = fs::path(c.program).filename().string();
    for (const std::vector<std::string>& args :
         {std::vector<std::string>{c.program, "--help"},
          std::vector<std::string>{c.program, "--help", "DIRECTORY"}}) {
      const ToolRun run = RunInEmptyDirectory(c.program, args);
      EXPECT_EQ(run.exitCode, 0) << name << "\n" << run.output;
      EXPECT_TRUE(run.output.starts_with(c.usage)) << name << "\n" << run.output;
      EXPECT_NE(run.output.find("--help"), std::string::npos) << name << "\n" << run.output;
      ExpectNoTrace(name + " --help");
    }
  }
}

// The manual page, as man shows it, names every switch and environment variable the
// help names, and lists the same exit codes with the same meanings.
TEST_F(CommandLineRunTest, TheManualPageSaysWhatTheHelpSays) {
  const auto groff = FindOnPath("groff");
  if (!groff) GTEST_SKIP() << "groff is not installed";
  const ToolRun help = RunInEmptyDirectory(kProgram, {kProgram, "--help"});
  ASSERT_EQ(help.exitCode, 0) << help.output;
  // Plain text, without bold and underlining, in lines long enough not to break names.
  const ToolRun page = RunTool(
      *groff,
      {*groff, "-man", "-Tascii", "-ww", "-rLL=200n", "-P-c", "-P-b", "-P-u", "-P-o", kManPage},
      {"PATH=/usr/bin:/bin"});
  ASSERT_EQ(page.exitCode, 0) << page.output;
  EXPECT_EQ(page.output.find("warning"), std::string::npos) << page.output;

  const std::set<std::string> names = NamesInHelp(help.output);
  for (const char* expected : {"/X", "/F:NAME", "/I:*", "--version", "TALVO_HOME", "TALVO_LPT3",
                               "TALVO_BATCH", "VISUAL"}) {
    EXPECT_TRUE(names.contains(expected)) << expected << " not found in the help";
  }
  for (const std::string& name : names) {
    EXPECT_NE(page.output.find(name), std::string::npos) << name << " is not in the page";
  }

  const std::map<int, std::string> helpCodes = ExitCodes(help.output, "Exit codes");
  const std::map<int, std::string> pageCodes = ExitCodes(page.output, "EXIT STATUS");
  EXPECT_EQ(helpCodes.size(), 5U);
  EXPECT_EQ(helpCodes, pageCodes);
}

}  // namespace
}  // namespace talvo::e2e
