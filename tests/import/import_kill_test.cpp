// An import killed at any moment leaves a base that a second import completes: a child
// process imports a generated packet and reports its progress on a pipe; the parent kills
// it at chosen points spread over the import, each time checks a copy of the base and
// imports the packet into that copy again, and requires every message of the packet
// exactly once, with its own text, counts that agree with the records, and no free-list
// extent over a live text. Kills by timing fall between checkpoints; a second child dies
// at each moment inside one, where the order of its steps is what keeps the base whole.
// The packet is larger than the base, so it is built beside the base and put in its place
// at the end; every other child stores it into the base itself, checkpoint by checkpoint,
// as a packet smaller than the base is.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "base/side_files.h"
#include "base/text_store.h"
#include "import/import_packet.h"
#include "import/message_words.h"
#include "packet_generator/packet_writer.h"
#include "platform/word_index.h"
#include "support/board_fixture.h"

namespace talvo::import {
namespace {

namespace fs = std::filesystem;
using test::MessageKey;
using test::TestBoard;

// 10,000 messages rather than 100,000: the whole test (twenty kills, each followed by a
// full import into a copy of the base and a check of every text) then stays below a
// minute in a debug build on two cores. Checkpoints come often enough that the kills fall
// at every phase between two of them.
constexpr int kConferences = 8;
constexpr std::int64_t kPerConference = 1250;
constexpr int kKills = 20;
constexpr std::int64_t kReportEvery = 25;
constexpr std::int64_t kCheckpointEvery = 300;

// The texts of the base's earlier life: room at the start of the text store that the
// free list offers again, in extents of assorted sizes that do not touch.
std::vector<base::FreeExtent> OldSpace() {
  std::vector<base::FreeExtent> extents;
  std::int32_t at = base::kFirstTextPosition;
  for (int i = 0; i < 60; ++i) {
    const std::int32_t length = 100 + (i * 37) % 700;
    extents.push_back({at, length});
    at += length + 3;
  }
  return extents;
}

class ImportKillTest : public ::testing::Test {
 protected:
  void SetUp() override {
    PacketOptions options;
    options.conferences = kConferences;
    options.messagesPerConference = kPerConference;
    options.minTextBlocks = 1;
    options.maxTextBlocks = 5;
    options.toUserPercent = 10;
    options.duplicates = 40;
    options.seed = 99;
    auto summary = WritePacket(options, main_.settings().WorkDir);
    ASSERT_TRUE(summary.ok()) << summary.error().message;
    total_ = summary->withText + summary->duplicates;
    std::vector<int> listed;
    for (int i = 0; i < kConferences; ++i) listed.push_back(i);
    main_.CreateBase(core::TextForm::Compressed, listed);

    const base::BaseFiles files = base::FilesOf(main_.settings());
    const auto extents = OldSpace();
    const auto& last = extents.back();
    std::ofstream(files.textStore, std::ios::binary | std::ios::app) << std::string(
        static_cast<std::size_t>(last.position + last.length - base::kFirstTextPosition), '#');
    std::ofstream(files.freeList, std::ios::binary) << base::SerializeFreeExtents(extents);

    // What the base must hold in the end: each (conference, number) once, with the text
    // the store's rewrites make of it, and who it is for.
    for (const auto& [key, m] :
         test::ExpectedMessages(test::PacketMessages(main_.MessagesPath()))) {
      expected_[key] = base::EncodeText(m.text, core::TextForm::Compressed);
      std::string to = m.header.to;
      while (!to.empty() && to.back() == ' ') to.pop_back();
      if (to == "JOHN DOE") personal_.insert(key);
    }
    main_.messageBase().Close();
  }

  // A child that imports into the main base, writing the number of messages read so far
  // to the pipe every few messages. It never returns.
  [[noreturn]] void ImportInChild(int reportFd, bool buildBeside) {
    main_.Open();
    ImportOptions options;
    options.checkpointEvery = kCheckpointEvery;
    options.buildBeside = buildBeside;
    options.indexWords = true;
    options.afterMessage = [reportFd](const ImportStats& stats) {
      if (stats.read % kReportEvery != 0) return;
      const std::int64_t read = stats.read;
      if (::write(reportFd, &read, sizeof read) != sizeof read) ::_exit(4);
    };
    auto stats = ImportPacket(main_.ctx(), main_.MessagesPath(), options);
    ::_exit(stats.ok() ? 0 : 3);
  }

