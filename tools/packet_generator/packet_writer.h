// The test-packet generator: whole deterministic download packets (MESSAGES.DAT,
// CONTROL.DAT and optionally the ZIP packet) of any size, for mkpacket, mkdemo, tests and
// benchmarks. The same seed and options always give the same bytes. It is a tool library of
// its own: the program never links it, and it writes its header blocks through the same
// writer the program uses (import/qwk_format.h).
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "import/qwk_format.h"
#include "platform/result.h"

namespace talvo::import {

struct PacketOptions {
  std::string boardId = "TALVOBBS";
  std::string userName = "JOHN DOE";        // written to CONTROL.DAT as it stands
  int conferences = 3;                      // listed in CONTROL.DAT, numbered 0 .. conferences-1
  std::int64_t messagesPerConference = 10;  // messages with text, in every conference
  // The number of the first message of every conference; a later packet of the same board
  // starts above the numbers an earlier one gave out.
  std::int32_t firstNumber = 1;
  int minTextBlocks = 1;  // text blocks of a message (header not counted)
  int maxTextBlocks = 4;
  int quotePercent = 20;  // share of text lines that quote an earlier message
  // Whether a message that quotes gives the number of the message it answers in its header
  // block; without, the packet is the same but for those numbers.
  bool references = true;
  int ansiPercent = 0;               // share of messages carrying ANSI colour sequences
  int artPercent = 0;                // share of messages carrying CP437 block and frame art
  int toUserPercent = 10;            // share of messages addressed to the user
  std::vector<std::string> aliases;  // other names of the user
  int toAliasPercent = 0;            // share of messages addressed to one of the aliases
  std::int64_t duplicates = 0;       // extra copies of earlier messages (same conference, number)
  int unknownConferences = 0;        // conferences with messages that CONTROL.DAT does not list
  std::vector<int> excludedConferences;  // numbers a test will exclude: listed, with messages
  std::int64_t noTextHeaders = 0;        // headers with block count 1, spread over the conferences
  // Names of the listed conferences 0, 1, 2 … in order; a conference past the end of the
  // list is "Main Board" (0) or "Conference N".
  std::vector<std::string> conferenceNames;
  // The shape newer boards send: names and subjects longer than the header block holds
  // (a fifth of the authors, a tenth of the addressees, two in five subjects, some of
  // them 60 characters), a HEADERS.DAT beside MESSAGES.DAT with a section per header block
  // (named by its hexadecimal offset) giving them whole with the message's id, the one
  // it answers and the time written with its zone, a quarter of the texts starting with
  // the kludge lines "To:" and "Subject:" and a blank line, and the packet's first message
  // written in UTF-8 (its section says "Utf8 = true").
  bool modernShape = false;
  // Votes as newer boards send them between the messages: header blocks of status "V"
  // and block count 1, spread over the conferences, each after a message of its own
  // conference while there are messages to follow. In the modern shape a VOTING.DAT says
  // what each is: the first vote block of the first two conferences with votes is a poll
  // (3 answers, one pick; 4 answers, two picks), and the conference's later blocks are in
  // turn an up- or down-vote on the message before them and a vote on the poll.
  std::int64_t votes = 0;
  // With a name, a DOOR.ID beside MESSAGES.DAT names it as the board's CONTROLNAME and
  // lists ADD, DROP, YOURS and RESET among the commands the board takes.
  std::string controlName;
  std::uint64_t seed = 1;
};

// What went into one conference of a written packet.
struct ConferenceTally {
  int number = 0;
  bool listed = true;           // named in CONTROL.DAT
  bool excluded = false;        // one of PacketOptions::excludedConferences
  std::int64_t withText = 0;    // headers with text, duplicates not counted
  std::int64_t noText = 0;      // headers with block count 1, votes not counted
  std::int64_t votes = 0;       // vote headers (status "V", block count 1)
  std::int64_t duplicates = 0;  // copies of a (conference, number) written before
  std::int64_t toUser = 0;      // among withText and duplicates
  std::int64_t toAlias = 0;     // among withText and duplicates
};

struct PacketSummary {
  std::vector<ConferenceTally> conferences;  // in the order of MESSAGES.DAT
  std::int64_t headers = 0;                  // every header after the packet header block
  std::int64_t withText = 0;
  std::int64_t noText = 0;
  std::int64_t votes = 0;
  // Of the modern shape's VOTING.DAT: the polls (among votes), the votes on them, and the
  // up- and down-votes on messages.
  std::int64_t polls = 0;
  std::int64_t pollVotes = 0;
  std::int64_t upVotes = 0;
  std::int64_t downVotes = 0;
  std::int64_t duplicates = 0;
  std::int64_t toUser = 0;
  std::int64_t toAlias = 0;
  std::int64_t textBytes = 0;     // sum of (count - 1) x 128 over all headers
  std::int64_t messagesSize = 0;  // size of MESSAGES.DAT
  std::string packetPath;         // the ZIP packet, when one was made
};

// Writes MESSAGES.DAT and CONTROL.DAT into dir (a directory path ending in "/", created
// when missing), streaming, so the size is limited only by the disk. Options out of range
// (negative counts, percentages above 100, fewer than one text block) are an error.
Result<PacketSummary> WritePacket(const PacketOptions& options, const std::string& dir);

// Packs dir's MESSAGES.DAT and CONTROL.DAT, and HEADERS.DAT, DOOR.ID and VOTING.DAT when they are
// there, into dir + boardId + ".QWK" (a packet left from before is replaced). The files are given a
// fixed date first, so the packet's bytes depend only on what was generated. Returns the packet's
// path.
Result<std::string> ZipPacket(const std::string& dir, const std::string& boardId);

}  // namespace talvo::import
