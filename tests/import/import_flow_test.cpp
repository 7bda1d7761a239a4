// The import command and the start-up import, end to end: generated packets zipped into
// the packet directory, unpacked by the shipped unarchiver, merged into a real base. An
// unattended run writes its counts to the batch log, and a second run of the same packet
// finds every message there already.
#include "import/import_flow.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "base/message_base.h"
#include "base/open_base.h"
#include "base/schema.h"
#include "config/config_file.h"
#include "config/settings.h"
#include "core/program.h"
#include "import/packet_writer.h"
#include "platform/archive.h"
#include "platform/dosfiles.h"
#include "platform/headless.h"
#include "platform/memory.h"
#include "platform/music.h"
#include "platform/table_store.h"
#include "support/ui_fixture.h"

namespace talvo::import {
namespace {

namespace fs = std::filesystem;

// A batch-log line with its count right-aligned in five columns.
std::string CountLine(const char* label, std::int64_t count) {
  char text[64];
  std::snprintf(text, sizeof text, "%s%5lld", label, static_cast<long long>(count));
  return text;
}

// Writes a packet into gen and zips it into the packet directory under name.
PacketSummary ZipInto(const std::string& gen, const std::string& packetDir, const std::string& name,
                      const PacketOptions& options) {
  auto summary = WritePacket(options, gen);
  EXPECT_TRUE(summary.ok());
  auto zip = ZipPacket(gen, options.boardId);
  EXPECT_TRUE(zip.ok());
  if (zip.ok()) fs::rename(*zip, packetDir + name);
  return summary.ok() ? *summary : PacketSummary{};
}

// ---- The whole program, unattended ----------------------------------------------------------

class StartupImportTest : public test::ProgramFixture {
 protected:
  StartupImportTest() : ProgramFixture("talvo_bim") {}

  void SetUp() override {
    ProgramFixture::SetUp();
    // The real unarchiver, through the real shell.
    program_->services.runShell = core::DefaultServices().runShell;
    program_->seams.importFlow = core::ImportFlow;

    const std::string mail = home_ + "Mail/";
    config::Settings settings = config::NewFileDefaults(mail);
    settings.BoardName = "TALVOBBS";
    settings.PacketDir = mail + "packets/";
    settings.UnarchiveCommand = std::string(TALVO_HOME_BUILD_DIR) + "/pkunzip -o";
    // Packets keep their names: the history would renumber them after the import.
    settings.Options &= ~config::OptionValue(config::kPacketHistory);
    for (const std::string& dir : {mail, settings.PacketDir, settings.WorkDir}) {
      fs::create_directories(dir);
    }
    ASSERT_TRUE(config::WriteConfigFile(settings, home_).ok());
    packetDir_ = settings.PacketDir;
  }

  std::vector<std::string> LogLines() const {
    std::vector<std::string> lines;
    const std::string log = test::ReadAll(root_ / "KZVBAT.LOG");
    std::size_t start = 0;
    while (start < log.size()) {
      const auto end = log.find("\r\n", start);
      if (end == std::string::npos) break;
      lines.push_back(log.substr(start, end - start));
      start = end + 2;
    }
    return lines;
  }

