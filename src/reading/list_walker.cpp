// The walk over a list's table that the list, the reader and the search share.
#include "reading/list_walker.h"

#include <algorithm>
#include <memory>
#include <string>
#include <string_view>
#include <utility>

#include "base/table_access.h"
#include "core/text.h"
#include "reading/list_filter.h"
#include "reading/message_list.h"

namespace talvo::reading {
namespace {

using base::AltHdrRecord;
using base::MainHdrRecord;
using platform::TableCursor;
using platform::Value;

using base::table_access::Key;

bool IsStatusIndex(std::string_view index) {
  return core::EqualNoCase(index, base::kSjStIndex) || core::EqualNoCase(index, base::kFrStIndex) ||
         core::EqualNoCase(index, base::kToStIndex);
}

}  // namespace

bool SameRecord(const ListedMessage& a, const ListedMessage& b) {
  if (a.pointer && b.pointer) {
    return a.pointer->CONFNO == b.pointer->CONFNO && a.pointer->CNUM == b.pointer->CNUM &&
           a.pointer->MNUM == b.pointer->MNUM;
  }
  return a.message.CNUM == b.message.CNUM && a.message.MNUM == b.message.MNUM;
}

std::vector<Value> RecordKey(const ListState& list, const ListedMessage& line) {
  const std::string_view index = list.index;
  if (line.pointer) {
    const AltHdrRecord& p = *line.pointer;
    if (core::EqualNoCase(index, base::kStatusIndex)) {
      return {Value(list.key.text.empty() ? std::string(1, p.STATUS) : list.key.text),
              Key(p.CONFNO), Value(p.MNUM)};
    }
    return {Key(p.CNUM), Value(p.MNUM)};
  }
  const MainHdrRecord& m = line.message;
  // A list of one status letter is sought in its own letter's group: a message that has
  // just left the list (read, deleted or archived) is found where it stood, so that the
  // walk goes on from the message after it.
  const std::string status = list.key.text.empty() ? std::string(1, m.STATUS) : list.key.text;
  const auto field = [&]() -> const std::string& {
    if (core::EqualNoCase(index, base::kFromIndex) || core::EqualNoCase(index, base::kFrStIndex)) {
      return m.MFROM;
    }
    if (core::EqualNoCase(index, base::kToIndex) || core::EqualNoCase(index, base::kToStIndex)) {
      return m.MTO;
    }
    return m.MSUBJ;
  };
  if (core::EqualNoCase(index, base::kMessIndex)) return {Key(m.CNUM), Value(m.MNUM)};
  if (core::EqualNoCase(index, base::kMessIndex2)) {
    return {Key(m.CNUM), Value(status), Value(m.MNUM)};
  }
  if (IsStatusIndex(index)) return {Key(m.CNUM), Value(status), Value(field()), Value(m.MNUM)};
  return {Key(m.CNUM), Value(field()), Value(m.MNUM)};
}

namespace {

ListFilter* Filtering(const ListState& list) {
  return list.filter != nullptr && list.filter->Active() ? list.filter : nullptr;
}

// A filtered list jumps from match to match in the filter's own order, which is the list
// index's. In thread order the thread's entries are walked instead, and the filter only
// passes over the messages that do not match.
ListFilter* FilterJumps(const ListState& list) {
  return list.threads ? nullptr : Filtering(list);
}

// TakeRecord in thread order: the entry's message, passed over when it has another status
// letter than the list's or has gone since the order was made.
Result<Take> TakeThreadEntry(ListState& list, ListedMessage& line) {
  const ThreadOrder& order = *list.threads;
  if (list.threadAt < 0 || list.threadAt >= order.size()) return Take::End;
  const ThreadEntry& entry = order.at(list.threadAt);
  const std::string& status = list.key.text;
  if (!status.empty() && entry.status != status[0]) return Take::Skip;
  TableCursor& messages = *list.messageCursor;
  TALVO_TRY(messages.SeekEq({Key(entry.cnum), Value(entry.mnum)}));
  if (messages.Eof()) return Take::Skip;
  auto stored = TALVO_TRY(messages.Retrieve());
  auto message = TALVO_TRY(MainHdrRecord::FromRecord(stored));
  if (!status.empty() && message.STATUS != status[0]) return Take::Skip;
  line.message = std::move(message);
  line.pointer.reset();
  if (list.table == ListTable::Pointers) {
    AltHdrRecord pointer;
    pointer.CONFNO = base::kPersonalMailConference;
    pointer.CNUM = entry.cnum;
    pointer.MNUM = entry.mnum;
    pointer.STATUS = line.message.STATUS;
    line.pointer = pointer;
  }
  return Take::Mine;
}

// Reads the record the list stands on: the list's own, one to pass over (a pointer of
// another pointer conference where all pointers are walked, or a thread entry of another
// status letter), or the end of the list (past the table's end, or the first record of
// another conference or status letter). The filter is not asked.
Result<Take> TakeRecord(ListState& list, ListedMessage& line) {
  if (list.threads) return TakeThreadEntry(list, line);
  TableCursor& cursor = *list.listCursor;
  if (cursor.Eof() || cursor.Bof()) return Take::End;
  auto record = TALVO_TRY(cursor.Retrieve());
  const std::string& status = list.key.text;
  if (list.table == ListTable::Pointers) {
    auto pointer = AltHdrRecord::FromRecord(record);
    if (!pointer) return pointer.error();
    if (!status.empty() &&
        (pointer->STATUS != status[0] || pointer->CONFNO != base::kPersonalMailConference)) {
      return Take::End;
    }
    if (pointer->CONFNO != base::kPersonalMailConference) return Take::Skip;
    line.pointer = *pointer;
    line.message = MainHdrRecord{};
    line.message.CNUM = pointer->CNUM;
    line.message.MNUM = pointer->MNUM;
    line.message.STATUS = pointer->STATUS;
    line.message.MTO.clear();
    TableCursor& messages = *list.messageCursor;
    if (Status s = messages.SeekEq({Key(pointer->CNUM), Value(pointer->MNUM)}); !s)
      return s.error();
    if (!messages.Eof()) {
      auto stored = TALVO_TRY(messages.Retrieve());
      auto message = TALVO_TRY(MainHdrRecord::FromRecord(stored));
      line.message = std::move(message);
    }
    return Take::Mine;
  }
  auto message = TALVO_TRY(MainHdrRecord::FromRecord(record));
  if (message.CNUM != list.key.conference) return Take::End;
  if (!status.empty() && message.STATUS != status[0]) return Take::End;
  line.pointer.reset();
  line.message = std::move(message);
  return Take::Mine;
}

}  // namespace

// A record of the list that the filter passes over when it is not one of its matches.
Result<Take> TakeCurrent(ListState& list, ListedMessage& line) {
  ListFilter* filter = Filtering(list);
  if (filter == nullptr) return TakeRecord(list, line);
  ListedMessage taken;
  auto take = TakeRecord(list, taken);
  if (!take || *take != Take::Mine) return take;
  const std::optional<std::int32_t> at = filter->IndexOf(taken);
  if (!at) return Take::Skip;
  filter->here = *at;
  line = std::move(taken);
  return Take::Mine;
}

namespace {

// Stands the list cursor on the filter's match at index i and takes it; nothing when the
// match has left the list since it was found (killed, or read out of a New list).
Result<std::optional<ListedMessage>> TakeMatch(ListState& list, const ListFilter& filter,
                                               std::int32_t i) {
  const auto [conference, number] = filter.At(i);
  TableCursor& messages = *list.messageCursor;
  TALVO_TRY(messages.SeekEq({Key(conference), Value(number)}));
  if (messages.Eof()) return std::optional<ListedMessage>{};
  auto stored = TALVO_TRY(messages.Retrieve());
  auto message = TALVO_TRY(MainHdrRecord::FromRecord(stored));
  ListedMessage wanted{std::move(message), std::nullopt};
  if (list.table == ListTable::Pointers) {
    AltHdrRecord pointer;
    pointer.CONFNO = static_cast<std::int16_t>(base::kPersonalMailConference);
    pointer.CNUM = static_cast<std::int16_t>(conference);
    pointer.MNUM = number;
    pointer.STATUS = wanted.message.STATUS;
    wanted.pointer = pointer;
  }
  TALVO_TRY(SeekOnto(list, wanted));
  ListedMessage here;
  auto taken = TALVO_TRY(TakeRecord(list, here));
  if (taken != Take::Mine || !SameRecord(here, wanted)) return std::optional<ListedMessage>{};
  return std::optional<ListedMessage>{std::move(here)};
}

// A step through a filtered list goes from match to match, never over the records between.
Result<std::optional<ListedMessage>> StepFiltered(ListState& list, ListFilter& filter,
                                                  bool forward) {
  const std::int32_t by = forward ? 1 : -1;
  for (std::int32_t i = filter.here + by; i >= 0 && i < filter.Count(); i += by) {
    auto taken = TALVO_TRY(TakeMatch(list, filter, i));
    if (taken) {
      filter.here = i;
      return taken;
    }
  }
  return std::optional<ListedMessage>{};
}

}  // namespace

// Moves the list cursor one record on (or back) and takes the next record of the list.
Result<std::optional<ListedMessage>> Step(ListState& list, bool forward) {
  if (ListFilter* filter = FilterJumps(list)) return StepFiltered(list, *filter, forward);
  for (;;) {
    if (list.threads) {
      list.threadAt = std::clamp(list.threadAt + (forward ? 1 : -1), -1, list.threads->size());
    } else {
      TableCursor& cursor = *list.listCursor;
      TALVO_TRY(forward ? cursor.MoveNext() : cursor.MovePrevious());
    }
    ListedMessage line;
    auto taken = TALVO_TRY(TakeCurrent(list, line));
    if (taken == Take::End) return std::optional<ListedMessage>{};
    if (taken == Take::Mine) return std::optional<ListedMessage>{std::move(line)};
  }
}

Result<std::optional<ListedMessage>> StepOrTake(ListState& list, bool& standing) {
  if (!standing) return Step(list, true);
  standing = false;
  ListedMessage here;
  auto taken = TALVO_TRY(TakeCurrent(list, here));
  if (taken == Take::Mine) return std::optional<ListedMessage>{std::move(here)};
  if (taken == Take::Skip) return Step(list, true);
  return std::optional<ListedMessage>{};
}

// Stands the list cursor on the line's record, or on the first one after it when it has
// gone. Records with equal keys are told apart by their identity.
Status SeekOnto(ListState& list, const ListedMessage& line) {
  if (ListFilter* filter = Filtering(list)) {
    if (const std::optional<std::int32_t> at = filter->IndexOf(line)) filter->here = *at;
  }
  if (list.threads) {
    // A thread order keeps every message it was made with, gone or not.
    const std::int32_t at = list.threads->Find(line.message.CNUM, line.message.MNUM);
    list.threadAt = at < 0 ? list.threads->size() : at;
    return Ok{};
  }
  TableCursor& cursor = *list.listCursor;
  const std::vector<Value> key = RecordKey(list, line);
  if (Status s = cursor.SeekGe(key); !s) return s;
  // Equal keys: only pointers of two conferences to messages of one number share one.
  while (!cursor.Eof()) {
    ListedMessage current;
    auto taken = TALVO_TRY(TakeRecord(list, current));
    if (taken != Take::Mine || SameRecord(current, line) || RecordKey(list, current) != key) break;
    if (Status s = cursor.MoveNext(); !s) return s;
  }
  return Ok{};
}

Result<std::optional<ListedMessage>> LastMatch(ListState& list) {
  ListFilter* filter = FilterJumps(list);
  if (filter == nullptr) return std::optional<ListedMessage>{};
  filter->here = filter->Count();
  return StepFiltered(list, *filter, false);
}

Status SeekListStart(ListState& list) {
  if (list.threads) {
    list.threadAt = 0;
    return Ok{};
  }
  if (Status s = SeekListIndex(*list.listCursor, list.index, SeekMode::GreaterOrEqual, list.key);
      !s) {
    return s;
  }
  ListFilter* filter = Filtering(list);
  if (filter == nullptr) return Ok{};
  // A filtered list starts at its first match that is still there.
  filter->here = -1;
  TALVO_TRY(StepFiltered(list, *filter, true));
  return Ok{};
}

bool AtListEnd(const ListState& list) {
  if (list.threads) return list.threadAt >= list.threads->size();
  return list.listCursor->Eof();
}

Status MoveToListEnd(ListState& list) {
  if (list.threads) {
    list.threadAt = list.threads->size() - 1;
    return Ok{};
  }
  return list.listCursor->MoveLast();
}

Result<std::shared_ptr<const ThreadOrder>> ThreadsOf(ListedConference& listed) {
  if (listed.threads) return listed.threads;
  if (listed.tables == nullptr) {
    return Error::Store(platform::kStoreClosed, "the conference's tables are not open");
  }
  // The links are read from what the tables last committed: whatever this run changed
  // is committed first.
  TALVO_TRY(listed.tables->Checkpoint());
  auto order = LoadThreads(
      *listed.tables, listed.ReadsPacketTables() ? ThreadTables::Staging : ThreadTables::Base,
      static_cast<std::int16_t>(listed.conference.CONFNO), listed.IsPersonal());
  if (!order) return order.error();
  listed.threads = std::make_shared<const ThreadOrder>(std::move(*order));
  return listed.threads;
}

Status UseThreadOrder(ListedConference& listed) {
  auto order = TALVO_TRY(ThreadsOf(listed));
  ListState& list = listed.list;
  list.threads = order;
  list.threadAt = 0;
  // The order knows each message's status letter: the count needs no counters.
  const std::string& status = list.key.text;
  std::int32_t count = 0;
  for (const ThreadEntry& entry : list.threads->entries()) {
    if (status.empty() || entry.status == status[0]) ++count;
  }
  list.count = count;
  return Ok{};
}

}  // namespace talvo::reading
