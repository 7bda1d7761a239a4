// Search terms: splitting the input, sound codes, which header field a term matched, and
// matching a message by its header and its text as stored or as shown.
#include "reading/search_terms.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "base/text_store.h"

namespace talvo::reading {
namespace {

namespace fs = std::filesystem;

TEST(SearchTerms, InputSplitsIntoTermsAndPartsWithoutEmptyOnes) {
  struct Case {
    std::string input;
    SearchTerms terms;
  };
  const std::vector<Case> cases = {
      {"smith", {{{"SMITH"}}}},
      {" smith | jones ", {{{"SMITH"}}, {{"JONES"}}}},
      {"printer&driver", {{{"PRINTER", "DRIVER"}}}},
      // An empty term or part would be found in every message.
      {"smith|", {{{"SMITH"}}}},
      {"|&|", {}},
      {"printer& ", {{{"PRINTER"}}}},
      {"   ", {}},
      // The last part is looked for as shown: its runs of blanks become one.
      {"hot   water", {{{"HOT WATER"}}}},
  };
  for (const Case& c : cases) EXPECT_EQ(ParseSearchTerms(c.input), c.terms) << c.input;
}

TEST(SearchTerms, SoundCodes) {
  struct Case {
    std::string name;
    std::string code;
  };
  const std::vector<Case> cases = {
      {"SMITH", "253"},
      {"smythe", "253"},
      {"JOHN SMITH", "25253"},
      {"JON SMYTH", "25253"},
      {"PFISTER", "1236"},
      {"ASHCRAFT", "22613"},  // H parts 2 and 2
      {"", ""},
      {"1995", ""},
      {"AEIOU HWY", ""},
      {"BCDLMRBCDLMR", "1234561"},  // stops after seven digits
  };
  for (const Case& c : cases) EXPECT_EQ(SoundCode(c.name), c.code) << c.name;
}

base::MainHdrRecord Message(std::string from, std::string to, std::string subject) {
  base::MainHdrRecord m;
  m.MFROM = std::move(from);
  m.MTO = std::move(to);
  m.MSUBJ = std::move(subject);
  return m;
}

TEST(SearchTerms, MatchHeaderNamesTheFirstFieldAMatchingPartFound) {
  const base::MainHdrRecord m = Message("JOHN SMITH", "Mary Jones", "Printer drivers");
  struct Case {
    std::string input;
    HeaderMatch match;
  };
  const std::vector<Case> cases = {
      {"smith", {.from = true}},
      {"smyth", {}},  // neither in the name nor sounding like JOHN SMITH
      {"jon smyth", {.from = true}},
      {"mery jonez", {.to = true}},
      {"printer", {.subject = true}},
      {"nothing|driver", {.subject = true}},
      {"1995", {}},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(MatchHeader(ParseSearchTerms(c.input), m), c.match) << c.input;
  }
  // A blank addressee has no sound code, and neither has "1995": they do not match.
  EXPECT_EQ(MatchHeader(ParseSearchTerms("1995"), Message("", "", "")), HeaderMatch{});
}

// The list filter compares names by sound only where a part carries the mark; its match
// is the header's alone, on the whole fields.
TEST(SearchTerms, FilterPartsAreTextUnlessMarkedAndMatchTheWholeHeader) {
  base::WholeFields fields;
  fields.from = "John Smith";
  fields.to = "Alice";
  fields.subject = "A subject longer than twenty-five characters: zeppelin";
  struct Case {
    std::string input;
    std::vector<bool> textOnly;  // of the first term
    bool holds;
  };
  const std::vector<Case> cases = {
      {"smith", {true}, true},
      {"SMI", {true}, true},
      // JON SMYTH sounds like JOHN SMITH, but only the marked part is compared so.
      {"jon smyth", {true}, false},
      {"~jon smyth", {false}, true},
      {" ~ jon smyth", {false}, true},
      {"zeppelin", {true}, true},
      {"alice&~jon smyth", {true, false}, true},
      {"alice&zebra", {true, true}, false},
      {"zebra|zepp", {true}, true},
      {"~", {}, false},
  };
  for (const Case& c : cases) {
    const SearchTerms terms = ParseSearchTerms(c.input, NameSound::MarkedParts);
    EXPECT_EQ(terms.empty() ? std::vector<bool>{} : terms.front().textOnly, c.textOnly) << c.input;
    EXPECT_EQ(HeaderHolds(terms, fields), c.holds) << c.input;
  }
  // The reader's search compares every part by sound, and takes the mark off.
  EXPECT_EQ(ParseSearchTerms("~jon smyth"), (SearchTerms{{{"JON SMYTH"}}}));
  EXPECT_TRUE(HeaderHolds(ParseSearchTerms("jon smyth"), fields));
}

class SearchTextTest : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_ = fs::path(::testing::TempDir()) / ("search_terms_" + std::to_string(::getpid()));
    fs::create_directories(dir_);
  }
  void TearDown() override { fs::remove_all(dir_); }

