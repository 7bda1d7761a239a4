// Threads: the links between messages worked out from their ids, their answered numbers and
// their subjects, the thread order made of them, and reading what they need from the tables.
#include "reading/threads.h"

#include <algorithm>
#include <limits>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>

#include "base/table_access.h"
#include "base/whole_fields.h"
#include "core/text.h"
#include "platform/table_select.h"

namespace talvo::reading {
namespace {

using platform::Value;

std::int64_t MessageKey(std::int16_t cnum, std::int32_t mnum) {
  return (static_cast<std::int64_t>(cnum) << 32) | static_cast<std::uint32_t>(mnum);
}

std::string_view SkipBlanks(std::string_view text) {
  while (!text.empty() && (text.front() == ' ' || text.front() == '\t')) text.remove_prefix(1);
  return text;
}

// The subject without its "Re:" marks, and whether it had any.
std::pair<std::string_view, bool> WithoutReplyMarks(std::string_view subject) {
  std::string_view rest = SkipBlanks(subject);
  bool marked = false;
  while (rest.size() >= 3 && core::EqualNoCase(rest.substr(0, 3), "RE:")) {
    rest = SkipBlanks(rest.substr(3));
    marked = true;
  }
  return {rest, marked};
}

std::string UnpaddedText(std::string_view text) {
  return std::string(core::TrimRightView(text, core::Blanks::SpacesOnly));
}

std::string Unpadded(const Value& value) {
  const auto* text = std::get_if<std::string>(&value);
  if (text == nullptr) return {};
  return UnpaddedText(*text);
}

std::int32_t Number(const Value& value) {
  const auto* n = std::get_if<std::int32_t>(&value);
  return n == nullptr ? 0 : *n;
}

}  // namespace

constexpr std::size_t kKeptOfReply = 21;

namespace {

// Appends the thread key of a subject without its "Re:" marks: upper-cased, its first
// characters only, without blanks at the end.
void AppendSubjectKey(std::string& out, std::string_view rest) {
  const std::size_t start = out.size();
  for (std::size_t i = 0; i < rest.size() && i < kKeptOfReply; ++i) {
    out += core::UpperAscii(rest[i]);
  }
  while (out.size() > start && out.back() == ' ') out.pop_back();
}

}  // namespace

std::string ThreadSubjectKey(std::string_view subject) {
  std::string key;
  AppendSubjectKey(key, WithoutReplyMarks(subject).first);
  return key;
}

std::int64_t WhenKey(std::int32_t datetime) {
  const base::MessageDateTime when = base::UnpackDateTime(datetime);
  return static_cast<std::int64_t>(base::FullYear(when.year)) * 100000000 +
         std::int64_t{when.month} * 1000000 + std::int64_t{when.day} * 10000 +
         std::int64_t{when.hour} * 100 + when.minute;
}

ThreadOrder::ThreadOrder(std::vector<ThreadEntry> entries) : entries_(std::move(entries)) {
  at_.reserve(entries_.size());
  for (std::size_t i = 0; i < entries_.size(); ++i) {
    at_.emplace_back(MessageKey(entries_[i].cnum, entries_[i].mnum), static_cast<std::int32_t>(i));
  }
  std::sort(at_.begin(), at_.end());
}

std::int32_t ThreadOrder::Find(std::int16_t cnum, std::int32_t mnum) const {
  const std::int64_t key = MessageKey(cnum, mnum);
  const auto found =
      std::lower_bound(at_.begin(), at_.end(), std::make_pair(key, std::int32_t{-1}));
  return found == at_.end() || found->first != key ? -1 : found->second;
}

namespace {

// An id as both sides of a link write it, as a view of the text given: without blanks
// around it or angle brackets.
std::string_view IdView(std::string_view id) {
  std::string_view text = core::TrimRightView(SkipBlanks(id), core::Blanks::SpacesOnly);
  if (text.size() >= 2 && text.front() == '<' && text.back() == '>') {
    text = text.substr(1, text.size() - 2);
  }
  return text;
}

// The messages by the place they were written in (by date, then conference and number,
// so that every rule that needs an "earlier" message has one answer): the index of each
// in `messages`.
std::vector<std::int32_t> WrittenOrder(const std::vector<ThreadMessage>& messages) {
  // The keys side by side, the index last so that equal keys keep the order given.
  struct Written {
    std::int64_t when;
    std::int16_t cnum;
    std::int32_t mnum;
    std::int32_t index;
    bool operator<(const Written& o) const {
      if (when != o.when) return when < o.when;
      if (cnum != o.cnum) return cnum < o.cnum;
      if (mnum != o.mnum) return mnum < o.mnum;
      return index < o.index;
    }
  };
  std::vector<Written> keys;
  keys.reserve(messages.size());
  for (std::size_t i = 0; i < messages.size(); ++i) {
    const ThreadMessage& m = messages[i];
    keys.push_back({m.when, m.cnum, m.mnum, static_cast<std::int32_t>(i)});
  }
  std::sort(keys.begin(), keys.end());
  std::vector<std::int32_t> order;
  order.reserve(keys.size());
  for (const Written& w : keys) order.push_back(w.index);
  return order;
}

// The first place given for each key, in one array probed in turn: a conference's hundred
// thousand ids and numbers are looked up without an allocation each. Text keys are views
// the caller keeps alive.
template <typename K>
class FirstPlaceOf {
 public:
  explicit FirstPlaceOf(std::size_t count) {
    std::size_t size = 16;
    while (size < count + count / 2) size *= 2;
    slots_.resize(size);
    mask_ = size - 1;
  }
  void Add(const K& key, std::int32_t place) {
    for (std::size_t i = Hash(key) & mask_;; i = (i + 1) & mask_) {
      Slot& slot = slots_[i];
      if (slot.place < 0) {
        slot = {key, place};
        return;
      }
      if (slot.key == key) return;
    }
  }
  // The place of a key, or -1.
  std::int32_t Find(const K& key) const {
    for (std::size_t i = Hash(key) & mask_;; i = (i + 1) & mask_) {
      const Slot& slot = slots_[i];
      if (slot.place < 0 || slot.key == key) return slot.place;
    }
  }

