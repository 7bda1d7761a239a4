// The file, line and packet pickers on the headless screen: splitting file specifications,
// file dates as text, choosing files and lines, the centred list, and the packet list with
// its ZIP window test and the renumbering of a fresh packet to 01.
#include "packets/pickers.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <ctime>
#include <filesystem>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "config/settings.h"
#include "core/program.h"
#include "platform/archive.h"
#include "platform/dosfiles.h"
#include "platform/headless.h"
#include "platform/keys.h"
#include "platform/memory.h"
#include "platform/music.h"
#include "support/ui_fixture.h"

namespace talvo::packets {
namespace {

namespace fs = std::filesystem;
namespace key = platform::key;

using Keys = std::vector<std::string_view>;

// Gives a file a last-written time in local time.
void SetFileTime(const std::string& path, int year, int month, int day, int hour, int minute) {
  // Only the date and clock fields of a zeroed tm are filled, so seconds stay 0; tm_year counts
  // from 1900 and tm_mon from 0, so 5 March 2024 is stored as 124 and 2.
  std::tm local{};
  local.tm_year = year - 1900;
  local.tm_mon = month - 1;
  local.tm_mday = day;
  local.tm_hour = hour;
  local.tm_min = minute;
  // A value of -1 lets mktime decide whether daylight saving applies on that date, so the stored
  // instant reads back as the given local clock time.
  local.tm_isdst = -1;
  const std::time_t when = std::mktime(&local);
  // The same instant goes into both entries, access time first and modification time second; flags
  // 0 makes utimensat follow a symbolic link.
  const struct timespec times[2] = {{when, 0}, {when, 0}};
  ASSERT_EQ(::utimensat(AT_FDCWD, path.c_str(), times, 0), 0) << path;
}

// A ZIP archive holding the given members, built from files in a staging directory.
void MakeZip(const std::string& archive, const std::string& staging,
             const std::vector<std::pair<std::string, std::string>>& members) {
  // Each member is written as a real file under staging and its path collected, because AddToZip
  // packs files from disk.
  fs::create_directories(staging);
  std::vector<std::string> files;
  for (const auto& [name, content] : members) {
    test::WriteAll(staging + name, content);
    files.push_back(staging + name);
  }
  ASSERT_TRUE(platform::AddToZip(archive, files, platform::ArchiveDate::Update).ok()) << archive;
  // Removing the staging directory lets the next call reuse the same path with nothing left over
  // from the earlier archive.
  fs::remove_all(staging);
}

// A program on the headless screen with the shipped strings file and its own packet,
// work and base directories.
class PickerTest : public ::testing::Test {
 protected:
  // Every test gets fresh packet, work and base directories under its own temporary root; the
  // directory settings end in a slash because the tests join file names straight onto them.
  PickerTest() {
    program.files.strings().SetPath(test::BuiltStringsFile());
    for (const char* sub : {"packets", "work", "base"}) fs::create_directories(root.path() / sub);
    config::Settings& settings = program.settings;
    // The board name has eight characters and the prefix five: the fresh packet is named after the
    // board (ABCDEFGH.QWK), the numbered history after the prefix (ABCDE01.QWK).
    settings.BoardName = "ABCDEFGH";
    settings.BoardPrefix = "ABCDE";
    settings.PacketDir = root.Dir() + "packets/";
    settings.WorkDir = root.Dir() + "work/";
    settings.BaseDir = root.Dir() + "base/";
    // With kPacketHistory set, PacketPicker renumbers a fresh packet into the history;
    // OnePacketIsTakenWithoutAList clears it to show that the board's own name is then kept.
    settings.Options = config::OptionValue(config::kPacketHistory);
  }

