// The boards' polls and votes in the base (or the staging base): taking a packet's
// VOTING.DAT in beside its status V blocks, the tally of a poll, the up- and down-votes on
// a message, the user's own vote, and the message a poll is shown as.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/poll_tables.h"
#include "base/schema.h"
#include "base/whole_fields.h"
#include "import/qwk_format.h"
#include "import/voting.h"
#include "platform/result.h"
#include "platform/table_store.h"

namespace talvo::import {

// The work directory's file of poll texts while a packet is read without import: the
// staging base's poll records point into it as the others point into MESSAGES.DAT.
inline constexpr std::string_view kPollTextsName = "POLLS.TXT";

// The status V header blocks of a message file, by their offset: a vote's or poll's
// section in VOTING.DAT names its block so. At most kMaxVotingSections are kept.
struct VoteBlock {
  std::int16_t conference = 0;
  std::int32_t number = 0;     // the number the board gave it in its conference
  std::int32_t reference = 0;  // the message voted on, when the board gives it
  std::optional<std::int32_t> datetime;
};
class VoteBlocks {
 public:
  void Add(const ScannedMessage& message);
  const VoteBlock* At(std::optional<std::int64_t> offset) const;
  bool empty() const { return blocks_.empty(); }

 private:
  std::map<std::int64_t, VoteBlock> blocks_;
};

// Which pair of tables: the base's or the staging base's.
struct PollTableNames {
  std::string_view polls;
  std::string_view votes;
};
inline constexpr PollTableNames kBasePollTables{base::kPolls, base::kVotes};
inline constexpr PollTableNames kStagingPollTables{base::kQWKPolls, base::kQWKVotes};

struct VotingIntake {
  // Polls met for the first time that are to be shown as messages, numbered by their
  // block, with the date the message gets (0: none known).
  struct NewPoll {
    base::PollRecord poll;
    std::int32_t datetime = 0;
  };
  std::vector<NewPoll> newPolls;
  // Polls kept before whose tally this packet changed.
  std::vector<base::PollRecord> changedPolls;
  std::int64_t votes = 0;     // votes kept now
  std::int64_t repeated = 0;  // votes kept before (the same vote in a later packet)
  std::int64_t unshown = 0;   // polls without a header block: kept for their votes only
};

// Takes the polls and votes of a packet into the tables. A poll is numbered and placed by
// its status V block; one whose conference shownIn refuses (excluded, or one of the
// program's own) is left out. A vote or poll kept before is not taken again, so a vote is
// never counted twice. Cursors are opened and closed here: closing commits what the file
// holds, so the caller checkpoints its own work first.
Result<VotingIntake> TakeVoting(platform::TablesFile& tables, PollTableNames names,
                                const VotingFile& file, const VoteBlocks& blocks,
                                const std::function<bool(int)>& shownIn);

// The votes read on a poll, answer by answer, with the user's own vote from the base's
// OwnVotes when own is given.
Result<PollTally> TallyPoll(platform::TablesFile& tables, PollTableNames names,
                            const base::PollRecord& poll, platform::TablesFile* own);

// The poll shown as the message (cnum, mnum), if it is one.
Result<std::optional<base::PollRecord>> PollAt(platform::TablesFile& tables, PollTableNames names,
                                               int cnum, std::int32_t mnum);

// The up- and down-votes read on a message.
struct UpDownVotes {
  std::int64_t up = 0;
  std::int64_t down = 0;
};
Result<UpDownVotes> UpDownOn(platform::TablesFile& tables, PollTableNames names, int cnum,
                             std::int32_t mnum);

// The user's vote on a poll, when there is one.
Result<std::optional<base::OwnVoteRecord>> OwnVoteOn(platform::TablesFile& base,
                                                     std::string_view pollId);
// Records the user's vote on a poll, ready to leave with the next upload packet. A vote
// already sent is not changed (false).
Result<bool> CastOwnVote(platform::TablesFile& base, const base::PollRecord& poll,
                         std::uint32_t answers);

// The text of a poll's message with its tally.
std::string PollMessageText(const base::PollRecord& poll, const PollTally& tally);

// The message a poll is shown as: to All, from its sender, with its question as subject.
base::MainHdrRecord PollMessage(const base::PollRecord& poll, std::int32_t datetime);
// The whole fields of that message: the poll's subject and asker may be longer than the
// header's 25 characters.
base::WholeFields PollFields(const base::PollRecord& poll);

// The DATETIME of a WhenWritten value ("YYYYMMDDhhmmss" and a zone), if it reads as one.
std::optional<std::int32_t> WhenWrittenDateTime(std::string_view value);

}  // namespace talvo::import
