// Every reply leaves exactly once, whenever the program stops: a child process builds the
// upload packet, or takes one back, and is killed at each point where a step is committed
// and at random moments (then with the archiver or unarchiver it started). The next run,
// in the parent, finishes the job without asking, and every reply is then found once: in
// the replies conference or in the packet, never in both, never twice, never lost.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "base/schema.h"
#include "core/text.h"
#include "packets/reply_packet.h"
#include "platform/cp437.h"
#include "replies/store_reply.h"
#include "support/board_fixture.h"
#include "support/rep_checker.h"

namespace talvo::packets {
namespace {

namespace fs = std::filesystem;
using base::MainHdrRecord;
namespace status = base::message_status;

const std::string kBuildHome = std::string(TALVO_HOME_BUILD_DIR) + "/";
constexpr int kReplies = 300;
constexpr int kHeld = 3;  // the first replies are held and never leave
constexpr int kRandomKills = 6;

std::string Subject(int i) {
  return "Reply " + std::to_string(i);
}

bool Held(const std::string& subject) {
  return std::stoi(subject.substr(6)) <= kHeld;
}

const char* PointName(UploadPoint point) {
  switch (point) {
    case UploadPoint::MessageFileWritten:
      return "message file written";
    case UploadPoint::RepliesMarked:
      return "replies marked";
    case UploadPoint::PacketPacked:
      return "packet packed";
    case UploadPoint::PacketInPlace:
      return "packet in place";
    case UploadPoint::BuildCommitted:
      return "build committed";
    case UploadPoint::PacketUnpacked:
      return "packet unpacked";
    case UploadPoint::RepliesTakenBack:
      return "replies taken back";
    case UploadPoint::PacketDeleted:
      return "packet deleted";
  }
  return "?";
}

class UploadKillTest : public ::testing::Test {
 protected:
  void SetUp() override {
    config::Settings& s = board.settings();
    s.ArchiveCommand = "/NS " + kBuildHome + "pkzip";
    // Unattended: the build asks nothing and adds to a packet that is there.
    board.CommandLine(" /X /EXPORT");
    board.CreateBase(core::TextForm::Plain, {0, 1});
    base::ConfListEntry replies;
    replies.CONFNO = base::kRepliesConference;
    replies.CONFNAME = "Replies";
    board.conferenceList().Assign({replies});
    const std::string edited = replies::WorkFilePath(s, replies::kEditorFile);
    for (int i = 1; i <= kReplies; ++i) {
      test::WriteAll(edited, platform::EditorFileText({"Text of " + Subject(i), "Bye"}));
      replies::ReplyDraft draft;
      draft.to = "JANE ROE";
      draft.subject = Subject(i);
      draft.conference = 1;
      draft.privacy = replies::Privacy::Private;
      draft.hold = i <= kHeld ? replies::Hold::Held : replies::Hold::Send;
      draft.signatureLine = "---\xE3 * Talvo * Test Board\xE3";
      draft.editedFile = edited;
      ASSERT_TRUE(replies::StoreReply(board.importCtx(), draft).ok());
    }
    board.messageBase().Close();
  }

  std::string PacketPath() { return board.settings().ReplyDir + "TALVOBBS.REP"; }

  // The directories a run writes in, as they are now, and putting them back.
  using Snapshot = std::map<fs::path, std::string>;
  std::vector<std::string> Dirs() {
    const config::Settings& s = board.settings();
    return {s.BaseDir, s.TextDir, s.ReplyDir, s.WorkDir};
  }
  Snapshot TakeSnapshot() {
    Snapshot files;
    for (const std::string& dir : Dirs()) {
      for (const auto& entry : fs::directory_iterator(dir)) {
        if (!entry.is_regular_file()) continue;
        std::ifstream in(entry.path(), std::ios::binary);
        files[entry.path()] =
            std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
      }
    }
    return files;
  }
  void PutBack(const Snapshot& snapshot) {
    for (const std::string& dir : Dirs()) {
      for (const auto& entry : fs::directory_iterator(dir)) {
        if (!snapshot.count(entry.path())) fs::remove_all(entry.path());
      }
    }
    for (const auto& [path, bytes] : snapshot) {
      std::ofstream(path, std::ios::binary | std::ios::trunc) << bytes;
    }
  }

