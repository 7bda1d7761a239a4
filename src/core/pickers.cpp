// The file and line pickers and the centred pick list over the toolkit's pick list. They
// read directories and files but change nothing.
#include "core/pickers.h"

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <system_error>

#include "core/strings_file.h"
#include "core/text.h"
#include "core/text_services.h"
#include "core/toolkit.h"
#include "platform/cp437.h"
#include "platform/dosfiles.h"
#include "platform/memory.h"

namespace talvo::core {
namespace {

namespace fs = std::filesystem;

constexpr std::string_view kFileListTitle = "  Files          Date      Time     Size";
constexpr int kFileListWidth = 44;
constexpr int kListingNameWidth = 13;
// The central directory of a ZIP archive, where every member name follows a byte 0, sits
// at the end of the file; this much of the end is enough to find the names.
constexpr std::streamoff kZipWindow = 32000;

// Up to capacity non-blank lines of a text file, trimmed and in CP437.
struct LineItems {
  std::vector<std::string> lines;
  std::size_t longest = 0;
};

LineItems ReadLineItems(const std::string& path, std::size_t capacity) {
  LineItems items;
  std::ifstream file(path, std::ios::binary);
  // Lines live in ordinary memory here; the room left for them is the memory available,
  // and reading stops before it would run short.
  std::uint64_t freeText = platform::FreeMemory();
  constexpr std::uint64_t kTextReserve = 256;
  std::string raw;
  while (items.lines.size() < capacity && std::getline(file, raw)) {
    if (!raw.empty() && raw.back() == '\r') raw.pop_back();
    std::string line = Trim(platform::FileTextToCp437(raw));
    if (line.empty()) continue;
    if (freeText < line.size() + kTextReserve) break;
    freeText -= line.size();
    items.longest = std::max(items.longest, line.size());
    items.lines.push_back(std::move(line));
  }
  return items;
}

}  // namespace

std::optional<std::string> NameOfChoice(const std::string& choice,
                                        const std::vector<std::string>& lines,
                                        const std::vector<std::string>& names) {
  for (std::size_t i = 0; i < lines.size() && i < names.size(); ++i) {
    if (lines[i] == choice) return names[i];
  }
  return std::nullopt;
}

bool SplitFileSpec(std::string& directory, std::string& name) {
  const std::string joined = directory + name;
  std::size_t cut = joined.rfind('/');
  if (cut == std::string::npos) cut = joined.rfind(':');
  std::string file = cut == std::string::npos ? joined : joined.substr(cut + 1);
  const std::string dir =
      WithTrailingSlash(cut == std::string::npos ? std::string() : joined.substr(0, cut + 1));
  if (const auto dot = file.find('.'); dot != std::string::npos) {
    file = file.substr(0, std::min<std::size_t>(dot, 8)) + "." + file.substr(dot + 1, 3);
  } else {
    file = file.substr(0, 8);
  }
  directory = dir;
  name = std::move(file);
  return !name.empty() && !platform::ListFiles(directory + name).empty();
}

std::string FileDateText(const StringsFile& strings, const std::string& path) {
  const auto time = platform::FileDateTime(path);
  if (!time) return {};
  const int hour12 = time->hour % 12 == 0 ? 12 : time->hour % 12;
  char text[48];
  std::snprintf(text, sizeof text, "%02d-%s-%04d %2d:%02d%s", time->day,
                MonthName(strings, time->month).c_str(), time->year, hour12, time->minute,
                time->hour < 12 ? "am" : "pm");
  return text;
}

std::string FileListingLine(const StringsFile& strings, const std::string& directory,
                            const std::string& name) {
  std::string line = name.substr(0, kListingNameWidth);
  line.resize(kListingNameWidth, ' ');
  const std::string path = directory + name;
  line += FileDateText(strings, path);
  std::uintmax_t size = 0;
  if (const auto found = platform::FindFileNoCase(path)) {
    std::error_code error;
    const std::uintmax_t length = fs::file_size(*found, error);
    if (!error) size = length;
  }
  char sizeText[32];
  std::snprintf(sizeText, sizeof sizeText, "%8s", (" " + std::to_string(size)).c_str());
  return line + sizeText;
}

std::optional<std::string> CentredPickList(Ui& ui, std::string_view title, int count,
                                           std::vector<std::string>& entries, int width,
                                           PickEdit edit, std::string_view marking) {
  // The list keeps the plain list's limit on how far a long title may widen it.
  constexpr int kWidestList = 78;
  const int titleFit = static_cast<int>(title.size()) + 3;
  if (width < titleFit) width = std::min(titleFit, kWidestList);
  const PickListPlacement placement{(platform::Screen::kCols - width) / 2, edit == PickEdit::Off};
  return PickList(ui, title, count, entries, width, 0, 0, marking, placement);
}

std::optional<PickedFile> FilePicker(Ui& ui, std::string directory, std::string pattern,
                                     std::string_view marking) {
  PickedFile result{directory, {}};
  if (pattern.empty()) return result;
  SplitFileSpec(directory, pattern);
  result.directory = directory;
  std::vector<std::string> names = platform::ListFiles(directory + pattern);
  if (names.empty()) return result;
  SortStrings(names, 0, static_cast<int>(names.size()) - 1);

  std::vector<std::string> entries;
  entries.reserve(names.size() + 1);
  for (const std::string& name : names) {
    entries.push_back(FileListingLine(ui.strings, directory, name));
  }
  const std::vector<std::string> listed = entries;
  const bool bulletins = Upper(pattern).find("BLT*.*") != std::string::npos;
  entries.emplace_back(bulletins ? "BLT*.*" : " ");

  int width = kFileListWidth;
  const std::optional<std::string> picked =
      PickList(ui, kFileListTitle, static_cast<int>(entries.size()), entries, width, 0, 0, marking);
  if (!picked) return std::nullopt;
  const std::string& choice = *picked;
  if (choice.empty()) return result;
  if (auto name = NameOfChoice(choice, listed, names)) {
    result.name = std::move(*name);
    return result;
  }
  // The blank entry, the bulletin entry, or a name typed over the top entry, which may
  // carry a directory of its own below the one listed.
  std::string typed = TrimLeft(choice);
  SplitFileSpec(result.directory, typed);
  result.name = typed.substr(0, typed.find(' '));
  return result;
}

std::optional<std::string> LinePicker(Ui& ui, const std::string& baseDir, std::string pattern,
                                      int width) {
  if (pattern.empty()) return std::string();
  std::string directory;
  SplitFileSpec(directory, pattern);
  if (directory.empty()) directory = baseDir;
  if (platform::ListFiles(directory + pattern).empty()) return std::string();

  for (;;) {
    std::optional<PickedFile> picked = FilePicker(ui, directory, pattern, "");
    if (!picked) return std::nullopt;
    PickedFile& file = *picked;
    directory = file.directory;
    if (Trim(file.name).empty()) return std::string();

    const std::string path = directory + file.name;
    const auto found = platform::FindFileNoCase(path);
    if (!found) {
      ui.dialog.MessageText = "File " + Upper(path) + " not found.";
      // The only box drawn without a shadow, so it keeps colours of its own.
      MessageBox(ui, {.fore = 15, .back = 4, .shadow = kNoShadow, .answer = 15});
      ErrorTune(ui);
      Pause(ui, 15);
      return std::string();
    }
    std::error_code error;
    if (fs::file_size(*found, error) == 0 || error) return std::string();

    constexpr std::uint64_t kMemoryReserve = 10240;
    constexpr std::uint64_t kMostLineMemory = 130000;
    constexpr std::uint64_t kBytesPerLine = 100;
    const std::uint64_t memory = platform::FreeMemory();
    const std::uint64_t lineMemory =
        memory > kMemoryReserve ? std::min(memory - kMemoryReserve, kMostLineMemory) : 0;
    const auto capacity = static_cast<std::size_t>(lineMemory / kBytesPerLine);

    int listWidth = width;
    std::vector<std::string> items;
    if (listWidth > 0) {
      items.emplace_back(" ");
    } else {
      listWidth = 70;
    }
    LineItems read = ReadLineItems(*found, capacity > items.size() ? capacity - items.size() : 0);
    for (std::string& line : read.lines) items.push_back(std::move(line));
    listWidth = std::min(listWidth, static_cast<int>(std::max<std::size_t>(read.longest, 100)) + 3);

    ui.screen().ClearWindow();
    std::optional<std::string> choice =
        PickList(ui, file.name + " Selections:  ", static_cast<int>(items.size()), items, listWidth,
                 0, 0, "");
    // Esc leaves the picker altogether; only the blank line asks for another file.
    if (!choice) return std::nullopt;
    if (TrimRight(*choice).empty()) continue;
    return choice;
  }
}

}  // namespace talvo::core
