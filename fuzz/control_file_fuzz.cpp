// Fuzz target: the input is a control file. Reading it must never fail (there is no I/O),
// and what it gives back must stay within the limits the reader promises.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "import/control_file.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace talvo::import;
  const std::string_view bytes(reinterpret_cast<const char*>(data), size);
  auto control = ParseControlFile(bytes);
  if (!control.ok()) __builtin_trap();
  if (control->headLines.size() > 11) __builtin_trap();
  std::size_t kept = 0;
  for (const auto& line : control->headLines) kept += line.size();
  for (const auto& c : control->conferences) {
    if (c.number < 0 || c.name.size() > kMaxControlLine) __builtin_trap();
    kept += c.name.size();
  }
  if (kept > size) __builtin_trap();  // nothing is kept that the input did not hold
  if (control->user && control->user->first.empty()) __builtin_trap();
  return 0;
}
