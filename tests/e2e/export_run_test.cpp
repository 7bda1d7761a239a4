// The upload packet built without a terminal ("/X /EXPORT"), checked as a board checks
// it and opened in MultiMail, which must file every reply in its area with its addressee
// and subject. The base holds the replies of an upload message file an earlier run left
// in the reply directory: the export loads it back before it builds.
#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <vector>

#include "e2e/scenario_steps.h"
#include "e2e/tmux_terminal.h"
#include "import/qwk_format.h"
#include "platform/process.h"
#include "support/rep_checker.h"

namespace talvo::e2e {
namespace {

namespace fs = std::filesystem;

const std::string kProgram = TALVO_E2E_PROGRAM;
const std::string kMkdemo = TALVO_E2E_MKDEMO;
const std::string kMkpacket = TALVO_E2E_MKPACKET;
const std::string kEnd(1, '\xE3');

void WriteAll(const fs::path& path, const std::string& bytes) {
  std::ofstream(path, std::ios::binary) << bytes;
}

// One message of a hand-written upload message file.
struct Written {
  int conference;
  std::string to;
  std::string subject;
  std::string text;  // lines ended by byte 227, the tear and signature lines last
};

// An upload message file as a board would take it: the board id, then each message's
// header block and text blocks. A message to a person is private; one to ALL is public,
// since a board refuses a private message to ALL.
std::string MessageFile(const std::string& board, const std::vector<Written>& messages) {
  namespace field = import::header_field;
  std::string out = import::PacketHeaderBlock(board);
  for (const Written& m : messages) {
    std::string text = m.text;
    text.resize((text.size() + 127) / 128 * 128, ' ');
    import::HeaderFields fields;
    fields.status = m.to == "ALL" ? ' ' : '*';
    fields.number = m.conference;
    fields.date = "12-01-26";
    fields.time = "10:30";
    fields.to = m.to;
    fields.from = "DEMO USER";
    fields.subject = m.subject;
    fields.blockCount = static_cast<std::int32_t>(1 + text.size() / 128);
    fields.conference = static_cast<std::uint16_t>(m.conference);
    std::string header = import::MakeHeaderBlock(fields);
    // A board leaves the reference and the last three bytes blank.
    import::PutHeaderText(header, field::kReference, "");
    import::PutHeaderText(header, field::kTail, "");
    out += header + text;
  }
  return out;
}

class ExportRunTest : public ::testing::Test {
 protected:
  std::vector<std::string> ProgramEnvironment() const {
    std::vector<std::string> env = platform::CurrentEnvironment();
    std::erase_if(env, [](const std::string& entry) { return entry.starts_with("TALVO_"); });
    env.push_back("TALVO_HOME=" + home_.string());
    env.emplace_back("TALVO_TEXT_STORE=plain");
    return env;
  }

  // A demo home for board DEMOBBS whose base holds the board's packet, imported by a
  // batch run; the packet itself stays in made for the other reader.
  void MakeBase() {
    fs::create_directories(home_);
    const ToolRun demo = RunTool(kMkdemo, {kMkdemo, home_.string(), "DEMOBBS"}, {});
    ASSERT_EQ(demo.exitCode, 0) << demo.output;
    const ToolRun packet = RunTool(kMkpacket,
                                   {kMkpacket, "--zip", "--board", "DEMOBBS", "--messages", "3",
                                    "--names", "Main Board,Linux,Garden", made_.string()},
                                   {});
    ASSERT_EQ(packet.exitCode, 0) << packet.output;
    fs::copy_file(made_ / "DEMOBBS.QWK", mail_ / "DEMOBBS.QWK");
    const ToolRun import = RunTool(kProgram, {kProgram, "/X", "/I:DEMOBBS"}, ProgramEnvironment());
    ASSERT_EQ(import.exitCode, 0) << import.output << ReadAll(home_ / "KZVBAT.LOG");
  }

