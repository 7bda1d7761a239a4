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

constexpr int kLeaveWithRepliesEntry = 371;  // the question when replies wait on leaving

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
  screen.SetColor(15, ui.palette.MonoDisplay ? 7 : ui.palette.TitleBack);
  screen.ShowCursor(false);

  const config::Settings& settings = program.settings;
  if (WorkDirHoldsFiles(settings) && program.WorkDirectorySafeToEmpty()) {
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

namespace {

// What the one question on leaving decided.
enum class Leaving { Stay, Leave, PackAndLeave };

// Replies, votes or conference requests wait: one question says what each answer does.
// Y, Enter and Blank pack them and leave; N leaves them in the base for the next packet;
// any other key, Esc among them, stays. Nobody at the keyboard leaves without packing:
// the replies stay where they are, and nothing is sent twice or lost.
Leaving AskAboutWaitingReplies(Program& program) {
  Ui& ui = program.ui;
  platform::Screen& screen = ui.screen();
  const int unansweredBefore = program.unansweredKeyWaits;
  const std::string answer =
      Ask(ui, BoxStyle::Question, program.GetString(kLeaveWithRepliesEntry), Echo::Yes);
  screen.SetWindow(1, platform::Screen::kRows);
  screen.ShowCursor(false);
  screen.SetColor(screen.Fore(), ui.palette.TitleBack);
  if (program.unansweredKeyWaits != unansweredBefore) return Leaving::Leave;
  if (answer == "Y" || answer == platform::key::Enter || answer == " ") {
    return Leaving::PackAndLeave;
  }
  return answer == "N" ? Leaving::Leave : Leaving::Stay;
}

}  // namespace

std::optional<int> ExitProgram(Program& program) {
  RunState& run = program.run;
  Ui& ui = program.ui;
  platform::Screen& screen = ui.screen();
  const config::Settings& settings = program.settings;
  const bool boardKnown = !IsBlank(settings.BoardPrefix, Blanks::SpacesOnly);

  if (run.BatchMode) {
    // A batch run does what its command line says and asks nothing.
    if (!run.HasOption("/NOEXPORT") && run.HasOption("/EXPORT") && boardKnown) {
      run.Exiting = true;
      program.seams.exportReplies(program);
      run.Exiting = false;
    }
    if (!run.HasOption("/NOCLR") && run.HasOption("/CLR") && program.ConfigFileExists() &&
        WorkDirHoldsFiles(settings)) {
      ClearScratch(program);
    }
    return FinishExit(program);
  }

  // Leaving asks one question when something waits for the upload packet, and none
  // otherwise.
  if (!run.HasOption("/NOEXPORT") && boardKnown && program.seams.repliesWaiting(program)) {
    const Leaving leaving = AskAboutWaitingReplies(program);
    if (leaving == Leaving::Stay) {
      ClearMenuArea(ui);
      return std::nullopt;
    }
    if (leaving == Leaving::PackAndLeave) {
      run.Exiting = true;
      program.seams.exportRepliesOnLeaving(program);
      run.Exiting = false;
      ClearMenuArea(ui);
    }
  }

  // The work directory is emptied only when the command line asks for it (/CLR): its
  // files came from a packet that is still in the packet directory, and keeping them
  // costs nothing but room.
  if (!run.HasOption("/NOCLR") && run.HasOption("/CLR") && program.ConfigFileExists() &&
      WorkDirHoldsFiles(settings)) {
    ClearScratch(program);
    ClearMenuArea(ui);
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
