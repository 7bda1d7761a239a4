// What a board checks of an upload packet, written from the board's side and nothing
// else, so that a test can say whether the packet the program built would be filed:
//  - the first block holds the board id, blank-padded;
//  - every header's block count is text, at least 2, and reaches exactly the next header
//    (the last one exactly the end of the file);
//  - the number field holds the conference as text, and bytes 123-124 hold the same
//    conference in binary;
//  - the active flag (byte 122) is 225;
//  - texts end their lines with byte 227 and are padded with blanks, less than a block.
#pragma once

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <string_view>
#include <vector>

#include "platform/archive.h"

namespace talvo::test {

struct RepMessage {
  char status = ' ';
  int conference = 0;
  std::string to;       // trimmed
  std::string from;     // trimmed
  std::string subject;  // trimmed
  std::string text;     // up to and including the last byte 227
};

struct RepCheck {
  std::vector<std::string> problems;  // empty when a board would take the file
  std::vector<RepMessage> messages;
};

namespace rep_detail {

inline std::string Trimmed(std::string_view s) {
  const auto first = s.find_first_not_of(' ');
  if (first == std::string_view::npos) return {};
  return std::string(s.substr(first, s.find_last_not_of(' ') - first + 1));
}

// A decimal field: digits from its start, then only blanks. -1 when it is not.
inline long DecimalField(std::string_view field) {
  std::size_t i = 0;
  long value = 0;
  while (i < field.size() && field[i] >= '0' && field[i] <= '9') {
    value = value * 10 + (field[i] - '0');
    ++i;
  }
  if (i == 0) return -1;
  for (; i < field.size(); ++i) {
    if (field[i] != ' ') return -1;
  }
  return value;
}

}  // namespace rep_detail

// Checks an upload message file's bytes for the board id.
inline RepCheck CheckMessageFile(std::string_view bytes, std::string_view boardId) {
  using rep_detail::DecimalField;
  using rep_detail::Trimmed;
  constexpr std::size_t kBlock = 128;
  RepCheck out;
  auto problem = [&out](std::size_t at, const std::string& what) {
    out.problems.push_back("offset " + std::to_string(at) + ": " + what);
  };
  if (bytes.size() < kBlock || bytes.size() % kBlock != 0) {
    problem(
        0, "the file is not a whole number of blocks (" + std::to_string(bytes.size()) + " bytes)");
    return out;
  }
  if (Trimmed(bytes.substr(0, kBlock)) != boardId) {
    problem(0, "the first block does not hold the board id " + std::string(boardId));
  }
  std::size_t at = kBlock;
  while (at < bytes.size()) {
    const std::string_view header = bytes.substr(at, kBlock);
    const long count = DecimalField(header.substr(116, 6));
    if (count < 2) {
      problem(at, "block count \"" + std::string(header.substr(116, 6)) + "\" is not 2 or more");
      return out;
    }
    const std::size_t next = at + static_cast<std::size_t>(count) * kBlock;
    if (next > bytes.size()) {
      problem(at, "block count " + std::to_string(count) + " runs past the end of the file");
      return out;
    }
    RepMessage m;
    m.status = header[0];
    const long number = DecimalField(header.substr(1, 7));
    const int binary =
        static_cast<unsigned char>(header[123]) | (static_cast<unsigned char>(header[124]) << 8);
    if (number < 0) problem(at, "the number field does not hold the conference as text");
    if (number != binary) {
      problem(at, "the number field says " + std::to_string(number) + ", bytes 123-124 say " +
                      std::to_string(binary));
    }
    if (static_cast<unsigned char>(header[122]) != 225) problem(at, "the active flag is not set");
    m.conference = binary;
    m.to = Trimmed(header.substr(21, 25));
    m.from = Trimmed(header.substr(46, 25));
    m.subject = Trimmed(header.substr(71, 25));
    const std::string_view text = bytes.substr(at + kBlock, next - at - kBlock);
    const std::size_t lastEnd = text.rfind('\xE3');
    if (lastEnd == std::string_view::npos) {
      problem(at, "the text has no line end");
    } else {
      const std::string_view padding = text.substr(lastEnd + 1);
      if (padding.find_first_not_of(' ') != std::string_view::npos) {
        problem(at, "the text is not padded with blanks after its last line");
      }
      if (padding.size() >= kBlock) problem(at, "the text is padded by a whole block or more");
      m.text = std::string(text.substr(0, lastEnd + 1));
    }
    out.messages.push_back(std::move(m));
    at = next;
  }
  return out;
}

// The message file BOARDID.MSG inside an upload packet; empty (and a problem) when the
// packet cannot be read or lacks it.
inline RepCheck CheckReplyPacket(const std::string& packet, std::string_view boardId,
                                 const std::string& scratchDir) {
  RepCheck out;
  const std::string member = std::string(boardId) + ".MSG";
  auto extracted =
      platform::ExtractArchive(packet, {member}, scratchDir, platform::Existing::Replace);
  if (!extracted.ok() || extracted->extracted.size() != 1) {
    out.problems.push_back(packet + " does not hold " + member);
    return out;
  }
  std::ifstream in(scratchDir + extracted->extracted.front(), std::ios::binary);
  std::ostringstream bytes;
  bytes << in.rdbuf();
  std::filesystem::remove(scratchDir + extracted->extracted.front());
  return CheckMessageFile(bytes.str(), boardId);
}

}  // namespace talvo::test
