// Keeping a message base in order: the daily pass that ages new messages, expires read
// ones, removes deleted ones and hands their text space to the free list; and emptying
// one conference on the user's command.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>

#include "base/message_base.h"
#include "core/wall_clock.h"
#include "platform/result.h"

namespace talvo::base {

// Strings-file entries shown here.
inline constexpr int kMaintenanceEntry = 233;          // the box while the pass runs
inline constexpr int kWorkingOnConferenceEntry = 199;  // + " " + conference number

// Changes are made durable, and the text space they free handed to the free list, after
// this many changed records: a pass cut short keeps what it did, and memory and the
// write-ahead log stay bounded whatever the size of the base.
inline constexpr int kChangesPerCheckpoint = 20000;
// The same for the ageing, whose statements change records many times faster than a
// walk: as few checkpoints as the write-ahead log allows keep it from waiting on the disk.
inline constexpr int kRaisedPerCheckpoint = 250000;
// The fewest new messages for which the ageing makes StExpIndex again instead of keeping
// it up message by message (see DailyMaintenance).
inline constexpr std::int64_t kRebuildFromNew = 50000;

// How the ageing treats StExpIndex: as the conferences' counts say, or always one way
// (tests).
enum class AgeingIndex { ByCounts, Kept, MadeAgain };

// Today's day number by the clock; an error outside the years day numbers cover.
Result<std::int16_t> TodayDayNumber(const core::WallClock& clock);

// What a daily pass did.
struct MaintenanceReport {
  bool completed = false;          // false after an error (reported) or an impossible date
  bool dailyPartRan = false;       // false when the base was done today already
  std::int64_t turnedOld = 0;      // first pass: read or archived new messages now "O"
  std::int64_t turnedKilled = 0;   // first pass: deleted new messages now "C"
  std::int64_t agedOut = 0;        // first pass: new messages that reached the age limit
  std::int64_t expired = 0;        // read messages past their conference's days
  std::int64_t markedDeleted = 0;  // deleted or expired messages now "D"
  std::int64_t removed = 0;        // "D" messages removed, their text freed
  std::int64_t aged = 0;           // new messages whose pass count went up
};

// How a daily pass checkpoints; the defaults are the program's, tests shorten them.
struct MaintenanceOptions {
  int changesPerCheckpoint = kChangesPerCheckpoint;
  int raisedPerCheckpoint = kRaisedPerCheckpoint;
  AgeingIndex ageingIndex = AgeingIndex::ByCounts;
  // Called after every checkpoint with what the pass did so far (tests kill it there).
  std::function<void(const MaintenanceReport&)> afterCheckpoint;
  // Called at every checkpoint just before the tables commit: the changes since the last
  // one are made but not yet durable.
  std::function<void(const MaintenanceReport&)> beforeCheckpoint;
};

// DailyMaintenance: closes the base, then
//  1. first pass, at every call: every message that is "N" when the pass begins and has
//     to change is found once through StExpIndex, at a cost in proportion to those
//     messages, not to the base: read, archived or deleted ones become "O" or "C" (their
//     pointers follow), and, with an age limit (AgeDays) above 0, those whose pass count
//     reached it become "O" with today in EXPDATE (NEW of their conferences lowered);
//  2. once per day (VERSION of the master record below today): in every used board
//     conference, "D" messages are removed (pointers too, text space to the free list),
//     messages at -1 become "D", read messages past DAYSTOEXPIRY get -1; then every "N"
//     message's pass count goes up by one and VERSION becomes today. The walk visits
//     only the messages it changes (through StExpIndex), one step after another; the
//     ageing raises the counts by statements over MessIndex2 ranges. Both record how far
//     they got with every checkpoint (BaseState), and VERSION commits with the last step,
//     so a pass cut short and run again on the same day goes on from the walk's step or
//     after the last message aged: no message moves two steps, nor ages twice, in one day.
//     When at least kRebuildFromNew messages, and more than a quarter of all, are new by
//     the conferences' counts, StExpIndex is dropped for the ageing and made again at its
//     end; a pass cut short in between leaves it to the next opening or pass to make.
// The replies conference is left alone: its EXPDATE holds destination conferences. The
// tables are closed afterwards. today is the day number to work with (TodayDayNumber(ctx.clock)
// for the real day).
MaintenanceReport DailyMaintenance(BaseContext& ctx, std::int16_t today,
                                   const MaintenanceOptions& options = {});

// EmptyConference: removes every message of the conference (its MainHdr records with
// their text space, or for a pointer conference every pointer filed under it) and every
// pointer into it, counting the pointers' conferences down; then the conference's counts
// are 0 and an ordinary conference becomes an unused board conference (RECTYPE 2), while
// the replies conference and pointer conferences keep their kind. conference is the
// record the user chose and holds the emptied record afterwards; the conference list is
// reloaded. Nothing happens when DELETED + TOTALMSGS is not above 0.
void EmptyConference(BaseContext& ctx, ConfHdrRecord& conference);

}  // namespace talvo::base
