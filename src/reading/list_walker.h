// The one walk over a message list's table that the list, the reader and the search share:
// take the record the list cursor stands on (through its pointer for personal mail), move
// one record on or back, and stand on a record found again by its key. A list ends at
// the first record that is not its own, whatever its counters say.
#pragma once

#include <memory>
#include <optional>
#include <vector>

#include "base/schema.h"
#include "platform/result.h"
#include "platform/table_store.h"
#include "reading/list_state.h"

namespace talvo::reading {

// One message of a list: the message, and the pointer listed for it in personal mail.
struct ListedMessage {
  base::MainHdrRecord message;
  std::optional<base::AltHdrRecord> pointer;
};

// Whether two listed messages stand for the same record of the list table.
bool SameRecord(const ListedMessage& a, const ListedMessage& b);

// The whole key of a listed message's record in the index the list walks: seeking it
// finds the record again (or the first one after it, when it has gone).
std::vector<platform::Value> RecordKey(const ListState& list, const ListedMessage& listed);

// What the record under the list cursor is to the list.
enum class Take {
  Mine,  // a message of the list
  Skip,  // a pointer of another pointer conference where all pointers are walked
  End,   // past the table's end, or the first record of another conference or status
};

// Reads the record the list cursor stands on into listed (left alone unless Mine).
Result<Take> TakeCurrent(ListState& list, ListedMessage& listed);

// Moves the list cursor one record on (or back) and takes the next record of the list;
// nothing at the list's end.
Result<std::optional<ListedMessage>> Step(ListState& list, bool forward);

// Step, or with standing set (the cursor stands on the record after a message that has
// left the list) that record itself, which takes the gone message's place. Clears standing.
Result<std::optional<ListedMessage>> StepOrTake(ListState& list, bool& standing);

// Stands the list cursor on the listed message's record, or on the first one after it
// when it has gone. Records with equal keys are told apart by their identity.
Status SeekOnto(ListState& list, const ListedMessage& listed);

// The last message of a filtered list, the list cursor standing on it: nothing when the
// list is not filtered, or no match is left. A filtered list knows its last message and
// need not be walked to it.
Result<std::optional<ListedMessage>> LastMatch(ListState& list);

// Stands the list cursor on the first record of the list's key (which may not be the
// list's own: TakeCurrent tells).
Status SeekListStart(ListState& list);

// Whether the walk stands past the list's last record, and standing it on that record.
bool AtListEnd(const ListState& list);
Status MoveToListEnd(ListState& list);

// The threads of the listed conference: worked out on the first call, then kept with it.
Result<std::shared_ptr<const ThreadOrder>> ThreadsOf(ListedConference& listed);

// Makes the list, chosen by ChooseListIndex for the thread order, walk the threads: the
// order is worked out when needed, and the count is that of its messages of the list's
// status letter.
Status UseThreadOrder(ListedConference& listed);

// Whether a message has left a list of one status letter (New or Old): read, deleted or
// archived since it was listed. Lists of every status keep their messages.
inline bool HasLeft(const ListState& list, const base::MainHdrRecord& message) {
  return !list.key.text.empty() && message.STATUS != list.key.text[0];
}

// The listed message the list state holds as its current one.
inline ListedMessage CurrentOf(const ListState& list) {
  return ListedMessage{list.message, list.pointer};
}

}  // namespace talvo::reading
