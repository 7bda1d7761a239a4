// The search over the whole base at a million messages. The compressed base of the speed
// benchmark (1,000,000 messages in 100 conferences, built once by importing a generated
// packet and kept in the cache directory under the same name million_bench gives it) is
// searched for a word of a subject and a word of a text, each with and without a match.
// Each search runs in a child process of its own, so the peak memory beside it is its own.
//
//   search_bench [--messages=1000000] [--dir=cache directory] [--pkunzip=path]
//                [--import] [--import-only] [--index-only] [--no-scan]
//                [--import-step=alone|indexed]
//
// Figures, each with the reference it is held against:
//   index built         the word index made from nothing for the whole base (what an old
//                       base's first search costs), and its size on disk;
//   the four searches   through the index and by a scan, aim 1 s each;
//   walks               the records walked without a test, alone and with their whole
//                       fields, which tells where a scan's time goes;
//   grep -c             the same texts, unpacked as the user reads them into one file,
//                       counted by grep for each word: the floor no search of them beats;
//   import              the fresh import of the million messages (with --import, or
//                       alone with --import-only): without the word index, followed by
//                       the catch-up that builds it; and keeping the index as it stores
//                       the messages, followed by the catch-up (nothing left to do) and
//                       the four searches on what it built. What the search costs at
//                       import is the second import against the first (aim: at most
//                       25 % more).
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include "base/message_base.h"
#include "base/open_base.h"
#include "base/schema.h"
#include "base/whole_fields.h"
#include "bench_support.h"
#include "config/settings.h"
#include "core/run_state.h"
#include "core/strings_file.h"
#include "core/text_services.h"
#include "core/ui.h"
#include "core/wall_clock.h"
#include "import/conferences.h"
#include "import/import_packet.h"
#include "import/message_text.h"
#include "packet_generator/packet_writer.h"
#include "platform/headless.h"
#include "platform/music.h"
#include "platform/table_store.h"
#include "reading/base_search.h"
#include "reading/search_index.h"

namespace {

using namespace talvo;
namespace fs = std::filesystem;
using bench::Clock;
using bench::CpuSeconds;
using bench::ProgramDir;
using bench::RunProgram;
using bench::Seconds;

// The generator's parameters of the speed benchmark, so that its cached base is found.
constexpr int kConferences = 100;
constexpr int kMinBlocks = 1;
constexpr int kMaxBlocks = 5;
constexpr int kToUserPercent = 5;
constexpr std::uint64_t kSeed = 7;

struct Timing {
  double wall = -1;
  double cpu = 0;
  std::int64_t found = 0;
  std::int64_t tested = 0;
};

struct Options {
  std::int64_t messages = 1000000;
  std::string dir;
  std::string pkunzip;
  bool import = false;
  bool importOnly = false;  // the import figures alone
  bool indexOnly = false;   // builds the index and stops (for a profiler)
  bool noScan = false;      // the searches through the index alone
  // One fresh import alone, without the index ("alone") or keeping it ("indexed"), for a
  // profiler.
  std::string importStep;
};

struct Figure {
  Timing timing;
  long peakKilobytes = 0;
};

// Runs step in a child process and reads back its timing and its peak memory.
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

// The parts of the program a search and an import reach, over a base in dir.
struct Program : bench::ProgramParts<platform::HeadlessConsole> {
  explicit Program(const std::string& dir) {
    Place(dir, ProgramDir() + "/home/");
    run.BatchMode = true;
  }

