// The strings file KZVSTRNG.DAT: the program's texts by number. Also the batch log and
// the error report of table-store failures.
//
// Layout (little-endian):
//   OFFSET           WIDTH  MEANING
//   0                2      N, the number of entries (signed)
//   2 + 6·(n − 1)    4      P(n), the position value of entry n (signed)
//   6 + 6·(n − 1)    2      L(n), the length of entry n in bytes (signed)
//   P(n) + 6·N − 5   L(n)   the CP437 text of entry n (no terminator)
#pragma once

#include <filesystem>
#include <string>
#include <string_view>

#include "platform/result.h"

namespace talvo::core {

class StringsFile {
 public:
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

}  // namespace talvo::core
