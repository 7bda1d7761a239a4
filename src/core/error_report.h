// The common report of a table-store failure: a damaged base goes to its repair; any
// other error is shown with its number, every file is closed and the current operation
// is abandoned (AbortFlag), so the caller returns to its menu.
#pragma once

#include "core/strings_file.h"
#include "core/ui.h"

namespace talvo::core {

// The table store's code for "database needs repair".
inline constexpr int kNeedsRepairCode = 88;

// Code 88 runs files.hooks.repairBase instead of reporting (a base without a repair
// hook is reported like any other error). Otherwise: text window rows 1–25, at row 10,
// column 1 strings-file entry 15 + ".. Error Number: " + the code as a printed number,
// all files closed (files.hooks.closeAllFiles), the core files opened again, the cursor
// at row 24, column 79 and AbortFlag −1.
void ReportTableStoreError(Ui& ui, CoreFiles& files, int code);

}  // namespace talvo::core
