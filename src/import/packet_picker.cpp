// The packet picker over the centred pick list. It reads the packet directory and changes
// nothing in it, except that a freshly arrived packet gets its place at the head of the
// numbered history.
#include "import/packet_picker.h"

#include <algorithm>
#include <fstream>
#include <optional>
#include <string>
#include <vector>

#include "core/pickers.h"
#include "core/strings_file.h"
#include "core/text.h"
#include "core/text_services.h"
#include "core/toolkit.h"
#include "platform/dosfiles.h"

namespace talvo::import {
namespace {

using core::Trim;
using core::TrimRight;
using core::TwoDigits;
using core::Upper;

constexpr int kPacketListWidth = 43;
constexpr int kPacketTitleEntry = 306;
constexpr int kListingNameWidth = 13;
// The central directory of a ZIP archive, where every member name follows a byte 0, sits
// at the end of the file; this much of the end is enough to find the names.
constexpr std::streamoff kZipWindow = 32000;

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

}  // namespace

bool PacketPicker(core::Ui& ui, const config::Settings& settings, core::RunState& run,
                  std::string_view fileName, std::string_view marking) {
  const std::string& packetDir = settings.PacketDir;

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
  if (packets.empty()) return false;

  const std::vector<std::string> copies =
      name.empty() ? std::vector<std::string>{} : platform::ListFiles(settings.WorkDir + name);
  const bool copy = !copies.empty();
  if (packets.size() == 1 && !copy) {
    run.CurrentPacket = packets.front();
    return true;
  }

  // Entry names: the copy first when there is one, then the packets in sorted order.
  std::vector<std::string> names;
  if (copy) names.push_back(name);
  const int firstPacket = static_cast<int>(names.size());
  names.insert(names.end(), packets.begin(), packets.end());
  const int last = static_cast<int>(names.size()) - 1;
  core::SortStrings(names, firstPacket, last);

  // A packet that has just arrived (number 00) sorts first among the packets, after the
  // copy when there is one; it becomes 01 and every older packet moves up by one, through
  // temporary names so that no rename meets its target.
  if (platform::SameNameNoCase(names[static_cast<std::size_t>(firstPacket)],
                               settings.BoardPrefix + "00.QWK")) {
    // The packets are numbered from 01 in list order; the copy has no number.
    auto number = [&](int k) { return settings.BoardPrefix + TwoDigits(k - firstPacket + 1); };
    auto spare = [&](int k) { return packetDir + number(k) + ".QWX"; };
    for (int k = last; k >= firstPacket; --k) {
      if (!platform::FileExists(spare(k))) {
        (void)platform::RenameFile(packetDir + names[static_cast<std::size_t>(k)], spare(k));
      }
    }
    for (int k = last; k >= firstPacket; --k) {
      if (!platform::FileExists(spare(k))) continue;
      const std::string numbered = number(k) + ".QWK";
      // A packet this list left out may already hold the number; the spare name then
      // stays, so that nothing is overwritten, and the entry names the file as it is.
      names[static_cast<std::size_t>(k)] =
          platform::RenameFile(spare(k), packetDir + numbered).ok() ? numbered : number(k) + ".QWX";
    }
  }

  std::vector<std::string> lines;
  for (int k = 0; k <= last; ++k) {
    const std::string& entry = names[static_cast<std::size_t>(k)];
    if (k >= firstPacket) {
      lines.push_back(core::FileListingLine(ui.strings, packetDir, entry));
    } else if (name == "BLT*.*") {
      lines.emplace_back("BLT*.*");
    } else {
      // The copy is listed under the name asked for; its date and size are those of the
      // file in the work directory, whatever its spelling.
      std::string shown = entry.substr(0, kListingNameWidth);
      shown.resize(kListingNameWidth, ' ');
      lines.push_back(shown + core::FileListingLine(ui.strings, settings.WorkDir, copies.front())
                                  .substr(kListingNameWidth));
    }
  }
  const std::vector<std::string> listed = lines;

  const std::optional<std::string> picked = core::CentredPickList(
      ui, "  " + ui.strings.GetString(kPacketTitleEntry), static_cast<int>(lines.size()), lines,
      kPacketListWidth, core::PickEdit::Off, marking);
  if (!picked || picked->empty()) {
    run.CurrentPacket.clear();
    return picked.has_value();
  }
  const std::string& choice = *picked;
  if (auto chosen = core::NameOfChoice(choice, listed, names)) {
    run.CurrentPacket = std::move(*chosen);
  } else {
    run.CurrentPacket = TrimRight(std::string_view(choice).substr(0, kListingNameWidth));
  }
  return true;
}

}  // namespace talvo::import
