// The reading state the conference screen, the message list and the reader share: which
// source and which messages are read, and what the screens remember between one visit
// and the next. The program owns one; the screens reach it through a ReadingContext.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "base/schema.h"
#include "import/conferences.h"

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
  // The order of the message lists: "To", "From", "Subject" or "Message Number"; empty
  // is Subject.
  std::string sortField;
  // The contact list file the list's "C" appended to last.
  std::string contactListFile;
  // Set by the reader when it marked a message read.
  bool messagesRead = false;

  // While a packet is read: the staging conference list its staging base gave, which the
  // conference list is loaded from again whenever the conferences change.
  std::vector<base::ConfListEntry> stagingConferences;
};

}  // namespace talvo::reading
