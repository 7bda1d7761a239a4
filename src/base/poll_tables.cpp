// Definitions and records of the poll and vote tables.
#include "base/poll_tables.h"

namespace talvo::base {
namespace {

using platform::Record;

// Cuts trailing blanks only. A text that is empty or all blanks comes back empty, because
// find_last_not_of gives npos and npos + 1 wraps to 0.
std::string Unpadded(std::string text) {
  text.erase(text.find_last_not_of(' ') + 1);
  return text;
}

// The error each FromRecord here returns when the record's value count differs from its table's
// column count. Fits checks only the count, not the kinds of the values.
Error Misfit(std::string_view table) {
  return Error::Store(platform::kStoreTypeMismatch,
                      "a record of " + std::string(table) + " does not fit its columns");
}

bool Fits(const Record& record, std::size_t count) {
  return record.size() == count;
}

}  // namespace

// Adds Polls, Votes and OwnVotes in that order. The staging pair QWKPolls and QWKVotes is not
// added here.
Status AddPollTables(platform::TablesFile& tables) {
  TALVO_TRY(tables.AddTableIfMissing(PollsTable()));
  TALVO_TRY(tables.AddTableIfMissing(VotesTable()));
  return tables.AddTableIfMissing(OwnVotesTable());
}

Result<PollRecord> PollRecord::FromRecord(const Record& record) {
  if (!Fits(record, 7)) return Misfit(kPolls);
  PollRecord r;
  r.POLLID = Unpadded(record.Text(0));
  r.CNUM = static_cast<std::int16_t>(record.Int(1));
  r.MNUM = record.Int(2);
  r.MAXVOTES = static_cast<std::int16_t>(record.Int(3));
  r.SUBJECT = Unpadded(record.Text(4));
  r.SENDER = Unpadded(record.Text(5));
  // ANSWERS holds each answer followed by a line feed, as ToRecord writes it. The loop takes only
  // whole pieces, so anything after the last line feed, blanks included, is left out, and an empty
  // column gives no answers.
  std::string_view answers = record.Text(6);
  while (!answers.empty()) {
    const std::size_t end = answers.find('\n');
    if (end == std::string_view::npos) break;
    r.answers.emplace_back(answers.substr(0, end));
    answers.remove_prefix(end + 1);
  }
  return r;
}

Record PollRecord::ToRecord() const {
  std::string joined;
  // Every answer gets its line feed, the last one too, because FromRecord only takes pieces that
  // end in one.
  for (const std::string& answer : answers) joined += answer + "\n";
  // The 16-bit fields go in as 32-bit values, and FromRecord casts them back.
  return Record{POLLID, std::int32_t{CNUM}, MNUM, std::int32_t{MAXVOTES}, SUBJECT, SENDER, joined};
}

Result<VoteRecord> VoteRecord::FromRecord(const Record& record) {
  if (!Fits(record, 6)) return Misfit(kVotes);
  VoteRecord r;
  r.VOTEID = Unpadded(record.Text(0));
  r.TARGET = Unpadded(record.Text(1));
  r.CNUM = static_cast<std::int16_t>(record.Int(2));
  r.MNUM = record.Int(3);
  r.KIND = static_cast<std::int16_t>(record.Int(4));
  r.BITS = record.Int(5);
  return r;
}

Record VoteRecord::ToRecord() const {
  return Record{VOTEID, TARGET, std::int32_t{CNUM}, MNUM, std::int32_t{KIND}, BITS};
}

Result<OwnVoteRecord> OwnVoteRecord::FromRecord(const Record& record) {
  if (!Fits(record, 5)) return Misfit(kOwnVotes);
  OwnVoteRecord r;
  r.POLLID = Unpadded(record.Text(0));
  r.CNUM = static_cast<std::int16_t>(record.Int(1));
  r.BITS = record.Int(2);
  r.STATE = static_cast<std::int16_t>(record.Int(3));
  r.VOTEID = Unpadded(record.Text(4));
  return r;
}

Record OwnVoteRecord::ToRecord() const {
  return Record{POLLID, std::int32_t{CNUM}, BITS, std::int32_t{STATE}, VOTEID};
}

}  // namespace talvo::base
