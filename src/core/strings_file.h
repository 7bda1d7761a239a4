// The strings file KZVSTRNG.DAT: the program's texts by number. Also the owner of the
// files every screen relies on: the strings file, the screen channel and the batch log.
//
// Layout (little-endian):
//   OFFSET           WIDTH  MEANING
//   0                2      N, the number of entries (signed)
//   2 + 6·(n − 1)    4      P(n), the position value of entry n (signed)
//   6 + 6·(n − 1)    2      L(n), the length of entry n in bytes (signed)
//   P(n) + 6·N − 5   L(n)   the CP437 text of entry n (no terminator)
// With the texts stored right after the table, in entry order, P(1) = 7.
#pragma once

#include <filesystem>
#include <functional>
#include <string>
#include <string_view>

#include "core/batch_log.h"
#include "core/channel.h"
#include "platform/result.h"

namespace talvo::platform {
class Screen;
}

namespace talvo::core {

class StringsFile {
 public:
  static constexpr std::string_view kFileName = "KZVSTRNG.DAT";

  StringsFile() = default;
  explicit StringsFile(std::filesystem::path path) : path_(std::move(path)) {}

  // Checks that the file can be read and holds a sane table.
  Status Open();
  const std::filesystem::path& path() const { return path_; }
  void SetPath(std::filesystem::path path) { path_ = std::move(path); }

  // Entry n, read afresh from the file on every call. An entry of length 0 or less, or
  // one the file cannot give, is a single blank.
  std::string GetString(int n) const;

 private:
  std::filesystem::path path_;
};

// What the table-store error report hands on to the message base: the repair of a
// damaged base, and closing every table and file the program holds open.
struct TableStoreHooks {
  std::function<void()> repairBase;
  std::function<void()> closeAllFiles;
};

// The strings file, the screen channel and the batch log, opened together: at start-up,
// after every restart, before the configuration screens and after an error handler
// closed all files.
class CoreFiles {
 public:
  explicit CoreFiles(platform::Screen& screen) : screen_(screen) {}

  // Closes the three and opens them again: the strings file in dir (a directory path,
  // "" for the current one), the screen channel, and, when "/X" occurs in the
  // (upper-cased) command line, the batch log in dir for appending. The error, if any,
  // is the first failure; the other files are opened all the same.
  Status OpenStringsFile(std::string_view commandLine, std::string dir);
  // OpenStringsFile again with the last command line and directory.
  Status ReopenStringsFile();
  // Closes the batch log; the strings file and the screen keep no handle open.
  void Close();

  // True when the command line holds "/X": an unattended run, whose reports go to the
  // batch log and wait for no key.
  bool BatchRun() const { return commandLine_.find("/X") != std::string::npos; }

  StringsFile& strings() { return strings_; }
  const StringsFile& strings() const { return strings_; }
  Channel& screen() { return screen_; }
  BatchLog& batchLog() { return batchLog_; }
  const BatchLog& batchLog() const { return batchLog_; }

  TableStoreHooks hooks;

 private:
  StringsFile strings_;
  ScreenChannel screen_;
  BatchLog batchLog_;
  std::string commandLine_;
  std::string dir_;
};

}  // namespace talvo::core
