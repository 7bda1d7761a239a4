// Cost of the message list's keys on a large base: a base of N messages (10,000 unless an
// argument says otherwise, e.g. 1000000) in 100 conferences, of which conference 1 holds up
// to 20,000 (half of them new), driven through the screens with scripted keys on a console
// that clocks every key: opening the conference screen, opening the list in each of the
// four orders and three modes, PgDn, End and Home in it, Kill and Archive.
//
//   reading_bench [messages] [--dir=scratch directory] [--rounds=times each list is opened]
//
// Figures per key: how often it was timed, the median and the worst time from the key to
// the next key wait (for opening: from the call to the first key wait), and the peak
// resident memory at the end. Opening the conference screen is timed as the main menu's
// "n" opens it: the list's tables and text store opened, the conference list loaded and
// the screen drawn.
#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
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
#include "bench_support.h"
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
#include "reading/message_list.h"
#include "reading/reading_context.h"
#include "reading/reading_loops.h"

namespace {

using namespace talvo;
namespace fs = std::filesystem;
namespace key = platform::key;
using bench::Clock;
using bench::PeakKilobytes;
using bench::ProgramDir;
using bench::Report;
using bench::TimedConsole;

constexpr int kConferences = 100;
constexpr std::int64_t kListedMost = 20000;
constexpr std::int64_t kPerCheckpoint = 50000;
constexpr int kScreenOpens = 20;

struct Options {
  std::int64_t messages = 10000;
  std::string dir;
  int rounds = 5;
};

using Program = bench::ReadingProgram;

// Fills a new compressed base: conference 1 first, half new and half read, then the rest
// spread over the other conferences; the counters as an import leaves them.
bool FillBase(Program& p, std::int64_t messages) {
  if (!base::CreateBaseFiles(base::FilesOf(p.settings), core::TextForm::Compressed).ok())
    return false;
  auto tables = platform::TablesFile::Open(base::FilesOf(p.settings).tables, base::BaseSchema());
  if (!tables.ok()) return false;
  p.messageBase.tables = std::move(*tables);
  platform::TablesFile& t = *p.messageBase.tables;
  auto master = t.OpenTable(base::kMasterRec);
  if (!master.ok() || !master->MoveFirst().ok()) return false;
  auto record = base::MasterRecord::FromRecord(*master->Retrieve());
  if (!record.ok()) return false;
  record->USERNAME = "John Doe";
  record->NOCONFS = kConferences + 2;
  if (!master->Update(record->ToRecord()).ok()) return false;
  p.messageBase.master = *record;

  const std::int64_t listed = std::min(messages, kListedMost);
  std::vector<base::ConfHdrRecord> counts(kConferences + 1);
  auto main = t.OpenTable(base::kMainHdr);
  if (!main.ok()) return false;
  for (std::int64_t i = 0; i < messages; ++i) {
    base::MainHdrRecord m;
    const bool first = i < listed;
    const int conf = first ? 1 : 2 + static_cast<int>(i % (kConferences - 1));
    const std::int64_t n = first ? i : i / (kConferences - 1);
    const bool isNew = n % 2 == 0;
    m.CNUM = static_cast<std::int16_t>(conf);
    m.MNUM = static_cast<std::int32_t>(n + 1);
    m.STATUS = isNew ? 'N' : 'O';
    m.EXPDATE = isNew ? base::kExpImported : 12000;
    m.MSUBJ = "Subject " + std::to_string((n * 7919) % 100003);
    m.MFROM = "Author " + std::to_string((n * 31) % 997);
    m.MTO = n % 10 == 0 ? "John Doe" : "All";
    if (!main->Insert(m.ToRecord()).ok()) return false;
    ++counts[static_cast<std::size_t>(conf)].TOTALMSGS;
    if (isNew) ++counts[static_cast<std::size_t>(conf)].NEW;
    if ((i + 1) % kPerCheckpoint == 0 && !t.Checkpoint().ok()) return false;
  }
  if (!bench::InsertConferences(t, counts, kConferences)) return false;
  if (!t.Checkpoint().ok()) return false;
  auto cursor = t.OpenTable(base::kConfHdr);
  if (!cursor.ok()) return false;
  p.messageBase.confHdr = std::move(*cursor);
  import::LoadConferenceList(p.ctx, p.conferences,
                             {import::ReadingSource::Base, import::UsedOnly::No, {}});
  return !p.conferences.empty();
}

int Run(const Options& options) {
  const std::string dir = options.dir;
  fs::remove_all(dir);
  Program p(dir, ProgramDir() + "/home/");
  const auto fillStart = Clock::now();
  if (!FillBase(p, options.messages)) {
    std::fprintf(stderr, "cannot fill the base\n");
    return 1;
  }
  std::printf("%lld messages in %d conferences, filled in %.1f s\n",
              static_cast<long long>(options.messages), kConferences,
              std::chrono::duration<double>(Clock::now() - fillStart).count());
  const int entry = p.conferences.IndexOf(1);

  const std::vector<std::string> orders{"Subject", "From", "To", "Message Number"};
  const std::vector<std::pair<reading::SelectionMode, std::string>> modes{
      {reading::SelectionMode::New, "New"},
      {reading::SelectionMode::Old, "Old"},
      {reading::SelectionMode::All, "All"}};
  for (const std::string& order : orders) {
    for (const auto& [mode, label] : modes) {
      p.reading.sortField = order;
      p.reading.selection = mode;
      p.reading.modeLabel = label;
      for (int round = 0; round < options.rounds; ++round) {
        for (int i = 0; i < 10; ++i) p.console.Push(std::string(key::PgDn), "PgDn");
        p.console.Push(std::string(key::End), "End");
        p.console.Push(std::string(key::Home), "Home");
        p.console.Push(std::string(key::Esc));
        p.console.Start("open " + label + " by " + order);
        reading::MessageList(p.ctx, entry);
      }
    }
  }

  // Kill and Archive in the list in number order, all messages.
  p.reading.sortField = "Message Number";
  p.reading.selection = reading::SelectionMode::All;
  p.reading.modeLabel = "All";
  // Archive works up from the end, Kill from the start, so that each acts on a message
  // the other has not changed; each note's pause takes a key of its own.
  for (int i = 0; i < 20; ++i) {
    p.console.Push(std::string(key::End));
    for (int up = 0; up < i; ++up) p.console.Push(std::string(key::Up));
    p.console.Push("A", "Archive");
    p.console.Push("~");
    p.console.Push(std::string(key::Home));
    p.console.Push("K");
    p.console.Push("Y", "Kill");
    p.console.Push("~");
  }
  p.console.Push(std::string(key::Esc));
  reading::MessageList(p.ctx, entry);

  // The conference screen, opened and left again with Esc (the script's end gives it).
  p.reading.selection = reading::SelectionMode::New;
  p.reading.modeLabel = "New";
  for (int open = 0; open < kScreenOpens; ++open) {
    p.console.Start("open the conference screen");
    reading::ReadBase(p.ctx);
  }
  if (p.console.screen().RowText(platform::Screen::kRows).find("Choose a conference") ==
      std::string::npos) {
    std::fprintf(stderr, "the conference screen was not drawn\n");
    return 1;
  }

  std::printf("keys (conference 1 holds %lld messages, half of them new):\n",
              static_cast<long long>(std::min(options.messages, kListedMost)));
  for (auto& [label, samples] : p.console.samples()) Report(label, samples);
  if (const base::ConfListEntry* listed = p.conferences.At(entry)) {
    std::printf("conference 1 afterwards: %d new of %d\n", listed->NEW, listed->TOTALMSGS);
  }
  std::printf("peak memory %ld KB\n", PeakKilobytes());
  p.messageBase.Close();
  fs::remove_all(dir);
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
        (fs::temp_directory_path() / ("reading_bench_" + std::to_string(::getpid()))).string();
  }
  if (options.dir.back() != '/') options.dir += '/';
  return options;
}

}  // namespace

int main(int argc, char** argv) {
  return Run(ParseOptions(argc, argv));
}
