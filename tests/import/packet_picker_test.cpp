// The packet picker on the headless screen: the packet list with its ZIP window test and
// the renumbering of a fresh packet to 01.
#include "import/packet_picker.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "platform/dosfiles.h"
#include "platform/keys.h"
#include "support/picker_fixture.h"
#include "support/ui_fixture.h"

namespace talvo::import {
namespace {

namespace fs = std::filesystem;
namespace key = platform::key;

using test::Keys;
using test::MakeZip;
using test::PickerTest;

// ---- PacketPicker -----------------------------------------------------------------------

TEST_F(PickerTest, FreshPacketBecomesNumberOneAndTheHistoryMovesUp) {
  // Down then Enter picks the second row. The unnumbered ABCDEFGH.QWK is renamed ABCDE01.QWK and
  // each numbered packet moves up one, so the chosen ABCDE02.QWK now holds what was in
  // ABCDE01.QWK.
  Put(PacketDir() + "ABCDEFGH.QWK", "fresh");
  Put(PacketDir() + "ABCDE01.QWK", "old one");
  Put(PacketDir() + "ABCDE02.QWK", "old two");
  Push({key::Down, key::Enter});
  EXPECT_TRUE(PacketPicker(board.ui(), board.settings(), board.run(), "", ""));
  EXPECT_EQ(board.run().CurrentPacket, "ABCDE02.QWK");
  EXPECT_EQ(test::ReadAll(PacketDir() + "ABCDE01.QWK"), "fresh");
  EXPECT_EQ(test::ReadAll(PacketDir() + "ABCDE02.QWK"), "old one");
  EXPECT_EQ(test::ReadAll(PacketDir() + "ABCDE03.QWK"), "old two");
  // Exactly three files remain, so the fresh packet was moved to its number, not copied.
  EXPECT_EQ(platform::ListFiles(PacketDir() + "*.*").size(), 3u);

  const int title = RowHolding("  Select Packet:");
  ASSERT_GT(title, 0);
  // Each listing row is read from column 20 for 40 columns. The second argument to Listing matches
  // each file's byte count: 5 for "fresh" and 7 for the old ones. The sizes therefore show that
  // every content went with its new name.
  EXPECT_EQ(screen().RowBytes(title + 1).substr(20, 40), Listing("ABCDE01.QWK", 5));
  EXPECT_EQ(screen().RowBytes(title + 2).substr(20, 40), Listing("ABCDE02.QWK", 7));
  EXPECT_EQ(screen().RowBytes(title + 3).substr(20, 40), Listing("ABCDE03.QWK", 7));
}

// Reading a packet asks for MESSAGES.DAT, and the one an earlier packet left in the work
// directory is offered first: the fresh packet still takes number 01.
TEST_F(PickerTest, FreshPacketBecomesNumberOneBelowACopyInTheWorkDirectory) {
  Put(PacketDir() + "ABCDEFGH.QWK", "fresh");
  Put(PacketDir() + "ABCDE01.QWK", "old one");
  Put(WorkDir() + "MESSAGES.DAT", "copy");
  // The work directory copy takes the first row, so Down then Enter picks the first packet. That
  // packet is the fresh one, already renamed ABCDE01.QWK.
  Push({key::Down, key::Enter});
  EXPECT_TRUE(PacketPicker(board.ui(), board.settings(), board.run(), "MESSAGES.DAT", ""));
  EXPECT_EQ(board.run().CurrentPacket, "ABCDE01.QWK");
  EXPECT_EQ(test::ReadAll(PacketDir() + "ABCDE01.QWK"), "fresh");
  EXPECT_EQ(test::ReadAll(PacketDir() + "ABCDE02.QWK"), "old one");
  EXPECT_EQ(platform::ListFiles(PacketDir() + "*.*").size(), 2u);
}

TEST_F(PickerTest, PacketListChoicesAndEsc) {
  Put(PacketDir() + "ABCDE01.QWK", "one");
  Put(PacketDir() + "ABCDE-with-a-long-name.QWK", "long");
  const struct {
    Keys keys;
    const char* packet;
    bool chosen;
  } cases[] = {
      // "-" sorts before the digits.
      {{key::Enter}, "ABCDE-with-a-long-name.QWK", true},
      {{key::Down, key::Enter}, "ABCDE01.QWK", true},
      {{key::Esc}, "", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.packet);
    // CurrentPacket is set to a marker before each case, so the Esc case shows that it is emptied
    // rather than left as it was.
    board.run().CurrentPacket = "before";
    Push(c.keys);
    EXPECT_EQ(PacketPicker(board.ui(), board.settings(), board.run(), "", "ABCDE01.QWK"), c.chosen);
    EXPECT_EQ(board.run().CurrentPacket, c.packet);
  }
}

TEST_F(PickerTest, OnePacketIsTakenWithoutAList) {
  Put(PacketDir() + "ABCDE01.QWK", "one");
  EXPECT_TRUE(PacketPicker(board.ui(), board.settings(), board.run(), "", ""));
  EXPECT_EQ(board.run().CurrentPacket, "ABCDE01.QWK");
  // RowHolding gives 0 when no row holds the text, so a single packet is taken without the list
  // being drawn.
  EXPECT_EQ(RowHolding("Select Packet"), 0);

  // Without the numbered history the board's own name is kept.
  board.settings().Options = 0;
  // Removing the numbered packet leaves the fresh one alone, so it is again taken without a list.
  fs::remove(PacketDir() + "ABCDE01.QWK");
  Put(PacketDir() + "ABCDEFGH.QWK", "fresh");
  EXPECT_TRUE(PacketPicker(board.ui(), board.settings(), board.run(), "", ""));
  EXPECT_EQ(board.run().CurrentPacket, "ABCDEFGH.QWK");
}

TEST_F(PickerTest, ZipPacketsAreOfferedOnlyWhenTheyHoldTheFile) {
  const std::string staging = board.temp().Dir() + "staging/";
  // Each packet is a real ZIP made from the staging directory. Only 01 holds BBSNEWS and only 03
  // holds a BLT file, so each of those names leaves one packet, which is taken without any key.
  MakeZip(PacketDir() + "ABCDE01.QWK", staging, {{"MESSAGES.DAT", "m"}, {"BBSNEWS", "news"}});
  MakeZip(PacketDir() + "ABCDE02.QWK", staging, {{"MESSAGES.DAT", "m"}});
  MakeZip(PacketDir() + "ABCDE03.QWK", staging, {{"MESSAGES.DAT", "m"}, {"BLT1.TXT", "b"}});
  const struct {
    std::string name;
    Keys keys;
    const char* packet;
    bool chosen;
  } cases[] = {
      {"BBSNEWS", {}, "ABCDE01.QWK", true},
      {WorkDir() + "BLT*.*", {}, "ABCDE03.QWK", true},
      {"SERVICES.DAT", {}, "before", false},
      // Every packet holds the messages; an empty name asks for nothing in particular.
      {"MESSAGES.DAT", {key::End, key::Enter}, "ABCDE03.QWK", true},
      {"", {key::Down, key::Enter}, "ABCDE02.QWK", true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // When no packet holds the name, the call returns false and CurrentPacket keeps its marker.
    // Esc from a list, by contrast, empties it.
    board.run().CurrentPacket = "before";
    Push(c.keys);
    // A name with a directory and wildcards is matched inside the ZIP by its pattern, so WorkDir()
    // + BLT*.* finds BLT1.TXT in 03.
    EXPECT_EQ(PacketPicker(board.ui(), board.settings(), board.run(), c.name, ""), c.chosen);
    EXPECT_EQ(board.run().CurrentPacket, c.packet);
    // Every pushed key must be consumed, so no case leaves input for the next.
    EXPECT_EQ(board.console().PendingKeys(), 0u);
  }
}

TEST_F(PickerTest, ZipWindowIsTheEndOfThePacketWithoutItsLastByte) {
  // The marker is 8 bytes, the zero byte and seven letters, which sets the two end cases. Placed
  // at 39992 it fills bytes 39992 to 39999 and touches the last byte; placed at 39991 it ends at
  // 39998.
  const std::string marker = std::string(1, '\0') + "BBSNEWS";
  // A packet of 40000 bytes: the window holds bytes 7999 to 39998.
  auto packet = [&](std::size_t markerAt) {
    // The window starts at 7999 = 40000 - 32001, so it covers the 32000 bytes before the last
    // byte. The leading PK stays in every case, so only the marker's place decides.
    std::string bytes = "PK" + std::string(39998, 'x');
    bytes.replace(markerAt, marker.size(), marker);
    return bytes;
  };
  // A 100-byte packet is shorter than the window, and a marker in its middle is still found.
  std::string small = "PK" + std::string(98, 'x');
  small.replace(50, marker.size(), marker);
  const struct {
    const char* what;
    std::string bytes;
    bool offered;
  } cases[] = {
      {"marker at the window's start", packet(7999), true},
      {"marker one byte before the window", packet(7998), false},
      {"marker ends in the last byte", packet(40000 - marker.size()), false},
      {"marker ends just before the last byte", packet(40000 - marker.size() - 1), true},
      {"small packet", small, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    test::WriteAll(PacketDir() + "ABCDE01.QWK", c.bytes);
    board.run().CurrentPacket = "before";
    // With one packet, an offer means it is taken without a list, so the return value alone tells
    // whether the marker was seen.
    EXPECT_EQ(PacketPicker(board.ui(), board.settings(), board.run(), "BBSNEWS", ""), c.offered);
    EXPECT_EQ(board.run().CurrentPacket, c.offered ? "ABCDE01.QWK" : "before");
  }
}

TEST_F(PickerTest, ACopyInTheWorkDirectoryIsOfferedFirst) {
  Put(PacketDir() + "ABCDE01.QWK", "packet");
  // The copy is written in lower case, yet it is found for BBSNEWS and is listed and chosen under
  // the upper-case name. It comes ahead of the packet, which holds plain bytes and is still listed
  // second.
  Put(WorkDir() + "bbsnews", "copy");
  const struct {
    Keys keys;
    const char* packet;
  } cases[] = {{{key::Enter}, "BBSNEWS"}, {{key::Down, key::Enter}, "ABCDE01.QWK"}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.packet);
    Push(c.keys);
    EXPECT_TRUE(PacketPicker(board.ui(), board.settings(), board.run(), WorkDir() + "BBSNEWS", ""));
    EXPECT_EQ(board.run().CurrentPacket, c.packet);
  }
  const int title = RowHolding("  Select Packet:");
  ASSERT_GT(title, 0);
  // The sizes are 4 for "copy" and 6 for "packet", so the first row is the work directory file.
  EXPECT_EQ(screen().RowBytes(title + 1).substr(20, 40), Listing("BBSNEWS", 4));
  EXPECT_EQ(screen().RowBytes(title + 2).substr(20, 40), Listing("ABCDE01.QWK", 6));
}

}  // namespace
}  // namespace talvo::import
