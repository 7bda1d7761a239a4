// The subscription requests the conference screen queues in QCONFIG.TXT (Add, Drop and
// Reset lines) go to the board as one private message to "QMAIL" with the subject
// "CONFIG", written into the upload message file before any reply.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "base/message_base.h"
#include "core/wall_clock.h"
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

}  // namespace talvo::packets
