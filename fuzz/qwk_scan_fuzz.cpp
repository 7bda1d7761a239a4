// Fuzz target: the input is a message file. The scan must end, deliver only messages whose
// texts lie inside the input, one after another, and read every text without error.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "import/qwk_format.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace talvo::import;
  const std::string_view bytes(reinterpret_cast<const char*>(data), size);
  MemorySource source(bytes);
  MessageScan scan(source);
  std::int64_t lastEnd = kQwkBlockSize;
  while (auto m = scan.Next()) {
    const std::int64_t start = m->textPosition - 1;
    if (m->headerOffset < lastEnd || start != m->headerOffset + kQwkBlockSize ||
        m->textLength < 0 || start + m->textLength > source.Size()) {
      __builtin_trap();
    }
    lastEnd = start + m->textLength;
    (void)HeaderDateTime(m->header);
    (void)HeaderConference(m->header);
    for (std::int64_t from = 0; from < m->textLength; from += 1000) {
      if (!ReadMessageText(source, *m, from, 1000).ok()) __builtin_trap();
    }
  }
  if (scan.Stop() == ScanStop::Running || scan.Stop() == ScanStop::ReadFailed) __builtin_trap();
  return 0;
}
