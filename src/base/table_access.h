// Small steps every operation on the base's tables takes: a 16-bit key value, a record
// read into its type, and a table opened on an index.
#pragma once

#include <string_view>
#include <utility>

#include "platform/result.h"
#include "platform/table_store.h"

namespace talvo::base::table_access {

// Conference numbers and other 16-bit keys, as the indexes compare them.
inline platform::Value Key(int n) {
  return platform::Value(static_cast<std::int32_t>(n));
}

// The record under the cursor as a record of type T.
template <class T>
Result<T> Read(platform::TableCursor& cursor) {
  auto record = cursor.Retrieve();
  if (!record) return record.error();
  return T::FromRecord(*record);
}

// A table of the file opened on an index; an empty index leaves the table's own order.
inline Result<platform::TableCursor> Cursor(platform::TablesFile& tables, std::string_view table,
                                            std::string_view index) {
  auto cursor = tables.OpenTable(table);
  if (!cursor) return cursor.error();
  if (!index.empty()) TALVO_TRY(cursor->SetIndex(index));
  return std::move(*cursor);
}

}  // namespace talvo::base::table_access
