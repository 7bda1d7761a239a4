// The file and line pickers on the headless screen: splitting file specifications, file
// dates as text, choosing files and lines, and the centred list.
#include "core/pickers.h"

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
#include "import/import_context.h"
#include "platform/archive.h"
#include "platform/dosfiles.h"
#include "platform/headless.h"
#include "platform/keys.h"
#include "platform/memory.h"
#include "platform/music.h"
#include "support/board_fixture.h"
#include "support/picker_fixture.h"
#include "support/ui_fixture.h"

namespace talvo::core {
namespace {

namespace fs = std::filesystem;
namespace key = platform::key;

using test::Keys;
using test::MakeZip;
using test::PickerTest;
using test::SetFileTime;

// ---- SplitFileSpec ----------------------------------------------------------------------

struct SplitCase {
  const char* directory;
  const char* name;
  const char* wantDirectory;
  const char* wantName;
};

// From these cases, the base name is cut to eight characters and the extension to three, so
// "longname.text" becomes "longname.tex". From "archive.tar.gz" only "archive.tar" is kept. A
// drive prefix "C:" becomes the directory "C:/". Wildcards and an empty name pass through
// unchanged.
TEST(SplitFileSpecTest, SplitsAtTheLastSlashAndCutsTheNameToEightDotThree) {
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
    // The trace labels a failure with its inputs, so one of the nine cases can be told from the
    // others.
    SCOPED_TRACE(std::string(c.directory) + " + " + c.name);
    std::string directory = c.directory;
    std::string name = c.name;
    // SplitFileSpec takes both strings as in-out arguments. It moves any path in the name onto the
    // directory and gives the name back alone.
    SplitFileSpec(directory, name);
    EXPECT_EQ(directory, c.wantDirectory);
    EXPECT_EQ(name, c.wantName);
  }
}

// The return value tells whether a file in the directory matches the name, ignoring case. Both
// "names.txt" and "*.txt" find "Names.TXT", while an empty name matches nothing.
TEST(SplitFileSpecTest, TellsWhetherAFileMatchesWithoutRegardToCase) {
  test::TempDir dir("talvo_split");
  test::WriteAll(dir.path() / "Names.TXT", "x");
  const struct {
    const char* name;
    bool matches;
  } cases[] = {{"names.txt", true}, {"*.txt", true}, {"other.txt", false}, {"", false}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Each case starts from a fresh copy because SplitFileSpec may rewrite the directory.
    std::string directory = dir.Dir();
    std::string name = c.name;
    EXPECT_EQ(SplitFileSpec(directory, name), c.matches);
  }
}

// ---- FileDateText -----------------------------------------------------------------------

TEST_F(PickerTest, FileDateTextUsesTwelveHourClockInNineteenColumns) {
  // Hour 0 shows as 12am, hour 12 as 12pm and hour 13 as 1pm. An hour below ten is padded with a
  // space, so every text stays nineteen columns wide.
  const struct {
    int year, month, day, hour, minute;
    const char* want;
  } cases[] = {
      {2024, 3, 5, 9, 5, "05-Mar-2024  9:05am"},   {2023, 12, 31, 0, 7, "31-Dec-2023 12:07am"},
      {2024, 1, 15, 12, 0, "15-Jan-2024 12:00pm"}, {2024, 7, 4, 13, 30, "04-Jul-2024  1:30pm"},
      {2024, 7, 4, 23, 59, "04-Jul-2024 11:59pm"},
  };
  const std::string path = board.temp().Dir() + "dated";
  test::WriteAll(path, "x");
  for (const auto& c : cases) {
    SCOPED_TRACE(c.want);
    SetFileTime(path, c.year, c.month, c.day, c.hour, c.minute);
    EXPECT_EQ(FileDateText(board.files().strings(), path), c.want);
  }
  // A file that does not exist gives empty text rather than a date.
  EXPECT_EQ(FileDateText(board.files().strings(), board.temp().Dir() + "missing"), "");
}

// ---- FilePicker -------------------------------------------------------------------------

class FilePickerTest : public PickerTest {
 protected:
  // Only three of the four files end in .txt, so c.dat shows the pattern keeping files out. The
  // mixed case of the names shows that sorting ignores case.
  FilePickerTest() {
    Put(BaseDir() + "b.txt", "bb");
    Put(BaseDir() + "A.TXT", "hello");
    Put(BaseDir() + "LongContactName.txt", "long");
    Put(BaseDir() + "c.dat", "not listed");
  }
};

TEST_F(FilePickerTest, ListsMatchingFilesSortedWithTheirDatesAndSizes) {
  Push({key::Esc});
  (void)FilePicker(ui(), BaseDir(), "*.TXT", "");
  // RowHolding answers 0 when no row holds the text. The assert stops the test before rows are
  // read relative to a title that was not found.
  const int title = RowHolding("Files          Date      Time     Size");
  ASSERT_GT(title, 0);
  // The blank entry sorts to the top; the files follow without regard to case.
  EXPECT_EQ(screen().RowBytes(title + 2).substr(4, 40), Listing("A.TXT", 5));
  EXPECT_EQ(screen().RowBytes(title + 3).substr(4, 40), Listing("b.txt", 2));
  EXPECT_EQ(screen().RowBytes(title + 4).substr(4, 40), Listing("LongContactName.txt", 4));
  EXPECT_EQ(RowHolding("c.dat"), 0);
}

// The first entry is blank, so Enter alone gives an empty name, not nothing. Only Esc leaves with
// no result at all.
TEST_F(FilePickerTest, ReturnsTheChosenNameOrNothing) {
  const struct {
    Keys keys;
    const char* name;
    bool escaped;
  } cases[] = {
      {{key::Down, key::Enter}, "A.TXT", false},
      {{key::Down, key::Down, key::Enter}, "b.txt", false},
      // Names longer than the listing shows come back whole.
      {{key::End, key::Enter}, "LongContactName.txt", false},
      {{key::Enter}, "", false},
      {{key::Down, key::Esc}, "", true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Push(c.keys);
    const std::optional<PickedFile> picked = FilePicker(ui(), BaseDir(), "*.txt", "");
    // An empty optional stands for Esc, so its absence must match the escaped flag.
    ASSERT_EQ(!picked, c.escaped);
    if (picked) {
      EXPECT_EQ(picked->name, c.name);
      EXPECT_EQ(picked->directory, BaseDir());
    }
  }
}

// An empty pattern and a pattern no file matches both return an empty name. A refresh count of 0
// shows that nothing was drawn.
TEST_F(FilePickerTest, NothingToChooseReturnsAtOnce) {
  EXPECT_EQ(FilePicker(ui(), BaseDir(), "", "")->name, "");
  EXPECT_EQ(FilePicker(ui(), BaseDir(), "*.CCL", "")->name, "");
  EXPECT_EQ(board.console().RefreshCount(), 0);
}

// Enter alone here gives BLT1, so this list opens on the first file, not on a blank entry. End
// reaches the pattern itself, which is listed after the bulletins.
TEST_F(FilePickerTest, BulletinPatternOffersAllBulletinsLast) {
  Put(WorkDir() + "BLT1", "one");
  Put(WorkDir() + "blt2.txt", "two");
  Push({key::End, key::Enter});
  EXPECT_EQ(FilePicker(ui(), WorkDir(), "BLT*.*", "")->name, "BLT*.*");
  Push({key::Enter});
  EXPECT_EQ(FilePicker(ui(), WorkDir(), "BLT*.*", "")->name, "BLT1");
}

// "s" starts the typing, and the rest of "sub/x.txt" follows as text. The "sub/" part is added to
// the picker's directory and only "x.txt" comes back as the name.
TEST_F(FilePickerTest, ANameTypedWithADirectoryMovesThePicker) {
  Push({"s"});
  board.console().PushText("ub/x.txt");
  Push({key::Enter});
  const std::optional<PickedFile> picked = FilePicker(ui(), BaseDir(), "*.txt", "");
  ASSERT_TRUE(picked);
  EXPECT_EQ(picked->directory, BaseDir() + "sub/");
  EXPECT_EQ(picked->name, "x.txt");
}

// ---- LinePicker -------------------------------------------------------------------------

class LinePickerTest : public PickerTest {
 protected:
  // The file mixes CR LF and bare LF line ends.
  LinePickerTest() {
    // CR LF line ends, blank lines, padding, and a UTF-8 "ë" (CP437 0x89).
    test::WriteAll(BaseDir() + "names.lst", "  Alice Smith  \r\n\r\n   \r\nBob\r\nZo\xC3\xAB\n");
  }
};

// In most cases, Down and Enter first choose names.lst past the blank entry of the file list. With
// width 30 the line list also opens on a blank item. In the blank-line case, two Downs from that
// item reach Bob, which shows the file's blank lines are not listed. The "ë" comes back as the
// single CP437 byte 0x89.
TEST_F(LinePickerTest, ChoosesATrimmedLineOfTheChosenFile) {
  const struct {
    const char* what;
    int width;
    Keys keys;
    std::optional<std::string> line;  // nothing after Esc
  } cases[] = {
      {"first line", 30, {key::Down, key::Enter, key::Down, key::Enter}, "Alice Smith"},
      {"UTF-8 line", 30, {key::Down, key::Enter, key::End, key::Enter}, "Zo\x89"},
      {"width 0 has no blank line", 0, {key::Down, key::Enter, key::Enter}, "Alice Smith"},
      {"blank line brings back the files",
       30,
       {key::Down, key::Enter, key::Enter, key::Down, key::Enter, key::Down, key::Down, key::Enter},
       "Bob"},
      {"Esc in the lines leaves", 30, {key::Down, key::Enter, key::Esc}, std::nullopt},
      {"Esc in the files leaves", 30, {key::Esc}, std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    Push(c.keys);
    EXPECT_EQ(LinePicker(ui(), BaseDir(), "names.lst", c.width), c.line);
    // No keys may be left over, so each case must use exactly its own keys and none can leak into
    // the next case.
    EXPECT_EQ(board.console().PendingKeys(), 0u);
  }
}

// The title row shows the file name followed by "Selections:". Bob sits one row below Alice Smith,
// so the blank and space-only lines between them are dropped.
TEST_F(LinePickerTest, ListsTheLinesUnderTheFileName) {
  Push({key::Down, key::Enter, key::Esc});
  (void)LinePicker(ui(), BaseDir(), "names.lst", 30);
  const int title = RowHolding("names.lst Selections:");
  ASSERT_GT(title, 0);
  EXPECT_EQ(screen().RowBytes(title + 2).substr(4, 11), "Alice Smith");
  EXPECT_EQ(RowHolding("Bob"), title + 3);
}

// Lines of only spaces count as blank, which leaves just the blank item to choose.
TEST_F(LinePickerTest, OnlyBlankLinesOfferOnlyTheBlankItem) {
  test::WriteAll(BaseDir() + "blank.lst", "   \n\n  \r\n");
  // The blank item goes back to the file list, which Esc leaves.
  Push({key::Down, key::Enter, key::Enter, key::Esc});
  EXPECT_EQ(LinePicker(ui(), BaseDir(), "blank.lst", 30), std::nullopt);
  EXPECT_EQ(board.console().PendingKeys(), 0u);
}

// Down and Enter pick empty.lst, which has no lines. That case gives "" rather than nothing, as do
// a name no file matches and an empty name.
TEST_F(LinePickerTest, NothingToChooseGivesEmpty) {
  test::WriteAll(BaseDir() + "empty.lst", "");
  Push({key::Down, key::Enter});
  EXPECT_EQ(LinePicker(ui(), BaseDir(), "empty.lst", 30), "");
  EXPECT_EQ(LinePicker(ui(), BaseDir(), "none.lst", 30), "");
  EXPECT_EQ(LinePicker(ui(), BaseDir(), "", 30), "");
  EXPECT_EQ(board.console().PendingKeys(), 0u);
}

// "g" followed by "one.lst" types the name "gone.lst", and no such file exists. The picker then
// reports the full path in capitals, plays the error tune once and returns "".
TEST_F(LinePickerTest, AMissingFileTypedInIsReported) {
  Push({"g"});
  board.console().PushText("one.lst");
  Push({key::Enter});
  EXPECT_EQ(LinePicker(ui(), BaseDir(), "*.lst", 30), "");
  std::string upper = BaseDir() + "GONE.LST";
  for (char& c : upper) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  EXPECT_GT(RowHolding("File " + upper + " not found."), 0);
  EXPECT_EQ(board.tunes().TunesPlayed(), 1);
}

// ---- CentredPickList --------------------------------------------------------------------

TEST_F(PickerTest, CentredListSitsInTheMiddle) {
  std::vector<std::string> entries{"one", "two", "three"};
  Push({key::Down, key::Enter});
  EXPECT_EQ(CentredPickList(ui(), "  Title", 3, entries, 43, PickEdit::Off, ""), "two");
  // Width 43: the frame's column is (80 - 43) div 2 = 18, the entries start three further.
  const int row = RowHolding("one");
  ASSERT_GT(row, 0);
  // RowBytes counts from 0, so index 20 is screen column 21. That is three columns past the frame
  // at column 18.
  EXPECT_EQ(screen().RowBytes(row).substr(20, 3), "one");

  // A long title widens the list and moves it left.
  const std::string title(50, 'T');
  // Width 53 is the title's 50 columns plus three, and (80 - 53) div 2 gives 13.
  Push({key::Enter});
  EXPECT_EQ(CentredPickList(ui(), title, 3, entries, 20, PickEdit::Off, ""), "one");
  // Width 53: the frame's column is 13.
  EXPECT_EQ(screen().RowBytes(RowHolding(title)).substr(15, 50), title);
}

}  // namespace
}  // namespace talvo::core
