// The tmux side of the end-to-end tests: helper programs run from argument vectors, and a
// tmux server of the test's own that holds the program's terminal.
#include "e2e/tmux_terminal.h"

#include <fcntl.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdlib>
#include <fstream>
#include <system_error>
#include <thread>

#include "platform/process.h"

namespace talvo::e2e {

namespace fs = std::filesystem;

namespace {

int NextNumber() {
  static std::atomic<int> number{0};
  return ++number;
}

// Our environment without what would point tmux at a server the test does not own.
std::vector<std::string> WithoutTmuxVariables(std::vector<std::string> environment) {
  std::erase_if(environment, [](const std::string& entry) {
    return entry.starts_with("TMUX=") || entry.starts_with("TMUX_PANE=");
  });
  return environment;
}

// The session that holds the program; the server holds nothing else.
constexpr std::string_view kSession = "talvo";

// Runs its arguments after the first as a command and writes the command's exit code to
// the file the first names.
constexpr std::string_view kRunScript = R"(status=$1; shift; "$@"; echo "$?" > "$status")";

// Text without the blank lines (and blanks) capture-pane and tmux's replies end in.
std::string WithoutTrailingBlanks(std::string text) {
  while (!text.empty() && (text.back() == '\n' || text.back() == ' ')) text.pop_back();
  return text;
}

}  // namespace

ScratchDir::ScratchDir(std::string_view prefix)
    : path_(fs::path(::testing::TempDir()) / (std::string(prefix) + std::to_string(::getpid()) +
                                              "-" + std::to_string(NextNumber()))) {
  fs::remove_all(path_);
  fs::create_directories(path_);
}

ScratchDir::~ScratchDir() {
  std::error_code ignored;
  fs::remove_all(path_, ignored);
}

ToolRun RunTool(const std::string& program, const std::vector<std::string>& args,
                const std::vector<std::string>& environment, const std::string& directory) {
  ToolRun run;
  int out[2];
  if (pipe2(out, O_CLOEXEC) != 0) {
    run.exitCode = 127;
    run.output = "no pipe for " + program;
    return run;
  }
  const int nothing = open("/dev/null", O_RDONLY | O_CLOEXEC);
  platform::ChildSpec spec;
  spec.program = program;
  spec.args = args;
  spec.environment = environment;
  spec.directory = directory;
  spec.stdinFd = nothing;
  spec.stdoutFd = out[1];
  spec.stderrFd = out[1];
  auto pid = platform::StartChild(spec);
  close(out[1]);
  if (nothing >= 0) close(nothing);
  if (!pid) {
    close(out[0]);
    run.exitCode = 127;
    run.output = pid.error().message;
    return run;
  }
  char buffer[4096];
  for (;;) {
    const ssize_t got = read(out[0], buffer, sizeof buffer);
    if (got < 0 && errno == EINTR) continue;
    if (got <= 0) break;
    run.output.append(buffer, static_cast<std::size_t>(got));
  }
  close(out[0]);
  run.exitCode = platform::WaitChild(*pid);
  return run;
}

std::optional<std::string> FindOnPath(std::string_view name) {
  const char* path = std::getenv("PATH");
  return platform::FindExecutable(name, path != nullptr ? path : "/usr/bin:/bin");
}

TmuxTerminal::TmuxTerminal(std::string tmux, const fs::path& dir)
    : tmux_(std::move(tmux)),
      socket_("talvo-e2e-" + std::to_string(::getpid()) + "-" + std::to_string(NextNumber())),
      config_((dir / "tmux.conf").string()),
      statusFile_((dir / "exit-status").string()) {
  // No status line: the window is the program's whole 80 x 25 screen. A pane whose program
  // ended stays, so that its last screen can still be read. The server ends itself a while
  // after the program ended, and in any case after a bound, so that a test killed half-way
  // leaves nothing running for long.
  std::ofstream(config_) << "set -g status off\n"
                            "set -g remain-on-exit on\n"
                            "set -g history-limit 2000\n"
                            // A program's write to the clipboard becomes a paste buffer,
                            // so that a test can see whether one came through.
                            "set -g set-clipboard on\n"
                            "set-hook -g pane-died \"run-shell -b -C -d 30 kill-server\"\n"
                            "run-shell -b -C -d 900 kill-server\n";
}

TmuxTerminal::~TmuxTerminal() {
  EndServer();
}

void TmuxTerminal::EndServer() {
  if (!started_) return;
  (void)Tmux({"kill-server"});
  // tmux leaves its socket file behind when the server is killed.
  if (!socketPath_.empty()) {
    std::error_code ignored;
    fs::remove(socketPath_, ignored);
  }
  started_ = false;
  socketPath_.clear();
}

ToolRun TmuxTerminal::Tmux(const std::vector<std::string>& commandArgs,
                           const std::vector<std::string>& environment) {
  std::vector<std::string> args = {tmux_, "-L", socket_, "-f", config_};
  args.insert(args.end(), commandArgs.begin(), commandArgs.end());
  return RunTool(
      tmux_, args,
      WithoutTmuxVariables(environment.empty() ? platform::CurrentEnvironment() : environment));
}

::testing::AssertionResult TmuxTerminal::Start(const std::string& program,
                                               const std::vector<std::string>& args,
                                               const std::vector<std::string>& environment) {
  // The server starts with this environment, and the program inherits it from there. A
  // command of more than one word is started by tmux with execvp, never through a shell
  // of tmux's. The program runs under a small fixed script that writes its exit code to
  // a file: tmux itself may miss the end of its child (its utmp helper briefly takes over
  // SIGCHLD as the pane closes), and then never learns the code. Program and arguments
  // reach the script as its positional parameters only.
  std::error_code ignored;
  fs::remove(statusFile_, ignored);
  std::vector<std::string> command = {"new-session", "-d", "-s", std::string(kSession), "-x", "80",
                                      "-y",          "25", "--"};
  command.insert(command.end(),
                 {"/bin/sh", "-c", std::string(kRunScript), "talvo-run", statusFile_, program});
  command.insert(command.end(), args.begin() + (args.empty() ? 0 : 1), args.end());
  // Every run gets a fresh server: the one of an earlier run still holds its dead pane.
  EndServer();
  started_ = true;
  const ToolRun run = Tmux(command, environment);
  if (run.exitCode != 0) {
    return ::testing::AssertionFailure()
           << "tmux new-session ended with " << run.exitCode << ": " << run.output;
  }
  const ToolRun socket = Tmux({"display-message", "-p", "#{socket_path}"});
  if (socket.exitCode == 0) socketPath_ = WithoutTrailingBlanks(socket.output);
  return ::testing::AssertionSuccess();
}

::testing::AssertionResult TmuxTerminal::Press(std::string_view key) {
  const ToolRun run = Tmux({"send-keys", "-t", std::string(kSession), std::string(key)});
  if (run.exitCode != 0) {
    return ::testing::AssertionFailure() << "tmux send-keys " << key << ": " << run.output;
  }
  return ::testing::AssertionSuccess();
}

::testing::AssertionResult TmuxTerminal::Type(std::string_view text) {
  const ToolRun run = Tmux({"send-keys", "-t", std::string(kSession), "-l", std::string(text)});
  if (run.exitCode != 0) {
    return ::testing::AssertionFailure() << "tmux send-keys -l " << text << ": " << run.output;
  }
  return ::testing::AssertionSuccess();
}

std::string TmuxTerminal::Screen() {
  const ToolRun run = Tmux({"capture-pane", "-p", "-t", std::string(kSession)});
  lastScreen_ =
      run.exitCode == 0 ? WithoutTrailingBlanks(run.output) : "(no screen: " + run.output + ")";
  return lastScreen_;
}

std::string TmuxTerminal::NormalScreen() {
  const ToolRun run = Tmux({"capture-pane", "-a", "-p", "-t", std::string(kSession)});
  return run.exitCode == 0 ? WithoutTrailingBlanks(run.output) : "(no screen: " + run.output + ")";
}

std::string TmuxTerminal::Title() {
  const ToolRun run = Tmux({"display-message", "-p", "-t", std::string(kSession), "#{pane_title}"});
  return WithoutTrailingBlanks(run.output);
}

std::string TmuxTerminal::PasteBuffers() {
  return WithoutTrailingBlanks(Tmux({"list-buffers"}).output);
}

::testing::AssertionResult TmuxTerminal::WaitUntil(
    const std::function<bool(const std::string&)>& shows, std::string_view what) {
  const auto deadline = std::chrono::steady_clock::now() + kWaitBound;
  for (;;) {
    // The screen and whether the program still runs, read in one go: a program that
    // ended will not show anything more, and waiting on would only waste the bound.
    const ToolRun run =
        Tmux({"capture-pane", "-p", "-t", std::string(kSession), ";", "display-message", "-p", "-t",
              std::string(kSession), "#{pane_dead}"});
    if (run.exitCode != 0) {
      lastScreen_ = "(no screen: " + run.output + ")";
      return ::testing::AssertionFailure() << "waiting for " << what << ": " << lastScreen_;
    }
    const std::string output = WithoutTrailingBlanks(run.output);
    const auto lastLine = output.rfind('\n');
    const bool ended = output.substr(lastLine == std::string::npos ? 0 : lastLine + 1) == "1";
    lastScreen_ =
        lastLine == std::string::npos ? "" : WithoutTrailingBlanks(output.substr(0, lastLine));
    if (shows(lastScreen_)) return ::testing::AssertionSuccess();
    if (ended) {
      return ::testing::AssertionFailure()
             << "the program ended while waiting for " << what << "; its last screen:\n"
             << lastScreen_;
    }
    if (std::chrono::steady_clock::now() >= deadline) {
      return ::testing::AssertionFailure()
             << "waited " << kWaitBound.count() << " s for " << what << "; the screen:\n"
             << lastScreen_;
    }
    std::this_thread::sleep_for(kPollEvery);
  }
}

::testing::AssertionResult TmuxTerminal::WaitFor(std::initializer_list<std::string_view> texts) {
  std::string what;
  for (std::string_view text : texts) {
    what += (what.empty() ? "\"" : ", \"") + std::string(text) + "\"";
  }
  const std::vector<std::string_view> wanted(texts);
  return WaitUntil(
      [&wanted](const std::string& screen) {
        for (std::string_view text : wanted) {
          if (screen.find(text) == std::string::npos) return false;
        }
        return true;
      },
      what);
}

::testing::AssertionResult TmuxTerminal::WaitForGone(
    std::string_view gone, std::initializer_list<std::string_view> texts) {
  std::string what = "\"" + std::string(gone) + "\" to go";
  for (std::string_view text : texts) what += ", \"" + std::string(text) + "\"";
  const std::vector<std::string_view> wanted(texts);
  return WaitUntil(
      [&](const std::string& screen) {
        if (screen.find(gone) != std::string::npos) return false;
        for (std::string_view text : wanted) {
          if (screen.find(text) == std::string::npos) return false;
        }
        return true;
      },
      what);
}

std::optional<int> TmuxTerminal::WaitForExit() {
  const auto deadline = std::chrono::steady_clock::now() + kWaitBound;
  for (;;) {
    // The script writes the code and a line end in one go; a file without the line end
    // is still being written.
    std::ifstream file(statusFile_);
    std::string code;
    if (file && std::getline(file, code) && !file.eof()) {
      (void)Screen();
      return std::atoi(code.c_str());
    }
    if (std::chrono::steady_clock::now() >= deadline) {
      (void)Screen();
      return std::nullopt;
    }
    std::this_thread::sleep_for(kPollEvery);
  }
}

}  // namespace talvo::e2e
