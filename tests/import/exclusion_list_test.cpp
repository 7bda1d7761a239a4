// The exclusion list as the three steps that honour it meet it: the control-file step,
// the packet import and the staging build read it through the one parser, so a comment
// line in it stops none of them and the conference it names stays out of all three.
#include <gtest/gtest.h>

#include <cstdint>
#include <ostream>
#include <string>

#include "base/open_base.h"
#include "base/schema.h"
#include "base/side_files.h"
#include "import/conferences.h"
#include "import/import_flow.h"
#include "import/staging.h"
#include "packet_generator/packet_writer.h"
#include "support/board_fixture.h"
#include "support/ui_fixture.h"

namespace talvo::import {
namespace {

constexpr int kExcluded = 1;

struct ExclusionUser {
  const char* name;
  // Runs the step over the packet in the work directory and checks what it reports;
  // excluded is the number of the packet's messages in the excluded conference.
  void (*run)(test::TestBoard& board, std::int64_t excluded);
};

void PrintTo(const ExclusionUser& user, std::ostream* os) {
  *os << user.name;
}

class ExclusionUserTest : public ::testing::TestWithParam<ExclusionUser> {};

TEST_P(ExclusionUserTest, AListWithACommentLineIsHonoured) {
  test::TestBoard board("xcl");
  board.CreateBaseFiles(core::TextForm::Plain);
  base::OpenBase(board.ctx());
  ASSERT_TRUE(board.messageBase().IsOpen());
  test::WriteAll(base::FilesOf(board.settings()).exclusionList,
                 "; conferences kept out of this base\r\n  1   chatter\r\n# more later\r\n");
  PacketOptions options;
  options.conferences = 3;
  options.messagesPerConference = 5;
  options.excludedConferences = {kExcluded};
  auto summary = WritePacket(options, board.settings().WorkDir);
  ASSERT_TRUE(summary.ok()) << summary.error().message;
  std::int64_t excluded = 0;
  for (const ConferenceTally& t : summary->conferences) {
    if (t.excluded) excluded += t.withText;
  }
  ASSERT_GT(excluded, 0);

  GetParam().run(board, excluded);
  EXPECT_EQ(board.ui().dialog.AbortFlag, 0);

  // Each step starts with the control-file step: the conferences the control file lists
  // are created, except the excluded one.
  const auto conferences = board.Conferences();
  EXPECT_EQ(conferences.count(kExcluded), 0u);
  EXPECT_EQ(conferences.count(0), 1u);
  EXPECT_EQ(conferences.count(2), 1u);
  for (const auto& r : board.All<base::MainHdrRecord>(base::kMainHdr)) {
    EXPECT_NE(r.CNUM, kExcluded);
  }
}

INSTANTIATE_TEST_SUITE_P(
    Steps, ExclusionUserTest,
    ::testing::Values(ExclusionUser{"ControlFileStep",
                                    [](test::TestBoard& board, std::int64_t) {
                                      ReadControlFile(board.ctx(), board.conferenceList());
                                    }},
                      ExclusionUser{"Import",
                                    [](test::TestBoard& board, std::int64_t excluded) {
                                      auto stats = ImportUnpackedPacket(board.importCtx());
                                      ASSERT_TRUE(stats.ok()) << stats.error().message;
                                      EXPECT_EQ(stats->excluded, excluded);
                                      EXPECT_EQ(stats->written, stats->read - excluded);
                                      EXPECT_GT(stats->written, 0);
                                    }},
                      ExclusionUser{"StagingBuild",
                                    [](test::TestBoard& board, std::int64_t excluded) {
                                      auto result = BuildStagingBaseFor(board.importCtx());
                                      ASSERT_TRUE(result.ok()) << result.error().message;
                                      EXPECT_EQ(result->counts.excluded, excluded);
                                      EXPECT_EQ(result->counts.staged,
                                                result->counts.read - excluded);
                                      for (const auto& e : result->conferences) {
                                        EXPECT_NE(e.CONFNO, kExcluded);
                                      }
                                    }}),
    [](const ::testing::TestParamInfo<ExclusionUser>& info) {
      return std::string(info.param.name);
    });

}  // namespace
}  // namespace talvo::import
