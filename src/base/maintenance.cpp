// The daily pass over the message base, emptying a conference, and the repair of damaged
// tables. Every walk goes through a cursor over an index, so memory does not grow with
// the size of the base; changes are checkpointed in batches, and text space is handed to
// the free list only once the records that pointed at it are deleted for good.
#include "base/maintenance.h"

#include <algorithm>
#include <functional>
#include <limits>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "base/base_state.h"
#include "base/day_number.h"
#include "base/open_base.h"
#include "base/side_files.h"
#include "base/whole_fields.h"
#include "config/settings.h"
#include "core/text.h"
#include "core/text_services.h"
#include "core/toolkit.h"
#include "platform/command_interpreter.h"
#include "platform/dosfiles.h"
#include "platform/screen.h"

namespace talvo::base {

namespace {

using platform::CompareTexts;
using platform::OpenCheck;
using platform::Record;
using platform::TableCursor;
using platform::TablesFile;
using platform::Value;

Value Key(int number) {
  return Value(static_cast<std::int32_t>(number));
}
Value Key(char letter) {
  return Value(std::string(1, letter));
}

bool SameLetter(char a, char b) {
  return CompareTexts(std::string_view(&a, 1), std::string_view(&b, 1)) == 0;
}

// Lowers a count by one, never below 0.
void CountDown(std::int32_t& count) {
  count = std::max<std::int32_t>(0, count - 1);
}

std::string OnDisk(const std::string& path) {
  return platform::FindFileNoCase(path).value_or(path);
}

template <class T>
Result<T> Current(TableCursor& cursor) {
  auto record = cursor.Retrieve();
  if (!record) return record.error();
  return T::FromRecord(*record);
}

// The columns of MainHdr the daily pass decides by: no texts, which it never needs.
struct MessageState {
  char STATUS = ' ';
  std::int16_t EXPDATE = 0;
  std::int16_t CNUM = 0;
  std::int32_t MNUM = 0;
  std::int32_t MPTR = 0;
  std::int32_t MLEN = 0;

  static const std::vector<std::string>& Columns() {
    static const std::vector<std::string> kColumns = {"STATUS", "EXPDATE", "CNUM",
                                                      "MNUM",   "MPTR",    "MLEN"};
    return kColumns;
  }
  static Result<MessageState> FromRecord(const Record& r) {
    if (r.size() != Columns().size()) {
      return Error::Store(platform::kStoreTypeMismatch, "MainHdr walk record of the wrong size");
    }
    MessageState m;
    m.STATUS = r.Text(0).empty() ? ' ' : r.Text(0)[0];
    m.EXPDATE = static_cast<std::int16_t>(r.Int(1));
    m.CNUM = static_cast<std::int16_t>(r.Int(2));
    m.MNUM = r.Int(3);
    m.MPTR = r.Int(4);
    m.MLEN = r.Int(5);
    return m;
  }
  Record ToRecord() const {
    return Record{
        std::string(1, STATUS), std::int32_t{EXPDATE}, std::int32_t{CNUM}, MNUM, MPTR, MLEN};
  }
  bool operator==(const MessageState&) const = default;
};

// What an operation on the base changes through the tables file: records, conference
// counts and the text space it gives up, made durable in batches.
class BaseWork {
 public:
  BaseWork(BaseContext& ctx, TablesFile& tables, int changesPerCheckpoint = kChangesPerCheckpoint)
      : ctx_(ctx),
        tables_(tables),
        freeListPath_(FilesOf(ctx.settings).freeList),
        every_(std::max(changesPerCheckpoint, 1)) {}

  // What has to commit with every checkpoint from now on (how far the walk or the ageing
  // got); empty for nothing.
  void SetProgress(std::function<Status()> write) { progress_ = std::move(write); }
  // Called at every checkpoint just before the tables commit, and after it.
  void SetBeforeCommit(std::function<void()> before) { beforeCommit_ = std::move(before); }
  void SetAfterCommit(std::function<void()> after) { afterCommit_ = std::move(after); }

