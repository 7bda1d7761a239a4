// A board's polls and votes, from a packet made by hand in the shape today's boards send
// (status V blocks between the messages, VOTING.DAT naming each by its offset): imported
// and read without import, no vote is a message, a poll is one whose text holds the tally,
// a later packet's votes count on once each, and up- and down-votes count on their message.
#include "import/polls.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <limits>
#include <string>
#include <tuple>
#include <utility>
#include <vector>

#include "base/message_base.h"
#include "base/open_base.h"
#include "base/poll_tables.h"
#include "base/schema.h"
#include "base/side_files.h"
#include "base/text_store.h"
#include "base/whole_fields.h"
#include "core/text.h"
#include "import/import_packet.h"
#include "import/message_text.h"
#include "import/staging.h"
#include "packet_generator/packet_writer.h"
#include "support/board_fixture.h"

namespace talvo::import {
namespace {

namespace fs = std::filesystem;
using base::MainHdrRecord;

struct Header {
  char status;
  int conference;
  int number;
  int blocks;
  int reference = 0;
};

// Writes MESSAGES.DAT of the headers (texts of "x") and the VOTING.DAT given; returns the
// offset of each header block.
std::vector<std::int64_t> WriteFixture(const std::string& dir, const std::vector<Header>& headers,
                                       const std::string& voting) {
  std::vector<std::int64_t> offsets;
  std::ofstream out(dir + "MESSAGES.DAT", std::ios::binary | std::ios::trunc);
  out << PacketHeaderBlock("");
  std::int64_t offset = kQwkBlockSize;
  for (const Header& h : headers) {
    HeaderFields fields;
    fields.status = h.status;
    fields.number = h.number;
    fields.conference = static_cast<std::uint16_t>(h.conference);
    fields.date = "01-02-24";
    fields.time = "10:00";
    fields.to = "ALL";
    fields.from = "VOTER";
    fields.subject = "Subject";
    fields.reference = h.reference;
    fields.blockCount = h.blocks;
    out << MakeHeaderBlock(fields)
        << std::string(static_cast<std::size_t>(h.blocks - 1) * kQwkBlockSize, 'x');
    offsets.push_back(offset);
    offset += static_cast<std::int64_t>(h.blocks) * kQwkBlockSize;
  }
  std::ofstream(dir + "VOTING.DAT", std::ios::binary | std::ios::trunc) << voting;
  return offsets;
}

std::string Hex(std::int64_t value) {
  char text[32];
  std::snprintf(text, sizeof text, "%llx", static_cast<unsigned long long>(value));
  return text;
}

// The first packet: in conference 1 a message, a poll of three answers (two picks), two
// votes on it, an up- and a down-vote on the message and a vote whose section is damaged;
// in conference 2 a message and an up-vote on it.
const std::vector<Header> kFirst = {{' ', 1, 1, 2}, {'V', 1, 2, 1},    {'V', 1, 3, 1},
                                    {'V', 1, 4, 1}, {'V', 1, 5, 1, 1}, {'V', 1, 6, 1, 1},
                                    {'V', 1, 7, 1}, {' ', 2, 10, 3},   {'V', 2, 11, 1, 10}};

std::string FirstVoting(const std::vector<std::int64_t>& at) {
  return "[" + Hex(at[1]) +
         "]\r\n[poll:<2.1@BBS>]\r\nSubject: Which editor?\r\nSender: Sam Sysop\r\n"
         "Conference: 1\r\nMaxVotes = 2\r\nPollAnswer0 = Vi\r\nPollAnswer1 = Emacs\r\n"
         "PollAnswer2 = Nano\r\nWhenWritten: 20240301120000-0500  fe20\r\n\r\n"
         "[" +
         Hex(at[2]) +
         "]\r\n[vote:<3.1@BBS>]\r\nIn-Reply-To: <2.1@BBS>\r\nVotes = 0x3\r\n\r\n"
         "[" +
         Hex(at[3]) +
         "]\r\n[vote:<4.1@BBS>]\r\nIn-Reply-To: <2.1@BBS>\r\nVotes = 0x4\r\n\r\n"
         "[" +
         Hex(at[4]) +
         "]\r\n[vote:<5.1@BBS>]\r\nIn-Reply-To: <1.1@BBS>\r\nUpVote = true\r\n\r\n"
         "[" +
         Hex(at[5]) +
         "]\r\n[vote:<6.1@BBS>]\r\nIn-Reply-To: <1.1@BBS>\r\nDownVote = true\r\n\r\n"
         "[" +
         Hex(at[6]) +
         "]\r\n[vote:<7.1@BBS>]\r\nIn-Reply-To: <2.1@BBS>\r\nVotes = lots\r\n\r\n"
         "[" +
         Hex(at[8]) + "]\r\n[vote:<11.2@BBS>]\r\nIn-Reply-To: <10.2@BBS>\r\nUpVote = true\r\n";
}

class PollsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    board.CreateBaseFiles(core::TextForm::Compressed);
    base::OpenBase(board.ctx());
    ASSERT_TRUE(board.messageBase().IsOpen());
  }