  core::Ui& ui() { return program.ui; }
  const platform::Screen& screen() const { return console.screen(); }
  void Push(const Keys& keys) {
    // Keys are queued before the picker runs and are read in order; a key left over would be read
    // by the next picker.
    for (const std::string_view k : keys) console.PushKey(k);
  }
  // A file with a fixed time, 5 March 2024 at 9:05, so that listing lines are known.
  void Put(const std::string& path, const std::string& content) {
    test::WriteAll(path, content);
    SetFileTime(path, 2024, 3, 5, 9, 5);
  }
  // The listing line of a file written by Put.
  static std::string Listing(const std::string& name, std::size_t size) {
    // The name takes 13 columns, cut or padded, the date 19, and the size is right-aligned in 8,
    // so the line is 40 wide: A.TXT of 5 bytes gives "A.TXT", eight blanks, the date, seven blanks
    // and "5". The size must have at most eight digits.
    std::string line = name.substr(0, 13);
    line.resize(13, ' ');
    const std::string length = std::to_string(size);
    return line + "05-Mar-2024  9:05am" + std::string(8 - length.size(), ' ') + length;
  }
  // The first row that holds the text, or 0.
  int RowHolding(const std::string& text) const {
    // Only rows 1 to 25 are searched, and 0 stands for "not found", which tests check with
    // ASSERT_GT or compare with 0.
    for (int row = 1; row <= 25; ++row) {
      if (screen().RowBytes(row).find(text) != std::string::npos) return row;
    }
    return 0;
  }
  std::string PacketDir() const { return program.settings.PacketDir; }
  std::string WorkDir() const { return program.settings.WorkDir; }
  std::string BaseDir() const { return program.settings.BaseDir; }