  Result<TableCursor> Cursor(std::string_view table, const std::vector<std::string>& columns,
                             std::string_view index) {
    auto cursor = tables_.OpenTable(table, columns);
    if (!cursor) return cursor.error();
    if (Status s = cursor->SetIndex(index); !s) return s.error();
    return std::move(*cursor);
  }

  Status OpenConferences() {
    auto conferences = Cursor(kConfHdr, {}, kConfIndex);
    if (!conferences) return conferences.error();
    conferences_.emplace(std::move(*conferences));
    auto pointers = Cursor(kAltHdr, {}, kMessIndex);
    if (!pointers) return pointers.error();
    pointers_.emplace(std::move(*pointers));
    return Ok{};
  }

  // Changes the ConfHdr record of a conference; a conference without a record has no
  // counts to keep.
  Status AdjustConference(int confno, const std::function<void(ConfHdrRecord&)>& change) {
    TableCursor& c = *conferences_;
    TALVO_TRY(c.SeekEq({Key(confno)}));
    if (c.Eof()) return Ok{};
    auto conference = Current<ConfHdrRecord>(c);
    if (!conference) return conference.error();
    change(*conference);
    return c.Update(conference->ToRecord());
  }

  enum class PointerAction { Keep, Update, Delete };

  // Calls visit for every AltHdr pointer to the message (cnum, mnum) and does what it
  // says with the pointer.
  Status ForEachPointer(int cnum, std::int32_t mnum,
                        const std::function<Result<PointerAction>(AltHdrRecord&)>& visit) {
    TableCursor& p = *pointers_;
    TALVO_TRY(p.SeekEq({Key(cnum), Value(mnum)}));
    while (!p.Eof()) {
      auto pointer = Current<AltHdrRecord>(p);
      if (!pointer) return pointer.error();
      if (pointer->CNUM != cnum || pointer->MNUM != mnum) break;
      auto action = visit(*pointer);
      if (!action) return action.error();
      switch (*action) {
        case PointerAction::Keep:
          TALVO_TRY(p.MoveNext());
          break;
        case PointerAction::Update:
          TALVO_TRY(p.Update(pointer->ToRecord()));
          TALVO_TRY(p.MoveNext());
          break;
        case PointerAction::Delete:
          TALVO_TRY(p.Delete());
          break;
      }
    }
    return Ok{};
  }

  // The message's whole fields go with it: no record is left without its message.
  Status RemoveWholeFields(int cnum, std::int32_t mnum) {
    if (!whole_) whole_.emplace(tables_);
    return whole_->Remove(static_cast<std::int16_t>(cnum), mnum);
  }

  void FreeText(std::int32_t mptr, std::int32_t mlen) {
    if (mlen > 0) freed_.push_back({mptr, mlen});
  }

  // One record changed; every kChangesPerCheckpoint the changes are made durable.
  Status Changed() {
    if (++changes_ % every_ == 0) return Commit();
    return Ok{};
  }

  // Makes the changes durable, then lists the text space of the records now deleted for
  // good: listed any earlier, a crash could bring a record back whose text the next
  // import overwrites.
  Status Commit() {
    if (beforeCommit_) beforeCommit_();
    // Writing the progress closes a cursor, which commits: it is part of the commit.
    if (progress_) TALVO_TRY(progress_());
    TALVO_TRY(tables_.Checkpoint());
    if (!freed_.empty()) {
      if (Status s = AppendFreeExtents(freeListPath_, freed_); !s) return s;
      freed_.clear();
    }
    if (afterCommit_) afterCommit_();
    return Ok{};
  }

  BaseContext& ctx() { return ctx_; }
  TablesFile& tables() { return tables_; }

