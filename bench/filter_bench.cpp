// Cost of the message list's filter on a large base: a base of N messages (1,000,000 unless
// an argument says otherwise) in 100 conferences, of which conference 1 holds 100,000 (a
// tenth of the base at most), a quarter of them with whole fields beside their records.
// The list of conference 1 is opened by subject in All mode and texts are typed into its
// filter one character at a time on a console that clocks every key.
//
//   filter_bench [messages] [--dir=cache directory] [--rounds=times each text is typed]
//
// Texts, each typed after "F":
//   match-rich   "author 1": the first characters match every message, the last ones a tenth;
//   no-match     "qxw": no message holds a q, so every character scans the conference to
//                find nothing;
//   whole only   "zeppelin": found only in the whole subjects beyond their 25th character,
//                in one message of a thousand.
// Figures per text: the median and worst time from a typed character to the first page
// drawn with its count, and the processor time per character (the typing's processor time
// less that of opening and leaving the list, over the characters typed); then the peak
// resident memory. The base is built once and kept in the cache directory
// (filter_bench_<messages>) for later runs.
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <utility>
#include <vector>

#include "base/message_base.h"
#include "base/open_base.h"
#include "base/schema.h"
#include "base/whole_fields.h"
#include "bench_support.h"
#include "import/conferences.h"
#include "platform/keys.h"
#include "platform/table_store.h"
#include "reading/message_list.h"
#include "reading/reading_context.h"

