// Writing the whole fields of the upload packet's messages.
#include "packets/upload_whole_fields.h"

#include <algorithm>
#include <cstdlib>
#include <ctime>

#include "core/text.h"
#include "core/toolkit.h"
#include "import/qwk_format.h"
#include "packets/upload_header.h"

namespace talvo::packets {
namespace {

// A To or Subject longer than this many bytes after trimming gets a kludge line in
// UploadKludgeLines.
constexpr std::size_t kHeaderWidth = 25;
// Ends each kludge line, and OneLine turns it into a space inside values.
constexpr char kLineEnd = '\xE3';

// A value on one line of the file: a field typed by the user or kept from a packet may
// hold any byte, and a line end in it would start a key of its own.
std::string OneLine(std::string_view value) {
  // Trimming comes first, so ends turned into spaces inside the value stay as inner spaces.
  std::string out(core::Trim(value));
  for (char& c : out) {
    if (c == '\r' || c == '\n' || c == kLineEnd || c == '\0') c = ' ';
  }
  return out;
}

}  // namespace

// Walks from the first message block at or after from, jumping by each header's block count.
// Example with 128-byte blocks: a message at 128 with count 3 puts the next header at 512. The
// walk ends when a whole block no longer fits, or at a count below 1, which could not advance.
std::string UploadHeaderSections(std::string_view messageFile, std::int64_t from,
                                 const std::map<std::int64_t, OutgoingFields>& fields,
                                 std::string_view sender, std::string_view whenWritten) {
  namespace field = import::header_field;
  std::string out;
  const auto size = static_cast<std::int64_t>(messageFile.size());
  for (std::int64_t at = std::max<std::int64_t>(from, import::kQwkBlockSize);
       at + import::kQwkBlockSize <= size;) {
    const std::string_view block = messageFile.substr(
        static_cast<std::size_t>(at), static_cast<std::size_t>(import::kQwkBlockSize));
    const std::int32_t count =
        import::TextFieldNumber(import::HeaderFieldText(block, field::kBlockCount));
    if (count < 1) break;
    const auto found = fields.find(at);
    // An offset with no entry in fields gets empty fields, so the header block's own To and
    // Subject are used.
    const OutgoingFields whole = found == fields.end() ? OutgoingFields{} : found->second;
    const auto pick = [](const std::string& whole, std::string_view shortOne) {
      return OneLine(whole.empty() ? shortOne : std::string_view(whole));
    };
    out += "[" + upload::Hex(at) + "]\r\n";
    out += "To: " + pick(whole.to, import::HeaderFieldText(block, field::kTo)) + "\r\n";
    out +=
        "Subject: " + pick(whole.subject, import::HeaderFieldText(block, field::kSubject)) + "\r\n";
    out += "Sender: " + OneLine(sender) + "\r\n";
    if (!whole.inReplyTo.empty()) out += "In-Reply-To: " + OneLine(whole.inReplyTo) + "\r\n";
    out += "WhenWritten: " + std::string(whenWritten) + "\r\n";
    at += std::int64_t{count} * import::kQwkBlockSize;
  }
  return out;
}

std::string UploadKludgeLines(std::string_view to, std::string_view subject, bool withTo) {
  std::string out;
  // With withTo false, a long To gets no line.
  if (withTo && core::Trim(to).size() > kHeaderWidth) out += "To: " + OneLine(to) + kLineEnd;
  if (core::Trim(subject).size() > kHeaderWidth) {
    out += "Subject: " + OneLine(subject) + kLineEnd;
  }
  // The extra line end is the blank line that ends the kludge lines; nothing is written when no
  // field was too long.
  if (!out.empty()) out += kLineEnd;
  return out;
}

std::string WhenWrittenWithZone(const core::LocalTime& when, int zoneMinutes) {
  // Example: zoneMinutes -330 gives away 330, written as "-0530".
  const int away = std::abs(zoneMinutes);
  return std::to_string(when.year) + core::TwoDigits(when.month) + core::TwoDigits(when.day) +
         core::TwoDigits(when.hour) + core::TwoDigits(when.minute) + core::TwoDigits(when.second) +
         (zoneMinutes < 0 ? "-" : "+") + core::TwoDigits(away / 60) + core::TwoDigits(away % 60);
}

int LocalZoneMinutes() {
  const std::time_t now = std::time(nullptr);
  std::tm local{};
  if (now == static_cast<std::time_t>(-1) || ::localtime_r(&now, &local) == nullptr) return 0;
  // tm_gmtoff is in seconds east of UTC.
  return static_cast<int>(local.tm_gmtoff / 60);
}

}  // namespace talvo::packets
