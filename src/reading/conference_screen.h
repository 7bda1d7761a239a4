// The conference screen, where every reading run starts and returns to: the conferences
// of the base (or of a packet read without import) as a grid of cells with their counts,
// the panel with the figures of the highlighted one, and the commands that add, edit,
// delete, empty and subscribe conferences.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "base/schema.h"
#include "import/conferences.h"
#include "reading/reading_context.h"

namespace talvo::reading {

// Strings-file entries shown here.
inline constexpr int kColumnTitleEntry = 114;       // over each column of cells
inline constexpr int kPacketReadingEntry = 133;     // on the panel's edge for a packet
inline constexpr int kChooseWithEntry = 184;        // the bottom bar
inline constexpr int kPrivateEntry = 2;             // after a user conference's name
inline constexpr int kNotAvailableEntry = 156;      // a command refused here
inline constexpr int kNothingRemovedEntry = 157;    // emptying declined
inline constexpr int kNoNewEntry = 158;             // nothing to list in New mode
inline constexpr int kNoOldEntry = 159;             // nothing to list in Old mode
inline constexpr int kButOldEntry = 122;            // "...but ~" + count + " " + this
inline constexpr int kButNewEntry = 110;            // "...but ~" + count + " " + this
inline constexpr int kButDeletedEntry = 42;         // "...but ~" + count + " " + this
inline constexpr int kNoMessagesEntry = 230;        // nothing to list in All mode
inline constexpr int kDeleteConferenceEntry = 179;  // + " " + name + "." + entry 226
inline constexpr int kContinueEntry = 226;
inline constexpr int kEmptyConferenceEntry = 225;
inline constexpr int kNoOtherNewEntry = 373;  // Alt+G finds no other conference with new mail

// Help on the conference screen.
inline constexpr int kConferenceScreenHelpTopic = 3;

// The file the subscription commands are collected in, in the base directory; the next
// upload packet sends it to the board.
inline constexpr std::string_view kSubscriptionFileName = "QCONFIG.TXT";

// Cells: 15 rows from row 4 in up to 3 columns; a list longer than the grid scrolls
// around.
inline constexpr int kGridRows = 15;
inline constexpr int kGridColumns = 3;
inline constexpr int kGridCells = kGridRows * kGridColumns;
inline constexpr int kFirstCellRow = 4;

// How the conference screen ended.
enum class ScreenExit {
  Chosen,   // a conference was chosen: entry holds its list entry
  Toggle,   // Alt+T: the list is to be rebuilt with the other Toggle-Display state
  Leave,    // Esc or Alt+Q, an empty list, or a failure that was reported
  ReadNew,  // Alt+G: reading.readNewOf names the conference whose new messages are read
};

struct ScreenResult {
  ScreenExit exit = ScreenExit::Leave;
  int entry = 0;  // the chosen entry of the conference list (1 … size())
};

// ConferenceScreen: draws the screen over ctx.conferences and runs its keys until a
// conference is chosen or the user leaves. The chosen conference is handed on by its
// list entry: names are only for display, and two conferences may share the first
// characters of one. The highlight starts on the entry StartEntry gives for
// ctx.reading.previousConference.
ScreenResult ConferenceScreen(ReadingContext& ctx);

// Where the highlight starts: after a return from a conference, on the next conference
// with new mail after that conference's entry (found by its number), or entry 1 when
// none follows; entry 1 when there was no previous conference or it is no longer listed.
int StartEntry(const import::ConferenceList& list, std::optional<int> previousConference);

// The entry of the next conference with new messages after entry `after` of the list,
// going round to the start (after 0: the first such entry); `after` itself comes last
// with AfterToo::Yes and never with No. Your own replies are not new mail and are passed
// over. 0 when there is none.
enum class AfterToo { No, Yes };
int NextEntryWithNew(const import::ConferenceList& list, int after, AfterToo afterToo);

// The count a cell shows for an entry in the current selection mode.
std::int32_t CellCount(const ReadingState& state, const base::ConfListEntry& entry);

// Loads the conference list for the reading source and the Toggle-Display state of the
// settings: the base's conferences, or those of the packet being read (its staging
// conference list is kept in the reading state).
void LoadReadingList(ReadingContext& ctx);

// The six lines of Config Options for a conference number: a blank line, then Add, Add
// … Yours, Drop, Reset and Reset … High-20.
std::vector<std::string> ConfigOptionLines(int confno);

// A conference after one of those lines was sent for it: Add selects it (and marks it
// used), Drop unselects it (and marks it unused when it holds no messages); other lines
// and lines naming another conference change nothing. True when the record changed.
bool ApplyConfigOption(base::ConfHdrRecord& conference, std::string_view line);

}  // namespace talvo::reading