  // The lines of a message's text, read as the reader reads it.
  std::vector<std::string> TextOf(const MainHdrRecord& m, ReadingSource source) {
    auto file = MessageTextFile::OpenFor(board.settings(), source, m);
    EXPECT_TRUE(file.ok());
    if (!file.ok()) return {};
    auto bytes = file->ReadStored(file->SpanOf(m), 1 << 16);
    EXPECT_TRUE(bytes.ok());
    if (!bytes.ok()) return {};
    std::string text = base::DecodeText(*bytes, file->form());
    std::vector<std::string> lines;
    std::size_t start = 0;
    for (std::size_t end; (end = text.find('\xE3', start)) != std::string::npos; start = end + 1) {
      lines.push_back(text.substr(start, end - start));
    }
    return lines;
  }

  std::vector<std::pair<int, int>> Keys(const std::vector<MainHdrRecord>& records) {
    std::vector<std::pair<int, int>> keys;
    for (const MainHdrRecord& r : records) keys.emplace_back(r.CNUM, r.MNUM);
    std::sort(keys.begin(), keys.end());
    return keys;
  }

  MainHdrRecord Find(const std::vector<MainHdrRecord>& records, int cnum, int mnum) {
    for (const MainHdrRecord& r : records) {
      if (r.CNUM == cnum && r.MNUM == mnum) return r;
    }
    ADD_FAILURE() << "no message " << cnum << "/" << mnum;
    return {};
  }

  test::TestBoard board{"talvo_polls"};
};

TEST_F(PollsTest, ImportShowsThePollWithItsTallyAndCountsEachVoteOnce) {
  const std::string dir = board.settings().WorkDir;
  WriteFixture(dir, kFirst, FirstVoting(WriteFixture(dir, kFirst, "")));
  auto first = ImportPacket(board.ctx(), board.MessagesPath());
  ASSERT_TRUE(first.ok()) << first.error().message;
  // The poll is a record of the packet like its messages; the votes are none.
  EXPECT_EQ(first->read, 3) << "two messages and the poll";
  EXPECT_EQ(first->written, 3) << "two messages and the poll";

  std::vector<MainHdrRecord> stored = board.All<MainHdrRecord>(base::kMainHdr);
  EXPECT_EQ(Keys(stored), (std::vector<std::pair<int, int>>{{1, 1}, {1, 2}, {2, 10}}));
  const MainHdrRecord poll = Find(stored, 1, 2);
  EXPECT_EQ(poll.RECTYPE, base::kPollMessage);
  EXPECT_EQ(core::TrimRight(poll.MSUBJ), "Which editor?");
  EXPECT_EQ(core::TrimRight(poll.MFROM), "Sam Sysop");
  EXPECT_EQ(poll.DATETIME, base::PackDateTime({3, 1, 24, 12, 0}));
  {
    // The poll's whole fields stand beside it, its id among them.
    base::WholeFieldsTable whole(*board.messageBase().tables);
    auto record = whole.Find(1, 2);
    ASSERT_TRUE(record.ok());
    ASSERT_TRUE(record->has_value()) << "the poll has its whole fields";
    auto fields = whole.Lookup(poll);
    ASSERT_TRUE(fields.ok());
    EXPECT_EQ(fields->subject, "Which editor?");
    EXPECT_EQ(fields->from, "Sam Sysop");
    EXPECT_NE(fields->messageId.find("2.1@BBS"), std::string::npos) << fields->messageId;
  }
  const std::vector<std::string> shown = TextOf(poll, ReadingSource::Base);
  EXPECT_EQ(shown, (std::vector<std::string>{"Poll: Which editor?", "Asked by Sam Sysop", "",
                                             "   1.      1 vote  Vi", "   2.      1 vote  Emacs",
                                             "   3.      1 vote  Nano", "", "2 votes read so far.",
                                             "Up to 2 answers may be picked."}));
  auto conferences = board.Conferences();
  EXPECT_EQ(conferences[1].TOTALMSGS, 2);
  EXPECT_EQ(conferences[1].NEW, 2);
  EXPECT_EQ(conferences[2].TOTALMSGS, 1);

  platform::TablesFile& tables = *board.messageBase().tables;
  for (const auto& [cnum, mnum, up, down] :
       std::vector<std::tuple<int, int, int, int>>{{1, 1, 1, 1}, {2, 10, 1, 0}, {1, 2, 0, 0}}) {
    auto votes = UpDownOn(tables, kBasePollTables, cnum, mnum);
    ASSERT_TRUE(votes.ok());
    EXPECT_EQ(votes->up, up) << cnum << "/" << mnum;
    EXPECT_EQ(votes->down, down) << cnum << "/" << mnum;
  }

  // A later packet brings one vote more, and one that came before: the poll's text is
  // written again with the new vote counted once.
  const std::vector<Header> second = {{'V', 1, 3, 1}, {'V', 1, 20, 1}, {' ', 1, 21, 2}};
  const std::vector<std::int64_t> at = WriteFixture(dir, second, "");
  WriteFixture(
      dir, second,
      "[" + Hex(at[0]) + "]\r\n[vote:<3.1@BBS>]\r\nIn-Reply-To: <2.1@BBS>\r\nVotes = 0x3\r\n\r\n[" +
          Hex(at[1]) + "]\r\n[vote:<20.1@BBS>]\r\nIn-Reply-To: <2.1@BBS>\r\nVotes = 0x1\r\n");
  auto again = ImportPacket(board.ctx(), board.MessagesPath());
  ASSERT_TRUE(again.ok()) << again.error().message;
  EXPECT_EQ(again->read, 1) << "the message; a poll written again is no new record";
  EXPECT_EQ(again->written, 1);
  stored = board.All<MainHdrRecord>(base::kMainHdr);
  // The poll's old text is listed as free space for later texts.
  const MainHdrRecord rewritten = Find(stored, 1, 2);
  EXPECT_NE(rewritten.MPTR, poll.MPTR);
  const std::string freeList = base::FilesOf(board.settings()).freeList;
  ASSERT_TRUE(fs::exists(freeList));
  const base::ParsedFreeList listed =
      base::ParseFreeList(test::ReadAll(freeList), std::numeric_limits<std::int32_t>::max());
  EXPECT_EQ(listed.inside, (std::vector<base::FreeExtent>{{poll.MPTR, poll.MLEN}}));
  const std::vector<std::string> updated = TextOf(rewritten, ReadingSource::Base);
  ASSERT_GE(updated.size(), 8u);
  EXPECT_EQ(updated[3], "   1.      2 votes Vi");
  EXPECT_EQ(updated[4], "   2.      1 vote  Emacs");
  EXPECT_EQ(updated[7], "3 votes read so far.");
  EXPECT_EQ(board.Conferences()[1].TOTALMSGS, 3) << "the poll is counted once";
}

