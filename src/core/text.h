// Small text helpers every folder uses: trimming blanks, ASCII case, blank tests,
// directories with their trailing "/", and numbers as the screens print them. Texts are
// CP437 bytes; only the ASCII letters change case.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace talvo::core {

// A blank in the sense of the screens and files: a space or a TAB.
constexpr bool IsBlankChar(char c) { return c == ' ' || c == '\t'; }

// True when the text holds nothing but blanks (or nothing).
constexpr bool IsBlank(std::string_view text) {
  for (const char c : text) {
    if (!IsBlankChar(c)) return false;
  }
  return true;
}

constexpr std::string_view TrimLeftView(std::string_view text) {
  while (!text.empty() && IsBlankChar(text.front())) text.remove_prefix(1);
  return text;
}
constexpr std::string_view TrimRightView(std::string_view text) {
  while (!text.empty() && IsBlankChar(text.back())) text.remove_suffix(1);
  return text;
}
constexpr std::string_view TrimView(std::string_view text) {
  return TrimRightView(TrimLeftView(text));
}
inline std::string TrimLeft(std::string_view text) { return std::string(TrimLeftView(text)); }
inline std::string TrimRight(std::string_view text) { return std::string(TrimRightView(text)); }
inline std::string Trim(std::string_view text) { return std::string(TrimView(text)); }

constexpr char UpperAscii(char c) {
  return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c;
}
constexpr char LowerAscii(char c) {
  return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
}
inline std::string Upper(std::string_view text) {
  std::string out(text);
  for (char& c : out) c = UpperAscii(c);
  return out;
}
inline std::string Lower(std::string_view text) {
  std::string out(text);
  for (char& c : out) c = LowerAscii(c);
  return out;
}

// A one-character key upper-cased; other keys (Enter, extended keys) as they are.
inline std::string UpperKey(std::string key) {
  if (key.size() == 1) key[0] = UpperAscii(key[0]);
  return key;
}

// True when the texts are equal with ASCII letters compared without regard to case.
constexpr bool EqualNoCase(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    if (UpperAscii(a[i]) != UpperAscii(b[i])) return false;
  }
  return true;
}

// A directory as paths are joined here: ending in "/" unless it is empty.
inline std::string WithTrailingSlash(std::string dir) {
  if (!dir.empty() && dir.back() != '/') dir += '/';
  return dir;
}

// A number as the screens print it: a leading blank for numbers not below 0, a "-" for
// the others.
inline std::string PrintedNumber(std::int64_t n) {
  return (n >= 0 ? " " : "") + std::to_string(n);
}

}  // namespace talvo::core
