// Replays the fuzz corpora, the seeds and every crasher kept under fuzz/corpus/regress/,
// through the packet parsers: each file is taken as a message file, a control file, a
// DOOR.ID, a HEADERS.DAT, a VOTING.DAT and the top of a text, and none may crash, read
// outside the bytes or hand back a message that does not lie inside them. Under the
// sanitizer build this is the fuzzers' regression suite.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "import/control_file.h"
#include "import/door_id.h"
#include "import/extended_headers.h"
#include "import/qwk_format.h"
#include "import/voting.h"

namespace talvo::import {
namespace {

namespace fs = std::filesystem;

std::vector<fs::path> CorpusFiles() {
  const fs::path corpus =
      fs::path(TALVO_TEST_DATA_DIR).parent_path().parent_path() / "fuzz" / "corpus";
  std::vector<fs::path> files;
  std::error_code ec;
  for (auto it = fs::recursive_directory_iterator(corpus, ec);
       !ec && it != fs::recursive_directory_iterator(); it.increment(ec)) {
    if (it->is_regular_file()) files.push_back(it->path());
  }
  std::sort(files.begin(), files.end());
  return files;
}

std::string ReadFile(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

TEST(FuzzRegressTest, EveryCorpusFileParsesWithoutHarm) {
  const std::vector<fs::path> files = CorpusFiles();
  // An empty list would mean the corpus was not found, not that all is well.
  ASSERT_FALSE(files.empty());
  bool sawRegress = false;
  for (const fs::path& path : files) {
    SCOPED_TRACE(path.string());
    sawRegress = sawRegress || path.string().find("/regress/") != std::string::npos;
    const std::string bytes = ReadFile(path);
    MemorySource source(bytes);

    MessageScan scan(source);
    std::int64_t lastEnd = kQwkBlockSize;
    while (auto m = scan.Next()) {
      const std::int64_t start = m->textPosition - 1;
      ASSERT_GE(m->headerOffset, lastEnd);
      ASSERT_LE(start + m->textLength, source.Size());
      lastEnd = start + m->textLength;
      (void)HeaderDateTime(m->header);
      (void)HeaderConference(m->header);
      for (std::int64_t from = 0; from < m->textLength; from += 4096) {
        auto piece = ReadMessageText(source, *m, from, 4096);
        ASSERT_TRUE(piece.ok()) << piece.error().message;
      }
    }
    EXPECT_NE(scan.Stop(), ScanStop::Running);
    EXPECT_NE(scan.Stop(), ScanStop::ReadFailed);

    const BoardControl door = ParseDoorId(bytes);
    EXPECT_TRUE(door.name.empty() || IsControlName(door.name));

    // Taken as a HEADERS.DAT, and as the top of a text with kludge lines.
    HeadersFile headers(source, 1024);
    EXPECT_LE(headers.SectionCount(), 1024u);
    for (std::int64_t offset = kQwkBlockSize; offset <= 16 * kQwkBlockSize;
         offset += kQwkBlockSize) {
      if (const auto section = headers.Section(offset)) {
        EXPECT_LE(section->subject.size(), static_cast<std::size_t>(base::kWholeSubjectWidth));
        EXPECT_LE(section->to.size(), static_cast<std::size_t>(base::kWholeNameWidth));
      }
    }
    EXPECT_EQ(headers.Problems().find('\n'), std::string::npos);
    const KludgeLines kludges = ReadKludgeLines(bytes);
    EXPECT_LE(kludges.byteCount, bytes.size());
    EXPECT_LE(kludges.lineCount, kMaxKludgeLines);

    const VotingFile voting = ParseVotingFile(bytes);
    for (const PollSection& poll : voting.polls) {
      EXPECT_FALSE(poll.answers.empty());
      EXPECT_LE(poll.answers.size(), static_cast<std::size_t>(kMaxPollAnswers));
      EXPECT_GE(poll.maxVotes, 1);
      EXPECT_LE(poll.maxVotes, static_cast<int>(poll.answers.size()));
    }
    EXPECT_EQ(voting.problems == 0, voting.problem.empty());

    auto control = ParseControlFile(bytes);
    ASSERT_TRUE(control.ok());
    EXPECT_LE(control->headLines.size(), 11u);
    for (const auto& c : control->conferences) {
      EXPECT_LE(c.name.size(), kMaxControlLine);
      EXPECT_GE(c.number, 0);
    }
  }
  EXPECT_TRUE(sawRegress) << "fuzz/corpus/regress/ holds no files";
}

}  // namespace
}  // namespace talvo::import
