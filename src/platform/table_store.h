// The table store: files of named tables with fixed-width typed columns and named
// indexes, walked through cursors that follow one index at a time. A tables file (".HDR")
// is one SQLite database; the message base and the staging base are built on top of it.
#pragma once

#include <cstdint>
#include <initializer_list>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "platform/result.h"

namespace talvo::platform {

// Error numbers of the table store (Error::code of its errors). They are stable: the user
// sees them in the "Error Number" report, so a number never changes its meaning. Failed
// file operations and malformed files of the base are shown with these numbers too
// (ErrorNumber in platform/result.h).
//
//   Number  Meaning
//    6      Overflow: a 16-bit column given a value outside -32768..32767
//    7      Out of memory
//   13      Type mismatch: a record or key whose length or kinds of values do not fit
//           the cursor's column list or index
//   51      Internal error (the store was misused; a fault of the program)
//   52      Bad file name or number: the tables file or cursor was closed
//   53      File not found: the tables file does not exist
//   57      Device I/O error
//   61      Disk full
//   70      Permission denied: the file is read-only or held by another program
//   75      Path/File access error: the file cannot be created or opened
//   81      Invalid name: a table, column or index name that is not letters, digits
//           and "_" starting with a letter, or a bad column width
//   82      Table not found
//   83      Index not found (or no index chosen for a seek)
//   84      Invalid column: a column the table does not have, or of another type
//   85      No current record
//   86      Duplicate value for unique index
//   88      Database needs repair: the file is damaged; run the repair program
inline constexpr int kStoreOverflow = 6;
inline constexpr int kStoreOutOfMemory = 7;
inline constexpr int kStoreTypeMismatch = 13;
inline constexpr int kStoreInternalError = 51;
inline constexpr int kStoreClosed = 52;
inline constexpr int kStoreFileNotFound = 53;
inline constexpr int kStoreIoError = 57;
inline constexpr int kStoreDiskFull = 61;
inline constexpr int kStorePermissionDenied = 70;
inline constexpr int kStoreAccessError = 75;
inline constexpr int kStoreInvalidName = 81;
inline constexpr int kStoreTableNotFound = 82;
inline constexpr int kStoreIndexNotFound = 83;
inline constexpr int kStoreInvalidColumn = 84;
inline constexpr int kStoreNoCurrentRecord = 85;
inline constexpr int kStoreDuplicateKey = 86;
inline constexpr int kStoreNeedsRepair = 88;
// A tables file from outside whose schema is not exactly the one asked for.
inline constexpr int kStoreForeignSchema = 89;

// Whether an error is the store's "needs repair": the file is damaged and goes to its repair.
inline bool NeedsRepair(const Error& error) {
  return error.kind == ErrorKind::Store && error.code == kStoreNeedsRepair;
}

// The store's order of texts: ASCII letters compare without regard to case, every other
// byte (CP437) by its value, and trailing blanks do not count: the shorter text is
// compared as if padded with blanks, so a blank 8-character field equals "". Text keys
// of every index follow this order. Returns -1, 0 or 1.
int CompareTexts(std::string_view a, std::string_view b);

enum class ColumnType { Int16, Int32, Text };

// A column of a table. Text columns are fixed-width: a text longer than width is cut
// when stored, and a text read back is always width characters, padded with blanks.
struct ColumnDef {
  std::string name;
  ColumnType type = ColumnType::Int32;
  int width = 0;  // Text only: 1..32767 characters

