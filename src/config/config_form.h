// The configuration form, the one full-screen form on which the user edits every setting
// (directories, commands, numbers, the macro character and the option switches) and can
// print them; and the parting box drawn at the end of every interactive run.
#pragma once

#include <functional>
#include <string>
#include <string_view>

#include "config/settings.h"
#include "core/ui.h"

namespace talvo::config {

// What the form works on.
struct FormContext {
  std::string HomeDir;         // ends in "/"; holds the configuration file and ZEZEVO.PRT
  Settings& settings;          // changed only when the user saves
  std::string ConfigFileName;  // the configuration file's name in HomeDir
  // Opens the user's interactive shell. Empty: RunShell with an empty label and command,
  // mode 0, on the current settings.
  std::function<void()> shell;
  // The user's home directory, for "~/" and the work-directory check. Empty: $HOME.
  std::string userHome;
};

// Shows the form on HomeDir + ConfigFileName until the user saves (Enter) or leaves (Esc).
// A missing or empty file is a new configuration: the file is created empty at once and
// deleted again when the user leaves. Returns true when the settings were saved, false
// when the user left.
bool ConfigurationScreen(core::Ui& ui, FormContext& ctx);

// The parting box; firstName may be blank. Returns at once.
void GoodbyeBox(core::Ui& ui, std::string_view firstName);

// A directory typed into the form as a full path ending in "/": "~" and "~/" stand for
// userHome, a relative path is joined to currentDir (both end in "/"), "." and ".."
// are resolved by name, and blanks around the text are dropped.
std::string FormDirectory(std::string_view typed, const std::string& currentDir,
                          const std::string& userHome);

}  // namespace talvo::config
