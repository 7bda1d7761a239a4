// Printing a message: the destination list driven with scripted keys on the headless
// screen, the pages, header blocks and quote prefixes of what is written, the UTF-8 form
// of control bytes, and print spoolers (stand-in "lpr" programs) that fail.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <string_view>
#include <vector>

#include "base/schema.h"
#include "config/settings.h"
#include "core/text.h"
#include "core/wall_clock.h"
#include "import/message_text.h"
#include "platform/keys.h"
#include "printing/print_output.h"
#include "printing/printing.h"
#include "support/ui_fixture.h"

namespace talvo::printing {
namespace {

using test::ReadAll;
using test::Repeat;
using test::TempDir;
using test::WriteAll;
using test::WriteScript;
namespace key = platform::key;

// Message lines in the message file end with this byte rather than a newline; the printed output
// ends its lines with '\n', which is why Split below works on '\n' for output and tests build
// input with this constant.
constexpr std::string_view kLineEnd = "\xE3";
// Keys that the error tune takes with it before the key that closes a failure box.
constexpr int kTuneKeys = 6;

// Lines joined by the message line end, each followed by one.
std::string TextOfLines(const std::vector<std::string>& lines) {
  // Every line gets a line end, the last included, so {"a", "b"} gives "a", end, "b", end, and an
  // empty list gives an empty text.
  std::string out;
  for (const std::string& line : lines) out += line + std::string(kLineEnd);
  return out;
}

std::vector<std::string> NumberedLines(int count, std::string_view stem = "Line ") {
  std::vector<std::string> out;
  for (int n = 1; n <= count; ++n) out.push_back(std::string(stem) + std::to_string(n));
  return out;
}

// The text split at a separator; the part after the last one is included.
std::vector<std::string> Split(const std::string& text, char separator) {
  // A trailing separator leaves an empty last part: "a\nb\n" split on '\n' gives "a", "b" and "",
  // which is why the counts below carry a + 1.
  std::vector<std::string> out;
  std::size_t from = 0;
  while (true) {
    const std::size_t at = text.find(separator, from);
    // at - from is the length up to the separator; when none is left, npos takes the rest of the
    // text.
    out.push_back(text.substr(from, at == std::string::npos ? std::string::npos : at - from));
    if (at == std::string::npos) return out;
    from = at + 1;
  }
}

bool EndsWith(std::string_view text, std::string_view tail) {
  // The size check comes first so substr is never asked for a start before the beginning of the
  // text.
  return text.size() >= tail.size() && text.substr(text.size() - tail.size()) == tail;
}

// Each test gets fresh temporary, work and spooler directories, a fixed clock and a header for
// message 1234 from JOHN SMITH to ALL, which tests change before calling Print.
class PrintMessageTest : public test::UiFixture<> {
 protected:
  PrintMessageTest() : UiFixture(50) {
    strings.SetPath(test::BuiltStringsFile());
    // WorkDir ends in "/" because file names are appended to it directly, as in settings.WorkDir +
    // "REPLY.QOT".
    settings.WorkDir = dir.Dir() + "work/";
    settings.BoardName = "TALVOBBS";
    std::filesystem::create_directories(settings.WorkDir);
    std::filesystem::create_directories(spoolerDir);
    header.MFROM = "JOHN SMITH";
    header.MTO = "ALL";
    header.MSUBJ = "Printing";
    header.CNUM = 7;
    header.MNUM = 1234;
    // A blank marks the public case; the header test sets '*' and expects "(Private)" in the
    // header block.
    header.STATUS2 = ' ';
    // The fields start with month, day and a two-digit year, as the cases of PrintedDateTest show.
    header.DATETIME = base::PackDateTime({3, 5, 26, 13, 45});
  }

