// Cost of one table-store operation on a table shaped like MainHdr, with all its indexes,
// at 10k, 100k and 1M records: seeks and moves should stay flat as the table grows (each
// is one look-up in an index), inserts, updates and deletes grow with the depth of the
// eleven b-trees they touch. The files are built once through the store and kept next to
// this program (bench_mainhdr_<n>.HDR) for later runs; mutating benchmarks put the
// table back as they found it.
//
//   table_store_bench [--sizes=10000,100000,1000000] [benchmark options]
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <map>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "platform/table_store.h"

namespace {

using namespace talvo::platform;
namespace fs = std::filesystem;

constexpr int kConferences = 60;
constexpr int kScratchConference = 9100;  // where inserted records go, and are deleted from

TableDef MainHdrShape() {
  return {"MainHdr",
          {ColumnDef::Int16("RECTYPE"), ColumnDef::Text("STATUS", 1), ColumnDef::Text("STATUS2", 1),
           ColumnDef::Int32("DATETIME"), ColumnDef::Int16("EXPDATE"), ColumnDef::Text("MTO", 25),
           ColumnDef::Text("MFROM", 25), ColumnDef::Text("MSUBJ", 25), ColumnDef::Int16("CNUM"),
           ColumnDef::Int32("MNUM"), ColumnDef::Int32("MPTR"), ColumnDef::Int32("MLEN")},
          {{"ConfIndex", {"CNUM"}},
           {"MessIndex", {"CNUM", "MNUM"}},
           {"MessIndex2", {"CNUM", "STATUS", "MNUM"}},
           {"SubjIndex", {"CNUM", "MSUBJ", "MNUM"}},
           {"FromIndex", {"CNUM", "MFROM", "MNUM"}},
           {"ToIndex", {"CNUM", "MTO", "MNUM"}},
           {"SjStIndex", {"CNUM", "STATUS", "MSUBJ", "MNUM"}},
           {"FrStIndex", {"CNUM", "STATUS", "MFROM", "MNUM"}},
           {"ToStIndex", {"CNUM", "STATUS", "MTO", "MNUM"}},
           {"StatIndex", {"STATUS"}}}};
}

enum Col { RECTYPE, STATUS, STATUS2, DATETIME, EXPDATE, MTO, MFROM, MSUBJ, CNUM, MNUM, MPTR, MLEN };

// Names and subjects drawn from small vocabularies, so text keys repeat as they do in a
// real base (many messages to "ALL", threads sharing a subject).
class Messages {
 public:
  explicit Messages(unsigned seed) : random_(seed) {}

  Record Next(int cnum, int mnum) {
    static const char* const kNames[] = {"ALL",         "JOHN SMITH", "MARY JONES",  "SYSOP",
                                         "PETER BROWN", "ANNA LEE",   "DAVE MILLER", "KIM PARK"};
    static const char* const kWords[] = {"Re: ",  "modem",   "help",     "BBS",    "news", "files",
                                         "trade", "meeting", "question", "update", "sale"};
    auto pick = [&](auto& list) {
      return std::string(list[random_() % (sizeof list / sizeof list[0])]);
    };
    std::string subject = pick(kWords) + pick(kWords) + " " + std::to_string(random_() % 500);
    const bool read = random_() % 3 != 0;
    return Record{1,
                  std::string(read ? "O" : "N"),
                  std::string(" "),
                  static_cast<std::int32_t>(random_() % 100000000),
                  read ? 12000 : 1,
                  pick(kNames) + (random_() % 4 == 0 ? std::to_string(random_() % 100) : ""),
                  pick(kNames) + std::to_string(random_() % 300),
                  subject,
                  cnum,
                  mnum,
                  static_cast<std::int32_t>(257 + mnum * 2000),
                  static_cast<std::int32_t>(random_() % 8000)};
  }

  unsigned Below(unsigned n) { return random_() % n; }

 private:
  std::mt19937 random_;
};

// One tables file per size, opened once for all benchmarks of that size.
class BenchFiles {
 public:
  explicit BenchFiles(fs::path dir) : dir_(std::move(dir)) {}

  TablesFile& For(int records) {
    auto it = files_.find(records);
    if (it != files_.end()) return *it->second;
    const std::string path =
        (dir_ / ("bench_mainhdr_" + std::to_string(records) + ".HDR")).string();
    auto file = TablesFile::Open(path, {MainHdrShape()}, OpenCheck::None);
    if (!file) {
      Build(path, records);
      file = TablesFile::Open(path, {MainHdrShape()}, OpenCheck::None);
    }
    if (!file) {
      std::fprintf(stderr, "cannot open %s: %s\n", path.c_str(), file.error().message.c_str());
      std::exit(1);
    }
    auto owned = std::make_unique<TablesFile>(std::move(*file));
    TablesFile& ref = *owned;
    files_[records] = std::move(owned);
    return ref;
  }

