// The reading state the conference screen, the message list and the reader share: which
// source and which messages are read, and what the screens remember between one visit
// and the next. The program owns one; the screens reach it through a ReadingContext.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "base/schema.h"
#include "import/conferences.h"
#include "reading/search_terms.h"

namespace talvo::reading {

// The source is the conference list's own: the message base or a packet read without
// importing it.
using import::ReadingSource;

// Which messages the lists show.
enum class SelectionMode { None = 0, New = 1, Old = 2, All = 3 };

struct ReadingState {
  // Set by the main menu before a reading run starts.
  ReadingSource source = ReadingSource::Base;
  SelectionMode selection = SelectionMode::None;
  std::string modeLabel;  // "New", "Old", "All", "New QWK"; empty between requests

  // The conference number chosen last on the conference screen: the highlight is placed
  // after it when the screen opens again. Board conferences start at 0, so "none" is an
  // empty value, never a number.
  std::optional<int> previousConference;
  // A conference (by number) whose first new message the reading run opens next, in
  // place of the conference screen: set by the keys that go to the next conference with
  // new messages, and by the reader's offer at the end of a conference's new messages.
  std::optional<int> readNewOf;
  // The conference whose list was opened last in this run, kept after the reading run
  // ends: the main menu's key for the next conference with new messages starts after it.
  std::optional<int> lastListed;
  // The order of the message lists: "To", "From", "Subject" or "Message Number"; empty
  // is Subject.
  std::string sortField;
  // The contact list file the list's "C" appended to last.
  std::string contactListFile;
  // Set by the reader when it marked a message read.
  bool messagesRead = false;

  // The last search: its input, offered again next time, and its terms, which stay
  // active (highlighted, and continued by F3) in every message, list and conference
  // until the next search. No terms: no search is active.
  std::string lastSearchText;
  SearchTerms searchTerms;
  // The USENET list (".CCU") and the tagline file the reader appended to last; the
  // pickers mark them in the next choice.
  std::string usenetListFile;
  std::string taglineFile;

  // Whether the reader shows the lines the board put at the top of a text for its own
  // use ("To:", "@MSGID:" ...), which it hides by default; the reader's key turns it over,
  // and the choice holds for the messages after.
  bool showKludges = false;

  // While a packet is read: the staging conference list its staging base gave, which the
  // conference list is loaded from again whenever the conferences change.
  std::vector<base::ConfListEntry> stagingConferences;
};

// New → Old → All → New (any other mode becomes New); the first three characters of the
// mode label follow and the rest is kept ("New QWK" becomes "Old QWK").
void CycleSelectionMode(ReadingState& state);

}  // namespace talvo::reading
