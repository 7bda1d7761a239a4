// The table-store error report.
#include "core/error_report.h"

#include <string>

#include "core/text.h"
#include "platform/screen.h"

namespace talvo::core {
namespace {

constexpr int kErrorLeadInEntry = 15;

}  // namespace

void ReportTableStoreError(Ui& ui, CoreFiles& files, int code) {
  if (code == kNeedsRepairCode && files.hooks.repairBase) {
    files.hooks.repairBase();
    return;
  }
  platform::Screen& screen = ui.screen();
  screen.SetWindow(1, platform::Screen::kRows);
  screen.Locate(10, 1);
  files.screen().Write(files.strings().GetString(kErrorLeadInEntry) +
                       ".. Error Number: " + PrintedNumber(code));
  if (files.hooks.closeAllFiles) files.hooks.closeAllFiles();
  // The report stands whether or not the strings file can be read again.
  (void)files.ReopenStringsFile();
  screen.Locate(24, 79);
  ui.dialog.AbortFlag = -1;
}

}  // namespace talvo::core
