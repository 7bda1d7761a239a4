// Table store reliability: a process killed at any moment loses at most the work since
// its last checkpoint and leaves consistent tables; a file with damaged pages is reported
// as needing repair, and the repair program saves every record that can still be read.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sqlite3.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <csignal>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <set>
#include <string>
#include <vector>

#include "platform/process.h"
#include "platform/table_store.h"
#include "support/sqlite_integrity.h"

namespace talvo::platform {
namespace {

namespace fs = std::filesystem;

// Every value of a record follows from its MNUM, so a damaged record cannot pass as
// intact. A later update may rename the subject ("U" + number).
std::string Subject(int mnum) {
  return "S" + std::to_string(mnum);
}
std::string Updated(int mnum) {
  return "U" + std::to_string(mnum);
}
std::string Body(int mnum) {
  std::string body;
  while (body.size() < 90) body += std::to_string(mnum * 7919) + "-";
  return body.substr(0, 90);
}

TableDef MsgTable() {
  return {"Msg",
          {ColumnDef::Int16("CNUM"), ColumnDef::Int32("MNUM"), ColumnDef::Text("MSUBJ", 25),
           ColumnDef::Text("BODY", 90)},
          {{"MessIndex", {"CNUM", "MNUM"}}, {"SubjIndex", {"MSUBJ"}}}};
}

// One record holding the number of Msg records, changed in the same transactions.
TableDef TallyTable() {
  return {"Tally", {ColumnDef::Int32("COUNT")}, {}};
}

std::vector<TableDef> Schema() {
  return {MsgTable(), TallyTable()};
}

Record Msg(int mnum) {
  return Record{mnum % 50, mnum, Subject(mnum), Body(mnum)};
}

bool Intact(const Record& r) {
  const int mnum = r.Int(1);
  const std::string subject = r.Text(2).substr(0, r.Text(2).find(' '));
  return r.size() == 4 && r.Int(0) == mnum % 50 &&
         (subject == Subject(mnum) || subject == Updated(mnum)) && r.Text(3) == Body(mnum);
}

// The MNUMs of every record (by MessIndex), failing on a record that is not intact.
std::vector<int> ReadAll(TablesFile& file) {
  std::vector<int> mnums;
  auto c = file.OpenTable("Msg");
  EXPECT_TRUE(c.ok());
  EXPECT_TRUE(c->SetIndex("MessIndex").ok());
  EXPECT_TRUE(c->MoveFirst().ok());
  while (!c->Eof()) {
    auto r = c->Retrieve();
    EXPECT_TRUE(r.ok());
    if (!r.ok()) break;
    EXPECT_TRUE(Intact(*r)) << "record " << r->Int(1) << " damaged";
    mnums.push_back(r->Int(1));
    EXPECT_TRUE(c->MoveNext().ok());
  }
  return mnums;
}

// SQLite's own full check of the file, opened as this test needs it.
std::string IntegrityCheck(const std::string& path) {
  return test::IntegrityCheck(path, SQLITE_OPEN_READWRITE);
}

class TableStoreCrashTest : public ::testing::Test {
 protected:
  void SetUp() override {
    const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
    root_ = fs::path(::testing::TempDir()) /
            ("table_store_crash_" + std::string(info->name()) + "_" + std::to_string(::getpid()));
    fs::remove_all(root_);
    fs::create_directories(root_);
    path_ = (root_ / "BASE.HDR").string();
  }
  void TearDown() override { fs::remove_all(root_); }

  void CreateWith(int count) {
    auto file = TablesFile::Create(path_, Schema());
    ASSERT_TRUE(file.ok()) << file.error().message;
    auto msg = file->OpenTable("Msg");
    auto tally = file->OpenTable("Tally");
    ASSERT_TRUE(msg.ok() && tally.ok());
    for (int m = 1; m <= count; ++m) ASSERT_TRUE(msg->Insert(Msg(m)).ok());
    ASSERT_TRUE(tally->Insert(Record{count}).ok());
    ASSERT_TRUE(file->Close().ok());
  }

