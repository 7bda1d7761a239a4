// The word index of the whole-base search: the words of every message's subject, author,
// addressee and text as a search reads them, kept in a file of its own beside the base's
// tables, and what the index can say of a search's terms. The index only narrows: every
// message it names is tested again against its record and text, so an index out of step
// never lists a wrong message.
//
// How it keeps in step: it remembers the highest row id of MainHdr it has indexed and a
// stamp of every row. Records are only ever added above the highest row id, so a catch-up
// indexes the rows above it, and the rows at the top whose stamps changed (rows removed
// at the top and their ids given again); a table whose rows all changed, or an index
// holding twice as many documents as the base holds messages (those removed since), is
// built again. Messages whose text or fields change in place (polls, edited subjects) are
// kept on a list the search always tests, and the replies conference is always walked.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "config/settings.h"
#include "platform/result.h"
#include "platform/table_store.h"
#include "platform/word_index.h"
#include "reading/search_terms.h"

namespace talvo::reading {

// Where a base's search index lies: BaseDir + BaseName + ".WRD".
std::string SearchIndexPath(const config::Settings& settings);

// How far a catch-up has come: rows indexed of the rows it found to index.
struct IndexProgress {
  std::int64_t indexed = 0;
  std::int64_t toIndex = 0;
};
// Answers whether to go on (true) or stop (false); what was indexed is kept.
using IndexProgressCall = std::function<bool(const IndexProgress&)>;

// The key under which a message is kept on the index's list of messages always tested.
std::int64_t KeptKey(int cnum, std::int32_t mnum);

class SearchIndex {
 public:
  // Opens the base's index, made empty when there is none or it cannot be read.
  static Result<SearchIndex> Open(const config::Settings& settings);

  // Indexes what the base holds and the index does not, committing every so many rows
  // and calling progress after each commit. True: the index is in step; false: progress
  // stopped it.
  Result<bool> CatchUp(platform::TablesFile& tables, const config::Settings& settings,
                       const IndexProgressCall& progress);

  // The row ids of MainHdr of the messages that may match the terms, ascending; the
  // messages on the kept list are among them, the replies conference is not. Nothing
  // when the index cannot narrow the terms (a part without letters or digits, a piece of
  // a word found in too many words).
  Result<std::optional<std::vector<std::int64_t>>> Candidates(const SearchTerms& terms);
  // The keys on the kept list.
  Result<std::vector<std::int64_t>> KeptKeys();

  std::int64_t SizeOnDisk() const { return words_.SizeOnDisk(); }

 private:
  explicit SearchIndex(platform::WordIndex words) : words_(std::move(words)) {}
  platform::WordIndex words_;
};

// Puts a message whose fields or text changed in place on the list of messages the search
// always tests (nothing when the base has no index yet: building it reads the message).
Status NoteMessageChanged(const config::Settings& settings, int cnum, std::int32_t mnum);

// What the index is asked for the terms, given its vocabulary: nothing when the terms
// cannot be narrowed.
std::optional<platform::WordQuery> IndexQuery(const SearchTerms& terms,
                                              const std::vector<std::string>& vocabulary);

}  // namespace talvo::reading