namespace {

using namespace talvo;
namespace fs = std::filesystem;
namespace key = platform::key;
using bench::Clock;
using bench::CpuSeconds;
using bench::PeakKilobytes;
using bench::ProgramDir;
using bench::Report;

constexpr int kConferences = 100;
constexpr std::int64_t kListedMost = 100000;
constexpr std::int64_t kPerCheckpoint = 50000;
constexpr const char* kTopics[] = {"modems", "printers", "weather", "the board", "lunch"};

struct Options {
  std::int64_t messages = 1000000;
  std::string dir;
  int rounds = 3;
};

using Program = bench::ReadingProgram;

bool Fill(platform::TablesFile& t, std::int64_t messages) {
  auto master = t.OpenTable(base::kMasterRec);
  if (!master.ok() || !master->MoveFirst().ok()) return false;
  auto record = base::MasterRecord::FromRecord(*master->Retrieve());
  if (!record.ok()) return false;
  record->USERNAME = "John Doe";
  record->NOCONFS = kConferences + 2;
  if (!master->Update(record->ToRecord()).ok()) return false;

  // The indexes are built once at the end, as an import of many messages builds them.
  if (!t.DropIndexes(base::kMainHdr, base::DroppableMainHdrIndexes()).ok()) return false;
  const std::int64_t listed = std::min(messages, kListedMost);
  std::vector<base::ConfHdrRecord> counts(kConferences + 1);
  auto main = t.OpenTable(base::kMainHdr);
  if (!main.ok()) return false;
  base::WholeFieldsTable whole(t, base::kWholeHdr, base::WholeFieldsTable::WriteMode::Append);
  for (std::int64_t i = 0; i < messages; ++i) {
    base::MainHdrRecord m;
    const bool first = i < listed;
    const int conf = first ? 1 : 2 + static_cast<int>(i % (kConferences - 1));
    const std::int64_t n = first ? i : i / (kConferences - 1);
    m.CNUM = static_cast<std::int16_t>(conf);
    m.MNUM = static_cast<std::int32_t>(n + 1);
    m.STATUS = 'O';
    m.EXPDATE = 12000;
    const std::string subject = "Subject " + std::to_string((n * 7919) % 100003) + " about " +
                                kTopics[n % std::size(kTopics)];
    m.MSUBJ = subject;
    m.MFROM = "Author " + std::to_string((n * 31) % 997);
    m.MTO = n % 10 == 0 ? "John Doe" : "All";
    if (!main->Insert(m.ToRecord()).ok()) return false;
    if (first && n % 4 == 0) {
      base::WholeFields fields;
      fields.subject = subject + ", and what the board said of it at length";
      if (n % 1000 == 0) fields.subject += " (a zeppelin)";
      if (!whole.Write(m.CNUM, m.MNUM, fields).ok()) return false;
    }
    ++counts[static_cast<std::size_t>(conf)].TOTALMSGS;
    if ((i + 1) % kPerCheckpoint == 0 && !t.Checkpoint().ok()) return false;
  }
  if (!t.AddIndexesIfMissing(base::MainHdrTable()).ok()) return false;
  if (!t.AddIndexesIfMissing(base::AddedBaseIndexes()).ok()) return false;
  if (!bench::InsertConferences(t, counts, kConferences)) return false;
  return t.Checkpoint().ok();
}

// Opens the kept base, building it first when there is none.
bool OpenBase(Program& p, std::int64_t messages) {
  const base::BaseFiles files = base::FilesOf(p.settings);
  if (!fs::exists(files.tables)) {
    std::printf("building the base of %lld messages once...\n", static_cast<long long>(messages));
    std::fflush(stdout);
    const auto start = Clock::now();
    if (!base::CreateBaseFiles(files, core::TextForm::Compressed).ok()) return false;
    auto tables = platform::TablesFile::Open(files.tables, base::BaseSchema());
    if (!tables.ok() || !Fill(*tables, messages) || !tables->Close().ok()) {
      fs::remove(files.tables);
      return false;
    }
    std::printf("built in %.1f s\n", bench::Seconds(start));
  }
  auto tables =
      platform::TablesFile::Open(files.tables, base::BaseSchema(), platform::OpenCheck::None);
  if (!tables.ok()) return false;
  p.messageBase.tables = std::move(*tables);
  auto master = p.messageBase.tables->OpenTable(base::kMasterRec);
  if (!master.ok() || !master->MoveFirst().ok()) return false;
  auto record = base::MasterRecord::FromRecord(*master->Retrieve());
  if (!record.ok()) return false;
  p.messageBase.master = *record;
  auto cursor = p.messageBase.tables->OpenTable(base::kConfHdr);
  if (!cursor.ok()) return false;
  p.messageBase.confHdr = std::move(*cursor);
  import::LoadConferenceList(p.ctx, p.conferences,
                             {import::ReadingSource::Base, import::UsedOnly::No, {}});
  return !p.conferences.empty();
}

int Run(const Options& options) {
  fs::create_directories(options.dir);
  Program p(options.dir, ProgramDir() + "/home/");
  if (!OpenBase(p, options.messages)) {
    std::fprintf(stderr, "cannot build or open the base in %s\n", options.dir.c_str());
    return 1;
  }
  const int entry = p.conferences.IndexOf(1);
  p.reading.sortField = "Subject";
  p.reading.selection = reading::SelectionMode::All;
  p.reading.modeLabel = "All";

  // Opening and leaving alone, for the processor time the typing adds to it.
  double openCpu = 0;
  for (int round = 0; round < options.rounds; ++round) {
    const double cpu = CpuSeconds();
    p.console.Push(std::string(key::Esc));
    p.console.Start("open the list and leave it");
    reading::MessageList(p.ctx, entry);
    openCpu += CpuSeconds() - cpu;
  }
  openCpu /= options.rounds;

  const std::vector<std::pair<std::string, std::string>> texts{
      {"match-rich", "author 1"}, {"no-match", "qxw"}, {"whole only", "zeppelin"}};
  std::vector<std::pair<std::string, double>> cpuPerChar;
  for (const auto& [label, text] : texts) {
    double cpu = 0;
    for (int round = 0; round < options.rounds; ++round) {
      p.console.Push("F");
      for (char c : text)
        p.console.Push(std::string(1, c), label + " \"" + text + "\", a character");
      p.console.Push(std::string(key::Esc));
      p.console.Push(std::string(key::Esc));
      const double start = CpuSeconds();
      p.console.Start("open the list and leave it");
      reading::MessageList(p.ctx, entry);
      cpu += CpuSeconds() - start - openCpu;
    }
    cpuPerChar.emplace_back(label,
                            1000.0 * cpu / options.rounds / static_cast<double>(text.size()));
  }

  std::printf("keys (conference 1 holds %lld messages; the aim: under 50 ms a character):\n",
              static_cast<long long>(std::min(options.messages, kListedMost)));
  for (auto& [label, samples] : p.console.samples()) Report(label, samples);
  std::printf("processor time per character typed:\n");
  for (const auto& [label, ms] : cpuPerChar) std::printf("  %-12s %8.3f ms\n", label.c_str(), ms);
  std::printf("peak memory %ld KB\n", PeakKilobytes());
  p.messageBase.Close();
  return 0;
}

Options ParseOptions(int argc, char** argv) {
  Options options;
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    if (arg.rfind("--dir=", 0) == 0) {
      options.dir = arg.substr(6);
    } else if (arg.rfind("--rounds=", 0) == 0) {
      options.rounds = std::max(1, std::atoi(arg.substr(9).c_str()));
    } else {
      options.messages = std::max<std::int64_t>(std::atoll(arg.c_str()), 1);
    }
  }
  if (options.dir.empty()) {
    options.dir =
        (fs::temp_directory_path() / ("filter_bench_" + std::to_string(options.messages))).string();
  }
  if (options.dir.back() != '/') options.dir += '/';
  return options;
}

}  // namespace

int main(int argc, char** argv) {
  return Run(ParseOptions(argc, argv));
}
