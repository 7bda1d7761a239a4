// The search over the whole message base: every message of every conference (or of the
// conferences asked for) tested against the reader's search terms, with their whole
// fields and their texts as the user reads them. The caller is told how far the walk has
// come every so often and may stop it there; what was found up to then is kept.
#pragma once

#include <cstdint>
#include <functional>
#include <set>
#include <string>
#include <vector>

#include "base/schema.h"
#include "base/whole_fields.h"
#include "config/settings.h"
#include "platform/result.h"
#include "platform/table_store.h"
#include "reading/search_terms.h"

namespace talvo::reading {

// One message found: its record as it was when it was tested, and its whole fields.
struct BaseSearchHit {
  base::MainHdrRecord message;
  base::WholeFields fields;
};

// How far a search has come.
struct BaseSearchProgress {
  std::int64_t tested = 0;  // messages tested so far
  std::int64_t found = 0;   // of which matched
  bool done = false;        // the last call, after the walk: there is nothing left to stop
  // While the word index takes in the messages it lacks, before any is tested: how many
  // it took in, of how many.
  bool indexing = false;
  std::int64_t indexed = 0;
  std::int64_t toIndex = 0;
};

// How the messages to test are found: through the base's word index, which names the
// messages that may match (a scan where the index cannot narrow the terms, or holds too
// many of them), or by a scan of every message.
enum class SearchMethod { Index, Scan };

// What the progress call answers: go on, or stop and keep what was found.
enum class SearchGo { On, Stop };

struct BaseSearchRequest {
  SearchTerms terms{};
  // The conferences searched (stored numbers); empty: every conference.
  std::set<int> conferences{};
  // The progress call comes after every this many messages tested, and once at the end.
  std::int64_t progressEvery = 500;
  // At most this many messages are listed: a search that matches nearly everything asks
  // for narrower terms rather than for the whole base in memory.
  std::size_t maxHits = 20000;
  SearchMethod method = SearchMethod::Index;
};

struct BaseSearchResult {
  std::vector<BaseSearchHit> hits;  // by conference, then by number
  std::int64_t tested = 0;
  bool stopped = false;  // the user stopped it
  bool full = false;     // it stopped at maxHits
  bool indexed = false;  // the index named the messages tested
};

using SearchProgressCall = std::function<SearchGo(const BaseSearchProgress&)>;

// Walks the MainHdr records of a message base in conference and number order and keeps
// those that match the terms. Messages deleted by the user or by the daily pass are not
// listed; replies are matched in the reply store, every other text in the base's text
// store, whose form the store's header tells. Through the index, the messages it names
// are tested the same way and in the same order, so the hits are those of a scan; the
// index first takes in what it lacks (an old base's first search builds it).
// tested counts the messages tested: every message of a scan, those named through the
// index.
Result<BaseSearchResult> SearchWholeBase(platform::TablesFile& tables,
                                         const config::Settings& settings,
                                         const BaseSearchRequest& request,
                                         const SearchProgressCall& progress);

}  // namespace talvo::reading
