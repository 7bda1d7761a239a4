// The whole names of conferences whose names are longer than CONFNAME holds. Today's
// boards name conferences of a network alike for their first characters and tell them
// apart further on, so CONFNAME keeps the start (what lists and indexes have always
// used) and the ConfName table keeps the rest beside it.
#pragma once

#include <map>
#include <string>
#include <string_view>

#include "base/schema.h"
#include "platform/result.h"
#include "platform/table_store.h"

namespace talvo::base {

// The whole names kept, by conference number; none for a base without the table.
Result<std::map<int, std::string>> ReadWholeConferenceNames(platform::TablesFile& tables);

// Keeps the board's name of a conference: a name that CONFNAME holds whole needs no
// record (an earlier one is removed); a longer one is kept (cut at kWholeConfNameWidth),
// adding the table to a base made before it. Pending until the next checkpoint.
Status KeepWholeConferenceName(platform::TablesFile& tables, int confno, std::string_view name);

// The name to show for a list entry: its whole name when the entry has one and CONFNAME
// still holds that name's start (a name the user gave the conference wins), else CONFNAME;
// trimmed either way.
std::string ShownConferenceName(const ConfListEntry& entry);

}  // namespace talvo::base
