// The table store's cursors: the statements of each order a cursor walks, the record it
// stands on, and its moves, seeks and changes; opening a cursor on a table of a file.
#include <algorithm>
#include <utility>

#include "platform/table_store_sqlite.h"

namespace talvo::platform {

namespace store_detail {

// The statements of one order of a cursor: an index, or storage (rowid) order when
// index is null. Prepared when first needed, kept for the cursor's life.
struct OrderStatements {
  // Points into table->indexes, so it is valid only while `table` holds that TableInfo;
  // OrderBuiltOnFirstUse replaces the table and remakes every order together for this reason.
  const IndexInfo* index = nullptr;
  Stmt first, last, nextSame, nextAfter, prevSame, prevBefore, keyOf;
  // Slot n-1 serves a seek on the first n key values, e.g. a seek with 2 values on a 3-key index
  // uses slot 1; SeekStatement sizes both vectors to the key count on first use.
  std::vector<Stmt> seekEq, seekGe;  // by number of key values - 1
};

// Nowhere after opening or choosing an index without a record; BeforeFirst and AfterLast after
// running off an end; only OnRecord means key and rowid describe a record.
enum class Where { Nowhere, OnRecord, BeforeFirst, AfterLast };

// Everything a TableCursor holds: the connection it shares with its TablesFile, the table's shared
// description, and the cached statements and position of the walk.
struct CursorState {
  std::shared_ptr<Connection> conn;
  std::shared_ptr<const TableInfo> table;
  std::vector<ColumnDef> columns;
  // For a cursor opened on columns "b", "a" of a table (a, b, c) this holds {1, 0}.
  std::vector<int> tableColumns;  // position of each cursor column in the table
  Stmt retrieve, update, insert, remove;
  // InsertRows' statements: the one at i adds 2^i records.
  std::vector<Stmt> insertRows;
  std::vector<OrderStatements> orders;  // one per index of the table, then storage order
  // Points into orders, so whatever clears or resizes orders must set it again, as MakeOrders
  // does.
  OrderStatements* order = nullptr;
  std::string indexName;

  Where where = Where::Nowhere;
  // Read without padding, so a move binds back exactly the text the query returned.
  std::vector<Value> key;  // key values of the record stood on, as stored
  sqlite3_int64 rowid = 0;
  // Kept apart from where: on an empty table MoveFirst and MoveLast set both eof and bof at once.
  bool eof = false;
  bool bof = false;

  sqlite3* db() const { return conn->db; }

  // Stops before the last entry, storage order, whose index is null; names are matched with
  // SameName.
  OrderStatements* FindOrder(std::string_view name) {
    for (std::size_t i = 0; i + 1 < orders.size(); ++i) {
      if (SameName(orders[i].index->name, name)) return &orders[i];
    }
    return nullptr;
  }

  // Orders for every index the table has now, and storage order last; none is chosen.
  void MakeOrders() {
    // Every prepared statement goes with the old orders, so each is prepared again on first use.
    orders.clear();
    orders.resize(table->indexes.size() + 1);
    for (std::size_t i = 0; i < table->indexes.size(); ++i) orders[i].index = &table->indexes[i];
    order = &orders.back();
  }

  // An index the table lacked when the cursor was opened, which its definition builds on
  // first use: built (unless another cursor has built it since) and taken into the
  // cursor's orders, whose statements are prepared afresh. Nothing: there is no such index.
  Result<OrderStatements*> OrderBuiltOnFirstUse(std::string_view name) {
    // Errors propagate; a false result means the definition has no index of that name, and nothing
    // changes.
    auto built = TALVO_TRY(conn->BuildOnFirstUse(*table, name));
    if (!built) return nullptr;
    // The new index appears only in a fresh description of the table.
    auto fresh = TALVO_TRY(conn->Table(table->name));
    // The order followed until now stays, with the same keys, should the new one fail.
    const std::string current = order->index != nullptr ? order->index->name : std::string();
    table = fresh;
    MakeOrders();
    // Storage order needs no search: MakeOrders already chose it.
    if (!current.empty()) {
      if (OrderStatements* same = FindOrder(current)) order = same;
    }
    return FindOrder(name);
  }

  // Storage order has no keys, so its queries rest on rowid alone.
  std::size_t keyCount() const { return order->index ? order->index->keys.size() : 0; }
  const ColumnDef& keyColumn(std::size_t i) const { return table->columns[order->index->keys[i]]; }

  // Each key is followed by ", " so callers append "rowid" last; with " DESC" every key column is
  // made descending.
  std::string KeyList(const char* direction = "") const {
    std::string out;
    for (std::size_t i = 0; i < keyCount(); ++i) {
      out += Quoted(keyColumn(i).name) + direction + ", ";
    }
    return out;
  }

