// The DOS-style command interpreter: built-ins, batch files read line by line, "#!"
// scripts and programs, all started from argument vectors. Lookups of commands, batch
// files and file patterns go through the DOS file-name services (no regard to case).
#include "platform/command_interpreter.h"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <charconv>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>
#include <system_error>

#include "platform/dosfiles.h"
#include "platform/process.h"
#include "platform/text_basics.h"

namespace talvo::platform {
namespace {

namespace fs = std::filesystem;

// Exit code when the first word is neither a built-in, a batch file nor a program, or when its
// unquoted text is empty; kCannotRun is for a "#!" script whose interpreter is not found or cannot
// be started.
constexpr int kBadCommand = 127;
constexpr int kCannotRun = 126;
// A batch file that calls itself would otherwise never end.
constexpr int kMaxBatchDepth = 16;

// Command lines are typed by people: a TAB separates words as a space does.
constexpr bool SeparatesWords(char c) {
  return IsBlankChar(c, Blanks::SpacesAndTabs);
}

// The size test comes first so the substr never starts before the text; "run.bat" ends with
// ".BAT", and ".BAT" itself does too.
bool EndsWithNoCase(std::string_view text, std::string_view suffix) {
  return text.size() >= suffix.size() &&
         SameNameNoCase(text.substr(text.size() - suffix.size()), suffix);
}

// A word of a command line: its text without quotes, the text as typed (what %1 gives
// a batch file, so a quoted name stays one word there), and where it ended in the line.
struct Word {
  // The word with quotes removed; blanks inside a quoted stretch stay in it.
  std::string text;
  std::string raw;
  // Index just past the word's last character in the line; Execute cuts the rest of the line from
  // here.
  std::size_t end = 0;
};

// A quote toggles quoting and is dropped from text wherever it stands, so a"b c"d is one word with
// text "ab cd" and raw a"b c"d; an unclosed quote runs to the end of the line, and "" alone gives
// a word with empty text.
std::vector<Word> Words(std::string_view line) {
  std::vector<Word> words;
  std::size_t i = 0;
  while (i < line.size()) {
    while (i < line.size() && SeparatesWords(line[i])) ++i;
    if (i >= line.size()) break;
    const std::size_t start = i;
    Word word;
    bool quoted = false;
    while (i < line.size() && (quoted || !SeparatesWords(line[i]))) {
      if (line[i] == '"') {
        quoted = !quoted;
      } else {
        word.text += line[i];
      }
      ++i;
    }
    word.raw = std::string(line.substr(start, i - start));
    word.end = i;
    words.push_back(std::move(word));
  }
  return words;
}

// DOS switches ("/Y", "/-Y") given to the copy and delete built-ins are accepted and
// ignored. A one-letter name in the root directory is the price of that.
bool IsSwitch(std::string_view word) {
  if (word.size() == 3 && word[0] == '/' && word[1] == '-') word.remove_prefix(1);
  // Exactly a slash and one letter counts: "/Y" is a switch, "/YES", "/1" and "/" are not.
  return word.size() == 2 && word[0] == '/' && std::isalpha(static_cast<unsigned char>(word[1]));
}

// An absolute directory path with every component matched without regard to case, ending
// in "/"; nothing when some component does not exist.
std::optional<std::string> FindDirNoCase(const std::string& absolute) {
  // Normalizing first folds "." and "x/.." away; when the path exists with this exact case it is
  // returned at once, otherwise it is rebuilt from the root one component at a time.
  const fs::path normal = fs::path(absolute).lexically_normal();
  if (IsDirectory(normal.string())) return WithTrailingSlash(normal.string());
  std::string built = "/";
  for (const fs::path& component : normal.relative_path()) {
    const std::string name = component.string();
    if (name.empty() || name == ".") continue;
    if (name == "..") {
      // built always ends in "/", so the first parent_path only drops that slash and the second
      // drops the last component: "/x/y/" becomes "/x/".
      built = WithTrailingSlash(fs::path(built).parent_path().parent_path().string());
      continue;
    }
    // The exact spelling is tried before scanning, so the directory is only read when the case
    // differs; on a scan the first entry, in the iterator's order, that matches without case and
    // is a directory wins.
    if (IsDirectory(built + name)) {
      built += name + "/";
      continue;
    }
    std::error_code ec;
    fs::directory_iterator it(built, ec);
    // A directory that cannot be listed ends the lookup with nothing, the same as a missing
    // component.
    if (ec) return std::nullopt;
    bool found = false;
    for (const fs::directory_iterator end; it != end; it.increment(ec)) {
      if (ec) return std::nullopt;
      const std::string entry = it->path().filename().string();
      if (SameNameNoCase(entry, name) && IsDirectory(it->path().string())) {
        built += entry + "/";
        found = true;
        break;
      }
    }
    if (!found) return std::nullopt;
  }
  return built;
}

// "/a/b.txt" gives {"/a/", "b.txt"}, "/a/" gives {"/a/", ""}, and a name without a slash gives an
// empty directory part.
std::pair<std::string, std::string> SplitDirAndName(const std::string& path) {
  const auto slash = path.rfind('/');
  if (slash == std::string::npos) return {"", path};
  return {path.substr(0, slash + 1), path.substr(slash + 1)};
}

bool IsExecutableFile(const std::string& path) {
  struct stat info {};
  // stat follows symbolic links; the file must be regular and executable for this process.
  return stat(path.c_str(), &info) == 0 && S_ISREG(info.st_mode) && access(path.c_str(), X_OK) == 0;
}

std::optional<std::string> EnvironmentValueNoCase(const std::vector<std::string>& environment,
                                                  std::string_view name) {
  // An exactly named variable wins over one differing only in case; otherwise the first entry
  // whose name matches without case is taken, and entries without "=" are passed over.
  if (auto exact = EnvironmentValue(environment, name)) return exact;
  for (const std::string& entry : environment) {
    const auto eq = entry.find('=');
    if (eq != std::string::npos && SameNameNoCase(std::string_view(entry).substr(0, eq), name)) {
      return entry.substr(eq + 1);
    }
  }
  return std::nullopt;
}

// One part (name or extension) of a wildcard copy destination.
std::string ApplyCopyPattern(std::string_view pattern, std::string_view part) {
  // Pattern and part are matched by position: "?" takes the part's character there (nothing past
  // its end), "*" takes the rest of the part and ends the pattern, anything else is copied; "?X*"
  // on "abcd" gives "aXcd".
  std::string out;
  for (std::size_t i = 0; i < pattern.size(); ++i) {
    const char p = pattern[i];
    if (p == '*') {
      if (i < part.size()) out += part.substr(i);
      break;
    }
    if (p == '?') {
      if (i < part.size()) out += part[i];
      continue;
    }
    out += p;
  }
  return out;
}

// One interpreter serves one top-level line: echo, the EXIT flag, nesting depth and last code
// start fresh each time, and are shared by every batch file that line runs.
class Interpreter {
 public:
  explicit Interpreter(CommandContext& context) : ctx_(context) {}

