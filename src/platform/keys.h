// TALVO's key texts: one byte for an ordinary key, byte 0 plus the PC scan code for an
// extended key.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace talvo::platform {

using namespace std::string_view_literals;

namespace key {
inline constexpr std::string_view Enter = "\r"sv;
inline constexpr std::string_view Esc = "\x1b"sv;
inline constexpr std::string_view Tab = "\t"sv;
inline constexpr std::string_view Backspace = "\b"sv;
inline constexpr std::string_view F1 = "\0\x3b"sv;
inline constexpr std::string_view F2 = "\0\x3c"sv;
inline constexpr std::string_view F3 = "\0\x3d"sv;
inline constexpr std::string_view F4 = "\0\x3e"sv;
inline constexpr std::string_view F5 = "\0\x3f"sv;
inline constexpr std::string_view F6 = "\0\x40"sv;
inline constexpr std::string_view F7 = "\0\x41"sv;
inline constexpr std::string_view F8 = "\0\x42"sv;
inline constexpr std::string_view F9 = "\0\x43"sv;
inline constexpr std::string_view F10 = "\0\x44"sv;
inline constexpr std::string_view Home = "\0\x47"sv;
inline constexpr std::string_view Up = "\0\x48"sv;
inline constexpr std::string_view PgUp = "\0\x49"sv;
inline constexpr std::string_view Left = "\0\x4b"sv;
inline constexpr std::string_view Right = "\0\x4d"sv;
inline constexpr std::string_view End = "\0\x4f"sv;
inline constexpr std::string_view Down = "\0\x50"sv;
inline constexpr std::string_view PgDn = "\0\x51"sv;
inline constexpr std::string_view Ins = "\0\x52"sv;
inline constexpr std::string_view Del = "\0\x53"sv;
inline constexpr std::string_view AltP = "\0\x19"sv;
inline constexpr std::string_view AltD = "\0\x20"sv;
inline constexpr std::string_view AltH = "\0\x23"sv;
inline constexpr std::string_view AltJ = "\0\x24"sv;
inline constexpr std::string_view AltX = "\0\x2d"sv;
}  // namespace key

// The key text of an extended key.
inline std::string ExtendedKey(std::uint8_t scan) {
  return std::string{'\0', static_cast<char>(scan)};
}

// The PC scan code of a letter or digit pressed with Alt, or 0 when it has none.
std::uint8_t AltScanCode(char ch);

}  // namespace talvo::platform
