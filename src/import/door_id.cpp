// Reading the board's DOOR.ID. The file comes from the packet like every other: its bytes
// are only compared and, for a name that passes the checks, copied into an addressee
// field.
#include "import/door_id.h"

#include <algorithm>
#include <fstream>

#include "core/text.h"
#include "platform/dosfiles.h"

namespace talvo::import {
namespace {

// Only space and tab count as blanks; a CR or LF cannot reach here, since ParseDoorId has already
// split the text at both.
bool IsBlank(char c) {
  return c == ' ' || c == '\t';
}

std::string_view Stripped(std::string_view text) {
  while (!text.empty() && IsBlank(text.front())) text.remove_prefix(1);
  while (!text.empty() && IsBlank(text.back())) text.remove_suffix(1);
  return text;
}

bool Printable(std::string_view text) {
  return std::all_of(text.begin(), text.end(), [](char c) {
    const auto byte = static_cast<unsigned char>(c);
    // Bytes 0x20 to 0x7E pass; a tab, any other control byte, or any byte from 0x7F up fails, even
    // inside the name.
    return byte >= 0x20 && byte < 0x7F;
  });
}

std::uint16_t TypesNamed(std::string_view value) {
  std::uint16_t types = 0;
  // Words are split at blank, tab or comma, so "add, drop" gives "ADD", an empty word that matches
  // nothing, and "DROP": types 1|2 = 3.
  while (!value.empty()) {
    const std::size_t end = value.find_first_of(" \t,");
    const std::string word = core::Upper(value.substr(0, end));
    if (word == "ADD") types |= kControlAdd;
    if (word == "DROP") types |= kControlDrop;
    if (word == "RESET") types |= kControlReset;
    if (word == "YOURS") types |= kControlYours;
    if (end == std::string_view::npos) break;
    value.remove_prefix(end + 1);
  }
  return types;
}

}  // namespace

bool IsControlName(std::string_view text) {
  return !text.empty() && text.size() <= kMaxControlName && Printable(text);
}

BoardControl ParseDoorId(std::string_view text) {
  // The cap comes before the search for byte 26, so an end mark past kMaxDoorIdBytes is never
  // seen.
  text = text.substr(0, std::min(text.size(), kMaxDoorIdBytes));
  if (const std::size_t eof = text.find('\x1A'); eof != std::string_view::npos) {
    text = text.substr(0, eof);
  }
  BoardControl control;
  bool named = false;
  while (!text.empty()) {
    const std::size_t end = text.find_first_of("\r\n");
    const std::string_view line = text.substr(0, end);
    // A CR LF ending leaves an empty line between the two bytes; it has no "=" and is skipped.
    text.remove_prefix(end == std::string_view::npos ? text.size() : end + 1);
    const std::size_t equals = line.find('=');
    if (equals == std::string_view::npos) continue;
    const std::string key = core::Upper(Stripped(line.substr(0, equals)));
    const std::string_view value = Stripped(line.substr(equals + 1));
    // named is set even when the value fails IsControlName, so a later valid CONTROLNAME cannot
    // replace a bad first one and the name stays empty.
    if (key == "CONTROLNAME" && !named && !value.empty()) {
      named = true;
      if (IsControlName(value)) control.name = value;
    } else if (key == "CONTROLTYPE") {
      control.types |= TypesNamed(value);
    }
  }
  return control;
}

BoardControl LoadDoorId(const std::string& workDir) {
  // workDir is joined to the file name with no separator added, so it must already end with one.
  const auto path = platform::FindFileNoCase(workDir + std::string(kDoorIdFileName));
  if (!path) return {};
  std::ifstream in(*path, std::ios::binary);
  std::string bytes(kMaxDoorIdBytes, '\0');
  in.read(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  // A missing or short file leaves gcount below the buffer size; an unopened stream gives 0, which
  // parses to the blank control.
  bytes.resize(static_cast<std::size_t>(std::max<std::streamsize>(in.gcount(), 0)));
  return ParseDoorId(bytes);
}

}  // namespace talvo::import
