// The message reader: one message at a time with its four-line header, the body in a
// window that scrolls up, down and sideways, and a command bar. It walks the messages of
// the list that opened it, marks each new message read once its first page was shown,
// and offers the list's commands on the message it shows.
#pragma once

#include <cstdint>
#include <string>

#include "base/schema.h"
#include "platform/table_store.h"
#include "reading/list_state.h"
#include "reading/reading_context.h"

namespace talvo::reading {

// Strings-file entries shown here.
inline constexpr int kArchivedNoKillEntry = 103;
inline constexpr int kReaderCommandsEntry = 165;
inline constexpr int kFirstMessageEntry = 188;
inline constexpr int kTopOfMessageEntry = 190;
inline constexpr int kAddressSavedEntry = 201;
inline constexpr int kMessageDeletedEntry = 300;
inline constexpr int kSearchTitleEntry = 304;
inline constexpr int kSeparatorEntry = 308;
inline constexpr int kAnswersNoneEntry = 390;
inline constexpr int kAnsweredGoneEntry = 391;
inline constexpr int kNoLaterInThreadEntry = 392;
inline constexpr int kNoEarlierInThreadEntry = 393;

// Help of the reader.
inline constexpr int kReaderHelpTopic = 5;

// The body window: rows 6 to 25.
inline constexpr int kFirstBodyRow = 6;
inline constexpr int kBodyRows = 20;
// The row between the header and the body, where notes flash.
inline constexpr int kNoteRow = 5;

// The tune played when a message to or from the user comes up (with the option set).
inline constexpr std::string_view kOwnMessageTune = "L50 T170 MB MS N14 N20 N30 N20";

// ReadMessages: reads the listed conference the message list lends it, from the list's
// current message until the user goes back to the list (Esc or Q), leaves for the
// conference screen (J), reads past the list's end, or empties the list. The list state
// is left on the message shown last. True when the list is to be left as well.
bool ReadMessages(ReadingContext& ctx, ListedConference& listed);

// The status word of the header for a message in a conference that keeps read messages
// daysToExpiry days (0: for ever) on day today, padded to cover the longest word.
struct StatusWord {
  std::string text;
  int colour = 0;
};
StatusWord MessageStatusWord(const base::MainHdrRecord& message, ReadingSource source,
                             std::int16_t daysToExpiry, std::int16_t today);

// The header's date of a stored date and time: "Mar 05-2026 14:07", the year in full.
std::string HeaderDate(const core::StringsFile& strings, std::int32_t datetime);

// Whether a line opens a USENET header block (byte 249 then "HEADER:USENET", without
// case): the "From:" lines after it name the author.
bool IsUsenetHeader(std::string_view line);

}  // namespace talvo::reading
