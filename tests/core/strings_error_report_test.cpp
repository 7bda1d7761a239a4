// The table-store error report on the headless screen: repair instead of a report for
// a damaged base, otherwise the message at row 10, all files closed and reopened, and
// the operation abandoned.
#include <gtest/gtest.h>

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

// A strings file whose only text is entry 15.
std::string StringsWithEntry15(const std::string& text) {
  return test::StringsFileBytes(15, {{15, text}});
}

std::string Padded(const std::string& text) {
  return text + std::string(80 - text.size(), ' ');
}

class ErrorReportTest : public ::testing::Test {
 protected:
  void SetUp() override {
    test::WriteAll(dir_ / "KZVSTRNG.DAT", StringsWithEntry15("Message base error"));
    // A batch run, so that reopening the core files shows in the batch log.
    ASSERT_TRUE(files_.OpenStringsFile(" /X", dir_.string() + "/").ok());
    files_.hooks.repairBase = [this] { events_.push_back("repair"); };
    files_.hooks.closeAllFiles = [this] {
      events_.push_back("close");
      files_.Close();
    };
    // The caller's screen had a narrower text window and the cursor elsewhere.
    screen().SetWindow(3, 20);
    screen().Locate(15, 30);
  }
  platform::Screen& screen() { return console_.screen(); }

  test::TempDir temp_{"talvo_ErrorReport_"};
  fs::path dir_ = temp_.path();
  platform::HeadlessConsole console_;
  platform::TunePlayer tunes_{console_, platform::SoundMode::Silent};
  CoreFiles files_{console_.screen()};
  // Not the shared fixture's Ui: the report reads its texts through the core files, so
  // the Ui has to share their strings file.
  Ui ui_{console_, tunes_, files_.strings(), Palette::Colour(), DialogState{}, HelpHandler{}};
  std::vector<std::string> events_;
};

TEST_F(ErrorReportTest, OtherErrorsAreShownAndAbandonTheOperation) {
  struct Case {
    int code;
    const char* row10;
  };
  const Case cases[] = {
      {12, "Message base error.. Error Number:  12"},
      {-3, "Message base error.. Error Number: -3"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.code);
    events_.clear();
    ui_.dialog.AbortFlag = 0;
    screen().ClearRows(1, 25);
    ReportTableStoreError(ui_, files_, c.code);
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
  }
}

TEST_F(ErrorReportTest, DamagedBaseIsRepairedInsteadOfReported) {
  ReportTableStoreError(ui_, files_, kNeedsRepairCode);
  EXPECT_EQ(events_, std::vector<std::string>{"repair"});
  EXPECT_EQ(screen().RowText(10), Padded(""));
  EXPECT_EQ(ui_.dialog.AbortFlag, 0);
  EXPECT_EQ(screen().CursorRow(), 15);
  EXPECT_EQ(screen().WindowTop(), 3);
}

TEST_F(ErrorReportTest, DamagedBaseWithoutRepairIsReported) {
  files_.hooks.repairBase = nullptr;
  ReportTableStoreError(ui_, files_, kNeedsRepairCode);
  EXPECT_EQ(screen().RowText(10), Padded("Message base error.. Error Number:  88"));
  EXPECT_EQ(ui_.dialog.AbortFlag, -1);
}

}  // namespace
}  // namespace talvo::core
