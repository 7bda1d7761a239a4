// Threads: the links between messages worked out from their ids, their answered numbers and
// their subjects, the thread order made of them, and reading what they need from the tables.
#include "reading/threads.h"

#include <algorithm>
#include <limits>
#include <string_view>
#include <utility>

#include "base/table_access.h"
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

// An id as both sides of a link write it: without blanks around it or angle brackets.
std::string IdKey(std::string_view id) {
  std::string_view text = core::TrimRightView(SkipBlanks(id), core::Blanks::SpacesOnly);
  if (text.size() >= 2 && text.front() == '<' && text.back() == '>') {
    text = text.substr(1, text.size() - 2);
  }
  return std::string(text);
}

std::string Unpadded(const Value& value) {
  const auto* text = std::get_if<std::string>(&value);
  if (text == nullptr) return {};
  return std::string(core::TrimRightView(*text, core::Blanks::SpacesOnly));
}

std::int32_t Number(const Value& value) {
  const auto* n = std::get_if<std::int32_t>(&value);
  return n == nullptr ? 0 : *n;
}

}  // namespace

std::string ThreadSubjectKey(std::string_view subject) {
  constexpr std::size_t kKeptOfReply = 21;
  std::string key = core::Upper(WithoutReplyMarks(subject).first);
  if (key.size() > kKeptOfReply) key.resize(kKeptOfReply);
  return std::string(core::TrimRightView(key, core::Blanks::SpacesOnly));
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
    at_.emplace(MessageKey(entries_[i].cnum, entries_[i].mnum), static_cast<std::int32_t>(i));
  }
}

std::int32_t ThreadOrder::Find(std::int16_t cnum, std::int32_t mnum) const {
  const auto found = at_.find(MessageKey(cnum, mnum));
  return found == at_.end() ? -1 : found->second;
}

