// Cost of the whole fields: a packet of today's shape (mkpacket --modern: long names and
// subjects, a HEADERS.DAT section per message, kludge lines in a quarter of the texts),
// imported into a new compressed base and read with "q" (the staging base built), against
// the same packet without its HEADERS.DAT. Each variant runs in a child process of its
// own, in turns, so that both meet the same load and the same file cache.
//
//   whole_fields_bench [--size=100000] [--rounds=3] [--dir=scratch directory] [--q-only]
//
// --q-only leaves the imports out, for a profile of "q" alone.
//
// Figures: per variant the median import and "q" time of the rounds ("q" with its processor
// time, both threads of the build counted), and the ratios of the medians of the packet
// with HEADERS.DAT over the packet without it (at most 1.20 is the aim).
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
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
#include "import/staging.h"
#include "packet_generator/packet_writer.h"
#include "platform/headless.h"
#include "platform/music.h"
#include "platform/table_store.h"

namespace {

using namespace talvo;
namespace fs = std::filesystem;
using bench::Clock;
using bench::ProgramDir;
using bench::Seconds;

struct Options {
  long size = 100000;
  int rounds = 3;
  std::string dir;
  bool qOnly = false;
};

// The parts of the program an import and a staging build reach, over a base in dir whose
// work directory holds the packet.
struct Program : bench::ProgramParts<platform::HeadlessConsole> {
  Program(const std::string& dir, const std::string& workDir, const std::string& homeDir) {
    Place(dir, homeDir);
    settings.WorkDir = workDir;
  }

  bool OpenNewBase() {
    if (!CreateBaseTables(core::TextForm::Compressed)) return false;
    auto conf = messageBase.tables->OpenTable(base::kConfHdr);
    if (!conf.ok()) return false;
    messageBase.confHdr = std::move(*conf);
    return true;
  }

  base::BaseContext ctx = BaseOf();
};

struct Timing {
  double import = 0;
  double staging = 0;
  double stagingCpu = 0;  // processor time of the staging build, steadier on a busy machine
};

// One round of one variant, in a child process: the import into a new base, then "q" over
// the same work directory with another new base. The times go back through a pipe.
int RunVariant(const std::string& workDir, const std::string& dir, bool qOnly, int out) {
  Timing timing;
  if (!qOnly) {
    Program program(dir + "imp/", workDir, ProgramDir() + "/home/");
    if (!program.OpenNewBase()) return 1;
    const auto start = Clock::now();
    auto imported = import::ImportPacket(program.ctx, workDir + "MESSAGES.DAT", {});
    timing.import = Seconds(start);
    if (!imported.ok()) {
      std::fprintf(stderr, "import: %s\n", imported.error().message.c_str());
      return 1;
    }
    program.messageBase.Close();
  }
  {
    Program program(dir + "stg/", workDir, ProgramDir() + "/home/");
    if (!program.OpenNewBase()) return 1;
    const auto start = Clock::now();
    const double cpuStart = bench::CpuSeconds();
    auto staged = import::BuildStagingBase(program.ctx);
    timing.staging = Seconds(start);
    timing.stagingCpu = bench::CpuSeconds() - cpuStart;
    if (!staged.ok()) {
      std::fprintf(stderr, "q: %s\n", staged.error().message.c_str());
      return 1;
    }
    program.messageBase.Close();
    import::RemoveStagingBase(import::StagingBasePath(program.settings));
  }
  fs::remove_all(dir);
  return ::write(out, &timing, sizeof timing) == sizeof timing ? 0 : 1;
}

// The timings of every round of one variant.
struct Timings {
  std::vector<double> import;
  std::vector<double> staging;
  std::vector<double> stagingCpu;
};

double Median(std::vector<double> samples) {
  std::sort(samples.begin(), samples.end());
  return samples.empty() ? 0 : samples[samples.size() / 2];
}

bool Run(const std::string& workDir, const std::string& dir, bool qOnly, Timings& rounds) {
  int pipeEnds[2];
  if (::pipe(pipeEnds) != 0) return false;
  std::fflush(stdout);
  const pid_t pid = ::fork();
  if (pid == 0) {
    ::close(pipeEnds[0]);
    ::_exit(RunVariant(workDir, dir, qOnly, pipeEnds[1]));
  }
  ::close(pipeEnds[1]);
  Timing timing;
  const bool read = ::read(pipeEnds[0], &timing, sizeof timing) == sizeof timing;
  ::close(pipeEnds[0]);
  int status = 0;
  if (pid < 0 || ::waitpid(pid, &status, 0) != pid || !WIFEXITED(status) ||
      WEXITSTATUS(status) != 0 || !read) {
    return false;
  }
  rounds.import.push_back(timing.import);
  rounds.staging.push_back(timing.staging);
  rounds.stagingCpu.push_back(timing.stagingCpu);
  return true;
}

Options ParseOptions(int argc, char** argv) {
  Options options;
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    if (arg.rfind("--size=", 0) == 0) {
      options.size = std::atol(arg.substr(7).c_str());
    } else if (arg.rfind("--rounds=", 0) == 0) {
      options.rounds = std::max(1, std::atoi(arg.substr(9).c_str()));
    } else if (arg.rfind("--dir=", 0) == 0) {
      options.dir = arg.substr(6);
    } else if (arg == "--q-only") {
      options.qOnly = true;
    }
  }
  if (options.dir.empty()) {
    options.dir =
        (fs::temp_directory_path() / ("whole_fields_bench_" + std::to_string(::getpid()))).string();
  }
  if (options.dir.back() != '/') options.dir += '/';
  return options;
}

}  // namespace

