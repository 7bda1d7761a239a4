// The board's checks of an upload packet, which the packet tests and the end-to-end
// scenarios lean on: a packet a board would take passes, and each thing a board refuses
// is found.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "support/rep_checker.h"

namespace talvo::test {
namespace {

// Block size of the packet: the board-id block, each header and each text block are all this long,
// so message offsets are multiples of 0x80.
constexpr std::size_t kBlock = 128;

// A header block as this program writes one: the conference as text in bytes 2-8 and in
// binary in bytes 123-124, the active flag set.
std::string Header(char status, int conference, const std::string& to, const std::string& subject,
                   int blocks) {
  std::string h(kBlock, ' ');
  h[0] = status;
  const std::string number = std::to_string(conference);
  // The conference number is written as text from byte 1 over the blanks; conference 2 gives "2"
  // followed by blanks.
  h.replace(1, number.size(), number);
  h.replace(21, to.size(), to);
  h.replace(46, 8, "JOHN DOE");
  h.replace(71, subject.size(), subject);
  const std::string count = std::to_string(blocks);
  // The block count, as text from byte 116, includes the header itself: a header plus one text
  // block gives "2".
  h.replace(116, count.size(), count);
  h[122] = static_cast<char>(225);
  // The binary copy is little-endian; conference 1 is stored as bytes 1 then 0.
  h[123] = static_cast<char>(conference & 0xFF);
  h[124] = static_cast<char>(conference >> 8);
  return h;
}

std::string Text(const std::string& line) {
  // 0xE3 ends the line, and the block is padded with blanks; "Hi" becomes "Hi\xE3" plus 125
  // blanks.
  std::string t = line + "\xE3";
  t.resize(kBlock, ' ');
  return t;
}

// A packet with a reply at offset 0x80, a control message at 0x180 and a vote at 0x280,
// with their sections.
struct Packet {
  // The 128-byte id block puts the reply header at 0x80 and its text at 0x100, the control header
  // at 0x180 and its text at 0x200, and the vote header at 0x280, which has no text block.
  std::string file = std::string("TESTBBS").append(kBlock - 7, ' ') +
                     Header(' ', 1, "SYSOP", "Re: Hello", 2) + Text("Hi") +
                     Header(' ', 2, "SBBS", "ADD YOURS", 2) + Text("") + Header('V', 1, "", "", 1);
  // Sections are named by the header's offset in hex. The reply's test expects the checker to
  // report section [80]'s long subject rather than the header block's "Re: Hello".
  std::string headers =
      "[80]\nTo: SYSOP\nSubject: Re: Hello there, this is a long subject\n"
      "[180]\nTo: SBBS\nSubject: ADD YOURS\n[280]\n";
  std::string voting =
      "[280]\n\n[vote:<1@TESTBBS>]\nIn-Reply-To: <poll@TESTBBS>\nVotes = 0x2\n"
      "Conference = 1\nWhenWritten: 20261214003000-0000\nSender: JOHN DOE\n";

  RepCheck Check() const {
    RepSides sides;
    sides.headersDat = headers;
    sides.votingDat = voting;
    sides.controlName = "SBBS";
    sides.conferences = {1, 2};
    return CheckMessageFile(file, "TESTBBS", sides);
  }
};

TEST(UploadCheckerTest, APacketTheBoardTakesPassesWithEveryMessageRead) {
  const RepCheck check = Packet{}.Check();
  ASSERT_TRUE(check.problems.empty()) << ::testing::PrintToString(check.problems);
  ASSERT_EQ(check.messages.size(), 3u);
  EXPECT_EQ(check.messages[0].subject, "Re: Hello there, this is a long subject");
  EXPECT_EQ(check.messages[0].text, "Hi\xE3");
  EXPECT_TRUE(check.messages[1].control);
  EXPECT_TRUE(check.messages[2].vote);
  EXPECT_EQ(check.messages[2].ballot.at("Votes"), "0x2");
}

TEST(UploadCheckerTest, WhatTheBoardRefusesIsFound) {
  struct Case {
    const char* what;
    std::function<void(Packet&)> change;
    const char* problem;
  };
  const auto put = [](std::string& s, std::size_t at, const std::string& bytes) {
    s.replace(at, bytes.size(), bytes);
  };
  // Each change breaks one rule of the valid packet, and its expected phrase must appear in the
  // printed problems.
  const std::vector<Case> cases = {
      {"another board id", [&](Packet& p) { put(p.file, 0, "OTHERBB"); }, "board id"},
      {"a block count of 1 on a message", [&](Packet& p) { put(p.file, 0x80 + 116, "1"); },
       "is not 2 or more"},
      {"a vote of two blocks",
       [&](Packet& p) {
         // The vote's count becomes 2 and a text block is added, so the file still holds that many
         // blocks and only the vote rule trips.
         put(p.file, 0x280 + 116, "2");
         p.file += Text("");
       },
       "is not 1 for a vote"},
      {"the conference not as text", [&](Packet& p) { put(p.file, 0x80 + 1, "x"); }, "as text"},
      {"a conference not the user's",
       [&](Packet& p) {
         // Conference 7 is set both as text and in binary, so the two agree and only the check
         // against the user's conferences {1, 2} fails.
         put(p.file, 0x80 + 1, "7");
         p.file[0x80 + 123] = 7;
       },
       "not one of the user's"},
      {"a private message to all",
       [&](Packet& p) {
         p.file[0x80] = '*';
         // "ALL  " also overwrites the last two letters of "SYSOP" in the header block.
         put(p.file, 0x80 + 21, "ALL  ");
         p.headers.replace(p.headers.find("To: SYSOP"), 9, "To: ALL");
       },
       "private message"},
      {"a header section missing", [&](Packet& p) { put(p.headers, 0, "[81]"); }, "[80]"},
      {"a section with leading zeros", [&](Packet& p) { p.headers.replace(0, 4, "[080]"); },
       "[80]"},
      {"a vote's section not empty", [&](Packet& p) { p.voting.replace(0, 6, "[280]\nX=1\n"); },
       "not empty"},
      {"a vote's ballot in another conference",
       [&](Packet& p) { p.voting.replace(p.voting.find("Conference = 1"), 14, "Conference = 2"); },
       "Conference"},
      {"a vote without Votes",
       [&](Packet& p) { p.voting.replace(p.voting.find("Votes"), 5, "Vetos"); }, "Votes"},
      {"a vote without VOTING.DAT", [&](Packet& p) { p.voting = ""; }, "without its section"},
      {"a control message without a command",
       [&](Packet& p) { put(p.headers, p.headers.find("ADD YOURS"), "CONFIG   "); }, "no command"},
  };
  for (const Case& c : cases) {
    // Each case starts from a fresh Packet, so changes never carry over between cases.
    Packet packet;
    c.change(packet);
    const RepCheck check = packet.Check();
    const std::string found = ::testing::PrintToString(check.problems);
    EXPECT_NE(found.find(c.problem), std::string::npos) << c.what << ": " << found;
  }
}

}  // namespace
}  // namespace talvo::test