  // A text store of the form holding one text; the message points at it.
  import::MessageTextFile Store(core::TextForm form, const std::string& text,
                                base::MainHdrRecord& message) {
    const std::string path = (dir_ / "BASE.FIL").string();
  const std::string stored = base::EncodeText(text, form);
  {
    std::ofstream out(path, std::ios::binary);
    out << base::TextStoreHeader(form) << stored;
  }
  message.MPTR = base::kFirstTextPosition;
  message.MLEN = static_cast<std::int32_t>(stored.size());
  auto file = import::MessageTextFile::OpenPath(path, import::MessageTextFile::Kind::TextStore);
  EXPECT_TRUE(file) << file.error().message;
  return std::move(*file);
}

  bool Matches(const std::string& input, const base::MainHdrRecord& m,
               const import::MessageTextFile& file) {
  auto matched = MessageMatches(ParseSearchTerms(input), m, file);
  EXPECT_TRUE(matched) << matched.error().message;
  return matched && *matched;
}

fs::path dir_;
};  // namespace

TEST_F(SearchTextTest, HeaderAndTextTogether) {
  const std::string E(1, base::kLineEnd);
  base::MainHdrRecord m = Message("JOHN SMITH", "ALL", "Printer trouble");
  auto file = Store(core::TextForm::Plain, "Which driver" + E + "do you use?" + E, m);
  struct Case {
    std::string input;
    bool matches;
  };
  const std::vector<Case> cases = {
      {"smith", true},          {"smyth", false},         {"jon smyth", true},
      {"smith | jones", true},  {"jones | smith", true},  {"jones", false},
      {"printer&driver", true}, {"printer&modem", false}, {"driver&printer", true},
      {"smith|", true},         {"DO YOU", true},
  };
  for (const Case& c : cases) EXPECT_EQ(Matches(c.input, m, file), c.matches) << c.input;
}

// Every code a compressed store keeps in place of text, and colour codes between letters:
// the words are found as the user reads them.
TEST_F(SearchTextTest, CompressedTextIsSearchedAsItIsRead) {
  const std::string E(1, base::kLineEnd);
  const std::string text = "Which driver" + E + "do the wash and dry" + E + "a line" +
                           std::string(12, '-') + "x" + E + "then    four blanks" + E +
                           "my ----- rule" + E +
                           "col@X0Eou@X0Fr coded, \x1b[1;33mbright\x1b[0m text";
  struct Case {
    std::string input;
    bool matches;
  };
  const std::vector<Case> cases = {
      {"driver", true},             // "er " is stored as a code
      {"driver do", true},          // ... across the line end
      {"do the wash", true},        // " the" is a code
      {"wash and dry", true},       // " and " is a code
      {"line------------x", true},  // a run of one character
      {"then four", true},          // four blanks, collapsed as shown
      {"my ----- rule", true},      // "---" is a code
      {"colour", true},             // a board colour code between letters
      {"bright text", true},        // ANSI sequences around a word
      {"1;33m", false},             // a sequence's parameters are no text
      {"drive r", false},
  };
  for (const core::TextForm form : {core::TextForm::Compressed, core::TextForm::Plain}) {
    base::MainHdrRecord m = Message("A", "B", "Plumbing");
    auto file = Store(form, text, m);
    for (const Case& c : cases) {
      EXPECT_EQ(Matches(c.input, m, file), c.matches)
          << c.input << (form == core::TextForm::Compressed ? " compressed" : " plain");
    }
  }
}

TEST(SearchTerms, HighlightsAtTheFirstPlaceOfEachPart) {
  const SearchTerms terms = ParseSearchTerms("printer&driver|ink");
  EXPECT_EQ(FindHighlights(terms, " My Printer needs a driver, a printer driver"),
            (std::vector<Highlight>{{4, 7}, {20, 6}}));
  EXPECT_EQ(FindHighlights(terms, " out of INK"), (std::vector<Highlight>{{8, 3}}));
  EXPECT_TRUE(FindHighlights(terms, " nothing here").empty());
}

}  // namespace talvo::reading
}  // namespace talvo::reading
