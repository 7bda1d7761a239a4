// Loading the replies of an upload message file back into the replies conference.
#include "packets/load_replies.h"

#include <algorithm>
#include <array>
#include <cstdint>
#include <functional>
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

constexpr auto kReplies = static_cast<std::int16_t>(base::kRepliesConference);

// One load of a message file's replies into the replies conference: Open takes the tables,
// the reply store and the replies conference, Store adds one reply, and either Commit keeps
// what was stored or TakeBack removes it again.
class ReplyLoad {
 public:
  explicit ReplyLoad(BaseContext& ctx) : ctx_(ctx) {}

  Status Open(std::int64_t fileSize) {
    tables_ = TALVO_TRY(import::BaseTables(ctx_));
    master_ = TALVO_TRY(tables_->OpenTable(base::kMasterRec));
    masterRecord_ = TALVO_TRY(import::ReadMaster(*master_));
    auto replyFloor = TALVO_TRY(base::ReplyCounterFloor(*tables_));
    masterRecord_.CURRENTREPLY = std::max(masterRecord_.CURRENTREPLY, replyFloor);
    auto main = TALVO_TRY(tables_->OpenTable(base::kMainHdr));
    TALVO_TRY(main.SetIndex(base::kMessIndex));
    ctx_.base.mainHdr = std::move(main);
    conf_ = TALVO_TRY(import::ConferenceTable(ctx_));
    auto replies = base::OpenReplyStore(ctx_.settings.TextDir + ctx_.settings.BaseName + ".RPL",
                                        base::StoreAccess::ReadWrite);
    if (!replies) {
      import::CloseImportFiles(ctx_);
      return replies.error();
    }
    ctx_.base.replyStore = std::move(*replies);
    auto found = import::SeekConference(*conf_, base::kRepliesConference);
    if (!found) {
      import::CloseImportFiles(ctx_);
      ctx_.base.replyStore.reset();
      return found.error();
    }
    repliesConference_ = *found;
    // A packet taken back brings its HEADERS.DAT along, with the replies' whole fields.
    sections_ = import::LoadPacketHeaders(ctx_.settings.ReplyDir, fileSize);
    whole_.emplace(*tables_);
    storing_ = ctx_.files.strings().GetString(import::kStoringMessageEntry);
    return Ok{};
  }

  Status Store(FileSource& file, const import::ScannedMessage& message) {
    MessageHeader header = message.header;
    if (const auto when = import::HeaderDateTime(header)) lastDateTime_ = *when;
    import::PutHeaderNumber(header.block, import::header_field::kNumber,
                            ctx_.settings.DefaultSplitLines);
    std::string text = TALVO_TRY(ReadText(file, message));
    const std::optional<base::WholeFields> fields =
        FieldsTakenBack(header, message.headerOffset, sections_.headers, text);
    const std::int32_t number =
        TALVO_TRY(NextReplyNumber(*ctx_.base.mainHdr, masterRecord_.CURRENTREPLY));
    const auto place = TALVO_TRY(ctx_.base.replyStore->Append(
        std::string_view(header.block.data(), header.block.size()), text));
    platform::Screen& screen = ctx_.ui.screen();
    screen.SetColor(15, ctx_.ui.palette.BaseBack);
    core::PrintClipped(screen, import::kProgressRow, import::kProgressColumn, storing_);

    MainHdrRecord record;
    record.RECTYPE = base::kReplyMessage;
    record.STATUS = base::message_status::kReady;
    record.STATUS2 = header.status;
    record.DATETIME = lastDateTime_;
    record.EXPDATE =
        static_cast<std::int16_t>(base::StoredConference(import::HeaderConference(header)));
    record.MTO = header.to;
    record.MFROM = header.from;
    record.MSUBJ = header.subject;
    record.CNUM = base::kRepliesConference;
    masterRecord_.CURRENTREPLY = number;
    record.MNUM = number;
    record.MPTR = place.mptr;
    record.MLEN = place.mlen;
    if (repliesConference_) {
      repliesConference_->TOTALMSGS = Clamp32(std::int64_t{repliesConference_->TOTALMSGS} + 1);
      repliesConference_->NEW = repliesConference_->TOTALMSGS;
    }
    TALVO_TRY(ctx_.base.mainHdr->Insert(record.ToRecord()));
    inserted_.push_back(record.MNUM);
    // A record left behind under the number by a reply gone before is no longer its.
    return fields ? whole_->Write(kReplies, record.MNUM, *fields)
                  : whole_->Remove(kReplies, record.MNUM);
  }

