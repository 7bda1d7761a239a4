// Taking replies back: the replies of an upload message file are loaded into the replies
// conference with fresh reply numbers, the way a packet that was never sent comes back.
#include "packets/load_replies.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "base/schema.h"
#include "base/text_store.h"
#include "import/qwk_format.h"
#include "packet_generator/packet_writer.h"
#include "support/board_fixture.h"

namespace talvo::packets {
namespace {

using import::HeaderFields;
using import::MakeHeaderBlock;
using import::PacketHeaderBlock;
using test::TestBoard;

class LoadRepliesTest : public ::testing::Test {
 protected:
  TestBoard base_{"imp"};
};

TEST_F(LoadRepliesTest, RepliesComeBackIntoTheRepliesConference) {
  base_.CreateBase(core::TextForm::Compressed, {0, 7});
  std::string file = PacketHeaderBlock("TALVOBBS");
  const std::string texts[] = {std::string(128, 'x'), std::string(256, 'y')};
  for (int i = 0; i < 2; ++i) {
    HeaderFields fields;
    fields.status = i == 0 ? ' ' : '*';
    fields.number = 7;  // an upload file carries the conference here
    fields.date = "02-03-25";
    fields.time = "14:15";
    fields.to = "ALL";
    fields.from = "JOHN DOE";
    fields.subject = "Reply " + std::to_string(i);
    fields.conference = 7;
    fields.blockCount = 1 + static_cast<int>(texts[i].size()) / 128;
    file += MakeHeaderBlock(fields) + texts[i];
  }
  std::ofstream(base_.settings().ReplyDir + "TALVOBBS.MSG", std::ios::binary) << file;

  auto stats = LoadReplies(base_.ctx());
  ASSERT_TRUE(stats.ok()) << stats.error().message;
  EXPECT_EQ(stats->written, 2);
  const auto records = base_.All<base::MainHdrRecord>(base::kMainHdr);
  ASSERT_EQ(records.size(), 2u);
  auto replies =
      base::OpenReplyStore(base_.settings().TextDir + "TESTBASE.RPL", base::StoreAccess::Read);
  ASSERT_TRUE(replies.ok());
  for (int i = 0; i < 2; ++i) {
    const auto& r = records[static_cast<std::size_t>(i)];
    EXPECT_EQ(r.CNUM, base::kRepliesConference);
    EXPECT_EQ(r.MNUM, i + 1);
    EXPECT_EQ(r.RECTYPE, base::kReplyMessage);
    EXPECT_EQ(r.STATUS, base::message_status::kReady);
    EXPECT_EQ(r.STATUS2, i == 0 ? ' ' : '*');
    EXPECT_EQ(r.EXPDATE, 7);
    EXPECT_EQ(r.DATETIME, 203251415);
    EXPECT_EQ(r.MLEN, static_cast<std::int32_t>(texts[i].size()) + 128);
    EXPECT_EQ(*replies->ReadText({r.MPTR, r.MLEN}), texts[i]);
    auto header = replies->ReadHeader(r.MPTR);
    ASSERT_TRUE(header.ok());
    EXPECT_EQ(header->substr(1, 7), "150    ");  // DefaultSplitLines, left-aligned
  }
  const base::ConfHdrRecord conference = base_.Conferences().at(base::kRepliesConference);
  EXPECT_EQ(conference.TOTALMSGS, 2);
  EXPECT_EQ(conference.NEW, 2);
  const auto master = base_.All<base::MasterRecord>(base::kMasterRec);
  EXPECT_EQ(master.at(0).CURRENTREPLY, 2);
  EXPECT_EQ(base_.messageBase().master.CURRENTREPLY, 2);
}

// An upload message file of replies, each with one text block.
std::string UploadFile(int replies) {
  std::string file = PacketHeaderBlock("TALVOBBS");
  for (int i = 0; i < replies; ++i) {
    HeaderFields fields;
    fields.number = 1;
    fields.to = "ALL";
    fields.from = "JOHN DOE";
    fields.subject = "Reply " + std::to_string(i);
    fields.conference = 1;
    fields.blockCount = 2;
    file += MakeHeaderBlock(fields) + std::string(128, static_cast<char>('a' + i));
  }
  return file;
}

// Reply numbers are never given out twice: the counter never goes below the highest
// number the replies conference holds, and each number is looked up before its reply is
// inserted. A reset counter followed by a take-back (the replies of an upload file loaded
// again) used to give two replies the same (9002, number).
struct ReplyNumberCase {
  const char* name;
  std::vector<std::pair<int, std::int32_t>> stored;  // (conference, number) in MainHdr
  std::int16_t counter;                              // CURRENTREPLY before the load
  int replies;                                       // in the upload file
  std::vector<std::int32_t> given;                   // numbers the loaded replies get
  std::int16_t counterAfter;
  bool loaded = true;  // false: the load ends in an error after the replies given
};

void PrintTo(const ReplyNumberCase& c, std::ostream* os) {
  *os << c.name;
}

class ReplyNumberTest : public ::testing::TestWithParam<ReplyNumberCase> {};

TEST_P(ReplyNumberTest, NoNumberIsGivenTwice) {
  const ReplyNumberCase& c = GetParam();
  TestBoard board("imprep");
  board.CreateBase(core::TextForm::Plain, {1});
  {
    auto main = board.messageBase().tables->OpenTable(base::kMainHdr);
    ASSERT_TRUE(main.ok());
    for (const auto& [conference, number] : c.stored) {
      base::MainHdrRecord r;
      r.RECTYPE =
          conference == base::kRepliesConference ? base::kReplyMessage : base::kImportedMessage;
      r.CNUM = static_cast<std::int16_t>(conference);
      r.MNUM = number;
      ASSERT_TRUE(main->Insert(r.ToRecord()).ok());
    }
    auto master = board.messageBase().tables->OpenTable(base::kMasterRec);
    ASSERT_TRUE(master.ok());
    ASSERT_TRUE(master->MoveFirst().ok());
    auto record = base::MasterRecord::FromRecord(*master->Retrieve());
    ASSERT_TRUE(record.ok());
    record->CURRENTREPLY = c.counter;
    ASSERT_TRUE(master->Update(record->ToRecord()).ok());
    ASSERT_TRUE(board.messageBase().tables->Checkpoint().ok());
  }
  std::ofstream(board.settings().ReplyDir + "TALVOBBS.MSG", std::ios::binary)
      << UploadFile(c.replies);

  auto stats = LoadReplies(board.ctx());
  EXPECT_EQ(stats.ok(), c.loaded) << (stats.ok() ? "" : stats.error().message);

  std::vector<std::int32_t> given;
  std::set<std::int32_t> replies;
  for (const auto& r : board.All<base::MainHdrRecord>(base::kMainHdr)) {
    if (r.CNUM != base::kRepliesConference) continue;
    EXPECT_TRUE(replies.insert(r.MNUM).second) << "reply number " << r.MNUM << " twice";
    if (r.MSUBJ.starts_with("Reply ")) given.push_back(r.MNUM);
  }
  std::sort(given.begin(), given.end());
  EXPECT_EQ(given, c.given);
  EXPECT_EQ(board.All<base::MasterRecord>(base::kMasterRec).at(0).CURRENTREPLY, c.counterAfter);
}

INSTANTIATE_TEST_SUITE_P(
    Counters, ReplyNumberTest,
    ::testing::Values(
        ReplyNumberCase{"TakeBackAfterAReset", {{9002, 1}, {9002, 2}, {9002, 3}}, 0, 2, {4, 5}, 5},
        ReplyNumberCase{"ResetBelowAGap", {{9002, 1}, {9002, 2}, {9002, 5}}, 2, 2, {6, 7}, 7},
        ReplyNumberCase{"CounterAheadOfTheReplies", {{9002, 1}, {9002, 2}}, 10, 2, {11, 12}, 12},
        ReplyNumberCase{"OtherConferencesDoNotCount",
                        {{1, 900}, {9001, 50}, {9003, 700}, {9002, 2}},
                        0,
                        1,
                        {3},
                        3},
        ReplyNumberCase{"WrappedCounter", {}, -32768, 1, {1}, 1},
        ReplyNumberCase{"EmptyFileStillRaisesTheCounter", {{9002, 4}}, 0, 0, {}, 4},
        ReplyNumberCase{"NumbersRunOut", {{9002, 32766}}, 0, 2, {32767}, 32767, false}),
    [](const ::testing::TestParamInfo<ReplyNumberCase>& info) {
      return std::string(info.param.name);
    });

TEST_F(LoadRepliesTest, MissingUploadFileLoadsNothing) {
  base_.CreateBase(core::TextForm::Plain, {0});
  EXPECT_FALSE(LoadReplies(base_.ctx()).ok());
  EXPECT_TRUE(base_.All<base::MainHdrRecord>(base::kMainHdr).empty());
}

}  // namespace
}  // namespace talvo::packets
