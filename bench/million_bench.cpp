// Start-up, leaving, the daily pass and imports at a million messages. A compressed base of
// 1,000,000 messages in 100 conferences is built once by importing a generated packet and
// kept in a cache directory under a name made of the generator's parameters; every run
// works on a copy of it. Each figure comes from a child process of its own, so the peak
// memory printed beside it is that step's alone.
//
//   million_bench [--messages=1000000] [--sizes=100000,1000000] [--new=5000]
//                 [--dir=cache directory] [--pkunzip=path of the helper program]
//                 [--rows=start,leave,new,fresh] [--repeat=1]
//
// Figures, each with the reference it is held against:
//   start-up          opening the base and loading the conference list, as the program
//                     does before the main menu (the base was closed cleanly);
//   start-up, unclean the same after a run that ended without closing the base;
//   daily pass        leaving on the first run of a day (every message new and unread);
//   leaving, none     leaving when the daily pass already ran today, nothing read;
//   leaving, 100      the same after 100 new messages were read;
//   new into base     a packet of --new messages into the big base, start-up included;
//   fresh import      each of --sizes into an empty base;
// the imports beside the time pkunzip takes to unpack the same packet. --rows names the
// groups of figures measured (start-up; the daily pass and leaving; new into base; fresh
// imports), every group when it is left out; --repeat measures "new into base" so many
// times, each on a fresh copy of the base.
#include <fcntl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "base/day_number.h"
#include "base/maintenance.h"
#include "base/message_base.h"
#include "base/open_base.h"
#include "base/schema.h"
#include "bench_support.h"
#include "config/settings.h"
#include "core/run_state.h"
#include "core/strings_file.h"
#include "core/ui.h"
#include "core/wall_clock.h"
#include "import/conferences.h"
#include "import/import_packet.h"
#include "packet_generator/packet_writer.h"
#include "platform/headless.h"
#include "platform/music.h"
#include "platform/table_store.h"

namespace {

using namespace talvo;
namespace fs = std::filesystem;
using bench::Clock;
using bench::CpuSeconds;
using bench::ProgramDir;
using bench::RunProgram;
using bench::Seconds;

constexpr int kConferences = 100;
constexpr int kMinBlocks = 1;
constexpr int kMaxBlocks = 5;
constexpr int kToUserPercent = 5;
constexpr std::uint64_t kSeed = 7;
constexpr int kMessagesRead = 100;

// A step's time on the clock and in the processor; the machine is shared, so the second
// says more about the program when the first is long. A negative wall time: it failed.
struct Timing {
  double wall = -1;
  double cpu = 0;
};

class Stopwatch {
 public:
  Timing Stop() const { return {Seconds(wall_), CpuSeconds() - cpu_}; }

 private:
  Clock::time_point wall_ = Clock::now();
  double cpu_ = CpuSeconds();
};

struct Options {
  std::int64_t messages = 1000000;
  std::vector<std::int64_t> sizes = {100000, 1000000};
  std::int64_t fresh = 5000;
  std::string dir;
  std::string pkunzip;
  std::vector<std::string> rows = {"start", "leave", "new", "fresh"};
  int repeat = 1;

  bool Measures(const std::string& row) const {
    return std::find(rows.begin(), rows.end(), row) != rows.end();
  }
};

// A figure measured in a child, with the child's peak memory.
struct Figure {
  Timing timing;
  long peakKilobytes = 0;
};

// Runs step in a child process; the child writes its timing into a pipe, the parent reads
// it and the child's peak memory.
Figure InChild(const std::function<Timing()>& step) {
  int fds[2];
  if (::pipe(fds) != 0) return {};
  std::fflush(stdout);
  const pid_t pid = ::fork();
  if (pid < 0) return {};
  if (pid == 0) {
    ::close(fds[0]);
    const Timing timing = step();
    const ssize_t wrote = ::write(fds[1], &timing, sizeof timing);
    ::_exit(wrote == sizeof timing ? 0 : 1);
  }
  ::close(fds[1]);
  Figure figure;
  Timing timing;
  if (::read(fds[0], &timing, sizeof timing) == sizeof timing) figure.timing = timing;
  ::close(fds[0]);
  int status = 0;
  rusage usage{};
  if (::wait4(pid, &status, 0, &usage) != pid || !WIFEXITED(status) || WEXITSTATUS(status) != 0) {
    figure.timing = Timing{};
  }
  figure.peakKilobytes = usage.ru_maxrss;
  return figure;
}

// The parts of the program that start-up, leaving and the imports reach, over a base in
// dir (base files in dir + "base/", the unpacked packet in dir + "work/").
struct Program : bench::ProgramParts<platform::HeadlessConsole> {
  explicit Program(const std::string& dir) {
    Place(dir, ProgramDir() + "/home/");
    run.BatchMode = true;
  }