int main(int argc, char** argv) {
  const Options options = ParseOptions(argc, argv);
  const std::string withHeaders = options.dir + "with/";
  const std::string without = options.dir + "without/";
  import::PacketOptions packet;
  packet.modernShape = true;
  packet.conferences = 20;
  packet.messagesPerConference = options.size / packet.conferences;
  packet.minTextBlocks = 1;
  packet.maxTextBlocks = 5;
  packet.toUserPercent = 5;
  packet.seed = 7;
  for (const std::string& dir : {withHeaders, without}) {
    auto summary = import::WritePacket(packet, dir);
    if (!summary.ok()) {
      std::fprintf(stderr, "packet: %s\n", summary.error().message.c_str());
      return 1;
    }
  }
  fs::remove(without + "HEADERS.DAT");

  Timings with;
  Timings bare;
  for (int round = 0; round < options.rounds; ++round) {
    if (!Run(withHeaders, options.dir + "base/", options.qOnly, with) ||
        !Run(without, options.dir + "base/", options.qOnly, bare)) {
      std::fprintf(stderr, "a round failed\n");
      return 1;
    }
  }
  const auto headersMb = static_cast<double>(fs::file_size(withHeaders + "HEADERS.DAT")) / 1e6;
  const Timing medianWith{Median(with.import), Median(with.staging), Median(with.stagingCpu)};
  const Timing medianWithout{Median(bare.import), Median(bare.staging), Median(bare.stagingCpu)};
  std::printf(
      "%ld messages of today's shape (HEADERS.DAT %.1f MB), medians of %d rounds\n"
      "  with HEADERS.DAT      import %7.2fs   q %7.2fs (processor %5.2fs)\n"
      "  without HEADERS.DAT   import %7.2fs   q %7.2fs (processor %5.2fs)\n"
      "  ratio with/without    import %7.2f    q %7.2f  (processor %5.2f)  (aim: at most 1.20)\n",
      options.size, headersMb, options.rounds, medianWith.import, medianWith.staging,
      medianWith.stagingCpu, medianWithout.import, medianWithout.staging, medianWithout.stagingCpu,
      medianWith.import / medianWithout.import, medianWith.staging / medianWithout.staging,
      medianWith.stagingCpu / medianWithout.stagingCpu);
  std::error_code ignored;
  fs::remove_all(options.dir, ignored);
  return 0;
}
