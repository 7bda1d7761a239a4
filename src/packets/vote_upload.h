// The user's votes on the boards' polls in the upload packet: a header block of status V
// and block count 1 in the poll's conference for each, and in the packet's VOTING.DAT an
// empty section named by that block's offset followed by the vote's own section, as the
// boards read them.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "core/wall_clock.h"
#include "platform/result.h"
#include "platform/table_store.h"

namespace talvo::packets {

inline constexpr std::string_view kUploadVotingName = "VOTING.DAT";

// What one build sends of the votes: the blocks for the message file (at firstOffset of
// it), the sections for VOTING.DAT, and how many.
struct VoteUpload {
  std::string blocks;
  std::string sections;
  int votes = 0;
};

// The ready votes of the base's OwnVotes (STATE kOwnVoteReady or, left by a build that
// stopped, kOwnVoteSending), each given a new Message-ID from the time and the board id
// unless it has one. WhenWritten is now in the zone zoneMinutes east of UTC (the local
// zone, as for the replies). sender is the user's name as the board knows it.
Result<VoteUpload> BuildVoteUpload(platform::TablesFile& tables, std::int64_t firstOffset,
                                   const core::LocalTime& now, int zoneMinutes,
                                   std::string_view sender, std::string_view boardId);

// The state every vote of one state gets: the build marks its votes as sending in the
// commit that marks its replies, and as sent or ready again in the commit that ends it.
// Only changes: the caller's commit takes them. The cursor comes back open, because
// closing a cursor commits: the caller keeps it until its own commit is made.
inline constexpr std::int16_t kOwnVoteSending = 3;
Result<platform::TableCursor> MoveOwnVotes(platform::TablesFile& tables, std::int16_t from,
                                           std::int16_t to);

// The votes of an upload packet taken back (its VOTING.DAT at votingPath, when there is one)
// are ready to go again: each sent vote whose Message-ID the file names. Like MoveOwnVotes
// the cursor comes back open, to be kept until the caller's commit.
Result<platform::TableCursor> VotesReadyAgain(platform::TablesFile& tables,
                                              const std::string& votingPath);

// Whether the base holds votes ready to leave.
Result<bool> HasReadyVotes(platform::TablesFile& tables);

}  // namespace talvo::packets
