// The table store on SQLite. Each table is a rowid table whose text columns carry our own
// collation; each named index is an SQLite index "Table.Index" over the key columns, and
// SQLite keeps the rowid as its last key. A cursor remembers the (keys, rowid) of the
// record it stands on and finds its neighbours with one indexed look-up each.
#include "platform/table_store.h"

#include <sqlite3.h>

#include <algorithm>
#include <array>
#include <cctype>
#include <climits>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <map>
#include <set>
#include <system_error>

#include "platform/text_basics.h"

namespace talvo::platform {

namespace {

// The name under which the store's text order is registered on every connection and
// written into the table definitions.
constexpr const char* kCollation = "TEXTKEY";

// How long a write waits for another program holding the file before giving up.
constexpr int kBusyWaitMs = 2000;

struct ErrorMeaning {
  int code;
  const char* text;
};

constexpr std::array<ErrorMeaning, 17> kErrorMeanings{{
    {kStoreOverflow, "Overflow"},
    {kStoreOutOfMemory, "Out of memory"},
    {kStoreTypeMismatch, "Type mismatch"},
    {kStoreInternalError, "Internal error"},
    {kStoreClosed, "Bad file name or number"},
    {kStoreFileNotFound, "File not found"},
    {kStoreIoError, "Device I/O error"},
    {kStoreDiskFull, "Disk full"},
    {kStorePermissionDenied, "Permission denied"},
    {kStoreAccessError, "Path/File access error"},
    {kStoreInvalidName, "Invalid name"},
    {kStoreTableNotFound, "Table not found"},
    {kStoreIndexNotFound, "Index not found"},
    {kStoreInvalidColumn, "Invalid column"},
    {kStoreNoCurrentRecord, "No current record"},
    {kStoreDuplicateKey, "Duplicate value for unique index"},
    {kStoreNeedsRepair, "Database needs repair"},
}};

Error StoreError(int code, const std::string& detail = {}) {
  std::string text = "Table store error";
  for (const ErrorMeaning& m : kErrorMeanings) {
    if (m.code == code) text = m.text;
  }
  if (!detail.empty()) text += ": " + detail;
  return Error::Store(code, text);
}

int CodeForSqlite(int rc) {
  switch (rc & 0xff) {
    case SQLITE_CORRUPT:
    case SQLITE_NOTADB:
      return kStoreNeedsRepair;
    case SQLITE_FULL:
      return kStoreDiskFull;
    case SQLITE_IOERR:
      return rc == SQLITE_IOERR_NOMEM ? kStoreOutOfMemory : kStoreIoError;
    case SQLITE_BUSY:
    case SQLITE_LOCKED:
    case SQLITE_READONLY:
    case SQLITE_PERM:
    case SQLITE_AUTH:
      return kStorePermissionDenied;
    case SQLITE_CANTOPEN:
      return kStoreAccessError;
    case SQLITE_NOMEM:
      return kStoreOutOfMemory;
    case SQLITE_CONSTRAINT:
      return kStoreDuplicateKey;
    default:
      return kStoreInternalError;
  }
}

Error SqliteError(sqlite3* db, int rc) {
  const char* detail = db != nullptr ? sqlite3_errmsg(db) : sqlite3_errstr(rc);
  return StoreError(CodeForSqlite(rc), detail != nullptr ? detail : "");
}

int ComparePadded(const unsigned char* a, std::size_t la, const unsigned char* b, std::size_t lb) {
  const std::size_t n = std::max(la, lb);
  for (std::size_t i = 0; i < n; ++i) {
    const auto ca = static_cast<unsigned char>(i < la ? UpperAscii(static_cast<char>(a[i])) : ' ');
    const auto cb = static_cast<unsigned char>(i < lb ? UpperAscii(static_cast<char>(b[i])) : ' ');
    if (ca != cb) return ca < cb ? -1 : 1;
  }
  return 0;
}

int CollationCallback(void*, int la, const void* a, int lb, const void* b) {
  return ComparePadded(static_cast<const unsigned char*>(a), static_cast<std::size_t>(la),
                       static_cast<const unsigned char*>(b), static_cast<std::size_t>(lb));
}

bool SameName(std::string_view a, std::string_view b) {
  return EqualNoCase(a, b);
}

bool ValidName(std::string_view name) {
  if (name.empty() || !std::isalpha(static_cast<unsigned char>(name[0]))) return false;
  return std::all_of(name.begin(), name.end(), [](char c) {
    return std::isalnum(static_cast<unsigned char>(c)) || c == '_';
  });
}

std::string Quoted(std::string_view name) {
  std::string out = "\"";
  for (char c : name) {
    if (c == '"') out += '"';
    out += c;
  }
  return out + "\"";
}

std::string IndexSqlName(std::string_view table, std::string_view index) {
  return std::string(table) + "." + std::string(index);
}

std::string DeclaredType(const ColumnDef& c) {
  switch (c.type) {
    case ColumnType::Int16:
      return "INT16 NOT NULL DEFAULT 0";
    case ColumnType::Int32:
      return "INT32 NOT NULL DEFAULT 0";
    case ColumnType::Text:
      return "TEXT(" + std::to_string(c.width) + ") NOT NULL DEFAULT '' COLLATE " + kCollation;
  }
  return {};
}

// The column type of a declared type as the store writes it ("INT16", "INT32",
// "TEXT(n)"); nothing for a type the store never writes.
std::optional<ColumnDef> ParseDeclaredType(const std::string& name, std::string type) {
  type = Upper(type);
  if (type == "INT16") return ColumnDef::Int16(name);
  if (type == "INT32") return ColumnDef::Int32(name);
  if (type.size() > 6 && type.compare(0, 5, "TEXT(") == 0 && type.back() == ')') {
    const std::string digits = type.substr(5, type.size() - 6);
    if (digits.empty() || digits.size() > 5 ||
        !std::all_of(digits.begin(), digits.end(),
                     [](char c) { return std::isdigit(static_cast<unsigned char>(c)); })) {
      return std::nullopt;
    }
    const int width = std::stoi(digits);
    if (width < 1 || width > 32767) return std::nullopt;
    return ColumnDef::Text(name, width);
  }
  return std::nullopt;
}

// The statement that makes an index, as Create writes it; with ifMissing it does nothing
// when the file has the index already (SQLite stores the statement without those words).
std::string CreateIndexSql(const TableDef& t, const IndexDef& index, bool ifMissing = false);

// A text as stored: cut to the column's width, trailing blanks dropped (they do not
// count in comparisons and come back as padding).
std::string_view StoredText(std::string_view text, int width) {
  if (text.size() > static_cast<std::size_t>(width)) text = text.substr(0, width);
  while (!text.empty() && text.back() == ' ') text.remove_suffix(1);
  return text;
}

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

Result<Stmt> Prepare(sqlite3* db, const std::string& sql) {
  sqlite3_stmt* raw = nullptr;
  const int rc = sqlite3_prepare_v3(db, sql.c_str(), static_cast<int>(sql.size()),
                                    SQLITE_PREPARE_PERSISTENT, &raw, nullptr);
  Stmt stmt(raw);
  if (rc != SQLITE_OK) return SqliteError(db, rc);
  return stmt;
}

// Runs SQL that returns no rows the caller needs.
Status Exec(sqlite3* db, const std::string& sql) {
  char* message = nullptr;
  const int rc = sqlite3_exec(db, sql.c_str(), nullptr, nullptr, &message);
  if (rc == SQLITE_OK) return Ok{};
  std::string detail = message != nullptr ? message : sqlite3_errstr(rc);
  sqlite3_free(message);
  return StoreError(CodeForSqlite(rc), detail);
}

// The first column of the first row of a query as text ("" when there is no row).
Result<std::string> QueryText(sqlite3* db, const std::string& sql) {
  auto stmt = Prepare(db, sql);
  if (!stmt) return stmt.error();
  const int rc = sqlite3_step(stmt->get());
  if (rc == SQLITE_ROW) {
    const unsigned char* text = sqlite3_column_text(stmt->get(), 0);
    return std::string(text != nullptr ? reinterpret_cast<const char*>(text) : "");
  }
  if (rc == SQLITE_DONE) return std::string();
  return SqliteError(db, rc);
}

Status Configure(sqlite3* db) {
  sqlite3_extended_result_codes(db, 1);
  int rc =
      sqlite3_create_collation_v2(db, kCollation, SQLITE_UTF8, nullptr, CollationCallback, nullptr);
  if (rc != SQLITE_OK) return SqliteError(db, rc);
  sqlite3_busy_timeout(db, kBusyWaitMs);
  // Damaged cells are caught when they are read, not after they have misled a walk.
  if (Status s = Exec(db, "PRAGMA cell_size_check=ON"); !s) return s;
  auto mode = QueryText(db, "PRAGMA journal_mode=WAL");
  if (!mode) return mode.error();
  if (Lower(*mode) != "wal") {
    return StoreError(kStorePermissionDenied, "the file cannot be put in write-ahead-log mode");
  }
  if (Status s = Exec(db, "PRAGMA synchronous=FULL"); !s) return s;
  // 16 MB: a large import inserts into every index of the header table, and with a small
  // cache each insert reads index pages back from the file. A packet comes conference by
  // conference, and every index either leads with the conference or puts a new message
  // after the others of its status, so the pages an import works on are few at any time;
  // a larger cache only raised the peak memory.
  return Exec(db, "PRAGMA cache_size=-16384");
}

Result<sqlite3*> OpenDatabase(const std::string& path, int flags) {
  sqlite3* db = nullptr;
  // A connection is only ever used by the thread that opened it, so SQLite need not lock
  // a mutex around every step: a walk takes one statement per move, and the locking was
  // a noticeable part of walking a large base.
  const int rc = sqlite3_open_v2(path.c_str(), &db, flags | SQLITE_OPEN_NOMUTEX, nullptr);
  if (rc != SQLITE_OK) {
    Error error = SqliteError(db, rc);
    sqlite3_close_v2(db);
    return error;
  }
  return db;
}

void RemoveWithCompanions(const std::string& path) {
  std::error_code ec;
  for (const char* suffix : {"", "-wal", "-shm", "-journal"}) {
    std::filesystem::remove(path + suffix, ec);
  }
  std::filesystem::remove(path + std::string(kOpenMarkerSuffix), ec);
}

}  // namespace

// ---------------------------------------------------------------------------------------

int CompareTexts(std::string_view a, std::string_view b) {
  return ComparePadded(reinterpret_cast<const unsigned char*>(a.data()), a.size(),
                       reinterpret_cast<const unsigned char*>(b.data()), b.size());
}

std::int32_t Record::Int(std::size_t i) const {
  if (i >= values_.size()) return 0;
  const auto* v = std::get_if<std::int32_t>(&values_[i]);
  return v != nullptr ? *v : 0;
}

const std::string& Record::Text(std::size_t i) const {
  static const std::string kEmpty;
  if (i >= values_.size()) return kEmpty;
  const auto* v = std::get_if<std::string>(&values_[i]);
  return v != nullptr ? *v : kEmpty;
}

void Record::Set(std::size_t i, Value value) {
  if (i >= values_.size()) values_.resize(i + 1);
  values_[i] = std::move(value);
}

// ---------------------------------------------------------------------------------------

namespace store_detail {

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

Result<std::shared_ptr<const TableInfo>> Connection::Table(std::string_view name) {
  const std::string key = Lower(name);
  if (auto it = tables.find(key); it != tables.end()) return it->second;

  auto info = std::make_shared<TableInfo>();
  {
    auto stmt = Prepare(db,
                        "SELECT name FROM sqlite_master WHERE type='table' AND "
                        "name=?1 COLLATE NOCASE");
    if (!stmt) return stmt.error();
    sqlite3_bind_text(stmt->get(), 1, name.data(), static_cast<int>(name.size()), SQLITE_STATIC);
    const int rc = sqlite3_step(stmt->get());
    if (rc == SQLITE_DONE) return StoreError(kStoreTableNotFound, std::string(name));
    if (rc != SQLITE_ROW) return SqliteError(db, rc);
    info->name = reinterpret_cast<const char*>(sqlite3_column_text(stmt->get(), 0));
  }
  {
    auto stmt = Prepare(db, "SELECT name, type FROM pragma_table_info(?1)");
    if (!stmt) return stmt.error();
    sqlite3_bind_text(stmt->get(), 1, info->name.c_str(), -1, SQLITE_STATIC);
    int rc;
    while ((rc = sqlite3_step(stmt->get())) == SQLITE_ROW) {
      const char* column = reinterpret_cast<const char*>(sqlite3_column_text(stmt->get(), 0));
      const char* type = reinterpret_cast<const char*>(sqlite3_column_text(stmt->get(), 1));
      auto def = ParseDeclaredType(column != nullptr ? column : "", type != nullptr ? type : "");
      if (!def) {
        return StoreError(kStoreInvalidColumn, info->name + "." + (column ? column : "") +
                                                   " has a type the store does not know");
      }
      info->columns.push_back(*def);
    }
    if (rc != SQLITE_DONE) return SqliteError(db, rc);
  }
  {
    auto list = Prepare(db, "SELECT name, \"unique\" FROM pragma_index_list(?1)");
    if (!list) return list.error();
    auto columnsOf = Prepare(db, "SELECT cid FROM pragma_index_info(?1) ORDER BY seqno");
    if (!columnsOf) return columnsOf.error();
    sqlite3_bind_text(list->get(), 1, info->name.c_str(), -1, SQLITE_STATIC);
    int rc;
    while ((rc = sqlite3_step(list->get())) == SQLITE_ROW) {
      const char* raw = reinterpret_cast<const char*>(sqlite3_column_text(list->get(), 0));
      const std::string sqlName = raw != nullptr ? raw : "";
      const std::string prefix = info->name + ".";
      if (sqlName.size() <= prefix.size() || !SameName(sqlName.substr(0, prefix.size()), prefix)) {
        continue;  // not one of ours
      }
      IndexInfo index;
      index.sqlName = sqlName;
      index.name = sqlName.substr(prefix.size());
      index.unique = sqlite3_column_int(list->get(), 1) != 0;
      sqlite3_reset(columnsOf->get());
      sqlite3_bind_text(columnsOf->get(), 1, sqlName.c_str(), -1, SQLITE_STATIC);
      int rc2;
      while ((rc2 = sqlite3_step(columnsOf->get())) == SQLITE_ROW) {
        const int cid = sqlite3_column_int(columnsOf->get(), 0);
        if (cid < 0 || cid >= static_cast<int>(info->columns.size())) {
          return StoreError(kStoreIndexNotFound, sqlName + " has a key that is not a column");
        }
        index.keys.push_back(cid);
      }
      if (rc2 != SQLITE_DONE) return SqliteError(db, rc2);
      info->indexes.push_back(std::move(index));
    }
    if (rc != SQLITE_DONE) return SqliteError(db, rc);
  }
  std::shared_ptr<const TableInfo> result = info;
  tables[key] = result;
  return result;
}

Result<bool> Connection::BuildOnFirstUse(const TableInfo& table, std::string_view index) {
  for (const TableDef& t : schema) {
    if (!SameName(t.name, table.name)) continue;
    for (const IndexDef& i : t.indexes) {
      if (i.build != IndexBuild::OnFirstUse || !SameName(i.name, index)) continue;
      // Another cursor, or another program, may have built it since this cursor read the
      // table's indexes.
      if (Status st = Exec(db, CreateIndexSql(t, i, true)); !st) return st.error();
      // Cursors opened from now on see the index; those open find it when they ask.
      tables.erase(Lower(table.name));
      return true;
    }
  }
  return false;
}

// The statements of one order of a cursor: an index, or storage (rowid) order when
// index is null. Prepared when first needed, kept for the cursor's life.
struct OrderStatements {
  const IndexInfo* index = nullptr;
  Stmt first, last, nextSame, nextAfter, prevSame, prevBefore, keyOf;
  std::vector<Stmt> seekEq, seekGe;  // by number of key values - 1
};

enum class Where { Nowhere, OnRecord, BeforeFirst, AfterLast };

struct CursorState {
  std::shared_ptr<Connection> conn;
  std::shared_ptr<const TableInfo> table;
  std::vector<ColumnDef> columns;
  std::vector<int> tableColumns;  // position of each cursor column in the table
  Stmt retrieve, update, insert, remove;
  std::vector<OrderStatements> orders;  // one per index of the table, then storage order
  OrderStatements* order = nullptr;
  std::string indexName;

