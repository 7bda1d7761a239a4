// The message list on the headless screen over a base filled with chosen messages: which
// records a list holds (its counter, the end of its conference, the order and mode), the
// lines and marks it shows, paging, and the state changes with the records and counters
// they leave behind (checked by reading the tables again), saving from a packet included.
#include "reading/message_list.h"

#include <gtest/gtest.h>
#include <sqlite3.h>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "base/schema.h"
#include "base/side_files.h"
#include "base/text_store.h"
#include "base/whole_fields.h"
#include "core/text.h"
#include "import/conferences.h"
#include "platform/keys.h"
#include "platform/table_store.h"
#include "reading/list_board.h"
#include "reading/message_reader.h"
#include "reading/message_status.h"
#include "reading/reading_dialogs.h"
#include "support/board_fixture.h"
#include "support/ui_fixture.h"

namespace talvo::reading {
namespace {

using namespace test_support;

// Where the reader stands: the message's number and its place in the list, from the
// reader's header.
std::string ReaderPlace(const ListBoard& b) {
  return core::Trim(b.Cols(4, 37, 42)) + " " + core::TrimRight(b.Cols(4, 58, 80));
}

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

// A group that holds more records than the list counts (a base whose counter drifted):
// End stops at the count, where paging stops, far from the page as near it.
TEST(MessageListHolds, EndGoesToTheLastMessageTheCountHolds) {
  for (const std::int32_t count : {25, 45}) {
    SCOPED_TRACE(count);
    ListBoard b;
    std::vector<MainHdrRecord> messages;
    for (int i = 1; i <= 50; ++i) {
      messages.push_back(Message(1, i, "S" + std::string(i < 10 ? "0" : "") + std::to_string(i)));
    }
    ASSERT_NO_FATAL_FAILURE(b.Add(messages));
    ASSERT_NO_FATAL_FAILURE(b.Counts(1, count, 50));
    b.Mode(SelectionMode::New, "New");
    ASSERT_NO_FATAL_FAILURE(b.List(1, {key::End, key::Down}));
    const std::vector<std::string> shown = Subjects(b);
    ASSERT_FALSE(shown.empty());
    EXPECT_EQ(shown.back(), "S" + std::to_string(count));
    EXPECT_EQ(shown.size(), static_cast<std::size_t>(kListPageRows));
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

  // After each key, Enter opens the reader on the highlighted message: its number and
  // place in the list, which help in the reader leaves on the screen, tell where the bar
  // stands. Esc brings the list back.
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
  std::vector<std::string> seen;
  b.board().ui().help = [&](int topic, std::string_view) {
    if (topic == kReaderHelpTopic) seen.push_back(ReaderPlace(b));
  };
  for (const Step& step : steps) {
    b.board().console().PushKeys({step.key, key::Enter, "?", key::Esc});
  }
  ASSERT_NO_FATAL_FAILURE(b.List(1, {}));
  ASSERT_EQ(seen.size(), steps.size());
  for (std::size_t i = 0; i < steps.size(); ++i) {
    SCOPED_TRACE(steps[i].name);
    const std::string n = std::to_string(steps[i].number);
    EXPECT_EQ(seen[i], n + " Message " + std::string(n.size() < 4 ? 4 - n.size() : 0, ' ') + n +
                           " of " + std::to_string(kCount));
  }
}

TEST(MessageListShows, TheListComesBackWhereTheReaderLeftIt) {
  ListBoard b;
  std::vector<MainHdrRecord> messages;
  for (int i = 1; i <= 50; ++i) messages.push_back(Message(1, i, "Same", "Alice", 'O', 2000));
  ASSERT_NO_FATAL_FAILURE(b.Add(messages));
  ASSERT_NO_FATAL_FAILURE(b.Counts(1, 0, 50));
  b.reading().sortField = std::string(kSortNumber);
  std::vector<std::string> read;
  b.board().ui().help = [&](int topic, std::string_view) {
    if (topic == kReaderHelpTopic) read.push_back(ReaderPlace(b));
  };
  // The reader moves on from message 1 to message 30, and goes back to the list.
  b.board().console().PushKeys({key::Enter, "?"});
  for (int i = 1; i < 30; ++i) b.board().console().PushKey(key::Enter);
  ASSERT_NO_FATAL_FAILURE(b.List(1, {key::Esc, key::Down, key::Enter, "?", key::Esc}));
  EXPECT_EQ(read, (std::vector<std::string>{"1 Message    1 of   50", "31 Message   31 of   50"}));
  EXPECT_EQ(core::Trim(b.Cols(4, 27, 33)), "30");
}

// A packet of conference 1 (and one message of conference 2) in a fresh staging base, as
// a build leaves it, listed from the staging conference list.
void StageFreshPacket(ListBoard& b) {
  {
    auto staging = platform::TablesFile::Create(base::StagingTablesPath(b.board().settings()),
                                                base::StagingSchema());
    ASSERT_TRUE(staging.ok()) << staging.error().message;
    auto qwk = staging->OpenTable(base::kQWKHdr);
    ASSERT_TRUE(qwk.ok());
    const struct {
      int cnum, mnum;
      const char *subject, *from, *to;
      char status;
    } staged[] = {{1, 1, "Delta", "Carol", "Yves", 'N'},
                  {1, 2, "alpha", "Dave", "Walt", 'O'},
                  {2, 1, "Aaron", "Aaron", "Aaron", 'N'},
                  {1, 3, "Charlie", "alice", "Zoe", 'N'},
                  {1, 4, "bravo", "Bob", "Uma", 'O'}};
    for (const auto& m : staged) {
      MainHdrRecord record = Message(m.cnum, m.mnum, m.subject, m.from, m.status, 1);
      record.MTO = m.to;
      ASSERT_TRUE(qwk->Insert(record.ToRecord()).ok());
    }
  }
  base::ConfListEntry entry;
  entry.RECTYPE = 7;
  entry.CONFNO = 1;
  entry.CONFNAME = "Conf 1";
  entry.NEW = 2;
  entry.TOTALMSGS = 4;
  b.staging().push_back(entry);
  b.reading().source = ReadingSource::Packet;
}

// A packet's staging base is made without the list orders; a list builds its order when
// it is first opened, over the messages already staged.
TEST(MessageListShows, EveryOrderOfAFreshStagingBase) {
  struct Case {
    SelectionMode mode;
    std::string_view label;
    std::string_view sortField;
    std::vector<std::string> shown;
  };
  using enum SelectionMode;
  const Case cases[] = {
      {All, "All", kSortSubject, {"alpha", "bravo", "Charlie", "Delta"}},
      {All, "All", kSortFrom, {"Charlie", "bravo", "Delta", "alpha"}},
      {All, "All", kSortTo, {"bravo", "alpha", "Delta", "Charlie"}},
      {All, "All", kSortNumber, {"Delta", "alpha", "Charlie", "bravo"}},
      {New, "New QWK", kSortSubject, {"Charlie", "Delta"}},
      {New, "New QWK", kSortFrom, {"Charlie", "Delta"}},
      {New, "New QWK", kSortTo, {"Delta", "Charlie"}},
      {New, "New QWK", kSortNumber, {"Delta", "Charlie"}},
      {Old, "Old QWK", kSortSubject, {"alpha", "bravo"}},
      {Old, "Old QWK", kSortFrom, {"bravo", "alpha"}},
      {Old, "Old QWK", kSortTo, {"bravo", "alpha"}},
      {Old, "Old QWK", kSortNumber, {"alpha", "bravo"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.label) + " by " + std::string(c.sortField));
    ListBoard b;
    ASSERT_NO_FATAL_FAILURE(StageFreshPacket(b));
    b.reading().sortField = std::string(c.sortField);
    b.Mode(c.mode, std::string(c.label));
    ASSERT_NO_FATAL_FAILURE(b.List(1, {}));
    EXPECT_EQ(Subjects(b), c.shown);
  }
}

// An order that cannot be built (another program holds the staging base for writing) is
// reported with its error number and the list is left; once the file is free the same
// list builds it and shows.
TEST(MessageListShows, AnOrderThatCannotBeBuiltIsReported) {
  ListBoard b;
  ASSERT_NO_FATAL_FAILURE(StageFreshPacket(b));
  b.reading().sortField = std::string(kSortSubject);
  sqlite3* holder = nullptr;
  ASSERT_EQ(sqlite3_open(base::StagingTablesPath(b.board().settings()).c_str(), &holder),
            SQLITE_OK);
  ASSERT_EQ(sqlite3_exec(holder, "BEGIN IMMEDIATE", nullptr, nullptr, nullptr), SQLITE_OK);
  ASSERT_NO_FATAL_FAILURE(b.List(1, {}));
  EXPECT_NE(b.board().screen().RowText(10).find("Error Number:  70"), std::string::npos)
      << b.board().screen().RowText(10);
  EXPECT_EQ(b.board().ui().dialog.AbortFlag, -1);
  for (int row = 1; row <= 25; ++row) {
    EXPECT_EQ(b.board().screen().RowText(row).find("alpha"), std::string::npos) << row;
  }

  ASSERT_EQ(sqlite3_exec(holder, "ROLLBACK", nullptr, nullptr, nullptr), SQLITE_OK);
  sqlite3_close(holder);
  b.board().ui().dialog.AbortFlag = 0;
  ASSERT_NO_FATAL_FAILURE(b.List(1, {}));
  EXPECT_EQ(Subjects(b), (std::vector<std::string>{"alpha", "bravo", "Charlie", "Delta"}));
}

// ---------------------------------------------------------------------------------------
// Choosing the index

TEST(ChooseListIndex, IndexKeyAndCountByModeSourceConferenceAndOrder) {
  struct Case {
    std::string name;
    SelectionMode mode;
    ReadingSource source;
    int conference;
    std::string sortField;
    std::string_view index;
    ListTable table;
    int keyConference;
    std::string keyStatus;
    std::int32_t count;
  };
  using enum SelectionMode;
  constexpr auto kBase = ReadingSource::Base;
  constexpr auto kPacket = ReadingSource::Packet;
  constexpr auto kMessages = ListTable::Messages;
  constexpr auto kPointers = ListTable::Pointers;
  constexpr int kPersonal = base::kPersonalMailConference;
  constexpr int kReplies = base::kRepliesConference;
  // The entry counts 3 new of 10; the record 8 present and 2 deleted.
  const ListCounts counts{3, 10, 8, 2};
  const std::vector<Case> cases{
      {"NewBySubject", New, kBase, 1, "", base::kSjStIndex, kMessages, 1, "N", 3},
      {"OldByFrom", Old, kBase, 1, "From", base::kFrStIndex, kMessages, 1, "O", 5},
      {"OldPacketByTo", Old, kPacket, 1, "To", base::kToStIndex, kMessages, 1, "O", 7},
      {"NewByNumber", New, kBase, 1, "Message Number", base::kMessIndex2, kMessages, 1, "N", 3},
      {"AllByNumber", All, kBase, 1, "Message Number", base::kMessIndex, kMessages, 1, "", 10},
      {"AllByTo", All, kBase, 1, "to", base::kToIndex, kMessages, 1, "", 10},
      {"AllPacketBySubject", All, kPacket, 1, "Subject", base::kSubjIndex, kMessages, 1, "", 10},
      {"RepliesByFrom", New, kBase, kReplies, "From", base::kSubjIndex, kMessages, kReplies, "",
       10},
      {"RepliesByNumber", Old, kBase, kReplies, "Message Number", base::kMessIndex, kMessages,
       kReplies, "", 10},
      {"PersonalNew", New, kBase, kPersonal, "From", base::kStatusIndex, kPointers, kPersonal, "N",
       3},
      {"PersonalAll", All, kBase, kPersonal, "", base::kMessIndex, kPointers, 0, "", 10},
      {"PersonalPacket", New, kPacket, kPersonal, "", base::kMessIndex, kPointers, 0, "", 10},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ListState list;
    list.position = 99;
    EXPECT_EQ(ChooseListIndex(list, c.conference, c.mode, c.source, c.sortField, counts), c.count);
    EXPECT_EQ(list.index, c.index);
    EXPECT_EQ(list.table, c.table);
    EXPECT_EQ(list.key.conference, c.keyConference);
    EXPECT_EQ(list.key.text, c.keyStatus);
    EXPECT_EQ(list.key.number, 0);
    EXPECT_EQ(list.count, c.count);
    EXPECT_EQ(list.position, 0);
    EXPECT_EQ(list.conference, c.conference);
  }
  // Counters drifted below each other never give a negative count.
  ListState list;
  EXPECT_EQ(ChooseListIndex(list, 1, Old, kBase, "", {5, 5, 4, 0}), 0);
}

TEST(SeekListIndex, ComposesTheKeyEachIndexTakes) {
  ListBoard b;
  ASSERT_NO_FATAL_FAILURE(
      b.Add({Message(1, 3, "Third", "Carol", 'N', 1), Message(1, 6, "Sixth", "Alice", 'O', 2000),
             Message(2, 3, "Other", "Bob", 'O', 2000)}));
  struct Case {
    std::string_view index;
    ListKey key;
    std::pair<int, std::int32_t> found;  // (0, 0): nothing
  };
  const std::vector<Case> cases{
      {base::kConfIndex, {2, 0, "", 0, ""}, {2, 3}},
      {base::kMessIndex, {1, 6, "", 0, ""}, {1, 6}},
      {base::kMessIndex2, {1, 3, "N", 0, ""}, {1, 3}},
      {base::kMessIndex2, {1, 3, "O", 0, ""}, {0, 0}},
      {base::kSubjIndex, {1, 6, "sixth", 0, ""}, {1, 6}},
      {base::kFromIndex, {2, 3, "Bob", 0, ""}, {2, 3}},
      {base::kToIndex, {1, 3, "All", 0, ""}, {1, 3}},
      {base::kSjStIndex, {1, 6, "O", 0, "Sixth"}, {1, 6}},
      {base::kFrStIndex, {1, 3, "N", 0, "Carol"}, {1, 3}},
      {base::kFrStIndex, {1, 3, "O", 0, "Carol"}, {0, 0}},
      {base::kStatIndex, {0, 0, "N", 0, ""}, {1, 3}},
  };
  auto cursor = b.board().messageBase().tables->OpenTable(base::kMainHdr);
  ASSERT_TRUE(cursor.ok());
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.index) + " " + c.key.text);
    ASSERT_TRUE(SeekListIndex(*cursor, c.index, SeekMode::Equal, c.key).ok());
    if (c.found.first == 0) {
      EXPECT_TRUE(cursor->Eof());
      continue;
    }
    ASSERT_FALSE(cursor->Eof());
    auto record = MainHdrRecord::FromRecord(*cursor->Retrieve());
    ASSERT_TRUE(record.ok());
    EXPECT_EQ(record->CNUM, c.found.first);
    EXPECT_EQ(record->MNUM, c.found.second);
  }
  // Greater or equal: from the start of a conference's status group.
  ASSERT_TRUE(
      SeekListIndex(*cursor, base::kSjStIndex, SeekMode::GreaterOrEqual, {1, 0, "O", 0, ""}).ok());
  auto record = MainHdrRecord::FromRecord(*cursor->Retrieve());
  ASSERT_TRUE(record.ok());
  EXPECT_EQ(record->MNUM, 6);
  // An index the tables do not have is the store's error.
  const Status missing = SeekListIndex(*cursor, "OldIndex", SeekMode::Equal, {});
  ASSERT_FALSE(missing.ok());
  EXPECT_EQ(missing.error().code, platform::kStoreIndexNotFound);
}

