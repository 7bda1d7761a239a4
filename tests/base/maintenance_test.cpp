// The daily pass over days of a small base (ageing, expiry, removal with the free list and
// the pointers, the once-a-day part), emptying ordinary, reply and pointer conferences,
// and where the repair program is looked for. Each case writes a base, closes it, runs the
// operation, and reads the base back from disk.
#include "base/maintenance.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <tuple>
#include <utility>
#include <vector>

#include "base/base_state.h"
#include "base/day_number.h"
#include "base/open_base.h"
#include "base/repair.h"
#include "base/side_files.h"
#include "support/board_fixture.h"
#include "support/ui_fixture.h"

namespace talvo::base {
namespace {

namespace fs = std::filesystem;
using platform::TablesFile;
using platform::Value;

constexpr char N = message_status::kNew;
constexpr char O = message_status::kOld;
constexpr char C = message_status::kKilled;
constexpr char D = message_status::kDeleted;

const std::int16_t kDay = *DayNumber(2024, 3, 1);

// A message as the daily pass leaves it: CNUM, MNUM, STATUS ('-' when it is gone), EXPDATE.
using MessageRow = std::tuple<int, int, char, int>;

// A new base in a board of the test's own, its shell commands and conference-list reloads
// recorded, and helpers to write records into it and read them back.
class BaseTest : public ::testing::Test {
 protected:
  BaseTest() {
    board_.settings().AgeDays = 30;
    board_.ctx().reloadConferenceList = [this] { ++reloads_; };
    board_.CreateBaseFiles(core::TextForm::Compressed);
  }

  std::string TablesPath() const { return FilesOf(board_.settings()).tables; }

  TablesFile Tables() {
    auto tables = TablesFile::Open(TablesPath(), BaseSchema());
    EXPECT_TRUE(tables.ok()) << tables.error().message;
    return std::move(*tables);
  }

  // Conferences keep the counts a base would hold for the messages added to them.
  void AddConference(int confno, int rectype, int daysToExpiry, char status = ' ') {
    ConfHdrRecord c;
    c.CONFNO = static_cast<std::int16_t>(confno);
    c.RECTYPE = static_cast<std::int16_t>(rectype);
    c.DAYSTOEXPIRY = static_cast<std::int16_t>(daysToExpiry);
    c.STATUS = status;
    c.CONFNAME = "Conference " + std::to_string(confno);
    conferences_[confno] = c;
  }

  void AddMessage(int cnum, int mnum, char status, int expdate) {
    MainHdrRecord m;
    m.STATUS = status;
    m.EXPDATE = static_cast<std::int16_t>(expdate);
    m.CNUM = static_cast<std::int16_t>(cnum);
    m.MNUM = mnum;
    m.MPTR = 257 + 1000 * mnum;
    m.MLEN = 100 + mnum;
    m.MFROM = "SOMEONE";
    m.MTO = "ALL";
    m.MSUBJ = "Subject " + std::to_string(mnum);
    if (cnum == kRepliesConference) m.RECTYPE = kReplyMessage;
    messages_.push_back(m);
    ConfHdrRecord& c = conferences_[cnum];
    if (status == D || expdate == kExpDeleted) {
      ++c.DELETED;
    } else {
      ++c.TOTALMSGS;
      if (status == N && IsNewCount(expdate)) ++c.NEW;
    }
  }

  void AddPointer(int confno, int cnum, int mnum, char status) {
    pointers_.push_back(
        {static_cast<std::int16_t>(confno), static_cast<std::int16_t>(cnum), mnum, status});
    ConfHdrRecord& c = conferences_[confno];
    if (status == C || status == D) {
      ++c.DELETED;
    } else {
      ++c.TOTALMSGS;
      if (status == N) ++c.NEW;
    }
  }

  // Writes what was added and closes the file.
  void Write() {
    TablesFile tables = Tables();
    auto conf = tables.OpenTable(kConfHdr);
    auto main = tables.OpenTable(kMainHdr);
    auto alt = tables.OpenTable(kAltHdr);
    ASSERT_TRUE(conf.ok() && main.ok() && alt.ok());
    for (const auto& [number, c] : conferences_) ASSERT_TRUE(conf->Insert(c.ToRecord()).ok());
    for (const MainHdrRecord& m : messages_) ASSERT_TRUE(main->Insert(m.ToRecord()).ok());
    for (const AltHdrRecord& p : pointers_) ASSERT_TRUE(alt->Insert(p.ToRecord()).ok());
    conferences_.clear();
    messages_.clear();
    pointers_.clear();
    ASSERT_TRUE(tables.Close().ok());
  }

  // Whether MainHdr has the index the first pass and the walk go by.
  bool HasStExpIndex() {
    TablesFile tables = Tables();
    auto main = tables.OpenTable(kMainHdr);
    return main.ok() && main->SetIndex(kStExpIndex).ok();
  }

  MaintenanceReport Maintain(int day) {
    MaintenanceReport report = DailyMaintenance(board_.ctx(), static_cast<std::int16_t>(day));
    EXPECT_TRUE(report.completed);
    EXPECT_FALSE(board_.messageBase().IsOpen());
    return report;
  }

  std::optional<MainHdrRecord> Message(int cnum, int mnum) {
    TablesFile tables = Tables();
    auto main = tables.OpenTable(kMainHdr);
    EXPECT_TRUE(main->SetIndex(kMessIndex).ok());
    EXPECT_TRUE(main->SeekEq({Value(cnum), Value(mnum)}).ok());
    if (main->Eof()) return std::nullopt;
    return *MainHdrRecord::FromRecord(*main->Retrieve());
  }

  // (STATUS, EXPDATE) of a message, or ('-', 0) when it is gone.
  std::pair<char, int> State(int cnum, int mnum) {
    const auto m = Message(cnum, mnum);
    return m ? std::pair<char, int>{m->STATUS, m->EXPDATE} : std::pair<char, int>{'-', 0};
  }

  ConfHdrRecord Conference(int confno) {
    TablesFile tables = Tables();
    auto conf = tables.OpenTable(kConfHdr);
    EXPECT_TRUE(conf->SetIndex(kConfIndex).ok());
    EXPECT_TRUE(conf->SeekEq({Value(confno)}).ok());
    EXPECT_FALSE(conf->Eof()) << "conference " << confno;
    return conf->Eof() ? ConfHdrRecord{} : *ConfHdrRecord::FromRecord(*conf->Retrieve());
  }

