// The terms of a message search and how a message is matched against them: author and
// addressee as text and by a sound code (so that differently spelt names match), the
// subject as text, and the message text as stored or as shown. The reader highlights the
// terms of the last search in the header and the body of every message it shows.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

#include "base/schema.h"
#include "base/whole_fields.h"
#include "core/searched_text.h"
#include "import/message_text.h"
#include "platform/result.h"

namespace talvo::reading {

// One term of a search input: its "&"-separated parts, each trimmed and upper-cased;
// the last part is also prepared as a shown text is (so it can hold what a board sends
// as a colour code) with its runs of blanks collapsed. A term matches when every part is
// found. Empty parts are dropped.
struct SearchTerm {
  std::vector<std::string> parts;
  // Parts compared with the names as text alone, by position (empty: none); the others
  // are also compared by their sound code.
  std::vector<bool> textOnly = {};
  bool operator==(const SearchTerm&) const = default;
};
using SearchTerms = std::vector<SearchTerm>;

// The mark before a part that compares it with the names by sound as well: "~smyth".
inline constexpr char kSoundAlikeMark = '~';

// How the parts of an input are compared with the author and the addressee: every part
// by text and by sound (the reader's search), or by sound only the parts that carry the
// sound-alike mark (the list filter, where the words are still being typed).
enum class NameSound { EveryPart, MarkedParts };

// The input split at "|" into terms, each trimmed; empty terms (and terms whose parts
// are all empty) are dropped, so "smith|" searches for SMITH alone and never matches
// every message. No terms: the input asks for nothing. The sound-alike mark is taken off
// the parts that carry it.
SearchTerms ParseSearchTerms(std::string_view input, NameSound sound = NameSound::EveryPart);

// Whether the message's header holds a term: every part of the term found in its
// subject, author or addressee (by text, or by sound code where the part is compared so).
bool HeaderHolds(const SearchTerms& terms, const base::WholeFields& fields);
// The same on the fields as texts, as shown (a list filter reads them without records).
bool HeaderHolds(const SearchTerms& terms, const base::HeaderTexts& fields);

// The sound code of a name (see core::SoundCode).
using core::SoundCode;

// Which header fields of a message a term matched, for the blinking fields of the
// reader's header. Sound codes are compared only when both are non-empty.
struct HeaderMatch {
  bool to = false;
  bool from = false;
  bool subject = false;
  bool operator==(const HeaderMatch&) const = default;
};
HeaderMatch MatchHeader(const SearchTerms& terms, const base::WholeFields& fields);
// The same on the message's short fields alone.
HeaderMatch MatchHeader(const SearchTerms& terms, const base::MainHdrRecord& message);

// Whether the message matches any term: every part of the term found in its subject,
// author or addressee (by text or sound code) or its text. The text is read once, at most
// 32,000 bytes, and searched as the user reads it: decoded from a compressed store,
// without its colour codes and other escape sequences, line ends as blanks and runs of
// blanks collapsed.
// The fields matched are the message's whole fields; a text they flag as UTF-8 is searched
// in its CP437 form, as it is shown.
Result<bool> MessageMatches(const SearchTerms& terms, const base::MainHdrRecord& message,
                            const base::WholeFields& fields, const import::MessageTextFile& file);
// The same on the message's short fields alone.
Result<bool> MessageMatches(const SearchTerms& terms, const base::MainHdrRecord& message,
                            const import::MessageTextFile& file);

// The text of a message as a search reads it (see MessageMatches), upper-cased.
Result<std::string> SearchedText(const base::MainHdrRecord& message,
                                 const base::WholeFields& fields,
                                 const import::MessageTextFile& file);
// The same before its line ends become blanks, its runs of blanks one and its letters
// upper case: the same letters and digits between the same other bytes, which is all a
// word index looks at.
Result<std::string> ReadText(const base::MainHdrRecord& message, const base::WholeFields& fields,
                             const import::MessageTextFile& file);

// Where the parts of the terms first occur in a shown line (compared upper-cased), for
// the reader to draw them again highlighted: one entry per part found, by byte offset
// into the line.
struct Highlight {
  std::size_t offset = 0;
  std::size_t length = 0;
  bool operator==(const Highlight&) const = default;
};
std::vector<Highlight> FindHighlights(const SearchTerms& terms, std::string_view line);

}  // namespace talvo::reading