  static ColumnDef Int16(std::string name) { return {std::move(name), ColumnType::Int16, 0}; }
  static ColumnDef Int32(std::string name) { return {std::move(name), ColumnType::Int32, 0}; }
  static ColumnDef Text(std::string name, int width) {
    return {std::move(name), ColumnType::Text, width};
  }
  bool operator==(const ColumnDef&) const = default;
};

enum class Uniqueness { Duplicates, Unique };

// When an index is built. WithTable: Create makes it with its table, and every file must
// have it. OnFirstUse: a file may lack it, and the first SetIndex that asks for it builds
// it over the records the table holds by then (one sort of the table); until then inserts
// need not keep it, which makes a file that is filled once and read in few orders (a
// scratch file) much quicker to fill.
enum class IndexBuild { WithTable, OnFirstUse };

// A named index: records ordered by the key columns in turn, then by the order in which
// they were stored (the row id), so equal keys keep a stable order.
struct IndexDef {
  std::string name;
  std::vector<std::string> columns;
  Uniqueness unique = Uniqueness::Duplicates;
  IndexBuild build = IndexBuild::WithTable;
};

struct TableDef {
  std::string name;
  std::vector<ColumnDef> columns;
  std::vector<IndexDef> indexes;
};

// One value of a record or key: 16-bit and 32-bit columns take the integer, text
// columns the string.
using Value = std::variant<std::int32_t, std::string>;

// A record as exchanged with a cursor: the values of the cursor's columns, in the order
// of its column list.
class Record {
 public:
  Record() = default;
  Record(std::initializer_list<Value> values) : values_(values) {}
  explicit Record(std::vector<Value> values) : values_(std::move(values)) {}

  std::size_t size() const { return values_.size(); }
  Value& operator[](std::size_t i) { return values_[i]; }
  const Value& operator[](std::size_t i) const { return values_[i]; }

  // Typed reads by position. A position past the end, or a value of the other kind,
  // reads as 0 or "".
  std::int32_t Int(std::size_t i) const;
  const std::string& Text(std::size_t i) const;

  // Sets the value at position i, growing the record when it is shorter.
  void Set(std::size_t i, Value value);

  const std::vector<Value>& values() const { return values_; }
  bool operator==(const Record&) const = default;

 private:
  std::vector<Value> values_;
};

namespace store_detail {
struct Connection;
struct CursorState;
}  // namespace store_detail

// An open table of a tables file with a current record, following one index at a time.
//
// Position: after a successful move or seek the cursor stands on a record (Eof and Bof
// both false). Moving past the last record makes Eof true and leaves the cursor after
// the end, from where MovePrevious goes to the last record; moving before the first
// makes Bof true, from where MoveNext goes to the first. On an empty table MoveFirst and
// MoveLast make both true. A seek without a match makes Eof true (the cursor stands after
// the end). Before the first move or seek there is no current record.
//
// Moves remember the key of the record they stand on, not the record itself: a move
// after the record was changed or deleted (through this cursor or another) continues
// from the remembered key in the index order. Every move and seek is a look-up in the
// index (logarithmic in the size of the table), never a scan.
class TableCursor {
 public:
  TableCursor(TableCursor&&) noexcept;
  TableCursor& operator=(TableCursor&&) noexcept;
  ~TableCursor();  // Close()

  // The columns of the record, in list order, with their types.
  const std::vector<ColumnDef>& columns() const;
  // Position of a column in the record (name compared without regard to case), or
  // nothing when the cursor's list does not have it.
  std::optional<std::size_t> Position(std::string_view column) const;

  // Later moves and seeks follow the named index (found without regard to case). The
  // current record stays current, now placed in the new order. The cursor starts on
  // no index, in which case moves go in storage order and seeks are refused. An index
  // the file's definition builds on first use is built here when the file lacks it (it
  // joins the changes not yet checkpointed, or is written at once when there are none);
  // when that fails the error is returned and the cursor keeps its order and place.
  Status SetIndex(std::string_view indexName);
  // The name given to the last SetIndex, as given; "" before any.
  const std::string& CurrentIndexName() const;

  Status MoveFirst();
  Status MoveLast();
  Status MoveNext();
  Status MovePrevious();

  // Key values in the index's column order, one value per column or fewer: fewer
  // values match on the leading columns only. SeekEq stands on the first record (in
  // index order) whose leading keys equal the values, else Eof is true; SeekGe on the
  // first record whose leading keys are greater or equal, else Eof is true. Texts
  // compare as CompareTexts does.
  Status SeekEq(const std::vector<Value>& key);
  Status SeekGe(const std::vector<Value>& key);

  bool Eof() const;
  bool Bof() const;

