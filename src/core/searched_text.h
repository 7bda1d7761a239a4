// A message text as a search reads it, shared by the search, which reads it back from the
// text store, and by the import, which hands the words of each new message to the word
// index while the text is still in memory: both must see the same words.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

#include "core/text_services.h"

namespace talvo::core {

// A message text is searched in its first this many stored bytes.
inline constexpr std::size_t kSearchedTextBytes = 32000;

// Removes the escape sequences of a text: the colour codes a board's "@X" codes became
// (escape, "[", two code bytes, "x") and the ANSI sequences (escape, "[", parameters and
// a final letter). They are not part of what the user reads.
void RemoveSequences(std::string& text);

// The stored bytes of a text (in the store's form) as the user reads them: decoded,
// prepared for display (see PrepareMessageText), turned to CP437 when the message's fields
// say it came as UTF-8, and without escape sequences. Line ends stay as they are. An empty
// text reads as one blank.
//
// A text as the packet gave it (before the store encodes it) reads the same with the
// Plain form: a store only codes what it can decode again, and blanks the same bytes.
std::string TextAsSearched(std::string stored, TextForm form, bool utf8);

// The sound code of a name: at most 7 digits (B F P V 1; C G J K Q S X Z 2; D T 3; L 4;
// M N 5; R 6); letters without a digit separate equal digits, and a digit equal to the
// one before is left out. SMITH and SMYTHE give 253, JOHN SMITH 25253; a text without
// coded letters gives an empty code.
std::string SoundCode(std::string_view text);

}  // namespace talvo::core
