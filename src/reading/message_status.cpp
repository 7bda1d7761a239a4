// The state changes of one message and the counters that follow them.
#include "reading/message_status.h"

#include <algorithm>
#include <functional>
#include <limits>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "base/maintenance.h"
#include "base/side_files.h"
#include "base/table_access.h"
#include "base/text_store.h"
#include "base/whole_fields.h"
#include "core/text.h"
#include "core/toolkit.h"
#include "import/conferences.h"
#include "import/import_packet.h"
#include "import/polls.h"
#include "import/qwk_format.h"
#include "platform/dosfiles.h"
#include "reading/reading_dialogs.h"

namespace talvo::reading {
namespace {

using base::AltHdrRecord;
using base::ConfHdrRecord;
using base::MainHdrRecord;
using platform::TableCursor;
using platform::Value;
namespace status = base::message_status;

constexpr int kBoxTenths = 19;
constexpr int kBoxFore = 15;
constexpr int kBoxRed = 4;
constexpr int kBoxGreen = 2;

using base::table_access::Cursor;
using base::table_access::Key;
using base::table_access::Read;

// A counter lowered by one, never below 0.
void Lower(std::int32_t& counter) {
  counter = std::max<std::int32_t>(counter - 1, 0);
}

// What one message adds to the counters of a conference that counts it, by its EXPDATE:
// a deleted message is out of the total and in the deleted count; a new one is in the new
// count as well, an archived one in the archived count.
struct Counted {
  std::int32_t total = 0;
  std::int32_t fresh = 0;
  std::int32_t deleted = 0;
  std::int32_t archived = 0;
};
Counted CountedAs(std::int16_t expdate) {
  if (expdate == base::kExpDeleted) return {0, 0, 1, 0};
  return {1, base::IsNewCount(expdate) ? 1 : 0, 0, expdate == base::kExpArchived ? 1 : 0};
}
// Moves a counter by change, never below 0.
void Shift(std::int32_t& counter, std::int32_t change) {
  counter = std::max<std::int32_t>(counter + change, 0);
}

// The note of a state change: a box in white on red (on green for good news), held for
// 1.9 seconds or until a key.
void ShowBox(core::Ui& ui, std::string text, int back = kBoxRed) {
  ui.dialog.MessageText = std::move(text);
  core::BoxColours colours{kBoxFore, back, 0, 15, 15, 0};
  core::MessageBox(ui, colours);
  core::Pause(ui, kBoxTenths);
}

std::string Padded(std::string_view text, int before, int after) {
  return std::string(static_cast<std::size_t>(before), ' ') + std::string(text) +
         std::string(static_cast<std::size_t>(after), ' ');
}

// What one state change works with: the base's tables through cursors of its own, the
// record and entry of the listed conference.
class StatusWork {
 public:
  StatusWork(ReadingContext& ctx, StatusTarget& target) : ctx_(ctx), target_(target) {}

  Status Open() {
    if (!ctx_.base.IsOpen()) return Error::Store(platform::kStoreClosed, "the base is not open");
    platform::TablesFile& tables = *ctx_.base.tables;
    auto main = TALVO_TRY(Cursor(tables, base::kMainHdr, base::kMessIndex));
    main_.emplace(std::move(main));
    auto alt = TALVO_TRY(Cursor(tables, base::kAltHdr, base::kMessIndex));
    alt_.emplace(std::move(alt));
    auto conf = TALVO_TRY(Cursor(tables, base::kConfHdr, base::kConfIndex));
    conf_.emplace(std::move(conf));
    return Ok{};
  }

  MainHdrRecord& message() { return target_.message; }
  ConfHdrRecord& conference() { return target_.conference; }
  bool IsReplies() const { return target_.conference.CONFNO == base::kRepliesConference; }
  bool IsPersonal() const {
    return target_.conference.CONFNO == base::kPersonalMailConference && target_.pointer;
  }

