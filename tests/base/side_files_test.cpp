// The free list (loading, merging, allocation under both rules, rewriting, appending),
// the exclusion list and the alias list, with damaged files of each.
#include "base/side_files.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <limits>
#include <string>
#include <vector>

#include "base/text_store.h"
#include "support/ui_fixture.h"

namespace talvo::base {
namespace {

namespace fs = std::filesystem;

constexpr std::int64_t kStoreSize = 100000;

// Extents of the given lengths, 100 bytes apart, from position 1000 on.
std::vector<FreeExtent> Apart(std::initializer_list<std::int32_t> lengths) {
  std::vector<FreeExtent> extents;
  std::int32_t position = 1000;
  for (const std::int32_t length : lengths) {
    extents.push_back({position, length});
    position += length + 100;
  }
  return extents;
}

// ---------------------------------------------------------------- Free list

TEST(FreeList, FileFormatIsLittleEndianPairs) {
  const std::string bytes = SerializeFreeExtents({{257, 16}, {0x01020304, -2}});
  EXPECT_EQ(bytes, std::string("\x01\x01\x00\x00\x10\x00\x00\x00"
                               "\x04\x03\x02\x01\xFE\xFF\xFF\xFF",
                               16));
}

TEST(FreeList, MergesTouchingAndOverlappingExtentsOnly) {
  struct Case {
    const char* name;
    std::vector<FreeExtent> in;
    std::vector<FreeExtent> merged;
  };
  const Case cases[] = {
      {"touching, out of order", {{300, 10}, {257, 43}}, {{257, 53}}},
      {"chain of three", {{257, 10}, {267, 10}, {277, 10}}, {{257, 30}}},
      // A one-byte gap holds a live byte: the extents stay apart.
      {"one byte apart", {{257, 10}, {268, 10}}, {{257, 10}, {268, 10}}},
      // The same text given up twice counts once.
      {"duplicate", {{500, 20}, {500, 20}}, {{500, 20}}},
      {"contained", {{500, 100}, {520, 10}}, {{500, 100}}},
      {"overlapping", {{500, 30}, {520, 30}}, {{500, 50}}},
      {"empty entries dropped", {{500, 0}, {600, 5}}, {{600, 5}}},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(MergeFreeExtents(c.in), c.merged) << c.name;
  }
}

TEST(FreeList, LoadsOnlyWithMoreThanFiveEntries) {
  test::TempDir dir{"side_files_"};
  const std::string path = dir.File("BASE.DEL");
  auto missing = LoadFreeList(path, kStoreSize, AllocationRule::Import);
  ASSERT_TRUE(missing.ok());
  EXPECT_FALSE(missing->loaded());
  EXPECT_FALSE(missing->Allocate(10).has_value());

  test::WriteAll(path, SerializeFreeExtents(Apart({50, 60, 70, 80, 90})));
  auto five = LoadFreeList(path, kStoreSize, AllocationRule::Always);
  ASSERT_TRUE(five.ok());
  EXPECT_FALSE(five->loaded());
  EXPECT_FALSE(five->Allocate(10).has_value()) << "five entries are never reused";

  // Six extents that do not touch: the smallest that fits the first text is used.
  const auto six = Apart({90, 50, 70, 20, 80, 60});
  test::WriteAll(path, SerializeFreeExtents(six));
  auto loaded = LoadFreeList(path, kStoreSize, AllocationRule::Import);
  ASSERT_TRUE(loaded.ok()) << loaded.error().message;
  EXPECT_TRUE(loaded->loaded());
  ASSERT_EQ(loaded->entries().size(), 6u);
  EXPECT_EQ(loaded->entries().front(), six[3]) << "sorted by length";
  EXPECT_EQ(loaded->Allocate(45), six[1].position);
}

TEST(FreeList, AllocatesBestFitAndKeepsLengthOrder) {
  FreeList list({{1000, 30}, {2000, 10}, {3000, 20}}, AllocationRule::Always);
  EXPECT_EQ(list.Allocate(15), 3000);  // the 20-byte entry, leaving 5
  EXPECT_EQ(list.Allocate(5), 3015);   // the 5 left over are now the smallest
  EXPECT_EQ(list.Allocate(10), 2000);
  EXPECT_EQ(list.Allocate(31), std::nullopt);
  EXPECT_EQ(list.Allocate(30), 1000);
  EXPECT_EQ(list.Allocate(1), std::nullopt);
  EXPECT_TRUE(list.changed());
  for (const FreeExtent& e : list.entries()) EXPECT_EQ(e.length, 0);
}

TEST(FreeList, ImportRuleStopsWhenFewEntriesAreLeft) {
  // Seven usable entries; the import takes from them until only five are usable.
  FreeList list(Apart({10, 12, 100, 100, 100, 100, 100}), AllocationRule::Import);
  const auto first = list.Allocate(8);  // 10-byte entry keeps 2: used up
  ASSERT_TRUE(first.has_value());
  const auto second = list.Allocate(12);  // 12-byte entry empty: five usable left
  ASSERT_TRUE(second.has_value());
  EXPECT_FALSE(list.Allocate(8).has_value());
  EXPECT_FALSE(list.Allocate(1).has_value()) << "stays at the end for the rest of the import";

  // The same list under the other rule serves the 2-byte remainder.
  FreeList always(Apart({10, 12, 100, 100, 100, 100, 100}), AllocationRule::Always);
  const auto a = always.Allocate(8);
  ASSERT_TRUE(a.has_value());
  EXPECT_EQ(always.Allocate(2), *a + 8);

  // An import entry left with fewer than 5 bytes is not handed out.
  FreeList import(Apart({7, 100, 100, 100, 100, 100, 100}), AllocationRule::Import);
  ASSERT_TRUE(import.Allocate(4).has_value());  // leaves 3
  const auto next = import.Allocate(3);
  ASSERT_TRUE(next.has_value());
  EXPECT_EQ(*next, 1000 + 7 + 100) << "took a 100-byte entry, not the 3 left over";
}

TEST(FreeList, RewriteKeepsNonEmptyEntriesAndSurvivesReopening) {
  test::TempDir dir{"side_files_"};
  const std::string path = dir.File("BASE.DEL");
  // Two touching extents and five apart: merged into six on loading.
  std::vector<FreeExtent> extents = Apart({10, 20, 30, 40, 50});
  extents.push_back({500, 40});
  extents.push_back({540, 10});
  test::WriteAll(path, SerializeFreeExtents(extents));

  auto list = LoadFreeList(path, kStoreSize, AllocationRule::Always);
  ASSERT_TRUE(list.ok()) << list.error().message;
  ASSERT_EQ(list->entries().size(), 6u);
  ASSERT_EQ(list->Allocate(10), 1000);  // the 10-byte extent, used up
  ASSERT_TRUE(RewriteFreeList(dir.File("base.del"), *list).ok());
  EXPECT_FALSE(fs::exists(dir.File("base.del"))) << "the existing spelling is kept";

  const std::vector<FreeExtent> expected = {
      {1110, 20}, {1230, 30}, {1360, 40}, {500, 50}, {1500, 50}};
  EXPECT_EQ(test::ReadAll(path), SerializeFreeExtents(expected));
  auto reread = LoadFreeList(path, kStoreSize, AllocationRule::Always);
  ASSERT_TRUE(reread.ok());
  EXPECT_FALSE(reread->loaded()) << "five entries left";
}

TEST(FreeList, AppendCreatesTheFileAndRealignsATornEntry) {
  test::TempDir dir{"side_files_"};
  const std::string path = dir.File("BASE.DEL");
  ASSERT_TRUE(AppendFreeExtents(path, {{257, 10}}).ok());
  ASSERT_TRUE(AppendFreeExtents(path, {{300, 20}, {400, 0}}).ok());
  EXPECT_EQ(test::ReadAll(path), SerializeFreeExtents({{257, 10}, {300, 20}, {400, 0}}));

  // A crash in the middle of an append left 3 bytes of an entry.
  test::WriteAll(path, SerializeFreeExtents({{257, 10}}) + std::string("\x01\x02\x03", 3));
  ASSERT_TRUE(AppendFreeExtents(path, {{600, 30}}).ok());
  EXPECT_EQ(test::ReadAll(path), SerializeFreeExtents({{257, 10}, {600, 30}}));
}

// A damaged list loses the entries that lie outside the texts of the store and keeps the
// others; no byte a kept entry names may lie outside the texts, where a write would hit
// the header block or a text appended after the list was written.
TEST(FreeList, EntriesOutsideTheStoreAreDropped) {
  test::TempDir dir{"side_files_"};
  const std::string path = dir.File("BASE.DEL");
  constexpr auto kSize = static_cast<std::int32_t>(kStoreSize);
  struct Case {
    const char* name;
    FreeExtent entry;
    bool kept;
  };
  const Case cases[] = {
      {"inside the header block", {100, 10}, false},
      {"reaching into the header block", {0, 300}, false},
      {"ending on the last header byte", {200, 57}, false},
      {"starting at the first text byte", {kFirstTextPosition, 10}, true},
      {"negative position", {-5, 10}, false},
      {"negative length", {1000, -10}, false},
      {"most negative length", {1000, std::numeric_limits<std::int32_t>::min()}, false},
      {"ending on the last byte of the store", {kSize - 9, 10}, true},
      {"one byte past the end of the store", {kSize - 8, 10}, false},
      {"wholly past the end", {kSize + 1000, 10}, false},
      {"huge length", {1000, std::numeric_limits<std::int32_t>::max()}, false},
      {"largest position", {std::numeric_limits<std::int32_t>::max(), 1}, false},
      // An entry of length 0 names no bytes, wherever it points; merging drops it.
      {"empty, pointing nowhere", {-1, 0}, true},
  };
  const std::vector<FreeExtent> good = Apart({10, 20, 30, 40, 50, 60});
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<FreeExtent> extents = good;
    extents.insert(extents.begin() + 3, c.entry);
    // A torn entry at the end is no entry at all.
    test::WriteAll(path, SerializeFreeExtents(extents) + "\x07\x07");
    const auto list = LoadFreeList(path, kStoreSize, AllocationRule::Import);
    ASSERT_TRUE(list.ok()) << list.error().message;
    ASSERT_TRUE(list->loaded());
    if (c.kept) {
      EXPECT_TRUE(list->dropped().empty());
      EXPECT_EQ(list->changed(), false);
    } else {
      EXPECT_EQ(list->dropped(), std::vector<FreeExtent>{c.entry});
      EXPECT_TRUE(list->changed()) << "the next rewrite leaves the entry out";
      const std::string note = DroppedEntriesNote(path, *list);
      EXPECT_NE(note.find(path), std::string::npos) << note;
      EXPECT_NE(note.find("1 entry"), std::string::npos) << note;
    }
    std::vector<FreeExtent> expected = good;
    if (c.kept && c.entry.length > 0) expected.push_back(c.entry);
    std::vector<FreeExtent> entries = list->entries();
    EXPECT_EQ(MergeFreeExtents(entries), MergeFreeExtents(expected));
    for (const FreeExtent& e : entries) {
      EXPECT_GE(e.position, kFirstTextPosition);
      EXPECT_LE(std::int64_t{e.position} + e.length - 1, kStoreSize);
    }
  }

