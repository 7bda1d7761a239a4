// The exit sequence: replies out, the work directory emptied on request, the question
// before leaving, base maintenance, the parting box, the closing hook script and the
// return to the directory the program was started in.
#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <system_error>
#include <vector>

#include "app/program.h"
#include "core/text.h"
#include "core/text_services.h"
#include "core/toolkit.h"
#include "platform/dosfiles.h"
#include "platform/keys.h"
#include "platform/memory.h"

namespace talvo::app {

using namespace core;  // the toolkit, strings and run state the top layer is built on

namespace fs = std::filesystem;

namespace {

void ClearMenuArea(Ui& ui) {
  ui.screen().SetColor(15, ui.palette.TitleBack);
  ui.screen().ClearRows(4, 22);
}

bool WorkDirHoldsFiles(const config::Settings& settings) {
  return !settings.WorkDir.empty() && !platform::ListFiles(settings.WorkDir + "*.*").empty();
}

// The text centred on an 80-column line: 39 − length / 2 blanks before it (halves
// rounded to even), blanks after it up to column 80.
std::string CentredLine(const std::string& text) {
  const int lead = 39 - static_cast<int>(std::nearbyint(static_cast<double>(text.size()) / 2.0));
  std::string line(static_cast<std::size_t>(std::max(lead, 0)), ' ');
  line += text;
  if (line.size() < 80) line.resize(80, ' ');
  return line;
}

}  // namespace

void ClearScratch(Program& program) {
  Ui& ui = program.ui;
  platform::Screen& screen = ui.screen();
  // Of the questions this one alone stands on a larger box, in the box colour.
  BoxColours colours = ColoursOf(ui.palette, BoxStyle::Question);
  colours.outer = ui.palette.BoxBack;
  // A batch run was given /CLR on its command line: that is the user's answer, and
  // nobody would be there to give another.
  const std::string answer =
      program.run.BatchMode ? "Y" : Ask(ui, colours, program.GetString(26), Echo::Yes);
  screen.SetColor(15, ui.palette.MonoDisplay ? 7 : ui.palette.TitleBack);
  screen.ShowCursor(false);

  const config::Settings& settings = program.settings;
  if (answer == "Y" && WorkDirHoldsFiles(settings) && program.WorkDirectorySafeToEmpty()) {
    // Only the regular files go; anything below the directory stays, and so does the
    // directory itself when something is left in it. Failures change nothing that matters.
    (void)platform::DeleteFiles(settings.WorkDir + "*.*");
    std::string dir = settings.WorkDir;
    while (dir.size() > 1 && dir.back() == '/') dir.pop_back();
    std::error_code error;
    fs::remove(dir, error);
  }
  screen.ClearWindow();
}

std::optional<int> ExitProgram(Program& program, ExitConfirmation confirmation) {
  RunState& run = program.run;
  Ui& ui = program.ui;
  platform::Screen& screen = ui.screen();
  const config::Settings& settings = program.settings;

  if (!run.HasOption("/NOEXPORT") && (run.HasOption("/EXPORT") || !run.BatchMode) &&
      !IsBlank(settings.BoardPrefix, Blanks::SpacesOnly)) {
    // The export at exit says what it sent, but not that there was nothing to send.
    run.Exiting = true;
    program.seams.exportReplies(program);
    run.Exiting = false;
    ClearMenuArea(ui);
  }

  if (!run.HasOption("/NOCLR") && (run.HasOption("/CLR") || !run.BatchMode) &&
      program.ConfigFileExists() && WorkDirHoldsFiles(settings)) {
    ClearScratch(program);
    if (!run.BatchMode) ClearMenuArea(ui);
  }

  if (run.BatchMode) return FinishExit(program);

  if (confirmation == ExitConfirmation::Yes) {
    const int unansweredBefore = program.unansweredKeyWaits;
    const std::string answer =
        Ask(ui, BoxStyle::Question, "   " + program.GetString(46), Echo::Yes);
    screen.SetWindow(1, platform::Screen::kRows);
    screen.ShowCursor(false);
    screen.SetColor(screen.Fore(), ui.palette.TitleBack);
    // Without a keyboard nobody can answer, and staying would only ask again for ever.
    const bool unanswered = program.unansweredKeyWaits != unansweredBefore;
    const bool leave = answer == "Y" || answer == platform::key::Enter || answer == " ";
    if (!leave && !unanswered) {
      ClearMenuArea(ui);
      return std::nullopt;
    }
  }

  if (run.BaseUsed) {
    program.seams.baseMaintenance(program);
    screen.SetWindow(1, platform::Screen::kRows);
    screen.SetColor(15, ui.palette.TitleBack);
    screen.ClearWindow();
  }

  if (program.services.goodbyeBox) {
    program.services.goodbyeBox(program);
    // The parting box stays on the user's screen after the program's own screen is gone.
    // The corners beside its shadow still hold pieces of the menus: they are blanked, so
    // that only the box and its shadow stay.
    const platform::Console::Area box = ui.dialog.LastBox;
    const auto painted = [&ui](int row, int col) {
      return std::any_of(ui.dialog.LastBoxParts.begin(), ui.dialog.LastBoxParts.end(),
                         [row, col](const platform::Console::Area& part) {
                           return row >= part.top && row <= part.bottom && col >= part.left &&
                                  col <= part.right;
                         });
    };
    if (!ui.dialog.LastBoxParts.empty()) {
      for (int row = std::max(box.top, 1); row <= std::min(box.bottom, platform::Screen::kRows);
           ++row) {
        for (int col = std::max(box.left, 1); col <= std::min(box.right, platform::Screen::kCols);
             ++col) {
          if (!painted(row, col)) screen.PutCell(row, col, platform::Cell{' ', 7, 0});
        }
      }
    }
    program.console.KeepAtExit(box);
  }

  if (ui.palette.MonoDisplay) screen.SetColor(7, 0);
  program.files.Close();
  screen.SetWindow(1, platform::Screen::kRows);
  return FinishExit(program);
}

int FinishExit(Program& program) {
  RunHookScript(program, "POSTKZV.BAT");

  Ui& ui = program.ui;
  platform::Screen& screen = ui.screen();
  if (TestOption(config::kShowFreeStack, program.settings.Options)) {
    screen.SetColor(15, ui.palette.BaseBack);
    const std::uint64_t freeStack = platform::FreeStack(program.stackBase);
    PrintClipped(screen, 23, 1, CentredLine("Free Stack: " + std::to_string(freeStack)));
    program.console.KeepAtExit({23, 23, 1, platform::Screen::kCols});
  }
  screen.Locate(24, 79);

  std::error_code error;
  if (!program.run.HomeDriveDir.empty()) fs::current_path(program.run.HomeDriveDir, error);
  if (!program.run.StartDir.empty()) fs::current_path(program.run.StartDir, error);
  return ExitCodeOf(program.run);
}

}  // namespace talvo::app