  // Members are built in declaration order: root before the constructor body uses it, and the
  // console before the tune player and program that are given it.
  test::TempDir root{"talvo_pick"};
  platform::HeadlessConsole console{20};
  platform::TunePlayer tunes{console, platform::SoundMode::Silent};
  core::Program program{core::ProgramSetup{console, tunes, platform::StackBase::Record(), ""}};
};

// ---- SplitFileSpec ----------------------------------------------------------------------

struct SplitCase {
  const char* directory;
  const char* name;
  const char* wantDirectory;
  const char* wantName;
};

TEST(SplitFileSpecTest, SplitsAtTheLastSlashAndCutsTheNameToEightDotThree) {
  // Names carrying a directory move it onto the directory, e.g. "" and "/x/y/longname.text" give
  // "/x/y/" and "longname.tex": eight characters of base and three of extension, as archive.tar.gz
  // to archive.tar also shows. A drive such as "C:" becomes the directory "C:/", wildcards pass
  // through, and an empty name stays empty.
  const SplitCase cases[] = {
      {"/a/b/", "c.txt", "/a/b/", "c.txt"},
      {"", "/x/y/longname.text", "/x/y/", "longname.tex"},
      {"/a/", "sub/file", "/a/sub/", "file"},
      {"", "verylongname", "", "verylong"},
      {"", "archive.tar.gz", "", "archive.tar"},
      {"", "C:FOO.TXT", "C:/", "FOO.TXT"},
      {"/d/", "*.*", "/d/", "*.*"},
      {"/d/", "BLT*.*", "/d/", "BLT*.*"},
      {"/d/", "", "/d/", ""},
  };
  for (const SplitCase& c : cases) {
    SCOPED_TRACE(std::string(c.directory) + " + " + c.name);
    std::string directory = c.directory;
    std::string name = c.name;
    SplitFileSpec(directory, name);
    EXPECT_EQ(directory, c.wantDirectory);
    EXPECT_EQ(name, c.wantName);
  }
}

TEST(SplitFileSpecTest, TellsWhetherAFileMatchesWithoutRegardToCase) {
  test::TempDir dir("talvo_split");
  test::WriteAll(dir.path() / "Names.TXT", "x");
  // The returned flag says whether the directory holds a matching file: a lower-case name and a
  // wildcard both find Names.TXT, while an empty name finds nothing.
  const struct {
    const char* name;
    bool matches;
  } cases[] = {{"names.txt", true}, {"*.txt", true}, {"other.txt", false}, {"", false}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Both strings are rebuilt on each pass because SplitFileSpec changes them in place.
    std::string directory = dir.Dir();
    std::string name = c.name;
    EXPECT_EQ(SplitFileSpec(directory, name), c.matches);
  }
}

// ---- FileDateText -----------------------------------------------------------------------

TEST_F(PickerTest, FileDateTextUsesTwelveHourClockInNineteenColumns) {
  // Midnight shows as 12am and noon as 12pm; hours below ten are padded with a blank, so every
  // result is 19 columns wide.
  const struct {
    int year, month, day, hour, minute;
    const char* want;
  } cases[] = {
      {2024, 3, 5, 9, 5, "05-Mar-2024  9:05am"},   {2023, 12, 31, 0, 7, "31-Dec-2023 12:07am"},
      {2024, 1, 15, 12, 0, "15-Jan-2024 12:00pm"}, {2024, 7, 4, 13, 30, "04-Jul-2024  1:30pm"},
      {2024, 7, 4, 23, 59, "04-Jul-2024 11:59pm"},
  };
  const std::string path = root.Dir() + "dated";
  // One file is re-dated for each case, so the cases share nothing but its path.
  test::WriteAll(path, "x");
  for (const auto& c : cases) {
    SCOPED_TRACE(c.want);
    SetFileTime(path, c.year, c.month, c.day, c.hour, c.minute);
    EXPECT_EQ(FileDateText(program.files.strings(), path), c.want);
  }
  // A file that does not exist gives an empty string rather than a date.
  EXPECT_EQ(FileDateText(program.files.strings(), root.Dir() + "missing"), "");
}

// ---- FilePicker -------------------------------------------------------------------------

class FilePickerTest : public PickerTest {
 protected:
  // Three files match *.TXT whatever their case, with sizes 2, 5 and 4; c.dat shows that other
  // extensions stay out of the list.
  FilePickerTest() {
    Put(BaseDir() + "b.txt", "bb");
    Put(BaseDir() + "A.TXT", "hello");
    Put(BaseDir() + "LongContactName.txt", "long");
    Put(BaseDir() + "c.dat", "not listed");
  }
};

TEST_F(FilePickerTest, ListsMatchingFilesSortedWithTheirDatesAndSizes) {
  // Esc is queued first so the picker returns at once and leaves its list on the headless screen
  // to be read.
  Push({key::Esc});
  (void)FilePicker(ui(), BaseDir(), "*.TXT", "");
  // The column titles locate the list, so the checks do not depend on where the box is drawn.
  const int title = RowHolding("Files          Date      Time     Size");
  ASSERT_GT(title, 0);
  // The blank entry sorts to the top; the files follow without regard to case.
  EXPECT_EQ(screen().RowBytes(title + 2).substr(4, 40), Listing("A.TXT", 5));
  EXPECT_EQ(screen().RowBytes(title + 3).substr(4, 40), Listing("b.txt", 2));
  EXPECT_EQ(screen().RowBytes(title + 4).substr(4, 40), Listing("LongContactName.txt", 4));
  EXPECT_EQ(RowHolding("c.dat"), 0);
}

TEST_F(FilePickerTest, ReturnsTheChosenNameOrNothing) {
  // Down moves off the blank entry at the top onto A.TXT; Enter on the blank entry gives an empty
  // name with AbortFlag 0, Esc an empty name with AbortFlag -1. The directory comes back unchanged
  // in each case.
  const struct {
    Keys keys;
    const char* name;
    int abortFlag;
  } cases[] = {
      {{key::Down, key::Enter}, "A.TXT", 0},
      {{key::Down, key::Down, key::Enter}, "b.txt", 0},
      // Names longer than the listing shows come back whole.
      {{key::End, key::Enter}, "LongContactName.txt", 0},
      {{key::Enter}, "", 0},
      {{key::Down, key::Esc}, "", -1},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // AbortFlag is reset before each case because a case ending in Esc leaves it at -1.
    ui().dialog.AbortFlag = 0;
    Push(c.keys);
    const PickedFile picked = FilePicker(ui(), BaseDir(), "*.txt", "");
    EXPECT_EQ(picked.name, c.name);
    EXPECT_EQ(picked.directory, BaseDir());
    EXPECT_EQ(ui().dialog.AbortFlag, c.abortFlag);
  }
}

TEST_F(FilePickerTest, NothingToChooseReturnsAtOnce) {
  // An empty pattern and a pattern that matches no file both return an empty name without drawing
  // anything, which a RefreshCount of 0 shows.
  EXPECT_EQ(FilePicker(ui(), BaseDir(), "", "").name, "");
  EXPECT_EQ(FilePicker(ui(), BaseDir(), "*.CCL", "").name, "");
  EXPECT_EQ(console.RefreshCount(), 0);
}

TEST_F(FilePickerTest, BulletinPatternOffersAllBulletinsLast) {
  // BLT1 and blt2.txt both match BLT*.*. End reaches the last entry, the pattern itself, and Enter
  // alone takes BLT1, so this list opens on the first file.
  Put(WorkDir() + "BLT1", "one");
  Put(WorkDir() + "blt2.txt", "two");
  Push({key::End, key::Enter});
  EXPECT_EQ(FilePicker(ui(), WorkDir(), "BLT*.*", "").name, "BLT*.*");
  Push({key::Enter});
  EXPECT_EQ(FilePicker(ui(), WorkDir(), "BLT*.*", "").name, "BLT1");
}

TEST_F(FilePickerTest, ANameTypedWithADirectoryMovesThePicker) {
  // The first character goes in as a key and the rest as typed text. The sub directory is never
  // created, yet the picker returns it joined onto the base directory, with the file name split
  // off.
  Push({"s"});
  console.PushText("ub/x.txt");
  Push({key::Enter});
  const PickedFile picked = FilePicker(ui(), BaseDir(), "*.txt", "");
  EXPECT_EQ(picked.directory, BaseDir() + "sub/");
  EXPECT_EQ(picked.name, "x.txt");
}

// ---- LinePicker -------------------------------------------------------------------------

class LinePickerTest : public PickerTest {
 protected:
  LinePickerTest() {
    // CR LF line ends, blank lines, padding, and a UTF-8 "ë" (CP437 0x89).
    test::WriteAll(BaseDir() + "names.lst", "  Alice Smith  \r\n\r\n   \r\nBob\r\nZo\xC3\xAB\n");
  }
};

TEST_F(LinePickerTest, ChoosesATrimmedLineOfTheChosenFile) {
  // The first Down and Enter choose names.lst from the file list. The line list then opens on a
  // blank item unless width is 0, so Down reaches Alice Smith. In the blank-line case, Enter on
  // that item goes back to the files and the file is chosen again; two Downs then reach Bob,
  // because the file's own blank lines are not listed.
  const struct {
    const char* what;
    int width;
    Keys keys;
    const char* line;
    int abortFlag;
  } cases[] = {
      {"first line", 30, {key::Down, key::Enter, key::Down, key::Enter}, "Alice Smith", 0},
      {"UTF-8 line", 30, {key::Down, key::Enter, key::End, key::Enter}, "Zo\x89", 0},
      {"width 0 has no blank line", 0, {key::Down, key::Enter, key::Enter}, "Alice Smith", 0},
      {"blank line brings back the files",
       30,
       {key::Down, key::Enter, key::Enter, key::Down, key::Enter, key::Down, key::Down, key::Enter},
       "Bob",
       0},
      {"Esc in the lines leaves", 30, {key::Down, key::Enter, key::Esc}, "", -1},
      {"Esc in the files leaves", 30, {key::Esc}, "", -1},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    Push(c.keys);
    EXPECT_EQ(LinePicker(ui(), BaseDir(), "names.lst", c.width), c.line);
    EXPECT_EQ(ui().dialog.AbortFlag, c.abortFlag);
    // No key may be left over, or it would feed the next case's picker.
    EXPECT_EQ(console.PendingKeys(), 0u);
  }
}

TEST_F(LinePickerTest, ListsTheLinesUnderTheFileName) {
  Push({key::Down, key::Enter, key::Esc});
  (void)LinePicker(ui(), BaseDir(), "names.lst", 30);
  // The title carries the file name; the row under it holds the blank item, so the file's first
  // line is two rows down.
  const int title = RowHolding("names.lst Selections:");
  ASSERT_GT(title, 0);
  EXPECT_EQ(screen().RowBytes(title + 2).substr(4, 11), "Alice Smith");
  EXPECT_EQ(RowHolding("Bob"), title + 3);
}

TEST_F(LinePickerTest, OnlyBlankLinesOfferOnlyTheBlankItem) {
  test::WriteAll(BaseDir() + "blank.lst", "   \n\n  \r\n");
  // The blank item goes back to the file list, which Esc leaves.
  Push({key::Down, key::Enter, key::Enter, key::Esc});
  EXPECT_EQ(LinePicker(ui(), BaseDir(), "blank.lst", 30), "");
  EXPECT_EQ(console.PendingKeys(), 0u);
}

TEST_F(LinePickerTest, NothingToChooseGivesEmpty) {
  test::WriteAll(BaseDir() + "empty.lst", "");
  Push({key::Down, key::Enter});
  // The queued Down and Enter are used up across these calls, and each call still gives an empty
  // result: an empty file, a missing one and an empty pattern offer no line.
  EXPECT_EQ(LinePicker(ui(), BaseDir(), "empty.lst", 30), "");
  EXPECT_EQ(LinePicker(ui(), BaseDir(), "none.lst", 30), "");
  EXPECT_EQ(LinePicker(ui(), BaseDir(), "", 30), "");
  EXPECT_EQ(console.PendingKeys(), 0u);
}

TEST_F(LinePickerTest, AMissingFileTypedInIsReported) {
  // "g" goes in as a key and "one.lst" as text, so the typed name is gone.lst, which does not
  // exist.
  Push({"g"});
  console.PushText("one.lst");
  Push({key::Enter});
  EXPECT_EQ(LinePicker(ui(), BaseDir(), "*.lst", 30), "");
  std::string upper = BaseDir() + "GONE.LST";
  // The message shows the whole path in upper case, so the expected text is built the same way.
  for (char& c : upper) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  EXPECT_GT(RowHolding("File " + upper + " not found."), 0);
  // The report also plays one tune.
  EXPECT_EQ(tunes.TunesPlayed(), 1);
}

// ---- CentredPickList --------------------------------------------------------------------

TEST_F(PickerTest, CentredListSitsInTheMiddleAndClearsTheAbortFlag) {
  std::vector<std::string> entries{"one", "two", "three"};
  // AbortFlag starts at -1 to show that a choice clears it to 0.
  ui().dialog.AbortFlag = -1;
  Push({key::Down, key::Enter});
  EXPECT_EQ(CentredPickList(ui(), "  Title", 3, entries, 43, PickEdit::Off, ""), "two");
  EXPECT_EQ(ui().dialog.AbortFlag, 0);
  // Width 43: the frame's column is (80 - 43) div 2 = 18, the entries start three further.
  const int row = RowHolding("one");
  ASSERT_GT(row, 0);
  EXPECT_EQ(screen().RowBytes(row).substr(20, 3), "one");

  // A long title widens the list and moves it left.
  const std::string title(50, 'T');
  Push({key::Enter});
  // The 50-column title is wider than the requested width of 20, so the frame grows to fit the
  // title.
  EXPECT_EQ(CentredPickList(ui(), title, 3, entries, 20, PickEdit::Off, ""), "one");
  // Width 53: the frame's column is 13.
  EXPECT_EQ(screen().RowBytes(RowHolding(title)).substr(15, 50), title);
}

// ---- PacketPicker -----------------------------------------------------------------------

TEST_F(PickerTest, FreshPacketBecomesNumberOneAndTheHistoryMovesUp) {
  // ABCDEFGH.QWK carries the board's name and counts as fresh; the two numbered packets are the
  // history it must push up.
  Put(PacketDir() + "ABCDEFGH.QWK", "fresh");
  Put(PacketDir() + "ABCDE01.QWK", "old one");
  Put(PacketDir() + "ABCDE02.QWK", "old two");
  Push({key::Down, key::Enter});
  // Down and Enter take the second entry, which after renumbering is the old ABCDE01, now ABCDE02.
  PacketPicker(program, "", "");
  EXPECT_EQ(program.run.CurrentPacket, "ABCDE02.QWK");
  // The contents show the moves: fresh became 01, old 01 became 02 and old 02 became 03, and no
  // file keeps the board's name.
  EXPECT_EQ(test::ReadAll(PacketDir() + "ABCDE01.QWK"), "fresh");
  EXPECT_EQ(test::ReadAll(PacketDir() + "ABCDE02.QWK"), "old one");
  EXPECT_EQ(test::ReadAll(PacketDir() + "ABCDE03.QWK"), "old two");
  EXPECT_EQ(platform::ListFiles(PacketDir() + "*.*").size(), 3u);

  const int title = RowHolding("  Select Packet:");
  ASSERT_GT(title, 0);
  // This list starts at column 20 and has no blank entry, so the row under the title holds the
  // first packet.
  EXPECT_EQ(screen().RowBytes(title + 1).substr(20, 40), Listing("ABCDE01.QWK", 5));
  EXPECT_EQ(screen().RowBytes(title + 2).substr(20, 40), Listing("ABCDE02.QWK", 7));
  EXPECT_EQ(screen().RowBytes(title + 3).substr(20, 40), Listing("ABCDE03.QWK", 7));
}

TEST_F(PickerTest, PacketListChoicesAndEsc) {
  Put(PacketDir() + "ABCDE01.QWK", "one");
  Put(PacketDir() + "ABCDE-with-a-long-name.QWK", "long");
  const struct {
    Keys keys;
    const char* packet;
    int abortFlag;
  } cases[] = {
      // "-" sorts before the digits.
      {{key::Enter}, "ABCDE-with-a-long-name.QWK", 0},
      {{key::Down, key::Enter}, "ABCDE01.QWK", 0},
      {{key::Esc}, "", -1},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.packet);
    // CurrentPacket is set to a marker before each case, so Esc is seen to clear it to an empty
    // string rather than leave it alone.
    program.run.CurrentPacket = "before";
    Push(c.keys);
    PacketPicker(program, "", "ABCDE01.QWK");
    EXPECT_EQ(program.run.CurrentPacket, c.packet);
    EXPECT_EQ(ui().dialog.AbortFlag, c.abortFlag);
  }
}

TEST_F(PickerTest, OnePacketIsTakenWithoutAList) {
  Put(PacketDir() + "ABCDE01.QWK", "one");
  // With one packet no key is queued: the packet is taken without a list, which the missing title
  // confirms.
  PacketPicker(program, "", "");
  EXPECT_EQ(program.run.CurrentPacket, "ABCDE01.QWK");
  EXPECT_EQ(RowHolding("Select Packet"), 0);

  // Without the numbered history the board's own name is kept.
  program.settings.Options = 0;
  // Removing ABCDE01 leaves ABCDEFGH.QWK as the only packet, so again no list is shown.
  fs::remove(PacketDir() + "ABCDE01.QWK");
  Put(PacketDir() + "ABCDEFGH.QWK", "fresh");
  PacketPicker(program, "", "");
  EXPECT_EQ(program.run.CurrentPacket, "ABCDEFGH.QWK");
  EXPECT_EQ(ui().dialog.AbortFlag, 0);
}

TEST_F(PickerTest, ZipPacketsAreOfferedOnlyWhenTheyHoldTheFile) {
  const std::string staging = root.Dir() + "staging/";
  // Each call reuses the staging directory; the three packets differ in the second file they hold.
  MakeZip(PacketDir() + "ABCDE01.QWK", staging, {{"MESSAGES.DAT", "m"}, {"BBSNEWS", "news"}});
  MakeZip(PacketDir() + "ABCDE02.QWK", staging, {{"MESSAGES.DAT", "m"}});
  MakeZip(PacketDir() + "ABCDE03.QWK", staging, {{"MESSAGES.DAT", "m"}, {"BLT1.TXT", "b"}});
  // A name that one packet holds takes that packet without a key. A name with a directory in front
  // still finds BLT1.TXT through its BLT*.* part. A name that no packet holds leaves CurrentPacket
  // alone and sets AbortFlag to -1.
  const struct {
    std::string name;
    Keys keys;
    const char* packet;
    int abortFlag;
  } cases[] = {
      {"BBSNEWS", {}, "ABCDE01.QWK", 0},
      {WorkDir() + "BLT*.*", {}, "ABCDE03.QWK", 0},
      {"SERVICES.DAT", {}, "before", -1},
      // Every packet holds the messages; an empty name asks for nothing in particular.
      {"MESSAGES.DAT", {key::End, key::Enter}, "ABCDE03.QWK", 0},
      {"", {key::Down, key::Enter}, "ABCDE02.QWK", 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    program.run.CurrentPacket = "before";
    Push(c.keys);
    PacketPicker(program, c.name, "");
    EXPECT_EQ(program.run.CurrentPacket, c.packet);
    EXPECT_EQ(ui().dialog.AbortFlag, c.abortFlag);
    // A case that queues keys its picker never reads fails here.
    EXPECT_EQ(console.PendingKeys(), 0u);
  }
}

TEST_F(PickerTest, ZipWindowIsTheEndOfThePacketWithoutItsLastByte) {
  // The marker is a NUL byte followed by the name.
  const std::string marker = std::string(1, '\0') + "BBSNEWS";
  // A packet of 40000 bytes: the window holds bytes 7999 to 39998.
  auto packet = [&](std::size_t markerAt) {
    // Each packet starts with "PK" and is padded with x to 40000 bytes; the marker overwrites the
    // bytes from markerAt onward.
    std::string bytes = "PK" + std::string(39998, 'x');
    bytes.replace(markerAt, marker.size(), marker);
    return bytes;
  };
  // A 100-byte packet is shorter than the window, so the marker at byte 50 is found.
  std::string small = "PK" + std::string(98, 'x');
  small.replace(50, marker.size(), marker);
  // The marker is eight bytes long. At 39992 it ends in byte 39999, the last byte, and is missed;
  // at 39991 it ends in 39998 and is found. At 7998 its NUL lies just before the window, so it is
  // missed.
  const struct {
    const char* what;
    std::string bytes;
    bool offered;
  } cases[] = {
      {"marker at the window's start", packet(7999), true},
      {"marker one byte before the window", packet(7998), false},
      {"marker ends in the last byte", packet(40000 - marker.size()), false},
      {"marker ends just before the last byte", packet(40000 - marker.size() - 1), true},
      {"small packet", small, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    // The same packet file is rewritten for each case and is the only packet, so no list or key is
    // involved.
    test::WriteAll(PacketDir() + "ABCDE01.QWK", c.bytes);
    program.run.CurrentPacket = "before";
    PacketPicker(program, "BBSNEWS", "");
    EXPECT_EQ(program.run.CurrentPacket, c.offered ? "ABCDE01.QWK" : "before");
    EXPECT_EQ(ui().dialog.AbortFlag, c.offered ? 0 : -1);
  }
}

TEST_F(PickerTest, ACopyInTheWorkDirectoryIsOfferedFirst) {
  // This packet holds plain text, not a ZIP, yet it is still offered after the copy.
  Put(PacketDir() + "ABCDE01.QWK", "packet");
  // The work-directory copy has a lower-case name yet is found for BBSNEWS; it is listed first
  // under the upper-case name and returned as BBSNEWS.
  Put(WorkDir() + "bbsnews", "copy");
  const struct {
    Keys keys;
    const char* packet;
  } cases[] = {{{key::Enter}, "BBSNEWS"}, {{key::Down, key::Enter}, "ABCDE01.QWK"}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.packet);
    Push(c.keys);
    PacketPicker(program, WorkDir() + "BBSNEWS", "");
    EXPECT_EQ(program.run.CurrentPacket, c.packet);
  }
  // The screen still shows the second case's list.
  const int title = RowHolding("  Select Packet:");
  ASSERT_GT(title, 0);
  EXPECT_EQ(screen().RowBytes(title + 1).substr(20, 40), Listing("BBSNEWS", 4));
  EXPECT_EQ(screen().RowBytes(title + 2).substr(20, 40), Listing("ABCDE01.QWK", 6));
}

}  // namespace
}  // namespace talvo::packets