  // Prints a message of this text with the keys queued: the text is the message file
  // from its first byte.
  bool Print(const std::string& text, const std::vector<std::string>& keys) {
    // The whole file is this one message, so MPTR 1 and MLEN of the text's size give
    // BuildLineIndex a span covering every byte.
    WriteAll(dir.File("MESSAGES.DAT"), text);
    auto file = import::MessageTextFile::OpenPath(dir.File("MESSAGES.DAT"),
                                                  import::MessageTextFile::Kind::PacketMessages);
    // EXPECT_TRUE rather than ASSERT_TRUE, because the ASSERT macros can only return from
    // functions returning void.
    EXPECT_TRUE(file.ok());
    header.MPTR = 1;
    header.MLEN = static_cast<std::int32_t>(text.size());
    auto lines = import::BuildLineIndex(*file, file->SpanOf(header));
    EXPECT_TRUE(lines.ok());
    // Keys are queued before PrintMessage so the destination list, and any box after it, read them
    // in this order.
    for (const std::string& k : keys) console.PushKey(k);
    // "General" is the conference name; the header block prints it after the board name, as
    // "TALVOBBS:General".
    return PrintMessage(ctx, PrintedMessage{header, "General", *file, *lines});
  }

  // The keys that type a name over the list's blank entry and take it.
  static std::vector<std::string> TypeName(const std::string& name) {
    // One key per character, then Enter; the list opens on its blank entry, so the typed text
    // becomes the destination.
    std::vector<std::string> keys;
    for (char c : name) keys.emplace_back(1, c);
    keys.emplace_back(key::Enter);
    return keys;
  }
  // The keys that pick the n-th entry of the list (1 is the blank one).
  static std::vector<std::string> PickEntry(int n) {
    // From the blank entry at the top, n - 1 Down keys reach entry n, so PickEntry(1) is Enter
    // alone. Below, 2 is the quote file or, once one is remembered, the print file; 3 is the
    // include file; 4 to 6 are LPT1 to LPT3.
    std::vector<std::string> keys(static_cast<std::size_t>(n - 1), std::string(key::Down));
    keys.emplace_back(key::Enter);
    return keys;
  }
  // The keys that close a failure box.
  static std::vector<std::string> CloseFailureBox() {
    // The filler keys are "\x01" bytes, followed by the space that closes the box.
    std::vector<std::string> keys(kTuneKeys, "\x01");
    keys.emplace_back(" ");
    return keys;
  }
  // a is taken by value, so the joined list is built in that copy and returned without touching
  // the caller's vector.
  static std::vector<std::string> Then(std::vector<std::string> a,
                                       const std::vector<std::string>& b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
  }

  bool ScreenShows(std::string_view text) const {
    // Rows are searched one by one, so text wrapped across two rows is not found.
    for (int row = 1; row <= 25; ++row) {
      if (Row(row).find(text) != std::string::npos) return true;
    }
    return false;
  }

  // A stand-in print spooler first on the PATH of the printing environment.
  void FakeSpooler(const std::string& script) {
    // The script is named lpr and written to spoolerDir, which comes first on the PATH in ctx's
    // environment, so it is found before any installed spooler.
    WriteScript(spoolerDir + "/lpr", "#!/bin/sh\n" + script);
  }

