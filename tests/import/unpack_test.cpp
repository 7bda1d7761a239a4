// Unpacking packets: the command script and the words in it, the guard on the work
// directory, the packets a start-up import takes from the command line, and whole
// unpackings with the shipped unarchiver, hostile packet names included.
#include "import/unpack.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "config/settings.h"
#include "import/import_context.h"
#include "packet_generator/packet_writer.h"
#include "platform/archive.h"
#include "platform/dosfiles.h"
#include "platform/memory.h"
#include "support/board_fixture.h"
#include "support/ui_fixture.h"

namespace talvo::import {
namespace {

namespace fs = std::filesystem;

// ---- The script and its words -------------------------------------------------------------

TEST(UnpackScript, UnarchiverCommand) {
  // Each case gives the configured unarchiver text, the command expected to be left after parsing,
  // and the mode expected. A leading "/NS" in either case, followed by whitespace, is removed
  // along with the spaces after it, and the mode becomes 1. Any other text keeps mode 0 and is
  // kept as written, with leading spaces trimmed. An empty setting yields an empty command.
  const struct {
    const char* configured;
    const char* command;
    int mode;
  } cases[] = {
      {"Pkunzip -o", "Pkunzip -o", 0},
      {"/NS pkunzip -o", "pkunzip -o", 1},
      {"/ns  unzip", "unzip", 1},
      // "/NS" is a word of its own: here it is the start of a path.
      {"  /NSpkunzip", "/NSpkunzip", 0},
      {"/nsbin/unzip -o", "/nsbin/unzip -o", 0},
      {"", "", 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.configured);
    // Every case is parsed from scratch, so no state carries from one row to the next.
    const Unarchiver unarchiver = PrepareUnarchiver(c.configured);
    EXPECT_EQ(unarchiver.command, c.command);
    EXPECT_EQ(unarchiver.mode, c.mode);
  }
}

// Only a space makes ScriptWord wrap the name in double quotes. The shell characters ;, $( and
// backticks pass unchanged, and % is doubled, as in "50%OFF%" becoming "50%%OFF%%". A double
// quote, a newline, a carriage return or DEL makes the name refused.
TEST(UnpackScript, NamesBecomeOneWordEach) {
  const struct {
    const char* name;
    const char* word;  // nullptr: refused
  } cases[] = {
      {"/p/BOARD.QWK", "/p/BOARD.QWK"},
      {"/p/my board.QWK", "\"/p/my board.QWK\""},
      {"/p/a;$(id)`id`.QWK", "/p/a;$(id)`id`.QWK"},
      {"/p/a b;$(touch x).QWK", "\"/p/a b;$(touch x).QWK\""},
      {"/p/50%OFF%.QWK", "/p/50%%OFF%%.QWK"},
      {"/p/say \"hi\".QWK", nullptr},
      {"/p/line\nEXIT.QWK", nullptr},
      {"/p/cr\r.QWK", nullptr},
      {"/p/del\x7F.QWK", nullptr},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const auto word = ScriptWord(c.name);
    if (c.word == nullptr) {
      ASSERT_FALSE(word.ok());
      // A refused name comes back as an error rather than a word, and its message carries this
      // fixed phrase. The batch log test for a refused name searches for the same phrase.
      EXPECT_NE(word.error().message.find("cannot go into a command line"), std::string::npos);
      // The name is shown, but never with its control characters.
      for (char ch : word.error().message) EXPECT_GE(static_cast<unsigned char>(ch), 0x20);
    } else {
      ASSERT_TRUE(word.ok());
      EXPECT_EQ(*word, c.word);
    }
  }
}

// The request fields are the unarchiver command, the packet, the work directory and a fourth
// directory. With the fourth empty, the script has three lines. The single unarchiver line lists
// the fixed message files and *.hdr, and names the work directory last.
TEST(UnpackScript, Lines) {
  UnpackRequest request{"pkunzip -o", "/p/B.QWK", "/w/", ""};
  auto lines = UnpackScriptLines(request);
  ASSERT_TRUE(lines.ok());
  EXPECT_EQ(
      *lines,
      (std::vector<std::string>{
          "@ECHO OFF",
          "pkunzip -o /p/B.QWK messages.dat control.dat door.id headers.dat voting.dat *.hdr /w/",
          "EXIT"}));

  // A non-empty fourth directory adds a second unarchiver line that extracts only *.ptr into it.
  // Every path that holds a space is quoted in both lines.
  request = {"unzip", "/my p/B.QWK", "/my w/", "/my r/"};
  lines = UnpackScriptLines(request);
  ASSERT_TRUE(lines.ok());
  EXPECT_EQ(*lines, (std::vector<std::string>{"@ECHO OFF",
                                              "unzip \"/my p/B.QWK\" messages.dat control.dat "
                                              "door.id headers.dat voting.dat *.hdr \"/my w/\"",
                                              "unzip \"/my p/B.QWK\" *.ptr \"/my r/\"", "EXIT"}));

  // The word rules cover the directories too: a quote in the work directory, or a newline in the
  // fourth directory, fails the whole request rather than just one line.
  request = {"unzip", "/p/B.QWK", "/w\"/", ""};
  EXPECT_FALSE(UnpackScriptLines(request).ok());
  request = {"unzip", "/p/B.QWK", "/w/", "/r\n/"};
  EXPECT_FALSE(UnpackScriptLines(request).ok());
}

// ---- A program over directories of the test's own ------------------------------------------

// A board whose home is the build's, with its shipped helper programs.
class UnpackTest : public ::testing::Test {
 protected:
  // "cwd" becomes the current directory and "gen" receives the generated packet files before they
  // are zipped.
  UnpackTest() {
    for (const char* sub : {"cwd", "gen"}) fs::create_directories(board.temp().path() / sub);
    // Commands run in the current directory: one of the test's own, to see that nothing
    // a packet name says is ever run there.
    startDir = fs::current_path();
    // The current directory belongs to the whole process, so the destructor puts the starting one
    // back. Without that, later tests would run inside a directory the board fixture removes.
    fs::current_path(board.temp().path() / "cwd");
  }
  ~UnpackTest() override { fs::current_path(startDir); }

