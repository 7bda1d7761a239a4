// A board of a test's own for the pickers; files with fixed dates and ZIP packets built
// from members.
#pragma once

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <ctime>
#include <filesystem>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "config/settings.h"
#include "platform/archive.h"
#include "platform/dosfiles.h"
#include "platform/keys.h"
#include "platform/memory.h"
#include "support/board_fixture.h"
#include "support/ui_fixture.h"

namespace talvo::test {

namespace fs = std::filesystem;

using Keys = std::vector<std::string_view>;

// Gives a file a last-written time in local time.
inline void SetFileTime(const std::string& path, int year, int month, int day, int hour,
                        int minute) {
  std::tm local{};
  local.tm_year = year - 1900;
  local.tm_mon = month - 1;
  local.tm_mday = day;
  local.tm_hour = hour;
  local.tm_min = minute;
  local.tm_isdst = -1;
  const std::time_t when = std::mktime(&local);
  const struct timespec times[2] = {{when, 0}, {when, 0}};
  ASSERT_EQ(::utimensat(AT_FDCWD, path.c_str(), times, 0), 0) << path;
}

// A ZIP archive holding the given members, built from files in a staging directory.
inline void MakeZip(const std::string& archive, const std::string& staging,
                    const std::vector<std::pair<std::string, std::string>>& members) {
  fs::create_directories(staging);
  std::vector<std::string> files;
  for (const auto& [name, content] : members) {
    WriteAll(staging + name, content);
    files.push_back(staging + name);
  }
  ASSERT_TRUE(platform::AddToZip(archive, files, platform::ArchiveDate::Update).ok()) << archive;
  fs::remove_all(staging);
}

// A board "ABCDEFGH" with the packet history on, for the pickers.
class PickerTest : public ::testing::Test {
 protected:
  PickerTest() {
    config::Settings& settings = board.settings();
    settings.BoardName = "ABCDEFGH";
    settings.BoardPrefix = "ABCDE";
    settings.Options = config::OptionValue(config::kPacketHistory);
  }

  core::Ui& ui() { return board.ui(); }
  const platform::Screen& screen() const { return board.screen(); }
  void Push(const Keys& keys) {
    for (const std::string_view k : keys) board.console().PushKey(k);
  }
  // A file with a fixed time, 5 March 2024 at 9:05, so that listing lines are known.
  void Put(const std::string& path, const std::string& content) {
    WriteAll(path, content);
    SetFileTime(path, 2024, 3, 5, 9, 5);
  }
  // The listing line of a file written by Put.
  static std::string Listing(const std::string& name, std::size_t size) {
    std::string line = name.substr(0, 13);
    line.resize(13, ' ');
    const std::string length = std::to_string(size);
    return line + "05-Mar-2024  9:05am" + std::string(8 - length.size(), ' ') + length;
  }
  // The first row that holds the text, or 0.
  int RowHolding(const std::string& text) const {
    for (int row = 1; row <= 25; ++row) {
      if (screen().RowBytes(row).find(text) != std::string::npos) return row;
    }
    return 0;
  }
  std::string PacketDir() const { return board.settings().PacketDir; }
  std::string WorkDir() const { return board.settings().WorkDir; }
  std::string BaseDir() const { return board.settings().BaseDir; }

  TestBoard board{"talvo_pick"};
};

}  // namespace talvo::test
