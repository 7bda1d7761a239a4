// Reading the board's VOTING.DAT. The file comes from the packet like every other: its
// bytes are only compared, cut and copied as text; a poll's texts reach the screen only
// through the text built here, with every byte that is no printable character made a
// blank.
#include "import/voting.h"

#include <algorithm>
#include <fstream>
#include <map>
#include <set>

#include "core/text.h"
#include "platform/dosfiles.h"

namespace talvo::import {
namespace {

// The line end of packet texts.
constexpr char kLineEnd = '\xE3';

// Only space and tab count as blanks here. Other control bytes survive Stripped, and Clean later
// turns them into blanks.
bool IsBlank(char c) {
  return c == ' ' || c == '\t';
}

// Narrows the view without copying, so the result points into the caller's text and must not
// outlive it.
std::string_view Stripped(std::string_view text) {
  while (!text.empty() && IsBlank(text.front())) text.remove_prefix(1);
  while (!text.empty() && IsBlank(text.back())) text.remove_suffix(1);
  return text;
}

// A text from the file as the program keeps it: control bytes and the packet line end
// become blanks, the ends are trimmed, and it is cut to kMaxVotingField.
std::string Clean(std::string_view text) {
  // The cut to kMaxVotingField comes after the leading blanks are trimmed and before control bytes
  // are replaced. A 300-byte subject keeps its first 200 bytes after those blanks.
  std::string out(Stripped(text).substr(0, kMaxVotingField));
  for (char& c : out) {
    const auto byte = static_cast<unsigned char>(c);
    if (byte < 0x20 || byte == 0x7F || c == kLineEnd) c = ' ';
  }
  // Stripped again because control bytes at either end have just become blanks: "A\x01" becomes "A
  // " and then "A".
  return std::string(Stripped(out));
}

// A Message-ID without the angle brackets around it: a board writes them in one place and
// not in another, and the identity is what lies between them.
std::string BareId(std::string_view text) {
  std::string id = Clean(text);
  // "<abc>" and "< abc >" both give "abc". "<>" gives an empty id, which Section rejects as a
  // header with no id.
  if (id.size() >= 2 && id.front() == '<' && id.back() == '>')
    id = Clean(id.substr(1, id.size() - 2));
  return id;
}

std::optional<std::int64_t> HexOffset(std::string_view name) {
  // Twelve hexadecimal digits are at most 48 bits, so the value can never overflow int64. Any name
  // made only of hex digits, such as "add", is taken as an offset.
  if (name.empty() || name.size() > 12) return std::nullopt;
  std::int64_t value = 0;
  for (char c : name) {
    int digit = 0;
    if (c >= '0' && c <= '9') {
      digit = c - '0';
    } else if (c >= 'a' && c <= 'f') {
      digit = c - 'a' + 10;
    } else if (c >= 'A' && c <= 'F') {
      digit = c - 'A' + 10;
    } else {
      return std::nullopt;
    }
    value = value * 16 + digit;
  }
  return value;
}

std::optional<int> ConferenceNumber(std::string_view value) {
  value = Stripped(value);
  // At most five digits, so 99999 fits in an int before the 32767 check. "  42 " gives 42, while
  // "-1" and "4a" give nothing. Answer numbers and MaxVotes are read with this too.
  if (value.empty() || value.size() > 5) return std::nullopt;
  int number = 0;
  for (char c : value) {
    if (!core::IsDigit(c)) return std::nullopt;
    number = number * 10 + (c - '0');
  }
  if (number > 32767) return std::nullopt;
  return number;
}

bool IsTrue(std::string_view value) {
  // Compared without regard to case. Any other word, including an empty value, is false.
  const std::string word = core::Upper(Stripped(value));
  return word == "TRUE" || word == "YES" || word == "1";
}

// The sections of one file as they are read: the one being filled, and what is kept.
class VotingReader {
 public:
  VotingFile Take() {
    // The last section of the file has no following header to close it, so it is kept or counted
    // as a problem here.
    Close();
    return std::move(file_);
  }

  void Problem(const std::string& what) {
    // Every problem is counted, but only the first one's text is kept. Later calls only raise the
    // count.
    if (file_.problems++ == 0) file_.problem = what;
  }