  // What a run does: build the packet, or answer "N" to the question about the packet
  // that is there (a later run, finding the job finished, may not ask).
  enum class Job { Build, TakeBack };
  void Run(Job job, const UploadOptions& options) {
    if (job == Job::Build) {
      board.CommandLine(" /X /EXPORT");
      (void)BuildReplyPacket(board.importCtx(), options);
      return;
    }
    board.CommandLine("");
    // A box about what an earlier run left may come first and take the blank; the
    // question passes over it.
    board.console().PushKeys({" ", "N"});
    RotateSentPackets(board.importCtx(), options);
    while (board.console().PendingKeys() > 0) (void)board.console().WaitKey();
  }

  // Runs the job in a child, in a process group of its own, that dies at the point; or,
  // without one, that the parent kills with everything it started after `delay`. The
  // child writes one byte to the pipe once it is under way. True when it was killed.
  bool RunAndKill(Job job, std::optional<UploadPoint> point, std::chrono::microseconds delay = {}) {
    int fds[2];
    if (::pipe(fds) != 0) return false;
    const pid_t pid = ::fork();
    if (pid < 0) return false;
    if (pid == 0) {
      ::setpgid(0, 0);
      ::close(fds[0]);
      board.Open();
      UploadOptions options;
      if (point) {
        options.atPoint = [wanted = *point](UploadPoint reached) {
          if (reached == wanted) ::raise(SIGKILL);
        };
      }
      const char started = 1;
      if (::write(fds[1], &started, 1) != 1) ::_exit(4);
      Run(job, options);
      ::_exit(0);
    }
    ::setpgid(pid, pid);
    ::close(fds[1]);
    char started = 0;
    const bool underWay = ::read(fds[0], &started, 1) == 1;
    ::close(fds[0]);
    if (!point && underWay) {
      std::this_thread::sleep_for(delay);
      ::kill(-pid, SIGKILL);
    }
    int status = 0;
    ::waitpid(pid, &status, 0);
    return WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL;
  }

  // How long the job takes when nothing stops it, measured in a child.
  std::chrono::microseconds Duration(Job job, const Snapshot& start) {
    PutBack(start);
    const auto begin = std::chrono::steady_clock::now();
    const pid_t pid = ::fork();
    if (pid == 0) {
      board.Open();
      Run(job, {});
      ::_exit(0);
    }
    int status = 0;
    ::waitpid(pid, &status, 0);
    return std::chrono::duration_cast<std::chrono::microseconds>(std::chrono::steady_clock::now() -
                                                                 begin);
  }

  // After the next run: each reply once, in the base or the packet; the held ones in the
  // base, held; the others, with `inPacket`, in the packet, else in the base, ready.
  void NextRunCompletes(Job job, bool inPacket, const std::string& when) {
    SCOPED_TRACE(when);
    board.Open();
    Run(job, {});
    std::map<std::string, int> seen;
    for (const MainHdrRecord& m : board.All<MainHdrRecord>(base::kMainHdr)) {
      if (m.CNUM != base::kRepliesConference) continue;
      const std::string subject = core::Trim(m.MSUBJ);
      ++seen[subject];
      const bool held = Held(subject);
      EXPECT_EQ(m.STATUS, held ? status::kHeld : status::kReady) << subject;
      EXPECT_EQ(m.STATUS2, '*') << subject;
      if (!held) {
        EXPECT_FALSE(inPacket) << subject << " is still in the base";
      }
    }
    if (fs::exists(PacketPath())) {
      const test::RepCheck check =
          test::CheckReplyPacket(PacketPath(), "TALVOBBS", board.temp().Dir() + "check/");
      EXPECT_TRUE(check.problems.empty()) << ::testing::PrintToString(check.problems);
      for (const test::RepMessage& m : check.messages) {
        ++seen[m.subject];
        EXPECT_TRUE(inPacket) << m.subject << " is still in the packet";
      }
    } else {
      EXPECT_FALSE(inPacket) << "the packet is gone";
    }
    ASSERT_EQ(seen.size(), static_cast<std::size_t>(kReplies));
    for (const auto& [subject, count] : seen) EXPECT_EQ(count, 1) << subject;
    for (const char* leftover : {"TALVOBBS.MSG", "TALVOBBS.MS~", "TALVOBBS.RPN"}) {
      EXPECT_FALSE(fs::exists(board.settings().ReplyDir + leftover)) << leftover;
    }
    board.messageBase().Close();
  }

