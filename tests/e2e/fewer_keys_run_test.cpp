// End-to-end: the common tasks of a new user typed into the built program, with every key
// counted: open the packet and see the conference list, read the first message of the
// busiest conference, every message from one author, answer a message, and leave with the
// upload packet written. The counts are printed per task; together the tasks are to take
// at most 20 keys.
#include <gtest/gtest.h>

#include <cctype>
#include <filesystem>
#include <iostream>
#include <sstream>
#include <string>
#include <string_view>
#include <vector>

#include "e2e/scenario_steps.h"
#include "e2e/terminal_scenario.h"
#include "e2e/tmux_terminal.h"
#include "support/rep_checker.h"

namespace talvo::e2e {
namespace {

namespace fs = std::filesystem;

const std::string kProgram = TALVO_E2E_PROGRAM;
const std::string kBoard = "KEYSBBS";
constexpr std::string_view kTyped = "Short and to the point.";
// All five tasks together.
constexpr int kAim = 20;

// The keys of one task, pressed and counted.
struct Task {
  std::string name;
  int keys = 0;
};

class FewerKeysRunTest : public TerminalScenario {
 protected:
  FewerKeysRunTest() : TerminalScenario("talvo-e2e-keys-") {}

  void SetUp() override {
    TerminalScenario::SetUp();
    if (IsSkipped()) return;
    // Every conference gets as many messages as the others: the busiest is the one the
    // scenario names, and reaching any conference by its first letter costs the same.
    ASSERT_NO_FATAL_FAILURE(LayOutDemoHome(home_, made_, kBoard, "Main Board,Linux,Retro"));
    WriteEditorScript(editor_, kTyped);
  }

  ::testing::AssertionResult Press(Task& task, std::string_view key) {
    ++task.keys;
    return terminal().Press(key);
  }

  fs::path mail_ = home_ / "Mail";
  fs::path made_ = dir_.path() / "packet";
  fs::path editor_ = dir_.path() / "editor.sh";
};

TEST_F(FewerKeysRunTest, TheCommonTasksTakeFewKeys) {
  ASSERT_TRUE(terminal().Start(kProgram, {kProgram}, EditingEnvironment(home_, editor_)));
  ASSERT_TRUE(terminal().WaitFor({"QWK Packets", "Other"}));
  std::vector<Task> tasks;

  // 1. The packet opened with "q": its conferences with their new messages on the screen.
  Task open{"open the packet, see the conference list"};
  ASSERT_TRUE(Press(open, "q"));
  ASSERT_TRUE(terminal().WaitFor({"Choose a conference with", "(New QWK)", "Linux"}));
  tasks.push_back(open);

  // 2. The first message of the busiest conference: its first letter, the list, the reader.
  Task first{"first message of the busiest conference"};
  ASSERT_TRUE(Press(first, "l"));
  ASSERT_TRUE(terminal().WaitFor({"Name: Linux"}));
  ASSERT_TRUE(Press(first, "Enter"));
  ASSERT_TRUE(terminal().WaitForGone("Choose a conference with", {"\u25021-Linux\u2502"}));
  ASSERT_TRUE(Press(first, "Enter"));
  ASSERT_TRUE(terminal().WaitFor({"FROM:", "SUBJ:", "MESS:"}));
  tasks.push_back(first);
  const std::string author = ScreenField(terminal().LastScreen(), 2, 37, 24);
  ASSERT_FALSE(author.empty()) << terminal().LastScreen();

  // 3. The message shown answered through the user's editor.
  Task reply{"reply to one message"};
  ASSERT_NO_FATAL_FAILURE(ReplyWithR(
      terminal(), editor_,
      [](const std::string& screen) { return screen.find("Replied To") != std::string::npos; },
      "the message marked \"Replied To\"", &reply.keys));
  tasks.push_back(reply);

  // 4. Every message from (or to) the author of that message: back to the list, "F" and the
  // author's first name; the list narrows as it is typed.
  Task from{"every message from one author"};
  const std::string name = author.substr(0, author.find(' '));
  ASSERT_TRUE(Press(from, "Escape"));
  ASSERT_TRUE(terminal().WaitForGone("MESS:", {"Subject"}));
  ASSERT_TRUE(Press(from, "F"));
  for (const char c : name) ASSERT_TRUE(Press(from, std::string(1, c)));
  ASSERT_TRUE(terminal().WaitFor({"Filter: " + name, "Enter keeps it", " of "}));
  // Every message listed holds the name (in its From or To column, or its subject).
  const auto upper = [](std::string text) {
    for (char& c : text) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    return text;
  };
  const std::string listed = terminal().LastScreen();
  std::istringstream rows(listed);
  std::string row;
  int shown = 0;
  for (int at = 1; std::getline(rows, row); ++at) {
    if (at <= 3 || row.find("Filter: ") != std::string::npos || Trimmed(row).empty()) continue;
    ++shown;
    EXPECT_NE(upper(row).find(upper(name)), std::string::npos) << listed;
  }
  EXPECT_GT(shown, 0) << listed;
  tasks.push_back(from);

  // 5. Back out to the main menu and leave: Esc closes the filter, two more reach the main
  // menu; the one question packs the reply, the box that says where the packet went is
  // taken away, and the program ends.
  Task quit{"quit, upload packet written"};
  ASSERT_TRUE(Press(quit, "Escape"));
  ASSERT_TRUE(terminal().WaitForGone("Filter: " + name, {"Subject"}));
  ASSERT_TRUE(Press(quit, "Escape"));
  ASSERT_TRUE(terminal().WaitFor({"Choose a conference with"}));
  ASSERT_TRUE(Press(quit, "Escape"));
  ASSERT_TRUE(terminal().WaitForGone("Choose a conference with", {"QWK Packets"}));
  ASSERT_TRUE(Press(quit, "x"));
  ASSERT_TRUE(terminal().WaitFor({"Replies are waiting", "Pack them and leave? (Y/n)"}));
  ASSERT_TRUE(Press(quit, "Enter"));
  ASSERT_TRUE(terminal().WaitFor({kBoard + ".REP holds 1 reply."}));
  ASSERT_TRUE(Press(quit, "Enter"));
  const std::optional<int> code = terminal().WaitForExit();
  ASSERT_TRUE(code.has_value()) << terminal().LastScreen();
  EXPECT_EQ(*code, 0);
  tasks.push_back(quit);

  // The packet holds the reply, and the replies conference no longer does.
  const std::string scratch = (dir_.path() / "check").string() + "/";
  fs::create_directories(scratch);
  const test::RepCheck check =
      test::CheckReplyPacket((mail_ / (kBoard + ".REP")).string(), kBoard, scratch);
  ASSERT_TRUE(check.problems.empty()) << ::testing::PrintToString(check.problems);
  EXPECT_EQ(check.messages.size(), 1u);

  int total = 0;
  for (const Task& task : tasks) {
    std::cout << "[ KEYS ] " << task.name << ": " << task.keys << "\n";
    total += task.keys;
  }
  std::cout << "[ KEYS ] total: " << total << " (aim: " << kAim << ")\n";
  EXPECT_LE(total, kAim);
}

}  // namespace
}  // namespace talvo::e2e
