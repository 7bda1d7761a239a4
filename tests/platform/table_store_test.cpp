// Table store: cursors over named indexes (moves, seeks, changes and where they leave the
// cursor), the text order, column projections, typed values, and the errors of opening
// and of misuse. Every case writes a file, closes it and reads it back where it matters.
#include "platform/table_store.h"

#include <gtest/gtest.h>
#include <sqlite3.h>
#include <unistd.h>

#include <algorithm>
#include <climits>
#include <filesystem>
#include <fstream>
#include <functional>
#include <optional>
#include <ostream>
#include <random>
#include <string>
#include <vector>

#include "platform/text_basics.h"

namespace talvo::platform {

// Records print as their values when an expectation fails.
void PrintTo(const Record& record, std::ostream* os) {
  *os << "{";
  for (std::size_t i = 0; i < record.size(); ++i) {
    if (i) *os << ", ";
    if (const auto* n = std::get_if<std::int32_t>(&record[i])) {
      *os << *n;
    } else {
      *os << '"' << record.Text(i) << '"';
    }
  }
  *os << "}";
}

namespace {

namespace fs = std::filesystem;

// A message-like table: (CNUM, MNUM) identifies a record, STATUS groups them, MSUBJ is a
// short text key.
TableDef MsgTable() {
  return {"Msg",
          {ColumnDef::Int16("CNUM"), ColumnDef::Text("STATUS", 1), ColumnDef::Text("MSUBJ", 8),
           ColumnDef::Int32("MNUM"), ColumnDef::Text("NOTE", 10)},
          {{"MessIndex", {"CNUM", "MNUM"}},
           {"StatIndex", {"STATUS"}},
           {"SubjIndex", {"CNUM", "MSUBJ", "MNUM"}}}};
}

TableDef ConfTable() {
  return {"ConfHdr",
          {ColumnDef::Int16("RECTYPE"), ColumnDef::Text("STATUS", 1), ColumnDef::Int16("NEW"),
           ColumnDef::Int16("ARCHIVED"), ColumnDef::Int16("DELETED"), ColumnDef::Int16("EXPIRED"),
           ColumnDef::Int16("TOTALMSGS"), ColumnDef::Int16("DAYSTOEXPIRY"),
           ColumnDef::Text("CONFNAME", 15), ColumnDef::Int16("CONFNO"),
           ColumnDef::Text("COMMENTS", 30)},
          {{"ConfIndex", {"CONFNO"}}, {"UsedConf", {"RECTYPE", "CONFNO"}}}};
}

std::vector<TableDef> Schema() {
  return {MsgTable(), ConfTable()};
}

Record Msg(int cnum, const std::string& status, const std::string& subj, int mnum,
           const std::string& note = "") {
  return Record{cnum, status, subj, mnum, note};
}

class TableStoreTest : public ::testing::Test {
 protected:
  void SetUp() override {
    const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
    root_ = fs::path(::testing::TempDir()) /
            ("table_store_" + std::string(info->name()) + "_" + std::to_string(::getpid()));
    fs::remove_all(root_);
    fs::create_directories(root_);
    path_ = (root_ / "BASE.HDR").string();
  }
  void TearDown() override { fs::remove_all(root_); }

  // Creates the file with the given messages, closes it and opens it again.
  TablesFile CreateWith(const std::vector<Record>& messages) {
    {
      auto file = TablesFile::Create(path_, Schema());
      EXPECT_TRUE(file.ok()) << file.error().message;
      auto msg = file->OpenTable("Msg");
      EXPECT_TRUE(msg.ok());
      for (const Record& r : messages) EXPECT_TRUE(msg->Insert(r).ok());
      EXPECT_TRUE(file->Close().ok());
    }
    return Reopen();
  }

  TablesFile Reopen() {
    auto file = TablesFile::Open(path_, Schema());
    EXPECT_TRUE(file.ok()) << file.error().message;
    return std::move(*file);
  }

  TableCursor Cursor(TablesFile& file, const std::string& index,
                     const std::vector<std::string>& columns = {}) {
    auto cursor = file.OpenTable("Msg", columns);
    EXPECT_TRUE(cursor.ok()) << cursor.error().message;
    EXPECT_TRUE(cursor->SetIndex(index).ok());
    return std::move(*cursor);
  }

  // MNUM of the current record, or -999 when there is none.
  static int Mnum(TableCursor& c) {
    auto r = c.Retrieve();
    return r.ok() ? r->Int(3) : -999;
  }

  // The MNUMs met walking the whole table in the cursor's order.
  static std::vector<int> Walk(TableCursor& c) {
    std::vector<int> seen;
    EXPECT_TRUE(c.MoveFirst().ok());
    while (!c.Eof()) {
      seen.push_back(Mnum(c));
      EXPECT_TRUE(c.MoveNext().ok());
    }
    return seen;
  }