  // The current record as it is in the file now.
  Result<Record> Retrieve();
  // Rewrites the current record with the values of the cursor's columns (columns the
  // list leaves out keep their values). The cursor then stands on the record at its new
  // key, so a walk over one key group ends when the update moved the record out of it.
  Status Update(const Record& record);
  // Adds a record; columns the list leaves out are 0 or blank. The current record and
  // position do not change.
  Status Insert(const Record& record);
  // Adds the records in their order, as Insert does each, several with one statement: for
  // a writer that adds many records at once, which costs less than one Insert each. When
  // an error is returned, some of the records may have been added.
  Status InsertRows(std::span<const Record* const> records);
  // Removes the current record; the next one in index order becomes current, or Eof is
  // true when there is none.
  Status Delete();

  // Writes pending changes of the whole file (see TablesFile::Checkpoint) and releases
  // the cursor; later calls fail with kStoreClosed. Calling it again does nothing.
  Status Close();
  bool IsOpen() const;

 private:
  friend class TablesFile;
  explicit TableCursor(std::unique_ptr<store_detail::CursorState> state);
  std::unique_ptr<store_detail::CursorState> state_;
};

// A read of every record of one key group of a table, in the order of an index, that the
// store runs as one statement: a caller that looks at each record of a large group once
// (a filter over a whole conference) pays a step of the statement per record instead of a
// look-up in the index per move. The scan reads the file as it was when it began; it is
// meant to be run to its end (or dropped) before the program goes on changing the file.
class TableScan {
 public:
  TableScan(TableScan&&) noexcept;
  TableScan& operator=(TableScan&&) noexcept;
  ~TableScan();

  // Steps to the next record of the group: false after the last one.
  Result<bool> Next();
  // The values of the record stepped to, by position in the scan's column list: a number,
  // or a text without the blanks that pad it (valid until the next step). A position past
  // the list, or a value of the other kind, reads as 0 or "".
  std::int32_t Int(std::size_t i) const;
  std::string_view Text(std::size_t i) const;
  // The row id of the record stepped to (the order of storing).
  std::int64_t RowId() const;

 private:
  friend class TablesFile;
  struct State;
  explicit TableScan(std::unique_ptr<State> state);
  std::unique_ptr<State> state_;
};

// Whether opening a tables file reads it through to find damage first (cost: one pass
// over the file) or leaves that to the first operation that meets it.
//   Quick: always.
//   None: never.
//   AfterUncleanEnd: only when the file's last opening of this kind did not end in a clean
//     close: the opening leaves a marker beside the file (path + kOpenMarkerSuffix) that
//     only a clean close removes, so a marker found, or a write-ahead log left behind,
//     means a crash, a kill or a failed close. A file closed cleanly opens without the pass;
//     damage met later by any operation is still kStoreNeedsRepair.
enum class OpenCheck { Quick, None, AfterUncleanEnd };
inline constexpr std::string_view kOpenMarkerSuffix = "-open";

// How the commits of a tables file reach the disk. Full: as TablesFile describes. Scratch:
// for a file that is built again from its source whenever it is in doubt; commits do not
// wait for the disk, so a crash of the program still loses nothing committed, but a crash
// of the whole system may lose or damage the file. Building: for a file built beside the
// one it is to replace (or aside under a name of its own) and put in its place once it is
// whole; no log is kept, nothing waits for the disk and the connection keeps the file to
// itself, so a failure or a crash of the program at any moment leaves a file that is only
// fit to be removed (RemoveTablesFile), while the file it was to replace is untouched.
enum class Durability { Full, Scratch, Building };

// A condition of a statement over a set of records: the column's value lies between from
// and to, both included; an end left out is open. Texts compare in the store's order, or
// byte for byte (letter case counting) when exact is set.
struct ColumnRange {
  std::string column;
  std::optional<Value> from;
  std::optional<Value> to;
  bool exact = false;

