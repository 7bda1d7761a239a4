// The program as a whole: the context every screen is handed (console, palette, strings
// file, run state, settings) and the entry that runs start-up, the main loop and the exit
// sequence. Nothing here is global; main() builds one Program and passes it down.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "app/seams.h"
#include "base/message_base.h"
#include "config/settings.h"
#include "core/run_state.h"
#include "core/strings_file.h"
#include "core/ui.h"
#include "core/wall_clock.h"
#include "import/conferences.h"
#include "import/import_context.h"
#include "platform/console.h"
#include "platform/file_lock.h"
#include "platform/memory.h"
#include "platform/music.h"
#include "printing/printing.h"
#include "reading/reading_context.h"

namespace talvo::app {

struct Program;

// The lock file each run holds in its home directory and beside its tables, so that a
// second run on the same files waits for the first and then stops instead of writing over
// its tables and packets.
inline constexpr std::string_view kLockFileName = "TALVO.LCK";
inline constexpr std::chrono::milliseconds kDefaultLockWait{3000};

// What the caller hands the program: the console and tune player it draws and sounds on,
// where the stack stood in main(), and, for tests, a home directory that replaces the
// one FindHomeDirectory would give.
struct ProgramSetup {
  platform::Console& console;
  platform::TunePlayer& tunes;
  platform::StackBase stackBase;
  std::string homeDir;  // empty: FindHomeDirectory decides
  // The calendar clock the program dates by; null: the system's (tests fix the date).
  const core::WallClock* wallClock = nullptr;
  // How long a run waits for another run on the same home or base to finish before it
  // stops; tests shorten it.
  std::chrono::milliseconds lockWait = kDefaultLockWait;
};

// The calls into the configuration form, help and the shell. They start as the real
// ones; tests put their own in.
struct Services {
  std::function<void(Program&)> configurationScreen;
  std::function<void(Program&)> goodbyeBox;
  std::function<void(Program&, int topic, std::string_view context)> showHelp;
  std::function<void(Program&, std::string_view label, std::string_view command, int mode)>
      runShell;
};

// The real configuration form, parting box, help viewer and shell.
Services DefaultServices();

struct Program {
  explicit Program(const ProgramSetup& setup);
  Program(const Program&) = delete;
  Program& operator=(const Program&) = delete;

 private:
  // The clock unless the setup brings one; made before wallClock refers to it.
  core::SystemWallClock systemWallClock_;

 public:
  platform::Console& console;
  // Today's date and the time of day.
  const core::WallClock& wallClock;
  core::CoreFiles files;  // strings file, screen channel, batch log
  core::Ui ui;
  core::RunState run;
  config::Settings settings;
  Seams seams;
  Services services;
  reading::ReadingState reading;
  reading::ReadingHooks readingHooks;
  printing::PrintingState printing;
  base::MessageBase messageBase;
  import::ConferenceList conferences;  // the conference list of the base, numbered from 1
  platform::StackBase stackBase;
  std::string homeDirOverride;
  std::chrono::milliseconds lockWait;
  // Held from before anything in the home or the base is touched until the run ends.
  std::optional<platform::FileLock> homeLock;
  std::optional<platform::FileLock> baseLock;

  // The configuration file of this run cannot be read whole: the settings are defaults
  // overlaid by what it gave, and the program treats the file as missing until the form
  // saves it again.
  bool configUnreadable = false;

  // Key waits that found no keyboard to answer them (runs without a terminal).
  int unansweredKeyWaits = 0;

  // True when HomeDir + the configuration file name is a usable configuration file.
  bool ConfigFileExists() const;
  // Whether the work directory may be emptied without asking (see the settings).
  bool WorkDirectorySafeToEmpty() const {
    return config::WorkDirectorySafeToEmpty(settings, run.HomeDir);
  }
  std::string GetString(int n) const { return files.strings().GetString(n); }

