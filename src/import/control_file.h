// Reading a packet's control file (CONTROL.DAT): the board id, the user's name, the
// conference count and the conference number/name pairs. Only the reading lives here;
// checking the board and bringing the conference table up to date build on its result.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "import/qwk_format.h"
#include "platform/result.h"

namespace talvo::import {

// Text lines; a line ends with CR LF, LF or a lone CR, and byte 26 (the DOS end-of-file
// mark) ends the file.
//
// LINE  CONTENT                                  READ AS
//    1  board name                               kept in headLines only
//    2  city and state                           kept in headLines only
//    3  phone number                             kept in headLines only
//    4  sysop name                               kept in headLines only
//    5  serial number "," board id               boardId: the text after the first comma
//    6  packet date and time                     kept in headLines only
//    7  user's name                              userLine, user
//    8  menu name                                kept in headLines only
//    9  zero                                     kept in headLines only
//   10  messages in the packet                   kept in headLines only
//   11  number of conferences minus 1            highestConference
//   12, 13 conference number, conference name    conferences, one pair per conference
//   then  welcome, news and goodbye file names   not read

// What a file shorter than this is taken for: no control file at all.
inline constexpr std::int64_t kMinControlFileSize = 5;
// Longer lines are cut to this many bytes; the rest of the line is passed over unread.
inline constexpr std::size_t kMaxControlLine = 1024;

// Conference names are kept up to this many bytes (a base keeps 15 of them): with one
// entry per conference number, what a control file can make the reader hold is bounded
// however many pairs it lists.
inline constexpr std::size_t kMaxConferenceName = 64;

struct ControlConference {
  std::int16_t number = 0;  // CONFNO
  std::string name;         // the name line, trimmed of blanks at both ends
};

enum class ControlShape {
  Absent,     // missing, or fewer than 5 bytes: ignored as if it were not there
  Truncated,  // ended before line 11; what it did not hold is empty or 0
  Complete,   // lines 1 to 11 were all there
};

// Why the conference list ended.
enum class ConferenceListEnd {
  NotReached,  // the file is absent or ended before line 11
  Count,       // highest conference index + 1 pairs were read
  EndOfFile,   // the file ended first (a number line without its name line included)
  BadNumber,   // a number line that is not a conference number ended the list
};

struct UserName {
  std::string first;  // "John"
  std::string last;   // "Paul smith": everything after the first word
  std::string full;   // first + " " + last (just first when there is no last name)
};

struct ControlFile {
  ControlShape shape = ControlShape::Absent;
  std::vector<std::string> headLines;  // lines 1 to 11 as read (fewer when truncated)
  std::string boardId;                 // line 5 after the first comma, trimmed
  std::string userLine;                // line 7 as it stands
  std::optional<UserName> user;        // from line 7; nothing when it is blank
  std::int32_t highestConference = 0;  // the numeric value of line 11, trimmed
  // One entry per conference number, in the order the numbers first occur, excluded ones
  // included; a number listed again keeps its place and takes the later name.
  std::vector<ControlConference> conferences;
  ConferenceListEnd listEnd = ConferenceListEnd::NotReached;
  int badNumberLine = 0;  // 1-based line number of the line that ended the list
};

// The user's name from line 7: the first word with its first letter in capitals and the
// rest in lower case is the first name; the rest of the line, from the first letter after
// the first blank and trimmed, likewise (only its very first letter in capitals) is the
// last name. Leading blanks are passed over. Nothing when the line is blank.
std::optional<UserName> UserNameFromLine(std::string_view line);

// Whether a conference number line, trimmed, may start a pair: it is not empty, every
// character but the last is a digit, and its value fits a conference number (0-32767).
std::optional<std::int16_t> ConferenceNumberLine(std::string_view line);

// Reads a control file from any byte source. Conference pairs are read up to highest
// conference index + 1 of them, up to the end of the file, or up to a number line that
// ConferenceNumberLine refuses. Damage is described by shape and listEnd, not by an error;
// only a failing read is an error.
Result<ControlFile> ParseControlFile(const ByteSource& source);
Result<ControlFile> ParseControlFile(std::string_view bytes);

// Reads the control file at path (spelled as on disk; callers find DOS names without
// regard to case). A missing file gives shape Absent; a file that exists but cannot be
// read is an error.
Result<ControlFile> LoadControlFile(const std::string& path);

}  // namespace talvo::import
