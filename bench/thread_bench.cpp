// The thread order on a large conference, and what keeping the links costs an import. A
// generated packet of one conference of N messages (100,000 unless told otherwise), a
// fifth of them answering an earlier one by number, is imported into a new compressed
// base; the same packet without the answered numbers into another, as the import was
// before it kept them. Then the list is opened in thread order, and the time to its first
// page is taken (the links worked out from the tables, the page walked and drawn), in
// each selection mode.
//
//   thread_bench [messages] [--dir=scratch directory] [--rounds=times each list is opened]
//
// Figures: both imports with their ratio, and per mode the median and the worst time from
// the call to the list's first key wait; the reference is 200 ms for the first page.
#include <chrono>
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
#include "import/conferences.h"
#include "import/import_packet.h"
#include "packet_generator/packet_writer.h"
#include "platform/keys.h"
#include "reading/message_list.h"
#include "reading/reading_dialogs.h"

namespace {

using namespace talvo;
namespace fs = std::filesystem;
namespace key = platform::key;
using bench::Clock;
using bench::CpuSeconds;
using bench::ProgramDir;
using bench::Report;
using bench::Seconds;

struct Options {
  std::int64_t messages = 100000;
  std::string dir;
  int rounds = 5;
};

using Program = bench::ReadingProgram;

// A new compressed base in dir with the user's name, the generated packet imported into
// it; the import's time in seconds, or a negative one when a step failed.
double ImportInto(const std::string& dir, const Options& options, bool references) {
  fs::remove_all(dir);
  Program p(dir, ProgramDir() + "/home/");
  p.run.BatchMode = true;
  import::PacketOptions packet;
  packet.conferences = 1;
  packet.messagesPerConference = options.messages;
  packet.quotePercent = 20;
  packet.references = references;
  packet.seed = 11;
  if (!import::WritePacket(packet, p.settings.WorkDir).ok()) return -1;
  if (!base::CreateBaseFiles(base::FilesOf(p.settings), core::TextForm::Compressed).ok()) return -1;
  base::OpenBase(p.ctx);
  if (!p.messageBase.IsOpen()) return -1;
  auto master = p.messageBase.tables->OpenTable(base::kMasterRec);
  if (!master.ok() || !master->MoveFirst().ok()) return -1;
  auto record = base::MasterRecord::FromRecord(*master->Retrieve());
  if (!record.ok()) return -1;
  record->USERNAME = "John Doe";
  if (!master->Update(record->ToRecord()).ok()) return -1;
  p.messageBase.master = *record;
  if (!p.messageBase.tables->Checkpoint().ok()) return -1;
  const auto start = Clock::now();
  auto imported = import::ImportPacket(p.ctx, p.settings.WorkDir + "MESSAGES.DAT", {});
  if (!imported.ok()) {
    std::fprintf(stderr, "import: %s\n", imported.error().message.c_str());
    return -1;
  }
  const double seconds = Seconds(start);
  p.messageBase.Close();
  fs::remove_all(p.settings.WorkDir);
  return seconds;
}

int Run(const Options& options) {
  std::printf("one conference of %lld messages, a fifth answering an earlier one\n",
              static_cast<long long>(options.messages));
  const double before = ImportInto(options.dir + "plain/", options, false);
  const double after = ImportInto(options.dir + "linked/", options, true);
  if (before < 0 || after < 0) {
    std::fprintf(stderr, "cannot import the packet\n");
    return 1;
  }
  std::printf("  %-34s %8.3f s\n", "import without answered numbers", before);
  std::printf("  %-34s %8.3f s  (%+.1f %%)\n", "import keeping them", after,
              (after / before - 1.0) * 100.0);
  fs::remove_all(options.dir + "plain/");

  Program p(options.dir + "linked/", ProgramDir() + "/home/");
  base::OpenBase(p.ctx);
  if (!p.messageBase.IsOpen()) return 1;
  import::LoadConferenceList(p.ctx, p.conferences,
                             {import::ReadingSource::Base, import::UsedOnly::No, {}});
  const int entry = p.conferences.IndexOf(0);
  if (entry == 0) {
    std::fprintf(stderr, "the conference is not listed\n");
    return 1;
  }
  p.reading.sortField = std::string(reading::kSortThread);
  const std::vector<std::pair<reading::SelectionMode, std::string>> modes{
      {reading::SelectionMode::All, "All"}, {reading::SelectionMode::New, "New"}};
  std::vector<std::pair<std::string, double>> processor;
  for (const auto& [mode, label] : modes) {
    p.reading.selection = mode;
    p.reading.modeLabel = label;
    const double cpuStart = CpuSeconds();
    for (int round = 0; round < options.rounds; ++round) {
      for (int i = 0; i < 10; ++i) p.console.Push(std::string(key::PgDn), "PgDn in threads");
      p.console.Push(std::string(key::Esc));
      p.console.Start("first page, " + label + " in threads");
      reading::MessageList(p.ctx, entry);
    }
    processor.emplace_back(label, (CpuSeconds() - cpuStart) * 1000.0 / options.rounds);
  }
  for (const auto& [label, samples] : p.console.samples()) Report(label, samples);
  // Processor time is steadier than the clock on a machine shared with other work.
  for (const auto& [label, ms] : processor) {
    std::printf("  processor time, %s in threads (opened, 10 PgDn, left) %8.3f ms\n", label.c_str(),
                ms);
  }
  std::printf("  reference: the first page within 200 ms\n");
  p.messageBase.Close();
  fs::remove_all(options.dir);
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  Options options;
  options.dir =
      (fs::temp_directory_path() / ("thread_bench_" + std::to_string(::getpid()))).string() + "/";
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    if (arg.rfind("--dir=", 0) == 0) {
      options.dir = arg.substr(6);
      if (options.dir.empty() || options.dir.back() != '/') options.dir += '/';
    } else if (arg.rfind("--rounds=", 0) == 0) {
      options.rounds = std::max(1, std::atoi(arg.c_str() + 9));
    } else {
      options.messages = std::max<std::int64_t>(1, std::atoll(arg.c_str()));
    }
  }
  return Run(options);
}
