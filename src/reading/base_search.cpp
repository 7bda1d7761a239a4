#include "reading/base_search.h"

#include <algorithm>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "import/message_text.h"
#include "reading/search_index.h"

namespace talvo::reading {

namespace {

using base::MainHdrRecord;
using platform::Value;

// Whether a message is still one the user can read: those deleted by the user or waiting
// for the daily pass to remove them are gone as far as the user is concerned.
bool Listable(const MainHdrRecord& message) {
  return message.STATUS != base::message_status::kKilled &&
         message.STATUS != base::message_status::kDeleted;
}

// The texts of the replies conference lie in the reply store, all others in the base's
// text store; each file is opened once, on the first message that needs it.
class TextFiles {
 public:
  explicit TextFiles(const config::Settings& settings) : settings_(settings) {}

  Result<const import::MessageTextFile*> For(const MainHdrRecord& message) {
    const bool reply = message.CNUM == base::kRepliesConference;
    std::optional<import::MessageTextFile>& file = reply ? replies_ : store_;
    if (!file) {
      auto opened =
          import::MessageTextFile::OpenFor(settings_, import::ReadingSource::Base, message);
      if (!opened) return opened.error();
      file.emplace(std::move(*opened));
    }
    return &*file;
  }

 private:
  const config::Settings& settings_;
  std::optional<import::MessageTextFile> store_;
  std::optional<import::MessageTextFile> replies_;
};

// The MainHdr columns a scan hands on, in this order.
const std::vector<std::string>& ScannedMessageColumns() {
  static const std::vector<std::string> columns = {"CNUM",  "MNUM",  "STATUS", "MTO",
                                                   "MFROM", "MSUBJ", "MPTR",   "MLEN"};
  return columns;
}

// The WholeHdr columns a scan hands on, in this order.
const std::vector<std::string>& ScannedWholeColumns() {
  static const std::vector<std::string> columns = {"CNUM",  "MNUM",  "WTO",     "WFROM",
                                                   "WSUBJ", "MSGID", "REPLYID", "WRITTEN",
                                                   "ZONE",  "UTF8",  "REFNUM"};
  return columns;
}

// A walk over the messages of one key group (a conference, or the whole table) in
// conference and number order, with the whole fields read beside them by a second scan in
// the same order: one step of a statement per message instead of a look-up per message in
// each table.
class ScannedMessages {
 public:
  static Result<ScannedMessages> Open(platform::TablesFile& tables,
                                      const std::vector<Value>& group) {
    auto messages =
        TALVO_TRY(tables.Scan(base::kMainHdr, base::kMessIndex, group, ScannedMessageColumns()));
    ScannedMessages walk(std::move(messages));
    auto whole = tables.Scan(base::kWholeHdr, base::kMessIndex, group, ScannedWholeColumns());
    if (whole) {
      walk.whole_.emplace(std::move(*whole));
      walk.wholeHere_ = TALVO_TRY(walk.whole_->Next());
    } else if (whole.error().code != platform::kStoreTableNotFound) {
      // A base made before the whole fields has no table of them: its short fields are all.
      return whole.error();
    }
    return walk;
  }

  // Steps to the next message: false after the last one.
  Result<bool> Next() {
    const bool here = TALVO_TRY(messages_.Next());
    if (!here) return false;
    message_ = base::MainHdrRecord{};
    message_.CNUM = static_cast<std::int16_t>(messages_.Int(0));
    message_.MNUM = messages_.Int(1);
    const std::string_view status = messages_.Text(2);
    message_.STATUS = status.empty() ? ' ' : status[0];
    message_.MTO = std::string(messages_.Text(3));
    message_.MFROM = std::string(messages_.Text(4));
    message_.MSUBJ = std::string(messages_.Text(5));
    message_.MPTR = messages_.Int(6);
    message_.MLEN = messages_.Int(7);
    return true;
  }

  // The message stepped to, as far as the search needs it (no date, no second status).
  const base::MainHdrRecord& message() const { return message_; }

  // The whole fields of the message stepped to, or its short ones when it has none.
  Result<base::WholeFields> Fields() {
    const auto before = [this] {
      const auto cnum = static_cast<std::int16_t>(whole_->Int(0));
      return cnum < message_.CNUM || (cnum == message_.CNUM && whole_->Int(1) < message_.MNUM);
    };
    while (wholeHere_ && before()) wholeHere_ = TALVO_TRY(whole_->Next());
    if (!wholeHere_ || whole_->Int(0) != message_.CNUM || whole_->Int(1) != message_.MNUM) {
      return base::ShortFields(message_);
    }
    base::WholeHdrRecord record;
    record.CNUM = message_.CNUM;
    record.MNUM = message_.MNUM;
    record.WTO = std::string(whole_->Text(2));
    record.WFROM = std::string(whole_->Text(3));
    record.WSUBJ = std::string(whole_->Text(4));
    record.MSGID = std::string(whole_->Text(5));
    record.REPLYID = std::string(whole_->Text(6));
    record.WRITTEN = std::string(whole_->Text(7));
    record.ZONE = std::string(whole_->Text(8));
    record.UTF8 = static_cast<std::int16_t>(whole_->Int(9));
    record.REFNUM = whole_->Int(10);
    return base::FieldsFromRecord(record, message_);
  }

