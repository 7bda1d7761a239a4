// The repair of a damaged tables file: the repair program, found in the home directory
// or beside the program file, run through the command interpreter when there is room for
// the new file it writes.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "base/message_base.h"

namespace talvo::base {

// Strings-file entries shown here.
inline constexpr int kRepairNeedsRoomEntry = 310;  // + " " + path + "~But there are only"
inline constexpr int kBytesFreeInEntry = 309;      //   + bytes + " " + 309 + " " + dir
inline constexpr int kFreeSomeSpaceEntry = 311;    //   + 311

// The repair program writes a new tables file beside the damaged one; with less room than
// this it is not started.
inline constexpr std::uint64_t kRepairFreeBytes = 64000;
// The repair program in the home directory (or among the shipped files).
inline constexpr std::string_view kRepairProgram = "isamrepr";

// What the repair program saved, one line beside the repaired file: path + this suffix.
inline constexpr std::string_view kRepairReportSuffix = ".RPT";

// RepairTables: runs the repair program on a damaged tables file through RunShell. Clears
// EndRequested, then sets it and BaseFailed when the directory of the file has less than
// kRepairFreeBytes free (the user is told: a box that waits for a key, or a line of the
// batch log). The result of the repair is not checked: the caller opens the file again.
// When the repair program leaves its report, RunState::Repaired is set and a batch run
// logs what was saved and where the damaged file is kept.
void RepairTables(BaseContext& ctx, const std::string& path);

// The repair program: HomeDir + "isamrepr" found without regard to case, else the one
// among the program's shipped files; nothing when neither exists (the command search path is
// tried then).
std::optional<std::string> FindRepairProgram(const std::string& homeDir);

}  // namespace talvo::base
