// What the composition puts into the editor file, from values alone: quote prefixes and
// the quoting of a message, an own message, the Usenet scan, the two-file command line,
// the header lines, the signature line forms and the mark of an answered message.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/strings_file.h"
#include "replies/editor_input.h"
#include "support/ui_fixture.h"

namespace talvo::replies {
namespace {

using Lines = std::vector<std::string>;

TEST(ComposeInputTest, QuotingAnotherAuthorsMessage) {
  struct Case {
    const char* name;
    bool box;
    Lines lines;
    Lines quoted;
    // Only the two wrapping cases set this. For them, the width of 20 counts the prefix as well:
    // "JS> one two three" is 17 characters, and adding " four" would make 22. A word with no
    // blanks is cut at the width, so 30 x's become 16 after the four-character prefix, then 14.
    std::size_t width = kQuoteWidth;
  };
  const Case cases[] = {
      {"plain text is prefixed, blank lines stay blank",
       false,
       {"Hello there", "", "  indented text"},
       {"JS> Hello there", "", "JS>   indented text"}},
      {"lines that look like quotes are copied without a prefix",
       false,
       {"> an old quote", "AB> initials quote", "AB\xB4 box quote", "  \xB3 box continued",
        "Back to text"},
       {"> an old quote", "AB> initials quote", "AB\xB4 box quote", "  \xB3 box continued",
        "JS> Back to text"}},
      {"box quotes: a paragraph opens with the prefix and goes on with the bar",
       true,
       {"First line", "second line", "third line", "", "New paragraph"},
       {"JS\xB4 First line", "  \xB3 second line", "  \xB3 third line", "",
        "JS\xB4 New paragraph"}},
      {"a long line is wrapped at blanks, the prefix on every part; short ones stay",
       false,
       {"one two three four five six seven", "short line", std::string(30, 'x')},
       {"JS> one two three", "JS> four five six", "JS> seven", "JS> short line",
        "JS> " + std::string(16, 'x'), "JS> " + std::string(14, 'x')},
       20},
      {"with box quotes the parts go on with the bar",
       true,
       {"one two three four five"},
       {"JS\xB4 one two three", "  \xB3 four five"},
       20},
  };
  // Each case quotes as author JOHN SMITH, giving the prefix JS. The second option is false, so
  // the text is another author's; the third option turns box quoting on. A plain quote never
  // leaves an old signature behind.
  for (const Case& c : cases) {
    const QuotedText out = QuoteLines(c.lines, {"JOHN SMITH", false, c.box, c.width});
    EXPECT_EQ(out.lines, c.quoted) << c.name;
    EXPECT_EQ(out.oldSignature, "") << c.name;
  }
}

TEST(ComposeInputTest, AnOwnMessageIsCopiedWithoutItsLastTwoLines) {
  struct Case {
    Lines lines;
    Lines copied;
    const char* signature;
  };
  const Case cases[] = {
      {{"> quoted", "My text", "---", "\xFE TALVO V1.7\xE1 \xFE Tag"},
       {"> quoted", "My text"},
       "\xFE TALVO V1.7\xE1 \xFE Tag"},
      {{"---", "sig"}, {}, "sig"},
      {{"only"}, {}, "only"},
      {{}, {}, ""},
  };
  for (const Case& c : cases) {
    // The second option set to true marks the message as one's own. The last line becomes the old
    // signature and the line before it is dropped. When there are fewer than two lines, nothing is
    // copied: {"only"} keeps no lines but yields "only" as its signature, and an empty input
    // yields an empty one.
    const QuotedText out = QuoteLines(c.lines, {"ME MYSELF", true, true});
    EXPECT_EQ(out.lines, c.copied);
    EXPECT_EQ(out.oldSignature, c.signature);
  }
}

TEST(ComposeInputTest, UsenetScan) {
  struct Case {
    const char* name;
    Lines lines;
    UsenetTexts texts;
    bool gateway;
  };
  const Case cases[] = {
      {"a gatewayed message",
       {"\xF9HEADER:USENET", "From: Jane Roe <jane@example.org>", "To: bob@example.com please",
        "\xFA Message-ID: <abc.123@news> trailing", "\xFA    Subject: Re: old times  ",
        "\xFA  Newsgroup: comp.misc", "Text"},
       {"", "<jane@example.org>", "bob@example.com", "<abc.123@news>", "Re: old times",
        "comp.misc"},
       true},
      {"a From: line without angle brackets gives its first word; case does not count",
       {"FROM: jane@example.org (Jane Roe)"},
       {"", "jane@example.org", "", "", "", ""},
       false},
      {"brackets the wrong way round, and a From: with nothing after it",
       {"From: a>b<c", "from:"},
       {"", "", "", "", "", ""},
       false},
      {"a message id without its closing bracket",
       {"\xFA Message-ID: <broken"},
       {"", "", "", "", "", ""},
       false},
  };
  // The cases show how each value is cut out. From: takes the bracketed address if there is one,
  // otherwise its first word. To: takes its first word. The message id ends at its closing
  // bracket, or is dropped if that bracket is missing. The blanks around the subject and newsgroup
  // are trimmed. Only the case whose first line is the header marker is counted as gatewayed.
  for (const Case& c : cases) {
    const UsenetScan scan = ScanUsenetLines(c.lines);
    EXPECT_EQ(scan.texts.UFrom, c.texts.UFrom) << c.name;
    EXPECT_EQ(scan.texts.UTO, c.texts.UTO) << c.name;
    EXPECT_EQ(scan.texts.UIdent, c.texts.UIdent) << c.name;
    EXPECT_EQ(scan.texts.USubj, c.texts.USubj) << c.name;
    EXPECT_EQ(scan.texts.UGroup, c.texts.UGroup) << c.name;
    EXPECT_EQ(scan.gateway, c.gateway) << c.name;
  }
}

TEST(ComposeInputTest, EditorCommandLines) {
  struct Case {
    const char* command;
    Lines paths;
    bool twoFiles;
    const char* line;
  };
  const Case cases[] = {
      {"EDITOR.BAT", {"/w/Reply.In"}, false, "EDITOR.BAT /w/Reply.In"},
      {"  ed /tmp /x  ", {"/w/Reply.In", "/w/Reply2.In"}, true, "ed /w/Reply.In /w/Reply2.In"},
      // "/tmp" inside a path is no switch.
      {"/tmp/editor -w", {"/w/Reply.In"}, false, "/tmp/editor -w /w/Reply.In"},
      {"vi", {"/my work/Reply.In"}, false, "vi \"/my work/Reply.In\""},
  };
  // The cases show how the command is reworked. In "  ed /tmp /x  " the command is trimmed, both
  // slash words after it are dropped, and two-file mode is set. In "/tmp/editor -w", the slash
  // word is the command itself, so it is kept along with its "-w" option. A path with a blank is
  // put in double quotes.
  for (const Case& c : cases) {
    EXPECT_EQ(TwoFileMode(c.command), c.twoFiles) << c.command;
    EXPECT_EQ(EditorCommandLine(c.command, c.paths), c.line) << c.command;
  }
}

TEST(ComposeInputTest, HeaderLinesEndWithTheSeparator) {
  core::StringsFile strings;
  strings.SetPath(test::BuiltStringsFile());
  HeaderLineValues values;
  values.to = "JOHN SMITH";
  values.date = "03-15-2025";
  values.conference = 12;
  values.privacy = Privacy::Private;
  values.userName = "Jane Roe";
  values.subject = "Lunch";
  values.reference = "4711";
  const Lines lines = EditorHeaderLines(strings, values);
  ASSERT_EQ(lines.size(), 3U);
  // Each header field is padded to 25 columns. The user name comes out in capitals, "Jane Roe"
  // becoming "JANE ROE".
  const auto field = [](std::string text) { return text.append(25 - text.size(), ' '); };
  EXPECT_EQ(lines[0], "  To: " + field("JOHN SMITH") + "Date: " + field("03-15-2025") +
                          "Conf:  12 " + strings.GetString(kPrivateEntry));
  EXPECT_EQ(lines[1], "From: " + field("JANE ROE") + "Subj: " + field("Lunch") + "Ref: 4711");
  EXPECT_EQ(lines[2], strings.GetString(kSeparatorEntry));
}

TEST(ComposeInputTest, SignatureLineForms) {
  const std::string end = "\xE3";
  EXPECT_EQ(ProgramLine(false), "\xFE TALVO V1.7\xE1 \xFE ");
  EXPECT_EQ(ProgramLine(true), "* TALVO V1.7b * ");
  struct Case {
    bool fido;
    const char* tagline;
    std::string line;
  };
  const Case cases[] = {
      {false, "Cats rule.  ", "---" + end + "\xFE TALVO V1.7\xE1 \xFE Cats rule." + end},
      {true, "Cats rule.", "   " + end + "* TALVO V1.7b * Cats rule." + end},
      {false, " ", "---" + end + "\xFE TALVO V1.7\xE1 \xFE" + end},
  };
  // The Fido form puts three blanks where the other form puts "---" and uses the starred program
  // line. Trailing blanks on the tagline are dropped. A blank tagline also loses the blank that
  // ends the program line. Both lines close with the end byte.
  for (const Case& c : cases) {
    EXPECT_EQ(SignatureLine(ProgramLine(c.fido), c.tagline, c.fido), c.line) << c.tagline;
  }
  // An old signature line gives back its tagline, and tells its form.
  const std::string old = "* TALVO V1.7b * Old tag";
  // Both program line forms are 16 characters long, so the plain form's length also strips the
  // starred line. A line no longer than that gives back an empty tagline.
  EXPECT_EQ(OldTagline(old, ProgramLine(false).size()), "Old tag");
  EXPECT_EQ(OldTagline("short", ProgramLine(false).size()), "");
  EXPECT_TRUE(TaggedSignature(old));
  EXPECT_FALSE(TaggedSignature("\xFE TALVO V1.7\xE1 \xFE Tag * star"));
}

TEST(ComposeInputTest, TheMarkOfAnAnsweredMessage) {
  const std::pair<char, char> cases[] = {
      {' ', '/'},
      {'-', '\\'},
      {'*', '|'},
      {'`', '|'},
      {'+', '!'},
      {'~', '!'},
      // Answered already: the mark stays, a private message stays private.
      {'|', '|'},
      {'!', '!'},
      {'/', '/'},
      {'\\', '\\'},
  };
  // The mark depends only on the old status: a blank gives '/', '-' gives '\\', '*' and '`' give
  // '|', and '+' and '~' give '!'.
  for (const auto& [before, after] : cases) {
    EXPECT_EQ(AnsweredStatus(before), after) << before;
  }
}

}  // namespace
}  // namespace talvo::replies
