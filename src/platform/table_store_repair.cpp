// Repair of a damaged tables file: every table is read in rowid order into a fresh file,
// skipping what cannot be read, and the fresh file takes the damaged one's place.
#include <algorithm>
#include <filesystem>
#include <functional>
#include <utility>

#include "platform/table_store_sqlite.h"

namespace talvo::platform {

using namespace store_detail;  // NOLINT(google-build-using-namespace): the file's own back end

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
    auto stmt = TALVO_TRY(Prepare(db, "SELECT type, name, tbl_name, sql FROM sqlite_master"));
    std::vector<SchemaEntry> entries;
    int rc;
    while ((rc = sqlite3_step(stmt.get())) == SQLITE_ROW) {
      SchemaEntry e;
      for (int c = 0; c < 4; ++c) {
        const auto* text = reinterpret_cast<const char*>(sqlite3_column_text(stmt.get(), c));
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
    auto columns = TALVO_TRY(Prepare(db_, "SELECT name FROM pragma_table_info(?1)"));
    sqlite3_bind_text(columns.get(), 1, table_.c_str(), -1, SQLITE_STATIC);
    while (sqlite3_step(columns.get()) == SQLITE_ROW) {
      names += ", " + Quoted(reinterpret_cast<const char*>(sqlite3_column_text(columns.get(), 0)));
    }
    const std::string from = " FROM " + Quoted(table_) + " NOT INDEXED WHERE rowid >= ?1";
    auto scan = TALVO_TRY(Prepare(db_, "SELECT " + names + from + " ORDER BY rowid"));
    auto probe = TALVO_TRY(Prepare(db_, "SELECT rowid" + from + " ORDER BY rowid LIMIT 1"));
    scan_ = scan.get();
    probe_ = probe.get();

    int stretches = 0;
    sqlite3_int64 position = INT64_MIN;
    for (;;) {
      sqlite3_reset(scan_);
      sqlite3_bind_int64(scan_, 1, position);
      int rc;
      while ((rc = sqlite3_step(scan_)) == SQLITE_ROW) {
        const sqlite3_int64 rowid = sqlite3_column_int64(scan_, 0);
        TALVO_TRY(take(rowid, scan_));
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

// Copies what can be read of one table into the rebuilt file: a record whose values do not
// fit the table's columns, or that breaks a key of the new file, is dropped. Nothing when
// the table's definition cannot be made again.
Result<std::optional<RepairTableReport>> SalvageTable(sqlite3* damaged, sqlite3* rebuilt,
                                                      const SchemaEntry& entry) {
  if (!Exec(rebuilt, entry.sql)) return std::optional<RepairTableReport>{};
  RepairTableReport tableReport;
  tableReport.table = entry.name;

  std::vector<std::optional<ColumnDef>> types;
  std::string names, params;
  {
    auto info = TALVO_TRY(Prepare(rebuilt, "SELECT name, type FROM pragma_table_info(?1)"));
    sqlite3_bind_text(info.get(), 1, entry.name.c_str(), -1, SQLITE_STATIC);
    while (sqlite3_step(info.get()) == SQLITE_ROW) {
      const auto* n = reinterpret_cast<const char*>(sqlite3_column_text(info.get(), 0));
      const auto* t = reinterpret_cast<const char*>(sqlite3_column_text(info.get(), 1));
      types.push_back(ParseDeclaredType(n ? n : "", t ? t : ""));
      names += ", " + Quoted(n ? n : "");
      params += ", ?" + std::to_string(types.size() + 1);
    }
  }
  auto insert = TALVO_TRY(Prepare(rebuilt, "INSERT INTO " + Quoted(entry.name) + " (rowid" + names +
                                               ") VALUES (?1" + params + ")"));

  Salvage salvage(damaged, entry.name, static_cast<int>(types.size()));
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
    ResetOnExit reset(insert.get());
    sqlite3_bind_int64(insert.get(), 1, rowid);
    for (std::size_t c = 0; c < types.size(); ++c) {
      sqlite3_bind_value(insert.get(), static_cast<int>(c) + 2,
                         sqlite3_column_value(row, static_cast<int>(c) + 1));
    }
    const int rc = sqlite3_step(insert.get());
    if (rc == SQLITE_DONE) {
      ++tableReport.recordsSaved;
      return Ok{};
    }
    if ((rc & 0xff) == SQLITE_CONSTRAINT) {
      ++tableReport.recordsDropped;
      return Ok{};
    }
    return SqliteError(rebuilt, rc);
  });
  if (!stretches) {
    // Trouble that is not damage of the old file (the new one cannot be written).
    if (!NeedsRepair(stretches.error())) return stretches.error();
    tableReport.damagedStretches = 1;
  } else {
    tableReport.damagedStretches = *stretches;
  }
  return std::optional<RepairTableReport>(std::move(tableReport));
}

// The indexes of the old file, made again over the saved records. Damage can leave two
// records with one key: such an index is kept without its demand of unique keys.
void RecreateIndexes(sqlite3* rebuilt, const std::vector<SchemaEntry>& schema) {
  for (const SchemaEntry& entry : schema) {
    if (entry.type != "index" || !IsStoreEntry(entry)) continue;
    if (Exec(rebuilt, entry.sql)) continue;
    std::string relaxed = entry.sql;
    const std::string unique = "UNIQUE ";
    if (auto at = Lower(relaxed).find("unique "); at != std::string::npos) {
      relaxed.erase(at, unique.size());
      (void)Exec(rebuilt, relaxed);
    }
  }
}

// The damaged file is kept beside as ".BAD" (with its log) and the rebuilt one takes its
// name.
Status PutInPlace(const std::string& path, const std::string& fresh, const std::string& badCopy) {
  std::error_code ec;
  RemoveWithCompanions(badCopy);
  std::filesystem::rename(path, badCopy, ec);
  if (ec) return StoreError(kStoreAccessError, "cannot rename " + path + ": " + ec.message());
  if (std::filesystem::exists(path + "-wal", ec)) {
    std::filesystem::rename(path + "-wal", badCopy + "-wal", ec);
  }
  std::filesystem::remove(path + "-shm", ec);
  std::filesystem::remove(path + "-journal", ec);
  std::filesystem::rename(fresh, path, ec);
  if (ec) return StoreError(kStoreAccessError, "cannot rename " + fresh + ": " + ec.message());
  return Ok{};
}

}  // namespace

Result<RepairReport> RepairTablesFile(const std::string& path) {
  std::error_code ec;
  if (!std::filesystem::is_regular_file(path, ec)) return StoreError(kStoreFileNotFound, path);

  auto damagedDb = TALVO_TRY(OpenDatabase(path, SQLITE_OPEN_READWRITE));
  DbHandle damaged(damagedDb);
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
  auto freshDb = TALVO_TRY(OpenDatabase(fresh, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE));
  DbHandle rebuilt(freshDb);
  TALVO_TRY(Configure(rebuilt.get()));
  TALVO_TRY(Exec(rebuilt.get(), "BEGIN IMMEDIATE"));

  RepairReport report;
  for (const SchemaEntry& entry : *schema) {
    if (entry.type != "table" || !IsStoreEntry(entry)) continue;
    auto saved = TALVO_TRY(SalvageTable(damaged.get(), rebuilt.get(), entry));
    if (saved) report.tables.push_back(std::move(*saved));
  }
  RecreateIndexes(rebuilt.get(), *schema);
  TALVO_TRY(Exec(rebuilt.get(), "COMMIT"));
  auto verdict = TALVO_TRY(QueryText(rebuilt.get(), "PRAGMA quick_check(1)"));
  if (verdict != "ok") return StoreError(kStoreInternalError, "the rebuilt file fails its check");
  damaged.reset();
  rebuilt.reset();

  report.damagedCopy = path + ".BAD";
  TALVO_TRY(PutInPlace(path, fresh, report.damagedCopy));
  return report;
}

}  // namespace talvo::platform
