// The board's VOTING.DAT, which newer boards put beside MESSAGES.DAT: the polls of the
// packet and the votes cast on polls and messages. Each one also has a header block of
// status V in the message file; an empty section named by that block's offset, in
// hexadecimal, comes just before the section that describes it.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace talvo::import {

inline constexpr std::string_view kVotingFileName = "VOTING.DAT";
// What lies past this many bytes is not read: a real file is a few hundred bytes a vote.
inline constexpr std::size_t kMaxVotingBytes = 16 * 1024 * 1024;
// A longer line is cut here; no key of the file needs more.
inline constexpr std::size_t kMaxVotingLine = 1024;
// Polls and votes kept from one file; the sections after them are passed over.
inline constexpr std::size_t kMaxVotingSections = 100'000;
// The answers of a poll are bits of a 16-bit number on the boards.
inline constexpr int kMaxPollAnswers = 16;
// Identifiers, subjects, names and answers are cut to this many characters.
inline constexpr std::size_t kMaxVotingField = 200;

// What a vote says: answers of a poll (bits), or up or down on a message.
enum class VoteKind : std::int16_t { Answers = 0, Up = 1, Down = 2 };

struct PollSection {
  std::string id;  // the poll's Message-ID, from the section name, without its "<" and ">"
  std::string subject;
  std::string sender;
  std::string whenWritten;
  std::string results;  // when the board shows the results ("voters", "closed" ...), as given
  std::optional<int> conference;
  int maxVotes = 1;  // at least 1, at most the answers
  std::vector<std::string> answers;
  std::optional<std::int64_t> blockOffset;  // of the status V block, when a section named it
};

struct VoteSection {
  std::string id;         // the vote's Message-ID
  std::string inReplyTo;  // the poll's or message's Message-ID
  std::string sender;
  std::string whenWritten;
  std::optional<int> conference;
  VoteKind kind = VoteKind::Answers;
  std::uint32_t answers = 0;  // bit n: answer n (Answers only)
  std::optional<std::int64_t> blockOffset;
};

struct VotingFile {
  std::vector<PollSection> polls;
  std::vector<VoteSection> votes;
  // The first thing found wrong, and how many were; the rest of the file is still used.
  std::string problem;
  std::int64_t problems = 0;
};

// The text of a VOTING.DAT. Lines end with CR LF, LF or a lone CR; byte 26 ends the text.
// Sections start with "[name]": "[poll:<id>]", "[vote:<id>]", or "[<hex offset>]" (empty,
// naming the block of the section that follows). Other lines are "Key = value" or
// "Key: value", the key in any case, blanks around both cut. Message-IDs are kept without
// the angle brackets around them. Every text kept holds only
// printable characters (others become blanks) and is at most kMaxVotingField long. A
// damaged or hostile text never fails: what cannot be used is counted in problems.
VotingFile ParseVotingFile(std::string_view text);

// The VOTING.DAT of the unpacked packet in workDir (found without regard to case), or
// nothing when the packet has none. A file that cannot be read is a problem of the result.
std::optional<VotingFile> LoadVotingFile(const std::string& workDir);

// The batch-log line for a file with problems ("" when it had none): said once per file.
std::string VotingProblemNote(const VotingFile& file);

// Bit n set for answer n of a "Votes" value: "0x…" hexadecimal, or decimal.
std::optional<std::uint32_t> ParseVoteBits(std::string_view value);

// A poll's text as the reader shows it: its subject and author, each answer with the
// votes it has so far, how many may be picked, and the user's own vote when there is one.
// Lines end with byte 227, as packet texts do.
struct PollTally {
  std::vector<std::int64_t> perAnswer;  // votes of each answer
  std::int64_t ballots = 0;             // votes counted
  std::uint32_t ownAnswers = 0;         // the user's own vote; 0 when none
  bool ownSent = false;                 // the user's vote has left in an upload packet
};
std::string PollText(const PollSection& poll, const PollTally& tally);

}  // namespace talvo::import
