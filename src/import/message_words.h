// What the word index of the whole-base search keeps of a message, shared by the search's
// catch-up (which reads the messages back from the base) and the import (which hands over
// each new message while its text is still in memory): the words of its subject, author,
// addressee and text as a search reads them, the sound codes of its names, a stamp of its
// MainHdr row, and the numbers that say how far the index got.
//
// The index names messages by their MainHdr row ids. Its "mark" is the highest row id it
// took in: every row at or below the mark that the base held then is in the index, so the
// mark is never written ahead of what the base committed. "docs" counts the documents it
// holds.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/schema.h"
#include "base/whole_fields.h"
#include "config/settings.h"
#include "platform/result.h"
#include "platform/table_store.h"
#include "platform/word_index.h"

namespace talvo::import {

// Where a base's word index lies: BaseDir + BaseName + ".WRD".
std::string WordIndexPath(const config::Settings& settings);

inline constexpr std::string_view kIndexMarkNumber = "mark";
inline constexpr std::string_view kIndexDocsNumber = "docs";

// The key under which a message is kept on the index's list of messages always tested.
std::int64_t KeptKey(int cnum, std::int32_t mnum);

// The words a name is found by when it sounds like a part of a search: its sound code
// after the index's own mark; empty for a name without one.
std::string SoundWord(std::string_view name);

// The MainHdr columns an index reads of a row, in this order, and the record they give.
const std::vector<std::string>& IndexedColumns();
base::MainHdrRecord IndexedRecord(const platform::TableScan& scan);

// A stamp of what a row holds that its words come from: a row whose stamp is unchanged is
// the message indexed (its status may have changed, which the search tests itself). The
// record must be as the table gives it back (see AsStored).
std::int64_t RowStamp(const base::MainHdrRecord& message);
// The record as the table gives it back once inserted: its names and subject cut to the
// column's width, without trailing blanks.
base::MainHdrRecord AsStored(base::MainHdrRecord message);

// Takes one row into the index: the words of the message's fields and of its text as a
// search reads it (see core::TextAsSearched), and its stamp. A message of the replies
// conference gets its stamp alone (every search walks the replies, whose texts change as
// they are edited), and a poll is put on the kept list as well (its text is written again
// as votes come in). True when a document was added.
Result<bool> IndexMessage(platform::WordIndex& words, std::int64_t row,
                          const base::MainHdrRecord& message, const base::WholeFields& fields,
                          std::string_view text);

// Whether the index holds every row of the table, as the catch-up would find it with
// nothing to do: no row above its mark, the row at its mark the one it indexed, and not
// so many documents of messages gone that it is to be built again. The highest row id
// when it does, nothing when it does not.
Result<std::optional<std::int64_t>> IndexInStep(platform::WordIndex& words,
                                                platform::TablesFile& tables);

// Documents of messages gone, beyond the messages there are, that make the index be built
// again: its size stays in proportion to the base.
inline constexpr std::int64_t kGoneDocsSlack = 10000;
// Whether an index of docs documents over a table of live records is to be built again.
constexpr bool TooManyGone(std::int64_t docs, std::int64_t live) {
  return docs > 2 * live + kGoneDocsSlack;
}

}  // namespace talvo::import