  // One line typed to the interpreter or read from a batch file.
  int RunLine(std::string_view line, bool inBatch) {
    // Batch files are read in binary, so a CR before the LF is removed here; "@" silences echoing
    // of this one line only.
    std::string_view text = line;
    while (!text.empty() && (text.back() == '\r' || text.back() == '\n')) text.remove_suffix(1);
    text = TrimView(text);
    bool silent = false;
    if (!text.empty() && text.front() == '@') {
      silent = true;
      text = TrimView(text.substr(1));
    }
    // Labels and "::" comments: there is no GOTO, so they are only skipped.
    if (text.empty() || text.front() == ':') return last_;
    // Echoed lines carry the prompt, e.g. "/home/u>copy a b".
    if (inBatch && echo_ && !silent) Out(Prompt() + std::string(text) + "\n");
    return Execute(text);
  }

  bool exited() const { return exit_; }

  // The batch file or program a command word runs.
  std::optional<std::string> FindCommand(const std::string& name) const {
    // Every search directory is tried for a batch file before any for a program, so a batch file
    // later on PATH beats a program in the current directory.
    if (auto batch = FindBatch(name)) return batch;
    return FindProgram(name);
  }

 private:
  // The verb is the unquoted first word in upper case, so "echo" and "Echo" are the same command.
  int Execute(std::string_view text) {
    const std::vector<Word> words = Words(text);
    if (words.empty()) return last_;
    const std::string verb = Upper(words[0].text);
    std::string_view rest = text.substr(words[0].end);
    // Only one separator is removed, so "ECHO  hi" prints " hi".
    if (!rest.empty()) rest.remove_prefix(1);

    int code;
    if (verb == "ECHO") {
      code = Echo(rest);
    } else if (verb == "ECHO.") {
      Out(std::string(rest) + "\n");
      code = last_;
    } else if (verb == "REM") {
      code = last_;
    } else if (verb == "EXIT") {
      // exit_ stops RunBatch after this line at every nesting level, since all batch files share
      // this interpreter.
      exit_ = true;
      code = last_;
      if (words.size() > 1) {
        const std::string& number = words[1].text;
        int value = 0;
        const auto [end, err] =
            std::from_chars(number.data(), number.data() + number.size(), value);
        // The whole word must be a number: "EXIT 3" gives 3, "EXIT 3x" keeps the last code, and a
        // leading minus is accepted.
        if (err == std::errc() && end == number.data() + number.size()) code = value;
      }
    } else if (verb == "CD" || verb == "CHDIR") {
      code = ChangeDir(words);
    } else if (verb == "DEL" || verb == "ERASE") {
      code = Delete(words);
    } else if (verb == "COPY" || verb == "XCOPY") {
      code = Copy(words, verb == "XCOPY");
    } else if (verb == "CALL") {
      // The rest runs as a command of its own, exactly as without CALL; a bare CALL keeps the last
      // code.
      code = TrimView(rest).empty() ? last_ : Execute(TrimView(rest));
    } else if (words[0].text.empty()) {
      Err("Bad command or file name\n");
      code = kBadCommand;
    } else if (auto batch = FindBatch(words[0].text)) {
      code = RunBatch(*batch, words);
    } else if (auto program = FindProgram(words[0].text)) {
      code = RunProgram(*program, words);
    } else {
      Err("Bad command or file name: " + words[0].text + "\n");
      code = kBadCommand;
    }
    // Built-ins that return last_ leave the code a batch file's caller sees unchanged.
    last_ = code;
    return code;
  }

