// End-to-end: a packet in the shape today's boards send (kludge lines, HEADERS.DAT, votes,
// a DOOR.ID naming the board's control name) taken through the built program: imported,
// a message answered in the user's editor (a script behind $VISUAL), and the upload packet
// built from the main menu. The packet must pass what a board's importer checks, and
// MultiMail must read it back with the reply in its conference.
//
// The scenario is a row of steps on one home, each between answering and building the
// packet: a vote on the packet's poll (a "V" block with its ballot in VOTING.DAT), and a
// message read whose subject is longer than the header holds (whole on the screen). Each
// adds what it expects to the checks after the build.
#include <gtest/gtest.h>

#include <filesystem>
#include <iostream>
#include <optional>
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
const std::string kBoard = "MODERNBS";
constexpr std::string_view kTyped = "Written for a board of today.";
// The conferences the generator lists in CONTROL.DAT, numbered from 0.
const std::vector<int> kConferences = {0, 1, 2};
// What the generator's modern packet holds (its numbers are drawn from a fixed seed): the
// message 1 of Retro has a subject of 60 characters in HEADERS.DAT, and Linux's second
// message is the poll that takes up to two of its four answers.
constexpr std::string_view kLongSubject =
    "Re: for node that door down - sysop to echo of and reader no";
constexpr std::string_view kLinuxPoll = "Which editor do you write your messages with, these days?";
constexpr std::string_view kLinuxPollId = "<2.1@MODERNBS>";

class ModernRunTest : public TerminalScenario {
 protected:
  ModernRunTest() : TerminalScenario("talvo-e2e-modern-") {}

  void SetUp() override {
    TerminalScenario::SetUp();
    if (IsSkipped()) return;
    ASSERT_NO_FATAL_FAILURE(
        LayOutDemoHome(home_, made_, kBoard, "Main Board,Linux,Retro", {"--modern"}));
    WriteEditorScript(editor_, kTyped);
  }

  void Start() {
    ASSERT_TRUE(terminal().Start(kProgram, {kProgram}, EditingEnvironment(home_, editor_)));
  }

  // In the reader, Enter goes on from message to message (in the list's order, whichever
  // it is) until the screen shows text, at most through a conference of four.
  void ReadOnUntil(std::string_view text) {
    for (int pressed = 0; pressed < 4; ++pressed) {
      const std::string shown = terminal().LastScreen();
      if (shown.find(text) != std::string::npos) break;
      const int number = NumberAfter(shown, "MESS:");
      ASSERT_TRUE(terminal().Press("Enter"));
      ASSERT_TRUE(terminal().WaitUntil(
          [&](const std::string& screen) {
            return screen.find("MESS:") != std::string::npos &&
                   NumberAfter(screen, "MESS:") != number;
          },
          "the next message"));
    }
    ASSERT_TRUE(terminal().WaitFor({std::string(text)}));
  }

  // From the answered message of Linux on to its poll with Enter: "V" and "2" cast a vote
  // for its second answer.
  void VoteOnTheLinuxPoll() {
    ASSERT_NO_FATAL_FAILURE(ReadOnUntil(kLinuxPoll));
    ASSERT_TRUE(terminal().Press("V"));
    ASSERT_TRUE(terminal().WaitFor({"Vote: up to 2 answer numbers (1-4)"}));
    ASSERT_TRUE(terminal().Type("2"));
    ASSERT_TRUE(terminal().Press("Enter"));
    ASSERT_TRUE(terminal().WaitFor({"Your vote (2) leaves with the next upload packet."}));
    ASSERT_TRUE(terminal().Press("Enter"));
    ASSERT_TRUE(terminal().WaitForGone("Your vote (2)", {"MESS:", "Your vote (*)"}));
  }