  // Runs the built repair program on the file; its exit code.
  int RunRepair(const std::vector<std::string>& args) {
    const std::string log = (root_ / "isamrepr.log").string();
    const int fd = ::open(log.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    ChildSpec spec;
    spec.program = TALVO_HOME_BUILD_DIR "/isamrepr";
    spec.args = {"isamrepr"};
    spec.args.insert(spec.args.end(), args.begin(), args.end());
    spec.environment = CurrentEnvironment();
    spec.stdoutFd = fd;
    spec.stderrFd = fd;
    auto pid = StartChild(spec);
    ::close(fd);
    if (!pid) {
      ADD_FAILURE() << pid.error().message;
      return -1;
    }
    const int code = WaitChild(*pid);
    std::ifstream in(log);
    repairOutput_.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    return code;
  }

  // Overwrites whole pages with a byte no page of the file starts with.
  void DamagePages(std::uintmax_t first, std::uintmax_t count) {
    std::fstream f(path_, std::ios::in | std::ios::out | std::ios::binary);
    f.seekp(static_cast<std::streamoff>(first * kPageSize));
    const std::string garbage(count * kPageSize, '\xa5');
    f.write(garbage.data(), static_cast<std::streamsize>(garbage.size()));
  }

  static constexpr std::uintmax_t kPageSize = 4096;
  fs::path root_;
  std::string path_;
  std::string repairOutput_;
};

TEST_F(TableStoreCrashTest, DamagedPagesAreReportedAndTheRepairSavesWhatIsReadable) {
  constexpr int kRecords = 4000;
  constexpr std::uintmax_t kDamaged = 4;
  CreateWith(kRecords);
  const std::uintmax_t pages = fs::file_size(path_) / kPageSize;
  ASSERT_GT(pages, 100u);
  DamagePages(pages / 3, 3);
  DamagePages(pages * 2 / 3, 1);

  auto damaged = TablesFile::Open(path_, Schema());
  ASSERT_FALSE(damaged.ok());
  EXPECT_EQ(damaged.error().code, kStoreNeedsRepair) << damaged.error().message;

  ASSERT_EQ(RunRepair({path_}), 0) << repairOutput_;
  EXPECT_TRUE(fs::exists(path_ + ".BAD"));
  EXPECT_FALSE(fs::exists(path_ + ".NEW"));
  EXPECT_EQ(IntegrityCheck(path_), "ok");

  auto repaired = TablesFile::Open(path_, Schema());
  ASSERT_TRUE(repaired.ok()) << repaired.error().message;
  const std::vector<int> mnums = ReadAll(*repaired);
  // A page holds at most 4096 / 100 records, so at most that many per damaged page are
  // lost; every other record comes back, once and intact.
  EXPECT_GE(mnums.size(), kRecords - kDamaged * (kPageSize / 100)) << repairOutput_;
  EXPECT_EQ(std::set<int>(mnums.begin(), mnums.end()).size(), mnums.size());
  // The indexes were built afresh: seeks work on the saved records.
  auto bySubject = repaired->OpenTable("Msg");
  ASSERT_TRUE(bySubject->SetIndex("SubjIndex").ok());
  ASSERT_TRUE(bySubject->SeekEq({Subject(mnums.back())}).ok());
  EXPECT_EQ(bySubject->Retrieve()->Int(1), mnums.back());
}

// An opening that checks after an unclean end reads the file through only when the run
// before it ended without closing the file. Damage in a file closed cleanly is met by
// the first walk that reads the damaged pages, and reported as needing repair all the same.
TEST_F(TableStoreCrashTest, TheCheckAtOpeningRunsOnlyAfterAnUncleanEnd) {
  struct Case {
    const char* what;
    bool closed;  // whether the run before closed the file
    bool markerLeft;
  };
  const Case cases[] = {{"closed cleanly", true, false}, {"ended without a close", false, true}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    CreateWith(4000);
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
      auto file = TablesFile::Open(path_, Schema(), OpenCheck::AfterUncleanEnd);
      if (!file) _exit(1);
      if (c.closed && !file->Close()) _exit(1);
      _exit(0);  // no destructors run
    }
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    EXPECT_EQ(fs::exists(path_ + std::string(kOpenMarkerSuffix)), c.markerLeft);

    const std::uintmax_t pages = fs::file_size(path_) / kPageSize;
    DamagePages(pages / 2, 2);
    auto file = TablesFile::Open(path_, Schema(), OpenCheck::AfterUncleanEnd);
    if (!c.closed) {
      ASSERT_FALSE(file.ok());
      EXPECT_EQ(file.error().code, kStoreNeedsRepair) << file.error().message;
      continue;
    }
    ASSERT_TRUE(file.ok()) << file.error().message;
    // Every page of the table and its indexes is read by one of the walks.
    Status met = Ok{};
    for (const char* index : {"MessIndex", "SubjIndex"}) {
      auto walk = file->OpenTable("Msg");
      ASSERT_TRUE(walk.ok() && walk->SetIndex(index).ok());
      if (met) met = walk->MoveFirst();
      while (met && !walk->Eof()) {
        auto record = walk->Retrieve();
        met = record ? walk->MoveNext() : Status(record.error());
      }
    }
    ASSERT_FALSE(met.ok()) << "the walks passed the damaged pages";
    EXPECT_EQ(met.error().code, kStoreNeedsRepair) << met.error().message;
  }
}

TEST_F(TableStoreCrashTest, TheRepairRefusesWhenNothingCanBeSaved) {
  CreateWith(10);
  DamagePages(0, 1);  // the page holding the table definitions
  const auto before = fs::file_size(path_);
  EXPECT_EQ(RunRepair({path_}), 2) << repairOutput_;
  EXPECT_NE(repairOutput_.find("cannot be read"), std::string::npos) << repairOutput_;
  EXPECT_EQ(fs::file_size(path_), before);
  EXPECT_FALSE(fs::exists(path_ + ".BAD"));
  EXPECT_EQ(RunRepair({}), 2);
  EXPECT_EQ(RunRepair({(root_ / "MISSING.HDR").string()}), 2);
}

TEST_F(TableStoreCrashTest, WorkAfterTheLastCheckpointIsLostWhenTheProcessEnds) {
  CreateWith(1);
  const pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    auto file = TablesFile::Open(path_, Schema());
    if (!file) _exit(1);
    auto c = file->OpenTable("Msg");
    if (!c || !c->Insert(Msg(2)) || !file->Checkpoint() || !c->Insert(Msg(3))) _exit(1);
    _exit(0);  // no destructors run: the last insert is never committed
  }
  int status = 0;
  ASSERT_EQ(waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  auto file = TablesFile::Open(path_, Schema());
  ASSERT_TRUE(file.ok()) << file.error().message;
  EXPECT_EQ(ReadAll(*file), (std::vector<int>{1, 2}));
}

// The child's work: batches of inserts, each with an update of an earlier record and of
// the tally, then a checkpoint, whose record count goes down the pipe.
[[noreturn]] void WorkUntilKilled(const std::string& path, int reportFd) {
  auto file = TablesFile::Open(path, Schema(), OpenCheck::None);
  if (!file) _exit(1);
  auto msg = file->OpenTable("Msg");
  auto tally = file->OpenTable("Tally");
  if (!msg || !tally || !msg->SetIndex("MessIndex") || !tally->MoveFirst()) _exit(1);
  auto start = tally->Retrieve();
  if (!start) _exit(1);
  int count = start->Int(0);
  for (int batch = 0; batch < 100000; ++batch) {
    for (int i = 0; i < 40; ++i) {
      if (!msg->Insert(Msg(++count))) _exit(1);
    }
    const int earlier = count / 2;
    if (!msg->SeekEq({earlier % 50, earlier})) _exit(1);
    auto r = msg->Retrieve();
    if (!r) _exit(1);
    r->Set(2, Updated(earlier));
    if (!msg->Update(*r) || !tally->Update(Record{count}) || !file->Checkpoint()) _exit(1);
    if (write(reportFd, &count, sizeof count) != sizeof count) _exit(1);
  }
  _exit(0);
}

TEST_F(TableStoreCrashTest, AKilledWriterLeavesEveryCheckpointedRecordAndConsistentTables) {
  CreateWith(0);
  // Kill after different numbers of checkpoints, so the kills fall at different points
  // of the work: inserting, updating, committing.
  for (const int checkpointsBeforeKill : {1, 4, 2, 7, 3, 5}) {
    SCOPED_TRACE("killed after " + std::to_string(checkpointsBeforeKill) + " checkpoints");
    int fds[2];
    ASSERT_EQ(pipe(fds), 0);
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
      ::close(fds[0]);
      WorkUntilKilled(path_, fds[1]);
    }
    ::close(fds[1]);
    int reported = -1;
    for (int i = 0; i < checkpointsBeforeKill; ++i) {
      ASSERT_EQ(read(fds[0], &reported, sizeof reported), static_cast<ssize_t>(sizeof reported))
          << "the writer ended early";
    }
    ::kill(child, SIGKILL);
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    ::close(fds[0]);
    ASSERT_TRUE(WIFSIGNALED(status));

    EXPECT_EQ(IntegrityCheck(path_), "ok");
    auto file = TablesFile::Open(path_, Schema());
    ASSERT_TRUE(file.ok()) << file.error().message;
    auto tally = file->OpenTable("Tally");
    ASSERT_TRUE(tally->MoveFirst().ok());
    const int count = tally->Retrieve()->Int(0);
    EXPECT_GE(count, reported);
    // The records and the tally were committed together: exactly 1..count, intact.
    std::vector<int> mnums = ReadAll(*file);
    std::sort(mnums.begin(), mnums.end());
    ASSERT_EQ(static_cast<int>(mnums.size()), count);
    for (int i = 0; i < count; ++i) ASSERT_EQ(mnums[i], i + 1);
  }
}

}  // namespace
}  // namespace talvo::platform