TEST_F(PollsTest, ReadingThePacketListsThePollAndNoVote) {
  const std::string dir = board.settings().WorkDir;
  WriteFixture(dir, kFirst, FirstVoting(WriteFixture(dir, kFirst, "")));
  auto result = BuildStagingBase(board.ctx());
  ASSERT_TRUE(result.ok()) << result.error().message;
  EXPECT_EQ(result->counts.read, 3);
  EXPECT_EQ(result->counts.staged, 3);
  auto tables =
      platform::TablesFile::Open(StagingBasePath(board.settings()), base::StagingSchema());
  ASSERT_TRUE(tables.ok());
  const std::vector<MainHdrRecord> staged = test::AllRecords<MainHdrRecord>(*tables, base::kQWKHdr);
  EXPECT_EQ(Keys(staged), (std::vector<std::pair<int, int>>{{1, 1}, {1, 2}, {2, 10}}));
  const MainHdrRecord poll = Find(staged, 1, 2);
  EXPECT_EQ(poll.RECTYPE, base::kPollMessage);
  {
    base::WholeFieldsTable whole(*tables, base::kQWKWholeHdr);
    auto fields = whole.Lookup(poll);
    ASSERT_TRUE(fields.ok());
    EXPECT_NE(fields->messageId.find("2.1@BBS"), std::string::npos) << "staged with its id";
  }
  const std::vector<std::string> shown = TextOf(poll, ReadingSource::Packet);
  ASSERT_GE(shown.size(), 8u);
  EXPECT_EQ(shown[0], "Poll: Which editor?");
  EXPECT_EQ(shown[5], "   3.      1 vote  Nano");
  EXPECT_EQ(shown[7], "2 votes read so far.");
  auto votes = UpDownOn(*tables, kStagingPollTables, 1, 1);
  ASSERT_TRUE(votes.ok());
  EXPECT_EQ(votes->up, 1);
  EXPECT_EQ(votes->down, 1);
  for (const base::ConfListEntry& e : result->conferences) {
    if (e.CONFNO == 1) {
      EXPECT_EQ(e.TOTALMSGS, 2);
    } else if (e.CONFNO == 2) {
      EXPECT_EQ(e.TOTALMSGS, 1);
    }
  }
  (void)tables->Close();

  // Taken again from the staging base as it was built, the poll keeps its text.
  auto loaded = LoadStagingBase(board.ctx());
  ASSERT_TRUE(loaded.ok()) << loaded.error().message;
  EXPECT_EQ(loaded->counts.staged, 3);
}

}  // namespace
}  // namespace talvo::import