  Where where = Where::Nowhere;
  std::vector<Value> key;  // key values of the record stood on, as stored
  sqlite3_int64 rowid = 0;
  bool eof = false;
  bool bof = false;

  sqlite3* db() const { return conn->db; }

  OrderStatements* FindOrder(std::string_view name) {
    for (std::size_t i = 0; i + 1 < orders.size(); ++i) {
      if (SameName(orders[i].index->name, name)) return &orders[i];
    }
    return nullptr;
  }

  // Orders for every index the table has now, and storage order last; none is chosen.
  void MakeOrders() {
    orders.clear();
    orders.resize(table->indexes.size() + 1);
    for (std::size_t i = 0; i < table->indexes.size(); ++i) orders[i].index = &table->indexes[i];
    order = &orders.back();
  }

  // An index the table lacked when the cursor was opened, which its definition builds on
  // first use: built (unless another cursor has built it since) and taken into the
  // cursor's orders, whose statements are prepared afresh. Nothing: there is no such index.
  Result<OrderStatements*> OrderBuiltOnFirstUse(std::string_view name) {
    auto built = conn->BuildOnFirstUse(*table, name);
    if (!built) return built.error();
    if (!*built) return nullptr;
    auto fresh = conn->Table(table->name);
    if (!fresh) return fresh.error();
    // The order followed until now stays, with the same keys, should the new one fail.
    const std::string current = order->index != nullptr ? order->index->name : std::string();
    table = *fresh;
    MakeOrders();
    if (!current.empty()) {
      if (OrderStatements* same = FindOrder(current)) order = same;
    }
    return FindOrder(name);
  }