  // From the reader to the conference screen, and Retro's message with the subject of 60
  // characters read: it is on the screen whole, the rest of it on the row below.
  void ReadTheLongSubject() {
    ASSERT_TRUE(terminal().Press("Escape"));
    ASSERT_TRUE(terminal().WaitForGone("MESS:", {"Subject"}));
    ASSERT_TRUE(terminal().Press("Escape"));
    ASSERT_TRUE(terminal().WaitFor({"Choose a conference with"}));
    ASSERT_NO_FATAL_FAILURE(ReadConference(terminal(), "retro", "Retro", 2));
    ASSERT_NO_FATAL_FAILURE(ReadOnUntil(kLongSubject.substr(0, 18)));
    const std::string shown = terminal().LastScreen();
    const std::string first = ScreenField(shown, 3, 6, 25);
    ASSERT_FALSE(first.empty()) << shown;
    ASSERT_TRUE(kLongSubject.starts_with(first)) << shown;
    const std::string rest(kLongSubject.substr(first.size() + 1));
    EXPECT_EQ(ScreenField(shown, 4, 6, static_cast<int>(rest.size())), rest) << shown;
  }

  // From the reader back to the main menu.
  void BackToMainMenu() {
    ASSERT_TRUE(terminal().Press("Escape"));
    ASSERT_TRUE(terminal().WaitForGone("MESS:", {"Subject"}));
    ASSERT_TRUE(terminal().Press("Escape"));
    ASSERT_TRUE(terminal().WaitFor({"Choose a conference with"}));
    ASSERT_TRUE(terminal().Press("Escape"));
    ASSERT_TRUE(terminal().WaitForGone("Choose a conference with", {"QWK Packets"}));
  }

  // "r" on the main menu builds the upload packet; the summary is taken away and the
  // program left, which asks nothing: no reply waits any more.
  void BuildUploadPacket(int replies) {
    ASSERT_TRUE(terminal().Press("r"));
    ASSERT_TRUE(terminal().WaitFor({"reply packet", "(y/N)"}));
    ASSERT_TRUE(terminal().Press("y"));
    const std::string holds =
        ".REP holds " + std::to_string(replies) + (replies == 1 ? " reply" : " replies");
    ASSERT_TRUE(terminal().WaitFor({holds}));
    ASSERT_TRUE(terminal().Press("Enter"));
    ASSERT_TRUE(terminal().WaitUntil(
        [&](const std::string& screen) {
          return screen.find("QWK Packets") != std::string::npos &&
                 screen.find(holds) == std::string::npos;
        },
        "the main menu back"));
    ASSERT_TRUE(terminal().Press("x"));
    const std::optional<int> code = terminal().WaitForExit();
    ASSERT_TRUE(code.has_value()) << terminal().LastScreen();
    EXPECT_EQ(*code, 0);
  }

  // The upload packet as the board's importer sees it: the board's control name from the
  // DOOR.ID it sent, the conferences it listed.
  test::RepCheck CheckedPacket() {
    const std::string scratch = (dir_.path() / "check").string() + "/";
    fs::create_directories(scratch);
    test::RepSides sides;
    sides.controlName = "SBBS";
    sides.conferences = kConferences;
    return test::CheckReplyPacket((mail_ / (kBoard + ".REP")).string(), kBoard, scratch, sides);
  }

  fs::path mail_ = home_ / "Mail";
  fs::path made_ = dir_.path() / "packet";
  fs::path editor_ = dir_.path() / "editor.sh";
};

