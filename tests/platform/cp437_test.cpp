// The PC character set: glyph tables, the UTF-8 forms for the terminal and for text files,
// and the UTF-8 decoder that decides whether a file is UTF-8 at all.
#include "platform/cp437.h"

#include <gtest/gtest.h>

#include <string>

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
  };
  for (const Case& c : cases) EXPECT_EQ(FileTextToCp437(c.content), c.expected) << c.name;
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

}  // namespace
}  // namespace talvo::platform
