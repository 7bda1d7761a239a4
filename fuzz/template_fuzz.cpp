// Fuzz target: the input is a header or footer template together with the texts of the
// message it answers. Expanding it must never crash, hang or make lines out of nothing.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "support/template_fuzz_driver.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view bytes(reinterpret_cast<const char*>(data), size);
  if (!talvo::test::ExpandTemplateFuzzInput(bytes)) __builtin_trap();
  return 0;
}