 private:
  explicit ScannedMessages(platform::TableScan messages) : messages_(std::move(messages)) {}

  platform::TableScan messages_;
  std::optional<platform::TableScan> whole_;
  bool wholeHere_ = false;
  base::MainHdrRecord message_;
};

// The message found, whole: its record and fields as the store holds them now.
Result<std::optional<BaseSearchHit>> HitOf(platform::TableCursor& cursor,
                                           base::WholeFieldsTable& whole,
                                           const base::MainHdrRecord& found) {
  TALVO_TRY(cursor.SeekEq({Value{std::int32_t{found.CNUM}}, Value{found.MNUM}}));
  if (cursor.Eof()) return std::optional<BaseSearchHit>{};
  auto record = TALVO_TRY(cursor.Retrieve());
  auto message = TALVO_TRY(MainHdrRecord::FromRecord(record));
  auto fields = TALVO_TRY(whole.Lookup(message));
  return std::optional<BaseSearchHit>(BaseSearchHit{std::move(message), std::move(fields)});
}

// What the tests of one search share: the cursor that reads a hit whole, the whole
// fields, the texts, and the result with its progress calls.
class Tester {
 public:
  static Result<Tester> Open(platform::TablesFile& tables, const config::Settings& settings,
                             const BaseSearchRequest& request, const SearchProgressCall& progress) {
    // The records of the messages found are read whole through a cursor; the walk itself
    // scans.
    auto cursor = TALVO_TRY(tables.OpenTable(base::kMainHdr, MainHdrRecord::Columns()));
    TALVO_TRY(cursor.SetIndex(base::kMessIndex));
    return Tester(tables, settings, request, progress, std::move(cursor));
  }

  // Tests a message with its whole fields. False: the search ends here (the limit of hits
  // or a stop).
  Result<bool> Test(const MainHdrRecord& message, const base::WholeFields& fields) {
    if (Listable(message)) {
      auto file = TALVO_TRY(files_.For(message));
      const bool matches = TALVO_TRY(MessageMatches(request_.terms, message, fields, *file));
      if (matches) {
        auto hit = TALVO_TRY(HitOf(cursor_, whole_, message));
        if (hit) result_.hits.push_back(std::move(*hit));
        if (result_.hits.size() >= request_.maxHits) {
          result_.full = true;
          ++result_.tested;
          (void)Report(true);
          return false;
        }
      }
    }
    ++result_.tested;
    if (result_.tested % every_ == 0 && Report(false) == SearchGo::Stop) {
      result_.stopped = true;
      return false;
    }
    return true;
  }

  SearchGo Report(bool done, bool indexing = false, std::int64_t indexed = 0,
                  std::int64_t toIndex = 0) {
    if (!progress_) return SearchGo::On;
    return progress_({result_.tested, static_cast<std::int64_t>(result_.hits.size()), done,
                      indexing, indexed, toIndex});
  }

  base::WholeFieldsTable& whole() { return whole_; }
  BaseSearchResult& result() { return result_; }

 private:
  Tester(platform::TablesFile& tables, const config::Settings& settings,
         const BaseSearchRequest& request, const SearchProgressCall& progress,
         platform::TableCursor cursor)
      : request_(request),
        progress_(progress),
        cursor_(std::move(cursor)),
        whole_(tables),
        files_(settings),
        every_(request.progressEvery > 0 ? request.progressEvery : 1) {}

