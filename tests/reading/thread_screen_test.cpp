// Threads on the reading screens: the list's thread order with replies indented under what
// they answer, and the reader's keys for the next and previous message of a thread and for
// the message answered, on a conference linked by subject, answered number and id.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "base/schema.h"
#include "base/whole_fields.h"
#include "core/text.h"
#include "import/conferences.h"
#include "platform/keys.h"
#include "reading/list_board.h"
#include "reading/message_list.h"
#include "reading/message_reader.h"
#include "reading/reading_dialogs.h"

namespace talvo::reading {
namespace {

using namespace test_support;

constexpr std::string_view kFiller = "\x01";  // taken by the pause of a note

// Conference 1, every message old:
//   1 "Plans"           the first of thread A
//   2 "Other topic"     the first of thread B, with an id
//   3 "Re: Plans"       answers 1 by its subject
//   4 "Re: Plans"       answers 3 by the number in its header block
//   5 "Something new"   answers 2 by its id
//   6 "Lost reply"      answers number 99, which is not in the base
// Thread order: 1, 3, 4 (newest 4), then 2, 5 (newest 5), then 6.
class Threads : public ::testing::Test {
 protected:
  void SetUp() override {
    std::vector<MainHdrRecord> messages;
    const char* subjects[] = {"Plans",     "Other topic",   "Re: Plans",
                              "Re: Plans", "Something new", "Lost reply"};
    for (int n = 1; n <= 6; ++n) {
      MainHdrRecord m = Message(1, n, subjects[n - 1], "Alice", 'O', kToday);
      m.DATETIME = base::PackDateTime({3, 1, 25, 10, n});
      messages.push_back(m);
    }
    ASSERT_NO_FATAL_FAILURE(b.Add(messages));
    ASSERT_NO_FATAL_FAILURE(b.Counts(1, 0, 6));
    base::WholeFieldsTable whole(*b.board().messageBase().tables);
    base::WholeFields two;
    two.messageId = "<two@board>";
    ASSERT_TRUE(whole.Write(1, 2, two).ok());
    base::WholeFields four;
    four.reference = 3;
    ASSERT_TRUE(whole.Write(1, 4, four).ok());
    base::WholeFields five;
    five.inReplyTo = "<two@board>";
    ASSERT_TRUE(whole.Write(1, 5, five).ok());
    base::WholeFields six;
    six.reference = 99;
    ASSERT_TRUE(whole.Write(1, 6, six).ok());
    ASSERT_TRUE(b.board().messageBase().tables->Checkpoint().ok());
  }

  // Reads conference 1 from the list with the keys given; the reader's message number and
  // place are noted whenever help is asked for in it, and the tunes played by then.
  void Read(std::initializer_list<std::string_view> keys) {
    b.board().ui().help = [this](int topic, std::string_view) {
      if (topic != kReaderHelpTopic) return;
      seen.push_back(core::Trim(b.Cols(4, 37, 42)) + " " + core::TrimRight(b.Cols(4, 58, 80)));
      tunes.push_back(b.board().tunes().TunesPlayed());
    };
    ASSERT_NO_FATAL_FAILURE(b.List(1, keys));
  }

  ListBoard b;
  std::vector<std::string> seen;
  std::vector<int> tunes;
};

TEST_F(Threads, TheThreadOrderIndentsRepliesUnderWhatTheyAnswerNewestThreadLast) {
  ASSERT_NO_FATAL_FAILURE(
      b.List(1, {"O", key::Down, key::Down, key::Down, key::Down, key::Enter, kBoxKey}));
  EXPECT_EQ(b.reading().sortField, kSortThread);
  EXPECT_EQ(Subjects(b),
            (std::vector<std::string>{"Plans", "  Re: Plans", "    Re: Plans", "Other topic",
                                      "  Something new", "Lost reply"}));
  // The numbers keep their column.
  EXPECT_EQ(core::Trim(b.Cols(5, 28, 33)), "3");
  EXPECT_EQ(core::Trim(b.Cols(6, 28, 33)), "4");
}

TEST_F(Threads, TheReaderWalksTheThreadInThreadOrder) {
  b.reading().sortField = std::string(kSortThread);
  // Message 1 first; Enter goes on in thread order, "]" to the next of the thread and not
  // past its end.
  ASSERT_NO_FATAL_FAILURE(
      Read({key::Enter, "?", key::Enter, "?", "]", "?", "]", kFiller, "?", key::Enter, "?"}));
  EXPECT_EQ(seen, (std::vector<std::string>{"1 Message    1 of    6", "3 Message    2 of    6",
                                            "4 Message    3 of    6", "4 Message    3 of    6",
                                            "2 Message    4 of    6"}));
}

// Listed by subject: 6, 2, 1, 3, 4, 5. The keys follow the threads whatever the list's order.
TEST_F(Threads, BracketsAndCaretFollowTheThreadInAnyOrder) {
  ASSERT_NO_FATAL_FAILURE(Read({key::Down, key::Down, key::Down, key::Down,  key::Enter, "?",  // 4
                                "^",       "?",                                                // 3
                                "^",       "?",                                                // 1
                                "[",       kFiller,   "?",  // none before 1: stays
                                "^",       kFiller,   "?",  // 1 answers none: stays
                                "]",       "?",             // 3
                                "]",       "?",             // 4
                                "]",       kFiller,   "?",  // none after 4: stays
                                key::Esc,  key::Home, key::Down, key::Enter, "?",  // 2
                                "]",       "?",                                    // 5
                                "[",       "?"}));                                 // 2
  std::vector<std::string> numbers;
  for (const std::string& s : seen) numbers.push_back(s.substr(0, s.find(' ')));
  EXPECT_EQ(numbers,
            (std::vector<std::string>{"4", "3", "1", "1", "1", "3", "4", "4", "2", "5", "2"}));
  ASSERT_EQ(tunes.size(), 11u);
  // Each "stays" flashed its note with a tune; moving played none.
  EXPECT_EQ(tunes[3], tunes[2] + 1);
  EXPECT_EQ(tunes[4], tunes[3] + 1);
  EXPECT_EQ(tunes[5], tunes[4]);
  EXPECT_EQ(tunes[7], tunes[6] + 1);
}

TEST_F(Threads, CaretOnAMessageWhoseAnsweredOneIsMissingStays) {
  // Message 6, "Lost reply", stands first by subject.
  ASSERT_NO_FATAL_FAILURE(Read({key::Enter, "?", "^", kFiller, "?"}));
  ASSERT_EQ(seen.size(), 2u);
  EXPECT_EQ(seen[0].substr(0, 2), "6 ");
  EXPECT_EQ(seen[1].substr(0, 2), "6 ");
  EXPECT_EQ(tunes[1], tunes[0] + 1);
}

}  // namespace
}  // namespace talvo::reading
