// Print files and the pipe into the print spooler.
#include "printing/print_output.h"

#include <fcntl.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <csignal>
#include <cstring>
#include <utility>

#include "core/text.h"
#include "platform/process.h"

namespace talvo::printing {

namespace {

// Ignores SIGPIPE for its lifetime and then puts back what was there, so that a spooler
// that stops reading turns a write into an EPIPE error instead of ending the program.
class BrokenPipeIgnored {
 public:
  // Saves the current SIGPIPE disposition into saved_ while installing SIG_IGN, so the destructor
  // can restore exactly what was there before.
  BrokenPipeIgnored() {
    struct sigaction ignore {};
    ignore.sa_handler = SIG_IGN;
    sigemptyset(&ignore.sa_mask);
    sigaction(SIGPIPE, &ignore, &saved_);
  }
  ~BrokenPipeIgnored() { sigaction(SIGPIPE, &saved_, nullptr); }
  BrokenPipeIgnored(const BrokenPipeIgnored&) = delete;
  BrokenPipeIgnored& operator=(const BrokenPipeIgnored&) = delete;

 private:
  struct sigaction saved_ {};
};

// The system's text for an errno value, used as the tail of error messages.
std::string Reason(int err) {
  return std::strerror(err);
}

}  // namespace

// One trailing colon is dropped first, so "lpt2:" becomes "lpt2". That matches index 1 of kPorts
// and yields 2, while "PRN" yields 1.
std::optional<int> PrinterPort(std::string_view name) {
  std::string_view bare = name;
  if (!bare.empty() && bare.back() == ':') bare.remove_suffix(1);
  if (core::EqualNoCase(bare, "PRN")) return 1;
  constexpr std::array<std::string_view, 3> kPorts = {"LPT1", "LPT2", "LPT3"};
  for (std::size_t i = 0; i < kPorts.size(); ++i) {
    if (core::EqualNoCase(bare, kPorts[i])) return static_cast<int>(i) + 1;
  }
  return std::nullopt;
}

Result<std::vector<std::string>> SpoolerArguments(int port,
                                                  const std::vector<std::string>& environment) {
  // Port 2 gives "TALVO_LPT2". A variable that is set but empty counts as unset.
  const std::string variable = "TALVO_LPT" + std::to_string(port);
  const std::optional<std::string> printer = platform::EnvironmentValue(environment, variable);
  if (printer && !printer->empty()) return std::vector<std::string>{"lpr", "-P", *printer};
  // Only port 1 falls back to the spooler's default printer. Ports 2 and 3 without a printer name
  // are refused.
  if (port == 1) return std::vector<std::string>{"lpr"};
  return Error::Refused(variable + " names no printer");
}

Result<PrintOutput> PrintOutput::OpenFile(const std::string& path) {
  // O_APPEND keeps an existing file's contents. O_CLOEXEC keeps the descriptor out of any program
  // started later.
  const int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0644);
  if (fd < 0) {
    // errno is copied before the message strings are built, since building them may change it.
    const int err = errno;
    return Error::File(err, path + ": " + Reason(err));
  }
  // A child of -1 marks a file, so Close and the destructor wait for nothing.
  return PrintOutput(fd, -1, path);
}

Result<PrintOutput> PrintOutput::OpenPrinter(int port,
                                             const std::vector<std::string>& environment) {
  const std::string portName = "LPT" + std::to_string(port) + ":";
  auto args = TALVO_TRY(SpoolerArguments(port, environment));
  const std::optional<std::string> program = platform::FindExecutable(
      args[0], platform::EnvironmentValue(environment, "PATH").value_or(""));
  if (!program) return Error::Child(ENOENT, "the print spooler \"lpr\" is not installed");

  int pipeFds[2];
  if (pipe2(pipeFds, O_CLOEXEC) != 0) {
    const int err = errno;
    return Error::Child(err, portName + " " + Reason(err));
  }
  // Without /dev/null the spooler would write its complaints over the screen.
  const int nowhere = open("/dev/null", O_WRONLY | O_CLOEXEC);
  if (nowhere < 0) {
    const int err = errno;
    close(pipeFds[0]);
    close(pipeFds[1]);
    return Error::Child(err, portName + " /dev/null: " + Reason(err));
  }
  platform::ChildSpec spec;
  spec.program = *program;
  spec.args = std::move(args);
  spec.environment = environment;
  spec.stdinFd = pipeFds[0];
  spec.stdoutFd = nowhere;
  spec.stderrFd = nowhere;
  auto pid = platform::StartChild(spec);
  // The parent keeps only the write end. The read end and /dev/null are closed whether or not the
  // start succeeded.
  close(pipeFds[0]);
  close(nowhere);
  if (!pid) {
    close(pipeFds[1]);
    return pid.error();
  }
  return PrintOutput(pipeFds[1], *pid, portName);
}

// The moved-from output is left with fd -1 and child -1, so its destructor closes and waits for
// nothing.
PrintOutput::PrintOutput(PrintOutput&& other) noexcept
    : fd_(std::exchange(other.fd_, -1)),
      child_(std::exchange(other.child_, -1)),
      name_(std::move(other.name_)) {}

PrintOutput::~PrintOutput() {
  // An output dropped without Close (a failed write) still lets its spooler finish, so
  // that no child is left behind.
  if (fd_ >= 0) close(fd_);
  // The spooler's exit code is not reported here; only Close reports it.
  if (child_ > 0) platform::WaitChild(child_);
}

Status PrintOutput::Write(std::string_view bytes) {
  // After Close, fd_ is -1, so any later write reports EBADF.
  if (fd_ < 0) return Error::File(EBADF, name_ + " is closed");
  const BrokenPipeIgnored quiet;
  while (!bytes.empty()) {
    // write may take fewer bytes than asked. For 100 bytes with 60 written, the loop resumes with
    // the remaining 40.
    const ssize_t written = write(fd_, bytes.data(), bytes.size());
    if (written < 0) {
      // An interrupted write is retried with the same bytes.
      if (errno == EINTR) continue;
      const int err = errno;
      // EPIPE is named as the spooler stopping only when there is a child, that is, for a pipe.
      if (child_ > 0 && err == EPIPE) {
        return Error::File(err, "the print spooler of " + name_ + " stopped reading");
      }
      return Error::File(err, name_ + ": " + Reason(err));
    }
    bytes.remove_prefix(static_cast<std::size_t>(written));
  }
  return Ok{};
}

Status PrintOutput::Close() {
  int closeError = 0;
  // The pipe is closed before waiting, so the spooler sees the end of its input and can exit.
  // Waiting first would block both sides.
  if (fd_ >= 0 && close(std::exchange(fd_, -1)) != 0) closeError = errno;
  if (child_ > 0) {
    // The child is exchanged for -1, so a second Close or the destructor does not wait again.
    const int code = platform::WaitChild(std::exchange(child_, -1));
    // A failed spooler is reported ahead of any error from closing the pipe.
    if (code != 0) {
      return Error::Child(
          0, "the print spooler of " + name_ + " failed (exit code " + std::to_string(code) + ")");
    }
  }
  if (closeError != 0) return Error::File(closeError, name_ + ": " + Reason(closeError));
  return Ok{};
}

}  // namespace talvo::printing
