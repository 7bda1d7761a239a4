// The word index file: lists of documents read back as written in either of their forms,
// words hashed as they are read, stamps kept in blocks, and a file of the former layout
// made afresh.
#include "platform/word_index.h"

#include <gtest/gtest.h>
#include <sqlite3.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

namespace talvo::platform {
namespace {

namespace fs = std::filesystem;

class WordIndexTest : public ::testing::Test {
 protected:
  void SetUp() override {
    const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
    root_ = fs::path(::testing::TempDir()) /
            ("word_index_" + std::string(info->name()) + "_" + std::to_string(::getpid()));
    fs::remove_all(root_);
    fs::create_directories(root_);
    path_ = (root_ / "BASE.WRD").string();
  }
  void TearDown() override { fs::remove_all(root_); }

  WordIndex OpenIndex() {
    auto index = WordIndex::Open(path_);
    EXPECT_TRUE(index.ok());
    return std::move(*index);
  }

  std::vector<std::int64_t> Holding(WordIndex& index, std::string_view word) {
    auto found = index.Find(WordQuery::Holding({WordKey(word)}));
    EXPECT_TRUE(found.ok());
    return found.ok() ? *found : std::vector<std::int64_t>{};
  }

  // The longest list the file holds, in bytes.
  std::int64_t LongestList() {
    sqlite3* db = nullptr;
    EXPECT_EQ(sqlite3_open_v2(path_.c_str(), &db, SQLITE_OPEN_READONLY, nullptr), SQLITE_OK);
    sqlite3_stmt* stmt = nullptr;
    EXPECT_EQ(sqlite3_prepare_v2(db, "SELECT max(length(docs)) FROM Lists", -1, &stmt, nullptr),
              SQLITE_OK);
    EXPECT_EQ(sqlite3_step(stmt), SQLITE_ROW);
    const std::int64_t longest = sqlite3_column_int64(stmt, 0);
    sqlite3_finalize(stmt);
    sqlite3_close(db);
    return longest;
  }

