// The list filter: of the messages a list holds, those whose whole addressee, author or
// subject hold the text the user types, in the list's own order and mode. One scan of the
// conference finds them all, so the bars can say how many match; the filter keeps only
// their numbers, and the list goes on paging through the table store.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "base/whole_fields.h"
#include "platform/result.h"
#include "reading/list_state.h"
#include "reading/listed_fields.h"
#include "reading/search_terms.h"

namespace talvo::reading {

struct ListedMessage;

class ListFilter {
 public:
  // The text typed. Words are looked for as text, case-blind; a word with the sound-alike
  // mark also finds names that sound alike, and "|" and "&" join words as the reader's
  // search does. A text that asks for nothing (empty, blanks) filters nothing.
  void SetText(std::string text);
  const std::string& text() const { return text_; }
  bool Active() const { return !terms_.empty(); }

  // Finds the messages of the chosen list that match (ChooseListIndex has set the list
  // up, its cursors are open). A list of messages is read with one scan of its conference
  // (and of its whole fields); a list of pointers is walked record by record.
  Status Find(ListedConference& listed, ListedFields& fields);

  std::int32_t Count() const { return static_cast<std::int32_t>(matches_.size()); }
  // Where a listed message stands among the matches; nothing when it is not one of them.
  std::optional<std::int32_t> IndexOf(const ListedMessage& listed) const;
  // The conference and number of the match at index i (0 … Count() - 1).
  std::pair<int, std::int32_t> At(std::int32_t i) const;

  // The match the list cursor stood on last, or was sought onto: the list steps on from
  // it to the next match (or back to the one before), -1 before the first.
  std::int32_t here = -1;

 private:
  // Which list a scan read: the same tables, conference, status letter and order.
  struct Scope {
    const platform::TablesFile* tables = nullptr;
    bool packet = false;
    int conference = 0;
    char status = '\0';
    std::string index;
    bool operator==(const Scope&) const = default;
  };
  // A message that matched, with what the filter tests, kept so that a text typed further
  // is tested against the messages the shorter text matched rather than against the whole
  // conference again; its place among them in the list's order saves sorting them again.
  struct Candidate {
    std::int32_t number = 0;
    std::uint32_t at = 0;                    // where its texts start in Found::texts
    std::int32_t rank = 0;                   // its place in the list's order
    std::array<std::uint16_t, 3> lengths{};  // to, from, subject as shown
  };
  struct Found {
    Scope scope;
    SearchTerms terms;
    std::vector<Candidate> candidates;  // in number order
    std::string texts;
    bool whole = false;  // false when the matches were too many to keep
  };

  Status FindMessages(const ListedConference& listed);
  Status FindPointers(ListedConference& listed, ListedFields& fields);
  void Keep(int conference, std::int32_t number);
  // Whether a message matches; one that does is kept in `next` while it has room.
  bool Test(std::int32_t number, const base::HeaderTexts& shown, Found& next) const;
  // Finds the matches among the last ones when every new match must be one of them.
  void Narrow(int conference, bool byNumber, Found& next);

  std::string text_;
  SearchTerms terms_;
  Found found_;                        // what the last scan or narrowing found
  std::vector<std::int64_t> matches_;  // conference and number, in the list's order
  // The same, sorted, with each one's place among the matches.
  std::vector<std::pair<std::int64_t, std::int32_t>> places_;
};

}  // namespace talvo::reading
