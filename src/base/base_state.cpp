// Reading and writing the one record of the BaseState table.
#include "base/base_state.h"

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
  if (Status s = cursor->MoveFirst(); !s) return s.error();
  if (cursor->Eof()) return BaseStateRecord{};
  auto record = cursor->Retrieve();
  if (!record) return record.error();
  return BaseStateRecord::FromRecord(*record);
}

Status WriteBaseState(platform::TablesFile& tables, const BaseStateRecord& state) {
  if (Status s = tables.AddTableIfMissing(BaseStateTable()); !s) return s;
  auto cursor = tables.OpenTable(kBaseState);
  if (!cursor) return cursor.error();
  if (Status s = cursor->MoveFirst(); !s) return s;
  if (cursor->Eof()) return cursor->Insert(state.ToRecord());
  return cursor->Update(state.ToRecord());
}

Status CheckTextStoreLength(platform::TablesFile& tables, std::int64_t storeSize,
                            const std::string& path) {
  auto state = ReadBaseState(tables);
  if (!state) return state.error();
  if (storeSize >= state->TEXTSIZE) return Ok{};
  // A box shows the parts between "~" as lines of their own; the batch log takes them as
  // one line.
  return Error::Refused("The text store " + path + "~was cut short: it holds " +
                        std::to_string(storeSize) + " bytes, but " +
                        std::to_string(state->TEXTSIZE) +
                        " were stored in it.~The texts past its end are lost. Nothing is "
                        "written to it~until it is restored from a backup.");
}

}  // namespace talvo::base
