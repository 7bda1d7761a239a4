// Paths of a base's files, the user's names, and closing what is open of a base.
#include "base/message_base.h"

#include "core/text.h"

namespace talvo::base {

BaseFiles FilesOf(const config::Settings& s) {
  BaseFiles files;
  files.tables = s.BaseDir + s.BaseName + ".HDR";
  files.previousTables = s.BaseDir + s.BaseName + ".HDB";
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
