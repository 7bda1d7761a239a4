// The reports of failures: message boxes and the table-store report, waiting for a key or
// written to the batch log.
#include "core/error_report.h"

#include <string>
#include <utility>

#include "core/text.h"
#include "platform/screen.h"

namespace talvo::core {

void ShowReport(Ui& ui, CoreFiles& files, BoxStyle style, std::string text) {
  ShowMessage(ui, style, std::move(text));
  if (files.BatchRun()) {
    files.batchLog().WriteLine(LogLineOfBox(ui.dialog.LastBoxText));
    ui.dialog.LastBoxLogged = true;
    return;
  }
  (void)WaitKey(ui);
}

void ShowTableStoreReport(Ui& ui, CoreFiles& files, const Error& error) {
  platform::Screen& screen = ui.screen();
  screen.SetWindow(1, platform::Screen::kRows);
  screen.Locate(10, 1);
  const std::string report = files.strings().GetString(kErrorLeadInEntry) +
                             ".. Error Number: " + PrintedNumber(ErrorNumber(error));
  files.screen().Write(report);
  if (files.BatchRun()) {
    files.batchLog().WriteLine(
        LogLineOf(error.message.empty() ? report : report + " (" + error.message + ")"));
    screen.Locate(24, 79);
    return;
  }
  // Whatever the caller draws next would wipe the report out before anyone could read it.
  screen.Locate(12, 1);
  files.screen().Write(files.strings().GetString(kPressAnyKeyEntry));
  screen.Locate(24, 79);
  (void)WaitKey(ui);
}

void ReportTableStoreError(Ui& ui, CoreFiles& files, const Error& error) {
  if (ErrorNumber(error) == kNeedsRepairCode && files.hooks.repairBase) {
    files.hooks.repairBase();
    return;
  }
  ShowTableStoreReport(ui, files, error);
  if (files.hooks.closeAllFiles) files.hooks.closeAllFiles();
  // The report stands whether or not the strings file can be read again.
  (void)files.ReopenStringsFile();
  ui.dialog.AbortFlag = -1;
}

}  // namespace talvo::core
