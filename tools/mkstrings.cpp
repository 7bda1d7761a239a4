// mkstrings: builds the strings file KZVSTRNG.DAT from its UTF-8 text source.
//
//   mkstrings <source.txt> <output.DAT>
//
// The source holds one entry per line, "NUMBER<TAB>text"; the format and its escapes are
// described at the top of data/strings.txt. The texts are converted to CP437 and stored
// right after the table in number order (so P(1) = 7); numbers missing between 1 and
// the highest one become entries of length 0. Any malformed line, duplicate number or
// character without a CP437 form fails the build with a message naming the line.
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <iterator>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/cp437.h"

namespace {

constexpr long kHighestNumber = 32767;
constexpr std::size_t kLongestText = 32767;

struct Problem {
  int line;
  std::string message;
};

std::optional<int> HexDigit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return std::nullopt;
}

std::string CodePointName(char32_t cp) {
  char buffer[16];
  std::snprintf(buffer, sizeof buffer, "U+%04X", static_cast<unsigned>(cp));
  return buffer;
}

// The CP437 bytes of one source text, after quotes and escapes; or the reason it has none.
std::optional<std::string> DecodeText(std::string_view text, std::string& why) {
  if (!text.empty() && text.front() == '"') {
    if (text.size() < 2 || text.back() != '"') {
      why = "a text that begins with a double quote must end with one";
      return std::nullopt;
    }
    text = text.substr(1, text.size() - 2);
  } else if (!text.empty() && (text.front() == ' ' || text.back() == ' ')) {
    why = "leading or trailing blanks must be inside double quotes (\"...\")";
    return std::nullopt;
  }

  std::string out;
  for (std::size_t i = 0; i < text.size();) {
    if (text[i] == '\\') {
      if (i + 1 < text.size() && text[i + 1] == '\\') {
        out.push_back('\\');
        i += 2;
        continue;
      }
      if (i + 3 < text.size() && text[i + 1] == 'x') {
        const auto hi = HexDigit(text[i + 2]);
        const auto lo = HexDigit(text[i + 3]);
        if (hi && lo) {
          out.push_back(static_cast<char>(*hi * 16 + *lo));
          i += 4;
          continue;
        }
      }
      why = "a backslash must start \\\\ or \\xHH (two hex digits)";
      return std::nullopt;
    }
    const auto ch = talvo::platform::DecodeUtf8(text.substr(i));
    if (!ch) {
      why = "the line is not valid UTF-8";
      return std::nullopt;
    }
    if (ch->cp < 0x20 || ch->cp == 0x7F) {
      why = "control character " + CodePointName(ch->cp) + " in the text (write it as \\xHH)";
      return std::nullopt;
    }
    const auto byte = talvo::platform::UnicodeToCp437(ch->cp);
    if (!byte) {
      why = "character " + CodePointName(ch->cp) + " has no CP437 form";
      return std::nullopt;
    }
    out.push_back(static_cast<char>(*byte));
    i += ch->length;
  }
  if (out.size() > kLongestText) {
    why = "the text is longer than " + std::to_string(kLongestText) + " bytes";
    return std::nullopt;
  }
  return out;
}

// Entries by number, or the problems found; every line is checked so that one run
// reports every mistake.
std::map<int, std::string> ParseSource(std::string_view source, std::vector<Problem>& problems) {
  std::map<int, std::string> entries;
  std::map<int, int> lineOf;
  if (source.substr(0, 3) == "\xEF\xBB\xBF") source.remove_prefix(3);
  int lineNumber = 0;
  while (!source.empty()) {
    ++lineNumber;
    const auto end = source.find('\n');
    std::string_view line = source.substr(0, end);
    source = end == std::string_view::npos ? std::string_view{} : source.substr(end + 1);
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    if (line.find_first_not_of(' ') == std::string_view::npos || line.front() == '#') continue;

    const auto tab = line.find('\t');
    const std::string_view digits = line.substr(0, tab);
    if (tab == std::string_view::npos || digits.empty() ||
        digits.find_first_not_of("0123456789") != std::string_view::npos || digits.size() > 5) {
      problems.push_back({lineNumber, "expected NUMBER<TAB>text"});
      continue;
    }
    const long number = std::stol(std::string(digits));
    if (number < 1 || number > kHighestNumber) {
      problems.push_back(
          {lineNumber, "entry numbers run from 1 to " + std::to_string(kHighestNumber)});
      continue;
    }
    std::string why;
    auto text = DecodeText(line.substr(tab + 1), why);
    if (!text) {
      problems.push_back({lineNumber, why});
      continue;
    }
    const int n = static_cast<int>(number);
    if (const auto earlier = lineOf.find(n); earlier != lineOf.end()) {
      problems.push_back({lineNumber, "entry " + std::to_string(n) +
                                          " is already defined on line " +
                                          std::to_string(earlier->second)});
      continue;
    }
    lineOf[n] = lineNumber;
    entries[n] = std::move(*text);
  }
  return entries;
}

