// What the vote box takes: answer numbers between blanks or commas, each in range, at most
// as many as the poll lets the user pick; anything else keeps no vote.
#include "reading/poll_voting.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>

namespace talvo::reading {
namespace {

TEST(PollVoting, TypedAnswersPickWithinThePollsLimits) {
  struct Case {
    std::string typed;
    int answers;
    int maxVotes;
    std::optional<std::uint32_t> bits;
  };
  const Case cases[] = {
      {"1", 3, 1, 0x1u},      {"3", 3, 1, 0x4u},   {"1 3", 3, 2, 0x5u}, {"3,1", 3, 2, 0x5u},
      {" 2  ", 3, 1, 0x2u},   {"2 2", 3, 1, 0x2u},  // once each
      {"16", 16, 1, 0x8000u}, {"1 2", 3, 1, {}},   {"0", 3, 1, {}},     {"4", 3, 1, {}},
      {"", 3, 1, {}},         {" , ", 3, 1, {}},   {"one", 3, 1, {}},   {"1x", 3, 1, {}},
      {"100", 3, 1, {}},      {"-1", 3, 1, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE("\"" + c.typed + "\"");
    EXPECT_EQ(PickedAnswers(c.typed, c.answers, c.maxVotes), c.bits);
  }
}

TEST(PollVoting, AnswerNumbersAreShownAsTyped) {
  EXPECT_EQ(AnswerNumbers(0x5), "1 3");
  EXPECT_EQ(AnswerNumbers(0x8000), "16");
  EXPECT_EQ(AnswerNumbers(0), "");
}

}  // namespace
}  // namespace talvo::reading