  // A zipped packet of the board, renamed to name in the packet directory.
  void PutPacket(const std::string& name, bool withPointerFile = false) {
    // Two conferences of three messages each, just enough for the packet to hold a real
    // MESSAGES.DAT and CONTROL.DAT.
    PacketOptions options;
    options.conferences = 2;
    options.messagesPerConference = 3;
    const std::string gen = board.temp().Dir() + "gen/";
    ASSERT_TRUE(WritePacket(options, gen).ok());
    std::vector<std::string> files = {gen + "MESSAGES.DAT", gen + "CONTROL.DAT"};
    if (withPointerFile) {
      test::WriteAll(gen + "FILE1.PTR", "pointer");
      files.push_back(gen + "FILE1.PTR");
    }
    const std::string zip = gen + "PACKET.ZIP";
    // The same zip path in gen serves every call. Removing it first makes each archive hold only
    // this call's files instead of adding to the previous one.
    fs::remove(zip);
    ASSERT_TRUE(platform::AddToZip(zip, files, platform::ArchiveDate::Update).ok());
    // The renamed packet may carry spaces, quotes or shell syntax in its name. Only the name in
    // the packet directory changes; the archive's contents do not.
    fs::rename(zip, Packets() + name);
  }

  std::string Packets() const { return board.settings().PacketDir; }
  std::string Work() const { return board.settings().WorkDir; }
  // The batch log is read as one string. Tests search it for phrases, and NoPacketAtAll compares
  // it whole, including its CRLF ending.
  std::string BatchLog() const { return test::ReadAll(board.temp().path() / "KZVBAT.LOG"); }

