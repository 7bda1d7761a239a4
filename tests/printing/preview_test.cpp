// The preview box of a message list: the first lines of a message at the bottom of the
// headless screen, in white on red, cut to the box, with the screen's rows above left as
// they were.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "base/schema.h"
#include "core/text.h"
#include "import/message_text.h"
#include "printing/printing.h"
#include "support/ui_fixture.h"

namespace talvo::printing {
namespace {

using test::TempDir;
using test::WriteAll;

class PreviewTest : public test::UiFixture<> {
 protected:
  PreviewTest() { strings.SetPath(test::BuiltStringsFile()); }

  // Shows the preview of a message whose text is the file from its first byte.
  void Preview(const std::string& text) {
    WriteAll(dir.File("MESSAGES.DAT"), text);
    auto file = import::MessageTextFile::OpenPath(dir.File("MESSAGES.DAT"),
                                                  import::MessageTextFile::Kind::PacketMessages);
    ASSERT_TRUE(file.ok());
    base::MainHdrRecord header;
    header.MPTR = 1;
    header.MLEN = static_cast<std::int32_t>(text.size());
    PreviewMessage(ctx, *file, header);
  }

  TempDir dir{"preview"};
  config::Settings settings;
  core::FixedWallClock clock{test::kFixedNow};
  PrintingState state;
  PrintingContext ctx{ui, strings, settings, clock, state, {}};
};

TEST_F(PreviewTest, TheFirstEightLinesShowInTheBoxAtTheBottom) {
  FillScreen();
  std::string text;
  for (int n = 1; n <= 10; ++n) text += "Line " + std::to_string(n) + "\xE3";
  text.replace(0, 6, std::string(100, 'W'));  // line 1 is longer than the box
  ASSERT_NO_FATAL_FAILURE(Preview(text));

  EXPECT_EQ(Row(15), std::string(80, 'O')) << "the rows above the box stay";
  EXPECT_EQ(Cols(16, 1, 12), "╔═ Preview ═");
  EXPECT_EQ(Cols(17, 1, 80), "║" + std::string(78, 'W') + "║");
  for (int n = 2; n <= 8; ++n) {
    EXPECT_EQ(Cols(16 + n, 2, 79),
              "Line " + std::to_string(n) + std::string(78 - 5 - (n < 10 ? 1 : 2), ' '))
        << "row " << 16 + n;
  }
  EXPECT_EQ(Cols(25, 1, 2), "╚═");
  ExpectColours(17, 2, 79, 15, 4);
  ExpectColours(24, 2, 7, 15, 4);
}

TEST_F(PreviewTest, ControlBytesShowAsGlyphsAndAnEmptyMessageAsAnEmptyBox) {
  struct Case {
    std::string text;
    std::string row17;
  };
  const Case cases[] = {
      {"A\x01"
       "B\x1b[2J"
       "C\x07"
       "D\x0a"
       "E",
       "A☺B←[2JC•D E"},
      {"", ""},
      {"\xE3"
       "after an empty first line",
       ""},
  };
  for (const Case& c : cases) {
    ASSERT_NO_FATAL_FAILURE(Preview(c.text));
    EXPECT_EQ(core::TrimRight(Cols(17, 2, 79)), c.row17) << c.row17;
  }
}

TEST_F(PreviewTest, OnlyTheFirstKilobyteIsRead) {
  // Line 1 fills 1,020 bytes; line 2 starts within the first kilobyte and is cut there.
  const std::string text = std::string(1020, 'a') + "\xE3" + "bcdefgh" + "\xE3" + "third";
  ASSERT_NO_FATAL_FAILURE(Preview(text));
  EXPECT_EQ(core::TrimRight(Cols(18, 2, 79)), "bcd");
  EXPECT_EQ(core::TrimRight(Cols(19, 2, 79)), "");
}

}  // namespace
}  // namespace talvo::printing
