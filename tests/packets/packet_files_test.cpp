// The side files of a packet on the headless screen, with the shipped unarchiver: news
// and bulletins shown through a list program that records what it was given, the
// services list and the unpacking of a service's package, the running list of new files,
// and pointer files.
#include "packets/packet_files.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <string>
#include <utility>
#include <vector>

#include "config/settings.h"
#include "platform/dosfiles.h"
#include "platform/keys.h"
#include "support/picker_fixture.h"
#include "support/ui_fixture.h"

namespace talvo::packets {
namespace {

namespace fs = std::filesystem;
namespace key = platform::key;

using Members = std::vector<std::pair<std::string, std::string>>;
using test::Keys;

// A board "ABCDEFGH" with the packet history on, its home the build's, its list program
// a script that writes each file it is given, name and content, into a log.
class PacketFilesTest : public ::testing::Test {
 protected:
  PacketFilesTest() {
    config::Settings& settings = board.settings();
    settings.BoardName = "ABCDEFGH";
    settings.BoardPrefix = "ABCDE";
    settings.Options = config::OptionValue(config::kPacketHistory);
    test::WriteScript(Lister(), "#!/bin/sh\nfor f in \"$@\"; do printf '<%s>' \"$f\" >> '" +
                                    ListLog() + "'; cat \"$f\" >> '" + ListLog() + "'; done\n");
    settings.ListCommand = Lister();
    // Every script the shell is given is kept, line by line, before it runs; what the
    // services directory holds once it has run is kept too.
    board.ctx().runShell = [this](std::string_view label, std::string_view command, int mode) {
      std::string script(command);
      if (script.size() > 1 && script.front() == '"') script = script.substr(1, script.size() - 2);
      if (script.ends_with(".BAT")) {
        std::ifstream in(script, std::ios::binary);
        for (std::string line; std::getline(in, line);) {
          if (!line.empty() && line.back() == '\r') line.pop_back();
          if (line != "@ECHO OFF" && line != "EXIT") lines.push_back(line);
        }
      } else {
        lines.emplace_back(command);
      }
      board.RealShell(label, command, mode);
      // The shell throws away keys typed ahead; the keys for the lists that follow
      // unpacking are typed once it is back.
      Push(keysAfterShell);
      keysAfterShell.clear();
      const std::string services = WorkDir() + "SERVICES/";
      if (fs::is_directory(services)) servicesHeld = platform::ListFiles(services + "*.*");
    };
  }

  std::string Lister() const { return board.temp().Dir() + "lister"; }
  std::string ListLog() const { return board.temp().Dir() + "shown.log"; }
  std::string Shown() const { return test::ReadAll(ListLog()); }
  std::string PacketDir() const { return board.settings().PacketDir; }
  std::string WorkDir() const { return board.settings().WorkDir; }
  void Push(const Keys& keys) {
    for (const std::string_view k : keys) board.console().PushKey(k);
  }
  void Packet(const std::string& name, const Members& members) {
    test::MakeZip(PacketDir() + name, board.temp().Dir() + "staging/", members);
  }
  bool ScreenHolds(const std::string& text) const {
    for (int row = 1; row <= 25; ++row) {
      if (board.screen().RowBytes(row).find(text) != std::string::npos) return true;
    }
    return false;
  }
  bool View(const std::string& file, const std::string& last = "") {
    return ViewPacketFile(board.ctx(), WorkDir() + file, last);
  }

