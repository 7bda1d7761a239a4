// The word index kept at import: a packet built beside the base gives the words of its
// messages to the base's word index as they are stored, when the index holds the whole
// base, so that the next search has nothing to catch up; the index it leaves is the one a
// catch-up builds from the base. An index behind the base, or none beside a base that
// holds messages, is left to the catch-up.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <set>
#include <string>
#include <vector>

#include "base/schema.h"
#include "base/whole_fields.h"
#include "import/import_packet.h"
#include "import/message_words.h"
#include "packet_generator/packet_writer.h"
#include "platform/word_index.h"
#include "reading/base_search.h"
#include "reading/search_index.h"
#include "support/board_fixture.h"

namespace talvo::reading {
namespace {

namespace fs = std::filesystem;
using test::TestBoard;

constexpr int kConferences = 3;

import::PacketOptions Packet(std::int64_t perConference, std::int32_t firstNumber,
                             std::uint64_t seed){import::PacketOptions options;
options.conferences = kConferences;
options.messagesPerConference = perConference;
options.firstNumber = firstNumber;
options.seed = seed;
return options;
}  // namespace

// A base of conferences 0 to 2 that packets are imported into.
class IndexBoard {
 public:
  IndexBoard() {
    std::vector<int> listed;
    for (int i = 0; i < kConferences; ++i) listed.push_back(i);
    board_.CreateBase(core::TextForm::Compressed, listed);
  }

  void Import(const import::PacketOptions& packet, bool indexWords = true) {
    for (const auto& entry : fs::directory_iterator(board_.settings().WorkDir)) {
      fs::remove_all(entry.path());
    }
    auto summary = import::WritePacket(packet, board_.settings().WorkDir);
    ASSERT_TRUE(summary.ok()) << summary.error().message;
    import::ImportOptions options;
    options.indexWords = indexWords;
    auto stats = import::ImportPacket(board_.ctx(), board_.MessagesPath(), options);
    ASSERT_TRUE(stats.ok()) << stats.error().message;
    ASSERT_GT(stats->written, 0);
    board_.Open();
  }

  // The rows a catch-up found to index (0: the index was in step).
  std::int64_t CatchUp() {
    auto index = SearchIndex::Open(board_.settings());
    EXPECT_TRUE(index.ok());
    if (!index.ok()) return -1;
    std::int64_t rows = 0;
    auto done = index->CatchUp(*board_.messageBase().tables, board_.settings(),
                               [&](const IndexProgress& p) {
                                 rows = p.toIndex;
                                 return true;
                               });
    EXPECT_TRUE(done.ok() && *done);
    return rows;
  }

  std::int64_t Rows(std::int16_t rectype = -1) {
    std::int64_t rows = 0;
    for (const auto& m : Messages()) {
      if (rectype < 0 || m.RECTYPE == rectype) ++rows;
    }
    return rows;
  }

  std::string IndexPath() const { return SearchIndexPath(board_.settings()); }

  // The index file moved aside under another name, closed and whole.
  std::string MoveIndexAside(const std::string& name) {
    const std::string aside = board_.settings().BaseDir + name;
    fs::copy_file(IndexPath(), aside, fs::copy_options::overwrite_existing);
    for (const char* suffix : {"", "-wal", "-shm"}) fs::remove(IndexPath() + suffix);
    return aside;
  }

  std::vector<base::MainHdrRecord> Messages() {
    return board_.All<base::MainHdrRecord>(base::kMainHdr);
  }

  // The messages a search finds, through the index or by a scan.
  std::vector<std::string> Found(const std::string& input, SearchMethod method, bool* indexed) {
    auto result = SearchWholeBase(*board_.messageBase().tables, board_.settings(),
                                  {.terms = ParseSearchTerms(input), .method = method}, {});
    EXPECT_TRUE(result.ok()) << input;
    if (!result.ok()) return {};
    if (indexed != nullptr) *indexed = result->indexed;
    std::vector<std::string> keys;
    for (const BaseSearchHit& hit : result->hits) {
      keys.push_back(std::to_string(hit.message.CNUM) + "/" + std::to_string(hit.message.MNUM));
    }
    return keys;
  }