 private:
  BaseContext& ctx_;
  TablesFile& tables_;
  std::string freeListPath_;
  std::optional<TableCursor> conferences_;  // ConfHdr by ConfIndex
  std::optional<TableCursor> pointers_;     // AltHdr by MessIndex
  std::optional<WholeFieldsTable> whole_;   // opened by the first message removed
  std::vector<FreeExtent> freed_;
  std::int64_t changes_ = 0;
  int every_;
  std::function<void()> beforeCommit_;
  std::function<void()> afterCommit_;
  std::function<Status()> progress_;
};

// The daily pass over an open tables file.
class DailyPass {
 public:
  DailyPass(BaseContext& ctx, TablesFile& tables, std::int16_t today, MaintenanceReport& report,
            const MaintenanceOptions& options)
      : work_(ctx, tables, options.changesPerCheckpoint),
        today_(today),
        ageLimit_(ctx.settings.AgeDays),
        report_(report) {
    if (options.beforeCheckpoint) {
      work_.SetBeforeCommit([this, before = options.beforeCheckpoint] { before(report_); });
    }
    if (options.afterCheckpoint) {
      work_.SetAfterCommit([this, after = options.afterCheckpoint] { after(report_); });
    }
  }

  Status Run() {
    // A base that was not opened by the program's own opening may lack the first pass's
    // index; it is built once, with the first pass's changes.
    TALVO_TRY(work_.tables().AddIndexesIfMissing(AddedBaseIndexes()));
    TALVO_TRY(work_.OpenConferences());
    TALVO_TRY(FirstPass());
    TALVO_TRY(work_.Commit());

    auto master = work_.Cursor(kMasterRec, {}, "");
    if (!master) return master.error();
    TALVO_TRY(master->MoveFirst());
    MasterRecord record;
    if (!master->Eof()) {
      auto read = Current<MasterRecord>(*master);
      if (!read) return read.error();
      record = std::move(*read);
    }
    if (!master->Eof() && record.VERSION >= today_) return Ok{};

    report_.dailyPartRan = true;
    // A pass for today that was cut short left a note of the last message it walked or
    // aged, and goes on after it: walking a message again would take it a second step
    // in one day ("D" to removed after -1 to "D"), ageing it again would count two
    // passes. Every checkpoint from here holds the changes so far and the note of the last.
    auto state = ReadBaseState(work_.tables());
    if (!state) return state.error();
    state_ = *state;
    work_.SetProgress([this] { return WriteBaseState(work_.tables(), state_); });
    if (state_.PASSDAY != today_) {
      TALVO_TRY(ConferenceWalk());
      state_.PASSDAY = today_;
      state_.AGEDCNUM = -1;
      state_.AGEDMNUM = 0;
      TALVO_TRY(work_.Commit());
    }
    TALVO_TRY(AgeingPass());

    record.VERSION = today_;
    if (master->Eof()) {
      TALVO_TRY(master->Insert(record.ToRecord()));
    } else {
      TALVO_TRY(master->Update(record.ToRecord()));
    }
    work_.ctx().base.master = record;
    // The day is done: VERSION and the end of the ageing commit together.
    // What the board said of its control messages is no part of the day's work.
    state_ = BaseStateRecord{
        .TEXTSIZE = state_.TEXTSIZE, .CTRLNAME = state_.CTRLNAME, .CTRLTYPES = state_.CTRLTYPES};
    return work_.Commit();
  }

 private:
  // The new messages the first pass changes, each once: those read (EXPDATE a day),
  // archived (0) or deleted (-1), and with an age limit those whose pass count reached
  // it. StExpIndex holds them in two stretches of the "N" messages, below 1 and from the
  // limit (or from the first day number) up, so the unread ones in between are never
  // walked. The walk remembers where it stands by key, so a message moved out of "N"
  // behind it is not met again; changes go through a second cursor that finds the very
  // record by MessIndex.
  Status FirstPass() {
    auto walk = work_.Cursor(kMainHdr, MessageState::Columns(), kStExpIndex);
    if (!walk) return walk.error();
    auto exact = work_.Cursor(kMainHdr, MessageState::Columns(), kMessIndex);
    if (!exact) return exact.error();
    constexpr int kLowest = std::numeric_limits<std::int16_t>::min();
    constexpr int kHighest = std::numeric_limits<std::int16_t>::max();
    const int firstDue =
        ageLimit_ > 0 ? std::min<int>(ageLimit_, kExpLastNewCount + 1) : kExpLastNewCount + 1;
    TALVO_TRY(FirstPassOver(*walk, *exact, kLowest, kExpArchived));
    return FirstPassOver(*walk, *exact, std::max<int>(firstDue, kExpImported), kHighest);
  }

