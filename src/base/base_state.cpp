// Reading and writing the one record of the BaseState table.
#include "base/base_state.h"

#include <algorithm>
#include <cstdint>
#include <limits>
#include <string>
#include <vector>

#include "core/text.h"

namespace talvo::base {

Result<BaseStateRecord> ReadBaseState(platform::TablesFile& tables) {
  auto cursor = tables.OpenTable(kBaseState);
  if (!cursor) {
    if (cursor.error().kind == ErrorKind::Store &&
        cursor.error().code == platform::kStoreTableNotFound) {
      return BaseStateRecord{};
    }
    return cursor.error();
  }
  TALVO_TRY(cursor->MoveFirst());
  if (cursor->Eof()) return BaseStateRecord{};
  auto record = TALVO_TRY(cursor->Retrieve());
  // The file's columns, matched by name: a base made before some of them were added has
  // fewer, and reads as the blank record in those.
  platform::Record full = BaseStateRecord{}.ToRecord();
  const std::vector<std::string>& names = BaseStateRecord::Columns();
  for (std::size_t i = 0; i < cursor->columns().size(); ++i) {
    const auto known = std::find_if(names.begin(), names.end(), [&](const std::string& name) {
      return core::EqualNoCase(name, cursor->columns()[i].name);
    });
    if (known != names.end()) full[known - names.begin()] = record[i];
  }
  return BaseStateRecord::FromRecord(full);
}

Status WriteBaseState(platform::TablesFile& tables, const BaseStateRecord& state) {
  if (Status s = tables.AddTableIfMissing(BaseStateTable()); !s) return s;
  if (Status s = tables.AddColumnsIfMissing(BaseStateTable()); !s) return s;
  auto cursor = TALVO_TRY(tables.OpenTable(kBaseState, BaseStateRecord::Columns()));
  if (Status s = cursor.MoveFirst(); !s) return s;
  if (cursor.Eof()) return cursor.Insert(state.ToRecord());
  return cursor.Update(state.ToRecord());
}

Status RecordTextStoreLength(platform::TablesFile& tables, std::int64_t storeSize) {
  auto state = TALVO_TRY(ReadBaseState(tables));
  // Texts are addressed by 32-bit positions, so a store that long is one no record can
  // point past; the largest length recorded is the largest position.
  const auto length = static_cast<std::int32_t>(
      std::min<std::int64_t>(storeSize, std::numeric_limits<std::int32_t>::max()));
  if (state.TEXTSIZE == length) return Ok{};
  state.TEXTSIZE = length;
  return WriteBaseState(tables, state);
}

Status CheckTextStoreLength(platform::TablesFile& tables, std::int64_t storeSize,
                            const std::string& path) {
  auto state = TALVO_TRY(ReadBaseState(tables));
  if (storeSize >= state.TEXTSIZE) return Ok{};
  // A box shows the parts between "~" as lines of their own; the batch log takes them as
  // one line.
  return Error::Refused("The text store " + path + "~was cut short: it holds " +
                        std::to_string(storeSize) + " bytes, but " +
                        std::to_string(state.TEXTSIZE) +
                        " were stored in it.~The texts past its end are lost. Nothing is "
                        "written to it~until it is restored from a backup.");
}

}  // namespace talvo::base