  // What was stored is taken back whole, in the transaction the caller would have
  // committed with the load, and the tables are left as they were.
  Status TakeBack() {
    Status done = Ok{};
    for (const std::int32_t number : inserted_) {
      done = ctx_.base.mainHdr->SeekEq(
          {platform::Value(std::int32_t{base::kRepliesConference}), platform::Value(number)});
      if (done && !ctx_.base.mainHdr->Eof()) done = ctx_.base.mainHdr->Delete();
      if (done) done = whole_->Remove(kReplies, number);
      if (!done) break;
    }
    if (done) done = tables_->Checkpoint();
    Close();
    return done;
  }

  // Keeps what was stored: the replies conference's counts, the master record's reply
  // counter, the reply store on disk, then what the caller commits with the load.
  Status Commit(const std::function<Status(platform::TablesFile&)>* beforeCommit) {
    Status done = Ok{};
    if (repliesConference_) {
      auto again = import::SeekConference(*conf_, base::kRepliesConference);
      if (!again) {
        done = again.error();
      } else if (again->has_value()) {
        ConfHdrRecord record = **again;
        record.TOTALMSGS = repliesConference_->TOTALMSGS;
        record.NEW = repliesConference_->NEW;
        done = conf_->Update(record.ToRecord());
      }
    }
    if (done) done = master_->Update(masterRecord_.ToRecord());
    if (done) done = ctx_.base.replyStore->Sync();
    if (done && beforeCommit != nullptr && *beforeCommit) done = (*beforeCommit)(*tables_);
    if (done) done = tables_->Checkpoint();
    if (done) ctx_.base.master = masterRecord_;
    Close();
    return done;
  }

 private:
  // The text is copied in pieces; a reply is the user's own writing and short, so its
  // pieces are gathered before the store appends header and text in one write.
  static Result<std::string> ReadText(FileSource& file, const import::ScannedMessage& message) {
    const std::size_t chunk = import::ChunkSize();
    std::string text;
    for (std::int64_t from = 0; from < message.textLength;
         from += static_cast<std::int64_t>(chunk)) {
      text += TALVO_TRY(import::ReadMessageText(file, message, from, chunk));
    }
    return text;
  }

  void Close() {
    import::CloseImportFiles(ctx_);
    ctx_.base.replyStore.reset();
  }

  BaseContext& ctx_;
  platform::TablesFile* tables_ = nullptr;
  std::optional<TableCursor> master_;
  base::MasterRecord masterRecord_;
  TableCursor* conf_ = nullptr;
  std::optional<ConfHdrRecord> repliesConference_;
  import::PacketHeaders sections_;
  std::optional<base::WholeFieldsTable> whole_;
  std::string storing_;
  std::int32_t lastDateTime_ = 0;
  std::vector<std::int32_t> inserted_;
};

}  // namespace

Result<ImportStats> LoadReplies(BaseContext& ctx, const ImportOptions& options) {
  ImportStats stats;
  const std::int64_t start = core::SecondsSinceMidnight(ctx.clock);
  const std::string path = ctx.settings.ReplyDir + ctx.settings.BoardName + ".MSG";
  auto file = TALVO_TRY(FileSource::Open(OnDisk(path)));
  stats.fileSize = file->Size();
  ReplyLoad load(ctx);
  TALVO_TRY(load.Open(stats.fileSize));

  std::optional<Error> failure;
  MessageScan scan(*file);
  while (auto message = scan.Next()) {
    // A vote of the packet is no reply: it stays with the packet.
    if (import::IsVote(message->header)) continue;
    if (Status stored = load.Store(*file, *message); !stored) {
      failure = stored.error();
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
  // commits something with the load: then the load is taken back whole.
  if (failure && options.beforeCommit) {
    TALVO_TRY(load.TakeBack());
    return *failure;
  }
  const Status done = load.Commit(failure ? nullptr : &options.beforeCommit);
  std::int64_t elapsed = core::SecondsSinceMidnight(ctx.clock) - start;
  if (elapsed < 0) elapsed += 24 * 60 * 60;
  stats.elapsedSeconds = elapsed;
  if (failure) return *failure;
  if (!done) return done.error();
  return stats;
}

}  // namespace talvo::packets