 private:
  TestBoard board_{"impindex"};
};

// Every word of the vocabulary, and every name's sound word, names the same messages in
// both indexes.
void ExpectSameIndex(const std::string& atImport, const std::string& caughtUp,
                     const std::vector<base::MainHdrRecord>& messages) {
  auto a = platform::WordIndex::Open(atImport);
  auto b = platform::WordIndex::Open(caughtUp);
  ASSERT_TRUE(a.ok() && b.ok());
  auto wordsA = a->Words();
  auto wordsB = b->Words();
  ASSERT_TRUE(wordsA.ok() && wordsB.ok());
  const std::set<std::string> vocabulary(wordsA->begin(), wordsA->end());
  EXPECT_EQ(vocabulary, std::set<std::string>(wordsB->begin(), wordsB->end()));
  ASSERT_GT(vocabulary.size(), 20U);
  std::set<std::string> keys(vocabulary);
  for (const base::MainHdrRecord& m : messages) {
    for (const std::string* name : {&m.MFROM, &m.MTO}) {
      const std::string sound = import::SoundWord(*name);
      if (!sound.empty()) keys.insert(sound);
    }
  }
  for (const std::string& word : keys) {
    const platform::WordQuery query = platform::WordQuery::Holding({platform::WordKey(word)});
    auto docsA = a->Find(query);
    auto docsB = b->Find(query);
    ASSERT_TRUE(docsA.ok() && docsB.ok());
    EXPECT_FALSE(docsA->empty()) << word;
    EXPECT_EQ(*docsA, *docsB) << word;
  }
  for (const char* number : {"mark", "docs"}) {
    EXPECT_EQ(*a->Number(number), *b->Number(number)) << number;
  }
  // Every row's stamp, which tells the catch-up whether the row is still as indexed.
  const std::int64_t mark = *b->Number("mark");
  ASSERT_GT(mark, 0);
  for (std::int64_t row = 1; row <= mark; ++row) {
    auto stampA = a->Stamp(row);
    auto stampB = b->Stamp(row);
    ASSERT_TRUE(stampA.ok() && stampB.ok());
    EXPECT_EQ(*stampA, *stampB) << "row " << row;
  }
}

// Packets of every shape a board sends: colour codes and line art in the texts, whole
// fields (names and subjects longer than the record keeps, one in UTF-8) with kludge
// lines, polls (added after the messages, so left to the catch-up), texts longer than a
// search reads, stored in pieces, and header blocks the import passes over (copies of a
// message, headers without text, votes of a board without a VOTING.DAT) between the
// messages the index reads again from the packet.
TEST(ImportIndex, ThePacketsMessagesAreIndexedAsTheCatchUpIndexesThem) {
  struct Shape {
    std::string name;
    import::PacketOptions packet;
  };
  std::vector<Shape> shapes;
  shapes.push_back({"colours and art", Packet(40, 1, 3)});
  shapes.back().packet.ansiPercent = 30;
  shapes.back().packet.artPercent = 20;
  shapes.push_back({"modern, with polls", Packet(40, 1, 4)});
  shapes.back().packet.modernShape = true;
  shapes.back().packet.votes = 12;
  shapes.push_back({"long texts", Packet(4, 1, 5)});
  shapes.back().packet.minTextBlocks = 240;
  shapes.back().packet.maxTextBlocks = 300;
  shapes.push_back({"headers passed over", Packet(60, 1, 11)});
  shapes.back().packet.duplicates = 25;
  shapes.back().packet.noTextHeaders = 15;
  shapes.back().packet.votes = 10;
  shapes.back().packet.modernShape = true;
  shapes.push_back({"long texts among short ones", Packet(30, 1, 12)});
  shapes.back().packet.maxTextBlocks = 300;
  for (const Shape& shape : shapes) {
    SCOPED_TRACE(shape.name);
    IndexBoard fresh;
    ASSERT_NO_FATAL_FAILURE(fresh.Import(shape.packet));
    ASSERT_TRUE(fs::exists(fresh.IndexPath()));
    // Only the polls, stored after the messages, are left to the catch-up.
    EXPECT_EQ(fresh.CatchUp(), fresh.Rows(base::kPollMessage));
    if (shape.packet.votes > 0) {
      EXPECT_GT(fresh.Rows(base::kPollMessage), 0);
    }
    const std::string atImport = fresh.MoveIndexAside("ATIMPORT.WRD");
    EXPECT_EQ(fresh.CatchUp(), fresh.Rows());
    const std::string caughtUp = fresh.MoveIndexAside("CAUGHTUP.WRD");
    ExpectSameIndex(atImport, caughtUp, fresh.Messages());
  }
}

// Packets imported one after the other: each is indexed at import while the index holds
// the whole base. An index that a packet imported without it left behind stays behind (its
// mark is not moved past the rows it lacks), and a base whose index is gone gets none from
// the import: the catch-up takes what they lack.
TEST(ImportIndex, AnIndexBehindTheBaseIsLeftToTheCatchUp) {
  IndexBoard b;
  ASSERT_NO_FATAL_FAILURE(b.Import(Packet(10, 1, 6)));
  EXPECT_EQ(b.CatchUp(), 0);
  // Each packet larger than the base, so that it is built beside it.
  ASSERT_NO_FATAL_FAILURE(b.Import(Packet(40, 11, 7)));
  EXPECT_EQ(b.CatchUp(), 0);

  std::int64_t before = b.Rows();
  ASSERT_NO_FATAL_FAILURE(b.Import(Packet(200, 51, 8), /*indexWords=*/false));
  const std::int64_t notIndexed = b.Rows() - before;
  before = b.Rows();
  ASSERT_NO_FATAL_FAILURE(b.Import(Packet(600, 251, 9)));
  EXPECT_EQ(b.CatchUp(), notIndexed + b.Rows() - before);

  for (const char* suffix : {"", "-wal", "-shm"}) fs::remove(b.IndexPath() + suffix);
  ASSERT_NO_FATAL_FAILURE(b.Import(Packet(1500, 851, 10)));
  EXPECT_FALSE(fs::exists(b.IndexPath()));
  EXPECT_EQ(b.CatchUp(), b.Rows());

  // The index and the scan find the same messages.
  for (const std::string input : {"the", "again", "modem", "john doe"}) {
    bool indexed = false;
    const std::vector<std::string> found = b.Found(input, SearchMethod::Index, &indexed);
    EXPECT_TRUE(indexed) << input;
    EXPECT_EQ(found, b.Found(input, SearchMethod::Scan, nullptr)) << input;
  }
  EXPECT_FALSE(b.Found("john doe", SearchMethod::Index, nullptr).empty());
}

}  // namespace talvo::reading
}  // namespace talvo::reading