  std::vector<AltHdrRecord> Pointers() {
    TablesFile tables = Tables();
    auto alt = tables.OpenTable(kAltHdr);
    EXPECT_TRUE(alt->SetIndex(kMessIndex).ok());
    std::vector<AltHdrRecord> out;
    EXPECT_TRUE(alt->MoveFirst().ok());
    while (!alt->Eof()) {
      out.push_back(*AltHdrRecord::FromRecord(*alt->Retrieve()));
      EXPECT_TRUE(alt->MoveNext().ok());
    }
    return out;
  }

  int MessageCount() {
    TablesFile tables = Tables();
    auto main = tables.OpenTable(kMainHdr);
    int count = 0;
    EXPECT_TRUE(main->MoveFirst().ok());
    while (!main->Eof()) {
      ++count;
      EXPECT_TRUE(main->MoveNext().ok());
    }
    return count;
  }

  MasterRecord Master() {
    TablesFile tables = Tables();
    auto master = tables.OpenTable(kMasterRec);
    EXPECT_TRUE(master->MoveFirst().ok());
    return *MasterRecord::FromRecord(*master->Retrieve());
  }

  // Everything the daily pass changes in the tables, in key order.
  struct Contents {
    std::vector<MessageRow> messages;
    // CONFNO, RECTYPE, NEW, TOTALMSGS, DELETED
    std::vector<std::tuple<int, int, int, int, int>> conferences;
    // CONFNO, CNUM, MNUM, STATUS
    std::vector<std::tuple<int, int, int, char>> pointers;
    int version = 0;
  };

  Contents ReadContents() {
    Contents out;
    TablesFile tables = Tables();
    auto main = tables.OpenTable(kMainHdr);
    EXPECT_TRUE(main->SetIndex(kMessIndex).ok());
    EXPECT_TRUE(main->MoveFirst().ok());
    while (!main->Eof()) {
      const MainHdrRecord m = *MainHdrRecord::FromRecord(*main->Retrieve());
      out.messages.emplace_back(m.CNUM, m.MNUM, m.STATUS, m.EXPDATE);
      EXPECT_TRUE(main->MoveNext().ok());
    }
    auto conf = tables.OpenTable(kConfHdr);
    EXPECT_TRUE(conf->SetIndex(kConfIndex).ok());
    EXPECT_TRUE(conf->MoveFirst().ok());
    while (!conf->Eof()) {
      const ConfHdrRecord c = *ConfHdrRecord::FromRecord(*conf->Retrieve());
      out.conferences.emplace_back(c.CONFNO, c.RECTYPE, c.NEW, c.TOTALMSGS, c.DELETED);
      EXPECT_TRUE(conf->MoveNext().ok());
    }
    auto alt = tables.OpenTable(kAltHdr);
    EXPECT_TRUE(alt->SetIndex(kMessIndex).ok());
    EXPECT_TRUE(alt->MoveFirst().ok());
    while (!alt->Eof()) {
      const AltHdrRecord p = *AltHdrRecord::FromRecord(*alt->Retrieve());
      out.pointers.emplace_back(p.CONFNO, p.CNUM, p.MNUM, p.STATUS);
      EXPECT_TRUE(alt->MoveNext().ok());
    }
    auto master = tables.OpenTable(kMasterRec);
    EXPECT_TRUE(master->MoveFirst().ok());
    out.version = MasterRecord::FromRecord(*master->Retrieve())->VERSION;
    return out;
  }

  // The numbers of the messages whose texts overlap an extent of the free list.
  std::vector<int> MessagesUnderFreeExtents() {
    const std::vector<FreeExtent> extents = FreeExtents();
    std::vector<int> under;
    TablesFile tables = Tables();
    auto main = tables.OpenTable(kMainHdr);
    EXPECT_TRUE(main->MoveFirst().ok());
    while (!main->Eof()) {
      const MainHdrRecord m = *MainHdrRecord::FromRecord(*main->Retrieve());
      for (const FreeExtent& e : extents) {
        if (e.position < m.MPTR + m.MLEN && m.MPTR < e.position + e.length) {
          under.push_back(m.MNUM);
        }
      }
      EXPECT_TRUE(main->MoveNext().ok());
    }
    return under;
  }

  std::vector<FreeExtent> FreeExtents() {
    const auto bytes = test::ReadAll(FilesOf(board_.settings()).freeList);
    ParsedFreeList extents = ParseFreeList(bytes, 1 << 30);
    EXPECT_TRUE(extents.outside.empty());
    return extents.inside;
  }

  test::TestBoard board_{"talvo_maint_", {.shell = test::Shell::RecordedOnly}};
  int reloads_ = 0;

