// Scans of a key group: one statement steps through every record of the group in an
// index's order, where a cursor would take a look-up in the index per record.
#include <algorithm>
#include <optional>
#include <string>
#include <utility>

#include "platform/table_store.h"
#include "platform/table_store_sqlite.h"

namespace talvo::platform {

using namespace store_detail;  // NOLINT(google-build-using-namespace): the file's own back end

// Everything a scan needs between calls to Next. The one statement is stepped in place, and entry
// i of types describes statement column i. onRecord is true only after a Next that returned true,
// so the accessors give 0 or empty text before the first row and after the end.
struct TableScan::State {
  // The connection stays open while the statement lives.
  std::shared_ptr<Connection> conn;
  Stmt statement;
  std::vector<ColumnType> types;
  bool onRecord = false;
  // The position of the row id among the statement's columns; none for a scan by index.
  std::optional<int> rowIdColumn;
};

// A moved-from TableScan has no state_, and Next and every accessor check for that before touching
// the statement.
TableScan::TableScan(std::unique_ptr<State> state) : state_(std::move(state)) {}
TableScan::TableScan(TableScan&&) noexcept = default;
TableScan& TableScan::operator=(TableScan&&) noexcept = default;
TableScan::~TableScan() = default;

// Each call steps the statement once. After SQLITE_DONE or an error the statement is released, so
// any later call gets kStoreClosed. The connection is checked first because the scan can outlive
// the tables file being closed.
Result<bool> TableScan::Next() {
  if (!state_ || !state_->statement) return StoreError(kStoreClosed, "the scan is over");
  if (!state_->conn->open()) return StoreError(kStoreClosed, "the tables file is closed");
  const int rc = sqlite3_step(state_->statement.get());
  if (rc == SQLITE_ROW) {
    state_->onRecord = true;
    return true;
  }
  state_->onRecord = false;
  // The statement is done with: it holds no reading of the file open any longer.
  state_->statement.reset();
  if (rc == SQLITE_DONE) return false;
  return SqliteError(state_->conn->db, rc);
}

// Gives 0 for an index past the requested columns, for a text column, or when there is no current
// row. The 64-bit read is narrowed to 32 bits.
std::int32_t TableScan::Int(std::size_t i) const {
  if (!state_ || !state_->onRecord || i >= state_->types.size() ||
      state_->types[i] == ColumnType::Text) {
    return 0;
  }
  return static_cast<std::int32_t>(
      sqlite3_column_int64(state_->statement.get(), static_cast<int>(i)));
}

// Trailing blanks are cut off, so a stored "AB  " comes back as "AB". The view points into
// SQLite's buffer for the current row and is only good until the statement is stepped or released.
std::string_view TableScan::Text(std::size_t i) const {
  if (!state_ || !state_->onRecord || i >= state_->types.size() ||
      state_->types[i] != ColumnType::Text) {
    return {};
  }
  sqlite3_stmt* s = state_->statement.get();
  const auto* text = reinterpret_cast<const char*>(sqlite3_column_text(s, static_cast<int>(i)));
  // A NULL value has no text and reads as empty.
  if (text == nullptr) return {};
  std::string_view view(text,
                        static_cast<std::size_t>(sqlite3_column_bytes(s, static_cast<int>(i))));
  while (!view.empty() && view.back() == ' ') view.remove_suffix(1);
  return view;
}

// Each of the three builders in this file puts the row id right after the requested columns, so
// this is the statement's last column.
std::int64_t TableScan::RowId() const {
  if (!state_ || !state_->onRecord || !state_->rowIdColumn) return 0;
  return sqlite3_column_int64(state_->statement.get(), *state_->rowIdColumn);
}

// Builds one statement forced through the named index. It has an equality on each of the first
// group.size() keys and is ordered by every key and then the rowid. For keys (conf, num) and a
// group of one value this gives WHERE "conf" = ?1 ORDER BY "conf", "num", rowid.
Result<TableScan> TablesFile::Scan(std::string_view tableName, std::string_view indexName,
                                   const std::vector<Value>& group,
                                   const std::vector<std::string>& columns) {
  if (!IsOpen()) return StoreError(kStoreClosed, "the tables file is closed");
  Connection& conn = *connection_;
  auto found = conn.Table(tableName);
  if (!found) return found.error();
  std::shared_ptr<const TableInfo> table = *found;
  const auto findIndex = [&](const TableInfo& t) {
    return std::find_if(t.indexes.begin(), t.indexes.end(),
                        [&](const IndexInfo& i) { return SameName(i.name, indexName); });
  };
  // An index missing from the cached table may be one built on first use. BuildOnFirstUse creates
  // it and drops the cached entry, so Table is asked again for a description that lists it.
  if (findIndex(*table) == table->indexes.end()) {
    auto built = TALVO_TRY(conn.BuildOnFirstUse(*table, indexName));
    if (!built) {
      return StoreError(kStoreIndexNotFound, table->name + "." + std::string(indexName));
    }
    found = conn.Table(tableName);
    if (!found) return found.error();
    table = *found;
  }
  // Not checked against end: either the index was listed already, or BuildOnFirstUse just created
  // it under the table-dot-index name that Table reads back.
  const IndexInfo& index = *findIndex(*table);
  // The group may fix a leading part of the keys, but never more values than the index has keys.
  if (group.size() > index.keys.size()) {
    return StoreError(kStoreTypeMismatch, index.name + " has fewer keys than the group");
  }

  auto state = std::make_unique<TableScan::State>();
  std::string sql = "SELECT ";
  for (std::size_t i = 0; i < columns.size(); ++i) {
    const auto it = std::find_if(table->columns.begin(), table->columns.end(),
                                 [&](const ColumnDef& c) { return SameName(c.name, columns[i]); });
    if (it == table->columns.end()) {
      return StoreError(kStoreInvalidColumn, table->name + " has no column " + columns[i]);
    }
    // The SQL uses the table's own spelling of the column name, and an unknown name fails before
    // anything is prepared.
    sql += (i ? ", " : "") + Quoted(it->name);
    state->types.push_back(it->type);
  }
  // The row id comes last, for RowId.
  sql += std::string(columns.empty() ? "" : ", ") + "rowid";
  state->rowIdColumn = static_cast<int>(columns.size());
  // With INDEXED BY, preparing fails instead of quietly choosing another plan when the index
  // cannot serve the statement.
  sql += " FROM " + Quoted(table->name) + " INDEXED BY " + Quoted(index.sqlName);
  std::string order;
  for (std::size_t k = 0; k < index.keys.size(); ++k) {
    const std::string name = Quoted(table->columns[index.keys[k]].name);
    if (k < group.size()) sql += (k ? " AND " : " WHERE ") + name + " = ?" + std::to_string(k + 1);
    order += name + ", ";
  }
  // The rowid breaks ties between equal keys, so the order is total.
  sql += " ORDER BY " + order + "rowid";
  auto statement = TALVO_TRY(Prepare(conn.db, sql));
  for (std::size_t k = 0; k < group.size(); ++k) {
    const ColumnDef& column = table->columns[index.keys[k]];
    const int param = static_cast<int>(k) + 1;
    int rc;
    if (column.type == ColumnType::Text) {
      const auto* text = std::get_if<std::string>(&group[k]);
      if (text == nullptr) return StoreError(kStoreTypeMismatch, column.name + " takes a text");
      // SQLITE_TRANSIENT makes SQLite copy the bytes, since the view need not outlive this call.
      const std::string_view stored = StoredText(*text, column.width);
      rc = sqlite3_bind_text(statement.get(), param, stored.data(), static_cast<int>(stored.size()),
                             SQLITE_TRANSIENT);
    } else {
      const auto* number = std::get_if<std::int32_t>(&group[k]);
      if (number == nullptr) return StoreError(kStoreTypeMismatch, column.name + " takes a number");
      rc = sqlite3_bind_int64(statement.get(), param, *number);
    }
    if (rc != SQLITE_OK) return SqliteError(conn.db, rc);
  }
  // The connection is shared only once every bind has succeeded. Holding it keeps the connection
  // object alive for as long as the statement lives.
  state->conn = connection_;
  state->statement = std::move(statement);
  return TableScan(std::move(state));
}

namespace {

// The first part of a row scan's statement: the named columns of the table (their types
// go to types), then its row id.
Result<std::string> RowSelect(Connection& conn, std::string_view tableName,
                              const std::vector<std::string>& columns,
                              std::vector<ColumnType>& types, std::string& tableSqlName) {
  // Returns "SELECT a, b, " with a trailing comma so that each caller can append its own rowid
  // expression. Types get the requested columns' types in order, and tableSqlName gets the quoted
  // table name.
  auto table = TALVO_TRY(conn.Table(tableName));
  std::string sql = "SELECT ";
  for (const std::string& column : columns) {
    const auto it = std::find_if(table->columns.begin(), table->columns.end(),
                                 [&](const ColumnDef& c) { return SameName(c.name, column); });
    if (it == table->columns.end()) {
      return StoreError(kStoreInvalidColumn, table->name + " has no column " + column);
    }
    sql += Quoted(it->name) + ", ";
    types.push_back(it->type);
  }
  tableSqlName = Quoted(table->name);
  return sql;
}

}  // namespace

// Both bounds are inclusive: a span of 10 to 20 reads rows 10 through 20, in descending order when
// downwards is set.
Result<TableScan> TablesFile::ScanRows(std::string_view tableName, const RowSpan& span,
                                       const std::vector<std::string>& columns) {
  if (!IsOpen()) return StoreError(kStoreClosed, "the tables file is closed");
  Connection& conn = *connection_;
  auto state = std::make_unique<TableScan::State>();
  std::string table;
  std::string sql = TALVO_TRY(RowSelect(conn, tableName, columns, state->types, table));
  state->rowIdColumn = static_cast<int>(columns.size());
  sql += "t.rowid FROM " + table + " AS t WHERE t.rowid BETWEEN ?1 AND ?2 ORDER BY t.rowid" +
         (span.downwards ? " DESC" : "");
  auto statement = TALVO_TRY(Prepare(conn.db, sql));
  sqlite3_bind_int64(statement.get(), 1, span.first);
  sqlite3_bind_int64(statement.get(), 2, span.last);
  state->conn = connection_;
  state->statement = std::move(statement);
  return TableScan(std::move(state));
}

// Rows come back in the order of rowIds, because ids.key is the array position. Ids that have no
// row are dropped by the join, and a repeated id gives its row again, so [7,3,7] reads row 7, row
// 3, row 7. An empty list yields no rows.
Result<TableScan> TablesFile::ScanRowIds(std::string_view tableName,
                                         const std::vector<std::int64_t>& rowIds,
                                         const std::vector<std::string>& columns) {
  if (!IsOpen()) return StoreError(kStoreClosed, "the tables file is closed");
  Connection& conn = *connection_;
  auto state = std::make_unique<TableScan::State>();
  std::string table;
  std::string sql = TALVO_TRY(RowSelect(conn, tableName, columns, state->types, table));
  state->rowIdColumn = static_cast<int>(columns.size());
  // The ids go in as one JSON array: one statement looks each of them up, however many.
  sql += "t.rowid FROM json_each(?1) AS ids JOIN " + table +
         " AS t ON t.rowid = ids.value ORDER BY ids.key";
  // The ids become JSON array text: {7, 3} turns into "[7,3]".
  std::string list = "[";
  for (std::size_t i = 0; i < rowIds.size(); ++i) {
    if (i > 0) list += ',';
    list += std::to_string(rowIds[i]);
  }
  list += ']';
  auto statement = TALVO_TRY(Prepare(conn.db, sql));
  const int rc = sqlite3_bind_text(statement.get(), 1, list.data(), static_cast<int>(list.size()),
                                   SQLITE_TRANSIENT);
  if (rc != SQLITE_OK) return SqliteError(conn.db, rc);
  state->conn = connection_;
  state->statement = std::move(statement);
  return TableScan(std::move(state));
}

Result<std::int64_t> TablesFile::CountRecords(std::string_view tableName, const RowSpan& span) {
  if (!IsOpen()) return StoreError(kStoreClosed, "the tables file is closed");
  Connection& conn = *connection_;
  auto table = TALVO_TRY(conn.Table(tableName));
  // The whole table is counted without a condition, which SQLite answers from its smallest
  // index instead of the table's own pages.
  const bool whole = span.first <= 1 && span.last == RowSpan{}.last;
  auto statement = TALVO_TRY(Prepare(conn.db, "SELECT count(*) FROM " + Quoted(table->name) +
                                                  (whole ? "" : " WHERE rowid BETWEEN ?1 AND ?2")));
  if (!whole) {
    sqlite3_bind_int64(statement.get(), 1, span.first);
    sqlite3_bind_int64(statement.get(), 2, span.last);
  }
  // count(*) always yields exactly one row, so any other result is an error.
  const int rc = sqlite3_step(statement.get());
  if (rc != SQLITE_ROW) return SqliteError(conn.db, rc);
  return sqlite3_column_int64(statement.get(), 0);
}

}  // namespace talvo::platform
