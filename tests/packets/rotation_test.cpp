// The start-up rotation of download packets: fresh downloads join the numbered history,
// old packets beyond the keep count go, the user's clean-up script runs at its count, and
// fresh packets are unpacked with the shipped unarchiver and handed to the import.
#include "packets/rotation.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include "config/settings.h"
#include "import/import_context.h"
#include "platform/archive.h"
#include "platform/dosfiles.h"
#include "platform/memory.h"
#include "support/board_fixture.h"
#include "support/ui_fixture.h"

namespace talvo::packets {
namespace {

namespace fs = std::filesystem;

using Files = std::map<std::string, std::string>;  // name → content

// The board "ABCDEFGH" with the packet history on, its home the build's, with its
// shipped helper programs.
class RotationTest : public ::testing::Test {
 protected:
  RotationTest() {
    board.console().SetUnansweredHandler([this] { ++unansweredKeyWaits; });
    config::Settings& settings = board.settings();
    settings.BoardName = "ABCDEFGH";
    settings.BoardPrefix = "ABCDE";
    settings.Options = config::OptionValue(config::kPacketHistory);
  }

  std::string PacketDir() const { return board.settings().PacketDir; }
  std::string WorkDir() const { return board.settings().WorkDir; }

  void PutPackets(const Files& files) {
    for (const auto& [name, content] : files) test::WriteAll(PacketDir() + name, content);
  }
  Files PacketFiles() const {
    Files files;
    for (const std::string& name : platform::ListFiles(PacketDir() + "*.*")) {
      files[name] = test::ReadAll(PacketDir() + name);
    }
    return files;
  }
  void Rotate() {
    RotateDownloadPackets(board.importCtx(), [this](import::ImportContext&) {
      ++imports;
      return true;
    });
  }

