// The configuration message of the upload packet.
#include "packets/config_message.h"

#include "base/schema.h"
#include "base/table_access.h"
#include "core/text.h"
#include "import/qwk_format.h"
#include "packets/upload_header.h"
#include "platform/dosfiles.h"

namespace talvo::packets {

std::optional<std::string> ConfigRequestPath(const config::Settings& settings) {
  if (settings.BaseDir.empty()) return std::nullopt;
  return platform::FindFileNoCase(settings.BaseDir + std::string(kConfigRequestFile));
}

std::string ConfigMessage(std::string_view requests, std::int16_t conference,
                          const core::LocalTime& now, std::string_view userName) {
  // The text is made first and the block count taken from it, so the count and the bytes
  // written can never disagree: a wrong count would misalign every message after it.
  std::string text;
  std::size_t start = 0;
  while (start < requests.size()) {
    std::size_t end = requests.find('\n', start);
    if (end == std::string_view::npos) end = requests.size();
    std::string line(requests.substr(start, end - start));
    std::erase(line, '\r');
    text += core::TrimRight(line, core::Blanks::SpacesOnly);
    text += upload::kLineEnd;
    start = end + 1;
  }
  text += upload::kLineEnd;
  text += upload::kLineEnd;
  const auto size = static_cast<std::int64_t>(text.size());

  std::string block(static_cast<std::size_t>(upload::kBlock), ' ');
  block[upload::kStatus] = '*';
  upload::PutConference(block, static_cast<std::uint16_t>(conference));
  upload::PutDateTime(block, now);
  upload::Put(block, upload::kTo, "QMAIL", upload::kNameWidth);
  upload::Put(block, upload::kFrom, core::Upper(userName), upload::kNameWidth);
  upload::Put(block, upload::kSubject, "CONFIG", upload::kNameWidth);
  upload::Put(block, upload::kReference, core::PrintedNumber(0), upload::kReferenceWidth);
  upload::PutNumber(block, upload::kBlockCount, import::MessageBlockCount(size),
                    upload::kBlockCountWidth);
  block[upload::kActiveFlag] = upload::kActive;
  block.replace(upload::kTail, 3, 3, '\0');
  return block + text + upload::Padding(size);
}

Result<std::int16_t> ConfigMessageConference(platform::TablesFile& tables) {
  using base::table_access::Key;
  auto main = base::table_access::Cursor(tables, base::kMainHdr, base::kMessIndex);
  if (!main) return main.error();
  TALVO_TRY(main->SeekEq({Key(base::kRepliesConference)}));
  if (main->Eof()) return std::int16_t{0};
  auto record = base::table_access::Read<base::MainHdrRecord>(*main);
  if (!record) return record.error();
  if (record->CNUM != base::kRepliesConference) return std::int16_t{0};
  return record->EXPDATE;
}

}  // namespace talvo::packets