  std::size_t keyCount() const { return order->index ? order->index->keys.size() : 0; }
  const ColumnDef& keyColumn(std::size_t i) const { return table->columns[order->index->keys[i]]; }

  std::string KeyList(const char* direction = "") const {
    std::string out;
    for (std::size_t i = 0; i < keyCount(); ++i) {
      out += Quoted(keyColumn(i).name) + direction + ", ";
    }
    return out;
  }

  std::string From() const {
    std::string out = " FROM " + Quoted(table->name);
    if (order->index) out += " INDEXED BY " + Quoted(order->index->sqlName);
    return out;
  }

  // "(k1, ..., kn) op (?1, ..., ?n)", or "k1 op ?1" for one key.
  std::string KeyCompare(std::size_t n, const char* op) const {
    if (n == 1) return Quoted(keyColumn(0).name) + " " + op + " ?1";
    std::string left = "(", right = "(";
    for (std::size_t i = 0; i < n; ++i) {
      left += (i ? ", " : "") + Quoted(keyColumn(i).name);
      right += (i ? ", ?" : "?") + std::to_string(i + 1);
    }
    return left + ") " + op + " " + right + ")";
  }

  std::string KeysEqual(std::size_t n) const {
    std::string out;
    for (std::size_t i = 0; i < n; ++i) {
      out += (i ? " AND " : "") + Quoted(keyColumn(i).name) + " = ?" + std::to_string(i + 1);
    }
    return out;
  }

  template <typename MakeSql>
  Result<sqlite3_stmt*> Cached(Stmt& slot, const MakeSql& sql) {
    if (!slot) {
      auto s = Prepare(db(), sql());
      if (!s) return s.error();
      slot = std::move(*s);
    }
    return slot.get();
  }

  enum class Query { First, Last, NextSame, NextAfter, PrevSame, PrevBefore, KeyOf };

  Result<sqlite3_stmt*> MoveStatement(Query q) {
    // The texts are built only when a statement is first prepared, never on a move.
    const auto select = [&] { return "SELECT " + KeyList() + "rowid" + From(); };
    const auto ascending = [&] { return " ORDER BY " + KeyList() + "rowid LIMIT 1"; };
    const auto descending = [&] { return " ORDER BY " + KeyList(" DESC") + "rowid DESC LIMIT 1"; };
    const std::size_t m = keyCount();
    const auto rowidParam = [&] { return "?" + std::to_string(m + 1); };
    switch (q) {
      case Query::First:
        return Cached(order->first, [&] { return select() + ascending(); });
      case Query::Last:
        return Cached(order->last, [&] { return select() + descending(); });
      case Query::NextSame:
        return Cached(order->nextSame, [&] {
          return select() + " WHERE " + (m ? KeysEqual(m) + " AND " : "") + "rowid > " +
                 rowidParam() + " ORDER BY rowid LIMIT 1";
        });
      case Query::PrevSame:
        return Cached(order->prevSame, [&] {
          return select() + " WHERE " + (m ? KeysEqual(m) + " AND " : "") + "rowid < " +
                 rowidParam() + " ORDER BY rowid DESC LIMIT 1";
        });
      case Query::NextAfter:
        return Cached(order->nextAfter,
                      [&] { return select() + " WHERE " + KeyCompare(m, ">") + ascending(); });
      case Query::PrevBefore:
        return Cached(order->prevBefore,
                      [&] { return select() + " WHERE " + KeyCompare(m, "<") + descending(); });
      case Query::KeyOf:
        return Cached(order->keyOf, [&] {
          return "SELECT " + KeyList() + "rowid FROM " + Quoted(table->name) +
                 " WHERE rowid = " + rowidParam();
        });
    }
    return StoreError(kStoreInternalError);
  }

  Result<sqlite3_stmt*> SeekStatement(std::size_t n, bool equal) {
    std::vector<Stmt>& slots = equal ? order->seekEq : order->seekGe;
    if (slots.size() < keyCount()) slots.resize(keyCount());
    return Cached(slots[n - 1], [&] {
      return "SELECT " + KeyList() + "rowid" + From() + " WHERE " +
             (equal ? KeysEqual(n) : KeyCompare(n, ">=")) + " ORDER BY " + KeyList() +
             "rowid LIMIT 1";
    });
  }

  // Binds a value to a parameter of a column's type; refuses a value of the wrong kind.
  Status Bind(sqlite3_stmt* s, int param, const ColumnDef& column, const Value& value) {
    int rc;
    if (column.type == ColumnType::Text) {
      const auto* text = std::get_if<std::string>(&value);
      if (text == nullptr) {
        return StoreError(kStoreTypeMismatch, column.name + " takes a text");
      }
      const std::string_view stored = StoredText(*text, column.width);
      rc = sqlite3_bind_text(s, param, stored.data(), static_cast<int>(stored.size()),
                             SQLITE_STATIC);
    } else {
      const auto* number = std::get_if<std::int32_t>(&value);
      if (number == nullptr) {
        return StoreError(kStoreTypeMismatch, column.name + " takes a number");
      }
      if (column.type == ColumnType::Int16 && (*number < -32768 || *number > 32767)) {
        return StoreError(kStoreOverflow, column.name + " holds 16 bits");
      }
      rc = sqlite3_bind_int64(s, param, *number);
    }
    if (rc != SQLITE_OK) return SqliteError(db(), rc);
    return Ok{};
  }

  Status BindKey(sqlite3_stmt* s, const std::vector<Value>& values) {
    for (std::size_t i = 0; i < values.size(); ++i) {
      if (Status st = Bind(s, static_cast<int>(i) + 1, keyColumn(i), values[i]); !st) return st;
    }
    return Ok{};
  }

  Value ReadValue(sqlite3_stmt* s, int col, const ColumnDef& column, bool padded) {
    if (column.type != ColumnType::Text) {
      const sqlite3_int64 v = sqlite3_column_int64(s, col);
      if (column.type == ColumnType::Int16)
        return static_cast<std::int32_t>(static_cast<std::int16_t>(v));
      return static_cast<std::int32_t>(v);
    }
    const auto* text = reinterpret_cast<const char*>(sqlite3_column_text(s, col));
    std::string out(text != nullptr ? text : "",
                    static_cast<std::size_t>(std::max(0, sqlite3_column_bytes(s, col))));
    if (padded) out.resize(static_cast<std::size_t>(column.width), ' ');
    return out;
  }

  // Steps a move or seek query (bound already) and stands on its row, or reports that
  // there was none.
  Result<bool> StandOn(sqlite3_stmt* s) {
    ResetOnExit reset(s);
    const int rc = sqlite3_step(s);
    if (rc == SQLITE_DONE) return false;
    if (rc != SQLITE_ROW) return SqliteError(db(), rc);
    std::vector<Value> values;
    const std::size_t m = keyCount();
    values.reserve(m);
    for (std::size_t i = 0; i < m; ++i) {
      values.push_back(ReadValue(s, static_cast<int>(i), keyColumn(i), false));
    }
    rowid = sqlite3_column_int64(s, static_cast<int>(m));
    // The old key may still be bound to this statement; let go of it before it goes.
    sqlite3_reset(s);
    key = std::move(values);
    where = Where::OnRecord;
    eof = bof = false;
    return true;
  }

