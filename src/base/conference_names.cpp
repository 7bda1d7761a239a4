// Reading and keeping the whole names of conferences.
#include "base/conference_names.h"

#include <cstdint>
#include <string>

#include "core/text.h"

namespace talvo::base {

using platform::Value;

// Reads every stored whole name into a map keyed by conference number, with trailing blanks
// trimmed. A base without the ConfName table gives an empty map, not an error. A later row with
// the same number replaces an earlier one in the map.
Result<std::map<int, std::string>> ReadWholeConferenceNames(platform::TablesFile& tables) {
  std::map<int, std::string> names;
  auto cursor = tables.OpenTable(kConfName, {"CONFNO", "WHOLENAME"});
  if (!cursor) {
    if (cursor.error().kind == ErrorKind::Store &&
        cursor.error().code == platform::kStoreTableNotFound) {
      return names;
    }
    return cursor.error();
  }
  TALVO_TRY(cursor->MoveFirst());
  while (!cursor->Eof()) {
    auto record = TALVO_TRY(cursor->Retrieve());
    names[record.Int(0)] = core::TrimRight(record.Text(1));
    TALVO_TRY(cursor->MoveNext());
  }
  TALVO_TRY(cursor->Close());
  return names;
}

// A row is kept only for a name that, trimmed and cut to kWholeConfNameWidth, is longer than
// kConfNameWidth. A name that fits removes any stored row for the conference. The table is created
// only when a too-long name has to be stored.
Status KeepWholeConferenceName(platform::TablesFile& tables, int confno, std::string_view name) {
  const std::string whole = core::Trim(name).substr(0, kWholeConfNameWidth);
  const bool fits = whole.size() <= static_cast<std::size_t>(kConfNameWidth);
  auto cursor = tables.OpenTable(kConfName, {"CONFNO", "WHOLENAME"});
  if (!cursor) {
    const bool absent = cursor.error().kind == ErrorKind::Store &&
                        cursor.error().code == platform::kStoreTableNotFound;
    if (!absent) return cursor.error();
    if (fits) return Ok{};
    if (Status s = tables.AddTableIfMissing(ConfNameTable()); !s) return s;
    cursor = tables.OpenTable(kConfName, {"CONFNO", "WHOLENAME"});
    if (!cursor) return cursor.error();
  }
  if (Status s = cursor->SetIndex(kConfIndex); !s) return s;
  if (Status s = cursor->SeekEq({Value{std::int32_t{confno}}}); !s) return s;
  const platform::Record record{Value{std::int32_t{confno}}, Value{whole}};
  // No row for confno: insert only a long name. A row found: delete it when the name now fits,
  // otherwise overwrite it.
  if (cursor->Eof()) return fits ? Ok{} : cursor->Insert(record);
  return fits ? cursor->Delete() : cursor->Update(record);
}

// The whole name is shown only when it is longer than the kept CONFNAME and its first
// kConfNameWidth characters, trimmed, equal the kept name. Otherwise the kept name is shown.
std::string ShownConferenceName(const ConfListEntry& entry) {
  std::string kept = core::Trim(entry.CONFNAME);
  if (entry.wholeName.size() <= kept.size()) return kept;
  const std::string start = core::Trim(entry.wholeName.substr(0, kConfNameWidth));
  return start == kept ? entry.wholeName : kept;
}

}  // namespace talvo::base
