// Start-up and the main loop: home directory, temporary files, command line and start-up
// hook, then configuration, strings file, message base and packet housekeeping before
// the main menu (or, in batch mode, straight to the exit sequence).
#include "app/program.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string_view>
#include <system_error>

#include "app/main_menu.h"
#include "config/config_file.h"
#include "config/config_form.h"
#include "config/help.h"
#include "config/shell.h"
#include "core/text.h"
#include "core/toolkit.h"
#include "import/unpack.h"
#include "platform/command_interpreter.h"
#include "platform/cp437.h"
#include "platform/dosfiles.h"
#include "platform/headless.h"
#include "platform/process.h"

namespace talvo::app {

using namespace core;  // the toolkit, strings and run state the top layer is built on

namespace fs = std::filesystem;

namespace {

// A line of the last box as its row shows it: without the centring blanks, and without
// the answer digit of a question.
std::string_view LineShown(std::string_view line) {
  std::string_view part = TrimView(line, Blanks::SpacesOnly);
  if (!part.empty() && part.back() >= '1' && part.back() <= '9') {
    part.remove_suffix(1);
    part = TrimView(part, Blanks::SpacesOnly);
  }
  return part;
}

bool ScreenShows(const platform::Screen& screen, std::string_view text) {
  for (int row = 1; row <= platform::Screen::kRows; ++row) {
    if (screen.RowBytes(row).find(text) != std::string::npos) return true;
  }
  return false;
}

}  // namespace

Program::Program(const ProgramSetup& setup)
    : console(setup.console),
      wallClock(setup.wallClock != nullptr ? *setup.wallClock : systemWallClock_),
      files(setup.console.screen()),
      ui{setup.console,     setup.tunes,   files.strings(),
         Palette::Colour(), DialogState{}, HelpHandler{}},
      services(DefaultServices()),
      stackBase(setup.stackBase),
      homeDirOverride(setup.homeDir),
      lockWait(setup.lockWait) {
  ui.help = [this](int topic, std::string_view context) {
    if (services.showHelp) services.showHelp(*this, topic, context);
  };
  // Without a terminal a key wait answers Esc at once; what it was asked goes to the
  // batch log so that an unattended run leaves a trace of every question it skipped.
  if (auto* headless = dynamic_cast<platform::HeadlessConsole*>(&setup.console)) {
    headless->SetUnansweredHandler([this] { LogUnansweredQuestion(); });
  }
  AttachPrinting(*this);
  AttachReplies(*this);
}

void Program::LogUnansweredQuestion() {
  ++unansweredKeyWaits;
  // A report already in the log is not a question of its own.
  if (ui.dialog.LastBoxLogged) return;
  // The last box counts only while it is still on the screen: a wait in a screen drawn
  // over it asks something else. A box that stays while its screen waits again is
  // logged once.
  std::string_view firstLine;
  for (const std::string& line : ui.dialog.MenuLines) {
    firstLine = LineShown(line);
    if (!firstLine.empty()) break;
  }
  const std::string text = LogLineOfBox(ui.dialog.LastBoxText);
  if (firstLine.empty() || !ScreenShows(ui.screen(), firstLine)) {
    lastLoggedQuestion_.clear();
    return;
  }
  if (text == lastLoggedQuestion_) return;
  files.batchLog().WriteLine(text);
  lastLoggedQuestion_ = text;
}

namespace {

// The help files ship with the program; a home directory chosen with TALVO_HOME may not
// hold them.
std::string HelpDirectory(const std::string& homeDir) {
  auto holdsHelp = [](const std::string& dir) {
    return platform::FileExists(dir + std::string(config::kHelpDataName)) &&
           platform::FileExists(dir + std::string(config::kHelpIndexName));
  };
  if (holdsHelp(homeDir)) return homeDir;
  const std::string shipped = platform::ShippedDirectory();
  return !shipped.empty() && holdsHelp(shipped) ? shipped : homeDir;
}

}  // namespace

Services DefaultServices() {
  Services services;
  services.configurationScreen = [](Program& program) {
    config::FormContext context{
        program.run.HomeDir, program.settings, program.settings.ConfigFileName, {}, {}};
    // Saving writes a whole file again, which mends one that could not be read.
    if (config::ConfigurationScreen(program.ui, context)) program.configUnreadable = false;
  };
  services.goodbyeBox = [](Program& program) {
    config::GoodbyeBox(program.ui, program.messageBase.names.first);
  };
  services.showHelp = [](Program& program, int topic, std::string_view context) {
    std::string path(context);
    config::ShowHelp(program.ui, HelpDirectory(program.run.HomeDir), topic, path);
  };
  services.runShell = [](Program& program, std::string_view label, std::string_view command,
                         int mode) {
    const config::Settings& settings = program.settings;
    config::ShellContext context{program.run.HomeDir, settings.Options, settings.WorkDir,
                                 settings.TextDir, settings.BaseDir};
    std::string text(command);
    // What the programs of a batch run say on their error output (an archive's own reason
    // for failing, a member refused and why) belongs in the batch log beside the line that
    // reports the failure; a cron job that only reads the log misses nothing.
    std::FILE* errors = program.run.BatchMode && !text.empty() ? std::tmpfile() : nullptr;
    if (errors != nullptr) context.errFd = fileno(errors);
    (void)config::RunShell(program.ui, context, label, text, mode);
    if (errors != nullptr) {
      std::rewind(errors);
      char line[1024];
      while (std::fgets(line, sizeof line, errors) != nullptr) {
        std::string said = line;
        while (!said.empty() && (said.back() == '\n' || said.back() == '\r')) said.pop_back();
        said = Trim(said);
        // The programs write UTF-8; the log takes the program's own character set.
        if (!said.empty()) program.files.batchLog().WriteLine(platform::FileTextToCp437(said));
      }
      std::fclose(errors);
    }
  };
  return services;
}

base::BaseContext BaseContextOf(Program& program) {
  base::BaseContext ctx{program.ui,          program.files,     program.run, program.settings,
                        program.messageBase, program.wallClock, {},          {}};
  ctx.runShell = [&program](std::string_view label, std::string_view command, int mode) {
    if (program.services.runShell) program.services.runShell(program, label, command, mode);
  };
  ctx.reloadConferenceList = [&program] { program.seams.loadConferenceList(program); };
  return ctx;
}

import::ImportContext ImportContextOf(Program& program){
    return import::ImportContext{BaseContextOf(program), program.conferences};
}  // namespace talvo::app

reading::ReadingContext ReadingContextOf(Program& program) {
  return reading::ReadingContext{ImportContextOf(program), program.reading, program.readingHooks};
}

bool Program::ConfigFileExists() const {
  return !configUnreadable && config::ConfigFileUsable(settings, run.HomeDir);
}

std::string FindHomeDirectory() {
  std::error_code error;
  if (const char* home = std::getenv("TALVO_HOME"); home != nullptr && *home != '\0') {
    const fs::path absolute = fs::absolute(home, error);
    if (!error) return WithTrailingSlash(absolute.lexically_normal().string());
  }
  // A program run from its build directory keeps its files there; an installed one keeps
  // the user's files in ~/.talvo.
  if (platform::RunsInPlace()) return platform::ProgramDirectory();
  if (const char* home = std::getenv("HOME"); home != nullptr && *home != '\0') {
    const fs::path dir = fs::path(home) / ".talvo";
    fs::create_directories(dir, error);
    if (fs::is_directory(dir, error)) return WithTrailingSlash(dir.lexically_normal().string());
  }
  return config::CurrentDirectory();
}

void PrepareShellEnvironment(bool batchRun) {
  // The "TALVO_Shell" line of the prompt is added by the shell call itself, to PROMPT and
  // PS1 of the child's environment; marking PROMPT here as well would show it twice.
  (void)unsetenv("CMDLINE");
  const std::string batch(platform::kBatchRunVariable);
  if (batchRun) {
    (void)setenv(batch.c_str(), "1", 1);
  } else {
    (void)unsetenv(batch.c_str());
  }
}

int ExitCodeOf(const RunState& run) {
  if (!run.BatchMode) return kExitOk;
  if (run.ConfigFailed || run.BaseFailed) return kExitBaseFailed;
  if (run.BatchFailed) return kExitImportFailed;
  if (run.ImportFailed) return kExitImportFailed;
  if (run.Repaired) return kExitRepaired;
  return kExitOk;
}

std::string BuildCommandLine(int argc, const char* const* argv) {
  std::string line = " ";
  for (int i = 1; i < argc; ++i) {
    if (i > 1) line += ' ';
    line += argv[i];
  }
  std::replace(line.begin(), line.end(), '\t', ' ');
  return Upper(line);
}

void DeleteTemporaryFiles(const std::string& homeDir) {
  if (platform::ListFiles(homeDir + "*.tmp").empty()) return;
  (void)platform::DeleteFiles(homeDir + "*.TMP");
}

void OpenStringsFile(Program& program) {
  const std::string& home = program.run.HomeDir;
  (void)program.files.OpenStringsFile(program.run.CommandLine, home);
}

void RunHookScript(Program& program, std::string_view name) {
  const auto path = platform::FindFileNoCase(program.run.HomeDir + std::string(name));
  if (!path || !program.services.runShell) return;
  std::string command = platform::QuoteForCommandLine(*path);
  command.erase(command.find_last_not_of(' ') + 1);
  if (command.size() > 128) command.resize(128);
  program.services.runShell(program, "", command, 0);
}

std::optional<PacketContents> ReadPacketContents(const std::string& path) {
  std::ifstream file(path, std::ios::binary);
  if (!file) return std::nullopt;
  char head[4] = {};
  file.read(head, sizeof head);
  const std::streamsize headBytes = file.gcount();
  PacketContents contents;
  if (headBytes < 2 || head[0] != 'P' || head[1] != 'K') return contents;

  // Every file name in the archive's central directory follows a byte 0; the directory
  // sits at the end, so the last 32000 bytes (the very last one left out) are enough.
  file.clear();
  file.seekg(0, std::ios::end);
  const std::streamoff size = file.tellg();
  if (size <= 1) return contents;
  constexpr std::streamoff kTail = 32000;
  const std::streamoff start = size > kTail + 1 ? size - kTail - 1 : 0;
  const std::streamoff length = size - 1 - start;
  std::string tail(static_cast<std::size_t>(length), '\0');
  file.seekg(start);
  file.read(tail.data(), length);
  tail.resize(static_cast<std::size_t>(file.gcount()));

  auto names = [&tail](std::string_view name) {
    std::string marker(1, '\0');
    marker += name;
    return tail.find(marker) != std::string::npos;
  };
  contents.news = names("BBSNEWS");
  contents.services = names("SERVICES.DAT");
  contents.newFiles = names("NEWFILES.DAT");
  contents.bulletins = names("BLT");
  return contents;
}

void ScanPacketContents(Program& program) {
  RunState& run = program.run;
  const config::Settings& settings = program.settings;
  std::string packet = run.CurrentPacket;
  if (IsBlank(packet, Blanks::SpacesOnly)) {
    const auto found = platform::ListFiles(settings.PacketDir + settings.BoardName + ".QW*");
    if (found.empty()) return;
    packet = found.front();
  }
  const std::string spelled = settings.PacketDir + packet;
  const auto contents = ReadPacketContents(platform::FindFileNoCase(spelled).value_or(spelled));
  if (!contents) return;
  run.PacketHasNews = contents->news;
  run.PacketHasServices = contents->services;
  run.PacketHasNewFiles = contents->newFiles;
  run.PacketHasBulletins = contents->bulletins;
}

namespace {

// A fresh start of the main loop: the packet viewers forget their last packets and the
// configuration is loaded again. The error of a configuration that is missing (batch
// runs) or cannot be read is returned; the settings must then not be used on any file.
Status RestartLoop(Program& program) {
  RunState& run = program.run;
  run.EndRequested = false;
  for (std::string* last :
       {&run.LastImportedPacket, &run.LastReadPacket, &run.LastNewsPacket, &run.LastNewFilesPacket,
        &run.LastFileListPacket, &run.LastBulletinPacket, &run.LastServicesPacket}) {
    last->clear();
  }
  config::LoadHooks hooks;
  hooks.openStringsFile = [&program] { OpenStringsFile(program); };
  hooks.configurationScreen = [&program] {
    if (program.services.configurationScreen) program.services.configurationScreen(program);
  };
  hooks.reportDamage = [&program](const std::string& problem) {
    // The path comes first and may be long: the box shows it on a line of its own.
    std::string text = problem;
    if (const auto colon = text.find(": "); colon != std::string::npos) {
      text.replace(colon, 2, ":~");
    }
    ShowMessage(program.ui, BoxStyle::Error,
                "~" + text +
                    "~~The form shows what could be read, defaults for the rest.~Check it and "
                    "save it with Enter to mend the file.~",
                KeyWait::Yes);
  };
  const Status loaded = config::LoadConfiguration(
      program.ui, program.settings, run.HomeDir, run.CommandLine,
      run.ConfigRequested ? config::FormRequest::Yes : config::FormRequest::No, hooks);
  run.ConfigRequested = false;
  run.BatchMode = run.HasOption("/X");
  program.configUnreadable = !loaded.ok();
  return loaded;
}

// A batch run that cannot start its work says why in the batch log and on the error
// output, where the scheduler that started it looks.
void ReportBatchStop(Program& program, const std::string& line) {
  std::fprintf(stderr, "talvo: %s\n", line.c_str());
  program.files.batchLog().WriteLine(line);
}

// The directory as the lock compares it: absolute, without "." and "..", and through
// symbolic links where it exists, so that two spellings of one directory take one lock.
std::string LockDirectory(const std::string& dir) {
  std::error_code error;
  fs::path path = fs::weakly_canonical(fs::absolute(dir, error), error);
  if (error) path = fs::path(dir).lexically_normal();
  return WithTrailingSlash(path.string());
}

// Tells the user that another run holds the files and this one stops: a line of the batch
// log in batch mode, a box that waits for a key otherwise, and the same line on the error
// output, which is where a scheduler that started the run looks.
void ReportLockRefused(Program& program, const std::string& dir, std::optional<long> holder) {
  const std::string who = holder ? "Another run of TALVO (process " + std::to_string(*holder) + ")"
                                 : "Another run of TALVO";
  const std::string line = who + " is working in " + dir + ": this run stops.";
  std::fprintf(stderr, "talvo: %s\n", line.c_str());
  if (program.run.BatchMode) {
    program.files.batchLog().WriteLine(line);
    return;
  }
  ShowMessage(program.ui, BoxStyle::Error,
              "~" + who + " is working in~" + dir + "~This run stops.~", KeyWait::Yes);
}

// "/I:*" finds the packets by the board's name, which a configuration learns from its
// first import.
void ReportNoBoardForAllPackets(Program& program) {
  const std::string line =
      "No board is known yet, so /I:* finds no packet: name the packet (/I:NAME) or import "
      "it once with i.";
  if (program.run.BatchMode) {
    ReportBatchStop(program, line);
  } else {
    ShowMessage(program.ui, BoxStyle::Error,
                "~No board is known yet, so /I:* finds no packet.~"
                "Name the packet (/I:NAME) or import it once with i.~",
                KeyWait::Yes);
  }
}

// Takes the lock of dir into slot unless slot already holds it. False, after telling the
// user, when another run keeps it past the wait.
bool TakeLock(Program& program, const std::string& dir, std::optional<platform::FileLock>& slot) {
  // An empty directory would name the current directory, whose lock may be the one this
  // run already holds; a configuration never gives one, so this is a fault of the program.
  if (IsBlank(dir, Blanks::SpacesOnly)) {
    program.run.BaseFailed = true;
    const std::string line = "No directory is set for the message base: this run stops.";
    std::fprintf(stderr, "talvo: %s\n", line.c_str());
    program.files.batchLog().WriteLine(line);
    return false;
  }
  const std::string lockPath = LockDirectory(dir) + std::string(kLockFileName);
  if (slot && slot->path() == lockPath) return true;
  // A base in the home directory is covered by the home's lock; a second lock on the same
  // file from this process would wait for the first.
  if (&slot != &program.homeLock && program.homeLock && program.homeLock->path() == lockPath) {
    slot.reset();
    return true;
  }
  slot.reset();
  // The base directory is made when the base is first opened; the lock comes before it.
  std::error_code ignored;
  fs::create_directories(dir, ignored);
  auto lock = platform::FileLock::Acquire(lockPath, program.lockWait);
  // A directory the lock file cannot be made in is one no other run can write to either,
  // and a run that only reads there may go on; what fails to be written is told then.
  if (!lock && lock.error().kind == ErrorKind::File) return true;
  if (!lock) {
    program.run.BaseFailed = true;  // another run has the files: nothing was done here
    ReportLockRefused(program, LockDirectory(dir), platform::FileLock::HolderId(lockPath));
    return false;
  }
  slot.emplace(std::move(*lock));
  return true;
}

// Opens the base, runs the start-up import and the packet housekeeping. False when the
// base asked the program to end.
bool OpenBaseAndPackets(Program& program) {
  RunState& run = program.run;
  Seams& seams = program.seams;
  if (!program.ConfigFileExists()) return true;
  run.ConfigFileSeen = true;
  // The tables may live away from the home, where another home's run may use them too.
  if (!TakeLock(program, program.settings.BaseDir, program.baseLock)) return false;
  seams.openMessageBase(program);
  if (run.EndRequested) return false;
  // A base that could not be opened takes no packets: each import would only report the
  // same failure again, and the packets stay as they are for a run that can import them.
  if (!run.BaseFailed) {
    // A packet named on the command line is imported even before a board is known, as
    // "i" would import it: the packet's board becomes the configuration's. "/I:*" names
    // the packets by the board, so it cannot work without one.
    const bool noBoard = IsBlank(program.settings.BoardPrefix, Blanks::SpacesOnly);
    // A packet whose import a stopped run left unfinished is imported before anything
    // else, and before the rotation could file it as history.
    if (!noBoard) {
      import::ImportContext context = ImportContextOf(program);
      import::ResumeUnfinishedImport(context, import::DefaultStartupHooks());
      if (run.EndRequested) return false;
    }
    if (run.ImportRequested) {
      if (noBoard && run.HasOption("/I:*")) {
        run.BatchFailed = true;
        ReportNoBoardForAllPackets(program);
      } else {
        seams.startupImport(program, 1);
      }
      run.ImportRequested = false;
      if (run.EndRequested) return false;
    }
    if (run.QuickImportRequested && !IsBlank(program.settings.BoardPrefix, Blanks::SpacesOnly)) {
      seams.startupImport(program, 2);
      run.QuickImportRequested = false;
      if (run.EndRequested) return false;
    }
    if (!IsBlank(program.settings.BoardPrefix, Blanks::SpacesOnly)) {
      seams.rotateSentPackets(program);
      seams.rotateDownloadPackets(program);
    }
  }
  if (!run.BatchMode) ScanPacketContents(program);
  return true;
}

int MainLoop(Program& program) {
  RunState& run = program.run;
  bool restart = true;
  for (;;) {
    if (restart) {
      const Status loaded = RestartLoop(program);
      if (!loaded.ok() && run.BatchMode) {
        run.ConfigFailed = true;
        ReportBatchStop(program, loaded.error().message);
        return FinishExit(program);
      }
    }
    OpenStringsFile(program);
    if (!OpenBaseAndPackets(program)) return FinishExit(program);
    if (run.BatchMode) return ExitProgram(program).value_or(0);
    if (program.ConfigFileExists()) {
      program.seams.loadConferenceList(program);
    } else {
      program.conferences.Clear();
    }

    const MenuOutcome outcome = MainMenu(program, BuildMenuTexts(program));
    switch (outcome.next) {
      case MenuExit::Restart:
        restart = true;
        break;
      case MenuExit::ReopenBase:
        restart = false;
        break;
      case MenuExit::Finished:
        return outcome.exitCode;
    }
  }
}

}  // namespace

int ProgramMain(Program& program, int argc, const char* const* argv) {
  RunState& run = program.run;
  program.files.Close();
  run.EndRequested = false;
  run.BaseUsed = false;
  run.BatchFailed = false;
  run.FailedPackets.clear();
  run.BaseFailed = false;
  run.ConfigFailed = false;
  run.ImportFailed = false;
  run.Repaired = false;
  run.ProgramVersion = std::string(kProgramVersion);

  std::error_code error;
  run.StartDir = fs::current_path(error).string();

  run.HomeDir = program.homeDirOverride.empty() ? FindHomeDirectory()
                                                : WithTrailingSlash(program.homeDirOverride);

  run.HomeDriveDir = run.StartDir;
  fs::current_path(run.HomeDir, error);

  run.CommandLine = BuildCommandLine(argc, argv);
  // Nothing in the home is touched before its lock is held: not even the temporary files,
  // which may be those of a run still going on.
  run.BatchMode = run.HasOption("/X");
  PrepareShellEnvironment(run.BatchMode);
  // The batch log and the strings file are only read or appended to: a run that finds the
  // lock held may still say so there.
  OpenStringsFile(program);
  // Every text the program shows comes from the strings file: without it each box, label
  // and menu would be blank, and nobody could tell why.
  if (const Status strings = program.files.strings().Open(); !strings.ok()) {
    std::fprintf(stderr,
                 "talvo: %s. TALVO takes all its texts from it: reinstall TALVO or "
                 "copy the file into %s.\n",
                 strings.error().message.c_str(), run.HomeDir.c_str());
    program.files.Close();
    if (!run.StartDir.empty()) fs::current_path(run.StartDir, error);
    return kExitBaseFailed;
  }
  if (!TakeLock(program, run.HomeDir, program.homeLock)) {
    program.files.Close();
    if (!run.StartDir.empty()) fs::current_path(run.StartDir, error);
    return 1;
  }
  DeleteTemporaryFiles(run.HomeDir);
  run.ConfigRequested = run.HasOption("/CONFIG");
  run.ImportRequested = run.HasOption("/I:");
  run.QuickImportRequested = run.HasOption("/Q:");

  if (run.HasOption("?")) {
    OpenStringsFile(program);
    program.ui.help(1, "");
  }
  RunHookScript(program, "PREKZV.BAT");

  return MainLoop(program);
}

}  // namespace talvo::app
