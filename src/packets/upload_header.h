// Writing the fields of a header block of the upload message file: the board reads the
// conference from the number field as text and from bytes 123-124 in binary, the block
// count as text, and takes the date and time as the packet's.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "core/text.h"
#include "core/wall_clock.h"
#include "import/qwk_format.h"

namespace talvo::packets::upload {

inline constexpr std::size_t kStatus = 0;
inline constexpr std::size_t kNumber = 1;
inline constexpr std::size_t kNumberWidth = 7;
inline constexpr std::size_t kDate = 8;
inline constexpr std::size_t kTime = 16;
inline constexpr std::size_t kTo = 21;
inline constexpr std::size_t kFrom = 46;
inline constexpr std::size_t kSubject = 71;
inline constexpr std::size_t kNameWidth = 25;
inline constexpr std::size_t kPassword = 96;
inline constexpr std::size_t kPasswordWidth = 12;
inline constexpr std::size_t kReference = 108;
inline constexpr std::size_t kReferenceWidth = 8;
inline constexpr std::size_t kBlockCount = 116;
inline constexpr std::size_t kBlockCountWidth = 6;
inline constexpr std::size_t kActiveFlag = 122;
inline constexpr std::size_t kConference = 123;
inline constexpr std::size_t kTail = 125;  // the last three bytes

inline constexpr char kActive = '\xE1';
inline constexpr char kLineEnd = '\xE3';
inline constexpr std::int64_t kBlock = import::kQwkBlockSize;

// The text in its field, cut or blank-padded to the width.
inline void Put(std::string& block, std::size_t at, std::string_view text, std::size_t width) {
  block.replace(at, width, core::PadOrCut(text, width));
}

// A number as the board reads it: decimal, no blanks before it, blank-padded on the right.
inline void PutNumber(std::string& block, std::size_t at, std::int64_t value, std::size_t width) {
  Put(block, at, std::to_string(value), width);
}

inline void PutConference(std::string& block, std::uint16_t conference) {
  PutNumber(block, kNumber, conference, kNumberWidth);
  block[kConference] = static_cast<char>(conference & 0xFF);
  block[kConference + 1] = static_cast<char>(conference >> 8);
}

// "MM-DD-YY" and "HH:MM" of the moment the packet is built.
inline void PutDateTime(std::string& block, const core::LocalTime& now) {
  Put(block, kDate,
      core::TwoDigits(now.month) + "-" + core::TwoDigits(now.day) + "-" +
          core::TwoDigits(now.year % 100),
      8);
  Put(block, kTime, core::TwoDigits(now.hour) + ":" + core::TwoDigits(now.minute), 5);
}

// Blanks that bring a text of textSize bytes to a whole number of blocks.
inline std::string Padding(std::int64_t textSize) {
  const std::int64_t rest = textSize % kBlock;
  return std::string(rest == 0 ? 0 : static_cast<std::size_t>(kBlock - rest), ' ');
}

}  // namespace talvo::packets::upload