  // The setting is compared trimmed and in upper case, so "echo off" switches echoing; any other
  // text is printed untrimmed.
  int Echo(std::string_view rest) {
    const std::string setting = Upper(TrimView(rest));
    if (setting.empty()) {
      Out(echo_ ? "ECHO is on.\n" : "ECHO is off.\n");
    } else if (setting == "ON") {
      echo_ = true;
    } else if (setting == "OFF") {
      echo_ = false;
    } else {
      Out(std::string(rest) + "\n");
    }
    return last_;
  }

  int ChangeDir(const std::vector<Word>& words) {
    std::vector<std::string> args = Arguments(words);
    // "CD /D dir" changes the drive too; there are no drives here.
    if (!args.empty() && Upper(args[0]) == "/D") args.erase(args.begin());
    // With no directory the current one is printed without its final slash, e.g. "/home/u".
    if (args.empty()) {
      Out(DisplayDir() + "\n");
      return 0;
    }
    const auto dir = FindDirNoCase(Absolute(args[0]));
    if (!dir) {
      Err("Invalid directory - " + args[0] + "\n");
      return 1;
    }
    // The change lands in the caller's context, so later command lines start in the directory as
    // spelled on disk.
    ctx_.currentDir = *dir;
    return 0;
  }

  // Each pattern is handled on its own and a failure does not stop the others; 0 comes back only
  // when every pattern deleted at least one file.
  int Delete(const std::vector<Word>& words) {
    const std::vector<std::string> patterns = Arguments(words);
    if (patterns.empty()) {
      Err("Required parameter missing\n");
      return 1;
    }
    int code = 0;
    for (const std::string& pattern : patterns) {
      const auto [dirPart, name] = SplitDirAndName(Absolute(pattern));
      const auto dir = FindDirNoCase(dirPart);
      if (!dir) {
        Err("Path not found - " + pattern + "\n");
        code = 1;
        continue;
      }
      // Only the directory part is matched without case here; the name part goes to DeleteFiles
      // unchanged, and a count of zero is reported as not found.
      const auto deleted = DeleteFiles(*dir + name);
      if (!deleted) {
        Err(deleted.error().message + "\n");
        code = 1;
      } else if (*deleted == 0) {
        Err("Could Not Find " + pattern + "\n");
        code = 1;
      }
    }
    return code;
  }

