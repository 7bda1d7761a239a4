// Cost of the reader's keys on a large base: a base of N messages (10,000 unless an
// argument says otherwise, e.g. 1000000) in 100 conferences, of which conference 1 holds
// 10,000 with texts: message 1 has 20 lines, message 2 has 20,000, the rest a few lines
// each. Driven through the list and the reader with scripted keys on a console that clocks
// every key: opening the 20-line message, opening the 20,000-line one, End and Home in
// it, the next message, and a search that runs to the end of conference 1 without a
// match.
//
//   reader_bench [messages] [--dir=scratch directory] [--rounds=times the script runs]
//
// Figures per key: how often it was timed, the median and the worst time from the key to
// the next key wait, and the peak resident memory at the end.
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
#include "base/text_store.h"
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
constexpr std::int64_t kListed = 10000;
constexpr std::int64_t kPerCheckpoint = 50000;
constexpr int kLongMessageLines = 20000;
constexpr int kShortMessageLines = 20;

struct Options {
  std::int64_t messages = 10000;
  std::string dir;
  int rounds = 5;
};

using Program = bench::ReadingProgram;

std::string TextOf(int lines, std::int64_t n) {
  std::string text;
  for (int i = 1; i <= lines; ++i) {
    text += "Line " + std::to_string(i) + " of message " + std::to_string(n) +
            ", with some words to read in it.";
    text += base::kLineEnd;
  }
  return text;
}

// Fills a new compressed base: conference 1 first, with texts, then the rest spread over
// the other conferences without texts; the counters as an import leaves them.
bool FillBase(Program& p, std::int64_t messages) {
  const base::BaseFiles files = base::FilesOf(p.settings);
  if (!base::CreateBaseFiles(files, core::TextForm::Compressed).ok()) return false;
  auto tables = platform::TablesFile::Open(files.tables, base::BaseSchema());
  if (!tables.ok()) return false;
  p.messageBase.tables = std::move(*tables);
  auto store = base::OpenTextStore(files.textStore, base::StoreAccess::ReadWrite);
  if (!store.ok()) return false;
  platform::TablesFile& t = *p.messageBase.tables;
  auto master = t.OpenTable(base::kMasterRec);
  if (!master.ok() || !master->MoveFirst().ok()) return false;
  auto record = base::MasterRecord::FromRecord(*master->Retrieve());
  if (!record.ok()) return false;
  record->USERNAME = "John Doe";
  record->NOCONFS = kConferences + 2;
  if (!master->Update(record->ToRecord()).ok()) return false;
  p.messageBase.master = *record;

  const std::int64_t listed = std::min(messages, kListed);
  std::vector<base::ConfHdrRecord> counts(kConferences + 1);
  auto main = t.OpenTable(base::kMainHdr);
  if (!main.ok()) return false;
  for (std::int64_t i = 0; i < messages; ++i) {
    base::MainHdrRecord m;
    const bool first = i < listed;
    const int conf = first ? 1 : 2 + static_cast<int>(i % (kConferences - 1));
    const std::int64_t n = first ? i : i / (kConferences - 1);
    m.CNUM = static_cast<std::int16_t>(conf);
    m.MNUM = static_cast<std::int32_t>(n + 1);
    m.STATUS = 'O';
    m.EXPDATE = 12000;
    m.MSUBJ = "Subject " + std::to_string((n * 7919) % 100003);
    m.MFROM = "Author " + std::to_string((n * 31) % 997);
    m.MTO = n % 10 == 0 ? "John Doe" : "All";
    if (first) {
      const int lines = n == 0 ? kShortMessageLines : n == 1 ? kLongMessageLines : 4;
      auto place = store->Store(TextOf(lines, n), nullptr);
      if (!place.ok()) return false;
      m.MPTR = place->mptr;
      m.MLEN = place->mlen;
    }
    if (!main->Insert(m.ToRecord()).ok()) return false;
    ++counts[static_cast<std::size_t>(conf)].TOTALMSGS;
    if ((i + 1) % kPerCheckpoint == 0 && !t.Checkpoint().ok()) return false;
  }
  if (!store->Sync().ok()) return false;
  p.messageBase.textStore = std::move(*store);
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

  // The list in number order, all messages: Enter reads message 1 (20 lines), Enter again
  // message 2 (20,000 lines), Down, End and Home in it, Enter the next message; Esc goes
  // back to the list and Home takes it to its top again. (A key that flashes a note, such
  // as Down on a message's last line, would take the next key with it.)
  p.reading.sortField = "Message Number";
  p.reading.selection = reading::SelectionMode::All;
  p.reading.modeLabel = "All";
  for (int round = 0; round < options.rounds; ++round) {
    p.console.Push(std::string(key::Enter), "open a message of 20 lines");
    p.console.Push(std::string(key::Enter), "open a message of 20,000 lines");
    for (int i = 0; i < 5; ++i) p.console.Push(std::string(key::Down), "Down in 20,000 lines");
    p.console.Push(std::string(key::End), "End in 20,000 lines");
    p.console.Push(std::string(key::Home), "Home in 20,000 lines");
    p.console.Push(std::string(key::Enter), "the next message");
    p.console.Push(std::string(key::Esc));
    p.console.Push(std::string(key::Home));
  }
  p.console.Push(std::string(key::Esc));
  reading::MessageList(p.ctx, entry);

  // A search from message 1 for a text no message holds runs to the end of conference 1;
  // Enter in the search box starts it and the note that nothing was found ends it (and
  // takes a key of its own).
  p.reading.lastSearchText = "nothing like this";
  for (int round = 0; round < options.rounds; ++round) {
    p.console.Push(std::string(key::Enter));
    p.console.Push("F");
    p.console.Push(std::string(key::Enter), "search to the end without a match");
    p.console.Push("~");
    p.console.Push(std::string(key::Esc));
  }
  p.console.Push(std::string(key::Esc));
  reading::MessageList(p.ctx, entry);
  std::printf("keys (conference 1 holds %lld messages):\n",
              static_cast<long long>(std::min(options.messages, kListed)));
  for (auto& [label, samples] : p.console.samples()) Report(label, samples);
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
        (fs::temp_directory_path() / ("reader_bench_" + std::to_string(::getpid()))).string();
  }
  if (options.dir.back() != '/') options.dir += '/';
  return options;
}

}  // namespace

int main(int argc, char** argv) {
  return Run(ParseOptions(argc, argv));
}