  void Section(std::string_view name) {
    // The section being filled is kept or dropped before the new header is looked at, so sections
    // never mix.
    Close();
    // An offset section only remembers its number for the next header. Close has left state_ at
    // Outside, so a key line under it counts as a line before the first section.
    if (const auto offset = HexOffset(name)) {
      offset_ = offset;
      return;
    }
    const std::size_t colon = name.find(':');
    // "[poll:<A1>]" gives kind "POLL" and id "A1". A name without a colon gives an empty kind and
    // id, and the check below rejects it.
    const std::string kind =
        core::Upper(name.substr(0, colon == std::string_view::npos ? 0 : colon));
    const std::string id = colon == std::string_view::npos ? "" : BareId(name.substr(colon + 1));
    if ((kind != "POLL" && kind != "VOTE") || id.empty()) {
      Problem("a section [" + Clean(name.substr(0, 40)) + "] that is no poll and no vote");
      offset_.reset();
      // Skipped makes Key drop the section's lines silently, so one bad header costs one problem,
      // not one per line.
      state_ = State::Skipped;
      return;
    }
    // Only sections already kept are counted. The previous one was kept or dropped by the Close
    // above.
    if (file_.polls.size() + file_.votes.size() >= kMaxVotingSections) {
      Problem("more than " + std::to_string(kMaxVotingSections) + " polls and votes");
      offset_.reset();
      state_ = State::Skipped;
      return;
    }
    // Ids are compared without regard to case, and polls and votes share one set. An id is
    // recorded before Close checks its section, so a later section reusing the id of a poll
    // dropped for having no answers is still skipped.
    if (!ids_.insert(core::Upper(id)).second) {
      Problem("a second section for " + id);
      offset_.reset();
      state_ = State::Skipped;
      return;
    }
    if (kind == "POLL") {
      poll_ = PollSection{};
      poll_.id = id;
      // The offset applies only to the header right after the offset section. It is reset below,
      // so it never carries over to a later section.
      poll_.blockOffset = offset_;
      answers_.clear();
      state_ = State::Poll;
    } else {
      vote_ = VoteSection{};
      vote_.id = id;
      vote_.blockOffset = offset_;
      // Reset for each vote because Close keeps an answers vote only when a valid Votes line was
      // read.
      votesGiven_ = false;
      state_ = State::Vote;
    }
    offset_.reset();
  }

  void Key(std::string_view key, std::string_view value) {
    // Keys are upper-cased once, so they match in any case. Values pass on unchanged.
    const std::string upper = core::Upper(key);
    switch (state_) {
      case State::Outside:
        Problem("a line before the first section");
        return;
      case State::Skipped:
        return;
      case State::Poll:
        PollKey(upper, value);
        return;
      case State::Vote:
        VoteKey(upper, value);
        return;
    }
  }

 private:
  enum class State { Outside, Skipped, Poll, Vote };

  void PollKey(const std::string& key, std::string_view value) {
    // Keys not named in this method are ignored without a problem. "POLLANSWER3" leaves the digits
    // "3".
    if (key.rfind("POLLANSWER", 0) == 0) {
      const std::string digits = key.substr(10);
      const auto number = ConferenceNumber(digits);
      // Answers are numbered 0 to 15 with one or two digits. "POLLANSWER", "POLLANSWER16" and
      // "POLLANSWER007" are problems. A repeated number overwrites the earlier answer.
      if (digits.empty() || digits.size() > 2 || !number || *number >= kMaxPollAnswers) {
        Problem("poll " + poll_.id + " has an answer numbered " + Clean(digits.substr(0, 8)));
        return;
      }
      answers_[*number] = Clean(value);
    } else if (key == "MAXVOTES") {
      const auto number = ConferenceNumber(value);
      if (!number) {
        Problem("poll " + poll_.id + " has a MaxVotes that is no number");
        return;
      }
      // No upper bound is checked here, because Close clamps the value to the answers kept.
      poll_.maxVotes = *number;
    } else if (key == "SUBJECT") {
      poll_.subject = Clean(value);
    } else if (key == "SENDER") {
      poll_.sender = Clean(value);
    } else if (key == "WHENWRITTEN") {
      poll_.whenWritten = Clean(value);
    } else if (key == "RESULTS") {
      poll_.results = Clean(value);
    } else if (key == "CONFERENCE") {
      // A bad Conference line clears a good one read earlier for the same poll.
      poll_.conference = ConferenceNumber(value);
      if (!poll_.conference) Problem("poll " + poll_.id + " names no conference number");
    }
  }

