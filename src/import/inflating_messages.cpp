// The shipped unarchiver in-process, with its message file followed while it is written.
// The inflating thread only writes the file and says how far it got; the reader waits on
// that and reads the file itself, so the two share nothing but the counters below.
#include "import/inflating_messages.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <filesystem>
#include <system_error>
#include <utility>

#include "platform/command_interpreter.h"
#include "platform/dosfiles.h"
#include "platform/process.h"

namespace talvo::import {

namespace {

namespace fs = std::filesystem;

constexpr std::string_view kMessageFile = "MESSAGES.DAT";
constexpr std::string_view kHeadersFile = "HEADERS.DAT";

// Whether two files hold the same bytes: a copy of the shipped helper in the home
// directory is the shipped helper.
bool SameContents(const std::string& a, const std::string& b) {
  struct stat first {};
  struct stat second {};
  if (::stat(a.c_str(), &first) != 0 || ::stat(b.c_str(), &second) != 0) return false;
  if (first.st_dev == second.st_dev && first.st_ino == second.st_ino) return true;
  if (first.st_size != second.st_size) return false;
  const int fa = ::open(a.c_str(), O_RDONLY | O_CLOEXEC);
  const int fb = ::open(b.c_str(), O_RDONLY | O_CLOEXEC);
  bool same = fa >= 0 && fb >= 0;
  std::array<char, 64 * 1024> bufferA{};
  std::array<char, 64 * 1024> bufferB{};
  while (same) {
    const ssize_t na = ::read(fa, bufferA.data(), bufferA.size());
    const ssize_t nb = ::read(fb, bufferB.data(), bufferB.size());
    if (na != nb || na < 0) {
      same = false;
    } else if (na == 0) {
      break;
    } else {
      same = std::equal(bufferA.begin(), bufferA.begin() + na, bufferB.begin());
    }
  }
  if (fa >= 0) ::close(fa);
  if (fb >= 0) ::close(fb);
  return same;
}

}  // namespace

std::optional<platform::Existing> ShippedUnarchiver(std::string_view command,
                                                    const std::string& homeDir,
                                                    const std::string& shippedDir) {
  const std::vector<std::string> words = platform::SplitCommandLine(command);
  if (words.empty()) return std::nullopt;
  const std::string& program = words.front();
  if (!platform::SameNameNoCase(program, "pkunzip") &&
      !platform::SameNameNoCase(program, "pkunzip.exe")) {
    return std::nullopt;
  }
  // Any other word (an option the helper does not know, a destination) keeps the command
  // as the user wrote it.
  platform::Existing existing = platform::Existing::Keep;
  for (std::size_t i = 1; i < words.size(); ++i) {
    const std::string& word = words[i];
    const bool onlyO =
        word.size() > 1 && word.front() == '-' &&
        std::all_of(word.begin() + 1, word.end(), [](char c) { return c == 'o' || c == 'O'; });
    if (!onlyO) return std::nullopt;
    existing = platform::Existing::Replace;
  }
  platform::CommandContext context;
  context.homeDir = homeDir;
  context.shippedDir = shippedDir;
  context.environment = platform::CurrentEnvironment();
  const auto runs = platform::FindCommandFile(program, context);
  if (!runs || context.shippedDir.empty()) return std::nullopt;
  const auto shipped = platform::FindFileNoCase((fs::path(shippedDir) / "pkunzip").string());
  if (!shipped || !SameContents(*runs, *shipped)) return std::nullopt;
  return existing;
}

std::unique_ptr<InflatingMessages> InflatingMessages::Begin(const std::string& packet,
                                                            const std::string& workDir,
                                                            platform::Existing existing,
                                                            const std::string& member,
                                                            const platform::ExtractBudget& budget) {
  std::unique_ptr<InflatingMessages> inflating(new InflatingMessages());
  InflatingMessages* self = inflating.get();
  self->thread_ = std::thread([self, packet, workDir, existing, member, budget] {
    auto result = platform::ExtractArchive(packet, {member}, workDir, existing, budget, self);
    const std::lock_guard lock(self->mutex_);
    self->threadDone_ = true;
    self->ended_ = true;
    self->extracted_ = result && result->problems.empty() && !result->extracted.empty();
    self->troubled_ = !result || !result->problems.empty();
    self->changed_.notify_all();
  });
  (void)self->WaitStarted();
  return inflating;
}

bool InflatingMessages::EndedInTrouble() {
  if (thread_.joinable()) thread_.join();
  const std::lock_guard lock(mutex_);
  return troubled_;
}

std::unique_ptr<InflatingMessages> InflatingMessages::Start(
    const std::string& packet, const std::string& workDir, platform::Existing existing,
    const std::vector<std::string>& others) {
  // HEADERS.DAT is as large as a third of the message file: unpacked first, it would hold
  // the staging build up as long as inflating it takes.
  std::vector<std::string> first;
  bool headersAlongside = false;
  for (const std::string& pattern : others) {
    if (platform::SameNameNoCase(pattern, kHeadersFile)) {
      headersAlongside = true;
    } else {
      first.push_back(pattern);
    }
  }
  platform::ExtractBudget budget = platform::HelperBudget();
  auto small = platform::ExtractArchive(packet, first, workDir, existing, budget);
  if (!small || !small->problems.empty()) return nullptr;
  // The budget covers the whole packet, as one run of the helper would count it.
  std::uint64_t used = 0;
  for (const std::string& name : small->extracted) {
    std::error_code ignored;
    const auto size = fs::file_size(workDir + name, ignored);
    if (!ignored) used += size;
  }
  const auto lessBy = [](std::uint64_t total, std::uint64_t bytes) {
    return total > bytes ? total - bytes : 0;
  };
  budget.totalBytes = lessBy(budget.totalBytes, used);

  std::unique_ptr<InflatingMessages> headers;
  if (headersAlongside) {
    headers = Begin(packet, workDir, existing, std::string(kHeadersFile), budget);
    if (headers->declared_ < 0) {
      // No such member (or one the helper kept from before), or one whose size the
      // archive does not tell: unpacked whole, as the script would.
      if (headers->EndedInTrouble()) return nullptr;
      headers.reset();
    } else {
      budget.totalBytes = lessBy(budget.totalBytes, static_cast<std::uint64_t>(headers->declared_));
    }
  }
  auto messages = Begin(packet, workDir, existing, std::string(kMessageFile), budget);
  // A message file whose size the archive does not tell cannot be read while it grows:
  // the scan must know where it ends.
  if (!messages->started_ || messages->fd_ < 0 || messages->declared_ < 0) return nullptr;
  messages->headers_ = std::move(headers);
  return messages;
}

InflatingMessages::~InflatingMessages() {
  cancelled_ = true;
  if (thread_.joinable()) thread_.join();
  if (fd_ >= 0) ::close(fd_);
}

bool InflatingMessages::WaitStarted() {
  std::unique_lock lock(mutex_);
  changed_.wait(lock, [this] { return started_ || threadDone_; });
  return started_ && fd_ >= 0;
}

void InflatingMessages::Started(const std::string& tempPath, std::int64_t declaredSize) {
  // Opened before a byte is written: the file is renamed once it is whole, and this
  // descriptor follows it.
  const int fd = ::open(tempPath.c_str(), O_RDONLY | O_CLOEXEC);
  const std::lock_guard lock(mutex_);
  if (started_) {
    // A second member of that name: the first one was the message file.
    if (fd >= 0) ::close(fd);
    cancelled_ = true;
    return;
  }
  fd_ = fd;
  declared_ = declaredSize;
  started_ = true;
  if (fd < 0) cancelled_ = true;
  changed_.notify_all();
}

void InflatingMessages::Written(std::uint64_t bytes) {
  const std::lock_guard lock(mutex_);
  written_ = bytes;
  changed_.notify_all();
}

void InflatingMessages::Ended(bool placed) {
  const std::lock_guard lock(mutex_);
  if (ended_) return;
  ended_ = true;
  placed_ = placed;
  changed_.notify_all();
}

Result<std::size_t> InflatingMessages::ReadAt(std::int64_t offset, char* out,
                                              std::size_t length) const {
  if (offset < 0 || offset >= declared_ || length == 0) return std::size_t{0};
  const std::int64_t want =
      std::min<std::int64_t>(declared_, offset + static_cast<std::int64_t>(length));
  std::unique_lock lock(mutex_);
  changed_.wait(lock, [&] { return ended_ || static_cast<std::int64_t>(written_) >= want; });
  const std::int64_t have = std::min<std::int64_t>(want, static_cast<std::int64_t>(written_));
  const int fd = fd_;
  lock.unlock();
  std::size_t done = 0;
  while (offset + static_cast<std::int64_t>(done) < have) {
    const ssize_t n = ::pread(fd, out + done, static_cast<std::size_t>(have - offset) - done,
                              offset + static_cast<std::int64_t>(done));
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return Error::File(errno, "Cannot read the message file being unpacked");
    if (n == 0) break;
    done += static_cast<std::size_t>(n);
  }
  return done;
}

bool InflatingMessages::Finish() {
  const bool headersWhole = !headers_ || headers_->Finish();
  if (thread_.joinable()) thread_.join();
  const std::lock_guard lock(mutex_);
  return headersWhole && extracted_ && placed_ && static_cast<std::int64_t>(written_) == declared_;
}

}  // namespace talvo::import
