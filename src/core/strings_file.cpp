// Reading texts from the strings file by number, and opening the core files.
#include "core/strings_file.h"

#include <cerrno>
#include <cstdint>
#include <cstring>
#include <fstream>
#include <optional>

#include "core/text.h"
#include "platform/dosfiles.h"

namespace talvo::core {
namespace {

constexpr std::int64_t kTableStart = 2;
constexpr std::int64_t kTableEntryWidth = 6;

// Reads width bytes at offset, or nothing when the file ends first.
std::optional<std::string> ReadAt(std::ifstream& in, std::int64_t offset, std::int64_t width) {
  if (offset < 0 || width < 0) return std::nullopt;
  // A short read before leaves the stream in a fail state, and seekg on a failed stream does
  // nothing, so the flags are cleared first.
  in.clear();
  in.seekg(offset);
  if (!in) return std::nullopt;
  std::string bytes(static_cast<std::size_t>(width), '\0');
  in.read(bytes.data(), width);
  if (in.gcount() != width) return std::nullopt;
  return bytes;
}

// Two bytes, little-endian, taken as signed: FF FF gives -1, which GetString then treats as an
// empty entry.
std::int64_t Int16At(const std::string& bytes, std::size_t at) {
  const auto lo = static_cast<std::uint8_t>(bytes[at]);
  const auto hi = static_cast<std::uint8_t>(bytes[at + 1]);
  return static_cast<std::int16_t>(static_cast<std::uint16_t>(lo | (hi << 8)));
}

// Builds the value from the highest byte (at + 3) down: the bytes 07 00 00 00 give 7.
std::int64_t Int32At(const std::string& bytes, std::size_t at) {
  std::uint32_t value = 0;
  for (int i = 3; i >= 0; --i) {
    value = (value << 8) | static_cast<std::uint8_t>(bytes[at + static_cast<std::size_t>(i)]);
  }
  return static_cast<std::int32_t>(value);
}

std::optional<std::int64_t> ReadEntryCount(std::ifstream& in) {
  const auto bytes = ReadAt(in, 0, 2);
  if (!bytes) return std::nullopt;
  return Int16At(*bytes, 0);
}

}  // namespace

Status StringsFile::Open() {
  std::ifstream in(path_, std::ios::binary);
  if (!in) {
    const int err = errno;
    return Error::File(err,
                       "Can't open the strings file " + path_.string() + ": " + std::strerror(err));
  }
  const auto count = ReadEntryCount(in);
  // A count of zero passes; every GetString then returns the blank.
  if (!count || *count < 0) {
    return Error::Format("The strings file " + path_.string() + " is damaged");
  }
  // The whole table must be there; texts past the end only cost their own entries.
  if (*count > 0 && !ReadAt(in, kTableStart + kTableEntryWidth * (*count - 1), kTableEntryWidth)) {
    return Error::Format("The strings file " + path_.string() + " is cut short");
  }
  return Ok{};
}

std::string StringsFile::GetString(int n) const {
  const std::string blank = " ";
  // A fresh stream per call, so no handle stays open between reads.
  std::ifstream in(path_, std::ios::binary);
  if (!in) return blank;
  const auto count = ReadEntryCount(in);
  if (!count || n < 1 || n > *count) return blank;
  const auto entry = ReadAt(in, kTableStart + kTableEntryWidth * (n - 1), kTableEntryWidth);
  if (!entry) return blank;
  const std::int64_t position = Int32At(*entry, 0);
  const std::int64_t length = Int16At(*entry, 4);
  if (length <= 0) return blank;
  // For N = 10 and P(1) = 7 the text starts at 7 + 60 − 5 = 62, the first byte after the table (2
  // + 6·10).
  const auto text = ReadAt(in, position + kTableEntryWidth * *count - 5, length);
  return text ? *text : blank;
}

Status CoreFiles::OpenStringsFile(std::string_view commandLine, std::string dir) {
  dir = WithTrailingSlash(std::move(dir));
  commandLine_ = std::string(commandLine);
  dir_ = dir;
  // Closes the batch log before anything is reopened; the command line and directory stored above
  // are what ReopenStringsFile uses.
  Close();

  // A home directory chosen with TALVO_HOME may hold only the user's files; the strings
  // file that ships with the program is then taken, at every opening.
  const std::string stringsPath = dir + std::string(StringsFile::kFileName);
  std::optional<std::string> found = platform::FindFileNoCase(stringsPath);
  if (!found) {
    if (const std::string shipped = platform::ShippedDirectory(); !shipped.empty()) {
      found = platform::FindFileNoCase(shipped + std::string(StringsFile::kFileName));
    }
  }
  // When neither place has the file, the expected path is kept, so Open's error names it.
  strings_.SetPath(found.value_or(stringsPath));
  Status status = strings_.Open();

  if (BatchRun()) {
    Status logStatus = batchLog_.Open(dir + std::string(BatchLog::kFileName));
    // The strings file's failure takes precedence; a log failure is reported only when the strings
    // file opened.
    if (status.ok() && !logStatus.ok()) status = logStatus;
  }
  return status;
}

Status CoreFiles::ReopenStringsFile() {
  return OpenStringsFile(commandLine_, dir_);
}

void CoreFiles::Close() {
  batchLog_.Close();
}

}  // namespace talvo::core