  // The "N" messages whose EXPDATE lies in from..to.
  Status FirstPassOver(TableCursor& walk, TableCursor& exact, int from, int to) {
    TALVO_TRY(walk.SeekGe({Key(message_status::kNew), Key(from)}));
    while (!walk.Eof()) {
      auto message = Current<MessageState>(walk);
      if (!message) return message.error();
      if (!SameLetter(message->STATUS, message_status::kNew) || message->EXPDATE > to) break;
      if (message->STATUS == message_status::kNew && message->CNUM != kRepliesConference) {
        TALVO_TRY(FirstPassOn(exact, *message));
      }
      TALVO_TRY(walk.MoveNext());
    }
    return Ok{};
  }

  Status FirstPassOn(TableCursor& exact, const MessageState& message) {
    MessageState changed = message;
    bool agedOut = false;
    if (!IsNewCount(message.EXPDATE)) {
      const bool killed = message.EXPDATE == kExpDeleted;
      changed.STATUS = killed ? message_status::kKilled : message_status::kOld;
      ++(killed ? report_.turnedKilled : report_.turnedOld);
    } else if (ageLimit_ > 0 && message.EXPDATE >= ageLimit_) {
      changed.STATUS = message_status::kOld;
      changed.EXPDATE = today_;
      agedOut = true;
      ++report_.agedOut;
    } else {
      return Ok{};
    }
    TALVO_TRY(UpdateExactly(exact, message, changed));
    if (agedOut) {
      TALVO_TRY(work_.AdjustConference(message.CNUM, [](ConfHdrRecord& c) { CountDown(c.NEW); }));
    }
    TALVO_TRY(work_.ForEachPointer(
        message.CNUM, message.MNUM, [&](AltHdrRecord& pointer) -> Result<BaseWork::PointerAction> {
          pointer.STATUS = changed.STATUS;
          if (agedOut) {
            TALVO_TRY(
                work_.AdjustConference(pointer.CONFNO, [](ConfHdrRecord& c) { CountDown(c.NEW); }));
          }
          return BaseWork::PointerAction::Update;
        }));
    return work_.Changed();
  }

  // Rewrites the record equal to original among those with its (CNUM, MNUM): the base
  // never holds two, but should it, one that reads as the record the walk stands on is
  // changed, and two that read alike are changed alike.
  static Status UpdateExactly(TableCursor& exact, const MessageState& original,
                              const MessageState& changed) {
    TALVO_TRY(exact.SeekEq({Key(original.CNUM), Value(original.MNUM)}));
    while (!exact.Eof()) {
      auto candidate = Current<MessageState>(exact);
      if (!candidate) return candidate.error();
      if (candidate->CNUM != original.CNUM || candidate->MNUM != original.MNUM) break;
      if (*candidate == original) return exact.Update(changed.ToRecord());
      TALVO_TRY(exact.MoveNext());
    }
    return Error::Store(platform::kStoreNoCurrentRecord, "a message changed under the daily pass");
  }

