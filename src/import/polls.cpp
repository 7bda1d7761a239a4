// Keeping the boards' polls and votes. Everything here comes from a packet: identifiers
// and texts were made plain by the VOTING.DAT reader and are only compared and stored.
#include "import/polls.h"

#include <algorithm>
#include <set>
#include <utility>

#include "core/text.h"

namespace talvo::import {
namespace {

using base::OwnVoteRecord;
using base::PollRecord;
using base::VoteRecord;
using platform::TableCursor;
using platform::Value;

// Reads the record under the cursor and builds a T from it with T::FromRecord; a failed retrieve
// is passed up to the caller unchanged.
template <class T>
Result<T> Current(TableCursor& cursor) {
  auto record = TALVO_TRY(cursor.Retrieve());
  return T::FromRecord(record);
}

// Opens the table and switches it to the given index, so a later SeekEq on the cursor matches that
// index's key; a failure at either step is returned.
Result<TableCursor> OpenOn(platform::TablesFile& tables, std::string_view table,
                           std::string_view index) {
  auto cursor = TALVO_TRY(tables.OpenTable(table));
  TALVO_TRY(cursor.SetIndex(index));
  return cursor;
}

// Seeks an exact match on whatever index the cursor has; true when the seek lands on a record. On
// a match the cursor is left on that record.
Result<bool> Has(TableCursor& cursor, const std::string& key) {
  TALVO_TRY(cursor.SeekEq({Value(key)}));
  return !cursor.Eof();
}

// Reads width decimal digits starting at at: in "1234", at 2 with width 2 gives 34. Gives -1 when
// the text ends early or any character in the range is not a digit, so callers can reject a field
// with one check.
int Digits(std::string_view text, std::size_t at, std::size_t width) {
  int value = 0;
  for (std::size_t i = at; i < at + width; ++i) {
    if (i >= text.size() || !core::IsDigit(text[i])) return -1;
    value = value * 10 + (text[i] - '0');
  }
  return value;
}

}  // namespace

void VoteBlocks::Add(const ScannedMessage& message) {
  // Blocks past the limit are dropped without notice, so a section that names one of them finds no
  // block in At.
  if (blocks_.size() >= kMaxVotingSections) return;
  VoteBlock block;
  // Kept under the number the base keeps the board's conference under.
  block.conference = base::StoredConference(HeaderConference(message.header));
  block.number = message.header.number;
  block.reference = message.header.reference;
  block.datetime = HeaderDateTime(message.header);
  // emplace keeps the first block seen at an offset; a second message with the same header offset
  // does not replace it.
  blocks_.emplace(message.headerOffset, block);
}

const VoteBlock* VoteBlocks::At(std::optional<std::int64_t> offset) const {
  // A section that names no offset has no block.
  if (!offset) return nullptr;
  const auto found = blocks_.find(*offset);
  return found == blocks_.end() ? nullptr : &found->second;
}

std::optional<std::int32_t> WhenWrittenDateTime(std::string_view value) {
  // Only the first twelve characters are read (year, month, day, hour, minute); seconds and the
  // zone are ignored.
  const int year = Digits(value, 0, 4);
  const int month = Digits(value, 4, 2);
  const int day = Digits(value, 6, 2);
  const int hour = Digits(value, 8, 2);
  const int minute = Digits(value, 10, 2);
  // The day is checked only against 1 to 31, not against the length of its month.
  if (year < 0 || month < 1 || month > 12 || day < 1 || day > 31 || hour < 0 || hour > 23 ||
      minute < 0 || minute > 59) {
    return std::nullopt;
  }
  // Only the last two digits of the year are kept, as in the header's date.
  return base::PackDateTime({month, day, year % 100, hour, minute});
}

Result<VotingIntake> TakeVoting(platform::TablesFile& tables, PollTableNames names,
                                const VotingFile& file, const VoteBlocks& blocks,
                                const std::function<bool(int)>& shownIn) {
  VotingIntake intake;
  // Opened on the id index so Has can tell a poll kept by an earlier packet.
  auto polls = TALVO_TRY(OpenOn(tables, names.polls, base::kPollIdIndex));
  // Upper-cased ids of the polls inserted by this packet; their Answers votes are not reported as
  // changes, because the poll is reported as new.
  std::set<std::string> newIds;
  for (const PollSection& section : file.polls) {
    auto known = TALVO_TRY(Has(polls, section.id));
    if (known) continue;
    const VoteBlock* block = blocks.At(section.blockOffset);
    // The conference comes from the block when there is one, otherwise from the section's own
    // conference number mapped the same way; a poll with neither is not kept.
    const std::optional<int> conference =
        block != nullptr     ? std::optional<int>(block->conference)
        : section.conference ? std::optional<int>(base::StoredConference(*section.conference))
                             : std::nullopt;
    if (!conference || !shownIn(*conference)) continue;
    PollRecord poll;
    poll.POLLID = section.id;
    poll.CNUM = static_cast<std::int16_t>(*conference);
    // Without a block the poll gets number 0, which sends it to the unshown count below.
    poll.MNUM = block != nullptr ? block->number : 0;
    poll.MAXVOTES = static_cast<std::int16_t>(section.maxVotes);
    poll.SUBJECT = section.subject;
    poll.SENDER = section.sender;
    poll.answers = section.answers;
    TALVO_TRY(polls.Insert(poll.ToRecord()));
    newIds.insert(core::Upper(poll.POLLID));
    if (poll.MNUM <= 0) {
      // Without its block the poll has no number in its conference to be shown under;
      // its votes are still counted for when it comes again with one.
      ++intake.unshown;
      continue;
    }
    // Reached only with MNUM > 0, which needs a block, so block is not null here. An unreadable
    // WhenWritten falls back to the block's date, and the result can still be 0.
    std::int32_t datetime = WhenWrittenDateTime(section.whenWritten).value_or(0);
    if (datetime == 0 && block->datetime) datetime = *block->datetime;
    intake.newPolls.push_back({std::move(poll), datetime});
  }

  // Opened on the id index so a vote kept before is found by Has.
  auto votes = TALVO_TRY(OpenOn(tables, names.votes, base::kVoteIdIndex));
  std::set<std::string> changed;
  for (const VoteSection& section : file.votes) {
    auto known = TALVO_TRY(Has(votes, section.id));
    if (known) {
      ++intake.repeated;
      continue;
    }
    const VoteBlock* block = blocks.At(section.blockOffset);
    VoteRecord vote;
    vote.VOTEID = section.id;
    vote.TARGET = section.inReplyTo;
    // Votes keep a conference even without a block or section conference (stored conference of 0),
    // and shownIn is not consulted for them.
    vote.CNUM = static_cast<std::int16_t>(
        block != nullptr ? block->conference
                         : base::StoredConference(section.conference.value_or(0)));
    // Up- and down-votes point at the message voted on through the block's reference; Answers
    // votes point at their poll through TARGET instead, so their MNUM is 0.
    vote.MNUM = block != nullptr && section.kind != VoteKind::Answers ? block->reference : 0;
    vote.KIND = static_cast<std::int16_t>(section.kind);
    vote.BITS = static_cast<std::int32_t>(section.answers);
    TALVO_TRY(votes.Insert(vote.ToRecord()));
    ++intake.votes;
    // A set, so a poll that gets many Answers votes in one packet is re-tallied once.
    if (section.kind == VoteKind::Answers && newIds.count(core::Upper(vote.TARGET)) == 0) {
      changed.insert(vote.TARGET);
    }
  }

  // The polls cursor is still on the id index. A target not found is skipped, and only polls with
  // a number are reported, since only those are shown as messages.
  for (const std::string& id : changed) {
    TALVO_TRY(polls.SeekEq({Value(id)}));
    if (polls.Eof()) continue;
    auto poll = TALVO_TRY(Current<PollRecord>(polls));
    if (poll.MNUM > 0) intake.changedPolls.push_back(std::move(poll));
  }
  return intake;
}

Result<PollTally> TallyPoll(platform::TablesFile& tables, PollTableNames names,
                            const PollRecord& poll, platform::TablesFile* own) {
  PollTally tally;
  // One counter per answer of the poll, all starting at 0.
  tally.perAnswer.assign(poll.answers.size(), 0);
  auto votes = TALVO_TRY(OpenOn(tables, names.votes, base::kVoteTargetIndex));
  // On the target index the votes on this poll lie together from the seek onward; the loop stops
  // at the first record whose TARGET differs.
  TALVO_TRY(votes.SeekEq({Value(poll.POLLID)}));
  while (!votes.Eof()) {
    auto vote = TALVO_TRY(Current<VoteRecord>(votes));
    if (platform::CompareTexts(vote.TARGET, poll.POLLID) != 0) break;
    // Each Answers vote is one ballot; bit i of BITS adds to answer i, so BITS 5 (binary 101)
    // counts for answers 0 and 2. Bits beyond the poll's answer count are ignored.
    if (vote.KIND == static_cast<std::int16_t>(VoteKind::Answers)) {
      ++tally.ballots;
      for (std::size_t i = 0; i < tally.perAnswer.size(); ++i) {
        if ((static_cast<std::uint32_t>(vote.BITS) >> i & 1U) != 0) ++tally.perAnswer[i];
      }
    }
    TALVO_TRY(votes.MoveNext());
  }
  if (own != nullptr) {
    auto mine = TALVO_TRY(OwnVoteOn(*own, poll.POLLID));
    if (mine) {
      tally.ownAnswers = static_cast<std::uint32_t>(mine->BITS);
      tally.ownSent = mine->STATE == base::kOwnVoteSent;
    }
  }
  return tally;
}

Result<std::optional<PollRecord>> PollAt(platform::TablesFile& tables, PollTableNames names,
                                         int cnum, std::int32_t mnum) {
  // The message index is keyed by conference and message number, the place the poll is shown
  // under.
  auto polls = TALVO_TRY(OpenOn(tables, names.polls, base::kPollMsgIndex));
  if (Status s = polls.SeekEq({Value(static_cast<std::int32_t>(cnum)), Value(mnum)}); !s) {
    return s.error();
  }
  // No record at that key: the message is not a poll.
  if (polls.Eof()) return std::optional<PollRecord>();
  auto poll = TALVO_TRY(Current<PollRecord>(polls));
  return std::optional<PollRecord>(std::move(poll));
}

Result<UpDownVotes> UpDownOn(platform::TablesFile& tables, PollTableNames names, int cnum,
                             std::int32_t mnum) {
  UpDownVotes counts;
  // Votes on the message index sit together by conference and number; the loop stops at the first
  // record for another message.
  auto votes = TALVO_TRY(OpenOn(tables, names.votes, base::kVoteMsgIndex));
  if (Status s = votes.SeekEq({Value(static_cast<std::int32_t>(cnum)), Value(mnum)}); !s) {
    return s.error();
  }
  while (!votes.Eof()) {
    auto vote = Current<VoteRecord>(votes);
    if (!vote) return vote.error();
    if (vote->CNUM != cnum || vote->MNUM != mnum) break;
    // Votes of any other kind on the message are passed over.
    if (vote->KIND == static_cast<std::int16_t>(VoteKind::Up)) ++counts.up;
    if (vote->KIND == static_cast<std::int16_t>(VoteKind::Down)) ++counts.down;
    TALVO_TRY(votes.MoveNext());
  }
  return counts;
}

Result<std::optional<OwnVoteRecord>> OwnVoteOn(platform::TablesFile& base,
                                               std::string_view pollId) {
  auto own = TALVO_TRY(OpenOn(base, base::kOwnVotes, base::kOwnPollIndex));
  TALVO_TRY(own.SeekEq({Value(std::string(pollId))}));
  if (own.Eof()) return std::optional<OwnVoteRecord>();
  auto record = TALVO_TRY(Current<OwnVoteRecord>(own));
  return std::optional<OwnVoteRecord>(std::move(record));
}

Result<bool> CastOwnVote(platform::TablesFile& base, const PollRecord& poll,
                         std::uint32_t answers) {
  // One own-vote record per poll, found by poll id: updated when present, inserted otherwise.
  auto own = TALVO_TRY(OpenOn(base, base::kOwnVotes, base::kOwnPollIndex));
  TALVO_TRY(own.SeekEq({Value(poll.POLLID)}));
  OwnVoteRecord record;
  record.POLLID = poll.POLLID;
  record.CNUM = poll.CNUM;
  record.BITS = static_cast<std::int32_t>(answers);
  // Both a new record and a replacement are marked ready, so a changed vote leaves with the next
  // upload.
  record.STATE = base::kOwnVoteReady;
  if (!own.Eof()) {
    auto kept = TALVO_TRY(Current<OwnVoteRecord>(own));
    // A vote already sent is left as it is and the call reports false.
    if (kept.STATE == base::kOwnVoteSent) return false;
    TALVO_TRY(own.Update(record.ToRecord()));
  } else if (Status s = own.Insert(record.ToRecord()); !s) {
    return s.error();
  }
  // Checkpointed after each vote so that it is committed before the call returns true.
  TALVO_TRY(base.Checkpoint());
  return true;
}

// Builds a PollSection from the record so a kept poll is formatted by the same PollText as a poll
// read from a packet.
std::string PollMessageText(const PollRecord& poll, const PollTally& tally) {
  PollSection section;
  section.subject = poll.SUBJECT;
  section.sender = poll.SENDER;
  section.maxVotes = poll.MAXVOTES;
  section.answers = poll.answers;
  return PollText(section, tally);
}

// The header of the poll's message: marked as a poll, new, and imported, with "Poll" as subject
// when the question is empty.
base::MainHdrRecord PollMessage(const PollRecord& poll, std::int32_t datetime) {
  base::MainHdrRecord record;
  record.RECTYPE = base::kPollMessage;
  record.STATUS = base::message_status::kNew;
  record.STATUS2 = ' ';
  record.EXPDATE = base::kExpImported;
  record.DATETIME = datetime;
  record.MTO = "All";
  record.MFROM = poll.SENDER;
  record.MSUBJ = poll.SUBJECT.empty() ? std::string("Poll") : poll.SUBJECT;
  record.CNUM = poll.CNUM;
  record.MNUM = poll.MNUM;
  return record;
}

// The same to, from and subject as PollMessage, and the poll id as message id.
base::WholeFields PollFields(const base::PollRecord& poll) {
  base::WholeFields fields;
  fields.to = "All";
  fields.from = poll.SENDER;
  fields.subject = poll.SUBJECT.empty() ? std::string("Poll") : poll.SUBJECT;
  fields.messageId = poll.POLLID;
  return fields;
}

}  // namespace talvo::import