  void VoteKey(const std::string& key, std::string_view value) {
    if (key == "IN-REPLY-TO") {
      vote_.inReplyTo = BareId(value);
    } else if (key == "VOTES") {
      const auto bits = ParseVoteBits(value);
      if (!bits) {
        Problem("vote " + vote_.id + " has Votes that are no number");
        return;
      }
      vote_.answers = *bits;
      votesGiven_ = true;
    } else if (key == "UPVOTE") {
      // When both UpVote and DownVote are true, the later line wins. A false value leaves the kind
      // as it was.
      if (IsTrue(value)) vote_.kind = VoteKind::Up;
    } else if (key == "DOWNVOTE") {
      if (IsTrue(value)) vote_.kind = VoteKind::Down;
    } else if (key == "SENDER") {
      vote_.sender = Clean(value);
    } else if (key == "WHENWRITTEN") {
      vote_.whenWritten = Clean(value);
    } else if (key == "CONFERENCE") {
      vote_.conference = ConferenceNumber(value);
      if (!vote_.conference) Problem("vote " + vote_.id + " names no conference number");
    }
  }

  // Keeps the section being filled when it can be used.
  void Close() {
    if (state_ == State::Poll) {
      // Answers count from 0 without a gap: a poll's votes name them by position.
      while (answers_.count(static_cast<int>(poll_.answers.size())) != 0) {
        poll_.answers.push_back(answers_[static_cast<int>(poll_.answers.size())]);
      }
      if (poll_.answers.empty()) {
        Problem("poll " + poll_.id + " has no answers");
      } else {
        if (poll_.answers.size() != answers_.size()) {
          Problem("poll " + poll_.id + " skips an answer number");
        }
        // With three answers, MaxVotes 0 becomes 1 and MaxVotes 9 becomes 3.
        poll_.maxVotes = std::clamp(poll_.maxVotes, 1, static_cast<int>(poll_.answers.size()));
        file_.polls.push_back(std::move(poll_));
      }
    } else if (state_ == State::Vote) {
      if (vote_.inReplyTo.empty()) {
        Problem("vote " + vote_.id + " names nothing it votes on");
      } else if (vote_.kind == VoteKind::Answers && (!votesGiven_ || vote_.answers == 0)) {
        Problem("vote " + vote_.id + " picks no answer");
      } else {
        // Up and down votes carry no answer bits, even if a Votes line was given.
        if (vote_.kind != VoteKind::Answers) vote_.answers = 0;
        file_.votes.push_back(std::move(vote_));
      }
    }
    state_ = State::Outside;
  }

