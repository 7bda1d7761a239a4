// The board's DOOR.ID, which a packet may carry beside its message file: the name the
// board takes control messages under (CONTROLNAME) and the commands it understands
// (CONTROLTYPE). Read at every import and reading of a packet and kept in the base's
// state, where the upload packet's build finds it.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "base/schema.h"
#include "platform/result.h"
#include "platform/table_store.h"

namespace talvo::import {

inline constexpr std::string_view kDoorIdFileName = "DOOR.ID";
// A DOOR.ID is a few short lines; what lies past this many bytes is not read.
inline constexpr std::size_t kMaxDoorIdBytes = 16 * 1024;
// A control name is an addressee: it must fit the header's 25-character field whole.
inline constexpr std::size_t kMaxControlName = 25;

// The commands of CONTROLTYPE lines that the subscription requests use, as bits.
enum ControlType : std::uint16_t {
  kControlAdd = 1,
  kControlDrop = 2,
  kControlReset = 4,
  kControlYours = 8,  // "ADD YOURS": only the messages to the user
};

struct BoardControl {
  std::string name;         // CONTROLNAME as written, trimmed; empty when there is none
  std::uint16_t types = 0;  // ControlType bits of the CONTROLTYPE lines

  bool Takes(ControlType type) const { return (types & type) != 0; }
  // Whether subscription requests can go to the board as control messages: a name, and
  // both ADD and DROP among the commands.
  bool TakesRequests() const { return !name.empty() && Takes(kControlAdd) && Takes(kControlDrop); }
  bool operator==(const BoardControl&) const = default;
};

// Whether a text can be a control name: 1 to kMaxControlName bytes of printable ASCII
// (the board would not know a name cut or changed to fit its addressee field).
bool IsControlName(std::string_view text);

// The text of a DOOR.ID. Lines end with CR LF, LF or a lone CR; byte 26 ends the text.
// Each line is "KEY = value": the key before the first "=" and the value after it, both
// without blanks or tabs around them, the key in any case. The first CONTROLNAME with a
// value counts; a name that is not IsControlName is no name. Every
// CONTROLTYPE line adds the commands it names (any case, several may stand on one line
// between blanks or commas); commands other than ADD, DROP, RESET and YOURS are passed
// over. Other keys and lines without "=" are passed over. Never fails.
BoardControl ParseDoorId(std::string_view text);

// The DOOR.ID of the unpacked packet in workDir (found without regard to case); the blank
// control when there is none or it cannot be read.
BoardControl LoadDoorId(const std::string& workDir);

// What the base's state keeps of the board's control (the blank control for a base that
// never kept one), and the state with the control put in.
BoardControl BoardControlOf(const base::BaseStateRecord& state);
base::BaseStateRecord WithBoardControl(base::BaseStateRecord state, const BoardControl& control);

// Keeps the control in the base's state, writing only when it changed. Writing closes a
// cursor, which commits what is pending: the caller checkpoints after it.
Status KeepBoardControl(platform::TablesFile& tables, const BoardControl& control);

// The control kept in the base's state.
Result<BoardControl> KeptBoardControl(platform::TablesFile& tables);

}  // namespace talvo::import
