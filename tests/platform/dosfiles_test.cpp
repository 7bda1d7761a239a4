// DOS file manners: wildcards, lookups without regard to case, listing, deletion, rename,
// free space and file times, each in its own temporary directory.
#include "platform/dosfiles.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "support/ui_fixture.h"

namespace talvo::platform {
namespace {

namespace fs = std::filesystem;

struct WildcardCase {
  const char* pattern;
  const char* name;
  bool matches;
};

class Wildcard : public ::testing::TestWithParam<WildcardCase> {};

// A failing case prints its pattern and its name.
TEST_P(Wildcard, Matches) {
  const WildcardCase& c = GetParam();
  EXPECT_EQ(MatchesWildcard(c.pattern, c.name), c.matches) << c.pattern << " vs " << c.name;
}

// A star may match nothing, so "*.QW*" matches A.QW but not AQWK, which has no dot. The extension
// is what follows the last dot: A.B.QWK matches "*.QWK" and A.QWK.BAK does not. "?" may match
// nothing only after the name has ended. With "A?C" against AC, "?" takes the C and the pattern's
// C then finds no character left. "A*Z.TXT" matches ABC.TXT because the star swallows everything
// up to the dot.
INSTANTIATE_TEST_SUITE_P(
    DosFiles, Wildcard,
    ::testing::Values(WildcardCase{"*.*", "A.TXT", true}, WildcardCase{"*.*", "NODOT", true},
                      WildcardCase{"*.*", "a.b.c", true}, WildcardCase{"*.*", ".hidden", true},
                      WildcardCase{"BLT*.*", "BLT1", true}, WildcardCase{"BLT*.*", "BLT.TXT", true},
                      WildcardCase{"BLT*.*", "blt2.txt", true},
                      WildcardCase{"BLT*.*", "BL.TXT", false},
                      WildcardCase{"BLT*.*", "XBLT.TXT", false},
                      WildcardCase{"*.QW*", "A.QWK", true}, WildcardCase{"*.QW*", "A.QW1", true},
                      WildcardCase{"*.QW*", "a.qwk", true}, WildcardCase{"*.QW*", "A.QW", true},
                      WildcardCase{"*.QW*", "A.REP", false}, WildcardCase{"*.QW*", "AQWK", false},
                      WildcardCase{"*.QWK", "A.QWK.BAK",
                                   false},  // the extension is after the last dot
                      WildcardCase{"*.QWK", "A.B.QWK", true}, WildcardCase{"*.tmp", "X.TMP", true},
                      WildcardCase{"MESSAGES.DAT", "Messages.dat", true},
                      WildcardCase{"MESSAGES.DAT", "MESSAGES.DA", false},
                      WildcardCase{"MESSAGES.DAT", "MESSAGES.DATX", false},
                      WildcardCase{"L127354X.*", "L127354X", true},
                      WildcardCase{"L127354X.*", "L127354X.1", true},
                      // "?" is one character, or nothing once the name has ended.
                      WildcardCase{"A?.TXT", "AB.TXT", true}, WildcardCase{"A?.TXT", "A.TXT", true},
                      WildcardCase{"A?.TXT", "ABC.TXT", false}, WildcardCase{"?3", "X3", true},
                      WildcardCase{"?3", "3", false}, WildcardCase{"A?C", "AC", false},
                      WildcardCase{"*.??", "A.B", true},
                      // A pattern without a dot wants a name without an extension.
                      WildcardCase{"*", "NODOT", true}, WildcardCase{"*", "A.TXT", false},
                      WildcardCase{"README", "readme", true},
                      // Text after "*" up to the dot does not count, as on DOS.
                      WildcardCase{"A*Z.TXT", "ABC.TXT", true}));

// A fresh directory per test, removed afterwards.
class DosFilesDir : public ::testing::Test {
 protected:
  // Binary mode keeps the text byte for byte. A name may include a subdirectory, as long as that
  // directory already exists.
  void Write(const std::string& name, const std::string& text = "x") {
    std::ofstream(dir_ + name, std::ios::binary) << text;
  }