  fs::path root_;
  std::string path_;
};

std::vector<std::int64_t> Range(std::int64_t from, std::int64_t to, std::int64_t step = 1) {
  std::vector<std::int64_t> docs;
  for (std::int64_t doc = from; doc <= to; doc += step) docs.push_back(doc);
  return docs;
}

std::vector<std::int64_t> Joined(std::vector<std::int64_t> a, const std::vector<std::int64_t>& b) {
  a.insert(a.end(), b.begin(), b.end());
  std::sort(a.begin(), a.end());
  a.erase(std::unique(a.begin(), a.end()), a.end());
  return a;
}

// Lists of every shape a batch can hold: kept as distances when they are sparse and as
// bits when they are dense, and read back the same either way; and the same lists cut into
// many batches by a batch of a few kilobytes.
TEST_F(WordIndexTest, ListsOfEveryDensityAreReadBackAsWritten) {
  struct Case {
    const char* word;
    std::vector<std::int64_t> docs;
    std::int64_t longestAtMost;  // bytes of the longest list once this one is written
  };
  const std::vector<Case> cases = {
      {"one", {7}, 16},
      {"sparse", Range(5, 200000, 997), 800},
      {"dense", Range(1, 20000), 2600},
      {"everyother", Range(100, 40100, 2), 5100},
      {"densethenfar", Joined(Range(1, 3000), {9000000000LL}), 0},
      {"bigfirst", Range(5000000000LL, 5000004000LL), 600},
      {"fromzero", {0, 1, 2, 130, 20000}, 16},
  };
  for (const std::size_t batchBytes : {std::size_t{10} << 20, std::size_t{4096}})
    for (const Case& c : cases) {
      SCOPED_TRACE(std::string(c.word) + " in batches of " + std::to_string(batchBytes));
      for (const char* suffix : {"", "-wal", "-shm"}) fs::remove(path_ + suffix);
      {
        WordIndex index = OpenIndex();
        ASSERT_TRUE(index.LimitMemory(batchBytes, 1024).ok());
        for (const std::int64_t doc : c.docs) ASSERT_TRUE(index.Add(doc, c.word).ok());
        ASSERT_TRUE(index.Commit().ok());
        EXPECT_EQ(Holding(index, c.word), c.docs);
        if (batchBytes < 8192 && c.docs.size() > 10000) {
          EXPECT_GT(*index.Number("batches"), 2);
        }
      }
      WordIndex reopened = OpenIndex();
      EXPECT_EQ(Holding(reopened, c.word), c.docs);
      EXPECT_TRUE(Holding(reopened, "absent").empty());
      if (c.longestAtMost > 0) {
        EXPECT_LE(LongestList(), c.longestAtMost);
      }
    }
}

// Lists of thousands of words growing side by side, their pieces interleaved in the batch and
// their table of keys grown while they are gathered, each read back as its own; and the batch's
// bytes, which grow as it gathers and go back to its table of keys alone at the commit.
TEST_F(WordIndexTest, ManyListsGatheredSideBySideAreReadBackAsWritten) {
  struct Word {
    std::string prefix;
    std::int64_t modulo;  // document d holds prefix + (d % modulo)
  };
  const std::vector<Word> words = {{"a", 7}, {"b", 101}, {"c", 1009}, {"u", 1000000}};
  constexpr std::int64_t kDocs = 3000;
  WordIndex index = OpenIndex();
  const std::size_t empty = index.BatchBytes();
  std::size_t largest = 0;
  for (std::int64_t doc = 1; doc <= kDocs; ++doc) {
    std::string text;
    for (const Word& word : words) text += word.prefix + std::to_string(doc % word.modulo) + " ";
    ASSERT_TRUE(index.Add(doc, text).ok());
    EXPECT_GE(index.BatchBytes(), largest);
    largest = index.BatchBytes();
  }
  EXPECT_GT(largest, empty + kDocs * words.size());
  ASSERT_TRUE(index.Commit().ok());
  EXPECT_LT(index.BatchBytes(), largest - kDocs * words.size());
  for (const Word& word : words) {
    for (const std::int64_t value : {std::int64_t{0}, std::int64_t{5}, word.modulo - 1}) {
      const std::string text = word.prefix + std::to_string(value);
      SCOPED_TRACE(text);
      std::vector<std::int64_t> expected;
      for (std::int64_t doc = 1; doc <= kDocs; ++doc) {
        if (doc % word.modulo == value) expected.push_back(doc);
      }
      EXPECT_EQ(Holding(index, text), expected);
    }
  }
  // A pair of words side by side.
  auto pair = index.Find(WordQuery::Holding({PairKey(WordKey("a3"), WordKey("b3"))}));
  ASSERT_TRUE(pair.ok());
  std::vector<std::int64_t> expected;
  for (std::int64_t doc = 1; doc <= kDocs; ++doc) {
    if (doc % 7 == 3 && doc % 101 == 3) expected.push_back(doc);
  }
  EXPECT_EQ(*pair, expected);
}

// Many batches of a word, joined into one list, and documents added again out of order.
TEST_F(WordIndexTest, BatchesJoinedByCompactKeepEveryDocument) {
  WordIndex index = OpenIndex();
  std::vector<std::int64_t> expected;
  // A document below the last starts a batch: 80 batches, dense and sparse ones.
  for (std::int64_t batch = 80; batch >= 1; --batch) {
    const std::int64_t from = batch * 1000;
    const std::vector<std::int64_t> docs =
        batch % 2 == 0 ? Range(from, from + 300) : Range(from, from + 900, 90);
    for (const std::int64_t doc : docs) ASSERT_TRUE(index.Add(doc, "word other").ok());
    expected = Joined(expected, docs);
  }
  ASSERT_TRUE(index.Add(80000, "word").ok());  // again, in a batch of its own
  ASSERT_TRUE(index.Commit().ok());
  EXPECT_EQ(Holding(index, "word"), expected);
  ASSERT_TRUE(index.Compact().ok());
  EXPECT_EQ(Holding(index, "word"), expected);
  EXPECT_EQ(Holding(index, "other"), expected);
  EXPECT_EQ(*index.Number("batches"), 1);
}

// Words are hashed as they are read, in lower case: the keys a question is asked with.
TEST_F(WordIndexTest, WordsAndPairsAreKeptUnderTheirLowerCaseKeys) {
  WordIndex index = OpenIndex();
  ASSERT_TRUE(index.Add(1, "Hello, WORLD x2Y\xE3hello").ok());
  ASSERT_TRUE(index.Add(2, "world\x01hello", {"_H400"}).ok());
  ASSERT_TRUE(index.Commit().ok());
  EXPECT_EQ(Holding(index, "hello"), (std::vector<std::int64_t>{1, 2}));
  EXPECT_EQ(Holding(index, "world"), (std::vector<std::int64_t>{1, 2}));
  EXPECT_EQ(Holding(index, "x2y"), (std::vector<std::int64_t>{1}));
  EXPECT_EQ(Holding(index, "_H400"), (std::vector<std::int64_t>{2}));
  EXPECT_TRUE(Holding(index, "Hello").empty());
  const auto pair = [&](std::string_view a, std::string_view b) {
    return *index.Find(WordQuery::Holding({PairKey(WordKey(a), WordKey(b))}));
  };
  EXPECT_EQ(pair("hello", "world"), (std::vector<std::int64_t>{1}));
  EXPECT_EQ(pair("world", "hello"), (std::vector<std::int64_t>{2}));
  EXPECT_EQ(pair("x2y", "hello"), (std::vector<std::int64_t>{1}));
  std::vector<std::string> words = *index.Words();
  std::sort(words.begin(), words.end());
  EXPECT_EQ(words, (std::vector<std::string>{"hello", "world", "x2y"}));
  EXPECT_EQ(WordsOf("Hello, WORLD x2Y"), (std::vector<std::string>{"hello", "world", "x2y"}));
}

// Stamps are kept a block of rows at a time: rows on either side of a block's edge, far
// apart, overwritten, committed, read again and cleared.
TEST_F(WordIndexTest, StampsAreKeptForEveryRow) {
  const std::vector<std::pair<std::int64_t, std::int64_t>> stamps = {
      {1, 11}, {255, -2}, {256, 0x7FFFFFFFFFFFFFFFLL}, {257, 4}, {1000000, -9000000000LL}};
  {
    WordIndex index = OpenIndex();
    for (const auto& [row, stamp] : stamps) ASSERT_TRUE(index.SetStamp(row, stamp).ok());
    ASSERT_TRUE(index.SetStamp(257, 5).ok());
    EXPECT_EQ(*index.Stamp(257), 5);
    ASSERT_TRUE(index.Commit().ok());
    EXPECT_EQ(*index.Stamp(256), 0x7FFFFFFFFFFFFFFFLL);
    // A block read from the file and then changed.
    ASSERT_TRUE(index.SetStamp(2, 22).ok());
    EXPECT_EQ(*index.Stamp(1), 11);
  }
  WordIndex index = OpenIndex();
  for (const auto& [row, stamp] : stamps) {
    EXPECT_EQ(*index.Stamp(row), row == 257 ? 5 : stamp) << row;
  }
  EXPECT_EQ(*index.Stamp(2), 22);
  for (const std::int64_t row : {0, 3, 258, 999999, 5000000}) {
    EXPECT_FALSE(index.Stamp(row)->has_value()) << row;
  }
  ASSERT_TRUE(index.Clear().ok());
  ASSERT_TRUE(index.Commit().ok());
  EXPECT_FALSE(index.Stamp(1)->has_value());
  EXPECT_FALSE(OpenIndex().Stamp(1000000)->has_value());
}

// Emptying the index hands its pages back to the file system.
TEST_F(WordIndexTest, AClearedIndexGivesItsPagesBack) {
  {
    WordIndex index = OpenIndex();
    for (std::int64_t doc = 1; doc <= 20000; ++doc) {
      ASSERT_TRUE(index.Add(doc, "w" + std::to_string(doc) + " w" + std::to_string(doc * 7)).ok());
      ASSERT_TRUE(index.SetStamp(doc, doc).ok());
    }
  }
  const auto full = fs::file_size(path_);
  EXPECT_GT(full, 1000000U);
  {
    WordIndex index = OpenIndex();
    ASSERT_TRUE(index.Clear().ok());
    ASSERT_TRUE(index.Commit().ok());
  }
  EXPECT_LT(fs::file_size(path_), full / 4);
}

// A file of the former layout, one stamp to a row and lists without a form, is made
// afresh: its lists would be read wrongly.
TEST_F(WordIndexTest, AFileOfTheFormerLayoutIsMadeAfresh) {
  sqlite3* db = nullptr;
  ASSERT_EQ(sqlite3_open(path_.c_str(), &db), SQLITE_OK);
  ASSERT_EQ(sqlite3_exec(db,
                         "CREATE TABLE Lists (key INTEGER, batch INTEGER, docs BLOB, "
                         "PRIMARY KEY (key, batch)) WITHOUT ROWID;"
                         "CREATE TABLE Stamps (row INTEGER PRIMARY KEY, stamp INTEGER);"
                         "CREATE TABLE Numbers (name TEXT PRIMARY KEY, value INTEGER);"
                         "INSERT INTO Numbers VALUES('mark', 500);"
                         "INSERT INTO Stamps VALUES(1, 77);"
                         "PRAGMA user_version=2;",
                         nullptr, nullptr, nullptr),
            SQLITE_OK);
  sqlite3_close(db);
  WordIndex index = OpenIndex();
  EXPECT_EQ(*index.Number("mark"), 0);
  EXPECT_FALSE(index.Stamp(1)->has_value());
  ASSERT_TRUE(index.Add(3, "fresh").ok());
  ASSERT_TRUE(index.SetStamp(1, 78).ok());
  ASSERT_TRUE(index.Commit().ok());
  EXPECT_EQ(Holding(index, "fresh"), (std::vector<std::int64_t>{3}));
  EXPECT_EQ(*index.Stamp(1), 78);
}

}  // namespace
}  // namespace talvo::platform