  // The used conferences in UsedConf order. The walk remembers the key it stands on, so a
  // conference whose RECTYPE drops below 5 on the way is left behind, not met twice. A
  // walk of today cut short starts at the key of the conference it recorded last, after
  // the message it recorded; a conference no longer at that key was walked to its end.
  Status ConferenceWalk() {
    core::Ui& ui = work_.ctx().ui;
    platform::Screen& screen = ui.screen();
    const std::string label =
        work_.ctx().files.strings().GetString(kWorkingOnConferenceEntry) + " ";
    core::PrintClipped(screen, 18, 25, label);
    const int numberColumn = 25 + static_cast<int>(label.size());

    auto conferences = work_.Cursor(kConfHdr, {}, kUsedConf);
    if (!conferences) return conferences.error();
    auto messages = work_.Cursor(kMainHdr, MessageState::Columns(), kMessIndex);
    if (!messages) return messages.error();
    bool resuming = state_.WALKDAY == today_;
    if (resuming) {
      TALVO_TRY(conferences->SeekGe({Key(state_.WALKTYPE), Key(state_.WALKCNUM)}));
    } else {
      TALVO_TRY(conferences->SeekGe({Key(kUsedOffset), Key(0)}));
    }
    while (!conferences->Eof()) {
      auto conference = Current<ConfHdrRecord>(*conferences);
      if (!conference) return conference.error();
      std::string shown = core::PrintedNumber(conference->CONFNO);
      shown.resize(std::max<std::size_t>(shown.size(), 7), ' ');
      core::PrintClipped(screen, 18, numberColumn, shown);
      ui.console.Refresh();
      std::optional<std::int32_t> walkedTo;
      if (resuming && conference->RECTYPE == state_.WALKTYPE &&
          conference->CONFNO == state_.WALKCNUM) {
        walkedTo = state_.WALKMNUM;
      }
      resuming = false;
      if (IsBoardConference(conference->CONFNO) &&
          conference->DELETED + conference->TOTALMSGS > 0) {
        TALVO_TRY(WalkConference(*messages, *conference, walkedTo));
      }
      TALVO_TRY(conferences->MoveNext());
    }
    return Ok{};
  }

  // The messages of a conference in MessIndex order, those after walkedTo when it is
  // given. Each message walked is noted before it changes, so the checkpoint that makes
  // its change durable holds the note too.
  Status WalkConference(TableCursor& messages, const ConfHdrRecord& conference,
                        std::optional<std::int32_t> walkedTo) {
    const int confno = conference.CONFNO;
    const int daysToExpiry = conference.DAYSTOEXPIRY;
    if (!walkedTo) {
      TALVO_TRY(messages.SeekEq({Key(confno)}));
    } else if (*walkedTo < std::numeric_limits<std::int32_t>::max()) {
      TALVO_TRY(messages.SeekGe({Key(confno), Value(std::int32_t{*walkedTo + 1})}));
    } else {
      return Ok{};
    }
    while (!messages.Eof()) {
      auto read = Current<MessageState>(messages);
      if (!read) return read.error();
      MessageState m = *read;
      if (m.CNUM != confno) break;
      state_.WALKDAY = today_;
      state_.WALKTYPE = conference.RECTYPE;
      state_.WALKCNUM = conference.CONFNO;
      state_.WALKMNUM = m.MNUM;
      if (m.STATUS == message_status::kDeleted) {
        TALVO_TRY(Remove(messages, m));
        continue;
      }
      if (daysToExpiry > 0 && IsReadDay(m.EXPDATE) && m.EXPDATE + daysToExpiry < today_) {
        TALVO_TRY(Expire(messages, m));
      } else if (m.EXPDATE == kExpDeleted) {
        m.STATUS = message_status::kDeleted;
        TALVO_TRY(messages.Update(m.ToRecord()));
        ++report_.markedDeleted;
        TALVO_TRY(work_.Changed());
      }
      TALVO_TRY(messages.MoveNext());
    }
    return Ok{};
  }

  Status Expire(TableCursor& messages, MessageState& m) {
    m.EXPDATE = kExpDeleted;
    TALVO_TRY(work_.AdjustConference(m.CNUM, [](ConfHdrRecord& c) {
      ++c.DELETED;
      CountDown(c.TOTALMSGS);
    }));
    TALVO_TRY(work_.ForEachPointer(
        m.CNUM, m.MNUM, [&](AltHdrRecord& pointer) -> Result<BaseWork::PointerAction> {
          TALVO_TRY(work_.AdjustConference(pointer.CONFNO, [](ConfHdrRecord& c) {
            CountDown(c.TOTALMSGS);
            ++c.DELETED;
          }));
          return BaseWork::PointerAction::Keep;
        }));
    TALVO_TRY(messages.Update(m.ToRecord()));
    ++report_.expired;
    return work_.Changed();
  }

