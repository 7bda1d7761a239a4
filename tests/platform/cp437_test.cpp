// The PC character set: glyph tables, the UTF-8 forms for the terminal and for text files,
// and the UTF-8 decoder that decides whether a file is UTF-8 at all.
#include "platform/cp437.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

namespace talvo::platform {
namespace {

std::string AllBytes() {
  std::string bytes;
  for (int i = 0; i < 256; ++i) bytes.push_back(static_cast<char>(i));
  return bytes;
}

TEST(Cp437, EveryByteSurvivesTheTripThroughUnicode) {
  for (int i = 0; i < 256; ++i) {
    const auto byte = static_cast<std::uint8_t>(i);
    const auto back = UnicodeToCp437(Cp437ToUnicode(byte));
    ASSERT_TRUE(back.has_value()) << i;
    // Byte 0 is shown as a blank, so it comes back as one.
    EXPECT_EQ(*back, i == 0 ? 32 : i) << i;
  }
}

TEST(Cp437, TerminalFormOfAllBytesReadsBackAsTheSameBytes) {
  std::string expected = AllBytes();
  expected[0] = ' ';
  EXPECT_EQ(FileTextToCp437(Cp437ToUtf8(AllBytes())), expected);
}

TEST(Cp437, FileFormKeepsEveryByteIncludingControls) {
  const std::string file = Cp437ToFileText(AllBytes());
  EXPECT_EQ(FileTextToCp437(file), AllBytes());
  EXPECT_EQ(Cp437ToFileText("a\tb\r\n\x0c\x1b"), "a\tb\r\n\x0c\x1b");
  EXPECT_EQ(Cp437ToFileText("\x01\x7f"), "☺⌂");
}

TEST(Cp437, ControlBytesAreGlyphsOnTheTerminal) {
  struct Case {
    std::uint8_t byte;
    const char* utf8;
  };
  const Case cases[] = {
      {0, " "},   {1, "☺"},   {2, "☻"},   {7, "•"},   {9, "○"},   {10, "◙"},
      {13, "♪"},  {20, "¶"},  {27, "←"},  {31, "▼"},  {127, "⌂"}, {128, "Ç"},
      {176, "░"}, {205, "═"}, {225, "ß"}, {227, "π"}, {254, "■"}, {255, "\u00a0"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(Cp437ToUtf8(std::string(1, static_cast<char>(c.byte))), c.utf8) << int(c.byte);
  }
}

TEST(Cp437, UnicodeWithoutGlyph) {
  EXPECT_EQ(UnicodeToCp437(U'\t'), 9);   // ASCII controls stay themselves
  EXPECT_EQ(UnicodeToCp437(U'β'), 225);  // common stand-in for the sharp s glyph
  EXPECT_EQ(UnicodeToCp437(U'Ω'), 234);
  EXPECT_EQ(UnicodeToCp437(U'€'), std::nullopt);
  EXPECT_EQ(UnicodeToCp437(U'😀'), std::nullopt);
}

TEST(Cp437, FileTextToCp437) {
  struct Case {
    const char* name;
    std::string content;
    std::string expected;
  };
  const Case cases[] = {
      {"ascii", "Hello\r\n", "Hello\r\n"},
      {"utf-8 converted", "Gr\xc3\xbc\xc3\x9f \xe2\x95\x90", "Gr\x81\xe1 \xcd"},
      {"no CP437 form", "5 \xe2\x82\xac!", "5 ?!"},
      {"four-byte without CP437 form", "\xf0\x9f\x98\x80", "?"},
      // One invalid sequence: the whole file is CP437 already, untouched.
      {"cp437 file", "Gr\x81\xe1 \xcd", "Gr\x81\xe1 \xcd"},
      {"mixed", "\xc3\xbc and \x81", "\xc3\xbc and \x81"},
      {"truncated at end", "ok \xe2\x95", "ok \xe2\x95"},
      {"empty", "", ""},
      // A byte-order mark only starts a UTF-8 file; in a CP437 one the bytes are text.
      {"byte-order mark", "\xEF\xBB\xBFHi \xe2\x95\x90", "Hi \xcd"},
      {"cp437 starting like a mark", "\xEF\xBB\xBF\x81", "\xEF\xBB\xBF\x81"},
  };
  for (const Case& c : cases) EXPECT_EQ(FileTextToCp437(c.content), c.expected) << c.name;
}

// A directory name through the screen: its CP437 form, then an edit of that form taken
// back to the file system's bytes. Characters without a faithful CP437 byte show as "?"
// and keep their bytes wherever the edit left them standing.
TEST(Cp437, FileSystemNamesEditedThroughTheScreen) {
  struct Case {
    const char* name;
    std::string path;
    std::string screen;
    std::string edited;  // the screen form after the edit
    std::string result;
  };
  const Case cases[] = {
      {"ascii unchanged", "/home/ann/Mail", "/home/ann/Mail", "/home/ann/Mail", "/home/ann/Mail"},
      {"accent shown as its glyph", "/home/jos\xc3\xa9", "/home/jos\x82", "/home/jos\x82",
       "/home/jos\xc3\xa9"},
      {"typed accent becomes UTF-8", "/home/ann/", "/home/ann/", "/home/ann/Mail/caf\x82",
       "/home/ann/Mail/caf\xc3\xa9"},
      {"typed after an accent", "/j\xc3\xbcrgen", "/j\x81rgen", "/j\x81rgen/mail",
       "/j\xc3\xbcrgen/mail"},
      {"accent deleted", "/x/j\xc3\xbcrgen/y", "/x/j\x81rgen/y", "/x/jrgen/y", "/x/jrgen/y"},
      {"no CP437 form kept around an edit", "/srv/\xe6\x97\xa5\xe6\x9c\xac/mail", "/srv/?\?/mail",
       "/srv/?\?/mail2", "/srv/\xe6\x97\xa5\xe6\x9c\xac/mail2"},
      {"no CP437 form edited before", "/srv/\xe2\x82\xac", "/srv/?", "/var/?", "/var/\xe2\x82\xac"},
      {"byte that is no UTF-8 kept", "/srv/caf\x82", "/srv/caf?", "/srv/caf?/x", "/srv/caf\x82/x"},
      {"stand-in that reads back otherwise", "/a/\xce\xb2", "/a/?", "/a/?", "/a/\xce\xb2"},
      {"control character",
       "/a/\x01"
       "b",
       "/a/?b", "/a/?b",
       "/a/\x01"
       "b"},
      {"glyph of a control byte", "/a/\xe2\x98\xba", "/a/\x01", "/a/\x01", "/a/\xe2\x98\xba"},
      {"typed house glyph", "/a/", "/a/", "/a/\x7f", "/a/\xe2\x8c\x82"},
      {"replaced as a whole", "/old/\xe6\x97\xa5", "/old/?", "/new", "/new"},
      {"emptied", "/old", "/old", "", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(NameForScreen(c.path), c.screen);
    EXPECT_EQ(NameFromScreen(c.path, c.edited), c.result);
  }
}

TEST(Cp437, DecodeUtf8) {
  struct Case {
    const char* name;
    std::string bytes;
    bool valid;
    char32_t cp;
    std::size_t length;
  };
  const Case cases[] = {
      {"ascii", "A", true, U'A', 1},
      {"two bytes", "\xc3\xbcx", true, U'ü', 2},
      {"three bytes", "\xe2\x95\x90", true, U'═', 3},
      {"four bytes", "\xf0\x9f\x98\x80", true, U'😀', 4},
      {"highest", "\xf4\x8f\xbf\xbf", true, 0x10FFFF, 4},
      {"empty", "", false, 0, 0},
      {"lone continuation", "\x80", false, 0, 0},
      {"overlong two", "\xc0\xaf", false, 0, 0},
      {"overlong two C1", "\xc1\xbf", false, 0, 0},
      {"overlong three", "\xe0\x80\xaf", false, 0, 0},
      {"overlong four", "\xf0\x80\x80\xaf", false, 0, 0},
      {"surrogate low end", "\xed\xa0\x80", false, 0, 0},
      {"surrogate high end", "\xed\xbf\xbf", false, 0, 0},
      {"past U+10FFFF", "\xf4\x90\x80\x80", false, 0, 0},
      {"F5 lead", "\xf5\x80\x80\x80", false, 0, 0},
      {"short", "\xe2\x95", false, 0, 0},
      {"bad continuation", "\xe2\x41\x90", false, 0, 0},
  };
  for (const Case& c : cases) {
    const auto got = DecodeUtf8(c.bytes);
    ASSERT_EQ(got.has_value(), c.valid) << c.name;
    if (!got) continue;
    EXPECT_EQ(got->cp, c.cp) << c.name;
    EXPECT_EQ(got->length, c.length) << c.name;
  }
}

// The editor file of a reply holds CP437 art and control bytes of quoted packet text; the
// edited file comes back as the same lines, whatever the editor did with the line ends.
TEST(Cp437, EditorFileRoundTripKeepsArtAndControlBytes) {
  std::string controls;
  for (int i = 1; i < 32; ++i) controls.push_back(static_cast<char>(i));
  const std::vector<std::string> lines = {
      "JS> \xC9\xCD\xCD\xBB \xB0\xB1\xB2\xDB",  // frame and shade art
      "bytes " + controls + " end",             // every control byte, LF and CR among them
      "",
      "\xE3 line end byte, \x7F and \xFF",
  };
  const std::string file = EditorFileText(lines);
  // Each line is one line of the file: no control byte went out as itself.
  EXPECT_EQ(std::count(file.begin(), file.end(), '\n'), 4);
  EXPECT_EQ(file.find('\r'), std::string::npos);
  EXPECT_EQ(file.find('\x1b'), std::string::npos);
  EXPECT_EQ(EditorFileLines(file), lines);
}

TEST(Cp437, EditorFileLinesAsTheEditorLeftThem) {
  struct Case {
    const char* name;
    std::string content;
    std::vector<std::string> lines;
  };
  const Case cases[] = {
      {"no line end after the last line", "a\nb", {"a", "b"}},
      {"CR LF line ends", "a\r\nb\r\n", {"a", "b"}},
      {"a byte-order mark in front", "\xEF\xBB\xBFHi\n", {"Hi"}},
      {"a typed TAB stays a TAB", "a\tb\n", {"a\tb"}},
      {"characters without a CP437 form: their ASCII form, else ?",
       "price 5\xE2\x82\xAC \xF0\x9F\x98\x80\n",
       {"price 5EUR ?"}},
      {"glyphs of line ends stay inside their line", "\xE2\x97\x99\xE2\x99\xAA\n", {"\n\r"}},
      {"not UTF-8: taken as CP437", "\xC9\xCD\xBB\r\n\x82t\xE9\n", {"\xC9\xCD\xBB", "\x82t\xE9"}},
      {"empty lines kept", "\n\nx\n", {"", "", "x"}},
      {"empty file", "", {}},
  };
  for (const Case& c : cases) EXPECT_EQ(EditorFileLines(c.content), c.lines) << c.name;
}

}  // namespace
}  // namespace talvo::platform
