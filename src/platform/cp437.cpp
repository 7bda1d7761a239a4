// CP437 ↔ Unicode tables and the UTF-8 conversions built on them.
#include "platform/cp437.h"

#include <algorithm>
#include <array>
#include <utility>
#include <vector>

namespace talvo::platform {

namespace {

// What a UTF-8 file may start with to say that it is one.
constexpr std::string_view kByteOrderMark = "\xEF\xBB\xBF";

// Byte 0 is shown as a blank; every other byte is its CP437 glyph.
constexpr std::array<char32_t, 256> kGlyphs = {
    0x0020, 0x263A, 0x263B, 0x2665, 0x2666, 0x2663, 0x2660, 0x2022, 0x25D8, 0x25CB, 0x25D9, 0x2642,
    0x2640, 0x266A, 0x266B, 0x263C, 0x25BA, 0x25C4, 0x2195, 0x203C, 0x00B6, 0x00A7, 0x25AC, 0x21A8,
    0x2191, 0x2193, 0x2192, 0x2190, 0x221F, 0x2194, 0x25B2, 0x25BC, 0x0020, 0x0021, 0x0022, 0x0023,
    0x0024, 0x0025, 0x0026, 0x0027, 0x0028, 0x0029, 0x002A, 0x002B, 0x002C, 0x002D, 0x002E, 0x002F,
    0x0030, 0x0031, 0x0032, 0x0033, 0x0034, 0x0035, 0x0036, 0x0037, 0x0038, 0x0039, 0x003A, 0x003B,
    0x003C, 0x003D, 0x003E, 0x003F, 0x0040, 0x0041, 0x0042, 0x0043, 0x0044, 0x0045, 0x0046, 0x0047,
    0x0048, 0x0049, 0x004A, 0x004B, 0x004C, 0x004D, 0x004E, 0x004F, 0x0050, 0x0051, 0x0052, 0x0053,
    0x0054, 0x0055, 0x0056, 0x0057, 0x0058, 0x0059, 0x005A, 0x005B, 0x005C, 0x005D, 0x005E, 0x005F,
    0x0060, 0x0061, 0x0062, 0x0063, 0x0064, 0x0065, 0x0066, 0x0067, 0x0068, 0x0069, 0x006A, 0x006B,
    0x006C, 0x006D, 0x006E, 0x006F, 0x0070, 0x0071, 0x0072, 0x0073, 0x0074, 0x0075, 0x0076, 0x0077,
    0x0078, 0x0079, 0x007A, 0x007B, 0x007C, 0x007D, 0x007E, 0x2302, 0x00C7, 0x00FC, 0x00E9, 0x00E2,
    0x00E4, 0x00E0, 0x00E5, 0x00E7, 0x00EA, 0x00EB, 0x00E8, 0x00EF, 0x00EE, 0x00EC, 0x00C4, 0x00C5,
    0x00C9, 0x00E6, 0x00C6, 0x00F4, 0x00F6, 0x00F2, 0x00FB, 0x00F9, 0x00FF, 0x00D6, 0x00DC, 0x00A2,
    0x00A3, 0x00A5, 0x20A7, 0x0192, 0x00E1, 0x00ED, 0x00F3, 0x00FA, 0x00F1, 0x00D1, 0x00AA, 0x00BA,
    0x00BF, 0x2310, 0x00AC, 0x00BD, 0x00BC, 0x00A1, 0x00AB, 0x00BB, 0x2591, 0x2592, 0x2593, 0x2502,
    0x2524, 0x2561, 0x2562, 0x2556, 0x2555, 0x2563, 0x2551, 0x2557, 0x255D, 0x255C, 0x255B, 0x2510,
    0x2514, 0x2534, 0x252C, 0x251C, 0x2500, 0x253C, 0x255E, 0x255F, 0x255A, 0x2554, 0x2569, 0x2566,
    0x2560, 0x2550, 0x256C, 0x2567, 0x2568, 0x2564, 0x2565, 0x2559, 0x2558, 0x2552, 0x2553, 0x256B,
    0x256A, 0x2518, 0x250C, 0x2588, 0x2584, 0x258C, 0x2590, 0x2580, 0x03B1, 0x00DF, 0x0393, 0x03C0,
    0x03A3, 0x03C3, 0x00B5, 0x03C4, 0x03A6, 0x0398, 0x03A9, 0x03B4, 0x221E, 0x03C6, 0x03B5, 0x2229,
    0x2261, 0x00B1, 0x2265, 0x2264, 0x2320, 0x2321, 0x00F7, 0x2248, 0x00B0, 0x2219, 0x00B7, 0x221A,
    0x207F, 0x00B2, 0x25A0, 0x00A0,
};

// Code points that are common stand-ins for a CP437 glyph.
constexpr std::pair<char32_t, std::uint8_t> kAlternates[] = {
    {0x03B2, 225},  // Greek beta for the sharp s glyph
    {0x00B5, 230},  // micro sign
    {0x2208, 238},  // element of
    {0x2205, 237},  // empty set
    {0x03D5, 237},  // phi symbol
    {0x2126, 234},  // ohm sign
    {0x2211, 228},  // n-ary sum
    {0x00F8, 237},  // o with stroke
};

struct ReverseTable {
  std::array<std::pair<char32_t, std::uint8_t>, 256> entries{};
  ReverseTable() {
    for (int i = 0; i < 256; ++i) entries[i] = {kGlyphs[i], static_cast<std::uint8_t>(i)};
    entries[0] = {0, 0};
    std::sort(entries.begin(), entries.end());
  }
};

const ReverseTable& Reverse() {
  static const ReverseTable table;
  return table;
}

}  // namespace

char32_t Cp437ToUnicode(std::uint8_t byte) {
  return kGlyphs[byte];
}

std::optional<std::uint8_t> UnicodeToCp437(char32_t cp) {
  if (cp < 0x80) return static_cast<std::uint8_t>(cp);
  const auto& entries = Reverse().entries;
  auto it = std::lower_bound(entries.begin(), entries.end(), std::make_pair(cp, std::uint8_t{0}));
  if (it != entries.end() && it->first == cp) return it->second;
  for (const auto& [alt, byte] : kAlternates) {
    if (alt == cp) return byte;
  }
  return std::nullopt;
}

void AppendUtf8(std::string& out, char32_t cp) {
  if (cp < 0x80) {
    out.push_back(static_cast<char>(cp));
  } else if (cp < 0x800) {
    out.push_back(static_cast<char>(0xC0 | (cp >> 6)));
    out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
  } else if (cp < 0x10000) {
    out.push_back(static_cast<char>(0xE0 | (cp >> 12)));
    out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
  } else {
    out.push_back(static_cast<char>(0xF0 | (cp >> 18)));
    out.push_back(static_cast<char>(0x80 | ((cp >> 12) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
  }
}

std::string Cp437ToUtf8(std::string_view bytes) {
  std::string out;
  out.reserve(bytes.size() * 2);
  for (char c : bytes) AppendUtf8(out, kGlyphs[static_cast<std::uint8_t>(c)]);
  return out;
}

std::string Cp437ToFileText(std::string_view bytes) {
  std::string out;
  out.reserve(bytes.size() * 2);
  for (char c : bytes) {
    const auto b = static_cast<std::uint8_t>(c);
    if (b == 9 || b == 10 || b == 12 || b == 13 || b == 27) {
      out.push_back(c);
    } else {
      AppendUtf8(out, b == 0 ? U'\0' : kGlyphs[b]);
    }
  }
  return out;
}

std::optional<Utf8Char> DecodeUtf8(std::string_view text) {
  if (text.empty()) return std::nullopt;
  const auto b0 = static_cast<std::uint8_t>(text[0]);
  if (b0 < 0x80) return Utf8Char{b0, 1};
  std::size_t length;
  char32_t cp;
  if (b0 >= 0xC2 && b0 <= 0xDF) {
    length = 2;
    cp = b0 & 0x1F;
  } else if (b0 >= 0xE0 && b0 <= 0xEF) {
    length = 3;
    cp = b0 & 0x0F;
  } else if (b0 >= 0xF0 && b0 <= 0xF4) {
    length = 4;
    cp = b0 & 0x07;
  } else {
    return std::nullopt;
  }
  if (text.size() < length) return std::nullopt;
  for (std::size_t i = 1; i < length; ++i) {
    const auto b = static_cast<std::uint8_t>(text[i]);
    if ((b & 0xC0) != 0x80) return std::nullopt;
    cp = (cp << 6) | (b & 0x3F);
  }
  // Overlong forms, surrogates and values past U+10FFFF are not valid UTF-8.
  if ((length == 3 && cp < 0x800) || (length == 4 && (cp < 0x10000 || cp > 0x10FFFF)) ||
      (cp >= 0xD800 && cp <= 0xDFFF)) {
    return std::nullopt;
  }
  return Utf8Char{cp, length};
}

namespace {

// One character of a file-system name: its bytes and the CP437 byte that shows it.
struct NameCell {
  std::string_view bytes;
  char shown;
};

constexpr char kNoScreenForm = '?';

std::vector<NameCell> NameCells(std::string_view name) {
  std::vector<NameCell> cells;
  cells.reserve(name.size());
  for (std::size_t i = 0; i < name.size();) {
    const auto ch = DecodeUtf8(name.substr(i));
    if (!ch) {
      cells.push_back({name.substr(i, 1), kNoScreenForm});
      ++i;
      continue;
    }
    // Only a byte that converts back to the very same character may stand for it;
    // otherwise an edit elsewhere in the name would change this character too.
    char shown = kNoScreenForm;
    if (const auto byte = UnicodeToCp437(ch->cp); byte && kGlyphs[*byte] == ch->cp) {
      shown = static_cast<char>(*byte);
    }
    cells.push_back({name.substr(i, ch->length), shown});
    i += ch->length;
  }
  return cells;
}

}  // namespace

std::string NameForScreen(std::string_view name) {
  std::string out;
  for (const NameCell& cell : NameCells(name)) out += cell.shown;
  return out;
}

std::string NameFromScreen(std::string_view name, std::string_view edited) {
  const std::vector<NameCell> cells = NameCells(name);
  std::size_t head = 0;
  while (head < cells.size() && head < edited.size() && cells[head].shown == edited[head]) ++head;
  std::size_t tail = 0;
  while (tail < cells.size() - head && tail < edited.size() - head &&
         cells[cells.size() - 1 - tail].shown == edited[edited.size() - 1 - tail]) {
    ++tail;
  }
  std::string out;
  for (std::size_t i = 0; i < head; ++i) out += cells[i].bytes;
  for (const char c : edited.substr(head, edited.size() - head - tail)) {
    AppendUtf8(out, kGlyphs[static_cast<std::uint8_t>(c)]);
  }
  for (std::size_t i = cells.size() - tail; i < cells.size(); ++i) out += cells[i].bytes;
  return out;
}

std::string FileTextToCp437(std::string_view content) {
  // A single invalid sequence means the file was not written as UTF-8 at all.
  for (std::size_t i = 0; i < content.size();) {
    auto ch = DecodeUtf8(content.substr(i));
    if (!ch) return std::string(content);
    i += ch->length;
  }
  // The byte-order mark some editors put first is no part of the text.
  if (content.starts_with(kByteOrderMark)) content.remove_prefix(kByteOrderMark.size());
  std::string out;
  out.reserve(content.size());
  for (std::size_t i = 0; i < content.size();) {
    auto ch = DecodeUtf8(content.substr(i));
    i += ch->length;
    auto byte = UnicodeToCp437(ch->cp);
    out.push_back(byte ? static_cast<char>(*byte) : '?');
  }
  return out;
}

std::string EditorFileText(const std::vector<std::string>& lines) {
  std::string out;
  for (const std::string& line : lines) {
    out += Cp437ToUtf8(line);
    out.push_back('\n');
  }
  return out;
}

namespace {

// The ASCII letters of U+00C0 to U+00FF and of U+0100 to U+017F without their marks, for
// the characters of these ranges that CP437 lacks.
constexpr std::string_view kLatin1Letters =
    "AAAAAAACEEEEIIIIDNOOOOOxOUUUUYTsaaaaaaaceeeeiiiidnooooo/ouuuuyty";
constexpr std::string_view kLatinExtendedLetters =
    "AaAaAaCcCcCcCcDdDdEeEeEeEeEeGgGgGgGgHhHhIiIiIiIiIiJjJjKkkLlLlLlLlLlNnNnNnnNnOoOoOoOoRrRrRrSsSs"
    "SsSsTtTtTtUuUuUuUuUuUuWwYyYZzZzZzs";

// The ASCII form of a character CP437 has no byte for; empty when there is none.
std::string AsciiForm(char32_t cp) {
  if (cp >= 0xC0 && cp <= 0xFF) return std::string(1, kLatin1Letters[cp - 0xC0]);
  if (cp >= 0x100 && cp <= 0x17F) return std::string(1, kLatinExtendedLetters[cp - 0x100]);
  switch (cp) {
    case 0x2018:
    case 0x2019:
    case 0x201A:
    case 0x2032:
      return "'";
    case 0x201C:
    case 0x201D:
    case 0x201E:
    case 0x2033:
      return "\"";
    case 0x2010:
    case 0x2011:
    case 0x2012:
    case 0x2013:
    case 0x2014:
    case 0x2015:
    case 0x2212:
      return "-";
    case 0x2026:
      return "...";
    case 0x2022:
      return "\xF9";  // the bullet: CP437's small bullet
    case 0x20AC:
      return "EUR";
    case 0x00A0:
    case 0x2002:
    case 0x2003:
    case 0x2009:
    case 0x202F:
      return " ";
    default:
      return {};
  }
}

constexpr char kPacketLineEnd = '\xE3';
constexpr char kLineEndLookAlike = 'n';

bool ValidUtf8(std::string_view text) {
  for (std::size_t i = 0; i < text.size();) {
    const auto ch = DecodeUtf8(text.substr(i));
    if (!ch) return false;
    i += ch->length;
  }
  return true;
}

// Splits the content into lines at LF, dropping a CR before it.
std::vector<std::string_view> SplitLines(std::string_view content) {
  std::vector<std::string_view> lines;
  while (!content.empty()) {
    const std::size_t end = content.find('\n');
    std::string_view line = content.substr(0, end);
    content.remove_prefix(end == std::string_view::npos ? content.size() : end + 1);
    if (line.ends_with('\r')) line.remove_suffix(1);
    lines.push_back(line);
  }
  return lines;
}

// The line's UTF-8 characters as CP437 bytes: the glyphs of bytes 1-31 the same bytes
// again; anything else its ASCII form or "?" (counted in replaced, when given).
std::string Utf8LineToCp437(std::string_view line, int* replaced) {
  std::string bytes;
  bytes.reserve(line.size());
  for (std::size_t i = 0; i < line.size();) {
    const auto ch = DecodeUtf8(line.substr(i));
    i += ch->length;
    if (const auto byte = UnicodeToCp437(ch->cp)) {
      bytes.push_back(static_cast<char>(*byte));
      continue;
    }
    const std::string ascii = AsciiForm(ch->cp);
    bytes += ascii.empty() ? "?" : ascii;
    if (replaced) ++*replaced;
  }
  return bytes;
}

}  // namespace

std::vector<std::string> EditorFileLines(std::string_view content) {
  const bool utf8 = ValidUtf8(content);
  if (utf8 && content.starts_with(kByteOrderMark)) content.remove_prefix(kByteOrderMark.size());
  std::vector<std::string> lines;
  // The line is split off before it is converted: the glyph of byte 10 comes back as byte
  // 10, which must stay text inside its line.
  for (const std::string_view line : SplitLines(content)) {
    lines.push_back(utf8 ? Utf8LineToCp437(line, nullptr) : std::string(line));
  }
  return lines;
}

EditedLines DecodeEditedFile(std::string_view content) {
  if (content.starts_with(kByteOrderMark)) content.remove_prefix(kByteOrderMark.size());
  EditedLines out;
  for (const std::string_view line : SplitLines(content)) {
    std::string bytes = ValidUtf8(line) ? Utf8LineToCp437(line, &out.replaced) : std::string(line);
    for (char& c : bytes) {
      if (c == kPacketLineEnd) {
        c = kLineEndLookAlike;
        ++out.replaced;
      } else if (c == '\0') {
        c = ' ';
      }
    }
    out.lines.push_back(std::move(bytes));
  }
  return out;
}

std::string Utf8ToCp437(std::string_view text) {
  std::string bytes;
  bytes.reserve(text.size());
  for (std::size_t i = 0; i < text.size();) {
    const auto ch = DecodeUtf8(text.substr(i));
    if (!ch) {
      bytes.push_back('?');
      ++i;
      continue;
    }
    i += ch->length;
    if (const auto byte = UnicodeToCp437(ch->cp)) {
      bytes.push_back(static_cast<char>(*byte));
      continue;
    }
    const std::string ascii = AsciiForm(ch->cp);
    bytes += ascii.empty() ? "?" : ascii;
  }
  return bytes;
}

}  // namespace talvo::platform
