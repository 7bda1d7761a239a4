// The binary configuration file: reading it into the settings and writing them back.
// The layout is documented above ReadConfigFile in config_file.cpp.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "config/settings.h"
#include "platform/result.h"

namespace talvo::config {

// The existing configuration file of settings.ConfigFileName in homeDir, its name
// compared without regard to case (the command line is upper-cased); nothing when none.
std::optional<std::string> FindConfigFile(const Settings& settings, const std::string& homeDir);

// True when the configuration file exists and holds at least one byte: an empty file is
// treated like a missing one.
bool ConfigFileUsable(const Settings& settings, const std::string& homeDir);

// Reads the configuration file into settings. Reading stops at the first value the file
// cannot give: that value and all after it keep their previous contents, and the result
// names the damage (callers may ignore it). Afterwards, whatever was read, the work, base
// and text directories are created when missing (failures ignored), UsedOnly follows
// option bit 29, /NA /NM /LLL in commandLine set bits 11-13 for this run, BoardName is
// trimmed and BoardPrefix recomputed. An empty file, or one that cannot be opened,
// changes nothing. currentDir (ending in "/") stands for an empty BaseDir.
Status ReadConfigFile(Settings& settings, const std::string& homeDir, std::string_view commandLine,
                      const std::string& currentDir);

// A text of the settings too long for its length word in the configuration file.
struct OverlongText {
  SettingLabel label;      // the setting, as the form labels it: "Packets in:", ...
  std::size_t length = 0;  // its length as the file would store it
  std::size_t limit = 0;   // the most its length word holds

  // "\"<label>\" is too long for the configuration file" + beforeCounts + "(<length>
  // characters, at most <limit>)".
  std::string Describe(std::string_view beforeCounts = " ") const;
};

// The first text of settings that WriteConfigFile refuses; nothing when all fit.
std::optional<OverlongText> FindOverlongText(const Settings& settings);

// Writes settings into the configuration file in homeDir. Directories equal to the one
// they default to are stored empty; the run-only option bits are not written. A text too
// long for its length word is refused (ErrorKind::Refused, FindOverlongText says which)
// before anything is written, with an error naming the field by its label. On success
// BoardName is trimmed and BoardPrefix recomputed.
Status WriteConfigFile(Settings& settings, const std::string& homeDir);

}  // namespace talvo::config