  int Copy(const std::vector<Word>& words, bool xcopy) {
    const std::vector<std::string> args = Arguments(words);
    if (args.empty()) {
      Err("Required parameter missing\n");
      return 1;
    }
    // Switches are already gone, so "COPY /Y a b" is two arguments.
    if (args.size() > 2) {
      Err("Too many parameters - " + args[2] + "\n");
      return 1;
    }

    // The source: a file, a pattern, or every file of a directory.
    std::string sourceDir;
    std::vector<std::string> names;
    const std::string sourcePath = Absolute(args[0]);
    // A directory source is taken as all its files unless a file of that name is found too, in
    // which case the file wins.
    if (auto dir = FindDirNoCase(sourcePath); dir && !FindFileNoCase(sourcePath)) {
      sourceDir = *dir;
      names = ListFiles(sourceDir + "*.*");
    } else {
      const auto [dirPart, name] = SplitDirAndName(sourcePath);
      if (auto dirFound = FindDirNoCase(dirPart)) {
        sourceDir = *dirFound;
        if (HasWildcard(name)) {
          names = ListFiles(sourceDir + name);
        } else if (auto file = FindFileNoCase(sourceDir + name)) {
          // The name as found on disk, in its own case.
          names.push_back(SplitDirAndName(*file).second);
        }
      }
    }
    if (names.empty()) {
      Err("File not found - " + args[0] + "\n");
      return 1;
    }

    // The destination: a directory (kept names), a wildcard (renamed) or a file name.
    std::string destDir = ctx_.currentDir;
    std::string destName;
    if (args.size() > 1) {
      const std::string destPath = Absolute(args[1]);
      if (auto dir = FindDirNoCase(destPath)) {
        destDir = *dir;
      } else if (destPath.back() == '/') {
        std::error_code ec;
        // Only XCOPY creates a missing destination directory; the comma runs create_directories
        // and then tests its error.
        if (!xcopy || (fs::create_directories(destPath, ec), ec)) {
          Err("Invalid path - " + args[1] + "\n");
          return 1;
        }
        destDir = destPath;
      } else {
        // Otherwise the last component is a file name or a wildcard pattern inside a directory
        // that must already exist.
        const auto [dirPart, name] = SplitDirAndName(destPath);
        const auto dirFound = FindDirNoCase(dirPart);
        if (!dirFound) {
          Err("Invalid path - " + args[1] + "\n");
          return 1;
        }
        destDir = *dirFound;
        destName = name;
      }
    }

    int code = 0;
    int copied = 0;
    for (const std::string& name : names) {
      const std::string source = sourceDir + name;
      std::string targetName = name;
      if (!destName.empty()) {
        // "*.bat" turns "A.CLN" into "A.bat"; with a plain name every source is written to that
        // one file, the last one copied ending up in it.
        targetName = HasWildcard(destName) ? WildcardCopyName(destName, name) : destName;
      }
      const std::string target = CreationPath(destDir + targetName);
      std::error_code ec;
      // When the target does not exist equivalent sets ec and yields false, so the copy goes
      // ahead.
      if (fs::equivalent(source, target, ec)) {
        Err("File cannot be copied onto itself - " + name + "\n");
        code = 1;
        continue;
      }
      fs::copy_file(source, target, fs::copy_options::overwrite_existing, ec);
      if (ec) {
        Err("Cannot copy " + name + ": " + ec.message() + "\n");
        code = 1;
        continue;
      }
      ++copied;
    }
    // COPY right-aligns the count in nine places ("        2 file(s) copied."); XCOPY writes "2
    // File(s) copied".
    char summary[48];
    if (xcopy) {
      std::snprintf(summary, sizeof summary, "%d File(s) copied\n", copied);
    } else {
      std::snprintf(summary, sizeof summary, "%9d file(s) copied.\n", copied);
    }
    // A batch run's helpers speak only when something fails: cron mails every line.
    if (code != 0 || EnvironmentValue(ctx_.environment, kBatchRunVariable) != "1") Out(summary);
    return code;
  }

