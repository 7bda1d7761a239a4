// The program's reading hooks for printing and previewing: the message's text is read
// from the file of the reading source, the header names the message's own conference,
// and the print file name the user typed is remembered by the program from one print to
// the next.
#include <gtest/gtest.h>

#include <string>

#include "app/program.h"
#include "platform/keys.h"
#include "support/program_fixture.h"

namespace talvo::app {
namespace {

class PrintingHooksTest : public test::ProgramFixture {
 protected:
  PrintingHooksTest() : ProgramFixture("printhooks") {}

  void SetUp() override {
    ProgramFixture::SetUp();
    program_->run.HomeDir = home_;
    OpenStringsFile(*program_);
    program_->settings.WorkDir = home_ + "work/";
    program_->settings.BoardName = "TALVOBBS";
    std::filesystem::create_directories(program_->settings.WorkDir);
    // A packet read without import: the texts are in its MESSAGES.DAT, after a block that
    // is not theirs.
    const std::string text = "From the packet\xE3second line\xE3";
    test::WriteAll(program_->settings.WorkDir + "MESSAGES.DAT", std::string(128, ' ') + text);
    program_->reading.source = import::ReadingSource::Packet;
    program_->conferences.Assign(
        {base::ConfListEntry{base::kBoardConference, 3, "Main", ' ', 0, 1},
         base::ConfListEntry{base::kBoardConference, 5, "Linux", ' ', 0, 1}});
    message_.CNUM = 5;
    message_.MNUM = 17;
    message_.MFROM = "ANN LEE";
    message_.MPTR = 129;
    message_.MLEN = static_cast<std::int32_t>(text.size());
  }

  bool PrintWithKeys(const std::string& typed) {
    for (char c : typed) console_.PushKey(std::string(1, c));
    console_.PushKey(platform::key::Enter);
    reading::ReadingContext ctx = ReadingContextOf(*program_);
    return ctx.hooks.printMessage(ctx, message_);
  }

  base::MainHdrRecord message_;
};

TEST_F(PrintingHooksTest, PrintingFromAListReadsTheSourcesTextAndRemembersTheFileName) {
  const std::string out = home_ + "Linux.prt";
  ASSERT_TRUE(PrintWithKeys(out));
  const std::string printed = test::ReadAll(out);
  EXPECT_NE(printed.find("TALVOBBS:Linux "), std::string::npos) << printed;
  EXPECT_NE(printed.find("\nFrom the packet\nsecond line\n\f"), std::string::npos) << printed;
  EXPECT_EQ(program_->printing.printFileName, out);

  // The next print offers the remembered name second in the list.
  console_.PushKey(platform::key::Down);
  ASSERT_TRUE(PrintWithKeys(""));
  const std::string twice = test::ReadAll(out);
  EXPECT_EQ(twice, printed + printed);
}

TEST_F(PrintingHooksTest, ThePreviewShowsTheSourcesText) {
  reading::ReadingContext ctx = ReadingContextOf(*program_);
  ctx.hooks.previewMessage(ctx, message_);
  EXPECT_EQ(test::ColumnsText(console_.screen(), 17, 2, 15), "From the packet");
  EXPECT_EQ(test::ColumnsText(console_.screen(), 18, 2, 11), "second line");
}

}  // namespace
}  // namespace talvo::app