  test::TestBoard board{"talvo_side", {.home = test::Home::Build}};
  std::vector<std::string> lines;  // the command lines given to the shell, scripts opened
  std::vector<std::string> servicesHeld;
  Keys keysAfterShell;
};

TEST_F(PacketFilesTest, NewsIsTakenOutOfTheOnePacketThatHoldsItAndShown) {
  Packet("ABCDE01.QWK", {{"MESSAGES.DAT", "m"}, {"BBSNEWS", "News of the day\r\n"}});
  Packet("ABCDE02.QWK", {{"MESSAGES.DAT", "m"}});
  EXPECT_TRUE(View("BBSNEWS"));
  // The packet without news is not offered, so no list was shown at all.
  EXPECT_EQ(board.run().CurrentPacket, "ABCDE01.QWK");
  EXPECT_EQ(Shown(), "<" + WorkDir() + "BBSNEWS>News of the day\r\n");
  // The command script is gone.
  EXPECT_FALSE(platform::FileExists(WorkDir() + "ZAZIZOD4.BAT"));
}

TEST_F(PacketFilesTest, NothingToShowEndsWithoutRunningAnything) {
  const struct {
    const char* what;
    Members packet;  // empty: no packet at all
    const char* box;
  } cases[] = {
      {"no packet and no copy", {}, "or QWK File found"},
      {"no packet holds the file", {{"MESSAGES.DAT", "m"}}, nullptr},
      // The packet names a file that begins like the news, but the news is not there.
      {"the packet lacks it", {{"BBSNEWS.OLD", "old"}}, "BBSNEWS File not found"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    for (const std::string& name : platform::ListFiles(PacketDir() + "*.*")) {
      fs::remove(PacketDir() + name);
    }
    board.screen().ClearWindow();
    lines.clear();
    if (!c.packet.empty()) Packet("ABCDE01.QWK", c.packet);
    const bool chosen = View("BBSNEWS");
    EXPECT_FALSE(fs::exists(ListLog()));
    if (c.box != nullptr) {
      EXPECT_TRUE(ScreenHolds(c.box));
    } else {
      EXPECT_FALSE(chosen);
      EXPECT_TRUE(lines.empty());
    }
  }
}

// Bulletins an earlier extraction left in the work directory: the packet list offers
// them first as "BLT*.*"; choosing that entry unpacks nothing and goes straight to the
// bulletin list.
TEST_F(PacketFilesTest, BulletinsFromTheWorkDirectoryAreShownWithoutUnpacking) {
  Packet("ABCDE01.QWK", {{"BLT-1", "packet bulletin one"}, {"BLT-2", "packet bulletin two"}});
  test::WriteAll(WorkDir() + "BLT-1", "kept bulletin one");
  test::WriteAll(WorkDir() + "BLT-2", "kept bulletin two");
  Push({key::Enter, key::Down, key::Enter});
  View("BLT*.*");
  EXPECT_EQ(board.run().CurrentPacket, "BLT*.*");
  EXPECT_EQ(lines, std::vector<std::string>{Lister() + " " + WorkDir() + "BLT-2"});
  EXPECT_EQ(Shown(), "<" + WorkDir() + "BLT-2>kept bulletin two");
}

TEST_F(PacketFilesTest, BulletinsOfAPacketReplaceThoseOfTheOneBefore) {
  Packet("ABCDE01.QWK", {{"BLT-1", "new one"}, {"BLT-2", "new two"}});
  test::WriteAll(WorkDir() + "BLT-9", "from the packet before");
  const struct {
    const char* what;
    Keys bulletinKeys;
    std::string shown;
  } cases[] = {
      {"the first", {key::Enter}, "<" + WorkDir() + "BLT-1>new one"},
      {"all of them",
       {key::Down, key::Down, key::Enter},
       "<" + WorkDir() + "BLT-1>new one<" + WorkDir() + "BLT-2>new two"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    fs::remove(ListLog());
    // The packet list: the copies, then the packet.
    Push({key::Down, key::Enter});
    keysAfterShell = c.bulletinKeys;
    View("BLT*.*");
    EXPECT_EQ(board.run().CurrentPacket, "ABCDE01.QWK");
    EXPECT_EQ(Shown(), c.shown);
    EXPECT_EQ(platform::ListFiles(WorkDir() + "BLT*.*").size(), 2u);
  }
}

// Bulletin names come from the board. Whatever they hold, the list program gets each as
// one argument; a name no command line can carry is refused.
TEST_F(PacketFilesTest, BulletinNamesReachTheListProgramAsOneWord) {
  Packet("ABCDE01.QWK", {{"BLT-1", "b"}});
  const std::string odd = "BLT $(touch hacked) ; x %PATH%";
  test::WriteAll(WorkDir() + odd, "odd bulletin");
  Push({key::Enter, key::Enter});
  View("BLT*.*");
  EXPECT_EQ(Shown(), "<" + WorkDir() + odd + ">odd bulletin");
  EXPECT_FALSE(fs::exists(WorkDir() + "hacked"));
  EXPECT_FALSE(fs::exists("hacked"));

  fs::remove(ListLog());
  fs::remove(WorkDir() + odd);
  test::WriteAll(WorkDir() + "BLT\x1b]0;x\a", "escape");
  Push({key::Enter, key::Enter, key::Enter});
  View("BLT*.*");
  EXPECT_FALSE(fs::exists(ListLog()));
  EXPECT_TRUE(ScreenHolds("control character"));
}

// A work directory that is not the program's own (here the base directory) is refused
// before anything of the kind asked for is deleted from it.
TEST_F(PacketFilesTest, FilesAreTakenOutOnlyIntoAWorkDirectoryOfItsOwn) {
  board.settings().WorkDir = board.settings().BaseDir;
  Packet("ABCDE01.QWK", {{"BLT-1", "from the packet"}});
  const std::string mine = board.settings().BaseDir + "BLT-MINE";
  test::WriteAll(mine, "the user's");
  // The packet rather than the copy, and the box.
  Push({key::Down, key::Enter, key::Enter});
  View("BLT*.*");
  EXPECT_TRUE(lines.empty());
  EXPECT_EQ(test::ReadAll(mine), "the user's");
  EXPECT_TRUE(ScreenHolds("is not a directory of its own"));
}

// Without an unarchiver or a list program the packet's or the file's own name would
// become the command: nothing runs, and a box says what is missing.
TEST_F(PacketFilesTest, MissingProgramsAreReportedInsteadOfRunningAFile) {
  Packet("ABCDE01.QWK", {{"MESSAGES.DAT", "m"}, {"BBSNEWS", "news"}});
  const std::string unarchiver = board.settings().UnarchiveCommand;
  const struct {
    const char* what;
    std::string unarchiver;
    std::string lister;
    const char* box;
    std::size_t commands;  // the unpacking runs when the unarchiver is there
  } cases[] = {
      {"no unarchiver", "  ", Lister(), "No unarchiver is configured", 0},
      {"no list program", unarchiver, " ", "No list program is configured", 1},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    board.settings().UnarchiveCommand = c.unarchiver;
    board.settings().ListCommand = c.lister;
    fs::remove(WorkDir() + "BBSNEWS");
    lines.clear();
    Push({key::Enter});
    View("BBSNEWS");
    EXPECT_EQ(lines.size(), c.commands);
    EXPECT_TRUE(ScreenHolds(c.box));
    EXPECT_FALSE(fs::exists(ListLog()));
  }
}

TEST_F(PacketFilesTest, CommandLinesKeepLongDirectories) {
  const std::string deep = board.temp().Dir() + std::string(150, 'd') + "/";
  board.settings().WorkDir = deep + "work/";
  board.settings().ReplyDir = deep + "reply/";
  fs::create_directories(board.settings().WorkDir);
  fs::create_directories(board.settings().ReplyDir);
  Packet("ABCDE01.QWK", {{"MESSAGES.DAT", "m"}, {"BBSNEWS", "news"}, {"REPLY.PTR", "pointer"}});
  View("BBSNEWS");
  EXPECT_EQ(Shown(), "<" + deep + "work/BBSNEWS>news");
  ExtractPointerFiles(board.ctx(), "");
  EXPECT_EQ(test::ReadAll(deep + "reply/REPLY.PTR"), "pointer");
}

TEST_F(PacketFilesTest, PointerFilesGoToTheReplyDirectory) {
  Packet("ABCDE01.QWK", {{"MESSAGES.DAT", "m"}, {"A.PTR", "a"}});
  Packet("ABCDE02.QWK", {{"MESSAGES.DAT", "m"}, {"B.PTR", "b"}});
  Push({key::Down, key::Enter});
  EXPECT_TRUE(ExtractPointerFiles(board.ctx(), "ABCDE01.QWK"));
  EXPECT_EQ(board.run().CurrentPacket, "ABCDE02.QWK");
  EXPECT_EQ(platform::ListFiles(board.settings().ReplyDir + "*.*"),
            std::vector<std::string>{"B.PTR"});

  lines.clear();
  Push({key::Esc});
  EXPECT_FALSE(ExtractPointerFiles(board.ctx(), ""));
  EXPECT_TRUE(lines.empty());
}

TEST_F(PacketFilesTest, NewFilesListsAreAppendedToTheBoardsRunningList) {
  Packet("ABCDE01.QWK", {{"MESSAGES.DAT", "m"},
                         {"NEWFILES.DAT",
                          "New files since 01-01-24\r\nGAME.ZIP   A game   \r\n"
                          "TOOL.ZIP   A tool\r\n\x1a"}});
  const std::string running = board.settings().BaseDir + "ABCDEFGH.NEW";
  const std::string list = "New files since 01-01-24\nGAME.ZIP   A game\nTOOL.ZIP   A tool\n";
  CollectNewFiles(board.ctx(), WorkDir() + "Newfiles.dat", "");
  EXPECT_EQ(board.run().CurrentPacket, "ABCDE01.QWK");
  EXPECT_EQ(test::ReadAll(running), list);
  // The copy now in the work directory is offered first; taking it unpacks nothing.
  lines.clear();
  Push({key::Enter});
  CollectNewFiles(board.ctx(), WorkDir() + "Newfiles.dat", "ABCDE01.QWK");
  EXPECT_TRUE(lines.empty());
  EXPECT_EQ(test::ReadAll(running), list + list);
  EXPECT_FALSE(fs::exists(ListLog()));
}

// ---- Services ---------------------------------------------------------------------------

TEST(ServiceNames, OnlyShortDosNamesNameAPackage) {
  const struct {
    const char* name;
    bool usable;
  } cases[] = {
      {"FILES", true},
      {"A", true},
      {"12345678", true},
      {"A_B-C{1}", true},
      {"X~$&'@!#", true},
      {"", false},
      {"123456789", false},
      {"-rf", false},
      {"A B", false},
      {"A.ZIP", false},
      {"A*", false},
      {"A?", false},
      {"../X", false},
      {"A/B", false},
      {"A;B", false},
      {"A\"B", false},
      {"A\x1b", false},
      {"\x8e"
       "BC",
       false},
      {"A\\B", false},
      {"A|B", false},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(UsableServiceName(c.name), c.usable) << '"' << c.name << '"';
  }
}

TEST(ServiceNames, ServicesFileGivesOneEntryPerPairAndQuit) {
  const std::vector<Service> services =
      ReadServices("FILES\r\nThe file area\r\nDOORS\r\nGames\r\n-rf  \r\nOdd one\r\n\x1a");
  ASSERT_EQ(services.size(), 3u);
  EXPECT_EQ(services[2].name, "-rf");
  const ServiceList list = ServiceListOf(services);
  // The longest description has 13 characters: each pads to 24.
  EXPECT_EQ(list.entries,
            (std::vector<std::string>{"FILES    - The file area" + std::string(11, ' '),
                                      "DOORS    - Games" + std::string(19, ' '),
                                      "-rf      - Odd one" + std::string(17, ' '), "Quit"}));
  EXPECT_EQ(list.width, 27);

  // A description as wide as the screen: the list still fits on it.
  const ServiceList wide = ServiceListOf({{"LONG", std::string(100, 'x')}, {"NAME", ""}});
  EXPECT_EQ(wide.width, 78);
  EXPECT_EQ(wide.entries[0].size(), 76u);
  EXPECT_EQ(ReadServices("LAST\r\n").front().description, "");
}

// Three services and Quit: a ZIP package is unpacked into the services directory, any
// other package copied there with XCOPY; a name that is no file name cannot be run;
// Quit and Esc run nothing. The services directory is gone afterwards every time.
TEST_F(PacketFilesTest, ServicesRunTheChosenPackage) {
  std::string zipped;
  {
    const std::string staging = board.temp().Dir() + "zip/";
    test::MakeZip(board.temp().Dir() + "FILES.ZIP", staging, {{"AREA.LST", "areas"}});
    zipped = test::ReadAll(board.temp().Dir() + "FILES.ZIP");
  }
  Packet("ABCDE01.QWK",
         {{"MESSAGES.DAT", "m"},
          {"SERVICES.DAT", "FILES\r\nThe file area\r\nDOORS\r\nGames\r\n-rf\r\nOdd one\r\n"},
          {"FILES.ZIP", zipped},
          {"DOORS.TXT", "doors"},
          {"DOORS.CFG", "config"}});
  const std::string work = WorkDir();
  const std::string unzip = board.settings().UnarchiveCommand.substr(4);
  const std::string packet = PacketDir() + "ABCDE01.QWK";
  const struct {
    const char* what;
    Keys keys;
    std::vector<std::string> lines;
    std::vector<std::string> held;
    const char* box;
  } cases[] = {
      {"a ZIP package",
       {key::Enter},
       {unzip + " " + packet + " FILES.* " + work,
        unzip + " " + work + "FILES.ZIP *.* " + work + "SERVICES/"},
       {"AREA.LST"},
       nullptr},
      {"another package",
       {key::Down, key::Enter},
       {unzip + " " + packet + " DOORS.* " + work,
        "XCOPY " + work + "DOORS.* " + work + "SERVICES/"},
       {"DOORS.CFG", "DOORS.TXT"},
       nullptr},
      {"a name that is no file name",
       {key::Down, key::Down, key::Enter, key::Enter},
       {},
       {},
       "is no file name of 1 to 8 characters"},
      {"Quit", {key::Down, key::Down, key::Down, key::Enter}, {}, {}, nullptr},
      {"Esc", {key::Esc}, {}, {}, nullptr},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    // Without the copy of the services file the one packet is taken without a list.
    fs::remove(work + "SERVICES.DAT");
    keysAfterShell = c.keys;
    board.run().CurrentPacket.clear();
    lines.clear();
    servicesHeld.clear();
    View("SERVICES.DAT");
    ASSERT_FALSE(lines.empty());
    EXPECT_EQ(lines.front(), unzip + " " + packet + " SERVICES.DAT " + work);
    EXPECT_EQ(std::vector<std::string>(lines.begin() + 1, lines.end()), c.lines);
    if (c.box != nullptr) {
      EXPECT_TRUE(ScreenHolds(c.box));
    }
    std::sort(servicesHeld.begin(), servicesHeld.end());
    EXPECT_EQ(servicesHeld, c.held);
    EXPECT_FALSE(fs::exists(work + "SERVICES"));
    EXPECT_EQ(board.console().PendingKeys(), 0u);
  }
}

}  // namespace
}  // namespace talvo::packets
