// The message list: the messages of one conference, one line each, in the chosen order
// and limited to the messages of the selection mode, with the commands that change them.
#pragma once

#include <cstdint>
#include <string_view>

#include "platform/result.h"
#include "platform/table_store.h"
#include "reading/list_state.h"
#include "reading/message_commands.h"
#include "reading/reading_context.h"

namespace talvo::reading {

// Strings-file entries shown here.
inline constexpr int kMoreCommandsEntry = 164;
inline constexpr int kOwnConferenceEntry = 185;      // personal mail: the "To" heading
inline constexpr int kTargetConferenceEntry = 71;    // replies: the "From" heading
inline constexpr int kUnknownConferenceEntry = 298;  // a conference not in the list
// The filter's bar: its label, the hints while typing and once kept, the word between the
// matches and the list's count, and the note when nothing matches.
inline constexpr int kFilterEntry = 380;
inline constexpr int kFilterTypingEntry = 381;
inline constexpr int kFilterKeptEntry = 382;
inline constexpr int kFilterOfEntry = 383;
inline constexpr int kFilterNoneEntry = 384;

// Help of the list.
inline constexpr int kListHelpTopic = 4;

// A page shows at most this many lines, from screen row kFirstListRow on.
inline constexpr int kListPageRows = 21;
inline constexpr int kFirstListRow = 4;

// MessageList: lists the conference of entry `entry` (1 … size()) of the conference list
// until the user leaves it. The conference is handed on by its entry, never found again
// by its name: two conferences may share the first characters of a name.
// With ListStart::Reader the reader opens at once on the list's first message (the
// list shows when the reader goes back to it).
enum class ListStart { List, Reader };
void MessageList(ReadingContext& ctx, int entry, ListStart start = ListStart::List);

// The counters a list's length is taken from: the conference-list entry's (the only ones
// a packet read without import has) and, reading the base, the ConfHdr record's.
struct ListCounts {
  std::int32_t entryNew = 0;
  std::int32_t entryTotal = 0;
  std::int32_t totalMessages = 0;  // TOTALMSGS
  std::int32_t deleted = 0;        // DELETED
};

// ChooseListIndex: sets up the list of a conference for the selection mode, the source
// and the order (sortField "To", "From", "Message Number", anything else Subject): the
// table and index it walks, its start key, and the count it holds at most, which it also
// returns. Positions nothing.
//  - New and Old mode walk the status indexes from the mode's letter (FrStIndex,
//    ToStIndex, MessIndex2, SjStIndex), All mode the plain ones (FromIndex, ToIndex,
//    MessIndex, SubjIndex); the replies conference always the plain ones, by subject
//    unless by number.
//  - The personal conference walks its pointers: by StatusIndex in New and Old mode
//    reading the base, otherwise all of them by MessIndex.
//  - Counts: New the entry's NEW; Old TOTALMSGS less the entry's NEW; All DELETED +
//    TOTALMSGS; reading a packet the entry's counts take the place of the record's.
std::int32_t ChooseListIndex(ListState& list, int conference, SelectionMode mode,
                             ReadingSource source, std::string_view sortField,
                             const ListCounts& counts);

// How SeekListIndex positions the cursor.
enum class SeekMode { GreaterOrEqual, Equal };

// SeekListIndex: sets the named index on the cursor and seeks the key that index takes,
// composed from key:
//   ConfIndex                                  conference
//   UsedConf, MessIndex                        conference, number
//   MessIndex2, SubjIndex, FromIndex, ToIndex  conference, text, number
//   SjStIndex, FrStIndex, ToStIndex            conference, text, text2, number
//   StatIndex                                  text
//   StatusIndex                                text, conference, number
// Any other name sets the index and seeks nothing.
Status SeekListIndex(platform::TableCursor& cursor, std::string_view index, SeekMode mode,
                     const ListKey& key);

}  // namespace talvo::reading
