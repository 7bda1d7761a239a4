// What a board checks of an upload packet, written from the board's side and nothing
// else, so that a test can say whether the packet the program built would be filed. The
// rules are those of a Synchronet 3.2x importer, with the house rules of this program's
// packets on top:
//  - the first block begins with the board id, blank-padded (else the whole packet is
//    refused);
//  - every header's block count is text and at least 2 (a vote: exactly 1), and reaches
//    exactly the next header (the last one exactly the end of the file);
//  - the conference is the text in bytes 2-8 and one of the user's (0 is e-mail), and
//    bytes 123-124 hold the same conference in binary;
//  - the active flag (byte 122) is 225;
//  - a private message (status "*" or "+") is addressed to somebody, not blank or "ALL";
//  - texts end their lines with byte 227 and are padded with blanks, less than a block;
//  - when the packet holds a HEADERS.DAT, every header block has a section named by its
//    offset in the message file in hexadecimal, lower case, without leading zeros; its
//    To and Subject win over the header's 25 characters;
//  - a header of status "V" is a vote: block count 1, and in VOTING.DAT an empty section
//    named by its offset followed at once by a [vote:...] section with In-Reply-To, Votes
//    ("0x..." bits) and a Conference equal to the block's;
//  - a message to the control name of the board's DOOR.ID is a command, not a posting: its
//    subject is ADD (or ADD YOURS), DROP or RESET (with a number or not).
#pragma once

#include <algorithm>
#include <cctype>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <map>
#include <optional>
#include <sstream>
#include <string>
#include <string_view>
#include <vector>

#include "platform/archive.h"

