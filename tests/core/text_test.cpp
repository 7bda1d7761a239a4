// The shared text helpers: the choices that tell them apart from the copies they replaced
// (which blanks a trim takes, the blank before a number, which keys change case).
#include "core/text.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <string_view>

namespace talvo::core {
namespace {

struct TrimCase {
  std::string_view text;
  Blanks blanks;
  std::string_view left;
  std::string_view right;
  std::string_view both;
  bool blank;
};

TEST(Text, TrimsTheBlanksItIsTold) {
  constexpr TrimCase kCases[] = {
      {"", Blanks::SpacesAndTabs, "", "", "", true},
      {"   ", Blanks::SpacesOnly, "", "", "", true},
      {" \t a b \t ", Blanks::SpacesAndTabs, "a b \t ", " \t a b", "a b", false},
      // Fixed-width fields keep a TAB as part of their text.
      {" \t a b \t ", Blanks::SpacesOnly, "\t a b \t ", " \t a b \t", "\t a b \t", false},
      {"\t", Blanks::SpacesAndTabs, "", "", "", true},
      {"\t", Blanks::SpacesOnly, "\t", "\t", "\t", false},
      {"x", Blanks::SpacesOnly, "x", "x", "x", false},
  };
  for (const TrimCase& c : kCases) {
    SCOPED_TRACE(testing::Message() << '"' << c.text << '"');
    EXPECT_EQ(TrimLeft(c.text, c.blanks), c.left);
    EXPECT_EQ(TrimRight(c.text, c.blanks), c.right);
    EXPECT_EQ(Trim(c.text, c.blanks), c.both);
    EXPECT_EQ(TrimView(c.text, c.blanks), c.both);
    EXPECT_EQ(IsBlank(c.text, c.blanks), c.blank);
  }
}

TEST(Text, NumbersGetABlankWhereTheSignWouldStand) {
  const std::pair<std::int64_t, std::string_view> kCases[] = {
      {0, " 0"}, {7, " 7"}, {-7, "-7"}, {2147483648LL, " 2147483648"}, {-32768, "-32768"},
  };
  for (const auto& [n, printed] : kCases) EXPECT_EQ(PrintedNumber(n), printed) << n;
}

TEST(Text, PacketNumbersHaveAtLeastTwoDigits) {
  const std::pair<int, std::string_view> kCases[] = {
      {0, "00"}, {1, "01"}, {9, "09"}, {10, "10"}, {123, "123"}};
  for (const auto& [n, shown] : kCases) EXPECT_EQ(TwoDigits(n), shown) << n;
}

TEST(Text, OnlyOneCharacterKeysAndAsciiLettersChangeCase) {
  const std::pair<std::string_view, std::string_view> kKeys[] = {
      {"y", "Y"},
      {"Y", "Y"},
      {"1", "1"},
      {"\x84", "\x84"},
      // An extended key (byte 0 and a scan code) is left as it is, letters or not.
      {std::string_view("\0a", 2), std::string_view("\0a", 2)},
      {"ab", "ab"},
  };
  for (const auto& [key, upper] : kKeys) EXPECT_EQ(UpperKey(std::string(key)), upper);

  EXPECT_EQ(Upper("abc\x84xyz"), "ABC\x84XYZ");
  EXPECT_EQ(Lower("ABC\x8EXYZ"), "abc\x8Exyz");
  EXPECT_EQ(Capitalised("jOHN"), "John");
  EXPECT_EQ(Capitalised(""), "");
  EXPECT_TRUE(EqualNoCase("Messages.DAT", "MESSAGES.dat"));
  EXPECT_FALSE(EqualNoCase("\x84", "\x8E"));  // ä and Ä are other bytes, not other cases
  EXPECT_FALSE(EqualNoCase("abc", "abcd"));
}

TEST(Text, DirectoriesAndFields) {
  EXPECT_EQ(WithTrailingSlash(""), "");  // the current directory stays empty
  EXPECT_EQ(WithTrailingSlash("/x"), "/x/");
  EXPECT_EQ(WithTrailingSlash("/x/"), "/x/");
  EXPECT_EQ(PadOrCut("abc", 5), "abc  ");
  EXPECT_EQ(PadOrCut("abcdef", 3), "abc");
  EXPECT_EQ(PadOrCut("abc", 0), "");
}

}  // namespace
}  // namespace talvo::core
