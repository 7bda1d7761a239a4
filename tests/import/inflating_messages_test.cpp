// The shipped unarchiver in-process: which configured commands are it, and a packet's
// message file read while a second thread inflates it, byte for byte as the whole file,
// the staging base built from it as from the unpacked file.
#include "import/inflating_messages.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include "import/staging.h"
#include "packet_generator/packet_writer.h"
#include "platform/archive.h"
#include "support/board_fixture.h"
#include "support/ui_fixture.h"

namespace talvo::import {
namespace {

namespace fs = std::filesystem;
using platform::Existing;

void WriteProgram(const std::string& path, const std::string& content) {
  test::WriteAll(path, content);
  ::chmod(path.c_str(), 0755);
}

TEST(ShippedUnarchiver, OnlyTheShippedProgramOnItsOwnWordsRunsInProcess) {
  const test::TempDir dir("talvo_shp");
  const std::string home = dir.Dir() + "home/";
  const std::string shipped = dir.Dir() + "shipped/";
  fs::create_directories(home);
  fs::create_directories(shipped);
  WriteProgram(shipped + "pkunzip", "#!/bin/sh\n# the shipped helper\n");
  const struct {
    const char* what = "";
    const char* command = "";
    const char* homeFile = nullptr;  // a file put into the home directory, or nullptr
    const char* homeContent = "";
    std::optional<Existing> expected;
  } cases[] = {
      {"the default", "Pkunzip -o", nullptr, "", Existing::Replace},
      {"without -o files are kept", "pkunzip", nullptr, "", Existing::Keep},
      {"the DOS name, options in any case", "PKUNZIP.EXE -O -oo", nullptr, "", Existing::Replace},
      {"a copy in the home directory", "pkunzip -o", "pkunzip", "#!/bin/sh\n# the shipped helper\n",
       Existing::Replace},
      {"another program of that name in the home directory", "pkunzip -o", "pkunzip",
       "#!/bin/sh\nexec unzip \"$@\"\n", std::nullopt},
      {"a batch file of that name comes first", "pkunzip -o", "PKUNZIP.BAT", "@ECHO OFF\r\n",
       std::nullopt},
      {"an option the helper does not know", "pkunzip -o -d", nullptr, "", std::nullopt},
      {"a destination of the user's", "pkunzip -o /tmp/", nullptr, "", std::nullopt},
      {"another unarchiver", "unzip -o", nullptr, "", std::nullopt},
      {"a path to it", "/usr/bin/pkunzip -o", nullptr, "", std::nullopt},
      {"nothing", "", nullptr, "", std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    for (const char* name : {"pkunzip", "PKUNZIP.BAT"}) fs::remove(home + name);
    if (c.homeFile != nullptr) WriteProgram(home + c.homeFile, c.homeContent);
    EXPECT_EQ(ShippedUnarchiver(c.command, home, shipped), c.expected);
  }
}

// A packet of today's shape zipped in the order the generator packs it: the message file
// first, so that the other members are found behind it.
class InflatingMessagesTest : public ::testing::Test {
 protected:
  void SetUp() override {
    PacketOptions options;
    options.modernShape = true;
    options.conferences = 4;
    options.messagesPerConference = 150;
    options.maxTextBlocks = 6;
    options.toUserPercent = 10;
    options.votes = 40;
    ASSERT_TRUE(WritePacket(options, gen).ok());
    auto zipped = ZipPacket(gen, options.boardId);
    ASSERT_TRUE(zipped.ok());
    packet = *zipped;
    fs::create_directories(work);
  }

  std::unique_ptr<InflatingMessages> Start(const std::string& archive) {
    return InflatingMessages::Start(archive, work, Existing::Replace,
                                    {"control.dat", "door.id", "headers.dat", "voting.dat"});
  }

  test::TempDir dir{"talvo_inf"};
  std::string gen = dir.Dir() + "gen/";
  std::string work = dir.Dir() + "work/";
  std::string packet;
};

TEST_F(InflatingMessagesTest, TheMessageFileReadsAsItGrowsAndEndsInPlace) {
  const std::string original = test::ReadAll(gen + "MESSAGES.DAT");
  ASSERT_GT(original.size(), 256u * 1024u) << "several pieces of the inflation are read";
  const std::string headers = test::ReadAll(gen + "HEADERS.DAT");
  ASSERT_GT(headers.size(), 64u * 1024u);
  auto messages = Start(packet);
  ASSERT_TRUE(messages);
  // The small members are there before the message file is read; HEADERS.DAT is read as
  // it is inflated beside it.
  EXPECT_EQ(test::ReadAll(work + "CONTROL.DAT"), test::ReadAll(gen + "CONTROL.DAT"));
  ASSERT_NE(messages->Headers(), nullptr);
  EXPECT_EQ(messages->Size(), static_cast<std::int64_t>(original.size()));
  EXPECT_EQ(messages->Headers()->Size(), static_cast<std::int64_t>(headers.size()));

  // Read in pieces of odd sizes, and once past the end.
  const auto readAll = [](const ByteSource& source) {
    std::string read;
    std::vector<char> piece(70001);
    for (std::int64_t at = 0;;) {
      auto n = source.ReadAt(at, piece.data(), piece.size());
      EXPECT_TRUE(n.ok()) << n.error().message;
      if (!n.ok() || *n == 0) break;
      read.append(piece.data(), *n);
      at += static_cast<std::int64_t>(*n);
    }
    return read;
  };
  EXPECT_TRUE(readAll(*messages->Headers()) == headers);
  EXPECT_TRUE(readAll(*messages) == original);
  EXPECT_TRUE(messages->Finish());
  EXPECT_TRUE(test::ReadAll(work + "MESSAGES.DAT") == original);
  EXPECT_TRUE(test::ReadAll(work + "HEADERS.DAT") == headers);
  messages.reset();
  // Nothing but the packet's files is left in the work directory.
  const auto names = [](const std::string& in, const std::string& leaveOut) {
    std::vector<std::string> found;
    for (const auto& entry : fs::directory_iterator(in)) {
      const std::string name = entry.path().filename().string();
      if (name != leaveOut) found.push_back(name);
    }
    std::sort(found.begin(), found.end());
    return found;
  };
  EXPECT_EQ(names(work, ""), names(gen, fs::path(packet).filename().string()));
}

TEST_F(InflatingMessagesTest, APacketThatCannotBeReadSoLeavesItToTheScript) {
  // No message file in it.
  const std::string without = dir.Dir() + "WITHOUT.QWK";
  ASSERT_TRUE(platform::AddToZip(without, {gen + "CONTROL.DAT"}, platform::ArchiveDate::Update));
  EXPECT_FALSE(Start(without));
  // Not an archive at all.
  const std::string text = dir.Dir() + "TEXT.QWK";
  test::WriteAll(text, std::string(4096, 'x'));
  EXPECT_FALSE(Start(text));
  // Cut off in the middle of the message file.
  const std::string cut = dir.Dir() + "CUT.QWK";
  test::WriteAll(cut, test::ReadAll(packet).substr(0, fs::file_size(packet) / 3));
  if (auto messages = Start(cut)) {
    EXPECT_FALSE(messages->Finish());
  }
  EXPECT_FALSE(fs::exists(work + "MESSAGES.DAT"));
}

TEST_F(InflatingMessagesTest, CalledOffItLeavesTheWholeMessageFileOrNone) {
  auto messages = Start(packet);
  ASSERT_TRUE(messages);
  messages.reset();
  for (const auto& entry : fs::directory_iterator(work)) {
    const std::string name = entry.path().filename().string();
    if (name == "MESSAGES.DAT") {
      EXPECT_TRUE(test::ReadAll(entry.path()) == test::ReadAll(gen + "MESSAGES.DAT"));
    }
    EXPECT_EQ(name.find(".tmp"), std::string::npos) << name;
  }
}

// The staging base built while the message file is inflated is the one built from the
// unpacked file: the same list, records and whole fields.
TEST_F(InflatingMessagesTest, TheStagingBaseIsTheOneTheWholeFileGives) {
  test::TestBoard board{"talvo_ist", {.home = test::Home::Build}};
  board.CreateBaseFiles(core::TextForm::Compressed);
  base::OpenBase(board.ctx());
  const std::string boardWork = board.settings().WorkDir;
  const auto staged = [&](const ByteSource* messages, const ByteSource* headers) {
    auto result = BuildStagingBaseFor(board.importCtx(), messages, headers);
    EXPECT_TRUE(result.ok()) << result.error().message;
    auto tables =
        platform::TablesFile::Open(StagingBasePath(board.settings()), base::StagingSchema());
    EXPECT_TRUE(tables.ok());
    std::vector<std::string> rows;
    for (const auto& entry : result->conferences) {
      rows.push_back(std::to_string(entry.CONFNO) + " " + std::to_string(entry.TOTALMSGS));
    }
    for (const auto& r : test::AllRecords<base::MainHdrRecord>(*tables, base::kQWKHdr)) {
      rows.push_back(r.MSUBJ + std::to_string(r.MPTR) + "/" + std::to_string(r.MLEN));
    }
    for (const auto& r : test::StagedWholeRecords(*tables)) {
      rows.push_back(r.WSUBJ + r.MSGID + r.WRITTEN + r.ZONE);
    }
    EXPECT_GT(rows.size(), 600u);
    return rows;
  };
  fs::create_directories(boardWork);
  for (const char* name : {"MESSAGES.DAT", "CONTROL.DAT", "HEADERS.DAT", "VOTING.DAT"}) {
    fs::copy_file(gen + name, boardWork + name);
  }
  const auto fromFile = staged(nullptr, nullptr);
  RemoveStagingBase(StagingBasePath(board.settings()));
  for (const auto& entry : fs::directory_iterator(boardWork)) fs::remove(entry.path());

  auto messages = InflatingMessages::Start(packet, boardWork, Existing::Replace,
                                           {"control.dat", "headers.dat", "voting.dat"});
  ASSERT_TRUE(messages);
  ASSERT_NE(messages->Headers(), nullptr);
  const auto alongside = staged(messages.get(), messages->Headers());
  EXPECT_TRUE(messages->Finish());
  EXPECT_EQ(alongside, fromFile);
}

}  // namespace
}  // namespace talvo::import
