// The reports of failures on the headless screen: repair instead of a report for a damaged
// base, otherwise the message at row 10, all files closed and reopened, and the operation
// abandoned; an interactive report waits for a key, a batch run's goes to the batch log
// as one whole line and waits for nothing.
#include <gtest/gtest.h>

#include <cerrno>
#include <filesystem>
#include <string>
#include <vector>

#include "core/error_report.h"
#include "core/strings_file.h"
#include "core/ui.h"
#include "platform/headless.h"
#include "platform/music.h"
#include "support/ui_fixture.h"

namespace talvo::core {
namespace {

namespace fs = std::filesystem;

std::string Padded(const std::string& text) {
  return text + std::string(80 - text.size(), ' ');
}

class ErrorReportTest : public ::testing::Test {
 protected:
  void SetUp() override {
    test::WriteAll(dir_ / "KZVSTRNG.DAT",
                   test::StringsFileBytes(
                       272, {{15, "Message base error"}, {272, "Press any key to continue."}}));
    Start(" /X");
    files_.hooks.repairBase = [this] { events_.push_back("repair"); };
    files_.hooks.closeAllFiles = [this] {
      events_.push_back("close");
      files_.Close();
    };
    // The caller's screen had a narrower text window and the cursor elsewhere.
    screen().SetWindow(3, 20);
    screen().Locate(15, 30);
  }
  // The core files as a run with this command line opens them.
  void Start(const std::string& commandLine) {
    ASSERT_TRUE(files_.OpenStringsFile(commandLine, dir_.string() + "/").ok());
  }
  platform::Screen& screen() { return console_.screen(); }
  std::string Log() const { return test::ReadAll(dir_ / "KZVBAT.LOG"); }

