// Paths of a base's files, the user's names, the floor of the reply counter, and closing
// what is open of a base.
#include "base/message_base.h"

#include <algorithm>
#include <limits>

#include "core/text.h"

namespace talvo::base {

BaseFiles FilesOf(const config::Settings& s) {
  BaseFiles files;
  files.tables = s.BaseDir + s.BaseName + ".HDR";
  files.previousTables = s.BaseDir + s.BaseName + ".HDB";
  files.builtTables = s.BaseDir + s.BaseName + ".HDN";
  files.textStore = s.TextDir + s.BaseName + ".FIL";
  files.replyStore = s.TextDir + s.BaseName + ".RPL";
  files.freeList = s.BaseDir + s.BaseName + ".DEL";
  files.exclusionList = s.BaseDir + s.BaseName + ".XCL";
  files.aliasList = s.BaseDir + "ALIASES.LIS";
  return files;
}

std::string StagingTablesPath(const config::Settings& settings) {
  return settings.WorkDir + "Messages.HDR";
}

UserNames NamesFromUserName(std::string_view username) {
  using core::Blanks;
  using core::Capitalised;
  const std::string_view name = core::TrimView(username, Blanks::SpacesOnly);
  const auto blank = name.find(' ');
  UserNames names;
  names.first = Capitalised(name.substr(0, blank));
  if (blank != std::string_view::npos) {
    names.last = Capitalised(core::TrimView(name.substr(blank + 1), Blanks::SpacesOnly));
  }
  return names;
}

Result<std::int16_t> ReplyCounterFloor(platform::TablesFile& tables) {
  auto main = tables.OpenTable(kMainHdr);
  if (!main) return main.error();
  TALVO_TRY(main->SetIndex(kMessIndex));
  // The last reply in MessIndex order stands just before the first record of any later
  // conference, or last of all.
  if (Status s = main->SeekGe({platform::Value(std::int32_t{kRepliesConference + 1})}); !s) {
    return s.error();
  }
  TALVO_TRY(main->MovePrevious());
  if (main->Bof() || main->Eof()) return std::int16_t{0};
  auto stored = TALVO_TRY(main->Retrieve());
  auto record = TALVO_TRY(MainHdrRecord::FromRecord(stored));
  if (record.CNUM != kRepliesConference) return std::int16_t{0};
  return static_cast<std::int16_t>(
      std::clamp<std::int32_t>(record.MNUM, 0, std::numeric_limits<std::int16_t>::max()));
}

void MessageBase::Close() {
  for (auto* cursor : {&confHdr, &mainHdr, &altHdr, &masterRec}) {
    if (*cursor) (void)(*cursor)->Close();
    cursor->reset();
  }
  textStore.reset();
  replyStore.reset();
  if (tables) (void)tables->Close();
  tables.reset();
}

}  // namespace talvo::base