 private:
  // Built under a temporary name and renamed when complete, so an interrupted build is
  // never taken for a finished one.
  static void Build(const std::string& path, int records) {
    const auto start = std::chrono::steady_clock::now();
    std::fprintf(stderr, "Building %d records in %s ...\n", records, path.c_str());
    const std::string partial = path + ".PART";
    auto file = TablesFile::Create(partial, {MainHdrShape()});
    if (!file) {
      std::fprintf(stderr, "cannot create %s: %s\n", partial.c_str(), file.error().message.c_str());
      std::exit(1);
    }
    auto table = file->OpenTable("MainHdr");
    Messages messages(records);
    std::vector<int> lastNumber(kConferences + 1, 0);
    for (int i = 0; i < records; ++i) {
      const int cnum = 1 + static_cast<int>(messages.Below(kConferences));
      if (!table->Insert(messages.Next(cnum, ++lastNumber[cnum]))) std::exit(1);
      if (i % 20000 == 19999 && !file->Checkpoint()) std::exit(1);
    }
    if (!table->Close() || !file->Close()) std::exit(1);
    fs::rename(partial, path);
    const double seconds =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    std::fprintf(stderr, "  built in %.1f s (%.1f us per record), %.1f MB\n", seconds,
                 seconds * 1e6 / records, static_cast<double>(fs::file_size(path)) / 1e6);
  }

