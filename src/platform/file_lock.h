// An advisory lock on a file, held for as long as the FileLock object lives. Two runs of
// the program on the same home or base would write over each other's tables and packets;
// the lock lets the second one see the first and stop. The kernel drops the lock when the
// process ends, however it ends, so a killed run never leaves a stale lock behind.
#pragma once

#include <chrono>
#include <optional>
#include <string>

#include "platform/result.h"

namespace talvo::platform {

class FileLock {
 public:
  // Takes the lock on path (created when missing), waiting at most wait for another
  // process to let go of it. A lock still held after the wait is refused (ErrorKind
  // Refused); a file that cannot be opened is an Error::File.
  static Result<FileLock> Acquire(const std::string& path, std::chrono::milliseconds wait);

  FileLock(FileLock&& other) noexcept;
  FileLock& operator=(FileLock&& other) noexcept;
  FileLock(const FileLock&) = delete;
  FileLock& operator=(const FileLock&) = delete;
  ~FileLock();

  const std::string& path() const { return path_; }

  // The process id the holder of the lock on path wrote into it, when it is there.
  static std::optional<long> HolderId(const std::string& path);

 private:
  FileLock(int fd, std::string path) : fd_(fd), path_(std::move(path)) {}
  void Release();

  int fd_ = -1;
  std::string path_;
};

}  // namespace talvo::platform