  bool CreateBase() {
    if (!base::CreateBaseFiles(base::FilesOf(settings), core::TextForm::Compressed).ok()) {
      return false;
    }
    return Open() && NameTheUser();
  }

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

std::string Key(std::int64_t messages) {
  return std::to_string(messages) + "_c" + std::to_string(kConferences) + "_b" +
         std::to_string(kMinBlocks) + "-" + std::to_string(kMaxBlocks) + "_u" +
         std::to_string(kToUserPercent) + "_s" + std::to_string(kSeed) + "_n1";
}

std::string CachedPacket(const Options& options) {
  const std::string zip = options.dir + "packet_" + Key(options.messages) + ".zip";
  if (fs::exists(zip)) return zip;
  const std::string genDir = options.dir + "gen/";
  fs::remove_all(genDir);
  import::PacketOptions packet;
  packet.conferences = kConferences;
  packet.messagesPerConference = options.messages / kConferences;
  packet.firstNumber = 1;
  packet.minTextBlocks = kMinBlocks;
  packet.maxTextBlocks = kMaxBlocks;
  packet.toUserPercent = kToUserPercent;
  packet.seed = kSeed + 1;
  auto summary = import::WritePacket(packet, genDir);
  if (!summary.ok()) return "";
  auto zipped = import::ZipPacket(genDir, packet.boardId);
  if (!zipped.ok()) return "";
  fs::rename(*zipped, zip);
  fs::remove_all(genDir);
  return zip;
}

bool Unpack(const Options& options, const std::string& zip, const std::string& dir) {
  fs::create_directories(dir + "work/");
  return RunProgram({options.pkunzip, "-o", zip, "messages.dat", "control.dat", dir + "work/"});
}

// A fresh import of the packet into an empty base in dir, keeping its word index or not;
// its timing.
Timing FreshImport(const std::string& dir, bool indexWords = true) {
  Program program(dir);
  if (!program.CreateBase()) return {};
  const Clock::time_point wall = Clock::now();
  const double cpu = CpuSeconds();
  import::ImportOptions options;
  options.indexWords = indexWords;
  auto result =
      import::ImportPacket(program.ctx, program.settings.WorkDir + "MESSAGES.DAT", options);
  if (!result.ok()) return {};
  program.messageBase.Close();
  return {Seconds(wall), CpuSeconds() - cpu, 0, 0};
}

// The big base, imported once into the cache (the speed benchmark's, when it made one).
std::string CachedBase(const Options& options) {
  const std::string dir = options.dir + "base_" + Key(options.messages) + "/";
  if (fs::exists(dir + "complete")) return dir;
  const std::string zip = CachedPacket(options);
  if (zip.empty()) return "";
  fs::remove_all(dir);
  std::printf("building the %lld-message base in %s\n", static_cast<long long>(options.messages),
              dir.c_str());
  std::fflush(stdout);
  if (!Unpack(options, zip, dir)) return "";
  if (InChild([&] { return FreshImport(dir); }).timing.wall < 0) return "";
  fs::remove_all(dir + "work/");
  std::FILE* marker = std::fopen((dir + "complete").c_str(), "w");
  if (marker != nullptr) std::fclose(marker);
  return dir;
}

// The word index of the base in dir brought in step (from nothing, when its file was
// removed); found holds its size on disk in bytes.
Timing CatchUp(const std::string& dir) {
  Program program(dir);
  if (!program.Open()) return {};
  const Clock::time_point wall = Clock::now();
  const double cpu = CpuSeconds();
  {
    auto index = reading::SearchIndex::Open(program.settings);
    if (!index) return {};
    auto done = index->CatchUp(*program.messageBase.tables, program.settings, {});
    if (!done || !*done) return {};
  }
  // Closed, so that its write-ahead log is folded into the file.
  const Timing timing{Seconds(wall), CpuSeconds() - cpu, 0, 0};
  std::int64_t size = 0;
  for (const char* suffix : {"", "-wal"}) {
    std::error_code ec;
    const auto bytes = fs::file_size(reading::SearchIndexPath(program.settings) + suffix, ec);
    if (!ec) size += static_cast<std::int64_t>(bytes);
  }
  return {timing.wall, timing.cpu, size, 0};
}

// One whole-base search of the base in dir.
Timing Search(const std::string& dir, const std::string& input, reading::SearchMethod method) {
  Program program(dir);
  if (!program.Open()) return {};
  reading::BaseSearchRequest request;
  request.terms = reading::ParseSearchTerms(input);
  request.method = method;
  const Clock::time_point wall = Clock::now();
  const double cpu = CpuSeconds();
  auto result = reading::SearchWholeBase(
      *program.messageBase.tables, program.settings, request,
      [](const reading::BaseSearchProgress&) { return reading::SearchGo::On; });
  if (!result.ok()) return {};
  return {Seconds(wall), CpuSeconds() - cpu, static_cast<std::int64_t>(result->hits.size()),
          result->tested};
}

// The walk a search makes without testing anything: the records alone, or with their whole
// fields looked up as well; what is left of a search's time goes to reading and matching
// the texts.
Timing Walk(const std::string& dir, bool wholeFields) {
  Program program(dir);
  if (!program.Open()) return {};
  const Clock::time_point wall = Clock::now();
  const double cpu = CpuSeconds();
  auto cursor =
      program.messageBase.tables->OpenTable(base::kMainHdr, base::MainHdrRecord::Columns());
  if (!cursor || !cursor->SetIndex(base::kMessIndex) || !cursor->MoveFirst()) return {};
  base::WholeFieldsTable whole(*program.messageBase.tables);
  std::int64_t walked = 0;
  while (!cursor->Eof()) {
    auto record = cursor->Retrieve();
    if (!record) return {};
    auto message = base::MainHdrRecord::FromRecord(*record);
    if (!message) return {};
    if (wholeFields && !whole.Lookup(*message)) return {};
    ++walked;
    if (!cursor->MoveNext()) return {};
  }
  return {Seconds(wall), CpuSeconds() - cpu, 0, walked};
}

// Every text of the base as the user reads it, one line of the file per text line.
bool UnpackTexts(const std::string& dir, const std::string& path) {
  Program program(dir);
  if (!program.Open()) return false;
  auto cursor = program.messageBase.tables->OpenTable(base::kMainHdr);
  if (!cursor || !cursor->SetIndex(base::kMessIndex) || !cursor->MoveFirst()) return false;
  std::optional<import::MessageTextFile> file;
  std::ofstream out(path, std::ios::binary);
  while (!cursor->Eof()) {
    auto record = cursor->Retrieve();
    if (!record) return false;
    auto message = base::MainHdrRecord::FromRecord(*record);
    if (!message) return false;
    if (!file) {
      auto opened =
          import::MessageTextFile::OpenFor(program.settings, import::ReadingSource::Base, *message);
      if (!opened) return false;
      file.emplace(std::move(*opened));
    }
    auto stored = file->ReadStored(file->SpanOf(*message), 32000);
    if (!stored) return false;
    std::string text = std::move(*stored);
    core::PrepareMessageText(text, file->form());
    std::replace(text.begin(), text.end(), base::kLineEnd, '\n');
    out << text << '\n';
    if (!cursor->MoveNext()) return false;
  }
  return static_cast<bool>(out);
}

void Print(const std::string& what, const Figure& figure, const std::string& reference) {
  if (figure.timing.wall < 0) {
    std::printf("  %-40s FAILED\n", what.c_str());
    return;
  }
  std::printf("  %-40s %8.3f s (processor %7.3f s)  peak %6.1f MB  %s\n", what.c_str(),
              figure.timing.wall, figure.timing.cpu,
              static_cast<double>(figure.peakKilobytes) / 1024.0, reference.c_str());
  std::fflush(stdout);
}

struct Case {
  std::string what;
  std::string input;
  std::string grepWord;
};

// The generator's subjects and texts are drawn from one list of forty words, so a single
// word of it is in most messages: the searches that find something take three of them in
// a row, which few messages hold. The words not found are in no message and sound like no
// name of the generator's (as a search compares names by sound).
std::vector<Case> Cases() {
  return {
      {"subject words, found", "weekend tonight zip", "weekend tonight zip"},
      {"subject word, not found", "xylophone", "xylophone"},
      {"text words, found", "carrier lost again", "carrier lost again"},
      {"text word, not found", "quagga", "quagga"},
  };
}

void Walks(const Options& options, const std::string& cached, const std::vector<Case>& cases);
int ImportFigures(const Options& options);

int ImportStep(const Options& options);

int Run(const Options& options) {
  if (!options.importStep.empty()) return ImportStep(options);
  if (options.importOnly) return ImportFigures(options);
  const std::string cached = CachedBase(options);
  if (cached.empty()) return 1;
  // Opened once, so that a base an older build made gets what the opening adds before the
  // searches are timed.
  if (InChild([&] {
        Program program(cached);
        if (!program.Open()) return Timing{};
        program.messageBase.Close();
        return Timing{0, 0, 0, 0};
      }).timing.wall < 0) {
    return 1;
  }
  std::printf("base of %lld messages in %d conferences (%s)\n",
              static_cast<long long>(options.messages), kConferences, cached.c_str());

  const std::vector<Case> cases = Cases();
  const std::string indexPath = cached + "base/BENCH.WRD";
  for (const char* suffix : {"", "-wal", "-shm"}) fs::remove(indexPath + suffix);
  const Figure built = InChild([&] { return CatchUp(cached); });
  char size[80];
  std::snprintf(size, sizeof size, "index %.1f MB on disk",
                static_cast<double>(built.timing.found) / (1024.0 * 1024.0));
  Print("index built from nothing", built, size);
  if (options.indexOnly) return 0;
  for (const auto& [method, label] : {std::pair(reading::SearchMethod::Index, "index"),
                                      std::pair(reading::SearchMethod::Scan, "scan")}) {
    const reading::SearchMethod how = method;
    for (const Case& c : cases) {
      const Figure figure = InChild([&] { return Search(cached, c.input, how); });
      char reference[160];
      std::snprintf(reference, sizeof reference, "%lld found of %lld tested; aim 1 s",
                    static_cast<long long>(figure.timing.found),
                    static_cast<long long>(figure.timing.tested));
      Print(std::string(label) + ": " + c.what + " (\"" + c.input + "\")", figure, reference);
    }
    if (options.noScan) break;
  }
  if (!options.noScan) Walks(options, cached, cases);
  if (options.import) return ImportFigures(options);
  return 0;
}

// The walks a scan makes and the grep floor.
void Walks(const Options& options, const std::string& cached, const std::vector<Case>& cases) {
  Print("walk: the records alone", InChild([&] { return Walk(cached, false); }), "");
  Print("walk: records and whole fields", InChild([&] { return Walk(cached, true); }), "");

  const std::string unpacked = options.dir + "search_texts.txt";
  if (UnpackTexts(cached, unpacked)) {
    std::printf("  texts unpacked as read: %.1f MB\n",
                static_cast<double>(fs::file_size(unpacked)) / (1024.0 * 1024.0));
    for (const Case& c : cases) {
      // The child that runs grep would write out what is still buffered here: flush it first.
      std::fflush(stdout);
      const Clock::time_point start = Clock::now();
      const bool ran = RunProgram({"/usr/bin/grep", "-c", "-i", "-F", c.grepWord, unpacked});
      // grep -c ends with 1 when it counted nothing; that is a run too.
      (void)ran;
      std::printf("  %-40s %8.3f s\n", ("grep -c \"" + c.grepWord + "\"").c_str(), Seconds(start));
    }
    fs::remove(unpacked);
  } else {
    std::printf("  unpacking the texts for grep FAILED\n");
  }
}

// The fresh import without the word index and followed by the catch-up that builds it,
// then keeping the index as it goes and followed by the catch-up and the searches.
int ImportFigures(const Options& options) {
  const std::string dir = options.dir + "search_fresh/";
  const std::string zip = CachedPacket(options);
  if (zip.empty()) return 1;
  const std::string count = std::to_string(options.messages);
  const auto indexSize = [](const Figure& figure) {
    char size[80];
    std::snprintf(size, sizeof size, "index %.1f MB on disk",
                  static_cast<double>(figure.timing.found) / (1024.0 * 1024.0));
    return std::string(size);
  };
  Figure alone;
  Figure builtAfter;
  {
    fs::remove_all(dir);
    if (!Unpack(options, zip, dir)) return 1;
    alone = InChild([&] { return FreshImport(dir, false); });
    Print("fresh import (" + count + ") without the index", alone, "");
    builtAfter = InChild([&] { return CatchUp(dir); });
    Print("  then the index's catch-up", builtAfter, indexSize(builtAfter));
  }
  fs::remove_all(dir);
  if (!Unpack(options, zip, dir)) return 1;
  const Figure indexed = InChild([&] { return FreshImport(dir, true); });
  Print("fresh import (" + count + ") with the index", indexed, "");
  const Figure after = InChild([&] { return CatchUp(dir); });
  Print("  then the index's catch-up", after, indexSize(after));
  for (const Case& c : Cases()) {
    const Figure figure =
        InChild([&] { return Search(dir, c.input, reading::SearchMethod::Index); });
    char reference[160];
    std::snprintf(reference, sizeof reference, "%lld found of %lld tested; aim 1 s",
                  static_cast<long long>(figure.timing.found),
                  static_cast<long long>(figure.timing.tested));
    Print("  index: " + c.what + " (\"" + c.input + "\")", figure, reference);
  }
  if (alone.timing.wall > 0 && indexed.timing.wall > 0 && builtAfter.timing.wall >= 0) {
    std::printf(
        "  import with the index: %+.1f %% wall, %+.1f %% processor; aim at most +25 %%\n"
        "  (import then catch-up: %+.1f %% wall, %+.1f %% processor)\n",
        100.0 * (indexed.timing.wall / alone.timing.wall - 1.0),
        100.0 * (indexed.timing.cpu / alone.timing.cpu - 1.0),
        100.0 * builtAfter.timing.wall / alone.timing.wall,
        100.0 * builtAfter.timing.cpu / alone.timing.cpu);
  }
  fs::remove_all(dir);
  return 0;
}

// One fresh import in the process itself, so that a profiler sees it whole.
int ImportStep(const Options& options) {
  const std::string dir = options.dir + "search_fresh/";
  const std::string zip = CachedPacket(options);
  if (zip.empty()) return 1;
  fs::remove_all(dir);
  if (!Unpack(options, zip, dir)) return 1;
  const bool indexed = options.importStep == "indexed";
  Figure figure;
  figure.timing = FreshImport(dir, indexed);
  rusage usage{};
  ::getrusage(RUSAGE_SELF, &usage);
  figure.peakKilobytes = usage.ru_maxrss;
  Print(std::string("fresh import ") + (indexed ? "with" : "without") + " the index", figure, "");
  fs::remove_all(dir);
  return figure.timing.wall < 0 ? 1 : 0;
}

Options ParseOptions(int argc, char** argv) {
  Options options;
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    if (arg.rfind("--messages=", 0) == 0) {
      options.messages = std::atoll(arg.substr(11).c_str());
    } else if (arg.rfind("--dir=", 0) == 0) {
      options.dir = arg.substr(6);
    } else if (arg.rfind("--pkunzip=", 0) == 0) {
      options.pkunzip = arg.substr(10);
    } else if (arg == "--import") {
      options.import = true;
    } else if (arg == "--import-only") {
      options.importOnly = true;
    } else if (arg == "--index-only") {
      options.indexOnly = true;
    } else if (arg.rfind("--import-step=", 0) == 0) {
      options.importStep = arg.substr(14);
    } else if (arg == "--no-scan") {
      options.noScan = true;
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
