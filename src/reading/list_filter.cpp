// The list filter: one scan of a conference finds the messages whose whole fields hold the
// text; they are kept by conference and number in the list's order.
#include "reading/list_filter.h"

#include <algorithm>
#include <array>
#include <cstring>

#include "base/schema.h"
#include "base/table_access.h"
#include "base/whole_fields.h"
#include "core/text.h"
#include "reading/list_walker.h"

namespace talvo::reading {
namespace {

using base::table_access::Key;

std::int64_t Identity(int conference, std::int32_t number) {
  return (static_cast<std::int64_t>(conference) << 32) | static_cast<std::uint32_t>(number);
}

std::int64_t IdentityOf(const ListedMessage& listed) {
  if (listed.pointer) return Identity(listed.pointer->CNUM, listed.pointer->MNUM);
  return Identity(listed.message.CNUM, listed.message.MNUM);
}

// Which short field the list's index orders its messages by, after the status letter:
// none for the indexes by number, whose order is the scan's own.
enum class OrderField { Number, Subject, From, To };

OrderField OrderOf(std::string_view index) {
  if (core::EqualNoCase(index, base::kFromIndex) || core::EqualNoCase(index, base::kFrStIndex)) {
    return OrderField::From;
  }
  if (core::EqualNoCase(index, base::kToIndex) || core::EqualNoCase(index, base::kToStIndex)) {
    return OrderField::To;
  }
  if (core::EqualNoCase(index, base::kSubjIndex) || core::EqualNoCase(index, base::kSjStIndex)) {
    return OrderField::Subject;
  }
  return OrderField::Number;
}

// A match with the key the list's index orders it by: the short field as the store
// compares texts (letters in capitals, padded with blanks), then the number.
struct Ordered {
  std::array<char, base::kNameWidth> field;
  std::int32_t number;
  bool operator<(const Ordered& other) const {
    const int c = std::memcmp(field.data(), other.field.data(), field.size());
    return c != 0 ? c < 0 : number < other.number;
  }
};

Ordered OrderedOf(std::string_view field, std::int32_t number) {
  Ordered o{};
  o.field.fill(' ');
  for (std::size_t i = 0; i < field.size() && i < o.field.size(); ++i) {
    const char c = field[i];
    o.field[i] = c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c;
  }
  o.number = number;
  return o;
}

// Whether every message that holds `next` holds `before` as well, so that the matches of
// `before` are all that `next` needs to test: one term each, compared as text alone, and
// every part of `before` inside a part of `next` (a text typed further, or another word
// joined with "&"). A sound-alike name does not narrow as it grows.
bool Narrows(const SearchTerms& before, const SearchTerms& next) {
  if (before.size() != 1 || next.size() != 1) return false;
  const auto textOnly = [](const SearchTerm& term) {
    return term.textOnly.size() >= term.parts.size() &&
           std::all_of(term.textOnly.begin(), term.textOnly.end(), [](bool b) { return b; });
  };
  if (!textOnly(before[0]) || !textOnly(next[0])) return false;
  return std::all_of(before[0].parts.begin(), before[0].parts.end(), [&](const std::string& p) {
    return std::any_of(next[0].parts.begin(), next[0].parts.end(),
                       [&](const std::string& q) { return q.find(p) != std::string::npos; });
  });
}

// The whole addressee, author and subject of the message the whole fields' scan stands on,
// pointing into the scan: its columns, or its packed fields in a staging base.
struct WholeNames {
  base::HeaderTexts texts;
  bool utf8 = false;
};
WholeNames NamesOf(const platform::TableScan& whole, bool packed) {
  if (packed) {
    const base::PackedFields fields = base::UnpackWholeFields(whole.Text(1));
    return {{fields.to, fields.from, fields.subject}, fields.utf8};
  }
  return {{whole.Text(1), whole.Text(2), whole.Text(3)}, whole.Int(4) != 0};
}

// The fields as shown: the short ones, unless the message has whole ones. Only UTF-8
// fields are copied (into CP437, kept in `converted`); the others are looked at where the
// scans have them.
base::HeaderTexts ShownFields(const base::HeaderTexts& shortForm, const WholeNames* whole,
                              std::optional<base::WholeFields>& converted) {
  if (whole == nullptr) return shortForm;
  const base::HeaderTexts& wholeForm = whole->texts;
  if (whole->utf8) {
    converted = base::HeaderFields(wholeForm, shortForm, true);
    return {converted->to, converted->from, converted->subject};
  }
  const auto either = [](std::string_view w, std::string_view s) { return w.empty() ? s : w; };
  return {either(wholeForm.to, shortForm.to), either(wholeForm.from, shortForm.from),
          either(wholeForm.subject, shortForm.subject)};
}

}  // namespace

void ListFilter::SetText(std::string text) {
  text_ = std::move(text);
  terms_ = ParseSearchTerms(text_, NameSound::MarkedParts);
  matches_.clear();
  places_.clear();
  here = -1;
}

void ListFilter::Keep(int conference, std::int32_t number) {
  matches_.push_back(Identity(conference, number));
}

Status ListFilter::Find(ListedConference& listed, ListedFields& fields) {
  matches_.clear();
  places_.clear();
  here = -1;
  if (!Active()) return Ok{};
  const Status found = listed.list.table == ListTable::Pointers ? FindPointers(listed, fields)
                                                                : FindMessages(listed);
  if (!found) {
    matches_.clear();
    return found;
  }
  if (places_.empty()) {
    places_.reserve(matches_.size());
    for (std::size_t i = 0; i < matches_.size(); ++i) {
      places_.emplace_back(matches_[i], static_cast<std::int32_t>(i));
    }
    // A list by number has its matches in that order already.
    if (!std::is_sorted(places_.begin(), places_.end())) std::sort(places_.begin(), places_.end());
  }
  return Ok{};
}

// The matches are kept for narrowing only while they are this many or fewer.
constexpr std::size_t kMostKeptMatches = 250000;
constexpr std::size_t kMostKeptBytes = std::size_t{16} << 20;

bool ListFilter::Test(std::int32_t number, const base::HeaderTexts& shown, Found& next) const {
  if (!HeaderHolds(terms_, shown)) return false;
  if (!next.whole) return true;
  const std::array<std::string_view, 3> texts{
      shown.to.substr(0, 0xFFFF), shown.from.substr(0, 0xFFFF), shown.subject.substr(0, 0xFFFF)};
  const std::size_t size = texts[0].size() + texts[1].size() + texts[2].size();
  if (next.candidates.size() >= kMostKeptMatches || next.texts.size() + size > kMostKeptBytes) {
    next.whole = false;
    next.candidates = {};
    next.texts = {};
    return true;
  }
  Candidate c;
  c.number = number;
  c.at = static_cast<std::uint32_t>(next.texts.size());
  for (std::size_t i = 0; i < texts.size(); ++i) {
    c.lengths[i] = static_cast<std::uint16_t>(texts[i].size());
    next.texts.append(texts[i]);
  }
  next.candidates.push_back(c);
  return true;
}

// Tests the last matches alone. They come in number order; their places in the list's
// order are the order of their ranks among the last matches.
void ListFilter::Narrow(int conference, bool byNumber, Found& next) {
  // The matches are at most the last ones: room for them all is taken at once.
  next.candidates.reserve(found_.candidates.size());
  next.texts.reserve(found_.texts.size());
  std::vector<std::int32_t> numbers;
  std::vector<std::int32_t> byRank(byNumber ? 0 : found_.candidates.size(), -1);
  const std::string_view texts = found_.texts;
  for (const Candidate& c : found_.candidates) {
    const base::HeaderTexts shown{texts.substr(c.at, c.lengths[0]),
                                  texts.substr(c.at + c.lengths[0], c.lengths[1]),
                                  texts.substr(c.at + c.lengths[0] + c.lengths[1], c.lengths[2])};
    if (!Test(c.number, shown, next)) continue;
    if (byNumber) {
      Keep(conference, c.number);
    } else {
      byRank[static_cast<std::size_t>(c.rank)] = static_cast<std::int32_t>(numbers.size());
      numbers.push_back(c.number);
    }
  }
  if (!byNumber) {
    matches_.reserve(numbers.size());
    places_.resize(numbers.size());
    std::int32_t k = 0;
    for (const std::int32_t i : byRank) {
      if (i < 0) continue;
      const auto at = static_cast<std::size_t>(i);
      Keep(conference, numbers[at]);
      places_[at] = {Identity(conference, numbers[at]), k};
      if (next.whole) next.candidates[at].rank = k;
      ++k;
    }
  }
}

// The messages of one conference (and status letter) in the order of their numbers, side
// by side with the whole fields of those that have them, which come in the same order.
// A text typed further than the last one tests only the messages that one matched.
Status ListFilter::FindMessages(const ListedConference& listed) {
  const ListState& list = listed.list;
  platform::TablesFile& tables = *listed.tables;
  const bool packet = listed.ReadsPacketTables();
  const OrderField order = OrderOf(list.index);
  const char status = list.key.text.empty() ? '\0' : list.key.text[0];
  const int conference = list.key.conference;
  const bool byNumber = order == OrderField::Number;

  Found next;
  next.scope = {&tables, packet, conference, status, list.index};
  next.terms = terms_;
  next.whole = true;
  if (found_.whole && found_.scope == next.scope && found_.terms != terms_ &&
      Narrows(found_.terms, terms_)) {
    Narrow(conference, byNumber, next);
    found_ = std::move(next);
    return Ok{};
  }

  const std::vector<platform::Value> group{Key(conference)};
  auto messages = tables.Scan(packet ? base::kQWKHdr : base::kMainHdr, base::kMessIndex, group,
                              {"MNUM", "STATUS", "MTO", "MFROM", "MSUBJ"});
  if (!messages) return messages.error();
  std::optional<platform::TableScan> whole;
  const std::string_view wholeTable = packet ? base::kQWKWholeHdr : base::kWholeHdr;
  const bool packed = base::PacksWholeFields(wholeTable);
  auto wholeScan =
      tables.Scan(wholeTable, base::kMessIndex, group,
                  packed ? std::vector<std::string>{"MNUM", "FIELDS"}
                         : std::vector<std::string>{"MNUM", "WTO", "WFROM", "WSUBJ", "UTF8"});
  if (wholeScan) {
    whole.emplace(std::move(*wholeScan));
  } else if (wholeScan.error().code != platform::kStoreTableNotFound) {
    // A base made before the whole fields has no table of them: its short fields are all.
    return wholeScan.error();
  }
  bool wholeHere = false;
  if (whole) {
    auto first = TALVO_TRY(whole->Next());
    wholeHere = first;
  }

  std::vector<Ordered> ordered;
  for (;;) {
    auto step = TALVO_TRY(messages->Next());
    if (!step) break;
    const std::int32_t number = messages->Int(0);
    if (status != '\0' && (messages->Text(1).empty() || messages->Text(1)[0] != status)) continue;
    while (wholeHere && whole->Int(0) < number) {
      auto stepped = TALVO_TRY(whole->Next());
      wholeHere = stepped;
    }
    const base::HeaderTexts shortForm{messages->Text(2), messages->Text(3), messages->Text(4)};
    std::optional<base::WholeFields> converted;
    std::optional<WholeNames> names;
    if (wholeHere && whole->Int(0) == number) names = NamesOf(*whole, packed);
    const base::HeaderTexts shown = ShownFields(shortForm, names ? &*names : nullptr, converted);
    if (!Test(number, shown, next)) continue;
    if (byNumber) {
      Keep(conference, number);
    } else {
      ordered.push_back(OrderedOf(order == OrderField::Subject ? shortForm.subject
                                  : order == OrderField::From  ? shortForm.from
                                                               : shortForm.to,
                                  number));
    }
  }
  if (!byNumber) {
    // The scan met the matches in the order of their numbers, which is the order of their
    // places: each one's place in the list is written beside it, not sorted for.
    std::vector<std::int32_t> numbers;
    numbers.reserve(ordered.size());
    for (const Ordered& o : ordered) numbers.push_back(o.number);
    std::sort(ordered.begin(), ordered.end());
    matches_.reserve(ordered.size());
    places_.resize(ordered.size());
    for (std::size_t k = 0; k < ordered.size(); ++k) {
      Keep(conference, ordered[k].number);
      const auto at = std::lower_bound(numbers.begin(), numbers.end(), ordered[k].number);
      const auto i = static_cast<std::size_t>(at - numbers.begin());
      places_[i] = {Identity(conference, ordered[k].number), static_cast<std::int32_t>(k)};
      if (next.whole) next.candidates[i].rank = static_cast<std::int32_t>(k);
    }
    // Two messages of one number (a base that was never meant to hold them): the places
    // are sorted for after all, and the matches are not narrowed from.
    if (std::adjacent_find(numbers.begin(), numbers.end()) != numbers.end()) {
      places_.clear();
      next.whole = false;
    }
  }
  found_ = std::move(next);
  return Ok{};
}

// Personal mail lists pointers to messages of every conference: they are walked in the
// list's order, as the list walks them, each message looked up with its whole fields.
Status ListFilter::FindPointers(ListedConference& listed, ListedFields& fields) {
  ListState walk = listed.list;
  walk.filter = nullptr;
  if (Status s = SeekListStart(walk); !s) return s;
  ListedMessage line;
  auto taken = TALVO_TRY(TakeCurrent(walk, line));
  std::optional<ListedMessage> current;
  if (taken == Take::Mine) current = line;
  if (taken == Take::Skip) {
    auto next = TALVO_TRY(Step(walk, true));
    current = std::move(next);
  }
  std::int32_t walked = 0;
  while (current && walked < walk.count) {
    ++walked;
    if (HeaderHolds(terms_, fields.Of(current->message))) {
      Keep(current->pointer->CNUM, current->pointer->MNUM);
    }
    auto next = TALVO_TRY(Step(walk, true));
    current = std::move(next);
  }
  return Ok{};
}

std::optional<std::int32_t> ListFilter::IndexOf(const ListedMessage& listed) const {
  const std::int64_t id = IdentityOf(listed);
  const auto it =
      std::lower_bound(places_.begin(), places_.end(), std::make_pair(id, std::int32_t{-1}));
  if (it == places_.end() || it->first != id) return std::nullopt;
  return it->second;
}

std::pair<int, std::int32_t> ListFilter::At(std::int32_t i) const {
  const std::int64_t id = matches_[static_cast<std::size_t>(i)];
  return {static_cast<int>(id >> 32), static_cast<std::int32_t>(static_cast<std::uint32_t>(id))};
}

}  // namespace talvo::reading
