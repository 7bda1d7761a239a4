// Child processes started from an argument vector: fork, a clean child (default signals,
// no inherited descriptors), execve, and a wait that survives interrupted system calls.
#include "platform/process.h"

#include <fcntl.h>
#include <linux/close_range.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <iostream>
#include <sstream>

extern char** environ;

namespace talvo::platform {
namespace {

// Pointers into strings that outlive the fork, terminated by a null pointer: the child
// may not allocate, so everything execve needs is built before.
std::vector<char*> PointerVector(const std::vector<std::string>& texts) {
  std::vector<char*> out;
  out.reserve(texts.size() + 1);
  for (const std::string& text : texts) out.push_back(const_cast<char*>(text.c_str()));
  out.push_back(nullptr);
  return out;
}

// Makes fd the child's descriptor target. A descriptor already in place only loses its
// close-on-exec mark.
bool PutDescriptor(int fd, int target) {
  if (fd < 0) return true;
  if (fd == target) {
    const int flags = fcntl(fd, F_GETFD);
    return flags >= 0 && fcntl(fd, F_SETFD, flags & ~FD_CLOEXEC) == 0;
  }
  return dup2(fd, target) == target;
}

// Everything from here on runs in the forked child: async-signal-safe calls only.
[[noreturn]] void ExecChild(const ChildSpec& spec, char* const* argv, char* const* envp,
                            int errorPipe) {
  // Handlers installed by the parent mean nothing in the child, and the interrupts the
  // parent ignores while waiting must reach the child. A hangup ignored on purpose (nohup)
  // stays ignored.
  struct sigaction deflt {};
  deflt.sa_handler = SIG_DFL;
  sigemptyset(&deflt.sa_mask);
  for (int sig = 1; sig < NSIG; ++sig) {
    if (sig == SIGKILL || sig == SIGSTOP) continue;
    struct sigaction current {};
    if (sigaction(sig, nullptr, &current) != 0) continue;
    if (sig == SIGHUP && current.sa_handler == SIG_IGN) continue;
    sigaction(sig, &deflt, nullptr);
  }
  sigset_t none;
  sigemptyset(&none);
  sigprocmask(SIG_SETMASK, &none, nullptr);

  int err = 0;
  if (!PutDescriptor(spec.stdinFd, STDIN_FILENO) || !PutDescriptor(spec.stdoutFd, STDOUT_FILENO) ||
      !PutDescriptor(spec.stderrFd, STDERR_FILENO)) {
    err = errno;
  }
  // Every inherited descriptor above 2 closes at exec; the error pipe stays open until
  // then so a failed exec can still be reported through it.
  if (err == 0 && close_range(3, ~0U, CLOSE_RANGE_CLOEXEC) != 0) {
    const long limit = sysconf(_SC_OPEN_MAX);
    const int top = limit > 0 && limit < 65536 ? static_cast<int>(limit) : 65536;
    for (int fd = 3; fd < top; ++fd) fcntl(fd, F_SETFD, FD_CLOEXEC);
  }
  if (err == 0 && !spec.directory.empty() && chdir(spec.directory.c_str()) != 0) err = errno;
  if (err == 0) {
    execve(spec.program.c_str(), argv, envp);
    err = errno;
  }
  ssize_t ignored = write(errorPipe, &err, sizeof err);
  (void)ignored;
  _exit(127);
}

}  // namespace

Result<pid_t> StartChild(const ChildSpec& spec) {
  if (spec.args.empty()) return Error::Child(EINVAL, "No program to start");
  std::vector<char*> argv = PointerVector(spec.args);
  std::vector<char*> envp = PointerVector(spec.environment);

  int errorPipe[2];
  if (pipe2(errorPipe, O_CLOEXEC) != 0) {
    const int err = errno;
    return Error::Child(err,
                        std::string("Cannot start ") + spec.program + ": " + std::strerror(err));
  }
  // Output still buffered in our streams belongs before the child's.
  std::fflush(nullptr);
  const pid_t pid = fork();
  if (pid < 0) {
    const int err = errno;
    close(errorPipe[0]);
    close(errorPipe[1]);
    return Error::Child(err,
                        std::string("Cannot start ") + spec.program + ": " + std::strerror(err));
  }
  if (pid == 0) ExecChild(spec, argv.data(), envp.data(), errorPipe[1]);

  close(errorPipe[1]);
  int childErr = 0;
  ssize_t got;
  do {
    got = read(errorPipe[0], &childErr, sizeof childErr);
  } while (got < 0 && errno == EINTR);
  close(errorPipe[0]);
  if (got == static_cast<ssize_t>(sizeof childErr)) {
    WaitChild(pid);
    return Error::Child(childErr, "Cannot start " + spec.program + ": " + std::strerror(childErr));
  }
  return pid;
}

int WaitChild(pid_t pid) {
  int status = 0;
  while (waitpid(pid, &status, 0) < 0) {
    if (errno != EINTR) return 127;
  }
  if (WIFEXITED(status)) return WEXITSTATUS(status);
  if (WIFSIGNALED(status)) return 128 + WTERMSIG(status);
  return 127;
}

Result<int> RunChild(const ChildSpec& spec) {
  InterruptsIgnored quiet;
  auto pid = TALVO_TRY(StartChild(spec));
  return WaitChild(pid);
}

InterruptsIgnored::InterruptsIgnored() {
  struct sigaction ignore {};
  ignore.sa_handler = SIG_IGN;
  sigemptyset(&ignore.sa_mask);
  sigaction(SIGINT, &ignore, &savedInt_);
  sigaction(SIGQUIT, &ignore, &savedQuit_);
}

InterruptsIgnored::~InterruptsIgnored() {
  sigaction(SIGINT, &savedInt_, nullptr);
  sigaction(SIGQUIT, &savedQuit_, nullptr);
}

std::vector<std::string> CurrentEnvironment() {
  std::vector<std::string> out;
  for (char** entry = environ; entry != nullptr && *entry != nullptr; ++entry) {
    out.emplace_back(*entry);
  }
  return out;
}

bool StartedByBatchRun() {
  const char* value = std::getenv(std::string(kBatchRunVariable).c_str());
  return value != nullptr && std::string_view(value) == "1";
}

int RunWithProgress(const std::function<int(std::ostream& progress)>& work) {
  if (!StartedByBatchRun()) return work(std::cout);
  std::ostringstream progress;
  const int code = work(progress);
  if (code != 0) std::cout << progress.str() << std::flush;
  return code;
}

std::optional<std::string> EnvironmentValue(const std::vector<std::string>& environment,
                                            std::string_view name) {
  for (const std::string& entry : environment) {
    if (entry.size() > name.size() && entry[name.size()] == '=' &&
        std::string_view(entry).substr(0, name.size()) == name) {
      return entry.substr(name.size() + 1);
    }
  }
  return std::nullopt;
}

void SetEnvironmentValue(std::vector<std::string>& environment, std::string_view name,
                         std::string_view value) {
  std::string entry = std::string(name) + "=" + std::string(value);
  for (std::string& existing : environment) {
    if (existing.size() > name.size() && existing[name.size()] == '=' &&
        std::string_view(existing).substr(0, name.size()) == name) {
      existing = std::move(entry);
      return;
    }
  }
  environment.push_back(std::move(entry));
}

std::optional<std::string> FindExecutable(std::string_view name, std::string_view pathValue) {
  if (name.empty()) return std::nullopt;
  auto usable = [](const std::string& path) {
    struct stat info {};
    return stat(path.c_str(), &info) == 0 && S_ISREG(info.st_mode) &&
           access(path.c_str(), X_OK) == 0;
  };
  if (name.find('/') != std::string_view::npos) {
    std::string path(name);
    if (usable(path)) return path;
    return std::nullopt;
  }
  std::size_t start = 0;
  while (start <= pathValue.size()) {
    std::size_t colon = pathValue.find(':', start);
    if (colon == std::string_view::npos) colon = pathValue.size();
    std::string dir(pathValue.substr(start, colon - start));
    if (dir.empty()) dir = ".";
    std::string path = dir + "/" + std::string(name);
    if (usable(path)) return path;
    start = colon + 1;
  }
  return std::nullopt;
}

}  // namespace talvo::platform
