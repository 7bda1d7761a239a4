#include "core/searched_text.h"

#include <cctype>
#include <utility>

#include "core/text.h"
#include "platform/cp437.h"

namespace talvo::core {

void RemoveSequences(std::string& text) {
  if (text.find('\x1b') == std::string::npos) return;
  constexpr unsigned char kHighestCode = 16;
  std::string out;
  out.reserve(text.size());
  for (std::size_t i = 0; i < text.size();) {
    if (text[i] != '\x1b' || i + 1 >= text.size() || text[i + 1] != '[') {
      out.push_back(text[i++]);
      continue;
    }
    if (i + 4 < text.size() && static_cast<unsigned char>(text[i + 2]) <= kHighestCode &&
        static_cast<unsigned char>(text[i + 3]) <= kHighestCode && text[i + 4] == 'x') {
      i += 5;
      continue;
    }
    std::size_t j = i + 2;
    while (j < text.size() && ((text[j] >= '0' && text[j] <= '9') || text[j] == ';' ||
                               text[j] == '?' || text[j] == '=')) {
      ++j;
    }
    // The final letter belongs to the sequence; a sequence cut short ends where it stops.
    if (j < text.size() && std::isalpha(static_cast<unsigned char>(text[j])) != 0) ++j;
    i = j;
  }
  text = std::move(out);
}

std::string TextAsSearched(std::string stored, TextForm form, bool utf8) {
  std::string text = std::move(stored);
  if (text.empty()) text.push_back(' ');
  // A compressed store holds codes in place of common words, word endings and runs, and
  // colour codes are no text to find.
  PrepareMessageText(text, form);
  if (utf8) text = platform::Utf8ToCp437(text);
  RemoveSequences(text);
  return text;
}

std::string SoundCode(std::string_view text) {
  static constexpr std::string_view kLetters = "BFPVCGJKQSXZDTLMNR";
  static constexpr std::string_view kDigits = "111122222222334556";
  const std::string upper = Upper(TrimRightView(text, Blanks::SpacesOnly));
  std::string code;
  char previous = '\0';  // no digit
  for (char c : upper) {
    const std::size_t at = kLetters.find(c);
    const char digit = at == std::string_view::npos ? '\0' : kDigits[at];
    if (digit != previous && digit != '\0') code += digit;
    if (code.size() > 6) break;
    previous = digit;
  }
  return code;
}

}  // namespace talvo::core
