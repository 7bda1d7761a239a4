// The state changes a message list and the reader offer on one message: kill, delete,
// archive and extend, the hold-or-send toggle of a reply, and saving a message of a packet
// read without import into the base. Each changes exactly the records and the counters
// of the conferences the message is counted in, and its entry of the conference list.
#pragma once

#include <cstdint>
#include <optional>

#include "base/schema.h"
#include "platform/result.h"
#include "platform/table_store.h"
#include "reading/reading_context.h"

namespace talvo::reading {

// Strings-file entries shown here.
inline constexpr int kExtendedEntry = 64;
inline constexpr int kSavedAlreadyEntry = 98;
inline constexpr int kArchivedEntry = 99;
inline constexpr int kKillArchivedEntry = 100;
inline constexpr int kSavedEntry = 105;
inline constexpr int kReplyDeletedEntry = 145;
inline constexpr int kKilledEntry = 146;
inline constexpr int kReplyRestoredEntry = 215;
inline constexpr int kSavedArchivedEntry = 301;

enum class StatusAction { Kill = 1, Delete = 2, Archive = 3, Extend = 4 };

// What a state change works on.
struct StatusTarget {
  // The message: the highlighted one, or for personal mail the one its pointer points at.
  // It holds the stored record afterwards.
  base::MainHdrRecord& message;
  // The pointer listed, when the personal conference is listed.
  const std::optional<base::AltHdrRecord>& pointer;
  // The listed conference's record, which holds the stored counts afterwards.
  base::ConfHdrRecord& conference;
  // Its entry of the conference list (1 … size()); 0 when it has none.
  int entry = 0;
};

// ChangeMessageStatus: one of the four state changes of the highlighted message, in the
// base (the base's tables open). True when records changed. Only a message of the listed
// conference is changed (a list that ran past its own records cannot touch another
// conference's messages).
//  - Kill: the personal conference loses the pointer (the message stays, its counts go
//    down by its state); elsewhere the message is removed with every pointer to it and
//    its text space goes to the free list. Archived messages are not killed.
//  - Delete: marks the message deleted (EXPDATE -1, STATUS "C" unless "N"); in the
//    replies conference STATUS "D"; in the personal conference as Kill, without a box.
//  - Archive: EXPDATE 0, STATUS "O" unless "N"; in the replies conference a deleted
//    reply comes back ready to send.
//  - Extend: today in EXPDATE, or one more expiry period for a message read already; in
//    the replies conference as Archive.
// Each shows its box for 1.9 seconds (or until a key). Table-store errors are returned.
Result<bool> ChangeMessageStatus(ReadingContext& ctx, StatusTarget target, StatusAction action);

// MarkMessageRead: a new message of the base (EXPDATE 1–365) outside the replies
// conference is dated today. The listed conference has one new message fewer, and so has
// the pointer conference of the first pointer to the message, or, when a pointer
// conference is listed, the message's own conference. The status letter stays: the daily
// pass turns it into "O". True when the message was new; the message holds the stored
// record afterwards.
Result<bool> MarkMessageRead(ReadingContext& ctx, StatusTarget target, std::int16_t today);

// ToggleReplyStatus: a reply of the replies conference turns from ready to held and back;
// a deleted reply comes back first. The held replies are the conference's ARCHIVED count.
Status ToggleReplyStatus(ReadingContext& ctx, StatusTarget target);

// How a message of a packet is saved: archived (never expires) or as it was read.
enum class SaveMode { Archived = 0, AsRead = 1 };

// SaveToBase: copies the packet message (a QWKHdr record of the staging base) into the
// base: its text from MESSAGES.DAT through the import's storing routine (stopping at the
// end of the file), a MainHdr record with the counts of its conference, and a pointer in
// personal mail when it is to the user. A message whose (conference, number) the base
// holds already is not saved again: entry 98 and the error tune, false. Archived: EXPDATE
// 0, also in the staging record. As read: an unread message stays new ("N", so that it
// ages and expires), a read one is dated today. The note (entry 105 or 301) is flashed on
// row.
Result<bool> SaveToBase(ReadingContext& ctx, platform::TablesFile& staging,
                        base::MainHdrRecord& packetMessage, SaveMode mode, int row);

}  // namespace talvo::reading
