// The main menu on the headless screen: where the three menus stand, the packet markers
// beside the items of the shipped strings file, and what each key leads to.
#include "app/main_menu.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cctype>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "app/program.h"
#include "config/config_file.h"
#include "config/settings.h"
#include "platform/dosfiles.h"
#include "platform/headless.h"
#include "platform/keys.h"
#include "platform/music.h"
#include "support/program_fixture.h"

namespace talvo::app {

using namespace core;
namespace {

namespace fs = std::filesystem;
namespace key = platform::key;

using test::WriteAll;

const std::string kZero(1, '\0');

// A home directory with the shipped strings file and a program whose other parts only
// record that they were called.
class MenuTest : public test::ProgramFixture {
 protected:
  MenuTest() : ProgramFixture("talvo_menu_") {}

  // The parting box and help also keep the screen they were called on; the parts the
  // menu only passes through record what they were handed.
  void SetUp() override {
    ProgramFixture::SetUp();
    Services& services = program_->services;
    services.goodbyeBox = [this](Program&) {
      Record("goodbye");
      Snapshot(goodbyeScreen_);
    };
    services.showHelp = [this](Program&, int topic, std::string_view) {
      Record("help " + std::to_string(topic));
      Snapshot(helpScreen_);
    };
    Seams& seams = program_->seams;
    seams.openMessageBase = [](Program&) {};
    seams.rotateSentPackets = [](Program&) {};
    seams.rotateDownloadPackets = [](Program&) {};
    seams.readBase = [this](Program& program) {
      Record("readBase " + std::to_string(static_cast<int>(program.reading.selection)) + " " +
             program.reading.modeLabel);
    };
    seams.searchBase = [this](Program& program) {
      Record("searchBase " + std::to_string(static_cast<int>(program.reading.selection)) + " " +
             program.reading.modeLabel);
    };
    seams.readPacket = [this](Program& program, const std::string& last) {
      Record("readPacket " + last + " " + program.reading.modeLabel);
    };
    seams.showPacketFile = [this](Program&, const std::string& spec, const std::string& last) {
      Record("show " + spec + " [" + last + "]");
    };
    seams.newFilesList = [this](Program&, const std::string& spec, const std::string& last) {
      Record("newFiles " + spec + " [" + last + "]");
    };
    seams.extractPointerFiles = [this](Program&, const std::string& last) {
      Record("pointers [" + last + "]");
    };
  }

  using Rows = std::array<std::string, 25>;
  void Snapshot(Rows& rows) {
    for (int row = 1; row <= 25; ++row) rows[row - 1] = screen().RowBytes(row);
  }
  platform::Screen& screen() { return console_.screen(); }
  // Here the third number is a width, not the last column: the menu items are checked
  // against texts of their own length.
  std::string Cols(int row, int from, int width) {
    return test::ColumnsText(screen(), row, from, width);
  }
  // A menu item as drawn, in lower case: the hot-key letter stands out in upper case.
  std::string Item(int row, int col, std::string_view expected) {
    std::string text = Cols(row, col, static_cast<int>(expected.size()));
    for (char& ch : text) ch = static_cast<char>(std::tolower(static_cast<unsigned char>(ch)));
    return text;
  }
  static std::string Lower(std::string text) {
    for (char& ch : text) ch = static_cast<char>(std::tolower(static_cast<unsigned char>(ch)));
    return text;
  }

  void WriteConfig() {
    config::Settings s = config::NewFileDefaults(home_);
    s.BoardName = "TESTBBS";
    s.BaseDir = home_ + "base/";
    s.PacketDir = home_ + "packets/";
    s.WorkDir = home_ + "work/";
    s.ReplyDir = home_ + "replies/";
    for (const char* dir : {"base", "packets", "work", "replies"})
      fs::create_directories(root_ / dir);
    ASSERT_TRUE(config::WriteConfigFile(s, home_).ok());
  }