  fs::path dir_;
  std::map<int, std::unique_ptr<TablesFile>> files_;
};

TableCursor Open(TablesFile& file, const char* index) {
  auto cursor = file.OpenTable("MainHdr");
  if (!cursor || !cursor->SetIndex(index)) std::exit(1);
  return std::move(*cursor);
}

// The highest MNUM of each conference, so seeks can aim at records that exist.
std::vector<int> HighestNumbers(TablesFile& file) {
  std::vector<int> highest(kConferences + 1, 0);
  TableCursor c = Open(file, "MessIndex");
  for (int cnum = 1; cnum <= kConferences; ++cnum) {
    if (!c.SeekGe({cnum + 1}) || !c.MovePrevious()) std::exit(1);
    if (!c.Eof() && !c.Bof()) {
      auto r = c.Retrieve();
      if (r && r->Int(CNUM) == cnum) highest[cnum] = r->Int(MNUM);
    }
  }
  return highest;
}

void SeekEq(benchmark::State& state, BenchFiles& files) {
  TablesFile& file = files.For(static_cast<int>(state.range(0)));
  const std::vector<int> highest = HighestNumbers(file);
  TableCursor c = Open(file, "MessIndex");
  Messages random(7);
  for (auto _ : state) {
    const int cnum = 1 + static_cast<int>(random.Below(kConferences));
    const int mnum = 1 + static_cast<int>(random.Below(static_cast<unsigned>(highest[cnum])));
    if (!c.SeekEq({cnum, mnum}) || c.Eof()) state.SkipWithError("seek found nothing");
  }
}

void SeekGeText(benchmark::State& state, BenchFiles& files) {
  TablesFile& file = files.For(static_cast<int>(state.range(0)));
  TableCursor c = Open(file, "SjStIndex");
  Messages random(11);
  for (auto _ : state) {
    const int cnum = 1 + static_cast<int>(random.Below(kConferences));
    if (!c.SeekGe({cnum, "O", "q"})) state.SkipWithError("seek failed");
  }
}

void MoveNext(benchmark::State& state, BenchFiles& files) {
  TablesFile& file = files.For(static_cast<int>(state.range(0)));
  TableCursor c = Open(file, "SubjIndex");
  if (!c.MoveFirst()) std::exit(1);
  for (auto _ : state) {
    if (!c.MoveNext()) state.SkipWithError("move failed");
    if (c.Eof()) (void)c.MoveFirst();
  }
}

void MoveNextSameKey(benchmark::State& state, BenchFiles& files) {
  // A long run of equal keys ("O" of StatIndex), where only the row id tells records apart.
  TablesFile& file = files.For(static_cast<int>(state.range(0)));
  TableCursor c = Open(file, "StatIndex");
  if (!c.SeekEq({"O"})) std::exit(1);
  for (auto _ : state) {
    if (!c.MoveNext()) state.SkipWithError("move failed");
    if (c.Eof()) (void)c.SeekEq({"O"});
  }
}

void MoveAndRetrieve(benchmark::State& state, BenchFiles& files) {
  TablesFile& file = files.For(static_cast<int>(state.range(0)));
  TableCursor c = Open(file, "FrStIndex");
  if (!c.MoveFirst()) std::exit(1);
  for (auto _ : state) {
    if (!c.MoveNext()) state.SkipWithError("move failed");
    if (c.Eof()) (void)c.MoveFirst();
    auto r = c.Retrieve();
    benchmark::DoNotOptimize(r);
  }
}

constexpr int kChangesPerCheckpoint = 1000;

void Insert(benchmark::State& state, BenchFiles& files) {
  TablesFile& file = files.For(static_cast<int>(state.range(0)));
  TableCursor c = Open(file, "MessIndex");
  Messages messages(13);
  int mnum = 0;
  for (auto _ : state) {
    if (!c.Insert(messages.Next(kScratchConference, ++mnum))) state.SkipWithError("insert failed");
    if (mnum % kChangesPerCheckpoint == 0) (void)file.Checkpoint();
  }
  (void)file.Checkpoint();
}

void Update(benchmark::State& state, BenchFiles& files) {
  // Turns the status of the scratch records over and back: the record moves in five of
  // the indexes.
  TablesFile& file = files.For(static_cast<int>(state.range(0)));
  TableCursor c = Open(file, "MessIndex");
  int done = 0;
  for (auto _ : state) {
    if (c.Eof() || done == 0) (void)c.SeekEq({kScratchConference});
    auto r = c.Retrieve();
    if (!r) {
      state.SkipWithError("no scratch record to update");
      break;
    }
    r->Set(STATUS, r->Text(STATUS) == "N" ? "O" : "N");
    if (!c.Update(*r) || !c.MoveNext()) state.SkipWithError("update failed");
    if (++done % kChangesPerCheckpoint == 0) (void)file.Checkpoint();
  }
  (void)file.Checkpoint();
}

void Delete(benchmark::State& state, BenchFiles& files) {
  // Removes the scratch records inserted above, with their index entries.
  TablesFile& file = files.For(static_cast<int>(state.range(0)));
  TableCursor c = Open(file, "MessIndex");
  int done = 0;
  for (auto _ : state) {
    if (!c.SeekEq({kScratchConference}) || c.Eof()) {
      state.SkipWithError("no scratch record to delete");
      break;
    }
    if (!c.Delete()) state.SkipWithError("delete failed");
    if (++done % kChangesPerCheckpoint == 0) (void)file.Checkpoint();
  }
  (void)file.Checkpoint();
}

std::vector<int> ParseSizes(int& argc, char** argv) {
  std::vector<int> sizes = {10000, 100000, 1000000};
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    if (arg.rfind("--sizes=", 0) != 0) continue;
    sizes.clear();
    std::size_t at = 8;
    while (at < arg.size()) {
      const std::size_t comma = arg.find(',', at);
      sizes.push_back(std::stoi(arg.substr(at, comma - at)));
      at = comma == std::string::npos ? arg.size() : comma + 1;
    }
    for (int j = i; j + 1 < argc; ++j) argv[j] = argv[j + 1];
    --argc;
    break;
  }
  return sizes;
}

}  // namespace

int main(int argc, char** argv) {
  const std::vector<int> sizes = ParseSizes(argc, argv);
  BenchFiles files(fs::canonical("/proc/self/exe").parent_path());
  constexpr int kChanges = 20000;
  struct Entry {
    const char* name;
    void (*run)(benchmark::State&, BenchFiles&);
    int iterations;  // 0: as many as the library wants
  };
  const Entry entries[] = {
      {"SeekEq/MessIndex", SeekEq, 0},
      {"SeekGe/SjStIndex", SeekGeText, 0},
      {"MoveNext/SubjIndex", MoveNext, 0},
      {"MoveNext/StatIndexSameKey", MoveNextSameKey, 0},
      {"MoveNext+Retrieve/FrStIndex", MoveAndRetrieve, 0},
      {"Insert", Insert, kChanges},
      {"Update/status", Update, kChanges},
      {"Delete", Delete, kChanges},
  };
  for (const int size : sizes) {
    for (const Entry& e : entries) {
      auto* b = benchmark::RegisterBenchmark(
          e.name, [&files, run = e.run](benchmark::State& s) { run(s, files); });
      b->Arg(size)->Unit(benchmark::kMicrosecond);
      if (e.iterations > 0) b->Iterations(e.iterations);
    }
  }
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