  // The listed conference's entry of the conference list, when it has one.
  base::ConfListEntry* Entry() { return ctx_.conferences.At(target_.entry); }
  void EntryTotal(int change) {
    if (auto* e = Entry()) e->TOTALMSGS = std::max<std::int32_t>(e->TOTALMSGS + change, 0);
  }
  void EntryNew(int change) {
    if (auto* e = Entry()) {
      e->NEW = std::max<std::int32_t>(e->NEW + change, 0);
      e->STATUS = import::NewMailFlag(e->NEW);
    }
  }
  void EntryNewIsTotal() {
    if (auto* e = Entry()) {
      e->NEW = e->TOTALMSGS;
      e->STATUS = import::NewMailFlag(e->NEW);
    }
  }

  // Seeks the message (conference, number) in MainHdr; false when it is not there.
  Result<bool> SeekMessage(int cnum, std::int32_t mnum) {
    TALVO_TRY(main_->SeekEq({Key(cnum), Value(mnum)}));
    return !main_->Eof();
  }
  Result<MainHdrRecord> CurrentMessage() { return Read<MainHdrRecord>(*main_); }

  // Stores the message record over the stored one.
  Result<bool> StoreMessage() {
    auto found = TALVO_TRY(SeekMessage(message().CNUM, message().MNUM));
    if (!found) return false;
    TALVO_TRY(main_->Update(message().ToRecord()));
    return true;
  }
  Status DeleteMessage() {
    auto found = TALVO_TRY(SeekMessage(message().CNUM, message().MNUM));
    if (found) TALVO_TRY(main_->Delete());
    // The whole fields go with the message; the table stays open with the others, so
    // that the change commits with the rest of the state change.
    if (!whole_) whole_.emplace(*ctx_.base.tables);
    return whole_->Remove(message().CNUM, message().MNUM);
  }

  // Stores a conference record over the stored one of its number.
  Status StoreConference(const ConfHdrRecord& record) {
    TALVO_TRY(conf_->SeekEq({Key(record.CONFNO)}));
    if (conf_->Eof()) return Ok{};
    return conf_->Update(record.ToRecord());
  }
  // Changes the stored record of another conference.
  Status AdjustConference(int confno, const std::function<void(ConfHdrRecord&)>& change) {
    if (confno == conference().CONFNO) {
      change(conference());
      return Ok{};
    }
    TALVO_TRY(conf_->SeekEq({Key(confno)}));
    if (conf_->Eof()) return Ok{};
    auto record = TALVO_TRY(Read<ConfHdrRecord>(*conf_));
    change(record);
    return conf_->Update(record.ToRecord());
  }

  // A conference that counts the message follows its change from one EXPDATE to another,
  // in its record and its conference-list entry.
  Status Follow(int confno, std::int16_t before, std::int16_t after) {
    const Counted was = CountedAs(before);
    const Counted is = CountedAs(after);
    if (auto* e = ctx_.conferences.At(ctx_.conferences.IndexOf(confno))) {
      Shift(e->TOTALMSGS, is.total - was.total);
      Shift(e->NEW, is.fresh - was.fresh);
      e->STATUS = import::NewMailFlag(e->NEW);
    }
    return AdjustConference(confno, [&](ConfHdrRecord& c) {
      Shift(c.TOTALMSGS, is.total - was.total);
      Shift(c.NEW, is.fresh - was.fresh);
      Shift(c.DELETED, is.deleted - was.deleted);
      Shift(c.ARCHIVED, is.archived - was.archived);
    });
  }

  // Every pointer to the message takes its new status letter, and the pointer's conference
  // (personal mail) counts the message's change as the message's own conference does.
  Status FollowInPointers(std::int16_t before) {
    const MainHdrRecord m = message();
    std::vector<AltHdrRecord> pointers;
    TALVO_TRY(alt_->SeekEq({Key(m.CNUM), Value(m.MNUM)}));
    while (!alt_->Eof()) {
      auto pointer = Read<AltHdrRecord>(*alt_);
      if (!pointer) return pointer.error();
      if (pointer->CNUM != m.CNUM || pointer->MNUM != m.MNUM) break;
      if (pointer->STATUS != m.STATUS) {
        pointer->STATUS = m.STATUS;
        TALVO_TRY(alt_->Update(pointer->ToRecord()));
      }
      pointers.push_back(*pointer);
      TALVO_TRY(alt_->MoveNext());
    }
    for (const AltHdrRecord& pointer : pointers) {
      TALVO_TRY(Follow(pointer.CONFNO, before, m.EXPDATE));
    }
    return Ok{};
  }

