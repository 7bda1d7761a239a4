// Statements over a set of records: one SQL statement changes every record of an index
// range, where a cursor would take a look-up and a write per record.
#include <algorithm>
#include <limits>
#include <utility>

#include "platform/table_store.h"
#include "platform/table_store_sqlite.h"

namespace talvo::platform {

using namespace store_detail;  // NOLINT(google-build-using-namespace): the file's own back end

namespace {

// A column paired with the value bound against it. The column points into a TableInfo, which must
// outlive the Conditions.
struct Bound {
  const ColumnDef* column;
  Value value;
};

// The conditions as SQL over their columns, with the values to bind in order.
class Conditions {
 public:
  // Turns one range on one column into an equality when both bounds are equal, and otherwise into
  // >= and/or <= for the bounds that are given. A range with neither bound adds nothing. For an
  // exact text range each comparison is doubled: from = to = "AB" gives "c" = ? AND "c" = ?
  // COLLATE BINARY, with "AB" bound twice.
  Status Add(const TableInfo& table, const ColumnRange& range) {
    const auto it =
        std::find_if(table.columns.begin(), table.columns.end(),
                     [&](const ColumnDef& c) { return SameName(c.name, range.column); });
    if (it == table.columns.end()) {
      return StoreError(kStoreInvalidColumn, table.name + " has no column " + range.column);
    }
    const ColumnDef* column = &*it;
    const std::string name = Quoted(it->name);
    // Exact matters only for text columns; it is ignored on number columns.
    const bool exact = range.exact && it->type == ColumnType::Text;
    const auto compare = [&](const char* op, const Value& value) {
      Append(name + " " + op + " ?", column, value);
      // The store's order finds the stretch through the index; the byte comparison then
      // keeps only the exact texts in it.
      if (exact) Append(name + " " + op + " ? COLLATE BINARY", column, value);
    };
    if (range.from && range.to && *range.from == *range.to) {
      compare("=", *range.from);
    } else {
      if (range.from) compare(">=", *range.from);
      if (range.to) compare("<=", *range.to);
    }
    return Ok{};
  }

  const std::string& sql() const { return sql_; }
  const std::vector<Bound>& values() const { return values_; }

 private:
  // The first condition opens the WHERE and later ones join with AND. The placeholders are
  // unnumbered "?", so values_ has to stay in the same order as the text.
  void Append(const std::string& condition, const ColumnDef* column, const Value& value) {
    sql_ += (sql_.empty() ? " WHERE " : " AND ") + condition;
    values_.push_back({column, value});
  }

