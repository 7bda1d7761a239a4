// SQLite's own full check of a tables file (every page, and every index against its
// table), read through SQLite's own file layer rather than the table store, with the
// text order the store's indexes use.
#pragma once

#include <sqlite3.h>

#include <string>
#include <string_view>

#include "platform/table_store.h"

namespace talvo::test {

inline int CollateStoredTexts(void*, int la, const void* a, int lb, const void* b) {
  return platform::CompareTexts({static_cast<const char*>(a), static_cast<std::size_t>(la)},
                                {static_cast<const char*>(b), static_cast<std::size_t>(lb)});
}

// "ok", SQLite's first complaint, or "cannot open". openFlags: SQLITE_OPEN_READONLY or
// SQLITE_OPEN_READWRITE.
inline std::string IntegrityCheck(const std::string& path, int openFlags) {
  sqlite3* db = nullptr;
  std::string verdict = "cannot open";
  if (sqlite3_open_v2(path.c_str(), &db, openFlags, nullptr) == SQLITE_OK) {
    sqlite3_create_collation(db, "TEXTKEY", SQLITE_UTF8, nullptr, CollateStoredTexts);
    sqlite3_stmt* stmt = nullptr;
    if (sqlite3_prepare_v2(db, "PRAGMA integrity_check", -1, &stmt, nullptr) == SQLITE_OK &&
        sqlite3_step(stmt) == SQLITE_ROW) {
      verdict = reinterpret_cast<const char*>(sqlite3_column_text(stmt, 0));
    }
    sqlite3_finalize(stmt);
  }
  sqlite3_close_v2(db);
  return verdict;
}

}  // namespace talvo::test
