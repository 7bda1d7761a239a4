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
#include <regex>
#include <sstream>
#include <string>
#include <string_view>
#include <vector>

#include "e2e/tmux_terminal.h"
#include "platform/process.h"
#include "platform/result.h"
#include "platform/table_store.h"

namespace talvo::e2e {
namespace {

namespace fs = std::filesystem;

const std::string kProgram = TALVO_E2E_PROGRAM;
const fs::path kShippedDir = TALVO_E2E_HOME_BUILD_DIR;
const std::string kMkdemo = TALVO_E2E_MKDEMO;
const std::string kMkpacket = TALVO_E2E_MKPACKET;

constexpr std::string_view kBoard = "DEMOBBS";
constexpr std::string_view kTyped = "Typed by the editor script.";
constexpr int kRepliesConference = 9002;

// A message of MainHdr as the tests compare it.
struct StoredMessage {
  int cnum = 0;
  int mnum = 0;
  std::string status;
  std::string status2;
  std::string to;
  std::string from;
  std::string subject;
  int expdate = 0;
  int mptr = 0;
};

std::string Trimmed(std::string text) {
  text.erase(text.find_last_not_of(' ') + 1);
  return text;
}

Result<std::vector<StoredMessage>> ReadMessages(const fs::path& path) {
  auto tables = platform::TablesFile::Open(path.string(), {}, platform::OpenCheck::Quick);
  if (!tables) return tables.error();
  auto messages = tables->OpenTable(
      "MainHdr", {"CNUM", "MNUM", "STATUS", "STATUS2", "MTO", "MFROM", "MSUBJ", "EXPDATE", "MPTR"});
  if (!messages) return messages.error();
  std::vector<StoredMessage> out;
  if (Status s = messages->MoveFirst(); !s) return s.error();
  while (!messages->Eof()) {
    auto r = messages->Retrieve();
    if (!r) return r.error();
    out.push_back({r->Int(0), r->Int(1), r->Text(2), r->Text(3), Trimmed(r->Text(4)),
                   Trimmed(r->Text(5)), Trimmed(r->Text(6)), r->Int(7), r->Int(8)});
    if (Status s = messages->MoveNext(); !s) return s.error();
  }
  return out;
}

// The text of a line of the screen between two columns (counted from 1), for the
// header fields of the reader; the screen is UTF-8, one character a cell.
std::string ScreenField(const std::string& screen, int row, int first, int width) {
  std::istringstream lines(screen);
  std::string line;
  for (int r = 0; r < row && std::getline(lines, line); ++r) {
  }
  std::string out;
  int column = 1;
  for (std::size_t i = 0; i < line.size() && column < first + width; ++column) {
    const auto lead = static_cast<unsigned char>(line[i]);
    const std::size_t length = lead >= 0xf0 ? 4 : lead >= 0xe0 ? 3 : lead >= 0xc0 ? 2 : 1;
    if (column >= first) out += line.substr(i, length);
    i += length;
  }
  return Trimmed(out);
}

int NumberAfter(const std::string& screen, const std::string& label) {
  std::smatch match;
  if (!std::regex_search(screen, match, std::regex(label + " *(-?[0-9]+)"))) return -1;
  return std::stoi(match[1]);
}

std::size_t Occurrences(const std::string& text, std::string_view part) {
  std::size_t count = 0;
  for (auto at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) ++count;
  return count;
}

class ReplyRunTest : public ::testing::Test {
 protected:
  void SetUp() override {
    const auto tmux = FindOnPath("tmux");
    if (!tmux) GTEST_SKIP() << "tmux is not installed: the end-to-end tests run the program in it";
    terminal_.emplace(*tmux, dir_.path());
    fs::create_directories(home_);
  }

  TmuxTerminal& terminal() { return *terminal_; }

  // The demo home, a packet of three named conferences, and the editor script.
  void LayOutHome() {
    for (const fs::directory_entry& entry : fs::directory_iterator(kShippedDir)) {
      if (!entry.is_regular_file() || entry.path().filename() == "talvo") continue;
      fs::copy_file(entry.path(), home_ / entry.path().filename());
    }
    const ToolRun demo = RunTool(kMkdemo, {kMkdemo, home_.string()}, {});
    ASSERT_EQ(demo.exitCode, 0) << demo.output;
    const fs::path made = dir_.path() / "packet";
    const std::vector<std::string> args = {
        kMkpacket,    "--zip", "--board", std::string(kBoard),
        "--messages", "3",     "--names", "Main Board,Linux,Retro",
        made.string()};
    const ToolRun packet = RunTool(kMkpacket, args, {});
    ASSERT_EQ(packet.exitCode, 0) << packet.output;
    fs::copy_file(made / (std::string(kBoard) + ".QWK"), mail_ / (std::string(kBoard) + ".QWK"));
    std::ofstream(editor_) << "#!/bin/sh\n"
                           << "for file in \"$@\"; do printf '%s\\n' '" << kTyped
                           << "' >> \"$file\"; done\n";
    fs::permissions(editor_, fs::perms::owner_all);
  }

