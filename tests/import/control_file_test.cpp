// The control file: a real board's file, line ends of every kind, files cut short or full
// of junk, the conference number lines, and the user's name taken from line 7.
#include "import/control_file.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "support/ui_fixture.h"

namespace talvo::import {
namespace {

namespace fs = std::filesystem;

// Joins the lines and ends each one, the last one too, with the given ending, CR LF by default.
// For example {"a", "b"} gives "a\r\nb\r\n", so a case that wants no final line end adds its last
// text after the call.
std::string Lines(const std::vector<std::string>& lines, const std::string& end = "\r\n") {
  std::string out;
  for (const std::string& line : lines) out += line + end;
  return out;
}

// The ten lines before the conference count, as boards write them.
std::vector<std::string> Head(const std::string& boardLine = "1234,MYBOARD",
                              const std::string& user = "JOHN DOE") {
  return {"My Board",          "Town, ST", "555-0100", "Sysop", boardLine,
          "01-02-24,10:00:00", user,       "MENU",     "0",     "42"};
}

// Takes lines by value and returns the extended copy, so the same Head() can start any number of
// cases.
std::vector<std::string> With(std::vector<std::string> lines,
                              const std::vector<std::string>& more) {
  lines.insert(lines.end(), more.begin(), more.end());
  return lines;
}

using Pairs = std::vector<std::pair<int, std::string>>;

// Flattens the conferences into (number, name) pairs in the order the parser keeps them, so a
// whole list is checked with one EXPECT_EQ.
Pairs PairsOf(const ControlFile& c) {
  Pairs out;
  for (const auto& conf : c.conferences) out.emplace_back(conf.number, conf.name);
  return out;
}

// A parse failure is recorded as a test failure, but the test goes on with a default ControlFile,
// so every field check of the case still runs and reports.
ControlFile Parsed(const std::string& bytes) {
  auto c = ParseControlFile(bytes);
  EXPECT_TRUE(c.ok());
  return c.ok() ? *c : ControlFile{};
}

TEST(ControlFileTest, Pcboard15Fixture) {
  auto c = LoadControlFile(std::string(TALVO_TEST_DATA_DIR) + "/pcboard15/control.dat");
  ASSERT_TRUE(c.ok()) << c.error().message;
  EXPECT_EQ(c->shape, ControlShape::Complete);
  ASSERT_EQ(c->headLines.size(), 11u);
  EXPECT_EQ(c->headLines[0],
            "\xAE\xAE PCBoard Professional Bulletin Board \xAF\xAF");  // CP437 as is
  EXPECT_EQ(c->headLines[1], "");
  EXPECT_EQ(c->headLines[8], "-1");
  EXPECT_EQ(c->boardId, "UNNAMED");
  EXPECT_EQ(c->userLine, "SYSOP");
  ASSERT_TRUE(c->user.has_value());
  EXPECT_EQ(c->user->full, "Sysop");
  // Count 0 still reads one pair: the count is the highest conference number, so count n reads up
  // to n + 1 pairs. ListEnd Count says the reading stopped because the count was met, not because
  // the file ended.
  EXPECT_EQ(c->highestConference, 0);
  EXPECT_EQ(PairsOf(*c), (Pairs{{0, "Main Board"}}));
  EXPECT_EQ(c->listEnd, ConferenceListEnd::Count);
}

// One row of the table below. User is the parsed full name, and badNumberLine is the 1-based line
// that ended the list, or 0 when no number line was rejected.
struct ControlCase {
  const char* what;
  std::string bytes;
  ControlShape shape;
  std::string boardId;
  std::string user;  // full name, "" for none
  std::int32_t highest;
  Pairs pairs;
  ConferenceListEnd listEnd;
  int badNumberLine;
};

TEST(ControlFileTest, ShapesAndDamage) {
  // Count 2 reads three pairs, so "WELCOME" and "NEWS" after them are never taken as a number
  // line.
  const auto full =
      With(Head(), {"2", "0", "Main", "1", "Second", "2", "Third", "WELCOME", "NEWS"});
  const Pairs three = {{0, "Main"}, {1, "Second"}, {2, "Third"}};
  const ControlCase cases[] = {
      {"CR LF", Lines(full), ControlShape::Complete, "MYBOARD", "John Doe", 2, three,
       ConferenceListEnd::Count, 0},
      {"LF only", Lines(full, "\n"), ControlShape::Complete, "MYBOARD", "John Doe", 2, three,
       ConferenceListEnd::Count, 0},
      {"lone CR", Lines(full, "\r"), ControlShape::Complete, "MYBOARD", "John Doe", 2, three,
       ConferenceListEnd::Count, 0},
      {"no line end after the last name",
       Lines(With(Head(), {"0", "0"})) + "Main",
       ControlShape::Complete,
       "MYBOARD",
       "John Doe",
       0,
       {{0, "Main"}},
       ConferenceListEnd::Count,
       0},
      {"empty file", "", ControlShape::Absent, "", "", 0, {}, ConferenceListEnd::NotReached, 0},
      {"four bytes are no control file",
       "AB\r\n",
       ControlShape::Absent,
       "",
       "",
       0,
       {},
       ConferenceListEnd::NotReached,
       0},
      {"ends after line 3",
       Lines({"My Board", "Town", "555"}),
       ControlShape::Truncated,
       "",
       "",
       0,
       {},
       ConferenceListEnd::NotReached,
       0},
      {"ends after line 7",
       Lines({"B", "", "", "S", "1,ID", "d", "jane roe"}),
       ControlShape::Truncated,
       "ID",
       "Jane Roe",
       0,
       {},
       ConferenceListEnd::NotReached,
       0},
      {"ends after the conference count",
       Lines(With(Head(), {"3"})),
       ControlShape::Complete,
       "MYBOARD",
       "John Doe",
       3,
       {},
       ConferenceListEnd::EndOfFile,
       0},
      {"a number line without its name line",
       Lines(With(Head(), {"3", "0", "Main", "7"})),
       ControlShape::Complete,
       "MYBOARD",
       "John Doe",
       3,
       {{0, "Main"}},
       ConferenceListEnd::EndOfFile,
       0},
      {"fewer pairs than the count: the file names end the list",
       Lines(With(Head(), {"5", "0", "Main", "WELCOME", "NEWS"})),
       ControlShape::Complete,
       "MYBOARD",
       "John Doe",
       5,
       {{0, "Main"}},
       ConferenceListEnd::BadNumber,
       14},
      {"the count limits the pairs read",
       Lines(With(Head(), {"0", "0", "Main", "1", "Second"})),
       ControlShape::Complete,
       "MYBOARD",
       "John Doe",
       0,
       {{0, "Main"}},
       ConferenceListEnd::Count,
       0},
      {"negative count reads no pairs",
       Lines(With(Head(), {"-1", "0", "Main"})),
       ControlShape::Complete,
       "MYBOARD",
       "John Doe",
       -1,
       {},
       ConferenceListEnd::Count,
       0},
      {"junk count reads as 0: one pair",
       Lines(With(Head(), {"junk", "4", "Four", "5", "Five"})),
       ControlShape::Complete,
       "MYBOARD",
       "John Doe",
       0,
       {{4, "Four"}},
       ConferenceListEnd::Count,
       0},
      {"huge count reads to the end of the file",
       Lines(With(Head(), {" 99999999999 ", "4", "Four", "5", "Five"})),
       ControlShape::Complete,
       "MYBOARD",
       "John Doe",
       2147483647,
       {{4, "Four"}, {5, "Five"}},
       ConferenceListEnd::EndOfFile,
       0},
      {"number lines trimmed, names trimmed",
       Lines(With(Head(), {"  1  ", "  12  ", "  Padded name  ", "3x", "Last not checked"})),
       ControlShape::Complete,
       "MYBOARD",
       "John Doe",
       1,
       {{12, "Padded name"}, {3, "Last not checked"}},
       ConferenceListEnd::Count,
       0},
      {"a non-digit before the last character ends the list",
       Lines(With(Head(), {"1", "0", "Main", "1x2", "Bad"})),
       ControlShape::Complete,
       "MYBOARD",
       "John Doe",
       1,
       {{0, "Main"}},
       ConferenceListEnd::BadNumber,
       14},
      {"an empty number line ends the list",
       Lines(With(Head(), {"1", "", "Main"})),
       ControlShape::Complete,
       "MYBOARD",
       "John Doe",
       1,
       {},
       ConferenceListEnd::BadNumber,
       12},
      {"a number beyond the 16-bit conference range ends the list",
       Lines(With(Head(), {"1", "40000", "Big"})),
       ControlShape::Complete,
       "MYBOARD",
       "John Doe",
       1,
       {},
       ConferenceListEnd::BadNumber,
       12},
      {"no comma: the whole line is the board id",
       Lines(With(Head(" LONE "), {"0"})),
       ControlShape::Complete,
       "LONE",
       "John Doe",
       0,
       {},
       ConferenceListEnd::EndOfFile,
       0},
      {"text after the first comma, later commas kept",
       Lines(With(Head("1,AB,CD"), {"0"})),
       ControlShape::Complete,
       "AB,CD",
       "John Doe",
       0,
       {},
       ConferenceListEnd::EndOfFile,
       0},
      {"blank user line gives no name",
       Lines(With(Head("1,ID", "   "), {"0"})),
       ControlShape::Complete,
       "ID",
       "",
       0,
       {},
       ConferenceListEnd::EndOfFile,
       0},
      {"byte 26 ends the file",
       Lines(With(Head(), {"1", "0", "Main"})) + "\x1A" + "1\r\nHidden\r\n",
       ControlShape::Complete,
       "MYBOARD",
       "John Doe",
       1,
       {{0, "Main"}},
       ConferenceListEnd::EndOfFile,
       0},
      {"NUL and high bytes are kept",
       Lines(With(Head(), {"0", "0", std::string("A\0\xDB", 3)})),
       ControlShape::Complete,
       "MYBOARD",
       "John Doe",
       0,
       {{0, std::string("A\0\xDB", 3)}},
       ConferenceListEnd::Count,
       0},
      {"binary junk",
       std::string("\xFF\xFE\0\0\x01\x02\x03", 7),
       ControlShape::Truncated,
       "",
       "",
       0,
       {},
       ConferenceListEnd::NotReached,
       0},
  };
  for (const ControlCase& c : cases) {
    // Tags each failure with the case's name, since all cases share one loop.
    SCOPED_TRACE(c.what);
    const ControlFile got = Parsed(c.bytes);
    EXPECT_EQ(got.shape, c.shape);
    EXPECT_EQ(got.boardId, c.boardId);
    // A missing user compares as "", the table's mark for no name.
    EXPECT_EQ(got.user ? got.user->full : "", c.user);
    EXPECT_EQ(got.highestConference, c.highest);
    EXPECT_EQ(PairsOf(got), c.pairs);
    EXPECT_EQ(got.listEnd, c.listEnd);
    EXPECT_EQ(got.badNumberLine, c.badNumberLine);
  }
}

TEST(ControlFileTest, LongLinesAreCut) {
  // The 100000-byte name line is cut to kMaxConferenceName bytes, and its number line is still
  // read, giving 7.
  const std::string longName(100000, 'n');
  const ControlFile c = Parsed(Lines(With(Head(), {"0", "7", longName})));
  ASSERT_EQ(c.conferences.size(), 1u);
  EXPECT_EQ(c.conferences[0].number, 7);
  EXPECT_EQ(c.conferences[0].name, std::string(kMaxConferenceName, 'n'));
}

// A control file may list one conference number over and over (a few hundred kilobytes of
// a zipped packet hold millions of pairs): the reader keeps one entry per number, in the
// order the numbers first occur, with the last name given, so what it holds stays bounded.
TEST(ControlFileTest, RepeatedNumbersKeepOneEntryEach) {
  // The count is kPairs - 1 = 199999, so all 200000 pairs are read and the list ends by the count.
  // Even i gives 7 and odd i gives 2, so 7 comes first and keeps i = 199998's name, while 2 keeps
  // i = 199999's.
  constexpr int kPairs = 200000;
  std::vector<std::string> lines = With(Head(), {std::to_string(kPairs - 1)});
  for (int i = 0; i < kPairs; ++i) {
    lines.push_back(i % 2 == 0 ? "7" : "2");
    lines.push_back("Name " + std::to_string(i));
  }
  const ControlFile c = Parsed(Lines(lines));
  EXPECT_EQ(c.listEnd, ConferenceListEnd::Count);
  EXPECT_EQ(PairsOf(c), (Pairs{{7, "Name " + std::to_string(kPairs - 2)},
                               {2, "Name " + std::to_string(kPairs - 1)}}));
}

TEST(ControlFileTest, ManyConferences) {
  // Count 1999 with 2000 distinct numbers: every pair is kept, unlike the repeated-number case
  // above, and the last is 1999.
  std::vector<std::string> lines = With(Head(), {"1999"});
  for (int i = 0; i < 2000; ++i) {
    lines.push_back(std::to_string(i));
    lines.push_back("Conference " + std::to_string(i));
  }
  const ControlFile c = Parsed(Lines(lines));
  ASSERT_EQ(c.conferences.size(), 2000u);
  EXPECT_EQ(c.conferences.back().number, 1999);
  EXPECT_EQ(c.conferences.back().name, "Conference 1999");
  EXPECT_EQ(c.listEnd, ConferenceListEnd::Count);
}

TEST(ControlFileTest, UserNames) {
  // Judging by the cases, the first word keeps only its first letter upper case. The rest of the
  // line, trimmed outside only, becomes last with its first letter upper case and inner double
  // blanks kept. Full joins the two with one blank, or is first alone, as "SYSOP" shows.
  const struct {
    std::string line;
    std::string first;
    std::string last;
    std::string full;
  } cases[] = {
      {"JOHN DOE", "John", "Doe", "John Doe"},
      {"SYSOP", "Sysop", "", "Sysop"},
      {"JOHN PAUL SMITH", "John", "Paul smith", "John Paul smith"},
      {"  jane   van DER  berg  ", "Jane", "Van der  berg", "Jane Van der  berg"},
      {"o'BRIEN \x8E"
       "RIK",
       "O'brien",
       "\x8E"
       "rik",
       "O'brien \x8E"
       "rik"},  // CP437 keeps its bytes
  };
  for (const auto& c : cases) {
    auto name = UserNameFromLine(c.line);
    ASSERT_TRUE(name.has_value()) << c.line;
    EXPECT_EQ(name->first, c.first) << c.line;
    EXPECT_EQ(name->last, c.last) << c.line;
    EXPECT_EQ(name->full, c.full) << c.line;
  }
  // An empty or all-blank line gives no name at all, rather than an empty one.
  EXPECT_FALSE(UserNameFromLine("").has_value());
  EXPECT_FALSE(UserNameFromLine("    ").has_value());
}

TEST(ControlFileTest, LoadingFromDisk) {
  // Each case writes into a fresh temporary directory, so a missing CONTROL.DAT is really missing.
  const test::TempDir temp{"control"};
  const fs::path& dir = temp.path();

  // A file that is not there is not an error: the load succeeds with shape Absent. A directory,
  // below, does fail.
  auto missing = LoadControlFile((dir / "CONTROL.DAT").string());
  ASSERT_TRUE(missing.ok());
  EXPECT_EQ(missing->shape, ControlShape::Absent);

  EXPECT_FALSE(LoadControlFile(dir.string()).ok());  // a directory is not a control file

  {
    // The inner scope closes the stream, which flushes the bytes to disk before LoadControlFile
    // opens the file.
    std::ofstream out(dir / "CONTROL.DAT", std::ios::binary);
    out << Lines(With(Head(), {"0", "3", "Three"}));
  }
  auto read = LoadControlFile((dir / "CONTROL.DAT").string());
  ASSERT_TRUE(read.ok());
  EXPECT_EQ(PairsOf(*read), (Pairs{{3, "Three"}}));
}

}  // namespace
}  // namespace talvo::import
