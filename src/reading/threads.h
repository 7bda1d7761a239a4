// Threads: which message answers which, and the order that shows every reply under the
// message it answers. A message is linked by the id it answers (In-Reply-To) where the
// board gave one, else by the number of the message it answers in its conference, else by
// its subject with the "Re:" before it left out. The links are worked out when a list or
// the reader first asks for them, from the tables as they stand, so a base made before
// they existed needs nothing done to it.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "base/schema.h"
#include "platform/result.h"
#include "platform/table_store.h"

namespace talvo::reading {

// One message as the links see it.
struct ThreadMessage {
  std::int16_t cnum = 0;
  std::int32_t mnum = 0;
  std::string messageId;
  std::string inReplyTo;
  std::int32_t reference = 0;  // the number answered in the same conference; 0 for none
  std::string subject;         // whole where the board gave it whole
  std::int64_t when = 0;       // a number that grows with the date written (WhenKey)
  char status = base::message_status::kNew;
};

// One message of the thread order.
struct ThreadEntry {
  std::int16_t cnum = 0;
  std::int32_t mnum = 0;
  char status = base::message_status::kNew;  // as it was when the order was made
  int depth = 0;                             // 0 for the message that starts a thread
  std::int32_t parent = -1;                  // entry of the message answered, or -1
  std::int32_t root = 0;                     // entry of the thread's first message
  // The message names one it answers (an id or a number) that is not among the linked.
  bool parentMissing = false;
};

// The messages in thread order: each thread as a tree walked depth first, the replies to
// a message in the order they were written, and the threads by their newest message, the
// newest thread last. A thread's entries are next to each other.
class ThreadOrder {
 public:
  ThreadOrder() = default;
  explicit ThreadOrder(std::vector<ThreadEntry> entries);

  const std::vector<ThreadEntry>& entries() const { return entries_; }
  std::int32_t size() const { return static_cast<std::int32_t>(entries_.size()); }
  const ThreadEntry& at(std::int32_t i) const { return entries_[static_cast<std::size_t>(i)]; }
  // The entry of message (cnum, mnum), or -1 when it is not in the order.
  std::int32_t Find(std::int16_t cnum, std::int32_t mnum) const;

 private:
  std::vector<ThreadEntry> entries_;
  // (conference and number, entry), sorted: the first entry of a message comes first.
  std::vector<std::pair<std::int64_t, std::int32_t>> at_;
};

// Links the messages and puts them in thread order. A link that would close a loop, a
// message that names itself, an id that several messages claim (the first written keeps
// it) and a parent that is not among the messages never stop it: the message then starts
// a thread of its own, or is linked by the next rule.
ThreadOrder LinkThreads(std::vector<ThreadMessage> messages);

// The subject a thread is known by: without any "Re:" before it (case-blind, blanks
// between), upper-cased, and no longer than the 21 characters a 25-character reply subject
// keeps of it after "Re: ".
std::string ThreadSubjectKey(std::string_view subject);

// A number that grows with a stored date and time (DATETIME), the year taken in full.
std::int64_t WhenKey(std::int32_t datetime);

// Where the messages to link are read: the base's tables or the staging base's.
enum class ThreadTables { Base, Staging };

// Reads the links of the messages of conference cnum, or with personal set of the
// messages the personal conference points at (then across their conferences).
Result<ThreadOrder> LoadThreads(platform::TablesFile& tables, ThreadTables which, std::int16_t cnum,
                                bool personal);

// The indent of a reply in the list: two columns a level, capped so the subject keeps
// most of its room.
inline constexpr int kThreadIndentStep = 2;
inline constexpr int kThreadIndentMax = 8;
inline int ThreadIndent(int depth) {
  return depth * kThreadIndentStep > kThreadIndentMax ? kThreadIndentMax
                                                      : depth * kThreadIndentStep;
}

}  // namespace talvo::reading
