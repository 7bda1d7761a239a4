// Scan codes of the PC keyboard for keys pressed with Alt, which arrive from a terminal
// as an Esc prefix or with the meta bit set and leave as TALVO's extended keys.
#include "platform/keys.h"

#include <string_view>

#include "platform/text_basics.h"

namespace talvo::platform {

std::uint8_t AltScanCode(char ch) {
  // The three letter rows of the PC keyboard, each numbered on from its first key.
  struct Row {
    std::string_view letters;
    std::uint8_t firstScan;
  };
  static constexpr Row kRows[] = {{"QWERTYUIOP", 16}, {"ASDFGHJKL", 30}, {"ZXCVBNM", 44}};
  ch = UpperAscii(ch);
  for (const Row& row : kRows) {
    const auto pos = row.letters.find(ch);
    if (pos != std::string_view::npos) return static_cast<std::uint8_t>(row.firstScan + pos);
  }
  // Alt with the digit row: 1…9 are 120…128 and 0, at the row's end, is 129.
  if (ch >= '1' && ch <= '9') return static_cast<std::uint8_t>(120 + (ch - '1'));
  if (ch == '0') return 129;
  return 0;
}

}  // namespace talvo::platform
