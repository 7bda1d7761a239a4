// Defaults, stored directory forms, the command-line switches of the settings, and the
// configuration load run at every (re)start.
#include "config/settings.h"

#include <cerrno>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <system_error>
#include <vector>

#include "config/config_file.h"
#include "core/text.h"
#include "core/ui.h"

namespace talvo::config {

namespace fs = std::filesystem;

namespace {

bool Has(std::string_view commandLine, std::string_view option) {
  return commandLine.find(option) != std::string_view::npos;
}

}  // namespace

Settings NewFileDefaults(const std::string& currentDir) {
  Settings s;
  s.ConfigFileName = std::string(kDefaultConfigFileName);
  s.BoardName = std::string(8, ' ');
  s.BoardPrefix = "";
  s.BaseDir = currentDir;
  s.TextDir = currentDir;
  s.PacketDir = currentDir;
  s.WorkDir = currentDir + "Scratch/";
  s.ReplyDir = currentDir;
  s.EditorCommand = "EDITOR.BAT";
  s.TaglinePattern = "*.TAG";
  s.ListCommand = "LIST";
  s.ArchiveCommand = "Pkzip -k";
  s.UnarchiveCommand = "Pkunzip -o";
  s.BaseName = "MAILFILE";
  s.DefaultSplitLines = 99;
  s.AgeDays = 30;
  s.PacketBackups = 0;
  s.CleanupCount = 0;
  s.DefaultExpiryDays = 14;
  s.MacroChar = '@';
  s.Options = kDefaultOptions;
  s.UsedOnly = true;
  s.DisplaySort = "Subject";
  return s;
}

std::string CurrentDirectory() {
  std::error_code ec;
  const std::string dir = std::filesystem::current_path(ec).string();
  if (ec || dir.empty()) return "/";
  return core::WithTrailingSlash(dir);
}

std::string NormalizeStoredPath(std::string_view stored) {
  std::string path = core::TrimRight(stored, core::Blanks::SpacesOnly);
  if (path.empty()) return {};
  while (path.size() > 1 && path.back() == '/') path.pop_back();
  if (path != "/") path += '/';
  return path;
}

std::string StoredPathForm(std::string_view path) {
  std::string stored(path);
  while (stored.size() > 1 && stored.back() == '/') stored.pop_back();
  return stored;
}

std::string ConfigFileNameFromCommandLine(std::string_view commandLine) {
  const auto at = commandLine.find("/F:");
  if (at == std::string_view::npos) return std::string(kDefaultConfigFileName);
  const auto start = at + 3;
  const auto stop = commandLine.find_first_of(" /", start);
  std::string name(commandLine.substr(start, stop == std::string_view::npos ? stop : stop - start));
  // "/F:" with nothing after it names no file; the default is the only sensible reading.
  if (name.empty()) return std::string(kDefaultConfigFileName);
  if (name.find('.') == std::string::npos) name += ".CFG";
  return name;
}

std::string DisplaySortFromCommandLine(std::string_view commandLine) {
  std::string sort = "Subject";
  if (Has(commandLine, "/DS:NUMBER")) sort = "Message Number";
  if (Has(commandLine, "/DS:FROM")) sort = "From";
  if (Has(commandLine, "/DS:TO")) sort = "To";
  return sort;
}

namespace {

// Reads the configuration file. A file that cannot be read whole leaves the settings at
// the defaults of a new file, overlaid by what it gave, rather than at whatever the last
// configuration held: nothing of another board's settings may be mixed into it.
Status ReadWhole(Settings& settings, const std::string& homeDir, std::string_view commandLine) {
  Settings read = settings;
  Status status = ReadConfigFile(read, homeDir, commandLine, CurrentDirectory());
  if (status.ok()) {
    settings = std::move(read);
    return status;
  }
  Settings fresh = NewFileDefaults(CurrentDirectory());
  fresh.ConfigFileName = settings.ConfigFileName;
  (void)ReadConfigFile(fresh, homeDir, commandLine, CurrentDirectory());
  settings = std::move(fresh);
  return status;
}

// Why a batch run finds no configuration, and what the user does about it.
Error MissingConfiguration(const Settings& settings, const std::string& homeDir,
                           std::string_view commandLine) {
  const std::string path = homeDir + settings.ConfigFileName;
  if (Has(commandLine, "/F:")) {
    return Error::File(ENOENT, "Configuration file " + path +
                                   " (named with /F:) not found: check the name, or run talvo "
                                   "/F:" +
                                   settings.ConfigFileName + " without /X to make it.");
  }
  return Error::File(
      ENOENT, "Configuration file " + path + " not found: run talvo once without /X to make one.");
}

}  // namespace

Status LoadConfiguration(core::Ui& ui, Settings& settings, const std::string& homeDir,
                         std::string_view commandLine, FormRequest request,
                         const LoadHooks& hooks) {
  platform::Screen& screen = ui.screen();
  const bool monoRequested = Has(commandLine, "/M");
  // Nobody is there to fill in a form during a batch run.
  const bool batch = Has(commandLine, "/X");
  ui.palette = monoRequested ? core::Palette::Monochrome() : core::Palette::Colour();
  screen.SetColor(15, ui.palette.TitleBack);
  ui.dialog.AbortFlag = 0;

  if (core::IsBlank(settings.ConfigFileName, core::Blanks::SpacesOnly)) {
    settings.ConfigFileName = ConfigFileNameFromCommandLine(commandLine);
  }

  if (hooks.openStringsFile) hooks.openStringsFile();

  Status status = Ok{};
  if (batch && !ConfigFileUsable(settings, homeDir)) {
    status = MissingConfiguration(settings, homeDir, commandLine);
  } else if (!batch && (!ConfigFileUsable(settings, homeDir) || request == FormRequest::Yes)) {
    if (hooks.configurationScreen) hooks.configurationScreen();
  }

  if (ConfigFileUsable(settings, homeDir)) {
    status = ReadWhole(settings, homeDir, commandLine);
    if (!status.ok() && !batch) {
      // The form reads the file as far as it goes and shows defaults for the rest; saving
      // it writes a whole file again.
      if (hooks.reportDamage) hooks.reportDamage(status.error().message);
      if (hooks.configurationScreen) hooks.configurationScreen();
      if (ConfigFileUsable(settings, homeDir)) status = ReadWhole(settings, homeDir, commandLine);
    }
    const bool mono = monoRequested || (settings.Options & OptionValue(kColourDisplay)) == 0;
    ui.palette = mono ? core::Palette::Monochrome() : core::Palette::Colour();
  }

  settings.DisplaySort = DisplaySortFromCommandLine(commandLine);

  screen.SetColor(15, ui.palette.TitleBack);
  screen.SetWindow(2, 24);
  screen.ClearWindow();
  screen.Locate(2, 2);
  screen.ShowCursor(false);
  return status;
}

namespace {

// A directory path in a form two spellings of one place compare equal in: absolute,
// without "." and "..", symbolic links followed as far as the path exists, and without a
// trailing "/" (the root stays "/").
std::string ComparablePath(std::string_view dir) {
  std::error_code error;
  const fs::path path = fs::weakly_canonical(fs::absolute(fs::path(dir), error), error);
  std::string text = path.string();
  while (text.size() > 1 && text.back() == '/') text.pop_back();
  return text;
}

// Whether inner is outer or lies anywhere below it; both in their comparable form.
bool IsWithin(const std::string& inner, const std::string& outer) {
  if (outer == "/") return true;
  return inner == outer || (inner.starts_with(outer) && inner[outer.size()] == '/');
}

}  // namespace

void AdoptBoardName(Settings& settings, std::string_view boardId) {
  settings.BoardName = core::Trim(boardId, core::Blanks::SpacesOnly);
  settings.BoardPrefix =
      core::Trim(std::string_view(settings.BoardName).substr(0, 5), core::Blanks::SpacesOnly);
}

bool WorkDirectoryAllowed(std::string_view work, const std::vector<std::string>& kept) {
  const std::string place = ComparablePath(work);
  if (place == "/") return false;
  for (const std::string& dir : kept) {
    // Emptying a directory above a kept one would take files that lie beside it, in a
    // place the user never gave the program.
    if (!dir.empty() && IsWithin(ComparablePath(dir), place)) return false;
  }
  return true;
}

bool WorkDirectorySafeToEmpty(const Settings& settings, const std::string& homeDir) {
  if (core::IsBlank(settings.WorkDir, core::Blanks::SpacesOnly)) return false;
  std::vector<std::string> kept = {homeDir, settings.BaseDir, settings.TextDir, settings.PacketDir,
                                   settings.ReplyDir};
  if (const char* home = std::getenv("HOME"); home != nullptr && *home != '\0')
    kept.push_back(home);
  return WorkDirectoryAllowed(settings.WorkDir, kept);
}

}  // namespace talvo::config
