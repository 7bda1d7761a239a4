#include "reading/base_search.h"

#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "import/message_text.h"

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

}  // namespace

Result<BaseSearchResult> SearchWholeBase(platform::TablesFile& tables,
                                         const config::Settings& settings,
                                         const BaseSearchRequest& request,
                                         const SearchProgressCall& progress) {
  BaseSearchResult result;
  if (request.terms.empty()) return result;
  // The records of the messages found are read whole through a cursor; the walk itself
  // scans.
  auto cursor = TALVO_TRY(tables.OpenTable(base::kMainHdr, MainHdrRecord::Columns()));
  TALVO_TRY(cursor.SetIndex(base::kMessIndex));
  base::WholeFieldsTable whole(tables);
  TextFiles files(settings);
  const std::int64_t every = request.progressEvery > 0 ? request.progressEvery : 1;
  const auto report = [&](bool done) {
    if (!progress) return SearchGo::On;
    return progress({result.tested, static_cast<std::int64_t>(result.hits.size()), done});
  };
  // The conferences asked for are scanned one by one; without any, the whole table at once.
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
      const MainHdrRecord& message = walk.message();
      if (Listable(message)) {
        auto fields = TALVO_TRY(walk.Fields());
        auto file = TALVO_TRY(files.For(message));
        const bool matches = TALVO_TRY(MessageMatches(request.terms, message, fields, *file));
        if (matches) {
          auto hit = TALVO_TRY(HitOf(cursor, whole, message));
          if (hit) result.hits.push_back(std::move(*hit));
          if (result.hits.size() >= request.maxHits) {
            result.full = true;
            ++result.tested;
            (void)report(true);
            return result;
          }
        }
      }
      ++result.tested;
      if (result.tested % every == 0 && report(false) == SearchGo::Stop) {
        result.stopped = true;
        return result;
      }
    }
  }
  (void)report(true);
  return result;
}

}  // namespace talvo::reading
