// The settings record every part of the program reads, its defaults for a new file, the
// command-line switches that adjust it for one run, and the load done at every (re)start.
// The binary file that holds the settings is read and written in config_file.h.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/result.h"

namespace talvo::core {
struct Ui;
}

namespace talvo::config {

// Bit numbers of Settings::Options (bit n has the value 2^n); test them with
// core::TestOption or OptionValue.
enum OptionBit : int {
  kImportAtStartup = 1,        // import fresh download packets at start-up
  kSwapForShell = 2,           // swap memory out before running commands; clear = never
  kPacketHistory = 3,          // numbered packet history
  kStoreIndexInPacket = 4,     // reading a packet: store the built index back into it
  kCopyPersonalMail = 5,       // reading a packet: copy personal mail into the base
  kBoxQuotes = 6,              // quote prefix "┤ " instead of "> "
  kColourDisplay = 7,          // clear = monochrome palette
  kUnpackPointerFiles = 8,     // unpack the packet's pointer files into ReplyDir
  kPersonalMailTune = 9,       // reader: a tune for a message to or from the user
  kTaggedSignature = 10,       // signature line of replies in the tagged form
  kStripAnsi = 11,             // /NA: remove ANSI sequences instead of obeying them
  kNoAnsiMusic = 12,           // /NM: do not play ANSI music
  kShowFreeStack = 13,         // /LLL: free-stack line at exit
  kUsedOnlyAtStart = 29,       // conference screen starts with used conferences only
  kArchivePersonalCopies = 30  // with kCopyPersonalMail: store those copies as old
};

constexpr std::uint32_t OptionValue(OptionBit bit) {
  return std::uint32_t{1} << bit;
}

// Bits 2, 3, 5, 6, 7, 8, 9 and 29.
constexpr std::uint32_t kDefaultOptions =
    OptionValue(kSwapForShell) | OptionValue(kPacketHistory) | OptionValue(kCopyPersonalMail) |
    OptionValue(kBoxQuotes) | OptionValue(kColourDisplay) | OptionValue(kUnpackPointerFiles) |
    OptionValue(kPersonalMailTune) | OptionValue(kUsedOnlyAtStart);

// Bits set from the command line for one run; they never reach the file.
constexpr std::uint32_t kRunOnlyOptions =
    OptionValue(kStripAnsi) | OptionValue(kNoAnsiMusic) | OptionValue(kShowFreeStack);

inline constexpr std::string_view kDefaultConfigFileName = "MAILFILE.CFG";

// The label the configuration form shows beside a text setting, and the strings-file entry
// it draws it from. A message about a setting names it by this label, the name the user
// knows it by, never by its name in the code.
struct SettingLabel {
  std::string_view text;
  int entry = 0;
};
inline constexpr SettingLabel kBaseDirLabel{"Base files in:", 93};
inline constexpr SettingLabel kTextDirLabel{"Message texts in:", 101};
inline constexpr SettingLabel kPacketDirLabel{"Packets in:", 141};
inline constexpr SettingLabel kWorkDirLabel{"Work files in:", 154};
inline constexpr SettingLabel kReplyDirLabel{"Replies in:", 150};
inline constexpr SettingLabel kEditorLabel{"Editor:", 55};
inline constexpr SettingLabel kTaglineLabel{"Tagline files:", 171};
inline constexpr SettingLabel kViewerLabel{"File viewer:", 90};
inline constexpr SettingLabel kArchiverLabel{"Archiver:", 19};
inline constexpr SettingLabel kUnarchiverLabel{"Unarchiver:", 39};
inline constexpr SettingLabel kBaseNameLabel{"Base file name:", 68};

// The user's settings. Directories end in "/" in memory and are joined to file names by
// plain concatenation; they are the file system's bytes (UTF-8 as a rule), which the
// configuration form shows through platform::NameForScreen. The other texts are CP437
// bytes. All are kept as they are: commands keep their case. A default-constructed record
// is empty (the state before any file was read); NewFileDefaults gives the values of a new
// configuration.
struct Settings {
  std::string ConfigFileName;  // file name in HomeDir; empty until chosen
  std::string BoardName;       // 8 characters in the file, trimmed in memory
  std::string BoardPrefix;     // first 5 characters of BoardName; blank = no board yet
  std::string BaseDir;
  std::string TextDir;
  std::string PacketDir;
  std::string WorkDir;
  std::string ReplyDir;
  std::string EditorCommand;
  std::string TaglinePattern;
  std::string ListCommand;
  std::string ArchiveCommand;
  std::string UnarchiveCommand;
  std::string BaseName;  // at most 8 characters: the message-base file names
  std::int16_t DefaultSplitLines = 0;
  std::int16_t AgeDays = 0;
  std::int16_t PacketBackups = 0;
  std::int16_t CleanupCount = 0;
  std::int16_t DefaultExpiryDays = 0;
  char MacroChar = 0;
  std::uint32_t Options = 0;
  bool UsedOnly = false;  // initial Toggle-Display state of the conference screen
  std::string DisplaySort;

