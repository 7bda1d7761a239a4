// The base's state record (BaseState in schema.h): read and written through the tables
// file, so that it is committed together with the changes it describes.
#pragma once

#include <cstdint>
#include <string>

#include "base/schema.h"
#include "platform/result.h"
#include "platform/table_store.h"

namespace talvo::base {

// The state record, or the blank one when the base has none yet (a base made before the
// table existed, or one never checkpointed with texts).
Result<BaseStateRecord> ReadBaseState(platform::TablesFile& tables);

// Writes the state record, adding the table to a base that lacks it. Closing the cursor
// it writes through commits the pending changes, as every cursor's close does, so it is
// the last change made before a checkpoint.
Status WriteBaseState(platform::TablesFile& tables, const BaseStateRecord& state);

// Records the length of the text store (storeSize bytes, all synced), for the next
// opening to compare; the record is written only when the length changed. Reading and
// writing it close cursors, which commits what is pending: this is the last step of a
// checkpoint, after the texts are synced, so the length recorded is never more than the
// store holds on disk.
Status RecordTextStoreLength(platform::TablesFile& tables, std::int64_t storeSize);

// A refusal (ErrorKind::Refused) when the text store (of storeSize bytes, at path) is
// shorter than the length recorded with the last checkpoint: texts the records point at
// are gone, and what is appended now would land where they were.
Status CheckTextStoreLength(platform::TablesFile& tables, std::int64_t storeSize,
                            const std::string& path);

}  // namespace talvo::base