  std::string sql_;
  std::vector<Bound> values_;
};

// A value whose variant does not match the column's type gives kStoreTypeMismatch. Text is bound
// through StoredText at the column's width and copied by SQLite.
Status BindValue(sqlite3* db, sqlite3_stmt* s, int param, const ColumnDef& column,
                 const Value& value) {
  int rc;
  if (column.type == ColumnType::Text) {
    const auto* text = std::get_if<std::string>(&value);
    if (text == nullptr) return StoreError(kStoreTypeMismatch, column.name + " takes a text");
    const std::string_view stored = StoredText(*text, column.width);
    rc = sqlite3_bind_text(s, param, stored.data(), static_cast<int>(stored.size()),
                           SQLITE_TRANSIENT);
  } else {
    const auto* number = std::get_if<std::int32_t>(&value);
    if (number == nullptr) return StoreError(kStoreTypeMismatch, column.name + " takes a number");
    rc = sqlite3_bind_int64(s, param, *number);
  }
  if (rc != SQLITE_OK) return SqliteError(db, rc);
  return Ok{};
}

// Binds the conditions' values from parameter first on; the next free parameter.
Result<int> BindConditions(sqlite3* db, sqlite3_stmt* s, int first, const Conditions& where) {
  // For example, Raise binds `by` at 1 and the conditions from 2, so with three conditions this
  // returns 5, which is where the limit goes.
  for (const Bound& b : where.values()) {
    TALVO_TRY(BindValue(db, s, first++, *b.column, b.value));
  }
  return first;
}

// Whether a condition on the raised column keeps every value it meets, raised by `by`,
// inside the column's width.
bool RaiseStaysInRange(const ColumnDef& column, const std::vector<ColumnRange>& where,
                       std::int32_t by) {
  // The bounds come from the column's width: Int16 or, for any other number column, Int32.
  const std::int64_t lowest = column.type == ColumnType::Int16
                                  ? std::numeric_limits<std::int16_t>::min()
                                  : std::numeric_limits<std::int32_t>::min();
  const std::int64_t highest = column.type == ColumnType::Int16
                                   ? std::numeric_limits<std::int16_t>::max()
                                   : std::numeric_limits<std::int32_t>::max();
  // True only if some range on the raised column has both bounds as numbers and both stay in range
  // after the raise. The sums are done in 64 bits so they cannot overflow. On an Int16 column,
  // 100..32000 raised by 1000 reaches 33000, which gives false and so kStoreOverflow. With no
  // bounded range on the raised column the raise is refused.
  return std::any_of(where.begin(), where.end(), [&](const ColumnRange& range) {
    if (!SameName(range.column, column.name) || !range.from || !range.to) return false;
    const auto* from = std::get_if<std::int32_t>(&*range.from);
    const auto* to = std::get_if<std::int32_t>(&*range.to);
    return from != nullptr && to != nullptr && std::int64_t{*from} + by >= lowest &&
           std::int64_t{*to} + by <= highest;
  });
}

// Used both as a select list and as ORDER BY. The index keys followed by the rowid give a total
// order, and the rowid ends up as the column right after the keys.
std::string KeyList(const TableInfo& table, const IndexInfo& index) {
  std::string list;
  for (const int key : index.keys) list += Quoted(table.columns[key].name) + ", ";
  return list + "rowid";
}

}  // namespace

// Adds `by` to a number column of every record the conditions match through the named index. When
// limit is above 0, only the first limit records in key order are changed, and the keys of the
// last one are reported.
Result<RaiseOutcome> TablesFile::Raise(const RaiseInSet& statement) {
  if (!IsOpen()) return StoreError(kStoreClosed, "the tables file is closed");
  Connection& conn = *connection_;
  auto found = conn.Table(statement.table);
  if (!found) return found.error();
  const auto findIndex = [&](const TableInfo& table) {
    return std::find_if(table.indexes.begin(), table.indexes.end(),
                        [&](const IndexInfo& i) { return SameName(i.name, statement.index); });
  };
  std::shared_ptr<const TableInfo> table = *found;
  if (findIndex(*table) == table->indexes.end()) {
    TALVO_TRY(conn.BeginIfNeeded());
    auto built = TALVO_TRY(conn.BuildOnFirstUse(*table, statement.index));
    if (!built) {
      return StoreError(kStoreIndexNotFound, table->name + "." + statement.index);
    }
    found = conn.Table(statement.table);
    if (!found) return found.error();
    table = *found;
  }
  const IndexInfo& index = *findIndex(*table);

  const auto raised =
      std::find_if(table->columns.begin(), table->columns.end(),
                   [&](const ColumnDef& c) { return SameName(c.name, statement.column); });
  if (raised == table->columns.end() || raised->type == ColumnType::Text) {
    return StoreError(kStoreInvalidColumn,
                      table->name + " has no number column " + statement.column);
  }
  Conditions where;
  for (const ColumnRange& range : statement.where) {
    TALVO_TRY(where.Add(*table, range));
  }
  // This is checked after the conditions, so an unknown column in them is reported before any
  // overflow.
  if (!RaiseStaysInRange(*raised, statement.where, statement.by)) {
    return StoreError(kStoreOverflow, raised->name + " is raised beyond its width");
  }

  const std::string from = " FROM " + Quoted(table->name) + " INDEXED BY " + Quoted(index.sqlName);
  const std::string keys = KeyList(*table, index);
  RaiseOutcome outcome;
  std::optional<std::int64_t> lastRowid;
  // OFFSET limit - 1 finds the limit-th record: with a limit of 3 the offset is 2.
  if (statement.limit > 0) {
    // The last record the limit lets in: the statement then changes the records up to it.
    auto last = Prepare(
        conn.db, "SELECT " + keys + from + where.sql() + " ORDER BY " + keys + " LIMIT 1 OFFSET ?");
    if (!last) return last.error();
    auto next = TALVO_TRY(BindConditions(conn.db, last->get(), 1, where));
    sqlite3_bind_int64(last->get(), next, statement.limit - 1);
    const int rc = sqlite3_step(last->get());
    // If fewer records match than the limit, lastRowid stays empty and the update below covers
    // every match without a LIMIT.
    if (rc == SQLITE_ROW) {
      Record record;
      for (std::size_t k = 0; k < index.keys.size(); ++k) {
        const ColumnDef& column = table->columns[index.keys[k]];
        const int at = static_cast<int>(k);
        if (column.type == ColumnType::Text) {
          const auto* text = reinterpret_cast<const char*>(sqlite3_column_text(last->get(), at));
          std::string value = text != nullptr ? text : "";
          // Text keys are padded with blanks to the column's width, so "AB" in a width of 4
          // becomes "AB  ". A longer value is never shortened.
          value.resize(std::max<std::size_t>(value.size(), column.width), ' ');
          record.Set(k, std::move(value));
        } else {
          record.Set(k, static_cast<std::int32_t>(sqlite3_column_int64(last->get(), at)));
        }
      }
      lastRowid = sqlite3_column_int64(last->get(), static_cast<int>(index.keys.size()));
      outcome.lastKeys = std::move(record);
    } else if (rc != SQLITE_DONE) {
      return SqliteError(conn.db, rc);
    }
  }
  std::string sql = "UPDATE " + Quoted(table->name) + " SET " + Quoted(raised->name) + " = " +
                    Quoted(raised->name) + " + ?";
  // The subquery repeats the same index, conditions and order, so the LIMIT picks the same records
  // the look-up counted. The placeholders run as `by`, then the conditions, then the limit.
  if (lastRowid) {
    sql += " WHERE rowid IN (SELECT rowid" + from + where.sql() + " ORDER BY " + keys + " LIMIT ?)";
  } else {
    sql = "UPDATE " + Quoted(table->name) + " INDEXED BY " + Quoted(index.sqlName) + " SET " +
          Quoted(raised->name) + " = " + Quoted(raised->name) + " + ?" + where.sql();
  }
  TALVO_TRY(conn.BeginIfNeeded());
  auto update = TALVO_TRY(Prepare(conn.db, sql));
  sqlite3_bind_int64(update.get(), 1, statement.by);
  auto next = TALVO_TRY(BindConditions(conn.db, update.get(), 2, where));
  if (lastRowid) sqlite3_bind_int64(update.get(), next, statement.limit);
  const int rc = sqlite3_step(update.get());
  if (rc != SQLITE_DONE) return SqliteError(conn.db, rc);
  // The count is the rows changed by this UPDATE alone.
  outcome.changed = sqlite3_changes64(conn.db);
  return outcome;
}

}  // namespace talvo::platform
