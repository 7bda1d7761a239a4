// End-to-end: replying to a message in the built program, run in a terminal of its own.
// The user's editor is a script that appends a line to the file it is given, reached
// through the shipped EDITOR.BAT and $VISUAL as a user's own editor would be. After the
// run the reply is read back from the tables and the reply store.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "e2e/scenario_steps.h"
#include "e2e/terminal_scenario.h"
#include "e2e/tmux_terminal.h"

namespace talvo::e2e {
namespace {

namespace fs = std::filesystem;

const std::string kProgram = TALVO_E2E_PROGRAM;

constexpr std::string_view kBoard = "DEMOBBS";
constexpr std::string_view kTyped = "Typed by the editor script.";
constexpr int kRepliesConference = 9002;

std::size_t Occurrences(const std::string& text, std::string_view part) {
  std::size_t count = 0;
  for (auto at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) ++count;
  return count;
}

class ReplyRunTest : public TerminalScenario {
 protected:
  ReplyRunTest() : TerminalScenario("talvo-e2e-reply-") {}

  // The demo home, a packet of three named conferences, and the editor script.
  void LayOutHome() {
    ASSERT_NO_FATAL_FAILURE(LayOutDemoHome(home_, dir_.path() / "packet", std::string(kBoard),
                                           "Main Board,Linux,Retro"));
    WriteEditorScript(editor_, kTyped);
  }

  void Start() {
    // The reply packet is another part's business: this run leaves without one.
    ASSERT_TRUE(
        terminal().Start(kProgram, {kProgram, "/NOEXPORT"}, EditingEnvironment(home_, editor_)));
    ASSERT_NO_FATAL_FAILURE(ImportFromMainMenu(terminal()));
  }

  fs::path mail_ = home_ / "Mail";
  fs::path tables_ = mail_ / "MAILFILE.HDR";
  fs::path editor_ = dir_.path() / "type-a-line.sh";
};

// A message of Linux read and answered with "R": the editor appends a line, the reply is
// stored and the reader marks the message "Replied To". In the replies conference the
// reply is addressed to the author, under the subject, in Linux; "R" there edits it again
// (the reader shows both typed lines), "D" deletes it, "A" brings it back, "S" holds it. After
// the run the tables hold the one reply with its addressee, subject and conference, the
// reply store its reference, and the answered message its mark.
TEST_F(ReplyRunTest, AReplyIsWrittenInTheEditorEditedAgainHeldAndDeleted) {
  ASSERT_NO_FATAL_FAILURE(LayOutHome());
  ASSERT_NO_FATAL_FAILURE(Start());
  AnsweredMessage message;
  ASSERT_NO_FATAL_FAILURE(AnswerFirstLinuxMessage(terminal(), editor_, message));
  const int answered = message.number;
  const std::string& author = message.author;
  // A reply goes out under "Re: " and the answered subject; the record keeps 25 characters.
  const std::string subject = Trimmed(("Re: " + message.subject).substr(0, 25));

  // The replies conference lists the reply; "R" edits it again.
  ASSERT_TRUE(terminal().Press("Escape"));
  ASSERT_TRUE(terminal().WaitForGone("MESS:", {"Subject"}));
  ASSERT_TRUE(terminal().Press("Escape"));
  ASSERT_TRUE(terminal().WaitFor({"Choose a conference with", "Replies"}));
  ASSERT_NO_FATAL_FAILURE(ReadConference(terminal(), "replies", "Replies", kRepliesConference));
  EXPECT_EQ(ScreenField(terminal().LastScreen(), 2, 6, 25), author) << terminal().LastScreen();
  EXPECT_EQ(Occurrences(terminal().LastScreen(), kTyped), 1u) << terminal().LastScreen();
  ASSERT_NO_FATAL_FAILURE(ReplyWithR(
      terminal(), editor_,
      [](const std::string& screen) { return Occurrences(screen, kTyped) == 2; },
      "the reply read again with both typed lines"));

  // Deleted, back ("A"), and held. A key typed while a note flashes is taken by it.
  ASSERT_TRUE(terminal().Press("D"));
  ASSERT_TRUE(terminal().WaitFor({"Deleted"}));
  ASSERT_TRUE(terminal().WaitForGone("Message deleted", {"Deleted"}));
  ASSERT_TRUE(terminal().Press("A"));
  ASSERT_TRUE(terminal().WaitForGone("Deleted", {"SEND"}));
  ASSERT_TRUE(terminal().WaitForGone("Reply restored.", {"SEND"}));
  ASSERT_TRUE(terminal().Press("S"));
  ASSERT_TRUE(terminal().WaitForGone("SEND", {"HOLD"}));

  ASSERT_TRUE(terminal().Press("Escape"));
  ASSERT_TRUE(terminal().WaitForGone("MESS:", {"Subject"}));
  ASSERT_TRUE(terminal().Press("Escape"));
  ASSERT_TRUE(terminal().WaitFor({"Choose a conference with"}));
  ASSERT_TRUE(terminal().Press("Escape"));
  ASSERT_TRUE(terminal().WaitForGone("Choose a conference with", {"QWK Packets"}));
  // The only reply is held: nothing waits to be sent, and leaving asks nothing.
  ASSERT_TRUE(terminal().Press("x"));
  const std::optional<int> code = terminal().WaitForExit();
  ASSERT_TRUE(code.has_value()) << terminal().LastScreen();
  EXPECT_EQ(*code, 0);

  auto messages = ReadMessages(tables_);
  ASSERT_TRUE(messages.ok()) << messages.error().message;
  std::vector<StoredMessage> replies;
  std::copy_if(messages->begin(), messages->end(), std::back_inserter(replies),
               [](const StoredMessage& m) { return m.cnum == kRepliesConference; });
  ASSERT_EQ(replies.size(), 1u);
  const StoredMessage& reply = replies[0];
  EXPECT_EQ(reply.to, author);
  EXPECT_EQ(reply.subject, subject);
  EXPECT_EQ(reply.expdate, 1) << "the reply's conference";
  EXPECT_EQ(reply.status, "H");
  const auto original =
      std::find_if(messages->begin(), messages->end(),
                   [&](const StoredMessage& m) { return m.cnum == 1 && m.mnum == answered; });
  ASSERT_NE(original, messages->end());
  EXPECT_NE(std::string("/\\|!").find(original->status2), std::string::npos)
      << "the answered message's mark: \"" << original->status2 << "\"";

  // The reply's header block in the reply store: the reference and the conference.
  std::ifstream store(mail_ / "MAILFILE.RPL", std::ios::binary);
  std::string block(128, '\0');
  store.seekg(reply.mptr - 129);
  ASSERT_TRUE(store.read(block.data(), 128));
  EXPECT_EQ(Trimmed(block.substr(108, 8)), std::to_string(answered));
  EXPECT_EQ(static_cast<unsigned char>(block[123]) + 256 * static_cast<unsigned char>(block[124]),
            1);
  EXPECT_EQ(Trimmed(block.substr(21, 25)), author);
}

}  // namespace
}  // namespace talvo::e2e