  std::string packetDir_;
};

TEST_F(StartupImportTest, CountsGoToTheBatchLogAndASecondRunFindsOnlyDuplicates) {
  PacketOptions options;
  options.conferences = 3;
  options.messagesPerConference = 7;
  options.duplicates = 2;
  options.noTextHeaders = 2;
  const PacketSummary summary = ZipInto(home_ + "gen/", packetDir_, "TALVOBBS.QWK", options);
  const std::int64_t read = summary.withText + summary.duplicates;

  EXPECT_EQ(Run({"/X", "/I:talvobbs"}), 0);
  std::vector<std::string> lines = LogLines();
  ASSERT_EQ(lines.size(), 5u) << test::ReadAll(root_ / "KZVBAT.LOG");
  EXPECT_EQ(lines[0], CountLine("Records Read:      ", read));
  EXPECT_EQ(lines[1], CountLine("Records Written:   ", summary.withText));
  EXPECT_EQ(lines[2], CountLine("Duplicate Records: ", summary.duplicates));
  EXPECT_EQ(lines[3], CountLine("Records Excluded:  ", 0));
  EXPECT_EQ(lines[4].rfind("Elapsed Time:      ", 0), 0u);
  EXPECT_EQ(program_->run.CurrentPacket, "TALVOBBS.QWK");

  EXPECT_EQ(Run({"/X", "/I:TALVOBBS"}), 0);
  lines = LogLines();
  ASSERT_EQ(lines.size(), 10u);
  EXPECT_EQ(lines[5], CountLine("Records Read:      ", read));
  EXPECT_EQ(lines[6], CountLine("Records Written:   ", 0));
  EXPECT_EQ(lines[7], CountLine("Duplicate Records: ", read));

  // The base holds each message once.
  auto tables =
      platform::TablesFile::Open(base::FilesOf(program_->settings).tables, base::BaseSchema());
  ASSERT_TRUE(tables.ok());
  auto main = tables->OpenTable(base::kMainHdr);
  ASSERT_TRUE(main.ok());
  std::int64_t records = 0;
  ASSERT_TRUE(main->MoveFirst().ok());
  while (!main->Eof()) {
    ++records;
    ASSERT_TRUE(main->MoveNext().ok());
  }
  EXPECT_EQ(records, summary.withText);
}

TEST_F(StartupImportTest, MissingPacketIsLogged) {
  ZipInto(home_ + "gen/", packetDir_, "TALVOBBS.QWK", PacketOptions{});
  EXPECT_EQ(Run({"/X", "/I:ELSEWHERE"}), 0);
  EXPECT_EQ(LogLines(), std::vector<std::string>{
                            "The packet could not be unpacked, or it holds no MESSAGES.DAT."});
}

// ---- The import command ----------------------------------------------------------------------

class ImportFlowTest : public ::testing::Test {
 protected:
  ImportFlowTest() {
    fs::copy_file(test::BuiltStringsFile(), root.path() / "KZVSTRNG.DAT");
    program.run.HomeDir = std::string(TALVO_HOME_BUILD_DIR) + "/";
    config::Settings& s = program.settings;
    s.BoardName = "TALVOBBS";
    s.BoardPrefix = "TALVO";
    s.BaseDir = root.Dir() + "base/";
    s.TextDir = root.Dir() + "text/";
    s.WorkDir = root.Dir() + "work/";
    s.PacketDir = root.Dir() + "packets/";
    s.ReplyDir = root.Dir() + "reply/";
    s.BaseName = "TESTBASE";
    s.UnarchiveCommand = "/NS " + std::string(TALVO_HOME_BUILD_DIR) + "/pkunzip -o";
    s.Options = 0;
    for (const std::string* d : {&s.BaseDir, &s.TextDir, &s.WorkDir, &s.PacketDir, &s.ReplyDir}) {
      fs::create_directories(*d);
    }
    EXPECT_TRUE(program.files.OpenStringsFile("", root.Dir()).ok());
    EXPECT_TRUE(base::CreateBaseFiles(base::FilesOf(s), core::TextForm::Plain).ok());
    base::BaseContext ctx = core::BaseContextOf(program);
    base::OpenBase(ctx);
    EXPECT_TRUE(program.messageBase.IsOpen());
    console.SetUnansweredHandler([this] { ++unanswered; });
    // The shell drops keys typed ahead while a command runs; the keys for after it are
    // typed once it is over.
    program.services.runShell = [this](core::Program& p, std::string_view label,
                                       std::string_view command, int mode) {
      realShell(p, label, command, mode);
      for (const std::string& key : afterShell) console.PushKey(key);
      afterShell.clear();
    };
  }

  std::int64_t MessagesInBase() {
    auto main = program.messageBase.tables->OpenTable(base::kMainHdr);
    EXPECT_TRUE(main.ok());
    std::int64_t n = 0;
    EXPECT_TRUE(main->MoveFirst().ok());
    while (!main->Eof()) {
      ++n;
      EXPECT_TRUE(main->MoveNext().ok());
    }
    return n;
  }

  bool Shows(std::string_view text) const {
    for (int row = 1; row <= 25; ++row) {
      if (console.screen().RowText(row).find(text) != std::string::npos) return true;
    }
    return false;
  }