 private:
  struct Slot {
    K key{};
    std::int32_t place = -1;
  };
  static std::size_t Hash(const K& key) {
    if constexpr (std::is_integral_v<K>) {
      // The numbers of one conference run on: their bits are mixed before they are taken.
      auto z = static_cast<std::uint64_t>(key) * 0x9E3779B97F4A7C15ULL;
      return static_cast<std::size_t>(z ^ (z >> 29));
    } else {
      return std::hash<K>{}(key);
    }
  }
  std::vector<Slot> slots_;
  std::size_t mask_ = 0;
};

struct Parents {
  std::vector<std::int32_t> parent;  // by written place; -1 for none
  std::vector<bool> missing;         // names a message the base does not hold
};

// Each message's parent, by written place: the message its id answers, else the number it
// answers, else (for a reply) the first message written before it with its subject.
Parents FindParents(const std::vector<ThreadMessage>& messages,
                    const std::vector<std::int32_t>& order) {
  const auto n = static_cast<std::int32_t>(order.size());
  const auto at = [&](std::int32_t i) -> const ThreadMessage& {
    return messages[static_cast<std::size_t>(order[static_cast<std::size_t>(i)])];
  };
  // The keys are views of the messages' own texts and of one buffer of subject keys, which
  // is given room for all of them first so that it never moves.
  FirstPlaceOf<std::string_view> byId(order.size());
  FirstPlaceOf<std::int64_t> byNumber(order.size());
  FirstPlaceOf<std::string_view> bySubject(order.size());
  std::string subjectKeys;
  subjectKeys.reserve(order.size() * kKeptOfReply);
  std::vector<std::string_view> subjectKey(order.size());
  std::vector<bool> marked(order.size());
  for (std::int32_t i = 0; i < n; ++i) {
    const ThreadMessage& m = at(i);
    const auto u = static_cast<std::size_t>(i);
    // The first message written keeps an id or a number that several claim.
    if (const std::string_view id = IdView(m.messageId); !id.empty()) byId.Add(id, i);
    byNumber.Add(MessageKey(m.cnum, m.mnum), i);
    const auto [rest, hadMarks] = WithoutReplyMarks(m.subject);
    marked[u] = hadMarks;
    const std::size_t start = subjectKeys.size();
    AppendSubjectKey(subjectKeys, rest);
    subjectKey[u] = std::string_view(subjectKeys).substr(start);
    if (!subjectKey[u].empty()) bySubject.Add(subjectKey[u], i);
  }

  Parents p{std::vector<std::int32_t>(order.size(), -1), std::vector<bool>(order.size(), false)};
  for (std::int32_t i = 0; i < n; ++i) {
    const auto u = static_cast<std::size_t>(i);
    const ThreadMessage& m = at(i);
    // Whether the message names another one it answers; one that names itself answers none.
    bool named = false;
    const auto link = [&](const auto& table, const auto& key) {
      const std::int32_t found = table.Find(key);
      if (found == i) return;
      named = true;
      if (found >= 0) p.parent[u] = found;
    };
    if (const std::string_view id = IdView(m.inReplyTo); !id.empty()) link(byId, id);
    if (p.parent[u] < 0 && m.reference > 0) link(byNumber, MessageKey(m.cnum, m.reference));
    // By subject only a reply links, and only to the first message written before it:
    // two messages of one subject never answer each other.
    if (p.parent[u] < 0 && marked[u] && !subjectKey[u].empty()) {
      const std::int32_t found = bySubject.Find(subjectKey[u]);
      if (found >= 0 && found < i) p.parent[u] = found;
    }
    p.missing[u] = p.parent[u] < 0 && named;
  }
  return p;
}

// A loop of links (ids or numbers that answer each other) is cut where the walk up from a
// message comes back to a message it passed: that one starts the thread.
void CutLoops(std::vector<std::int32_t>& parent) {
  std::vector<char> state(parent.size(), 0);  // 0 not seen, 1 on this walk, 2 done
  std::vector<std::int32_t> walk;
  for (std::size_t i = 0; i < parent.size(); ++i) {
    walk.clear();
    auto j = static_cast<std::int32_t>(i);
    while (j >= 0 && state[static_cast<std::size_t>(j)] == 0) {
      state[static_cast<std::size_t>(j)] = 1;
      walk.push_back(j);
      j = parent[static_cast<std::size_t>(j)];
    }
    if (j >= 0 && state[static_cast<std::size_t>(j)] == 1) parent[static_cast<std::size_t>(j)] = -1;
    for (std::int32_t k : walk) state[static_cast<std::size_t>(k)] = 2;
  }
}

// One thread as walked depth first: where it lies in the walk, and its newest message.
struct Thread {
  std::size_t start = 0;
  std::size_t end = 0;
  std::int32_t newest = 0;
};

// Every thread depth first, the replies to each message in written order; the walk holds
// the written places, `depth` each one's depth.
std::vector<Thread> WalkThreads(const std::vector<std::int32_t>& parent,
                                std::vector<std::int32_t>& walked, std::vector<int>& depth) {
  const auto n = static_cast<std::int32_t>(parent.size());
  // The replies to each message in written order: filled from the last message back.
  std::vector<std::int32_t> firstChild(parent.size(), -1);
  std::vector<std::int32_t> nextSibling(parent.size(), -1);
  for (std::int32_t i = n - 1; i >= 0; --i) {
    const std::int32_t p = parent[static_cast<std::size_t>(i)];
    if (p < 0) continue;
    nextSibling[static_cast<std::size_t>(i)] = firstChild[static_cast<std::size_t>(p)];
    firstChild[static_cast<std::size_t>(p)] = i;
  }
  std::vector<Thread> threads;
  walked.reserve(parent.size());
  depth.assign(parent.size(), 0);
  std::vector<std::int32_t> stack;
  std::vector<std::int32_t> children;
  for (std::int32_t r = 0; r < n; ++r) {
    if (parent[static_cast<std::size_t>(r)] >= 0) continue;
    Thread thread{walked.size(), 0, r};
    stack.assign(1, r);
    while (!stack.empty()) {
      const std::int32_t x = stack.back();
      stack.pop_back();
      walked.push_back(x);
      thread.newest = std::max(thread.newest, x);
      children.clear();
      for (std::int32_t c = firstChild[static_cast<std::size_t>(x)]; c >= 0;
           c = nextSibling[static_cast<std::size_t>(c)]) {
        depth[static_cast<std::size_t>(c)] = depth[static_cast<std::size_t>(x)] + 1;
        children.push_back(c);
      }
      stack.insert(stack.end(), children.rbegin(), children.rend());
    }
    thread.end = walked.size();
    threads.push_back(thread);
  }
  return threads;
}

}  // namespace

ThreadOrder LinkThreads(std::vector<ThreadMessage> messages) {
  const std::vector<std::int32_t> order = WrittenOrder(messages);
  Parents parents = FindParents(messages, order);
  CutLoops(parents.parent);
  std::vector<std::int32_t> walked;
  std::vector<int> depth;
  std::vector<Thread> threads = WalkThreads(parents.parent, walked, depth);
  // The thread whose newest message was written last comes last.
  std::stable_sort(threads.begin(), threads.end(),
                   [](const Thread& a, const Thread& b) { return a.newest < b.newest; });

  std::vector<ThreadEntry> entries;
  entries.reserve(messages.size());
  std::vector<std::int32_t> place(messages.size(), -1);
  for (const Thread& thread : threads) {
    const auto root = static_cast<std::int32_t>(entries.size());
    for (std::size_t k = thread.start; k < thread.end; ++k) {
      const auto u = static_cast<std::size_t>(walked[k]);
      const ThreadMessage& m = messages[static_cast<std::size_t>(order[u])];
      const std::int32_t p = parents.parent[u];
      place[u] = static_cast<std::int32_t>(entries.size());
      ThreadEntry e;
      e.cnum = m.cnum;
      e.mnum = m.mnum;
      e.status = m.status;
      e.depth = depth[u];
      e.parent = p >= 0 ? place[static_cast<std::size_t>(p)] : -1;
      e.root = root;
      e.parentMissing = parents.missing[u];
      entries.push_back(e);
    }
  }
  return ThreadOrder(std::move(entries));
}

// ---------------------------------------------------------------------------------------
// Reading the links from the tables

namespace {

using base::table_access::Key;

struct TableNames {
  std::string_view messages;
  std::string_view pointers;
  std::string_view whole;
};

TableNames NamesOf(ThreadTables which) {
  if (which == ThreadTables::Staging) return {base::kQWKHdr, base::kQWKAltHdr, base::kQWKWholeHdr};
  return {base::kMainHdr, base::kAltHdr, base::kWholeHdr};
}

const std::vector<std::string>& MessageColumns() {
  static const std::vector<std::string> columns{"CNUM", "MNUM", "STATUS", "DATETIME", "MSUBJ"};
  return columns;
}
ThreadMessage FromMessage(const platform::Record& r) {
  ThreadMessage m;
  m.cnum = static_cast<std::int16_t>(Number(r[0]));
  m.mnum = Number(r[1]);
  const std::string status = Unpadded(r[2]);
  m.status = status.empty() ? ' ' : status[0];
  m.when = WhenKey(Number(r[3]));
  m.subject = Unpadded(r[4]);
  return m;
}

void TakeWhole(ThreadMessage& m, const base::WholeHdrRecord& r) {
  if (std::string subject = UnpaddedText(r.WSUBJ); !subject.empty()) m.subject = std::move(subject);
  m.messageId = UnpaddedText(r.MSGID);
  m.inReplyTo = UnpaddedText(r.REPLYID);
  m.reference = r.REFNUM;
}

// A conference's messages and their links are read in one scan each, side by side: a list
// in thread order needs all of them before its first page. Both scans follow the message
// numbers, so one pass pairs them.
Result<std::vector<ThreadMessage>> ReadConference(platform::TablesFile& tables,
                                                  const TableNames& names, std::int16_t cnum) {
  std::vector<ThreadMessage> messages;
  const std::vector<Value> group{Key(cnum)};
  auto scan = TALVO_TRY(tables.Scan(names.messages, base::kMessIndex, group,
                                    {"MNUM", "STATUS", "DATETIME", "MSUBJ"}));
  // A staging base keeps the whole fields packed in one text.
  const bool packed = base::PacksWholeFields(names.whole);
  auto whole =
      tables.Scan(names.whole, base::kMessIndex, group,
                  packed ? std::vector<std::string>{"MNUM", "FIELDS"}
                         : std::vector<std::string>{"MNUM", "WSUBJ", "MSGID", "REPLYID", "REFNUM"});
  // A base or staging base made without the whole fields has only the subjects to link by.
  if (!whole && !(whole.error().kind == ErrorKind::Store &&
                  whole.error().code == platform::kStoreTableNotFound)) {
    return whole.error();
  }
  bool wholeHere = false;
  if (whole) wholeHere = TALVO_TRY(whole->Next());
  for (;;) {
    if (!TALVO_TRY(scan.Next())) break;
    ThreadMessage m;
    m.cnum = cnum;
    m.mnum = scan.Int(0);
    const std::string_view status = scan.Text(1);
    m.status = status.empty() ? ' ' : status[0];
    m.when = WhenKey(scan.Int(2));
    while (wholeHere && whole->Int(0) < m.mnum) wholeHere = TALVO_TRY(whole->Next());
    std::string_view subject;
    if (wholeHere && whole->Int(0) == m.mnum) {
      if (packed) {
        const base::PackedFields fields = base::UnpackWholeFields(whole->Text(1));
        subject = fields.subject;
        m.messageId = fields.messageId;
        m.inReplyTo = fields.inReplyTo;
        m.reference = fields.reference;
      } else {
        subject = whole->Text(1);
        m.messageId = whole->Text(2);
        m.inReplyTo = whole->Text(3);
        m.reference = whole->Int(4);
      }
    }
    m.subject = subject.empty() ? scan.Text(3) : subject;
    messages.push_back(std::move(m));
  }
  return messages;
}

Result<std::vector<ThreadMessage>> ReadPersonal(platform::TablesFile& tables,
                                                const TableNames& names) {
  std::vector<ThreadMessage> messages;
  auto pointers = TALVO_TRY(tables.OpenTable(names.pointers, {"CONFNO", "CNUM", "MNUM"}));
  auto main = TALVO_TRY(tables.OpenTable(names.messages, MessageColumns()));
  TALVO_TRY(main.SetIndex(base::kMessIndex));
  base::WholeFieldsTable whole(tables, names.whole);
  TALVO_TRY(pointers.MoveFirst());
  while (!pointers.Eof()) {
    auto pointer = TALVO_TRY(pointers.Retrieve());
    TALVO_TRY(pointers.MoveNext());
    if (Number(pointer[0]) != base::kPersonalMailConference) continue;
    const Value cnum = Key(Number(pointer[1]));
    const Value mnum = pointer[2];
    TALVO_TRY(main.SeekEq({cnum, mnum}));
    if (main.Eof()) continue;
    auto record = TALVO_TRY(main.Retrieve());
    ThreadMessage m = FromMessage(record);
    auto fields = TALVO_TRY(whole.Find(m.cnum, m.mnum));
    if (fields) TakeWhole(m, *fields);
    messages.push_back(std::move(m));
  }
  return messages;
}

}  // namespace

Result<ThreadOrder> LoadThreads(platform::TablesFile& tables, ThreadTables which, std::int16_t cnum,
                                bool personal) {
  const TableNames names = NamesOf(which);
  auto messages =
      TALVO_TRY(personal ? ReadPersonal(tables, names) : ReadConference(tables, names, cnum));
  return LinkThreads(std::move(messages));
}

}  // namespace talvo::reading
