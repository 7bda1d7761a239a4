// Time and peak memory of the daily pass (DailyMaintenance) over a base of many messages
// in 100 conferences, in a mix a base holds on an ordinary day: most messages read and
// kept, some unread and counting passes, a few read today, a few aging out, expiring,
// marked deleted and due for removal, and pointers to some of them under personal mail.
//
//   maintenance_bench [--messages=1000000] [--fresh]
//
// --fresh makes every message new and unread instead, as after importing a whole base at
// once: the pass then counts every message up.
//
// The base is built once through the table store and kept beside this program
// (maintenance_bench_<messages>[_fresh].HDR); each run works on a copy of it. Building
// and the pass each run in a child process, so the peak memory reported (ru_maxrss) is
// that of the pass alone.
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <random>
#include <string>
#include <string_view>

#include "base/day_number.h"
#include "base/maintenance.h"
#include "base/open_base.h"
#include "platform/dosfiles.h"
#include "platform/headless.h"
#include "platform/music.h"

namespace {

using namespace talvo;
using base::ConfHdrRecord;
using base::MainHdrRecord;
namespace fs = std::filesystem;

// Builds a synthetic message base once, caches it beside the program and times one daily
// maintenance pass on a copy of it. Build fills the header, pointer, conference and master tables
// from seeded draws, InChild runs Build and then RunPass each in its own forked process, and
// RunPass opens the copy and calls DailyMaintenance twice for the same day. Each child's ru_maxrss
// covers only its own work, so building never inflates the pass's peak. The cache file is named by
// the message count and the fresh flag, and it is reused whenever it exists.
constexpr int kConferences = 100;
// Used both as every conference's DAYSTOEXPIRY and in the draw of expiring messages, so those
// messages fall past expiry.
constexpr int kDaysToExpiry = 30;
// Must match settings.AgeDays in RunPass, since messages drawn with this EXPDATE are meant to age
// out.
constexpr int kAgeLimit = 30;

double Seconds(std::chrono::steady_clock::time_point since) {
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - since).count();
}

// Exits with status 1, so a failure inside a child makes InChild return false.
[[noreturn]] void Fail(const std::string& what, const Error& error) {
  std::fprintf(stderr, "%s: %s (error %d)\n", what.c_str(), error.message.c_str(), error.code);
  std::exit(1);
}

void Check(const std::string& what, const Status& status) {
  if (!status) Fail(what, status.error());
}

// The state of message i, drawn so that each kind takes its share of the base.
struct Draw {
  char status;
  int expdate;
  bool personal;
};

// With fresh, each message makes one random() call. Otherwise roll picks a share out of 1000: 0–99
// unread and counting (EXPDATE 1..29), 100–109 read today, 110–114 at the age limit, 115–119
// deleted while new, 120–139 expiring, 140–159 'C', 160–179 'D', 180–199 EXPDATE 0, and the
// remaining 80% kept.
Draw DrawMessage(std::mt19937& random, int today, bool fresh) {
  if (fresh) return {'N', 1, random() % 50 == 0};
  const int roll = static_cast<int>(random() % 1000);
  const bool personal = random() % 50 == 0;
  if (roll < 100) return {'N', 1 + static_cast<int>(random() % (kAgeLimit - 1)), personal};
  if (roll < 110) return {'N', today, personal};      // read today
  if (roll < 115) return {'N', kAgeLimit, personal};  // ages out
  if (roll < 120) return {'N', -1, personal};         // deleted while new
  if (roll < 140)
    return {'O', today - kDaysToExpiry - 1 - static_cast<int>(random() % 5), personal};  // expires
  if (roll < 160) return {'C', -1, personal};                                            // deleted
  if (roll < 180) return {'D', -1, personal};                                      // removed today
  if (roll < 200) return {'O', 0, personal};                                       // archived
  // Gives today-1 down to today-30, never older than kDaysToExpiry.
  return {'O', today - 1 - static_cast<int>(random() % kDaysToExpiry), personal};  // kept
}