  // The program as the main loop has it just before the menu: home directory, settings
  // and strings file.
  void PrepareForDrawing() {
    program_->run.HomeDir = home_;
    program_->settings.ConfigFileName = "MAILFILE.CFG";
    if (config::ConfigFileUsable(program_->settings, home_)) {
      ASSERT_TRUE(config::ReadConfigFile(program_->settings, home_, " ", home_).ok());
    }
    OpenStringsFile(*program_);
  }
  void Draw() { DrawMainMenu(*program_, BuildMenuTexts(*program_)); }

  // The error tune takes up to six keys typed ahead; these are the ones it takes.
  void KeysForTheTune() {
    for (int i = 0; i < 6; ++i) console_.PushKey("z");
  }

  Rows helpScreen_;     // the screen when help was called
  Rows goodbyeScreen_;  // the screen when the parting box was called
};

TEST_F(MenuTest, WithoutAConfigurationFileOnlyTheOtherMenuShowsAtRow7) {
  PrepareForDrawing();
  Draw();
  EXPECT_EQ(Cols(6, 37, 5), "Other");
  EXPECT_EQ(Cols(7, 26, 1), "╔");
  const char* items[] = {"Configuration (MAILFILE.CFG)", "Dos Shell", "Help",
                         "Use Other Configuration", "Exit"};
  for (int i = 0; i < 5; ++i) {
    EXPECT_EQ(Item(8 + i, 28, items[i]), Lower(items[i]));
  }
  for (int row = 1; row <= 25; ++row) {
    EXPECT_EQ(screen().RowText(row).find("QWK Packets"), std::string::npos) << row;
    EXPECT_EQ(screen().RowText(row).find("Message Base"), std::string::npos) << row;
  }
  EXPECT_NE(screen().RowText(22).find("Free Memory:"), std::string::npos);
}

TEST_F(MenuTest, WithAConfigurationFileThePacketsMenuStandsLeftAndOtherMovesDown) {
  WriteConfig();
  PrepareForDrawing();
  Draw();
  EXPECT_EQ(Cols(7, 14, 11), "QWK Packets");
  EXPECT_EQ(screen().CellAt(7, 14).fore, 15);
  EXPECT_EQ(screen().CellAt(7, 14).back, program_->ui.palette.TitleBack);
  const char* items[] = {"File List",         "Get Pointer Files", "Import Packet",
                         "Make Reply Packet", "New Files Scan",    "Read Bulletins",
                         "Read Qwk Packet",   "Services",          "View News"};
  for (int i = 0; i < 9; ++i) {
    EXPECT_EQ(Item(9 + i, 10, items[i]), Lower(items[i]));
  }
  EXPECT_EQ(Cols(13, 52, 5), "Other");
  EXPECT_EQ(Item(15, 43, "Configuration"), "configuration");
  // Only the two built-in conferences: no message-base menu.
  EXPECT_EQ(Cols(4, 49, 12), std::string(12, ' '));
}

// The configuration file is found without regard to case (the command line is
// upper-cased); the Other menu names it as it is spelled on disk, whatever the case the
// menu gives its own words.
TEST_F(MenuTest, OtherMenuNamesTheConfigurationFileAsSpelledOnDisk) {
  for (const std::string onDisk : {"MAILFILE.CFG", "mailfile.cfg", "MailFile.Cfg"}) {
    SCOPED_TRACE(onDisk);
    WriteConfig();
    const auto written = platform::FindFileNoCase(home_ + "MAILFILE.CFG");
    ASSERT_TRUE(written.has_value());
    fs::rename(*written, root_ / onDisk);
    PrepareForDrawing();
    Draw();
    const std::string item = "Configuration (" + onDisk + ")";
    EXPECT_EQ(Cols(15, 43, static_cast<int>(item.size())), item);
  }
}

TEST_F(MenuTest, MessageBaseMenuNeedsMoreThanTwoConferences) {
  WriteConfig();
  PrepareForDrawing();
  program_->conferences.SetConferenceCount(3);
  Draw();
  EXPECT_EQ(Cols(4, 49, 12), "Message Base");
  const char* items[] = {"All Messages", "Enter Message", "Go To Next New", "New Messages",
                         "Old Messages"};
  for (int i = 0; i < 5; ++i) {
    EXPECT_EQ(Item(6 + i, 43, items[i]), Lower(items[i]));
  }
}

TEST_F(MenuTest, OtherMenuKeepsItsPlaceOnceTheFileWasSeen) {
  PrepareForDrawing();
  program_->run.ConfigFileSeen = true;
  Draw();
  EXPECT_EQ(Cols(13, 52, 5), "Other");
  EXPECT_NE(Cols(6, 37, 5), "Other");
}

// Each packet flag puts "»" beside the items of its keys, on the base background.
struct MarkerCase {
  bool RunState::*flag;
  std::vector<int> rows;
  std::vector<std::string> items;
  int fore;
  bool blink;
};

class MarkerTest : public MenuTest, public ::testing::WithParamInterface<MarkerCase> {};

TEST_P(MarkerTest, MarkerStandsBesideItsItems) {
  const MarkerCase& c = GetParam();
  WriteConfig();
  PrepareForDrawing();
  program_->run.*c.flag = true;
  Draw();
  for (int row = 9; row <= 17; ++row) {
    const bool marked = std::find(c.rows.begin(), c.rows.end(), row) != c.rows.end();
    EXPECT_EQ(Cols(row, 9, 1), marked ? "»" : " ") << "row " << row;
  }
  for (std::size_t i = 0; i < c.rows.size(); ++i) {
    const int row = c.rows[i];
    EXPECT_EQ(Item(row, 10, c.items[i]), Lower(c.items[i]));
    const auto cell = screen().CellAt(row, 9);
    EXPECT_EQ(cell.fore, c.fore);
    EXPECT_EQ(cell.blink, c.blink);
    EXPECT_EQ(cell.back, program_->ui.palette.BaseBack);
  }
}

INSTANTIATE_TEST_SUITE_P(
    MainMenu, MarkerTest,
    ::testing::Values(
        MarkerCase{
            &RunState::PacketHasNewFiles, {9, 13}, {"File List", "New Files Scan"}, 10, false},
        MarkerCase{&RunState::PacketHasBulletins, {14}, {"Read Bulletins"}, 10, false},
        MarkerCase{&RunState::PacketHasServices, {16}, {"Services"}, 10, false},
        MarkerCase{&RunState::PacketHasNews, {17}, {"View News"}, 10, true}));

TEST_F(MenuTest, PacketThatIsNoZipArchiveClearsAllMarkers) {
  WriteConfig();
  PrepareForDrawing();
  WriteAll(root_ / "packets" / "testbbs.qwk",
           "LHA-ish" + kZero + "BBSNEWS" + kZero + "BLT1" + kZero);
  RunState& run = program_->run;
  run.PacketHasNewFiles = run.PacketHasBulletins = run.PacketHasServices = run.PacketHasNews = true;
  ScanPacketContents(*program_);
  Draw();
  for (int row = 9; row <= 17; ++row) EXPECT_EQ(Cols(row, 9, 1), " ") << "row " << row;
}

TEST_F(MenuTest, ZipPacketWithNewsMarksViewNewsBlinking) {
  WriteConfig();
  PrepareForDrawing();
  WriteAll(root_ / "packets" / "TESTBBS.QWK", "PK\x03\x04" + kZero + "BBSNEWS" + kZero + "end");
  ScanPacketContents(*program_);
  Draw();
  const auto cell = screen().CellAt(17, 9);
  EXPECT_EQ(cell.ch, 0xAF);
  EXPECT_EQ(cell.fore, 10);
  EXPECT_TRUE(cell.blink);
  for (int row = 9; row <= 16; ++row) EXPECT_EQ(Cols(row, 9, 1), " ") << "row " << row;
}

TEST_F(MenuTest, CurrentPacketIsLookedAtBeforeTheBoardsPacket) {
  WriteConfig();
  PrepareForDrawing();
  WriteAll(root_ / "packets" / "TESTBBS.QWK", "PK\x03\x04" + kZero + "BBSNEWS" + kZero + "end");
  WriteAll(root_ / "packets" / "testb01.qwk", "PK\x03\x04" + kZero + "BLT1" + kZero + "end");
  program_->run.CurrentPacket = "TESTB01.QWK";
  ScanPacketContents(*program_);
  EXPECT_TRUE(program_->run.PacketHasBulletins);
  EXPECT_FALSE(program_->run.PacketHasNews);
}

TEST_F(MenuTest, NoPacketLeavesTheMarkersAsTheyWere) {
  WriteConfig();
  PrepareForDrawing();
  program_->run.PacketHasNews = true;
  ScanPacketContents(*program_);
  EXPECT_TRUE(program_->run.PacketHasNews);
}

TEST_F(MenuTest, FirstConfigurationFromTheMenuRestartsIntoThePacketsMenu) {
  int forms = 0;
  program_->services.configurationScreen = [this, &forms](Program&) {
    if (++forms == 2) WriteConfig();  // the first form (at start-up) was left with Esc
  };
  console_.PushKeys({"c", "?", "x"});
  EXPECT_EQ(Run(), 0);
  EXPECT_EQ(forms, 2);
  EXPECT_EQ(helpScreen_[6].substr(13, 11), "QWK Packets");
  EXPECT_EQ(helpScreen_[12].substr(51, 5), "Other");
}

// Where each key leads. An empty event means the key is refused with the error tune.
struct KeyCase {
  std::string key;
  int conferences;
  std::string event;
};

class KeyTest : public MenuTest, public ::testing::WithParamInterface<KeyCase> {};

TEST_P(KeyTest, KeyReachesItsFunction) {
  const KeyCase& c = GetParam();
  WriteConfig();
  conferences_ = c.conferences;
  console_.PushKey(c.key);
  if (c.event.empty()) KeysForTheTune();
  console_.PushKey("x");
  EXPECT_EQ(Run(), 0);
  EXPECT_EQ(tunes_.TunesPlayed(), c.event.empty() ? 1 : 0);
  EXPECT_EQ(console_.PendingKeys(), 0u);
  if (c.event.empty()) {
    EXPECT_EQ(events_, (std::vector<std::string>{"goodbye"}));
  } else {
    EXPECT_EQ(Count(c.event), 1);
  }
}

INSTANTIATE_TEST_SUITE_P(
    MainMenu, KeyTest,
    ::testing::Values(KeyCase{"?", 0, "help 1"}, KeyCase{"h", 0, "help 1"},
                      KeyCase{"H", 0, "help 1"}, KeyCase{std::string(key::AltH), 0, "help 1"},
                      KeyCase{std::string(key::F1), 0, "help 1"}, KeyCase{"d", 0, "shell  0"},
                      KeyCase{std::string(key::AltD), 0, "shell  0"},
                      KeyCase{std::string(key::AltJ), 0, "shell  0"}, KeyCase{"r", 0, "export"},
                      KeyCase{"q", 0, "readPacket  New QWK"}, KeyCase{"e", 3, "compose"},
                      KeyCase{"E", 3, "compose"}, KeyCase{"e", 2, ""}, KeyCase{"\r", 2, ""},
                      KeyCase{" ", 0, ""}, KeyCase{"/", 2, ""}, KeyCase{"z", 3, ""},
                      KeyCase{std::string(key::F2), 3, ""}, KeyCase{"1", 3, ""}));

// The reading keys choose the selection; reading the base makes the exit run maintenance.
struct ReadingCase {
  std::string key;
  std::string event;
};

class ReadingKeyTest : public MenuTest, public ::testing::WithParamInterface<ReadingCase> {};

TEST_P(ReadingKeyTest, ReadsTheBaseWithItsSelection) {
  WriteConfig();
  conferences_ = 3;
  console_.PushKeys({GetParam().key, "x"});
  EXPECT_EQ(Run(), 0);
  EXPECT_EQ(Count(GetParam().event), 1);
  EXPECT_TRUE(program_->run.BaseUsed);
  EXPECT_EQ(program_->reading.source, reading::ReadingSource::Base);
  EXPECT_EQ(Count("maintenance"), 1);
}

INSTANTIATE_TEST_SUITE_P(
    MainMenu, ReadingKeyTest,
    ::testing::Values(ReadingCase{"n", "readBase 1 New"}, ReadingCase{"N", "readBase 1 New"},
                      ReadingCase{"o", "readBase 2 Old"}, ReadingCase{"a", "readBase 3 All"},
                      ReadingCase{" ", "readBase 3 All"}, ReadingCase{"\r", "readBase 3 All"},
                      ReadingCase{"/", "searchBase 3 All"}, ReadingCase{"w", "searchBase 3 All"},
                      ReadingCase{"W", "searchBase 3 All"}));

// "g" reads the next conference with new messages after the one read last, going round;
// with none it says so in a box that waits for a key, and reads nothing.
struct NextNewCase {
  std::optional<int> previous;
  std::vector<int> newCounts;  // of board conferences 1, 2, 3
  std::optional<int> read;     // the conference handed to the reading run
};

class NextNewKeyTest : public MenuTest, public ::testing::WithParamInterface<NextNewCase> {};

TEST_P(NextNewKeyTest, ReadsTheNextConferenceWithNewMessages) {
  const NextNewCase& c = GetParam();
  WriteConfig();
  program_->seams.loadConferenceList = [&c](Program& p) {
    std::vector<base::ConfListEntry> entries;
    for (int confno : {9001, 9002, 1, 2, 3}) {
      base::ConfListEntry e;
      e.CONFNO = static_cast<std::int16_t>(confno);
      e.NEW = confno < 9000 ? c.newCounts[static_cast<std::size_t>(confno - 1)] : 0;
      e.TOTALMSGS = e.NEW + 1;
      entries.push_back(e);
    }
    p.conferences.Assign(entries);
  };
  program_->reading.lastListed = c.previous;
  std::optional<int> handed;
  program_->seams.readBase = [&handed](Program& p) { handed = p.reading.readNewOf; };
  console_.PushKey("g");
  if (!c.read) console_.PushKey("z");  // the box waits for a key
  console_.PushKey("x");
  EXPECT_EQ(Run(), 0);
  EXPECT_EQ(console_.PendingKeys(), 0u);
  EXPECT_EQ(handed, c.read);
  EXPECT_EQ(program_->run.BaseUsed, c.read.has_value());
  if (c.read) {
    EXPECT_EQ(program_->reading.selection, reading::SelectionMode::New);
    EXPECT_EQ(program_->reading.source, reading::ReadingSource::Base);
  }
}

INSTANTIATE_TEST_SUITE_P(MainMenu, NextNewKeyTest,
                         ::testing::Values(NextNewCase{std::nullopt, {0, 4, 1}, 2},
                                           NextNewCase{2, {0, 4, 1}, 3},
                                           NextNewCase{3, {0, 4, 1}, 2},
                                           NextNewCase{2, {0, 4, 0}, 2},
                                           NextNewCase{1, {0, 0, 0}, std::nullopt}));

TEST_F(MenuTest, WithoutReadingTheBaseNoMaintenanceRuns) {
  WriteConfig();
  console_.PushKey("x");
  EXPECT_EQ(Run(), 0);
  EXPECT_EQ(Count("maintenance"), 0);
}

// The packet-file keys pass the packet they showed last, then remember the current one.
struct PacketFileCase {
  std::string key;
  std::string call;  // the event with "%s" where the last packet goes
};

class PacketFileKeyTest : public MenuTest, public ::testing::WithParamInterface<PacketFileCase> {};

TEST_P(PacketFileKeyTest, PassesTheLastPacketAndRemembersTheCurrentOne) {
  WriteConfig();
  program_->run.CurrentPacket = "TESTB01.QWK";
  console_.PushKeys({GetParam().key, GetParam().key, "x"});
  EXPECT_EQ(Run(), 0);
  std::string call = GetParam().call;
  const auto at = call.find("@work@");
  if (at != std::string::npos) call.replace(at, 6, home_ + "work/");
  ASSERT_GE(events_.size(), 2u);
  EXPECT_EQ(events_[0], call + " []");
  EXPECT_EQ(events_[1], call + " [TESTB01.QWK]");
}

INSTANTIATE_TEST_SUITE_P(MainMenu, PacketFileKeyTest,
                         ::testing::Values(PacketFileCase{"v", "show @work@BBSNEWS"},
                                           PacketFileCase{"f", "newFiles @work@Newfiles.dat"},
                                           PacketFileCase{"l", "show @work@Newfiles.dat"},
                                           PacketFileCase{"b", "show @work@BLT*.*"},
                                           PacketFileCase{"s", "show @work@SERVICES.DAT"},
                                           PacketFileCase{"t", "pointers"}));

// Every key that leaves, and every answer to the one question asked when replies wait:
// Y, Enter and Blank pack and leave, N leaves them for the next packet, any other key
// stays (then "x" and "n" leave). With nothing waiting nothing is asked. After the keys
// of a case come "x" and "n", which stay unread when the program left on the case's keys.
struct ExitCase {
  std::string key;
  bool waiting;
  std::string answer;  // empty: no question expected
  bool packed;
  bool stays;
};

class ExitTest : public MenuTest, public ::testing::WithParamInterface<ExitCase> {};

TEST_P(ExitTest, LeavesWithAtMostOneQuestion) {
  const ExitCase& c = GetParam();
  WriteConfig();
  repliesWaiting_ = c.waiting;
  console_.PushKey(c.key);
  if (!c.answer.empty()) console_.PushKey(c.answer);
  console_.PushKeys({"x", "n"});
  EXPECT_EQ(Run(), 0);
  EXPECT_EQ(console_.PendingKeys(), c.stays ? 0u : 2u);
  EXPECT_EQ(Count("goodbye"), 1);
  EXPECT_EQ(Count("export on leaving"), c.packed ? 1 : 0);
  EXPECT_EQ(Count("export"), 0);
  const bool asked =
      std::any_of(goodbyeScreen_.begin(), goodbyeScreen_.end(), [](const std::string& row) {
        return row.find("Pack them and leave? (Y/n):") != std::string::npos;
      });
  // The question is still on the screen when the parting box comes, unless the packet's
  // summary took its place.
  if (!c.packed) {
    EXPECT_EQ(asked, c.waiting);
  }
}

INSTANTIATE_TEST_SUITE_P(
    MainMenu, ExitTest,
    ::testing::Values(ExitCase{"x", false, "", false, false},
                      ExitCase{"X", false, "", false, false},
                      ExitCase{std::string(key::AltX), false, "", false, false},
                      ExitCase{std::string(key::Esc), false, "", false, false},
                      ExitCase{std::string(key::F7), false, "", false, false},
                      ExitCase{std::string(key::F10), false, "", false, false},
                      ExitCase{std::string(key::Esc), true, "y", true, false},
                      ExitCase{"x", true, "Y", true, false}, ExitCase{"x", true, "\r", true, false},
                      ExitCase{std::string(key::F10), true, " ", true, false},
                      ExitCase{"x", true, "n", false, false},
                      ExitCase{"x", true, "N", false, false},
                      ExitCase{"x", true, std::string(key::Esc), false, true},
                      ExitCase{std::string(key::Esc), true, "z", false, true}));

}  // namespace
}  // namespace talvo::app
