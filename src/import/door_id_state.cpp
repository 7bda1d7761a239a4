// Keeping the board's control in the base's state, where the upload packet's build reads
// it; the state is written only when the control changed.
#include "base/base_state.h"
#include "import/door_id.h"

namespace talvo::import {

BoardControl BoardControlOf(const base::BaseStateRecord& state) {
  BoardControl control{state.CTRLNAME, static_cast<std::uint16_t>(state.CTRLTYPES)};
  // The state is kept by this program, but a base is a file like any other.
  if (!IsControlName(control.name)) control.name.clear();
  return control;
}

base::BaseStateRecord WithBoardControl(base::BaseStateRecord state, const BoardControl& control) {
  state.CTRLNAME = control.name;
  state.CTRLTYPES = static_cast<std::int16_t>(control.types);
  return state;
}

Status KeepBoardControl(platform::TablesFile& tables, const BoardControl& control) {
  auto state = TALVO_TRY(base::ReadBaseState(tables));
  if (BoardControlOf(state) == control) return Ok{};
  return base::WriteBaseState(tables, WithBoardControl(state, control));
}

Result<BoardControl> KeptBoardControl(platform::TablesFile& tables) {
  auto state = TALVO_TRY(base::ReadBaseState(tables));
  return BoardControlOf(state);
}

}  // namespace talvo::import