  // Current directory, home directory, the shipped files, then PATH: where bare names are
  // looked for. A home directory chosen with TALVO_HOME may hold only the user's files.
  std::vector<std::string> SearchDirs() const {
    std::vector<std::string> dirs{ctx_.currentDir};
    if (!ctx_.homeDir.empty()) dirs.push_back(WithTrailingSlash(ctx_.homeDir));
    if (!ctx_.shippedDir.empty()) dirs.push_back(WithTrailingSlash(ctx_.shippedDir));
    const std::string path = EnvironmentValue(ctx_.environment, "PATH").value_or("");
    std::size_t start = 0;
    while (!path.empty() && start <= path.size()) {
      std::size_t colon = path.find(':', start);
      if (colon == std::string::npos) colon = path.size();
      const std::string dir = path.substr(start, colon - start);
      dirs.push_back(dir.empty() ? ctx_.currentDir : WithTrailingSlash(Absolute(dir)));
      start = colon + 1;
    }
    return dirs;
  }

  std::optional<std::string> FindBatch(const std::string& name) const {
    // ".BAT" is added unless present; a name holding "/" is looked up only at that path, relative
    // to the current directory, and not on the search path.
    const std::string file = EndsWithNoCase(name, ".BAT") ? name : name + ".BAT";
    if (name.find('/') != std::string::npos) return FindFileNoCase(Absolute(file));
    for (const std::string& dir : SearchDirs()) {
      if (auto found = FindFileNoCase(dir + file)) return found;
    }
    return std::nullopt;
  }

  std::optional<std::string> FindProgram(const std::string& name) const {
    // Commands configured on DOS name the program file with its extension.
    std::vector<std::string> candidates{name};
    // "UNZIP.EXE" tries "UNZIP.EXE" then "UNZIP" in each directory before the next directory is
    // looked at; only executable regular files count.
    if (EndsWithNoCase(name, ".EXE") || EndsWithNoCase(name, ".COM")) {
      candidates.push_back(name.substr(0, name.size() - 4));
    }
    auto find = [&](const std::string& path) -> std::optional<std::string> {
      const auto found = FindFileNoCase(path);
      if (found && IsExecutableFile(*found)) return found;
      return std::nullopt;
    };
    if (name.find('/') != std::string::npos) {
      for (const std::string& candidate : candidates) {
        if (auto found = find(Absolute(candidate))) return found;
      }
      return std::nullopt;
    }
    for (const std::string& dir : SearchDirs()) {
      for (const std::string& candidate : candidates) {
        if (auto found = find(dir + candidate)) return found;
      }
    }
    return std::nullopt;
  }

  int RunBatch(const std::string& path, const std::vector<Word>& words) {
    // depth_ counts batch files running inside one another through this interpreter.
    if (depth_ >= kMaxBatchDepth) {
      Err("Batch files nested too deeply - " + path + "\n");
      return 1;
    }
    std::ifstream in(path, std::ios::binary);
    const std::string content((std::istreambuf_iterator<char>(in)),
                              std::istreambuf_iterator<char>());
    // Reaching the end of the file sets eof and is not an error; any other failure to read is.
    if (!in.good() && !in.eof()) {
      Err("Cannot read " + path + "\n");
      return 1;
    }
    // A script runs as its own process and does not count toward the nesting depth.
    if (content.starts_with("#!")) return RunScript(path, content, words);

    std::vector<std::string> args;
    // %0 is the command as typed and %1-%9 the next nine words; further words are not reachable.
    for (std::size_t i = 0; i < words.size() && i < 10; ++i) args.push_back(words[i].raw);

    ++depth_;
    std::string_view rest = content;
    if (rest.starts_with("\xEF\xBB\xBF")) rest.remove_prefix(3);
    // Ctrl+Z ends a DOS text file.
    if (const auto eof = rest.find('\x1A'); eof != std::string_view::npos)
      rest = rest.substr(0, eof);
    while (!rest.empty() && !exit_) {
      auto newline = rest.find('\n');
      if (newline == std::string_view::npos) newline = rest.size();
      const std::string line = Expand(rest.substr(0, newline), args);
      // The min keeps a last line without a newline from going past the end.
      rest.remove_prefix(std::min(rest.size(), newline + 1));
      RunLine(line, true);
    }
    --depth_;
    // The batch file's code is that of its last command run.
    return last_;
  }

