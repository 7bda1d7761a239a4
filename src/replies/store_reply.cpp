// Storing a reply in the reply store and filing its record in the replies conference.
// Everything that can fail before the tables change (reading the edited file, writing the
// copy of the text, appending to the reply store) is done first, so a failure files
// nothing; the tables' changes are committed together by one checkpoint.
#include "replies/store_reply.h"

#include <algorithm>
#include <cerrno>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <limits>
#include <sstream>
#include <utility>

#include "base/table_access.h"
#include "base/text_store.h"
#include "base/whole_fields.h"
#include "core/text.h"
#include "core/toolkit.h"
#include "import/qwk_format.h"
#include "platform/cp437.h"
#include "platform/dosfiles.h"

namespace talvo::replies {
namespace {

using base::ConfHdrRecord;
using base::MainHdrRecord;
using platform::TableCursor;
using platform::Value;
namespace status = base::message_status;

// The hold marker of a header block being composed, in its last three bytes.
constexpr std::string_view kHeldMarker = "H  ";
constexpr std::uint8_t kActiveFlag = 225;

// "Adding Message" while the reply is filed.
constexpr int kAddingRow = 24;
constexpr int kAddingColumn = 35;
constexpr std::size_t kAddingWidth = 15;

using base::table_access::Cursor;
using base::table_access::Key;
using base::table_access::Read;

Status WriteWholeFile(const std::string& path, std::string_view content) {
  errno = 0;
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  if (out) out.write(content.data(), static_cast<std::streamsize>(content.size()));
  if (out) out.close();
  if (!out) return Error::File(errno != 0 ? errno : EIO, "Cannot write " + path);
  return Ok{};
}

// The header block of the reply, as the upload packet will send it once its borrowed
// fields are rewritten: the split size in the number field, the hold marker in the last
// three bytes.
std::string HeaderBlock(const ReplyDraft& draft, const core::LocalTime& now,
                        std::string_view sender, std::int32_t blockCount) {
  import::HeaderFields fields;
  fields.status = draft.privacy == Privacy::Private ? '*' : ' ';
  fields.number = draft.splitLines;
  fields.to = draft.to;
  fields.from = core::Upper(sender);
  fields.subject = draft.subject;
  fields.reference = draft.reference;
  fields.blockCount = blockCount;
  fields.activeFlag = kActiveFlag;
  // The header block goes to the board as it is: it carries the board's number.
  fields.conference = static_cast<std::uint16_t>(base::BoardNumber(draft.conference));
  std::string block = import::MakeHeaderBlock(fields);
  import::PutHeaderDateTime(block, now);
  // A new message refers to nothing: its reference field stays blank rather than "0".
  if (draft.reference == 0) import::PutHeaderText(block, import::header_field::kReference, "");
  import::PutHeaderText(block, import::header_field::kTail,
                        draft.hold == Hold::Held ? kHeldMarker : "");
  return block;
}

MainHdrRecord RecordOf(const ReplyDraft& draft, const core::LocalTime& now,
                       std::string_view sender) {
  MainHdrRecord record;
  record.RECTYPE = base::kReplyMessage;
  record.STATUS = draft.hold == Hold::Held ? status::kHeld : status::kReady;
  record.STATUS2 = draft.privacy == Privacy::Private ? '*' : ' ';
  record.DATETIME = base::PackDateTime({now.month, now.day, now.year % 100, now.hour, now.minute});
  record.EXPDATE = draft.conference;
  record.MTO = core::PadOrCut(draft.to, base::kNameWidth);
  record.MFROM = core::PadOrCut(core::Upper(sender), base::kNameWidth);
  record.MSUBJ = core::PadOrCut(draft.subject, base::kNameWidth);
  record.CNUM = static_cast<std::int16_t>(base::kRepliesConference);
  return record;
}

// The reply's whole fields, kept beside its record when the record cannot hold them (an
// addressee, sender or subject longer than 25) or when it answers a message by its
// Message-ID; a re-edit that no longer needs them drops the old ones.
Status KeepWholeFields(platform::TablesFile& tables, std::int32_t number, const ReplyDraft& draft,
                       std::string_view sender, const core::LocalTime& now) {
  constexpr auto kReplies = static_cast<std::int16_t>(base::kRepliesConference);
  const auto width = static_cast<std::size_t>(base::kNameWidth);
  base::WholeFieldsTable whole(tables);
  base::WholeFields fields;
  fields.to = draft.to;
  fields.from = core::Upper(sender);
  fields.subject = draft.subject;
  fields.inReplyTo = draft.inReplyTo;
  if (fields.to.size() <= width && fields.from.size() <= width && fields.subject.size() <= width &&
      fields.inReplyTo.empty()) {
    return whole.Remove(kReplies, number);
  }
  fields.written = std::to_string(now.year) + core::TwoDigits(now.month) +
                   core::TwoDigits(now.day) + core::TwoDigits(now.hour) +
                   core::TwoDigits(now.minute) + core::TwoDigits(now.second);
  return whole.Write(kReplies, number, fields);
}

void AddOne(std::int32_t& counter) {
  if (counter < std::numeric_limits<std::int32_t>::max()) ++counter;
}
void LowerOne(std::int32_t& counter) {
  counter = std::max<std::int32_t>(counter - 1, 0);
}

}  // namespace

std::string ReplacedCharactersNote(int replaced) {
  return "~" + std::to_string(replaced) +
         (replaced == 1 ? " character of your text has" : " characters of your text have") +
         " no form a packet can carry:~each became a look-alike, its plain letter or \"?\".~";
}

std::string WorkFilePath(const config::Settings& settings, std::string_view name) {
  return core::WithTrailingSlash(settings.WorkDir) + std::string(name);
}

std::string EditorSeparator(const base::BaseContext& ctx) {
  return ctx.GetString(kSeparatorEntry);
}

std::vector<std::string> BodyLines(std::vector<std::string> lines, std::string_view separator) {
  const std::string_view wanted = core::TrimRightView(separator);
  const auto found = std::find_if(lines.begin(), lines.end(), [&](const std::string& line) {
    return core::TrimRightView(line) == wanted;
  });
  if (found == lines.end() || wanted.empty()) return lines;
  lines.erase(lines.begin(), std::next(found));
  return lines;
}

std::vector<std::string> ExpandedBody(const std::vector<std::string>& lines,
                                      const BodyMacros& macros, int& linesDropped) {
  const std::size_t kept = std::min<std::size_t>(lines.size(), kMaxReplyLines);
  linesDropped = static_cast<int>(lines.size() - kept);
  std::vector<std::string> body;
  body.reserve(kept);
  for (std::size_t i = 0; i < kept; ++i) {
    body.push_back(core::TrimRight(macros ? macros(lines[i]) : lines[i]));
  }
  return body;
}

std::string ReplyText(const std::vector<std::string>& body, std::string_view signatureLine) {
  std::string text;
  for (const std::string& line : body) {
    text += line;
    text += base::kLineEnd;
  }
  text += signatureLine;
  return text;
}

std::int32_t ReplyBlockCount(std::int64_t textSize) {
  const std::int64_t blocks = import::MessageBlockCount(textSize);
  return static_cast<std::int32_t>(
      std::min<std::int64_t>(blocks, std::numeric_limits<std::int32_t>::max()));
}

namespace {

// The edited text, read back before anything is written: the lines after the editor's
// separator, through the body macros, at most kMaxReplyLines of them, ended by byte 227
// and followed by the signature line. The user is told about replaced characters and
// dropped lines, and the stored text is left in the work directory for the user to see.
Result<std::string> ReadEditedText(import::ImportContext& ctx, const ReplyDraft& draft,
                                   const BodyMacros& macros, StoredReply& stored) {
  auto content = TALVO_TRY(platform::ReadWholeFile(draft.editedFile));
  platform::EditedLines edited = platform::DecodeEditedFile(content);
  const std::vector<std::string> lines = BodyLines(std::move(edited.lines), EditorSeparator(ctx));
  stored.replaced = edited.replaced;
  if (edited.replaced > 0) {
    core::ShowMessage(ctx.ui, core::BoxStyle::Question, ReplacedCharactersNote(edited.replaced),
                      core::KeyWait::Yes);
  }
  const std::vector<std::string> body = ExpandedBody(lines, macros, stored.linesDropped);
  std::string text = ReplyText(body, draft.signatureLine);
  if (stored.linesDropped > 0) {
    core::ShowMessage(ctx.ui, core::BoxStyle::Question,
                      ctx.GetString(kTooManyLinesEntry) + core::PrintedNumber(kMaxReplyLines) +
                          " " + ctx.GetString(kLinesDroppedEntry),
                      core::KeyWait::Yes);
  }
  if (static_cast<std::int64_t>(text.size()) >
      std::numeric_limits<std::int32_t>::max() - 2 * base::kBlockSize) {
    return Error::Refused("The reply is too long to be stored");
  }
  // The stored text without its signature line, written as the editor files are.
  TALVO_TRY(
      WriteWholeFile(WorkFilePath(ctx.settings, kStoredTextFile), platform::EditorFileText(body)));
  return text;
}

// Counts a reply into the replies conference's counters: a new one, one brought back from
// deletion by a re-edit, or one whose hold changed. Returns the change of its total.
std::int32_t CountReply(ConfHdrRecord& c, const std::optional<MainHdrRecord>& old, char newStatus) {
  std::int32_t totalChange = 0;
  const bool held = newStatus == status::kHeld;
  if (old) {
    if (old->STATUS == status::kDeleted) {
      LowerOne(c.DELETED);
      AddOne(c.TOTALMSGS);
      totalChange = 1;
    }
    if (old->STATUS == status::kHeld && !held) LowerOne(c.ARCHIVED);
    if (old->STATUS != status::kHeld && held) AddOne(c.ARCHIVED);
  } else {
    AddOne(c.TOTALMSGS);
    totalChange = 1;
    if (held) AddOne(c.ARCHIVED);
  }
  c.NEW = c.TOTALMSGS;
  c.ARCHIVED = std::min(c.ARCHIVED, c.TOTALMSGS);
  return totalChange;
}

// What filing a reply reads before anything is written: the replies conference, the master
// record and, for a re-edit, the record being replaced, with the cursors that change them.
struct Filing {
  TableCursor main;
  TableCursor conf;
  TableCursor master;
  std::optional<ConfHdrRecord> replies;
  base::MasterRecord masterRecord;
  std::optional<MainHdrRecord> old;
};

Result<Filing> ReadFiling(platform::TablesFile& tables, const ReplyDraft& draft) {
  auto main = TALVO_TRY(Cursor(tables, base::kMainHdr, base::kMessIndex));
  auto conf = TALVO_TRY(Cursor(tables, base::kConfHdr, base::kConfIndex));
  auto master = TALVO_TRY(Cursor(tables, base::kMasterRec, {}));

  TALVO_TRY(conf.SeekEq({Key(base::kRepliesConference)}));
  std::optional<ConfHdrRecord> replies;
  if (!conf.Eof()) {
    auto found = TALVO_TRY(Read<ConfHdrRecord>(conf));
    replies = found;
  }
  TALVO_TRY(master.MoveFirst());
  if (master.Eof())
    return Error::Store(platform::kStoreFileNotFound, "the base has no master record");
  auto masterRecord = TALVO_TRY(Read<base::MasterRecord>(master));

  std::optional<MainHdrRecord> old;
  if (draft.mode == ComposeMode::ReEdit && draft.reEdited) {
    TALVO_TRY(main.SeekEq({Key(base::kRepliesConference), Value(draft.reEdited->MNUM)}));
    if (!main.Eof()) {
      auto found = TALVO_TRY(Read<MainHdrRecord>(main));
      old = found;
    }
  }
  return Filing{std::move(main), std::move(conf),         std::move(master),
                replies,         std::move(masterRecord), old};
}

// The reply's number: a re-edited reply keeps its own, a new one takes the next of the
// reply counter (never below a number the replies conference holds). Gives the counter as
// it will stand.
Result<std::int16_t> NumberReply(platform::TablesFile& tables, const Filing& filing,
                                 MainHdrRecord& record) {
  const std::int16_t currentReply = filing.masterRecord.CURRENTREPLY;
  if (filing.old) {
    record.MNUM = filing.old->MNUM;
    return currentReply;
  }
  auto floor = TALVO_TRY(base::ReplyCounterFloor(tables));
  const std::int32_t next = std::int32_t{std::max(currentReply, floor)} + 1;
  if (next > std::numeric_limits<std::int16_t>::max()) {
    return Error::Refused("The replies conference has used every reply number up to " +
                          std::to_string(std::numeric_limits<std::int16_t>::max()));
  }
  record.MNUM = next;
  return static_cast<std::int16_t>(next);
}

// The text is stored: the edited file has served, unless lines were dropped from it,
// and the quote and include files were taken into this reply.
void RemoveServedFiles(const config::Settings& settings, const ReplyDraft& draft,
                       const StoredReply& stored) {
  std::error_code ignored;
  if (stored.linesDropped == 0) std::filesystem::remove(draft.editedFile, ignored);
  for (std::string_view name : {kQuoteFile, kIncludeFile}) {
    if (auto path = platform::FindFileNoCase(WorkFilePath(settings, name))) {
      std::filesystem::remove(*path, ignored);
    }
  }
}

}  // namespace

Result<StoredReply> StoreReply(import::ImportContext& ctx, const ReplyDraft& draft,
                               const BodyMacros& macros) {
  if (!ctx.base.IsOpen()) return Error::Store(platform::kStoreClosed, "the base is not open");

  StoredReply stored;
  auto text = TALVO_TRY(ReadEditedText(ctx, draft, macros, stored));
  const auto textSize = static_cast<std::int64_t>(text.size());

  const core::LocalTime now = ctx.clock.Now().value_or(core::LocalTime{});
  const std::string sender = core::Trim(draft.from).empty()
                                 ? core::TrimRight(ctx.base.master.USERNAME)
                                 : core::Trim(draft.from);
  stored.blockCount = ReplyBlockCount(textSize);
  MainHdrRecord record = RecordOf(draft, now, sender);

  platform::TablesFile& tables = *ctx.base.tables;
  auto filing = TALVO_TRY(ReadFiling(tables, draft));
  const auto currentReply = TALVO_TRY(NumberReply(tables, filing, record));

  // The text goes in first: a record never points at text that is not there.
  auto store =
      base::OpenReplyStore(base::FilesOf(ctx.settings).replyStore, base::StoreAccess::ReadWrite);
  if (!store) return store.error();
  auto place = TALVO_TRY(store->Append(HeaderBlock(draft, now, sender, stored.blockCount), text));
  TALVO_TRY(store->Sync());
  record.MPTR = place.mptr;
  record.MLEN = place.mlen;

  platform::Screen& screen = ctx.ui.screen();
  screen.SetColor(15, ctx.ui.palette.BaseBack);
  core::PrintClipped(screen, kAddingRow, kAddingColumn,
                     core::PadOrCut("Adding Message", kAddingWidth));

  // The counters of the replies conference, and the change to its list entry.
  const std::int32_t totalChange =
      filing.replies ? CountReply(*filing.replies, filing.old, record.STATUS) : 0;

  // The tables change together and are committed by one checkpoint.
  if (filing.old) {
    TALVO_TRY(filing.main.SeekEq({Key(base::kRepliesConference), Value(record.MNUM)}));
    TALVO_TRY(filing.main.Update(record.ToRecord()));
  } else {
    TALVO_TRY(filing.main.Insert(record.ToRecord()));
  }
  if (filing.replies) {
    TALVO_TRY(filing.conf.SeekEq({Key(base::kRepliesConference)}));
    TALVO_TRY(filing.conf.Update(filing.replies->ToRecord()));
  }
  TALVO_TRY(KeepWholeFields(tables, record.MNUM, draft, sender, now));
  filing.masterRecord.CURRENTREPLY = currentReply;
  TALVO_TRY(filing.master.Update(filing.masterRecord.ToRecord()));
  TALVO_TRY(tables.Checkpoint());

  // Only now does the program's own state follow the base.
  ctx.base.master.CURRENTREPLY = currentReply;
  if (auto* entry = ctx.conferences.At(ctx.conferences.IndexOf(base::kRepliesConference))) {
    entry->TOTALMSGS = std::max<std::int32_t>(entry->TOTALMSGS + totalChange, 0);
    entry->NEW = entry->TOTALMSGS;
    entry->STATUS = import::NewMailFlag(entry->NEW);
  }

  RemoveServedFiles(ctx.settings, draft, stored);
  stored.record = record;
  return stored;
}

}  // namespace talvo::replies
