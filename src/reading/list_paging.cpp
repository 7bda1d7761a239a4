// The message list's paging: opening the tables a list walks, taking the list from its
// start or again where it was after a command changed it, and moving the page through the
// table with one cursor (a page of at most 21 lines is all the list keeps).
#include <algorithm>
#include <iterator>
#include <optional>
#include <utility>
#include <vector>

#include "base/open_base.h"
#include "reading/list_screen.h"
#include "reading/reading_dialogs.h"

namespace talvo::reading::list_screen {

using base::AltHdrRecord;

// ---------------------------------------------------------------------------------------
// Opening

bool ListScreen::Failed(const Error& error) {
  base::ReportBaseError(ctx_, error);
  failed_ = true;
  return false;
}

Status ListScreen::OpenTables() {
  if (listed_.ReadsPacketTables()) {
    auto staging = platform::TablesFile::Open(base::StagingTablesPath(ctx_.settings),
                                              base::StagingSchema(), platform::OpenCheck::None);
    if (!staging) return staging.error();
    staging_.emplace(std::move(*staging));
    listed_.tables = &*staging_;
  } else {
    if (!ctx_.base.IsOpen()) return Error::Store(platform::kStoreClosed, "the base is not open");
    listed_.tables = &*ctx_.base.tables;
  }
  const std::string_view messages = listed_.ReadsPacketTables() ? base::kQWKHdr : base::kMainHdr;
  const std::string_view pointers = listed_.ReadsPacketTables() ? base::kQWKAltHdr : base::kAltHdr;
  auto message = TALVO_TRY(listed_.tables->OpenTable(messages, MainHdrRecord::Columns()));
  if (Status s = message.SetIndex(base::kMessIndex); !s) return s;
  messageCursor_.emplace(std::move(message));
  auto walked = listed_.IsPersonal()
                    ? listed_.tables->OpenTable(pointers, AltHdrRecord::Columns())
                    : listed_.tables->OpenTable(messages, MainHdrRecord::Columns());
  if (!walked) return walked.error();
  listCursor_.emplace(std::move(*walked));
  list_.listCursor = &*listCursor_;
  list_.messageCursor = &*messageCursor_;
  return Ok{};
}

bool ListScreen::Open() {
  const base::ConfListEntry* e = ctx_.conferences.At(listed_.entry);
  if (e == nullptr) return false;
  listed_.conference = *e;
  if (Status s = ReadListedConference(ctx_, listed_); !s) return Failed(s.error());
  if (Status s = OpenTables(); !s) return Failed(s.error());
  return true;
}

// Takes the list from its start, or again where it was.
bool ListScreen::Start(Next how) {
  auto filled = Refill(how);
  if (!filled) return Failed(filled.error());
  return *filled;
}

Result<bool> ListScreen::Refill(Next how) {
  TALVO_TRY(ReadListedConference(ctx_, listed_));
  const ListCounts counts{listed_.conference.NEW, listed_.conference.TOTALMSGS,
                          listed_.record.TOTALMSGS, listed_.record.DELETED};
  ChooseListIndex(list_, listed_.conference.CONFNO, ctx_.reading.selection, ctx_.reading.source,
                  ctx_.reading.sortField, counts);
  list_.listCursor = &*listCursor_;
  list_.messageCursor = &*messageCursor_;
  if (IsThreadOrder(ctx_.reading.sortField)) {
    TALVO_TRY(UseThreadOrder(listed_));
  }
  if (list_.count < 1) return false;
  unfiltered_ = list_.count;
  list_.filter = &filter_;
  if (filter_.Active()) {
    // The filter is found again for the list as it is now: a command may have changed
    // the messages, the mode or the order.
    TALVO_TRY(filter_.Find(listed_, fieldsOf_));
    list_.count = filter_.Count();
    if (list_.count < 1) {
      // Nothing matches: the list stays, empty, until the filter is widened or cleared.
      page_.clear();
      top_ = 0;
      bar_ = 0;
      return true;
    }
  }

  std::optional<Line> anchor;
  std::optional<Line> highlighted;
  if (how == Next::Rebuild && !page_.empty()) {
    anchor = page_.front();
    highlighted = page_[static_cast<std::size_t>(bar_)];
  }
  const int rows = PageRows();
  std::vector<Line> lines;
  if (anchor && list_.count > rows) {
    // Again from the record the page started with (or the one after it, when it has gone),
    // filled up from before it near the list's end.
    top_ = std::min(top_, list_.count - 1);
    TALVO_TRY(SeekOnto(*anchor));
    Line line;
    auto taken = TALVO_TRY(TakeCurrent(line));
    if (taken == Take::Mine) {
      lines.push_back(line);
      auto more = TALVO_TRY(LinesAfter(line, top_, rows - 1));
      lines.insert(lines.end(), more.begin(), more.end());
    }
    if (!lines.empty() && static_cast<int>(lines.size()) < rows) {
      auto before = TALVO_TRY(LinesBefore(lines.front(), rows - static_cast<int>(lines.size())));
      top_ = std::max(0, top_ - static_cast<std::int32_t>(before.size()));
      lines.insert(lines.begin(), before.begin(), before.end());
    }
  }
  if (lines.empty()) {
    auto first = TALVO_TRY(FromStart(rows));
    lines = std::move(first);
    top_ = 0;
  }
  if (lines.empty() && !filter_.Active()) return false;
  page_ = std::move(lines);
  if (page_.empty()) {
    bar_ = 0;
    return true;
  }
  bar_ = std::clamp(how == Next::Rebuild ? bar_ : 0, 0, static_cast<int>(page_.size()) - 1);
  if (highlighted) {
    for (std::size_t i = 0; i < page_.size(); ++i) {
      if (SameRecord(page_[i], *highlighted)) bar_ = static_cast<int>(i);
    }
  }
  return true;
}

// ---------------------------------------------------------------------------------------
// Walking the table

Result<std::vector<Line>> ListScreen::FromStart(int n) {
  std::vector<Line> lines;
  TALVO_TRY(SeekListStart(list_));
  Line first;
  auto taken = TALVO_TRY(TakeCurrent(first));
  if (taken == Take::End) return lines;
  if (taken == Take::Mine) {
    lines.push_back(std::move(first));
  }
  while (static_cast<int>(lines.size()) < std::min<std::int32_t>(n, list_.count)) {
    auto next = TALVO_TRY(Step(true));
    if (!next) break;
    lines.push_back(std::move(*next));
  }
  if (static_cast<std::int32_t>(lines.size()) < n) {
    // The list ended before its counter: what the table holds is what it lists.
    list_.count = std::min<std::int32_t>(list_.count, static_cast<std::int32_t>(lines.size()));
  }
  return lines;
}

// Up to n lines after the line, which stands at position: no further than the count.
Result<std::vector<Line>> ListScreen::LinesAfter(const Line& line, std::int32_t position, int n) {
  std::vector<Line> lines;
  TALVO_TRY(SeekOnto(line));
  if (!AtListEnd(list_)) {
    Line current;
    auto taken = TALVO_TRY(TakeCurrent(current));
    // The line itself has gone: the record standing in its place comes next.
    if (taken == Take::Mine && !SameRecord(current, line)) {
      lines.push_back(std::move(current));
    }
  }
  const int wanted = static_cast<int>(std::clamp<std::int32_t>(list_.count - 1 - position, 0, n));
  while (static_cast<int>(lines.size()) < wanted) {
    auto next = TALVO_TRY(Step(true));
    if (!next) {
      // The list's records end before its counter does.
      list_.count = position + 1 + static_cast<std::int32_t>(lines.size());
      break;
    }
    lines.push_back(std::move(*next));
  }
  lines.resize(std::min<std::size_t>(lines.size(), static_cast<std::size_t>(wanted)));
  return lines;
}

// Up to n lines before the line, in list order.
Result<std::vector<Line>> ListScreen::LinesBefore(const Line& line, int n) {
  std::vector<Line> lines;
  TALVO_TRY(SeekOnto(line));
  if (AtListEnd(list_)) {
    TALVO_TRY(MoveToListEnd(list_));
    Line last;
    auto taken = TALVO_TRY(TakeCurrent(last));
    if (taken == Take::Mine && !SameRecord(last, line)) lines.push_back(std::move(last));
  }
  while (static_cast<int>(lines.size()) < n) {
    auto previous = TALVO_TRY(Step(false));
    if (!previous) break;
    lines.push_back(std::move(*previous));
  }
  std::reverse(lines.begin(), lines.end());
  return lines;
}

// ---------------------------------------------------------------------------------------
// Moving

Next ListScreen::Up() {
  if (page_.empty()) return Next::Nothing;
  if (bar_ > 0) {
    --bar_;
    return Next::Nothing;
  }
  if (top_ == 0) return Next::Nothing;
  auto before = LinesBefore(page_.front(), 1);
  if (!before) return Fail(before.error());
  if (before->empty()) return Next::Nothing;
  page_.insert(page_.begin(), before->front());
  if (static_cast<int>(page_.size()) > PageRows()) page_.pop_back();
  --top_;
  return Next::Nothing;
}

Next ListScreen::Down() {
  if (page_.empty()) return Next::Nothing;
  if (bar_ + 1 < static_cast<int>(page_.size())) {
    ++bar_;
    return Next::Nothing;
  }
  auto after = LinesAfter(page_.back(), top_ + static_cast<std::int32_t>(page_.size()) - 1, 1);
  if (!after) return Fail(after.error());
  if (after->empty()) return Next::Nothing;
  page_.push_back(after->front());
  page_.erase(page_.begin());
  ++top_;
  return Next::Nothing;
}

Next ListScreen::PageUp() {
  if (page_.empty()) return Next::Nothing;
  const int rows = PageRows();
  const int wanted = static_cast<int>(std::min<std::int32_t>(rows, top_));
  std::vector<Line> earlier;
  if (wanted > 0) {
    auto before = LinesBefore(page_.front(), wanted);
    if (!before) return Fail(before.error());
    earlier = std::move(*before);
  }
  if (earlier.empty()) {
    bar_ = 0;
    return Next::Nothing;
  }
  const int moved = static_cast<int>(earlier.size());
  earlier.insert(earlier.end(), page_.begin(), page_.end());
  earlier.resize(static_cast<std::size_t>(std::min<int>(rows, static_cast<int>(earlier.size()))));
  page_ = std::move(earlier);
  top_ -= moved;
  bar_ = 0;
  return Next::Nothing;
}

Next ListScreen::PageDown() {
  if (page_.empty()) return Next::Nothing;
  const int rows = PageRows();
  auto after = LinesAfter(page_.back(), top_ + static_cast<std::int32_t>(page_.size()) - 1, rows);
  if (!after) return Fail(after.error());
  if (after->empty()) {
    bar_ = static_cast<int>(page_.size()) - 1;
    return Next::Nothing;
  }
  const int moved = static_cast<int>(after->size());
  page_.insert(page_.end(), after->begin(), after->end());
  page_.erase(page_.begin(), page_.begin() + moved);
  top_ += moved;
  bar_ = static_cast<int>(page_.size()) - 1;
  return Next::Nothing;
}

Next ListScreen::Home() {
  if (page_.empty()) return Next::Nothing;
  auto first = FromStart(PageRows());
  if (!first) return Fail(first.error());
  if (first->empty()) return Next::Leave;
  page_ = std::move(*first);
  top_ = 0;
  bar_ = 0;
  return Next::Nothing;
}

Next ListScreen::End() {
  if (page_.empty()) return Next::Nothing;
  const int rows = PageRows();
  if (top_ + static_cast<std::int32_t>(page_.size()) >= list_.count) {
    bar_ = static_cast<int>(page_.size()) - 1;
    return Next::Nothing;
  }
  if (filter_.Active()) {
    // A filtered list goes to its last match at once, and fills the page from before it.
    auto last = LastMatch(list_);
    if (!last) return Fail(last.error());
    if (!*last) return Next::Nothing;
    const std::int32_t lastAt = filter_.here;
    auto before = LinesBefore(**last, rows - 1);
    if (!before) return Fail(before.error());
    page_ = std::move(*before);
    page_.push_back(std::move(**last));
    top_ = std::max<std::int32_t>(0, lastAt - static_cast<std::int32_t>(page_.size()) + 1);
    bar_ = static_cast<int>(page_.size()) - 1;
    return Next::Nothing;
  }
  // The list is walked to its count, as paging would go: the table's key group may hold
  // records past it (a message that changed its status letter since it was counted) that
  // paging never reaches, and End must not show them either.
  const std::int32_t lastShown = top_ + static_cast<std::int32_t>(page_.size()) - 1;
  auto after = LinesAfter(page_.back(), lastShown, std::max<std::int32_t>(list_.count, 1));
  if (!after) return Fail(after.error());
  if (after->empty()) {
    bar_ = static_cast<int>(page_.size()) - 1;
    return Next::Nothing;
  }
  const std::int32_t last = lastShown + static_cast<std::int32_t>(after->size());
  std::vector<Line> lines = std::move(page_);
  lines.insert(lines.end(), std::make_move_iterator(after->begin()),
               std::make_move_iterator(after->end()));
  const std::size_t keep = std::min<std::size_t>(lines.size(), static_cast<std::size_t>(rows));
  page_.assign(std::make_move_iterator(lines.end() - static_cast<std::ptrdiff_t>(keep)),
               std::make_move_iterator(lines.end()));
  top_ = last - static_cast<std::int32_t>(page_.size()) + 1;
  bar_ = static_cast<int>(page_.size()) - 1;
  return Next::Nothing;
}

}  // namespace talvo::reading::list_screen