void Build(const std::string& path, int messages, int today, bool fresh) {
  const auto start = std::chrono::steady_clock::now();
  std::fprintf(stderr, "Building %d messages in %s ...\n", messages, path.c_str());
  // Writing under a temporary name and renaming at the end keeps an interrupted build from leaving
  // a file that main would take as the cached base.
  const std::string partial = path + ".PART";
  auto tables = platform::TablesFile::Create(partial, base::BaseSchema());
  if (!tables) Fail("create " + partial, tables.error());
  auto main = tables->OpenTable(base::kMainHdr);
  auto alt = tables->OpenTable(base::kAltHdr);
  auto conf = tables->OpenTable(base::kConfHdr);
  auto master = tables->OpenTable(base::kMasterRec);
  if (!main || !alt || !conf || !master) Fail("open tables", Error::Refused("a table is missing"));

  // Indexed by conference number 1..kConferences; slot 0 is never used.
  std::vector<ConfHdrRecord> conferences(kConferences + 1);
  ConfHdrRecord personal;
  personal.CONFNO = base::kPersonalMailConference;
  personal.RECTYPE = base::kKeptConference + base::kUsedOffset;
  personal.CONFNAME = "Personal Mail";
  std::vector<int> lastNumber(kConferences + 1, 0);

  // Seeded with the message count, so a given count always yields the same base.
  std::mt19937 random(static_cast<unsigned>(messages));
  static const char* const kNames[] = {"ALL",         "JOHN SMITH", "MARY JONES",  "SYSOP",
                                       "PETER BROWN", "ANNA LEE",   "DAVE MILLER", "KIM PARK"};
  static const char* const kWords[] = {"Re: ",  "modem",   "help",     "BBS",    "news", "files",
                                       "trade", "meeting", "question", "update", "sale"};
  std::int32_t position = base::kFirstTextPosition;
  for (int i = 0; i < messages; ++i) {
    const int cnum = 1 + static_cast<int>(random() % kConferences);
    const Draw draw = DrawMessage(random, today, fresh);
    MainHdrRecord m;
    m.STATUS = draw.status;
    m.EXPDATE = static_cast<std::int16_t>(draw.expdate);
    m.CNUM = static_cast<std::int16_t>(cnum);
    // Numbers run from 1 within each conference.
    m.MNUM = ++lastNumber[cnum];
    m.MTO = kNames[random() % 8];
    m.MFROM = std::string(kNames[random() % 8]) + std::to_string(random() % 300);
    m.MSUBJ = std::string(kWords[random() % 11]) + kWords[random() % 11] + " " +
              std::to_string(random() % 500);
    m.DATETIME = static_cast<std::int32_t>(random() % 100000000);
    m.MLEN = 200 + static_cast<std::int32_t>(random() % 3000);
    m.MPTR = position;
    position += m.MLEN;
    // Keeps text positions inside the int32 range by wrapping; MLEN stays at most 3199.
    if (position > 2000000000) position = base::kFirstTextPosition;
    Check("insert", main->Insert(m.ToRecord()));

    ConfHdrRecord& c = conferences[cnum];
    // An EXPDATE of -1 counts as deleted whatever the status, so the 'N' and 'C' draws with -1
    // land in DELETED as well.
    const bool deleted = draw.status == 'D' || draw.expdate == -1;
    if (deleted) {
      ++c.DELETED;
    } else {
      ++c.TOTALMSGS;
      if (draw.status == 'N' && base::IsNewCount(draw.expdate)) ++c.NEW;
    }
    if (draw.personal) {
      base::AltHdrRecord p{base::kPersonalMailConference, m.CNUM, m.MNUM, draw.status};
      Check("insert pointer", alt->Insert(p.ToRecord()));
      if (deleted) {
        ++personal.DELETED;
      } else {
        ++personal.TOTALMSGS;
        // Unlike the conference count, every live 'N' pointer counts as new here, without the
        // IsNewCount test.
        if (draw.status == 'N') ++personal.NEW;
      }
    }
    // A checkpoint every 20,000 inserts; at i = 19999 the progress shows 20000.
    if (i % 20000 == 19999) {
      Check("checkpoint", tables->Checkpoint());
      std::fprintf(stderr, "\r  %d", i + 1);
    }
  }
  for (int cnum = 1; cnum <= kConferences; ++cnum) {
    ConfHdrRecord& c = conferences[cnum];
    c.CONFNO = static_cast<std::int16_t>(cnum);
    c.RECTYPE = base::kBoardConference + base::kUsedOffset;
    c.STATUS = 'S';
    c.DAYSTOEXPIRY = kDaysToExpiry;
    c.CONFNAME = "Conference " + std::to_string(cnum);
    Check("insert conference", conf->Insert(c.ToRecord()));
  }
  // Inserted after the 100 board conferences, which is why NOCONFS is kConferences + 1.
  Check("insert conference", conf->Insert(personal.ToRecord()));
  base::MasterRecord record;
  record.NOCONFS = kConferences + 1;
  record.BBSNAME = "BENCHBBS";
  record.USERNAME = "BENCH USER";
  record.VERSION = static_cast<std::int16_t>(today - 1);
  Check("insert master", master->Insert(record.ToRecord()));
  // Every cursor is closed before the file itself.
  for (auto* cursor : {&*main, &*alt, &*conf, &*master}) Check("close", cursor->Close());
  Check("close", tables->Close());
  fs::rename(partial, path);
  std::fprintf(stderr, "\r  built in %.1f s, %.1f MB\n", Seconds(start),
               static_cast<double>(fs::file_size(path)) / 1e6);
}

