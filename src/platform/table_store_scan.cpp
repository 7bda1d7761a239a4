// Scans of a key group: one statement steps through every record of the group in an
// index's order, where a cursor would take a look-up in the index per record.
#include <algorithm>
#include <utility>

#include "platform/table_store.h"
#include "platform/table_store_sqlite.h"

namespace talvo::platform {

using namespace store_detail;  // NOLINT(google-build-using-namespace): the file's own back end

struct TableScan::State {
  // The connection stays open while the statement lives.
  std::shared_ptr<Connection> conn;
  Stmt statement;
  std::vector<ColumnType> types;
  bool onRecord = false;
};

TableScan::TableScan(std::unique_ptr<State> state) : state_(std::move(state)) {}
TableScan::TableScan(TableScan&&) noexcept = default;
TableScan& TableScan::operator=(TableScan&&) noexcept = default;
TableScan::~TableScan() = default;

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

std::int32_t TableScan::Int(std::size_t i) const {
  if (!state_ || !state_->onRecord || i >= state_->types.size() ||
      state_->types[i] == ColumnType::Text) {
    return 0;
  }
  return static_cast<std::int32_t>(
      sqlite3_column_int64(state_->statement.get(), static_cast<int>(i)));
}

std::string_view TableScan::Text(std::size_t i) const {
  if (!state_ || !state_->onRecord || i >= state_->types.size() ||
      state_->types[i] != ColumnType::Text) {
    return {};
  }
  sqlite3_stmt* s = state_->statement.get();
  const auto* text = reinterpret_cast<const char*>(sqlite3_column_text(s, static_cast<int>(i)));
  if (text == nullptr) return {};
  std::string_view view(text,
                        static_cast<std::size_t>(sqlite3_column_bytes(s, static_cast<int>(i))));
  while (!view.empty() && view.back() == ' ') view.remove_suffix(1);
  return view;
}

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
  if (findIndex(*table) == table->indexes.end()) {
    auto built = TALVO_TRY(conn.BuildOnFirstUse(*table, indexName));
    if (!built) {
      return StoreError(kStoreIndexNotFound, table->name + "." + std::string(indexName));
    }
    found = conn.Table(tableName);
    if (!found) return found.error();
    table = *found;
  }
  const IndexInfo& index = *findIndex(*table);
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
    sql += (i ? ", " : "") + Quoted(it->name);
    state->types.push_back(it->type);
  }
  if (columns.empty()) sql += "rowid";
  sql += " FROM " + Quoted(table->name) + " INDEXED BY " + Quoted(index.sqlName);
  std::string order;
  for (std::size_t k = 0; k < index.keys.size(); ++k) {
    const std::string name = Quoted(table->columns[index.keys[k]].name);
    if (k < group.size()) sql += (k ? " AND " : " WHERE ") + name + " = ?" + std::to_string(k + 1);
    order += name + ", ";
  }
  sql += " ORDER BY " + order + "rowid";
  auto statement = TALVO_TRY(Prepare(conn.db, sql));
  for (std::size_t k = 0; k < group.size(); ++k) {
    const ColumnDef& column = table->columns[index.keys[k]];
    const int param = static_cast<int>(k) + 1;
    int rc;
    if (column.type == ColumnType::Text) {
      const auto* text = std::get_if<std::string>(&group[k]);
      if (text == nullptr) return StoreError(kStoreTypeMismatch, column.name + " takes a text");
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
  state->conn = connection_;
  state->statement = std::move(statement);
  return TableScan(std::move(state));
}

}  // namespace talvo::platform