  std::map<int, ConfHdrRecord> conferences_;
  std::vector<MainHdrRecord> messages_;
  std::vector<AltHdrRecord> pointers_;
};

// ---- One pass over every kind of message ---------------------------------------------

struct PassCase {
  const char* what;
  char status;
  int expdate;
  char statusAfter;  // '-': removed
  int expdateAfter;
};

// Conference 1 keeps read messages 10 days; the master record says the base was last
// done the day before, so the whole pass runs. Days are written as kRead + the number of
// days before kDay.
TEST_F(BaseTest, EveryKindOfMessageTakesItsNextState) {
  constexpr int kRead = 1000;
  const PassCase cases[] = {
      {"new, unread: counts one more pass", N, 5, N, 6},
      {"new, one pass short of the age limit", N, 29, N, 30},
      {"new at the age limit: old, aged out today", N, 30, O, kRead + 0},
      {"new, read yesterday: old", N, kRead + 1, O, kRead + 1},
      {"new, archived: old", N, kExpArchived, O, kExpArchived},
      {"new, deleted: killed, then marked for removal", N, kExpDeleted, D, kExpDeleted},
      {"old, read 5 days ago: kept", O, kRead + 5, O, kRead + 5},
      {"old, read 10 days ago: kept", O, kRead + 10, O, kRead + 10},
      {"old, read 11 days ago: expires", O, kRead + 11, O, kExpDeleted},
      {"old, archived: never expires", O, kExpArchived, O, kExpArchived},
      {"killed: marked for removal", C, kExpDeleted, D, kExpDeleted},
      {"marked: removed", D, kExpDeleted, '-', 0},
  };
  auto expdate = [](int value) { return value >= kRead ? kDay - (value - kRead) : value; };
  AddConference(1, kBoardConference + kUsedOffset, 10);
  int mnum = 0;
  for (const PassCase& c : cases) AddMessage(1, ++mnum, c.status, expdate(c.expdate));
  Write();
  {
    TablesFile tables = Tables();
    auto master = tables.OpenTable(kMasterRec);
    ASSERT_TRUE(master->MoveFirst().ok());
    MasterRecord record = *MasterRecord::FromRecord(*master->Retrieve());
    record.VERSION = static_cast<std::int16_t>(kDay - 1);
    ASSERT_TRUE(master->Update(record.ToRecord()).ok());
  }

  board_.run().BaseUsed = true;
  const MaintenanceReport report = Maintain(kDay);
  EXPECT_TRUE(report.dailyPartRan);
  EXPECT_FALSE(board_.run().BaseUsed);
  mnum = 0;
  for (const PassCase& c : cases) {
    SCOPED_TRACE(c.what);
    const auto [status, exp] = State(1, ++mnum);
    EXPECT_EQ(status, c.statusAfter);
    if (c.statusAfter != '-') {
      EXPECT_EQ(exp, expdate(c.expdateAfter));
    }
  }
  EXPECT_EQ(Master().VERSION, kDay);
  EXPECT_EQ(report.removed, 1);
  EXPECT_EQ(report.expired, 1);
  EXPECT_EQ(report.agedOut, 1);
  EXPECT_EQ(FreeExtents(), (std::vector<FreeExtent>{{257 + 1000 * 12, 112}}));

  // Before: 3 new (counts 5, 29, 30), 9 in total, 3 deleted (-1 twice and "D"). The aged-out
  // one is no longer new; the expired one moved from the total to the deleted; the removed
  // one left the deleted.
  const ConfHdrRecord conference = Conference(1);
  EXPECT_EQ(conference.NEW, 3 - 1);
  EXPECT_EQ(conference.TOTALMSGS, 9 - 1);
  EXPECT_EQ(conference.DELETED, 3 + 1 - 1);
}

// ---- Days in a row -------------------------------------------------------------------

TEST_F(BaseTest, AMessageDeletedTodayIsMarkedTomorrowAndRemovedTheDayAfter) {
  AddConference(1, kBoardConference + kUsedOffset, 0);
  AddMessage(1, 1, O, kDay - 3);
  AddMessage(1, 2, O, kDay - 3);
  Write();
  Maintain(kDay);  // the run of the morning: the daily part is done for today

  // The user deletes message 1 later that day, as the message list does.
  {
    TablesFile tables = Tables();
    auto main = tables.OpenTable(kMainHdr);
    ASSERT_TRUE(main->SetIndex(kMessIndex).ok());
    ASSERT_TRUE(main->SeekEq({Value(1), Value(1)}).ok());
    MainHdrRecord m = *MainHdrRecord::FromRecord(*main->Retrieve());
    m.STATUS = C;
    m.EXPDATE = kExpDeleted;
    ASSERT_TRUE(main->Update(m.ToRecord()).ok());
  }

  Maintain(kDay);
  EXPECT_EQ(State(1, 1), (std::pair<char, int>{C, kExpDeleted}));
  Maintain(kDay + 1);
  EXPECT_EQ(State(1, 1), (std::pair<char, int>{D, kExpDeleted}));
  EXPECT_TRUE(FreeExtents().empty());
  Maintain(kDay + 2);
  EXPECT_EQ(State(1, 1).first, '-');
  EXPECT_EQ(FreeExtents(), (std::vector<FreeExtent>{{1257, 101}}));
  EXPECT_EQ(State(1, 2), (std::pair<char, int>{O, kDay - 3}));
}

TEST_F(BaseTest, TwoCallsOnOneDayRunTheFirstPassTwiceAndTheDailyPartOnce) {
  AddConference(1, kBoardConference + kUsedOffset, 0);
  AddMessage(1, 1, N, 3);
  AddMessage(1, 2, N, 3);
  AddMessage(1, 3, O, kDay - 3);
  Write();

  EXPECT_TRUE(Maintain(kDay).dailyPartRan);
  EXPECT_EQ(State(1, 1), (std::pair<char, int>{N, 4}));

  // Between the two calls the user reads message 1 and deletes message 3.
  {
    TablesFile tables = Tables();
    auto main = tables.OpenTable(kMainHdr);
    ASSERT_TRUE(main->SetIndex(kMessIndex).ok());
    for (auto [mnum, status, expdate] : {std::tuple{1, N, int{kDay}}, {3, C, kExpDeleted}}) {
      ASSERT_TRUE(main->SeekEq({Value(1), Value(mnum)}).ok());
      MainHdrRecord m = *MainHdrRecord::FromRecord(*main->Retrieve());
      m.STATUS = status;
      m.EXPDATE = static_cast<std::int16_t>(expdate);
      ASSERT_TRUE(main->Update(m.ToRecord()).ok());
    }
  }

  const MaintenanceReport second = Maintain(kDay);
  EXPECT_FALSE(second.dailyPartRan);
  EXPECT_EQ(second.turnedOld, 1);
  EXPECT_EQ(State(1, 1), (std::pair<char, int>{O, kDay}));         // first pass ran again
  EXPECT_EQ(State(1, 2), (std::pair<char, int>{N, 4}));            // not counted twice
  EXPECT_EQ(State(1, 3), (std::pair<char, int>{C, kExpDeleted}));  // not marked today
}

// ---- A pass killed and run again ------------------------------------------------------

// A pass killed, then run again on the same day (the next start), leaves the base as a
// pass never killed does: every message moves one step (a "D" one is removed, one at -1
// is marked "D", a read one past its days gets -1, a new one counts one more pass), the
// counts and pointers follow once, and a third run changes nothing. The free list holds
// texts of removed messages only, each at most once: space freed when the kill came is
// lost, never listed under a live text. The kill falls after checkpoints of the
// conference walk (in the first conference, at its end, in the middle one, the walk's
// closing one) and of the ageing (the first, a middle and the last), and just before the
// tables commit, when the texts of removed messages must not be listed yet.
TEST_F(BaseTest, APassKilledAndRunAgainOnTheSameDayMovesEveryMessageOneStep) {
  enum class Phase { Walk, Ageing };
  enum class Moment { BeforeCommit, AfterCommit };
  struct Kill {
    Phase phase;
    int checkpoint;
    Moment moment = Moment::AfterCommit;
  };
  constexpr int kConferences = 3;
  constexpr int kPerConference = 30;
  // Each conference has 15 messages the walk changes, its last message among them, so
  // the third checkpoint of the walk falls at the end of the first conference.
  constexpr int kEvery = 5;
  // Conference c numbers its messages from 100 * c + 1, so that no two texts overlap.
  // Returns the messages as they should be after the pass.
  const auto makeBase = [&] {
    board_.CreateBaseFiles(core::TextForm::Compressed);
    std::vector<MessageRow> after;
    AddConference(kPersonalMailConference, kKeptConference + kUsedOffset, 0);
    for (int cnum = 1; cnum <= kConferences; ++cnum) {
      AddConference(cnum, kBoardConference + kUsedOffset, 10);
      for (int k = 1; k <= kPerConference; ++k) {
        const int mnum = 100 * cnum + k;
        const int count = 1 + k % 20;
        switch (k % 6) {
          case 0:
            AddMessage(cnum, mnum, D, kExpDeleted);
            AddPointer(kPersonalMailConference, cnum, mnum, D);
            break;
          case 1:
            AddMessage(cnum, mnum, O, kExpDeleted);
            after.emplace_back(cnum, mnum, D, kExpDeleted);
            break;
          case 2:
            AddMessage(cnum, mnum, O, kDay - 20);
            AddPointer(kPersonalMailConference, cnum, mnum, O);
            after.emplace_back(cnum, mnum, O, kExpDeleted);
            break;
          case 3:
            AddMessage(cnum, mnum, O, kDay - 3);
            after.emplace_back(cnum, mnum, O, kDay - 3);
            break;
          default:
            AddMessage(cnum, mnum, N, count);
            after.emplace_back(cnum, mnum, N, count + 1);
            break;
        }
      }
    }
    Write();
    return after;
  };

  const std::vector<MessageRow> expected = makeBase();
  Maintain(kDay);
  const Contents never = ReadContents();
  ASSERT_EQ(never.messages, expected);
  const std::vector<FreeExtent> freed = FreeExtents();
  ASSERT_EQ(freed.size(), std::size_t{kConferences * kPerConference / 6});

  const Kill kills[] = {
      {Phase::Walk, 1},
      {Phase::Walk, 3},
      {Phase::Walk, 5},
      {Phase::Walk, 10},
      {Phase::Walk, 2, Moment::BeforeCommit},
      {Phase::Walk, 4, Moment::BeforeCommit},
      {Phase::Ageing, 1},
      {Phase::Ageing, 3},
      {Phase::Ageing, 6},
      {Phase::Ageing, 2, Moment::BeforeCommit},
  };
  // The ageing keeps StExpIndex up, or drops it and makes it again at its end.
  for (const AgeingIndex index : {AgeingIndex::Kept, AgeingIndex::MadeAgain})
    for (const Kill kill : kills) {
      SCOPED_TRACE(std::string(kill.moment == Moment::AfterCommit ? "killed after checkpoint "
                                                                  : "killed before checkpoint ") +
                   std::to_string(kill.checkpoint) +
                   (kill.phase == Phase::Walk ? " of the walk" : " of the ageing") +
                   (index == AgeingIndex::Kept ? ", index kept" : ", index made again"));
      makeBase();
      const pid_t pid = ::fork();
      ASSERT_GE(pid, 0);
      if (pid == 0) {
        int checkpoints = 0;
        MaintenanceOptions options;
        options.changesPerCheckpoint = kEvery;
        options.raisedPerCheckpoint = kEvery;
        options.ageingIndex = index;
        // Checkpoints are counted as they begin; those before the daily part are the first
        // pass's.
        options.beforeCheckpoint = [&](const MaintenanceReport& report) {
          if (!report.dailyPartRan) return;
          const Phase phase = report.aged > 0 ? Phase::Ageing : Phase::Walk;
          if (phase != kill.phase || ++checkpoints != kill.checkpoint) return;
          if (kill.moment == Moment::BeforeCommit) ::raise(SIGKILL);
        };
        options.afterCheckpoint = [&](const MaintenanceReport&) {
          if (checkpoints == kill.checkpoint) ::raise(SIGKILL);
        };
        (void)DailyMaintenance(board_.ctx(), kDay, options);
        ::_exit(0);
      }
      int status = 0;
      ASSERT_EQ(::waitpid(pid, &status, 0), pid);
      ASSERT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL) << "the pass ended first";
      // Killed in the ageing, the index it drops is gone until the rerun makes it again.
      if (kill.phase == Phase::Ageing && kill.moment == Moment::AfterCommit) {
        EXPECT_EQ(HasStExpIndex(), index == AgeingIndex::Kept);
      }
      // Until the rerun an import could take any listed space.
      EXPECT_EQ(MessagesUnderFreeExtents(), std::vector<int>{});

      Maintain(kDay);
      EXPECT_EQ(MessagesUnderFreeExtents(), std::vector<int>{});
      const Contents rerun = ReadContents();
      EXPECT_EQ(rerun.messages, never.messages);
      EXPECT_EQ(rerun.conferences, never.conferences);
      EXPECT_EQ(rerun.pointers, never.pointers);
      EXPECT_EQ(rerun.version, kDay);
      const std::vector<FreeExtent> listed = FreeExtents();
      for (const FreeExtent& extent : listed) {
        EXPECT_EQ(std::count(freed.begin(), freed.end(), extent), 1)
            << "not a removed text: " << extent.position;
        EXPECT_EQ(std::count(listed.begin(), listed.end(), extent), 1)
            << "listed twice: " << extent.position;
      }

      const MaintenanceReport third = Maintain(kDay);
      EXPECT_FALSE(third.dailyPartRan);
      EXPECT_TRUE(HasStExpIndex());
      const Contents thirdContents = ReadContents();
      EXPECT_EQ(thirdContents.messages, rerun.messages);
      EXPECT_EQ(thirdContents.conferences, rerun.conferences);
      EXPECT_EQ(FreeExtents(), listed);
    }
}

// A base whose state record was written before the walk kept its place has fewer
// columns; it is read as it stands and takes the new columns at the next write. A pass
// whose walk it records as done goes on with the ageing after the message it records.
TEST_F(BaseTest, AnOlderStateRecordWithoutTheWalksColumnsIsReadAndExtended) {
  struct Case {
    const char* what;
    BaseStateRecord older;
    MessageRow marked, firstNew, lastNew;
  };
  BaseStateRecord ageingUnderWay;
  ageingUnderWay.PASSDAY = kDay;
  ageingUnderWay.AGEDCNUM = 1;
  ageingUnderWay.AGEDMNUM = 2;
  const Case cases[] = {
      {"no pass under way", BaseStateRecord{}, {1, 1, '-', 0}, {1, 2, N, 4}, {1, 3, N, 4}},
      {"the walk done, the ageing past message 2",
       ageingUnderWay,
       {1, 1, D, kExpDeleted},
       {1, 2, N, 3},
       {1, 3, N, 4}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    board_.CreateBaseFiles(core::TextForm::Compressed);
    AddConference(1, kBoardConference + kUsedOffset, 0);
    AddMessage(1, 1, D, kExpDeleted);
    AddMessage(1, 2, N, 3);
    AddMessage(1, 3, N, 3);
    Write();
    {
      // The record as such a base holds it: its first four columns.
      const platform::TableDef full = BaseStateTable();
      const platform::TableDef older{
          full.name,
          std::vector<platform::ColumnDef>(full.columns.begin(), full.columns.begin() + 4),
          {}};
      TablesFile tables = Tables();
      ASSERT_TRUE(tables.AddTableIfMissing(older).ok());
      auto state = tables.OpenTable(kBaseState);
      ASSERT_TRUE(state.ok());
      ASSERT_EQ(state->columns().size(), 4u);
      const platform::Record record = c.older.ToRecord();
      ASSERT_TRUE(state
                      ->Insert(platform::Record(
                          std::vector<Value>(record.values().begin(), record.values().begin() + 4)))
                      .ok());
      ASSERT_TRUE(tables.Close().ok());
    }
    {
      TablesFile tables = Tables();
      const auto read = ReadBaseState(tables);
      ASSERT_TRUE(read.ok()) << read.error().message;
      EXPECT_EQ(*read, c.older);
    }

    EXPECT_TRUE(Maintain(kDay).dailyPartRan);
    for (const MessageRow& row : {c.marked, c.firstNew, c.lastNew}) {
      const auto [status, expdate] = State(std::get<0>(row), std::get<1>(row));
      EXPECT_EQ(MessageRow(std::get<0>(row), std::get<1>(row), status, expdate), row);
    }
    TablesFile tables = Tables();
    auto state = tables.OpenTable(kBaseState);
    ASSERT_TRUE(state.ok());
    EXPECT_EQ(state->columns().size(), BaseStateRecord::Columns().size());
    const auto read = ReadBaseState(tables);
    ASSERT_TRUE(read.ok()) << read.error().message;
    BaseStateRecord blank;
    blank.TEXTSIZE = c.older.TEXTSIZE;
    EXPECT_EQ(*read, blank);
  }
}

// A walk of every message that an earlier version of the program left under way today
// noted the conference and message it reached: those it walked are not taken a second
// step, the rest are walked now, and a later conference whole.
TEST_F(BaseTest, AWalkAnEarlierVersionLeftUnderWayTodayGoesOnAfterItsLastMessage) {
  AddConference(1, kBoardConference + kUsedOffset, 0);
  AddConference(2, kBoardConference + kUsedOffset, 0);
  AddMessage(1, 1, D, kExpDeleted);  // marked by that walk today
  AddMessage(1, 2, O, kExpDeleted);  // walked (as by a walk of this kind that stopped here)
  AddMessage(1, 3, D, kExpDeleted);
  AddMessage(1, 4, O, kExpDeleted);
  AddMessage(2, 1, D, kExpDeleted);
  Write();
  {
    TablesFile tables = Tables();
    BaseStateRecord state;
    state.PASSDAY = static_cast<std::int16_t>(kDay - 1);
    state.WALKDAY = kDay;
    state.WALKTYPE = kBoardConference + kUsedOffset;
    state.WALKCNUM = 1;
    state.WALKMNUM = 2;
    ASSERT_TRUE(WriteBaseState(tables, state).ok());
  }
  const MaintenanceReport report = Maintain(kDay);
  EXPECT_TRUE(report.dailyPartRan);
  EXPECT_EQ(ReadContents().messages,
            (std::vector<MessageRow>{
                {1, 1, D, kExpDeleted}, {1, 2, O, kExpDeleted}, {1, 4, D, kExpDeleted}}));
  EXPECT_EQ(report.removed, 2);
  EXPECT_EQ(report.markedDeleted, 1);
}

TEST_F(BaseTest, WithAnAgeLimitOf30AnUnreadMessageTurnsOldAndThenExpires) {
  AddConference(1, kBoardConference + kUsedOffset, 10);
  AddMessage(1, 1, N, kExpImported);
  Write();
  const int imported = kDay;
  // One pass a day: after 29 passes the count stands at 30.
  for (int day = imported; day < imported + 29; ++day) Maintain(day);
  EXPECT_EQ(State(1, 1), (std::pair<char, int>{N, 30}));
  EXPECT_EQ(Conference(1).NEW, 1);

  Maintain(imported + 29);
  EXPECT_EQ(State(1, 1), (std::pair<char, int>{O, imported + 29}));
  EXPECT_EQ(Conference(1).NEW, 0);

  // From then on it expires like a message read that day.
  for (int day = imported + 30; day <= imported + 39; ++day) Maintain(day);
  EXPECT_EQ(State(1, 1), (std::pair<char, int>{O, imported + 29}));
  Maintain(imported + 40);
  EXPECT_EQ(State(1, 1), (std::pair<char, int>{O, kExpDeleted}));
  Maintain(imported + 41);
  EXPECT_EQ(State(1, 1).first, D);
  Maintain(imported + 42);
  EXPECT_EQ(State(1, 1).first, '-');
  const ConfHdrRecord conference = Conference(1);
  EXPECT_EQ(conference.TOTALMSGS + conference.DELETED + conference.NEW, 0);
  EXPECT_EQ(conference.RECTYPE, kBoardConference);  // its last message went
}

TEST_F(BaseTest, AConferenceWithoutExpiryKeepsItsMessagesForGood) {
  board_.settings().AgeDays = 0;
  AddConference(1, kBoardConference + kUsedOffset, 0);
  AddMessage(1, 1, N, kExpImported);
  AddMessage(1, 2, O, *DayNumber(1991, 1, 1));
  Write();
  for (int day = kDay; day < kDay + 40; ++day) Maintain(day);
  EXPECT_EQ(State(1, 1), (std::pair<char, int>{N, 41}));
  EXPECT_EQ(State(1, 2), (std::pair<char, int>{O, *DayNumber(1991, 1, 1)}));
}

// ---- Conferences and pointers ---------------------------------------------------------

TEST_F(BaseTest, PointersFollowTheirMessagesAndCountInTheirConferences) {
  AddConference(1, kBoardConference + kUsedOffset, 10);
  AddConference(kPersonalMailConference, kKeptConference + kUsedOffset, 0);
  AddMessage(1, 1, N, 30);           // ages out
  AddMessage(1, 2, O, kDay - 11);    // expires
  AddMessage(1, 3, D, kExpDeleted);  // removed
  AddMessage(1, 4, N, kDay);         // read today
  for (int mnum = 1; mnum <= 4; ++mnum) {
    AddPointer(kPersonalMailConference, 1, mnum, mnum == 1 || mnum == 4 ? N : mnum == 3 ? C : O);
  }
  Write();
  Maintain(kDay);

  const std::vector<AltHdrRecord> pointers = Pointers();
  ASSERT_EQ(pointers.size(), 3u);
  EXPECT_EQ(pointers[0].STATUS, O);  // aged out with its message
  EXPECT_EQ(pointers[1].STATUS, O);  // expiry leaves the letter
  EXPECT_EQ(pointers[2].MNUM, 4);
  EXPECT_EQ(pointers[2].STATUS, O);

  // Before: new 2 (messages 1 and 4), total 3, deleted 1 (message 3). Reading message 4
  // changes no count; ageing out message 1 does.
  const ConfHdrRecord personal = Conference(kPersonalMailConference);
  EXPECT_EQ(personal.NEW, 2 - 1);
  EXPECT_EQ(personal.TOTALMSGS, 3 - 1);    // the expired one
  EXPECT_EQ(personal.DELETED, 1 + 1 - 1);  // the expired one came, the removed one went
}

TEST_F(BaseTest, AConferenceLeftEmptyIsUnusedUnlessSelected) {
  AddConference(1, kBoardConference + kUsedOffset, 0, conference_status::kPlain);
  AddConference(2, kBoardConference + kUsedOffset, 0, conference_status::kSelected);
  AddConference(3, kUserConference + kUsedOffset, 0, conference_status::kNamed);
  for (int confno = 1; confno <= 3; ++confno) AddMessage(confno, 1, D, kExpDeleted);
  AddMessage(3, 2, O, kDay);  // still holds one afterwards
  Write();
  Maintain(kDay);
  EXPECT_EQ(Conference(1).RECTYPE, kBoardConference);
  EXPECT_EQ(Conference(2).RECTYPE, kBoardConference + kUsedOffset);
  EXPECT_EQ(Conference(3).RECTYPE, kUserConference + kUsedOffset);
  EXPECT_EQ(MessageCount(), 1);
}

TEST_F(BaseTest, RepliesAreNeitherAgedNorRemoved) {
  AddConference(kRepliesConference, kKeptConference + kUsedOffset, 0);
  AddMessage(kRepliesConference, 1, message_status::kReady, 120);  // EXPDATE: destination
  AddMessage(kRepliesConference, 2, N, 120);
  Write();
  Maintain(kDay);
  Maintain(kDay + 1);
  EXPECT_EQ(State(kRepliesConference, 1), (std::pair<char, int>{message_status::kReady, 120}));
  EXPECT_EQ(State(kRepliesConference, 2), (std::pair<char, int>{N, 120}));
}

TEST_F(BaseTest, TheFreeListIsAppendedTo) {
  ASSERT_TRUE(AppendFreeExtents(FilesOf(board_.settings()).freeList, {{300, 20}}).ok());
  AddConference(1, kBoardConference + kUsedOffset, 0);
  for (int mnum = 1; mnum <= 3; ++mnum) AddMessage(1, mnum, D, kExpDeleted);
  Write();
  Maintain(kDay);
  EXPECT_EQ(FreeExtents(),
            (std::vector<FreeExtent>{{300, 20}, {1257, 101}, {2257, 102}, {3257, 103}}));
}

// The first pass moves records out of the group it walks; each is met once, whatever the
// order of changed and unchanged records.
TEST_F(BaseTest, TheFirstPassMeetsEveryNewMessageOnce) {
  board_.settings().AgeDays = 0;
  AddConference(1, kBoardConference + kUsedOffset, 0);
  constexpr int kMessages = 300;
  for (int mnum = 1; mnum <= kMessages; ++mnum) {
    AddMessage(1, mnum, N, mnum % 3 == 0 ? kDay : mnum % 3 == 1 ? kExpDeleted : 7);
  }
  Write();
  const MaintenanceReport report = Maintain(kDay);
  EXPECT_EQ(report.turnedOld, kMessages / 3);
  EXPECT_EQ(report.turnedKilled, kMessages / 3);
  EXPECT_EQ(report.markedDeleted, kMessages / 3);
  EXPECT_EQ(report.aged, kMessages / 3);
  for (int mnum = 1; mnum <= kMessages; ++mnum) {
    const char expected = mnum % 3 == 0 ? O : mnum % 3 == 1 ? D : N;
    ASSERT_EQ(State(1, mnum).first, expected) << "message " << mnum;
  }
}

// The first pass finds the new messages it changes through an index, in two stretches
// of EXPDATE: below 1 (archived, deleted) and from the age limit, or else from the first
// day number, up (aged, read). The daily part is done already, so only the first pass
// runs; each age limit works on a new base of its own.
TEST_F(BaseTest, TheFirstPassChangesExactlyTheNewMessagesThatAreDue) {
  struct Case {
    int ageDays;
    int expdate;
    char statusAfter;
  };
  const Case cases[] = {
      {0, kExpDeleted, C},
      {0, kExpArchived, O},
      {0, kExpImported, N},
      {0, 30, N},
      {0, kExpLastNewCount, N},
      {0, kExpLastNewCount + 1, O},
      {0, kDay, O},
      {30, 29, N},
      {30, 30, O},
      {30, 31, O},
      {30, kDay, O},
      {30, kExpArchived, O},
      {1, kExpImported, O},
      {1, kExpDeleted, C},
      {400, kExpLastNewCount, N},
      {400, kDay, O},
  };
  constexpr int kReply = 1000;
  for (const int ageDays : {0, 30, 1, 400}) {
    board_.CreateBaseFiles(core::TextForm::Compressed);
    board_.settings().AgeDays = static_cast<std::int16_t>(ageDays);
    AddConference(1, kBoardConference + kUsedOffset, 0);
    int mnum = 0;
    for (const Case& c : cases) {
      ++mnum;
      if (c.ageDays == ageDays) AddMessage(1, mnum, N, c.expdate);
    }
    // A reply's EXPDATE holds its destination, which may fall in either stretch.
    AddConference(kRepliesConference, kKeptConference + kUsedOffset, 0);
    AddMessage(kRepliesConference, kReply, N, 7);
    Write();
    {
      TablesFile tables = Tables();
      auto master = tables.OpenTable(kMasterRec);
      ASSERT_TRUE(master->MoveFirst().ok());
      MasterRecord record = *MasterRecord::FromRecord(*master->Retrieve());
      record.VERSION = kDay;
      ASSERT_TRUE(master->Update(record.ToRecord()).ok());
    }
    EXPECT_FALSE(Maintain(kDay).dailyPartRan);
    mnum = 0;
    for (const Case& c : cases) {
      ++mnum;
      if (c.ageDays != ageDays) continue;
      SCOPED_TRACE("age limit " + std::to_string(ageDays) + ", EXPDATE " +
                   std::to_string(c.expdate));
      EXPECT_EQ(State(1, mnum).first, c.statusAfter);
    }
    EXPECT_EQ(State(kRepliesConference, kReply), (std::pair<char, int>{N, 7}));
  }
}

TEST_F(BaseTest, ABrokenBaseIsReportedAndLeftClosed) {
  fs::remove(TablesPath());
  const MaintenanceReport report = DailyMaintenance(board_.ctx(), kDay);
  EXPECT_FALSE(report.completed);
  EXPECT_EQ(board_.ui().dialog.AbortFlag, -1);
  EXPECT_FALSE(board_.messageBase().IsOpen());
  EXPECT_NE(test::TrimmedRow(board_.screen(), 10).find("Error Number:  53"), std::string::npos)
      << test::TrimmedRow(board_.screen(), 10);
}

// Today is the date of the clock; a clock that cannot be read, or a date the base cannot
// record, gives no day rather than a wrong one.
TEST(TodayDayNumberTest, IsTheClocksDateWhileTheBaseCanRecordIt) {
  struct Case {
    std::optional<core::LocalTime> now;
    std::optional<std::int16_t> day;
  };
  const Case cases[] = {
      {core::LocalTime{2024, 3, 1, 23, 59, 59}, kDay},
      {core::LocalTime{2080, 1, 1, 0, 0, 0}, std::nullopt},
      {std::nullopt, std::nullopt},
  };
  for (const Case& c : cases) {
    const auto today = TodayDayNumber(core::FixedWallClock(c.now));
    ASSERT_EQ(today.ok(), c.day.has_value());
    if (c.day) {
      EXPECT_EQ(*today, *c.day);
    }
  }
}

// ---- Emptying a conference ------------------------------------------------------------

class EmptyTest : public BaseTest {
 protected:
  // Board conference 1 with three messages, two of them also personal mail; conference 2
  // with one message filed under the user's pointer conference 500; two replies.
  void SetUp() override {
    AddConference(1, kBoardConference + kUsedOffset, 0);
    AddConference(2, kBoardConference + kUsedOffset, 0);
    AddConference(500, kUserPointerConference + kUsedOffset, 0);
    AddConference(kPersonalMailConference, kKeptConference + kUsedOffset, 0);
    AddConference(kRepliesConference, kKeptConference + kUsedOffset, 0);
    AddMessage(1, 1, N, 1);
    AddMessage(1, 2, O, kDay);
    AddMessage(1, 3, C, kExpDeleted);
    AddMessage(2, 1, O, kDay);
    AddMessage(kRepliesConference, 1, message_status::kReady, 1);
    AddMessage(kRepliesConference, 2, message_status::kHeld, 2);
    AddPointer(kPersonalMailConference, 1, 1, N);
    AddPointer(kPersonalMailConference, 1, 2, O);
    AddPointer(kPersonalMailConference, 2, 1, O);
    AddPointer(500, 2, 1, O);
    AddPointer(500, 1, 2, O);
    Write();
  }

  ConfHdrRecord Empty(int confno) {
    ConfHdrRecord chosen = Conference(confno);
    EmptyConference(board_.ctx(), chosen);
    EXPECT_EQ(board_.ui().dialog.AbortFlag, 0);
    board_.messageBase().Close();
    return chosen;
  }

  static bool Has(const std::vector<AltHdrRecord>& pointers, int confno, int cnum, int mnum) {
    for (const AltHdrRecord& p : pointers) {
      if (p.CONFNO == confno && p.CNUM == cnum && p.MNUM == mnum) return true;
    }
    return false;
  }
};

TEST_F(EmptyTest, ABoardConferenceLosesItsMessagesAndThePointersToThem) {
  const ConfHdrRecord emptied = Empty(1);
  EXPECT_EQ(emptied, Conference(1));
  EXPECT_EQ(emptied.RECTYPE, kBoardConference);
  EXPECT_EQ(emptied.NEW + emptied.TOTALMSGS + emptied.DELETED + emptied.ARCHIVED, 0);
  EXPECT_EQ(reloads_, 1);

  for (int mnum = 1; mnum <= 3; ++mnum) EXPECT_EQ(State(1, mnum).first, '-');
  EXPECT_EQ(State(2, 1).first, O);
  EXPECT_EQ(FreeExtents(), (std::vector<FreeExtent>{{1257, 101}, {2257, 102}, {3257, 103}}));

  const std::vector<AltHdrRecord> pointers = Pointers();
  EXPECT_EQ(pointers.size(), 2u);
  EXPECT_TRUE(Has(pointers, kPersonalMailConference, 2, 1));
  EXPECT_TRUE(Has(pointers, 500, 2, 1));
  const ConfHdrRecord personal = Conference(kPersonalMailConference);
  EXPECT_EQ(personal.TOTALMSGS, 3 - 2);
  EXPECT_EQ(personal.NEW, 1 - 1);
  EXPECT_EQ(Conference(500).TOTALMSGS, 2 - 1);
}

TEST_F(EmptyTest, TheRepliesConferenceGivesNoTextToTheFreeList) {
  const ConfHdrRecord emptied = Empty(kRepliesConference);
  EXPECT_EQ(emptied.RECTYPE, kKeptConference + kUsedOffset);
  EXPECT_EQ(State(kRepliesConference, 1).first, '-');
  EXPECT_EQ(State(kRepliesConference, 2).first, '-');
  EXPECT_TRUE(FreeExtents().empty());
  EXPECT_EQ(MessageCount(), 4);
}

TEST_F(EmptyTest, APointerConferenceLosesThePointersFiledUnderItAndStaysOne) {
  struct Case {
    int confno;
    int rectype;
    int otherConfno;
  };
  for (const Case c : {Case{kPersonalMailConference, kKeptConference + kUsedOffset, 500},
                       Case{500, kUserPointerConference + kUsedOffset, kPersonalMailConference}}) {
    SCOPED_TRACE(c.confno);
    const std::vector<AltHdrRecord> before = Pointers();
    const ConfHdrRecord emptied = Empty(c.confno);
    EXPECT_EQ(emptied.RECTYPE, c.rectype);
    EXPECT_TRUE(IsPointerConference(emptied.RECTYPE, emptied.CONFNO));
    EXPECT_EQ(emptied.TOTALMSGS + emptied.NEW, 0);
    for (const AltHdrRecord& p : Pointers()) EXPECT_NE(p.CONFNO, c.confno);
    for (const AltHdrRecord& p : before) {
      if (p.CONFNO == c.otherConfno) {
        EXPECT_TRUE(Has(Pointers(), p.CONFNO, p.CNUM, p.MNUM));
      }
    }
  }
  // The messages stay in their own conferences.
  EXPECT_EQ(MessageCount(), 6);
  EXPECT_TRUE(Pointers().empty());
  EXPECT_TRUE(FreeExtents().empty());
}

TEST_F(EmptyTest, AnEmptyConferenceIsLeftAsItIs) {
  AddConference(3, kBoardConference, 0);
  Write();
  ConfHdrRecord chosen = Conference(3);
  EmptyConference(board_.ctx(), chosen);
  EXPECT_EQ(chosen, Conference(3));
  EXPECT_EQ(reloads_, 0);
}

// ---- The repair program ----------------------------------------------------------------

TEST_F(BaseTest, TheRepairProgramIsFoundWithoutRegardToCaseAndGetsThePathQuoted) {
  test::WriteScript(board_.temp().path() / "ISAMREPR", "#!/bin/sh\n");
  EXPECT_EQ(FindRepairProgram(board_.temp().Dir()), board_.temp().Dir() + "ISAMREPR");

  fs::create_directories(board_.temp().path() / "my base");
  const std::string path = board_.temp().Dir() + "my base/MAIL.HDR";
  RepairTables(board_.ctx(), path);
  EXPECT_FALSE(board_.run().EndRequested);
  ASSERT_EQ(board_.commands().size(), 1u);
  EXPECT_EQ(board_.commands()[0], board_.temp().Dir() + "ISAMREPR \"" + path + "\"");
}

// A repair during a batch run is no quiet success: what the repair program saved and where
// it kept the damaged file go to the batch log, and the run is marked as repaired (its own
// exit code). A repair that leaves no report (it saved nothing) adds no such line.
TEST_F(BaseTest, ARepairIsLoggedInABatchRunWithWhatItSaved) {
  board_.run().HomeDir = board_.temp().Dir();
  board_.CommandLine(" /X");
  board_.ctx().runShell = [this](std::string_view label, std::string_view command, int mode) {
    board_.RealShell(label, command, mode);
  };
  // Stands in for the repair program: it reports as the shipped one does.
  test::WriteScript(board_.temp().path() / "isamrepr",
                    "#!/bin/sh\necho \"MainHdr: 2990 records saved, 1 damaged parts skipped; "
                    "the damaged file was kept as $1.BAD\" > \"$1.RPT\"\n");
  const std::string path = TablesPath();
  RepairTables(board_.ctx(), path);
  EXPECT_TRUE(board_.run().Repaired);
  EXPECT_FALSE(fs::exists(path + ".RPT"));
  EXPECT_EQ(test::ReadAll(board_.temp().path() / "KZVBAT.LOG"),
            "The tables file " + path +
                " was damaged and has been repaired: MainHdr: 2990 records saved, 1 damaged "
                "parts skipped; the damaged file was kept as " +
                path + ".BAD. Messages may be missing: look at them in TALVO.\r\n");

  board_.run().Repaired = false;
  test::WriteScript(board_.temp().path() / "isamrepr", "#!/bin/sh\nexit 2\n");
  RepairTables(board_.ctx(), path);
  EXPECT_FALSE(board_.run().Repaired);
}

}  // namespace
}  // namespace talvo::base