namespace talvo::test {

// A section of HEADERS.DAT or VOTING.DAT: its keys as written, with their values trimmed.
using RepSection = std::map<std::string, std::string>;

struct RepMessage {
  char status = ' ';
  int conference = 0;
  std::string to{};       // trimmed; HEADERS.DAT's To when its section has one
  std::string from{};     // trimmed
  std::string subject{};  // trimmed; HEADERS.DAT's Subject when its section has one
  std::string text{};     // up to and including the last byte 227
  RepSection headers{};   // the message's section of HEADERS.DAT (empty without one)
  bool vote = false;      // status "V": the [vote:...] section is in ballot
  RepSection ballot{};
  bool kludged = false;    // To, From or Subject came from kludge lines at the top of the text
  bool control = false;    // addressed to the board's control name
  std::size_t offset = 0;  // of the header block in the message file
};

// What the board knows besides the message file.
struct RepSides {
  std::optional<std::string> headersDat;  // the packet's HEADERS.DAT, when it holds one
  std::optional<std::string> votingDat;   // the packet's VOTING.DAT, when it holds one
  std::string controlName;                // CONTROLNAME of the board's DOOR.ID; "" for none
  std::vector<int> conferences;           // the user's conferences; empty: not checked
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

inline std::string Upper(std::string_view s) {
  std::string out(s);
  std::transform(out.begin(), out.end(), out.begin(),
                 [](unsigned char c) { return static_cast<char>(std::toupper(c)); });
  return out;
}

// The sections of an ini-shaped file in their order: a line "[name]" opens one, a line
// "key = value" or "key: value" (whichever sign comes first) adds to it.
struct IniSection {
  std::string name;
  RepSection keys;
};
inline std::vector<IniSection> ReadSections(std::string_view text) {
  std::vector<IniSection> sections;
  std::size_t at = 0;
  while (at < text.size()) {
    std::size_t end = text.find('\n', at);
    if (end == std::string_view::npos) end = text.size();
    std::string line(text.substr(at, end - at));
    at = end + 1;
    if (!line.empty() && line.back() == '\r') line.pop_back();
    const std::string trimmed = Trimmed(line);
    if (trimmed.size() >= 2 && trimmed.front() == '[' && trimmed.back() == ']') {
      sections.push_back({trimmed.substr(1, trimmed.size() - 2), {}});
      continue;
    }
    const std::size_t sign = line.find_first_of("=:");
    if (sections.empty() || sign == std::string::npos) continue;
    sections.back().keys[Trimmed(line.substr(0, sign))] = Trimmed(line.substr(sign + 1));
  }
  return sections;
}

// A message without a HEADERS.DAT section may start its text with "To: ", "From: " and
// "Subject: " lines; the board takes the fields from them and drops them, with the blank
// line after them, from the text.
inline void TakeKludgeLines(RepMessage& m) {
  std::size_t at = 0;
  bool any = false;
  for (;;) {
    const std::size_t end = m.text.find('\xE3', at);
    if (end == std::string::npos) break;
    const std::string_view line = std::string_view(m.text).substr(at, end - at);
    std::string* field = nullptr;
    std::size_t skip = 0;
    for (auto [key, target] : {std::pair{"TO: ", &m.to}, std::pair{"FROM: ", &m.from},
                               std::pair{"SUBJECT: ", &m.subject}}) {
      const std::string_view k(key);
      if (line.size() >= k.size() && Upper(line.substr(0, k.size())) == k) {
        field = target;
        skip = k.size();
      }
    }
    if (field == nullptr) {
      if (any && line.empty()) at = end + 1;
      break;
    }
    *field = Trimmed(line.substr(skip));
    any = true;
    at = end + 1;
  }
  if (!any) return;
  m.kludged = true;
  m.text.erase(0, at);
}

inline std::string Hex(std::size_t n) {
  std::ostringstream out;
  out << std::hex << n;
  return out.str();
}

// A command the board takes from a control message's subject.
inline bool IsControlCommand(const std::string& subject) {
  std::istringstream words(Upper(subject));
  std::string command;
  std::string more;
  std::string rest;
  words >> command >> more >> rest;
  if (!rest.empty()) return false;
  if (command == "ADD") return more.empty() || more == "YOURS";
  if (command == "DROP") return more.empty();
  if (command == "RESET") {
    return more.empty() || more.find_first_not_of("0123456789") == std::string::npos;
  }
  return false;
}

}  // namespace rep_detail

// Checks an upload message file's bytes for the board id, with what the board knows
// besides it.
inline RepCheck CheckMessageFile(std::string_view bytes, std::string_view boardId,
                                 const RepSides& sides = {}) {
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
  std::vector<rep_detail::IniSection> headerSections;
  if (sides.headersDat) headerSections = rep_detail::ReadSections(*sides.headersDat);
  std::vector<rep_detail::IniSection> votingSections;
  if (sides.votingDat) votingSections = rep_detail::ReadSections(*sides.votingDat);
  const auto sectionAt = [](const std::vector<rep_detail::IniSection>& sections,
                            const std::string& name) {
    return std::find_if(sections.begin(), sections.end(),
                        [&](const rep_detail::IniSection& s) { return s.name == name; });
  };

  std::size_t at = kBlock;
  while (at < bytes.size()) {
    const std::string_view header = bytes.substr(at, kBlock);
    const long count = DecimalField(header.substr(116, 6));
    RepMessage m;
    m.offset = at;
    m.status = header[0];
    m.vote = m.status == 'V';
    if (m.vote ? count != 1 : count < 2) {
      problem(at, "block count \"" + std::string(header.substr(116, 6)) + "\" is not " +
                      (m.vote ? "1 for a vote" : "2 or more"));
      // The board skips the block and reads the next one as a header.
      at += kBlock;
      continue;
    }
    const std::size_t next = at + static_cast<std::size_t>(count) * kBlock;
    if (next > bytes.size()) {
      problem(at, "block count " + std::to_string(count) + " runs past the end of the file");
      return out;
    }
    const long number = DecimalField(header.substr(1, 7));
    const int binary =
        static_cast<unsigned char>(header[123]) | (static_cast<unsigned char>(header[124]) << 8);
    if (number < 0) problem(at, "the number field does not hold the conference as text");
    if (number != binary) {
      problem(at, "the number field says " + std::to_string(number) + ", bytes 123-124 say " +
                      std::to_string(binary));
    }
    if (static_cast<unsigned char>(header[122]) != 225) problem(at, "the active flag is not set");
    m.conference = static_cast<int>(number);
    if (number > 0 && !sides.conferences.empty() &&
        std::find(sides.conferences.begin(), sides.conferences.end(), number) ==
            sides.conferences.end()) {
      problem(at, "conference " + std::to_string(number) + " is not one of the user's");
    }
    m.to = Trimmed(header.substr(21, 25));
    m.from = Trimmed(header.substr(46, 25));
    m.subject = Trimmed(header.substr(71, 25));

    const std::string name = rep_detail::Hex(at);
    if (sides.headersDat) {
      const auto section = sectionAt(headerSections, name);
      if (section == headerSections.end()) {
        problem(at, "HEADERS.DAT has no section [" + name + "]");
      } else {
        m.headers = section->keys;
        if (const auto to = m.headers.find("To"); to != m.headers.end()) m.to = to->second;
        if (const auto subject = m.headers.find("Subject"); subject != m.headers.end()) {
          m.subject = subject->second;
        }
      }
    }

    if (m.vote) {
      const auto section = sectionAt(votingSections, name);
      if (!sides.votingDat || section == votingSections.end()) {
        problem(at, "a vote without its section [" + name + "] in VOTING.DAT");
      } else if (!section->keys.empty() || section + 1 == votingSections.end() ||
                 !section[1].name.starts_with("vote:")) {
        problem(at, "section [" + name + "] of VOTING.DAT is not empty and followed by [vote:...]");
      } else {
        m.ballot = section[1].keys;
        const auto conference = m.ballot.find("Conference");
        if (conference == m.ballot.end() || conference->second != std::to_string(number)) {
          problem(at, "the vote's Conference is not the block's " + std::to_string(number));
        }
        if (!m.ballot.contains("In-Reply-To")) problem(at, "the vote names no poll (In-Reply-To)");
        const auto votes = m.ballot.find("Votes");
        if (votes == m.ballot.end() || !votes->second.starts_with("0x")) {
          problem(at, "the vote has no Votes = 0x...");
        }
      }
      out.messages.push_back(std::move(m));
      at = next;
      continue;
    }

    if ((m.status == '*' || m.status == '+') &&
        (m.to.empty() || rep_detail::Upper(m.to) == "ALL")) {
      problem(at, "a private message to \"" + m.to + "\"");
    }
    if (!sides.controlName.empty() &&
        rep_detail::Upper(m.to) == rep_detail::Upper(sides.controlName)) {
      m.control = true;
      if (!rep_detail::IsControlCommand(m.subject)) {
        problem(at, "a control message with the subject \"" + m.subject + "\", no command");
      }
    }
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
      if (m.headers.empty()) rep_detail::TakeKludgeLines(m);
    }
    out.messages.push_back(std::move(m));
    at = next;
  }
  return out;
}