  // INDEXED BY makes the query use the chosen index; a statement naming an index the file lacks
  // fails to prepare.
  std::string From() const {
    std::string out = " FROM " + Quoted(table->name);
    if (order->index) out += " INDEXED BY " + Quoted(order->index->sqlName);
    return out;
  }

  // "(k1, ..., kn) op (?1, ..., ?n)", or "k1 op ?1" for one key.
  std::string KeyCompare(std::size_t n, const char* op) const {
    // For n = 2 and ">" the text is (k1, k2) > (?1, ?2), compared as row values: first by k1, then
    // by k2.
    if (n == 1) return Quoted(keyColumn(0).name) + " " + op + " ?1";
    std::string left = "(", right = "(";
    for (std::size_t i = 0; i < n; ++i) {
      left += (i ? ", " : "") + Quoted(keyColumn(i).name);
      right += (i ? ", ?" : "?") + std::to_string(i + 1);
    }
    return left + ") " + op + " " + right + ")";
  }

  // For n = 0 this is empty, which is why callers add the AND only when there are keys.
  std::string KeysEqual(std::size_t n) const {
    std::string out;
    for (std::size_t i = 0; i < n; ++i) {
      out += (i ? " AND " : "") + Quoted(keyColumn(i).name) + " = ?" + std::to_string(i + 1);
    }
    return out;
  }

  template <typename MakeSql>
  Result<sqlite3_stmt*> Cached(Stmt& slot, const MakeSql& sql) {
    // The text is built only when the slot is empty; the returned pointer is owned by the slot and
    // stays valid while the order lives.
    if (!slot) {
      auto s = TALVO_TRY(Prepare(db(), sql()));
      slot = std::move(s);
    }
    return slot.get();
  }

  enum class Query { First, Last, NextSame, NextAfter, PrevSame, PrevBefore, KeyOf };

  // rowid ends each ordering, so records sharing a key are walked in rowid order and the order is
  // total. Keys bind to ?1..?m, rowid to ?m+1. With keys (5,r3), (5,r7), (6,r2): from (5,r3)
  // NextSame finds r7; from (5,r7) it finds none and NextAfter finds (6,r2).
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
          // With no keys this is simply the next rowid, the whole walk of storage order.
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
          // No INDEXED BY: the record is found by rowid, and only its keys in the current order
          // are read.
          return "SELECT " + KeyList() + "rowid FROM " + Quoted(table->name) +
                 " WHERE rowid = " + rowidParam();
        });
    }
    // Reached only for a value outside the enumeration.
    return StoreError(kStoreInternalError);
  }

  // n runs from 1 to the key count. For 2 of 3 keys, equal finds the first record whose first two
  // keys match; otherwise the first record whose first two keys are at or after the values, in
  // index order.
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

  // Text is copied by byte count, so a zero byte inside stays; a null column gives empty text.
  // padded resizes to the column width, e.g. "ab" in a width of 5 becomes "ab   ", and longer text
  // is cut to the width.
  Value ReadValue(sqlite3_stmt* s, int col, const ColumnDef& column, bool padded) {
    if (column.type != ColumnType::Text) {
      const sqlite3_int64 v = sqlite3_column_int64(s, col);
      // Goes through a 16-bit integer, so only the low 16 bits of the stored number are kept.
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
    // Read before the reset below, which ends access to the row's columns.
    rowid = sqlite3_column_int64(s, static_cast<int>(m));
    // The old key may still be bound to this statement; let go of it before it goes.
    sqlite3_reset(s);
    key = std::move(values);
    where = Where::OnRecord;
    eof = bof = false;
    return true;
  }

  // A found record was already stood on by StandOn; only a miss changes the position here.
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

  // The rowid goes to parameter m+1, the one rowidParam names in the query text.
  Result<bool> Run(Query q, bool bindKey, bool bindRowid) {
    auto s = TALVO_TRY(MoveStatement(q));
    if (bindKey) {
      TALVO_TRY(BindKey(s, key));
    }
    if (bindRowid) sqlite3_bind_int64(s, static_cast<int>(keyCount()) + 1, rowid);
    return StandOn(s);
  }

  // First the records with the same key and a larger rowid, then the smallest greater key. With no
  // keys the first query already walks all of storage order, and KeyCompare has no columns to
  // build from.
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
    auto found = TALVO_TRY(Run(Query::KeyOf, false, true));
    if (!found) where = Where::Nowhere;
    return Ok{};
  }

  // Only the count is checked here; each value's kind is checked as it is bound.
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

using namespace store_detail;  // NOLINT(google-build-using-namespace): the file's own back end

// ---------------------------------------------------------------------------------------

namespace {

// A static so that columns() can return a reference for a cursor with no state.
const std::vector<ColumnDef>& NoColumns() {
  static const std::vector<ColumnDef> kNone;
  return kNone;
}

}  // namespace