  // Starts an import in a child and kills it once it has read `at` messages. False when
  // the child ended first.
  bool ImportAndKillAt(std::int64_t at, bool buildBeside) {
    int fds[2];
    if (::pipe(fds) != 0) return false;
    const pid_t pid = ::fork();
    if (pid < 0) return false;
    if (pid == 0) {
      ::close(fds[0]);
      ImportInChild(fds[1], buildBeside);
    }
    ::close(fds[1]);
    bool reached = false;
    std::int64_t read = 0;
    while (::read(fds[0], &read, sizeof read) == sizeof read) {
      if (read >= at) {
        ::kill(pid, SIGKILL);
        reached = true;
        break;
      }
    }
    ::close(fds[0]);
    int status = 0;
    ::waitpid(pid, &status, 0);
    return reached && WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL;
  }

  // The MainHdr records of the main base, counted through a connection of their own.
  std::int64_t StoredMessages() {
    auto tables = platform::TablesFile::Open(base::FilesOf(main_.settings()).tables, {},
                                             platform::OpenCheck::None);
    EXPECT_TRUE(tables.ok()) << tables.error().message;
    if (!tables.ok()) return -1;
    auto main = tables->OpenTable(base::kMainHdr, {"MNUM"});
    std::int64_t count = 0;
    EXPECT_TRUE(main.ok() && main->MoveFirst().ok());
    while (main.ok() && !main->Eof() && main->MoveNext().ok()) ++count;
    return count;
  }

  // The records of a base agree with each other and with the packet: no message twice,
  // every pointer to a message there, every count equal to what it counts. With
  // `complete`, every message of the packet is there with its own text.
  void CheckBase(TestBoard& base, bool complete, const std::string& when) {
    SCOPED_TRACE(when);
    const auto records = base.All<base::MainHdrRecord>(base::kMainHdr);
    std::map<MessageKey, int> seen;
    std::map<int, std::int32_t> perConference;
    for (const auto& r : records) {
      ++seen[{r.CNUM, r.MNUM}];
      ++perConference[r.CNUM];
    }
    for (const auto& [key, count] : seen) {
      ASSERT_EQ(count, 1) << "conference " << key.first << " message " << key.second;
      ASSERT_TRUE(expected_.count(key)) << "conference " << key.first << " message " << key.second;
    }
    const auto pointers = base.All<base::AltHdrRecord>(base::kAltHdr);
    std::set<MessageKey> pointed;
    for (const auto& p : pointers) {
      const MessageKey key{p.CNUM, p.MNUM};
      ASSERT_TRUE(seen.count(key)) << "a pointer without its message";
      ASSERT_TRUE(pointed.insert(key).second) << "a message pointed at twice";
      ASSERT_TRUE(personal_.count(key));
    }
    auto conferences = base.Conferences();
    for (int i = 0; i < kConferences; ++i) {
      EXPECT_EQ(conferences.at(i).TOTALMSGS, perConference[i]) << "conference " << i;
      EXPECT_EQ(conferences.at(i).NEW, perConference[i]) << "conference " << i;
    }
    EXPECT_EQ(conferences.at(base::kPersonalMailConference).TOTALMSGS,
              static_cast<std::int32_t>(pointers.size()));
    // Space the free list offers is space no record points into: the next import would
    // write over that text.
    const base::BaseFiles files = base::FilesOf(base.settings());
    if (fs::exists(files.freeList)) {
      std::ifstream in(files.freeList, std::ios::binary);
      const std::string bytes((std::istreambuf_iterator<char>(in)),
                              std::istreambuf_iterator<char>());
      const base::ParsedFreeList extents =
          base::ParseFreeList(bytes, static_cast<std::int64_t>(fs::file_size(files.textStore)));
      EXPECT_TRUE(extents.outside.empty()) << "the free list names space past the text store";
      std::map<std::int32_t, std::int32_t> texts;  // first byte -> one past the last
      for (const auto& r : records) {
        if (r.MLEN > 0) texts[r.MPTR] = r.MPTR + r.MLEN;
      }
      for (const base::FreeExtent& e : extents.inside) {
        auto after = texts.lower_bound(e.position + e.length);
        if (after == texts.begin()) continue;
        --after;  // the last text starting before the extent ends
        ASSERT_LE(after->second, e.position)
            << "the free extent at " << e.position << " of " << e.length
            << " bytes holds the live text at " << after->first;
      }
    }
    CheckIndexMark(base);
    if (!complete) return;

    ASSERT_EQ(seen.size(), expected_.size());
    EXPECT_EQ(pointed, personal_);
    auto store =
        base::OpenTextStore(base::FilesOf(base.settings()).textStore, base::StoreAccess::Read);
    ASSERT_TRUE(store.ok());
    for (const auto& r : records) {
      auto stored = store->ReadStored({r.MPTR, r.MLEN});
      ASSERT_TRUE(stored.ok()) << stored.error().message;
      ASSERT_EQ(*stored, expected_.at({r.CNUM, r.MNUM}))
          << "conference " << r.CNUM << " message " << r.MNUM << " at " << r.MPTR;
    }
  }