// The message file BOARDID.MSG inside an upload packet, checked with the packet's
// HEADERS.DAT and VOTING.DAT when it holds them and what else sides says; empty (and a
// problem) when the packet cannot be read or lacks the message file.
inline RepCheck CheckReplyPacket(const std::string& packet, std::string_view boardId,
                                 const std::string& scratchDir, RepSides sides = {}) {
  RepCheck out;
  const std::string member = std::string(boardId) + ".MSG";
  auto extracted = platform::ExtractArchive(packet, {member, "HEADERS.DAT", "VOTING.DAT"},
                                            scratchDir, platform::Existing::Replace);
  std::optional<std::string> messages;
  if (extracted.ok()) {
    for (const std::string& name : extracted->extracted) {
      std::ifstream in(scratchDir + name, std::ios::binary);
      std::ostringstream bytes;
      bytes << in.rdbuf();
      std::filesystem::remove(scratchDir + name);
      const std::string upper = rep_detail::Upper(name);
      if (upper == rep_detail::Upper(member)) messages = bytes.str();
      if (upper == "HEADERS.DAT") sides.headersDat = bytes.str();
      if (upper == "VOTING.DAT") sides.votingDat = bytes.str();
    }
  }
  if (!messages) {
    out.problems.push_back(packet + " does not hold " + member);
    return out;
  }
  return CheckMessageFile(*messages, boardId, sides);
}

}  // namespace talvo::test
