// Paths of a base's files, the user's names, and closing what is open of a base.
#include "base/message_base.h"

namespace talvo::base {

namespace {

char Upper(char c) { return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c; }
char Lower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

std::string_view Trimmed(std::string_view text) {
  const auto first = text.find_first_not_of(' ');
  if (first == std::string_view::npos) return {};
  return text.substr(first, text.find_last_not_of(' ') - first + 1);
}

// "jOHN" -> "John".
std::string Capitalised(std::string_view word) {
  std::string out;
  out.reserve(word.size());
  for (char c : word) out.push_back(out.empty() ? Upper(c) : Lower(c));
  return out;
}

}  // namespace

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
  const std::string_view name = Trimmed(username);
  const auto blank = name.find(' ');
  UserNames names;
  names.first = Capitalised(name.substr(0, blank));
  if (blank != std::string_view::npos) names.last = Capitalised(Trimmed(name.substr(blank + 1)));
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
