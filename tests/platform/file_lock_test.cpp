// The advisory lock one run of the program holds on its home and its base: a second taker
// waits no longer than it was given and is refused, and a holder that dies, even by
// SIGKILL, leaves the lock free.
#include "platform/file_lock.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <string>

#include "support/ui_fixture.h"

namespace talvo::platform {
namespace {

using std::chrono::milliseconds;
using Clock = std::chrono::steady_clock;

class FileLockTest : public ::testing::Test {
 protected:
  test::TempDir dir_{"talvo_lock"};
  std::string path_ = dir_.File("TALVO.LCK");
};

TEST_F(FileLockTest, SecondTakerWaitsItsBoundAndIsRefused) {
  auto first = FileLock::Acquire(path_, milliseconds(0));
  ASSERT_TRUE(first.ok()) << first.error().message;
  for (const int waitMs : {0, 300}) {
    SCOPED_TRACE(waitMs);
    const auto start = Clock::now();
    auto second = FileLock::Acquire(path_, milliseconds(waitMs));
    const auto waited = Clock::now() - start;
    ASSERT_FALSE(second.ok());
    EXPECT_EQ(second.error().kind, ErrorKind::Refused);
    EXPECT_NE(second.error().message.find(path_), std::string::npos);
    EXPECT_GE(waited, milliseconds(waitMs));
    EXPECT_LT(waited, milliseconds(waitMs) + std::chrono::seconds(2));
  }
  // Let go, the lock is free for the next taker at once; a moved lock is still held.
  FileLock moved = std::move(*first);
  EXPECT_FALSE(FileLock::Acquire(path_, milliseconds(0)).ok());
  { FileLock gone = std::move(moved); }
  EXPECT_TRUE(FileLock::Acquire(path_, milliseconds(0)).ok());
}

TEST_F(FileLockTest, LockOfAKilledProcessIsFree) {
  int ready[2];
  ASSERT_EQ(::pipe(ready), 0);
  const pid_t child = ::fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    ::close(ready[0]);
    auto lock = FileLock::Acquire(path_, milliseconds(0));
    const char answer = lock.ok() ? 'y' : 'n';
    (void)!::write(ready[1], &answer, 1);
    for (;;) ::pause();
  }
  ::close(ready[1]);
  char answer = 0;
  ASSERT_EQ(::read(ready[0], &answer, 1), 1);
  ::close(ready[0]);
  EXPECT_EQ(answer, 'y');
  EXPECT_FALSE(FileLock::Acquire(path_, milliseconds(0)).ok());

  ASSERT_EQ(::kill(child, SIGKILL), 0);
  int status = 0;
  ASSERT_EQ(::waitpid(child, &status, 0), child);
  EXPECT_TRUE(WIFSIGNALED(status));
  EXPECT_TRUE(FileLock::Acquire(path_, milliseconds(0)).ok());
}

TEST_F(FileLockTest, LockFileThatCannotBeMadeIsAFileError) {
  auto lock = FileLock::Acquire(dir_.File("missing/TALVO.LCK"), milliseconds(0));
  ASSERT_FALSE(lock.ok());
  EXPECT_EQ(lock.error().kind, ErrorKind::File);
}

}  // namespace
}  // namespace talvo::platform
