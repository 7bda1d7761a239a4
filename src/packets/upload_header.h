// Writing the fields of a header block of the upload message file: the board reads the
// conference from the number field as text and from bytes 123-124 in binary, the block
// count as text, and takes the date and time as the packet's. Every field is written
// through the header block's one writer (import/qwk_format.h).
#pragma once

#include <cstdint>
#include <span>
#include <string>

#include "import/qwk_format.h"

namespace talvo::packets::upload {

namespace field = import::header_field;

inline constexpr char kActive = '\xE1';
inline constexpr char kLineEnd = '\xE3';
inline constexpr std::int64_t kBlock = import::kQwkBlockSize;

// The conference in both places a board may read it: the number field as text and the
// binary conference field.
inline void PutConference(std::span<char> block, std::uint16_t conference) {
  import::PutHeaderNumber(block, field::kNumber, conference);
  import::PutHeaderBinary(block, field::kConference, conference);
}

// What every message of the upload file carries whatever was stored: the moment the
// packet is built, no password, its block count, the active flag and zero bytes at the
// end.
inline void PutSendingFields(std::span<char> block, const core::LocalTime& now,
                             std::int64_t blockCount) {
  import::PutHeaderDateTime(block, now);
  import::PutHeaderText(block, field::kPassword, "");
  import::PutHeaderNumber(block, field::kBlockCount, blockCount);
  import::PutHeaderBinary(block, field::kActiveFlag, static_cast<unsigned char>(kActive));
  import::PutHeaderBinary(block, field::kTail, 0);
}

// A number in lower-case hexadecimal without leading zeros, as the packet's side files
// name a header block by its offset ("[80]") and write a vote's answers ("0x5").
inline std::string Hex(std::int64_t value) {
  static constexpr char kDigits[] = "0123456789abcdef";
  std::string text;
  do {
    text.insert(text.begin(), kDigits[value % 16]);
    value /= 16;
  } while (value > 0);
  return text;
}

// Blanks that bring a text of textSize bytes to a whole number of blocks.
inline std::string Padding(std::int64_t textSize) {
  const std::int64_t rest = textSize % kBlock;
  return std::string(rest == 0 ? 0 : static_cast<std::size_t>(kBlock - rest), ' ');
}

}  // namespace talvo::packets::upload
