// The import command end to end: generated packets zipped into the packet directory,
// unpacked by the shipped unarchiver and merged into a real base, the answers that lead
// there or not, and a packet that yields nothing.
#include "import/import_flow.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "base/message_base.h"
#include "base/open_base.h"
#include "base/schema.h"
#include "import/import_context.h"
#include "packet_generator/packet_writer.h"
#include "platform/dosfiles.h"
#include "support/board_fixture.h"
#include "support/ui_fixture.h"

namespace talvo::import {
namespace {

namespace fs = std::filesystem;

// ---- The import command ----------------------------------------------------------------------

// A board whose home is the build's, with its shipped helper programs, and an empty base
// opened as the program opens it.
class ImportFlowTest : public ::testing::Test {
 protected:
  ImportFlowTest() {
    board.console().SetUnansweredHandler([this] { ++unanswered; });
    // The shell drops keys typed ahead while a command runs; the keys for after it are
    // typed once it is over.
    board.ctx().runShell = [this](std::string_view label, std::string_view command, int mode) {
      board.RealShell(label, command, mode);
      for (const std::string& key : afterShell) board.console().PushKey(key);
      afterShell.clear();
    };
  }

  void SetUp() override { ASSERT_NO_FATAL_FAILURE(NewBase()); }

  // An empty base, opened as the program opens it.
  void NewBase() {
    board.CreateBaseFiles(core::TextForm::Plain);
    base::OpenBase(board.ctx());
    ASSERT_TRUE(board.messageBase().IsOpen());
  }

  std::int64_t MessagesInBase() {
    return static_cast<std::int64_t>(board.All<base::MainHdrRecord>(base::kMainHdr).size());
  }

  bool Shows(std::string_view text) const {
    for (int row = 1; row <= 25; ++row) {
      if (board.screen().RowText(row).find(text) != std::string::npos) return true;
    }
    return false;
  }

  test::TestBoard board{"talvo_ifl", {.home = test::Home::Build}};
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
    board.messageBase().Close();
    for (const char* dir : {"base", "text", "work", "packets", "gen"}) {
      fs::remove_all(board.temp().path() / dir);
      fs::create_directories(board.temp().path() / dir);
    }
    ASSERT_NO_FATAL_FAILURE(NewBase());
    board.run().CurrentPacket.clear();

    PacketOptions options;
    options.conferences = 2;
    options.messagesPerConference = 5;
    if (c.unpackedFirst) {
      // Another packet's files: 3 messages per conference, and one extra file.
      PacketOptions earlier = options;
      earlier.messagesPerConference = 3;
      earlier.seed = 7;
      ASSERT_TRUE(WritePacket(earlier, board.settings().WorkDir).ok());
      test::WriteAll(board.settings().WorkDir + "LEFTOVER.TXT", "x");
    }
    if (c.packet) {
      test::ZipPacketInto(board.temp().Dir() + "gen/", board.settings().PacketDir, "TALVOBBS.QWK",
                          options);
    }
    for (const std::string& key : c.keys) board.console().PushKey(key);
    afterShell = c.keysAfterUnpacking;

    const std::string returned = ImportFlow(board.importCtx(), "");
    EXPECT_EQ(returned, c.returned);
    EXPECT_EQ(board.console().PendingKeys(), 0u);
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
    EXPECT_EQ(board.run().CurrentPacket, waiting ? "" : "TALVOBBS.QWK");
    EXPECT_EQ(platform::FileExists(board.settings().WorkDir + "LEFTOVER.TXT"), waiting);
  }
}

TEST_F(ImportFlowTest, PacketThatYieldsNothingIsReported) {
  test::WriteAll(board.settings().PacketDir + "TALVOBBS.QWK", "not an archive at all");
  board.console().PushKeys({"y"});
  // The error tune swallows keys typed ahead; the key that ends the message comes later
  // (here: the empty keyboard's Esc).
  EXPECT_EQ(ImportFlow(board.importCtx(), ""), "\x1b");
  EXPECT_EQ(unanswered, 1);
  EXPECT_TRUE(Shows("The packet could not be unpacked"));
  EXPECT_EQ(MessagesInBase(), 0);
}

}  // namespace
}  // namespace talvo::import
