// Cost of importing a download packet: generated ZIP packets of 10k, 100k and 1M messages
// (a few text blocks each) are unpacked with the shipped pkunzip and imported into a new
// compressed base, then imported again (every message a duplicate). Each size runs in a
// child process of its own, so the peak memory reported is that size's alone.
//
//   import_bench [--sizes=10000,100000,1000000] [--dir=scratch directory]
//                [--pkunzip=path of the helper program] [--every=records between checkpoints]
//                [--bytes=bytes written between checkpoints]
//
// Figures per size: messages and packet megabytes per second of the import, the peak
// resident memory, the import time over the time pkunzip alone takes to unpack the same
// packet, and the same for the re-import.
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "base/message_base.h"
#include "base/open_base.h"
#include "base/schema.h"
#include "bench_support.h"
#include "config/settings.h"
#include "core/run_state.h"
#include "core/strings_file.h"
#include "core/ui.h"
#include "core/wall_clock.h"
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
using bench::PeakKilobytes;
using bench::ProgramDir;
using bench::RunProgram;
using bench::Seconds;

struct Options {
  std::vector<long> sizes = {10000, 100000, 1000000};
  std::string dir;
  std::string pkunzip;
  std::int64_t every = 0;
  std::int64_t bytes = talvo::import::kDefaultCheckpointBytes;
};

// The parts of the program an import reaches, over a base in dir.
struct Program : bench::ProgramParts<platform::HeadlessConsole> {
  explicit Program(const std::string& dir, const std::string& homeDir) { Place(dir, homeDir); }

  bool CreateBase() {
    if (!base::CreateBaseFiles(base::FilesOf(settings), core::TextForm::Compressed).ok()) {
      return false;
    }
    auto tables = platform::TablesFile::Open(base::FilesOf(settings).tables, base::BaseSchema());
    if (!tables.ok()) return false;
    messageBase.tables = std::move(*tables);
    return NameTheUser();
  }

  base::BaseContext ctx = BaseOf();
};

