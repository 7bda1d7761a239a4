// The fields today's boards send beside the header block: HEADERS.DAT sections found by
// the header block's offset, hostile and damaged files that must never stop an import,
// the kludge lines at the top of a text, and the order in which the three are trusted.
#include "import/extended_headers.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

namespace talvo::import {
namespace {

// The byte the kludge-line texts below use as their line end. The Lines helper near the end
// defaults to it.
constexpr char kLineEnd = '\xE3';

// ---------------------------------------------------------------------------------------
// Lines of a section

TEST(ExtendedHeadersTest, SectionLinesFillTheirFields) {
  // Known says whether ReadHeaderLine took the key as one it handles. Expected is the whole field
  // set after the call, so a case also proves that no other field changed.
  struct Case {
    std::string line;
    bool known;
    ExtendedFields expected;
  };
  // Builds an expected field set by applying one setter to default fields, so each case names only
  // what it changes.
  const auto with = [](auto set) {
    ExtendedFields f;
    set(f);
    return f;
  };
  // As the cases show, keys match regardless of case and may be padded with blanks or tabs. The
  // separator is ':' or '=', the value is trimmed and keeps later separators, and a key must stand
  // alone before it. WhenWritten takes its 14 digits and a well-formed zone only, drops a bad
  // zone, and keeps nothing from a dashed date. Utf8 is set by true, yes or 1 and left unset by
  // false.
  const std::vector<Case> cases = {
      {"To: Somebody With A Very Long Name Indeed", true,
       with([](ExtendedFields& f) { f.to = "Somebody With A Very Long Name Indeed"; })},
      {"Sender: Alexandra Konstantinopoulou", true,
       with([](ExtendedFields& f) { f.from = "Alexandra Konstantinopoulou"; })},
      {"from:   lower case key, blanks around  ", true,
       with([](ExtendedFields& f) { f.from = "lower case key, blanks around"; })},
      {"Subject: Re: a: colon = and equals", true,
       with([](ExtendedFields& f) { f.subject = "Re: a: colon = and equals"; })},
      {"Message-ID: <6970A1B3.1.dove-net@vert>", true,
       with([](ExtendedFields& f) { f.messageId = "<6970A1B3.1.dove-net@vert>"; })},
      {"In-Reply-To: <1.2@x>", true, with([](ExtendedFields& f) { f.inReplyTo = "<1.2@x>"; })},
      {"WhenWritten:  20260116030515-0800  fe20", true, with([](ExtendedFields& f) {
         f.written = "20260116030515";
         f.zone = "-0800";
       })},
      {"WhenWritten: 20260116030515", true,
       with([](ExtendedFields& f) { f.written = "20260116030515"; })},
      {"WhenWritten: 2026-01-16 03:05", true, ExtendedFields{}},
      {"WhenWritten: 20260116030515+05x0", true,
       with([](ExtendedFields& f) { f.written = "20260116030515"; })},
      {"Utf8 = true", true, with([](ExtendedFields& f) { f.utf8 = true; })},
      {"Utf8 = false", true, ExtendedFields{}},
      {"Conference: 4001", false, ExtendedFields{}},
      // Keys of the lengths of the known ones, and blanks around a key.
      {"  TO\t: Padded Key", true, with([](ExtendedFields& f) { f.to = "Padded Key"; })},
      {"UTF8=yes", true, with([](ExtendedFields& f) { f.utf8 = true; })},
      {"Utf8 = 1", true, with([](ExtendedFields& f) { f.utf8 = true; })},
      {"Tx: a", false, ExtendedFields{}},
      {"Fram: a", false, ExtendedFields{}},
      {"Sendor: a", false, ExtendedFields{}},
      {"Subjekt: a", false, ExtendedFields{}},
      {"Message-IX: a", false, ExtendedFields{}},
      {"In-Reply-Tx: a", false, ExtendedFields{}},
      {"WhenWrittem: 20260116030515", false, ExtendedFields{}},
      {"no separator here", false, ExtendedFields{}},
      // A known key at the start of a longer word, or with a word between it and the
      // separator, is no key; a key with nothing after its separator empties its field.
      {"Tox: a", false, ExtendedFields{}},
      {"Subjects: a", false, ExtendedFields{}},
      {"Sender2 = a", false, ExtendedFields{}},
      {"In-Reply-To x: y", false, ExtendedFields{}},
      {"S: x", false, ExtendedFields{}},
      {"To:", true, ExtendedFields{}},
      {"Message-ID:<a@b>", true, with([](ExtendedFields& f) { f.messageId = "<a@b>"; })},
      {"\t Subject \t=\t x = y \t", true, with([](ExtendedFields& f) { f.subject = "x = y"; })},
      {"Subject: " + std::string(1000, 'x'), true,
       with([](ExtendedFields& f) { f.subject = std::string(base::kWholeSubjectWidth, 'x'); })},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.line);
    ExtendedFields fields;
    EXPECT_EQ(ReadHeaderLine(c.line, fields), c.known);
    EXPECT_EQ(fields, c.expected);
  }
}

TEST(ExtendedHeadersTest, TzKludgeGivesTheZone) {
  // Upper- and lower-case hex give the same zone. Unreadable text, empty text, too many digits and
  // out-of-range values all give "".
  const std::vector<std::pair<const char*, const char*>> cases = {
      {"fe20", "-0800"}, {"FE20", "-0800"}, {"0", "+0000"}, {"14a", "+0530"}, {"51e0", "-0800"},
      {"01e0", "+0800"}, {"zz", ""},        {"", ""},       {"123456", ""},   {"0fff", ""},
  };
  // Prints the hex of a failing case, since this loop has no SCOPED_TRACE.
  for (const auto& [hex, zone] : cases) EXPECT_EQ(ZoneOfTzKludge(hex), zone) << hex;
}

// ---------------------------------------------------------------------------------------
// HEADERS.DAT

std::string Sections(const std::vector<std::pair<std::string, std::string>>& sections) {
  // Writes "[name]" on its own CR LF line before each body. Bodies supply their own line ends, so
  // a case can leave one unended or add a blank line.
  std::string out;
  for (const auto& [name, body] : sections) out += "[" + name + "]\r\n" + body;
  return out;
}

TEST(ExtendedHeadersTest, SectionsAreFoundByTheHeaderBlocksOffset) {
  // Section names are hex offsets, so "00280" and "280", and "A00" and "a00", name the same
  // section. Of the two sections named "80", the first is kept. "poll:abc" names no offset and is
  // neither counted nor noted, which leaves 4 sections.
  const std::string file = Sections({
      {"80", "Subject: The first message's long subject, whole\r\nTo: All\r\n\r\n"},
      {"2580", "Sender: Second Writer\r\nUtf8 = true\r\n"},
      {"00280", "Subject: leading zeros name the same offset\r\n"},
      {"A00", "Subject: upper-case digits too\r\n"},
      {"80", "Subject: a second section of one name is passed over\r\n"},
      {"poll:abc", "Subject: no offset\r\n"},
  });
  MemorySource source(file);
  // 1000 is the most sections the message file could call for. Later cases show sections beyond it
  // being left out.
  HeadersFile headers(source, 1000);
  EXPECT_EQ(headers.SectionCount(), 4u);
  const auto first = headers.Section(0x80);
  ASSERT_TRUE(first.has_value());
  EXPECT_EQ(first->subject, "The first message's long subject, whole");
  EXPECT_EQ(first->to, "All");
  EXPECT_EQ(headers.Section(0x2580)->from, "Second Writer");
  EXPECT_TRUE(headers.Section(0x2580)->utf8);
  EXPECT_EQ(headers.Section(0x280)->subject, "leading zeros name the same offset");
  EXPECT_EQ(headers.Section(0xa00)->subject, "upper-case digits too");
  EXPECT_FALSE(headers.Section(0x100).has_value());
  EXPECT_EQ(headers.Problems(),
            "HEADERS.DAT of the packet: 1 section repeating a name passed over. Messages "
            "without a readable section keep the fields the packet gives them.");
}

TEST(ExtendedHeadersTest, HostileFilesAreNotedOnceAndNeverStopTheReading) {
  // 100000 sections named 1 to 100000, read as hex. With a cap of 1000, 99000 are left out, and of
  // the 1000 kept only the one named "80" is asked for, leaving 999.
  std::string hundredThousand;
  for (int i = 0; i < 100000; ++i) {
    hundredThousand += "[" + std::to_string(i + 1) + "]\nSubject: s\n";
  }
  std::string binary;
  // A fixed formula, so the same 5000 bytes of junk come out on every run.
  for (int i = 0; i < 5000; ++i) binary.push_back(static_cast<char>((i * 131 + 7) % 256));
  // A control byte at every place of a line, beside lines whose bytes are all allowed
  // (TAB, blanks, "~", bytes from 128 up) wherever they stand.
  std::string placed = "[80]\nSubject: placed\n";
  // 21 places times 4 control bytes gives the 84 lines the "control bytes anywhere" case expects.
  // The "X-" lines with allowed bytes are not counted.
  for (std::size_t at = 0; at < 21; ++at) {
    for (const char control : {'\x01', '\x1F', '\x7F', '\0'}) {
      placed += std::string(at, 'a') + control + std::string(20 - at, 'b') + "\n";
    }
    for (const char allowed : {'\t', ' ', '~', '\x80', '\xFF'}) {
      placed += "X-" + std::string(at, 'a') + allowed + std::string(20 - at, 'b') + "\n";
    }
  }
  struct Case {
    const char* what;
    std::string file;
    std::int64_t maxSections;
    // The offset asked for with Section; every case asks for 0x80 only.
    std::int64_t met;          // offset met by the import
    std::string subjectOfMet;  // the subject its section gives, "" for none
    std::string problems;      // what the note says, among other things; "" for no note
  };
  const std::string end =
      ". Messages without a readable section keep the fields the packet gives them.";
  const std::vector<Case> cases = {
      {"no brackets", "Subject: x\nTo: y\n", 10, 0x80, "",
       "it holds no section named by a message's offset"},
      {"a 10 MB line", "[80]\nSubject: kept\n" + std::string(10'000'000, 'y') + "\n", 10, 0x80,
       "kept", "1 line longer than 4096 bytes passed over"},
      {"a 10 MB line inside the section",
       "[80]\n" + std::string(10'000'000, 'y') + "\nSubject: after it\n[100]\n", 10, 0x80, "",
       "1 line longer than 4096 bytes passed over; 1 section names no message"},
      {"binary", binary, 10, 0x80, "", "it holds no section named by a message's offset"},
      {"binary lines in a section",
       "[80]\nSub\x01ject: x\nSubject: plain\n" + std::string(2, '\0') + "\n", 10, 0x80, "plain",
       "2 lines of control bytes passed over"},
      {"control bytes anywhere in a line", placed, 10, 0x80, "placed",
       "84 lines of control bytes passed over"},
      {"sections pointing nowhere", "[80]\nSubject: a\n[ffff]\nSubject: b\n[12345]\n", 10, 0x80,
       "a", "2 sections name no message"},
      {"a name too large", "[80]\nSubject: a\n[ffffffffffffffffffff]\nSubject: b\n", 10, 0x80, "a",
       ""},
      {"100,000 sections for a file of 1,000 blocks", hundredThousand, 1000, 0x80, "s",
       "99000 sections beyond what the message file can hold left out; 999 sections name no "
       "message"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    MemorySource source(c.file);
    HeadersFile headers(source, c.maxSections);
    const auto section = headers.Section(c.met);
    EXPECT_EQ(section ? section->subject : "", c.subjectOfMet);
    const std::string note = headers.Problems();
    // An empty expectation means no note at all. Otherwise only the fixed opening and closing text
    // and the one phrase are checked, since a note may list several problems.
    if (c.problems.empty()) {
      EXPECT_EQ(note, "");
    } else {
      EXPECT_TRUE(note.starts_with("HEADERS.DAT of the packet: ")) << note;
      EXPECT_NE(note.find(c.problems), std::string::npos) << note;
      EXPECT_TRUE(note.ends_with(end)) << note;
    }
  }
}

// Read alongside the message file, a HEADERS.DAT gives the sections and the note its
// index gives, whatever it holds, as long as its sections come in the order of their
// names; where they do not, the reading turns to the index.
TEST(ExtendedHeadersTest, ReadingInFileOrderGivesWhatTheIndexGives) {
  // Grows section 80 past kMaxHeadersSection by at least 100 bytes. Its final "To" line then lies
  // beyond what is read of one section, and the next section must still be found.
  std::string longSection = "[80]\nSubject: early\n";
  while (longSection.size() < kMaxHeadersSection + 100) longSection += "X-Filler: padding line\n";
  longSection += "To: too late\n[100]\nTo: next\n";
  std::string capped;
  // 30 sections against a cap of 10 in the case that uses this string, so both readings must drop
  // the same 20.
  for (int i = 1; i <= 30; ++i) capped += "[" + std::to_string(i * 80) + "]\nSubject: n\n";
  // Enough sections that lines fall across the pieces the file is read in.
  std::string many;
  std::vector<std::int64_t> manyMet;
  for (int i = 1; i <= 3000; ++i) {
    char name[32];
    // %x writes the name as hex, matching the offsets pushed into manyMet one line later.
    std::snprintf(name, sizeof name, "[%x]\r\n", i * 0x80);
    many += name;
    many += "Subject: message number " + std::to_string(i) + " of a long run\r\nTo: reader " +
            std::to_string(i % 7) + "\r\nWhenWritten: 20260116030515-0800  fe20\r\n\r\n";
    manyMet.push_back(i * 0x80);
  }
  // Keeps the generated run longer than three times 64 KiB, so that it still spans the pieces the
  // comment above relies on.
  ASSERT_GT(many.size(), 3u * 64u * 1024u);
  // A control byte, a CR and an allowed byte at every place of lines that are read, in
  // lines shorter and longer than the eight bytes looked at together.
  std::string placed;
  std::vector<std::int64_t> placedMet;
  // Lengths 1 to 19 times each place times six bytes gives 190 times 6 = 1140 sections. The case
  // that uses them raises the cap to 10000 so none is dropped.
  for (std::size_t length = 1; length < 20; ++length) {
    for (std::size_t at = 0; at < length; ++at) {
      for (const char byte : {'\x01', '\x1F', '\x7F', '\r', '\t', '\x80'}) {
        char name[32];
        std::snprintf(name, sizeof name, "[%zx]\n", (placedMet.size() + 1) * 0x80);
        // The name and the met offset both use size() + 1, and the push comes after the name is
        // written, so each name matches its entry in placedMet.
        placedMet.push_back(static_cast<std::int64_t>(placedMet.size() + 1) * 0x80);
        std::string value(length, 'v');
        value[at] = byte;
        // The Subject line ends in CR LF and the To line in LF alone, so both endings meet the odd
        // byte at every place.
        placed += name + ("Subject: " + value) + "\r\nTo: " + value + "\n";
      }
    }
  }
  struct Case {
    const char* what;
    std::string file;
    std::vector<std::int64_t> met;  // in the order of the message file
    // A cap of 1000 unless a case gives its own.
    std::int64_t maxSections = 1000;
  };
  const std::vector<Case> cases = {
      {"in order, with gaps and sections naming no message",
       Sections({{"80", "Subject: one\r\nTo: All\r\n\r\n"},
                 {"100", "Sender: not met\r\n"},
                 {"180", "Subject: three\r\nUtf8 = true\r\n"},
                 {"300", "Subject: after the last\r\n"}}),
       {0x80, 0x120, 0x180, 0x200}},
      {"a 10 MB line inside a section",
       "[80]\n" + std::string(10'000'000, 'y') + "\nSubject: after it\n[100]\nTo: b\n",
       {0x80, 0x100}},
      {"a section longer than what is read of one", longSection, {0x80, 0x100}},
      {"the last line without its end", "[80]\nSubject: a\n[100]\nSubject: last", {0x80, 0x100}},
      {"control bytes, and a CR inside a line",
       "[80]\nSub\x01ject: x\nSubject: pl\rain\nTo: t\r\n" + std::string(2, '\0') +
           "\n[100]\nTo: b\n",
       {0x80, 0x100}},
      {"a line opening no section ends the one before",
       "[80]\nSubject: a\n[poll:1]\nTo: lost\n[100]\nTo: b\n",
       {0x80, 0x100}},
      {"no brackets", "Subject: x\nTo: y\n", {0x80}},
      {"empty", "", {0x80}},
      {"sections beyond what the message file holds", capped, {80, 160, 2000}, 10},
      {"lines across the pieces the file is read in", many, manyMet},
      {"control bytes and CRs at every place of a line read", placed, placedMet, 10000},
      {"a name given twice",
       "[80]\nSubject: first\n[80]\nSubject: second\n[100]\nTo: b\n",
       {0x80, 0x100}},
      {"a message met twice",
       Sections({{"80", "Subject: a\n"}, {"100", "Subject: b\n"}}),
       {0x80, 0x80, 0x100}},
      {"messages met out of order",
       Sections({{"80", "Subject: a\n"}, {"100", "Subject: b\n"}}),
       {0x100, 0x80}},
      {"sections out of order",
       Sections({{"12345", "Subject: names no message\n"},
                 {"100", "Subject: b\n"},
                 {"80", "Subject: a\n"}}),
       {0x80, 0x100}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    MemorySource source(c.file);
    HeadersFile indexed(source, c.maxSections);
    // Both readers take the same bytes, one through the index and one in file order. They must
    // agree on emptiness, on every section as messages are met, and on the final note.
    HeadersFile inOrder(source, c.maxSections, HeadersFile::Reading::InFileOrder);
    EXPECT_EQ(inOrder.empty(), indexed.empty());
    for (const std::int64_t offset : c.met) {
      SCOPED_TRACE(offset);
      // Meet comes before Section for each offset, the order the import uses. The cases with
      // repeats, backward offsets and sections out of order test that this order is enough.
      indexed.Meet(offset);
      inOrder.Meet(offset);
      EXPECT_EQ(inOrder.Section(offset), indexed.Section(offset));
    }
    EXPECT_EQ(inOrder.Problems(), indexed.Problems());
  }
}

// The same on files put together at random from the lines that matter (names in and out
// of order and repeated, lines opening no section, long, binary and unended lines, CRs)
// and read by messages met in order with now and then one out of order.
TEST(ExtendedHeadersTest, ReadingInFileOrderGivesWhatTheIndexGivesOnRandomFiles) {
  std::uint32_t seed = 12345;
  // A fixed-seed linear congruential generator, so every run builds the same 300 files. It drops
  // the low 8 bits before the modulo.
  const auto next = [&seed](std::uint32_t below) {
    seed = seed * 1103515245u + 12345u;
    return (seed >> 8) % below;
  };
  const std::vector<std::string> lines = {
      "Subject: s",
      "To: t\r",
      "Sender: f",
      "Message-ID: <m>",
      "",
      "\r",
      "[poll:1]",
      "Sub\x01ject: x",
      "Utf8 = true",
      "To: a\rb",
      std::string(5000, 'x'),
      "[zz]",
      "Subject: " + std::string(40, 'y'),
  };
  for (int round = 0; round < 300; ++round) {
    SCOPED_TRACE(round);
    std::string file;
    // 1 to 12 lines per file. About one in three is a section name at a multiple of 0x40 from 0x80
    // to 0x440, and the rest come from the table above.
    const std::uint32_t count = 1 + next(12);
    for (std::uint32_t i = 0; i < count; ++i) {
      if (next(3) == 0) {
        char name[32];
        std::snprintf(name, sizeof name, "[%x]\n", 0x40 * (2 + next(16)));
        file += name;
      } else {
        file += lines[next(static_cast<std::uint32_t>(lines.size()))] + "\n";
      }
    }
    if (next(4) == 0 && !file.empty()) file.pop_back();  // the last line without its end
    // In about a quarter of rounds the cap is 0, 1 or 2 sections, so dropping sections by the cap
    // is compared too.
    const std::int64_t maxSections = next(4) == 0 ? next(3) : 1000;
    MemorySource source(file);
    HeadersFile indexed(source, maxSections);
    HeadersFile inOrder(source, maxSections, HeadersFile::Reading::InFileOrder);
    // Offsets climb from 0x80 by one to three steps of 0x40. About one in eight is swapped for a
    // random name, which meets messages out of order.
    for (std::int64_t at = 0x80; at <= 0x480; at += 0x40 * (1 + next(3))) {
      const std::int64_t offset = next(8) == 0 ? 0x40 * (2 + next(16)) : at;
      indexed.Meet(offset);
      inOrder.Meet(offset);
      // About one in four meetings is not followed by a lookup, as when a message is met but its
      // section is not read.
      if (next(4) != 0) {
        EXPECT_EQ(inOrder.Section(offset), indexed.Section(offset)) << file;
      }
    }
    EXPECT_EQ(inOrder.empty(), indexed.empty()) << file;
    EXPECT_EQ(inOrder.Problems(), indexed.Problems()) << file;
  }
}

TEST(ExtendedHeadersTest, SectionsOutOfOrderTurnTheReadingToTheIndex) {
  // Section 100 comes before section 80. In file order this turns the reading to the index, and
  // both are still found with no note.
  const std::string file =
      Sections({{"100", "Subject: second message\n"}, {"80", "Subject: first message\n"}});
  MemorySource source(file);
  HeadersFile headers(source, 1000, HeadersFile::Reading::InFileOrder);
  headers.Meet(0x80);
  EXPECT_EQ(headers.Section(0x80)->subject, "first message");
  headers.Meet(0x100);
  EXPECT_EQ(headers.Section(0x100)->subject, "second message");
  EXPECT_EQ(headers.SectionCount(), 2u);
  EXPECT_EQ(headers.Problems(), "");

  // A vote (a message only met) whose section comes after a later message's: it still
  // counts as naming a message.
  const std::string votes =
      Sections({{"100", "Subject: a message\n"}, {"80", "Utf8 = false\n"}, {"200", "To: x\n"}});
  MemorySource voteSource(votes);
  HeadersFile withVote(voteSource, 1000, HeadersFile::Reading::InFileOrder);
  withVote.Meet(0x80);
  withVote.Meet(0x100);
  EXPECT_EQ(withVote.Section(0x100)->subject, "a message");
  // Section 80 is only met, never looked up, yet it counts as naming a message. Only section 200,
  // never met, is noted.
  EXPECT_EQ(withVote.Problems(),
            "HEADERS.DAT of the packet: 1 section names no message. Messages without a "
            "readable section keep the fields the packet gives them.");
}

TEST(ExtendedHeadersTest, AFileThatCannotBeReadIsNoted) {
  // Built from a read error rather than a source: no section is ever found, and the note carries
  // the error text in parentheses.
  HeadersFile headers(std::string("Permission denied"));
  EXPECT_FALSE(headers.Section(0x80).has_value());
  EXPECT_NE(headers.Problems().find("could not be read (Permission denied)"), std::string::npos);
}

// ---------------------------------------------------------------------------------------
// Kludge lines

std::string Lines(const std::vector<std::string>& lines, char end = kLineEnd) {
  // Like the helper in the control-file test, but each line is ended by a single byte, kLineEnd by
  // default.
  std::string out;
  for (const std::string& line : lines) out += line + end;
  return out;
}

TEST(ExtendedHeadersTest, KludgeLinesAtTheTopOfATextAreRead) {
  struct Case {
    const char* what;
    std::string text;
    std::string to, from, subject, messageId, inReplyTo, zone;
    std::vector<std::string> lines;
    std::int32_t lineCount;
    // Shown is checked as the text from byteCount on, so it fixes exactly how many bytes the
    // kludge lines take.
    std::string shown;  // what stays of the text after the kludge lines
  };
  const std::string body = Lines({"Hello there,", "", "To: this is text now"});
  // As these cases show, each field line takes at most one blank line after it. The blank lines
  // count in lineCount but are not listed in lines, so three fields give 6, and a second blank
  // line stays in the shown text. Reading stops at the first line that is no kludge, so a "To:"
  // after "@someone said" stays text. A lone unended kludge line takes the whole text.
  const std::vector<Case> cases = {
      {"none", body, "", "", "", "", "", "", {}, 0, body},
      {"fields each followed by a blank line",
       Lines({"To: Alexandra Konstantinopoulou", "", "From: Someone Else Entirely Here", "",
              "Subject: A subject that is much longer than twenty-five", ""}) +
           body,
       "Alexandra Konstantinopoulou",
       "Someone Else Entirely Here",
       "A subject that is much longer than twenty-five",
       "",
       "",
       "",
       {"To: Alexandra Konstantinopoulou", "From: Someone Else Entirely Here",
        "Subject: A subject that is much longer than twenty-five"},
       6,
       body},
      {"only one blank line after a field",
       Lines({"Subject: Long", "", ""}) + body,
       "",
       "",
       "Long",
       "",
       "",
       "",
       {"Subject: Long"},
       2,
       kLineEnd + body},
      {"@ kludges and byte 1",
       Lines({"@MSGID: <1@x>", "@REPLY: <0@x>", "@TZ: fe20", "@VIA: some board", "\x01PID: thing",
              "subject: in lower case"}) +
           body,
       "",
       "",
       "in lower case",
       "<1@x>",
       "<0@x>",
       "-0800",
       {"@MSGID: <1@x>", "@REPLY: <0@x>", "@TZ: fe20", "@VIA: some board", "\x01PID: thing",
        "subject: in lower case"},
       6,
       body},
      {"line feeds and CRs",
       "To: Somebody\r\n\r\nText\n",
       "Somebody",
       "",
       "",
       "",
       "",
       "",
       {"To: Somebody"},
       2,
       "Text\n"},
      {"an @ that is no kludge",
       Lines({"@someone said", "To: late"}),
       "",
       "",
       "",
       "",
       "",
       "",
       {},
       0,
       Lines({"@someone said", "To: late"})},
      {"a text that is one kludge line without a line end",
       "@MSGID: <9@y>",
       "",
       "",
       "",
       "<9@y>",
       "",
       "",
       {"@MSGID: <9@y>"},
       1,
       ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const KludgeLines k = ReadKludgeLines(c.text);
    EXPECT_EQ(k.fields.to, c.to);
    EXPECT_EQ(k.fields.from, c.from);
    EXPECT_EQ(k.fields.subject, c.subject);
    EXPECT_EQ(k.fields.messageId, c.messageId);
    EXPECT_EQ(k.fields.inReplyTo, c.inReplyTo);
    EXPECT_EQ(k.fields.zone, c.zone);
    EXPECT_EQ(k.lines, c.lines);
    EXPECT_EQ(k.lineCount, c.lineCount);
    // What the kludge lines take is where the text shown starts.
    EXPECT_EQ(c.text.substr(k.byteCount), c.shown);
  }
}

TEST(ExtendedHeadersTest, KludgeLinesStopAfterTheirCap) {
  // 200 kludge lines against the cap: the reading stops at kMaxKludgeLines.
  std::vector<std::string> many(200, "@VIA: a board");
  const KludgeLines k = ReadKludgeLines(Lines(many));
  EXPECT_EQ(k.lineCount, kMaxKludgeLines);
}

// ---------------------------------------------------------------------------------------
// Which source wins

TEST(ExtendedHeadersTest, TheSectionWinsOverTheKludgesOverTheHeader) {
  // The header's fields are padded with blanks and cut short. The expected sets below show the
  // padding trimmed ("All").
  MessageHeader header;
  header.to = "All                      ";
  header.from = "Alexandra Konstantinopou";
  header.subject = "A subject that is much lo";
  ExtendedFields section;
  section.subject = "A subject that is much longer, from the section";
  section.messageId = "<s@x>";
  section.written = "20260116030515";
  section.zone = "-0800";
  section.utf8 = true;
  KludgeLines kludges;
  kludges.lineCount = 2;
  kludges.fields.subject = "A subject that is much longer, from the kludge line";
  kludges.fields.from = "Alexandra Konstantinopoulou";
  kludges.fields.messageId = "<k@x>";
  kludges.fields.zone = "+0100";

  struct Case {
    const char* what;
    std::optional<ExtendedFields> section;
    KludgeLines kludges;
    ExtendedFields expected;
  };
  // With all three present, each field comes from the section where it gives one. To comes from
  // the header because neither other source sets it, and from comes from the kludges for the same
  // reason.
  ExtendedFields all;
  all.to = "All";
  all.from = "Alexandra Konstantinopoulou";
  all.subject = section.subject;
  all.messageId = "<s@x>";
  all.written = "20260116030515";
  all.zone = "-0800";
  all.utf8 = true;
  // Without a section the kludges give the subject, message id and zone. Written and utf8 stay
  // empty, since only the section sets them here.
  ExtendedFields kludgeOnly;
  kludgeOnly.to = "All";
  kludgeOnly.from = "Alexandra Konstantinopoulou";
  kludgeOnly.subject = kludges.fields.subject;
  kludgeOnly.messageId = "<k@x>";
  kludgeOnly.zone = "+0100";
  // The header alone gives only to, from and subject, trimmed but still cut short.
  ExtendedFields headerOnly;
  headerOnly.to = "All";
  headerOnly.from = "Alexandra Konstantinopou";
  headerOnly.subject = "A subject that is much lo";
  const std::vector<Case> cases = {
      {"all three", section, kludges, all},
      {"kludges and header", std::nullopt, kludges, kludgeOnly},
      {"header alone", std::nullopt, KludgeLines{}, headerOnly},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(MergeFields(c.section, c.kludges, header), c.expected);
  }
}

}  // namespace
}  // namespace talvo::import
