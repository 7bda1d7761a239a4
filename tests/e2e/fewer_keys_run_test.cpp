// End-to-end: the common tasks of a new user typed into the built program, with every key
// counted: open the packet and see the conference list, read the first message of the
// busiest conference, every message from one author, answer a message, and leave with the
// upload packet written. The counts are printed per task; together the tasks are to take
// at most 20 keys.
#include <gtest/gtest.h>

#include <filesystem>
#include <iostream>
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
// All the tasks together, the list filter's among them.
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

  // 1. The packet imported, and the conferences with their new messages on the screen.
  Task open{"open the packet, see the conference list"};
  ASSERT_TRUE(Press(open, "i"));
  ASSERT_TRUE(terminal().WaitFor({"Unpack and import a packet? (y/N)"}));
  ASSERT_TRUE(Press(open, "y"));
  ASSERT_TRUE(terminal().WaitFor({"Import finished", "Hit a key to continue"}));
  ASSERT_TRUE(Press(open, "Space"));
  ASSERT_TRUE(terminal().WaitForGone("Import finished", {"Message Base", "QWK Packets"}));
  ASSERT_TRUE(Press(open, "n"));
  ASSERT_TRUE(terminal().WaitFor({"Choose a conference with", "(New)", "Linux"}));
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

  // 3. Every message from one author: the list filter ("F" in the message list) is being
  // built beside this change. Its keys go here, counted like the others, once it is in:
  // from the reader, Esc to the list, "F", the author's name as far as it must be typed,
  // and the list of their messages checked on the screen.
  Task author{"every message from one author (list filter, not counted yet)"};
  tasks.push_back(author);

  // 4. The message shown answered through the user's editor.
  Task reply{"reply to one message"};
  ASSERT_NO_FATAL_FAILURE(ReplyWithR(
      terminal(), editor_,
      [](const std::string& screen) { return screen.find("Replied To") != std::string::npos; },
      "the message marked \"Replied To\"", &reply.keys));
  tasks.push_back(reply);

  // 5. Back out to the main menu and leave: the one question packs the reply, the box
  // that says where the packet went is taken away, and the program ends.
  Task quit{"quit, upload packet written"};
  ASSERT_TRUE(Press(quit, "Escape"));
  ASSERT_TRUE(terminal().WaitForGone("MESS:", {"Subject"}));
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
  std::cout << "[ KEYS ] total of the tasks counted: " << total << " (aim for all five: " << kAim
            << ", which leaves " << kAim - total << " for the list filter)\n";
  EXPECT_LE(total, kAim);
}

}  // namespace
}  // namespace talvo::e2e