  void Start() {
    std::vector<std::string> env = platform::CurrentEnvironment();
    std::erase_if(env, [](const std::string& entry) {
      return entry.starts_with("TALVO_") || entry.starts_with("VISUAL=") ||
             entry.starts_with("EDITOR=");
    });
    env.push_back("TALVO_HOME=" + home_.string());
    env.emplace_back("TALVO_TEXT_STORE=plain");
    env.push_back("VISUAL=" + editor_.string());
    // The reply packet is another part's business: this run leaves without one.
    ASSERT_TRUE(terminal().Start(kProgram, {kProgram, "/NOEXPORT"}, env));
    ASSERT_TRUE(terminal().WaitFor({"QWK Packets", "Other"}));
    ASSERT_TRUE(terminal().Press("i"));
    ASSERT_TRUE(terminal().WaitFor({"Unpack and import a packet? (y/N)"}));
    ASSERT_TRUE(terminal().Press("y"));
    ASSERT_TRUE(terminal().WaitFor({"Import finished", "Hit a key to continue"}));
    ASSERT_TRUE(terminal().Press("Space"));
    ASSERT_TRUE(terminal().WaitForGone("Import finished", {"Message Base", "QWK Packets"}));
  }

  // On the conference screen: the typed name puts the highlight on the conference, Enter
  // lists it, Enter reads its first message.
  void ReadConference(std::string_view typed, const std::string& name, int number) {
    ASSERT_TRUE(terminal().Type(typed));
    ASSERT_TRUE(terminal().WaitFor({"Name: " + name}));
    ASSERT_TRUE(terminal().Press("Enter"));
    const std::string tag = "\u2502" + std::to_string(number) + "-" + name + "\u2502";
    ASSERT_TRUE(terminal().WaitForGone("Choose a conference with", {tag}));
    ASSERT_TRUE(terminal().Press("Enter"));
    ASSERT_TRUE(terminal().WaitFor({"FROM:", "SUBJ:", "MESS:"}));
  }

  // "R" in the reader and the header form, before the editor and after it, left with
  // Enter each time it shows, until the reader shows what the stored reply gives it.
  void ReplyWithR(const std::function<bool(const std::string&)>& stored, std::string_view what) {
    ASSERT_TRUE(terminal().Press("R"));
    for (int form = 0; form < 2; ++form) {
      ASSERT_TRUE(terminal().WaitUntil(
          [&](const std::string& screen) {
            return screen.find("Message Header") != std::string::npos || stored(screen);
          },
          std::string("the header form or ") + std::string(what)));
      if (stored(terminal().LastScreen())) break;
      ASSERT_TRUE(terminal().Press("Enter"));
    }
    ASSERT_TRUE(terminal().WaitUntil(stored, what));
  }

  ScratchDir dir_{"talvo-e2e-reply-"};
  fs::path home_ = dir_.path() / "home";
  fs::path mail_ = home_ / "Mail";
  fs::path tables_ = mail_ / "MAILFILE.HDR";
  fs::path editor_ = dir_.path() / "type-a-line.sh";
  std::optional<TmuxTerminal> terminal_;  // declared last: its server ends before dir_ goes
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
  ASSERT_TRUE(terminal().Press("Enter"));
  ASSERT_TRUE(terminal().WaitFor({"Choose a conference with", "(All)", "Linux"}));
  ASSERT_NO_FATAL_FAILURE(ReadConference("linux", "Linux", 1));
  const std::string shown = terminal().LastScreen();
  const int answered = NumberAfter(shown, "MESS:");
  const std::string author = ScreenField(shown, 2, 37, 24);
  const std::string subject = ScreenField(shown, 3, 6, 25);
  ASSERT_GT(answered, 0) << shown;
  ASSERT_FALSE(author.empty()) << shown;

  ASSERT_NO_FATAL_FAILURE(ReplyWithR(
      [](const std::string& screen) { return screen.find("Replied To") != std::string::npos; },
      "the message marked \"Replied To\""));

  // The replies conference lists the reply; "R" edits it again.
  ASSERT_TRUE(terminal().Press("Escape"));
  ASSERT_TRUE(terminal().WaitForGone("MESS:", {"Subject"}));
  ASSERT_TRUE(terminal().Press("Escape"));
  ASSERT_TRUE(terminal().WaitFor({"Choose a conference with", "Replies"}));
  ASSERT_NO_FATAL_FAILURE(ReadConference("replies", "Replies", kRepliesConference));
  EXPECT_EQ(ScreenField(terminal().LastScreen(), 2, 6, 25), author) << terminal().LastScreen();
  EXPECT_EQ(Occurrences(terminal().LastScreen(), kTyped), 1u) << terminal().LastScreen();
  ASSERT_NO_FATAL_FAILURE(
      ReplyWithR([](const std::string& screen) { return Occurrences(screen, kTyped) == 2; },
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
  ASSERT_TRUE(terminal().Press("x"));
  ASSERT_TRUE(terminal().WaitFor({"Delete all files in the work directory? (y/N)"}));
  ASSERT_TRUE(terminal().Press("n"));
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
