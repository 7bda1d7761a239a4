// The table of alternate key encodings and the look-ups over it.
#include "core/edit_keys.h"

#include <array>
#include <cstdint>

#include "core/text.h"
#include "platform/keys.h"

namespace talvo::core {
namespace {

using namespace std::string_view_literals;
namespace key = platform::key;

// One entry of the table: an encoding as it may arrive and the standard key it is read as.
// Look-ups compare whole strings, so each spelling, such as one with a stray blank, needs an entry
// of its own.
struct AlternateKey {
  std::string_view alternate;
  std::string_view standard;
};

// Byte orders as the old drivers sent them; Down really arrives with its bytes swapped.
constexpr std::array<AlternateKey, 20> kAlternateKeys{{
    {"\x80\x48"sv, key::Up},     {" \x80\x48"sv, key::Up},   {"\x50\x80"sv, key::Down},
    {" \x50\x80"sv, key::Down},  {"\x80\x49"sv, key::PgUp},  {" \x80\x49"sv, key::PgUp},
    {"\x80\x51"sv, key::PgDn},   {"\x80\x51 "sv, key::PgDn}, {"\x80\x47"sv, key::Home},
    {" \x80\x47"sv, key::Home},  {"\x80\x4f"sv, key::End},   {" \x80\x4f"sv, key::End},
    {"\x80\x4b"sv, key::Left},   {"\x80\x4b "sv, key::Left}, {"\x80\x4d"sv, key::Right},
    {"\x80\x4d "sv, key::Right}, {"\x80\x52"sv, key::Ins},   {" \x80\x52"sv, key::Ins},
    {"\x80\x53"sv, key::Del},    {" \x80\x53"sv, key::Del},
}};

// IsPickListEnter compares a key against each of these in turn, so a key counts as Enter only when
// it equals one of them exactly.
constexpr std::array<std::string_view, 5> kPickListEnter{key::Enter, "\x1c"sv, "\0\x1c"sv,
                                                         "\x80\x1c"sv, " "sv};

}  // namespace

// A linear scan in which the first exact match gives the standard key. Any other key, an already
// standard one or an empty string included, is returned as it came.
std::string NormalizeEditKey(std::string_view key) {
  for (const auto& entry : kAlternateKeys) {
    if (entry.alternate == key) return std::string(entry.standard);
  }
  return std::string(key);
}

std::string StandardKey(std::string_view pressed) {
  struct Digit {
    char digit;
    std::string_view key;
  };
  static constexpr std::array<Digit, 8> kKeypad{{
      {'8', key::Up},
      {'2', key::Down},
      {'9', key::PgUp},
      {'3', key::PgDn},
      {'7', key::Home},
      {'1', key::End},
      {'4', key::Left},
      {'6', key::Right},
  }};
  // The digit test comes first and only takes a key of exactly one byte. Every other key is
  // normalized and then passed through UpperKey.
  for (const Digit& d : kKeypad) {
    if (pressed.size() == 1 && pressed[0] == d.digit) return std::string(d.key);
  }
  return UpperKey(NormalizeEditKey(pressed));
}

std::string StandardFormKey(std::string_view pressed) {
  // Byte 128 followed by any second byte is handed to platform::ExtendedKey, so this covers every
  // extended key and not only the twenty in the table.
  if (pressed.size() == 2 && static_cast<unsigned char>(pressed[0]) == 0x80) {
    return platform::ExtendedKey(static_cast<std::uint8_t>(pressed[1]));
  }
  if (pressed.size() == 3 && pressed[0] == ' ' && static_cast<unsigned char>(pressed[1]) == 0x80) {
    return platform::ExtendedKey(static_cast<std::uint8_t>(pressed[2]));
  }
  return NormalizeEditKey(pressed);
}

bool IsPickListEnter(std::string_view key) {
  for (auto form : kPickListEnter) {
    if (form == key) return true;
  }
  return false;
}

}  // namespace talvo::core