  test::TempDir temp_{"talvo_ErrorReport_"};
  fs::path dir_ = temp_.path();
  // Every key wait the script does not answer is counted.
  platform::HeadlessConsole console_{100};
  platform::TunePlayer tunes_{console_, platform::SoundMode::Silent};
  CoreFiles files_{console_.screen()};
  // Not the shared fixture's Ui: the report reads its texts through the core files, so
  // the Ui has to share their strings file.
  Ui ui_{console_, tunes_, files_.strings(), Palette::Colour(), DialogState{}, HelpHandler{}};
  std::vector<std::string> events_;
};

TEST_F(ErrorReportTest, OtherErrorsAreShownAndAbandonTheOperation) {
  struct Case {
    Error error;
    const char* row10;
    const char* logLine;
  };
  const Case cases[] = {
      {Error::Store(12, "Invalid argument: bad cursor"), "Message base error.. Error Number:  12",
       "Message base error.. Error Number:  12 (Invalid argument: bad cursor)\r\n"},
      {Error::Store(-3, ""), "Message base error.. Error Number: -3",
       "Message base error.. Error Number: -3\r\n"},
      // A file error is shown by the table store's number for it; its words keep no "~".
      {Error::File(ENOENT, "Cannot open~/base/MAILFILE.HDR"),
       "Message base error.. Error Number:  53",
       "Message base error.. Error Number:  53 (Cannot open /base/MAILFILE.HDR)\r\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.row10);
    events_.clear();
    fs::remove(dir_ / "KZVBAT.LOG");
    ASSERT_NO_FATAL_FAILURE(Start(" /X"));
    ui_.dialog.AbortFlag = 0;
    screen().ClearRows(1, 25);
    ReportTableStoreError(ui_, files_, c.error);
    EXPECT_EQ(screen().RowText(10), Padded(c.row10));
    EXPECT_EQ(screen().RowText(9), Padded(""));
    EXPECT_EQ(screen().WindowTop(), 1);
    EXPECT_EQ(screen().WindowBottom(), 25);
    EXPECT_EQ(screen().CursorRow(), 24);
    EXPECT_EQ(screen().CursorCol(), 79);
    EXPECT_EQ(ui_.dialog.AbortFlag, -1);
    EXPECT_EQ(events_, std::vector<std::string>{"close"});
    // The files closed by the hook were opened again.
    EXPECT_TRUE(files_.batchLog().IsOpen());
    EXPECT_EQ(Log(), c.logLine);
  }
}

// An interactive report waits for a key, so that the screen the caller draws next does not
// wipe it out unread; a batch run has nobody to press one.
TEST_F(ErrorReportTest, OnlyAnInteractiveReportWaitsForAKey) {
  struct Case {
    const char* commandLine;
    const char* row12;
    std::size_t keysLeft;
    bool logged;
  };
  const Case cases[] = {
      {" ", "Press any key to continue.", 0, false},
      {" /X", "", 1, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.commandLine);
    fs::remove(dir_ / "KZVBAT.LOG");
    ASSERT_NO_FATAL_FAILURE(Start(c.commandLine));
    screen().ClearRows(1, 25);
    console_.PushKey("z");
    ReportTableStoreError(ui_, files_, Error::Store(70, "locked"));
    EXPECT_EQ(screen().RowText(12), Padded(c.row12));
    EXPECT_EQ(console_.PendingKeys(), c.keysLeft);
    EXPECT_EQ(fs::exists(dir_ / "KZVBAT.LOG"), c.logged);
    while (console_.PendingKeys() > 0) (void)console_.WaitKey();
  }
}

TEST_F(ErrorReportTest, DamagedBaseIsRepairedInsteadOfReported) {
  ReportTableStoreError(ui_, files_, Error::Store(kNeedsRepairCode, "damaged"));
  EXPECT_EQ(events_, std::vector<std::string>{"repair"});
  EXPECT_EQ(screen().RowText(10), Padded(""));
  EXPECT_EQ(ui_.dialog.AbortFlag, 0);
  EXPECT_EQ(screen().CursorRow(), 15);
  EXPECT_EQ(screen().WindowTop(), 3);
  EXPECT_EQ(Log(), "");
}

TEST_F(ErrorReportTest, DamagedBaseWithoutRepairIsReported) {
  files_.hooks.repairBase = nullptr;
  ReportTableStoreError(ui_, files_, Error::Store(kNeedsRepairCode, "damaged"));
  EXPECT_EQ(screen().RowText(10), Padded("Message base error.. Error Number:  88"));
  EXPECT_EQ(ui_.dialog.AbortFlag, -1);
}

// A report in a box: the whole text on one line of the batch log, once, even when a key
// wait under the box goes unanswered afterwards; interactively the box takes a key.
TEST_F(ErrorReportTest, BoxReportsWaitOrGoToTheLogOnce) {
  const std::string text = "~The packet could not be unpacked.~" + std::string(90, 'x') + "~";
  ShowReport(ui_, files_, BoxStyle::Error, text);
  EXPECT_TRUE(ui_.dialog.LastBoxLogged);
  EXPECT_EQ(console_.PendingKeys(), 0u);
  EXPECT_EQ(Log(), "The packet could not be unpacked. " + std::string(90, 'x') + "\r\n");

  ASSERT_NO_FATAL_FAILURE(Start(" "));
  console_.PushKey("z");
  ShowReport(ui_, files_, BoxStyle::Error, text);
  EXPECT_FALSE(ui_.dialog.LastBoxLogged);
  EXPECT_EQ(console_.PendingKeys(), 0u);
}

// Lines of the batch log made from texts and boxes: "~" breaks become single blanks and
// nothing is cut; a box's question loses its answer digit as the box shows it.
TEST(BatchLogLines, JoinTheLinesOfATextWhole) {
  struct Case {
    const char* text;
    const char* line;
    const char* boxLine;
  };
  const Case cases[] = {
      {"~The packet could not be unpacked.~", "The packet could not be unpacked.",
       "The packet could not be unpacked."},
      {"First line~  second line  ~~third", "First line second line third",
       "First line second line third"},
      {"Delete all files in the work directory? (y/N):  5",
       "Delete all files in the work directory? (y/N):  5",
       "Delete all files in the work directory? (y/N):"},
      {"Retry? (Y/n):  7~", "Retry? (Y/n):  7", "Retry? (Y/n):"},
      {"~", "", ""},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(LogLineOf(c.text), c.line) << c.text;
    EXPECT_EQ(LogLineOfBox(c.text), c.boxLine) << c.text;
  }
}

}  // namespace
}  // namespace talvo::core