void PutLittleEndian(std::string& out, std::uint32_t value, int width) {
  for (int i = 0; i < width; ++i) out.push_back(static_cast<char>((value >> (8 * i)) & 0xFF));
}

// The strings file: N, the table of (P, L), then the texts in number order.
std::string BuildStringsFile(const std::map<int, std::string>& entries) {
  const int count = entries.rbegin()->first;
  std::string table;
  std::string texts;
  // A text at file offset o has P = o − 6·N + 5; the first text sits at 2 + 6·N.
  std::uint32_t position = 7;
  for (int n = 1; n <= count; ++n) {
    const auto it = entries.find(n);
    const std::string empty;
    const std::string& text = it == entries.end() ? empty : it->second;
    PutLittleEndian(table, position, 4);
    PutLittleEndian(table, static_cast<std::uint32_t>(text.size()), 2);
    texts += text;
    position += static_cast<std::uint32_t>(text.size());
  }
  std::string file;
  PutLittleEndian(file, static_cast<std::uint32_t>(count), 2);
  return file + table + texts;
}

constexpr std::string_view kHelp =
    "Usage: mkstrings SOURCE.txt OUTPUT.DAT\n"
    "Builds TALVO's strings file (KZVSTRNG.DAT) from its UTF-8 source, one entry a line\n"
    "(\"NUMBER<TAB>text\"; the format is described at the top of data/strings.txt).\n"
    "A malformed line fails with a message naming the line; nothing is written then.\n"
    "  --help    this text\n";

}  // namespace

int main(int argc, char** argv) {
  for (int i = 1; i < argc; ++i) {
    if (std::string_view(argv[i]) == "--help") {
      std::cout << kHelp;
      return 0;
    }
  }
  if (argc != 3) {
    std::cerr << kHelp;
    return 2;
  }
  const std::string sourcePath = argv[1];
  const std::filesystem::path outputPath = argv[2];

  std::ifstream in(sourcePath, std::ios::binary);
  if (!in) {
    std::cerr << "mkstrings: cannot read " << sourcePath << "\n";
    return 1;
  }
  const std::string source((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());

  std::vector<Problem> problems;
  const auto entries = ParseSource(source, problems);
  for (const auto& problem : problems) {
    std::cerr << sourcePath << ":" << problem.line << ": error: " << problem.message << "\n";
  }
  if (!problems.empty()) return 1;
  if (entries.empty()) {
    std::cerr << sourcePath << ": error: no entries\n";
    return 1;
  }

  // Written beside the target and renamed, so a failed build never leaves half a file.
  const std::filesystem::path temporary = outputPath.string() + ".part";
  {
    std::ofstream out(temporary, std::ios::binary | std::ios::trunc);
    const std::string bytes = BuildStringsFile(entries);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    if (!out.flush()) {
      std::cerr << "mkstrings: cannot write " << temporary.string() << "\n";
      std::error_code ignored;
      std::filesystem::remove(temporary, ignored);
      return 1;
    }
  }
  std::error_code ec;
  std::filesystem::rename(temporary, outputPath, ec);
  if (ec) {
    std::cerr << "mkstrings: cannot write " << outputPath.string() << ": " << ec.message() << "\n";
    std::error_code ignored;
    std::filesystem::remove(temporary, ignored);
    return 1;
  }
  return 0;
}