  void KillAtEveryPointAndAtRandom(Job job, const std::vector<UploadPoint>& points) {
    const Snapshot start = TakeSnapshot();
    const bool inPacket = job == Job::Build;
    for (const UploadPoint point : points) {
      PutBack(start);
      const std::string when = "killed at point " + std::string(PointName(point));
      ASSERT_TRUE(RunAndKill(job, point)) << when << ": the run ended before the kill";
      ASSERT_NO_FATAL_FAILURE(NextRunCompletes(job, inPacket, when));
    }
    const auto duration = Duration(job, start);
    std::mt19937 random(22);
    std::uniform_int_distribution<long> moment(0, duration.count());
    for (int i = 0; i < kRandomKills; ++i) {
      PutBack(start);
      const std::chrono::microseconds delay(moment(random));
      const std::string when = "killed after " + std::to_string(delay.count()) + " µs of " +
                               std::to_string(duration.count());
      (void)RunAndKill(job, std::nullopt, delay);
      ASSERT_NO_FATAL_FAILURE(NextRunCompletes(job, inPacket, when));
    }
  }

  test::TestBoard board{"talvo_upkill", {.home = test::Home::Build}};
};

TEST_F(UploadKillTest, ABuildKilledAnywhereIsFinishedByTheNextBuild) {
  KillAtEveryPointAndAtRandom(
      Job::Build,
      {UploadPoint::MessageFileWritten, UploadPoint::RepliesMarked, UploadPoint::PacketPacked,
       UploadPoint::PacketInPlace, UploadPoint::BuildCommitted});
}

TEST_F(UploadKillTest, AnAppendingBuildKilledAnywhereIsFinishedByTheNextBuild) {
  // Half of the replies went out in a packet that is still there; the build adds the rest.
  board.Open();
  for (const MainHdrRecord& m : board.All<MainHdrRecord>(base::kMainHdr)) {
    const std::string subject = core::Trim(m.MSUBJ);
    if (m.CNUM == base::kRepliesConference && m.MNUM > kHeld && m.MNUM % 2 == 0) {
      auto main = board.messageBase().tables->OpenTable(base::kMainHdr);
      ASSERT_TRUE(main.ok());
      ASSERT_TRUE(main->SetIndex(base::kMessIndex).ok());
      ASSERT_TRUE(main->SeekEq({platform::Value(std::int32_t{base::kRepliesConference}),
                                platform::Value(m.MNUM)})
                      .ok());
      MainHdrRecord held = m;
      held.STATUS = status::kHeld;
      ASSERT_TRUE(main->Update(held.ToRecord()).ok());
    }
  }
  ASSERT_EQ(BuildReplyPacket(board.importCtx()).result, BuildResult::Built);
  for (const MainHdrRecord& m : board.All<MainHdrRecord>(base::kMainHdr)) {
    const std::string subject = core::Trim(m.MSUBJ);
    if (m.CNUM != base::kRepliesConference || Held(subject)) continue;
    auto main = board.messageBase().tables->OpenTable(base::kMainHdr);
    ASSERT_TRUE(main.ok());
    ASSERT_TRUE(main->SetIndex(base::kMessIndex).ok());
    ASSERT_TRUE(main->SeekEq({platform::Value(std::int32_t{base::kRepliesConference}),
                              platform::Value(m.MNUM)})
                    .ok());
    MainHdrRecord ready = m;
    ready.STATUS = status::kReady;
    ASSERT_TRUE(main->Update(ready.ToRecord()).ok());
  }
  board.messageBase().Close();
  KillAtEveryPointAndAtRandom(Job::Build,
                              {UploadPoint::RepliesMarked, UploadPoint::PacketPacked,
                               UploadPoint::PacketInPlace, UploadPoint::BuildCommitted});
}

TEST_F(UploadKillTest, ATakeBackKilledAnywhereIsFinishedByTheNextStart) {
  board.Open();
  ASSERT_EQ(BuildReplyPacket(board.importCtx()).result, BuildResult::Built);
  board.messageBase().Close();
  KillAtEveryPointAndAtRandom(
      Job::TakeBack,
      {UploadPoint::PacketUnpacked, UploadPoint::RepliesTakenBack, UploadPoint::PacketDeleted});
}

}  // namespace
}  // namespace talvo::packets
