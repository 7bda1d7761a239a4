// The subscription requests the conference screen queues in QCONFIG.TXT (Add, Drop and
// Reset lines) go to the board before any reply: as control messages, one per request,
// to the name the board's DOOR.ID gives, when the board takes them; otherwise as one
// private message to "QMAIL" with the subject "CONFIG".
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/message_base.h"
#include "core/wall_clock.h"
#include "import/door_id.h"
#include "platform/result.h"

namespace talvo::packets {

inline constexpr std::string_view kConfigRequestFile = "QCONFIG.TXT";

// Where the queued requests are: BaseDir + QCONFIG.TXT, found without regard to case;
// nothing when there is none.
std::optional<std::string> ConfigRequestPath(const config::Settings& settings);

// The configuration message: its header block and text blocks. The file's bytes are
// taken as they were read once: each line (carriage returns dropped, trailing blanks cut)
// ends in byte 227, two more bytes 227 close the text, and blanks fill the last block.
// The block count counts exactly the bytes written. The header is private, addressed to
// QMAIL from the user (upper case), subject CONFIG, reference " 0", and names the
// conference both as text in the number field and in binary.
std::string ConfigMessage(std::string_view requests, std::int16_t conference,
                          const core::LocalTime& now, std::string_view userName);

// The destination conference of the first reply in the replies conference (its EXPDATE),
// 0 when there is none: the board files the message there.
Result<std::int16_t> ConfigMessageConference(platform::TablesFile& tables);

// One queued request as the conference screen writes it: "Add", "Drop" or "Reset" (any
// case), the conference number, then "Yours" after Add (only the messages to the user)
// or "High-N" after Reset (the last N messages again).
struct SubscriptionRequest {
  enum class Command { Add, Drop, Reset };
  Command command = Command::Add;
  std::uint16_t conference = 0;
  bool yours = false;
  std::optional<std::int32_t> back;  // Reset's N
  bool operator==(const SubscriptionRequest&) const = default;
};

// The request of a line; nothing for a line that is not one (a command other than the
// three, no conference number, a number above 65535, or words after it other than those
// above).
std::optional<SubscriptionRequest> ParseSubscriptionRequest(std::string_view line);

// The control messages for the queued requests (the text of QCONFIG.TXT), for a board
// whose control takes requests: for every request one public message to the control
// name, from the user (upper case), in the request's conference (number field and binary),
// reference " 0", the command as the subject ("ADD", "ADD YOURS" when the board lists
// YOURS, "DROP", "RESET", "RESET N" for High-N), and the request's line as its one line
// of text. A Reset for a board that does not list RESET is not sent, nor is a line that
// is no request; a note says so for each, and one for a Yours the board cannot take (the
// conference is added whole). Blank lines are passed over.
struct ControlMessages {
  std::string bytes;               // header and text blocks of every message
  int messages = 0;                // how many
  std::vector<std::string> notes;  // what was not sent as asked, and why
};
ControlMessages BuildControlMessages(std::string_view requests, const import::BoardControl& control,
                                     const core::LocalTime& now, std::string_view userName);

}  // namespace talvo::packets
