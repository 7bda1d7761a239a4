// End-to-end runs of the built program without a terminal, as a cron job starts it: a
// batch import ("/X /I:") with the home directory somewhere else than the program, so
// that the strings file and the helper programs come from the program's shipped files.
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "e2e/tmux_terminal.h"
#include "platform/file_lock.h"
#include "platform/process.h"

namespace talvo::e2e {
namespace {

namespace fs = std::filesystem;

const std::string kProgram = TALVO_E2E_PROGRAM;
const std::string kMkdemo = TALVO_E2E_MKDEMO;
const std::string kMkpacket = TALVO_E2E_MKPACKET;

std::string ReadAll(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

class BatchRunTest : public ::testing::Test {
 protected:
  // The program's environment: ours, with the home directory set and every other setting
  // of the program left at its default.
  std::vector<std::string> ProgramEnvironment() const {
    std::vector<std::string> env = platform::CurrentEnvironment();
    std::erase_if(env, [](const std::string& entry) { return entry.starts_with("TALVO_"); });
    env.push_back("TALVO_HOME=" + home_.string());
    env.emplace_back("TALVO_TEXT_STORE=plain");
    return env;
  }

  // A demo home whose configuration names the board, with a packet of four messages in
  // its packet directory; the packet itself is kept in made for later copies.
  void MakeHomeWithPacket(const fs::path& made) {
    fs::create_directories(home_);
    const ToolRun demo = RunTool(kMkdemo, {kMkdemo, home_.string(), "DEMOBBS"}, {});
    ASSERT_EQ(demo.exitCode, 0) << demo.output;
    const ToolRun packet =
        RunTool(kMkpacket,
                {kMkpacket, "--zip", "--board", "DEMOBBS", "--messages", "4", made.string()}, {});
    ASSERT_EQ(packet.exitCode, 0) << packet.output;
    fs::copy_file(made / "DEMOBBS.QWK", mail_ / "DEMOBBS.QWK");
  }

  static std::size_t Occurrences(const std::string& text, const std::string& part) {
    std::size_t count = 0;
    for (auto at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) {
      ++count;
    }
    return count;
  }

  ScratchDir dir_{"talvo-e2e-batch-"};
  fs::path home_ = dir_.path() / "home";
  fs::path mail_ = home_ / "Mail";
};

// A home that holds nothing but the user's configuration: the unarchiver is found among
// the shipped files, the import writes its counts to the batch log, and the run ends with
// exit code 0. The same packet again finds every message a duplicate.
TEST_F(BatchRunTest, ImportWithTheHomeAwayFromTheProgramFindsTheShippedHelpers) {
  fs::create_directories(home_);
  // The configuration names the board already: a batch run never asks for it.
  const ToolRun demo = RunTool(kMkdemo, {kMkdemo, home_.string(), "DEMOBBS"}, {});
  ASSERT_EQ(demo.exitCode, 0) << demo.output;
  for (const char* shipped : {"pkunzip", "KZVSTRNG.DAT", "EDITOR.BAT", "isamrepr"}) {
    ASSERT_FALSE(fs::exists(home_ / shipped)) << shipped << " must come from the program";
  }
  const fs::path made = dir_.path() / "packet";
  const ToolRun packet = RunTool(
      kMkpacket, {kMkpacket, "--zip", "--board", "DEMOBBS", "--messages", "4", made.string()}, {});
  ASSERT_EQ(packet.exitCode, 0) << packet.output;
  fs::copy_file(made / "DEMOBBS.QWK", mail_ / "DEMOBBS.QWK");

  const ToolRun first = RunTool(kProgram, {kProgram, "/X", "/I:DEMOBBS"}, ProgramEnvironment());
  EXPECT_EQ(first.exitCode, 0) << first.output;
  const std::string log = ReadAll(home_ / "KZVBAT.LOG");
  EXPECT_NE(log.find("Records Written:      12"), std::string::npos) << log;
  EXPECT_EQ(log.find("Bad command"), std::string::npos) << log;

  // The packet went into the numbered history; the same packet downloaded again.
  fs::copy_file(made / "DEMOBBS.QWK", mail_ / "DEMOBBS.QWK");
  const ToolRun second = RunTool(kProgram, {kProgram, "/X", "/I:DEMOBBS"}, ProgramEnvironment());
  EXPECT_EQ(second.exitCode, 0) << second.output;
  const std::string again = ReadAll(home_ / "KZVBAT.LOG").substr(log.size());
  EXPECT_NE(again.find("Duplicate Records:    12"), std::string::npos) << again;
}

// A cron job mails whatever the run prints: a good import prints nothing at all, on
// standard output or standard error, and its counts are in the batch log.
TEST_F(BatchRunTest, SuccessfulImportPrintsNothing) {
  const fs::path made = dir_.path() / "packet";
  MakeHomeWithPacket(made);
  const ToolRun run = RunTool(kProgram, {kProgram, "/X", "/I:DEMOBBS"}, ProgramEnvironment());
  EXPECT_EQ(run.exitCode, 0) << run.output;
  EXPECT_EQ(run.output, "");
  EXPECT_NE(ReadAll(home_ / "KZVBAT.LOG").find("Records Written:      12"), std::string::npos);
}

// Start-ups that cannot do their work: the exit code, and the reason on standard error
// (and in the batch log where there is a home to write it in).
TEST_F(BatchRunTest, StartUpsThatCannotWorkSayWhyAndFail) {
  fs::create_directories(home_);
  // No configuration at all.
  const ToolRun none = RunTool(kProgram, {kProgram, "/X", "/I:DEMOBBS"}, ProgramEnvironment());
  EXPECT_EQ(none.exitCode, 1) << none.output;
  EXPECT_NE(none.output.find("run talvo once without /X to make one"), std::string::npos)
      << none.output;
  EXPECT_NE(ReadAll(home_ / "KZVBAT.LOG").find("MAILFILE.CFG not found"), std::string::npos);

  // The program without its shipped files beside it and none in the home: no strings file.
  const fs::path alone = dir_.path() / "alone";
  fs::create_directories(alone);
  fs::copy_file(kProgram, alone / "talvo");
  const std::string copy = (alone / "talvo").string();
  const ToolRun bare = RunTool(copy, {copy, "/X"}, ProgramEnvironment());
  EXPECT_EQ(bare.exitCode, 1) << bare.output;
  EXPECT_NE(bare.output.find("KZVSTRNG.DAT"), std::string::npos) << bare.output;
  EXPECT_EQ(std::count(bare.output.begin(), bare.output.end(), '\n'), 1) << bare.output;
}

// A run that finds another on the same home waits a moment and stops: a non-zero exit, the
// reason in the batch log, and the packet untouched. Two imports started together import
// the packet once between them; the other run stops without losing it.
TEST_F(BatchRunTest, SecondRunOnTheSameHomeStopsAndNoPacketIsLost) {
  const fs::path made = dir_.path() / "packet";
  MakeHomeWithPacket(made);
  const std::string log = (home_ / "KZVBAT.LOG").string();
  {
    auto held =
        platform::FileLock::Acquire((home_ / "TALVO.LCK").string(), std::chrono::milliseconds(0));
    ASSERT_TRUE(held.ok()) << held.error().message;
    std::vector<std::string> env = ProgramEnvironment();
    env.emplace_back("TALVO_LOCK_WAIT=200");
    const ToolRun refused = RunTool(kProgram, {kProgram, "/X", "/I:DEMOBBS"}, env);
    EXPECT_NE(refused.exitCode, 0) << refused.output;
    // The run names the process that holds the lock: this test.
    EXPECT_NE(ReadAll(log).find("Another run of TALVO (process " + std::to_string(::getpid()) +
                                ") is working in"),
              std::string::npos)
        << ReadAll(log);
    EXPECT_TRUE(fs::exists(mail_ / "DEMOBBS.QWK"));
    EXPECT_EQ(ReadAll(log).find("Records Read"), std::string::npos);
  }

  ToolRun runs[2];
  {
    std::thread other([&] {
      runs[1] = RunTool(kProgram, {kProgram, "/X", "/I:DEMOBBS"}, ProgramEnvironment());
    });
    runs[0] = RunTool(kProgram, {kProgram, "/X", "/I:DEMOBBS"}, ProgramEnvironment());
    other.join();
  }
  // Whichever came second found the lock held, or found the packet gone into the history:
  // either way it failed, and said so.
  EXPECT_EQ((runs[0].exitCode == 0) + (runs[1].exitCode == 0), 1)
      << runs[0].exitCode << " " << runs[1].exitCode << "\n"
      << ReadAll(log);
  const std::string after = ReadAll(log);
  EXPECT_EQ(Occurrences(after, "Records Written:      12"), 1u) << after;
  EXPECT_EQ(Occurrences(after, "Records Written"), 1u) << after;
  EXPECT_FALSE(fs::exists(mail_ / "DEMOBBS.QWK"));
  EXPECT_TRUE(fs::exists(mail_ / "DEMOB01.QWK"));
  EXPECT_FALSE(fs::exists(mail_ / "DEMOB02.QWK"));
}

// A packet the unarchiver cannot read, with the message file of the packet before still
// in the work directory: nothing is imported, the packet stays, and the run fails.
TEST_F(BatchRunTest, CorruptPacketImportsNothingAndStaysInPlace) {
  const fs::path made = dir_.path() / "packet";
  MakeHomeWithPacket(made);
  const ToolRun first = RunTool(kProgram, {kProgram, "/X", "/I:DEMOBBS"}, ProgramEnvironment());
  ASSERT_EQ(first.exitCode, 0) << first.output;
  const std::string before = ReadAll(home_ / "KZVBAT.LOG");

  // The work directory still holds the first packet's MESSAGES.DAT when the next comes.
  fs::path work;
  for (const auto& entry : fs::recursive_directory_iterator(home_)) {
    if (entry.path().filename() == "MESSAGES.DAT") work = entry.path().parent_path();
  }
  ASSERT_FALSE(work.empty()) << "no MESSAGES.DAT left in a work directory";
  {
    std::ofstream corrupt(mail_ / "DEMOBBS.QWK", std::ios::binary);
    corrupt << "PK\x03\x04 the rest of this packet never arrived";
  }
  const ToolRun second = RunTool(kProgram, {kProgram, "/X", "/I:DEMOBBS"}, ProgramEnvironment());
  EXPECT_NE(second.exitCode, 0) << second.output;
  const std::string again = ReadAll(home_ / "KZVBAT.LOG").substr(before.size());
  EXPECT_NE(again.find("could not be unpacked"), std::string::npos) << again;
  EXPECT_EQ(again.find("Records Read"), std::string::npos) << again;
  EXPECT_TRUE(fs::exists(mail_ / "DEMOBBS.QWK"));
  EXPECT_TRUE(fs::exists(mail_ / "DEMOB01.QWK"));
  EXPECT_FALSE(fs::exists(mail_ / "DEMOB02.QWK"));
}

// ---- Failures of the files the import writes ---------------------------------------------

// How a case keeps the program from writing.
enum class Hindrance {
  None,
  // File permissions: they bind a run as root only when it has lost the capability to
  // override them, which setpriv takes away.
  Permissions,
  // Every file the program writes is limited to kFileSizeLimit bytes (prlimit), as a full
  // disk would stop it; the signal such a write raises is ignored, so the write fails.
  FileSize,
};

constexpr std::uintmax_t kFileSizeLimit = std::uintmax_t{1} << 20;

struct FailureCase {
  const char* name;
  Hindrance hindrance;
  // Breaks the home, which holds a base with the first packet imported and a second
  // packet waiting in the packet directory.
  std::function<void(const fs::path& home)> breakIt;
  int exitCode;
  // What the run says, in its batch log or, where the log cannot be written, on standard
  // error.
  std::vector<std::string> says;
  bool saysOnStandardError = false;
};

void MakeReadOnly(const fs::path& path) {
  fs::permissions(path, fs::perms::owner_write | fs::perms::group_write | fs::perms::others_write,
                  fs::perm_options::remove);
}

// Gives every file and directory under root its owner's write permission back, so that the
// scratch directory can be removed.
void MakeWritableAgain(const fs::path& root) {
  std::error_code ignored;
  fs::permissions(root, fs::perms::owner_all, fs::perm_options::add, ignored);
  for (auto it = fs::recursive_directory_iterator(root, ignored);
       it != fs::recursive_directory_iterator(); it.increment(ignored)) {
    fs::permissions(it->path(), fs::perms::owner_read | fs::perms::owner_write,
                    fs::perm_options::add, ignored);
    if (it->is_directory(ignored)) {
      fs::permissions(it->path(), fs::perms::owner_exec, fs::perm_options::add, ignored);
    }
  }
}

// A free list of twelve extents of 500 bytes with gaps between them, in space added to
// the end of the text store for them; the import places its texts there.
void AddFreeList(const fs::path& mail) {
  const fs::path store = mail / "MAILFILE.FIL";
  const std::uintmax_t start = fs::file_size(store) + 1;
  fs::resize_file(store, start - 1 + 12 * 1000);
  std::ofstream list(mail / "MAILFILE.DEL", std::ios::binary);
  for (std::uint32_t i = 0; i < 12; ++i) {
    const std::uint32_t entry[2] = {static_cast<std::uint32_t>(start) + i * 1000, 500};
    for (const std::uint32_t value : entry) {
      for (int byte = 0; byte < 4; ++byte) list.put(static_cast<char>(value >> (8 * byte)));
    }
  }
}

const FailureCase kFailureCases[] = {
    // Positions in the text store are 32-bit: a store at the largest one takes no text.
    {"TextStoreAtItsSizeLimit",
     Hindrance::None,
     [](const fs::path& home) { fs::resize_file(home / "Mail" / "MAILFILE.FIL", 0x7fffffff); },
     2,
     {"Error Number:  61", "the text store is full"}},
    // The disk fills while the texts are written, a little room left for the first ones.
    {"DiskFullWhileTheTextsAreWritten",
     Hindrance::FileSize,
     [](const fs::path& home) {
       fs::resize_file(home / "Mail" / "MAILFILE.FIL", kFileSizeLimit - 200);
     },
     2,
     {"Error Number:  61", "MAILFILE.FIL: File too large"}},
    {"ReadOnlyTablesFile",
     Hindrance::Permissions,
     [](const fs::path& home) { MakeReadOnly(home / "Mail" / "MAILFILE.HDR"); },
     2,
     {"Error Number:  70", "attempt to write a readonly database"}},
    {"ReadOnlyTextStore",
     Hindrance::Permissions,
     [](const fs::path& home) { MakeReadOnly(home / "Mail" / "MAILFILE.FIL"); },
     2,
     {"Error Number:  70", "MAILFILE.FIL: Permission denied"}},
    // The free list is rewritten beside itself and renamed over the old one: its own
    // permissions do not stop that, and the import succeeds.
    {"ReadOnlyFreeSpaceFileIsReplaced",
     Hindrance::Permissions,
     [](const fs::path& home) {
       AddFreeList(home / "Mail");
       MakeReadOnly(home / "Mail" / "MAILFILE.DEL");
     },
     0,
     {"Records Written:       6"}},
    // Nothing in the home can be written, not even the batch log: the reports go to
    // standard error.
    {"ReadOnlyHome",
     Hindrance::Permissions,
     [](const fs::path& home) {
       for (const auto& entry : fs::recursive_directory_iterator(home)) MakeReadOnly(entry.path());
       MakeReadOnly(home);
     },
     1,
     {"KZVBAT.LOG: Permission denied", "Error Number:  70"},
     true},
    {"TablesFileOfZeroBytes",
     Hindrance::None,
     [](const fs::path& home) { fs::resize_file(home / "Mail" / "MAILFILE.HDR", 0); },
     1,
     {"Error Number:  82", "MAILFILE.HDR is empty (0 bytes)"}},
};

class ImportFailureTest : public BatchRunTest, public ::testing::WithParamInterface<FailureCase> {
 protected:
  ~ImportFailureTest() override { MakeWritableAgain(dir_.path()); }

  // The program's command line with what hinders it in front; nothing when the tool that
  // does so is missing.
  static std::optional<std::vector<std::string>> CommandLine(Hindrance hindrance) {
    const std::vector<std::string> program = {kProgram, "/X", "/I:DEMOBBS"};
    std::vector<std::string> line;
    if (hindrance == Hindrance::Permissions && ::geteuid() == 0) {
      const auto setpriv = FindOnPath("setpriv");
      if (!setpriv) return std::nullopt;
      line = {*setpriv, "--bounding-set=-dac_override,-dac_read_search", "--"};
    } else if (hindrance == Hindrance::FileSize) {
      const auto prlimit = FindOnPath("prlimit");
      if (!prlimit) return std::nullopt;
      line = {"/bin/sh",
              "-c",
              "trap '' XFSZ; exec \"$0\" \"$@\"",
              *prlimit,
              "--fsize=" + std::to_string(kFileSizeLimit),
              "--"};
    }
    line.insert(line.end(), program.begin(), program.end());
    return line;
  }
};

// Each way the files of the import can refuse to be written: the run says why, in the
// batch log or (when the log is what cannot be written) on standard error, ends with the
// exit code of what failed, and leaves the packet under its name, out of the history.
TEST_P(ImportFailureTest, SaysWhyEndsNonZeroAndKeepsThePacket) {
  const FailureCase& c = GetParam();
  const auto line = CommandLine(c.hindrance);
  if (!line) GTEST_SKIP() << "setpriv or prlimit is missing";
  const fs::path made = dir_.path() / "packet";
  ASSERT_NO_FATAL_FAILURE(MakeHomeWithPacket(made));
  const ToolRun first = RunTool(kProgram, {kProgram, "/X", "/I:DEMOBBS"}, ProgramEnvironment());
  ASSERT_EQ(first.exitCode, 0) << first.output;
  // The second packet holds six messages the first did not.
  const fs::path second = dir_.path() / "second";
  const ToolRun packet = RunTool(
      kMkpacket,
      {kMkpacket, "--zip", "--board", "DEMOBBS", "--messages", "6", "--seed", "2", second.string()},
      {});
  ASSERT_EQ(packet.exitCode, 0) << packet.output;
  fs::copy_file(second / "DEMOBBS.QWK", mail_ / "DEMOBBS.QWK");
  const std::string logBefore = ReadAll(home_ / "KZVBAT.LOG");
  c.breakIt(home_);

  const ToolRun run = RunTool(line->front(), *line, ProgramEnvironment());
  MakeWritableAgain(home_);
  const std::string log = ReadAll(home_ / "KZVBAT.LOG").substr(logBefore.size());
  EXPECT_EQ(run.exitCode, c.exitCode) << run.output << log;
  const std::string& said = c.saysOnStandardError ? run.output : log;
  for (const std::string& text : c.says) {
    EXPECT_NE(said.find(text), std::string::npos)
        << text << " is not in it; output: " << run.output << "\nlog: " << log;
  }
  if (c.exitCode == 0) {
    EXPECT_FALSE(fs::exists(mail_ / "DEMOBBS.QWK"));
    EXPECT_TRUE(fs::exists(mail_ / "DEMOB02.QWK"));
  } else {
    EXPECT_EQ(log.find("Records Written"), std::string::npos) << log;
    EXPECT_TRUE(fs::exists(mail_ / "DEMOBBS.QWK")) << "the packet that failed went away";
    EXPECT_FALSE(fs::exists(mail_ / "DEMOB02.QWK")) << "the packet that failed became history";
  }
}

INSTANTIATE_TEST_SUITE_P(Cases, ImportFailureTest, ::testing::ValuesIn(kFailureCases),
                         [](const ::testing::TestParamInfo<FailureCase>& info) {
                           return std::string(info.param.name);
                         });

}  // namespace
}  // namespace talvo::e2e