  // Deletes the message the cursor stands on, which then stands on the next one.
  Status Remove(TableCursor& messages, const MessageState& m) {
    TALVO_TRY(work_.AdjustConference(m.CNUM, [](ConfHdrRecord& c) {
      CountDown(c.DELETED);
      if (c.DELETED + c.TOTALMSGS < 1 && c.RECTYPE > kUsedOffset &&
          (c.STATUS == conference_status::kNamed || c.STATUS == conference_status::kPlain)) {
        c.RECTYPE = static_cast<std::int16_t>(c.RECTYPE - kUsedOffset);
      }
    }));
    TALVO_TRY(work_.ForEachPointer(
        m.CNUM, m.MNUM, [&](AltHdrRecord& pointer) -> Result<BaseWork::PointerAction> {
          TALVO_TRY(work_.AdjustConference(pointer.CONFNO,
                                           [](ConfHdrRecord& c) { CountDown(c.DELETED); }));
          return BaseWork::PointerAction::Delete;
        }));
    work_.FreeText(m.MPTR, m.MLEN);
    TALVO_TRY(work_.RemoveWholeFields(m.CNUM, m.MNUM));
    TALVO_TRY(messages.Delete());
    ++report_.removed;
    return work_.Changed();
  }

  // Every "N" message counts one more pass, conference by conference in MessIndex2 order
  // (CNUM, STATUS, MNUM), so that the last message aged says where a pass cut short goes
  // on. Only EXPDATE changes, and it is in no index, so the rewrite goes through a cursor
  // that holds nothing else and leaves every index alone. That cursor cannot see STATUS;
  // it walks in step with a reader that can, and since no key changes during this walk
  // both meet the same records in the same order.
  Status AgeingPass() {
    auto reader = work_.Cursor(kMainHdr, {"STATUS", "CNUM", "MNUM"}, kMessIndex2);
    if (!reader) return reader.error();
    auto writer = work_.Cursor(kMainHdr, {"EXPDATE"}, kMessIndex2);
    if (!writer) return writer.error();
    const auto seekBoth = [&](const std::vector<Value>& key) -> Status {
      TALVO_TRY(reader->SeekGe(key));
      return writer->SeekGe(key);
    };
    if (state_.AGEDCNUM < 0) {
      TALVO_TRY(seekBoth({Key(0), Key(message_status::kNew)}));
    } else if (state_.AGEDMNUM < std::numeric_limits<std::int32_t>::max()) {
      TALVO_TRY(seekBoth({Key(state_.AGEDCNUM), Key(message_status::kNew),
                          Value(std::int32_t{state_.AGEDMNUM + 1})}));
    } else {
      TALVO_TRY(seekBoth({Key(state_.AGEDCNUM + 1), Key(message_status::kNew)}));
    }
    while (!reader->Eof()) {
      if (writer->Eof()) {
        return Error::Store(platform::kStoreInternalError, "the ageing walks fell out of step");
      }
      auto seen = reader->Retrieve();
      if (!seen) return seen.error();
      const std::string& status = seen->Text(0);
      const char letter = status.empty() ? ' ' : status[0];
      const std::int32_t cnum = seen->Int(1);
      if (!SameLetter(letter, message_status::kNew)) {
        // Outside the "N" messages of a conference: on to those of this conference when
        // they are still ahead, else to those of the next one.
        const bool before = CompareTexts(std::string_view(&letter, 1), "N") < 0;
        const std::int32_t next = before ? cnum : cnum + 1;
        if (next > std::numeric_limits<std::int16_t>::max()) break;
        TALVO_TRY(seekBoth({Key(next), Key(message_status::kNew)}));
        continue;
      }
      if (letter == message_status::kNew && cnum != kRepliesConference) {
        auto count = writer->Retrieve();
        if (!count) return count.error();
        // After the first pass every "N" message holds a pass count (1 to 365). One that
        // went unread for 365 passes becomes the first day number and turns old at the
        // next pass, like any message read long ago.
        const std::int32_t expdate = count->Int(0);
        if (IsNewCount(expdate)) {
          TALVO_TRY(writer->Update(Record{expdate + 1}));
          ++report_.aged;
          state_.AGEDCNUM = static_cast<std::int16_t>(cnum);
          state_.AGEDMNUM = seen->Int(2);
          TALVO_TRY(work_.Changed());
        }
      }
      TALVO_TRY(reader->MoveNext());
      TALVO_TRY(writer->MoveNext());
    }
    return Ok{};
  }

