// The table store on SQLite. Each table is a rowid table whose text columns carry our own
// collation; each named index is an SQLite index "Table.Index" over the key columns, and
// SQLite keeps the rowid as its last key. A cursor remembers the (keys, rowid) of the
// record it stands on and finds its neighbours with one indexed look-up each. This file
// holds the tables file: creating, opening and checking it, and changing its tables.
#include "platform/table_store.h"

#include <algorithm>
#include <cstdio>
#include <functional>
#include <set>
#include <utility>

#include "platform/table_store_sqlite.h"

namespace talvo::platform {

using namespace store_detail;  // NOLINT(google-build-using-namespace): the file's own back end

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

Status CheckExpected(Connection& conn, const std::vector<TableDef>& expected) {
  for (const TableDef& t : expected) {
    auto info = TALVO_TRY(conn.Table(t.name));
    const TableInfo& have = *info;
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
  auto db = TALVO_TRY(OpenDatabase(path, SQLITE_OPEN_READWRITE));
  auto conn = std::make_shared<Connection>();
  conn->db = db;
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
  TALVO_TRY(CheckDefinitions(schema));
  // A log left by an earlier file of this name would be replayed into the new one.
  RemoveWithCompanions(path);
  auto db = TALVO_TRY(OpenDatabase(path, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE));
  auto conn = std::make_shared<Connection>();
  conn->db = db;
  conn->path = path;
  TALVO_TRY(Configure(conn->db));
  TALVO_TRY(conn->BeginIfNeeded());
  for (const TableDef& t : schema) {
    TALVO_TRY(Exec(conn->db, CreateTableSql(t)));
    for (const IndexDef& i : t.indexes) {
      if (i.build == IndexBuild::OnFirstUse) continue;
      TALVO_TRY(Exec(conn->db, CreateIndexSql(t, i)));
    }
  }
  TALVO_TRY(conn->Commit());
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
  auto connected = TALVO_TRY(ConnectExisting(path));
  std::shared_ptr<Connection> conn = std::move(connected);
  TALVO_TRY(Configure(conn->db));
  if (checkNow) {
    auto verdict = TALVO_TRY(QueryText(conn->db, "PRAGMA quick_check(1)"));
    if (verdict != "ok") return StoreError(kStoreNeedsRepair, verdict);
  }
  TALVO_TRY(CheckExpected(*conn, expected));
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
  TALVO_TRY(CheckDefinitions(schema));
  auto connected = TALVO_TRY(ConnectExisting(path));
  std::shared_ptr<Connection> conn = std::move(connected);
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
  TALVO_TRY(Configure(conn->db));
  auto verdict = TALVO_TRY(QueryText(conn->db, "PRAGMA quick_check(1)"));
  if (verdict != "ok") return StoreError(kStoreNeedsRepair, verdict);
  TALVO_TRY(CheckExpected(*conn, schema));
  conn->schema = schema;
  return TablesFile(std::move(conn));
}

bool TablesFile::IsOpen() const {
  return connection_ && connection_->open();
}

const std::string& TablesFile::path() const {
  return connection_ ? connection_->path : NoName();
}

Status TablesFile::AddTableIfMissing(const TableDef& table) {
  if (!IsOpen()) return StoreError(kStoreClosed, "the tables file is closed");
  auto info = connection_->Table(table.name);
  if (info) return Ok{};
  if (info.error().kind != ErrorKind::Store || info.error().code != kStoreTableNotFound) {
    return info.error();
  }
  TALVO_TRY(CheckDefinitions({table}));
  TALVO_TRY(connection_->BeginIfNeeded());
  TALVO_TRY(Exec(connection_->db, CreateTableSql(table)));
  for (const IndexDef& i : table.indexes) {
    TALVO_TRY(Exec(connection_->db, CreateIndexSql(table, i)));
  }
  return Ok{};
}

Status TablesFile::AddColumnsIfMissing(const TableDef& table) {
  if (!IsOpen()) return StoreError(kStoreClosed, "the tables file is closed");
  TALVO_TRY(CheckDefinitions({table}));
  auto info = TALVO_TRY(connection_->Table(table.name));
  const TableInfo& have = *info;
  std::vector<ColumnDef> missing;
  for (const ColumnDef& c : table.columns) {
    const bool known = std::any_of(have.columns.begin(), have.columns.end(),
                                   [&](const ColumnDef& h) { return SameName(h.name, c.name); });
    if (!known) missing.push_back(c);
  }
  if (missing.empty()) return Ok{};
  TALVO_TRY(connection_->BeginIfNeeded());
  for (const ColumnDef& c : missing) {
    const std::string sql = "ALTER TABLE " + Quoted(have.name) + " ADD COLUMN " + Quoted(c.name) +
                            " " + DeclaredType(c);
    TALVO_TRY(Exec(connection_->db, sql));
  }
  // Cursors opened from now on see the new columns; those open keep the ones they had.
  connection_->tables.erase(Lower(table.name));
  return Ok{};
}

Status TablesFile::AddIndexesIfMissing(const TableDef& table) {
  if (!IsOpen()) return StoreError(kStoreClosed, "the tables file is closed");
  TALVO_TRY(CheckDefinitions({table}));
  auto info = TALVO_TRY(connection_->Table(table.name));
  const TableInfo& have = *info;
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
  TALVO_TRY(connection_->BeginIfNeeded());
  for (const IndexDef* i : missing) {
    TALVO_TRY(Exec(connection_->db, CreateIndexSql(table, *i)));
    // A file being built is synced once, after its last index: each index goes to the
    // disk while the next one is sorted.
    StartWritingOut(*connection_);
  }
  // Cursors opened from now on may follow the new indexes.
  connection_->tables.erase(Lower(table.name));
  return Ok{};
}

Status TablesFile::DropIndexes(std::string_view table, const std::vector<std::string>& names) {
  if (!IsOpen()) return StoreError(kStoreClosed, "the tables file is closed");
  auto info = TALVO_TRY(connection_->Table(table));
  std::vector<std::string> dropped;
  for (const store_detail::IndexInfo& index : info->indexes) {
    const bool named = std::any_of(names.begin(), names.end(),
                                   [&](const std::string& n) { return SameName(n, index.name); });
    if (named) dropped.push_back(index.sqlName);
  }
  if (dropped.empty()) return Ok{};
  TALVO_TRY(connection_->BeginIfNeeded());
  for (const std::string& sqlName : dropped) {
    TALVO_TRY(Exec(connection_->db, "DROP INDEX " + Quoted(sqlName)));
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
  if (durability == Durability::Building) return BuildWithoutLog(*connection_);
  return Exec(connection_->db, durability == Durability::Full ? "PRAGMA synchronous=FULL"
                                                              : "PRAGMA synchronous=OFF");
}

Status TablesFile::Close() {
  if (!connection_) return Ok{};
  Status status = connection_->Close();
  connection_.reset();
  return status;
}

}  // namespace talvo::platform