  Status AtEnd(bool found) {
    if (!found) {
      where = Where::AfterLast;
      eof = true;
      bof = false;
    }
    return Ok{};
  }

  Status AtStart(bool found) {
    if (!found) {
      where = Where::BeforeFirst;
      bof = true;
      eof = false;
    }
    return Ok{};
  }

  Result<bool> Run(Query q, bool bindKey, bool bindRowid) {
    auto s = MoveStatement(q);
    if (!s) return s.error();
    if (bindKey) {
      if (Status st = BindKey(*s, key); !st) return st.error();
    }
    if (bindRowid) sqlite3_bind_int64(*s, static_cast<int>(keyCount()) + 1, rowid);
    return StandOn(*s);
  }

  Result<bool> NextFromPosition() {
    auto same = Run(Query::NextSame, true, true);
    if (!same || *same || keyCount() == 0) return same;
    return Run(Query::NextAfter, true, false);
  }

  Result<bool> PreviousFromPosition() {
    auto same = Run(Query::PrevSame, true, true);
    if (!same || *same || keyCount() == 0) return same;
    return Run(Query::PrevBefore, true, false);
  }

  // Re-reads the key of the record stood on (after an update or a change of index).
  Status Reposition() {
    auto found = Run(Query::KeyOf, false, true);
    if (!found) return found.error();
    if (!*found) where = Where::Nowhere;
    return Ok{};
  }

  Status CheckRecord(const Record& record) const {
    if (record.size() != columns.size()) {
      return StoreError(kStoreTypeMismatch, "the record has " + std::to_string(record.size()) +
                                                " values for " + std::to_string(columns.size()) +
                                                " columns");
    }
    return Ok{};
  }

  Status BindRecord(sqlite3_stmt* s, const Record& record) {
    for (std::size_t i = 0; i < columns.size(); ++i) {
      if (Status st = Bind(s, static_cast<int>(i) + 1, columns[i], record[i]); !st) return st;
    }
    return Ok{};
  }

