/*
 * Turns a search input into terms of upper-cased parts and tests messages against them.
 * ParseSearchTerms builds the terms once; MatchHeader, HeaderHolds and MessageMatches then test
 * each message, and FindHighlights marks a shown line. Every part is upper-cased when parsed, so
 * the matchers upper-case only the field side. MessageMatches tries the header before the text and
 * reads the text at most once per message.
 */
#include "reading/search_terms.h"

#include <algorithm>
#include <optional>
#include <utility>

#include "base/text_store.h"
#include "core/searched_text.h"
#include "core/text.h"
#include "core/text_services.h"

namespace talvo::reading {

namespace {

// Only blanks are trimmed and collapsed: a TAB in a search input is what the user typed.
constexpr auto kBlanks = core::Blanks::SpacesOnly;

// Always yields at least one piece, empty ones included: "smith|" gives "smith" and "", and an
// input without the separator gives itself.
std::vector<std::string_view> Split(std::string_view text, char separator) {
  std::vector<std::string_view> pieces;
  for (;;) {
    const std::size_t at = text.find(separator);
    pieces.push_back(text.substr(0, at));
    if (at == std::string_view::npos) return pieces;
    text.remove_prefix(at + 1);
  }
}

// A blank is dropped when the byte before it is a blank, so "A   B" becomes "A B"; other bytes, a
// TAB among them, are kept.
void CollapseBlanks(std::string& text) {
  text.erase(
      std::unique(text.begin(), text.end(), [](char a, char b) { return a == ' ' && b == ' '; }),
      text.end());
}

bool Contains(std::string_view text, std::string_view part) {
  return text.find(part) != std::string_view::npos;
}

// Whether a field holds an upper-cased part, its letters compared without case: a list
// filter tests every message of a conference, and upper-casing copies would cost more
// than the search.
bool HoldsUpper(std::string_view field, std::string_view part) {
  // The part must already be upper case, since only the field's bytes are upper-cased here. For
  // example, "Smithers" holds "MITH" at offset 1.
  if (part.empty()) return true;
  for (std::size_t i = 0; i + part.size() <= field.size(); ++i) {
    std::size_t j = 0;
    while (j < part.size() && core::UpperAscii(field[i + j]) == part[j]) ++j;
    if (j == part.size()) return true;
  }
  return false;
}

// A name field matches a part by text, or by sound when both codes hold digits: "1995"
// has no code, and neither has a blank addressee, but they do not sound alike.
bool NameMatches(std::string_view name, const std::string& part, bool bySound) {
  if (HoldsUpper(name, part)) return true;
  if (!bySound) return false;
  // The name's code is checked for emptiness before the part's code is worked out, so a name with
  // no code never matches by sound.
  const std::string nameCode = SoundCode(name);
  return !nameCode.empty() && nameCode == SoundCode(part);
}

bool BySound(const SearchTerm& term, std::size_t part) {
  // An empty textOnly, as EveryPart leaves it, makes every part compared by sound too.
  return part >= term.textOnly.size() || !term.textOnly[part];
}

base::HeaderTexts HeaderOf(const base::WholeFields& fields) {
  return {fields.to, fields.from, fields.subject};
}

bool PartInHeader(const base::HeaderTexts& header, const SearchTerm& term, std::size_t part) {
  const std::string& text = term.parts[part];
  const bool bySound = BySound(term, part);
  return HoldsUpper(header.subject, text) || NameMatches(header.from, text, bySound) ||
         NameMatches(header.to, text, bySound);
}

}  // namespace

SearchTerms ParseSearchTerms(std::string_view input, NameSound sound) {
  SearchTerms terms;
  for (std::string_view termText : Split(input, '|')) {
    termText = core::TrimView(termText, kBlanks);
    if (termText.empty()) continue;
    std::vector<std::string_view> pieces = Split(termText, '&');
    SearchTerm term;
    for (std::size_t i = 0; i < pieces.size(); ++i) {
      std::string_view piece = core::TrimView(pieces[i], kBlanks);
      // Only a mark at the very front after trimming counts, so "a~b" keeps its "~" as text.
      const bool marked = !piece.empty() && piece.front() == kSoundAlikeMark;
      if (marked) piece = core::TrimView(piece.substr(1), kBlanks);
      std::string part = core::Upper(piece);
      if (i + 1 == pieces.size()) {
        // The last part is looked for in the text as shown as well, so it is prepared the
        // way a shown text is.
        core::PrepareMessageText(part, core::TextForm::Plain);
        core::RemoveSequences(part);
        CollapseBlanks(part);
        part = core::Upper(core::TrimView(part, kBlanks));
      }
      // textOnly is pushed only after this check, so its positions stay aligned with those in
      // parts.
      if (part.empty()) continue;
      term.parts.push_back(std::move(part));
      if (sound == NameSound::MarkedParts) term.textOnly.push_back(!marked);
    }
    if (!term.parts.empty()) terms.push_back(std::move(term));
  }
  return terms;
}

HeaderMatch MatchHeader(const SearchTerms& terms, const base::MainHdrRecord& message) {
  return MatchHeader(terms, base::ShortFields(message));
}

// Stops at the first part that matches any field, so at most one flag is set. The addressee is
// tried first, then the author, then the subject: a part found in both the addressee and the
// subject sets only to.
HeaderMatch MatchHeader(const SearchTerms& terms, const base::WholeFields& fields) {
  const base::HeaderTexts header = HeaderOf(fields);
  HeaderMatch match;
  for (const SearchTerm& term : terms) {
    for (std::size_t i = 0; i < term.parts.size(); ++i) {
      const std::string& part = term.parts[i];
      if (NameMatches(header.to, part, BySound(term, i))) {
        match.to = true;
      } else if (NameMatches(header.from, part, BySound(term, i))) {
        match.from = true;
      } else if (HoldsUpper(header.subject, part)) {
        match.subject = true;
      } else {
        continue;
      }
      return match;
    }
  }
  return match;
}

Result<std::string> ReadText(const base::MainHdrRecord& message, const base::WholeFields& fields,
                             const import::MessageTextFile& file) {
  // At most kSearchedTextBytes of the stored text are read, so words past that point are never
  // found.
  auto stored = TALVO_TRY(file.ReadStored(file.SpanOf(message), core::kSearchedTextBytes));
  return core::TextAsSearched(std::move(stored), file.form(), fields.utf8);
}

Result<std::string> SearchedText(const base::MainHdrRecord& message,
                                 const base::WholeFields& fields,
                                 const import::MessageTextFile& file) {
  std::string bytes = TALVO_TRY(ReadText(message, fields, file));
  // Line ends become blanks before blanks are collapsed, so a part like "NEW YEAR" also matches
  // when the two words are split across a line end.
  std::replace(bytes.begin(), bytes.end(), base::kLineEnd, ' ');
  CollapseBlanks(bytes);
  return core::Upper(bytes);
}

Result<bool> MessageMatches(const SearchTerms& terms, const base::MainHdrRecord& message,
                            const import::MessageTextFile& file) {
  return MessageMatches(terms, message, base::ShortFields(message), file);
}

Result<bool> MessageMatches(const SearchTerms& terms, const base::MainHdrRecord& message,
                            const base::WholeFields& fields, const import::MessageTextFile& file) {
  const base::HeaderTexts header = HeaderOf(fields);
  // The text is read once for the message, the first time a term needs it.
  std::optional<std::string> text;
  const auto readText = [&]() -> Status {
    text = TALVO_TRY(SearchedText(message, fields, file));
    return Ok{};
  };

  for (const SearchTerm& term : terms) {
    std::vector<bool> found(term.parts.size(), false);
    // Parts are looked for in the header first, so the text is read only when some part is missing
    // there.
    for (std::size_t i = 0; i < term.parts.size(); ++i) found[i] = PartInHeader(header, term, i);
    if (std::find(found.begin(), found.end(), false) != found.end()) {
      // The text read for an earlier term is reused here; a read error fails the whole match.
      if (!text) {
        TALVO_TRY(readText());
      }
      for (std::size_t i = 0; i < term.parts.size(); ++i) {
        if (found[i]) continue;
        // The first part missing from the text as well settles this term, so the remaining parts
        // are not searched.
        if (!Contains(*text, term.parts[i])) break;
        found[i] = true;
      }
    }
    // The first term whose parts are all found decides, and later terms are not tried.
    if (std::find(found.begin(), found.end(), false) == found.end()) return true;
  }
  return false;
}

bool HeaderHolds(const SearchTerms& terms, const base::WholeFields& fields) {
  return HeaderHolds(terms, HeaderOf(fields));
}

bool HeaderHolds(const SearchTerms& terms, const base::HeaderTexts& header) {
  return std::any_of(terms.begin(), terms.end(), [&](const SearchTerm& term) {
    for (std::size_t i = 0; i < term.parts.size(); ++i) {
      if (!PartInHeader(header, term, i)) return false;
    }
    return true;
  });
}

std::vector<Highlight> FindHighlights(const SearchTerms& terms, std::string_view line) {
  const std::string upper = core::Upper(line);
  std::vector<Highlight> highlights;
  for (const SearchTerm& term : terms) {
    for (const std::string& part : term.parts) {
      // Only the first occurrence of each part is found; parts of different terms may overlap or
      // repeat one another.
      const std::size_t at = upper.find(part);
      if (at != std::string::npos) highlights.push_back({at, part.size()});
    }
  }
  return highlights;
}

}  // namespace talvo::reading