  // %0-%9 become the batch file's words as typed, %NAME% the environment variable (empty
  // when unset), %% a single "%". The result is split into words afterwards like any other
  // line, so what a variable holds is never more than text.
  std::string Expand(std::string_view line, const std::vector<std::string>& args) const {
    std::string out;
    std::size_t i = 0;
    while (i < line.size()) {
      const char c = line[i];
      if (c != '%' || i + 1 >= line.size()) {
        out += c;
        ++i;
        continue;
      }
      const char next = line[i + 1];
      if (next == '%') {
        out += '%';
        i += 2;
        continue;
      }
      if (next >= '0' && next <= '9') {
        const auto n = static_cast<std::size_t>(next - '0');
        if (n < args.size()) out += args[n];
        i += 2;
        continue;
      }
      const auto close = line.find('%', i + 1);
      if (close != std::string_view::npos) {
        const std::string_view name = line.substr(i + 1, close - i - 1);
        if (std::none_of(name.begin(), name.end(), SeparatesWords)) {
          out += EnvironmentValueNoCase(ctx_.environment, name).value_or("");
          i = close + 1;
          continue;
        }
      }
      out += c;
      ++i;
    }
    return out;
  }

  // A batch file whose first line starts with "#!" is a script for the system. It is run
  // directly once it is executable; a first line with a DOS line end (which the kernel
  // would take as part of the interpreter's name) or a file we cannot mark executable is
  // run through the interpreter that line names.
  int RunScript(const std::string& path, std::string_view content, const std::vector<Word>& words) {
    const auto newline = content.find('\n');
    // Without a newline the rest of the file after "#!" is the first line.
    std::string_view first =
        content.substr(2, newline == std::string_view::npos ? newline : newline - 2);
    const bool dosLineEnd = first.ends_with('\r');
    if (dosLineEnd) first.remove_suffix(1);

    struct stat info {};
    // Each class that may read gains execute: 0644 becomes 0755. A failing chmod is not reported;
    // the access test below decides.
    if (stat(path.c_str(), &info) == 0 && (info.st_mode & S_IXUSR) == 0) {
      // Whoever may read the script may run it.
      chmod(path.c_str(), (info.st_mode & 07777) | ((info.st_mode & 0444) >> 2));
    }

    std::vector<std::string> args;
    // Scripts get the words unquoted, unlike %1 in a batch file.
    for (std::size_t i = 1; i < words.size(); ++i) args.push_back(words[i].text);

    if (!dosLineEnd && access(path.c_str(), X_OK) == 0) {
      std::vector<std::string> argv{path};
      argv.insert(argv.end(), args.begin(), args.end());
      // If starting the script directly fails, it is run through the named interpreter instead.
      if (auto code = RunChild(Child(path, std::move(argv)))) return *code;
    }

    // The first word names the interpreter and everything after it is one option: "#!/usr/bin/env
    // python3" runs "/usr/bin/env" with "python3", then the script path and the words.
    first = TrimView(first);
    const auto blank = std::find_if(first.begin(), first.end(), SeparatesWords);
    const std::string interpreter(first.begin(), blank);
    const std::string option(TrimView(std::string_view(blank, first.end())));
    const auto program = FindExecutable(
        interpreter, EnvironmentValue(ctx_.environment, "PATH").value_or("/usr/bin:/bin"));
    if (!program) {
      Err("Bad interpreter in " + path + ": " + interpreter + "\n");
      return kCannotRun;
    }
    std::vector<std::string> argv{interpreter};
    if (!option.empty()) argv.push_back(option);
    argv.push_back(path);
    argv.insert(argv.end(), args.begin(), args.end());
    auto code = RunChild(Child(*program, std::move(argv)));
    if (!code) {
      Err(code.error().message + "\n");
      return kCannotRun;
    }
    return *code;
  }

  // argv[0] is the command word as typed, unquoted, while the file found on the search path is
  // what runs.
  int RunProgram(const std::string& path, const std::vector<Word>& words) {
    std::vector<std::string> argv;
    argv.reserve(words.size());
    for (const Word& word : words) argv.push_back(word.text);
    auto code = RunChild(Child(path, std::move(argv)));
    if (!code) {
      Err(code.error().message + "\n");
      // A failure to start gives the number ErrorNumber derives from the error, not kCannotRun.
      return ErrorNumber(code.error());
    }
    return *code;
  }

  // The child gets the context's environment, directory and output descriptors; standard input is
  // not set here.
  ChildSpec Child(const std::string& program, std::vector<std::string> argv) const {
    ChildSpec spec;
    spec.program = program;
    spec.args = std::move(argv);
    spec.environment = ctx_.environment;
    spec.directory = ctx_.currentDir;
    spec.stdoutFd = ctx_.outFd;
    spec.stderrFd = ctx_.errFd;
    return spec;
  }

