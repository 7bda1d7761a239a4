// What the main menu asks of the conference screen before it opens: which messages of
// which source to show, and the word the screens show for that choice.
#pragma once

#include <string>

#include "import/conferences.h"

namespace talvo::reading {

// The source is the conference list's own: the message base or a packet read without
// importing it.
using import::ReadingSource;

// Which messages the lists show.
enum class SelectionMode { None = 0, New = 1, Old = 2, All = 3 };

struct ReadingRequest {
  ReadingSource source = ReadingSource::Base;
  SelectionMode selection = SelectionMode::None;
  std::string modeLabel;  // "New", "Old", "All", "New QWK"; empty between requests
};

}  // namespace talvo::reading