  // Removes the pointer of the personal conference listed.
  Status DeletePointer(const AltHdrRecord& pointer) {
    TALVO_TRY(alt_->SeekEq({Key(pointer.CNUM), Value(pointer.MNUM)}));
    while (!alt_->Eof()) {
      auto current = Read<AltHdrRecord>(*alt_);
      if (!current) return current.error();
      if (current->CNUM != pointer.CNUM || current->MNUM != pointer.MNUM) break;
      if (current->CONFNO == pointer.CONFNO) return alt_->Delete();
      TALVO_TRY(alt_->MoveNext());
    }
    return Ok{};
  }

  // Removes every pointer to the message, each pointer's conference counting it out by the
  // state it was in.
  Status DeletePointersToMessage(std::int16_t expdate) {
    const Counted was = CountedAs(expdate);
    TALVO_TRY(alt_->SeekEq({Key(message().CNUM), Value(message().MNUM)}));
    while (!alt_->Eof()) {
      auto pointer = Read<AltHdrRecord>(*alt_);
      if (!pointer) return pointer.error();
      if (pointer->CNUM != message().CNUM || pointer->MNUM != message().MNUM) break;
      if (auto* e = ctx_.conferences.At(ctx_.conferences.IndexOf(pointer->CONFNO))) {
        Shift(e->TOTALMSGS, -was.total);
        Shift(e->NEW, -was.fresh);
        e->STATUS = import::NewMailFlag(e->NEW);
      }
      TALVO_TRY(alt_->Delete());
      TALVO_TRY(AdjustConference(pointer->CONFNO, [&](ConfHdrRecord& c) {
        Shift(c.TOTALMSGS, -was.total);
        Shift(c.NEW, -was.fresh);
        Shift(c.DELETED, -was.deleted);
        Shift(c.ARCHIVED, -was.archived);
      }));
    }
    return Ok{};
  }

  // Stores the listed conference's record and makes every change durable; then the text
  // space given up goes to the free list (listed any earlier, a crash could bring back a
  // record whose text the next import overwrites).
  Status Finish() {
    TALVO_TRY(StoreConference(conference()));
    TALVO_TRY(ctx_.base.tables->Checkpoint());
    if (!freed_.empty()) {
      TALVO_TRY(base::AppendFreeExtents(base::FilesOf(ctx_.settings).freeList, freed_));
      freed_.clear();
    }
    return Ok{};
  }

  void FreeText(std::int32_t mptr, std::int32_t mlen) {
    if (mlen > 0) freed_.push_back({mptr, mlen});
  }

  ReadingContext& ctx() { return ctx_; }

