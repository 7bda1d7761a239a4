// The table of alternate key encodings and the look-ups over it.
#include "core/edit_keys.h"

#include <array>

#include "platform/keys.h"

namespace talvo::core {
namespace {

using namespace std::string_view_literals;
namespace key = platform::key;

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

constexpr std::array<std::string_view, 5> kPickListEnter{key::Enter, "\x1c"sv, "\0\x1c"sv,
                                                         "\x80\x1c"sv, " "sv};

}  // namespace

std::string NormalizeEditKey(std::string_view key) {
  for (const auto& entry : kAlternateKeys) {
    if (entry.alternate == key) return std::string(entry.standard);
  }
  return std::string(key);
}

bool IsPickListEnter(std::string_view key) {
  for (auto form : kPickListEnter) {
    if (form == key) return true;
  }
  return false;
}

}  // namespace talvo::core
