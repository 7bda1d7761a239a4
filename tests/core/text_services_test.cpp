// Text services: run expansion, text preparation for both store forms, colour codes,
// TABs, reading one text of a positions list, line classification and the utilities.
#include "core/text_services.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <sstream>
#include <string>
#include <vector>

#include "core/strings_file.h"
#include "support/ui_fixture.h"

namespace talvo::core {
namespace {

std::string Bytes(std::initializer_list<int> codes) {
  std::string s;
  for (int c : codes) s.push_back(static_cast<char>(c));
  return s;
}

const std::string kEsc(1, '\x1b');

// ---------------------------------------------------------------- ExpandRuns

TEST(ExpandRuns, ExpandsRunsAndCountsAddedCharacters) {
  struct Case {
    const char* name;
    std::string text;
    std::string expanded;
    int added;
  };
  const Case cases[] = {
      {"no runs", "plain", "plain", 0},
      {"run of seventeen", Bytes({31, '=', 12}), std::string(17, '='), 14},
      {"count 0 gives five", "a" + Bytes({31, '-', 0}) + "b", "a-----b", 2},
      {"two runs", Bytes({31, 'x', 1, ' ', 31, 'y', 2}), "xxxxxx yyyyyyy", 7},
      {"count byte above 127", Bytes({31, '*', 200}), std::string(205, '*'), 202},
      // A run of the byte 31 itself: expanded once, never read again as run codes.
      {"run of the run code", Bytes({31, 31, 1, 'z'}), std::string(6, '\x1f') + "z", 3},
      // Cut short by the end of the text: left as plain text.
      {"code at the end", "ab" + Bytes({31}), "ab" + Bytes({31}), 0},
      {"code and one byte at the end", "ab" + Bytes({31, '='}), "ab" + Bytes({31, '='}), 0},
      {"full run then short one", Bytes({31, '=', 0, 31, '='}), "=====" + Bytes({31, '='}), 2},
  };
  for (const Case& c : cases) {
    std::string text = c.text;
    EXPECT_EQ(ExpandRuns(text), c.added) << c.name;
    EXPECT_EQ(text, c.expanded) << c.name;
  }
}

// ---------------------------------------------------------------- ReplaceAll

TEST(ReplaceAll, ReplacesUntilNoneIsLeft) {
  struct Case {
    const char* name;
    std::string text, old, replacement, expected;
  };
  const Case cases[] = {
      {"every occurrence", "a-b-c", "-", "+x", "a+xb+xc"},
      // A replacement holding old: one pass instead of an endless loop.
      {"replacement holds old", "a-b-c", "-", "--", "a--b--c"},
      {"none", "abc", "z", "y", "abc"},
      {"longer old", "one and one", "one", "1", "1 and 1"},
      // Replacing can create a new occurrence that reaches back before it.
      {"cascade", "aaabb", "ab", "a", "aaa"},
      {"empty old does nothing", "abc", "", "x", "abc"},
      {"to empty", "a.b.c", ".", "", "abc"},
  };
  for (const Case& c : cases) {
    std::string text = c.text;
    ReplaceAll(text, c.old, c.replacement);
    EXPECT_EQ(text, c.expected) << c.name;
  }
}

// ---------------------------------------------------------------- PrepareMessageText

struct PrepareCase {
  const char* name;
  TextForm form;
  std::string text;
  std::string expected;
};

class Prepare : public ::testing::TestWithParam<PrepareCase> {};

TEST_P(Prepare, Text) {
  const PrepareCase& c = GetParam();
  std::string text = c.text;
  PrepareMessageText(text, c.form);
  EXPECT_EQ(text, c.expected);
}

INSTANTIATE_TEST_SUITE_P(
    TextServices, Prepare,
    ::testing::Values(
        // Compressed store: runs and word codes.
        PrepareCase{"CompressedRun", TextForm::Compressed, Bytes({31, '=', 12}),
                    std::string(17, '=')},
        PrepareCase{
            "CompressedWords", TextForm::Compressed,
            "in" + Bytes({10}) + " end" + Bytes({11, 12}) + "x" + Bytes({13}) + "y" + Bytes({29}),
            "in the end---    x and yer "},
        // A run of a word code expands first, then each copy is a word.
        PrepareCase{"CompressedRunOfWordCode", TextForm::Compressed, Bytes({31, 13, 0}),
                    " and  and  and  and  and "},
        PrepareCase{"CompressedShortRunKept", TextForm::Compressed, "a" + Bytes({31}),
                    "a" + Bytes({31})},
        // Plain store: the codes are blanks; grave and 250 brackets become escapes.
        PrepareCase{"PlainStrayLineFeed", TextForm::Plain, "a" + Bytes({10}) + "b", "a b"},
        PrepareCase{"PlainCodesBlank", TextForm::Plain, Bytes({31, 10, 11, 12, 13, 29}), "      "},
        PrepareCase{"PlainGraveBracket", TextForm::Plain, "`[1m" + Bytes({250}) + "[0m",
                    kEsc + "[1m" + kEsc + "[0m"},
        // A compressed store keeps grave and 250 brackets.
        PrepareCase{"CompressedGraveBracketKept", TextForm::Compressed, "`[1m", "`[1m"},
        PrepareCase{"ClearScreen", TextForm::Plain, "@CLS@hi", kEsc + "[2Jhi"},
        // TABs.
        PrepareCase{"TabAtPositionOne", TextForm::Plain, "\tx", std::string(8, ' ') + "x"},
        PrepareCase{"TabAtPositionEight", TextForm::Plain, "1234567\tx", "1234567 x"},
        PrepareCase{"TabAtPositionNine", TextForm::Plain, "12345678\tx",
                    "12345678" + std::string(8, ' ') + "x"},
        PrepareCase{"TabsAfterTabs", TextForm::Plain, "\t\tx", std::string(16, ' ') + "x"},
        // Colour codes.
        PrepareCase{"ColourCode", TextForm::Plain, "@X1F", kEsc + "[" + Bytes({2, 16}) + "x"},
        PrepareCase{"ColourCodeLowerX", TextForm::Plain, "@x1F", "@x1F"},
        PrepareCase{"ColourCodeLowerDigit", TextForm::Plain, "@X1f",
                    kEsc + "[" + Bytes({2, 0}) + "x"},
        PrepareCase{"ColourCodeEveryOccurrence", TextForm::Plain, "@X07a@X07b@X1Fc",
                    kEsc + "[" + Bytes({1, 8}) + "xa" + kEsc + "[" + Bytes({1, 8}) + "xb" + kEsc +
                        "[" + Bytes({2, 16}) + "xc"},
        // Cut short by the end of the text: kept, and the earlier codes still converted.
        PrepareCase{"ColourCodeAtEnd", TextForm::Plain, "@X", "@X"},
        PrepareCase{"ColourCodeOneAfter", TextForm::Plain, "@X0F@X1",
                    kEsc + "[" + Bytes({1, 16}) + "x@X1"},
        PrepareCase{"ColourCodeOfCodes", TextForm::Plain, "@X@X12",
                    kEsc + "[" + Bytes({0, 0}) + "x12"}),
    [](const ::testing::TestParamInfo<PrepareCase>& info) { return std::string(info.param.name); });

// ---------------------------------------------------------------- ReadMessageText

TEST(ReadMessageText, ReadsOneEntryAndSurvivesBadPositions) {
  // Two texts with a 2-byte trailer after each; positions are 1-based.
  std::istringstream file("Hello\t!##Second" + Bytes({10}) + "##");
  const std::vector<std::int32_t> positions = {1, 10, 19};
  EXPECT_EQ(ReadMessageText(file, positions, 2, 1, TextForm::Plain), "Hello   !");
  EXPECT_EQ(ReadMessageText(file, positions, 2, 2, TextForm::Plain), "Second ");
  EXPECT_EQ(ReadMessageText(file, positions, 2, 2, TextForm::Compressed), "Second the");

  struct Case {
    const char* name;
    std::vector<std::int32_t> positions;
    int trailer;
    int index;
    std::string expected;
  };
  const Case cases[] = {
      {"index 0", positions, 2, 0, ""},
      {"index past the list", positions, 2, 3, ""},
      {"length 0", {5, 7}, 2, 1, ""},
      {"negative length", {10, 1}, 0, 1, ""},
      {"start before the file", {0, 5}, 0, 1, ""},
      {"start past the end", {100, 200}, 0, 1, ""},
      // The file ends early: the bytes it holds.
      {"runs past the end", {16, 1000}, 0, 1, Bytes({' '}) + "##"},
      {"huge length", {1, 2147483647}, 0, 1, "Hello   !##Second ##"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(ReadMessageText(file, c.positions, c.trailer, c.index, TextForm::Plain), c.expected)
        << c.name;
  }
  // The file is still usable afterwards.
  EXPECT_EQ(ReadMessageText(file, positions, 2, 1, TextForm::Plain), "Hello   !");
}

// ---------------------------------------------------------------- IsPlainLine

TEST(IsPlainLine, Scores) {
  struct Case {
    const char* name;
    int previous;
    std::string line;
    int plain;
  };
  const Case cases[] = {
      {"quote with blank (9)", 1, "> Hello th", 0},
      {"initials quote (9)", 1, "JD> Hello ", 0},
      {"sentence (3)", 1, "This is a ", 1},
      {"sentence after quote (4)", 0, "This is a ", 1},
      {"empty after plain", 1, "", 1},
      {"empty after quote", 0, "", 1},
      {"dash arrow (9)", 1, "-> said so", 0},
      {"dash brace (9)", 1, "-} said so", 0},
      {"dash alone (3)", 1, "- a point ", 1},
      {"quote without blank (9)", 1, ">text", 0},
      // Short lines after a quote get extra weight from c3.
      {"short initials quote", 0, "AB>", 0},
      // A frame corner in third place: 3 + 4 = 7.
      {"frame corner", 1, "  \xc9 Box", 0},
      // ... but with frame lines after it: 3 + 4 - 5 (c4, c5 above 157) = 2.
      {"frame corner and lines", 1, "  \xda\xc4\xc4\xc4", 1},
      // Box line in third place after a blank start: 3 + 5 + 1 + 1 - 5 = 5 (both c4, c5 > 157).
      {"box drawing after blanks", 1, "  \xcd\xcd\xcd", 1},
      {"box drawing after quote", 0, "  \xcd\xcd\xcd", 0},
      // Line end byte in third place: 3 - 1 = 2.
      {"line end in third place", 1, "ab\xe3xy", 1},
      // The byte 254 first: -5 + 3 - 1 + 5 (c3 above 156) = 2.
      {"bullet", 1, "\xfe\xfe\xfe\xfe\xfe", 1},
      {"one letter", 1, "a", 1},
      // c3 below the blank (missing) on a short line after a quote: -5 + 3 + 5 + 2 + 1 = 6.
      {"two letters after quote", 0, "ab", 0},
      {"two letters after plain", 1, "ab", 1},
  };
  for (const Case& c : cases) EXPECT_EQ(IsPlainLine(c.previous, c.line), c.plain) << c.name;
}

// ---------------------------------------------------------------- small utilities

// One prefix for a reply's quotes and a printout's quote file.
TEST(TextServices, QuotePrefixIsTheAuthorsInitials) {
  struct Case {
    const char* author;
    bool boxQuotes;
    std::string prefix;
  };
  const Case cases[] = {
      {"JOHN SMITH", false, "JS> "},
      {"  JOHN SMITH   ", false, "JS> "},    // as the 25-column field holds it
      {"JOHN VAN DER BERG", false, "JV> "},  // the first letter of the second word
      {"  MARY   ANN  JONES ", false, "MA> "},
      {"PLATO", false, "PP> "},  // one word: its first letter twice
      {"SYSOP", false, "SS> "},
      {"JOHN SMITH", true, "JS\xB4 "},  // box quotes
      {"PLATO", true, "PP\xB4 "},
      {"", false, "> "},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(QuotePrefix(c.author, c.boxQuotes), c.prefix)
        << c.author << (c.boxQuotes ? " (box)" : "");
  }
}

TEST(TextServices, DaysBeforeMonth) {
  const int expected[] = {0, 31, 59, 90, 120, 151, 181, 212, 243, 273, 304, 334};
  for (int m = 1; m <= 12; ++m) EXPECT_EQ(DaysBeforeMonth(m), expected[m - 1]) << m;
  EXPECT_EQ(DaysBeforeMonth(0), 0);
  EXPECT_EQ(DaysBeforeMonth(13), 0);
}

TEST(TextServices, TestOption) {
  EXPECT_TRUE(TestOption(0, 1));
  EXPECT_FALSE(TestOption(1, 1));
  EXPECT_TRUE(TestOption(9, 1u << 9));
  EXPECT_TRUE(TestOption(31, 0x80000000u));
  EXPECT_FALSE(TestOption(30, 0x80000000u));
  EXPECT_FALSE(TestOption(32, 0xFFFFFFFFu));
  EXPECT_FALSE(TestOption(-1, 0xFFFFFFFFu));
}

class TextServicesDir : public ::testing::Test {
 protected:
  // A strings file with entries 1..count, all empty except the last, which holds text.
  std::filesystem::path WriteStrings(int count, const std::string& text) {
    const auto path = dir_ / "KZVSTRNG.DAT";
    test::WriteAll(path, test::StringsFileBytes(count, {{count, text}}));
    return path;
  }

  test::TempDir temp_{"text_services_"};
  std::filesystem::path dir_ = temp_.path();
};

TEST_F(TextServicesDir, MonthName) {
  StringsFile strings(WriteStrings(295, "Jan Feb Mar Apr May Jun Jul Aug Sep Oct Nov Dec "));
  EXPECT_EQ(MonthName(strings, 1), "Jan");
  EXPECT_EQ(MonthName(strings, 6), "Jun");
  EXPECT_EQ(MonthName(strings, 12), "Dec");
  EXPECT_EQ(MonthName(strings, 0), "");
  EXPECT_EQ(MonthName(strings, 13), "");
}

TEST_F(TextServicesDir, MonthNameOfShortEntry) {
  StringsFile strings(WriteStrings(295, "Jan Fe"));
  EXPECT_EQ(MonthName(strings, 2), "Fe");
  EXPECT_EQ(MonthName(strings, 3), "");
}

TEST_F(TextServicesDir, FreeDiskSpace) {
  EXPECT_GT(FreeDiskSpace(dir_.string() + "/"), 0u);
  EXPECT_EQ(FreeDiskSpace((dir_ / "missing").string() + "/"), 0u);
}

}  // namespace
}  // namespace talvo::core