  // A new, empty base with the user's name, as the first start and the control file
  // leave it.
  bool CreateBase() {
    if (!base::CreateBaseFiles(base::FilesOf(settings), core::TextForm::Compressed).ok()) {
      return false;
    }
    return Open() && NameTheUser();
  }

  // What the program does before the main menu: the base opened, the conference list read.
  bool Open() {
    base::OpenBase(ctx);
    if (run.BaseFailed || !messageBase.IsOpen()) return false;
    import::LoadConferenceList(
        ctx, conferences,
        import::ListRequest{import::ReadingSource::Base, import::UsedOnly::No, {}});
    return true;
  }

  base::BaseContext ctx = BaseOf();
  import::ConferenceList conferences;
};

// The cache's name for a packet or base of the generator with these parameters.
std::string Key(std::int64_t messages, std::int32_t firstNumber) {
  return std::to_string(messages) + "_c" + std::to_string(kConferences) + "_b" +
         std::to_string(kMinBlocks) + "-" + std::to_string(kMaxBlocks) + "_u" +
         std::to_string(kToUserPercent) + "_s" + std::to_string(kSeed) + "_n" +
         std::to_string(firstNumber);
}

// The zipped packet of the generator's messages, made once and kept in the cache.
std::string CachedPacket(const Options& options, std::int64_t messages, std::int32_t firstNumber) {
  const std::string zip = options.dir + "packet_" + Key(messages, firstNumber) + ".zip";
  if (fs::exists(zip)) return zip;
  const std::string genDir = options.dir + "gen/";
  fs::remove_all(genDir);
  import::PacketOptions packet;
  packet.conferences = kConferences;
  packet.messagesPerConference = messages / kConferences;
  packet.firstNumber = firstNumber;
  packet.minTextBlocks = kMinBlocks;
  packet.maxTextBlocks = kMaxBlocks;
  packet.toUserPercent = kToUserPercent;
  packet.seed = kSeed + static_cast<std::uint64_t>(firstNumber);
  auto summary = import::WritePacket(packet, genDir);
  if (!summary.ok()) {
    std::fprintf(stderr, "packet: %s\n", summary.error().message.c_str());
    return "";
  }
  auto zipped = import::ZipPacket(genDir, packet.boardId);
  if (!zipped.ok()) {
    std::fprintf(stderr, "zip: %s\n", zipped.error().message.c_str());
    return "";
  }
  fs::rename(*zipped, zip);
  fs::remove_all(genDir);
  return zip;
}

// Unpacks the packet into the work directory of dir with pkunzip; its time in seconds (on
// the clock and in the processor).
Timing Unpack(const Options& options, const std::string& zip, const std::string& dir) {
  std::fflush(stdout);  // the helper's child would write what is buffered again
  fs::create_directories(dir + "work/");
  const auto start = Clock::now();
  Timing timing;
  if (!RunProgram({options.pkunzip, "-o", zip, "messages.dat", "control.dat", dir + "work/"},
                  &timing.cpu)) {
    return {};
  }
  timing.wall = Seconds(start);
  return timing;
}

// Imports the unpacked packet of dir into the open base.
bool Import(Program& program) {
  auto result = import::ImportPacket(program.ctx, program.settings.WorkDir + "MESSAGES.DAT", {});
  if (!result.ok()) {
    std::fprintf(stderr, "import: %s\n", result.error().message.c_str());
    return false;
  }
  return true;
}

// The big base, imported once into the cache. A marker file says it was finished.
std::string CachedBase(const Options& options) {
  const std::string dir = options.dir + "base_" + Key(options.messages, 1) + "/";
  if (fs::exists(dir + "complete")) return dir;
  const std::string zip = CachedPacket(options, options.messages, 1);
  if (zip.empty()) return "";
  fs::remove_all(dir);
  std::printf("building the %lld-message base in %s\n", static_cast<long long>(options.messages),
              dir.c_str());
  const Figure built = InChild([&] {
    if (Unpack(options, zip, dir).wall < 0) return Timing{};
    Program program(dir);
    const Stopwatch start;
    if (!program.CreateBase() || !Import(program)) return Timing{};
    program.messageBase.Close();
    return start.Stop();
  });
  if (built.timing.wall < 0) return "";
  fs::remove_all(dir + "work/");
  std::FILE* marker = std::fopen((dir + "complete").c_str(), "w");
  if (marker != nullptr) std::fclose(marker);
  return dir;
}

// Opens and closes the cached base once, so that a base an older build made gets what
// the opening adds (its indexes) before the copies are timed; the first time, this is the
// cost of opening a base made before them.
bool BringUpToDate(const std::string& dir) {
  const Figure opened = InChild([&] {
    Program program(dir);
    const Stopwatch start;
    if (!program.Open()) return Timing{};
    program.messageBase.Close();
    return start.Stop();
  });
  if (opened.timing.wall < 0) return false;
  std::printf("  %-34s %8.3f s\n", "opening the cached base", opened.timing.wall);
  return true;
}

// The copy is synced before anything is timed: otherwise the first sync of a timed step
// would write the whole copy out, as no user's base that has sat on the disk makes it do.
void CopyBase(const std::string& from, const std::string& to) {
  fs::remove_all(to);
  fs::create_directories(to);
  fs::copy(from + "base/", to + "base/", fs::copy_options::recursive);
  for (const auto& entry : fs::directory_iterator(to + "base/")) {
    const int fd = ::open(entry.path().c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) continue;
    (void)::fsync(fd);
    ::close(fd);
  }
}

void Print(const char* what, const Figure& figure, const std::string& reference) {
  if (figure.timing.wall < 0) {
    std::printf("  %-34s FAILED\n", what);
    return;
  }
  std::printf("  %-34s %8.3f s (processor %7.3f s)  peak %6.1f MB   %s\n", what, figure.timing.wall,
              figure.timing.cpu, static_cast<double>(figure.peakKilobytes) / 1024.0,
              reference.c_str());
  std::fflush(stdout);
}

// Marks count new messages read today, as the reader does, spread over the base.
bool ReadMessages(Program& program, int count) {
  auto today = base::TodayDayNumber(program.clock);
  if (!today) return false;
  auto cursor = program.messageBase.tables->OpenTable(base::kMainHdr, {"EXPDATE", "STATUS"});
  if (!cursor || !cursor->SetIndex(base::kMessIndex)) return false;
  for (int i = 0; i < count; ++i) {
    const std::int32_t conference = i % kConferences;
    const std::int32_t number = 1 + i * 37 % 1000;
    if (!cursor->SeekEq({conference, number}) || cursor->Eof()) return false;
    if (!cursor->Update(platform::Record{std::int32_t{*today}, std::string("N")})) return false;
  }
  return program.messageBase.tables->Checkpoint().ok();
}

// Leaving the program after reading count messages: the daily pass at the exit. The
// pass's checkpoints tell where its time went: the first pass and the conference walk
// end before the ageing counts its first message.
Timing Leave(const std::string& dir, int count) {
  Program program(dir);
  if (!program.Open() || !ReadMessages(program, count)) return {};
  const auto today = base::TodayDayNumber(program.clock);
  Timing beforeAgeing;
  base::MaintenanceOptions options;
  const Stopwatch start;
  options.afterCheckpoint = [&](const base::MaintenanceReport& report) {
    if (report.aged == 0) beforeAgeing = start.Stop();
  };
  const auto report = base::DailyMaintenance(program.ctx, *today, options);
  const Timing timing = start.Stop();
  if (report.dailyPartRan) {
    std::printf(
        "    (first pass and conference walk %.3f s, processor %.3f s;"
        " ageing %lld messages %.3f s, processor %.3f s)\n",
        beforeAgeing.wall, beforeAgeing.cpu, static_cast<long long>(report.aged),
        timing.wall - beforeAgeing.wall, timing.cpu - beforeAgeing.cpu);
    std::fflush(stdout);
  }
  return report.completed ? timing : Timing{};
}

int Run(const Options& options) {
  const std::string cached = CachedBase(options);
  if (cached.empty() || !BringUpToDate(cached)) return 1;
  const std::string work = options.dir + "work/";
  CopyBase(cached, work);
  std::printf("base of %lld messages in %d conferences (%s)\n",
              static_cast<long long>(options.messages), kConferences, cached.c_str());

  if (options.Measures("start")) {
    Print("start-up", InChild([&] {
            Program program(work);
            const Stopwatch start;
            return program.Open() ? start.Stop() : Timing{};
          }),
          "aim 0.150 s; before: 0.7 s");
    // A run that ends without closing the base leaves it to the next start to check.
    (void)InChild([&] {
      Program program(work);
      if (!program.Open()) return Timing{};
      ::_exit(0);
    });
    Print("start-up after an unclean end", InChild([&] {
            Program program(work);
            const Stopwatch start;
            return program.Open() ? start.Stop() : Timing{};
          }),
          "the full check of the tables");
  }
  if (options.Measures("leave")) {
    Print("daily pass (first run of the day)", InChild([&] { return Leave(work, 0); }),
          "aim 3 s; before: 16 s, then 14.3 s");
    Print("leaving, nothing read", InChild([&] { return Leave(work, 0); }),
          "aim 0.150 s; before: 5.1 s");
    Print("leaving, 100 messages read", InChild([&] { return Leave(work, kMessagesRead); }),
          "aim 0.150 s");
  }
  if (options.Measures("new")) {
    const std::int32_t above = static_cast<std::int32_t>(options.messages / kConferences) + 1;
    const std::string newZip = CachedPacket(options, options.fresh, above);
    if (newZip.empty()) return 1;
    for (int round = 0; round < options.repeat; ++round) {
      if (round > 0) CopyBase(cached, work);
      const double newUnzip = Unpack(options, newZip, work).wall;
      const Figure added = InChild([&] {
        Program program(work);
        const Stopwatch start;
        if (!program.Open()) return Timing{};
        const Timing opened = start.Stop();
        if (!Import(program)) return Timing{};
        const Timing imported = start.Stop();
        program.messageBase.Close();
        const Timing closed = start.Stop();
        std::printf("    (opening %.3f s, import %.3f s, processor %.3f s; closing %.3f s)\n",
                    opened.wall, imported.wall - opened.wall, imported.cpu - opened.cpu,
                    closed.wall - imported.wall);
        std::fflush(stdout);
        return closed;
      });
      char newReference[160];
      std::snprintf(newReference, sizeof newReference, "aim 0.3 s; before: 0.99 s; pkunzip %.3f s",
                    newUnzip);
      Print(("new into base (" + std::to_string(options.fresh) + ")").c_str(), added, newReference);
    }
  }
  fs::remove_all(work);
  if (!options.Measures("fresh")) return 0;
  for (const std::int64_t size : options.sizes) {
    const std::string zip = CachedPacket(options, size, 1);
    if (zip.empty()) return 1;
    const std::string dir = options.dir + "fresh/";
    fs::remove_all(dir);
    const Timing unzip = Unpack(options, zip, dir);
    const Figure fresh = InChild([&] {
      Program program(dir);
      if (!program.CreateBase()) return Timing{};
      const Stopwatch start;
      if (!Import(program)) return Timing{};
      program.messageBase.Close();
      return start.Stop();
    });
    // On a machine others load, the processor times compare better than the clock's.
    char reference[200];
    std::snprintf(reference, sizeof reference,
                  "pkunzip %.3f s (processor %.3f s), ratio %.2f, processor %.2f (aim 3)",
                  unzip.wall, unzip.cpu, fresh.timing.wall / unzip.wall,
                  fresh.timing.cpu / unzip.cpu);
    Print(("fresh import (" + std::to_string(size) + ")").c_str(), fresh, reference);
    fs::remove_all(dir);
  }
  return 0;
}

std::vector<std::int64_t> Numbers(const std::string& list) {
  std::vector<std::int64_t> numbers;
  std::size_t at = 0;
  while (at < list.size()) {
    const std::size_t comma = list.find(',', at);
    numbers.push_back(std::atoll(list.substr(at, comma - at).c_str()));
    if (comma == std::string::npos) break;
    at = comma + 1;
  }
  return numbers;
}

Options ParseOptions(int argc, char** argv) {
  Options options;
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    if (arg.rfind("--messages=", 0) == 0) {
      options.messages = std::atoll(arg.substr(11).c_str());
    } else if (arg.rfind("--sizes=", 0) == 0) {
      options.sizes = Numbers(arg.substr(8));
    } else if (arg.rfind("--new=", 0) == 0) {
      options.fresh = std::atoll(arg.substr(6).c_str());
    } else if (arg.rfind("--dir=", 0) == 0) {
      options.dir = arg.substr(6);
    } else if (arg.rfind("--repeat=", 0) == 0) {
      options.repeat = std::max(1, std::atoi(arg.substr(9).c_str()));
    } else if (arg.rfind("--rows=", 0) == 0) {
      options.rows.clear();
      std::size_t at = 7;
      while (at <= arg.size()) {
        const std::size_t comma = std::min(arg.find(',', at), arg.size());
        options.rows.push_back(arg.substr(at, comma - at));
        at = comma + 1;
      }
    } else if (arg.rfind("--pkunzip=", 0) == 0) {
      options.pkunzip = arg.substr(10);
    }
  }
  if (options.dir.empty()) options.dir = (fs::temp_directory_path() / "million_bench").string();
  if (options.dir.back() != '/') options.dir += '/';
  if (options.pkunzip.empty()) options.pkunzip = ProgramDir() + "/home/pkunzip";
  return options;
}

}  // namespace

int main(int argc, char** argv) {
  const Options options = ParseOptions(argc, argv);
  fs::create_directories(options.dir);
  return Run(options);
}
