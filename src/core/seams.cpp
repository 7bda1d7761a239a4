// Stand-ins for the functions the main menu reaches in parts still to come. Each is one
// body, replaced whole when its part arrives; the interactive ones tell the user the
// function is not there yet, the others leave everything as it is.
#include "core/seams.h"

#include <cstdio>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "base/maintenance.h"
#include "base/open_base.h"
#include "core/program.h"
#include "core/text_services.h"
#include "core/toolkit.h"
#include "import/import_flow.h"
#include "import/unpack.h"
#include "packets/rotation.h"
#include "platform/dosfiles.h"

namespace talvo::core {

namespace {

// Says that a function is missing: in a message box that waits for a key, or, in batch
// mode, as a line of the batch log, since nobody is there to read a box.
void NotAvailable(Program& program, std::string_view what) {
  if (program.run.BatchMode) {
    program.files.batchLog().WriteLine(std::string(what) + " is not available yet.");
    return;
  }
  Ui& ui = program.ui;
  ui.dialog.MessageText = "~" + std::string(what) + " is not available yet.~";
  MessageBox(ui, ui.palette.AccentFore, 4, 0, 15, 12, 0);
  (void)WaitKey(ui);
  platform::Screen& screen = ui.screen();
  screen.SetWindow(1, platform::Screen::kRows);
  screen.SetColor(15, ui.palette.TitleBack);
  screen.ClearRows(2, 24);
  screen.ShowCursor(false);
}

// The file's date and time as the file lists show it, 19 characters: "05-Mar-2024  9:05am".
std::string FileDateText(const Program& program, const std::string& path) {
  const auto time = platform::FileDateTime(path);
  if (!time) return {};
  const int hour12 = time->hour % 12 == 0 ? 12 : time->hour % 12;
  char text[32];
  std::snprintf(text, sizeof text, "%02d-%s-%04d %2d:%02d%s", time->day,
                MonthName(program.files.strings(), time->month).c_str(), time->year, hour12,
                time->minute, time->hour < 12 ? "am" : "pm");
  return text;
}

// One line of a file list: the name in 13 columns, the date, the size in 8 columns.
std::string ListingLine(const Program& program, const std::string& dir, const std::string& name) {
  std::string line = name.substr(0, 13);
  line.resize(13, ' ');
  line += FileDateText(program, dir + name);
  std::error_code error;
  const auto size = std::filesystem::file_size(dir + name, error);
  char sizeText[16];
  std::snprintf(sizeText, sizeof sizeText, "%8s",
                (" " + std::to_string(error ? 0 : size)).c_str());
  return line + sizeText;
}

}  // namespace

void OpenMessageBase(Program& program) {
  // A table-store error met anywhere else in the program comes to the base through the
  // error report: damage is repaired and the base reopened, and "all files closed"
  // includes the base's tables.
  program.files.hooks.repairBase = [&program] {
    base::BaseContext ctx = BaseContextOf(program);
    base::RepairAndReopenBase(ctx);
  };
  program.files.hooks.closeAllFiles = [&program] { program.messageBase.Close(); };
  base::BaseContext ctx = BaseContextOf(program);
  base::OpenBase(ctx);
}

void StartupImport(Program& program, int kind) { import::UnpackPackets(program, kind); }

void RotateSentPackets(Program&) {}

void RotateDownloadPackets(Program& program) {
  packets::RotateDownloadPackets(
      program, [](Program& p) { (void)import::ImportUnpackedPacket(p); });
}

// Without a message base there are no conferences.
int LoadConferenceList(Program&) { return 0; }

void ImportFlow(Program& program, const std::string& lastImportedPacket) {
  (void)import::ImportFlow(program, lastImportedPacket);
}

void ReadBase(Program& program) { NotAvailable(program, "Reading the message base"); }

void ReadPacket(Program& program, const std::string&) {
  NotAvailable(program, "Reading a QWK packet");
}

void ComposeNewMessage(Program& program) { NotAvailable(program, "Writing a new message"); }

void ExportReplies(Program& program) { NotAvailable(program, "Making a reply packet"); }

void ShowPacketFile(Program& program, const std::string&, const std::string&) {
  NotAvailable(program, "Showing the files of a packet");
}

void NewFilesList(Program& program, const std::string&, const std::string&) {
  NotAvailable(program, "The new files scan");
}

void ExtractPointerFiles(Program& program, const std::string&) {
  NotAvailable(program, "Getting pointer files");
}

void BaseMaintenance(Program& program) {
  const auto today = base::TodayDayNumber();
  if (!today) {
    // A system date outside the years the base can record: ageing by it would expire
    // everything, or nothing, wrongly.
    program.messageBase.Close();
    return;
  }
  base::BaseContext ctx = BaseContextOf(program);
  (void)base::DailyMaintenance(ctx, *today);
}

std::string PickConfigFile(Program& program) {
  // The configuration files of the current directory (the home directory), sorted, in
  // the listing form of the file lists, with a blank entry at the end.
  std::vector<std::string> names = platform::ListFiles("*.CFG");
  if (names.empty()) return {};
  SortStrings(names, 0, static_cast<int>(names.size()) - 1);
  std::vector<std::string> entries;
  for (const std::string& name : names) entries.push_back(ListingLine(program, "", name));
  entries.emplace_back(" ");
  int width = 44;
  const std::string choice =
      PickList(program.ui, "  Files          Date      Time     Size",
               static_cast<int>(entries.size()), entries, width, 0, 0,
               program.settings.ConfigFileName);
  const auto first = choice.find_first_not_of(' ');
  if (first == std::string::npos) return {};
  const auto end = choice.find(' ', first);
  return choice.substr(first, end == std::string::npos ? std::string::npos : end - first);
}

}  // namespace talvo::core
