#include "platform/file_lock.h"

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <thread>
#include <utility>

namespace talvo::platform {

namespace {

// How often a waiting taker looks again; short beside any wait worth giving.
constexpr std::chrono::milliseconds kRetry{20};

}  // namespace

Result<FileLock> FileLock::Acquire(const std::string& path, std::chrono::milliseconds wait) {
  int fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0644);
  // A lock file another user made, or one in a directory we may not write to, still locks
  // when it is only read.
  if (fd < 0) fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) {
    const int err = errno;
    return Error::File(err, "The lock file " + path + " cannot be opened.");
  }
  const auto deadline = std::chrono::steady_clock::now() + wait;
  for (;;) {
    if (::flock(fd, LOCK_EX | LOCK_NB) == 0) return FileLock(fd, path);
    const int err = errno;
    if (err != EWOULDBLOCK && err != EINTR) {
      ::close(fd);
      return Error::File(err, "The lock file " + path + " cannot be locked.");
    }
    const auto now = std::chrono::steady_clock::now();
    if (now >= deadline) break;
    std::this_thread::sleep_for(
        std::min<std::chrono::steady_clock::duration>(kRetry, deadline - now));
  }
  ::close(fd);
  return Error::Refused("Another run of the program holds " + path + ".");
}

FileLock::FileLock(FileLock&& other) noexcept
    : fd_(std::exchange(other.fd_, -1)), path_(std::move(other.path_)) {}

FileLock& FileLock::operator=(FileLock&& other) noexcept {
  if (this != &other) {
    Release();
    fd_ = std::exchange(other.fd_, -1);
    path_ = std::move(other.path_);
  }
  return *this;
}

FileLock::~FileLock() {
  Release();
}

void FileLock::Release() {
  // Closing the only descriptor of the open file lets go of the lock.
  if (fd_ >= 0) ::close(fd_);
  fd_ = -1;
}

}  // namespace talvo::platform