TableCursor::TableCursor(std::unique_ptr<CursorState> state) : state_(std::move(state)) {}
TableCursor::TableCursor(TableCursor&&) noexcept = default;
// Closes this cursor, committing through its connection, before it takes the other's state.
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

// False for a moved-from or closed cursor, and for one whose connection is no longer open.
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

// An empty name chooses storage order; an unknown name is looked for among the indexes built on
// first use. On an error or an unknown index the cursor keeps its order and position.
Status TableCursor::SetIndex(std::string_view indexName) {
  TALVO_CURSOR_OPEN();
  CursorState& s = *state_;
  OrderStatements* chosen = nullptr;
  if (indexName.empty()) {
    chosen = &s.orders.back();
  } else {
    chosen = s.FindOrder(indexName);
    if (chosen == nullptr) {
      auto built = TALVO_TRY(s.OrderBuiltOnFirstUse(indexName));
      chosen = built;
    }
  }
  if (chosen == nullptr) {
    return StoreError(kStoreIndexNotFound, s.table->name + "." + std::string(indexName));
  }
  // Set before Reposition, which reads the record's key in the new order.
  s.order = chosen;
  // Kept as given, not as the index's stored name.
  s.indexName = std::string(indexName);
  if (s.where == Where::OnRecord) return s.Reposition();
  // Without a record the walk starts over: the next MoveNext goes to the first record.
  s.where = Where::Nowhere;
  s.eof = s.bof = false;
  return Ok{};
}

const std::string& TableCursor::CurrentIndexName() const {
  return state_ ? state_->indexName : NoName();
}

Status TableCursor::MoveFirst() {
  TALVO_CURSOR_OPEN();
  auto found = TALVO_TRY(state_->Run(CursorState::Query::First, false, false));
  if (!found) {
    // An empty table: both flags set, and a MoveNext afterwards stays at the end.
    state_->where = Where::AfterLast;
    state_->eof = state_->bof = true;
  }
  return Ok{};
}

Status TableCursor::MoveLast() {
  TALVO_CURSOR_OPEN();
  auto found = TALVO_TRY(state_->Run(CursorState::Query::Last, false, false));
  if (!found) {
    state_->where = Where::BeforeFirst;
    state_->eof = state_->bof = true;
  }
  return Ok{};
}

// From Nowhere or BeforeFirst this goes to the first record; past the end it only sets eof again.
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
  auto found = TALVO_TRY(s.NextFromPosition());
  return s.AtEnd(found);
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
  auto found = TALVO_TRY(s.PreviousFromPosition());
  return s.AtStart(found);
}

namespace {

// A key may hold fewer values than the index has keys; they match its leading columns. An empty
// key goes to the first record, and a miss leaves the cursor AfterLast with eof set.
Status Seek(CursorState& s, const std::vector<Value>& key, bool equal) {
  if (s.order->index == nullptr) {
    return StoreError(kStoreIndexNotFound, "no index chosen for " + s.table->name);
  }
  if (key.size() > s.keyCount()) {
    return StoreError(kStoreTypeMismatch, std::to_string(key.size()) + " key values for " +
                                              std::to_string(s.keyCount()) + " key columns");
  }
  if (key.empty()) {
    auto found = TALVO_TRY(s.Run(CursorState::Query::First, false, false));
    return s.AtEnd(found);
  }
  auto stmt = TALVO_TRY(s.SeekStatement(key.size(), equal));
  if (Status st = s.BindKey(stmt, key); !st) {
    // Clears whatever partial binding and state the cached statement was left with.
    sqlite3_reset(stmt);
    return st;
  }
  auto found = TALVO_TRY(s.StandOn(stmt));
  return s.AtEnd(found);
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

// Reads the record by rowid, so it sees the current values even when the cursor's key is out of
// date; text comes back padded to its column width.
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
  // Another cursor or statement deleted the record; the cursor's position stays as it was.
  if (rc == SQLITE_DONE) return StoreError(kStoreNoCurrentRecord, "the record was deleted");
  if (rc != SQLITE_ROW) return SqliteError(s.db(), rc);
  std::vector<Value> values;
  values.reserve(s.columns.size());
  for (std::size_t i = 0; i < s.columns.size(); ++i) {
    values.push_back(s.ReadValue(*stmt, static_cast<int>(i), s.columns[i], true));
  }
  return Record(std::move(values));
}

// Binds the record to ?1..?n and the rowid to ?n+1, then opens a transaction if none is open and
// steps. The cursor then reads the record's new key, so the next move goes on from where the
// update placed the record.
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
  // No row changed: nothing has the rowid stood on any more.
  if (sqlite3_changes(s.db()) == 0) {
    return StoreError(kStoreNoCurrentRecord, "the record was deleted");
  }
  return s.Reposition();
}

