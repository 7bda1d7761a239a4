// The strings file read by number, the core files that open it with the batch log, and
// the screen and file output channels.
#include "core/strings_file.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "core/batch_log.h"
#include "core/channel.h"
#include "platform/screen.h"
#include "support/ui_fixture.h"

namespace talvo::core {
namespace {

namespace fs = std::filesystem;

using test::Le16;
using test::Le32;
using test::ReadAll;
using test::StringsFileBytes;
using test::WriteAll;

// Each test works in a directory of its own, removed afterwards.
class TempDirTest : public ::testing::Test {
 protected:
  // The directory as the program spells directories: ending in "/".
  std::string Dir() const { return temp_.Dir(); }

  // temp_ is declared before dir_ so that it is built first; dir_ is initialised from
  // temp_.path(), and swapping the two members would read a directory that does not exist yet.
  test::TempDir temp_{"talvo_strings_"};
  fs::path dir_ = temp_.path();
};

using StringsFileTest = TempDirTest;

// StringsFileBytes lays out a 16-bit count N, then N six-byte entries (a 32-bit position P(n) and
// a 16-bit length), then the texts.
TEST_F(StringsFileTest, ThreeHundredEntriesWithTheFirstTextRightAfterTheTable) {
  const fs::path path = dir_ / "KZVSTRNG.DAT";
  const std::string bytes = StringsFileBytes(300, {{1, "Hello"}, {2, "World~2"}, {300, "Last"}});
  WriteAll(path, bytes);
  ASSERT_EQ(bytes.substr(2, 4), Le32(7));  // P(1)
  // The table ends at 2 + 6·300 = 1802, which is also P(1) + 6·N − 5 = 7 + 1800 − 5, so a position
  // of 7 means the byte right after the table.
  ASSERT_EQ(bytes.substr(1802, 5), "Hello");

  StringsFile strings(path);
  ASSERT_TRUE(strings.Open().ok());
  EXPECT_EQ(strings.GetString(1), "Hello");
  EXPECT_EQ(strings.GetString(2), "World~2");
  EXPECT_EQ(strings.GetString(300), "Last");
  // Entry 150 was given no text by the helper, so it reads as the single blank that stands for an
  // empty entry.
  EXPECT_EQ(strings.GetString(150), " ");
}

TEST_F(StringsFileTest, TextIsFoundByItsPositionValueNotByTableOrder) {
  // Entry 1 is stored after entry 2, with a gap: only P(n) + 6·N − 5 locates a text.
  const fs::path path = dir_ / "KZVSTRNG.DAT";
  // Count 2, entry 1 at P = 14 with length 3, entry 2 at P = 7 with length 4; the table itself
  // ends at byte 14.
  std::string bytes = Le16(2) + Le32(7 + 4 + 3) + Le16(3) + Le32(7) + Le16(4);
  bytes += "Zwei" + std::string("---") + "Ein";
  WriteAll(path, bytes);
  StringsFile strings(path);
  // Entry 1 starts at 14 + 12 − 5 = 21, which is past "Zwei" and the three filler bytes.
  EXPECT_EQ(strings.GetString(1), "Ein");
  EXPECT_EQ(strings.GetString(2), "Zwei");
}

TEST_F(StringsFileTest, LengthZeroOrNegativeGivesOneBlank) {
  const fs::path path = dir_ / "KZVSTRNG.DAT";
  // All three positions are 7, so all three point at byte 7 + 18 − 5 = 20, where "ok" starts; only
  // the third entry's length is positive.
  WriteAll(path, Le16(3) + Le32(7) + Le16(0) + Le32(7) + Le16(-2) + Le32(7) + Le16(2) + "ok");
  StringsFile strings(path);
  EXPECT_EQ(strings.GetString(1), " ");
  EXPECT_EQ(strings.GetString(2), " ");
  EXPECT_EQ(strings.GetString(3), "ok");
}

TEST_F(StringsFileTest, EveryCallReadsTheFileAfresh) {
  const fs::path path = dir_ / "KZVSTRNG.DAT";
  WriteAll(path, StringsFileBytes(2, {{2, "before"}}));
  // Open is never called here; GetString works on the path alone.
  StringsFile strings(path);
  ASSERT_EQ(strings.GetString(2), "before");
  // The longer text shifts every position, so an answer kept from the first read would be wrong.
  WriteAll(path, StringsFileBytes(2, {{2, "after, longer"}}));
  EXPECT_EQ(strings.GetString(2), "after, longer");
  fs::remove(path);
  // Once the file is gone, the text read earlier is not kept: the entry reads as a blank.
  EXPECT_EQ(strings.GetString(2), " ");
}

// Damaged or short files and numbers the file does not hold never crash: they give one
// blank, and Open tells the file is not usable.
struct DamagedCase {
  const char* name;
  std::string bytes;
  int entry;
  bool opens;
};

// Each parameter gets its own temporary directory through TempDirTest.
class DamagedStringsFile : public TempDirTest, public ::testing::WithParamInterface<DamagedCase> {};

TEST_P(DamagedStringsFile, GivesOneBlank) {
  const DamagedCase& c = GetParam();
  const fs::path path = dir_ / "KZVSTRNG.DAT";
  WriteAll(path, c.bytes);
  StringsFile strings(path);
  // GetString runs before Open, so the blank it gives does not depend on Open having checked the
  // file.
  EXPECT_EQ(strings.GetString(c.entry), " ");
  EXPECT_EQ(strings.Open().ok(), c.opens);
}

const std::string kGood = StringsFileBytes(3, {{1, "one"}, {2, "two"}, {3, "three"}});

INSTANTIATE_TEST_SUITE_P(
    Cases, DamagedStringsFile,
    ::testing::Values(
        DamagedCase{"EmptyFile", "", 1, false}, DamagedCase{"OneByte", "\x03", 1, false},
        DamagedCase{"TableCutShort", kGood.substr(0, 2 + 6 + 3), 2, false},
        DamagedCase{"TextCutShort", kGood.substr(0, kGood.size() - 2), 3, true},
        DamagedCase{"NegativeCount", Le16(-1) + Le32(7) + Le16(1) + "x", 1, false},
        DamagedCase{"PositionBeforeTheFile", Le16(1) + Le32(-100) + Le16(2) + "ab", 1, true},
        DamagedCase{"PositionPastTheEnd", Le16(1) + Le32(100000) + Le16(2) + "ab", 1, true},
        DamagedCase{"EntryZero", kGood, 0, true}, DamagedCase{"NegativeEntry", kGood, -4, true},
        DamagedCase{"EntryAboveCount", kGood, 4, true}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(StringsFileTest, MissingFileDoesNotOpenAndGivesBlanks) {
  StringsFile strings(dir_ / "KZVSTRNG.DAT");
  EXPECT_FALSE(strings.Open().ok());
  EXPECT_EQ(strings.GetString(1), " ");
}

class CoreFilesTest : public TempDirTest {
 protected:
  void SetUp() override {
    WriteAll(dir_ / "KZVSTRNG.DAT", StringsFileBytes(2, {{1, "first"}, {2, "second"}}));
  }
  platform::Screen screen_;
  // files_ takes a reference to screen_, so screen_ has to be declared first.
  CoreFiles files_{screen_};
};

TEST_F(CoreFilesTest, InteractiveRunOpensTheStringsFileAndCreatesNoLog) {
  // Without /X the run is interactive, so no batch log is opened.
  ASSERT_TRUE(files_.OpenStringsFile(" /F:BOARD.CFG /NA", Dir()).ok());
  EXPECT_EQ(files_.strings().GetString(2), "second");
  EXPECT_FALSE(files_.batchLog().IsOpen());
  files_.batchLog().WriteLine("nowhere");
  EXPECT_FALSE(fs::exists(dir_ / "KZVBAT.LOG"));
}

TEST_F(CoreFilesTest, BatchLogIsAppendedWithCrLfAsUtf8AcrossRuns) {
  WriteAll(dir_ / "KZVBAT.LOG", "earlier run\r\n");
  // /X makes it a batch run, which appends to the existing log.
  ASSERT_TRUE(files_.OpenStringsFile(" /X /I:*", Dir()).ok());
  ASSERT_TRUE(files_.batchLog().IsOpen());
  files_.batchLog().WriteLine("No QWK files found");
  // Reopening (as after a restart) must not lose or truncate anything.
  ASSERT_TRUE(files_.ReopenStringsFile().ok());
  // The log converts the CP437 bytes to UTF-8, as the expected file content shows.
  files_.batchLog().WriteLine("Caf\x82 \xCD\xCD");  // CP437 é and ══
  files_.Close();
  EXPECT_EQ(ReadAll(dir_ / "KZVBAT.LOG"), "earlier run\r\nNo QWK files found\r\nCafé ══\r\n");
}

TEST_F(CoreFilesTest, FilesAreFoundWithoutRegardToCase) {
  fs::rename(dir_ / "KZVSTRNG.DAT", dir_ / "kzvstrng.dat");
  // The file that already exists is written to under its own spelling, and no upper-case file is
  // created beside it.
  WriteAll(dir_ / "KzvBat.Log", "");
  ASSERT_TRUE(files_.OpenStringsFile(" /X", Dir()).ok());
  EXPECT_EQ(files_.strings().GetString(1), "first");
  files_.batchLog().WriteLine("line");
  files_.Close();
  EXPECT_EQ(ReadAll(dir_ / "KzvBat.Log"), "line\r\n");
  EXPECT_FALSE(fs::exists(dir_ / "KZVBAT.LOG"));
}

TEST_F(CoreFilesTest, MissingStringsFileIsReportedButTheLogStillOpens) {
  fs::remove(dir_ / "KZVSTRNG.DAT");
  EXPECT_FALSE(files_.OpenStringsFile(" /X", Dir()).ok());
  EXPECT_TRUE(files_.batchLog().IsOpen());
  EXPECT_EQ(files_.strings().GetString(1), " ");
}

TEST_F(CoreFilesTest, LeavingBatchModeClosesTheLog) {
  ASSERT_TRUE(files_.OpenStringsFile(" /X", Dir()).ok());
  // A second open without /X closes the log that the first open had opened.
  ASSERT_TRUE(files_.OpenStringsFile(" /CONFIG", Dir()).ok());
  EXPECT_FALSE(files_.batchLog().IsOpen());
}

// The screen channel prints at the cursor, as every screen does.
TEST(ScreenChannel, WritesAtTheCursorAndEndsLinesAtColumnOne) {
  platform::Screen screen;
  ScreenChannel channel(screen);
  // Row first, then column, both counted from 1: column 5 leaves four blanks before "ab".
  screen.Locate(3, 5);
  channel.Write("ab");
  channel.WriteLine("c\xCD");
  channel.Write("d");
  // RowText gives UTF-8, so ═ takes three bytes and the row's first 10 bytes end right after it.
  EXPECT_EQ(screen.RowText(3).substr(0, 10), "    abc═");
  EXPECT_EQ(screen.RowText(4)[0], 'd');
  EXPECT_EQ(screen.CursorRow(), 4);
  // WriteLine leaves the cursor at column 1 of the next row, and "d" moves it on to column 2.
  EXPECT_EQ(screen.CursorCol(), 2);
}

using FileChannelTest = TempDirTest;

TEST_F(FileChannelTest, ReplaceWritesUtf8AndKeepsFormFeeds) {
  const fs::path path = dir_ / "print.txt";
  WriteAll(path, "old content that must go\n");
  FileChannel channel;
  // Line feeds are asked for here; the Append test, which names no line end, gets CRLF.
  ASSERT_TRUE(channel.Open(path.string(), FileMode::Replace, LineEnd::Lf).ok());
  channel.WriteLine("\xB3 quote");  // CP437 │
  channel.Write("\x0C");
  // With no text, WriteLine writes only the line end, here after the form feed.
  channel.WriteLine();
  EXPECT_TRUE(channel.Close().ok());
  EXPECT_EQ(ReadAll(path), "│ quote\n\f\n");
}

TEST_F(FileChannelTest, AppendKeepsWhatTheFileHolds) {
  const fs::path path = dir_ / "REPLY.QOT";
  WriteAll(path, "first\r\n");
  FileChannel channel;
  ASSERT_TRUE(channel.Open(path.string(), FileMode::Append).ok());
  channel.WriteLine("second");
  EXPECT_TRUE(channel.Close().ok());
  EXPECT_EQ(ReadAll(path), "first\r\nsecond\r\n");
}

TEST_F(FileChannelTest, UnwritablePathIsAnError) {
  FileChannel channel;
  EXPECT_FALSE(channel.Open((dir_ / "no-such-dir" / "x.txt").string(), FileMode::Replace).ok());
  EXPECT_FALSE(channel.IsOpen());
  channel.WriteLine("dropped");  // writing to a channel that did not open does nothing
  // Closing a channel that never opened still reports success.
  EXPECT_TRUE(channel.Close().ok());
}

}  // namespace
}  // namespace talvo::core