  // Lists are compared sorted, because listing order is not part of what is tested.
  std::vector<std::string> Sorted(std::vector<std::string> names) {
    std::sort(names.begin(), names.end());
    return names;
  }

  // temp_ comes first among the members, so root_ and dir_ can be set from it.
  test::TempDir temp_{"dosfiles_"};
  fs::path root_ = temp_.path();
  std::string dir_ = temp_.Dir();
};

TEST_F(DosFilesDir, LookupIgnoresCase) {
  Write("Messages.dat");
  EXPECT_EQ(FindFileNoCase(dir_ + "MESSAGES.DAT"), dir_ + "Messages.dat");
  EXPECT_EQ(FindFileNoCase(dir_ + "Messages.dat"), dir_ + "Messages.dat");
  EXPECT_EQ(FindFileNoCase(dir_ + "CONTROL.DAT"), std::nullopt);
  // dir_ ends in a slash, so there is no file name part to look up.
  EXPECT_EQ(FindFileNoCase(dir_), std::nullopt);  // no name
  EXPECT_EQ(FindFileNoCase(dir_ + "missing/X"), std::nullopt);
  EXPECT_TRUE(FileExists(dir_ + "messages.DAT"));
  EXPECT_FALSE(FileExists(dir_ + "messages.DA"));

  fs::create_directory(dir_ + "Sub");
  // The directory would match SUB without regard to case, but FileExists counts regular files
  // only.
  EXPECT_FALSE(FileExists(dir_ + "SUB"));  // a directory is not a file
}

// Both spellings exist side by side, so each exact name must win over a match that only ignores
// case.
TEST_F(DosFilesDir, LookupPrefersTheExactSpelling) {
  Write("a.txt");
  Write("A.TXT");
  EXPECT_EQ(FindFileNoCase(dir_ + "A.TXT"), dir_ + "A.TXT");
  EXPECT_EQ(FindFileNoCase(dir_ + "a.txt"), dir_ + "a.txt");
}

TEST_F(DosFilesDir, CreatedFileTakesExistingSpelling) {
  Write("Messages.dat");
  // An existing spelling is reused, so writing MESSAGES.DAT replaces Messages.dat instead of
  // creating a second file beside it.
  EXPECT_EQ(CreationPath(dir_ + "MESSAGES.DAT"), dir_ + "Messages.dat");
  EXPECT_EQ(CreationPath(dir_ + "CONTROL.DAT"), dir_ + "CONTROL.DAT");
}

TEST_F(DosFilesDir, ListingMatchesRegularFilesOnly) {
  Write("A.QWK");
  Write("b.qw1");
  Write("C.REP");
  Write("BLT1");
  fs::create_directory(dir_ + "D.QWK");  // a directory never matches
  fs::create_directory(dir_ + "Deep");
  Write("Deep/E.QWK");  // nor anything below one

  // b.qw1 matches without regard to case. The directory D.QWK and Deep/E.QWK are left out.
  EXPECT_EQ(Sorted(ListFiles(dir_ + "*.QW*")), (std::vector<std::string>{"A.QWK", "b.qw1"}));
  EXPECT_EQ(Sorted(ListFiles(dir_ + "*.*")),
            (std::vector<std::string>{"A.QWK", "BLT1", "C.REP", "b.qw1"}));
  EXPECT_TRUE(ListFiles(dir_ + "*.ZIP").empty());
  // A missing directory gives an empty list, not an error.
  EXPECT_TRUE(ListFiles(dir_ + "missing/*.*").empty());
}

TEST_F(DosFilesDir, DeleteRemovesMatchingFilesAndNothingBelow) {
  Write("A.TMP");
  Write("b.tmp");
  Write("KEEP.DAT");
  fs::create_directory(dir_ + "SUB.TMP");
  Write("SUB.TMP/INNER.TMP");

  // The result counts the removed files, here A.TMP and b.tmp for 2, and the SUB.TMP directory is
  // left as it was.
  const auto deleted = DeleteFiles(dir_ + "*.tmp");
  ASSERT_TRUE(deleted.ok()) << deleted.error().message;
  EXPECT_EQ(*deleted, 2);
  EXPECT_EQ(Sorted(ListFiles(dir_ + "*.*")), (std::vector<std::string>{"KEEP.DAT"}));
  EXPECT_TRUE(fs::exists(dir_ + "SUB.TMP/INNER.TMP"));

  // Only KEEP.DAT is left as a file, so the count is 1, and the directory still stands afterwards.
  const auto all = DeleteFiles(dir_ + "*.*");
  ASSERT_TRUE(all.ok());
  EXPECT_EQ(*all, 1);
  EXPECT_TRUE(fs::is_directory(dir_ + "SUB.TMP"));
}

TEST_F(DosFilesDir, RenameFindsSourceWithoutRegardToCase) {
  Write("old.txt", "content");
  ASSERT_TRUE(RenameFile(dir_ + "OLD.TXT", dir_ + "NEW.TXT").ok());
  EXPECT_FALSE(FileExists(dir_ + "old.txt"));
  EXPECT_EQ(FindFileNoCase(dir_ + "new.txt"), dir_ + "NEW.TXT");

  // A change of case only is allowed.
  ASSERT_TRUE(RenameFile(dir_ + "new.txt", dir_ + "New.Txt").ok());
  // The rename from new.txt to New.Txt changes only the case, and the lookup now finds the new
  // spelling.
  EXPECT_EQ(FindFileNoCase(dir_ + "NEW.TXT"), dir_ + "New.Txt");

  EXPECT_FALSE(RenameFile(dir_ + "missing.txt", dir_ + "X.TXT").ok());
  Write("other.txt");
  // other.txt already takes the name OTHER.TXT without regard to case, so the rename fails and the
  // source stays.
  const Status taken = RenameFile(dir_ + "New.Txt", dir_ + "OTHER.TXT");
  EXPECT_FALSE(taken.ok());
  EXPECT_TRUE(FileExists(dir_ + "New.Txt"));
}

TEST_F(DosFilesDir, FreeSpaceOfTheFileSystem) {
  const auto free = FreeSpace(dir_);
  ASSERT_TRUE(free.ok()) << free.error().message;
  EXPECT_GT(*free, 0u);
  // A directory that does not exist gives an error instead of a size.
  EXPECT_FALSE(FreeSpace(dir_ + "missing/").ok());
}

TEST_F(DosFilesDir, FileDateAndTimeAreLocal) {
  Write("Dated.txt");
  std::tm when{};
  when.tm_year = 1995 - 1900;
  when.tm_mon = 6 - 1;
  when.tm_mday = 17;
  when.tm_hour = 13;
  when.tm_min = 45;
  when.tm_sec = 30;
  // A value of -1 lets mktime decide whether daylight saving applies, so the stamp is the local
  // wall time written above.
  when.tm_isdst = -1;
  const std::time_t stamp = std::mktime(&when);
  // Sets both the access time and the modification time to the stamp.
  const struct timespec times[2] = {{stamp, 0}, {stamp, 0}};
  ASSERT_EQ(::utimensat(AT_FDCWD, (dir_ + "Dated.txt").c_str(), times, 0), 0);

  // The file is found as DATED.TXT without regard to case. Unlike the tm fields above, the result
  // has the full year and a month counted from 1, in local time.
  const auto got = FileDateTime(dir_ + "DATED.TXT");
  ASSERT_TRUE(got.ok()) << got.error().message;
  EXPECT_EQ(got->year, 1995);
  EXPECT_EQ(got->month, 6);
  EXPECT_EQ(got->day, 17);
  EXPECT_EQ(got->hour, 13);
  EXPECT_EQ(got->minute, 45);
  EXPECT_EQ(got->second, 30);
  EXPECT_FALSE(FileDateTime(dir_ + "missing.txt").ok());
}

}  // namespace
}  // namespace talvo::platform