  Status StepChange(sqlite3_stmt* s) {
    ResetOnExit reset(s);
    const int rc = sqlite3_step(s);
    if (rc != SQLITE_DONE) return SqliteError(db(), rc);
    return Ok{};
  }
};

}  // namespace store_detail

using store_detail::Connection;
using store_detail::CursorState;
using store_detail::OrderStatements;
using store_detail::TableInfo;
using store_detail::Where;

// ---------------------------------------------------------------------------------------

namespace {

const std::vector<ColumnDef>& NoColumns() {
  static const std::vector<ColumnDef> kNone;
  return kNone;
}

const std::string& NoName() {
  static const std::string kNone;
  return kNone;
}

}  // namespace

TableCursor::TableCursor(std::unique_ptr<CursorState> state) : state_(std::move(state)) {}
TableCursor::TableCursor(TableCursor&&) noexcept = default;
TableCursor& TableCursor::operator=(TableCursor&& other) noexcept {
  if (this != &other) {
    (void)Close();
    state_ = std::move(other.state_);
  }
  return *this;
}
TableCursor::~TableCursor() {
  (void)Close();
}

bool TableCursor::IsOpen() const {
  return state_ && state_->conn->open();
}

#define TALVO_CURSOR_OPEN()                                                \
  do {                                                                     \
    if (!IsOpen()) return StoreError(kStoreClosed, "the table is closed"); \
  } while (0)

const std::vector<ColumnDef>& TableCursor::columns() const {
  return state_ ? state_->columns : NoColumns();
}

std::optional<std::size_t> TableCursor::Position(std::string_view column) const {
  if (!state_) return std::nullopt;
  for (std::size_t i = 0; i < state_->columns.size(); ++i) {
    if (SameName(state_->columns[i].name, column)) return i;
  }
  return std::nullopt;
}

Status TableCursor::SetIndex(std::string_view indexName) {
  TALVO_CURSOR_OPEN();
  CursorState& s = *state_;
  OrderStatements* chosen = nullptr;
  if (indexName.empty()) {
    chosen = &s.orders.back();
  } else {
    chosen = s.FindOrder(indexName);
    if (chosen == nullptr) {
      auto built = s.OrderBuiltOnFirstUse(indexName);
      if (!built) return built.error();
      chosen = *built;
    }
  }
  if (chosen == nullptr) {
    return StoreError(kStoreIndexNotFound, s.table->name + "." + std::string(indexName));
  }
  s.order = chosen;
  s.indexName = std::string(indexName);
  if (s.where == Where::OnRecord) return s.Reposition();
  s.where = Where::Nowhere;
  s.eof = s.bof = false;
  return Ok{};
}

const std::string& TableCursor::CurrentIndexName() const {
  return state_ ? state_->indexName : NoName();
}

Status TableCursor::MoveFirst() {
  TALVO_CURSOR_OPEN();
  auto found = state_->Run(CursorState::Query::First, false, false);
  if (!found) return found.error();
  if (!*found) {
    state_->where = Where::AfterLast;
    state_->eof = state_->bof = true;
  }
  return Ok{};
}

Status TableCursor::MoveLast() {
  TALVO_CURSOR_OPEN();
  auto found = state_->Run(CursorState::Query::Last, false, false);
  if (!found) return found.error();
  if (!*found) {
    state_->where = Where::BeforeFirst;
    state_->eof = state_->bof = true;
  }
  return Ok{};
}

Status TableCursor::MoveNext() {
  TALVO_CURSOR_OPEN();
  CursorState& s = *state_;
  switch (s.where) {
    case Where::Nowhere:
    case Where::BeforeFirst:
      if (Status st = MoveFirst(); !st) return st;
      return Ok{};
    case Where::AfterLast:
      s.eof = true;
      s.bof = false;
      return Ok{};
    case Where::OnRecord:
      break;
  }
  auto found = s.NextFromPosition();
  if (!found) return found.error();
  return s.AtEnd(*found);
}

Status TableCursor::MovePrevious() {
  TALVO_CURSOR_OPEN();
  CursorState& s = *state_;
  switch (s.where) {
    case Where::Nowhere:
    case Where::AfterLast:
      return MoveLast();
    case Where::BeforeFirst:
      s.bof = true;
      s.eof = false;
      return Ok{};
    case Where::OnRecord:
      break;
  }
  auto found = s.PreviousFromPosition();
  if (!found) return found.error();
  return s.AtStart(*found);
}

namespace {

Status Seek(CursorState& s, const std::vector<Value>& key, bool equal) {
  if (s.order->index == nullptr) {
    return StoreError(kStoreIndexNotFound, "no index chosen for " + s.table->name);
  }
  if (key.size() > s.keyCount()) {
    return StoreError(kStoreTypeMismatch, std::to_string(key.size()) + " key values for " +
                                              std::to_string(s.keyCount()) + " key columns");
  }
  if (key.empty()) {
    auto found = s.Run(CursorState::Query::First, false, false);
    if (!found) return found.error();
    return s.AtEnd(*found);
  }
  auto stmt = s.SeekStatement(key.size(), equal);
  if (!stmt) return stmt.error();
  if (Status st = s.BindKey(*stmt, key); !st) {
    sqlite3_reset(*stmt);
    return st;
  }
  auto found = s.StandOn(*stmt);
  if (!found) return found.error();
  return s.AtEnd(*found);
}

}  // namespace

Status TableCursor::SeekEq(const std::vector<Value>& key) {
  TALVO_CURSOR_OPEN();
  return Seek(*state_, key, true);
}

Status TableCursor::SeekGe(const std::vector<Value>& key) {
  TALVO_CURSOR_OPEN();
  return Seek(*state_, key, false);
}

bool TableCursor::Eof() const {
  return state_ && state_->eof;
}
bool TableCursor::Bof() const {
  return state_ && state_->bof;
}

Result<Record> TableCursor::Retrieve() {
  TALVO_CURSOR_OPEN();
  CursorState& s = *state_;
  if (s.where != Where::OnRecord) return StoreError(kStoreNoCurrentRecord);
  auto stmt = s.Cached(s.retrieve, [&] {
    std::string sql = "SELECT ";
    for (std::size_t i = 0; i < s.columns.size(); ++i) {
      sql += (i ? ", " : "") + Quoted(s.columns[i].name);
    }
    return sql + " FROM " + Quoted(s.table->name) + " WHERE rowid = ?1";
  });
  if (!stmt) return stmt.error();
  ResetOnExit reset(*stmt);
  sqlite3_bind_int64(*stmt, 1, s.rowid);
  const int rc = sqlite3_step(*stmt);
  if (rc == SQLITE_DONE) return StoreError(kStoreNoCurrentRecord, "the record was deleted");
  if (rc != SQLITE_ROW) return SqliteError(s.db(), rc);
  std::vector<Value> values;
  values.reserve(s.columns.size());
  for (std::size_t i = 0; i < s.columns.size(); ++i) {
    values.push_back(s.ReadValue(*stmt, static_cast<int>(i), s.columns[i], true));
  }
  return Record(std::move(values));
}

Status TableCursor::Update(const Record& record) {
  TALVO_CURSOR_OPEN();
  CursorState& s = *state_;
  if (s.where != Where::OnRecord) return StoreError(kStoreNoCurrentRecord);
  if (Status st = s.CheckRecord(record); !st) return st;
  auto stmt = s.Cached(s.update, [&] {
    std::string sql = "UPDATE " + Quoted(s.table->name) + " SET ";
    for (std::size_t i = 0; i < s.columns.size(); ++i) {
      sql += (i ? ", " : "") + Quoted(s.columns[i].name) + " = ?" + std::to_string(i + 1);
    }
    return sql + " WHERE rowid = ?" + std::to_string(s.columns.size() + 1);
  });
  if (!stmt) return stmt.error();
  if (Status st = s.BindRecord(*stmt, record); !st) {
    sqlite3_reset(*stmt);
    return st;
  }
  sqlite3_bind_int64(*stmt, static_cast<int>(s.columns.size()) + 1, s.rowid);
  if (Status st = s.conn->BeginIfNeeded(); !st) {
    sqlite3_reset(*stmt);
    return st;
  }
  if (Status st = s.StepChange(*stmt); !st) return st;
  if (sqlite3_changes(s.db()) == 0) {
    return StoreError(kStoreNoCurrentRecord, "the record was deleted");
  }
  return s.Reposition();
}

Status TableCursor::Insert(const Record& record) {
  TALVO_CURSOR_OPEN();
  CursorState& s = *state_;
  if (Status st = s.CheckRecord(record); !st) return st;
  auto stmt = s.Cached(s.insert, [&] {
    std::string names, params;
    for (std::size_t i = 0; i < s.columns.size(); ++i) {
      names += (i ? ", " : "") + Quoted(s.columns[i].name);
      params += (i ? ", ?" : "?") + std::to_string(i + 1);
    }
    return "INSERT INTO " + Quoted(s.table->name) + " (" + names + ") VALUES (" + params + ")";
  });
  if (!stmt) return stmt.error();
  if (Status st = s.BindRecord(*stmt, record); !st) {
    sqlite3_reset(*stmt);
    return st;
  }
  if (Status st = s.conn->BeginIfNeeded(); !st) {
    sqlite3_reset(*stmt);
    return st;
  }
  return s.StepChange(*stmt);
}

Status TableCursor::Delete() {
  TALVO_CURSOR_OPEN();
  CursorState& s = *state_;
  if (s.where != Where::OnRecord) return StoreError(kStoreNoCurrentRecord);
  auto stmt = s.Cached(
      s.remove, [&] { return "DELETE FROM " + Quoted(s.table->name) + " WHERE rowid = ?1"; });
  if (!stmt) return stmt.error();
  sqlite3_bind_int64(*stmt, 1, s.rowid);
  if (Status st = s.conn->BeginIfNeeded(); !st) {
    sqlite3_reset(*stmt);
    return st;
  }
  if (Status st = s.StepChange(*stmt); !st) return st;
  // The next record is found from the deleted one's key, which no record holds now.
  auto found = s.NextFromPosition();
  if (!found) return found.error();
  return s.AtEnd(*found);
}

Status TableCursor::Close() {
  if (!state_) return Ok{};
  Status status = Ok{};
  if (state_->conn->open()) status = state_->conn->Commit();
  state_.reset();
  return status;
}

#undef TALVO_CURSOR_OPEN

// ---------------------------------------------------------------------------------------

namespace {

Status CheckDefinitions(const std::vector<TableDef>& schema) {
  for (const TableDef& t : schema) {
    if (!ValidName(t.name)) return StoreError(kStoreInvalidName, "table \"" + t.name + "\"");
    if (t.columns.empty()) return StoreError(kStoreInvalidName, t.name + " has no columns");
    for (const ColumnDef& c : t.columns) {
      if (!ValidName(c.name)) return StoreError(kStoreInvalidName, "column \"" + c.name + "\"");
      if (c.type == ColumnType::Text && (c.width < 1 || c.width > 32767)) {
        return StoreError(kStoreInvalidName,
                          t.name + "." + c.name + " has width " + std::to_string(c.width));
      }
    }
    for (const IndexDef& i : t.indexes) {
      if (!ValidName(i.name)) return StoreError(kStoreInvalidName, "index \"" + i.name + "\"");
      if (i.columns.empty()) return StoreError(kStoreInvalidName, i.name + " has no keys");
      for (const std::string& k : i.columns) {
        const bool known = std::any_of(t.columns.begin(), t.columns.end(),
                                       [&](const ColumnDef& c) { return SameName(c.name, k); });
        if (!known) return StoreError(kStoreInvalidColumn, t.name + " has no column " + k);
      }
    }
  }
  return Ok{};
}

std::string CreateTableSql(const TableDef& t) {
  std::string sql = "CREATE TABLE " + Quoted(t.name) + " (";
  for (std::size_t i = 0; i < t.columns.size(); ++i) {
    sql += (i ? ", " : "") + Quoted(t.columns[i].name) + " " + DeclaredType(t.columns[i]);
  }
  return sql + ")";
}

std::string CreateIndexSql(const TableDef& t, const IndexDef& index, bool ifMissing) {
  std::string sql = index.unique == Uniqueness::Unique ? "CREATE UNIQUE INDEX " : "CREATE INDEX ";
  if (ifMissing) sql += "IF NOT EXISTS ";
  sql += Quoted(IndexSqlName(t.name, index.name)) + " ON " + Quoted(t.name) + " (";
  for (std::size_t i = 0; i < index.columns.size(); ++i) {
    sql += (i ? ", " : "") + Quoted(index.columns[i]);
  }
  return sql + ")";
}

Status CheckExpected(Connection& conn, const std::vector<TableDef>& expected) {
  for (const TableDef& t : expected) {
    auto info = conn.Table(t.name);
    if (!info) return info.error();
    const TableInfo& have = **info;
    for (const ColumnDef& c : t.columns) {
      auto it = std::find_if(have.columns.begin(), have.columns.end(),
                             [&](const ColumnDef& h) { return SameName(h.name, c.name); });
      if (it == have.columns.end()) {
        return StoreError(kStoreInvalidColumn, t.name + " has no column " + c.name);
      }
      if (it->type != c.type || it->width != c.width) {
        return StoreError(kStoreInvalidColumn, t.name + "." + c.name + " is of another type");
      }
    }
    for (const IndexDef& i : t.indexes) {
      auto it =
          std::find_if(have.indexes.begin(), have.indexes.end(),
                       [&](const store_detail::IndexInfo& h) { return SameName(h.name, i.name); });
      if (it == have.indexes.end() && i.build == IndexBuild::OnFirstUse) continue;
      bool same = it != have.indexes.end() && it->keys.size() == i.columns.size();
      for (std::size_t k = 0; same && k < i.columns.size(); ++k) {
        same = SameName(have.columns[it->keys[k]].name, i.columns[k]);
      }
      if (!same) return StoreError(kStoreIndexNotFound, t.name + "." + i.name);
    }
  }
  return Ok{};
}

// A connection to a tables file that must already be there as a regular file.
Result<std::shared_ptr<Connection>> ConnectExisting(const std::string& path) {
  std::error_code ec;
  const auto status = std::filesystem::status(path, ec);
  if (!std::filesystem::exists(status)) return StoreError(kStoreFileNotFound, path);
  if (!std::filesystem::is_regular_file(status)) {
    return StoreError(kStoreAccessError, path + " is not a file");
  }
  // A file cut to nothing (a full disk, a copy that broke off) would pass for a new empty
  // store: SQLite would write a fresh header into it, and every table would then be
  // missing without a word of why. It is refused before anything touches it.
  if (std::filesystem::file_size(path, ec) == 0 && !ec) {
    return StoreError(kStoreTableNotFound, path + " is empty (0 bytes): it holds no tables");
  }
  auto db = OpenDatabase(path, SQLITE_OPEN_READWRITE);
  if (!db) return db.error();
  auto conn = std::make_shared<Connection>();
  conn->db = *db;
  conn->path = path;
  return conn;
}

}  // namespace

TablesFile::TablesFile(std::shared_ptr<Connection> connection)
    : connection_(std::move(connection)) {}
TablesFile::TablesFile(TablesFile&&) noexcept = default;
TablesFile& TablesFile::operator=(TablesFile&& other) noexcept {
  if (this != &other) {
    (void)Close();
    connection_ = std::move(other.connection_);
  }
  return *this;
}
TablesFile::~TablesFile() {
  (void)Close();
}

Result<TablesFile> TablesFile::Create(const std::string& path,
                                      const std::vector<TableDef>& schema) {
  if (Status st = CheckDefinitions(schema); !st) return st.error();
  // A log left by an earlier file of this name would be replayed into the new one.
  RemoveWithCompanions(path);
  auto db = OpenDatabase(path, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE);
  if (!db) return db.error();
  auto conn = std::make_shared<Connection>();
  conn->db = *db;
  conn->path = path;
  if (Status st = Configure(conn->db); !st) return st.error();
  if (Status st = conn->BeginIfNeeded(); !st) return st.error();
  for (const TableDef& t : schema) {
    if (Status st = Exec(conn->db, CreateTableSql(t)); !st) return st.error();
    for (const IndexDef& i : t.indexes) {
      if (i.build == IndexBuild::OnFirstUse) continue;
      if (Status st = Exec(conn->db, CreateIndexSql(t, i)); !st) return st.error();
    }
  }
  if (Status st = conn->Commit(); !st) return st.error();
  conn->schema = schema;
  return TablesFile(std::move(conn));
}

Result<TablesFile> TablesFile::Open(const std::string& path, const std::vector<TableDef>& expected,
                                    OpenCheck check) {
  bool checkNow = check == OpenCheck::Quick;
  const std::string marker = path + std::string(kOpenMarkerSuffix);
  if (check == OpenCheck::AfterUncleanEnd) {
    // Looked at before connecting: opening the file makes its log.
    std::error_code ignored;
    checkNow =
        std::filesystem::exists(marker, ignored) || std::filesystem::exists(path + "-wal", ignored);
  }
  auto connected = ConnectExisting(path);
  if (!connected) return connected.error();
  std::shared_ptr<Connection> conn = std::move(*connected);
  if (Status st = Configure(conn->db); !st) return st.error();
  if (checkNow) {
    auto verdict = QueryText(conn->db, "PRAGMA quick_check(1)");
    if (!verdict) return verdict.error();
    if (*verdict != "ok") return StoreError(kStoreNeedsRepair, *verdict);
  }
  if (Status st = CheckExpected(*conn, expected); !st) return st.error();
  conn->schema = expected;
  if (check == OpenCheck::AfterUncleanEnd) {
    // A marker that cannot be made only means the next opening may skip its check.
    if (std::FILE* made = std::fopen(marker.c_str(), "wb")) {
      std::fclose(made);
      conn->openMarker = marker;
    }
  }
  return TablesFile(std::move(conn));
}

Result<TablesFile> TablesFile::OpenForeign(const std::string& path,
                                           const std::vector<TableDef>& schema) {
  if (Status st = CheckDefinitions(schema); !st) return st.error();
  auto connected = ConnectExisting(path);
  if (!connected) return connected.error();
  std::shared_ptr<Connection> conn = std::move(*connected);
  // Nothing the file holds may run: no trigger fires, no view expands, and functions
  // named in its schema are refused.
  sqlite3_db_config(conn->db, SQLITE_DBCONFIG_TRUSTED_SCHEMA, 0, nullptr);
  sqlite3_db_config(conn->db, SQLITE_DBCONFIG_DEFENSIVE, 1, nullptr);
  sqlite3_db_config(conn->db, SQLITE_DBCONFIG_ENABLE_TRIGGER, 0, nullptr);
  sqlite3_db_config(conn->db, SQLITE_DBCONFIG_ENABLE_VIEW, 0, nullptr);

  // Exactly the objects Create makes, compared by their creating statements, and of the
  // indexes built on first use those SetIndex has built. SQLite's own statistics tables
  // may be there too; they hold no code.
  std::set<std::string> expected;
  std::set<std::string> allowed;
  for (const TableDef& t : schema) {
    expected.insert("table|" + t.name + "|" + CreateTableSql(t));
    for (const IndexDef& i : t.indexes) {
      const std::string entry =
          "index|" + IndexSqlName(t.name, i.name) + "|" + CreateIndexSql(t, i);
      (i.build == IndexBuild::OnFirstUse ? allowed : expected).insert(entry);
    }
  }
  std::set<std::string> found;
  sqlite3_stmt* stmt = nullptr;
  if (sqlite3_prepare_v2(conn->db, "SELECT type, name, sql FROM sqlite_master", -1, &stmt,
                         nullptr) != SQLITE_OK) {
    Error error = SqliteError(conn->db, sqlite3_errcode(conn->db));
    sqlite3_finalize(stmt);
    return error.code == kStoreNeedsRepair ? error : StoreError(kStoreForeignSchema, path);
  }
  int rc = SQLITE_ROW;
  while ((rc = sqlite3_step(stmt)) == SQLITE_ROW) {
    auto text = [stmt](int col) {
      const unsigned char* value = sqlite3_column_text(stmt, col);
      return value == nullptr ? std::string() : std::string(reinterpret_cast<const char*>(value));
    };
    const std::string type = text(0);
    const std::string name = text(1);
    if (type == "table" && name.starts_with("sqlite_stat")) continue;
    std::string entry = type + "|" + name + "|" + text(2);
    if (allowed.contains(entry)) continue;
    found.insert(std::move(entry));
  }
  sqlite3_finalize(stmt);
  if (rc != SQLITE_DONE || found != expected) {
    return StoreError(kStoreForeignSchema, path + " is not a tables file of this program");
  }
  if (Status st = Configure(conn->db); !st) return st.error();
  auto verdict = QueryText(conn->db, "PRAGMA quick_check(1)");
  if (!verdict) return verdict.error();
  if (*verdict != "ok") return StoreError(kStoreNeedsRepair, *verdict);
  if (Status st = CheckExpected(*conn, schema); !st) return st.error();
  conn->schema = schema;
  return TablesFile(std::move(conn));
}

bool TablesFile::IsOpen() const {
  return connection_ && connection_->open();
}

const std::string& TablesFile::path() const {
  return connection_ ? connection_->path : NoName();
}

Result<TableCursor> TablesFile::OpenTable(std::string_view table,
                                          const std::vector<std::string>& columns) {
  if (!IsOpen()) return StoreError(kStoreClosed, "the tables file is closed");
  auto info = connection_->Table(table);
  if (!info) return info.error();
  auto state = std::make_unique<CursorState>();
  state->conn = connection_;
  state->table = *info;
  const TableInfo& t = **info;
  if (columns.empty()) {
    state->columns = t.columns;
    for (std::size_t i = 0; i < t.columns.size(); ++i)
      state->tableColumns.push_back(static_cast<int>(i));
  }
  for (const std::string& name : columns) {
    auto it = std::find_if(t.columns.begin(), t.columns.end(),
                           [&](const ColumnDef& c) { return SameName(c.name, name); });
    if (it == t.columns.end())
      return StoreError(kStoreInvalidColumn, t.name + " has no column " + name);
    state->columns.push_back(*it);
    state->tableColumns.push_back(static_cast<int>(it - t.columns.begin()));
  }
  state->MakeOrders();
  return TableCursor(std::move(state));
}

Status TablesFile::AddTableIfMissing(const TableDef& table) {
  if (!IsOpen()) return StoreError(kStoreClosed, "the tables file is closed");
  auto info = connection_->Table(table.name);
  if (info) return Ok{};
  if (info.error().kind != ErrorKind::Store || info.error().code != kStoreTableNotFound) {
    return info.error();
  }
  if (Status st = CheckDefinitions({table}); !st) return st.error();
  if (Status st = connection_->BeginIfNeeded(); !st) return st.error();
  if (Status st = Exec(connection_->db, CreateTableSql(table)); !st) return st.error();
  for (const IndexDef& i : table.indexes) {
    if (Status st = Exec(connection_->db, CreateIndexSql(table, i)); !st) return st.error();
  }
  return Ok{};
}

Status TablesFile::AddColumnsIfMissing(const TableDef& table) {
  if (!IsOpen()) return StoreError(kStoreClosed, "the tables file is closed");
  if (Status st = CheckDefinitions({table}); !st) return st.error();
  auto info = connection_->Table(table.name);
  if (!info) return info.error();
  const TableInfo& have = **info;
  std::vector<ColumnDef> missing;
  for (const ColumnDef& c : table.columns) {
    const bool known = std::any_of(have.columns.begin(), have.columns.end(),
                                   [&](const ColumnDef& h) { return SameName(h.name, c.name); });
    if (!known) missing.push_back(c);
  }
  if (missing.empty()) return Ok{};
  if (Status st = connection_->BeginIfNeeded(); !st) return st.error();
  for (const ColumnDef& c : missing) {
    const std::string sql = "ALTER TABLE " + Quoted(have.name) + " ADD COLUMN " + Quoted(c.name) +
                            " " + DeclaredType(c);
    if (Status st = Exec(connection_->db, sql); !st) return st.error();
  }
  // Cursors opened from now on see the new columns; those open keep the ones they had.
  connection_->tables.erase(Lower(table.name));
  return Ok{};
}

Status TablesFile::AddIndexesIfMissing(const TableDef& table) {
  if (!IsOpen()) return StoreError(kStoreClosed, "the tables file is closed");
  if (Status st = CheckDefinitions({table}); !st) return st.error();
  auto info = connection_->Table(table.name);
  if (!info) return info.error();
  const TableInfo& have = **info;
  std::vector<const IndexDef*> missing;
  for (const IndexDef& i : table.indexes) {
    auto it =
        std::find_if(have.indexes.begin(), have.indexes.end(),
                     [&](const store_detail::IndexInfo& h) { return SameName(h.name, i.name); });
    if (it == have.indexes.end()) {
      missing.push_back(&i);
      continue;
    }
    bool same = it->keys.size() == i.columns.size();
    for (std::size_t k = 0; same && k < i.columns.size(); ++k) {
      same = SameName(have.columns[it->keys[k]].name, i.columns[k]);
    }
    if (!same) return StoreError(kStoreIndexNotFound, table.name + "." + i.name);
  }
  if (missing.empty()) return Ok{};
  if (Status st = connection_->BeginIfNeeded(); !st) return st.error();
  for (const IndexDef* i : missing) {
    if (Status st = Exec(connection_->db, CreateIndexSql(table, *i)); !st) return st.error();
  }
  // Cursors opened from now on may follow the new indexes.
  connection_->tables.erase(Lower(table.name));
  return Ok{};
}

Status TablesFile::DropIndexes(std::string_view table, const std::vector<std::string>& names) {
  if (!IsOpen()) return StoreError(kStoreClosed, "the tables file is closed");
  auto info = connection_->Table(table);
  if (!info) return info.error();
  std::vector<std::string> dropped;
  for (const store_detail::IndexInfo& index : (*info)->indexes) {
    const bool named = std::any_of(names.begin(), names.end(),
                                   [&](const std::string& n) { return SameName(n, index.name); });
    if (named) dropped.push_back(index.sqlName);
  }
  if (dropped.empty()) return Ok{};
  if (Status st = connection_->BeginIfNeeded(); !st) return st.error();
  for (const std::string& sqlName : dropped) {
    if (Status st = Exec(connection_->db, "DROP INDEX " + Quoted(sqlName)); !st) return st.error();
  }
  connection_->tables.erase(Lower(table));
  return Ok{};
}

Status TablesFile::Checkpoint() {
  if (!IsOpen()) return StoreError(kStoreClosed, "the tables file is closed");
  return connection_->Commit();
}

Status TablesFile::SetDurability(Durability durability) {
  if (!IsOpen()) return StoreError(kStoreClosed, "the tables file is closed");
  return Exec(connection_->db, durability == Durability::Full ? "PRAGMA synchronous=FULL"
                                                              : "PRAGMA synchronous=OFF");
}

Status TablesFile::Close() {
  if (!connection_) return Ok{};
  Status status = connection_->Close();
  connection_.reset();
  return status;
}

// ---------------------------------------------------------------------------------------
// Repair.

namespace {

struct SchemaEntry {
  std::string type;
  std::string name;
  std::string table;
  std::string sql;
};

Result<std::vector<SchemaEntry>> ReadSchema(sqlite3* db) {
  auto attempt = [&]() -> Result<std::vector<SchemaEntry>> {
    auto stmt = Prepare(db, "SELECT type, name, tbl_name, sql FROM sqlite_master");
    if (!stmt) return stmt.error();
    std::vector<SchemaEntry> entries;
    int rc;
    while ((rc = sqlite3_step(stmt->get())) == SQLITE_ROW) {
      SchemaEntry e;
      for (int c = 0; c < 4; ++c) {
        const auto* text = reinterpret_cast<const char*>(sqlite3_column_text(stmt->get(), c));
        std::string value = text != nullptr ? text : "";
        if (c == 0) e.type = value;
        if (c == 1) e.name = value;
        if (c == 2) e.table = value;
        if (c == 3) e.sql = value;
      }
      entries.push_back(std::move(e));
    }
    if (rc != SQLITE_DONE) return SqliteError(db, rc);
    return entries;
  };
  auto entries = attempt();
  if (entries) return entries;
  // A definition that no longer parses stops every statement; read the rest regardless.
  if (!Exec(db, "PRAGMA writable_schema=ON")) return entries;
  return attempt();
}

// Whether a value read from a damaged file fits its column as the store writes it.
bool Fits(sqlite3_stmt* s, int col, const std::optional<ColumnDef>& column) {
  if (!column) return true;
  const int type = sqlite3_column_type(s, col);
  if (column->type == ColumnType::Text) {
    return type == SQLITE_TEXT && sqlite3_column_bytes(s, col) <= column->width;
  }
  if (type != SQLITE_INTEGER) return false;
  const sqlite3_int64 v = sqlite3_column_int64(s, col);
  if (column->type == ColumnType::Int16) return v >= -32768 && v <= 32767;
  return v >= INT32_MIN && v <= INT32_MAX;
}

// Reads a table of a damaged file in rowid order, skipping what cannot be read: after a
// failure the scan starts again at the first rowid from which a look-up succeeds, found
// by probing ever further ahead and then narrowing back.
class Salvage {
 public:
  Salvage(sqlite3* db, std::string table, int columnCount)
      : db_(db), table_(std::move(table)), columnCount_(columnCount) {}

