// The SQLite side of the table store that its files share: error codes, the text order,
// statements and the connection to one tables file with what it knows of the file's
// tables. Private to the platform folder: table_store_sqlite.cpp (SQLite support),
// table_store_cursor.cpp (cursors), table_store.cpp (the tables file),
// table_store_repair.cpp (repair) and table_store_wal.cpp (how the log is written).
#pragma once

#include <sqlite3.h>

#include <filesystem>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <system_error>
#include <vector>

#include "platform/table_store.h"
#include "platform/text_basics.h"

namespace talvo::platform::store_detail {

// The name of a cursor or file that has none.
inline const std::string& NoName() {
  static const std::string kNone;
  return kNone;
}

// The name under which the store's text order is registered on every connection and
// written into the table definitions.
inline constexpr const char* kCollation = "TEXTKEY";

// An error of the store: the code, its meaning and the detail.
Error StoreError(int code, const std::string& detail = {});

// The store's error code for an SQLite result code.
int CodeForSqlite(int rc);

// The store's error for an SQLite result, with the connection's message.
Error SqliteError(sqlite3* db, int rc);

// The store's text order: without letter case, trailing blanks not counting.
int ComparePadded(const unsigned char* a, std::size_t la, const unsigned char* b, std::size_t lb);
int CollationCallback(void*, int la, const void* a, int lb, const void* b);

inline bool SameName(std::string_view a, std::string_view b) {
  return EqualNoCase(a, b);
}

// A text as stored: cut to the column's width, trailing blanks dropped (they do not
// count in comparisons and come back as padding).
inline std::string_view StoredText(std::string_view text, int width) {
  if (text.size() > static_cast<std::size_t>(width)) text = text.substr(0, width);
  while (!text.empty() && text.back() == ' ') text.remove_suffix(1);
  return text;
}

// Whether a table, column or index name is one the store accepts: a letter, then letters,
// digits and "_".
bool ValidName(std::string_view name);

// A name quoted for SQL.
std::string Quoted(std::string_view name);

// The SQLite name of a named index: "Table.Index".
std::string IndexSqlName(std::string_view table, std::string_view index);

// The declared type of a column as the store writes it.
std::string DeclaredType(const ColumnDef& c);

// The column type of a declared type as the store writes it ("INT16", "INT32",
// "TEXT(n)"); nothing for a type the store never writes.
std::optional<ColumnDef> ParseDeclaredType(const std::string& name, std::string type);

// The statement that makes an index, as Create writes it; with ifMissing it does nothing
// when the file has the index already (SQLite stores the statement without those words).
std::string CreateIndexSql(const TableDef& t, const IndexDef& index, bool ifMissing = false);

// A prepared statement, finalised when it goes.
struct StmtDeleter {
  void operator()(sqlite3_stmt* s) const { sqlite3_finalize(s); }
};
using Stmt = std::unique_ptr<sqlite3_stmt, StmtDeleter>;

// Resets a statement when a query is done with it, so no statement stays active
// between calls (a commit then never waits on a reader of our own).
class ResetOnExit {
 public:
  explicit ResetOnExit(sqlite3_stmt* s) : s_(s) {}
  ~ResetOnExit() { sqlite3_reset(s_); }
  ResetOnExit(const ResetOnExit&) = delete;
  ResetOnExit& operator=(const ResetOnExit&) = delete;

 private:
  sqlite3_stmt* s_;
};

// A statement prepared to be kept and run again.
Result<Stmt> Prepare(sqlite3* db, const std::string& sql);

// Runs SQL that returns no rows the caller needs.
Status Exec(sqlite3* db, const std::string& sql);

// The first column of the first row of a query as text ("" when there is no row).
Result<std::string> QueryText(sqlite3* db, const std::string& sql);

// Sets up a new connection: the text order, the busy wait, write-ahead logging, full
// synchronisation and the page cache.
Status Configure(sqlite3* db);

// A connection to the file, opened with the flags, for the opening thread alone. Its
// write-ahead log is written through LogGatheringVfs.
Result<sqlite3*> OpenDatabase(const std::string& path, int flags);

// The name of SQLite's file layer as the store uses it: the system's own, with the appends
// to a write-ahead log gathered into large writes (table_store_wal.cpp). Registered on the
// first call; nothing when that failed (the system's layer is used as it is).
const char* LogGatheringVfs();

// Removes a tables file with its log, shared-memory, journal and opening-marker files.
void RemoveWithCompanions(const std::string& path);

struct Connection;
// Puts a connection in the mode of Durability::Building (table_store_bulk.cpp).
Status BuildWithoutLog(Connection& conn);
// In that mode: sets the disk to work on what was written to the file so far, without
// waiting for it, so that the one sync at the end finds little left to do.
void StartWritingOut(const Connection& conn);

struct IndexInfo {
  std::string name;       // as the definition spells it
  std::string sqlName;    // "Table.Index"
  std::vector<int> keys;  // positions in the table's columns
  bool unique = false;
};

struct TableInfo {
  std::string name;
  std::vector<ColumnDef> columns;
  std::vector<IndexInfo> indexes;
};

struct Connection {
  sqlite3* db = nullptr;
  std::string path;
  // The marker of an opening that checks after an unclean end; removed by a clean close.
  std::string openMarker;
  std::map<std::string, std::shared_ptr<const TableInfo>> tables;  // by lower-case name
  // The definitions the file was created or opened with: where SetIndex finds the
  // indexes it builds on first use.
  std::vector<TableDef> schema;
  bool building = false;  // in the mode of Durability::Building
  Stmt begin;
  Stmt commit;

  ~Connection() { (void)Close(); }

  bool open() const { return db != nullptr; }

  Status BeginIfNeeded() {
    if (!sqlite3_get_autocommit(db)) return Ok{};
    if (!begin) {
      auto s = Prepare(db, "BEGIN IMMEDIATE");
      if (!s) return s.error();
      begin = std::move(*s);
    }
    ResetOnExit reset(begin.get());
    const int rc = sqlite3_step(begin.get());
    if (rc != SQLITE_DONE) return SqliteError(db, rc);
    return Ok{};
  }

  Status Commit() {
    if (db == nullptr || sqlite3_get_autocommit(db)) return Ok{};
    if (!commit) {
      auto s = Prepare(db, "COMMIT");
      if (!s) return s.error();
      commit = std::move(*s);
    }
    ResetOnExit reset(commit.get());
    const int rc = sqlite3_step(commit.get());
    if (rc != SQLITE_DONE) return SqliteError(db, rc);
    return Ok{};
  }

  Status Close() {
    if (db == nullptr) return Ok{};
    Status status = Commit();
    begin.reset();
    commit.reset();
    // Cursors may still hold statements; the handle goes when the last one is finalised.
    sqlite3_close_v2(db);
    db = nullptr;
    // Everything is committed: the next opening need not look for damage.
    if (status && !openMarker.empty()) {
      std::error_code ignored;
      std::filesystem::remove(openMarker, ignored);
    }
    return status;
  }

  Result<std::shared_ptr<const TableInfo>> Table(std::string_view name);
  // Builds an index of a table that its definition builds on first use, when the file
  // does not have it yet. False: the definition has no such index.
  Result<bool> BuildOnFirstUse(const TableInfo& table, std::string_view index);
};

}  // namespace talvo::platform::store_detail