  // The word index the import keeps never runs ahead of the base: the row at its mark is
  // there and is the message it indexed, and no row above it... is missing from it: every
  // row at or below the mark was indexed when the base committed it.
  void CheckIndexMark(TestBoard& base) {
    const std::string path = WordIndexPath(base.settings());
    if (!fs::exists(path)) return;
    auto words = platform::WordIndex::Open(path);
    ASSERT_TRUE(words.ok()) << words.error().message;
    auto mark = words->Number(kIndexMarkNumber);
    ASSERT_TRUE(mark.ok());
    if (*mark == 0) return;
    platform::TablesFile& tables = *base.messageBase().tables;
    auto scan = tables.ScanRowIds(base::kMainHdr, {*mark}, IndexedColumns());
    ASSERT_TRUE(scan.ok());
    auto here = scan->Next();
    ASSERT_TRUE(here.ok() && *here) << "the index's mark " << *mark << " names no row";
    auto stamp = words->Stamp(*mark);
    ASSERT_TRUE(stamp.ok() && stamp->has_value());
    EXPECT_EQ(**stamp, RowStamp(IndexedRecord(*scan)))
        << "the row at the mark is not the one indexed";
    auto below = tables.CountRecords(base::kMainHdr, {1, *mark});
    auto docs = words->Number(kIndexDocsNumber);
    ASSERT_TRUE(below.ok() && docs.ok());
    EXPECT_EQ(*docs, *below) << "documents indexed of the rows at or below the mark";
  }

  // Copies the main base as the kill left it (tables, their log, text store, free list)
  // into a base of its own, checks it, imports the packet into it and checks again.
  void CompleteACopy(const std::string& when) {
    TestBoard copy("impkcopy");
    for (const auto& [from, to] : {std::pair{main_.settings().BaseDir, copy.settings().BaseDir},
                                   std::pair{main_.settings().TextDir, copy.settings().TextDir}}) {
      for (const auto& entry : fs::directory_iterator(from)) {
        fs::copy_file(entry.path(), fs::path(to) / entry.path().filename(),
                      fs::copy_options::overwrite_existing);
      }
    }
    copy.Open();
    CheckBase(copy, false, when + ", as the kill left it");
    auto stats = ImportPacket(copy.ctx(), main_.MessagesPath());
    ASSERT_TRUE(stats.ok()) << stats.error().message;
    EXPECT_EQ(stats->read, total_);
    CheckBase(copy, true, when + ", imported again");
    copy.messageBase().Close();
  }

  // A child that imports into the main base and kills itself when the checkpoint of the
  // ordinal (1 for the first) reaches the point. It never returns.
  [[noreturn]] void ImportInChildDyingAt(CommitPoint point, int checkpoint, bool buildBeside) {
    main_.Open();
    ImportOptions options;
    options.checkpointEvery = kCheckpointEvery;
    options.buildBeside = buildBeside;
    options.indexWords = true;
    int reachedTimes = 0;
    options.atCommitPoint = [point, checkpoint, &reachedTimes](CommitPoint reached) {
      if (reached == point && ++reachedTimes == checkpoint) ::raise(SIGKILL);
    };
    auto stats = ImportPacket(main_.ctx(), main_.MessagesPath(), options);
    ::_exit(stats.ok() ? 0 : 3);
  }

  // True when the child died of its own kill.
  bool ImportAndDieAt(CommitPoint point, int checkpoint, bool buildBeside) {
    const pid_t pid = ::fork();
    if (pid < 0) return false;
    if (pid == 0) ImportInChildDyingAt(point, checkpoint, buildBeside);
    int status = 0;
    ::waitpid(pid, &status, 0);
    return WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL;
  }

