// The open message base: the tables file with the tables and stores that are open on it,
// the master record as last read and the user's names, and where the files of a base lie.
// One MessageBase belongs to the program; the operations on a base reach it, and the
// program's screens, files and settings, through a BaseContext.
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "base/schema.h"
#include "base/text_store.h"
#include "config/settings.h"
#include "core/run_state.h"
#include "core/strings_file.h"
#include "core/ui.h"
#include "core/wall_clock.h"
#include "platform/table_store.h"

namespace talvo::base {

// The files of a message base, built from the directories and the base name of the
// settings by plain concatenation.
struct BaseFiles {
  std::string tables;          // BaseDir + BaseName + ".HDR"
  std::string previousTables;  // BaseDir + BaseName + ".HDB": tables whose texts were lost
  std::string builtTables;     // BaseDir + BaseName + ".HDN": tables a large import builds
  std::string textStore;       // TextDir + BaseName + ".FIL"
  std::string replyStore;      // TextDir + BaseName + ".RPL"
  std::string freeList;        // BaseDir + BaseName + ".DEL"
  std::string exclusionList;   // BaseDir + BaseName + ".XCL"
  std::string aliasList;       // BaseDir + "ALIASES.LIS"
};
BaseFiles FilesOf(const config::Settings& settings);

// The staging base of a packet read without import: WorkDir + "Messages.HDR".
std::string StagingTablesPath(const config::Settings& settings);

// The user's names as the boxes greet him, from the USERNAME of the master record: the
// first word with a capital first letter and the rest in lower case, and likewise what
// follows the first blank.
struct UserNames {
  std::string first;
  std::string last;
  bool operator==(const UserNames&) const = default;
};
UserNames NamesFromUserName(std::string_view username);

// What is open of the base. Members left empty are closed. The design's numbered handles
// are the named members here: ConfHdr stays open between operations once the base is
// opened; the other tables and the stores are opened by the operation that needs them.
struct MessageBase {
  std::optional<platform::TablesFile> tables;
  std::optional<platform::TableCursor> confHdr;    // all columns
  std::optional<platform::TableCursor> mainHdr;    // all columns
  std::optional<platform::TableCursor> altHdr;     // all columns
  std::optional<platform::TableCursor> masterRec;  // all columns
  std::optional<TextStore> textStore;
  std::optional<ReplyStore> replyStore;

  // The master record as last read or stored, and the names derived from it. They stay
  // when the tables are closed: the parting box greets the user after the base is shut.
  MasterRecord master;
  UserNames names;

  bool IsOpen() const { return tables.has_value() && tables->IsOpen(); }
  // Closes the cursors, the stores and the tables file. Pending changes are written as
  // the store closes; a failure to write them is left to whoever made them, who has
  // checkpointed already where it mattered.
  void Close();
};

// The lowest value CURRENTREPLY may hold: the highest message number in the replies
// conference (0 when it holds none), at most 32767, the largest the counter can hold. A
// counter below it would give out a number a stored reply already has, and two replies
// would share one key.
Result<std::int16_t> ReplyCounterFloor(platform::TablesFile& tables);

// The program's state an operation on the base works with. Every member refers to the
// owner's object; nothing is copied.
struct BaseContext {
  core::Ui& ui;
  core::CoreFiles& files;
  core::RunState& run;
  config::Settings& settings;
  MessageBase& base;
  // The calendar clock today's date and the time of day are read from.
  const core::WallClock& clock;
  // Runs an external program through RunShell: label, command, mode.
  std::function<void(std::string_view label, std::string_view command, int mode)> runShell;
  // Loads the conference list again after the conferences changed.
  std::function<void()> reloadConferenceList;

  // Entry n of the strings file.
  std::string GetString(int n) const { return files.strings().GetString(n); }
};

}  // namespace talvo::base
