// Small text helpers every folder uses: trimming blanks, ASCII case, blank tests,
// directories with their trailing "/", and numbers as the screens print them. Texts are
// CP437 bytes; only the ASCII letters change case. The most basic of them live in
// platform/text_basics.h, so that the platform layer shares them; they are named here too,
// so that the folders above need only this header.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "platform/text_basics.h"

namespace talvo::core {

using platform::Blanks;
using platform::EqualNoCase;
using platform::IsBlank;
using platform::IsBlankChar;
using platform::Lower;
using platform::LowerAscii;
using platform::Trim;
using platform::TrimLeft;
using platform::TrimLeftView;
using platform::TrimRight;
using platform::TrimRightView;
using platform::TrimView;
using platform::Upper;
using platform::UpperAscii;
using platform::WithTrailingSlash;

constexpr bool IsDigit(char c) {
  return c >= '0' && c <= '9';
}

// The first character in capitals, the rest in small letters: "jOHN" -> "John".
inline std::string Capitalised(std::string_view word) {
  std::string out(word);
  for (std::size_t i = 0; i < out.size(); ++i) {
    out[i] = i == 0 ? UpperAscii(out[i]) : LowerAscii(out[i]);
  }
  return out;
}

// The text cut to width characters, or padded with blanks to them.
inline std::string PadOrCut(std::string_view text, std::size_t width) {
  std::string out(text.substr(0, width));
  out.resize(width, ' ');
  return out;
}

// A one-character key upper-cased; other keys (Enter, extended keys) as they are.
inline std::string UpperKey(std::string key) {
  if (key.size() == 1) key[0] = UpperAscii(key[0]);
  return key;
}

// A number right-aligned in width columns; one that does not fit is shown whole after a
// "%", as a formatted print does.
inline std::string NumberField(std::int64_t n, std::size_t width) {
  const std::string digits = std::to_string(n);
  if (digits.size() > width) return "%" + digits;
  return std::string(width - digits.size(), ' ') + digits;
}

// A number as the screens print it: a leading blank for numbers not below 0, a "-" for
// the others.
inline std::string PrintedNumber(std::int64_t n) {
  return (n >= 0 ? " " : "") + std::to_string(n);
}

// A number as packet numbers stand in file names: a "0" before the numbers 0 to 9.
inline std::string TwoDigits(int n) {
  return (n < 10 ? "0" : "") + std::to_string(n);
}

}  // namespace talvo::core