// A message of Linux answered with "R" and the packet built with "r": the board's importer
// takes every block of it, the reply goes to the message's author under "Re: " and its subject in
// Linux with the answered number as the reference, and MultiMail files it in Linux.
TEST_F(ModernRunTest, AReplyToAPacketOfTodaysBoardsPassesTheBoardAndReadsBackInMultiMail) {
  ASSERT_NO_FATAL_FAILURE(Start());
  ASSERT_NO_FATAL_FAILURE(ImportFromMainMenu(terminal()));
  AnsweredMessage message;
  ASSERT_NO_FATAL_FAILURE(AnswerFirstLinuxMessage(terminal(), editor_, message));
  // The list's filter: the author's first name, typed after F, narrows the list and says
  // how many match; Enter keeps it and Enter reads the first of them.
  const std::string name = Trimmed(message.author.substr(0, message.author.find(' ')));
  ASSERT_TRUE(terminal().Press("Escape"));
  ASSERT_TRUE(terminal().WaitForGone("MESS:", {"Subject"}));
  ASSERT_TRUE(terminal().Press("F"));
  ASSERT_TRUE(terminal().Type(name));
  ASSERT_TRUE(terminal().WaitFor({"Filter: " + name, "Enter keeps it", " of "}));
  ASSERT_TRUE(terminal().Press("Enter"));
  ASSERT_TRUE(terminal().WaitFor({"Filter: " + name, "F or / changes it"}));
  ASSERT_TRUE(terminal().Press("Enter"));
  ASSERT_TRUE(terminal().WaitFor({"FROM:", "MESS:"}));
  // Back in the list the filter is still there; Esc clears it before it leaves the list.
  ASSERT_TRUE(terminal().Press("Escape"));
  ASSERT_TRUE(terminal().WaitForGone("MESS:", {"Filter: " + name, "F or / changes it"}));
  ASSERT_TRUE(terminal().Press("Escape"));
  ASSERT_TRUE(terminal().WaitForGone("Filter: " + name, {"Subject"}));
  ASSERT_TRUE(terminal().Press("Enter"));
  ASSERT_TRUE(terminal().WaitFor({"FROM:", "MESS:"}));
  ASSERT_NO_FATAL_FAILURE(VoteOnTheLinuxPoll());
  ASSERT_NO_FATAL_FAILURE(ReadTheLongSubject());
  ASSERT_NO_FATAL_FAILURE(BackToMainMenu());
  ASSERT_NO_FATAL_FAILURE(BuildUploadPacket(1));

  const test::RepCheck check = CheckedPacket();
  ASSERT_TRUE(check.problems.empty()) << ::testing::PrintToString(check.problems);
  // The reply, then the vote.
  ASSERT_EQ(check.messages.size(), 2u);
  const test::RepMessage& reply = check.messages[0];
  EXPECT_EQ(reply.conference, 1);
  EXPECT_EQ(reply.to, message.author);
  // A reply's subject starts with "Re: " once; the board's HEADERS.DAT came back with one
  // for the reply, naming the user as the board knows them.
  const std::string replySubject =
      message.subject.starts_with("Re: ") ? message.subject : "Re: " + message.subject;
  EXPECT_EQ(reply.subject, replySubject);
  EXPECT_FALSE(reply.headers.empty());
  EXPECT_TRUE(reply.headers.contains("Sender"));
  EXPECT_FALSE(reply.control);
  EXPECT_NE(reply.text.find(std::string(kTyped) + "\xE3"), std::string::npos) << reply.text;
  const test::RepMessage& vote = check.messages[1];
  EXPECT_TRUE(vote.vote);
  EXPECT_EQ(vote.conference, 1);
  EXPECT_EQ(vote.ballot.at("In-Reply-To"), kLinuxPollId);
  EXPECT_EQ(vote.ballot.at("Votes"), "0x2");

  if (const auto mm = FindOnPath("mm")) {
    // MultiMail lists a reply's subject without its "Re: ".
    ASSERT_NO_FATAL_FAILURE(ExpectMultiMailFiles(
        *mm, *tmux_, dir_.path(), made_ / (kBoard + ".QWK"), mail_ / (kBoard + ".REP"),
        {{message.author, message.subject, "Linux"}}));
  } else {
    std::cout << "[ NOTE ] MultiMail (mm) is not installed: the packet is not opened in it\n";
  }
}

}  // namespace
}  // namespace talvo::e2e