  fs::path root_;
  std::string path_;
};

// --- Files from outside -------------------------------------------------------------------

// A tables file a packet brings along is taken only when it holds exactly what Create
// makes: an added trigger, view, table or index turns it away before anything in it can
// run or be used.
TEST_F(TableStoreTest, ForeignFilesAreTakenOnlyInTheShapeCreateMakes) {
  const struct {
    const char* what;
    const char* sql;  // run on a fresh file before it is opened; nullptr: nothing
    bool accepted;
  } cases[] = {
      {"as made", nullptr, true},
      {"a trigger", "CREATE TRIGGER grow AFTER INSERT ON Msg BEGIN DELETE FROM Msg; END", false},
      {"a view", "CREATE VIEW everything AS SELECT * FROM Msg", false},
      {"a table", "CREATE TABLE Extra (x)", false},
      {"an index", "CREATE INDEX Extra ON Msg (MNUM)", false},
      {"a dropped table", "DROP TABLE ConfHdr", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    ASSERT_TRUE(TablesFile::Create(path_, Schema()).ok());
    if (c.sql != nullptr) {
      sqlite3* db = nullptr;
      ASSERT_EQ(sqlite3_open(path_.c_str(), &db), SQLITE_OK);
      EXPECT_EQ(sqlite3_exec(db, c.sql, nullptr, nullptr, nullptr), SQLITE_OK) << c.sql;
      sqlite3_close(db);
    }
    auto file = TablesFile::OpenForeign(path_, Schema());
    EXPECT_EQ(file.ok(), c.accepted);
    if (!file.ok()) {
      EXPECT_EQ(file.error().code, kStoreForeignSchema) << file.error().message;
    }
  }
}

// --- Indexes built on first use --------------------------------------------------------

// Msg with SubjIndex left to its first use.
std::vector<TableDef> FirstUseSchema() {
  std::vector<TableDef> schema = Schema();
  schema[0].indexes[2].build = IndexBuild::OnFirstUse;
  return schema;
}

// The creating statement of an object as the file holds it; "" when there is none.
std::string StoredSql(const std::string& path, const std::string& name) {
  sqlite3* db = nullptr;
  std::string sql;
  if (sqlite3_open_v2(path.c_str(), &db, SQLITE_OPEN_READONLY, nullptr) == SQLITE_OK) {
    sqlite3_stmt* stmt = nullptr;
    const std::string query = "SELECT sql FROM sqlite_master WHERE name = '" + name + "'";
    if (sqlite3_prepare_v2(db, query.c_str(), -1, &stmt, nullptr) == SQLITE_OK &&
        sqlite3_step(stmt) == SQLITE_ROW) {
      sql = reinterpret_cast<const char*>(sqlite3_column_text(stmt, 0));
    }
    sqlite3_finalize(stmt);
  }
  sqlite3_close(db);
  return sql;
}

// Runs statements on a file as a program of its own would, with the store's text order
// under the name the table definitions give it.
int RunSql(const std::string& path, const char* sql) {
  sqlite3* db = nullptr;
  int rc = sqlite3_open(path.c_str(), &db);
  if (rc == SQLITE_OK) {
    sqlite3_create_collation(db, "TEXTKEY", SQLITE_UTF8, nullptr,
                             [](void*, int la, const void* a, int lb, const void* b) {
                               return CompareTexts({static_cast<const char*>(a), std::size_t(la)},
                                                   {static_cast<const char*>(b), std::size_t(lb)});
                             });
    rc = sqlite3_exec(db, sql, nullptr, nullptr, nullptr);
  }
  sqlite3_close(db);
  return rc;
}

// Create leaves such an index out and opening does not ask for it; the first SetIndex
// that names it builds it over the records already there, for the cursor that asked and
// for cursors opened before; afterwards the file is whole for every opener.
TEST_F(TableStoreTest, AnIndexBuiltOnFirstUseIsMadeWhenACursorFirstAsksForIt) {
  {
    auto file = TablesFile::Create(path_, FirstUseSchema());
    ASSERT_TRUE(file.ok()) << file.error().message;
    auto msg = file->OpenTable("Msg");
    ASSERT_TRUE(msg.ok());
    for (const Record& r : {Msg(1, "N", "delta", 10), Msg(1, "O", "Alpha", 20),
                            Msg(2, "N", "bravo", 5), Msg(1, "N", "charlie", 30)}) {
      ASSERT_TRUE(msg->Insert(r).ok());
    }
  }
  EXPECT_EQ(StoredSql(path_, "Msg.SubjIndex"), "");
  EXPECT_EQ(TablesFile::Open(path_, Schema()).error().code, kStoreIndexNotFound);
  {
    auto file = TablesFile::Open(path_, FirstUseSchema());
    ASSERT_TRUE(file.ok()) << file.error().message;
    // A cursor opened before the build, standing on a record by another index.
    TableCursor early = Cursor(*file, "MessIndex");
    ASSERT_TRUE(early.SeekEq({1, 20}).ok());
    TableCursor asking = Cursor(*file, "");
    ASSERT_TRUE(asking.SetIndex("subjindex").ok());
    EXPECT_EQ(Walk(asking), (std::vector<int>{20, 30, 10, 5}));
    ASSERT_TRUE(early.SetIndex("SubjIndex").ok());
    EXPECT_EQ(Mnum(early), 20);
    ASSERT_TRUE(early.MoveNext().ok());
    EXPECT_EQ(Mnum(early), 30);
    // The new index is kept up by inserts from then on.
    ASSERT_TRUE(early.Insert(Msg(1, "N", "Bz", 40)).ok());
    EXPECT_EQ(Walk(asking), (std::vector<int>{20, 40, 30, 10, 5}));
    EXPECT_EQ(early.SetIndex("NoSuchIndex").error().code, kStoreIndexNotFound);
    EXPECT_EQ(early.CurrentIndexName(), "SubjIndex");
  }
  EXPECT_NE(StoredSql(path_, "Msg.SubjIndex"), "");
  EXPECT_TRUE(TablesFile::Open(path_, Schema()).ok());
  EXPECT_TRUE(TablesFile::OpenForeign(path_, Schema()).ok());
  EXPECT_TRUE(TablesFile::OpenForeign(path_, FirstUseSchema()).ok());
  // A second first use finds the index there.
  auto again = TablesFile::Open(path_, FirstUseSchema());
  ASSERT_TRUE(again.ok());
  TableCursor walk = Cursor(*again, "SubjIndex");
  EXPECT_EQ(Walk(walk), (std::vector<int>{20, 40, 30, 10, 5}));
}

// A build that fails (here a unique index over records that share its key) is an error
// of SetIndex; the cursor keeps its order and its record, and the file stays without the
// index.
TEST_F(TableStoreTest, AFailedFirstUseBuildLeavesTheCursorWhereItWas) {
  std::vector<TableDef> schema = Schema();
  schema[0].indexes.push_back({"NoteIndex", {"NOTE"}, Uniqueness::Unique, IndexBuild::OnFirstUse});
  {
    auto file = TablesFile::Create(path_, schema);
    ASSERT_TRUE(file.ok()) << file.error().message;
    auto msg = file->OpenTable("Msg");
    ASSERT_TRUE(msg.ok());
    for (int mnum : {10, 20, 30}) ASSERT_TRUE(msg->Insert(Msg(1, "N", "same", mnum)).ok());
  }
  auto file = TablesFile::Open(path_, schema);
  ASSERT_TRUE(file.ok()) << file.error().message;
  TableCursor cursor = Cursor(*file, "MessIndex");
  ASSERT_TRUE(cursor.SeekEq({1, 20}).ok());
  const Status built = cursor.SetIndex("NoteIndex");
  ASSERT_FALSE(built.ok());
  EXPECT_EQ(built.error().code, kStoreDuplicateKey) << built.error().message;
  EXPECT_EQ(cursor.CurrentIndexName(), "MessIndex");
  EXPECT_EQ(Mnum(cursor), 20);
  ASSERT_TRUE(cursor.MoveNext().ok());
  EXPECT_EQ(Mnum(cursor), 30);
  ASSERT_TRUE(file->Close().ok());
  EXPECT_EQ(StoredSql(path_, "Msg.NoteIndex"), "");
}

// From outside, a file may hold an index built on first use only as SetIndex builds it:
// one under its name with other keys, other uniqueness or a condition is turned away, as
// is a file without an index Create makes.
TEST_F(TableStoreTest, ForeignFilesHoldIndexesBuiltOnFirstUseOnlyAsTheyAreBuilt) {
  const struct {
    const char* what;
    const char* sql;  // run on a fresh file before it is opened; nullptr: nothing
    bool buildFirst;  // the index built through the store first
    bool accepted;
  } cases[] = {
      {"not built yet", nullptr, false, true},
      {"built by its first use", nullptr, true, true},
      {"its name, other keys", R"(CREATE INDEX "Msg.SubjIndex" ON "Msg" ("CNUM", "MNUM"))", false,
       false},
      {"its name, unique",
       R"(CREATE UNIQUE INDEX "Msg.SubjIndex" ON "Msg" ("CNUM", "MSUBJ", "MNUM"))", false, false},
      {"its name, a condition",
       R"(CREATE INDEX "Msg.SubjIndex" ON "Msg" ("CNUM", "MSUBJ", "MNUM") WHERE MNUM > 1)", false,
       false},
      {"its name, another table", R"(CREATE INDEX "Msg.SubjIndex" ON "ConfHdr" ("CONFNO"))", false,
       false},
      {"an index made with the table dropped", R"(DROP INDEX "Msg.MessIndex")", false, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    {
      auto file = TablesFile::Create(path_, FirstUseSchema());
      ASSERT_TRUE(file.ok());
      if (c.buildFirst) {
        TableCursor cursor = Cursor(*file, "SubjIndex");
        EXPECT_TRUE(cursor.MoveFirst().ok());
      }
    }
    if (c.sql != nullptr) {
      EXPECT_EQ(RunSql(path_, c.sql), SQLITE_OK) << c.sql;
    }
    auto file = TablesFile::OpenForeign(path_, FirstUseSchema());
    EXPECT_EQ(file.ok(), c.accepted);
    if (!file.ok()) {
      EXPECT_EQ(file.error().code, kStoreForeignSchema) << file.error().message;
    }
  }
}

// --- Seeks ----------------------------------------------------------------------------

struct SeekCase {
  const char* what;
  std::string index;
  std::vector<Value> key;
  bool equal;
  int expectedMnum;  // -1: Eof
};

TEST_F(TableStoreTest, SeeksMatchLeadingKeysAndFindTheFirstInIndexOrder) {
  TablesFile file =
      CreateWith({Msg(2, "N", "delta", 7), Msg(1, "N", "Bravo", 20), Msg(1, "O", "alpha", 10),
                  Msg(2, "O", "charlie", 5), Msg(3, "N", "", 1), Msg(1, "N", "ALPHA", 30)});
  const SeekCase cases[] = {
      {"GE on the first key only", "MessIndex", {2}, false, 5},
      {"GE between two numbers", "MessIndex", {1, 15}, false, 20},
      {"GE past a group goes to the next", "MessIndex", {1, 31}, false, 5},
      {"GE before everything", "MessIndex", {0}, false, 10},
      {"GE past the end", "MessIndex", {4}, false, -1},
      {"GE with no key values is the first record", "MessIndex", {}, false, 10},
      {"EQ on the first key only", "MessIndex", {2}, true, 5},
      {"EQ on both keys", "MessIndex", {1, 20}, true, 20},
      {"EQ without a match", "MessIndex", {2, 6}, true, -1},
      {"EQ on a missing group", "MessIndex", {9}, true, -1},
      {"EQ text key ignores case, first in number order", "SubjIndex", {1, "Alpha"}, true, 10},
      {"EQ text key with trailing blanks", "SubjIndex", {1, "bravo   "}, true, 20},
      {"a blank 8-character key equals the empty text", "SubjIndex", {3, "        "}, true, 1},
      {"GE text key between subjects", "SubjIndex", {2, "c"}, false, 5},
      {"GE text key past the group", "SubjIndex", {2, "e"}, false, 1},
      {"EQ on a status group gives its first stored record", "StatIndex", {"o"}, true, 10},
  };
  for (const SeekCase& c : cases) {
    SCOPED_TRACE(c.what);
    TableCursor cursor = Cursor(file, c.index);
    ASSERT_TRUE((c.equal ? cursor.SeekEq(c.key) : cursor.SeekGe(c.key)).ok());
    if (c.expectedMnum < 0) {
      EXPECT_TRUE(cursor.Eof());
      EXPECT_EQ(cursor.Retrieve().error().code, kStoreNoCurrentRecord);
    } else {
      EXPECT_FALSE(cursor.Eof());
      EXPECT_EQ(Mnum(cursor), c.expectedMnum);
    }
  }
}

TEST_F(TableStoreTest, TextKeysOrderWithoutRegardToCaseAndKeepStorageOrderOnTies) {
  TablesFile file =
      CreateWith({Msg(1, "N", "cherry", 1), Msg(1, "N", "Banana", 2), Msg(1, "N", "apple", 3),
                  Msg(1, "N", "BANANA", 4), Msg(1, "N", "", 5), Msg(1, "N", "Apple", 6)});
  TableCursor bySubject = Cursor(file, "SubjIndex");
  // Ties on the text (and the rest of the key) fall back to MNUM, the last key column.
  EXPECT_EQ(Walk(bySubject), (std::vector<int>{5, 3, 6, 2, 4, 1}));
  TableCursor byStatus = Cursor(file, "StatIndex");
  EXPECT_EQ(Walk(byStatus), (std::vector<int>{1, 2, 3, 4, 5, 6}));
}

// A scan hands on the records of one key group in the index's order, texts without their
// padding, and builds an index the file lacks on first use; what it cannot do is an error.
TEST_F(TableStoreTest, AScanReadsOneKeyGroupInIndexOrder) {
  {
    auto file = TablesFile::Create(path_, FirstUseSchema());
    ASSERT_TRUE(file.ok()) << file.error().message;
    auto msg = file->OpenTable("Msg");
    ASSERT_TRUE(msg.ok());
    for (const Record& r : {Msg(1, "N", "delta", 10), Msg(1, "O", "Alpha", 20),
                            Msg(2, "N", "bravo", 5), Msg(1, "N", "charlie", 30)}) {
      ASSERT_TRUE(msg->Insert(r).ok());
    }
  }
  auto file = TablesFile::Open(path_, FirstUseSchema());
  ASSERT_TRUE(file.ok()) << file.error().message;
  const auto scanned = [&](const std::string& index, const std::vector<Value>& group) {
    std::vector<std::string> seen;
    auto scan = file->Scan("Msg", index, group, {"MNUM", "MSUBJ", "STATUS"});
    EXPECT_TRUE(scan.ok()) << scan.error().message;
    if (!scan.ok()) return seen;
    for (;;) {
      auto next = scan->Next();
      EXPECT_TRUE(next.ok());
      if (!next.ok() || !*next) break;
      seen.push_back(std::to_string(scan->Int(0)) + " " + std::string(scan->Text(1)) + "|" +
                     std::string(scan->Text(2)) + std::to_string(scan->Int(1)));
    }
    EXPECT_EQ(scan->Next().error().code, kStoreClosed);
    return seen;
  };
  EXPECT_EQ(scanned("SubjIndex", {1}),
            (std::vector<std::string>{"20 Alpha|O0", "30 charlie|N0", "10 delta|N0"}));
  EXPECT_EQ(scanned("MessIndex", {1}),
            (std::vector<std::string>{"10 delta|N0", "20 Alpha|O0", "30 charlie|N0"}));
  EXPECT_EQ(scanned("StatIndex", {std::string("N")}),
            (std::vector<std::string>{"10 delta|N0", "5 bravo|N0", "30 charlie|N0"}));
  EXPECT_EQ(scanned("MessIndex", {3}), (std::vector<std::string>{}));

  EXPECT_EQ(file->Scan("Nope", "MessIndex", {1}, {}).error().code, kStoreTableNotFound);
  EXPECT_EQ(file->Scan("Msg", "Nope", {1}, {}).error().code, kStoreIndexNotFound);
  EXPECT_EQ(file->Scan("Msg", "MessIndex", {1}, {"Nope"}).error().code, kStoreInvalidColumn);
  EXPECT_EQ(file->Scan("Msg", "MessIndex", {std::string("1")}, {}).error().code,
            kStoreTypeMismatch);
  EXPECT_EQ(file->Scan("Msg", "MessIndex", {1, 2, 3}, {}).error().code, kStoreTypeMismatch);
}

// --- Moves at both ends -----------------------------------------------------------------

TEST_F(TableStoreTest, BeginningAndEndOfTable) {
  TablesFile file = CreateWith({Msg(1, "N", "a", 1), Msg(1, "N", "b", 2), Msg(1, "N", "c", 3)});
  TableCursor c = Cursor(file, "MessIndex");

  ASSERT_TRUE(c.MoveLast().ok());
  EXPECT_EQ(Mnum(c), 3);
  ASSERT_TRUE(c.MoveNext().ok());
  EXPECT_TRUE(c.Eof());
  EXPECT_FALSE(c.Bof());
  ASSERT_TRUE(c.MoveNext().ok());  // stays past the end
  EXPECT_TRUE(c.Eof());
  ASSERT_TRUE(c.MovePrevious().ok());  // from the end back to the last record
  EXPECT_FALSE(c.Eof());
  EXPECT_EQ(Mnum(c), 3);

  ASSERT_TRUE(c.MoveFirst().ok());
  ASSERT_TRUE(c.MovePrevious().ok());
  EXPECT_TRUE(c.Bof());
  EXPECT_FALSE(c.Eof());
  EXPECT_EQ(c.Retrieve().error().code, kStoreNoCurrentRecord);
  ASSERT_TRUE(c.MoveNext().ok());  // from before the start to the first record
  EXPECT_FALSE(c.Bof());
  EXPECT_EQ(Mnum(c), 1);

  // A failed seek stands after the end too.
  ASSERT_TRUE(c.SeekEq({7}).ok());
  ASSERT_TRUE(c.MovePrevious().ok());
  EXPECT_EQ(Mnum(c), 3);
}

TEST_F(TableStoreTest, AnEmptyTableIsAtBothEnds) {
  TablesFile file = CreateWith({});
  TableCursor c = Cursor(file, "MessIndex");
  for (auto move : {&TableCursor::MoveFirst, &TableCursor::MoveLast}) {
    ASSERT_TRUE((c.*move)().ok());
    EXPECT_TRUE(c.Eof());
    EXPECT_TRUE(c.Bof());
  }
}

TEST_F(TableStoreTest, WalksWithoutAnIndexGoInStorageOrderAndSeeksAreRefused) {
  TablesFile file = CreateWith({Msg(3, "N", "", 30), Msg(1, "N", "", 10), Msg(2, "N", "", 20)});
  auto c = file.OpenTable("Msg");
  ASSERT_TRUE(c.ok());
  EXPECT_EQ(c->CurrentIndexName(), "");
  EXPECT_EQ(Walk(*c), (std::vector<int>{30, 10, 20}));
  EXPECT_EQ(c->SeekEq({1}).error().code, kStoreIndexNotFound);
}

TEST_F(TableStoreTest, ChangingTheIndexKeepsTheCurrentRecord) {
  TablesFile file = CreateWith({Msg(1, "O", "x", 1), Msg(1, "N", "y", 2), Msg(2, "N", "z", 3)});
  TableCursor c = Cursor(file, "MessIndex");
  ASSERT_TRUE(c.SeekEq({1, 2}).ok());
  ASSERT_TRUE(c.SetIndex("statindex").ok());
  EXPECT_EQ(c.CurrentIndexName(), "statindex");
  EXPECT_EQ(Mnum(c), 2);
  ASSERT_TRUE(c.MoveNext().ok());  // the next "N" in storage order
  EXPECT_EQ(Mnum(c), 3);
  EXPECT_EQ(c.SetIndex("NoSuchIndex").error().code, kStoreIndexNotFound);
  EXPECT_EQ(c.CurrentIndexName(), "statindex");
}

// --- Changes and the position they leave ------------------------------------------------

TEST_F(TableStoreTest, AnUpdateMovesTheCursorWithTheRecordOutOfItsGroup) {
  TablesFile file = CreateWith({Msg(1, "N", "", 1), Msg(1, "N", "", 2), Msg(1, "N", "", 3),
                                Msg(1, "O", "", 4), Msg(1, "O", "", 5)});
  TableCursor c = Cursor(file, "StatIndex");
  ASSERT_TRUE(c.SeekEq({"N"}).ok());
  ASSERT_EQ(Mnum(c), 1);
  auto r = c.Retrieve();
  ASSERT_TRUE(r.ok());
  r->Set(1, "O");
  ASSERT_TRUE(c.Update(*r).ok());
  // The cursor now stands on record 1 among the "O" records (stored first of them), so
  // the walk over "N" has left its group: the next record is an "O".
  EXPECT_EQ(Mnum(c), 1);
  EXPECT_EQ(c.Retrieve()->Text(1), "O");
  ASSERT_TRUE(c.MoveNext().ok());
  EXPECT_EQ(Mnum(c), 4);
  ASSERT_TRUE(c.SeekEq({"O"}).ok());
  ASSERT_TRUE(c.MovePrevious().ok());
  EXPECT_EQ(Mnum(c), 3);

  // An update that keeps the key keeps the place.
  ASSERT_TRUE(c.SeekEq({"N"}).ok());
  Record same = *c.Retrieve();
  same.Set(4, "changed");
  ASSERT_TRUE(c.Update(same).ok());
  ASSERT_TRUE(c.MoveNext().ok());
  EXPECT_EQ(Mnum(c), 3);

  file = Reopen();
  TableCursor again = Cursor(file, "StatIndex");
  ASSERT_TRUE(again.SeekEq({"O"}).ok());
  EXPECT_EQ(Mnum(again), 1);
  ASSERT_TRUE(again.SeekEq({"N"}).ok());
  EXPECT_EQ(again.Retrieve()->Text(4), "changed   ");
}

TEST_F(TableStoreTest, DeleteMakesTheNextRecordCurrent) {
  TablesFile file =
      CreateWith({Msg(1, "N", "", 1), Msg(1, "N", "", 2), Msg(1, "N", "", 3), Msg(2, "N", "", 4)});
  TableCursor c = Cursor(file, "StatIndex");  // all four share one key
  ASSERT_TRUE(c.SeekEq({"N"}).ok());
  ASSERT_TRUE(c.MoveNext().ok());
  ASSERT_TRUE(c.Delete().ok());
  EXPECT_EQ(Mnum(c), 3);

  TableCursor byNumber = Cursor(file, "MessIndex");
  ASSERT_TRUE(byNumber.SeekEq({1, 3}).ok());
  ASSERT_TRUE(byNumber.Delete().ok());
  EXPECT_EQ(Mnum(byNumber), 4);
  ASSERT_TRUE(byNumber.Delete().ok());
  EXPECT_TRUE(byNumber.Eof());
  EXPECT_EQ(byNumber.Delete().error().code, kStoreNoCurrentRecord);

  // The other cursor's record is gone; it carries on from where it was.
  EXPECT_EQ(c.Retrieve().error().code, kStoreNoCurrentRecord);
  ASSERT_TRUE(c.MoveNext().ok());
  EXPECT_TRUE(c.Eof());

  file = Reopen();
  TableCursor again = Cursor(file, "MessIndex");
  EXPECT_EQ(Walk(again), (std::vector<int>{1}));
}

TEST_F(TableStoreTest, InsertLeavesTheCurrentRecordInPlace) {
  TablesFile file = CreateWith({Msg(1, "N", "", 10), Msg(1, "N", "", 20), Msg(1, "N", "", 30)});
  TableCursor c = Cursor(file, "MessIndex");
  ASSERT_TRUE(c.SeekEq({1, 20}).ok());
  ASSERT_TRUE(c.Insert(Msg(1, "N", "", 5)).ok());
  ASSERT_TRUE(c.Insert(Msg(1, "N", "", 25)).ok());
  EXPECT_EQ(Mnum(c), 20);
  ASSERT_TRUE(c.MoveNext().ok());
  EXPECT_EQ(Mnum(c), 25);

  ASSERT_TRUE(c.MoveNext().ok());
  ASSERT_TRUE(c.MoveNext().ok());
  ASSERT_TRUE(c.Eof());
  ASSERT_TRUE(c.Insert(Msg(1, "N", "", 99)).ok());
  EXPECT_TRUE(c.Eof());

  file = Reopen();
  TableCursor again = Cursor(file, "MessIndex");
  EXPECT_EQ(Walk(again), (std::vector<int>{5, 10, 20, 25, 30, 99}));
}

// --- Values and columns -----------------------------------------------------------------

TEST_F(TableStoreTest, ValuesRoundTripWithTextsPaddedToTheirWidth) {
  const std::vector<Record> records = {
      Msg(32767, "N", "abc", INT32_MAX, "note"),
      Msg(-32768, "", "exactly8", INT32_MIN, std::string("\x82\xb0 \xdb", 4)),
      Msg(-1, "x", "much longer than eight", 40000, ""),
      Msg(0, "N", "   lead", -70000, "ten chars!"),
  };
  const std::vector<Record> expected = {
      Msg(32767, "N", "abc     ", INT32_MAX, "note      "),
      Msg(-32768, " ", "exactly8", INT32_MIN, std::string("\x82\xb0 \xdb      ", 10)),
      Msg(-1, "x", "much lon", 40000, "          "),
      Msg(0, "N", "   lead ", -70000, "ten chars!"),
  };
  TablesFile file = CreateWith(records);
  auto c = file.OpenTable("Msg");
  ASSERT_TRUE(c.ok());
  std::vector<Record> read;
  ASSERT_TRUE(c->MoveFirst().ok());
  while (!c->Eof()) {
    read.push_back(*c->Retrieve());
    ASSERT_TRUE(c->MoveNext().ok());
  }
  EXPECT_EQ(read, expected);
}

TEST_F(TableStoreTest, AProjectionReadsAndWritesItsColumnsInItsOwnOrder) {
  TablesFile file = CreateWith({});
  const std::vector<std::string> sixColumns = {"RECTYPE", "CONFNO", "CONFNAME",
                                               "STATUS",  "NEW",    "TOTALMSGS"};
  {
    auto full = file.OpenTable("ConfHdr");
    ASSERT_TRUE(full.ok());
    ASSERT_TRUE(full->Insert(Record{7, "S", 3, 1, 2, 0, 12, 30, "General", 1, "my comment"}).ok());
  }
  auto six = file.OpenTable("ConfHdr", sixColumns);
  ASSERT_TRUE(six.ok());
  EXPECT_EQ(six->columns()[2], ColumnDef::Text("CONFNAME", 15));
  EXPECT_EQ(six->Position("confname"), 2u);
  EXPECT_EQ(six->Position("COMMENTS"), std::nullopt);
  ASSERT_TRUE(six->SetIndex("UsedConf").ok());
  ASSERT_TRUE(six->SeekGe({5, 0}).ok());
  Record conf = *six->Retrieve();
  EXPECT_EQ(conf, (Record{7, 1, "General        ", "S", 3, 12}));

  conf.Set(2, "Renamed");
  conf.Set(4, 0);
  ASSERT_TRUE(six->Update(conf).ok());
  ASSERT_TRUE(six->Insert(Record{5, 9001, "Personal Mail", " ", 0, 0}).ok());
  ASSERT_TRUE(six->Close().ok());
  ASSERT_TRUE(file.Close().ok());

  file = Reopen();
  auto full = file.OpenTable("ConfHdr");
  ASSERT_TRUE(full.ok());
  ASSERT_TRUE(full->SetIndex("ConfIndex").ok());
  ASSERT_TRUE(full->MoveFirst().ok());
  // Columns the projection leaves out keep their values, or start as 0 and blanks.
  EXPECT_EQ(*full->Retrieve(), (Record{7, "S", 0, 1, 2, 0, 12, 30, "Renamed        ", 1,
                                       "my comment                    "}));
  ASSERT_TRUE(full->MoveNext().ok());
  EXPECT_EQ(*full->Retrieve(),
            (Record{5, " ", 0, 0, 0, 0, 0, 0, "Personal Mail  ", 9001, std::string(30, ' ')}));
}

// --- The text order ---------------------------------------------------------------------

TEST(CompareTextsTest, LettersWithoutCaseAndTrailingBlanksDoNotCount) {
  struct Case {
    std::string a, b;
    int expected;
  };
  const Case cases[] = {
      {"", "        ", 0},
      {"abc", "ABC", 0},
      {"abc   ", "ABC", 0},
      {"a", "b", -1},
      {"B", "a", 1},
      {"Z", "a", 1},
      {"ab", "abc", -1},
      {"AB\x01", "AB", -1},  // the shorter text counts as blank-padded
      {"_", "a", 1},         // letters fold to capitals, which sort before "_"
      {" a", "a", -1},       // leading blanks count
      {"\x82", "e", 1},      // CP437 letters compare by their byte
      {"\x82", "\x90", -1},  // and are not folded
      {std::string("a\0b", 3), std::string("A\0B", 3), 0},
      // Long keys, the difference past the first eight bytes, in case only or not.
      {"CONFERENCE subject one", "conference SUBJECT ONE", 0},
      {"conference subject one", "conference subject two", -1},
      {"conference subject", "conference subject\x01", 1},
      {"conference subject", "conference subject   x", -1},
      {"conference subject           ", "CONFERENCE SUBJECT", 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE("\"" + c.a + "\" vs \"" + c.b + "\"");
    EXPECT_EQ(CompareTexts(c.a, c.b), c.expected);
    EXPECT_EQ(CompareTexts(c.b, c.a), -c.expected);
  }
}

// The order, compared with the plain rule (each byte brought to capitals, the shorter text
// padded with blanks) over many texts of the bytes where it could go wrong.
TEST(CompareTextsTest, AgreesWithTheRuleOverRandomTexts) {
  const auto rule = [](const std::string& a, const std::string& b) {
    for (std::size_t i = 0; i < std::max(a.size(), b.size()); ++i) {
      const auto ca = static_cast<unsigned char>(i < a.size() ? UpperAscii(a[i]) : ' ');
      const auto cb = static_cast<unsigned char>(i < b.size() ? UpperAscii(b[i]) : ' ');
      if (ca != cb) return ca < cb ? -1 : 1;
    }
    return 0;
  };
  const std::string bytes = "aAbB _~\x01\x82\x90";
  std::mt19937 random(27);
  const auto text = [&] {
    std::string t(random() % 21, ' ');
    for (char& c : t) c = bytes[random() % bytes.size()];
    return t;
  };
  for (int round = 0; round < 20000; ++round) {
    std::string a = text();
    // Half the pairs share a start, as the keys of one index do.
    std::string b = round % 2 == 0 ? a.substr(0, random() % (a.size() + 1)) + text() : text();
    SCOPED_TRACE("\"" + a + "\" vs \"" + b + "\"");
    ASSERT_EQ(CompareTexts(a, b), rule(a, b));
  }
}

// --- Errors -----------------------------------------------------------------------------

TEST_F(TableStoreTest, OpeningReportsWhatIsMissingOrDamaged) {
  {
    auto file = TablesFile::Create(path_, {MsgTable()});
    ASSERT_TRUE(file.ok());
  }
  TableDef otherIndexKeys = MsgTable();
  otherIndexKeys.indexes[0].columns = {"MNUM", "CNUM"};
  TableDef otherType = MsgTable();
  otherType.columns[2] = ColumnDef::Text("MSUBJ", 25);
  TableDef extraIndex = MsgTable();
  extraIndex.indexes.push_back({"OldIndex", {"CNUM"}});
  const std::string garbage = (root_ / "GARBAGE.HDR").string();
  std::ofstream(garbage, std::ios::binary) << std::string(8192, '\xa5');

  struct Case {
    const char* what;
    std::string path;
    std::vector<TableDef> expected;
    int code;
  };
  const Case cases[] = {
      {"no file", (root_ / "NONE.HDR").string(), Schema(), kStoreFileNotFound},
      {"a directory", root_.string(), Schema(), kStoreAccessError},
      {"a table missing", path_, Schema(), kStoreTableNotFound},
      {"an index missing", path_, {extraIndex}, kStoreIndexNotFound},
      {"an index with other keys", path_, {otherIndexKeys}, kStoreIndexNotFound},
      {"a column of another width", path_, {otherType}, kStoreInvalidColumn},
      {"not a tables file", garbage, Schema(), kStoreNeedsRepair},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    auto file = TablesFile::Open(c.path, c.expected);
    ASSERT_FALSE(file.ok());
    EXPECT_EQ(file.error().code, c.code) << file.error().message;
  }
  EXPECT_TRUE(TablesFile::Open(path_, {MsgTable()}).ok());
  EXPECT_TRUE(TablesFile::Open(path_, {}).ok());
}

// A file made before a table existed gets it, with its indexes, when it is first needed;
// a file that has the table keeps it and its records as they are.
TEST_F(TableStoreTest, ATableMissingFromAnOlderFileIsAddedOnce) {
  {
    auto file = TablesFile::Create(path_, {MsgTable()});
    ASSERT_TRUE(file.ok());
    ASSERT_TRUE(file->OpenTable("ConfHdr").error().code == kStoreTableNotFound);
    ASSERT_TRUE(file->AddTableIfMissing(ConfTable()).ok());
    auto conf = file->OpenTable("ConfHdr");
    ASSERT_TRUE(conf.ok()) << conf.error().message;
    for (const int confno : {7, 3}) {
      ASSERT_TRUE(conf->Insert(Record{2, " ", 0, 0, 0, 0, 0, 0, "CONF", confno, ""}).ok());
    }
    ASSERT_TRUE(conf->Close().ok());
    ASSERT_TRUE(file->Close().ok());
  }
  TablesFile file = Reopen();  // the whole schema, indexes included
  ASSERT_TRUE(file.AddTableIfMissing(ConfTable()).ok());
  auto conf = file.OpenTable("ConfHdr");
  ASSERT_TRUE(conf.ok());
  ASSERT_TRUE(conf->SetIndex("ConfIndex").ok());
  std::vector<int> confnos;
  ASSERT_TRUE(conf->MoveFirst().ok());
  while (!conf->Eof()) {
    confnos.push_back(conf->Retrieve()->Int(9));
    ASSERT_TRUE(conf->MoveNext().ok());
  }
  EXPECT_EQ(confnos, (std::vector<int>{3, 7}));
}

// A file made before a column existed gets it when it is first needed, after the columns
// it has, 0 or blank in every record; a table that has it keeps it and its values.
TEST_F(TableStoreTest, AColumnMissingFromAnOlderFileIsAddedOnceAndBlank) {
  TableDef newer = MsgTable();
  newer.columns.push_back(ColumnDef::Int16("FLAGS"));
  newer.columns.push_back(ColumnDef::Text("TAG", 4));
  {
    TablesFile file = CreateWith({Msg(1, "N", "b", 2), Msg(1, "N", "a", 1)});
    auto before = TablesFile::Open(path_, {newer});
    ASSERT_FALSE(before.ok());
    EXPECT_EQ(before.error().code, kStoreInvalidColumn);
    ASSERT_TRUE(file.AddColumnsIfMissing(newer).ok());
    TableCursor msg = Cursor(file, "MessIndex", {"MNUM", "FLAGS", "TAG"});
    ASSERT_TRUE(msg.SeekEq({1, 2}).ok());
    EXPECT_EQ(*msg.Retrieve(), (Record{2, 0, "    "}));
    ASSERT_TRUE(msg.Update(Record{2, 7, "X"}).ok());
    ASSERT_TRUE(file.Close().ok());
  }
  auto file = TablesFile::Open(path_, {newer});
  ASSERT_TRUE(file.ok()) << file.error().message;
  ASSERT_TRUE(file->AddColumnsIfMissing(newer).ok());
  TableCursor msg = Cursor(*file, "MessIndex");
  std::vector<std::string> names;
  for (const ColumnDef& c : msg.columns()) names.push_back(c.name);
  EXPECT_EQ(names,
            (std::vector<std::string>{"CNUM", "STATUS", "MSUBJ", "MNUM", "NOTE", "FLAGS", "TAG"}));
  ASSERT_TRUE(msg.MoveFirst().ok());
  EXPECT_EQ(*msg.Retrieve(), (Record{1, "N", "a       ", 1, "          ", 0, "    "}));
  ASSERT_TRUE(msg.MoveNext().ok());
  EXPECT_EQ(*msg.Retrieve(), (Record{1, "N", "b       ", 2, "          ", 7, "X   "}));
}

// A file made before an index existed gets it built from the records it holds, once;
// an index of that name with other keys is not taken for it.
TEST_F(TableStoreTest, AnIndexMissingFromAnOlderFileIsBuiltFromItsRecords) {
  TableDef newer = MsgTable();
  newer.indexes.push_back({"NoteIndex", {"NOTE", "MNUM"}});
  {
    TablesFile file = CreateWith({Msg(1, "N", "", 3, "b"), Msg(1, "N", "", 1, "c"),
                                  Msg(2, "O", "", 2, "a"), Msg(2, "O", "", 4, "b")});
    ASSERT_EQ(TablesFile::Open(path_, {newer}).error().code, kStoreIndexNotFound);
    ASSERT_TRUE(file.AddIndexesIfMissing(newer).ok());
    ASSERT_TRUE(file.AddIndexesIfMissing(newer).ok());
    TableCursor byNote = Cursor(file, "NoteIndex");
    EXPECT_EQ(Walk(byNote), (std::vector<int>{2, 3, 4, 1}));
    ASSERT_TRUE(byNote.Close().ok());
    ASSERT_TRUE(file.Close().ok());
  }
  auto file = TablesFile::Open(path_, {newer});
  ASSERT_TRUE(file.ok()) << file.error().message;
  TableCursor byNote = Cursor(*file, "NoteIndex");
  ASSERT_TRUE(byNote.SeekEq({"b"}).ok());
  EXPECT_EQ(Mnum(byNote), 3);

  TableDef otherKeys = newer;
  otherKeys.indexes.back().columns = {"MNUM"};
  EXPECT_EQ(file->AddIndexesIfMissing(otherKeys).error().code, kStoreIndexNotFound);
}

// Indexes dropped for a batch of inserts leave the records, and the cursors that follow
// them fail, until AddIndexesIfMissing builds them again with the records added meanwhile.
TEST_F(TableStoreTest, DroppedIndexesAreBuiltAgainWithTheRecordsAddedMeanwhile) {
  TablesFile file = CreateWith({Msg(1, "N", "b", 2)});
  ASSERT_TRUE(file.DropIndexes("Msg", {"subjindex", "StatIndex", "NoSuchIndex"}).ok());
  {
    auto msg = file.OpenTable("Msg");
    ASSERT_TRUE(msg.ok());
    EXPECT_EQ(msg->SetIndex("SubjIndex").error().code, kStoreIndexNotFound);
    ASSERT_TRUE(msg->SetIndex("MessIndex").ok());
    ASSERT_TRUE(msg->Insert(Msg(1, "O", "a", 3)).ok());
    ASSERT_TRUE(msg->Insert(Msg(1, "N", "c", 1)).ok());
  }
  ASSERT_TRUE(file.Checkpoint().ok());
  EXPECT_EQ(TablesFile::Open(path_, Schema()).error().code, kStoreIndexNotFound);
  ASSERT_TRUE(file.AddIndexesIfMissing(MsgTable()).ok());
  ASSERT_TRUE(file.Close().ok());
  TablesFile again = Reopen();
  TableCursor bySubject = Cursor(again, "SubjIndex");
  EXPECT_EQ(Walk(bySubject), (std::vector<int>{3, 2, 1}));
  TableCursor byStatus = Cursor(again, "StatIndex");
  ASSERT_TRUE(byStatus.SeekEq({"O"}).ok());
  EXPECT_EQ(Mnum(byStatus), 3);
}

// --- A file built beside another ---------------------------------------------------------

// A copy holds what the file held, changes not yet checkpointed included; filled without a
// log it leaves the file alone, and put in the file's place it is the file, found whole by
// a fresh opening, with no log of the old file left to be replayed into it.
TEST_F(TableStoreTest, ACopyBuiltBesideTheFileTakesItsPlaceWhole) {
  const std::string built = (root_ / "BASE.HDN").string();
  {
    TablesFile file = CreateWith({Msg(1, "N", "a", 1)});
    auto msg = file.OpenTable("Msg");
    ASSERT_TRUE(msg.ok() && msg->Insert(Msg(1, "N", "b", 2)).ok());
    ASSERT_TRUE(file.CopyTo(built).ok());
    ASSERT_TRUE(file.Close().ok());
  }
  {
    auto copy = TablesFile::Open(built, Schema(), OpenCheck::None);
    ASSERT_TRUE(copy.ok()) << copy.error().message;
    ASSERT_TRUE(copy->SetDurability(Durability::Building).ok());
    auto msg = copy->OpenTable("Msg");
    ASSERT_TRUE(msg.ok());
    for (int mnum = 3; mnum <= 500; ++mnum) ASSERT_TRUE(msg->Insert(Msg(2, "N", "c", mnum)).ok());
    ASSERT_TRUE(copy->Checkpoint().ok());
    EXPECT_FALSE(fs::exists(built + "-wal"));
    EXPECT_FALSE(fs::exists(built + "-journal"));
    TablesFile untouched = Reopen();
    TableCursor walk = Cursor(untouched, "MessIndex");
    EXPECT_EQ(Walk(walk), (std::vector<int>{1, 2}));
    ASSERT_TRUE(untouched.Close().ok());
    ASSERT_TRUE(msg->Close().ok());
    ASSERT_TRUE(copy->Close().ok());
  }
  ASSERT_TRUE(PutInPlace(built, path_).ok());
  EXPECT_FALSE(fs::exists(built));
  EXPECT_FALSE(fs::exists(path_ + "-wal"));
  auto file = TablesFile::Open(path_, Schema(), OpenCheck::Quick);
  ASSERT_TRUE(file.ok()) << file.error().message;
  TableCursor walk = Cursor(*file, "SubjIndex");
  EXPECT_EQ(Walk(walk).size(), 500u);

  // A file left half-built goes with its companions; a missing one is no error.
  std::ofstream(built) << "half";
  std::ofstream(built + "-journal") << "half";
  RemoveTablesFile(built);
  EXPECT_FALSE(fs::exists(built));
  EXPECT_FALSE(fs::exists(built + "-journal"));
  RemoveTablesFile(built);
  EXPECT_EQ(PutInPlace(built, path_).error().code, kStoreIoError);
}

// --- Statements over a set of records ------------------------------------------------------

// A raise changes exactly the records of its conditions (a text compared exactly or in the
// store's order), the first ones in the index's order when it has a limit, says how many it
// changed and the keys of the last one when the limit stopped it, and is kept like any
// change once checkpointed.
TEST_F(TableStoreTest, ARaiseChangesTheRecordsOfItsConditionsInIndexOrderUpToItsLimit) {
  struct Case {
    const char* what;
    bool exact;
    std::int64_t limit;
    std::int64_t changed;
    std::optional<Record> lastKeys;
    std::vector<int> after;  // every MNUM in MessIndex order of (CNUM, MNUM) as stored
  };
  const Case cases[] = {
      {"exact, no limit", true, 0, 3, std::nullopt, {2, 4, 1001, 1003, 1006, 5}},
      {"exact, limit 2", true, 2, 2, Record{1, "b       ", 1}, {2, 4, 6, 1001, 1003, 5}},
      {"exact, limit exactly the set",
       true,
       3,
       3,
       Record{1, "c       ", 6},
       {2, 4, 1001, 1003, 1006, 5}},
      {"exact, limit past the set", true, 9, 3, std::nullopt, {2, 4, 1001, 1003, 1006, 5}},
      {"in the store's order", false, 0, 4, std::nullopt, {4, 1001, 1002, 1003, 1006, 5}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    TablesFile file = CreateWith({Msg(1, "N", "b", 1), Msg(1, "n", "a", 2), Msg(1, "N", "a", 3),
                                  Msg(1, "O", "a", 4), Msg(2, "N", "a", 5), Msg(1, "N", "c", 6)});
    RaiseInSet raise{
        .table = "msg",
        .index = "subjindex",
        .where = {ColumnRange::Equal("CNUM", Value(1)), ColumnRange::Equal("status", "N", c.exact),
                  ColumnRange::Between("MNUM", Value(1), Value(100))},
        .column = "MNUM",
        .by = 1000,
        .limit = c.limit};
    auto outcome = file.Raise(raise);
    ASSERT_TRUE(outcome.ok()) << outcome.error().message;
    EXPECT_EQ(outcome->changed, c.changed);
    EXPECT_EQ(outcome->lastKeys, c.lastKeys);
    ASSERT_TRUE(file.Checkpoint().ok());
    file = Reopen();
    TableCursor byNumber = Cursor(file, "MessIndex");
    EXPECT_EQ(Walk(byNumber), c.after);
  }
}

TEST_F(TableStoreTest, ARaiseThatCouldLeaveItsColumnOrNamesWhatIsNotThereIsRefused) {
  TablesFile file = CreateWith({Msg(1, "N", "", 1)});
  const RaiseInSet good{.table = "Msg",
                        .index = "MessIndex",
                        .where = {ColumnRange::Between("MNUM", Value(0), Value(10))},
                        .column = "MNUM",
                        .by = 1,
                        .limit = 0};
  struct Case {
    const char* what;
    std::function<void(RaiseInSet&)> change;
    int code;
  };
  const Case cases[] = {
      {"raised column unbounded", [](RaiseInSet& r) { r.where[0].column = "CNUM"; },
       kStoreOverflow},
      {"bounded on one end only", [](RaiseInSet& r) { r.where[0].to.reset(); }, kStoreOverflow},
      {"16-bit column beyond 16 bits",
       [](RaiseInSet& r) {
         r.column = "CNUM";
         r.where = {ColumnRange::Between("CNUM", Value(0), Value(32000))};
         r.by = 1000;
       },
       kStoreOverflow},
      {"32-bit column beyond 32 bits", [](RaiseInSet& r) { r.where[0].to = Value(INT_MAX); },
       kStoreOverflow},
      {"a text column", [](RaiseInSet& r) { r.column = "NOTE"; }, kStoreInvalidColumn},
      {"no such column",
       [](RaiseInSet& r) { r.where.push_back(ColumnRange::AtLeast("NOPE", Value(0))); },
       kStoreInvalidColumn},
      {"no such index", [](RaiseInSet& r) { r.index = "NoIndex"; }, kStoreIndexNotFound},
      {"no such table", [](RaiseInSet& r) { r.table = "Nope"; }, kStoreTableNotFound},
      {"a text for a number",
       [](RaiseInSet& r) { r.where.push_back(ColumnRange::AtLeast("CNUM", "one")); },
       kStoreTypeMismatch},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    RaiseInSet raise = good;
    c.change(raise);
    auto outcome = file.Raise(raise);
    ASSERT_FALSE(outcome.ok());
    EXPECT_EQ(outcome.error().code, c.code);
  }
  auto outcome = file.Raise(good);
  ASSERT_TRUE(outcome.ok()) << outcome.error().message;
  EXPECT_EQ(outcome->changed, 1);
  TableCursor byNumber = Cursor(file, "MessIndex");
  EXPECT_EQ(Walk(byNumber), (std::vector<int>{2}));
}

TEST_F(TableStoreTest, MisuseIsAnErrorNumber) {
  TablesFile file = CreateWith({Msg(1, "N", "", 1)});
  TableCursor c = Cursor(file, "MessIndex");
  EXPECT_EQ(c.Retrieve().error().code, kStoreNoCurrentRecord);
  EXPECT_EQ(c.Update(Msg(1, "N", "", 1)).error().code, kStoreNoCurrentRecord);
  EXPECT_EQ(c.Insert(Record{1, "N"}).error().code, kStoreTypeMismatch);
  EXPECT_EQ(c.Insert(Record{1, 2, "x", 3, "y"}).error().code, kStoreTypeMismatch);
  EXPECT_EQ(c.Insert(Msg(40000, "N", "", 1)).error().code, kStoreOverflow);
  EXPECT_EQ(c.SeekEq({1, 2, 3}).error().code, kStoreTypeMismatch);
  EXPECT_EQ(c.SeekGe({"one"}).error().code, kStoreTypeMismatch);
  EXPECT_EQ(file.OpenTable("Nope").error().code, kStoreTableNotFound);
  EXPECT_EQ(file.OpenTable("Msg", {"CNUM", "NOPE"}).error().code, kStoreInvalidColumn);

  ASSERT_TRUE(file.Close().ok());
  EXPECT_FALSE(c.IsOpen());
  EXPECT_EQ(c.MoveFirst().error().code, kStoreClosed);
  EXPECT_EQ(file.OpenTable("Msg").error().code, kStoreClosed);
  EXPECT_EQ(file.Checkpoint().error().code, kStoreClosed);

  auto bad = TablesFile::Create(path_, {{"Bad Name", {ColumnDef::Int16("A")}, {}}});
  EXPECT_EQ(bad.error().code, kStoreInvalidName);
  auto badWidth = TablesFile::Create(path_, {{"T", {ColumnDef::Text("A", 0)}, {}}});
  EXPECT_EQ(badWidth.error().code, kStoreInvalidName);
}

TEST_F(TableStoreTest, AUniqueIndexRefusesASecondRecordWithItsKey) {
  TableDef unique = MsgTable();
  unique.indexes[0].unique = Uniqueness::Unique;
  auto file = TablesFile::Create(path_, {unique});
  ASSERT_TRUE(file.ok());
  auto c = file->OpenTable("Msg");
  ASSERT_TRUE(c.ok());
  ASSERT_TRUE(c->Insert(Msg(1, "N", "", 1)).ok());
  EXPECT_EQ(c->Insert(Msg(1, "O", "", 1)).error().code, kStoreDuplicateKey);
  ASSERT_TRUE(c->Insert(Msg(1, "O", "", 2)).ok());
  ASSERT_TRUE(file->Close().ok());
  auto again = TablesFile::Open(path_, {unique});
  ASSERT_TRUE(again.ok());
  auto walk = again->OpenTable("Msg");
  EXPECT_EQ(Walk(*walk), (std::vector<int>{1, 2}));
}

}  // namespace
}  // namespace talvo::platform
