// Writing the user's votes into the upload packet. A vote's Message-ID is kept with it
// once given, so that a build that stops and runs again sends the same vote, which the
// board then takes once.
#include "packets/vote_upload.h"

#include <vector>

#include "base/poll_tables.h"
#include "base/schema.h"
#include "core/text.h"
#include "import/voting.h"
#include "packets/upload_header.h"
#include "packets/upload_whole_fields.h"
#include "platform/dosfiles.h"

namespace talvo::packets {
namespace {

using base::OwnVoteRecord;
using platform::Value;

// Collects the votes whose STATE equals state, in the order of the state index.
Result<std::vector<OwnVoteRecord>> VotesIn(platform::TablesFile& tables, std::int16_t state) {
  std::vector<OwnVoteRecord> votes;
  auto own = TALVO_TRY(tables.OpenTable(base::kOwnVotes));
  TALVO_TRY(own.SetIndex(base::kOwnStateIndex));
  TALVO_TRY(own.SeekEq({Value(std::int32_t{state})}));
  while (!own.Eof()) {
    auto stored = TALVO_TRY(own.Retrieve());
    auto vote = TALVO_TRY(OwnVoteRecord::FromRecord(stored));
    // The seek keys on the state only, so the first vote of another state ends the group.
    if (vote.STATE != state) break;
    votes.push_back(std::move(vote));
    TALVO_TRY(own.MoveNext());
  }
  return votes;
}

}  // namespace

Result<VoteUpload> BuildVoteUpload(platform::TablesFile& tables, std::int64_t firstOffset,
                                   const core::LocalTime& now, int zoneMinutes,
                                   std::string_view sender, std::string_view boardId) {
  VoteUpload upload;
  // The same moment and zone as the sections of the replies in HEADERS.DAT.
  const std::string whenWritten = WhenWrittenWithZone(now, zoneMinutes);
  std::vector<OwnVoteRecord> votes;
  // Votes left sending by a stopped build come first, then the ready ones.
  for (const std::int16_t state : {kOwnVoteSending, base::kOwnVoteReady}) {
    auto found = TALVO_TRY(VotesIn(tables, state));
    votes.insert(votes.end(), found.begin(), found.end());
  }
  auto own = TALVO_TRY(tables.OpenTable(base::kOwnVotes));
  TALVO_TRY(own.SetIndex(base::kOwnPollIndex));
  const std::string board = core::Upper(core::Trim(boardId));
  int sequence = 0;
  for (OwnVoteRecord& vote : votes) {
    if (vote.VOTEID.empty()) {
      // Unique for the board: the moment, the place in this build and the poll's conference.
      vote.VOTEID = whenWritten.substr(0, 14) + "." + std::to_string(++sequence) + "." +
                    std::to_string(vote.CNUM) + "." + (board.empty() ? "QWK" : board) + "@vote";
      // The new Message-ID is stored back through the poll index, so a build that runs again finds
      // it and sends the same one.
      TALVO_TRY(own.SeekEq({Value(vote.POLLID)}));
      if (!own.Eof()) TALVO_TRY(own.Update(vote.ToRecord()));
    }
    // Each vote takes exactly one block, so the n-th vote, counting from 0, lies at firstOffset +
    // n*kBlock.
    const std::int64_t offset =
        firstOffset + static_cast<std::int64_t>(upload.votes) * upload::kBlock;
    // The board's number, whatever number the base keeps its conference under.
    const auto boardConference = static_cast<std::uint16_t>(base::BoardNumber(vote.CNUM));
    std::string block(static_cast<std::size_t>(upload::kBlock), ' ');
    import::PutHeaderText(block, upload::field::kStatus, std::string(1, import::kVoteStatus));
    upload::PutConference(block, boardConference);
    import::PutHeaderText(block, upload::field::kTo, "All");
    import::PutHeaderText(block, upload::field::kFrom, sender);
    import::PutHeaderText(block, upload::field::kSubject, "Vote");
    upload::PutSendingFields(block, now, 1);
    upload.blocks += block;
    upload.sections += "[" + upload::Hex(offset) + "]\r\n";
    upload.sections += "[vote:<" + vote.VOTEID + ">]\r\n";
    upload.sections += "In-Reply-To: <" + vote.POLLID + ">\r\n";
    upload.sections += "Votes = 0x" + upload::Hex(static_cast<std::uint32_t>(vote.BITS)) + "\r\n";
    upload.sections += "Conference: " + std::to_string(boardConference) + "\r\n";
    upload.sections += "WhenWritten: " + whenWritten + "\r\n";
    upload.sections += "Sender: " + std::string(core::Trim(sender)) + "\r\n\r\n";
    ++upload.votes;
  }
  return upload;
}

// Each update moves the vote out of the from group, so the loop ends when a seek finds no vote
// left in from.
Result<platform::TableCursor> MoveOwnVotes(platform::TablesFile& tables, std::int16_t from,
                                           std::int16_t to) {
  auto own = TALVO_TRY(tables.OpenTable(base::kOwnVotes));
  TALVO_TRY(own.SetIndex(base::kOwnStateIndex));
  // The update moves the record out of the key group, so each seek finds the next one.
  for (;;) {
    TALVO_TRY(own.SeekEq({Value(std::int32_t{from})}));
    if (own.Eof()) return own;
    auto stored = TALVO_TRY(own.Retrieve());
    auto vote = TALVO_TRY(OwnVoteRecord::FromRecord(stored));
    vote.STATE = to;
    TALVO_TRY(own.Update(vote.ToRecord()));
  }
}

Result<platform::TableCursor> VotesReadyAgain(platform::TablesFile& tables,
                                              const std::string& votingPath) {
  auto own = TALVO_TRY(tables.OpenTable(base::kOwnVotes));
  TALVO_TRY(own.SetIndex(base::kOwnPollIndex));
  const auto path = platform::FindFileNoCase(votingPath);
  // With no voting file, or one that cannot be read, no vote changes, and the open cursor is still
  // returned.
  if (!path) return own;
  const auto bytes = platform::ReadWholeFile(*path);
  if (!bytes) return own;
  for (const import::VoteSection& section : import::ParseVotingFile(*bytes).votes) {
    TALVO_TRY(own.SeekEq({Value(section.inReplyTo)}));
    if (own.Eof()) continue;
    auto stored = TALVO_TRY(own.Retrieve());
    auto vote = TALVO_TRY(OwnVoteRecord::FromRecord(stored));
    // A vote still ready, or one sent under another Message-ID, is left as it is.
    if (vote.STATE != base::kOwnVoteSent || platform::CompareTexts(vote.VOTEID, section.id) != 0) {
      continue;
    }
    vote.STATE = base::kOwnVoteReady;
    TALVO_TRY(own.Update(vote.ToRecord()));
  }
  return own;
}

// Sending votes are checked first, and the answer is true at the first state that holds any vote.
Result<bool> HasReadyVotes(platform::TablesFile& tables) {
  for (const std::int16_t state : {kOwnVoteSending, base::kOwnVoteReady}) {
    auto found = TALVO_TRY(VotesIn(tables, state));
    if (!found.empty()) return true;
  }
  return false;
}

}  // namespace talvo::packets