// Runs body in a child process and waits for it; false when it failed.
template <class F>
bool InChild(F body) {
  // Flushing before fork keeps buffered output from being written by both processes.
  std::fflush(nullptr);
  const pid_t pid = fork();
  if (pid < 0) return false;
  if (pid == 0) {
    body();
    std::fflush(nullptr);
    // _exit skips the parent's atexit handlers and static destructors in the child, so output is
    // flushed by hand first.
    _exit(0);
  }
  int status = 0;
  waitpid(pid, &status, 0);
  // A child killed by a signal, or one that called Fail, counts as failed.
  return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

void RunPass(const std::string& dir, const std::string& homeDir, int today) {
  platform::HeadlessConsole console;
  platform::TunePlayer tunes(console, platform::SoundMode::Silent);
  core::CoreFiles files(console.screen());
  (void)files.OpenStringsFile(" ", homeDir);
  core::Ui ui{console, tunes, files.strings(), core::Palette::Colour(), {}, {}};
  core::RunState run;
  run.HomeDir = homeDir;
  config::Settings settings;
  settings.BaseDir = settings.TextDir = dir;
  settings.BaseName = "MAIL";
  settings.BoardName = "BENCHBBS";
  settings.AgeDays = kAgeLimit;
  base::MessageBase messageBase;
  core::SystemWallClock clock;
  base::BaseContext ctx{ui, files, run, settings, messageBase, clock, {}, {}};

  auto start = std::chrono::steady_clock::now();
  // Opening is timed apart from the pass, so the pass figure leaves out the damage check.
  base::OpenBase(ctx);
  if (!messageBase.IsOpen()) Fail("open", Error::Refused("the base did not open"));
  std::printf("  opening (with the check for damage): %.2f s\n", Seconds(start));

  start = std::chrono::steady_clock::now();
  const base::MaintenanceReport report =
      base::DailyMaintenance(ctx, static_cast<std::int16_t>(today));
  const double seconds = Seconds(start);
  if (!report.completed) Fail("maintenance", Error::Refused("the pass did not complete"));
  rusage usage{};
  // On Linux ru_maxrss is in kilobytes, hence the division by 1024 for megabytes.
  getrusage(RUSAGE_SELF, &usage);
  std::printf("  daily pass: %.2f s, peak memory %.1f MB\n", seconds,
              static_cast<double>(usage.ru_maxrss) / 1024.0);
  std::printf(
      "    turned old %lld, killed %lld, aged out %lld, expired %lld, marked %lld, "
      "removed %lld, counted up %lld\n",
      static_cast<long long>(report.turnedOld), static_cast<long long>(report.turnedKilled),
      static_cast<long long>(report.agedOut), static_cast<long long>(report.expired),
      static_cast<long long>(report.markedDeleted), static_cast<long long>(report.removed),
      static_cast<long long>(report.aged));

  start = std::chrono::steady_clock::now();
  const base::MaintenanceReport again =
      base::DailyMaintenance(ctx, static_cast<std::int16_t>(today));
  std::printf("  second call the same day (first pass only): %.2f s\n", Seconds(start));
  if (!again.completed || again.dailyPartRan) Fail("second call", Error::Refused("unexpected"));
}

}  // namespace

int main(int argc, char** argv) {
  int messages = 1000000;
  bool fresh = false;
  for (int i = 1; i < argc; ++i) {
    const std::string_view arg = argv[i];
    if (arg.substr(0, 11) == "--messages=") {
      // A value that is not a number parses as 0 and is refused below with exit code 2.
      messages = std::atoi(std::string(arg.substr(11)).c_str());
    } else if (arg == "--fresh") {
      fresh = true;
    } else {
      std::fprintf(stderr, "usage: maintenance_bench [--messages=N] [--fresh]\n");
      return 2;
    }
  }
  if (messages <= 0) return 2;

  const std::string programDir = platform::ProgramDirectory();
  const std::string homeDir = programDir + "home/";
  // A fixed day keeps a cached base's EXPDATE values in step with the day the pass runs on.
  const auto today = base::DayNumber(2024, 6, 15);
  const std::string name =
      "maintenance_bench_" + std::to_string(messages) + (fresh ? "_fresh" : "") + ".HDR";
  const std::string cached = programDir + name;
  // A cached file is trusted as it stands, and only a missing one is built.
  if (!fs::exists(cached) && !InChild([&] { Build(cached, messages, *today, fresh); })) {
    std::fprintf(stderr, "building the base failed\n");
    return 1;
  }

  // The pass changes the base, so it works on a copy in a directory of its own.
  const std::string dir = programDir + "maintenance_bench_run/";
  // Clearing first is needed because copy_file fails when the destination already exists, for
  // instance after an earlier run that died.
  fs::remove_all(dir);
  fs::create_directories(dir);
  fs::copy_file(cached, dir + "MAIL.HDR");
  // A compressed text store is created beside the header file for the pass to work with.
  if (!base::CreateTextStore(dir + "MAIL.FIL", core::TextForm::Compressed)) {
    std::fprintf(stderr, "cannot create the text store\n");
    return 1;
  }
  std::printf("%d messages in %d conferences%s:\n", messages, kConferences,
              fresh ? ", all new" : "");
  // The run directory is removed whether the pass succeeded or failed.
  const bool ok = InChild([&] { RunPass(dir, homeDir, *today); });
  fs::remove_all(dir);
  return ok ? 0 : 1;
}