TEST(CycleSelectionMode, TurnsTheModeAndTheLabelsFirstWord) {
  ReadingState reading;
  reading.selection = SelectionMode::New;
  reading.modeLabel = "New QWK";
  const std::vector<std::pair<SelectionMode, std::string>> turns{{SelectionMode::Old, "Old QWK"},
                                                                 {SelectionMode::All, "All QWK"},
                                                                 {SelectionMode::New, "New QWK"}};
  for (const auto& [mode, label] : turns) {
    CycleSelectionMode(reading);
    EXPECT_EQ(reading.selection, mode);
    EXPECT_EQ(reading.modeLabel, label);
  }
}

// ---------------------------------------------------------------------------------------
// Commands

class ListCommands : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_NO_FATAL_FAILURE(
        b.Add({Message(1, 1, "Beta",
                       "Z\x84"
                       "d",
                       'O', 2000),
               Message(1, 2, "Alpha", "Yan", 'O', 2000), Message(1, 3, "Gamma", "Xi", 'O', 2000)}));
    ASSERT_NO_FATAL_FAILURE(b.Counts(1, 0, 3));
  }
  ListBoard b;
};

TEST_F(ListCommands, OrderPickedFromTheListSortsAgain) {
  ASSERT_NO_FATAL_FAILURE(b.List(1, {"o", key::Down, key::Enter, kBoxKey}));
  EXPECT_EQ(b.reading().sortField, "From");
  EXPECT_EQ(Subjects(b), (std::vector<std::string>{"Gamma", "Alpha", "Beta"}));
}

