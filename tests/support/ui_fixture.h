// Scaffolding shared by the tests: a temporary directory of each test's own, small file
// and strings-file builders, the headless console with the tune player, strings file and
// Ui a screen call needs, and ways to read rows and colours back off the screen.
#pragma once

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <system_error>
#include <utility>
#include <vector>

#include "core/strings_file.h"
#include "core/ui.h"
#include "core/wall_clock.h"
#include "platform/cp437.h"
#include "platform/headless.h"
#include "platform/memory.h"
#include "platform/music.h"
#include "platform/screen.h"

namespace talvo::test {

// ---- Files ------------------------------------------------------------------------------

// A directory made afresh for one test and removed with everything in it when the test
// ends. The name is the prefix, the process id and a running number, so that runs side by
// side and tests of one run never meet; a prefix without a separator keeps paths short for
// tests whose directory texts have to fit a length word.
class TempDir {
 public:
  explicit TempDir(std::string_view prefix)
      : path_(std::filesystem::path(::testing::TempDir()) /
              (std::string(prefix) + std::to_string(::getpid()) + "_" +
               std::to_string(NextNumber()))) {
    std::filesystem::remove_all(path_);
    std::filesystem::create_directories(path_);
  }
  ~TempDir() {
    std::error_code ignored;
    std::filesystem::remove_all(path_, ignored);
  }
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;

  const std::filesystem::path& path() const { return path_; }
  // The directory as the program spells directories: ending in "/".
  std::string Dir() const { return path_.string() + "/"; }
  // A file in the directory.
  std::string File(std::string_view name) const { return (path_ / name).string(); }

 private:
  static int NextNumber() {
    static int number = 0;
    return ++number;
  }

  std::filesystem::path path_;
};

// The whole file, or "" when it cannot be read.
inline std::string ReadAll(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// Replaces the file's contents with the bytes.
inline void WriteAll(const std::filesystem::path& path, const std::string& bytes) {
  std::ofstream(path, std::ios::binary | std::ios::trunc) << bytes;
}

// Writes a program (a "#!" script) and makes it executable.
inline void WriteScript(const std::filesystem::path& path, const std::string& text) {
  WriteAll(path, text);
  ::chmod(path.c_str(), 0755);
}

// ---- Strings files ----------------------------------------------------------------------

inline std::string Le16(int value) {
  const auto v = static_cast<std::uint16_t>(value);
  return {static_cast<char>(v & 0xFF), static_cast<char>(v >> 8)};
}

inline std::string Le32(std::int32_t value) {
  const auto v = static_cast<std::uint32_t>(value);
  std::string out;
  for (int i = 0; i < 4; ++i) out.push_back(static_cast<char>((v >> (8 * i)) & 0xFF));
  return out;
}

// A strings file of count entries with the given texts stored right after the table, in
// number order; the other entries have length 0.
inline std::string StringsFileBytes(int count, const std::map<int, std::string>& texts) {
  std::string table = Le16(count);
  std::string body;
  std::int32_t position = 7;
  for (int n = 1; n <= count; ++n) {
    const auto it = texts.find(n);
    const std::string text = it == texts.end() ? "" : it->second;
    table += Le32(position) + Le16(static_cast<int>(text.size()));
    body += text;
    position += static_cast<std::int32_t>(text.size());
  }
  return table + body;
}

// The program's own strings file, as the build lays it out in the home directory.
inline std::filesystem::path BuiltStringsFile() {
  return std::filesystem::path(TALVO_HOME_BUILD_DIR) / "KZVSTRNG.DAT";
}

// ---- Reading the screen -----------------------------------------------------------------

inline std::string Repeat(std::string_view text, int times) {
  std::string out;
  for (int i = 0; i < times; ++i) out += text;
  return out;
}

// width columns of a row from column from, as UTF-8.
inline std::string ColumnsText(const platform::Screen& screen, int row, int from, int width) {
  return platform::Cp437ToUtf8(screen.RowBytes(row).substr(from - 1, width));
}

// A row as UTF-8 without its trailing blanks.
inline std::string TrimmedRow(const platform::Screen& screen, int row) {
  std::string text = screen.RowText(row);
  return text.erase(text.find_last_not_of(' ') + 1);
}

// Every cell from column from to column to of a row in the given colours.
inline void ExpectColours(const platform::Screen& screen, int row, int from, int to, int fore,
                          int back) {
  for (int col = from; col <= to; ++col) {
    const auto cell = screen.CellAt(row, col);
    EXPECT_EQ(cell.fore, fore) << "row " << row << ", column " << col;
    EXPECT_EQ(cell.back, back) << "row " << row << ", column " << col;
  }
}

// ---- The calendar clock -----------------------------------------------------------------

// Where the fixtures' clocks stand, so that what a test stores or logs under today's date
// is the same on every run: 15 March 2025, one o'clock in the morning.
inline constexpr core::LocalTime kFixedNow{2025, 3, 15, 1, 0, 0};

// ---- The screen toolkit's context -------------------------------------------------------

// A console (headless unless the test brings its own) with a silent tune player, a strings
// file that gives blanks until a test points it at a file, and the Ui over them in the
// colour palette with no help. Arguments go to the console: for the headless one, how many
// key waits an empty script answers with Esc before the run is ended.
template <class ConsoleType = platform::HeadlessConsole>
class UiFixture : public ::testing::Test {
 protected:
  template <class... ConsoleArgs>
  explicit UiFixture(ConsoleArgs&&... consoleArgs)
      : console(std::forward<ConsoleArgs>(consoleArgs)...) {}

  platform::Screen& screen() { return console.screen(); }
  const platform::Screen& screen() const { return console.screen(); }

  // A row as UTF-8 without its trailing blanks.
  std::string Row(int row) const { return TrimmedRow(screen(), row); }
  // Columns from … to (both included) of a row, as UTF-8.
  std::string Cols(int row, int from, int to) const {
    return ColumnsText(screen(), row, from, to - from + 1);
  }
  void ExpectColours(int row, int from, int to, int fore, int back) const {
    test::ExpectColours(screen(), row, from, to, fore, back);
  }
  // Every row filled with its own letter (row 1 "A…", row 2 "B…"), white on black.
  void FillScreen() {
    screen().SetColor(7, 0);
    for (int row = 1; row <= 25; ++row) {
      screen().Print(row, 1, std::string(80, static_cast<char>('A' + row - 1)));
    }
  }

  ConsoleType console;
  platform::TunePlayer tunes{console, platform::SoundMode::Silent};
  core::StringsFile strings;
  core::Ui ui{
      console, tunes, strings, core::Palette::Colour(), core::DialogState{}, core::HelpHandler{}};
};

}  // namespace talvo::test
