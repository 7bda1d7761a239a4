// The whole fields of the upload packet's messages, for a board that reads more than a
// header block holds: the sections of the packet's HEADERS.DAT, or kludge lines at the top
// of a text.
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <string_view>

#include "core/wall_clock.h"

namespace talvo::packets {

inline constexpr std::string_view kUploadHeadersName = "HEADERS.DAT";

// What a message of the upload file says beyond its header block.
struct OutgoingFields {
  std::string to;         // whole; empty for the header block's
  std::string subject;    // whole; empty for the header block's
  std::string inReplyTo;  // the Message-ID of the message answered, or empty
};

// The sections of HEADERS.DAT for every header block of the message file that starts at
// offset from or later (from is at least the first message's offset, 128). A section is
// named by the block's offset in lower-case hexadecimal without leading zeros and holds
// To, Subject (the block's, or the whole ones of fields), Sender and WhenWritten, and
// In-Reply-To when fields has one. Walking stops at a block whose count cannot be read.
std::string UploadHeaderSections(std::string_view messageFile, std::int64_t from,
                                 const std::map<std::int64_t, OutgoingFields>& fields,
                                 std::string_view sender, std::string_view whenWritten);

// The kludge lines that give a board the fields longer than a header block holds (To only
// when withTo), each ended by byte 227, and the blank line after them; empty when both fit.
std::string UploadKludgeLines(std::string_view to, std::string_view subject, bool withTo);

// "YYYYMMDDhhmmss+hhmm": the moment with the zone (east of UTC positive), as the boards
// write WhenWritten.
std::string WhenWrittenWithZone(const core::LocalTime& when, int zoneMinutes);

// The local zone's distance from UTC in minutes, east positive; 0 (UTC) when the system
// cannot say.
int LocalZoneMinutes();

}  // namespace talvo::packets