  BaseWork work_;
  std::int16_t today_;
  int ageLimit_;
  MaintenanceReport& report_;
  BaseStateRecord state_;
};

// Emptying one conference on an open tables file.
class ConferenceEmptier {
 public:
  ConferenceEmptier(BaseContext& ctx, TablesFile& tables) : work_(ctx, tables) {}

  Result<ConfHdrRecord> Run(const ConfHdrRecord& chosen) {
    const int number = chosen.CONFNO;
    const bool pointerConference = IsPointerConference(chosen.RECTYPE, number);
    TALVO_TRY(work_.OpenConferences());

    if (pointerConference) {
      TALVO_TRY(DeletePointersFiledUnder(number));
    } else {
      TALVO_TRY(DeleteMessagesOf(number));
    }
    TALVO_TRY(DeletePointersInto(number));

    auto conferences = work_.Cursor(kConfHdr, {}, kConfIndex);
    if (!conferences) return conferences.error();
    TALVO_TRY(conferences->SeekEq({Key(number)}));
    if (conferences->Eof()) {
      return Error::Store(platform::kStoreNoCurrentRecord, "the conference has no record");
    }
    auto conference = Current<ConfHdrRecord>(*conferences);
    if (!conference) return conference.error();
    conference->NEW = conference->ARCHIVED = conference->DELETED = conference->EXPIRED =
        conference->TOTALMSGS = 0;
    // A pointer conference stays one: its kind is what files pointers under it.
    if (number != kRepliesConference && !IsPointerConference(conference->RECTYPE, number)) {
      conference->RECTYPE = kBoardConference;
    }
    TALVO_TRY(conferences->Update(conference->ToRecord()));
    TALVO_TRY(work_.Commit());
    return std::move(*conference);
  }

 private:
  Status DeleteMessagesOf(int number) {
    auto messages = work_.Cursor(kMainHdr, MessageState::Columns(), kConfIndex);
    if (!messages) return messages.error();
    TALVO_TRY(messages->SeekEq({Key(number)}));
    while (!messages->Eof()) {
      auto m = Current<MessageState>(*messages);
      if (!m) return m.error();
      if (m->CNUM != number) break;
      // Reply texts live in the reply store, which the free list does not describe.
      if (number != kRepliesConference) work_.FreeText(m->MPTR, m->MLEN);
      TALVO_TRY(work_.RemoveWholeFields(m->CNUM, m->MNUM));
      TALVO_TRY(messages->Delete());
      TALVO_TRY(work_.Changed());
    }
    return Ok{};
  }

