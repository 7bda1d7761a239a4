// Table store: InsertRows, which adds many records with few statements, against Insert,
// which adds one at a time: the same records in the same order, in the file and in its
// indexes, for counts around the sizes of its statements; and its refusals.
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <string>
#include <vector>

#include "platform/table_store.h"

namespace talvo::platform {
namespace {

namespace fs = std::filesystem;

TableDef MsgTable() {
  return {"Msg",
          {ColumnDef::Int16("CNUM"), ColumnDef::Text("MSUBJ", 8), ColumnDef::Int32("MNUM"),
           ColumnDef::Text("NOTE", 10)},
          {{"MessIndex", {"CNUM", "MNUM"}}}};
}

// Record i of a run: texts longer than their columns, padded, and empty among them.
Record Nth(int i) {
  const std::string subject = i % 3 == 0 ? "" : "subject number " + std::to_string(i);
  return Record{i % 7, subject, 1000 - i, i % 2 == 0 ? "note  " : "n"};
}

class TableStoreRowsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
    root_ = fs::path(::testing::TempDir()) /
            ("table_store_rows_" + std::string(info->name()) + "_" + std::to_string(::getpid()));
    fs::remove_all(root_);
    fs::create_directories(root_);
  }
  void TearDown() override { fs::remove_all(root_); }

  std::string Path(const std::string& name) const { return (root_ / name).string(); }

  // Every record of the file's table, in storage order, then in MessIndex order.
  static std::vector<Record> Walk(TableCursor& cursor, const char* index) {
    std::vector<Record> out;
    if (index != nullptr) {
      EXPECT_TRUE(cursor.SetIndex(index).ok());
    }
    EXPECT_TRUE(cursor.MoveFirst().ok());
    while (!cursor.Eof()) {
      auto record = cursor.Retrieve();
      EXPECT_TRUE(record.ok());
      if (!record.ok()) break;
      out.push_back(*record);
      EXPECT_TRUE(cursor.MoveNext().ok());
    }
    return out;
  }

  fs::path root_;
};

TEST_F(TableStoreRowsTest, AddsTheSameRecordsInTheSameOrderAsInsert) {
  // Around the statements' sizes (1, 2, 4 ... 32 records) and past them.
  for (const int count : {0, 1, 2, 3, 31, 32, 33, 64, 95}) {
    SCOPED_TRACE(count);
    std::vector<Record> records;
    records.reserve(static_cast<std::size_t>(count));
    for (int i = 0; i < count; ++i) records.push_back(Nth(i));
    std::vector<const Record*> pointers;
    pointers.reserve(records.size());
    for (const Record& r : records) pointers.push_back(&r);

    const std::string one = Path("one" + std::to_string(count) + ".HDR");
    const std::string many = Path("many" + std::to_string(count) + ".HDR");
    {
      auto file = TablesFile::Create(one, {MsgTable()});
      ASSERT_TRUE(file.ok());
      auto cursor = file->OpenTable("Msg");
      ASSERT_TRUE(cursor.ok());
      for (const Record& r : records) ASSERT_TRUE(cursor->Insert(r).ok());
    }
    {
      auto file = TablesFile::Create(many, {MsgTable()});
      ASSERT_TRUE(file.ok());
      auto cursor = file->OpenTable("Msg");
      ASSERT_TRUE(cursor.ok());
      // Twice through one cursor: its statements are kept between calls.
      const std::size_t half = pointers.size() / 2;
      ASSERT_TRUE(cursor->InsertRows(std::span(pointers).first(half)).ok());
      ASSERT_TRUE(cursor->InsertRows(std::span(pointers).subspan(half)).ok());
    }
    for (const char* index : {static_cast<const char*>(nullptr), "MessIndex"}) {
      auto a = TablesFile::Open(one, {MsgTable()});
      auto b = TablesFile::Open(many, {MsgTable()});
      ASSERT_TRUE(a.ok() && b.ok());
      auto ca = a->OpenTable("Msg");
      auto cb = b->OpenTable("Msg");
      ASSERT_TRUE(ca.ok() && cb.ok());
      const std::vector<Record> expected = Walk(*ca, index);
      EXPECT_EQ(expected.size(), static_cast<std::size_t>(count));
      EXPECT_EQ(Walk(*cb, index), expected);
    }
  }
}

TEST_F(TableStoreRowsTest, ACursorOnSomeColumnsLeavesTheOthersBlank) {
  auto file = TablesFile::Create(Path("some.HDR"), {MsgTable()});
  ASSERT_TRUE(file.ok());
  auto some = file->OpenTable("Msg", {"MNUM", "CNUM"});
  ASSERT_TRUE(some.ok());
  const Record first{5, 1};
  const Record second{6, 2};
  const std::vector<const Record*> rows{&first, &second};
  ASSERT_TRUE(some->InsertRows(rows).ok());
  auto all = file->OpenTable("Msg");
  ASSERT_TRUE(all.ok());
  EXPECT_EQ(Walk(*all, "MessIndex"), (std::vector<Record>{Record{1, "        ", 5, "          "},
                                                          Record{2, "        ", 6, "          "}}));
}

TEST_F(TableStoreRowsTest, RefusesWhatInsertRefuses) {
  const Record good = Nth(1);
  const Record tooShort{1, "x"};
  const Record wrongKind{1, 2, 3, "x"};
  const Record tooWide{40000, "x", 1, "x"};
  struct Case {
    const char* what;
    const Record* bad;
    int code;
    std::size_t added;  // records in the file afterwards
  };
  // A record of the wrong length is found before anything is added.
  const Case cases[] = {{"too few values", &tooShort, kStoreTypeMismatch, 0},
                        {"a number for a text", &wrongKind, kStoreTypeMismatch, 0},
                        {"a 16-bit overflow", &tooWide, kStoreOverflow, 0}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    auto file = TablesFile::Create(Path(std::string("bad") + c.what + ".HDR"), {MsgTable()});
    ASSERT_TRUE(file.ok());
    auto cursor = file->OpenTable("Msg");
    ASSERT_TRUE(cursor.ok());
    const std::vector<const Record*> rows{&good, c.bad, &good};
    const Status status = cursor->InsertRows(rows);
    ASSERT_FALSE(status.ok());
    EXPECT_EQ(status.error().code, c.code);
    EXPECT_EQ(Walk(*cursor, nullptr).size(), c.added);
    // The cursor goes on working after the refusal.
    EXPECT_TRUE(cursor->InsertRows(std::vector<const Record*>{&good}).ok());
    EXPECT_EQ(Walk(*cursor, nullptr).size(), c.added + 1);
  }
  auto file = TablesFile::Create(Path("closed.HDR"), {MsgTable()});
  ASSERT_TRUE(file.ok());
  auto cursor = file->OpenTable("Msg");
  ASSERT_TRUE(cursor.ok());
  ASSERT_TRUE(cursor->Close().ok());
  const Status closed = cursor->InsertRows(std::vector<const Record*>{&good});
  ASSERT_FALSE(closed.ok());
  EXPECT_EQ(closed.error().code, kStoreClosed);
}

}  // namespace
}  // namespace talvo::platform
