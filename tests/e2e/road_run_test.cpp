// End-to-end: one reply's whole road, as a user goes it in the built program. A board's
// packet is imported, a message read and answered in the user's editor (a script behind
// $VISUAL), a conference request queued from the conference screen, and the upload packet
// built from the main menu. The packet is checked as a board checks it and opened in
// MultiMail; at the next start the user says it did not go out, and the reply is back in
// the replies conference as it was written.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <iostream>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "e2e/scenario_steps.h"
#include "e2e/terminal_scenario.h"
#include "e2e/tmux_terminal.h"
#include "platform/archive.h"
#include "support/rep_checker.h"

namespace talvo::e2e {
namespace {

namespace fs = std::filesystem;

const std::string kProgram = TALVO_E2E_PROGRAM;
const std::string kBoard = "DEMOBBS";
constexpr std::string_view kTyped = "Written on the road to the board.";
constexpr int kRepliesConference = 9002;
constexpr std::size_t kBlock = 128;

// The header blocks of an upload message file, in order, found by their block counts.
std::vector<std::string> HeaderBlocks(const std::string& bytes) {
  std::vector<std::string> headers;
  for (std::size_t at = kBlock; at + kBlock <= bytes.size();) {
    headers.push_back(bytes.substr(at, kBlock));
    const long count = std::stol(bytes.substr(at + 116, 6));
    if (count < 2) break;
    at += static_cast<std::size_t>(count) * kBlock;
  }
  return headers;
}

class RoadRunTest : public TerminalScenario {
 protected:
  RoadRunTest() : TerminalScenario("talvo-e2e-road-") {}

  void SetUp() override {
    TerminalScenario::SetUp();
    if (IsSkipped()) return;
    ASSERT_NO_FATAL_FAILURE(LayOutDemoHome(home_, made_, kBoard, "Main Board,Linux,Retro"));
    WriteEditorScript(editor_, kTyped);
  }

  void Start() {
    ASSERT_TRUE(terminal().Start(kProgram, {kProgram}, EditingEnvironment(home_, editor_)));
  }

  // Leaves from the main menu. With replies in the replies conference the exit offers to
  // pack them, and is told no.
  void Leave(bool repliesStored) {
    ASSERT_TRUE(terminal().Press("x"));
    if (repliesStored) {
      ASSERT_TRUE(terminal().WaitFor({"Pack them and leave? (Y/n)"}));
      ASSERT_TRUE(terminal().Press("n"));
    }
    const std::optional<int> code = terminal().WaitForExit();
    ASSERT_TRUE(code.has_value()) << terminal().LastScreen();
    EXPECT_EQ(*code, 0);
  }

  // The message file inside the upload packet.
  std::string PacketMessageFile() {
    const std::string scratch = (dir_.path() / "unpacked").string() + "/";
    fs::create_directories(scratch);
    auto extracted =
        platform::ExtractArchive((mail_ / (kBoard + ".REP")).string(), {kBoard + ".MSG"}, scratch,
                                 platform::Existing::Replace);
    if (!extracted.ok() || extracted->extracted.size() != 1) return {};
    return ReadAll(scratch + extracted->extracted.front());
  }