  // The words after the command, without DOS switches.
  static std::vector<std::string> Arguments(const std::vector<Word>& words) {
    std::vector<std::string> args;
    for (std::size_t i = 1; i < words.size(); ++i) {
      if (!IsSwitch(words[i].text)) args.push_back(words[i].text);
    }
    return args;
  }

  std::string Absolute(const std::string& path) const {
    // A relative path is appended to currentDir, which ends in "/"; "../x" stays as written and
    // FindDirNoCase normalizes it later.
    return !path.empty() && path.front() == '/' ? path : ctx_.currentDir + path;
  }

  std::string DisplayDir() const {
    std::string dir = ctx_.currentDir;
    // The root "/" keeps its slash, since removing it would leave nothing.
    if (dir.size() > 1 && dir.back() == '/') dir.pop_back();
    return dir;
  }
  std::string Prompt() const { return DisplayDir() + ">"; }

  static void Write(int fd, std::string_view text) {
    // Partial writes are continued and EINTR retried; any other error drops the rest of the text
    // silently.
    while (!text.empty()) {
      const ssize_t n = write(fd, text.data(), text.size());
      if (n < 0) {
        if (errno == EINTR) continue;
        return;
      }
      text.remove_prefix(static_cast<std::size_t>(n));
    }
  }
  void Out(std::string_view text) const { Write(ctx_.outFd, text); }
  void Err(std::string_view text) const { Write(ctx_.errFd, text); }

  // The caller's context, which must outlive this interpreter; CD writes straight into it.
  CommandContext& ctx_;
  bool echo_ = true;
  bool exit_ = false;
  int depth_ = 0;
  // Code of the last command run; 0 before any.
  int last_ = 0;
};

}  // namespace

// An empty current directory is taken from the process's own; RunLine is then called as typed, not
// from a batch file, so the line is never echoed.
int RunCommandLine(std::string_view line, CommandContext& context) {
  if (context.currentDir.empty()) {
    std::error_code ec;
    context.currentDir = fs::current_path(ec).string();
  }
  context.currentDir = WithTrailingSlash(context.currentDir);
  Interpreter interpreter(context);
  return interpreter.RunLine(line, false);
}

// The context is normalized here just as RunCommandLine does it, so lookups resolve the same way;
// an empty word finds nothing, and built-ins are not considered.
std::optional<std::string> FindCommandFile(std::string_view word, CommandContext& context) {
  if (context.currentDir.empty()) {
    std::error_code ec;
    context.currentDir = fs::current_path(ec).string();
  }
  context.currentDir = WithTrailingSlash(context.currentDir);
  const Interpreter interpreter(context);
  if (word.empty()) return std::nullopt;
  return interpreter.FindCommand(std::string(word));
}

std::vector<std::string> SplitCommandLine(std::string_view line) {
  std::vector<std::string> out;
  // Only the unquoted text is returned; the raw form and positions are dropped.
  for (Word& word : Words(line)) out.push_back(std::move(word.text));
  return out;
}

std::string QuoteForCommandLine(std::string_view word) {
  // Only a space or TAB calls for quotes: "My File.txt" becomes "\"My File.txt\"", which Words
  // splits back into one word.
  if (std::any_of(word.begin(), word.end(), SeparatesWords)) return "\"" + std::string(word) + "\"";
  return std::string(word);
}

std::string WildcardCopyName(std::string_view pattern, std::string_view source) {
  const auto patternDot = pattern.rfind('.');
  // A pattern without a dot is applied to the whole source name, so "*" keeps it unchanged.
  if (patternDot == std::string_view::npos) return ApplyCopyPattern(pattern, source);
  const auto sourceDot = source.rfind('.');
  const std::string_view sourceName = source.substr(0, sourceDot);
  const std::string_view sourceExt =
      sourceDot == std::string_view::npos ? std::string_view{} : source.substr(sourceDot + 1);
  const std::string name = ApplyCopyPattern(pattern.substr(0, patternDot), sourceName);
  const std::string ext = ApplyCopyPattern(pattern.substr(patternDot + 1), sourceExt);
  // Name and extension are split at the last dot of each: "?.*" on "AB.TXT" gives "A.TXT", and
  // "*.*" on "README" gives "README", because an empty extension drops the dot.
  return ext.empty() ? name : name + "." + ext;
}

}  // namespace talvo::platform