  // Calls take(rowid, statement) for every readable row; returns the number of
  // unreadable stretches skipped.
  Result<int> Run(const std::function<Status(sqlite3_int64, sqlite3_stmt*)>& take) {
    std::string names = "rowid";
    auto columns = Prepare(db_, "SELECT name FROM pragma_table_info(?1)");
    if (!columns) return columns.error();
    sqlite3_bind_text(columns->get(), 1, table_.c_str(), -1, SQLITE_STATIC);
    while (sqlite3_step(columns->get()) == SQLITE_ROW) {
      names += ", " + Quoted(reinterpret_cast<const char*>(sqlite3_column_text(columns->get(), 0)));
    }
    const std::string from = " FROM " + Quoted(table_) + " NOT INDEXED WHERE rowid >= ?1";
    auto scan = Prepare(db_, "SELECT " + names + from + " ORDER BY rowid");
    if (!scan) return scan.error();
    auto probe = Prepare(db_, "SELECT rowid" + from + " ORDER BY rowid LIMIT 1");
    if (!probe) return probe.error();
    scan_ = scan->get();
    probe_ = probe->get();

    int stretches = 0;
    sqlite3_int64 position = INT64_MIN;
    for (;;) {
      sqlite3_reset(scan_);
      sqlite3_bind_int64(scan_, 1, position);
      int rc;
      while ((rc = sqlite3_step(scan_)) == SQLITE_ROW) {
        const sqlite3_int64 rowid = sqlite3_column_int64(scan_, 0);
        if (Status st = take(rowid, scan_); !st) return st.error();
        if (rowid == INT64_MAX) return stretches;
        position = rowid + 1;
      }
      sqlite3_reset(scan_);
      if (rc == SQLITE_DONE) return stretches;
      if (CodeForSqlite(rc) != kStoreNeedsRepair && (rc & 0xff) != SQLITE_IOERR) {
        return SqliteError(db_, rc);
      }
      ++stretches;
      const std::optional<sqlite3_int64> next = ReadableFrom(position);
      if (!next) return stretches;
      position = *next;
    }
  }

