// The configuration message of the upload packet.
#include "packets/config_message.h"

#include "base/schema.h"
#include "base/table_access.h"
#include "core/text.h"
#include "import/qwk_format.h"
#include "packets/upload_header.h"
#include "platform/archive.h"
#include "platform/dosfiles.h"

namespace talvo::packets {

std::optional<std::string> ConfigRequestPath(const config::Settings& settings) {
  // An empty BaseDir gives nothing, rather than a search for the bare file name.
  if (settings.BaseDir.empty()) return std::nullopt;
  return platform::FindFileNoCase(settings.BaseDir + std::string(kConfigRequestFile));
}

namespace {

// The lines of the request file: carriage returns dropped, trailing blanks cut.
std::vector<std::string> RequestLines(std::string_view requests) {
  std::vector<std::string> lines;
  std::size_t start = 0;
  // "a\r\nb  \n" gives "a" and "b". A final LF adds no empty line because the loop stops at the
  // end, but "a\n\n" gives "a" and "".
  while (start < requests.size()) {
    std::size_t end = requests.find('\n', start);
    if (end == std::string_view::npos) end = requests.size();
    std::string line(requests.substr(start, end - start));
    std::erase(line, '\r');
    lines.push_back(core::TrimRight(line, core::Blanks::SpacesOnly));
    start = end + 1;
  }
  return lines;
}

// A message of the user's to the addressee with its text. The text is made first and the
// block count taken from it, so the count and the bytes written can never disagree: a
// wrong count would misalign every message after it.
std::string RequestMessage(char status, std::uint16_t conference, const core::LocalTime& now,
                           std::string_view to, std::string_view userName, std::string_view subject,
                           std::string_view text) {
  const auto size = static_cast<std::int64_t>(text.size());
  namespace field = import::header_field;
  // The header starts as kBlock blanks, so every field not written reads as blanks.
  std::string block(static_cast<std::size_t>(upload::kBlock), ' ');
  import::PutHeaderText(block, field::kStatus, std::string_view(&status, 1));
  upload::PutConference(block, conference);
  import::PutHeaderText(block, field::kTo, to);
  import::PutHeaderText(block, field::kFrom, core::Upper(userName));
  import::PutHeaderText(block, field::kSubject, subject);
  import::PutHeaderText(block, field::kReference, core::PrintedNumber(0));
  upload::PutSendingFields(block, now, import::MessageBlockCount(size));
  return block + std::string(text) + upload::Padding(size);
}

// The words of a line, split at blanks.
std::vector<std::string> Words(std::string_view line) {
  std::vector<std::string> words;
  while (!line.empty()) {
    // Only spaces separate words, so a tab stays inside a word.
    const std::size_t start = line.find_first_not_of(' ');
    if (start == std::string_view::npos) break;
    line.remove_prefix(start);
    const std::size_t end = line.find(' ');
    words.emplace_back(line.substr(0, end));
    line.remove_prefix(end == std::string_view::npos ? line.size() : end);
  }
  return words;
}

// A number of digits only, up to the limit.
std::optional<std::int32_t> Digits(std::string_view text, std::int32_t limit) {
  // At most nine digits, so 999999999 fits in int32 before the limit check. "", "+5" and "-1"
  // fail, while leading zeros are accepted.
  if (text.empty() || text.size() > 9) return std::nullopt;
  std::int32_t value = 0;
  for (const char c : text) {
    if (c < '0' || c > '9') return std::nullopt;
    value = value * 10 + (c - '0');
  }
  if (value > limit) return std::nullopt;
  return value;
}

}  // namespace

std::string ConfigMessage(std::string_view requests, std::int16_t conference,
                          const core::LocalTime& now, std::string_view userName) {
  std::string text;
  // Every line ends in the packet line end, and two more close the text. An empty request file
  // still gives a text of two line ends.
  for (const std::string& line : RequestLines(requests)) text += line + upload::kLineEnd;
  text += upload::kLineEnd;
  text += upload::kLineEnd;
  return RequestMessage('*', static_cast<std::uint16_t>(conference), now, "QMAIL", userName,
                        "CONFIG", text);
}

std::optional<SubscriptionRequest> ParseSubscriptionRequest(std::string_view line) {
  // "Reset 12 High-50" gives Reset in conference 12 going back 50, and "add 7 yours" gives Add
  // with yours. "Drop 7 Yours" and "Add 7 High-5" give nothing.
  const std::vector<std::string> words = Words(line);
  if (words.size() < 2 || words.size() > 3) return std::nullopt;
  SubscriptionRequest request;
  const std::string command = core::Upper(words[0]);
  if (command == "ADD") {
    request.command = SubscriptionRequest::Command::Add;
  } else if (command == "DROP") {
    request.command = SubscriptionRequest::Command::Drop;
  } else if (command == "RESET") {
    request.command = SubscriptionRequest::Command::Reset;
  } else {
    return std::nullopt;
  }
  // The limit 65535 keeps the cast to uint16 exact.
  const auto conference = Digits(words[1], 65535);
  if (!conference) return std::nullopt;
  request.conference = static_cast<std::uint16_t>(*conference);
  if (words.size() == 3) {
    const std::string extra = core::Upper(words[2]);
    if (request.command == SubscriptionRequest::Command::Add && extra == "YOURS") {
      request.yours = true;
    } else if (request.command == SubscriptionRequest::Command::Reset &&
               extra.starts_with("HIGH-")) {
      // "High-" with no number, or a number above 9999999, rejects the whole line, not just the
      // suffix.
      request.back = Digits(std::string_view(extra).substr(5), 9999999);
      if (!request.back) return std::nullopt;
    } else {
      return std::nullopt;
    }
  }
  return request;
}

ControlMessages BuildControlMessages(std::string_view requests, const import::BoardControl& control,
                                     const core::LocalTime& now, std::string_view userName) {
  using Command = SubscriptionRequest::Command;
  ControlMessages out;
  for (const std::string& line : RequestLines(requests)) {
    // Blank lines are passed over without a note.
    if (core::Trim(line).empty()) continue;
    // The line is shown trimmed and in quotes, the same text the notes quote.
    const std::string shown = "\"" + platform::VisibleName(core::Trim(line)) + "\"";
    const auto request = ParseSubscriptionRequest(line);
    if (!request) {
      out.notes.push_back("The conference request " + shown +
                          " is not one the board can be sent; it was left out.");
      continue;
    }
    std::string subject;
    switch (request->command) {
      case Command::Add:
        subject = "ADD";
        // A Yours the board cannot take still sends a plain ADD, with a note.
        if (request->yours && control.Takes(import::kControlYours)) {
          subject += " YOURS";
        } else if (request->yours) {
          out.notes.push_back("The board takes no YOURS request: " + shown +
                              " asks it to add the whole conference.");
        }
        break;
      case Command::Drop:
        subject = "DROP";
        break;
      case Command::Reset:
        if (!control.Takes(import::kControlReset)) {
          out.notes.push_back("The board takes no RESET request: " + shown + " was left out.");
          // This continue applies to the loop, so the request is neither written nor counted.
          continue;
        }
        subject = "RESET";
        if (request->back) subject += " " + std::to_string(*request->back);
        break;
    }
    // The message text is the trimmed line with one line end, so its size and block count follow
    // from that alone.
    std::string text = core::Trim(line);
    text += upload::kLineEnd;
    // Public: a board takes a private message only in a conference that allows them, and
    // a control message must pass in every conference.
    out.bytes +=
        RequestMessage(' ', request->conference, now, control.name, userName, subject, text);
    // Counted only for requests written, so the count matches the messages in bytes.
    ++out.messages;
  }
  return out;
}

Result<std::int16_t> ConfigMessageConference(platform::TablesFile& tables) {
  using base::table_access::Key;
  auto main = TALVO_TRY(base::table_access::Cursor(tables, base::kMainHdr, base::kMessIndex));
  TALVO_TRY(main.SeekEq({Key(base::kRepliesConference)}));
  // No record is found at or after the key, so there is no reply and 0 is returned.
  if (main.Eof()) return std::int16_t{0};
  auto record = TALVO_TRY(base::table_access::Read<base::MainHdrRecord>(main));
  // The record reached must belong to the replies conference. A record of any other conference
  // gives 0.
  if (record.CNUM != base::kRepliesConference) return std::int16_t{0};
  return static_cast<std::int16_t>(base::BoardNumber(record.EXPDATE));
}

}  // namespace talvo::packets
