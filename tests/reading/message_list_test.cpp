// The message list on the headless screen over a base filled with chosen messages: which
// records a list holds (its counter, the end of its conference, the order and mode), the
// lines and marks it shows, paging, and the state changes with the records and counters
// they leave behind (checked by reading the tables again), saving from a packet included.
#include "reading/message_list.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include "base/schema.h"
#include "base/side_files.h"
#include "base/text_store.h"
#include "core/text.h"
#include "import/conferences.h"
#include "platform/keys.h"
#include "platform/table_store.h"
#include "reading/list_board.h"
#include "reading/message_status.h"
#include "reading/reading_dialogs.h"
#include "support/board_fixture.h"
#include "support/ui_fixture.h"

namespace talvo::reading {
namespace {

using namespace test_support;

// ---------------------------------------------------------------------------------------
// Which records a list holds

struct HoldsCase {
  std::string name;
  SelectionMode mode;
  std::string label;
  int conference;
  // Counters: NEW, TOTALMSGS, DELETED of the listed conference.
  std::int32_t newCount, total, deleted;
  std::vector<std::string> shown;
};

TEST(MessageListHolds, TheCounterOrTheConferenceWhicheverEndsFirst) {
  const std::vector<HoldsCase> cases{
      // Five records carry "N" but the counter says 3: exactly 3 lines.
      {"NewCountOfThree", SelectionMode::New, "New", 1, 3, 5, 0, {"A1", "A2", "A3"}},
      // The counter is one too high: the list stops at its conference's last "N" record
      // and does not run into conference 2.
      {"NewCounterOneTooHigh",
       SelectionMode::New,
       "New",
       1,
       6,
       6,
       0,
       {"A1", "A2", "A3", "A4", "A5"}},
      // Old mode: TOTALMSGS less NEW, one too high; the old records end first.
      {"OldCounterOneTooHigh", SelectionMode::Old, "Old", 1, 5, 8, 0, {"B1", "B2"}},
      // All mode counts the deleted too, and here one too many.
      {"AllCounterOneTooHigh",
       SelectionMode::All,
       "All",
       1,
       5,
       7,
       1,
       {"A1", "A2", "A3", "A4", "A5", "B1", "B2"}},
  };
  for (const HoldsCase& c : cases) {
    SCOPED_TRACE(c.name);
    ListBoard b;
    std::vector<MainHdrRecord> messages;
    for (int i = 1; i <= 5; ++i) messages.push_back(Message(1, i, "A" + std::to_string(i)));
    for (int i = 6; i <= 7; ++i) {
      messages.push_back(Message(1, i, "B" + std::to_string(i - 5), "Bob", 'O', 2000));
    }
    for (int i = 1; i <= 3; ++i) messages.push_back(Message(2, i, "C" + std::to_string(i)));
    ASSERT_NO_FATAL_FAILURE(b.Add(messages));
    ASSERT_NO_FATAL_FAILURE(b.Counts(1, c.newCount, c.total, c.deleted));
    ASSERT_NO_FATAL_FAILURE(b.Counts(2, 3, 3));
    b.Mode(c.mode, c.label);
    // End and Down at the end keep to the list.
    ASSERT_NO_FATAL_FAILURE(b.List(c.conference, {key::End, key::Down, key::Down}));
    EXPECT_EQ(Subjects(b), c.shown);
  }
}

TEST(MessageListHolds, PersonalMailStopsAtItsLastPointerOfTheStatus) {
  ListBoard b;
  ASSERT_NO_FATAL_FAILURE(b.Add({Message(1, 10, "Mine"), Message(2, 4, "Also mine"),
                                 Message(2, 5, "Read", "Bob", 'O', 2000)}));
  ASSERT_NO_FATAL_FAILURE(b.AddPointer(1, 10));
  ASSERT_NO_FATAL_FAILURE(b.AddPointer(2, 4));
  ASSERT_NO_FATAL_FAILURE(b.AddPointer(2, 5, 'O'));
  ASSERT_NO_FATAL_FAILURE(b.Counts(base::kPersonalMailConference, 3, 3));
  b.Mode(SelectionMode::New, "New");
  ASSERT_NO_FATAL_FAILURE(b.List(base::kPersonalMailConference, {key::End}));
  // StatusIndex: by status, then by number.
  EXPECT_EQ(Subjects(b), (std::vector<std::string>{"Also mine", "Mine"}));
  // The To column holds each message's conference.
  EXPECT_EQ(b.Cols(4, 34, 54), "    [2] - Conf 2     ");
  EXPECT_EQ(b.Cols(5, 34, 54), "    [1] - Conf 1     ");
  EXPECT_EQ(core::TrimRight(b.Cols(2, 35, 54)),
            b.board().files().strings().GetString(kOwnConferenceEntry));
}

// ---------------------------------------------------------------------------------------
// Lines, marks and order

TEST(MessageListShows, FromOrderInAllModeWithTheMarks) {
  ListBoard b;
  MainHdrRecord mine = Message(1, 1234567, "To me", "Zed", 'O', 2000);
  mine.MTO = "JOHN DOE";
  mine.STATUS2 = '/';
  ASSERT_NO_FATAL_FAILURE(b.Add({Message(1, 1, "Deleted", "Carol", 'C', base::kExpDeleted),
                                 Message(1, 2, "Kept", "Alice", 'O', base::kExpArchived),
                                 Message(1, 3, "Unread", "Bob", 'N', 1), mine,
                                 Message(1, 5, "Mine", "John Doe", 'O', 2000)}));
  ASSERT_NO_FATAL_FAILURE(b.Counts(1, 1, 4, 1));
  b.reading().sortField = std::string(kSortFrom);
  ASSERT_NO_FATAL_FAILURE(b.List(1, {}));
  EXPECT_EQ(Subjects(b), (std::vector<std::string>{"Kept", "Unread", "Deleted", "Mine", "To me"}));
  const std::string archived(1, '\xEC');
  EXPECT_EQ(b.Cols(4, 1, 2), "\xE2\x88\x9E ");  // ∞, shown as UTF-8
  EXPECT_EQ(b.Cols(5, 1, 2), "\xC2\xBB ");      // »
  EXPECT_EQ(b.Cols(6, 1, 2), "x ");
  EXPECT_EQ(b.Cols(7, 1, 2), "  ");
  EXPECT_EQ(b.Cols(8, 1, 2), " R");
  test::ExpectColours(b.board().screen(), 4, 1, 1, 13, 7);  // the bar's line: on grey
  test::ExpectColours(b.board().screen(), 4, 3, 79, 1, 7);
  test::ExpectColours(b.board().screen(), 6, 1, 1, 12, 1);
  test::ExpectColours(b.board().screen(), 6, 3, 79, 14, 1);
  test::ExpectColours(b.board().screen(), 5, 1, 1, 10, 1);
  test::ExpectColours(b.board().screen(), 8, 2, 2, 12, 1);
  // The author is the user; a seven-digit number shows whole; the user as addressee.
  EXPECT_EQ(b.Cols(7, 56, 79), " *** You ***            ");
  EXPECT_EQ(b.Cols(8, 27, 33), "1234567");
  EXPECT_EQ(b.Cols(8, 35, 54), "*** You ***         ");
  // The frame: headings, the tag of the conference and the clock of the fixed time.
  EXPECT_EQ(b.Cols(2, 3, 9), "Subject");
  EXPECT_EQ(core::TrimRight(b.Cols(2, 71, 80)),
            "\xE2\x94\x82"
            "1-Conf 1\xE2\x94\x82");
  EXPECT_EQ(b.Cols(3, 72, 78), " 01:00 ");
  EXPECT_EQ(core::TrimRight(b.Cols(1, 72, 80)), "(All)");
}

TEST(MessageListShows, PagesOfAConferenceOfMoreThan32767Messages) {
  ListBoard b;
  constexpr int kCount = 33000;
  std::vector<MainHdrRecord> messages;
  messages.reserve(kCount);
  for (int i = 1; i <= kCount; ++i) messages.push_back(Message(1, i, "Same", "Alice", 'O', 2000));
  ASSERT_NO_FATAL_FAILURE(b.Add(messages));
  ASSERT_NO_FATAL_FAILURE(b.Counts(1, 0, kCount));
  b.reading().sortField = std::string(kSortNumber);

  // After each key, Enter hands the highlighted message to the reader (which returns to
  // the list): its number and position tell where the bar stands.
  struct Step {
    std::string name;
    std::string_view key;
    std::int32_t number;
  };
  const std::vector<Step> steps{
      {"PgDn", key::PgDn, 42},
      {"3", "3", 63},
      {"Up", key::Up, 62},
      {"PgUp", key::PgUp, 22},
      {"End", key::End, kCount},
      {"Down at the end", key::Down, kCount},
      {"Home", key::Home, 1},
      {"Up at the top", key::Up, 1},
      {"1", "1", kCount},
      {"Left", key::Left, kCount - 41},
      {"7", "7", 1},
      {"Down", key::Down, 2},
  };
  std::vector<ListState> seen;
  b.hooks().readMessage = [&seen](ReadingContext&, ListState& list) {
    seen.push_back(list);
    return false;
  };
  for (const Step& step : steps) {
    b.board().console().PushKey(step.key);
    b.board().console().PushKey(key::Enter);
  }
  ASSERT_NO_FATAL_FAILURE(b.List(1, {}));
  ASSERT_EQ(seen.size(), steps.size());
  for (std::size_t i = 0; i < steps.size(); ++i) {
    SCOPED_TRACE(steps[i].name);
    EXPECT_EQ(seen[i].message.MNUM, steps[i].number);
    EXPECT_EQ(seen[i].position, steps[i].number - 1);
    EXPECT_EQ(seen[i].count, kCount);
  }
}

}  // namespace
}  // namespace talvo::reading
