// DOS-style file services over std::filesystem and POSIX: lookups without regard to
// case, DOS wildcards, pattern listing and deletion, free space and file times.
#include "platform/dosfiles.h"

#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <system_error>

#include "platform/text_basics.h"

namespace talvo::platform {
namespace {

namespace fs = std::filesystem;

// The directory part of a path (up to and including the last "/") and the name after it.
struct SplitPath {
  // Keeps its trailing slash, so callers build a child path by plain concatenation, as
  // FindFileNoCase and DeleteFiles do with dir + name.
  std::string dir;  // "" for the current directory
  std::string name;
};

SplitPath Split(const std::string& path) {
  const auto slash = path.rfind('/');
  if (slash == std::string::npos) return {"", path};
  return {path.substr(0, slash + 1), path.substr(slash + 1)};
}

// An empty directory part means the current directory, which directory_iterator needs spelled as
// ".".
fs::path DirectoryToOpen(const std::string& dir) {
  return dir.empty() ? fs::path(".") : fs::path(dir);
}

// Name and extension of a name or a pattern: the extension follows the last ".".
std::pair<std::string_view, std::string_view> NameAndExtension(std::string_view name) {
  // The last dot splits, so "A.B.TXT" has name "A.B" and extension "TXT"; a name without a dot has
  // an empty extension, which only an empty, "*" or all-"?" extension pattern matches.
  const auto dot = name.rfind('.');
  if (dot == std::string_view::npos) return {name, {}};
  return {name.substr(0, dot), name.substr(dot + 1)};
}

// Walks the pattern with j as the position in the part; "*" accepts whatever remains, so "A*B"
// matches "AXYZ" because nothing after "*" is looked at. Without "*" every character of the part
// must be used up: "AB?" matches "AB" and "ABC" but not "ABCD".
bool MatchPart(std::string_view pattern, std::string_view part) {
  std::size_t j = 0;
  for (const char p : pattern) {
    if (p == '*') return true;
    if (p == '?') {
      // A "?" past the end of the part matches the blanks DOS padded names with.
      if (j < part.size()) ++j;
      continue;
    }
    // Letters compare through LowerAscii, so "readme" matches "README".
    if (j >= part.size() || LowerAscii(part[j]) != LowerAscii(p)) return false;
    ++j;
  }
  // Characters of the part left over mean the pattern was too short.
  return j == part.size();
}

// The error_code overload reports a missing path or a denied lookup as false instead of throwing.
bool IsRegularFile(const fs::path& path) {
  std::error_code ec;
  return fs::is_regular_file(path, ec);
}

// Keeps the errno value in the error and appends its strerror text to the message.
Error ErrnoError(const std::string& what, int err) {
  return Error::File(err, what + ": " + std::strerror(err));
}

}  // namespace

bool SameNameNoCase(std::string_view a, std::string_view b) {
  return EqualNoCase(a, b);
}

bool HasWildcard(std::string_view name) {
  return name.find_first_of("*?") != std::string_view::npos;
}

// "*.TXT" against "NOTES.TXT" matches "*" to "NOTES" and "TXT" to "TXT"; both halves must match.
bool MatchesWildcard(std::string_view pattern, std::string_view name) {
  const auto [patternName, patternExt] = NameAndExtension(pattern);
  const auto [fileName, fileExt] = NameAndExtension(name);
  return MatchPart(patternName, fileName) && MatchPart(patternExt, fileExt);
}

std::optional<std::string> FindFileNoCase(const std::string& path) {
  const SplitPath split = Split(path);
  if (split.name.empty()) return std::nullopt;
  // The exact spelling is tried first, so the directory is scanned only when the path does not
  // exist as given.
  if (IsRegularFile(path)) return path;
  std::error_code ec;
  fs::directory_iterator it(DirectoryToOpen(split.dir), ec);
  if (ec) return std::nullopt;
  // increment(ec) reports a read error through ec instead of throwing; any such error ends the
  // search with nothing.
  for (const fs::directory_iterator end; it != end; it.increment(ec)) {
    if (ec) return std::nullopt;
    const std::string name = it->path().filename().string();
    // The result keeps the caller's directory part and the entry's own spelling of the name.
    if (SameNameNoCase(name, split.name) && IsRegularFile(it->path())) return split.dir + name;
  }
  return std::nullopt;
}

std::string CreationPath(const std::string& path) {
  if (auto existing = FindFileNoCase(path)) return *existing;
  return path;
}

Result<std::string> ReadWholeFile(const std::string& path) {
  // errno is cleared first so an older value is not taken for the cause; when the stream leaves it
  // 0, ENOENT or EIO is reported.
  errno = 0;
  std::ifstream in(path, std::ios::binary);
  if (!in) return Error::File(errno != 0 ? errno : ENOENT, "Cannot open " + path);
  std::ostringstream content;
  content << in.rdbuf();
  if (in.bad()) return Error::File(errno != 0 ? errno : EIO, "Cannot read " + path);
  return content.str();
}

bool FileExists(const std::string& path) {
  return FindFileNoCase(path).has_value();
}

bool IsDirectory(const std::string& path) {
  std::error_code ec;
  return fs::is_directory(path, ec);
}

std::vector<std::string> ListFiles(const std::string& patternPath) {
  const SplitPath split = Split(patternPath);
  std::vector<std::string> names;
  std::error_code ec;
  fs::directory_iterator it(DirectoryToOpen(split.dir), ec);
  if (ec) return names;
  for (const fs::directory_iterator end; it != end; it.increment(ec)) {
    // A read error partway through keeps the names found so far.
    if (ec) break;
    const std::string name = it->path().filename().string();
    if (MatchesWildcard(split.name, name) && IsRegularFile(it->path())) names.push_back(name);
  }
  return names;
}

Result<int> DeleteFiles(const std::string& patternPath) {
  const std::string dir = Split(patternPath).dir;
  int deleted = 0;
  // Only what ListFiles returned is unlinked, so directories are never touched; a failure other
  // than ENOENT stops at once, leaving later matches in place.
  for (const std::string& name : ListFiles(patternPath)) {
    const std::string path = dir + name;
    if (::unlink(path.c_str()) != 0) {
      if (errno == ENOENT) continue;  // gone in the meantime: nothing left to do
      return ErrnoError("Cannot delete " + path, errno);
    }
    ++deleted;
  }
  return deleted;
}

Status RenameFile(const std::string& from, const std::string& to) {
  const auto source = FindFileNoCase(from);
  if (!source) return Error::File(ENOENT, "File not found: " + from);
  const auto target = FindFileNoCase(to);
  // The target may resolve to the source itself when only the case changes, as with "a.txt" to
  // "A.TXT"; only a different existing file refuses.
  if (target && *target != *source) {
    return Error::File(EEXIST, "File already exists: " + *target);
  }
  // The new name is used as the caller spelled it.
  if (std::rename(source->c_str(), to.c_str()) != 0) {
    return ErrnoError("Cannot rename " + *source + " to " + to, errno);
  }
  return Ok{};
}

Result<std::uint64_t> FreeSpace(const std::string& path) {
  struct statvfs info {};
  if (::statvfs(path.empty() ? "." : path.c_str(), &info) != 0) {
    return ErrnoError("Cannot read the free space of " + path, errno);
  }
  // f_bavail counts blocks open to unprivileged users, in units of f_frsize; both are widened to
  // 64 bits before multiplying so large file systems do not overflow.
  return static_cast<std::uint64_t>(info.f_bavail) * static_cast<std::uint64_t>(info.f_frsize);
}

Result<FileTime> FileDateTime(const std::string& path) {
  const auto actual = FindFileNoCase(path);
  if (!actual) return Error::File(ENOENT, "File not found: " + path);
  struct stat info {};
  if (::stat(actual->c_str(), &info) != 0) return ErrnoError("Cannot read " + *actual, errno);
  std::tm local{};
  const std::time_t written = info.st_mtime;
  if (::localtime_r(&written, &local) == nullptr) {
    return Error::File(EOVERFLOW, "Cannot convert the time of " + *actual);
  }
  // struct tm counts years from 1900 and months from 0, so these become the calendar year and a
  // 1-12 month.
  return FileTime{local.tm_year + 1900, local.tm_mon + 1, local.tm_mday,
                  local.tm_hour,        local.tm_min,     local.tm_sec};
}

std::string ShippedDirectory() {
  const std::string programDir = ProgramDirectory();
  if (programDir.empty()) return {};
  std::error_code error;
  const std::filesystem::path installed =
      (std::filesystem::path(programDir) / ".." / "share" / "talvo").lexically_normal();
  if (std::filesystem::is_directory(installed, error)) return installed.string() + "/";
  return programDir;
}

bool RunsInPlace() {
  const std::string programDir = ProgramDirectory();
  // ShippedDirectory returns programDir unchanged when no installed share directory exists, so
  // equality means the build layout is in use.
  return !programDir.empty() && ShippedDirectory() == programDir;
}

std::string ProgramDirectory() {
  std::error_code error;
  // /proc/self/exe is the Linux link to the running executable; a failed read, or a target that is
  // not a regular file, gives an empty result.
  const std::filesystem::path exe = std::filesystem::read_symlink("/proc/self/exe", error);
  if (error || !exe.has_parent_path() || !std::filesystem::is_regular_file(exe, error)) return {};
  return WithTrailingSlash(exe.parent_path().string());
}

}  // namespace talvo::platform
