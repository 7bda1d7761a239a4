// The file, line and packet pickers over the toolkit's pick list. They read directories
// and files but change nothing, except that the packet picker gives a freshly arrived
// packet its place at the head of the numbered history.
#include "packets/pickers.h"

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <system_error>

#include "config/settings.h"
#include "core/program.h"
#include "core/strings_file.h"
#include "core/text_services.h"
#include "core/toolkit.h"
#include "platform/cp437.h"
#include "platform/dosfiles.h"
#include "platform/memory.h"

namespace talvo::packets {
namespace {

namespace fs = std::filesystem;

constexpr std::string_view kFileListTitle = "  Files          Date      Time     Size";
constexpr int kFileListWidth = 44;
constexpr int kPacketListWidth = 43;
constexpr int kPacketTitleEntry = 306;
constexpr int kListingNameWidth = 13;
// The central directory of a ZIP archive, where every member name follows a byte 0, sits
// at the end of the file; this much of the end is enough to find the names.
constexpr std::streamoff kZipWindow = 32000;

bool IsBlankChar(char c) {
  return c == ' ' || c == '\t';
}

std::string TrimRight(std::string_view text) {
  while (!text.empty() && IsBlankChar(text.back())) text.remove_suffix(1);
  return std::string(text);
}

std::string TrimLeft(std::string_view text) {
  while (!text.empty() && IsBlankChar(text.front())) text.remove_prefix(1);
  return std::string(text);
}

std::string Trim(std::string_view text) {
  return TrimLeft(TrimRight(text));
}

std::string Upper(std::string_view text) {
  std::string out(text);
  for (char& c : out) {
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  }
  return out;
}

// A packet number as it stands in a history name: two digits below 10, else as it is.
std::string TwoDigits(int n) {
  return (n < 10 ? "0" : "") + std::to_string(n);
}

// The name an entry of a list stands for. Listing lines cut names to 13 columns, so the
// chosen line is looked up among the lines as they were drawn rather than read back.
std::optional<std::string> NameOfChoice(const std::string& choice,
                                        const std::vector<std::string>& lines,
                                        const std::vector<std::string>& names) {
  for (std::size_t i = 0; i < lines.size() && i < names.size(); ++i) {
    if (lines[i] == choice) return names[i];
  }
  return std::nullopt;
}

bool BeginsWithPk(const std::string& path) {
  std::ifstream file(path, std::ios::binary);
  char head[4] = {};
  file.read(head, sizeof head);
  return file.gcount() >= 2 && head[0] == 'P' && head[1] == 'K';
}

// Whether the byte 0 followed by stem occurs in the window at the end of a packet: the
// 32000 bytes before its last byte, or all bytes but the last of a shorter file. An
// empty stem asks for nothing, so every packet holds it.
bool ZipWindowHolds(const std::string& path, std::string_view stem) {
  if (stem.empty()) return true;
  std::ifstream file(path, std::ios::binary);
  if (!file) return false;
  file.seekg(0, std::ios::end);
  const std::streamoff size = file.tellg();
  if (size <= 1) return false;
  const std::streamoff start = std::max<std::streamoff>(0, size - 1 - kZipWindow);
  std::string window(static_cast<std::size_t>(size - 1 - start), '\0');
  file.seekg(start);
  file.read(window.data(), static_cast<std::streamsize>(window.size()));
  window.resize(static_cast<std::size_t>(file.gcount()));
  std::string marker(1, '\0');
  marker += stem;
  return window.find(marker) != std::string::npos;
}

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

bool SplitFileSpec(std::string& directory, std::string& name) {
  const std::string joined = directory + name;
  std::size_t cut = joined.rfind('/');
  if (cut == std::string::npos) cut = joined.rfind(':');
  std::string file = cut == std::string::npos ? joined : joined.substr(cut + 1);
  std::string dir = cut == std::string::npos ? std::string() : joined.substr(0, cut + 1);
  if (!dir.empty() && dir.back() != '/') dir += '/';
  if (const auto dot = file.find('.'); dot != std::string::npos) {
    file = file.substr(0, std::min<std::size_t>(dot, 8)) + "." + file.substr(dot + 1, 3);
  } else {
    file = file.substr(0, 8);
  }
  directory = std::move(dir);
  name = std::move(file);
  return !name.empty() && !platform::ListFiles(directory + name).empty();
}

std::string FileDateText(const core::StringsFile& strings, const std::string& path) {
  const auto time = platform::FileDateTime(path);
  if (!time) return {};
  const int hour12 = time->hour % 12 == 0 ? 12 : time->hour % 12;
  char text[48];
  std::snprintf(text, sizeof text, "%02d-%s-%04d %2d:%02d%s", time->day,
                core::MonthName(strings, time->month).c_str(), time->year, hour12, time->minute,
                time->hour < 12 ? "am" : "pm");
  return text;
}

std::string FileListingLine(const core::StringsFile& strings, const std::string& directory,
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

std::string CentredPickList(core::Ui& ui, std::string_view title, int count,
                            std::vector<std::string>& entries, int width, PickEdit edit,
                            std::string_view marking) {
  ui.dialog.AbortFlag = 0;
  // The list keeps the plain list's limit on how far a long title may widen it.
  constexpr int kWidestList = 78;
  const int titleFit = static_cast<int>(title.size()) + 3;
  if (width < titleFit) width = std::min(titleFit, kWidestList);
  const core::PickListPlacement placement{(platform::Screen::kCols - width) / 2,
                                          edit == PickEdit::Off};
  return core::PickList(ui, title, count, entries, width, 0, 0, marking, placement);
}

PickedFile FilePicker(core::Ui& ui, std::string directory, std::string pattern,
                      std::string_view marking) {
  PickedFile result{directory, {}};
  if (pattern.empty()) return result;
  SplitFileSpec(directory, pattern);
  result.directory = directory;
  std::vector<std::string> names = platform::ListFiles(directory + pattern);
  if (names.empty()) return result;
  core::SortStrings(names, 0, static_cast<int>(names.size()) - 1);

  std::vector<std::string> entries;
  for (const std::string& name : names) {
    entries.push_back(FileListingLine(ui.strings, directory, name));
  }
  const std::vector<std::string> listed = entries;
  const bool bulletins = Upper(pattern).find("BLT*.*") != std::string::npos;
  entries.emplace_back(bulletins ? "BLT*.*" : " ");

  int width = kFileListWidth;
  const std::string choice = core::PickList(ui, kFileListTitle, static_cast<int>(entries.size()),
                                            entries, width, 0, 0, marking);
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

std::string LinePicker(core::Ui& ui, const std::string& baseDir, std::string pattern, int width) {
  ui.dialog.AbortFlag = 0;
  if (pattern.empty()) return {};
  std::string directory;
  SplitFileSpec(directory, pattern);
  if (directory.empty()) directory = baseDir;
  if (platform::ListFiles(directory + pattern).empty()) return {};

  for (;;) {
    PickedFile file = FilePicker(ui, directory, pattern, "");
    directory = file.directory;
    if (Trim(file.name).empty() || ui.dialog.AbortFlag == -1) return {};

    const std::string path = directory + file.name;
    const auto found = platform::FindFileNoCase(path);
    if (!found) {
      ui.dialog.MessageText = "File " + Upper(path) + " not found.";
      core::MessageBox(ui, 15, 4, 16, 15, 15, 0);
      core::ErrorTune(ui);
      core::Pause(ui, 15);
      return {};
    }
    std::error_code error;
    if (fs::file_size(*found, error) == 0 || error) return {};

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
    const std::string choice =
        core::PickList(ui, file.name + " Selections:  ", static_cast<int>(items.size()), items,
                       listWidth, 0, 0, "");
    // Esc leaves the picker altogether; only the blank line asks for another file.
    if (ui.dialog.AbortFlag == -1) return {};
    if (TrimRight(choice).empty()) continue;
    return choice;
  }
}

void PacketPicker(core::Program& program, std::string_view fileName, std::string_view marking) {
  core::Ui& ui = program.ui;
  const config::Settings& settings = program.settings;
  core::RunState& run = program.run;
  const std::string& packetDir = settings.PacketDir;
  ui.dialog.AbortFlag = 0;

  const bool history = core::TestOption(config::kPacketHistory, settings.Options);
  if (history) {
    const std::string fresh = packetDir + TrimRight(settings.BoardName) + ".QWK";
    if (platform::FileExists(fresh)) {
      (void)platform::RenameFile(fresh, packetDir + settings.BoardPrefix + "00.QWK");
    }
  }

  const std::string prefix = history ? settings.BoardPrefix : std::string();
  const std::vector<std::string> files = platform::ListFiles(packetDir + prefix + "*.QW*");
  const bool zip = !files.empty() && BeginsWithPk(packetDir + files.front());

  std::string name(fileName);
  if (const auto slash = name.rfind('/'); slash != std::string::npos) name.erase(0, slash + 1);
  name = Upper(name);
  const std::string stem = name.substr(0, name.find('*'));

  std::vector<std::string> packets;
  for (const std::string& file : files) {
    if (zip && !platform::SameNameNoCase(name, "MESSAGES.DAT") &&
        !ZipWindowHolds(packetDir + file, stem)) {
      continue;
    }
    packets.push_back(file);
  }
  if (packets.empty()) {
    ui.dialog.AbortFlag = -1;
    return;
  }

  const std::vector<std::string> copies =
      name.empty() ? std::vector<std::string>{} : platform::ListFiles(settings.WorkDir + name);
  const bool copy = !copies.empty();
  if (packets.size() == 1 && !copy) {
    run.CurrentPacket = packets.front();
    return;
  }

  // Entry names: the copy first when there is one, then the packets in sorted order.
  std::vector<std::string> names;
  if (copy) names.push_back(name);
  const int firstPacket = static_cast<int>(names.size());
  names.insert(names.end(), packets.begin(), packets.end());
  const int last = static_cast<int>(names.size()) - 1;
  core::SortStrings(names, firstPacket, last);

  // A packet that has just arrived (number 00) sorts first; it becomes 01 and every older
  // packet moves up by one, through temporary names so that no rename meets its target.
  if (platform::SameNameNoCase(names.front(), settings.BoardPrefix + "00.QWK")) {
    auto spare = [&](int k) {
      return packetDir + settings.BoardPrefix + TwoDigits(k + 1) + ".QWX";
    };
    for (int k = last; k >= firstPacket; --k) {
      if (!platform::FileExists(spare(k))) {
        (void)platform::RenameFile(packetDir + names[static_cast<std::size_t>(k)], spare(k));
      }
    }
    for (int k = last; k >= firstPacket; --k) {
      if (!platform::FileExists(spare(k))) continue;
      const std::string numbered = settings.BoardPrefix + TwoDigits(k + 1) + ".QWK";
      // A packet this list left out may already hold the number; the spare name then
      // stays, so that nothing is overwritten, and the entry names the file as it is.
      names[static_cast<std::size_t>(k)] = platform::RenameFile(spare(k), packetDir + numbered).ok()
                                               ? numbered
                                               : settings.BoardPrefix + TwoDigits(k + 1) + ".QWX";
    }
  }

  std::vector<std::string> lines;
  for (int k = 0; k <= last; ++k) {
    const std::string& entry = names[static_cast<std::size_t>(k)];
    if (k >= firstPacket) {
      lines.push_back(FileListingLine(ui.strings, packetDir, entry));
    } else if (name == "BLT*.*") {
      lines.emplace_back("BLT*.*");
    } else {
      // The copy is listed under the name asked for; its date and size are those of the
      // file in the work directory, whatever its spelling.
      std::string shown = entry.substr(0, kListingNameWidth);
      shown.resize(kListingNameWidth, ' ');
      lines.push_back(
          shown +
          FileListingLine(ui.strings, settings.WorkDir, copies.front()).substr(kListingNameWidth));
    }
  }
  const std::vector<std::string> listed = lines;

  const std::string choice = CentredPickList(ui, "  " + ui.strings.GetString(kPacketTitleEntry),
                                             static_cast<int>(lines.size()), lines,
                                             kPacketListWidth, PickEdit::Off, marking);
  if (choice.empty()) {
    run.CurrentPacket.clear();
    return;
  }
  if (auto chosen = NameOfChoice(choice, listed, names)) {
    run.CurrentPacket = std::move(*chosen);
  } else {
    run.CurrentPacket = TrimRight(std::string_view(choice).substr(0, kListingNameWidth));
  }
}

}  // namespace talvo::packets
