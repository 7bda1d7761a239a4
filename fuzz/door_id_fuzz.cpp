// Fuzz target: the input is a board's DOOR.ID. Reading it never fails, and a control name
// it gives is always one an addressee field can carry whole.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "import/door_id.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace talvo::import;
  const std::string_view bytes(reinterpret_cast<const char*>(data), size);
  const BoardControl control = ParseDoorId(bytes);
  if (!control.name.empty() && !IsControlName(control.name)) __builtin_trap();
  if (control.name.size() > size) __builtin_trap();
  if ((control.types & ~(kControlAdd | kControlDrop | kControlReset | kControlYours)) != 0) {
    __builtin_trap();
  }
  return 0;
}