  // The base directories as they are now, and putting them back.
  using Snapshot = std::map<fs::path, std::string>;
  Snapshot TakeSnapshot() {
    Snapshot files;
    for (const std::string& dir : {main_.settings().BaseDir, main_.settings().TextDir}) {
      for (const auto& entry : fs::directory_iterator(dir)) {
        std::ifstream in(entry.path(), std::ios::binary);
        files[entry.path()] =
            std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
      }
    }
    return files;
  }
  void PutBack(const Snapshot& snapshot) {
    for (const std::string& dir : {main_.settings().BaseDir, main_.settings().TextDir}) {
      for (const auto& entry : fs::directory_iterator(dir)) {
        if (!snapshot.count(entry.path())) fs::remove(entry.path());
      }
    }
    for (const auto& [path, bytes] : snapshot) {
      std::ofstream(path, std::ios::binary | std::ios::trunc) << bytes;
    }
  }

  TestBoard main_{"impkill"};
  std::int64_t total_ = 0;
  std::map<MessageKey, std::string> expected_;
  std::set<MessageKey> personal_;
};

TEST_F(ImportKillTest, EveryKillIsCompletedByTheNextImport) {
  // Each child starts the import over; it passes the messages the earlier ones stored
  // as duplicates and is killed further on than the one before. A child that builds
  // beside the base leaves the base as it found it.
  for (int i = 1; i <= kKills; ++i) {
    const std::int64_t at = total_ * i / (kKills + 1);
    const bool buildBeside = i % 2 == 1;
    const std::string when = "killed after " + std::to_string(at) + " messages" +
                             (buildBeside ? ", built beside the base" : ", stored into the base");
    const std::int64_t before = StoredMessages();
    ASSERT_TRUE(ImportAndKillAt(at, buildBeside)) << when << ": the import ended before the kill";
    if (buildBeside) {
      EXPECT_EQ(StoredMessages(), before) << when;
      EXPECT_TRUE(fs::exists(base::FilesOf(main_.settings()).builtTables)) << when;
    }
    ASSERT_NO_FATAL_FAILURE(CompleteACopy(when));
  }
  // The main base, after all the kills, is completed too.
  main_.Open();
  auto stats = ImportPacket(main_.ctx(), main_.MessagesPath());
  ASSERT_TRUE(stats.ok());
  CheckBase(main_, true, "after the last kill, imported again");
  // The old space was taken into use: texts went into free extents.
  const base::FreeExtent last = OldSpace().back();
  const auto records = main_.All<base::MainHdrRecord>(base::kMainHdr);
  EXPECT_TRUE(std::any_of(records.begin(), records.end(), [&](const base::MainHdrRecord& r) {
    return r.MPTR < last.position + last.length;
  }));
}

// A kill at each moment inside a checkpoint: the first, which takes the old space from
// the free list, so a free list rewritten after the tables commit shows there as an
// extent over a committed text; and one in the middle of the import, when messages
// already stored come before it. Built beside the base, the import has one checkpoint,
// at its end, whose tables commit is the rename of the built tables over the base's.
TEST_F(ImportKillTest, AKillInsideACheckpointIsCompletedByTheNextImport) {
  const Snapshot fresh = TakeSnapshot();
  const std::pair<CommitPoint, const char*> points[] = {
      {CommitPoint::TextsSynced, "the texts were synced"},
      {CommitPoint::FreeListRewritten, "the free list was rewritten"},
      {CommitPoint::BeforeTablesCommit, "just before the tables commit"},
      {CommitPoint::TablesCommitted, "the tables committed"},
  };
  const int middle = static_cast<int>(total_ / kCheckpointEvery / 2);
  struct Road {
    bool buildBeside;
    std::vector<int> checkpoints;
  };
  for (const Road& road : {Road{false, {1, middle}}, Road{true, {1}}}) {
    for (const int checkpoint : road.checkpoints) {
      for (const auto& [point, name] : points) {
        PutBack(fresh);
        const std::string when = std::string("killed in checkpoint ") + std::to_string(checkpoint) +
                                 " when " + name +
                                 (road.buildBeside ? ", built beside the base" : "");
        ASSERT_TRUE(ImportAndDieAt(point, checkpoint, road.buildBeside))
            << when << ": the import ended before the kill";
        ASSERT_NO_FATAL_FAILURE(CompleteACopy(when));
      }
    }
  }
}

}  // namespace
}  // namespace talvo::import
