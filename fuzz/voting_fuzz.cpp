// Fuzz target: the input is a board's VOTING.DAT. Reading it never fails; every poll it
// gives has answers within the limit and a MaxVotes between 1 and their number, every
// text it keeps is printable and short, and a poll's shown text holds no control byte.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "import/voting.h"

namespace {

bool Safe(std::string_view text) {
  if (text.size() > talvo::import::kMaxVotingField) return false;
  for (char c : text) {
    const auto byte = static_cast<unsigned char>(c);
    if (byte < 0x20 || byte == 0x7F || byte == 0xE3) return false;
  }
  return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace talvo::import;
  const std::string_view bytes(reinterpret_cast<const char*>(data), size);
  const VotingFile file = ParseVotingFile(bytes);
  for (const PollSection& poll : file.polls) {
    if (poll.answers.empty() || poll.answers.size() > kMaxPollAnswers) __builtin_trap();
    if (poll.maxVotes < 1 || poll.maxVotes > static_cast<int>(poll.answers.size())) {
      __builtin_trap();
    }
    if (poll.id.empty() || !Safe(poll.id) || !Safe(poll.subject) || !Safe(poll.sender)) {
      __builtin_trap();
    }
    for (const auto& answer : poll.answers) {
      if (!Safe(answer)) __builtin_trap();
    }
    PollTally tally;
    tally.perAnswer.assign(poll.answers.size(), 1);
    for (unsigned char c : PollText(poll, tally)) {
      if (c < 0x20 || c == 0x7F) __builtin_trap();
    }
  }
  for (const VoteSection& vote : file.votes) {
    if (vote.inReplyTo.empty() || !Safe(vote.inReplyTo) || !Safe(vote.id)) __builtin_trap();
    if (vote.kind == VoteKind::Answers && vote.answers == 0) __builtin_trap();
    if (vote.answers >> kMaxPollAnswers != 0) __builtin_trap();
  }
  if ((file.problems == 0) != file.problem.empty()) __builtin_trap();
  return 0;
}
