#include "reading/search_index.h"

#include <algorithm>
#include <filesystem>
#include <utility>

#include "base/schema.h"
#include "base/whole_fields.h"
#include "import/message_text.h"
#include "import/message_words.h"

namespace talvo::reading {

namespace {

using base::MainHdrRecord;

// Rows indexed between two commits: what a stop or a kill loses at most.
constexpr std::int64_t kRowsPerCommit = 50000;
// Rows at the top of the table found changed beyond this many: the table was made anew,
// and the index is built again rather than patched.
constexpr std::size_t kMostChangedRows = 20000;
// A piece of a word held by more words of the vocabulary than this narrows nothing worth
// a query.
constexpr std::size_t kMostAlternatives = 2000;

struct Row {
  std::int64_t id = 0;
  MainHdrRecord message;
  std::int64_t stamp = 0;
};

Row RowOf(const platform::TableScan& scan) {
  Row row;
  row.id = scan.RowId();
  row.message = import::IndexedRecord(scan);
  row.stamp = import::RowStamp(row.message);
  return row;
}

// A run of letters and digits of a part, and whether the part goes on before it and after
// it: a run the part bounds on a side is where a word of the message begins or ends.
struct Run {
  std::string word;  // lower case, as the index keeps words
  bool openBefore = false;
  bool openAfter = false;
};

std::vector<Run> RunsOf(std::string_view part) {
  std::vector<Run> runs;
  const std::vector<std::string> words = platform::WordsOf(part);
  std::size_t at = 0;
  for (const std::string& word : words) {
    // WordsOf keeps the runs in order; find each again to see what bounds it.
    while (at < part.size()) {
      const char c = part[at];
      const bool wordByte =
          (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9');
      if (wordByte) break;
      ++at;
    }
    runs.push_back({word, at == 0, at + word.size() == part.size()});
    at += word.size();
  }
  return runs;
}

// The words of the vocabulary a run can be part of, as its open sides allow.
std::vector<std::string> WordsHolding(const Run& run, const std::vector<std::string>& vocabulary) {
  std::vector<std::string> found;
  for (const std::string& word : vocabulary) {
    bool holds = false;
    if (run.openBefore && run.openAfter) {
      holds = word.find(run.word) != std::string::npos;
    } else if (run.openBefore) {
      holds = word.ends_with(run.word);
    } else if (run.openAfter) {
      holds = word.starts_with(run.word);
    } else {
      holds = word == run.word;
    }
    if (holds) found.push_back(word);
  }
  return found;
}

using platform::WordQuery;

std::vector<std::uint64_t> KeysOf(const std::vector<std::string>& words) {
  std::vector<std::uint64_t> keys;
  keys.reserve(words.size());
  for (const std::string& word : words) keys.push_back(platform::WordKey(word));
  return keys;
}

// What a part asks of the index; nothing when it cannot narrow. A message holds a part
// only where each run of it is a word of the message (bounded on both sides), the
// beginning of one (bounded before), the end of one (bounded after) or a piece of one,
// and the words of runs side by side in the part are side by side in the message; a name
// compared by sound may hold the part by its code instead.
std::optional<WordQuery> PartQuery(const std::string& part, bool bySound,
                                   const std::vector<std::string>& vocabulary) {
  const std::vector<Run> runs = RunsOf(part);
  std::vector<std::vector<std::string>> held;
  held.reserve(runs.size());
  for (const Run& run : runs) held.push_back(WordsHolding(run, vocabulary));
  // Whole words, beginnings and pairs narrow best; ends and pieces of words alone are
  // asked for only without them, and then the one held by the fewest words.
  std::vector<WordQuery> pieces;
  for (std::size_t i = 0; i < runs.size(); ++i) {
    if (!runs[i].openBefore && held[i].size() <= kMostAlternatives) {
      pieces.push_back(WordQuery::Holding(KeysOf(held[i])));
    }
    if (i + 1 < runs.size() && held[i].size() * held[i + 1].size() <= kMostAlternatives) {
      std::vector<std::uint64_t> pairs;
      for (const std::string& first : held[i]) {
        for (const std::string& second : held[i + 1]) {
          pairs.push_back(platform::PairKey(platform::WordKey(first), platform::WordKey(second)));
        }
      }
      pieces.push_back(WordQuery::Holding(std::move(pairs)));
    }
  }
  if (pieces.empty()) {
    const std::vector<std::string>* fewest = nullptr;
    for (const std::vector<std::string>& words : held) {
      if (words.size() <= kMostAlternatives &&
          (fewest == nullptr || words.size() < fewest->size())) {
        fewest = &words;
      }
    }
    if (fewest == nullptr) return std::nullopt;
    pieces.push_back(WordQuery::Holding(KeysOf(*fewest)));
  }
  WordQuery query = WordQuery::AllOf(std::move(pieces));
  const std::string sound = bySound ? import::SoundWord(part) : std::string();
  if (sound.empty()) return query;
  std::vector<WordQuery> either;
  either.push_back(std::move(query));
  either.push_back(WordQuery::Holding({platform::WordKey(sound)}));
  return WordQuery::AnyOf(std::move(either));
}

}  // namespace

std::string SearchIndexPath(const config::Settings& settings) {
  return import::WordIndexPath(settings);
}

std::int64_t KeptKey(int cnum, std::int32_t mnum) {
  return import::KeptKey(cnum, mnum);
}

std::optional<WordQuery> IndexQuery(const SearchTerms& terms,
                                    const std::vector<std::string>& vocabulary) {
  std::vector<WordQuery> any;
  for (const SearchTerm& term : terms) {
    std::vector<WordQuery> all;
    for (std::size_t i = 0; i < term.parts.size(); ++i) {
      const bool bySound = i >= term.textOnly.size() || !term.textOnly[i];
      std::optional<WordQuery> part = PartQuery(term.parts[i], bySound, vocabulary);
      // A part that narrows nothing is left out; the others still narrow the term.
      if (part) all.push_back(std::move(*part));
    }
    if (all.empty()) return std::nullopt;
    any.push_back(WordQuery::AllOf(std::move(all)));
  }
  return WordQuery::AnyOf(std::move(any));
}

Result<SearchIndex> SearchIndex::Open(const config::Settings& settings) {
  auto words = TALVO_TRY(platform::WordIndex::Open(SearchIndexPath(settings)));
  return SearchIndex(std::move(words));
}

Result<bool> SearchIndex::CatchUp(platform::TablesFile& tables, const config::Settings& settings,
                                  const IndexProgressCall& progress) {
  std::int64_t mark = TALVO_TRY(words_.Number(import::kIndexMarkNumber));
  std::int64_t docs = TALVO_TRY(words_.Number(import::kIndexDocsNumber));
  const std::int64_t live = TALVO_TRY(tables.CountRecords(base::kMainHdr));
  bool rebuild = import::TooManyGone(docs, live);
  // The rows at the top whose ids were given again: from the mark down to the first row
  // still as it was indexed.
  std::vector<std::int64_t> changed;
  if (!rebuild && mark > 0) {
    auto scan =
        TALVO_TRY(tables.ScanRows(base::kMainHdr, {1, mark, true}, import::IndexedColumns()));
    bool same = false;
    while (!same && changed.size() <= kMostChangedRows) {
      const bool here = TALVO_TRY(scan.Next());
      if (!here) break;
      const Row row = RowOf(scan);
      auto stamp = TALVO_TRY(words_.Stamp(row.id));
      same = stamp && *stamp == row.stamp;
      if (!same) changed.push_back(row.id);
    }
    // No row left as it was: the table was made anew.
    rebuild = !same;
  }
  if (rebuild) {
    TALVO_TRY(words_.Clear());
    TALVO_TRY(words_.Commit());
    mark = 0;
    docs = 0;
    changed.clear();
  }
  const std::int64_t above = TALVO_TRY(tables.CountRecords(base::kMainHdr, {mark + 1}));
  IndexProgress done{0, above + static_cast<std::int64_t>(changed.size())};
  if (done.toIndex == 0) return true;

  base::WholeFieldsTable whole(tables);
  std::optional<import::MessageTextFile> store;
  const auto index = [&](const Row& row) -> Status {
    const MainHdrRecord& message = row.message;
    base::WholeFields fields;
    std::string text;
    // The replies are walked by every search: their texts change as they are edited.
    if (message.CNUM != base::kRepliesConference) {
      if (!store) {
        store.emplace(TALVO_TRY(
            import::MessageTextFile::OpenFor(settings, import::ReadingSource::Base, message)));
      }
      fields = TALVO_TRY(whole.Lookup(message));
      text = TALVO_TRY(ReadText(message, fields, *store));
    }
    if (TALVO_TRY(import::IndexMessage(words_, row.id, message, fields, text))) ++docs;
    mark = std::max(mark, row.id);
    return Ok{};
  };
  // Commits what was indexed with how far it got, and asks whether to go on.
  const auto commit = [&]() -> Result<bool> {
    TALVO_TRY(words_.SetNumber(import::kIndexMarkNumber, mark));
    TALVO_TRY(words_.SetNumber(import::kIndexDocsNumber, docs));
    TALVO_TRY(words_.Commit());
    return !progress || progress(done);
  };
  const auto walk = [&](platform::TableScan scan) -> Result<bool> {
    for (;;) {
      const bool here = TALVO_TRY(scan.Next());
      if (!here) return true;
      TALVO_TRY(index(RowOf(scan)));
      if (++done.indexed % kRowsPerCommit == 0) {
        const bool on = TALVO_TRY(commit());
        if (!on) return false;
      }
    }
  };
  std::sort(changed.begin(), changed.end());
  const std::int64_t aboveFrom = mark + 1;
  bool on = TALVO_TRY(
      walk(TALVO_TRY(tables.ScanRowIds(base::kMainHdr, changed, import::IndexedColumns()))));
  if (on) {
    on = TALVO_TRY(
        walk(TALVO_TRY(tables.ScanRows(base::kMainHdr, {aboveFrom}, import::IndexedColumns()))));
  }
  if (!on) return false;
  const bool finished = TALVO_TRY(commit());
  (void)finished;
  TALVO_TRY(words_.Compact());
  return true;
}

Result<std::optional<std::vector<std::int64_t>>> SearchIndex::Candidates(const SearchTerms& terms) {
  const std::vector<std::string> vocabulary = TALVO_TRY(words_.Words());
  const std::optional<platform::WordQuery> query = IndexQuery(terms, vocabulary);
  if (!query) return std::optional<std::vector<std::int64_t>>{};
  return std::optional<std::vector<std::int64_t>>(TALVO_TRY(words_.Find(*query)));
}

Result<std::vector<std::int64_t>> SearchIndex::KeptKeys() {
  return words_.Kept();
}

Status NoteMessageChanged(const config::Settings& settings, int cnum, std::int32_t mnum) {
  const std::string path = SearchIndexPath(settings);
  std::error_code ec;
  if (!std::filesystem::exists(path, ec)) return Ok{};
  auto words = TALVO_TRY(platform::WordIndex::Open(path));
  TALVO_TRY(words.AddKept(KeptKey(cnum, mnum)));
  return words.Commit();
}

}  // namespace talvo::reading