  static ColumnRange Equal(std::string column, const Value& value, bool exact = false) {
    return {std::move(column), value, value, exact};
  }
  static ColumnRange Between(std::string column, const Value& from, const Value& to) {
    return {std::move(column), from, to, false};
  }
  static ColumnRange AtLeast(std::string column, const Value& from) {
    return {std::move(column), from, std::nullopt, false};
  }
};

// A statement that raises a number column of every record of a table meeting all the
// conditions, taken in the order of an index (its keys, then the order of storing): at
// most limit records, the first in that order (0: every one). The column is raised only
// when a condition on that very column bounds it so that no value leaves the column's width.
struct RaiseInSet {
  std::string table;
  std::string index;
  std::vector<ColumnRange> where;
  std::string column;
  std::int32_t by = 0;
  std::int64_t limit = 0;
};

struct RaiseOutcome {
  std::int64_t changed = 0;
  // When the limit stopped the statement short of the set's end (or exactly at it): the
  // index keys of the last record raised, as they were before. Empty: the set was done.
  std::optional<Record> lastKeys;
};

// The row ids a row scan reads (see TablesFile::ScanRows).
struct RowSpan {
  std::int64_t first = 1;
  std::int64_t last = INT64_MAX;
  bool downwards = false;
};

// One open tables file. Open every table of a file through the same TablesFile: changes
// through its cursors share one transaction, which begins with the first change and is
// committed by Checkpoint, by closing a cursor and by closing the file. A second
// TablesFile on the same path is a separate connection whose writes wait (and then fail
// with kStorePermissionDenied) while the first has changes not yet checkpointed.
//
// Durability: the file is kept in write-ahead-log mode with full synchronisation, so a
// checkpoint is on disk when it returns, and a crash or kill at any moment loses at most
// the changes since the last checkpoint and never leaves the tables inconsistent. While
// the file is open (or after a crash) it has two companions, path + "-wal" and
// path + "-shm"; a clean close folds them back into the file and removes them.
class TablesFile {
 public:
  // Creates a tables file holding the given tables and indexes, empty (indexes built on
  // first use are left out). An existing file at path (and its companions) is replaced.
  static Result<TablesFile> Create(const std::string& path, const std::vector<TableDef>& schema);
  // Opens an existing tables file and checks that every expected table has the expected
  // columns (kStoreTableNotFound, kStoreInvalidColumn) and indexes (kStoreIndexNotFound,
  // also for an index with other key columns; an index built on first use may be
  // missing). A damaged file is kStoreNeedsRepair; a missing one kStoreFileNotFound.
  static Result<TablesFile> Open(const std::string& path, const std::vector<TableDef>& expected,
                                 OpenCheck check = OpenCheck::Quick);
  // Opens a tables file that came from outside (a packet may carry one) without trusting
  // anything in it: its schema is read with triggers, views and untrusted functions off,
  // and it is accepted only when it holds exactly the tables and indexes of schema, as
  // Create makes them, and nothing else (no triggers, no views, no other objects). Of the
  // indexes built on first use it may hold any, each exactly as SetIndex builds it. A
  // file of any other shape is kStoreForeignSchema.
  static Result<TablesFile> OpenForeign(const std::string& path,
                                        const std::vector<TableDef>& schema);

  TablesFile(TablesFile&&) noexcept;
  TablesFile& operator=(TablesFile&&) noexcept;
  ~TablesFile();  // Close()

  // A cursor on a table with the named columns (names compared without regard to case;
  // types come from the file), which may be a subset of the table's columns in another
  // order. An empty list means all columns in the table's order.
  Result<TableCursor> OpenTable(std::string_view table,
                                const std::vector<std::string>& columns = {});

  // Adds a table, with its indexes, that a file made before the table existed lacks; a
  // file that has a table of that name is left as it is. The table joins the changes
  // not yet checkpointed, so it is created together with the first records put into it.
  Status AddTableIfMissing(const TableDef& table);
  // Adds to a table of the file the columns of its definition that a file made before
  // them lacks, after the columns it has; every record holds 0 or blanks in them. Columns
  // the table has are left as they are. Like a table added, the columns join the changes
  // not yet checkpointed.
  Status AddColumnsIfMissing(const TableDef& table);

  // Builds the indexes of a table's definition that the file lacks (a file made before
  // them), each from the records the table holds; an index of the same name with other
  // key columns is kStoreIndexNotFound. Like a table added, the indexes join the changes
  // not yet checkpointed.
  Status AddIndexesIfMissing(const TableDef& table);

  // Drops the named indexes of a table that the file has (names compared without regard
  // to case); the records stay. For a large batch of inserts, after which
  // AddIndexesIfMissing builds them again from the records at once, which costs less than
  // keeping them up record by record. Cursors following a dropped index fail until it is
  // back. Like a table added, the change joins those not yet checkpointed.
  Status DropIndexes(std::string_view table, const std::vector<std::string>& names);