 private:
  void LogUnansweredQuestion();
  std::string lastLoggedQuestion_;
};

// The program's state as the operations on the message base take it: shell commands go
// through services.runShell, the conference list is reloaded through the seam.
base::BaseContext BaseContextOf(Program& program);
// The same with the program's conference list, as the import commands take it.
import::ImportContext ImportContextOf(Program& program);
// The same with the reading state and the program's reading hooks, as the reading
// screens take it.
reading::ReadingContext ReadingContextOf(Program& program);
// Points the reading hooks for printing and previewing at the program's printing.
void AttachPrinting(Program& program);
// Points the reading hooks for writing a message and replying at the composition.
void AttachReplies(Program& program);
// Writes a new message from the main menu, in the conference chosen last on the
// conference screen (0 when none was).
void WriteNewMessage(Program& program);

// The exit codes of the program. An interactive run always ends with kExitOk: the user
// saw every report. A batch run (/X) tells the script or cron job that started it what
// failed; when the base failed nothing was imported, so that code comes first. A run that
// finds no packet to import has nothing to fail at. The README and the help on starting
// TALVO list these codes; keep them stable.
inline constexpr int kExitOk = 0;
// Nothing was done: the configuration is missing or damaged, the strings file is missing,
// another run holds the files, or the base could not be opened or repaired.
inline constexpr int kExitBaseFailed = 1;
inline constexpr int kExitImportFailed = 2;  // a packet could not be unpacked or imported
// The program stopped on an error nothing caught (main() says which on standard error);
// in any run.
inline constexpr int kExitStopped = 3;
// The run did its work, but a damaged tables file was repaired on the way: the batch log
// says what was saved and where the damaged file is kept.
inline constexpr int kExitRepaired = 4;

// The exit code for what failed in the run (RunState::BaseFailed, ImportFailed).
int ExitCodeOf(const core::RunState& run);

// Runs the program with the given arguments (argv[0] is the program's name) and returns
// its exit code (ExitCodeOf). The current directory is the one it started in when it
// returns.
int ProgramMain(Program& program, int argc, const char* const* argv);

// The home directory: $TALVO_HOME when set, else the directory of the program file, else
// the current directory; always absolute and ending in "/".
std::string FindHomeDirectory();

// Drops CMDLINE from the environment child shells inherit, and sets
// platform::kBatchRunVariable there to "1" for a batch run (removes it for any other).
void PrepareShellEnvironment(bool batchRun);

// A blank, then the arguments after argv[0] joined by blanks, TABs as blanks, upper-cased.
std::string BuildCommandLine(int argc, const char* const* argv);

// Deletes the temporary files (*.TMP, without regard to case) a crashed run left in the
// home directory; only regular files, errors ignored.
void DeleteTemporaryFiles(const std::string& homeDir);

// Opens the strings file and, in batch mode, the batch log; a strings file missing from
// the home directory is taken from beside the program file.
void OpenStringsFile(Program& program);

// Looks into the current packet for its side files and sets the four PacketHas… flags.
void ScanPacketContents(Program& program);

// Which side files a packet archive names, from the bytes of a ZIP file's tail.
struct PacketContents {
  bool newFiles = false;
  bool bulletins = false;
  bool services = false;
  bool news = false;
};
// Nothing when the file cannot be read; all flags clear when it is no ZIP archive.
std::optional<PacketContents> ReadPacketContents(const std::string& path);

// Runs a hook script of the home directory (PREKZV.BAT, POSTKZV.BAT) when it exists.
void RunHookScript(Program& program, std::string_view name);

// The exit sequence. Interactively: one question when replies, votes or conference
// requests wait for the upload packet (pack and leave, leave them for later, or stay),
// none otherwise; the work directory emptied with /CLR; base maintenance, the parting box
// and FinishExit. In batch mode the export with /EXPORT and the clean-up with /CLR, then
// FinishExit. Returns the exit code, or nothing when the user chose to stay.
std::optional<int> ExitProgram(Program& program);
// Empties the work directory (its files, then the directory when nothing is left in it).
void ClearScratch(Program& program);
// The last steps: POSTKZV.BAT, the free-stack line, the cursor, the start directory.
// Returns the exit code (ExitCodeOf).
int FinishExit(Program& program);

}  // namespace talvo::app
