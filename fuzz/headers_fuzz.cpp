// Fuzz target: the input is a packet's HEADERS.DAT, and the top of a message text. Reading
// it never fails: every section found gives fields no longer than their columns, its note
// is one sentence, and the kludge lines read take no more of the text than it has.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "import/extended_headers.h"

namespace {

void CheckFields(const talvo::import::ExtendedFields& f) {
  using namespace talvo::base;
  if (f.to.size() > kWholeNameWidth || f.from.size() > kWholeNameWidth) __builtin_trap();
  if (f.subject.size() > kWholeSubjectWidth) __builtin_trap();
  if (f.messageId.size() > kMessageIdWidth || f.inReplyTo.size() > kMessageIdWidth) {
    __builtin_trap();
  }
  if (!f.written.empty() && f.written.size() != kWrittenWidth) __builtin_trap();
  if (!f.zone.empty() && f.zone.size() != kZoneWidth) __builtin_trap();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace talvo::import;
  const std::string_view bytes(reinterpret_cast<const char*>(data), size);
  MemorySource source(bytes);
  HeadersFile headers(source, 1024);
  // Read alongside the message file, the same file gives what its index gives.
  HeadersFile inOrder(source, 1024, HeadersFile::Reading::InFileOrder);
  if (headers.SectionCount() > 1024) __builtin_trap();
  const auto both = [&](std::int64_t offset) {
    const auto section = headers.Section(offset);
    if (section) CheckFields(*section);
    if (inOrder.Section(offset) != section) __builtin_trap();
  };
  // The offsets of a packet's first header blocks, and a few the input names itself.
  for (std::int64_t offset = kQwkBlockSize; offset <= 16 * kQwkBlockSize; offset += kQwkBlockSize) {
    inOrder.Meet(offset);
    both(offset);
  }
  for (std::size_t i = 0; i + 8 <= size && i < 64; i += 8) {
    std::int64_t offset = 0;
    for (std::size_t k = 0; k < 4; ++k) offset = offset * 256 + data[i + k];
    headers.Meet(offset);
    inOrder.Meet(offset);
    both(offset);
  }
  const std::string note = headers.Problems();
  if (note.find('\n') != std::string::npos) __builtin_trap();
  if (inOrder.Problems() != note) __builtin_trap();

  const KludgeLines kludges = ReadKludgeLines(bytes);
  if (kludges.byteCount > size || kludges.lineCount > kMaxKludgeLines) __builtin_trap();
  if (kludges.lines.size() > static_cast<std::size_t>(kludges.lineCount)) __builtin_trap();
  CheckFields(kludges.fields);
  return 0;
}
