// Running the repair program on a damaged tables file.
#include "base/repair.h"

#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <system_error>

#include "config/settings.h"
#include "core/error_report.h"
#include "core/text.h"
#include "core/text_services.h"
#include "core/toolkit.h"
#include "platform/command_interpreter.h"
#include "platform/dosfiles.h"
#include "platform/screen.h"

namespace talvo::base {

std::optional<std::string> FindRepairProgram(const std::string& homeDir) {
  const std::string name(kRepairProgram);
  if (auto found = platform::FindFileNoCase(homeDir + name)) return found;
  const std::string programDir = platform::ShippedDirectory();
  if (!programDir.empty()) {
    if (auto found = platform::FindFileNoCase(programDir + name)) return found;
  }
  return std::nullopt;
}

void RepairTables(BaseContext& ctx, const std::string& path) {
  ctx.run.EndRequested = false;
  core::Ui& ui = ctx.ui;
  const auto slash = path.rfind('/');
  const std::string dir =
      slash == std::string::npos ? config::CurrentDirectory() : path.substr(0, slash + 1);
  const std::uint64_t freeBytes = core::FreeDiskSpace(dir);
  if (freeBytes < kRepairFreeBytes) {
    ctx.run.EndRequested = true;
    ctx.run.BaseFailed = true;
    const core::StringsFile& strings = ctx.files.strings();
    core::ShowReport(ui, ctx.files, core::BoxStyle::Question,
                     strings.GetString(kRepairNeedsRoomEntry) + " " + path + "~But there are only" +
                         core::PrintedNumber(static_cast<std::int64_t>(freeBytes)) + " " +
                         strings.GetString(kBytesFreeInEntry) + " " + dir +
                         strings.GetString(kFreeSomeSpaceEntry));
    return;
  }
  const std::string program =
      FindRepairProgram(ctx.run.HomeDir).value_or(std::string(kRepairProgram));
  const std::string command =
      platform::QuoteForCommandLine(program) + " " + platform::QuoteForCommandLine(path);
  // The report of an earlier repair must not pass for this one's.
  const std::string reportPath = path + std::string(kRepairReportSuffix);
  std::error_code ignored;
  std::filesystem::remove(reportPath, ignored);
  if (ctx.runShell) ctx.runShell("", command, 0);
  ui.screen().SetWindow(1, platform::Screen::kRows);

  std::string report;
  {
    std::ifstream in(reportPath, std::ios::binary);
    std::getline(in, report);
  }
  std::filesystem::remove(reportPath, ignored);
  report = core::Trim(report, core::Blanks::SpacesOnly);
  if (report.empty()) return;  // the repair saved nothing; the opening after it will tell
  // Messages may have been lost: a batch run that repaired says so in its log and its
  // exit code, so that the user looks before the next import.
  ctx.run.Repaired = true;
  ctx.files.batchLog().WriteLine("The tables file " + path +
                                 " was damaged and has been repaired: " + report +
                                 ". Messages may be missing: look at them in TALVO.");
}

}  // namespace talvo::base