  TempDir dir{"printing"};
  // Built from dir, so dir must stay declared above it: members are initialised in declaration
  // order.
  const std::string spoolerDir = dir.File("bin");
  config::Settings settings;
  core::FixedWallClock clock{core::LocalTime{2026, 3, 5, 14, 0, 0}};
  PrintingState state;
  // ctx holds the members before it, so it must follow them. /bin and /usr/bin come after
  // spoolerDir so the scripts' own commands resolve.
  PrintingContext ctx{ui,    strings, settings,
                      clock, state,   {"PATH=" + spoolerDir + ":/bin:/usr/bin"}};
  base::MainHdrRecord header;
};

TEST_F(PrintMessageTest, FiftyThreeLinesToAFileMakeTwoPages) {
  const std::string out = dir.File("out.txt");
  ASSERT_TRUE(Print(TextOfLines(NumberedLines(53)), TypeName(out)));
  const std::vector<std::string> pages = Split(ReadAll(out), '\f');
  ASSERT_EQ(pages.size(), 3u) << "two pages, each ended by a form feed";
  EXPECT_EQ(pages[2], "");

  const std::vector<std::string> first = Split(pages[0], '\n');
  ASSERT_EQ(first.size(), 4u + 52u + 1u);
  EXPECT_TRUE(EndsWith(first[0], " Page: 1 of 2")) << first[0];
  EXPECT_EQ(first[4], "Line 1");
  EXPECT_EQ(first[55], "Line 52");

  const std::vector<std::string> second = Split(pages[1], '\n');
  ASSERT_EQ(second.size(), 4u + 1u + 1u);
  EXPECT_TRUE(EndsWith(second[0], " Page: 2 of 2")) << second[0];
  // The rule of 79 '═' closes the header block on every page, not only the first.
  EXPECT_EQ(second[3], Repeat("═", 79));
  EXPECT_EQ(second[4], "Line 53");
}

TEST_F(PrintMessageTest, TheHeaderBlockNamesBoardConferenceAndAFourDigitYear) {
  const std::string out = dir.File("out.txt");
  header.STATUS2 = '*';
  ASSERT_TRUE(Print(TextOfLines({"Hello"}), TypeName(out)));
  const std::vector<std::string> lines = Split(ReadAll(out), '\n');
  ASSERT_GE(lines.size(), 4u);
  EXPECT_EQ(lines[0], "Printed via TALVO on 03-05-2026  TALVOBBS:General" + std::string(11, ' ') +
                          " Page: 1 of 1");
  EXPECT_NE(lines[1].find("To: ALL"), std::string::npos) << lines[1];
  EXPECT_NE(lines[1].find("(Private)"), std::string::npos) << lines[1];
  EXPECT_TRUE(EndsWith(lines[1], "Date: Mar 05-2026")) << lines[1];
  // "From: " is 6 characters followed by a 26-character field, so "JOHN SMITH" (10) is padded with
  // 16 blanks.
  EXPECT_EQ(lines[2].substr(0, 6 + 26), "From: JOHN SMITH" + std::string(16, ' '));
  EXPECT_TRUE(EndsWith(lines[2], "Ref: 1234")) << lines[2];
}

TEST(PrintedDateTest, TwoDigitYearsGetTheirCentury) {
  core::StringsFile strings(test::BuiltStringsFile());
  struct Case {
    base::MessageDateTime when;
    const char* shown;
  };
  // Two-digit years up to 79 land in the 2000s and those from 80 in the 1900s: 79 shows as 2079,
  // 80 as 1980.
  const Case cases[] = {
      {{3, 5, 26, 13, 45}, "Mar 05-2026"}, {{12, 31, 99, 23, 59}, "Dec 31-1999"},
      {{1, 1, 0, 0, 0}, "Jan 01-2000"},    {{10, 15, 79, 0, 0}, "Oct 15-2079"},
      {{7, 4, 80, 0, 0}, "Jul 04-1980"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(PrintedDate(strings, base::PackDateTime(c.when)), c.shown) << c.shown;
  }
}

TEST_F(PrintMessageTest, TheQuoteFileHasTheHeaderBlockPrefixedPlainLinesAndAFormFeed) {
  const std::string text = TextOfLines({"Hello there,", "> an older quote", "", "Bye now"});
  // Entry 2 is the quote file REPLY.QOT in the work directory.
  ASSERT_TRUE(Print(text, PickEntry(2)));
  const std::string quoted = ReadAll(settings.WorkDir + "REPLY.QOT");
  ASSERT_TRUE(EndsWith(quoted, "\f"));
  // The closing form feed is dropped first so the split ends at the empty part after the last
  // '\n', giving 4 header lines, 4 body lines and that one.
  const std::vector<std::string> lines = Split(quoted.substr(0, quoted.size() - 1), '\n');
  ASSERT_EQ(lines.size(), 4u + 4u + 1u);
  EXPECT_TRUE(lines[0].starts_with("Printed via TALVO on ")) << lines[0];
  EXPECT_TRUE(EndsWith(lines[0], " Page: 1 of 1")) << lines[0];
  EXPECT_EQ(lines[3], Repeat("═", 79));
  // Plain lines get the author's initials and "> "; a line already starting with ">" is kept as it
  // was, and an empty line stays empty.
  EXPECT_EQ(lines[4], "JS> Hello there,");
  EXPECT_EQ(lines[5], "> an older quote");
  EXPECT_EQ(lines[6], "");
  EXPECT_EQ(lines[7], "JS> Bye now");
}

TEST_F(PrintMessageTest, BoxQuotesContinueAParagraphWithABar) {
  settings.Options = config::OptionValue(config::kBoxQuotes);
  header.MFROM = "SYSOP";
  ASSERT_TRUE(Print(TextOfLines({"One line", "and the next", "", "New paragraph"}), PickEntry(2)));
  const std::vector<std::string> lines = Split(ReadAll(settings.WorkDir + "REPLY.QOT"), '\n');
  ASSERT_GE(lines.size(), 8u);
  // The first line of a paragraph gets the prefix and "┤"; following lines get blanks in place of
  // the initials and "│". The empty line between paragraphs ends the first one.
  EXPECT_EQ(lines[4], "SS┤ One line");
  EXPECT_EQ(lines[5], "  │ and the next");
  EXPECT_EQ(lines[7], "SS┤ New paragraph");
}

TEST_F(PrintMessageTest, AReplyFileChosenTwiceIsAppendedTo) {
  // The quote file, then the include file, each twice: the second message follows the
  // first in the same file.
  // A name typed as "reply.qot" is the same file.
  struct Case {
    std::vector<std::string> first;
    std::vector<std::string> second;
    const char* file;
  };
  // Each case prints twice into one file, so the file must hold two messages, each ended by a form
  // feed, giving three parts from Split.
  for (const Case& c : {Case{PickEntry(2), TypeName("reply.qot"), "REPLY.QOT"},
                        Case{PickEntry(3), PickEntry(3), "REPLY.INC"}}) {
    ASSERT_TRUE(Print(TextOfLines({"First message"}), c.first));
    ASSERT_TRUE(Print(TextOfLines({"Second message"}), c.second));
    const std::vector<std::string> messages = Split(ReadAll(settings.WorkDir + c.file), '\f');
    ASSERT_EQ(messages.size(), 3u) << c.file;
    EXPECT_TRUE(messages[0].starts_with("Printed via TALVO")) << c.file;
    EXPECT_NE(messages[0].find("First message"), std::string::npos) << c.file;
    EXPECT_TRUE(messages[1].starts_with("Printed via TALVO")) << c.file;
    EXPECT_NE(messages[1].find("Second message"), std::string::npos) << c.file;
  }
  // The typed lowercase name must reach REPLY.QOT, not create a second file under that spelling.
  EXPECT_FALSE(std::filesystem::exists(settings.WorkDir + "reply.qot"));
}

TEST_F(PrintMessageTest, TheTypedFileNameIsRememberedAsSpelled) {
  const std::string out = dir.File("Printed.Txt");
  ASSERT_TRUE(Print(TextOfLines({"First"}), TypeName(out)));
  // The name is remembered exactly as typed, with its case kept.
  EXPECT_EQ(state.printFileName, out);
  // The remembered name is the list's second entry now; choosing it appends.
  ASSERT_TRUE(Print(TextOfLines({"Second"}), PickEntry(2)));
  const std::string printed = ReadAll(out);
  EXPECT_NE(printed.find("First"), std::string::npos);
  EXPECT_NE(printed.find("Second"), std::string::npos);
  // The file is opened under the remembered spelling, not an upper-cased one.
  EXPECT_FALSE(std::filesystem::exists(dir.File("PRINTED.TXT")));
}

TEST_F(PrintMessageTest, TheLastLineWithoutALineEndIsPrinted) {
  const std::string out = dir.File("out.txt");
  // The 80-character last line has no line end after it and must still be printed, whole.
  ASSERT_TRUE(Print("dwedfwefwe" + std::string(kLineEnd) + std::string(80, 'x'), TypeName(out)));
  const std::vector<std::string> lines = Split(ReadAll(out), '\n');
  ASSERT_EQ(lines.size(), 4u + 2u + 1u);
  EXPECT_EQ(lines[4], "dwedfwefwe");
  EXPECT_EQ(lines[5], std::string(80, 'x'));
  // The closing form feed follows the last '\n', so it is the whole last part.
  EXPECT_EQ(lines[6], "\f");
}

TEST_F(PrintMessageTest, ControlBytesAndEscapesAreWrittenAsTheirGlyphs) {
  const std::string out = dir.File("out.txt");
  header.MFROM = "EVIL\x1b[2J\x07";
  // Form feeds, line ends and TABs of the text are blanks once it is prepared; the other
  // control bytes stay and are written as their glyphs.
  ASSERT_TRUE(Print(TextOfLines({"A\x01"
                                 "B\x1b[31mC\x07"
                                 "D\x0e"
                                 "E\x7f"
                                 "F\x0c"
                                 "G\x0a"
                                 "H\x0d"
                                 "I"}),
                    TypeName(out)));
  const std::string printed = ReadAll(out);
  // The text's own form feed became a blank, so the only one left closes the page.
  EXPECT_EQ(std::count(printed.begin(), printed.end(), '\f'), 1) << "only the closing form feed";
  EXPECT_EQ(printed.find('\x1b'), std::string::npos);
  EXPECT_EQ(printed.find('\r'), std::string::npos);
  EXPECT_EQ(printed.find('\x07'), std::string::npos);
  const std::vector<std::string> lines = Split(printed, '\n');
  ASSERT_EQ(lines.size(), 4u + 1u + 1u) << "a line feed of the text splits no line";
  // The sender's name goes through the same conversion: ESC shows as "←" and the bell byte as "•".
  EXPECT_TRUE(lines[2].starts_with("From: EVIL←[2J•")) << lines[2];
  // Form feed, line feed and carriage return became single blanks, giving "F G H I"; 0x01, 0x0e
  // and 0x7f show as their glyphs.
  EXPECT_EQ(lines[4], "A☺B←[31mC•D♫E⌂F G H I");
}

TEST_F(PrintMessageTest, LeavingTheListPrintsNothing) {
  // Esc leaves the list: PrintMessage returns false, writes no file and remembers no name.
  EXPECT_FALSE(Print(TextOfLines({"Hello"}), {std::string(key::Esc)}));
  // The list was wide enough for its longest destination.
  EXPECT_TRUE(ScreenShows("Reply Include File "));
  EXPECT_FALSE(std::filesystem::exists(settings.WorkDir + "REPLY.QOT"));
  EXPECT_TRUE(state.printFileName.empty());
}

TEST_F(PrintMessageTest, AFileThatCannotBeOpenedGivesTheCantOpenBoxAndWritesNothing) {
  const std::string out = dir.File("missing/out.txt");
  // The missing directory makes the open fail; the typed name is followed by the keys that close
  // the failure box.
  EXPECT_FALSE(Print(TextOfLines({"Hello"}), Then(TypeName(out), CloseFailureBox())));
  EXPECT_TRUE(ScreenShows("Can't open " + out)) << Row(12);
  // The failed open creates no directory on the way.
  EXPECT_FALSE(std::filesystem::exists(dir.File("missing")));
}

TEST_F(PrintMessageTest, APrinterPortPipesTheTextIntoTheSpooler) {
  // Every spelling of a port reaches the spooler; the printer name of a port is one
  // argument, whatever it holds.
  ctx.environment.push_back("TALVO_LPT2=Office; rm -rf \"$HOME\"");
  ctx.environment.push_back("SPOOLED=" + dir.File("spooled"));
  // The script writes each argument on its own line to SPOOLED.args, then copies the text from its
  // standard input to SPOOLED.
  FakeSpooler(
      "for a; do printf '%s\\n' \"$a\"; done > \"$SPOOLED.args\"\nexec cat > \"$SPOOLED\"\n");
  struct Case {
    std::vector<std::string> keys;
    std::string arguments;
  };
  const Case cases[] = {
      {PickEntry(4), ""},
      {TypeName("prn"), ""},
      {TypeName("lpt1"), ""},
      {PickEntry(5), "-P\nOffice; rm -rf \"$HOME\"\n"},
      {TypeName("LPT2"), "-P\nOffice; rm -rf \"$HOME\"\n"},
  };
  for (const Case& c : cases) {
    // Removing the output first makes each case read only what its own print wrote.
    std::filesystem::remove(dir.File("spooled"));
    // The 0x03 byte at the end of the line must arrive as "♥".
    ASSERT_TRUE(Print(TextOfLines({"To the printer \x03"}), c.keys)) << c.arguments;
    const std::string spooled = ReadAll(dir.File("spooled"));
    EXPECT_TRUE(spooled.starts_with("Printed via TALVO")) << spooled;
    EXPECT_NE(spooled.find("\nTo the printer ♥\n\f"), std::string::npos) << spooled;
    // LPT1 and PRN pass no arguments; LPT2 passes "-P" and the TALVO_LPT2 value as one whole
    // argument, shell text included.
    EXPECT_EQ(ReadAll(dir.File("spooled.args")), c.arguments);
  }
  EXPECT_TRUE(state.printFileName.empty()) << "a port is not a print file";
}

TEST_F(PrintMessageTest, ASpoolerThatFailsIsReportedAndNothingCountsAsPrinted) {
  // A message larger than any pipe holds, so that a spooler that reads nothing breaks
  // the pipe whatever the timing.
  const std::string big = TextOfLines(NumberedLines(4000, std::string(70, 'p')));
  struct Case {
    const char* what;
    std::string script;  // empty: no spooler at all
    std::vector<std::string> keys;
    std::string shown;
  };
  const Case cases[] = {
      {"exits with an error", "/bin/cat > /dev/null\necho 'lpr: no printer' >&2\nexit 1\n",
       PickEntry(4), "The message was not printed to LPT1:"},
      {"exits at once without reading", "exit 0\n", PickEntry(4),
       "The message was not printed to LPT1:"},
      {"is not installed", "", PickEntry(4), "Can't open LPT1:"},
      {"has no printer for the port", "exec /bin/cat > /dev/null\n", PickEntry(6),
       "Can't open LPT3:"},
  };
  for (const Case& c : cases) {
    // Each case starts without a spooler; only cases with a script write one.
    std::filesystem::remove(spoolerDir + "/lpr");
    if (!c.script.empty()) FakeSpooler(c.script);
    // PATH is spoolerDir alone, so with no script no lpr is found; this is why the scripts call
    // /bin/cat by its full path.
    ctx.environment = {"PATH=" + spoolerDir};
    EXPECT_FALSE(Print(big, Then(c.keys, CloseFailureBox()))) << c.what;
    EXPECT_TRUE(ScreenShows(c.shown)) << c.what;
  }
}

TEST_F(PrintMessageTest, AListedMessageOverTheLineCapIsPrintedUpToItAfterANotice) {
  // A packet read without import: the message's text is in its MESSAGES.DAT.
  const std::string text = std::string(import::kMaxMessageLines, '\xE3') + "past the cap";
  WriteAll(settings.WorkDir + "MESSAGES.DAT", text);
  header.MPTR = 1;
  header.MLEN = static_cast<std::int32_t>(text.size());
  const std::string out = dir.File("long.txt");
  console.PushKey(" ");  // closes the notice
  for (const std::string& k : TypeName(out)) console.PushKey(k);
  // For a packet source the text is read from the work directory's MESSAGES.DAT. The space queued
  // first closes the notice, then the typed name picks the destination.
  ASSERT_TRUE(PrintListedMessage(ctx, import::ReadingSource::Packet, header, "General"));
  EXPECT_NE(ui.dialog.LastBoxText.find("Message longer than 200000 lines:"), std::string::npos)
      << ui.dialog.LastBoxText;
  const std::string printed = ReadAll(out);
  // Every line past the cap is dropped, "past the cap" included.
  EXPECT_EQ(printed.find("past the cap"), std::string::npos);
  EXPECT_TRUE(EndsWith(printed, "\n\f"));
  // Rounds up: with 52 body lines per page, as the two-page test shows, 200000 lines need 3846
  // full pages plus one for the last 8, so 3847 form feeds.
  const int pages = (import::kMaxMessageLines + kBodyLinesPerPage - 1) / kBodyLinesPerPage;
  EXPECT_EQ(std::count(printed.begin(), printed.end(), '\f'), pages);
}

TEST(PrinterPortTest, PortNames) {
  struct Case {
    const char* name;
    std::optional<int> port;
  };
  // Only LPT1 to LPT3 and PRN name a port, in any case and with or without a colon; PRN is port 1,
  // and LPT4, a name with an extension and the empty name give none.
  const Case cases[] = {{"LPT1:", 1},
                        {"lpt2", 2},
                        {"Lpt3:", 3},
                        {"PRN", 1},
                        {"prn:", 1},
                        {"LPT4:", std::nullopt},
                        {"LPT1.TXT", std::nullopt},
                        {"", std::nullopt}};
  for (const Case& c : cases) EXPECT_EQ(PrinterPort(c.name), c.port) << c.name;
}

}  // namespace
}  // namespace talvo::printing
