// The tables that keep the polls of the boards and the votes read on them, and the user's
// own votes, beside the messages. They are added to a base when it is opened, so a base
// made before them keeps working; the staging base has its own pair for a packet read
// without import.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "platform/result.h"
#include "platform/table_store.h"

namespace talvo::base {

inline constexpr std::string_view kPolls = "Polls";
inline constexpr std::string_view kVotes = "Votes";
inline constexpr std::string_view kOwnVotes = "OwnVotes";
inline constexpr std::string_view kQWKPolls = "QWKPolls";
inline constexpr std::string_view kQWKVotes = "QWKVotes";

inline constexpr std::string_view kPollIdIndex = "PollIdIndex";          // Polls: POLLID
inline constexpr std::string_view kPollMsgIndex = "PollMsgIndex";        // Polls: CNUM, MNUM
inline constexpr std::string_view kVoteIdIndex = "VoteIdIndex";          // Votes: VOTEID
inline constexpr std::string_view kVoteTargetIndex = "VoteTargetIndex";  // Votes: TARGET
inline constexpr std::string_view kVoteMsgIndex = "VoteMsgIndex";        // Votes: CNUM, MNUM
inline constexpr std::string_view kOwnPollIndex = "OwnPollIndex";        // OwnVotes: POLLID
inline constexpr std::string_view kOwnStateIndex = "OwnStateIndex";      // OwnVotes: STATE

// Widths of the identifier and text columns, and of the answers joined by line feeds.
inline constexpr int kVotingIdWidth = 200;
inline constexpr int kVotingTextWidth = 200;
inline constexpr int kPollAnswersWidth = 16 * (kVotingTextWidth + 1);

// Polls (and QWKPolls): one record per poll.
//   POLLID    text 200   the poll's Message-ID, without angle brackets
//   CNUM      16-bit     its conference
//   MNUM      32-bit     the number it is shown under in its conference (MainHdr)
//   MAXVOTES  16-bit     how many answers a vote may pick
//   SUBJECT   text 200   the question, whole
//   SENDER    text 200   who asked
//   ANSWERS   text 3216  the answers in order, each ended by a line feed
struct PollRecord {
  std::string POLLID;
  std::int16_t CNUM = 0;
  std::int32_t MNUM = 0;
  std::int16_t MAXVOTES = 1;
  std::string SUBJECT;
  std::string SENDER;
  std::vector<std::string> answers;

  static Result<PollRecord> FromRecord(const platform::Record& record);
  platform::Record ToRecord() const;
};

// Votes (and QWKVotes): one record per vote read from a packet, kept once whatever how
// often it arrives.
//   VOTEID  text 200  the vote's Message-ID
//   TARGET  text 200  the Message-ID voted on (a poll's, or a message's)
//   CNUM    16-bit    the conference of the message voted on
//   MNUM    32-bit    its number when the packet gave it, else 0
//   KIND    16-bit    0 answers of a poll, 1 up, 2 down
//   BITS    32-bit    the answers picked (bit n: answer n)
struct VoteRecord {
  std::string VOTEID;
  std::string TARGET;
  std::int16_t CNUM = 0;
  std::int32_t MNUM = 0;
  std::int16_t KIND = 0;
  std::int32_t BITS = 0;

  static Result<VoteRecord> FromRecord(const platform::Record& record);
  platform::Record ToRecord() const;
};

// OwnVotes: the user's votes on polls, one per poll.
//   POLLID  text 200  the poll voted on
//   CNUM    16-bit    its conference, where the vote is sent
//   BITS    32-bit    the answers picked
//   STATE   16-bit    kOwnVoteReady until an upload packet holds it, then kOwnVoteSent
//   VOTEID  text 200  the Message-ID the vote was given when it was sent
struct OwnVoteRecord {
  std::string POLLID;
  std::int16_t CNUM = 0;
  std::int32_t BITS = 0;
  std::int16_t STATE = 0;
  std::string VOTEID;

  static Result<OwnVoteRecord> FromRecord(const platform::Record& record);
  platform::Record ToRecord() const;
};
inline constexpr std::int16_t kOwnVoteReady = 1;
inline constexpr std::int16_t kOwnVoteSent = 2;

platform::TableDef PollsTable(std::string_view name = kPolls);
platform::TableDef VotesTable(std::string_view name = kVotes);
platform::TableDef OwnVotesTable();

// Adds the three tables to a base that lacks them; they join the changes not yet
// checkpointed.
Status AddPollTables(platform::TablesFile& tables);

}  // namespace talvo::base