  fs::path mail_ = home_ / "Mail";
  fs::path made_ = dir_.path() / "packet";
  fs::path editor_ = dir_.path() / "editor.sh";
};

// A message of Linux answered with "R", "Add" queued for Retro with Alt+C, and "r" on the
// main menu: the upload packet passes the board's checks and holds the request first,
// then the reply to the message's author under its subject, in Linux, with the reference;
// MultiMail files both in Linux. At the next start "no" to the question whether the packet
// went out takes it back: the reply is in the replies conference again with the text the
// packet held, and the request beside it.
TEST_F(RoadRunTest, AReplyAndARequestGoOutInThePacketAndComeBackWhenItStayed) {
  ASSERT_NO_FATAL_FAILURE(Start());
  ASSERT_NO_FATAL_FAILURE(ImportFromMainMenu(terminal()));
  AnsweredMessage message;
  ASSERT_NO_FATAL_FAILURE(AnswerFirstLinuxMessage(terminal(), editor_, message));
  const int answered = message.number;
  const std::string& author = message.author;
  // A reply goes out under "Re: " and the answered subject; the record keeps 25 characters.
  const std::string subject = Trimmed(("Re: " + message.subject).substr(0, 25));

  // Back on the conference screen: Alt+C on Retro, and "Add" from the pick list.
  ASSERT_TRUE(terminal().Press("Escape"));
  ASSERT_TRUE(terminal().WaitForGone("MESS:", {"Subject"}));
  ASSERT_TRUE(terminal().Press("Escape"));
  ASSERT_TRUE(terminal().WaitFor({"Choose a conference with"}));
  ASSERT_TRUE(terminal().Type("retro"));
  ASSERT_TRUE(terminal().WaitFor({"Name: Retro"}));
  ASSERT_TRUE(terminal().Press("M-c"));
  ASSERT_TRUE(terminal().WaitFor({"Config Options:", "Add 2", "Drop 2"}));
  ASSERT_TRUE(terminal().Press("Down"));
  ASSERT_TRUE(terminal().Press("Enter"));
  const fs::path requests = mail_ / "QCONFIG.TXT";
  ASSERT_TRUE(terminal().WaitUntil(
      [&](const std::string& screen) {
        return fs::exists(requests) && screen.find("Config Options:") == std::string::npos &&
               screen.find("Choose a conference with") != std::string::npos;
      },
      "the request queued and the conference screen back"));
  EXPECT_EQ(ReadAll(requests), "Add 2\r\n");

  // The packet, built from the main menu after its question. The first Escape takes away
  // the typed search, the second leaves the screen. The message file packed is renamed once
  // the base is up to date: then the build is over.
  ASSERT_TRUE(terminal().Press("Escape"));
  ASSERT_TRUE(terminal().WaitForGone("RETRO", {"Choose a conference with"}));
  ASSERT_TRUE(terminal().Press("Escape"));
  ASSERT_TRUE(terminal().WaitForGone("Choose a conference with", {"QWK Packets"}));
  ASSERT_TRUE(terminal().Press("r"));
  ASSERT_TRUE(terminal().WaitFor({"reply packet", "(y/N)"}));
  ASSERT_TRUE(terminal().Press("y"));
  ASSERT_TRUE(terminal().WaitFor({".REP holds 1 reply and the conference", "requests."}));
  EXPECT_TRUE(fs::exists(mail_ / "DEMOB01.MSG"));
  ASSERT_TRUE(terminal().Press("Enter"));
  ASSERT_TRUE(terminal().WaitUntil(
      [](const std::string& screen) {
        return screen.find("QWK Packets") != std::string::npos &&
               screen.find("holds 1 reply") == std::string::npos;
      },
      "the main menu back"));
  ASSERT_NO_FATAL_FAILURE(Leave(false));
  EXPECT_FALSE(fs::exists(requests)) << "the requests went out with the packet";

  const std::string messageFile = PacketMessageFile();
  const std::string scratch = (dir_.path() / "check").string() + "/";
  fs::create_directories(scratch);
  test::RepSides sides;
  sides.conferences = {0, 1, 2};
  const test::RepCheck check =
      test::CheckReplyPacket((mail_ / (kBoard + ".REP")).string(), kBoard, scratch, sides);
  ASSERT_TRUE(check.problems.empty()) << ::testing::PrintToString(check.problems);
  ASSERT_EQ(check.messages.size(), 2u);
  const test::RepMessage& request = check.messages[0];
  EXPECT_EQ(request.to, "QMAIL");
  EXPECT_EQ(request.subject, "CONFIG");
  // The request's line, then two more line ends, as boards expect the configuration text.
  EXPECT_EQ(request.text, "Add 2\xE3\xE3\xE3");
  EXPECT_EQ(request.conference, 1) << "the conference of the first reply";
  const test::RepMessage& reply = check.messages[1];
  EXPECT_EQ(reply.conference, 1);
  EXPECT_EQ(reply.to, author);
  EXPECT_EQ(reply.subject, subject);
  EXPECT_NE(reply.text.find(std::string(kTyped) + "\xE3"), std::string::npos) << reply.text;
  const std::vector<std::string> headers = HeaderBlocks(messageFile);
  ASSERT_EQ(headers.size(), 2u);
  EXPECT_EQ(Trimmed(headers[1].substr(108, 8)), std::to_string(answered)) << "the reference";

  if (const auto mm = FindOnPath("mm")) {
    ASSERT_NO_FATAL_FAILURE(ExpectMultiMailFiles(
        *mm, *tmux_, dir_.path(), made_ / (kBoard + ".QWK"), mail_ / (kBoard + ".REP"),
        // MultiMail lists a subject without its "Re: ".
        {{"QMAIL", "CONFIG", "Linux"}, {author, subject.substr(4), "Linux"}}));
  } else {
    std::cout << "[ NOTE ] MultiMail (mm) is not installed: the packet is not opened in it\n";
  }

  // The next start: the packet did not go out, and is taken back.
  ASSERT_NO_FATAL_FAILURE(Start());
  ASSERT_TRUE(terminal().WaitFor({"sent to the board?", "(Y/N)"}));
  ASSERT_TRUE(terminal().Press("n"));
  // The question stays on the screen until the main menu waits for a key again.
  ASSERT_TRUE(terminal().WaitForGone("sent to the board?", {"QWK Packets", "Other"}));
  EXPECT_FALSE(fs::exists(mail_ / (kBoard + ".REP")));
  ASSERT_TRUE(terminal().Press("Enter"));
  ASSERT_TRUE(terminal().WaitFor({"Choose a conference with", "Replies"}));
  ASSERT_NO_FATAL_FAILURE(ReadConference(terminal(), "replies", "Replies", kRepliesConference));
  // The list orders the replies by subject: the request ("CONFIG") comes before the reply
  // ("Re: ..."), and the next page of the short request is the reply.
  ASSERT_NE(terminal().LastScreen().find("TO:QMAIL"), std::string::npos) << terminal().LastScreen();
  ASSERT_TRUE(terminal().Press("PageDown"));
  ASSERT_TRUE(terminal().WaitFor({std::string(kTyped)}));
  EXPECT_EQ(ScreenField(terminal().LastScreen(), 2, 6, 25), author) << terminal().LastScreen();
  ASSERT_TRUE(terminal().Press("Escape"));
  ASSERT_TRUE(terminal().WaitForGone("MESS:", {"Subject"}));
  ASSERT_TRUE(terminal().Press("Escape"));
  ASSERT_TRUE(terminal().WaitFor({"Choose a conference with"}));
  ASSERT_TRUE(terminal().Press("Escape"));
  ASSERT_TRUE(terminal().WaitForGone("Choose a conference with", {"QWK Packets"}));
  ASSERT_NO_FATAL_FAILURE(Leave(true));

  // The reply in the tables and the reply store, with the very text the packet held.
  auto messages = ReadMessages(mail_ / "MAILFILE.HDR");
  ASSERT_TRUE(messages.ok()) << messages.error().message;
  const auto back = std::find_if(messages->begin(), messages->end(), [&](const StoredMessage& m) {
    return m.cnum == kRepliesConference && m.subject == subject;
  });
  ASSERT_NE(back, messages->end());
  // The request came back with it, a message to QMAIL in the replies conference.
  EXPECT_TRUE(std::any_of(messages->begin(), messages->end(), [](const StoredMessage& m) {
    return m.cnum == kRepliesConference && m.to == "QMAIL" && m.subject == "CONFIG";
  }));
  EXPECT_EQ(back->to, author);
  EXPECT_EQ(back->expdate, 1) << "the reply's conference";
  const std::string store = ReadAll(mail_ / "MAILFILE.RPL");
  ASSERT_GE(back->mptr, static_cast<int>(kBlock) + 1);
  const std::string header =
      store.substr(static_cast<std::size_t>(back->mptr) - 1 - kBlock, kBlock);
  EXPECT_EQ(Trimmed(header.substr(108, 8)), std::to_string(answered)) << "the reference";
  const std::size_t textSize = (std::stoul(header.substr(116, 6)) - 1) * kBlock;
  std::string text = store.substr(static_cast<std::size_t>(back->mptr) - 1, textSize);
  text.erase(text.find_last_of('\xE3') + 1);
  EXPECT_EQ(text, reply.text);
}

}  // namespace
}  // namespace talvo::e2e
