// Fuzz target: the input is a run of message lines drawn by the ANSI renderer in the mode
// its first byte chooses. Drawing must not crash, must keep the cursor and the output
// window on the screen and must play music only where the mode allows it.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "support/ansi_render_driver.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view bytes(reinterpret_cast<const char*>(data), size);
  if (!talvo::test::RenderFuzzInput(bytes)) __builtin_trap();
  return 0;
}
