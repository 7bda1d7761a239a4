// Starting child processes from an argument vector. No command text ever passes through a
// shell, so nothing inside an argument (file names, board names) can start a command.
#pragma once

#include <sys/types.h>

#include <csignal>
#include <functional>
#include <iosfwd>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/result.h"

namespace talvo::platform {

struct ChildSpec {
  std::string program;                   // the file to execute (a path)
  std::vector<std::string> args;         // the argument vector, args[0] included
  std::vector<std::string> environment;  // "NAME=value" entries
  std::string directory;                 // the child's working directory; empty: ours
  // Descriptors that become the child's standard input, output and error; -1 keeps ours.
  int stdinFd = -1;
  int stdoutFd = -1;
  int stderrFd = -1;
};

// Starts the child: signals back to their defaults and unblocked, descriptors above 2
// closed, the working directory set, then execve. The error (ErrorKind::Child) tells why
// the child could not be started (its code is the errno value); a child that started
// returns its pid.
Result<pid_t> StartChild(const ChildSpec& spec);

// Waits for a started child and returns its exit code, or 128 + the signal that ended it.
int WaitChild(pid_t pid);

// Starts the child and waits for it with interrupts ignored, as system() does: Ctrl+C at
// the terminal is meant for the child, not for us.
Result<int> RunChild(const ChildSpec& spec);

// Ignores SIGINT and SIGQUIT for its lifetime and then puts back what was there.
class InterruptsIgnored {
 public:
  InterruptsIgnored();
  ~InterruptsIgnored();
  InterruptsIgnored(const InterruptsIgnored&) = delete;
  InterruptsIgnored& operator=(const InterruptsIgnored&) = delete;

 private:
  struct sigaction savedInt_ {};
  struct sigaction savedQuit_ {};
};

// Our own environment as "NAME=value" entries.
std::vector<std::string> CurrentEnvironment();

// The value of NAME in an environment list, when it is there.
std::optional<std::string> EnvironmentValue(const std::vector<std::string>& environment,
                                            std::string_view name);

// Sets NAME in an environment list, replacing an earlier value.
void SetEnvironmentValue(std::vector<std::string>& environment, std::string_view name,
                         std::string_view value);

// The environment variable by which a batch run (/X) tells the programs it starts that
// nobody watches them: it holds "1" in their environment then. The shipped helper programs
// keep their progress lines to themselves and print only when they fail, since a cron
// job mails whatever its command printed.
inline constexpr std::string_view kBatchRunVariable = "TALVO_BATCH";

// Whether this process was started by a batch run (kBatchRunVariable is "1").
bool StartedByBatchRun();

// Runs the work of a helper program, which prints its progress to the stream it is given
// and returns the program's exit code: the progress goes to standard output, or, in a
// program started by a batch run, only when the work failed (a code other than 0).
int RunWithProgress(const std::function<int(std::ostream& progress)>& work);

// An executable found as named: a name holding "/" is taken as it stands, a bare name is
// searched in the directories of a PATH value.
std::optional<std::string> FindExecutable(std::string_view name, std::string_view pathValue);

}  // namespace talvo::platform
