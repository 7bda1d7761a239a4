// The reports of failures the user must see. A damaged base goes to its repair; any other
// table-store error is shown with its number, every file is closed and the current
// operation is abandoned (AbortFlag), so the caller returns to its menu. Every report
// stays on the screen until a key is pressed, except in a batch run (/X), where nobody is
// there to press one: the report goes to the batch log instead, once and as one line.
#pragma once

#include <string>

#include "core/strings_file.h"
#include "core/toolkit.h"
#include "core/ui.h"
#include "platform/result.h"

namespace talvo::core {

// The table store's code for "database needs repair".
inline constexpr int kNeedsRepairCode = 88;

// Strings-file entries of the table-store report.
inline constexpr int kErrorLeadInEntry = 15;   // "Message base error"
inline constexpr int kPressAnyKeyEntry = 272;  // "Press any key to continue."

// A failure in a box of the style (lines split at "~"). In a batch run the box text goes
// to the batch log as one line (LogLineOfBox) and nothing waits; in any other run the box
// waits for a key, which is used up.
void ShowReport(Ui& ui, CoreFiles& files, BoxStyle style, std::string text);

// The table-store report alone: text window rows 1–25, at row 10, column 1 entry 15 +
// ".. Error Number: " + ErrorNumber(error) as a printed number. In a batch run that line,
// with the error's own words in brackets after it, goes to the batch log; in any other
// run entry 272 stands at row 12 and a key is waited for. The cursor is left at row 24,
// column 79. Nothing is closed and no repair runs: for a base that stays damaged after
// its repairs.
void ShowTableStoreReport(Ui& ui, CoreFiles& files, const Error& error);

// "Needs repair" (code 88) runs files.hooks.repairBase instead of reporting (a base
// without a repair hook is reported like any other error). Otherwise the report of
// ShowTableStoreReport, all files closed (files.hooks.closeAllFiles), the core files
// opened again and AbortFlag −1.
void ReportTableStoreError(Ui& ui, CoreFiles& files, const Error& error);

}  // namespace talvo::core