  // Runs one statement over a set of records (see RaiseInSet) inside the changes not yet
  // checkpointed: the records are found through the index and changed by the store in
  // one step, not fetched one by one. Cursors standing on a record changed go on from
  // the key they remember, as after any change. Errors: an unknown table, column or index
  // (kStoreTableNotFound, kStoreInvalidColumn, kStoreIndexNotFound), a value of the wrong
  // kind (kStoreTypeMismatch), a 16-bit column not bounded as asked (kStoreOverflow).
  Result<RaiseOutcome> Raise(const RaiseInSet& statement);

  // A scan of the records of a table whose leading keys in the named index equal group
  // (one value per leading key column, as a seek takes them), in the index's order and
  // then the order of storing, handing on the named columns. An index the definition
  // builds on first use is built here when the file lacks it. Errors: an unknown table,
  // index or column, a group value of the wrong kind or with more values than keys.
  Result<TableScan> Scan(std::string_view table, std::string_view index,
                         const std::vector<Value>& group, const std::vector<std::string>& columns);

  // A scan of the records of a table by row id, the order in which they were stored: the
  // rows from first to last (both included), upwards or downwards. SQLite gives a new
  // record the row id after the highest one, so the records stored after a known one are
  // those above its row id while it is there.
  Result<TableScan> ScanRows(std::string_view table, const RowSpan& span,
                             const std::vector<std::string>& columns);
  // A scan of the records with the given row ids, in the order of the list; ids of no
  // record are passed over.
  Result<TableScan> ScanRowIds(std::string_view table, const std::vector<std::int64_t>& rowIds,
                               const std::vector<std::string>& columns);
  // How many records of a table have row ids in the span.
  Result<std::int64_t> CountRecords(std::string_view table, const RowSpan& span = {});

  // Makes every change made so far through any cursor of this file durable.
  Status Checkpoint();
  // Writes a copy of the file as its changes stand now (those not yet checkpointed
  // included) to path, replacing any tables file there: the start of a file that is built
  // beside this one and put in its place later. The copy has no log and is not synced.
  Status CopyTo(const std::string& path);
  // How this connection's later commits reach the disk; every opening starts with Full.
  Status SetDurability(Durability durability);
  // Checkpoints and closes the file; cursors still open on it fail with kStoreClosed
  // from then on. Calling it again does nothing.
  Status Close();
  bool IsOpen() const;
  const std::string& path() const;

 private:
  explicit TablesFile(std::shared_ptr<store_detail::Connection> connection);
  std::shared_ptr<store_detail::Connection> connection_;
};

// Puts a tables file built beside another (closed, made with Durability::Building) in the
// other's place, in the order that keeps a crash at any moment harmless: the built file is
// synced to the disk, the log of the file at target (which this program must have closed)
// is folded into it and removed, the built file takes target's name in one step, and the
// directory is synced. Until that step the file at target is whole as it was; from it on,
// the built file is. On an error before the step, nothing was replaced.
Status PutInPlace(const std::string& built, const std::string& target);

// Removes a tables file with its log, shared-memory, journal and opening-marker files: a
// file left half-built by a run that ended early.
void RemoveTablesFile(const std::string& path);

// The repair of a damaged tables file, the work of the repair program "isamrepr path":
// every record that can still be read is copied, table by table in row-id order, into a
// fresh file built from the table and index definitions stored in the damaged one;
// unreadable parts are skipped. The damaged file is kept as path + ".BAD" (replacing an
// older one; its "-wal" companion, if any, goes with it as path + ".BAD-wal"), and the
// new file, built as path + ".NEW", takes its name. The definitions live on the first
// page of the file: when that page cannot be read nothing can be saved, the repair
// fails and the file stays as it was.
struct RepairTableReport {
  std::string table;
  std::int64_t recordsSaved = 0;
  std::int64_t recordsDropped = 0;  // read but not fitting their columns
  int damagedStretches = 0;         // unreadable runs of records skipped
};
struct RepairReport {
  std::vector<RepairTableReport> tables;
  std::string damagedCopy;  // where the damaged file was kept
};
Result<RepairReport> RepairTablesFile(const std::string& path);

}  // namespace talvo::platform
