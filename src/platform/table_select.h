// Reading a large set of records at once: one statement over the records a tables file
// last committed, through a connection of its own, where a cursor takes a look-up for
// every record it moves to.
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "platform/result.h"
#include "platform/table_store.h"

namespace talvo::platform {

// Which records and columns SelectCommitted reads: those of table meeting every condition
// (number columns only), in the order of the columns named by orderBy.
struct SelectSet {
  std::string table;
  std::vector<ColumnRange> where;
  std::vector<std::string> columns;
  std::vector<std::string> orderBy;
};

// Calls each with every record of the set as the file's last checkpoint holds it (changes
// of the file's own connection not yet checkpointed are not seen): numbers as numbers,
// texts without the blanks that pad them. Errors: a file that cannot be opened, an
// unknown table or column (kStoreTableNotFound, kStoreInvalidColumn as the store words
// them), a condition on a text (kStoreTypeMismatch).
Status SelectCommitted(const TablesFile& file, const SelectSet& statement,
                       const std::function<void(const Record&)>& each);

}  // namespace talvo::platform