  test::TempDir root{"talvo_ifl"};
  platform::HeadlessConsole console{20};
  platform::TunePlayer tunes{console, platform::SoundMode::Silent};
  core::Program program{core::ProgramSetup{console, tunes, platform::StackBase::Record(), ""}};
  std::function<void(core::Program&, std::string_view, std::string_view, int)> realShell =
      core::DefaultServices().runShell;
  std::vector<std::string> afterShell;
  int unanswered = 0;
};

TEST_F(ImportFlowTest, AnswersLeadToAnImportOrNot) {
  const struct {
    const char* what;
    bool packet;         // a packet in the packet directory
    bool unpackedFirst;  // the work directory already holds another packet's files
    std::vector<std::string> keys;
    std::vector<std::string> keysAfterUnpacking;
    bool imported;
    std::string returned;
    const char* shown;  // a text on the screen afterwards
  } cases[] = {
      {"yes to unpacking", true, false, {"y"}, {"x"}, true, "x", "Hit a key to continue .... "},
      {"no to unpacking", true, false, {"n"}, {}, false, "", nullptr},
      {"the waiting packet imported as it is", false, true, {"\r", "x"}, {}, true, "x", nullptr},
      {"Esc at the waiting packet", true, true, {"\x1b"}, {}, false, "", nullptr},
      {"the waiting packet put aside for a new one",
       true,
       true,
       {"n", "Y"},
       {" "},
       true,
       " ",
       nullptr},
      {"no packet at all", false, false, {" "}, {}, false, "", "Hey"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    program.messageBase.Close();
    for (const char* dir : {"base", "text", "work", "packets", "gen"}) {
      fs::remove_all(root.path() / dir);
      fs::create_directories(root.path() / dir);
    }
    ASSERT_TRUE(base::CreateBaseFiles(base::FilesOf(program.settings), core::TextForm::Plain).ok());
    base::BaseContext ctx = core::BaseContextOf(program);
    base::OpenBase(ctx);
    program.run.CurrentPacket.clear();

    PacketOptions options;
    options.conferences = 2;
    options.messagesPerConference = 5;
    if (c.unpackedFirst) {
      // Another packet's files: 3 messages per conference, and one extra file.
      PacketOptions earlier = options;
      earlier.messagesPerConference = 3;
      earlier.seed = 7;
      ASSERT_TRUE(WritePacket(earlier, program.settings.WorkDir).ok());
      test::WriteAll(program.settings.WorkDir + "LEFTOVER.TXT", "x");
    }
    if (c.packet) ZipInto(root.Dir() + "gen/", program.settings.PacketDir, "TALVOBBS.QWK", options);
    for (const std::string& key : c.keys) console.PushKey(key);
    afterShell = c.keysAfterUnpacking;

    const std::string returned = import::ImportFlow(program, "");
    EXPECT_EQ(returned, c.returned);
    EXPECT_EQ(console.PendingKeys(), 0u);
    EXPECT_TRUE(afterShell.empty());
    if (c.shown != nullptr) {
      EXPECT_TRUE(Shows(c.shown));
    }
    if (!c.imported) {
      EXPECT_EQ(MessagesInBase(), 0);
      continue;
    }
    // The waiting packet's three messages a conference, or the new packet's five.
    const bool waiting = c.unpackedFirst && !c.packet;
    EXPECT_EQ(MessagesInBase(), waiting ? 6 : 10);
    EXPECT_EQ(program.run.CurrentPacket, waiting ? "" : "TALVOBBS.QWK");
    EXPECT_EQ(platform::FileExists(program.settings.WorkDir + "LEFTOVER.TXT"), waiting);
  }
}

TEST_F(ImportFlowTest, PacketThatYieldsNothingIsReported) {
  test::WriteAll(program.settings.PacketDir + "TALVOBBS.QWK", "not an archive at all");
  console.PushKeys({"y"});
  // The error tune swallows keys typed ahead; the key that ends the message comes later
  // (here: the empty keyboard's Esc).
  EXPECT_EQ(import::ImportFlow(program, ""), "\x1b");
  EXPECT_EQ(unanswered, 1);
  EXPECT_TRUE(Shows("The packet could not be unpacked"));
  EXPECT_EQ(MessagesInBase(), 0);
}

}  // namespace
}  // namespace talvo::import
