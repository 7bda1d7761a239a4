// Reading and writing the binary configuration file. Reading trusts nothing in the file:
// every value is checked against its end, and a damaged file leaves the settings it
// could not give as they were.
#include "config/config_file.h"

#include <array>
#include <cerrno>
#include <filesystem>
#include <fstream>
#include <system_error>
#include <utility>
#include <vector>

#include "core/text.h"
#include "platform/dosfiles.h"

namespace talvo::config {
namespace {

namespace fs = std::filesystem;

// Configuration file layout (little-endian; words are unsigned 16-bit, numbers signed):
//
//   OFFSET  WIDTH  MEANING
//   0       8      BoardName, blank-padded
//   8       2      word A: 100 x length(BaseDir text) + length(TextDir text)
//   10      2      word B: 100 x length(WorkDir text) + length(PacketDir text)
//   12      2      word C: length(ReplyDir text)
//   14      2      word D: 100 x length(BaseName) + length(EditorCommand)
//   16      2      word E: 100 x length(ListCommand) + length(TaglinePattern)
//   18      2      word F: 100 x length(ArchiveCommand) + length(UnarchiveCommand)
//   20      4      Options (run-only bits 11-13 never stored)
//   24      2      DefaultSplitLines
//   26      1      MacroChar
//   27      var    texts, back to back: BaseDir, TextDir, WorkDir, PacketDir, ReplyDir,
//                  BaseName, EditorCommand, ListCommand, TaglinePattern,
//                  ArchiveCommand, UnarchiveCommand
//   then    4 x 2  PacketBackups, AgeDays, CleanupCount, DefaultExpiryDays
//
// Bytes after the last number are ignored. Directory texts are absolute paths without
// their trailing "/" (the root as "/"); an empty TextDir or PacketDir text stands for
// BaseDir, an empty ReplyDir text for PacketDir, an empty WorkDir text for
// BaseDir + "Scratch/", an empty BaseDir text for the current directory.
constexpr std::size_t kBoardNameWidth = 8;
constexpr int kMaxFirstLength = 327;  // the hundreds of a word
constexpr int kMaxSecondLength = 99;  // the units of a word
constexpr std::size_t kTextCount = 11;
// A valid file is far smaller; anything beyond this is never looked at.
constexpr std::uintmax_t kReadLimit = 64 * 1024;

// Index of each text in file order.
enum TextIndex : std::size_t {
  kBaseDirText,
  kTextDirText,
  kWorkDirText,
  kPacketDirText,
  kReplyDirText,
  kBaseNameText,
  kEditorText,
  kListText,
  kTaglineText,
  kArchiveText,
  kUnarchiveText
};

// How the configuration form labels each text, in file order.
constexpr std::array<SettingLabel, kTextCount> kTextLabels = {
    kBaseDirLabel, kTextDirLabel, kWorkDirLabel, kPacketDirLabel, kReplyDirLabel,  kBaseNameLabel,
    kEditorLabel,  kViewerLabel,  kTaglineLabel, kArchiverLabel,  kUnarchiverLabel};

// Which texts share a length word: pairs (first, second); word C holds ReplyDir alone.
struct WordPair {
  std::size_t first;
  std::size_t second;  // kTextCount when the word holds only one length
};
constexpr std::array<WordPair, 6> kWords = {{{kBaseDirText, kTextDirText},
                                             {kWorkDirText, kPacketDirText},
                                             {kReplyDirText, kTextCount},
                                             {kBaseNameText, kEditorText},
                                             {kListText, kTaglineText},
                                             {kArchiveText, kUnarchiveText}}};

// Reads values from the file's bytes, refusing any that would run past the end.
class Reader {
 public:
  explicit Reader(const std::vector<char>& bytes) : bytes_(bytes) {}

