// The header and footer templates of replies and their macros: what each macro becomes
// for a reply and for a new message, centring, the tagged-signature request, the choice
// of template files in the base directory and how their text is read.
#include "replies/templates.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "core/strings_file.h"
#include "support/fuzz_corpus.h"
#include "support/template_fuzz_driver.h"
#include "support/ui_fixture.h"

namespace talvo::replies {
namespace {

using test::TempDir;
using test::WriteAll;

constexpr std::array<std::string_view, 12> kMonths = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                                      "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};

// A message from JOHN SMITH to ALL, written 03-07-95 at 14:05, as the base pads its texts.
base::MainHdrRecord JohnsMessage() {
  base::MainHdrRecord m;
  m.MTO = "ALL                      ";
  m.MFROM = "JOHN SMITH               ";
  m.MSUBJ = "Modem settings           ";
  m.MNUM = 4711;
  m.CNUM = 12;
  // The fields are month, day, two-digit year, hour and minute. The date cases below expect this
  // to read back as @MSGDATE@ "Mar 7,1995", @MSGDAY@ "07" with a leading zero, @MSGMTH@ "3"
  // without one, and @MSGTIME@ "14:05".
  m.DATETIME = base::PackDateTime({3, 7, 95, 14, 5});
  return m;
}

// A user Ann Lee answering on Tuesday 03-07-1995 at 09:08:07 in conference 12.
MacroInputs Inputs(std::optional<base::MainHdrRecord> answered) {
  MacroInputs in;
  in.answered = std::move(answered);
  // The trailing blanks are stored as the base pads names; the "conference and the user" case
  // expects @CONF@ to give plain "MODEMS".
  in.conferenceName = "MODEMS       ";
  in.conferenceNumber = 12;
  in.firstName = "Ann";
  in.lastName = "Lee";
  // The fields are year, month, day, hour, minute and second. The "today" case expects @DATE@ to
  // show a two-digit year ("Mar 7,95"), while @MSGDATE@ shows four, and @DAY@/@MTH@ to be
  // zero-padded ("07/03").
  in.now = {1995, 3, 7, 9, 8, 7};
  for (std::size_t m = 0; m < kMonths.size(); ++m) in.monthNames[m] = kMonths[m];
  return in;
}

// This takes the message by value, so each case gets its own author and JohnsMessage stays
// unchanged for the others.
base::MainHdrRecord With(base::MainHdrRecord m, std::string from) {
  m.MFROM = std::move(from);
  return m;
}

struct MacroCase {
  const char* what;
  std::optional<base::MainHdrRecord> answered;
  std::string line;
  std::string expected;
};

// Without "@c@ " the text is 80 characters, one more than the 79 columns. So nothing can be
// centred, and the case expects the line back exactly, macro included.
const std::string kOver79 = "@c@ " + std::string(80, 'x');

// The centring cases work like this: "Thanks" is 6 characters, and (79 - 6) / 2 = 36 blanks.
// "Thanks, John" is 12 characters after the other macros and the blanks are trimmed, and (79 - 12)
// / 2 rounds down to 33. A name such as "MARY ANN  SMITH-JONES" is capitalised word by word, and
// the inner blanks are kept.
const std::vector<MacroCase> kMacroCases = {
    {"first name of the author", JohnsMessage(), "Hi @FIRST@,", "Hi John,"},
    {"first name for a new message", std::nullopt, "Hi @FIRST@,", "Hi ,"},
    {"first and last name, any case", JohnsMessage(), "@first@ @Last@", "John Smith"},
    {"one-word author has no last name", With(JohnsMessage(), "SYSOP"), "[@FIRST@][@LAST@]",
     "[Sysop][]"},
    {"last name is all after the first word", With(JohnsMessage(), "MARY ANN  SMITH-JONES"),
     "@LAST@", "Ann  smith-jones"},
    {"the same macro twice", JohnsMessage(), "@FIRST@, @FIRST@!", "John, John!"},
    {"padded fields are trimmed", JohnsMessage(), "To @TO@ from @FROM@: @SUBJ@ (#@MSGNUM@)",
     "To ALL from JOHN SMITH: Modem settings (#4711)"},
    {"answered fields of a new message", std::nullopt, "[@TO@][@FROM@][@SUBJ@][@MSGNUM@]",
     "[][][][]"},
    {"today", JohnsMessage(), "@WEEKDAY@ @DATE@ @DAY@/@MTH@/@YEAR@ @MONTH@ @TIME@",
     "Tue Mar 7,95 07/03/95 Mar 09:08:07"},
    {"date of the answered message", JohnsMessage(),
     "@MSGDATE@|@MSGDAY@|@MSGMTH@|@MSGMONTH@|@MSGYEAR@|@MSGTIME@", "Mar 7,1995|07|3|Mar|95|14:05"},
    {"message date with no message", std::nullopt, "Written @MSGDATE@ at @MSGTIME@",
     "Written @MSGDATE@ at @MSGTIME@"},
    {"message date of a message with no date", base::MainHdrRecord{}, "Written @MSGDATE@",
     "Written @MSGDATE@"},
    {"conference and the user", std::nullopt, "@CONF@ @CONFNO@: @ME@ (@MYFirst@/@MYLast@)",
     "MODEMS 12: Ann Lee (Ann/Lee)"},
    {"the tag macro leaves nothing", JohnsMessage(), "Bye@fidotag@!", "Bye!"},
    {"unknown macros and lone macro characters stay", JohnsMessage(), "a@b @NOPE@ c@",
     "a@b @NOPE@ c@"},
    {"centred in 79 columns", JohnsMessage(), "@c@ Thanks", std::string(36, ' ') + "Thanks"},
    {"centred after the other macros", JohnsMessage(), "  Thanks, @FIRST@ @C@  ",
     std::string(33, ' ') + "Thanks, John"},
    {"a centred line over 79 characters keeps its macro", JohnsMessage(), kOver79, kOver79},
    {"centring macro alone", JohnsMessage(), "@c@", ""},
};

TEST(ExpandMacrosTest, ReplacesEachMacroByItsValue) {
  for (const MacroCase& c : kMacroCases) {
    std::string line = c.line;
    ExpandMacros(line, Inputs(c.answered));
    EXPECT_EQ(line, c.expected) << c.what;
  }
}

// Only the configured character marks a macro. With '%', "@FIRST@" is left as plain text, and a
// line that is just "%FIDOTAG%" is dropped with the tag noted.
TEST(ExpandMacrosTest, UsesTheConfiguredMacroCharacter) {
  struct Case {
    char macroChar;
    std::string text;
    std::vector<std::string> lines;
    bool fidoTag;
  };
  // With a blank or NUL macro character, these cases expect no macro to be found at all. The text
  // comes back only split at line feeds, with blanks and NUL bytes kept, and no tag is noted.
  const std::vector<Case> cases = {
      {'%', "Hi %FIRST%, not @FIRST@\n%FIDOTAG%\n", {"Hi John, not @FIRST@"}, true},
      // A blank lead-in (the setting left empty) would take the user's words for macros.
      {' ',
       "Nice to meet you @ME@ c \n fidotag \nme and day and c",
       {"Nice to meet you @ME@ c ", " fidotag ", "me and day and c"},
       false},
      {'\0', std::string("a\0TO\0b", 6), {std::string("a\0TO\0b", 6)}, false},
  };
  for (const Case& c : cases) {
    MacroInputs in = Inputs(JohnsMessage());
    in.macroChar = c.macroChar;
    const ExpandedTemplate out = ExpandTemplate(c.text, in);
    // The character is printed as a number because blank and NUL would not show in a failure
    // message.
    EXPECT_EQ(out.lines, c.lines) << int{c.macroChar};
    EXPECT_EQ(out.fidoTag, c.fidoTag) << int{c.macroChar};
  }
}

TEST(ReplaceMacroTest, InsertsAValueHoldingItsOwnMacroOnce) {
  struct Case {
    std::string line;
    std::string value;
    std::string expected;
  };
  // The value is trimmed and the name is matched in any case. Inserted text is not scanned again,
  // so "<@X@>" appears once per occurrence instead of growing. Adjacent macros both match
  // ("@X@@X@" becomes "XX"), and an empty value removes the macro.
  const std::vector<Case> cases = {
      {"Re: @X@ and @x@", "  <@X@>  ", "Re: <@X@> and <@X@>"},
      {"@X@@X@", "X", "XX"},
      {"@X@", "", ""},
      {"", "value", ""},
  };
  for (const Case& c : cases) {
    std::string line = c.line;
    ReplaceMacro(line, '@', "X", c.value);
    EXPECT_EQ(line, c.expected) << c.line;
  }
}

// ReplaceMacro does not rescan its own value, but later macros do see what earlier ones put in.
// Here @SUBJ@ brings in "@ME@", which then becomes the user's name. So the expected text relies on
// @SUBJ@ being expanded before @ME@.
TEST(ReplaceMacroTest, LaterMacrosSeeWhatEarlierOnesPutIn) {
  base::MainHdrRecord m = JohnsMessage();
  m.MSUBJ = "For @ME@";
  std::string line = "@SUBJ@";
  ExpandMacros(line, Inputs(m));
  EXPECT_EQ(line, "For Ann Lee");
}

TEST(ExpandUsenetMacrosTest, FillsTheUsenetTextsOrTheAnsweredFields) {
  struct Case {
    const char* what;
    std::optional<base::MainHdrRecord> answered;
    UsenetTexts usenet;
    std::string expected;
  };
  const std::string line = "@UAddress@|@UFrom@|@UGroup@|@USubj@|@UIdent@|@UTO@";
  // The texts are given in the order address, from, addressee, ident, subject, group, as the
  // expected line shows. When a text is missing, @USubj@ and @UTO@ fall back to the answered
  // message's trimmed subject and addressee, and every other macro becomes empty.
  const std::vector<Case> cases = {
      {"all texts found",
       JohnsMessage(),
       {"<a@b.org>", "<c@d.org>", "jim@e.org", "<id@e>", "Gripes", "comp.misc"},
       "<a@b.org>|<c@d.org>|comp.misc|Gripes|<id@e>|jim@e.org"},
      {"subject and addressee from the answered message",
       JohnsMessage(),
       {},
       "|||Modem settings||ALL"},
      {"nothing for a new message", std::nullopt, {}, "|||||"},
  };
  for (const Case& c : cases) {
    MacroInputs in = Inputs(c.answered);
    in.usenet = c.usenet;
    std::string expanded = line;
    ExpandUsenetMacros(expanded, in);
    EXPECT_EQ(expanded, c.expected) << c.what;
  }
}

TEST(ExpandBodyMacrosTest, WritesTheSystemDateAndTime) {
  std::string line = "Sent @sys-date@ @SYTIME@, again @SYS-DATE@; @DATE@ stays";
  // The date is written month-day-year with a four-digit year, so {2026, 12, 3} becomes
  // "12-03-2026". @DATE@ belongs to the template macros, so the body expansion leaves it alone.
  ExpandBodyMacros(line, '@', {2026, 12, 3, 14, 5, 9});
  EXPECT_EQ(line, "Sent 12-03-2026 14:05:09, again 12-03-2026; @DATE@ stays");
}

TEST(ExpandTemplateTest, ExpandsLinesAndNotesTheTag) {
  struct Case {
    const char* what;
    std::string text;
    std::vector<std::string> lines;
    bool fidoTag;
  };
  // Lines split at CR LF or LF. A last line without an end is kept, but no empty line follows a
  // final line end. A line holding only the tag, even with blanks around it, is dropped, while a
  // tag inside a line is just removed.
  const std::vector<Case> cases = {
      {"CR LF lines", "Hi @FIRST@,\r\n\r\nyou wrote:\r\n", {"Hi John,", "", "you wrote:"}, false},
      {"LF lines, last one unended", "Hi\n@ME@", {"Hi", "Ann Lee"}, false},
      {"tag alone is not copied", "@fidotag@\r\nHi\r\n", {"Hi"}, true},
      {"tag alone with blanks around it", "  @FIDOTAG@ \r\n", {}, true},
      {"tag within a line", "Bye @FIDOTAG@now\r\n", {"Bye now"}, true},
      {"tag within a line, any case", "Bye @FidoTag@now\r\n", {"Bye now"}, true},
      {"Usenet macros too", "In @USubj@\r\n", {"In Modem settings"}, false},
      {"empty template", "", {}, false},
  };
  for (const Case& c : cases) {
    const ExpandedTemplate out = ExpandTemplate(c.text, Inputs(JohnsMessage()));
    EXPECT_EQ(out.lines, c.lines) << c.what;
    EXPECT_EQ(out.fidoTag, c.fidoTag) << c.what;
  }
}

TEST(WeekdayNameTest, NamesTheDayOfTheWeek) {
  EXPECT_EQ(WeekdayName({1995, 3, 7}), "Tue");
  EXPECT_EQ(WeekdayName({2000, 1, 1}), "Sat");
  EXPECT_EQ(WeekdayName({2024, 2, 29}), "Thu");
  EXPECT_EQ(WeekdayName({2026, 12, 13}), "Sun");
  // February 30 is not a date, so the expected name is empty; February 29 of 2024 is a leap day
  // and gets a name.
  EXPECT_EQ(WeekdayName({2025, 2, 30}), "");
}

TEST(MonthNamesTest, ComeFromTheShippedStringsFile) {
  // BuiltStringsFile is the strings file the build ships. Its twelve names must match the
  // abbreviations the macro cases rely on.
  const std::array<std::string, 12> names = MonthNames(core::StringsFile(test::BuiltStringsFile()));
  for (std::size_t m = 0; m < kMonths.size(); ++m) EXPECT_EQ(names[m], kMonths[m]);
}

TEST(IsUsenetMailTest, GatewayAddresseeOrUsenetSubject) {
  // The addressee matches in any case and with trailing blanks. A subject counts only when it
  // starts with "UN:", and another gateway or prefix does not count.
  EXPECT_TRUE(IsUsenetMail("USENET GATEWAY           ", "Hello"));
  EXPECT_TRUE(IsUsenetMail("usenet gateway", "Hello"));
  EXPECT_TRUE(IsUsenetMail("ALL", "UN:Hello"));
  EXPECT_FALSE(IsUsenetMail("ALL", "Hello UN:"));
  EXPECT_FALSE(IsUsenetMail("FAX GATEWAY", "NE:Hello"));
}

TEST(TemplateFilesTest, ChoosesTheTemplateOfTheConferenceThenUsenetThenTheDefault) {
  struct Case {
    const char* what;
    std::vector<std::string> files;
    int conference;
    bool usenet;
    std::optional<std::string> header;
    std::optional<std::string> footer;
  };
  // The header and the footer are chosen separately. The order is the conference's HDRn/FTRn, then
  // HEADER.NET/FOOTER.NET for Usenet mail, then HEADER/FOOTER. A name may end in a bare dot and is
  // matched in any case, but the returned path keeps the spelling found on disk. Files with any
  // other extension are ignored.
  const std::vector<Case> cases = {
      {"none", {}, 12, false, std::nullopt, std::nullopt},
      {"defaults, DOS names", {"HEADER", "FOOTER."}, 12, false, "HEADER", "FOOTER."},
      {"defaults, names without the dot", {"HEADER", "FOOTER"}, 12, false, "HEADER", "FOOTER"},
      {"default header spelled with a dot", {"HEADER."}, 12, false, "HEADER.", std::nullopt},
      {"conference, DOS names",
       {"HDR12.", "FTR12.", "HEADER", "FOOTER"},
       12,
       false,
       "HDR12.",
       "FTR12."},
      {"conference, names without the dot",
       {"HDR12", "ftr12", "HEADER"},
       12,
       false,
       "HDR12",
       "ftr12"},
      {"another conference's templates",
       {"HDR3", "FTR3.", "HEADER"},
       12,
       false,
       "HEADER",
       std::nullopt},
      {"an extension is another file",
       {"HDR12.TXT", "FTR12.BAK"},
       12,
       false,
       std::nullopt,
       std::nullopt},
      {"Usenet mail",
       {"header.net", "FOOTER.NET", "HEADER", "FOOTER"},
       12,
       true,
       "header.net",
       "FOOTER.NET"},
      {"Usenet files for other mail",
       {"HEADER.NET", "FOOTER.NET", "HEADER"},
       12,
       false,
       "HEADER",
       std::nullopt},
      {"Usenet mail without Usenet files", {"HEADER", "FOOTER"}, 12, true, "HEADER", "FOOTER"},
      {"conference before Usenet", {"HDR12", "HEADER.NET"}, 12, true, "HDR12", std::nullopt},
  };
  for (const Case& c : cases) {
    TempDir dir("tpl");
    // Only whether a file exists matters for the choice; its text is never read here.
    for (const std::string& name : c.files) WriteAll(dir.File(name), "x\r\n");
    // This turns an expected file name into its full path in this case's directory, and keeps "no
    // file" as nullopt.
    const auto named = [&](std::optional<std::string> name) {
      return name ? std::optional<std::string>(dir.File(*name)) : std::nullopt;
    };
    EXPECT_EQ(FindHeaderTemplate(dir.Dir(), c.conference, c.usenet), named(c.header)) << c.what;
    EXPECT_EQ(FindFooterTemplate(dir.Dir(), c.conference, c.usenet), named(c.footer)) << c.what;
  }
}

TEST(TemplateFilesTest, ReadsUtf8AndDosText) {
  struct Case {
    const char* what;
    std::string bytes;
    std::string text;
  };
  // Valid UTF-8 comes back as the single DOS byte that the CP437 case holds as is. Bytes that are
  // not valid UTF-8 pass through unchanged. Line ends are kept, and reading stops at the first
  // end-of-file byte.
  const std::vector<Case> cases = {
      {"UTF-8 line art", "\xe2\x94\x80 Hi \xe2\x94\x80\r\n", "\xc4 Hi \xc4\r\n"},
      {"CP437 from DOS", "\xc4 Hi \xc4\r\n", "\xc4 Hi \xc4\r\n"},
      {"byte-order mark dropped", "\xEF\xBB\xBFHi\r\n", "Hi\r\n"},
      {"DOS end-of-file byte ends it", "Hi\r\n\x1a\x1a junk", "Hi\r\n"},
  };
  for (const Case& c : cases) {
    TempDir dir("tpl");
    WriteAll(dir.File("HEADER"), c.bytes);
    const Result<std::string> read = ReadTemplate(dir.File("HEADER"));
    ASSERT_TRUE(read.ok()) << c.what;
    EXPECT_EQ(*read, c.text) << c.what;
  }
}

TEST(TemplateFilesTest, AMissingFileIsAnError) {
  TempDir dir("tpl");
  // A missing template is reported as a failure rather than read as empty text.
  EXPECT_FALSE(ReadTemplate(dir.File("HEADER")).ok());
}

// Every input the fuzzer kept, seeds and crashers alike, expands without harm.
TEST(TemplateFuzzRegress, EveryKeptInputExpandsWithoutHarm) {
  namespace fs = std::filesystem;
  const std::vector<fs::path> files = test::FuzzCorpusFiles("template_fuzz");
  // An empty list would mean the corpus was not found, not that all is well.
  ASSERT_FALSE(files.empty());
  for (const fs::path& file : files) {
    // This puts the corpus file's path into every failure from this iteration, so a failing input
    // can be replayed alone.
    SCOPED_TRACE(file.string());
    EXPECT_TRUE(test::ExpandTemplateFuzzInput(test::ReadAll(file)));
  }
}

}  // namespace
}  // namespace talvo::replies