  // MultiMail opens the board's download packet with the upload packet in its reply
  // directory and must file every reply in its area.
  void ExpectMultiMailFilesThem(const std::vector<ListedReply>& expected) {
    const auto mm = FindOnPath("mm");
    if (!mm) GTEST_SKIP() << "MultiMail (mm) is not installed";
    const auto tmux = FindOnPath("tmux");
    if (!tmux) GTEST_SKIP() << "tmux is not installed";
    ASSERT_NO_FATAL_FAILURE(ExpectMultiMailFiles(*mm, *tmux, dir_.path(), made_ / "DEMOBBS.QWK",
                                                 mail_ / "DEMOBBS.REP", expected));
  }

  ScratchDir dir_{"talvo-e2e-export-"};
  fs::path home_ = dir_.path() / "home";
  fs::path mail_ = home_ / "Mail";
  fs::path made_ = dir_.path() / "packet";
};

const std::string kTrailer = "---" + kEnd + " * Talvo * Demo Board" + kEnd;

TEST_F(ExportRunTest, BatchExportBuildsAPacketOtherReadersFile) {
  ASSERT_NO_FATAL_FAILURE(MakeBase());
  WriteAll(mail_ / "FRIENDS.CCL", "ALL\r\n\r\nSYSOP                     2\r\n");
  WriteAll(mail_ / "QCONFIG.TXT", "Add 2\r\n");
  WriteAll(
      mail_ / "DEMOBBS.MSG",
      MessageFile("DEMOBBS", {{1, "JANE ROE", "Kernel question", "Which one?" + kEnd + kTrailer},
                              {2, "@FRIENDS.CCL", "Tomatoes", "Ripe now." + kEnd + kTrailer},
                              {0, "ALL", "Hello everyone", "Hi all." + kEnd + kTrailer}}));

  const ToolRun run = RunTool(kProgram, {kProgram, "/X", "/EXPORT"}, ProgramEnvironment());
  ASSERT_EQ(run.exitCode, 0) << run.output << ReadAll(home_ / "KZVBAT.LOG");
  ASSERT_TRUE(fs::exists(mail_ / "DEMOBBS.REP")) << ReadAll(home_ / "KZVBAT.LOG");
  EXPECT_FALSE(fs::exists(mail_ / "DEMOBBS.MSG"));
  EXPECT_FALSE(fs::exists(mail_ / "QCONFIG.TXT"));

  const test::RepCheck check = test::CheckReplyPacket((mail_ / "DEMOBBS.REP").string(), "DEMOBBS",
                                                      (dir_.path() / "check").string() + "/");
  ASSERT_TRUE(check.problems.empty()) << ::testing::PrintToString(check.problems);
  struct Expected {
    int conference;
    std::string to;
    std::string subject;
  };
  const std::vector<Expected> expected = {{1, "QMAIL", "CONFIG"},
                                          {1, "JANE ROE", "Kernel question"},
                                          {0, "ALL", "Tomatoes"},
                                          {2, "SYSOP", "Tomatoes"},
                                          {0, "ALL", "Hello everyone"}};
  ASSERT_EQ(check.messages.size(), expected.size());
  for (std::size_t i = 0; i < expected.size(); ++i) {
    EXPECT_EQ(check.messages[i].conference, expected[i].conference) << i;
    EXPECT_EQ(check.messages[i].to, expected[i].to) << i;
    EXPECT_EQ(check.messages[i].subject, expected[i].subject) << i;
  }
  EXPECT_EQ(check.messages[1].text, "Which one?" + kEnd + kTrailer);
  ASSERT_NO_FATAL_FAILURE(ExpectMultiMailFilesThem({{"QMAIL", "CONFIG", "Linux"},
                                                    {"JANE ROE", "Kernel question", "Linux"},
                                                    {"ALL", "Tomatoes", "Main Board"},
                                                    {"SYSOP", "Tomatoes", "Garden"},
                                                    {"ALL", "Hello everyone", "Main Board"}}));

  // A second export with nothing to send leaves the packet as it is.
  const std::string packet = ReadAll(mail_ / "DEMOBBS.REP");
  const ToolRun again = RunTool(kProgram, {kProgram, "/X", "/EXPORT"}, ProgramEnvironment());
  EXPECT_EQ(again.exitCode, 0) << again.output;
  EXPECT_EQ(ReadAll(mail_ / "DEMOBBS.REP"), packet);
}

// Packing that cannot write the packet: the run fails with a line in its batch log, and
// the replies stay for the next run.
TEST_F(ExportRunTest, AFailedBatchExportFailsTheRun) {
  ASSERT_NO_FATAL_FAILURE(MakeBase());
  WriteAll(
      mail_ / "DEMOBBS.MSG",
      MessageFile("DEMOBBS", {{1, "JANE ROE", "Kernel question", "Which one?" + kEnd + kTrailer}}));
  // A directory where the packet should go: no archiver can write it.
  fs::create_directories(mail_ / "DEMOBBS.REP");
  const ToolRun run = RunTool(kProgram, {kProgram, "/X", "/EXPORT"}, ProgramEnvironment());
  EXPECT_NE(run.exitCode, 0) << run.output;
  const std::string log = ReadAll(home_ / "KZVBAT.LOG");
  EXPECT_NE(log.find("still in the replies conference"), std::string::npos) << log;

  fs::remove(mail_ / "DEMOBBS.REP");
  const ToolRun retry = RunTool(kProgram, {kProgram, "/X", "/EXPORT"}, ProgramEnvironment());
  EXPECT_EQ(retry.exitCode, 0) << retry.output << ReadAll(home_ / "KZVBAT.LOG");
  const test::RepCheck check = test::CheckReplyPacket((mail_ / "DEMOBBS.REP").string(), "DEMOBBS",
                                                      (dir_.path() / "check").string() + "/");
  ASSERT_TRUE(check.problems.empty()) << ::testing::PrintToString(check.problems);
  ASSERT_EQ(check.messages.size(), 1u);
  EXPECT_EQ(check.messages[0].subject, "Kernel question");
}

// In a terminal: "r" packs the replies after its question; at the next start "no" to the
// question about the packet takes it back, and its replies go out again with the next
// export.
TEST_F(ExportRunTest, TheMenuBuildsThePacketAndTheNextStartTakesItBack) {
  const auto tmux = FindOnPath("tmux");
  if (!tmux) GTEST_SKIP() << "tmux is not installed";
  ASSERT_NO_FATAL_FAILURE(MakeBase());
  WriteAll(
      mail_ / "DEMOBBS.MSG",
      MessageFile("DEMOBBS", {{1, "JANE ROE", "Kernel question", "Which one?" + kEnd + kTrailer},
                              {2, "ALL", "Tomatoes", "Ripe now." + kEnd + kTrailer}}));
  TmuxTerminal terminal(*tmux, dir_.path());
  // Leaves the program from the main menu; with replies stored the exit offers to pack
  // them, and is told no.
  const auto leave = [&terminal](bool repliesStored) {
    ASSERT_TRUE(terminal.Press("x"));
    if (repliesStored) {
      ASSERT_TRUE(terminal.WaitFor({"Pack them and leave? (Y/n)"}));
      ASSERT_TRUE(terminal.Press("n"));
    }
    const std::optional<int> code = terminal.WaitForExit();
    ASSERT_TRUE(code.has_value()) << terminal.LastScreen();
    EXPECT_EQ(*code, 0);
  };

  ASSERT_TRUE(terminal.Start(kProgram, {kProgram}, ProgramEnvironment()));
  // A message file from elsewhere joins the replies, and the user is told.
  ASSERT_TRUE(terminal.WaitFor({"DEMOBBS.MSG, which no packet holds", "2 replies."}));
  ASSERT_TRUE(terminal.Press("Enter"));
  ASSERT_TRUE(terminal.WaitFor({"QWK Packets", "Other"}));
  ASSERT_TRUE(terminal.Press("r"));
  ASSERT_TRUE(terminal.WaitFor({"Pack your replies into a reply packet? (y/N)"}));
  ASSERT_TRUE(terminal.Press("y"));
  // The build says what the packet holds; the message file packed last is renamed once
  // the base is up to date.
  ASSERT_TRUE(terminal.WaitFor({"DEMOBBS.REP holds 2 replies."}));
  EXPECT_TRUE(fs::exists(mail_ / "DEMOB01.MSG"));
  ASSERT_TRUE(terminal.Press("Enter"));
  ASSERT_TRUE(terminal.WaitUntil(
      [](const std::string& screen) {
        return screen.find("QWK Packets") != std::string::npos &&
               screen.find("holds 2 replies") == std::string::npos;
      },
      "the main menu back"));
  ASSERT_NO_FATAL_FAILURE(leave(false));
  const std::string scratch = (dir_.path() / "check").string() + "/";
  test::RepCheck check =
      test::CheckReplyPacket((mail_ / "DEMOBBS.REP").string(), "DEMOBBS", scratch);
  ASSERT_TRUE(check.problems.empty()) << ::testing::PrintToString(check.problems);
  ASSERT_EQ(check.messages.size(), 2u);

  // The start-up question says what each answer does, and Enter alone is no answer: the
  // "n" after it takes the packet back.
  const std::string sent = "Was the upload packet DEMOBBS.REP sent to the board?";
  ASSERT_TRUE(terminal.Start(kProgram, {kProgram}, ProgramEnvironment()));
  ASSERT_TRUE(terminal.WaitFor({sent, "N  No: its replies come back", "(Y/N)"}));
  ASSERT_TRUE(terminal.Press("Enter"));
  ASSERT_TRUE(terminal.Press("n"));
  ASSERT_TRUE(terminal.WaitForGone(sent, {"QWK Packets", "Other"}));
  // The replies are back: leaving offers to pack them again.
  ASSERT_NO_FATAL_FAILURE(leave(true));
  EXPECT_FALSE(fs::exists(mail_ / "DEMOBBS.REP"));
  EXPECT_FALSE(fs::exists(mail_ / "DEMOBBS.MSG"));

  const ToolRun run = RunTool(kProgram, {kProgram, "/X", "/EXPORT"}, ProgramEnvironment());
  ASSERT_EQ(run.exitCode, 0) << run.output << ReadAll(home_ / "KZVBAT.LOG");
  check = test::CheckReplyPacket((mail_ / "DEMOBBS.REP").string(), "DEMOBBS", scratch);
  ASSERT_TRUE(check.problems.empty()) << ::testing::PrintToString(check.problems);
  ASSERT_EQ(check.messages.size(), 2u);
  EXPECT_EQ(check.messages[0].subject, "Kernel question");
  EXPECT_EQ(check.messages[0].text, "Which one?" + kEnd + kTrailer);
  EXPECT_EQ(check.messages[1].subject, "Tomatoes");
  EXPECT_EQ(check.messages[1].conference, 2);

  // "y": the packet went out, and joins the history of sent packets.
  const std::string packet = ReadAll(mail_ / "DEMOBBS.REP");
  ASSERT_TRUE(terminal.Start(kProgram, {kProgram}, ProgramEnvironment()));
  ASSERT_TRUE(terminal.WaitFor({sent, "Y  Yes: it is kept as DEMOB01.REP"}));
  ASSERT_TRUE(terminal.Press("Enter"));
  ASSERT_TRUE(terminal.Press("y"));
  ASSERT_TRUE(terminal.WaitForGone(sent, {"QWK Packets", "Other"}));
  ASSERT_NO_FATAL_FAILURE(leave(false));
  EXPECT_FALSE(fs::exists(mail_ / "DEMOBBS.REP"));
  EXPECT_EQ(ReadAll(mail_ / "DEMOB01.REP"), packet);
}

}  // namespace
}  // namespace talvo::e2e