  // The pointers whose CONFNO is the conference. No index starts with CONFNO; StatusIndex
  // has it second, so each STATUS group is entered at (status, number) and left by a
  // seek past the highest number.
  Status DeletePointersFiledUnder(int number) {
    auto pointers = work_.Cursor(kAltHdr, {}, kStatusIndex);
    if (!pointers) return pointers.error();
    TALVO_TRY(pointers->MoveFirst());
    while (!pointers->Eof()) {
      auto first = Current<AltHdrRecord>(*pointers);
      if (!first) return first.error();
      const char status = first->STATUS;
      TALVO_TRY(pointers->SeekGe({Key(status), Key(number)}));
      while (!pointers->Eof()) {
        auto pointer = Current<AltHdrRecord>(*pointers);
        if (!pointer) return pointer.error();
        if (!SameLetter(pointer->STATUS, status) || pointer->CONFNO != number) break;
        TALVO_TRY(pointers->Delete());
        TALVO_TRY(work_.Changed());
      }
      TALVO_TRY(pointers->SeekGe({Key(status), Key(32767)}));
      while (!pointers->Eof()) {
        auto pointer = Current<AltHdrRecord>(*pointers);
        if (!pointer) return pointer.error();
        if (!SameLetter(pointer->STATUS, status)) break;
        TALVO_TRY(pointers->MoveNext());
      }
    }
    return Ok{};
  }

  // The pointers to messages of the conference, filed under other conferences.
  Status DeletePointersInto(int number) {
    auto pointers = work_.Cursor(kAltHdr, {}, kMessIndex);
    if (!pointers) return pointers.error();
    TALVO_TRY(pointers->SeekEq({Key(number)}));
    while (!pointers->Eof()) {
      auto pointer = Current<AltHdrRecord>(*pointers);
      if (!pointer) return pointer.error();
      if (pointer->CNUM != number) break;
      const bool unread = pointer->STATUS == message_status::kNew;
      TALVO_TRY(work_.AdjustConference(pointer->CONFNO, [unread](ConfHdrRecord& c) {
        CountDown(c.TOTALMSGS);
        if (unread) CountDown(c.NEW);
      }));
      TALVO_TRY(pointers->Delete());
      TALVO_TRY(work_.Changed());
    }
    return Ok{};
  }

  BaseWork work_;
};

// The tables file of the base for an operation: the one open, or the file opened now.
Result<TablesFile*> OpenTables(BaseContext& ctx) {
  if (!ctx.base.IsOpen()) {
    ctx.base.Close();
    auto tables = OpenBaseTables(OnDisk(FilesOf(ctx.settings).tables), OpenCheck::None);
    if (!tables) return tables.error();
    ctx.base.tables = std::move(*tables);
  }
  return &*ctx.base.tables;
}

}  // namespace

Result<std::int16_t> TodayDayNumber(const core::WallClock& clock) {
  const std::optional<core::LocalTime> now = clock.Now();
  if (!now) return Error::Format("the system date cannot be read");
  return DayNumber(now->year, now->month, now->day);
}

MaintenanceReport DailyMaintenance(BaseContext& ctx, std::int16_t today,
                                   const MaintenanceOptions& options) {
  MaintenanceReport report;
  ctx.base.Close();
  ctx.run.BaseUsed = false;
  core::Ui& ui = ctx.ui;
  core::ShowMessage(ui, core::BoxStyle::Notice, ctx.files.strings().GetString(kMaintenanceEntry));
  ui.console.Refresh();

  Status outcome = Ok{};
  {
    auto tables = OpenTables(ctx);
    if (!tables) {
      outcome = tables.error();
    } else {
      DailyPass pass(ctx, **tables, today, report, options);
      outcome = pass.Run();
    }
  }
  ctx.base.Close();
  if (!outcome) {
    ReportBaseError(ctx, outcome.error());
    return report;
  }
  report.completed = true;
  return report;
}

void EmptyConference(BaseContext& ctx, ConfHdrRecord& conference) {
  if (conference.DELETED + conference.TOTALMSGS <= 0) return;
  Result<ConfHdrRecord> emptied = Error{};
  {
    auto tables = OpenTables(ctx);
    if (!tables) {
      emptied = tables.error();
    } else {
      ConferenceEmptier emptier(ctx, **tables);
      emptied = emptier.Run(conference);
    }
  }
  if (!emptied) {
    ctx.base.Close();
    ReportBaseError(ctx, emptied.error());
    return;
  }
  conference = std::move(*emptied);
  if (ctx.reloadConferenceList) ctx.reloadConferenceList();
}

}  // namespace talvo::base