// The position does not change: the new record is not stood on. Table columns the cursor lacks get
// their SQL default.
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

namespace {

// The most records one statement of InsertRows adds: 32 records of a few dozen columns
// stay far below the store's limit of parameters of a statement.
constexpr std::size_t kRowsPerStatementLog2 = 5;

}  // namespace

// Records go in groups of 2^k rows, each from its own cached statement, largest first: 45 records
// take groups of 32, 8, 4 and 1. Record sizes are all checked before anything is written, but a
// value refused in a later group leaves earlier groups inserted.
Status TableCursor::InsertRows(std::span<const Record* const> records) {
  TALVO_CURSOR_OPEN();
  CursorState& s = *state_;
  for (const Record* record : records) {
    if (Status st = s.CheckRecord(*record); !st) return st;
  }
  // One slot for each group size, 2^0 to 2^5.
  if (s.insertRows.size() <= kRowsPerStatementLog2) s.insertRows.resize(kRowsPerStatementLog2 + 1);
  const std::size_t width = s.columns.size();
  std::size_t done = 0;
  while (done < records.size()) {
    // The largest group the statements have that the records left fill.
    std::size_t log2 = kRowsPerStatementLog2;
    while ((std::size_t{1} << log2) > records.size() - done) --log2;
    const std::size_t rows = std::size_t{1} << log2;
    auto stmt = s.Cached(s.insertRows[log2], [&] {
      std::string names;
      for (std::size_t i = 0; i < width; ++i) names += (i ? ", " : "") + Quoted(s.columns[i].name);
      std::string sql = "INSERT INTO " + Quoted(s.table->name) + " (" + names + ") VALUES ";
      for (std::size_t row = 0; row < rows; ++row) {
        sql += row ? ", (" : "(";
        for (std::size_t i = 0; i < width; ++i) {
          // Row r, column i binds ?(r*width+i+1): with 3 columns, row 2 column 1 is ?8.
          sql += (i ? ", ?" : "?") + std::to_string(row * width + i + 1);
        }
        sql += ")";
      }
      return sql;
    });
    if (!stmt) return stmt.error();
    for (std::size_t row = 0; row < rows; ++row) {
      const Record& record = *records[done + row];
      for (std::size_t i = 0; i < width; ++i) {
        const int param = static_cast<int>(row * width + i + 1);
        if (Status st = s.Bind(*stmt, param, s.columns[i], record[i]); !st) {
          sqlite3_reset(*stmt);
          return st;
        }
      }
    }
    if (Status st = s.conn->BeginIfNeeded(); !st) {
      sqlite3_reset(*stmt);
      return st;
    }
    if (Status st = s.StepChange(*stmt); !st) return st;
    done += rows;
  }
  return Ok{};
}

// The deleted record's key and rowid stay in the state; NextFromPosition goes from them to the
// record after it, or leaves the cursor AfterLast.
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
  auto found = TALVO_TRY(s.NextFromPosition());
  return s.AtEnd(found);
}

// Commits through the shared connection, and frees the state even when the commit fails, returning
// that failure.
Status TableCursor::Close() {
  if (!state_) return Ok{};
  Status status = Ok{};
  if (state_->conn->open()) status = state_->conn->Commit();
  state_.reset();
  return status;
}

#undef TALVO_CURSOR_OPEN

// An empty column list takes every table column in table order; otherwise the given columns in the
// given order, matched with SameName. The cursor starts in storage order with no record, so its
// first MoveNext goes to the lowest rowid.
Result<TableCursor> TablesFile::OpenTable(std::string_view table,
                                          const std::vector<std::string>& columns) {
  if (!IsOpen()) return StoreError(kStoreClosed, "the tables file is closed");
  auto info = TALVO_TRY(connection_->Table(table));
  auto state = std::make_unique<CursorState>();
  state->conn = connection_;
  state->table = info;
  const TableInfo& t = *info;
  if (columns.empty()) {
    state->columns = t.columns;
    for (std::size_t i = 0; i < t.columns.size(); ++i)
      state->tableColumns.push_back(static_cast<int>(i));
  }
  for (const std::string& name : columns) {
    auto it = std::find_if(t.columns.begin(), t.columns.end(),
                           [&](const ColumnDef& c) { return SameName(c.name, name); });
    // An unknown column fails before any cursor exists.
    if (it == t.columns.end())
      return StoreError(kStoreInvalidColumn, t.name + " has no column " + name);
    state->columns.push_back(*it);
    state->tableColumns.push_back(static_cast<int>(it - t.columns.begin()));
  }
  state->MakeOrders();
  return TableCursor(std::move(state));
}

}  // namespace talvo::platform
