#include "reading/base_search.h"

#include <optional>
#include <utility>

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

}  // namespace

Result<BaseSearchResult> SearchWholeBase(platform::TablesFile& tables,
                                         const config::Settings& settings,
                                         const BaseSearchRequest& request,
                                         const SearchProgressCall& progress) {
  BaseSearchResult result;
  if (request.terms.empty()) return result;
  auto cursor = TALVO_TRY(tables.OpenTable(base::kMainHdr, MainHdrRecord::Columns()));
  TALVO_TRY(cursor.SetIndex(base::kMessIndex));
  const bool some = !request.conferences.empty();
  if (some) {
    TALVO_TRY(cursor.SeekGe({Value{std::int32_t{*request.conferences.begin()}}}));
  } else {
    TALVO_TRY(cursor.MoveFirst());
  }
  base::WholeFieldsTable whole(tables);
  TextFiles files(settings);
  const std::int64_t every = request.progressEvery > 0 ? request.progressEvery : 1;
  const auto report = [&](bool done) {
    if (!progress) return SearchGo::On;
    return progress({result.tested, static_cast<std::int64_t>(result.hits.size()), done});
  };
  while (!cursor.Eof()) {
    auto record = TALVO_TRY(cursor.Retrieve());
    auto message = TALVO_TRY(MainHdrRecord::FromRecord(record));
    if (some && !request.conferences.contains(message.CNUM)) {
      // The conferences not asked for are passed over by a seek, not walked.
      const auto next = request.conferences.upper_bound(message.CNUM);
      if (next == request.conferences.end()) break;
      TALVO_TRY(cursor.SeekGe({Value{std::int32_t{*next}}}));
      continue;
    }
    if (Listable(message)) {
      auto fields = TALVO_TRY(whole.Lookup(message));
      auto file = TALVO_TRY(files.For(message));
      auto matches = TALVO_TRY(MessageMatches(request.terms, message, fields, *file));
      if (matches) {
        result.hits.push_back({std::move(message), std::move(fields)});
        if (result.hits.size() >= request.maxHits) {
          result.full = true;
          ++result.tested;
          break;
        }
      }
    }
    ++result.tested;
    if (result.tested % every == 0 && report(false) == SearchGo::Stop) {
      result.stopped = true;
      return result;
    }
    TALVO_TRY(cursor.MoveNext());
  }
  (void)report(true);
  return result;
}

}  // namespace talvo::reading