  // Every file below the test's directory whose name a hostile packet name would make.
  std::vector<std::string> Intruders() const {
    // Every hostile name in these tests would create a file starting with "pwned" if a shell ran
    // it. The search walks the whole temp tree, cwd included, so any such file means a command was
    // executed.
    std::vector<std::string> found;
    for (const auto& entry : fs::recursive_directory_iterator(board.temp().path())) {
      const std::string name = entry.path().filename().string();
      // rfind with position 0 is a prefix test: it matches only names that begin with "pwned".
      if (name.rfind("pwned", 0) == 0) found.push_back(entry.path().string());
    }
    return found;
  }

  // The hooks stand in for the real import and staging steps. Each records its step with the
  // board's current packet and reports success, so tests see which packets reached which step
  // without importing anything.
  StartupHooks Recording() {
    StartupHooks hooks;
    hooks.importPacket = [this](import::ImportContext& p) {
      steps.push_back("import " + p.run.CurrentPacket);
      return true;
    };
    hooks.buildStagingBase = [this](import::ImportContext& p) {
      steps.push_back("stage " + p.run.CurrentPacket);
      return true;
    };
    return hooks;
  }

  // The board's home is the build directory, so the unarchiver and helpers it runs are the shipped
  // ones.
  test::TestBoard board{"talvo_unp", {.home = test::Home::Build}};
  fs::path startDir;
  std::vector<std::string> steps;
};

// Each refused case is a directory the program also uses or depends on. Spellings through ".." or
// without the trailing slash must still be recognised, so "/tmp/../" counts as the root. When HOME
// is unset, the last case falls back to "/", which is refused anyway.
TEST_F(UnpackTest, WorkDirectoryMustBeADirectoryOfItsOwn) {
  const char* home = std::getenv("HOME");
  const struct {
    const char* what;
    std::string work;
    bool usable;
  } cases[] = {
      {"its own directory", board.temp().Dir() + "work/", true},
      {"spelled without the slash", board.temp().Dir() + "work", true},
      {"not set", "", false},
      {"the root", "/", false},
      {"the root, spelled long", "/tmp/../", false},
      {"the packet directory", board.temp().Dir() + "packets/", false},
      {"the packet directory, spelled another way", board.temp().Dir() + "work/../packets/", false},
      {"the base directory", board.temp().Dir() + "base/", false},
      {"the text directory", board.temp().Dir() + "text/", false},
      {"the reply directory", board.temp().Dir() + "reply", false},
      {"the program's home", std::string(TALVO_HOME_BUILD_DIR) + "/", false},
      {"the user's home", home != nullptr ? std::string(home) + "/" : "/", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    board.settings().WorkDir = c.work;
    // Each case overwrites WorkDir, so the result depends only on that row's path.
    EXPECT_EQ(WorkDirectoryUsable(board.importCtx()), c.usable);
  }
}

// Emptying deletes plain files only: a subdirectory and the files inside it survive.
TEST_F(UnpackTest, EmptyingTakesOnlyTheFilesOfTheWorkDirectory) {
  test::WriteAll(Work() + "OLD.DAT", "old");
  fs::create_directories(Work() + "keep");
  test::WriteAll(Work() + "keep/INSIDE.TXT", "inside");
  EXPECT_TRUE(EmptyWorkDirectory(board.importCtx()));
  EXPECT_FALSE(fs::exists(Work() + "OLD.DAT"));
  EXPECT_TRUE(fs::exists(Work() + "keep/INSIDE.TXT"));

  // A work directory that is the packet directory is never emptied.
  test::WriteAll(Packets() + "TALVOBBS.QWK", "packet");
  // Pointing WorkDir at the packet directory makes emptying return false before deleting anything,
  // so the packet stays.
  board.settings().WorkDir = Packets();
  EXPECT_FALSE(EmptyWorkDirectory(board.importCtx()));
  EXPECT_TRUE(fs::exists(Packets() + "TALVOBBS.QWK"));
}

// StartupPackets reads /I: in mode 1 and /Q: in mode 2, ignoring the other switch. A name without
// an extension gets ".QWK". A name ends at a space or the next slash, as in "OTHER/X". A given
// extension is returned as typed, so "TALVOBBS.QW1" comes back uppercase even though the file is
// lowercase. A hostile name is returned as text with ".QWK" added.
TEST_F(UnpackTest, StartupPacketsFromTheCommandLine) {
  test::WriteAll(Packets() + "TALVOBBS.QWK", "a");
  test::WriteAll(Packets() + "talvobbs.qw1", "b");
  test::WriteAll(Packets() + "OTHER.QWK", "c");
  const struct {
    const char* line;
    int mode;
    std::vector<std::string> packets;
  } cases[] = {
      {" /X /I:TALVOBBS", 1, {"TALVOBBS.QWK"}},
      {" /I:TALVOBBS.QW1 /X", 1, {"TALVOBBS.QW1"}},
      {" /I:OTHER/X", 1, {"OTHER.QWK"}},
      {" /Q:OTHER /I:TALVOBBS", 2, {"OTHER.QWK"}},
      {" /Q:OTHER /I:TALVOBBS", 1, {"TALVOBBS.QWK"}},
      {" /I:A;$(ID)`ID`", 1, {"A;$(ID)`ID`.QWK"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.line);
    board.run().CommandLine = c.line;
    EXPECT_EQ(StartupPackets(board.importCtx(), c.mode), c.packets);
  }
  // With "*", the result holds the two TALVOBBS files under their own spelling on disk, and
  // OTHER.QWK is not among them.
  board.run().CommandLine = " /I:* /X";
  std::vector<std::string> all = StartupPackets(board.importCtx(), 1);
  // Sorting keeps the check independent of directory listing order.
  std::sort(all.begin(), all.end());
  EXPECT_EQ(all, (std::vector<std::string>{"TALVOBBS.QWK", "talvobbs.qw1"}));
}

TEST_F(UnpackTest, HostileNamesUnpackWithoutRunningAnything) {
  const std::vector<std::string> names = {
      "a b;$(touch pwned1)`touch pwned2`.QWK",
      "x;touch pwned3;y.QWK",
      "50%PATH% & touch pwned4 | z.QWK",
  };
  // The script as the shell service runs it; it is removed afterwards.
  import::ImportContext& ctx = board.importCtx();
  // The original shell service is kept and wrapped. The wrapper copies ZAZIZOD4.BAT at the moment
  // the shell is asked to run it, since the file is gone by the time UnpackPacket returns.
  const auto shell = ctx.runShell;
  std::string script;
  ctx.runShell = [&](std::string_view label, std::string_view command, int mode) {
    script = test::ReadAll(Work() + "ZAZIZOD4.BAT");
    shell(label, command, mode);
  };
  for (const std::string& name : names) {
    SCOPED_TRACE(name);
    // Clearing the work directory first means the MESSAGES.DAT and CONTROL.DAT checks prove that
    // this name's packet was unpacked.
    fs::remove_all(Work());
    PutPacket(name);
    ASSERT_TRUE(UnpackPacket(ctx, name, PointerFiles::No));
    EXPECT_TRUE(platform::FileExists(Work() + "MESSAGES.DAT"));
    EXPECT_TRUE(platform::FileExists(Work() + "CONTROL.DAT"));
    // No "pwned" file anywhere under the temp tree shows that no part of the name ran as a
    // command.
    EXPECT_EQ(Intruders(), std::vector<std::string>{});
    EXPECT_FALSE(platform::FileExists(Work() + "ZAZIZOD4.BAT"));
    // The name went into the script as one quoted word.
    EXPECT_EQ(script.rfind("@ECHO OFF\r\n", 0), 0u);
    // Every name here holds a space, so its path must appear as a quoted word that begins with the
    // packet directory.
    EXPECT_NE(script.find(" \"" + Packets()), std::string::npos);
    fs::remove(Packets() + name);
  }
  // The wrapped shell is replaced by the saved one so later calls on the context run the shell
  // directly.
  ctx.runShell = shell;
}

// " /X" runs in batch mode, so the refusal goes to the batch log rather than an on-screen box. A
// name holding a quote is refused before the script is written: no script, no unpacked files.
TEST_F(UnpackTest, NameThatCannotBeAWordIsRefused) {
  board.CommandLine(" /X");
  const std::string name = "bad\"name.QWK";
  PutPacket(name);
  EXPECT_FALSE(UnpackPacket(board.importCtx(), name, PointerFiles::No));
  EXPECT_FALSE(fs::exists(Work() + "ZAZIZOD4.BAT"));
  EXPECT_FALSE(platform::FileExists(Work() + "MESSAGES.DAT"));
  EXPECT_NE(BatchLog().find("cannot go into a command line"), std::string::npos);
}

// STALE.DAT vanishing shows the work directory is emptied before unpacking. Both packets reach the
// import hook, and the steps are sorted because the test does not fix their order.
TEST_F(UnpackTest, StartupImportUnpacksAndImportsEachPacket) {
  PutPacket("TALVOBBS.QWK");
  PutPacket("TALVOBBS.QW1");
  test::WriteAll(Work() + "STALE.DAT", "from an earlier packet");
  board.CommandLine(" /X /I:*");
  UnpackPackets(board.importCtx(), 1, Recording());
  std::sort(steps.begin(), steps.end());
  EXPECT_EQ(steps, (std::vector<std::string>{"import TALVOBBS.QW1", "import TALVOBBS.QWK"}));
  EXPECT_FALSE(fs::exists(Work() + "STALE.DAT"));
  EXPECT_TRUE(platform::FileExists(Work() + "MESSAGES.DAT"));

  steps.clear();
  // In mode 2 the /Q: packet goes to the staging hook instead of import, and CurrentPacket is left
  // naming it afterwards.
  board.CommandLine(" /Q:TALVOBBS");
  UnpackPackets(board.importCtx(), 2, Recording());
  EXPECT_EQ(steps, (std::vector<std::string>{"stage TALVOBBS.QWK"}));
  EXPECT_EQ(board.run().CurrentPacket, "TALVOBBS.QWK");
}

TEST_F(UnpackTest, MissingPacketIsReported) {
  PutPacket("TALVOBBS.QWK");
  // A MESSAGES.DAT left from before must not pass for the missing packet's.
  test::WriteAll(Work() + "MESSAGES.DAT", "old");

  // The missing packet still becomes the current packet, with ".QWK" added, yet no hook runs even
  // though an old MESSAGES.DAT sits in the work directory.
  board.CommandLine(" /X /I:NOSUCH");
  UnpackPackets(board.importCtx(), 1, Recording());
  EXPECT_EQ(steps, std::vector<std::string>{});
  EXPECT_EQ(board.run().CurrentPacket, "NOSUCH.QWK");
  EXPECT_NE(BatchLog().find("The packet could not be unpacked, or it holds no MESSAGES.DAT.\r\n"),
            std::string::npos);

  // Interactively the same text stands in a box until a key is pressed.
  board.CommandLine(" /I:NOSUCH");
  // One key is queued before the call. No keys pending afterwards shows the box waited for and
  // consumed it.
  board.console().PushKey(" ");
  UnpackPackets(board.importCtx(), 1, Recording());
  EXPECT_EQ(steps, std::vector<std::string>{});
  bool shown = false;
  // All 25 rows are scanned because the test does not fix where the box appears.
  for (int row = 1; row <= 25; ++row) {
    shown = shown || board.screen().RowText(row).find("could not be unpacked") != std::string::npos;
  }
  EXPECT_TRUE(shown);
  EXPECT_EQ(board.console().PendingKeys(), 0u);
}

// A packet the unarchiver cannot read, or an unarchiver that fails, leaves no message file
// of its own. The one the packet before left must not be imported in its place: nothing
// is imported, the packet is marked so that the rotation leaves it where it is, and the
// batch run fails.
TEST_F(UnpackTest, FailedUnpackNeverImportsTheLeftoverMessages) {
  const struct {
    const char* what;
    const char* unarchiver;  // nullptr: the shipped one
    bool corrupt;
  } cases[] = {
      {"a corrupt packet", nullptr, true},
      {"an unarchiver that exits 1", "EXIT 1", false},
  };
  const std::string shipped = board.settings().UnarchiveCommand;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    steps.clear();
    // FailedPackets, BatchFailed and the batch log carry over from the previous case, so each case
    // resets them first.
    board.run().FailedPackets.clear();
    board.run().BatchFailed = false;
    fs::remove(board.temp().path() / "KZVBAT.LOG");
    // The second case swaps the configured unarchiver for a command that exits 1, then puts the
    // shipped one back for the corrupt-packet case.
    board.settings().UnarchiveCommand = c.unarchiver != nullptr ? c.unarchiver : shipped;
    PutPacket("TALVOBBS.QWK");
    // The packet file is overwritten with bytes that no unarchiver can read, while keeping its
    // name.
    if (c.corrupt) test::WriteAll(Packets() + "TALVOBBS.QWK", "PK\x03\x04 not an archive at all");
    test::WriteAll(Work() + "MESSAGES.DAT", "the packet before");

    board.CommandLine(" /X /I:TALVOBBS");
    UnpackPackets(board.importCtx(), 1, Recording());
    EXPECT_EQ(steps, std::vector<std::string>{});
    EXPECT_FALSE(platform::FileExists(Work() + "MESSAGES.DAT"));
    // A failed packet stays in the packet directory and is listed once in FailedPackets.
    EXPECT_TRUE(fs::exists(Packets() + "TALVOBBS.QWK"));
    EXPECT_EQ(board.run().FailedPackets, std::vector<std::string>{"TALVOBBS.QWK"});
    EXPECT_TRUE(board.run().BatchFailed);
    EXPECT_NE(BatchLog().find("could not be unpacked"), std::string::npos);

    // Unpacking for reading does not empty the work directory; the earlier message file
    // still goes before the unarchiver runs.
    test::WriteAll(Work() + "MESSAGES.DAT", "the packet before");
    // UnpackPacket returns true in both failure cases. Only the absent MESSAGES.DAT shows that
    // nothing came out of the packet.
    EXPECT_TRUE(UnpackPacket(board.importCtx(), "TALVOBBS.QWK", PointerFiles::No));
    EXPECT_FALSE(platform::FileExists(Work() + "MESSAGES.DAT"));
  }
}

// A file the clean-up cannot delete stops the start-up import before anything is unpacked.
TEST_F(UnpackTest, WorkDirectoryThatCannotBeEmptiedStopsTheImport) {
  // For the superuser, the read-only directory would not stop deletion, so the test could not fail
  // the clean-up.
  if (::geteuid() == 0) GTEST_SKIP() << "the superuser deletes from a read-only directory";
  PutPacket("TALVOBBS.QWK");
  test::WriteAll(Work() + "MESSAGES.DAT", "the packet before");
  // Owner read and execute without write: the directory can be listed, but its files cannot be
  // deleted.
  fs::permissions(Work(), fs::perms::owner_read | fs::perms::owner_exec);
  board.CommandLine(" /X /I:TALVOBBS");
  UnpackPackets(board.importCtx(), 1, Recording());
  // Write permission is restored before any check, so the fixture can still remove the directory
  // when an expectation fails.
  fs::permissions(Work(), fs::perms::owner_all);
  EXPECT_EQ(steps, std::vector<std::string>{});
  // MESSAGES.DAT keeping its old text shows the unarchiver never ran.
  EXPECT_EQ(test::ReadAll(Work() + "MESSAGES.DAT"), "the packet before");
  EXPECT_EQ(board.run().FailedPackets, std::vector<std::string>{"TALVOBBS.QWK"});
  EXPECT_TRUE(board.run().BatchFailed);
  EXPECT_NE(BatchLog().find("cannot be emptied"), std::string::npos);
}

TEST_F(UnpackTest, NoPacketAtAll) {
  board.CommandLine(" /X /I:TALVOBBS");
  UnpackPackets(board.importCtx(), 1, Recording());
  EXPECT_EQ(steps, std::vector<std::string>{});
  // With no packet present, the batch log holds exactly this one line and nothing else.
  EXPECT_EQ(BatchLog(), "No QWK files found\r\n");
}

TEST_F(UnpackTest, UnusableWorkDirectoryStopsTheImport) {
  PutPacket("TALVOBBS.QWK");
  // A work directory equal to the packet directory is refused. The packet must survive, and
  // nothing may be unpacked beside it.
  board.settings().WorkDir = Packets();
  board.CommandLine(" /X /I:TALVOBBS");
  UnpackPackets(board.importCtx(), 1, Recording());
  EXPECT_EQ(steps, std::vector<std::string>{});
  EXPECT_TRUE(fs::exists(Packets() + "TALVOBBS.QWK"));
  EXPECT_FALSE(platform::FileExists(Packets() + "MESSAGES.DAT"));
  EXPECT_NE(BatchLog().find("is not a directory of its own"), std::string::npos);
}

// main is the expected mainPacketUnpacked and pointers says whether FILE1.PTR lands in the reply
// directory. With packet history on, TALVO01 counts as the main packet and TALVO02 does not.
// Pointer files appear only when the option is set and the packet is the main one, so the hostile
// name gets none.
TEST_F(UnpackTest, ReadingUnpacksThePickedPacket) {
  const struct {
    const char* what;
    const char* packet;
    std::uint32_t options;
    bool main;
    bool pointers;
  } cases[] = {
      {"the board's packet", "TALVOBBS.QWK", 0, true, false},
      {"the board's packet, pointer files wanted", "TALVOBBS.QWK",
       config::OptionValue(config::kUnpackPointerFiles), true, true},
      {"the newest of the history", "TALVO01.QWK",
       config::OptionValue(config::kPacketHistory) |
           config::OptionValue(config::kUnpackPointerFiles),
       true, true},
      {"an older one", "TALVO02.QWK",
       config::OptionValue(config::kPacketHistory) |
           config::OptionValue(config::kUnpackPointerFiles),
       false, false},
      {"a hostile name", "p q;$(touch pwned5).QWK",
       config::OptionValue(config::kUnpackPointerFiles), false, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    // Each case starts from empty packet, work and reply directories, so the one packet put there
    // is the only candidate.
    for (const auto& dir : {Packets(), Work(), board.settings().ReplyDir}) {
      fs::remove_all(dir);
      fs::create_directories(dir);
    }
    PutPacket(c.packet, true);
    // An index left from the packet before must be gone after unpacking, even though the new
    // packet holds no .hdr file.
    test::WriteAll(Work() + "Messages.HDR", "an index of the packet before");
    board.settings().Options = c.options;
    // The empty second argument leaves the choice of packet to UnpackForReading, and here exactly
    // one packet is present.
    const ReadingUnpack result = UnpackForReading(board.importCtx(), "");
    EXPECT_TRUE(result.ready);
    EXPECT_EQ(board.run().CurrentPacket, c.packet);
    EXPECT_EQ(result.mainPacketUnpacked, c.main);
    EXPECT_TRUE(platform::FileExists(Work() + "MESSAGES.DAT"));
    EXPECT_FALSE(platform::FileExists(Work() + "Messages.HDR"));
    EXPECT_EQ(platform::FileExists(board.settings().ReplyDir + "FILE1.PTR"), c.pointers);
    EXPECT_EQ(Intruders(), std::vector<std::string>{});
  }
}

TEST_F(UnpackTest, ReadingWithoutAPacket) {
  // The count is read first, so the check below requires exactly one more tune from this call.
  const int played = board.tunes().TunesPlayed();
  const ReadingUnpack result = UnpackForReading(board.importCtx(), "");
  EXPECT_FALSE(result.ready);
  EXPECT_FALSE(result.mainPacketUnpacked);
  // Without a packet, the result is not ready and no main packet is reported. The message is drawn
  // centred in a 28-column field.
  EXPECT_EQ(test::ColumnsText(board.screen(), 5, 24, 28), "         No QWK File        ");
  test::ExpectColours(board.screen(), 5, 24, 51, 15, 12);
  EXPECT_EQ(board.tunes().TunesPlayed(), played + 1);
}

}  // namespace
}  // namespace talvo::import
