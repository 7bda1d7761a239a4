// SQLite support of the table store: error codes and their meanings, the text order
// registered on every connection, column types as declared, statements, opening and
// configuring a connection, and what a connection learns of a table from the file.
#include "platform/table_store_sqlite.h"

#include <algorithm>
#include <array>
#include <cctype>
#include <cstring>
#include <utility>

namespace talvo::platform {
namespace store_detail {
namespace {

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

}  // namespace

int CollationCallback(void*, int la, const void* a, int lb, const void* b) {
  return ComparePadded(static_cast<const unsigned char*>(a), static_cast<std::size_t>(la),
                       static_cast<const unsigned char*>(b), static_cast<std::size_t>(lb));
}

namespace {

unsigned char UpperByte(unsigned char c) {
  return static_cast<unsigned char>(UpperAscii(static_cast<char>(c)));
}

// The rest of the longer text against the blanks that pad the shorter one: the sign of
// the first character that is no blank.
int CompareWithBlanks(const unsigned char* rest, std::size_t size) {
  for (std::size_t i = 0; i < size; ++i) {
    const unsigned char c = UpperByte(rest[i]);
    if (c != ' ') return c < ' ' ? -1 : 1;
  }
  return 0;
}

}  // namespace

int ComparePadded(const unsigned char* a, std::size_t la, const unsigned char* b, std::size_t lb) {
  // Index sorts and look-ups compare keys that mostly share a long start, so equal bytes
  // are passed over eight at a time and only differing bytes are brought to one case.
  const std::size_t common = std::min(la, lb);
  std::size_t i = 0;
  while (i + 8 <= common && std::memcmp(a + i, b + i, 8) == 0) i += 8;
  for (; i < common; ++i) {
    if (a[i] == b[i]) continue;
    const unsigned char ca = UpperByte(a[i]);
    const unsigned char cb = UpperByte(b[i]);
    if (ca != cb) return ca < cb ? -1 : 1;
  }
  if (la > common) return CompareWithBlanks(a + common, la - common);
  return -CompareWithBlanks(b + common, lb - common);
}

Error StoreError(int code, const std::string& detail) {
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
  auto stmt = TALVO_TRY(Prepare(db, sql));
  const int rc = sqlite3_step(stmt.get());
  if (rc == SQLITE_ROW) {
    const unsigned char* text = sqlite3_column_text(stmt.get(), 0);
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
  auto mode = TALVO_TRY(QueryText(db, "PRAGMA journal_mode=WAL"));
  if (Lower(mode) != "wal") {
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
  const int rc = sqlite3_open_v2(path.c_str(), &db, flags | SQLITE_OPEN_NOMUTEX, LogGatheringVfs());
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
    auto stmt = TALVO_TRY(Prepare(db, "SELECT name, type FROM pragma_table_info(?1)"));
    sqlite3_bind_text(stmt.get(), 1, info->name.c_str(), -1, SQLITE_STATIC);
    int rc;
    while ((rc = sqlite3_step(stmt.get())) == SQLITE_ROW) {
      const char* column = reinterpret_cast<const char*>(sqlite3_column_text(stmt.get(), 0));
      const char* type = reinterpret_cast<const char*>(sqlite3_column_text(stmt.get(), 1));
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
    auto list = TALVO_TRY(Prepare(db, "SELECT name, \"unique\" FROM pragma_index_list(?1)"));
    auto columnsOf = TALVO_TRY(Prepare(db, "SELECT cid FROM pragma_index_info(?1) ORDER BY seqno"));
    sqlite3_bind_text(list.get(), 1, info->name.c_str(), -1, SQLITE_STATIC);
    int rc;
    while ((rc = sqlite3_step(list.get())) == SQLITE_ROW) {
      const char* raw = reinterpret_cast<const char*>(sqlite3_column_text(list.get(), 0));
      const std::string sqlName = raw != nullptr ? raw : "";
      const std::string prefix = info->name + ".";
      if (sqlName.size() <= prefix.size() || !SameName(sqlName.substr(0, prefix.size()), prefix)) {
        continue;  // not one of ours
      }
      IndexInfo index;
      index.sqlName = sqlName;
      index.name = sqlName.substr(prefix.size());
      index.unique = sqlite3_column_int(list.get(), 1) != 0;
      sqlite3_reset(columnsOf.get());
      sqlite3_bind_text(columnsOf.get(), 1, sqlName.c_str(), -1, SQLITE_STATIC);
      int rc2;
      while ((rc2 = sqlite3_step(columnsOf.get())) == SQLITE_ROW) {
        const int cid = sqlite3_column_int(columnsOf.get(), 0);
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
      TALVO_TRY(Exec(db, CreateIndexSql(t, i, true)));
      // Cursors opened from now on see the index; those open find it when they ask.
      tables.erase(Lower(table.name));
      return true;
    }
  }
  return false;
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

}  // namespace store_detail

int CompareTexts(std::string_view a, std::string_view b) {
  return store_detail::ComparePadded(reinterpret_cast<const unsigned char*>(a.data()), a.size(),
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

}  // namespace talvo::platform