  const BaseSearchRequest& request_;
  const SearchProgressCall& progress_;
  platform::TableCursor cursor_;
  base::WholeFieldsTable whole_;
  TextFiles files_;
  std::int64_t every_;
  BaseSearchResult result_;
};

// The scan: every message of the conferences asked for, or of the whole table at once.
Result<BaseSearchResult> ScanSearch(platform::TablesFile& tables, const BaseSearchRequest& request,
                                    Tester& tester) {
  std::vector<std::vector<Value>> groups;
  for (const int conference : request.conferences) {
    groups.push_back({Value{std::int32_t{conference}}});
  }
  if (request.conferences.empty()) groups.emplace_back();
  for (const std::vector<Value>& group : groups) {
    auto walk = TALVO_TRY(ScannedMessages::Open(tables, group));
    for (;;) {
      const bool here = TALVO_TRY(walk.Next());
      if (!here) break;
      // Fields are read only for a message that may be listed, as they cost a step.
      auto fields = Listable(walk.message()) ? TALVO_TRY(walk.Fields()) : base::WholeFields{};
      const bool on = TALVO_TRY(tester.Test(walk.message(), fields));
      if (!on) return std::move(tester.result());
    }
  }
  (void)tester.Report(true);
  return std::move(tester.result());
}

// Above this many messages named, a search that names most of the base scans it instead.
constexpr std::int64_t kFewestLeftToScan = 50000;

// A message the index named, with the row it has in MainHdr.
struct Named {
  std::int64_t row = 0;
  MainHdrRecord message;
};

Status CollectNamed(platform::TableScan scan, std::vector<Named>& named) {
  for (;;) {
    const bool here = TALVO_TRY(scan.Next());
    if (!here) return Ok{};
    Named n;
    n.row = scan.RowId();
    MainHdrRecord& m = n.message;
    m.CNUM = static_cast<std::int16_t>(scan.Int(0));
    m.MNUM = scan.Int(1);
    const std::string_view status = scan.Text(2);
    m.STATUS = status.empty() ? ' ' : status[0];
    m.MTO = std::string(scan.Text(3));
    m.MFROM = std::string(scan.Text(4));
    m.MSUBJ = std::string(scan.Text(5));
    m.MPTR = scan.Int(6);
    m.MLEN = scan.Int(7);
    named.push_back(std::move(n));
  }
}

// The search through the index: nothing when the index cannot be used for these terms,
// and the caller scans. The index is brought in step first, with the progress calls
// saying so; a stop there ends the search with nothing found.
Result<std::optional<BaseSearchResult>> IndexSearch(platform::TablesFile& tables,
                                                    const config::Settings& settings,
                                                    const BaseSearchRequest& request,
                                                    Tester& tester) {
  using Outcome = std::optional<BaseSearchResult>;
  // An index that cannot be opened or written leaves the search to the scan, which needs
  // none.
  auto index = SearchIndex::Open(settings);
  if (!index) return Outcome{};
  auto caughtUp = index->CatchUp(tables, settings, [&](const IndexProgress& p) {
    return tester.Report(false, true, p.indexed, p.toIndex) == SearchGo::On;
  });
  if (!caughtUp) return Outcome{};
  if (!*caughtUp) {
    tester.result().stopped = true;
    return Outcome(std::move(tester.result()));
  }
  auto candidates = index->Candidates(request.terms);
  if (!candidates || !*candidates) return Outcome{};
  auto kept = index->KeptKeys();
  if (!kept) return Outcome{};
  // Testing a message the index named costs more than testing one in a scan: terms held
  // by most messages of a large base are left to the scan.
  const auto named = static_cast<std::int64_t>((*candidates)->size());
  if (named > kFewestLeftToScan) {
    const std::int64_t messages = TALVO_TRY(tables.CountRecords(base::kMainHdr));
    if (named * 2 > messages) return Outcome{};
  }

  std::vector<Named> found;
  TALVO_TRY(CollectNamed(
      TALVO_TRY(tables.ScanRowIds(base::kMainHdr, **candidates, ScannedMessageColumns())), found));
  // The messages the index may not know as they are now: those kept on its list, and the
  // replies, which are edited.
  for (const std::int64_t key : *kept) {
    const std::vector<Value> group = {Value{static_cast<std::int32_t>(key >> 32)},
                                      Value{static_cast<std::int32_t>(key & 0xFFFFFFFF)}};
    TALVO_TRY(CollectNamed(
        TALVO_TRY(tables.Scan(base::kMainHdr, base::kMessIndex, group, ScannedMessageColumns())),
        found));
  }
  TALVO_TRY(CollectNamed(TALVO_TRY(tables.Scan(base::kMainHdr, base::kMessIndex,
                                               {Value{std::int32_t{base::kRepliesConference}}},
                                               ScannedMessageColumns())),
                         found));
  if (!request.conferences.empty()) {
    std::erase_if(found,
                  [&](const Named& n) { return !request.conferences.contains(n.message.CNUM); });
  }
  std::sort(found.begin(), found.end(),
            [](const Named& a, const Named& b) { return a.row < b.row; });
  found.erase(std::unique(found.begin(), found.end(),
                          [](const Named& a, const Named& b) { return a.row == b.row; }),
              found.end());
  // The order of a scan: conference, number, then the order of storing.
  std::stable_sort(found.begin(), found.end(), [](const Named& a, const Named& b) {
    return std::pair(a.message.CNUM, a.message.MNUM) < std::pair(b.message.CNUM, b.message.MNUM);
  });
  tester.result().indexed = true;
  for (const Named& n : found) {
    auto fields =
        Listable(n.message) ? TALVO_TRY(tester.whole().Lookup(n.message)) : base::WholeFields{};
    const bool on = TALVO_TRY(tester.Test(n.message, fields));
    if (!on) return Outcome(std::move(tester.result()));
  }
  (void)tester.Report(true);
  return Outcome(std::move(tester.result()));
}

}  // namespace

Result<BaseSearchResult> SearchWholeBase(platform::TablesFile& tables,
                                         const config::Settings& settings,
                                         const BaseSearchRequest& request,
                                         const SearchProgressCall& progress) {
  if (request.terms.empty()) return BaseSearchResult{};
  auto tester = TALVO_TRY(Tester::Open(tables, settings, request, progress));
  if (request.method == SearchMethod::Index) {
    auto indexed = TALVO_TRY(IndexSearch(tables, settings, request, tester));
    if (indexed) return std::move(*indexed);
  }
  return ScanSearch(tables, request, tester);
}

}  // namespace talvo::reading
