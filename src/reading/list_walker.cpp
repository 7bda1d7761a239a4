// The walk over a list's table that the list, the reader and the search share.
#include "reading/list_walker.h"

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

// Reads the record the list cursor stands on: the list's own, one to pass over (a pointer
// of another pointer conference where all pointers are walked), or the end of the list
// (past the table's end, or the first record of another conference or status letter).
// The filter is not asked.
Result<Take> TakeRecord(ListState& list, ListedMessage& line) {
  TableCursor& cursor = *list.listCursor;
  if (cursor.Eof() || cursor.Bof()) return Take::End;
  auto record = cursor.Retrieve();
  if (!record) return record.error();
  const std::string& status = list.key.text;
  if (list.table == ListTable::Pointers) {
    auto pointer = AltHdrRecord::FromRecord(*record);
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
      auto stored = messages.Retrieve();
      if (!stored) return stored.error();
      auto message = MainHdrRecord::FromRecord(*stored);
      if (!message) return message.error();
      line.message = std::move(*message);
    }
    return Take::Mine;
  }
  auto message = MainHdrRecord::FromRecord(*record);
  if (!message) return message.error();
  if (message->CNUM != list.key.conference) return Take::End;
  if (!status.empty() && message->STATUS != status[0]) return Take::End;
  line.pointer.reset();
  line.message = std::move(*message);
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
  if (Status s = messages.SeekEq({Key(conference), Value(number)}); !s) return s.error();
  if (messages.Eof()) return std::optional<ListedMessage>{};
  auto stored = messages.Retrieve();
  if (!stored) return stored.error();
  auto message = MainHdrRecord::FromRecord(*stored);
  if (!message) return message.error();
  ListedMessage wanted{std::move(*message), std::nullopt};
  if (list.table == ListTable::Pointers) {
    AltHdrRecord pointer;
    pointer.CONFNO = static_cast<std::int16_t>(base::kPersonalMailConference);
    pointer.CNUM = static_cast<std::int16_t>(conference);
    pointer.MNUM = number;
    pointer.STATUS = wanted.message.STATUS;
    wanted.pointer = pointer;
  }
  if (Status s = SeekOnto(list, wanted); !s) return s.error();
  ListedMessage here;
  auto taken = TakeRecord(list, here);
  if (!taken) return taken.error();
  if (*taken != Take::Mine || !SameRecord(here, wanted)) return std::optional<ListedMessage>{};
  return std::optional<ListedMessage>{std::move(here)};
}

// A step through a filtered list goes from match to match, never over the records between.
Result<std::optional<ListedMessage>> StepFiltered(ListState& list, ListFilter& filter,
                                                  bool forward) {
  const std::int32_t by = forward ? 1 : -1;
  for (std::int32_t i = filter.here + by; i >= 0 && i < filter.Count(); i += by) {
    auto taken = TakeMatch(list, filter, i);
    if (!taken) return taken.error();
    if (*taken) {
      filter.here = i;
      return taken;
    }
  }
  return std::optional<ListedMessage>{};
}

}  // namespace

// Moves the list cursor one record on (or back) and takes the next record of the list.
Result<std::optional<ListedMessage>> Step(ListState& list, bool forward) {
  if (ListFilter* filter = Filtering(list)) return StepFiltered(list, *filter, forward);
  TableCursor& cursor = *list.listCursor;
  for (;;) {
    if (Status s = forward ? cursor.MoveNext() : cursor.MovePrevious(); !s) return s.error();
    ListedMessage line;
    auto taken = TakeCurrent(list, line);
    if (!taken) return taken.error();
    if (*taken == Take::End) return std::optional<ListedMessage>{};
    if (*taken == Take::Mine) return std::optional<ListedMessage>{std::move(line)};
  }
}

Result<std::optional<ListedMessage>> StepOrTake(ListState& list, bool& standing) {
  if (!standing) return Step(list, true);
  standing = false;
  ListedMessage here;
  auto taken = TakeCurrent(list, here);
  if (!taken) return taken.error();
  if (*taken == Take::Mine) return std::optional<ListedMessage>{std::move(here)};
  if (*taken == Take::Skip) return Step(list, true);
  return std::optional<ListedMessage>{};
}

// Stands the list cursor on the line's record, or on the first one after it when it has
// gone. Records with equal keys are told apart by their identity.
Status SeekOnto(ListState& list, const ListedMessage& line) {
  if (ListFilter* filter = Filtering(list)) {
    if (const std::optional<std::int32_t> at = filter->IndexOf(line)) filter->here = *at;
  }
  TableCursor& cursor = *list.listCursor;
  const std::vector<Value> key = RecordKey(list, line);
  if (Status s = cursor.SeekGe(key); !s) return s;
  // Equal keys: only pointers of two conferences to messages of one number share one.
  while (!cursor.Eof()) {
    ListedMessage current;
    auto taken = TakeRecord(list, current);
    if (!taken) return taken.error();
    if (*taken != Take::Mine || SameRecord(current, line) || RecordKey(list, current) != key) break;
    if (Status s = cursor.MoveNext(); !s) return s;
  }
  return Ok{};
}

Result<std::optional<ListedMessage>> LastMatch(ListState& list) {
  ListFilter* filter = Filtering(list);
  if (filter == nullptr) return std::optional<ListedMessage>{};
  filter->here = filter->Count();
  return StepFiltered(list, *filter, false);
}

Status SeekListStart(ListState& list) {
  if (Status s = SeekListIndex(*list.listCursor, list.index, SeekMode::GreaterOrEqual, list.key);
      !s) {
    return s;
  }
  ListFilter* filter = Filtering(list);
  if (filter == nullptr) return Ok{};
  // A filtered list starts at its first match that is still there.
  filter->here = -1;
  auto first = StepFiltered(list, *filter, true);
  if (!first) return first.error();
  return Ok{};
}

}  // namespace talvo::reading
