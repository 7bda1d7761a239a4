// Loading the replies of an upload message file back into the replies conference.
#include "packets/load_replies.h"

#include <algorithm>
#include <array>
#include <cstdint>
#include <limits>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "base/schema.h"
#include "base/text_store.h"
#include "base/whole_fields.h"
#include "core/text.h"
#include "core/text_services.h"
#include "core/toolkit.h"
#include "core/wall_clock.h"
#include "import/extended_headers.h"
#include "import/qwk_format.h"
#include "platform/dosfiles.h"
#include "platform/screen.h"
#include "platform/table_store.h"

namespace talvo::packets {
namespace {

using base::BaseContext;
using base::ConfHdrRecord;
using base::MainHdrRecord;
using import::FileSource;
using import::ImportOptions;
using import::ImportStats;
using import::kQwkBlockSize;
using import::MessageHeader;
using import::MessageScan;
using import::ScanStop;
using platform::TableCursor;
using platform::Value;

std::string OnDisk(const std::string& path) {
  return platform::FindFileNoCase(path).value_or(path);
}

std::int32_t Clamp32(std::int64_t value) {
  return static_cast<std::int32_t>(std::clamp<std::int64_t>(
      value, std::numeric_limits<std::int32_t>::min(), std::numeric_limits<std::int32_t>::max()));
}

// The next reply number after current that no record of the replies conference holds,
// looked up rather than assumed: numbers end at 32767, the largest the master record's
// counter holds.
Result<std::int16_t> NextReplyNumber(TableCursor& mainHdr, std::int16_t current) {
  constexpr std::int32_t kLargest = std::numeric_limits<std::int16_t>::max();
  for (std::int32_t number = std::int32_t{current} + 1; number <= kLargest; ++number) {
    if (Status s = mainHdr.SeekEq({Value(std::int32_t{base::kRepliesConference}), Value(number)});
        !s) {
      return s.error();
    }
    if (mainHdr.Eof()) return static_cast<std::int16_t>(number);
  }
  return Error::Refused("The replies conference has used every reply number up to " +
                        std::to_string(kLargest) + "; the replies left were not loaded");
}

// Whether whole is a field whose first characters the header block holds as its own.
bool Continues(std::string_view whole, std::string_view shortOne) {
  const auto width = static_cast<std::size_t>(base::kNameWidth);
  return whole.size() > width && !core::Trim(shortOne).empty() &&
         core::EqualNoCase(core::Trim(whole.substr(0, width)), core::Trim(shortOne));
}

// The whole fields a reply left with, taken back with it: those of its section in the
// packet's HEADERS.DAT, else those of the kludge lines the build put at the top of its
// text, which come off the text (a build puts them there again from the fields). A To or
// Subject counts only where the header block holds its first characters, so a section or
// a line that belongs to another message is passed over. Nothing when the reply needs no
// record of them.
std::optional<base::WholeFields> FieldsTakenBack(const MessageHeader& header, std::int64_t offset,
                                                 import::HeadersFile& headers, std::string& text) {
  base::WholeFields fields;
  if (const std::optional<import::ExtendedFields> section = headers.Section(offset)) {
    if (Continues(section->to, header.to)) fields.to = section->to;
    if (Continues(section->subject, header.subject)) fields.subject = section->subject;
    fields.inReplyTo = section->inReplyTo;
    fields.written = section->written;
    fields.zone = section->zone;
  } else {
    const import::KludgeLines kludges = import::ReadKludgeLines(text);
    const bool onlyOurs =
        !kludges.empty() &&
        std::all_of(kludges.lines.begin(), kludges.lines.end(),
                    [](const std::string& line) {
                      return line.starts_with("To:") || line.starts_with("Subject:");
                    }) &&
        (kludges.fields.to.empty() || Continues(kludges.fields.to, header.to)) &&
        (kludges.fields.subject.empty() || Continues(kludges.fields.subject, header.subject));
    if (onlyOurs) {
      fields.to = kludges.fields.to;
      fields.subject = kludges.fields.subject;
      text.erase(0, std::min(kludges.byteCount, text.size()));
    }
  }
  if (fields.to.empty() && fields.subject.empty() && fields.inReplyTo.empty()) return std::nullopt;
  return fields;
}

}  // namespace

Result<ImportStats> LoadReplies(BaseContext& ctx, const ImportOptions& options) {
  ImportStats stats;
  const std::int64_t start = core::SecondsSinceMidnight(ctx.clock);
  const std::size_t chunk = import::ChunkSize();
  const std::string path = ctx.settings.ReplyDir + ctx.settings.BoardName + ".MSG";
  auto file = TALVO_TRY(FileSource::Open(OnDisk(path)));
  stats.fileSize = file->Size();

  auto tables = TALVO_TRY(import::BaseTables(ctx));
  auto master = TALVO_TRY(tables->OpenTable(base::kMasterRec));
  auto masterRecord = TALVO_TRY(import::ReadMaster(master));
  auto replyFloor = TALVO_TRY(base::ReplyCounterFloor(*tables));
  masterRecord.CURRENTREPLY = std::max(masterRecord.CURRENTREPLY, replyFloor);
  auto main = TALVO_TRY(tables->OpenTable(base::kMainHdr));
  TALVO_TRY(main.SetIndex(base::kMessIndex));
  ctx.base.mainHdr = std::move(main);
  auto conf = TALVO_TRY(import::ConferenceTable(ctx));
  auto replies = base::OpenReplyStore(ctx.settings.TextDir + ctx.settings.BaseName + ".RPL",
                                      base::StoreAccess::ReadWrite);
  if (!replies) {
    import::CloseImportFiles(ctx);
    return replies.error();
  }
  ctx.base.replyStore = std::move(*replies);
  auto found = import::SeekConference(*conf, base::kRepliesConference);
  if (!found) {
    import::CloseImportFiles(ctx);
    ctx.base.replyStore.reset();
    return found.error();
  }
  std::optional<ConfHdrRecord> repliesConference = *found;
  // A packet taken back brings its HEADERS.DAT along, with the replies' whole fields.
  import::PacketHeaders sections = import::LoadPacketHeaders(ctx.settings.ReplyDir, stats.fileSize);
  base::WholeFieldsTable whole(*tables);
  constexpr auto kReplies = static_cast<std::int16_t>(base::kRepliesConference);

  const std::string storing = ctx.files.strings().GetString(import::kStoringMessageEntry);
  platform::Screen& screen = ctx.ui.screen();
  std::int32_t lastDateTime = 0;
  std::optional<Error> failure;
  std::vector<std::int32_t> inserted;
  MessageScan scan(*file);
  while (auto message = scan.Next()) {
    // A vote of the packet is no reply: it stays with the packet.
    if (import::IsVote(message->header)) continue;
    MessageHeader header = message->header;
    if (const auto when = import::HeaderDateTime(header)) lastDateTime = *when;
    import::PutHeaderNumber(header.block, import::header_field::kNumber,
                            ctx.settings.DefaultSplitLines);
    // The text is copied in pieces; a reply is the user's own writing and short, so its
    // pieces are gathered before the store appends header and text in one write.
    std::string text;
    for (std::int64_t from = 0; from < message->textLength;
         from += static_cast<std::int64_t>(chunk)) {
      auto piece = import::ReadMessageText(*file, *message, from, chunk);
      if (!piece) {
        failure = piece.error();
        break;
      }
      text += *piece;
    }
    if (failure) break;
    const std::optional<base::WholeFields> fields =
        FieldsTakenBack(header, message->headerOffset, sections.headers, text);
    auto number = NextReplyNumber(*ctx.base.mainHdr, masterRecord.CURRENTREPLY);
    if (!number) {
      failure = number.error();
      break;
    }
    auto place = ctx.base.replyStore->Append(
        std::string_view(header.block.data(), header.block.size()), text);
    if (!place) {
      failure = place.error();
      break;
    }
    screen.SetColor(15, ctx.ui.palette.BaseBack);
    core::PrintClipped(screen, import::kProgressRow, import::kProgressColumn, storing);

    MainHdrRecord record;
    record.RECTYPE = base::kReplyMessage;
    record.STATUS = base::message_status::kReady;
    record.STATUS2 = header.status;
    record.DATETIME = lastDateTime;
    record.EXPDATE =
        static_cast<std::int16_t>(base::StoredConference(import::HeaderConference(header)));
    record.MTO = header.to;
    record.MFROM = header.from;
    record.MSUBJ = header.subject;
    record.CNUM = base::kRepliesConference;
    masterRecord.CURRENTREPLY = *number;
    record.MNUM = *number;
    record.MPTR = place->mptr;
    record.MLEN = place->mlen;
    if (repliesConference) {
      repliesConference->TOTALMSGS = Clamp32(std::int64_t{repliesConference->TOTALMSGS} + 1);
      repliesConference->NEW = repliesConference->TOTALMSGS;
    }
    if (Status s = ctx.base.mainHdr->Insert(record.ToRecord()); !s) {
      failure = s.error();
      break;
    }
    inserted.push_back(record.MNUM);
    // A record left behind under the number by a reply gone before is no longer its.
    if (Status s = fields ? whole.Write(kReplies, record.MNUM, *fields)
                          : whole.Remove(kReplies, record.MNUM);
        !s) {
      failure = s.error();
      break;
    }
    ++stats.read;
    ++stats.written;
    stats.textBytesRead += message->textLength;
  }
  stats.scanStop = scan.Stop();
  stats.stopOffset = scan.StopOffset();
  if (scan.Stop() == ScanStop::ReadFailed) stats.readError = scan.ReadError().message;

  // What was stored so far is kept even when a later reply failed, unless the caller
  // commits something with the load: then the load is taken back whole, in the same
  // transaction, and the tables are left as they were.
  Status done = Ok{};
  if (failure && options.beforeCommit) {
    for (const std::int32_t number : inserted) {
      done = ctx.base.mainHdr->SeekEq(
          {platform::Value(std::int32_t{base::kRepliesConference}), platform::Value(number)});
      if (done && !ctx.base.mainHdr->Eof()) done = ctx.base.mainHdr->Delete();
      if (done) done = whole.Remove(kReplies, number);
      if (!done) break;
    }
    if (done) done = tables->Checkpoint();
    import::CloseImportFiles(ctx);
    ctx.base.replyStore.reset();
    if (!done) return done.error();
    return *failure;
  }
  if (repliesConference) {
    auto again = import::SeekConference(*conf, base::kRepliesConference);
    if (!again) {
      done = again.error();
    } else if (again->has_value()) {
      ConfHdrRecord record = **again;
      record.TOTALMSGS = repliesConference->TOTALMSGS;
      record.NEW = repliesConference->NEW;
      done = conf->Update(record.ToRecord());
    }
  }
  if (done) done = master.Update(masterRecord.ToRecord());
  if (done) {
    if (Status s = ctx.base.replyStore->Sync(); !s) done = s;
  }
  if (done && !failure && options.beforeCommit) done = options.beforeCommit(*tables);
  if (done) done = tables->Checkpoint();
  if (done) ctx.base.master = masterRecord;
  import::CloseImportFiles(ctx);
  ctx.base.replyStore.reset();
  std::int64_t elapsed = core::SecondsSinceMidnight(ctx.clock) - start;
  if (elapsed < 0) elapsed += 24 * 60 * 60;
  stats.elapsedSeconds = elapsed;
  if (failure) return *failure;
  if (!done) return done.error();
  return stats;
}

}  // namespace talvo::packets