  test::TestBoard board{"talvo_rot", {.home = test::Home::Build}};
  int imports = 0;
  int unansweredKeyWaits = 0;
};

TEST_F(RotationTest, FreshDownloadsJoinTheHistory) {
  const struct {
    const char* what;
    const char* board;
    int keep;
    Files before;
    Files after;
    const char* current;
  } cases[] = {
      {"keep count 2 drops the oldest with its upload packet",
       "ABCDEFGH",
       2,
       {{"ABCDEFGH.QWK", "fresh"},
        {"ABCDE01.QWK", "old one"},
        {"ABCDE02.QWK", "old two"},
        {"ABCDE01.REP", "rep one"},
        {"ABCDE03.REP", "rep three"}},
       {{"ABCDE01.QWK", "fresh"}, {"ABCDE02.QWK", "old one"}, {"ABCDE01.REP", "rep one"}},
       "ABCDE01.QWK"},
      {"keep count 0 keeps everything",
       "ABCDEFGH",
       0,
       {{"ABCDEFGH.QWK", "fresh"},
        {"ABCDE01.QWK", "old one"},
        {"ABCDE02.QWK", "old two"},
        {"ABCDE03.REP", "rep three"}},
       {{"ABCDE01.QWK", "fresh"},
        {"ABCDE02.QWK", "old one"},
        {"ABCDE03.QWK", "old two"},
        {"ABCDE03.REP", "rep three"}},
       "ABCDE01.QWK"},
      {"two fresh downloads: the .QWK one is the newest",
       "ABCDE",
       0,
       {{"ABCDE.QWK", "qwk"}, {"ABCDE.QW1", "qw1"}},
       {{"ABCDE01.QWK", "qwk"}, {"ABCDE02.QWK", "qw1"}},
       "ABCDE01.QWK"},
      {"two fresh downloads and a history",
       "ABCDE",
       0,
       {{"abcde.qwk", "qwk"}, {"ABCDE.QW1", "qw1"}, {"ABCDE01.QWK", "old one"}},
       {{"ABCDE01.QWK", "qwk"}, {"ABCDE02.QWK", "qw1"}, {"ABCDE03.QWK", "old one"}},
       "ABCDE01.QWK"},
      {"a single fresh packet",
       "ABCDEFGH",
       2,
       {{"ABCDEFGH.QWK", "fresh"}},
       {{"ABCDE01.QWK", "fresh"}},
       "ABCDE01.QWK"},
      {"no fresh packet changes nothing",
       "ABCDEFGH",
       1,
       {{"ABCDE01.QWK", "old one"}, {"ABCDE02.QWK", "old two"}},
       {{"ABCDE01.QWK", "old one"}, {"ABCDE02.QWK", "old two"}},
       "ABCDE01.QWK"},
      {"no packet at all", "ABCDEFGH", 2, {}, {}, "before"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    for (const auto& [name, content] : PacketFiles()) fs::remove(PacketDir() + name);
    board.settings().BoardName = c.board;
    board.settings().BoardPrefix = std::string(c.board).substr(0, 5);
    board.settings().PacketBackups = static_cast<std::int16_t>(c.keep);
    board.run().CurrentPacket = "before";
    PutPackets(c.before);
    Rotate();
    EXPECT_EQ(PacketFiles(), c.after);
    EXPECT_EQ(board.run().CurrentPacket, c.current);
  }
  EXPECT_EQ(imports, 0);
}

TEST_F(RotationTest, WithoutTheNumberedHistoryNothingIsTouched) {
  board.settings().Options = config::OptionValue(config::kImportAtStartup);
  const Files before{{"ABCDEFGH.QWK", "fresh"}, {"ABCDE01.QWK", "old one"}};
  PutPackets(before);
  board.run().CurrentPacket = "before";
  Rotate();
  EXPECT_EQ(PacketFiles(), before);
  EXPECT_EQ(board.run().CurrentPacket, "before");
  EXPECT_EQ(imports, 0);
}

// The clean-up script copies the packet it is given to a place the test can see.
TEST_F(RotationTest, CleanupScriptRunsWithThePacketAtItsCount) {
  const std::string seen = board.temp().Dir() + "seen.qwk";
  const struct {
    const char* what;
    std::string script;
    int history;
    bool runs;
  } cases[] = {
      {"DOS batch at the fifth packet", "@ECHO OFF\r\nCOPY %1 " + seen + "\r\n", 4, true},
      {"#! script at the fifth packet", "#!/bin/sh\ncp \"$1\" '" + seen + "'\n", 4, true},
      {"four packets are not enough", "@ECHO OFF\r\nCOPY %1 " + seen + "\r\n", 3, false},
  };
  board.settings().CleanupCount = 5;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    for (const auto& [name, content] : PacketFiles()) fs::remove(PacketDir() + name);
    fs::remove(seen);
    test::WriteAll(board.settings().BaseDir + "ABCDEFGH.CLN", c.script);
    Files before{{"ABCDEFGH.QWK", "fresh"}};
    for (int n = 1; n <= c.history; ++n)
      before["ABCDE0" + std::to_string(n) + ".QWK"] = "old " + std::to_string(n);
    PutPackets(before);
    Rotate();
    if (c.runs) {
      // The former fourth packet is now the fifth.
      EXPECT_EQ(test::ReadAll(PacketDir() + "ABCDE05.QWK"), "old 4");
      EXPECT_EQ(test::ReadAll(seen), "old 4");
    } else {
      EXPECT_FALSE(fs::exists(seen));
    }
    EXPECT_EQ(board.run().CurrentPacket, "ABCDE01.QWK");
    // Neither the copy of the script nor the command script stays behind.
    EXPECT_TRUE(platform::ListFiles(WorkDir() + "*.*").empty());
  }
}

TEST_F(RotationTest, FreshPacketsAreUnpackedAndImportedOneByOne) {
  board.settings().Options |= config::OptionValue(config::kImportAtStartup) |
                              config::OptionValue(config::kUnpackPointerFiles);
  const std::string staging = board.temp().Dir() + "staging/";
  auto zip = [&](const std::string& name, const Files& members) {
    fs::create_directories(staging);
    std::vector<std::string> paths;
    for (const auto& [member, content] : members) {
      test::WriteAll(staging + member, content);
      paths.push_back(staging + member);
    }
    ASSERT_TRUE(platform::AddToZip(PacketDir() + name, paths, platform::ArchiveDate::Update).ok());
    fs::remove_all(staging);
  };
  zip("ABCDEFGH.QWK", {{"MESSAGES.DAT", "first"}, {"ONE.HDR", "h"}, {"P1.PTR", "p"}});
  zip("ABCDEFGH.QW1", {{"CONTROL.DAT", "no messages"}});
  zip("ABCDEFGH.QW2", {{"MESSAGES.DAT", "second"}, {"TWO.HDR", "h"}});
  test::WriteAll(WorkDir() + "stale.txt", "left from before");

  // Each import sees the messages of one packet and only that packet's files.
  std::vector<std::pair<std::string, std::size_t>> imported;
  RotateDownloadPackets(board.importCtx(), [&](import::ImportContext& p) {
    imported.emplace_back(test::ReadAll(p.settings.WorkDir + "MESSAGES.DAT"),
                          platform::ListFiles(p.settings.WorkDir + "*.HDR").size());
    return true;
  });
  std::sort(imported.begin(), imported.end());
  EXPECT_EQ(imported,
            (std::vector<std::pair<std::string, std::size_t>>{{"first", 1}, {"second", 1}}));
  EXPECT_FALSE(fs::exists(WorkDir() + "stale.txt"));
  EXPECT_TRUE(fs::exists(board.settings().ReplyDir + "P1.PTR"));
  EXPECT_FALSE(fs::exists(WorkDir() + "ZAZIZOD4.BAT"));
  // The packet without messages was reported once, with the error tune and a key wait.
  EXPECT_EQ(board.tunes().TunesPlayed(), 1);
  EXPECT_EQ(unansweredKeyWaits, 1);

  // The packet without messages keeps its name; the other two join the history, the
  // board's ".QWK" as the newest.
  const Files after = PacketFiles();
  EXPECT_EQ(after.size(), 3u);
  EXPECT_TRUE(after.count("ABCDE01.QWK") && after.count("ABCDE02.QWK") &&
              after.count("ABCDEFGH.QW1"));
  EXPECT_EQ(board.run().FailedPackets, std::vector<std::string>{"ABCDEFGH.QW1"});
  EXPECT_TRUE(board.run().BatchFailed);
  EXPECT_EQ(board.run().CurrentPacket, "ABCDE01.QWK");
}

// A packet whose unpacking or import failed, in the start-up import or in the rotation's
// own, is not moved: its messages would never be read, and a later run tries it again.
TEST_F(RotationTest, PacketWhoseImportFailedStaysWhereItWas) {
  board.settings().Options |= config::OptionValue(config::kImportAtStartup);
  const struct {
    const char* what;
    const char* board;
    Files before;
    std::vector<std::string> failedBefore;  // the start-up import's failures
    const char* failing;                    // MESSAGES.DAT whose import fails
    Files after;
  } cases[] = {
      {"the import of one fresh packet fails",
       "ABCDEFGH",
       {{"ABCDEFGH.QWK", "good"}, {"ABCDEFGH.QW1", "bad"}, {"ABCDE01.QWK", "old"}},
       {},
       "bad",
       {{"ABCDE01.QWK", "good"}, {"ABCDE02.QWK", "old"}, {"ABCDEFGH.QW1", "bad"}}},
      {"the start-up import failed the .QWK one",
       "ABCDEFGH",
       {{"ABCDEFGH.QWK", "bad"}, {"ABCDE01.QWK", "old"}},
       {"ABCDEFGH.QWK"},
       "",
       {{"ABCDEFGH.QWK", "bad"}, {"ABCDE01.QWK", "old"}}},
      {"a board name as short as the prefix: the held name is passed over",
       "ABCDE",
       {{"ABCDE.QW1", "bad"}, {"ABCDE.QWK", "good"}},
       {},
       "bad",
       {{"ABCDE.QW1", "bad"}, {"ABCDE01.QWK", "good"}}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    for (const auto& [name, content] : PacketFiles()) fs::remove(PacketDir() + name);
    board.settings().BoardName = c.board;
    board.settings().BoardPrefix = std::string(c.board).substr(0, 5);
    board.run().FailedPackets = c.failedBefore;
    // Each packet is a ZIP whose MESSAGES.DAT says the packet's content.
    for (const auto& [name, content] : c.before) {
      const std::string staging = board.temp().Dir() + "staging/";
      fs::create_directories(staging);
      test::WriteAll(staging + "MESSAGES.DAT", content);
      ASSERT_TRUE(platform::AddToZip(PacketDir() + name, {staging + "MESSAGES.DAT"},
                                     platform::ArchiveDate::Update)
                      .ok());
      fs::remove_all(staging);
    }
    std::vector<std::string> imported;
    RotateDownloadPackets(board.importCtx(), [&](import::ImportContext& p) {
      imported.push_back(test::ReadAll(p.settings.WorkDir + "MESSAGES.DAT"));
      return imported.back() != c.failing;
    });
    Files after;
    for (const auto& [name, content] : PacketFiles()) {
      const std::string work = board.temp().Dir() + "peek/";
      fs::remove_all(work);
      fs::create_directories(work);
      ASSERT_TRUE(platform::ExtractArchive(PacketDir() + name, {"MESSAGES.DAT"}, work,
                                           platform::Existing::Replace)
                      .ok());
      after[name] = test::ReadAll(work + "MESSAGES.DAT");
    }
    EXPECT_EQ(after, c.after);
    for (const std::string& held : c.failedBefore) {
      EXPECT_EQ(std::count(imported.begin(), imported.end(), c.before.at(held)), 0) << held;
    }
  }
}

// Packet names are outside text. With a board name longer than the prefix, names of the
// prefix that the board never gave reach the unpacking as they stand; each must stay one
// word of its script line.
TEST_F(RotationTest, OddPacketNamesStayOneWordOfTheScript) {
  board.settings().Options |= config::OptionValue(config::kImportAtStartup);
  // The interpreter runs in the current directory; a line end in a name would make the
  // rest of the name a command of its own there.
  struct CurrentDir {
    fs::path saved = fs::current_path();
    ~CurrentDir() { fs::current_path(saved); }
  } restore;
  fs::current_path(board.temp().path());
  test::WriteAll(board.temp().path() / "seed", "seed");
  test::WriteAll(board.temp().path() / "evil.bat", "@ECHO OFF\r\nCOPY seed injected\r\n");

  const std::string staging = board.temp().Dir() + "staging/";
  fs::create_directories(staging);
  test::WriteAll(staging + "MESSAGES.DAT", "messages");
  for (const char* name : {"ABCDEFGH.QWK", "ABCDE.QW 1%PATH%", "ABCDE.QW\nevil"}) {
    const std::string packet = board.temp().Dir() + "zipped";
    ASSERT_TRUE(
        platform::AddToZip(packet, {staging + "MESSAGES.DAT"}, platform::ArchiveDate::Update).ok());
    fs::rename(packet, PacketDir() + name);
  }

  Rotate();
  // The board's packet and the name with a blank and "%" were unpacked and imported; the
  // one with a line end was refused and reported.
  EXPECT_EQ(imports, 2);
  EXPECT_EQ(board.tunes().TunesPlayed(), 1);
  EXPECT_FALSE(fs::exists(board.temp().path() / "injected"));
  // The two join the history; the refused one stays where it was.
  EXPECT_EQ(PacketFiles().size(), 3u);
  for (const char* name : {"ABCDE01.QWK", "ABCDE02.QWK", "ABCDE.QW\nevil"}) {
    EXPECT_TRUE(fs::exists(PacketDir() + name)) << name;
  }
}

}  // namespace
}  // namespace talvo::packets
