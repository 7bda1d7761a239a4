// The whole-base search as the user meets it: the terms asked for, a progress line while
// the base is walked (Esc stops it and keeps what was found), and the list of the
// messages found, from which Enter reads one in the reader with the terms highlighted.
#pragma once

#include <cstdint>
#include <deque>
#include <string>

#include "reading/base_search.h"
#include "reading/reading_context.h"

namespace talvo::reading {

// Strings-file entries shown here. The progress line: 360 + tested + 361 + ", " + found
// + 362 + 368; the results bar: [364 or 365 + " "] + found + 362 + ", " + tested + 361.
inline constexpr int kSearchProgressEntry = 360;
inline constexpr int kMessagesTestedEntry = 361;
inline constexpr int kFoundWordEntry = 362;
inline constexpr int kNothingFoundEntry = 363;    // flashed when no message matched
inline constexpr int kSearchStoppedEntry = 364;   // on the results bar after Esc
inline constexpr int kSearchFullEntry = 365;      // on the results bar when the list is full
inline constexpr int kResultsHeadingEntry = 366;  // the column headings
inline constexpr int kResultsKeysEntry = 367;     // the keys on the results bar
inline constexpr int kEscStopsEntry = 368;
inline constexpr int kConferenceLabelEntry = 369;  // before the conference of the message
inline constexpr int kMessageGoneEntry = 370;      // a message found has left the base since
// While the index takes in new messages: 377 + indexed + 378 + to index + 379 + 368.
inline constexpr int kIndexingEntry = 377;
inline constexpr int kIndexingOfEntry = 378;
inline constexpr int kIndexingMessagesEntry = 379;

// The help the results ask for: the main index's page on the whole-base search.
inline constexpr std::string_view kResultsHelpPath = "Main Menu;Whole-Base";

// The list shows this many messages a page, from row kFirstResultRow on.
inline constexpr int kResultRows = 18;
inline constexpr int kFirstResultRow = 3;

// Asks for the terms (the reader's search input, offered again), searches every message
// of the base and shows what was found. The base's MainHdr, AltHdr and text store are
// open for reading (as while the conference screen runs). Returns when the user leaves
// the results (or when nothing was found, after saying so). The terms stay the active
// search afterwards, as the reader's own search leaves them. The progress line is drawn,
// and the keyboard looked at, after every progressEvery messages.
inline constexpr std::int64_t kSearchProgressEvery = 500;
void WholeBaseSearch(ReadingContext& ctx, std::int64_t progressEvery = kSearchProgressEvery);

// The results list over a finished (or stopped) search: Up, Down, PgUp, PgDn, Home, End
// move; Enter reads the highlighted message in the reader (Esc there comes back here);
// F1, Alt+H and "?" show help; Esc leaves. Keys typed while the search ran come first.
void ShowSearchResults(ReadingContext& ctx, const BaseSearchResult& result,
                       std::deque<std::string> typedAhead = {});

}  // namespace talvo::reading