  bool operator==(const Settings&) const = default;
};

// The settings of a new configuration file; currentDir (ending in "/") is the default
// base directory.
Settings NewFileDefaults(const std::string& currentDir);

// The current directory of the process, ending in "/"; "/" when it cannot be read.
std::string CurrentDirectory();

// Stored directory text to an in-memory path. The file keeps an absolute path without
// its trailing "/" (the root as "/"); this gives it back its "/". Trailing blanks are
// dropped. A text that does not start with "/" is kept as a relative path, which every
// later use joins to the current directory (the home directory while the program runs).
// A text that is empty after trimming gives "" so that callers apply their fallback.
std::string NormalizeStoredPath(std::string_view stored);

// In-memory path to its stored text: the path without its trailing "/", the root as "/".
std::string StoredPathForm(std::string_view path);

// The configuration file named by "/F:" in the (upper-cased) command line: the name runs
// to the next blank or "/" or the end; ".CFG" is added when it holds no ".". Without
// "/F:", or with nothing after it, "MAILFILE.CFG".
std::string ConfigFileNameFromCommandLine(std::string_view commandLine);

// The initial sort of message lists: "Subject" unless /DS:NUMBER, /DS:FROM or /DS:TO
// occurs; with several, the last of that order wins.
std::string DisplaySortFromCommandLine(std::string_view commandLine);

// Whether the configuration form is to be shown even when the file exists (/CONFIG).
enum class FormRequest { No, Yes };

// What LoadConfiguration calls on that other parts of the program own.
struct LoadHooks {
  std::function<void()> openStringsFile;      // opens the strings file
  std::function<void()> configurationScreen;  // runs the configuration form
  // Tells the user, before the form opens on it, what is wrong with a configuration file
  // that cannot be read whole (the words of the error LoadConfiguration would return).
  std::function<void(const std::string& problem)> reportDamage;
};

// The load done at start-up and at every restart: palette, file name, strings file, the
// form when the file is missing (or empty) or requested, reading the file, the display
// sort, and a cleared text window (rows 2-24) with the cursor hidden at row 2, column 2.
// homeDir ends in "/"; commandLine is the upper-cased command tail after a blank.
//
// A file that cannot be read whole is reported through hooks.reportDamage and the form
// opens on what could be read (defaults for the rest), so that the user can mend it. A
// batch run (/X) never shows the form: a missing or damaged file is its error. The result
// is the error of a file that is still missing or damaged afterwards; the settings then
// hold the defaults, overlaid by whatever the file gave, and must not be used on the
// user's files.
Status LoadConfiguration(core::Ui& ui, Settings& settings, const std::string& homeDir,
                         std::string_view commandLine, FormRequest request, const LoadHooks& hooks);

// The settings change outside the configuration form and the configuration load only
// here: the board id a base or a packet names becomes the settings' BoardName (blanks cut)
// and its first five characters the BoardPrefix of the packet history.
void AdoptBoardName(Settings& settings, std::string_view boardId);

// Whether work may serve as the work directory, which is emptied without asking: it is
// not "/", not one of the kept directories and not a directory above one of them, however
// it is spelled ("..", "/tmp/..", a symbolic link). Relative spellings start at the
// current directory; empty entries of kept are passed over.
bool WorkDirectoryAllowed(std::string_view work, const std::vector<std::string>& kept);

// Whether the work directory may be emptied without asking: it is set and
// WorkDirectoryAllowed keeps it apart from the user's home, the program's home (homeDir)
// and the other configured directories. Unpacking and the clean-up at exit delete every
// file in it.
bool WorkDirectorySafeToEmpty(const Settings& settings, const std::string& homeDir);

}  // namespace talvo::config
