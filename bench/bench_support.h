// What the benchmarks share: the clocks and the peak memory of this process, where the
// program's own files are, starting a helper program, and for the screen benchmarks a
// console that times each scripted key and the parts of the program the reading screens
// reach. Header only: each benchmark is a program of its own.
#pragma once

#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <deque>
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "base/message_base.h"
#include "base/open_base.h"
#include "base/schema.h"
#include "config/settings.h"
#include "core/run_state.h"
#include "core/strings_file.h"
#include "core/ui.h"
#include "core/wall_clock.h"
#include "import/conferences.h"
#include "platform/console.h"
#include "platform/keys.h"
#include "platform/music.h"
#include "platform/table_store.h"
#include "reading/reading_context.h"

namespace talvo::bench {

using Clock = std::chrono::steady_clock;

inline double Seconds(Clock::time_point from) {
  return std::chrono::duration<double>(Clock::now() - from).count();
}

// Processor time of this process so far (user and system), in seconds.
inline double CpuSeconds() {
  rusage usage{};
  ::getrusage(RUSAGE_SELF, &usage);
  return static_cast<double>(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
         static_cast<double>(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
}

// The peak resident memory of this process so far.
inline long PeakKilobytes() {
  rusage usage{};
  ::getrusage(RUSAGE_SELF, &usage);
  return usage.ru_maxrss;
}

// The directory of the running benchmark, where the build puts the program's helpers.
inline std::string ProgramDir() {
  std::error_code ec;
  const std::filesystem::path self = std::filesystem::read_symlink("/proc/self/exe", ec);
  return ec ? std::string(".") : self.parent_path().string();
}

// Runs a program from an argument vector and waits for it; its output goes to /dev/null.
// With cpuSeconds, the processor time it took (user and system) is put there.
inline bool RunProgram(const std::vector<std::string>& args, double* cpuSeconds = nullptr) {
  const pid_t pid = ::fork();
  if (pid < 0) return false;
  if (pid == 0) {
    std::vector<char*> argv;
    for (const auto& a : args) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    if (std::FILE* null = std::freopen("/dev/null", "w", stdout)) (void)null;
    ::execv(argv[0], argv.data());
    ::_exit(127);
  }
  int status = 0;
  rusage usage{};
  if (::wait4(pid, &status, 0, &usage) != pid) return false;
  if (cpuSeconds != nullptr) {
    *cpuSeconds = static_cast<double>(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
                  static_cast<double>(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
  }
  return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

// One line of figures: how many samples, their median and the worst, in milliseconds.
inline void Report(const std::string& label, std::vector<double> samples) {
  if (samples.empty()) return;
  std::sort(samples.begin(), samples.end());
  std::printf("  %-34s %6zu keys  median %8.3f ms  worst %8.3f ms\n", label.c_str(), samples.size(),
              samples[samples.size() / 2], samples.back());
}

// A console whose keys come from a script of (key, label) pairs. The time from handing a
// labelled key out to the next key wait is that key's sample. Polls find no key, so the
// error tune's swallowing leaves the script alone.
class TimedConsole final : public platform::Console {
 public:
  void Push(std::string k, std::string label = "") {
    script_.emplace_back(std::move(k), std::move(label));
  }
  // Starts a sample that the next key wait ends.
  void Start(std::string label) {
    pending_ = std::move(label);
    since_ = Clock::now();
  }
  std::map<std::string, std::vector<double>>& samples() { return samples_; }

  std::string WaitKey() override { return Next(); }
  std::optional<std::string> PollKey() override { return std::nullopt; }
  std::optional<std::string> WaitKeyFor(std::chrono::milliseconds) override {
    if (script_.empty()) {
      Stop();
      return std::nullopt;
    }
    return Next();
  }
  void Refresh() override {}
  void Suspend() override {}
  void Resume() override {}
  void Bell() override {}
  bool HasTerminal() const override { return false; }

 private:
  void Stop() {
    if (!pending_.empty()) {
      samples_[pending_].push_back(
          std::chrono::duration<double, std::milli>(Clock::now() - since_).count());
    }
    pending_.clear();
  }
  std::string Next() {
    Stop();
    if (script_.empty()) return std::string(platform::key::Esc);
    auto [k, label] = std::move(script_.front());
    script_.pop_front();
    Start(std::move(label));
    return k;
  }

  std::deque<std::pair<std::string, std::string>> script_;
  std::string pending_;
  Clock::time_point since_;
  std::map<std::string, std::vector<double>> samples_;
};

// The conference records of a benchmark base: Personal Mail and Replies, then the board's
// conferences 1 to `conferences` with the counts given (by number), kept 30 days.
inline bool InsertConferences(platform::TablesFile& tables,
                              const std::vector<base::ConfHdrRecord>& counts, int conferences) {
  auto conf = tables.OpenTable(base::kConfHdr);
  if (!conf.ok()) return false;
  for (const auto& [number, name] :
       std::vector<std::pair<int, std::string>>{{base::kPersonalMailConference, "Personal Mail"},
                                                {base::kRepliesConference, "Replies"}}) {
    base::ConfHdrRecord c;
    c.RECTYPE = base::kKeptConference + base::kUsedOffset;
    c.CONFNO = static_cast<std::int16_t>(number);
    c.CONFNAME = name;
    if (!conf->Insert(c.ToRecord()).ok()) return false;
  }
  for (int number = 1; number <= conferences; ++number) {
    base::ConfHdrRecord c = counts[static_cast<std::size_t>(number)];
    c.RECTYPE = base::kBoardConference + base::kUsedOffset;
    c.CONFNO = static_cast<std::int16_t>(number);
    c.CONFNAME = "Conference " + std::to_string(number);
    c.DAYSTOEXPIRY = 30;
    if (!conf->Insert(c.ToRecord()).ok()) return false;
  }
  return true;
}

// The parts of the program a benchmark's work on a base reaches. Place names the base
// BENCH of the board TALVOBBS in dir + "base/" and the work directory dir + "work/",
// with the strings of homeDir read for the given command line; each benchmark's program
// adds the context its step takes.
template <typename ConsoleType>
struct ProgramParts {
  void Place(const std::string& dir, const std::string& homeDir,
             const std::string& commandLine = "") {
    (void)files.OpenStringsFile(commandLine, homeDir);
    run.CommandLine = commandLine;
    run.HomeDir = homeDir;
    settings.BaseDir = settings.TextDir = dir + "base/";
    settings.WorkDir = dir + "work/";
    settings.BaseName = "BENCH";
    settings.BoardName = "TALVOBBS";
    std::filesystem::create_directories(settings.BaseDir);
    std::filesystem::create_directories(settings.WorkDir);
  }

  // Makes the base's files, texts kept in the given form, and opens its tables as the
  // program does (the tables a newer program adds are added).
  bool CreateBaseTables(core::TextForm form) {
    if (!base::CreateBaseFiles(base::FilesOf(settings), form).ok()) return false;
    auto tables = base::OpenBaseTables(base::FilesOf(settings).tables, platform::OpenCheck::None);
    if (!tables.ok()) return false;
    messageBase.tables = std::move(*tables);
    return true;
  }

  base::BaseContext BaseOf() { return {ui, files, run, settings, messageBase, clock, {}, {}}; }

  // Gives the open base's master record the user's name, as the first start and the
  // control file leave it, and commits.
  bool NameTheUser() {
    auto master = messageBase.tables->OpenTable(base::kMasterRec);
    if (!master.ok() || !master->MoveFirst().ok()) return false;
    auto record = base::MasterRecord::FromRecord(*master->Retrieve());
    if (!record.ok()) return false;
    record->USERNAME = "John Doe";
    if (!master->Update(record->ToRecord()).ok()) return false;
    messageBase.master = *record;
    return messageBase.tables->Checkpoint().ok();
  }

  ConsoleType console;
  platform::TunePlayer tunes{console, platform::SoundMode::Silent};
  core::CoreFiles files{console.screen()};
  core::Ui ui{console,
              tunes,
              files.strings(),
              core::Palette::Colour(),
              core::DialogState{},
              core::HelpHandler{}};
  core::RunState run;
  config::Settings settings;
  base::MessageBase messageBase;
  core::SystemWallClock clock;
};

// The parts of the program the list reaches, over a base in dir.
struct ReadingProgram : ProgramParts<TimedConsole> {
  explicit ReadingProgram(const std::string& dir, const std::string& homeDir) {
    Place(dir, homeDir);
  }

  import::ConferenceList conferences;
  reading::ReadingState reading;
  reading::ReadingHooks hooks;
  reading::ReadingContext ctx{{BaseOf(), conferences}, reading, hooks};
};

}  // namespace talvo::bench