// One size, in the child process: generate, pack, unpack, import, import again.
int RunSize(long messages, const Options& options) {
  const std::string dir = options.dir + "size" + std::to_string(messages) + "/";
  fs::remove_all(dir);
  const std::string genDir = dir + "gen/";

  import::PacketOptions packet;
  packet.conferences = 20;
  packet.messagesPerConference = messages / packet.conferences;
  packet.minTextBlocks = 1;
  packet.maxTextBlocks = 5;
  packet.toUserPercent = 5;
  packet.seed = 7;
  auto summary = import::WritePacket(packet, genDir);
  if (!summary.ok()) {
    std::fprintf(stderr, "packet: %s\n", summary.error().message.c_str());
    return 1;
  }
  auto zipped = import::ZipPacket(genDir, packet.boardId);
  if (!zipped.ok()) {
    std::fprintf(stderr, "zip: %s\n", zipped.error().message.c_str());
    return 1;
  }
  fs::remove(genDir + "MESSAGES.DAT");
  const auto packetBytes = fs::file_size(*zipped);

  Program program(dir, ProgramDir() + "/home/");
  fs::create_directories(program.settings.WorkDir);
  auto unzipStart = Clock::now();
  if (!RunProgram({options.pkunzip, "-o", *zipped, "messages.dat", "control.dat",
                   program.settings.WorkDir})) {
    std::fprintf(stderr, "%s failed\n", options.pkunzip.c_str());
    return 1;
  }
  const double unzipSeconds = Seconds(unzipStart);
  if (!program.CreateBase()) {
    std::fprintf(stderr, "cannot create the base\n");
    return 1;
  }
  const std::string messagesPath = program.settings.WorkDir + "MESSAGES.DAT";
  const double megabytes = static_cast<double>(fs::file_size(messagesPath)) / 1e6;
  const long peakBefore = PeakKilobytes();

  const double cpuStart = CpuSeconds();
  auto importStart = Clock::now();
  import::ImportOptions importOptions;
  importOptions.checkpointEvery = options.every;
  importOptions.checkpointBytes = options.bytes;
  auto first = import::ImportPacket(program.ctx, messagesPath, importOptions);
  const double importSeconds = Seconds(importStart);
  const double importCpu = CpuSeconds() - cpuStart;
  if (!first.ok()) {
    std::fprintf(stderr, "import: %s\n", first.error().message.c_str());
    return 1;
  }
  auto againStart = Clock::now();
  auto again = import::ImportPacket(program.ctx, messagesPath, importOptions);
  const double againSeconds = Seconds(againStart);
  if (!again.ok() || again->written != 0) {
    std::fprintf(stderr, "re-import failed\n");
    return 1;
  }
  const long peak = PeakKilobytes();

  std::printf(
      "%8ld msgs  %6.1f MB (zip %6.1f MB)  unzip %6.2fs\n"
      "          import  %7.2fs %9.0f msg/s %6.1f MB/s  ratio to unzip %5.2f  written %lld"
      "  (processor %.2fs)\n"
      "          again   %7.2fs %9.0f msg/s %6.1f MB/s  ratio to unzip %5.2f  duplicates %lld\n"
      "          peak memory %ld KB (before the imports %ld KB)\n",
      messages, megabytes, static_cast<double>(packetBytes) / 1e6, unzipSeconds, importSeconds,
      static_cast<double>(first->read) / importSeconds, megabytes / importSeconds,
      importSeconds / unzipSeconds, static_cast<long long>(first->written), importCpu, againSeconds,
      static_cast<double>(again->read) / againSeconds, megabytes / againSeconds,
      againSeconds / unzipSeconds, static_cast<long long>(again->duplicates), peak, peakBefore);
  std::fflush(stdout);
  program.messageBase.Close();
  fs::remove_all(dir);
  return 0;
}

Options ParseOptions(int argc, char** argv) {
  Options options;
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    if (arg.rfind("--sizes=", 0) == 0) {
      options.sizes.clear();
      std::string list = arg.substr(8);
      std::size_t at = 0;
      while (at < list.size()) {
        const std::size_t comma = list.find(',', at);
        options.sizes.push_back(std::atol(list.substr(at, comma - at).c_str()));
        if (comma == std::string::npos) break;
        at = comma + 1;
      }
    } else if (arg.rfind("--dir=", 0) == 0) {
      options.dir = arg.substr(6);
    } else if (arg.rfind("--every=", 0) == 0) {
      options.every = std::atol(arg.substr(8).c_str());
    } else if (arg.rfind("--bytes=", 0) == 0) {
      options.bytes = std::atol(arg.substr(8).c_str());
    } else if (arg.rfind("--pkunzip=", 0) == 0) {
      options.pkunzip = arg.substr(10);
    }
  }
  if (options.dir.empty()) {
    options.dir =
        (fs::temp_directory_path() / ("import_bench_" + std::to_string(::getpid()))).string();
  }
  if (options.dir.back() != '/') options.dir += '/';
  if (options.pkunzip.empty()) options.pkunzip = ProgramDir() + "/home/pkunzip";
  return options;
}

}  // namespace

int main(int argc, char** argv) {
  const Options options = ParseOptions(argc, argv);
  fs::create_directories(options.dir);
  int failures = 0;
  for (long size : options.sizes) {
    std::fflush(stdout);
    const pid_t pid = ::fork();
    if (pid == 0) ::_exit(RunSize(size, options));
    int status = 0;
    if (pid < 0 || ::waitpid(pid, &status, 0) != pid || !WIFEXITED(status) ||
        WEXITSTATUS(status) != 0) {
      ++failures;
    }
  }
  std::error_code ignored;
  fs::remove_all(options.dir, ignored);
  return failures == 0 ? 0 : 1;
}
