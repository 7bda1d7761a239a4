// The write-ahead log of a tables file under stretches of changes larger than the page
// cache: the cache pushes pages out to the log ahead of the checkpoint and takes some of
// them back to change them again, the log's end is written in large pieces, and still
// every checkpoint is seen by other connections at once and survives a kill.
#include <gtest/gtest.h>
#include <sqlite3.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <csignal>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "platform/table_store.h"
#include "support/sqlite_integrity.h"

namespace talvo::platform {
namespace {

namespace fs = std::filesystem;

// A record about as large as a page, so that a stretch of kStretch records changes more
// pages than the cache holds.
constexpr int kPadWidth = 3000;
constexpr int kStretch = 5000;
// Records of a stretch changed again at its end: by then the cache has pushed them out.
constexpr int kChangedAgain = 60;

std::string Pad(int n, bool changed) {
  std::string pad = (changed ? "U" : "P") + std::to_string(n) + ":";
  while (pad.size() < kPadWidth) pad += std::to_string(n * 7919 % 1000003) + ",";
  return pad.substr(0, kPadWidth);
}

std::vector<TableDef> Schema() {
  return {{"Wide", {ColumnDef::Int32("N"), ColumnDef::Text("PAD", kPadWidth)}, {{"NIndex", {"N"}}}},
          {"Tally", {ColumnDef::Int32("COUNT")}, {}}};
}

// One stretch: size records after count, the first kChangedAgain of them changed again,
// the tally, and the checkpoint. Returns the new count, or -1.
int AddStretch(TablesFile& file, int count, int size = kStretch) {
  auto wide = file.OpenTable("Wide");
  auto tally = file.OpenTable("Tally");
  if (!wide || !tally || !wide->SetIndex("NIndex") || !tally->MoveFirst()) return -1;
  const int first = count + 1;
  for (int i = 0; i < size; ++i) {
    ++count;
    if (!wide->Insert(Record{count, Pad(count, false)})) return -1;
  }
  for (int n = first; n < first + std::min(size, kChangedAgain); ++n) {
    if (!wide->SeekEq({n}) || wide->Eof() || !wide->Update(Record{n, Pad(n, true)})) return -1;
  }
  if (!tally->Update(Record{count}) || !file.Checkpoint()) return -1;
  return count;
}

// The count the tally holds, after checking that the records are exactly 1..count with
// their own texts, as stored or as changed again; -1 when they are not.
int CheckedCount(TablesFile& file) {
  auto tally = file.OpenTable("Tally");
  if (!tally || !tally->MoveFirst() || tally->Eof()) return -1;
  const int count = tally->Retrieve()->Int(0);
  auto scan = file.Scan("Wide", "NIndex", {}, {"N", "PAD"});
  if (!scan) return -1;
  int expected = 0;
  while (true) {
    auto more = scan->Next();
    if (!more) return -1;
    if (!*more) break;
    ++expected;
    const std::string_view pad = scan->Text(1);
    if (scan->Int(0) != expected || (pad != Pad(expected, false) && pad != Pad(expected, true))) {
      ADD_FAILURE() << "record " << expected << " is wrong or missing";
      return -1;
    }
  }
  return expected == count ? count : -1;
}

class TableStoreLogTest : public ::testing::Test {
 protected:
  void SetUp() override {
    const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
    root_ = fs::path(::testing::TempDir()) /
            ("table_store_log_" + std::string(info->name()) + "_" + std::to_string(::getpid()));
    fs::remove_all(root_);
    fs::create_directories(root_);
    path_ = (root_ / "BASE.HDR").string();
    auto file = TablesFile::Create(path_, Schema());
    ASSERT_TRUE(file.ok()) << file.error().message;
    auto tally = file->OpenTable("Tally");
    ASSERT_TRUE(tally.ok() && tally->Insert(Record{0}).ok());
    ASSERT_TRUE(file->Close().ok());
  }
  void TearDown() override { fs::remove_all(root_); }

  fs::path root_;
  std::string path_;
};

// Another connection reads the log as the index of the log says it is: a checkpoint whose
// frames were still in memory when it was done would show as missing or damaged records.
// A small stretch is folded into the file by no one before the reader looks.
TEST_F(TableStoreLogTest, AnotherConnectionSeesEveryCheckpointAtOnce) {
  for (const Durability durability : {Durability::Full, Durability::Scratch}) {
    SCOPED_TRACE(durability == Durability::Full ? "full" : "scratch");
    auto writer = TablesFile::Open(path_, Schema());
    ASSERT_TRUE(writer.ok()) << writer.error().message;
    ASSERT_TRUE(writer->SetDurability(durability).ok());
    auto reader = TablesFile::Open(path_, Schema());
    ASSERT_TRUE(reader.ok()) << reader.error().message;
    int count = CheckedCount(*reader);
    ASSERT_GE(count, 0);
    for (const int size : {kStretch, 3, kStretch, 3}) {
      count = AddStretch(*writer, count, size);
      ASSERT_GT(count, 0);
      EXPECT_EQ(CheckedCount(*reader), count) << "after a stretch of " << size;
    }
    ASSERT_TRUE(reader->Close().ok());
    ASSERT_TRUE(writer->Close().ok());
  }
}

// The child adds stretches until it is killed, reporting each count after its checkpoint.
[[noreturn]] void AddUntilKilled(const std::string& path, Durability durability, int reportFd) {
  auto file = TablesFile::Open(path, Schema(), OpenCheck::None);
  if (!file || !file->SetDurability(durability)) _exit(1);
  int count = CheckedCount(*file);
  while (count >= 0) {
    count = AddStretch(*file, count);
    if (count < 0 || write(reportFd, &count, sizeof count) != sizeof count) _exit(1);
  }
  _exit(1);
}

// SQLite's own full check of the file, opened as this test needs it.
std::string IntegrityCheck(const std::string& path) {
  return test::IntegrityCheck(path, SQLITE_OPEN_READONLY);
}

TEST_F(TableStoreLogTest, AKilledWriterKeepsEveryCheckpointOfStretchesLargerThanTheCache) {
  struct Case {
    Durability durability;
    int checkpointsBeforeKill;
  };
  const Case cases[] = {{Durability::Full, 1}, {Durability::Scratch, 2}, {Durability::Full, 2}};
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.durability == Durability::Full ? "full" : "scratch") +
                 ", killed after " + std::to_string(c.checkpointsBeforeKill) + " checkpoints");
    int fds[2];
    ASSERT_EQ(pipe(fds), 0);
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
      ::close(fds[0]);
      AddUntilKilled(path_, c.durability, fds[1]);
    }
    ::close(fds[1]);
    int reported = -1;
    for (int i = 0; i < c.checkpointsBeforeKill; ++i) {
      ASSERT_EQ(read(fds[0], &reported, sizeof reported), static_cast<ssize_t>(sizeof reported))
          << "the writer ended early";
    }
    // Killed in the middle of the next stretch, with part of it pushed out to the log.
    ::usleep(50 * 1000);
    ::kill(child, SIGKILL);
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    ::close(fds[0]);
    ASSERT_TRUE(WIFSIGNALED(status));

    auto file = TablesFile::Open(path_, Schema());
    ASSERT_TRUE(file.ok()) << file.error().message;
    const int count = CheckedCount(*file);
    EXPECT_GE(count, reported);
    ASSERT_TRUE(file->Close().ok());
    EXPECT_EQ(IntegrityCheck(path_), "ok");
  }
}

}  // namespace
}  // namespace talvo::platform
