// The packet generator: what it writes must scan and parse back to the counts it reports,
// the same seed must give the same bytes, and header blocks made from fields must parse
// back to those fields.
#include "packet_generator/packet_writer.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <set>
#include <string>

#include "import/control_file.h"
#include "import/door_id.h"
#include "import/qwk_format.h"
#include "platform/archive.h"
#include "support/ui_fixture.h"

namespace talvo::import {
namespace {

namespace fs = std::filesystem;

// Each test writes into directories under one temporary directory. Dir gives such a path ending in
// a slash, so file names are appended straight onto it.
class PacketWriterTest : public ::testing::Test {
 protected:
  std::string Dir(const std::string& name) const { return temp_.File(name) + "/"; }

  static std::string ReadFile(const std::string& path) { return test::ReadAll(path); }

  test::TempDir temp_{"mkpacket"};
};

// Header text fields come back padded with spaces on the right, so they are compared with only the
// trailing spaces removed.
std::string RightTrimmed(std::string s) {
  while (!s.empty() && s.back() == ' ') s.pop_back();
  return s;
}

// The to name is over 25 characters and comes back cut. The conference of 9001 comes back whole
// through HeaderConference.
TEST(HeaderBlockTest, FieldsParseBack) {
  HeaderFields f;
  f.status = '*';
  f.number = 4711;
  f.date = "11-30-23";
  f.time = "23:05";
  f.to = "A NAME LONGER THAN TWENTY-FIVE";
  f.from = "SOMEONE";
  f.subject = "Re: things";
  f.password = "secret";
  f.reference = 4700;
  f.blockCount = 17;
  f.activeFlag = 0xE1;
  f.conference = 9001;
  f.logicalNumber = 300;
  f.networkTag = '*';
  const std::string block = MakeHeaderBlock(f);
  // A header block is exactly one 128-byte block.
  ASSERT_EQ(block.size(), 128u);
  auto h = ParseMessageHeader(block);
  ASSERT_TRUE(h.ok());
  EXPECT_EQ(h->status, '*');
  EXPECT_EQ(h->number, 4711);
  // HeaderDateTime packs the date and time as decimal digits in the order month, day, year, hour,
  // minute, so 11-30-23 at 23:05 gives 1130232305.
  EXPECT_EQ(HeaderDateTime(*h), 1130232305);
  EXPECT_EQ(h->to, "A NAME LONGER THAN TWENTY");  // cut to 25
  EXPECT_EQ(RightTrimmed(h->from), "SOMEONE");
  EXPECT_EQ(RightTrimmed(h->subject), "Re: things");
  EXPECT_EQ(RightTrimmed(h->password), "secret");
  EXPECT_EQ(h->reference, 4700);
  EXPECT_EQ(h->blockCount, 17);
  EXPECT_EQ(h->activeFlag, 0xE1);
  EXPECT_EQ(HeaderConference(*h), 9001);
  EXPECT_EQ(h->logicalNumber, 300);
  EXPECT_EQ(h->networkTag, '*');
  // The packet's first block starts with the given text, padded with spaces after it.
  EXPECT_EQ(PacketHeaderBlock("Hello").substr(0, 6), "Hello ");
}

TEST_F(PacketWriterTest, OutputParsesBackToTheSameCounts) {
  PacketOptions o;
  o.boardId = "TESTBBS";
  o.userName = "Jane Roe";
  o.conferences = 4;
  o.messagesPerConference = 25;
  o.minTextBlocks = 1;
  o.maxTextBlocks = 6;
  o.quotePercent = 30;
  o.ansiPercent = 20;
  o.artPercent = 20;
  o.toUserPercent = 15;
  o.aliases = {"SPARKY", "sparky2"};
  o.toAliasPercent = 10;
  o.duplicates = 5;
  o.unknownConferences = 2;
  o.excludedConferences = {7, 2};
  o.noTextHeaders = 6;
  o.votes = 9;
  o.controlName = "SBBS";
  o.seed = 42;
  const std::string dir = Dir("packet");
  auto summary = WritePacket(o, dir);
  ASSERT_TRUE(summary.ok()) << summary.error().message;

  // Conferences 0-3 and 7 listed (2 is among 0-3 already), 8 and 9 unknown.
  std::map<int, const ConferenceTally*> tallies;
  for (const auto& t : summary->conferences) tallies[t.number] = &t;
  ASSERT_EQ(tallies.size(), 7u);
  EXPECT_TRUE(tallies.at(2)->excluded);
  EXPECT_TRUE(tallies.at(7)->excluded && tallies.at(7)->listed);
  EXPECT_FALSE(tallies.at(8)->listed);
  EXPECT_FALSE(tallies.at(9)->listed);
  // Every one of the seven conferences, excluded and unknown ones too, gets 25 messages with text.
  // The header total adds 6 empty headers, 9 votes and 5 duplicates: 175 + 6 + 9 + 5 = 195.
  EXPECT_EQ(summary->withText, 7 * 25);
  EXPECT_EQ(summary->noText, 6);
  EXPECT_EQ(summary->duplicates, 5);
  EXPECT_EQ(summary->votes, 9);
  EXPECT_EQ(summary->headers, 7 * 25 + 6 + 9 + 5);
  EXPECT_GT(summary->toUser, 0);
  EXPECT_GT(summary->toAlias, 0);

  auto file = FileSource::Open(dir + "MESSAGES.DAT");
  ASSERT_TRUE(file.ok());
  // MESSAGES.DAT is exactly the size the summary reports.
  EXPECT_EQ((*file)->Size(), summary->messagesSize);
  MessageScan scan(**file);
  std::map<int, ConferenceTally> seen;
  std::set<std::pair<int, std::int32_t>> keys;
  std::int64_t headers = 0, textBytes = 0, toUser = 0, toAlias = 0, ansi = 0, art = 0;
  while (auto m = scan.Next()) {
    ++headers;
    textBytes += m->textLength;
    const int conference = HeaderConference(m->header);
    ConferenceTally& t = seen[conference];
    // A key of conference and message number that was already seen marks a duplicate. Votes are
    // classed first, so a repeated vote key still counts as a vote, and the first header of a
    // duplicated pair counts by its kind.
    const bool duplicate = !keys.insert({conference, m->header.number}).second;
    if (IsVote(m->header)) {
      // A vote comes between messages and carries no text.
      ++t.votes;
      EXPECT_EQ(m->header.blockCount, 1);
      // Each vote has at least one message with text before it in its conference.
      EXPECT_GT(t.withText, 0);
    } else if (duplicate) {
      ++t.duplicates;
    } else if (m->textLength == 0) {
      ++t.noText;
    } else {
      ++t.withText;
    }
    const std::string to = RightTrimmed(m->header.to);
    // Messages to the user carry the name in upper case, while aliases are matched exactly as
    // given, so sparky2 stays lower case.
    toUser += to == "JANE ROE";
    toAlias += to == "SPARKY" || to == "sparky2";
    EXPECT_TRUE(HeaderDateTime(m->header).has_value());
    // Reading from offset 0 for textLength bytes takes the whole text.
    auto text = ReadMessageText(**file, *m, 0, static_cast<std::size_t>(m->textLength));
    ASSERT_TRUE(text.ok());
    // A text counts as ANSI if it holds ESC followed by [, and as art if it holds any of the
    // listed bytes. Each message counts at most once for each.
    ansi += text->find("\x1b[") != std::string::npos;
    art += text->find_first_of("\xB0\xB1\xB2\xDB\xC9\xC8") != std::string::npos;
    // Text lengths are whole 128-byte blocks.
    EXPECT_EQ(m->textLength % 128, 0);
  }
  // The scan must end at the file's end with UnusedHeaders at zero.
  EXPECT_EQ(scan.Stop(), ScanStop::EndOfFile);
  EXPECT_EQ(scan.UnusedHeaders(), 0);
  EXPECT_EQ(headers, summary->headers);
  EXPECT_EQ(textBytes, summary->textBytes);
  EXPECT_EQ(toUser, summary->toUser);
  EXPECT_EQ(toAlias, summary->toAlias);
  EXPECT_GT(ansi, 0);
  EXPECT_GT(art, 0);
  // The per-conference counts from the scan must match the writer's tallies for every conference,
  // including 8 and 9, which CONTROL.DAT does not list.
  for (const auto& [number, t] : tallies) {
    SCOPED_TRACE(number);
    EXPECT_EQ(seen[number].withText, t->withText);
    EXPECT_EQ(seen[number].noText, t->noText);
    EXPECT_EQ(seen[number].votes, t->votes);
    EXPECT_EQ(seen[number].duplicates, t->duplicates);
  }
  const BoardControl door = LoadDoorId(dir);
  EXPECT_EQ(door.name, "SBBS");
  EXPECT_EQ(door.types, kControlAdd | kControlDrop | kControlYours | kControlReset);

  auto control = LoadControlFile(dir + "CONTROL.DAT");
  ASSERT_TRUE(control.ok());
  EXPECT_EQ(control->shape, ControlShape::Complete);
  EXPECT_EQ(control->boardId, "TESTBBS");
  ASSERT_TRUE(control->user.has_value());
  EXPECT_EQ(control->user->full, "Jane Roe");
  EXPECT_EQ(control->highestConference, 4);
  EXPECT_EQ(control->listEnd, ConferenceListEnd::Count);
  std::set<int> listed;
  for (const auto& c : control->conferences) listed.insert(c.number);
  // Only 0 to 3 and 7 are listed, and 2 appears once although it is both a regular and an excluded
  // conference.
  EXPECT_EQ(listed, (std::set<int>{0, 1, 2, 3, 7}));
  EXPECT_EQ(control->conferences[0].name, "Main Board");
}

TEST_F(PacketWriterTest, SameSeedSameBytes) {
  PacketOptions o;
  o.messagesPerConference = 5;
  o.artPercent = 50;
  o.duplicates = 2;
  o.noTextHeaders = 1;
  // a and b use the same default seed, and only c sets seed 2. So a and b must match byte for
  // byte, and c's messages must differ.
  auto first = WritePacket(o, Dir("a"));
  auto second = WritePacket(o, Dir("b"));
  o.seed = 2;
  auto other = WritePacket(o, Dir("c"));
  ASSERT_TRUE(first.ok() && second.ok() && other.ok());
  for (const char* name : {"MESSAGES.DAT", "CONTROL.DAT"}) {
    EXPECT_EQ(ReadFile(Dir("a") + name), ReadFile(Dir("b") + name)) << name;
  }
  EXPECT_NE(ReadFile(Dir("a") + "MESSAGES.DAT"), ReadFile(Dir("c") + "MESSAGES.DAT"));

  auto packetA = ZipPacket(Dir("a"), "TALVOBBS");
  auto packetB = ZipPacket(Dir("b"), "TALVOBBS");
  ASSERT_TRUE(packetA.ok()) << packetA.error().message;
  ASSERT_TRUE(packetB.ok());
  EXPECT_EQ(*packetA, Dir("a") + "TALVOBBS.QWK");
  // Zipping the same files twice gives identical archives.
  EXPECT_EQ(ReadFile(*packetA), ReadFile(*packetB));

  // Extracting every entry shows that the archive holds MESSAGES.DAT and CONTROL.DAT unchanged.
  auto unpacked =
      platform::ExtractArchive(*packetA, {"*.*"}, Dir("out"), platform::Existing::Replace);
  ASSERT_TRUE(unpacked.ok()) << unpacked.error().message;
  EXPECT_EQ(ReadFile(Dir("out") + "MESSAGES.DAT"), ReadFile(Dir("a") + "MESSAGES.DAT"));
  EXPECT_EQ(ReadFile(Dir("out") + "CONTROL.DAT"), ReadFile(Dir("a") + "CONTROL.DAT"));
}

TEST_F(PacketWriterTest, OptionsOutOfRangeAreRefused) {
  // Each case starts from default options, changes one field and expects WritePacket to fail.
  const auto refused = [&](auto change) {
    PacketOptions o;
    change(o);
    return !WritePacket(o, Dir("x")).ok();
  };
  EXPECT_TRUE(refused([](PacketOptions& o) { o.boardId = ""; }));
  // A board id of nine characters is refused, while the seven of TESTBBS above are accepted.
  EXPECT_TRUE(refused([](PacketOptions& o) { o.boardId = "NINECHARS"; }));
  EXPECT_TRUE(refused([](PacketOptions& o) { o.messagesPerConference = -1; }));
  EXPECT_TRUE(refused([](PacketOptions& o) { o.minTextBlocks = 0; }));
  EXPECT_TRUE(refused([](PacketOptions& o) { o.maxTextBlocks = 0; }));
  EXPECT_TRUE(refused([](PacketOptions& o) { o.quotePercent = 101; }));
  EXPECT_TRUE(refused([](PacketOptions& o) { o.toAliasPercent = 5; }));  // no aliases
  // An excluded conference of 9001 is refused, while 7, outside the four listed conferences, was
  // accepted above.
  EXPECT_TRUE(refused([](PacketOptions& o) { o.excludedConferences = {9001}; }));
  // Zero conferences is accepted.
  EXPECT_FALSE(refused([](PacketOptions& o) { o.conferences = 0; }));
}

}  // namespace
}  // namespace talvo::import
