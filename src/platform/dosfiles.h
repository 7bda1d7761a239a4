// File services with DOS manners on a Linux file system: names match without regard to
// case, wildcards follow DOS rules, and the free space of "a drive" is that of the file
// system holding a directory. Paths are plain strings; a directory path ends in "/".
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/result.h"

namespace talvo::platform {

// File names compared without regard to (ASCII) case.
bool SameNameNoCase(std::string_view a, std::string_view b);

// DOS wildcard matching of a bare file name (no directory). Name and extension, the
// extension being what follows the last ".", are matched separately:
//  - "?" matches any one character, or nothing once the name (or extension) has ended;
//  - "*" matches the rest of the name (or extension); what follows it up to the "." or
//    the end of the pattern is ignored, as on DOS;
//  - a pattern without "." matches only names without an extension ("*" included).
// "*.*" matches every name, names without a dot included.
bool MatchesWildcard(std::string_view pattern, std::string_view name);

// True when a name holds a wildcard ("*" or "?").
bool HasWildcard(std::string_view name);

// The path of the regular file that path names when its last component is compared
// without regard to case: the path itself when it exists as spelled, else the first
// matching entry in directory order. Nothing when there is none.
std::optional<std::string> FindFileNoCase(const std::string& path);

// The path a file created under this name should take: the existing file whose name
// matches without regard to case, else the path as given.
std::string CreationPath(const std::string& path);

// True when path (last component compared without regard to case) is a regular file.
// The whole content of a file, read as bytes.
Result<std::string> ReadWholeFile(const std::string& path);

bool FileExists(const std::string& path);

// True when path, spelled exactly, is a directory (or a link to one).
bool IsDirectory(const std::string& path);

// The names (without directory) of the regular files in a directory that match a
// wildcard, in directory order; nothing below the directory is visited. patternPath is
// the directory followed by the pattern ("/x/work/*.QW*"); without a "/" the pattern
// applies to the current directory. A missing directory gives no names.
std::vector<std::string> ListFiles(const std::string& patternPath);

// Deletes the regular files matching a wildcard (as ListFiles); never removes a
// directory or anything below one. Returns how many were deleted, or the first failure.
Result<int> DeleteFiles(const std::string& patternPath);

// Renames a file; the source is found without regard to case. Fails when the source is
// missing or when another file already takes the new name (a change of case only is
// allowed).
Status RenameFile(const std::string& from, const std::string& to);

// Bytes available to the user on the file system that holds path.
Result<std::uint64_t> FreeSpace(const std::string& path);

struct FileTime {
  int year = 0;
  int month = 0;  // 1-12
  int day = 0;    // 1-31
  int hour = 0;
  int minute = 0;
  int second = 0;
};

// The local date and time a file was last written (name found without regard to case).
Result<FileTime> FileDateTime(const std::string& path);

// The directory of the running program file, ending in "/"; empty when it cannot be read.
std::string ProgramDirectory();

// Where the files that ship with the program lie (the strings and help files, the default
// editor batch file, the helper programs), ending in "/": the "share/talvo" directory
// beside the "bin" of an installed program, else the directory of the program file, as
// the build lays it out.
std::string ShippedDirectory();

// True when the program runs from the directory it was built into, with its shipped files
// beside it, rather than from an installation.
bool RunsInPlace();

}  // namespace talvo::platform
