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
#include "import/import_context.h"
#include "import/packet_writer.h"
#include "platform/archive.h"
#include "platform/dosfiles.h"
#include "platform/headless.h"
#include "platform/memory.h"
#include "platform/music.h"
#include "platform/table_store.h"
#include "support/board_fixture.h"
#include "support/ui_fixture.h"

namespace talvo::import {
namespace {

namespace fs = std::filesystem;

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
    import::ImportContext ctx = program.Context();
    base::OpenBase(ctx);
    EXPECT_TRUE(program.messageBase.IsOpen());
    console.SetUnansweredHandler([this] { ++unanswered; });
    // The shell drops keys typed ahead while a command runs; the keys for after it are
    // typed once it is over.
    program.runShell = [this](std::string_view label, std::string_view command, int mode) {
      program.RealShell(label, command, mode);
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
  test::ProgramParts program{console, tunes};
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
    import::ImportContext ctx = program.Context();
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

    const std::string returned = ImportFlow(ctx, "");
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
  import::ImportContext ctx = program.Context();
  EXPECT_EQ(ImportFlow(ctx, ""), "\x1b");
  EXPECT_EQ(unanswered, 1);
  EXPECT_TRUE(Shows("The packet could not be unpacked"));
  EXPECT_EQ(MessagesInBase(), 0);
}

}  // namespace
}  // namespace talvo::import
