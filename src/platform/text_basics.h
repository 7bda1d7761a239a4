// The smallest text helpers: blanks, trimming, ASCII case and directories with their
// trailing "/". They live here so that the platform layer has them too; every folder above
// reaches them through core/text.h. Texts are CP437 bytes: only the ASCII letters change
// case, whatever the locale.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace talvo::platform {

// Which characters a trim or a blank test takes for blanks. Fixed-width fields (the
// configuration file, the packet's records, the form fields) are padded with spaces only:
// a TAB in them is a character the board or the user put there and stays part of the
// text. Lines of text files and command lines are typed by people, who indent with TABs
// as well.
enum class Blanks { SpacesAndTabs, SpacesOnly };

constexpr bool IsBlankChar(char c, Blanks blanks = Blanks::SpacesAndTabs) {
  return c == ' ' || (c == '\t' && blanks == Blanks::SpacesAndTabs);
}

// True when the text holds nothing but blanks (or nothing).
constexpr bool IsBlank(std::string_view text, Blanks blanks = Blanks::SpacesAndTabs) {
  for (const char c : text) {
    if (!IsBlankChar(c, blanks)) return false;
  }
  return true;
}

constexpr std::string_view TrimLeftView(std::string_view text,
                                        Blanks blanks = Blanks::SpacesAndTabs) {
  while (!text.empty() && IsBlankChar(text.front(), blanks)) text.remove_prefix(1);
  return text;
}
constexpr std::string_view TrimRightView(std::string_view text,
                                         Blanks blanks = Blanks::SpacesAndTabs) {
  while (!text.empty() && IsBlankChar(text.back(), blanks)) text.remove_suffix(1);
  return text;
}
constexpr std::string_view TrimView(std::string_view text, Blanks blanks = Blanks::SpacesAndTabs) {
  return TrimRightView(TrimLeftView(text, blanks), blanks);
}
inline std::string TrimLeft(std::string_view text, Blanks blanks = Blanks::SpacesAndTabs) {
  return std::string(TrimLeftView(text, blanks));
}
inline std::string TrimRight(std::string_view text, Blanks blanks = Blanks::SpacesAndTabs) {
  return std::string(TrimRightView(text, blanks));
}
inline std::string Trim(std::string_view text, Blanks blanks = Blanks::SpacesAndTabs) {
  return std::string(TrimView(text, blanks));
}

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

// True when the texts are equal with ASCII letters compared without regard to case.
constexpr bool EqualNoCase(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    if (UpperAscii(a[i]) != UpperAscii(b[i])) return false;
  }
  return true;
}

// A directory as paths are joined here: ending in "/" unless it is empty (the current
// directory, to which names are joined as they are).
inline std::string WithTrailingSlash(std::string dir) {
  if (!dir.empty() && dir.back() != '/') dir += '/';
  return dir;
}

}  // namespace talvo::platform