  // Several bad entries are reported together, and a list rewritten after loading no
  // longer holds them.
  std::vector<FreeExtent> extents = good;
  extents.push_back({100, 10});
  extents.push_back({kSize, 2});
  test::WriteAll(path, SerializeFreeExtents(extents));
  auto list = LoadFreeList(path, kStoreSize, AllocationRule::Always);
  ASSERT_TRUE(list.ok());
  EXPECT_NE(DroppedEntriesNote(path, *list).find("2 entries"), std::string::npos);
  ASSERT_TRUE(RewriteFreeList(path, *list).ok());
  const ParsedFreeList reread = ParseFreeList(test::ReadAll(path), kStoreSize);
  EXPECT_TRUE(reread.outside.empty());
  EXPECT_EQ(MergeFreeExtents(reread.inside), good);

  // Truncated or empty buffers never read past their end.
  for (std::size_t size = 0; size < 20; ++size) {
    const std::string bytes = SerializeFreeExtents({{1000, 10}, {2000, 20}}).substr(0, size);
    const ParsedFreeList parsed = ParseFreeList(bytes, kStoreSize);
    EXPECT_EQ(parsed.inside.size(), size / 8);
    EXPECT_TRUE(parsed.outside.empty());
  }
}

// ---------------------------------------------------------------- Exclusion list

TEST(ExclusionList, LoadsFromTheFileAsSpelledOnDisk) {
  test::TempDir dir{"side_files_"};
  const std::string path = dir.File("BASE.XCL");
  test::WriteAll(path,
                 "\xEF\xBB\xBF"
                 "12\r\n; keep these out\r\n   7 local chatter\r\n");
  auto list = LoadExclusionList(dir.File("base.xcl"));
  ASSERT_TRUE(list.ok()) << list.error().message;
  EXPECT_EQ(list->conferences(), (std::vector<int>{12, 7}));
  EXPECT_TRUE(list->Contains(7));
  EXPECT_FALSE(list->Contains(1));
  EXPECT_FALSE(list->Contains(127));
  list->Clear();
  EXPECT_FALSE(list->Contains(7));

  auto missing = LoadExclusionList(dir.File("NONE.XCL"));
  ASSERT_TRUE(missing.ok());
  EXPECT_TRUE(missing->conferences().empty());
}

// The one parser every step that honours the list reads it through: the first word of
// each line is taken when it is a conference number, and any other line excludes
// nothing and stops nothing.
TEST(ExclusionList, TakesTheFirstWordOfALineWhenItIsAConferenceNumber) {
  struct Case {
    const char* name;
    std::string content;
    std::vector<int> conferences;
  };
  const Case cases[] = {
      {"empty file", "", {}},
      {"one number without a line end", "12", {12}},
      {"CR LF and LF line ends", "12\r\n7\n8999\r\n", {12, 7, 8999}},
      {"lone CR line ends", "12\r7\r8\r", {12, 7, 8}},
      {"blank and empty lines", "\r\n  \n\t\r\n5\n\n", {5}},
      {"leading blanks and tabs", "   7\n\t\t9\n \t 11", {7, 9, 11}},
      {"words after the number", "7 local chatter\n9\tsports", {7, 9}},
      {"leading zeros", "0034\n000", {34, 0}},
      {"the smallest and largest", "0\n32767\n9001\n9002", {0, 32767, 9001, 9002}},
      {"comment lines", "; sports\n# 12\nREM 14\n15\n", {15}},
      {"a comment glued to the number", "7x\n8;old\n9", {9}},
      {"a word that is not a number", "12\nseven\n13", {12, 13}},
      {"signs", "-3\n+4\n-0\n5", {5}},
      {"too large for a conference", "32768\n40000\n6", {6}},
      {"huge numbers", "123456789012\n99999999999999999999999\n00000000000000000012", {12}},
      {"a DOS end-of-file byte",
       "12\r\n\x1a"
       "13\r\n",
       {12}},
      {"a second word never counts", "; 12\nrem 13 14", {}},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(ParseExclusionList(c.content).conferences(), c.conferences) << c.name;
  }
}

// ---------------------------------------------------------------- Alias list

TEST(AliasList, MatchesTrimmedNamesInCapitals) {
  test::TempDir dir{"side_files_"};
  const std::string path = dir.File("ALIASES.LIS");
  test::WriteAll(path, "\xEF\xBB\xBF  Night Owl  \r\n\r\nsysop\nJos\xC3\xA9 Smith\n");
  auto list = LoadAliasList(dir.File("aliases.lis"));
  ASSERT_TRUE(list.ok()) << list.error().message;
  EXPECT_EQ(list->names(), (std::vector<std::string>{"NIGHT OWL", "SYSOP", "JOS\x82 SMITH"}));
  struct Case {
    const char* name;
    bool alias;
  };
  const Case cases[] = {
      {"NIGHT OWL", true},
      {"  NIGHT OWL      ", true},
      {"SYSOP", true},
      {"Night Owl", false},  // the tested name is not upper-cased
      {"NIGHT", false},
      {"OWL", false},
      {"", false},
      {"   ", false},
      {"NIGHT OWL;SYSOP", false},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(list->IsAlias(c.name), c.alias) << "\"" << c.name << "\"";
  }

  auto missing = LoadAliasList(dir.File("NONE.LIS"));
  ASSERT_TRUE(missing.ok());
  EXPECT_TRUE(missing->empty());
}

}  // namespace
}  // namespace talvo::base