  bool Bytes(std::size_t n, std::string& out) {
    if (n > bytes_.size() - pos_) return false;
    out.assign(bytes_.data() + pos_, n);
    pos_ += n;
    return true;
  }
  bool U16(std::uint16_t& out) {
    std::string b;
    if (!Bytes(2, b)) return false;
    out = static_cast<std::uint16_t>(Byte(b, 0) | (Byte(b, 1) << 8));
    return true;
  }
  bool I16(std::int16_t& out) {
    std::uint16_t u = 0;
    if (!U16(u)) return false;
    out = static_cast<std::int16_t>(u);
    return true;
  }
  bool U32(std::uint32_t& out) {
    std::string b;
    if (!Bytes(4, b)) return false;
    out = Byte(b, 0) | (Byte(b, 1) << 8) | (Byte(b, 2) << 16) | (Byte(b, 3) << 24);
    return true;
  }
  std::size_t pos() const { return pos_; }

 private:
  static std::uint32_t Byte(const std::string& b, std::size_t i) {
    return static_cast<std::uint8_t>(b[i]);
  }
  const std::vector<char>& bytes_;
  std::size_t pos_ = 0;
};

void PutU16(std::string& out, std::uint16_t v) {
  out.push_back(static_cast<char>(v & 0xFF));
  out.push_back(static_cast<char>(v >> 8));
}

void PutU32(std::string& out, std::uint32_t v) {
  for (int shift = 0; shift < 32; shift += 8) out.push_back(static_cast<char>((v >> shift) & 0xFF));
}

void SetBoardName(Settings& settings, std::string_view name) {
  settings.BoardName = core::Trim(name, core::Blanks::SpacesOnly);
  settings.BoardPrefix = settings.BoardName.substr(0, 5);
}

// A stored directory text in memory form, or the fallback when it is empty.
std::string DirectoryOr(const std::string& stored, const std::string& fallback) {
  std::string path = NormalizeStoredPath(stored);
  return path.empty() ? fallback : path;
}

void CreateDirectory(const std::string& dir) {
  if (dir.empty()) return;
  std::string path = StoredPathForm(dir);
  std::error_code ignored;
  fs::create_directories(path, ignored);
}

// What is wrong with the configuration file, in the words the user is shown.
std::string AboutFile(const std::string& path, const std::string& what) {
  return "Configuration file " + path + ": " + what;
}

// Reads the values in file order into settings, each committed as soon as it is read,
// so a file that ends early leaves the later settings as they were. Returns the name of
// the value the file could not give, or nothing when all were read.
std::optional<std::string> ReadValues(Reader& reader, Settings& settings,
                                      const std::string& currentDir) {
  std::string boardName;
  if (!reader.Bytes(kBoardNameWidth, boardName)) return "BoardName";
  settings.BoardName = boardName;

  std::array<std::uint16_t, kWords.size()> words{};
  for (auto& w : words) {
    if (!reader.U16(w)) return "the length words";
  }
  std::uint32_t options = 0;
  if (!reader.U32(options)) return "Options";
  settings.Options = options;
  std::int16_t splitLines = 0;
  if (!reader.I16(splitLines)) return "DefaultSplitLines";
  settings.DefaultSplitLines = splitLines;
  std::string macro;
  if (!reader.Bytes(1, macro)) return "MacroChar";
  settings.MacroChar = macro[0];

  std::array<std::size_t, kTextCount> lengths{};
  for (std::size_t i = 0; i < kWords.size(); ++i) {
    if (kWords[i].second == kTextCount) {
      lengths[kWords[i].first] = words[i];
    } else {
      lengths[kWords[i].first] = words[i] / 100;
      lengths[kWords[i].second] = words[i] % 100;
    }
  }
  // Each directory may fall back on one read before it; file order keeps that sound.
  std::array<std::string, kTextCount> texts;
  for (std::size_t i = 0; i < kTextCount; ++i) {
    if (!reader.Bytes(lengths[i], texts[i])) return "\"" + std::string(kTextLabels[i].text) + "\"";
    const std::string& text = texts[i];
    switch (static_cast<TextIndex>(i)) {
      case kBaseDirText:
        settings.BaseDir = DirectoryOr(text, currentDir);
        break;
      case kTextDirText:
        settings.TextDir = DirectoryOr(text, settings.BaseDir);
        break;
      case kWorkDirText:
        settings.WorkDir = DirectoryOr(text, settings.BaseDir + "Scratch/");
        break;
      case kPacketDirText:
        settings.PacketDir = DirectoryOr(text, settings.BaseDir);
        break;
      case kReplyDirText:
        settings.ReplyDir = DirectoryOr(text, settings.PacketDir);
        break;
      case kBaseNameText:
        settings.BaseName = text;
        break;
      case kEditorText:
        settings.EditorCommand = text;
        break;
      case kListText:
        settings.ListCommand = text;
        break;
      case kTaglineText:
        settings.TaglinePattern = text;
        break;
      case kArchiveText:
        settings.ArchiveCommand = text;
        break;
      case kUnarchiveText:
        settings.UnarchiveCommand = text;
        break;
    }
  }

  const std::array<std::pair<const char*, std::int16_t*>, 4> numbers = {{
      {"PacketBackups", &settings.PacketBackups},
      {"AgeDays", &settings.AgeDays},
      {"CleanupCount", &settings.CleanupCount},
      {"DefaultExpiryDays", &settings.DefaultExpiryDays},
  }};
  for (const auto& [name, field] : numbers) {
    std::int16_t value = 0;
    if (!reader.I16(value)) return name;
    *field = value;
  }
  return std::nullopt;
}

}  // namespace

std::optional<std::string> FindConfigFile(const Settings& settings, const std::string& homeDir) {
  if (settings.ConfigFileName.empty()) return std::nullopt;
  return platform::FindFileNoCase(homeDir + settings.ConfigFileName);
}

bool ConfigFileUsable(const Settings& settings, const std::string& homeDir) {
  const auto path = FindConfigFile(settings, homeDir);
  if (!path) return false;
  std::error_code ec;
  const auto size = fs::file_size(*path, ec);
  return !ec && size > 0;
}

Status ReadConfigFile(Settings& settings, const std::string& homeDir, std::string_view commandLine,
                      const std::string& currentDir) {
  const auto found = FindConfigFile(settings, homeDir);
  if (!found) return Error::File(ENOENT, AboutFile(homeDir + settings.ConfigFileName, "not found"));
  const std::string& path = *found;

  std::vector<char> bytes;
  {
    std::ifstream in(path, std::ios::binary);
    if (!in) return Error::File(errno, AboutFile(path, "cannot be opened"));
    bytes.resize(kReadLimit);
    in.read(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    bytes.resize(static_cast<std::size_t>(in.gcount()));
  }
  if (bytes.empty()) return Error::Format(AboutFile(path, "is empty"));

  Reader reader(bytes);
  Status status = Ok{};
  if (const auto stoppedAt = ReadValues(reader, settings, currentDir)) {
    status = Error::Format(AboutFile(path, "ends early (at byte " + std::to_string(reader.pos()) +
                                               ") while reading " + *stoppedAt));
  }

  CreateDirectory(settings.WorkDir);
  CreateDirectory(settings.BaseDir);
  CreateDirectory(settings.TextDir);

  settings.UsedOnly = (settings.Options & OptionValue(kUsedOnlyAtStart)) != 0;
  const auto has = [&](std::string_view option) {
    return commandLine.find(option) != std::string_view::npos;
  };
  if (has("/NA")) settings.Options |= OptionValue(kStripAnsi);
  if (has("/NM")) settings.Options |= OptionValue(kNoAnsiMusic);
  if (has("/LLL")) settings.Options |= OptionValue(kShowFreeStack);
  SetBoardName(settings, settings.BoardName);
  return status;
}

namespace {

// The texts of settings as the file stores them, in file order.
std::array<std::string, kTextCount> StoredTexts(const Settings& settings) {
  std::array<std::string, kTextCount> texts = {StoredPathForm(settings.BaseDir),
                                               StoredPathForm(settings.TextDir),
                                               StoredPathForm(settings.WorkDir),
                                               StoredPathForm(settings.PacketDir),
                                               StoredPathForm(settings.ReplyDir),
                                               settings.BaseName,
                                               settings.EditorCommand,
                                               settings.ListCommand,
                                               settings.TaglinePattern,
                                               settings.ArchiveCommand,
                                               settings.UnarchiveCommand};
  // Directory names are compared exactly: on this file system two directories whose names
  // differ only in case are different directories. The order matters: ReplyDir is
  // compared with PacketDir before PacketDir itself may be emptied.
  if (texts[kTextDirText] == texts[kBaseDirText]) texts[kTextDirText].clear();
  if (texts[kReplyDirText] == texts[kPacketDirText]) texts[kReplyDirText].clear();
  if (texts[kPacketDirText] == texts[kBaseDirText]) texts[kPacketDirText].clear();
  return texts;
}

std::optional<OverlongText> FindOverlong(const std::array<std::string, kTextCount>& texts) {
  for (const WordPair& pair : kWords) {
    const bool single = pair.second == kTextCount;
    const std::size_t firstLimit = single ? kMaxSecondLength : kMaxFirstLength;
    if (texts[pair.first].size() > firstLimit) {
      return OverlongText{kTextLabels[pair.first], texts[pair.first].size(), firstLimit};
    }
    if (!single && texts[pair.second].size() > static_cast<std::size_t>(kMaxSecondLength)) {
      return OverlongText{kTextLabels[pair.second], texts[pair.second].size(),
                          static_cast<std::size_t>(kMaxSecondLength)};
    }
  }
  return std::nullopt;
}

}  // namespace

std::string OverlongText::Describe(std::string_view beforeCounts) const {
  return "\"" + std::string(label.text) + "\" is too long for the configuration file" +
         std::string(beforeCounts) + "(" + std::to_string(length) + " characters, at most " +
         std::to_string(limit) + ")";
}

std::optional<OverlongText> FindOverlongText(const Settings& settings) {
  return FindOverlong(StoredTexts(settings));
}

Status WriteConfigFile(Settings& settings, const std::string& homeDir) {
  const std::array<std::string, kTextCount> texts = StoredTexts(settings);
  if (const auto overlong = FindOverlong(texts)) return Error::Refused(overlong->Describe());

  std::array<std::uint16_t, kWords.size()> words{};
  for (std::size_t i = 0; i < kWords.size(); ++i) {
    const WordPair& pair = kWords[i];
    std::size_t value = texts[pair.first].size();
    if (pair.second != kTextCount) value = 100 * value + texts[pair.second].size();
    words[i] = static_cast<std::uint16_t>(value);
  }

  std::string out;
  std::string board = settings.BoardName.substr(0, kBoardNameWidth);
  board.resize(kBoardNameWidth, ' ');
  out += board;
  for (std::uint16_t w : words) PutU16(out, w);
  PutU32(out, settings.Options & ~kRunOnlyOptions);
  PutU16(out, static_cast<std::uint16_t>(settings.DefaultSplitLines));
  out.push_back(settings.MacroChar);
  for (const std::string& text : texts) out += text;
  for (std::int16_t n : {settings.PacketBackups, settings.AgeDays, settings.CleanupCount,
                         settings.DefaultExpiryDays}) {
    PutU16(out, static_cast<std::uint16_t>(n));
  }

  const std::string path = platform::CreationPath(homeDir + settings.ConfigFileName);
  {
    std::ofstream file(path, std::ios::binary | std::ios::trunc);
    if (!file) return Error::File(errno, "Cannot write the configuration file " + path);
    file.write(out.data(), static_cast<std::streamsize>(out.size()));
    file.close();
    if (!file) return Error::File(errno, "Cannot write the configuration file " + path);
  }
  SetBoardName(settings, settings.BoardName);
  return Ok{};
}

}  // namespace talvo::config