ThreadOrder LinkThreads(std::vector<ThreadMessage> messages) {
  // Written order: the date, then the message's number, so that every rule below that
  // needs an "earlier" message has one answer.
  std::stable_sort(messages.begin(), messages.end(), [](const auto& a, const auto& b) {
    if (a.when != b.when) return a.when < b.when;
    if (a.cnum != b.cnum) return a.cnum < b.cnum;
    return a.mnum < b.mnum;
  });
  const auto n = static_cast<std::int32_t>(messages.size());
  std::unordered_map<std::string, std::int32_t> byId;
  std::unordered_map<std::int64_t, std::int32_t> byNumber;
  std::unordered_map<std::string, std::int32_t> bySubject;
  byId.reserve(messages.size());
  byNumber.reserve(messages.size());
  std::vector<std::string> subjectKeys(messages.size());
  std::vector<bool> marked(messages.size());
  for (std::int32_t i = 0; i < n; ++i) {
    const ThreadMessage& m = messages[static_cast<std::size_t>(i)];
    // The first message written keeps an id or a number that several claim.
    if (std::string id = IdKey(m.messageId); !id.empty()) byId.emplace(std::move(id), i);
    byNumber.emplace(MessageKey(m.cnum, m.mnum), i);
    const auto [rest, hadMarks] = WithoutReplyMarks(m.subject);
    marked[static_cast<std::size_t>(i)] = hadMarks;
    std::string key = ThreadSubjectKey(rest);
    if (!key.empty()) bySubject.emplace(key, i);
    subjectKeys[static_cast<std::size_t>(i)] = std::move(key);
  }

  std::vector<std::int32_t> parent(messages.size(), -1);
  std::vector<bool> missing(messages.size(), false);
  for (std::int32_t i = 0; i < n; ++i) {
    const auto u = static_cast<std::size_t>(i);
    const ThreadMessage& m = messages[u];
    // Whether the message names another one it answers; one that names itself answers none.
    bool named = false;
    const auto link = [&](const auto& table, const auto& key) {
      const auto found = table.find(key);
      if (found != table.end() && found->second == i) return;
      named = true;
      if (found != table.end()) parent[u] = found->second;
    };
    if (std::string id = IdKey(m.inReplyTo); !id.empty()) link(byId, id);
    if (parent[u] < 0 && m.reference > 0) link(byNumber, MessageKey(m.cnum, m.reference));
    // By subject only a reply links, and only to the first message written before it:
    // two messages of one subject never answer each other.
    if (parent[u] < 0 && marked[u] && !subjectKeys[u].empty()) {
      auto found = bySubject.find(subjectKeys[u]);
      if (found != bySubject.end() && found->second < i) parent[u] = found->second;
    }
    missing[u] = parent[u] < 0 && named;
  }

  // A loop of links (ids or numbers that answer each other) is cut where the walk up
  // from a message comes back to a message it passed: that one starts the thread.
  {
    std::vector<char> state(messages.size(), 0);  // 0 not seen, 1 on this walk, 2 done
    std::vector<std::int32_t> walk;
    for (std::int32_t i = 0; i < n; ++i) {
      walk.clear();
      std::int32_t j = i;
      while (j >= 0 && state[static_cast<std::size_t>(j)] == 0) {
        state[static_cast<std::size_t>(j)] = 1;
        walk.push_back(j);
        j = parent[static_cast<std::size_t>(j)];
      }
      if (j >= 0 && state[static_cast<std::size_t>(j)] == 1)
        parent[static_cast<std::size_t>(j)] = -1;
      for (std::int32_t k : walk) state[static_cast<std::size_t>(k)] = 2;
    }
  }

  // The replies to each message in written order: filled from the last message back.
  std::vector<std::int32_t> firstChild(messages.size(), -1);
  std::vector<std::int32_t> nextSibling(messages.size(), -1);
  for (std::int32_t i = n - 1; i >= 0; --i) {
    const std::int32_t p = parent[static_cast<std::size_t>(i)];
    if (p < 0) continue;
    nextSibling[static_cast<std::size_t>(i)] = firstChild[static_cast<std::size_t>(p)];
    firstChild[static_cast<std::size_t>(p)] = i;
  }

  // Each thread depth first, noting where it lies and its newest message.
  struct Thread {
    std::size_t start = 0;
    std::size_t end = 0;
    std::int32_t newest = 0;
  };
  std::vector<Thread> threads;
  std::vector<std::int32_t> walked;
  walked.reserve(messages.size());
  std::vector<int> depth(messages.size(), 0);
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
  std::stable_sort(threads.begin(), threads.end(),
                   [](const Thread& a, const Thread& b) { return a.newest < b.newest; });

  std::vector<ThreadEntry> entries;
  entries.reserve(messages.size());
  std::vector<std::int32_t> place(messages.size(), -1);
  for (const Thread& thread : threads) {
    const auto root = static_cast<std::int32_t>(entries.size());
    for (std::size_t k = thread.start; k < thread.end; ++k) {
      const std::int32_t x = walked[k];
      const auto u = static_cast<std::size_t>(x);
      place[u] = static_cast<std::int32_t>(entries.size());
      ThreadEntry e;
      e.cnum = messages[u].cnum;
      e.mnum = messages[u].mnum;
      e.status = messages[u].status;
      e.depth = depth[u];
      e.parent = parent[u] >= 0 ? place[static_cast<std::size_t>(parent[u])] : -1;
      e.root = root;
      e.parentMissing = missing[u];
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
const std::vector<std::string>& WholeColumns() {
  static const std::vector<std::string> columns{"CNUM",  "MNUM",    "WSUBJ",
                                                "MSGID", "REPLYID", "REFNUM"};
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

void TakeWhole(ThreadMessage& m, const platform::Record& r) {
  if (std::string subject = Unpadded(r[2]); !subject.empty()) m.subject = std::move(subject);
  m.messageId = Unpadded(r[3]);
  m.inReplyTo = Unpadded(r[4]);
  m.reference = Number(r[5]);
}

// The whole fields' table, or nothing in a base or staging base made without it.
Result<std::optional<platform::TableCursor>> OpenWhole(platform::TablesFile& tables,
                                                       std::string_view name) {
  auto whole = tables.OpenTable(name, WholeColumns());
  if (!whole) {
    if (whole.error().kind == ErrorKind::Store &&
        whole.error().code == platform::kStoreTableNotFound) {
      return std::optional<platform::TableCursor>{};
    }
    return whole.error();
  }
  TALVO_TRY(whole->SetIndex(base::kMessIndex));
  return std::optional<platform::TableCursor>(std::move(*whole));
}

// A conference's messages and their links are read in one statement each: a list in
// thread order needs all of them before its first page.
Result<std::vector<ThreadMessage>> ReadConference(platform::TablesFile& tables,
                                                  const TableNames& names, std::int16_t cnum) {
  std::vector<ThreadMessage> messages;
  const std::vector<platform::ColumnRange> ofConference{
      platform::ColumnRange::Equal("CNUM", Key(cnum))};
  TALVO_TRY(platform::SelectCommitted(
      tables, {std::string(names.messages), ofConference, MessageColumns(), {"MNUM"}},
      [&](const platform::Record& record) { messages.push_back(FromMessage(record)); }));
  // Both sets follow the message numbers: one pass pairs them.
  std::size_t k = 0;
  const Status whole = platform::SelectCommitted(
      tables, {std::string(names.whole), ofConference, WholeColumns(), {"MNUM"}},
      [&](const platform::Record& record) {
        const std::int32_t mnum = Number(record[1]);
        while (k < messages.size() && messages[k].mnum < mnum) ++k;
        if (k < messages.size() && messages[k].mnum == mnum) TakeWhole(messages[k], record);
      });
  // A base or staging base made without the whole fields has only the subjects to link by.
  if (!whole && !(whole.error().kind == ErrorKind::Store &&
                  whole.error().code == platform::kStoreTableNotFound)) {
    return whole.error();
  }
  return messages;
}

Result<std::vector<ThreadMessage>> ReadPersonal(platform::TablesFile& tables,
                                                const TableNames& names) {
  std::vector<ThreadMessage> messages;
  auto pointers = TALVO_TRY(tables.OpenTable(names.pointers, {"CONFNO", "CNUM", "MNUM"}));
  auto main = TALVO_TRY(tables.OpenTable(names.messages, MessageColumns()));
  TALVO_TRY(main.SetIndex(base::kMessIndex));
  auto whole = TALVO_TRY(OpenWhole(tables, names.whole));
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
    if (whole) {
      TALVO_TRY(whole->SeekEq({cnum, mnum}));
      if (!whole->Eof()) {
        auto fields = TALVO_TRY(whole->Retrieve());
        TakeWhole(m, fields);
      }
    }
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