TEST_F(ListCommands, SubjectEditedInPlaceIsStoredAndSortsAnew) {
  std::vector<std::string> read;
  b.board().ui().help = [&](int topic, std::string_view) {
    if (topic == kReaderHelpTopic) read.push_back(ReaderPlace(b));
  };
  // "Alpha" (message 2) stands first; its new subject sorts last, and the bar goes with it.
  ASSERT_NO_FATAL_FAILURE(b.List(1, {"B", "Z", key::Enter, key::Enter, "?", key::Esc}));
  std::string stored;
  for (const MainHdrRecord& m : b.board().All<MainHdrRecord>(base::kMainHdr)) {
    if (m.MNUM == 2) stored = core::TrimRight(m.MSUBJ);
  }
  // The field's first typed key replaces the old text.
  EXPECT_EQ(stored, "Z");
  ASSERT_EQ(Subjects(b).size(), 3u);
  EXPECT_EQ(Subjects(b)[2], stored);
  EXPECT_EQ(read, (std::vector<std::string>{"2 Message    3 of    3"}));
}

// "B" edits the whole subject in a field that scrolls: the record keeps its first 25
// characters, the whole fields the rest (a record is made when the subject outgrows the
// record's field), in UTF-8 where the message's fields are.
TEST(ListEditSubject, TheWholeSubjectIsEditedAndKept) {
  const std::string sixty = "A subject of sixty characters that the header cuts in half";
  const std::string typed = "a subject typed longer than its field";
  std::vector<std::string> typing;
  for (const char c : typed) typing.emplace_back(1, c);
  typing.emplace_back(key::Enter);
  const std::vector<std::string> appendBang = {std::string(key::End), "!", std::string(key::Enter)};
  const struct {
    const char* what;
    std::string subject;               // the record's
    std::optional<std::string> whole;  // the whole fields' record, when there is one
    bool utf8;
    std::vector<std::string> keys;  // after "B"
    std::string storedSubject;      // the record's afterwards
    std::optional<std::string> storedWhole;
  } cases[] = {
      {"a whole subject goes on", sixty.substr(0, 25), sixty, false, appendBang,
       sixty.substr(0, 25), sixty + "!"},
      {"typed past the field", "Lunch", std::nullopt, false, typing, typed.substr(0, 25), typed},
      {"short stays short", "Lunch", std::nullopt, false, appendBang, "Lunch!", std::nullopt},
      {"UTF-8 stays UTF-8", "Caf\xC3\xA9 au lait at the corner",
       "Caf\xC3\xA9 au lait at the corner shop", true, appendBang, "Caf\x82 au lait at the corne",
       "Caf\xC3\xA9 au lait at the corner shop!"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    ListBoard b;
    ASSERT_NO_FATAL_FAILURE(b.Add({Message(1, 1, c.subject, "Alice", 'O', 2000)}));
    ASSERT_NO_FATAL_FAILURE(b.Counts(1, 0, 1));
    platform::TablesFile& tables = *b.board().messageBase().tables;
    if (c.whole) {
      base::WholeFields fields;
      fields.subject = *c.whole;
      fields.utf8 = c.utf8;
      base::WholeFieldsTable table(tables);
      ASSERT_TRUE(table.Write(1, 1, fields).ok());
    }
    ASSERT_TRUE(tables.Checkpoint().ok());
    b.board().console().PushKey("B");
    for (const std::string& k : c.keys) b.board().console().PushKey(k);
    ASSERT_NO_FATAL_FAILURE(b.List(1, {}));
    const std::vector<MainHdrRecord> stored = b.Messages();
    ASSERT_EQ(stored.size(), 1u);
    EXPECT_EQ(core::TrimRight(stored[0].MSUBJ), c.storedSubject);
    base::WholeFieldsTable table(tables);
    auto record = table.Find(1, 1);
    ASSERT_TRUE(record.ok());
    ASSERT_EQ(record->has_value(), c.storedWhole.has_value());
    if (c.storedWhole) {
      EXPECT_EQ(core::TrimRight((*record)->WSUBJ), *c.storedWhole);
    }
  }
}

TEST_F(ListCommands, MoreShowsTheCommandsAndTakesTheNextKeyAsOne) {
  ASSERT_NO_FATAL_FAILURE(b.List(1, {"M", "D"}));
  EXPECT_EQ(b.board().ui().dialog.LastBoxText,
            b.board().files().strings().GetString(kMoreCommandsEntry));
  for (const MainHdrRecord& m : b.board().All<MainHdrRecord>(base::kMainHdr)) {
    EXPECT_EQ(m.EXPDATE, m.MNUM == 2 ? base::kExpDeleted : 2000);
  }
}

TEST_F(ListCommands, NewModeOfTheSameConferenceWithNothingNewLeaves) {
  ASSERT_NO_FATAL_FAILURE(b.List(1, {"N"}));
  EXPECT_EQ(b.reading().selection, SelectionMode::New);
  EXPECT_EQ(b.reading().modeLabel, "New");
  // The Esc queued after the keys was not needed.
  EXPECT_EQ(b.board().console().PendingKeys(), 1u);
}

TEST_F(ListCommands, KeysOfPartsNotThereSoundTheErrorTune) {
  for (std::string_view k : {std::string_view("E"), std::string_view("R"), std::string_view("P"),
                             std::string_view("V"), std::string_view("S"), std::string_view("W")}) {
    SCOPED_TRACE(k);
    const int before = b.board().tunes().TunesPlayed();
    ASSERT_NO_FATAL_FAILURE(b.List(1, {k}));
    EXPECT_EQ(b.board().tunes().TunesPlayed(), before + 1);
  }
}

TEST_F(ListCommands, HooksGetTheHighlightedMessageAndTheConference) {
  int composedIn = 0;
  std::vector<std::int32_t> replied;
  b.hooks().composeMessage = [&](ReadingContext&, const ConfHdrRecord& c) {
    composedIn = c.CONFNO;
    return Written::Stored;
  };
  b.hooks().replyToMessage = [&](ReadingContext&, MainHdrRecord& m, platform::TablesFile&) {
    replied.push_back(m.MNUM);
    return Written::Stored;
  };
  ASSERT_NO_FATAL_FAILURE(b.List(1, {"E", key::Down, "r"}));
  EXPECT_EQ(composedIn, 1);
  EXPECT_EQ(replied, (std::vector<std::int32_t>{1}));
}

// How a composition ended decides whether the list goes on: a failure the composition told
// the user of leaves the list as it was, and only one whose report stopped the run (a
// failure of the message base) leaves it at once.
TEST(ListWriting, OnlyACompositionThatStoppedTheRunLeavesTheList) {
  struct Case {
    const char* name;
    Written written;
    int abortFlag;  // what the composition leaves in AbortFlag
    bool leaves;
  };
  const Case cases[] = {
      {"stored", Written::Stored, 0, false},
      {"not stored", Written::NotStored, 0, false},
      {"failed and told", Written::Failed, 0, false},
      {"failed in the base", Written::Failed, -1, true},
  };
  for (const Case& c : cases) {
    for (const std::string_view command : {"E", "R"}) {
      SCOPED_TRACE(std::string(c.name) + " " + std::string(command));
      ListBoard b;
      ASSERT_NO_FATAL_FAILURE(b.Add(
          {Message(1, 1, "Beta", "Zed", 'O', 2000), Message(1, 2, "Alpha", "Yan", 'O', 2000)}));
      ASSERT_NO_FATAL_FAILURE(b.Counts(1, 0, 2));
      int calls = 0;
      const auto write = [&](auto&&...) {
        ++calls;
        b.board().ui().dialog.AbortFlag = c.abortFlag;
        return c.written;
      };
      b.hooks().composeMessage = write;
      b.hooks().replyToMessage = write;
      // The Esc queued after the keys is taken by a list that goes on.
      ASSERT_NO_FATAL_FAILURE(b.List(1, {command}));
      EXPECT_EQ(calls, 1);
      EXPECT_EQ(b.board().console().PendingKeys(), c.leaves ? 1U : 0U);
      EXPECT_EQ(b.board().ui().dialog.AbortFlag, c.abortFlag);
    }
  }
}

TEST_F(ListCommands, ContactSavedToTheListChosen) {
  ASSERT_NO_FATAL_FAILURE(b.List(1, {key::Down, "C", key::Enter, kBoxKey}));
  const std::string path = b.board().settings().BaseDir + "Contacts.CCL";
  std::ifstream in(path, std::ios::binary);
  const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  // A UTF-8 line like every text file the program writes: CP437 "\x84" is "ä".
  EXPECT_EQ(text, "Z\u00e4d" + std::string(22, ' ') + " 1\n");
  EXPECT_EQ(b.reading().contactListFile, "Contacts.CCL");
}

}  // namespace
}  // namespace talvo::reading
