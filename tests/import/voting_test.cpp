// The reader of a board's VOTING.DAT: polls and votes as a board writes them, the block
// offsets that name them, and damaged or hostile files, which never stop a reading and
// are told once.
#include "import/voting.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>

namespace talvo::import {
namespace {

// A file in the shape a board sends: two offsets, a poll, a vote on it and an up-vote on
// a message, with CR LF line ends.
constexpr std::string_view kBoardFile =
    "[80]\r\n"
    "[poll:<6900.4001.general@bbs.example>]\r\n"
    "Subject: Which editor do you use?\r\n"
    "Sender: Sam Sysop\r\n"
    "Conference: 4001\r\n"
    "WhenWritten: 20260116030515-0800  fe20\r\n"
    "MaxVotes = 2\r\n"
    "Results = 0\r\n"
    "PollAnswer0 = FSEditor\r\n"
    "PollAnswer1 = Line editor\r\n"
    "PollAnswer2 = My own\r\n"
    "\r\n"
    "[100]\r\n"
    "[vote:<6901.4001.general@bbs.example>]\r\n"
    "In-Reply-To: <6900.4001.general@bbs.example>\r\n"
    "Votes = 0x5\r\n"
    "Conference: 4001\r\n"
    "Sender: Ann Reader\r\n"
    "\r\n"
    "[vote:<6902.4001.general@bbs.example>]\r\n"
    "In-Reply-To: <6800.4001.general@bbs.example>\r\n"
    "DownVote = true\r\n"
    "Conference = 4001\r\n";

// The sections mix "Key: value" and "Key = value" lines, and both are read. A bracketed number on
// its own names the block offset in hex: "[80]" becomes 0x80, which is 128.
TEST(VotingTest, ReadsPollsAndVotesAsABoardWritesThem) {
  const VotingFile file = ParseVotingFile(kBoardFile);
  EXPECT_EQ(file.problems, 0) << file.problem;
  ASSERT_EQ(file.polls.size(), 1u);
  const PollSection& poll = file.polls[0];
  EXPECT_EQ(poll.id, "6900.4001.general@bbs.example");
  EXPECT_EQ(poll.subject, "Which editor do you use?");
  EXPECT_EQ(poll.sender, "Sam Sysop");
  EXPECT_EQ(poll.conference, 4001);
  // WhenWritten is kept as the raw text after the key, with its inner double space and trailing
  // field.
  EXPECT_EQ(poll.whenWritten, "20260116030515-0800  fe20");
  EXPECT_EQ(poll.maxVotes, 2);
  EXPECT_EQ(poll.answers, (std::vector<std::string>{"FSEditor", "Line editor", "My own"}));
  EXPECT_EQ(poll.blockOffset, 0x80);

  ASSERT_EQ(file.votes.size(), 2u);
  EXPECT_EQ(file.votes[0].id, "6901.4001.general@bbs.example");
  EXPECT_EQ(file.votes[0].inReplyTo, "6900.4001.general@bbs.example");
  // A "Votes" line makes the vote pick answers. 0x5 sets bits 0 and 2, so it picks the first and
  // third answers.
  EXPECT_EQ(file.votes[0].kind, VoteKind::Answers);
  EXPECT_EQ(file.votes[0].answers, 5u);
  EXPECT_EQ(file.votes[0].conference, 4001);
  EXPECT_EQ(file.votes[0].sender, "Ann Reader");
  // The offset goes only to the section right after it. The second vote has a blank line and no
  // offset before it, so it gets none.
  EXPECT_EQ(file.votes[0].blockOffset, 0x100);
  // A section without an offset before it is still a vote, tied to no block.
  EXPECT_EQ(file.votes[1].kind, VoteKind::Down);
  // A down-vote picks no answers, so its bits stay zero.
  EXPECT_EQ(file.votes[1].answers, 0u);
  EXPECT_EQ(file.votes[1].blockOffset, std::nullopt);
  // With no faults counted, the note is empty, so nothing goes to the log.
  EXPECT_EQ(VotingProblemNote(file), "");
}

// The text may be hex with a 0x or 0X prefix, or decimal, and surrounding spaces are trimmed. Any
// sign, bare prefix or non-digit gives no value at all. "12345678901" is past 4294967295, so it
// fails rather than wrapping.
TEST(VotingTest, VoteBits) {
  struct Case {
    std::string_view text;
    std::optional<std::uint32_t> bits;
  };
  const Case cases[] = {
      {"0x5", 5u},
      {"0X1f", 31u},
      {"6", 6u},
      {" 0x8 ", 8u},
      {"0x", {}},
      {"", {}},
      {"0xZZ", {}},
      {"-1", {}},
      {"0x30001", 1u},  // bits past the 16 answers a poll can
                        // have are dropped
      {"12345678901", {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.text));
    // The trace names the text, so a failing case shows which input broke.
    EXPECT_EQ(ParseVoteBits(c.text), c.bits);
  }
}

// Each damaged file: what is still kept, and the first fault the batch log names.
TEST(VotingTest, DamagedFilesKeepWhatCanBeUsedAndSayWhatWasWrong) {
  // problems is the count of all faults, and problem is the wording of the first one only.
  struct Case {
    std::string name;
    std::string text;
    std::size_t polls;
    std::size_t votes;
    std::int64_t problems;
    std::string problem;
  };
  // The poll is valid and is joined to most damaged texts, so each case shows that the sound
  // sections around a fault are still kept.
  const std::string poll = "[poll:p]\nPollAnswer0=Yes\nPollAnswer1=No\n";
  // A poll that skips a number or has one past 15 is still kept; a poll with no answers, or any
  // vote without a target or a pick, is dropped. Ids match without regard to case, so "P" repeats
  // "p". One damage can count more than once ("bad bits", "no closing bracket" count 2), while
  // problem keeps the first. The 0x1A byte ends the reading: the vote after it is never read, and
  // no fault is counted.
  const Case cases[] = {
      {"empty", "", 0, 0, 0, ""},
      {"line outside", "Votes = 1\n" + poll, 1, 0, 1, "a line before the first section"},
      {"unknown section", "[other]\nKey=1\n" + poll, 1, 0, 1,
       "a section [other] that is no poll and no vote"},
      {"empty id", "[poll:]\nPollAnswer0=A\n", 0, 0, 1,
       "a section [poll:] that is no poll and no vote"},
      {"no answers", "[poll:q]\nSubject=Empty\n", 0, 0, 1, "poll q has no answers"},
      {"gap in answers", "[poll:q]\nPollAnswer0=A\nPollAnswer2=C\n", 1, 0, 1,
       "poll q skips an answer number"},
      {"answer out of range", "[poll:q]\nPollAnswer0=A\nPollAnswer16=Q\n", 1, 0, 1,
       "poll q has an answer numbered 16"},
      {"vote without target", poll + "[vote:v]\nVotes=0x1\n", 1, 0, 1,
       "vote v names nothing it votes on"},
      {"vote without answers", poll + "[vote:v]\nIn-Reply-To=p\n", 1, 0, 1,
       "vote v picks no answer"},
      {"bad bits", poll + "[vote:v]\nIn-Reply-To=p\nVotes=lots\n", 1, 0, 2,
       "vote v has Votes that are no number"},
      {"same id twice", poll + poll, 1, 0, 1, "a second section for p"},
      {"same id in other case", poll + "[poll:P]\nPollAnswer0=A\n", 1, 0, 1,
       "a second section for P"},
      {"no closing bracket", "[poll:p\nPollAnswer0=A\n" + poll, 1, 0, 2,
       "a section name without its \"]\""},
      {"no separator", poll + "just words\n", 1, 0, 1, "a line that is no \"Key = value\""},
      {"long line", poll + "Subject=" + std::string(5000, 'x') + "\n", 1, 0, 1,
       "a line longer than 1024"},
      {"end of file byte", poll + "\x1A[vote:v]\nIn-Reply-To=p\nVotes=1\n", 1, 0, 0, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const VotingFile file = ParseVotingFile(c.text);
    EXPECT_EQ(file.polls.size(), c.polls);
    EXPECT_EQ(file.votes.size(), c.votes);
    EXPECT_EQ(file.problems, c.problems);
    // The first fault's wording is compared exactly, because it is the text the batch log shows.
    EXPECT_EQ(file.problem, c.problem);
  }
}

// The escape and bell bytes, the 500-character answer, the 0xE3 line-end byte and a MaxVotes above
// the answer count are each made harmless here.
TEST(VotingTest, HostileTextsAreMadePlainAndShort) {
  const std::string text =
      "[poll:id\x1b[2J]\nSubject=\x1b[31mRed\x07\nPollAnswer0=" + std::string(500, 'a') +
      "\nPollAnswer1=two\xE3lines\nMaxVotes=9\n";
  const VotingFile file = ParseVotingFile(text);
  ASSERT_EQ(file.polls.size(), 1u);
  const PollSection& poll = file.polls[0];
  // The ESC inside the id becomes a space. In the subject the control bytes at both ends vanish,
  // which fits their becoming spaces that are then trimmed.
  EXPECT_EQ(poll.id, "id [2J");
  EXPECT_EQ(poll.subject, "[31mRed");
  // The long answer is cut to exactly kMaxVotingField characters.
  EXPECT_EQ(poll.answers[0].size(), kMaxVotingField);
  // The 0xE3 line-end byte inside an answer becomes a plain space.
  EXPECT_EQ(poll.answers[1], "two lines");
  // More picks than answers: as many as there are.
  EXPECT_EQ(poll.maxVotes, 2);
}

// Five sections past the cap are each counted as a fault but told in a single note. That note
// gives the first fault and "4 more".
TEST(VotingTest, ManySectionsAreCappedAndToldOnce) {
  std::string text;
  for (std::size_t i = 0; i < kMaxVotingSections + 5; ++i) {
    text += "[vote:v" + std::to_string(i) + "]\nIn-Reply-To=p\nVotes=1\n";
  }
  const VotingFile file = ParseVotingFile(text);
  EXPECT_EQ(file.votes.size(), kMaxVotingSections);
  EXPECT_EQ(file.problems, 5);
  EXPECT_EQ(VotingProblemNote(file),
            "VOTING.DAT of the packet: more than 100000 polls and votes (and 4 more faults); the "
            "polls and votes that could be read were taken.");
}

// Only a lowercase "voting.dat" is written, so the load must find it without regard to case. With
// no file present, the load gives no value rather than an empty file.
TEST(VotingTest, LoadsTheFileWhateverItsCase) {
  const auto dir = std::filesystem::path(testing::TempDir()) / "voting_load";
  std::filesystem::remove_all(dir);
  std::filesystem::create_directories(dir);
  const std::string workDir = dir.string() + "/";
  EXPECT_FALSE(LoadVotingFile(workDir).has_value());
  // The file is written in binary mode so its CR LF line ends reach the reader unchanged.
  std::ofstream(dir / "voting.dat", std::ios::binary) << kBoardFile;
  const auto file = LoadVotingFile(workDir);
  ASSERT_TRUE(file.has_value());
  EXPECT_EQ(file->polls.size(), 1u);
  EXPECT_EQ(file->votes.size(), 2u);
  std::filesystem::remove_all(dir);
}

// ownAnswers is a bit set: 1 is bit 0, so only the first answer gets the star.
TEST(VotingTest, PollTextListsTheAnswersWithTheirTally) {
  PollSection poll;
  poll.subject = "Which editor?";
  poll.sender = "Sam Sysop";
  poll.maxVotes = 2;
  poll.answers = {"FSEditor", "Line editor", "My own"};
  PollTally tally;
  tally.perAnswer = {3, 1, 0};
  // The closing line reports ballots, 3, not the sum of perAnswer, 4. A count of 1 reads "vote"
  // with a pad space, so the answer texts line up.
  tally.ballots = 3;
  tally.ownAnswers = 1;
  std::string text = PollText(poll, tally);
  // PollText ends its lines with 0xE3. They are turned into '\n' so the expected text stays
  // readable.
  for (char& c : text) {
    if (c == '\xE3') c = '\n';
  }
  EXPECT_EQ(text,
            "Poll: Which editor?\n"
            "Asked by Sam Sysop\n"
            "\n"
            " * 1.      3 votes FSEditor\n"
            "   2.      1 vote  Line editor\n"
            "   3.      0 votes My own\n"
            "\n"
            "3 votes read so far.\n"
            "Up to 2 answers may be picked.\n"
            "Your vote (*) leaves with the next upload packet.\n");
}

}  // namespace
}  // namespace talvo::import