 private:
  ReadingContext& ctx_;
  StatusTarget& target_;
  std::optional<TableCursor> main_;              // MainHdr by MessIndex
  std::optional<TableCursor> alt_;               // AltHdr by MessIndex
  std::optional<TableCursor> conf_;              // ConfHdr by ConfIndex
  std::optional<base::WholeFieldsTable> whole_;  // opened by the first message deleted
  std::vector<base::FreeExtent> freed_;
};

// Kill and Delete of a pointer in the personal conference: the pointer goes, the message
// stays, and the personal conference's counts go down by the message's state.
Result<bool> DropPointer(StatusWork& work, const AltHdrRecord& pointer, StatusAction action) {
  ConfHdrRecord& c = work.conference();
  auto found = TALVO_TRY(work.SeekMessage(pointer.CNUM, pointer.MNUM));
  std::int16_t expdate = base::kExpLastNewCount + 1;  // a message gone counts as read
  if (found) {
    auto message = TALVO_TRY(work.CurrentMessage());
    expdate = message.EXPDATE;
  }
  if (expdate == base::kExpDeleted) {
    Lower(c.DELETED);
  } else {
    if (expdate == base::kExpArchived) Lower(c.ARCHIVED);
    if (base::IsNewCount(expdate)) {
      Lower(c.NEW);
      work.EntryNew(-1);
    }
    Lower(c.TOTALMSGS);
    work.EntryTotal(-1);
  }
  if (action == StatusAction::Kill && c.DELETED + c.TOTALMSGS < 1 &&
      c.RECTYPE > base::kUsedOffset &&
      (c.STATUS == base::conference_status::kNamed || c.STATUS == ' ')) {
    c.RECTYPE = static_cast<std::int16_t>(c.RECTYPE - base::kUsedOffset);
  }
  TALVO_TRY(work.DeletePointer(pointer));
  TALVO_TRY(work.Finish());
  if (action == StatusAction::Kill) {
    ShowBox(work.ctx().ui, Padded(work.ctx().GetString(kKilledEntry), 6, 5));
  }
  return true;
}

Result<bool> Kill(StatusWork& work) {
  MainHdrRecord& m = work.message();
  ConfHdrRecord& c = work.conference();
  if (m.CNUM != c.CONFNO) return false;
  if (m.EXPDATE == base::kExpArchived) {
    ShowBox(work.ctx().ui, "  " + work.ctx().GetString(kKillArchivedEntry));
    return false;
  }
  const std::int16_t before = m.EXPDATE;
  const bool wasNew = base::IsNewCount(m.EXPDATE) && !work.IsReplies();
  if (m.EXPDATE == base::kExpDeleted && !work.IsReplies()) {
    // A deleted message was out of the total already; it comes back in only to leave it.
    Lower(c.DELETED);
    ++c.TOTALMSGS;
    work.EntryTotal(+1);
  } else if (wasNew) {
    Lower(c.NEW);
    work.EntryNew(-1);
  }
  Lower(c.TOTALMSGS);
  work.EntryTotal(-1);
  if (!work.IsReplies()) {
    work.FreeText(m.MPTR, m.MLEN);
    TALVO_TRY(work.DeletePointersToMessage(before));
  }
  TALVO_TRY(work.DeleteMessage());
  TALVO_TRY(work.Finish());
  ShowBox(work.ctx().ui, Padded(work.ctx().GetString(kKilledEntry), 7, 6));
  return true;
}

Result<bool> DeleteReply(StatusWork& work) {
  MainHdrRecord& m = work.message();
  ConfHdrRecord& c = work.conference();
  if (m.STATUS == status::kDeleted || m.CNUM != c.CONFNO) return false;
  if (c.TOTALMSGS > 0) {
    ++c.DELETED;
    Lower(c.TOTALMSGS);
    if (m.STATUS == status::kHeld) Lower(c.ARCHIVED);
  }
  c.ARCHIVED = std::min(c.ARCHIVED, c.TOTALMSGS);
  c.NEW = c.TOTALMSGS;
  work.EntryTotal(-1);
  work.EntryNew(-1);
  m.STATUS = status::kDeleted;
  TALVO_TRY(work.StoreMessage());
  TALVO_TRY(work.Finish());
  ShowBox(work.ctx().ui, work.ctx().GetString(kReplyDeletedEntry));
  return true;
}

Result<bool> Delete(StatusWork& work) {
  MainHdrRecord& m = work.message();
  ConfHdrRecord& c = work.conference();
  if (m.CNUM != c.CONFNO || m.EXPDATE == base::kExpDeleted) return false;
  if (m.EXPDATE == base::kExpArchived && c.TOTALMSGS > 0) Lower(c.ARCHIVED);
  if (base::IsNewCount(m.EXPDATE) && c.TOTALMSGS > 0) {
    Lower(c.NEW);
    work.EntryNew(-1);
  }
  ++c.DELETED;
  Lower(c.TOTALMSGS);
  work.EntryTotal(-1);
  // The message leaves the New and Old lists at once, as the daily pass would take it out.
  const std::int16_t before = m.EXPDATE;
  m.STATUS = status::kKilled;
  m.EXPDATE = base::kExpDeleted;
  TALVO_TRY(work.StoreMessage());
  TALVO_TRY(work.FollowInPointers(before));
  TALVO_TRY(work.Finish());
  return true;
}

// A deleted reply comes back, ready to be sent.
Result<bool> RestoreReply(StatusWork& work) {
  MainHdrRecord& m = work.message();
  ConfHdrRecord& c = work.conference();
  if (m.STATUS != status::kDeleted || m.CNUM != c.CONFNO) return false;
  Lower(c.DELETED);
  ++c.TOTALMSGS;
  c.NEW = c.TOTALMSGS;
  work.EntryTotal(+1);
  work.EntryNewIsTotal();
  m.STATUS = status::kReady;
  TALVO_TRY(work.StoreMessage());
  TALVO_TRY(work.Finish());
  ShowBox(work.ctx().ui, work.ctx().GetString(kReplyRestoredEntry), kBoxGreen);
  return true;
}

// A deleted message comes back into the total; a new one leaves the new count.
void LeaveDeletedOrNew(StatusWork& work) {
  MainHdrRecord& m = work.message();
  ConfHdrRecord& c = work.conference();
  if (m.EXPDATE == base::kExpDeleted) {
    Lower(c.DELETED);
    ++c.TOTALMSGS;
    work.EntryTotal(+1);
  } else if (base::IsNewCount(m.EXPDATE)) {
    Lower(c.NEW);
    work.EntryNew(-1);
  }
}

Result<bool> Archive(StatusWork& work) {
  MainHdrRecord& m = work.message();
  ConfHdrRecord& c = work.conference();
  if (m.CNUM != c.CONFNO || m.EXPDATE == base::kExpArchived) return false;
  LeaveDeletedOrNew(work);
  ++c.ARCHIVED;
  const std::int16_t before = m.EXPDATE;
  m.STATUS = status::kOld;
  m.EXPDATE = base::kExpArchived;
  TALVO_TRY(work.StoreMessage());
  TALVO_TRY(work.FollowInPointers(before));
  TALVO_TRY(work.Finish());
  ShowBox(work.ctx().ui, work.ctx().GetString(kArchivedEntry));
  return true;
}

Result<bool> Extend(StatusWork& work) {
  MainHdrRecord& m = work.message();
  ConfHdrRecord& c = work.conference();
  if (m.CNUM != c.CONFNO) return false;
  auto today = TALVO_TRY(base::TodayDayNumber(work.ctx().clock));
  const std::int16_t before = m.EXPDATE;
  if (base::IsReadDay(m.EXPDATE)) {
    // One more expiry period, as far as the 16-bit day number reaches.
    m.EXPDATE = static_cast<std::int16_t>(std::min<std::int32_t>(
        std::int32_t{m.EXPDATE} + c.DAYSTOEXPIRY, std::numeric_limits<std::int16_t>::max()));
  } else {
    if (m.EXPDATE == base::kExpArchived) Lower(c.ARCHIVED);
    LeaveDeletedOrNew(work);
    m.EXPDATE = today;
  }
  m.STATUS = status::kOld;
  TALVO_TRY(work.StoreMessage());
  TALVO_TRY(work.FollowInPointers(before));
  TALVO_TRY(work.Finish());
  ShowBox(work.ctx().ui, Padded(work.ctx().GetString(kExtendedEntry), 10, 8));
  return true;
}

// Archive and Extend in personal mail act on the message in its own conference, which
// counts it; personal mail loses it from its new messages when it stops being new.
Result<bool> ArchiveOrExtendPointed(ReadingContext& ctx, StatusTarget& target,
                                    StatusAction action) {
  auto conf = TALVO_TRY(Cursor(*ctx.base.tables, base::kConfHdr, base::kConfIndex));
  TALVO_TRY(conf.SeekEq({Key(target.message.CNUM)}));
  if (conf.Eof()) return false;
  auto own = TALVO_TRY(Read<ConfHdrRecord>(conf));
  const std::optional<AltHdrRecord> none;
  StatusTarget pointed{target.message, none, own, ctx.conferences.IndexOf(target.message.CNUM)};
  StatusWork work(ctx, pointed);
  TALVO_TRY(work.Open());
  // The pointers follow the message, the listed one among them: personal mail counts the
  // change as the message's conference does.
  return action == StatusAction::Archive ? Archive(work) : Extend(work);
}

}  // namespace

Result<bool> MarkMessageRead(ReadingContext& ctx, StatusTarget target, std::int16_t today) {
  if (target.message.CNUM == base::kRepliesConference || !base::IsNewCount(target.message.EXPDATE))
    return false;
  StatusWork work(ctx, target);
  TALVO_TRY(work.Open());
  // The stored record decides: another screen may have read the message since it was
  // listed.
  auto found = TALVO_TRY(work.SeekMessage(target.message.CNUM, target.message.MNUM));
  if (!found) return false;
  auto stored = TALVO_TRY(work.CurrentMessage());
  target.message = std::move(stored);
  if (!base::IsNewCount(target.message.EXPDATE)) return false;
  // Read, the message leaves the New list and joins the Old one at once, with its pointers.
  const std::int16_t before = target.message.EXPDATE;
  target.message.EXPDATE = today;
  if (target.message.STATUS == status::kNew) target.message.STATUS = status::kOld;
  TALVO_TRY(work.StoreMessage());
  TALVO_TRY(work.Follow(target.message.CNUM, before, today));
  TALVO_TRY(work.FollowInPointers(before));
  TALVO_TRY(work.Finish());
  return true;
}

Result<bool> ChangeMessageStatus(ReadingContext& ctx, StatusTarget target, StatusAction action) {
  const bool personal = target.conference.CONFNO == base::kPersonalMailConference && target.pointer;
  if (personal && (action == StatusAction::Archive || action == StatusAction::Extend)) {
    return ArchiveOrExtendPointed(ctx, target, action);
  }
  StatusWork work(ctx, target);
  TALVO_TRY(work.Open());
  if (personal) return DropPointer(work, *target.pointer, action);
  switch (action) {
    case StatusAction::Kill:
      return Kill(work);
    case StatusAction::Delete:
      return work.IsReplies() ? DeleteReply(work) : Delete(work);
    case StatusAction::Archive:
      return work.IsReplies() ? RestoreReply(work) : Archive(work);
    case StatusAction::Extend:
      return work.IsReplies() ? RestoreReply(work) : Extend(work);
  }
  return false;
}

Status ToggleReplyStatus(ReadingContext& ctx, StatusTarget target) {
  StatusWork work(ctx, target);
  TALVO_TRY(work.Open());
  MainHdrRecord& m = target.message;
  ConfHdrRecord& c = target.conference;
  if (m.CNUM != c.CONFNO) return Ok{};
  if (m.STATUS == status::kDeleted) {
    Lower(c.DELETED);
    ++c.TOTALMSGS;
    c.NEW = c.TOTALMSGS;
    work.EntryTotal(+1);
    work.EntryNewIsTotal();
  }
  if (m.STATUS != status::kHeld) {
    m.STATUS = status::kHeld;
    c.ARCHIVED = std::min(c.ARCHIVED + 1, c.TOTALMSGS);
  } else {
    m.STATUS = status::kReady;
    Lower(c.ARCHIVED);
  }
  TALVO_TRY(work.StoreMessage());
  return work.Finish();
}

Result<bool> SaveToBase(ReadingContext& ctx, platform::TablesFile& staging,
                        MainHdrRecord& packetMessage, SaveMode mode, int row) {
  if (!ctx.base.IsOpen()) return Error::Store(platform::kStoreClosed, "the base is not open");
  platform::TablesFile& tables = *ctx.base.tables;
  auto main = TALVO_TRY(Cursor(tables, base::kMainHdr, base::kMessIndex));
  TALVO_TRY(main.SeekEq({Key(packetMessage.CNUM), Value(packetMessage.MNUM)}));
  if (!main.Eof()) {
    ShowBox(ctx.ui, ctx.GetString(kSavedAlreadyEntry));
    core::ErrorTune(ctx.ui);
    return false;
  }
  auto today = TALVO_TRY(base::TodayDayNumber(ctx.clock));

  // The text goes the import's way: the bytes of the message file, rewritten for the
  // store's form, never the lines prepared for the screen.
  // A packet's poll has its text in the poll texts beside the message file.
  const std::string messagesPath =
      ctx.settings.WorkDir + (packetMessage.RECTYPE == base::kPollMessage
                                  ? std::string(import::kPollTextsName)
                                  : std::string("MESSAGES.DAT"));
  auto file =
      import::FileSource::Open(platform::FindFileNoCase(messagesPath).value_or(messagesPath));
  if (!file) return file.error();
  auto store =
      base::OpenTextStore(base::FilesOf(ctx.settings).textStore, base::StoreAccess::ReadWrite);
  if (!store) return store.error();
  // The copy stops at the end of the message file, whatever the record says: a packet cut
  // short, or a damaged length, gives the text that is there.
  import::ScannedMessage scanned;
  scanned.textPosition = std::max<std::int32_t>(packetMessage.MPTR, 1);
  scanned.textLength = std::clamp<std::int64_t>(
      packetMessage.MLEN, 0,
      std::max<std::int64_t>((*file)->Size() - (scanned.textPosition - 1), 0));
  auto place =
      TALVO_TRY(import::StorePacketText(**file, scanned, *store, nullptr, import::ChunkSize()));
  TALVO_TRY(store->Sync());

  MainHdrRecord saved = packetMessage;
  saved.MPTR = place.mptr;
  saved.MLEN = place.mlen;
  if (mode == SaveMode::Archived) {
    saved.EXPDATE = base::kExpArchived;
    saved.STATUS = status::kOld;
  } else if (base::IsNewCount(saved.EXPDATE)) {
    saved.STATUS = status::kNew;
  } else {
    if (base::IsReadDay(saved.EXPDATE) || saved.EXPDATE == base::kExpDeleted) saved.EXPDATE = today;
    saved.STATUS = status::kOld;
  }
  TALVO_TRY(main.Insert(saved.ToRecord()));
  // The whole fields go along, in the same commit as the record: the tables stay open to
  // the end, as closing one commits.
  base::WholeFieldsTable stagedWhole(staging, base::kQWKWholeHdr);
  base::WholeFieldsTable baseWhole(tables);
  auto whole = TALVO_TRY(stagedWhole.Find(saved.CNUM, saved.MNUM));
  if (whole) TALVO_TRY(baseWhole.WriteRecord(*whole));
  const bool isNew = base::IsNewCount(saved.EXPDATE);

  auto conf = TALVO_TRY(Cursor(tables, base::kConfHdr, base::kConfIndex));
  const auto count = [&](int confno) -> Status {
    TALVO_TRY(conf.SeekEq({Key(confno)}));
    if (conf.Eof()) return Ok{};
    auto record = TALVO_TRY(Read<ConfHdrRecord>(conf));
    if (record.RECTYPE < base::kUsedOffset) {
      record.RECTYPE = static_cast<std::int16_t>(record.RECTYPE + base::kUsedOffset);
    }
    ++record.TOTALMSGS;
    if (mode == SaveMode::Archived) ++record.ARCHIVED;
    if (isNew) ++record.NEW;
    return conf.Update(record.ToRecord());
  };
  TALVO_TRY(count(saved.CNUM));
  if (core::EqualNoCase(core::TrimRight(saved.MTO), core::TrimRight(ctx.base.master.USERNAME)) &&
      !core::IsBlank(ctx.base.master.USERNAME)) {
    auto alt = TALVO_TRY(Cursor(tables, base::kAltHdr, base::kMessIndex));
    AltHdrRecord pointer;
    pointer.CNUM = saved.CNUM;
    pointer.MNUM = saved.MNUM;
    pointer.STATUS = saved.STATUS;
    TALVO_TRY(alt.Insert(pointer.ToRecord()));
    TALVO_TRY(count(base::kPersonalMailConference));
  }
  TALVO_TRY(tables.Checkpoint());

  if (mode == SaveMode::Archived) {
    // The packet's own record shows the message archived from now on.
    auto staged = TALVO_TRY(Cursor(staging, base::kQWKHdr, base::kMessIndex));
    TALVO_TRY(staged.SeekEq({Key(packetMessage.CNUM), Value(packetMessage.MNUM)}));
    packetMessage.EXPDATE = base::kExpArchived;
    if (!staged.Eof()) TALVO_TRY(staged.Update(packetMessage.ToRecord()));
    TALVO_TRY(staging.Checkpoint());
  }
  FlashMessage(ctx.ui, row,
               ctx.GetString(mode == SaveMode::Archived ? kSavedArchivedEntry : kSavedEntry), 1);
  return true;
}

}  // namespace talvo::reading