  VotingFile file_;
  State state_ = State::Outside;
  // The offset from the last hexadecimal section, waiting for the next poll or vote header.
  std::optional<std::int64_t> offset_;
  PollSection poll_;
  // The numbered answers of the poll being filled, in number order until Close lists them.
  std::map<int, std::string> answers_;
  VoteSection vote_;
  bool votesGiven_ = false;
  std::set<std::string> ids_;
};

}  // namespace

std::optional<std::uint32_t> ParseVoteBits(std::string_view value) {
  value = Stripped(value);
  int base = 10;
  // "0x" needs a digit after it. A bare "0x" stays decimal and fails on the 'x'.
  if (value.size() > 2 && value[0] == '0' && (value[1] == 'x' || value[1] == 'X')) {
    base = 16;
    value.remove_prefix(2);
  }
  // At most ten digits: both 9999999999 and hex ffffffffff fit in uint64, so the sum never
  // overflows. "0x5" and "5" both set bits 0 and 2.
  if (value.empty() || value.size() > 10) return std::nullopt;
  std::uint64_t bits = 0;
  for (char c : value) {
    int digit = -1;
    if (core::IsDigit(c)) digit = c - '0';
    if (base == 16 && c >= 'a' && c <= 'f') digit = c - 'a' + 10;
    if (base == 16 && c >= 'A' && c <= 'F') digit = c - 'A' + 10;
    if (digit < 0) return std::nullopt;
    bits = bits * static_cast<std::uint64_t>(base) + static_cast<std::uint64_t>(digit);
  }
  // Only the bits of answers a poll can have count.
  return static_cast<std::uint32_t>(bits & ((1U << kMaxPollAnswers) - 1));
}

VotingFile ParseVotingFile(std::string_view text) {
  VotingReader reader;
  if (text.size() > kMaxVotingBytes) {
    reader.Problem("it is longer than " + std::to_string(kMaxVotingBytes) + " bytes");
    text = text.substr(0, kMaxVotingBytes);
  }
  // The size limit is applied first, then byte 26 ends the text wherever it falls before that
  // limit.
  if (const std::size_t eof = text.find('\x1A'); eof != std::string_view::npos) {
    text = text.substr(0, eof);
  }
  bool longLineSeen = false;
  while (!text.empty()) {
    // A CR LF pair ends a line at the CR. The LF then yields an empty line, which is skipped
    // below.
    const std::size_t end = text.find_first_of("\r\n");
    std::string_view line = text.substr(0, end);
    text.remove_prefix(end == std::string_view::npos ? text.size() : end + 1);
    if (line.size() > kMaxVotingLine) {
      // Every long line is cut, but only the first is counted as a problem.
      if (!longLineSeen) reader.Problem("a line longer than " + std::to_string(kMaxVotingLine));
      longLineSeen = true;
      line = line.substr(0, kMaxVotingLine);
    }
    line = Stripped(line);
    // Lines starting with ';' are comments.
    if (line.empty() || line.front() == ';') continue;
    if (line.front() == '[') {
      const std::size_t close = line.find(']');
      if (close == std::string_view::npos) {
        reader.Problem("a section name without its \"]\"");
        // Section("") closes the section being filled and, with its empty name, adds its own
        // problem and skips the keys up to the next valid header.
        reader.Section("");
        continue;
      }
      reader.Section(Stripped(line.substr(1, close - 1)));
      continue;
    }
    // The split is at whichever of '=' or ':' comes first. "Subject = Re: x" keeps "Re: x", while
    // "Sender: a=b" keeps "a=b".
    const std::size_t split = line.find_first_of("=:");
    if (split == std::string_view::npos) {
      reader.Problem("a line that is no \"Key = value\"");
      continue;
    }
    reader.Key(Stripped(line.substr(0, split)), Stripped(line.substr(split + 1)));
  }
  return reader.Take();
}

std::optional<VotingFile> LoadVotingFile(const std::string& workDir) {
  // No separator is put between workDir and the file name, so workDir must end with one.
  const auto path = platform::FindFileNoCase(workDir + std::string(kVotingFileName));
  if (!path) return std::nullopt;
  std::ifstream in(*path, std::ios::binary);
  if (!in) {
    VotingFile file;
    file.problem = "it cannot be read";
    file.problems = 1;
    return file;
  }
  // One byte past the limit is read, so that a longer file is told as such.
  std::string bytes(kMaxVotingBytes + 1, '\0');
  in.read(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  // gcount holds the bytes actually read, so a short file shrinks the buffer to its real size.
  bytes.resize(static_cast<std::size_t>(std::max<std::streamsize>(in.gcount(), 0)));
  return ParseVotingFile(bytes);
}

std::string VotingProblemNote(const VotingFile& file) {
  if (file.problems == 0) return "";
  std::string note = std::string(kVotingFileName) + " of the packet: " + file.problem;
  // With three problems the note reads "…: first (and 2 more faults); …".
  if (file.problems > 1) note += " (and " + std::to_string(file.problems - 1) + " more faults)";
  return note + "; the polls and votes that could be read were taken.";
}

std::string PollText(const PollSection& poll, const PollTally& tally) {
  std::string text;
  const auto line = [&text](const std::string& content) {
    text += content;
    text += kLineEnd;
  };
  line("Poll: " + (poll.subject.empty() ? std::string("(no question)") : poll.subject));
  if (!poll.sender.empty()) line("Asked by " + poll.sender);
  line("");
  // With 12 answers the width is 2, so answer 1 is shown as " 1".
  const std::size_t width = std::to_string(poll.answers.size()).size();
  for (std::size_t i = 0; i < poll.answers.size(); ++i) {
    // Answers past the end of perAnswer are shown with 0 votes.
    const std::int64_t votes = i < tally.perAnswer.size() ? tally.perAnswer[i] : 0;
    std::string number = std::to_string(i + 1);
    number.insert(0, width - number.size(), ' ');
    // Bit i of ownAnswers is answer i, which is shown as number i + 1.
    const bool own = (tally.ownAnswers >> i & 1U) != 0;
    std::string count = std::to_string(votes);
    // Counts are right-aligned in six columns. "vote  " has two blanks so the answer starts in the
    // same column as after "votes ".
    count.insert(0, count.size() < 6 ? 6 - count.size() : 0, ' ');
    line((own ? " * " : "   ") + number + ". " + count + (votes == 1 ? " vote  " : " votes ") +
         poll.answers[i]);
  }
  line("");
  line(std::to_string(tally.ballots) + (tally.ballots == 1 ? " vote" : " votes") + " read so far.");
  line(poll.maxVotes == 1 ? std::string("One answer may be picked.")
                          : "Up to " + std::to_string(poll.maxVotes) + " answers may be picked.");
  if (tally.ownAnswers != 0) {
    line(tally.ownSent ? "Your vote (*) has been sent."
                       : "Your vote (*) leaves with the next upload packet.");
  }
  return text;
}

}  // namespace talvo::import