  int columnCount() const { return columnCount_; }

 private:
  bool Readable(sqlite3_int64 at) {
    sqlite3_reset(probe_);
    sqlite3_bind_int64(probe_, 1, at);
    const int rc = sqlite3_step(probe_);
    sqlite3_reset(probe_);
    return rc == SQLITE_ROW || rc == SQLITE_DONE;
  }

  // The first rowid above `failed` from which the table can be read again.
  std::optional<sqlite3_int64> ReadableFrom(sqlite3_int64 failed) {
    sqlite3_int64 low = std::max<sqlite3_int64>(failed, 0);  // known or taken as unreadable
    sqlite3_int64 step = 1;
    sqlite3_int64 high = 0;
    for (;;) {
      high = low > INT64_MAX - step ? INT64_MAX : low + step;
      if (Readable(high)) break;
      if (high == INT64_MAX) return std::nullopt;
      low = high;
      step = step > INT64_MAX / 2 ? INT64_MAX : step * 2;
    }
    while (high - low > 1) {
      const sqlite3_int64 mid = low + (high - low) / 2;
      if (Readable(mid)) {
        high = mid;
      } else {
        low = mid;
      }
    }
    return high;
  }

  sqlite3* db_;
  std::string table_;
  int columnCount_;
  sqlite3_stmt* scan_ = nullptr;
  sqlite3_stmt* probe_ = nullptr;
};

bool IsStoreEntry(const SchemaEntry& e) {
  return e.name.rfind("sqlite_", 0) != 0 && !e.sql.empty();
}

struct DbCloser {
  void operator()(sqlite3* db) const { sqlite3_close_v2(db); }
};
using DbHandle = std::unique_ptr<sqlite3, DbCloser>;

}  // namespace

Result<RepairReport> RepairTablesFile(const std::string& path) {
  std::error_code ec;
  if (!std::filesystem::is_regular_file(path, ec)) return StoreError(kStoreFileNotFound, path);

  auto damagedDb = OpenDatabase(path, SQLITE_OPEN_READWRITE);
  if (!damagedDb) return damagedDb.error();
  DbHandle damaged(*damagedDb);
  sqlite3_extended_result_codes(damaged.get(), 1);
  sqlite3_create_collation_v2(damaged.get(), kCollation, SQLITE_UTF8, nullptr, CollationCallback,
                              nullptr);
  (void)Exec(damaged.get(), "PRAGMA cell_size_check=ON");
  auto schema = ReadSchema(damaged.get());
  if (!schema) {
    return StoreError(schema.error().code,
                      "the table definitions cannot be read, nothing can be saved (" +
                          schema.error().message + ")");
  }

  const std::string fresh = path + ".NEW";
  RemoveWithCompanions(fresh);
  auto freshDb = OpenDatabase(fresh, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE);
  if (!freshDb) return freshDb.error();
  DbHandle rebuilt(*freshDb);
  if (Status st = Configure(rebuilt.get()); !st) return st.error();
  if (Status st = Exec(rebuilt.get(), "BEGIN IMMEDIATE"); !st) return st.error();

  RepairReport report;
  for (const SchemaEntry& entry : *schema) {
    if (entry.type != "table" || !IsStoreEntry(entry)) continue;
    if (!Exec(rebuilt.get(), entry.sql)) continue;  // a definition damaged beyond use
    RepairTableReport tableReport;
    tableReport.table = entry.name;

    std::vector<std::optional<ColumnDef>> types;
    std::string names, params;
    {
      auto info = Prepare(rebuilt.get(), "SELECT name, type FROM pragma_table_info(?1)");
      if (!info) return info.error();
      sqlite3_bind_text(info->get(), 1, entry.name.c_str(), -1, SQLITE_STATIC);
      while (sqlite3_step(info->get()) == SQLITE_ROW) {
        const auto* n = reinterpret_cast<const char*>(sqlite3_column_text(info->get(), 0));
        const auto* t = reinterpret_cast<const char*>(sqlite3_column_text(info->get(), 1));
        types.push_back(ParseDeclaredType(n ? n : "", t ? t : ""));
        names += ", " + Quoted(n ? n : "");
        params += ", ?" + std::to_string(types.size() + 1);
      }
    }
    auto insert = Prepare(rebuilt.get(), "INSERT INTO " + Quoted(entry.name) + " (rowid" + names +
                                             ") VALUES (?1" + params + ")");
    if (!insert) return insert.error();

    Salvage salvage(damaged.get(), entry.name, static_cast<int>(types.size()));
    auto stretches = salvage.Run([&](sqlite3_int64 rowid, sqlite3_stmt* row) -> Status {
      if (sqlite3_column_count(row) != static_cast<int>(types.size()) + 1) {
        ++tableReport.recordsDropped;
        return Ok{};
      }
      for (std::size_t c = 0; c < types.size(); ++c) {
        if (!Fits(row, static_cast<int>(c) + 1, types[c])) {
          ++tableReport.recordsDropped;
          return Ok{};
        }
      }
      ResetOnExit reset(insert->get());
      sqlite3_bind_int64(insert->get(), 1, rowid);
      for (std::size_t c = 0; c < types.size(); ++c) {
        sqlite3_bind_value(insert->get(), static_cast<int>(c) + 2,
                           sqlite3_column_value(row, static_cast<int>(c) + 1));
      }
      const int rc = sqlite3_step(insert->get());
      if (rc == SQLITE_DONE) {
        ++tableReport.recordsSaved;
        return Ok{};
      }
      if ((rc & 0xff) == SQLITE_CONSTRAINT) {
        ++tableReport.recordsDropped;
        return Ok{};
      }
      return SqliteError(rebuilt.get(), rc);
    });
    if (!stretches) {
      // Trouble that is not damage of the old file (the new one cannot be written).
      if (!NeedsRepair(stretches.error())) return stretches.error();
      tableReport.damagedStretches = 1;
    } else {
      tableReport.damagedStretches = *stretches;
    }
    report.tables.push_back(std::move(tableReport));
  }
  for (const SchemaEntry& entry : *schema) {
    if (entry.type != "index" || !IsStoreEntry(entry)) continue;
    if (Exec(rebuilt.get(), entry.sql)) continue;
    // Damage can leave two records with one key; keep the index, without the demand.
    std::string relaxed = entry.sql;
    const std::string unique = "UNIQUE ";
    if (auto at = Lower(relaxed).find("unique "); at != std::string::npos) {
      relaxed.erase(at, unique.size());
      (void)Exec(rebuilt.get(), relaxed);
    }
  }
  if (Status st = Exec(rebuilt.get(), "COMMIT"); !st) return st.error();
  auto verdict = QueryText(rebuilt.get(), "PRAGMA quick_check(1)");
  if (!verdict) return verdict.error();
  if (*verdict != "ok") return StoreError(kStoreInternalError, "the rebuilt file fails its check");
  damaged.reset();
  rebuilt.reset();

  report.damagedCopy = path + ".BAD";
  RemoveWithCompanions(report.damagedCopy);
  std::filesystem::rename(path, report.damagedCopy, ec);
  if (ec) return StoreError(kStoreAccessError, "cannot rename " + path + ": " + ec.message());
  if (std::filesystem::exists(path + "-wal", ec)) {
    std::filesystem::rename(path + "-wal", report.damagedCopy + "-wal", ec);
  }
  std::filesystem::remove(path + "-shm", ec);
  std::filesystem::remove(path + "-journal", ec);
  std::filesystem::rename(fresh, path, ec);
  if (ec) return StoreError(kStoreAccessError, "cannot rename " + fresh + ": " + ec.message());
  return report;
}

}  // namespace talvo::platform
