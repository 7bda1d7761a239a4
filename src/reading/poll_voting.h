// Voting on a board's poll from the reader: the answers picked, the user's vote kept in
// the base until an upload packet takes it, and the poll's text shown again with it.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "reading/message_commands.h"

namespace talvo::reading {

// The answers a typed line picks: numbers from 1 to answers, between blanks or commas,
// each once, at most maxVotes of them, as bits (bit 0: answer 1). Nothing when the line
// picks none, names a number out of range, or picks too many.
std::optional<std::uint32_t> PickedAnswers(std::string_view typed, int answers, int maxVotes);

// The numbers of the answers in bits, as typed: "1 3".
std::string AnswerNumbers(std::uint32_t bits);

// The vote command on the scope's message. A message that is no poll, or a poll whose
// vote was sent already, is told in a box; otherwise the user types the answers and the
// vote is kept ready for the upload packet (a vote not yet sent may be changed).
Done VoteOnPoll(CommandScope& scope);

// A poll's text brought up to date before it is shown: the user's vote marked, and said to
// be sent once an upload packet took it. Any other message is left alone.
Status RefreshPollText(ReadingContext& ctx, ListedConference& listed, base::MainHdrRecord& message);

}  // namespace talvo::reading
