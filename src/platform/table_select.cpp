// Reading a large set of records in one statement through a read-only connection.
#include "platform/table_select.h"

#include <sqlite3.h>

#include <memory>

#include "platform/table_store_sqlite.h"

namespace talvo::platform {

using namespace store_detail;  // NOLINT(google-build-using-namespace): the store's back end

namespace {

// The handle is closed on every return path, the error returns included.
struct DatabaseCloser {
  void operator()(sqlite3* db) const { sqlite3_close_v2(db); }
};

std::string List(const std::vector<std::string>& names) {
  std::string list;
  // Joins the quoted names with ", ", e.g. two columns give one "A", "B" list.
  for (const std::string& name : names) list += (list.empty() ? "" : ", ") + Quoted(name);
  return list;
}

}  // namespace

Status SelectCommitted(const TablesFile& file, const SelectSet& statement,
                       const std::function<void(const Record&)>& each) {
  if (statement.columns.empty()) return StoreError(kStoreInvalidColumn, "no column to read");
  auto opened = TALVO_TRY(OpenDatabase(file.path(), SQLITE_OPEN_READONLY));
  const std::unique_ptr<sqlite3, DatabaseCloser> db(opened);
  std::string sql = "SELECT " + List(statement.columns) + " FROM " + Quoted(statement.table);
  std::vector<std::int64_t> values;
  for (const ColumnRange& range : statement.where) {
    // Each range gives up to two conditions, from as ">= ?" and to as "<= ?"; an absent end adds
    // none. From 5 alone gives WHERE "col" >= ? with values {5}.
    for (const auto& [end, op] : {std::pair{&range.from, " >= ?"}, std::pair{&range.to, " <= ?"}}) {
      if (!*end) continue;
      // A bound holding anything but a 32-bit number is refused before any SQL runs.
      const auto* number = std::get_if<std::int32_t>(&**end);
      if (number == nullptr) {
        return StoreError(kStoreTypeMismatch, range.column + " is compared as a number only");
      }
      sql += (values.empty() ? " WHERE " : " AND ") + Quoted(range.column) + op;
      values.push_back(*number);
    }
  }
  if (!statement.orderBy.empty()) sql += " ORDER BY " + List(statement.orderBy);
  auto select = Prepare(db.get(), sql);
  if (!select) {
    // The store's words for what the statement names and the file lacks.
    const std::string message = sqlite3_errmsg(db.get());
    // Preparing fails on a missing table or column; SQLite's message text is matched to give the
    // store's own numbers.
    if (message.find("no such table") != std::string::npos) {
      return StoreError(kStoreTableNotFound, statement.table);
    }
    if (message.find("no such column") != std::string::npos) {
      return StoreError(kStoreInvalidColumn, message);
    }
    return select.error();
  }
  // Placeholders are numbered from 1 in the order the values were pushed, matching their order in
  // the text.
  for (std::size_t i = 0; i < values.size(); ++i) {
    sqlite3_bind_int64(select->get(), static_cast<int>(i) + 1, values[i]);
  }
  // One record is refilled for each row, every column of the statement being set before each is
  // called.
  Record record;
  for (;;) {
    const int rc = sqlite3_step(select->get());
    if (rc == SQLITE_DONE) return Ok{};
    // Any step result other than a row or the end stops the reading as a store error.
    if (rc != SQLITE_ROW) return SqliteError(db.get(), rc);
    for (std::size_t k = 0; k < statement.columns.size(); ++k) {
      const int at = static_cast<int>(k);
      // Text loses trailing blanks ("Bob  " becomes "Bob"); any other value is read as a 64-bit
      // integer and narrowed to 32 bits.
      if (sqlite3_column_type(select->get(), at) == SQLITE_TEXT) {
        const auto* text = reinterpret_cast<const char*>(sqlite3_column_text(select->get(), at));
        std::string value = text != nullptr ? text : "";
        while (!value.empty() && value.back() == ' ') value.pop_back();
        record.Set(k, std::move(value));
      } else {
        record.Set(k, static_cast<std::int32_t>(sqlite3_column_int64(select->get(), at)));
      }
    }
    each(record);
  }
}

}  // namespace talvo::platform
