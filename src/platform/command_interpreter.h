// A command interpreter with DOS manners: the one way a child process starts. A command
// line is split into words and never handed to a shell, so outside text in it (packet,
// board and file names) is always data, whatever characters it holds.
#pragma once

#include <unistd.h>

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/dosfiles.h"

namespace talvo::platform {

struct CommandContext {
  std::string currentDir;                       // absolute, ending in "/"; CD changes it
  std::string homeDir;                          // searched after the current directory
  std::string shippedDir = ShippedDirectory();  // then the program's shipped files
  std::vector<std::string> environment;         // "NAME=value"; PATH comes from here
  int outFd = STDOUT_FILENO;                    // standard output and error of built-ins and
  int errFd = STDERR_FILENO;                    // children
};

// Runs one DOS command line and returns the exit code of the last command run: a
// built-in (ECHO, REM, EXIT, CD, DEL/ERASE, COPY/XCOPY, CALL), a batch file or a program
// found without regard to case in the current directory, the home directory, the
// directory of the program's shipped files, then PATH.
// A name that is none of these prints "Bad command or file name" and gives 127.
int RunCommandLine(std::string_view line, CommandContext& context);

// The file a command's first word runs, found as RunCommandLine finds it (a batch file
// anywhere on the search path first, then a program); nothing when there is none. Built-in
// commands are not looked at.
std::optional<std::string> FindCommandFile(std::string_view word, CommandContext& context);

// The words of a command line: separated by blanks, a double-quoted stretch may hold
// blanks; the quotes themselves are dropped. Nothing else is special.
std::vector<std::string> SplitCommandLine(std::string_view line);

// A path or name as a word of a command line being built: in double quotes when it holds
// a blank, otherwise unchanged.
std::string QuoteForCommandLine(std::string_view word);

// The name a file gets when copied to a wildcard destination, by the DOS rule: name and
// extension separately, "?" takes the source's character at that place, "*" the rest of
// the source's part ("A.CLN" to "*.bat" is "A.bat").
std::string WildcardCopyName(std::string_view pattern, std::string_view source);

}  // namespace talvo::platform
