// The daily pass over the message base, emptying a conference, and the repair of damaged
// tables. Every walk goes through a cursor over an index, so memory does not grow with
// the size of the base, and visits only the records it changes; the ageing, which
// changes every new message, is done by statements over index ranges. Changes are
// checkpointed in batches, and text space is handed to the free list only once the
// records that pointed at it are deleted for good.
#include "base/maintenance.h"

#include <algorithm>
#include <functional>
#include <limits>
#include <map>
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

using platform::ColumnRange;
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
  auto record = TALVO_TRY(cursor.Retrieve());
  return T::FromRecord(record);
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
    auto cursor = TALVO_TRY(tables_.OpenTable(table, columns));
    TALVO_TRY(cursor.SetIndex(index));
    return cursor;
  }

  Status OpenConferences() {
    auto conferences = TALVO_TRY(Cursor(kConfHdr, {}, kConfIndex));
    conferences_.emplace(std::move(conferences));
    auto pointers = TALVO_TRY(Cursor(kAltHdr, {}, kMessIndex));
    pointers_.emplace(std::move(pointers));
    return Ok{};
  }

  // Changes the ConfHdr record of a conference; a conference without a record has no
  // counts to keep.
  Status AdjustConference(int confno, const std::function<void(ConfHdrRecord&)>& change) {
    TableCursor& c = *conferences_;
    TALVO_TRY(c.SeekEq({Key(confno)}));
    if (c.Eof()) return Ok{};
    auto conference = TALVO_TRY(Current<ConfHdrRecord>(c));
    change(conference);
    return c.Update(conference.ToRecord());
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
      auto action = TALVO_TRY(visit(*pointer));
      switch (action) {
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

  // Records changed (one unless told); every kChangesPerCheckpoint the changes are made
  // durable.
  Status Changed(std::int64_t count = 1) {
    const std::int64_t before = changes_ / every_;
    changes_ += count;
    if (changes_ / every_ != before) return Commit();
    return Ok{};
  }

  // The records that may change before the next checkpoint.
  std::int64_t UntilCheckpoint() const { return every_ - changes_ % every_; }

  // From the next change on, a checkpoint every so many changed records; call it when
  // every change so far is committed.
  void CheckpointEvery(int changes) {
    every_ = std::max(changes, 1);
    changes_ = 0;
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
        raisedPerCheckpoint_(options.raisedPerCheckpoint),
        ageingIndex_(options.ageingIndex),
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

    auto master = TALVO_TRY(work_.Cursor(kMasterRec, {}, ""));
    TALVO_TRY(master.MoveFirst());
    MasterRecord record;
    if (!master.Eof()) {
      auto read = TALVO_TRY(Current<MasterRecord>(master));
      record = std::move(read);
    }
    if (!master.Eof() && record.VERSION >= today_) return Ok{};

    report_.dailyPartRan = true;
    // A pass for today that was cut short left a note of the walk's step or the last
    // message it aged, and goes on from there: walking a message again would take it a
    // second step in one day ("D" to removed after -1 to "D"), ageing it again would
    // count two passes. Every checkpoint from here holds the changes so far and the note.
    auto state = TALVO_TRY(ReadBaseState(work_.tables()));
    state_ = state;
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
    if (master.Eof()) {
      TALVO_TRY(master.Insert(record.ToRecord()));
    } else {
      TALVO_TRY(master.Update(record.ToRecord()));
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
    auto walk = TALVO_TRY(work_.Cursor(kMainHdr, MessageState::Columns(), kStExpIndex));
    auto exact = TALVO_TRY(work_.Cursor(kMainHdr, MessageState::Columns(), kMessIndex));
    constexpr int kLowest = std::numeric_limits<std::int16_t>::min();
    constexpr int kHighest = std::numeric_limits<std::int16_t>::max();
    const int firstDue =
        ageLimit_ > 0 ? std::min<int>(ageLimit_, kExpLastNewCount + 1) : kExpLastNewCount + 1;
    TALVO_TRY(FirstPassOver(walk, exact, kLowest, kExpArchived));
    return FirstPassOver(walk, exact, std::max<int>(firstDue, kExpImported), kHighest);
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

  // The steps the walk takes, each over every message it applies to before the next
  // begins. A message takes one step a day: the steps go against the order in which a
  // message passes through them, so a message a step changes is past the later ones.
  enum class WalkStep { Remove = 1, MarkDeleted = 2, Expire = 3 };
  static constexpr int kWalkSteps = 3;

  // A conference the walk goes through, as it was when the walk began.
  struct WalkedConference {
    std::int16_t RECTYPE = 0;
    std::int16_t DAYSTOEXPIRY = 0;
  };

  // Where a walk of every message, as older versions of the program walked, stopped
  // today: the (RECTYPE, CONFNO) of the conference in UsedConf order and the last
  // message it walked there.
  struct OlderWalk {
    std::int16_t type = 0;
    std::int16_t cnum = 0;
    std::int32_t mnum = 0;
  };

  // The used board conferences that hold messages, each once: only their messages are
  // walked. The walk visits only messages that change, found through StExpIndex by the
  // status and EXPDATE that make them change, at a cost in proportion to them and not to
  // the base. Its note (BaseState WALK...) names the step under way; a pass cut short
  // takes that step again from its start, which changes only what it left, and never a
  // step done before it. A note left today by an older version's walk of every message
  // is kept beside the step, and the messages it had walked are left alone.
  Status ConferenceWalk() {
    core::Ui& ui = work_.ctx().ui;
    platform::Screen& screen = ui.screen();
    const std::string label =
        work_.ctx().files.strings().GetString(kWorkingOnConferenceEntry) + " ";
    core::PrintClipped(screen, 18, 25, label);
    numberColumn_ = 25 + static_cast<int>(label.size());

    auto conferences = TALVO_TRY(work_.Cursor(kConfHdr, {}, kUsedConf));
    TALVO_TRY(conferences.SeekGe({Key(kUsedOffset), Key(kLowestConference)}));
    while (!conferences.Eof()) {
      auto conference = TALVO_TRY(Current<ConfHdrRecord>(conferences));
      if (IsBoardConference(conference.CONFNO) && conference.DELETED + conference.TOTALMSGS > 0) {
        walked_.emplace(conference.CONFNO,
                        WalkedConference{conference.RECTYPE, conference.DAYSTOEXPIRY});
      }
      TALVO_TRY(conferences.MoveNext());
    }

    int firstStep = 1;
    if (state_.WALKDAY == today_) {
      if (state_.WALKTYPE >= 0) {
        olderWalk_ = OlderWalk{state_.WALKTYPE, state_.WALKCNUM, state_.WALKMNUM};
      } else {
        const int note = -state_.WALKTYPE;
        firstStep = std::clamp(note % (kWalkSteps + 1), 1, kWalkSteps);
        if (note / (kWalkSteps + 1) > 0) {
          olderWalk_ = OlderWalk{static_cast<std::int16_t>(note / (kWalkSteps + 1) - 1),
                                 state_.WALKCNUM, state_.WALKMNUM};
        }
      }
    }

    auto walk = TALVO_TRY(work_.Cursor(kMainHdr, MessageState::Columns(), kStExpIndex));
    auto exact = TALVO_TRY(work_.Cursor(kMainHdr, MessageState::Columns(), kMessIndex));
    for (int step = firstStep; step <= kWalkSteps; ++step) {
      // The note goes with the first checkpoint of the step's changes.
      const int older = olderWalk_ ? olderWalk_->type + 1 : 0;
      state_.WALKDAY = today_;
      state_.WALKTYPE = static_cast<std::int16_t>(-(step + (kWalkSteps + 1) * older));
      state_.WALKCNUM = olderWalk_ ? olderWalk_->cnum : std::int16_t{0};
      state_.WALKMNUM = olderWalk_ ? olderWalk_->mnum : 0;
      switch (static_cast<WalkStep>(step)) {
        case WalkStep::Remove:
          TALVO_TRY(RemoveDeleted(walk));
          break;
        case WalkStep::MarkDeleted:
          TALVO_TRY(MarkDeleted(walk, exact));
          break;
        case WalkStep::Expire:
          TALVO_TRY(ExpireRead(walk, exact));
          break;
      }
    }
    return Ok{};
  }

  // Whether the walk changes the message: it is in a conference walked, and not among
  // those an older version's walk went through today.
  bool InWalk(const MessageState& m) const {
    const auto it = walked_.find(m.CNUM);
    if (it == walked_.end()) return false;
    if (!olderWalk_) return true;
    const std::pair<int, int> key{it->second.RECTYPE, m.CNUM};
    const std::pair<int, int> stopped{olderWalk_->type, olderWalk_->cnum};
    if (key != stopped) return key > stopped;
    return m.MNUM > olderWalk_->mnum;
  }

  // Shows the conference of a message the walk changes.
  void ShowConference(int confno) {
    if (confno == shownConference_) return;
    shownConference_ = confno;
    std::string shown = core::PrintedNumber(BoardNumber(confno));
    shown.resize(std::max<std::size_t>(shown.size(), 7), ' ');
    core::PrintClipped(work_.ctx().ui.screen(), 18, numberColumn_, shown);
    work_.ctx().ui.console.Refresh();
  }

  // Calls visit with every status letter that StExpIndex holds, the cursor standing on
  // the group's first record; visit may move it anywhere, and the next group is sought
  // past the letter's highest key.
  static Status ForEachStatus(TableCursor& walk, const std::function<Status(char)>& visit) {
    TALVO_TRY(walk.MoveFirst());
    while (!walk.Eof()) {
      auto first = TALVO_TRY(Current<MessageState>(walk));
      const char letter = first.STATUS;
      TALVO_TRY(visit(letter));
      TALVO_TRY(walk.SeekGe({Key(letter), Key(std::numeric_limits<std::int16_t>::max())}));
      while (!walk.Eof()) {
        auto past = TALVO_TRY(Current<MessageState>(walk));
        if (!SameLetter(past.STATUS, letter)) break;
        TALVO_TRY(walk.MoveNext());
      }
    }
    return Ok{};
  }

  // "D" messages are removed.
  Status RemoveDeleted(TableCursor& walk) {
    TALVO_TRY(walk.SeekEq({Key(message_status::kDeleted)}));
    while (!walk.Eof()) {
      auto m = TALVO_TRY(Current<MessageState>(walk));
      if (!SameLetter(m.STATUS, message_status::kDeleted)) break;
      if (m.STATUS == message_status::kDeleted && InWalk(m)) {
        ShowConference(m.CNUM);
        TALVO_TRY(Remove(walk, m));
        continue;
      }
      TALVO_TRY(walk.MoveNext());
    }
    return Ok{};
  }

  // Messages at -1 become "D".
  Status MarkDeleted(TableCursor& walk, TableCursor& exact) {
    return ForEachStatus(walk, [&](char letter) -> Status {
      TALVO_TRY(walk.SeekEq({Key(letter), Key(kExpDeleted)}));
      while (!walk.Eof()) {
        auto m = Current<MessageState>(walk);
        if (!m) return m.error();
        if (!SameLetter(m->STATUS, letter) || m->EXPDATE != kExpDeleted) break;
        if (m->STATUS != message_status::kDeleted && InWalk(*m)) {
          ShowConference(m->CNUM);
          MessageState changed = *m;
          changed.STATUS = message_status::kDeleted;
          TALVO_TRY(UpdateExactly(exact, *m, changed));
          ++report_.markedDeleted;
          TALVO_TRY(work_.Changed());
        }
        TALVO_TRY(walk.MoveNext());
      }
      return Ok{};
    });
  }

  // Read messages past their conference's DAYSTOEXPIRY get -1. Only days read before the
  // shortest expiry of a walked conference can be past any conference's.
  Status ExpireRead(TableCursor& walk, TableCursor& exact) {
    int shortest = 0;
    for (const auto& [confno, conference] : walked_) {
      if (conference.DAYSTOEXPIRY > 0 && (shortest == 0 || conference.DAYSTOEXPIRY < shortest)) {
        shortest = conference.DAYSTOEXPIRY;
      }
    }
    if (shortest == 0) return Ok{};
    const int lastDay = today_ - 1 - shortest;
    if (lastDay <= kExpLastNewCount) return Ok{};
    return ForEachStatus(walk, [&](char letter) -> Status {
      TALVO_TRY(walk.SeekGe({Key(letter), Key(kExpLastNewCount + 1)}));
      while (!walk.Eof()) {
        auto m = Current<MessageState>(walk);
        if (!m) return m.error();
        if (!SameLetter(m->STATUS, letter) || m->EXPDATE > lastDay) break;
        if (m->STATUS != message_status::kDeleted && InWalk(*m)) {
          const int days = walked_.at(m->CNUM).DAYSTOEXPIRY;
          if (days > 0 && m->EXPDATE + days < today_) {
            ShowConference(m->CNUM);
            TALVO_TRY(Expire(exact, *m));
          }
        }
        TALVO_TRY(walk.MoveNext());
      }
      return Ok{};
    });
  }

  Status Expire(TableCursor& exact, const MessageState& m) {
    MessageState changed = m;
    changed.EXPDATE = kExpDeleted;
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
    TALVO_TRY(UpdateExactly(exact, m, changed));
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

  // Every "N" message counts one more pass, conference by conference in CNUM order and
  // within one by MNUM (MessIndex2: CNUM, STATUS, MNUM). One statement raises the pass
  // counts of as many messages of a conference as are left before the next checkpoint,
  // so the store changes them in one step instead of a look-up and a write each; the
  // note of the last message raised says where a pass cut short goes on. A cursor that
  // reads only STATUS and CNUM finds the next conference holding "N" messages.
  //
  // Raising a pass count moves the message in StExpIndex (STATUS, EXPDATE): a removal and
  // an insertion in the index for every message. When many messages are new, the index is
  // dropped for the ageing and made again from all the records in one sort at its end,
  // which costs less. A pass cut short leaves the base without it; the next opening, and
  // the pass that goes on, make it again before anything walks it.
  Status AgeingPass() {
    // A statement changes its records at a fraction of a cursor's cost, so waiting for the
    // disk would take the most of the time with checkpoints as close as the walk's.
    work_.CheckpointEvery(raisedPerCheckpoint_);
    bool rebuild = ageingIndex_ == AgeingIndex::MadeAgain;
    if (ageingIndex_ == AgeingIndex::ByCounts) rebuild = TALVO_TRY(ManyNew());
    if (rebuild) TALVO_TRY(work_.tables().DropIndexes(kMainHdr, {std::string(kStExpIndex)}));
    TALVO_TRY(RaisePassCounts());
    // Made again inside the pass's last stretch, which commits with the day's end.
    if (rebuild) TALVO_TRY(work_.tables().AddIndexesIfMissing(AddedBaseIndexes()));
    return Ok{};
  }

  // Whether the conferences count more than a quarter of their messages new: enough that
  // making StExpIndex again costs less than moving each of them in it.
  Result<bool> ManyNew() {
    auto conferences = TALVO_TRY(work_.Cursor(kConfHdr, {}, kConfIndex));
    std::int64_t fresh = 0;
    std::int64_t total = 0;
    TALVO_TRY(conferences.MoveFirst());
    while (!conferences.Eof()) {
      auto conference = TALVO_TRY(Current<ConfHdrRecord>(conferences));
      fresh += std::max<std::int32_t>(conference.NEW, 0);
      total += std::max<std::int32_t>(conference.TOTALMSGS, 0);
      TALVO_TRY(conferences.MoveNext());
    }
    return fresh >= kRebuildFromNew && fresh * 4 > total;
  }

  Status RaisePassCounts() {
    auto finder = TALVO_TRY(work_.Cursor(kMainHdr, {"STATUS", "CNUM"}, kMessIndex2));
    constexpr std::int32_t kLastMnum = std::numeric_limits<std::int32_t>::max();
    constexpr std::int32_t kLastCnum = std::numeric_limits<std::int16_t>::max();
    constexpr std::int64_t kNoneAged = std::numeric_limits<std::int64_t>::min();
    // AGEDCNUM -1 says no message is aged yet; a board conference kept under a stored
    // number is negative too, but never -1, and the walk starts below every conference.
    std::int32_t cnum = kLowestConference;
    // The first message of cnum still to age: past the last one aged today.
    std::int64_t from = kNoneAged;
    if (state_.AGEDCNUM != -1 && state_.AGEDMNUM < kLastMnum) {
      cnum = state_.AGEDCNUM;
      from = std::int64_t{state_.AGEDMNUM} + 1;
    } else if (state_.AGEDCNUM != -1) {
      cnum = state_.AGEDCNUM + 1;
    }
    while (cnum <= kLastCnum) {
      TALVO_TRY(finder.SeekGe({Key(cnum), Key(message_status::kNew)}));
      if (finder.Eof()) break;
      auto seen = TALVO_TRY(finder.Retrieve());
      const std::string& status = seen.Text(0);
      const char letter = status.empty() ? ' ' : status[0];
      const std::int32_t found = seen.Int(1);
      if (found != cnum) from = kNoneAged;
      if (!SameLetter(letter, message_status::kNew)) {
        // Past the "N" messages of a conference: on to those of this conference when
        // they are still ahead, else to those of the next one.
        const bool before = CompareTexts(std::string_view(&letter, 1), "N") < 0;
        cnum = before ? found : found + 1;
        continue;
      }
      cnum = found;
      if (cnum == kRepliesConference) {
        ++cnum;
        from = kNoneAged;
        continue;
      }
      platform::RaiseInSet raise{
          .table = std::string(kMainHdr),
          .index = std::string(kMessIndex2),
          .where = {ColumnRange::Equal("CNUM", Value(cnum)),
                    ColumnRange::Equal("STATUS", Key(message_status::kNew), true),
                    ColumnRange::Between("EXPDATE", Key(int{kExpImported}),
                                         Key(int{kExpLastNewCount}))},
          .column = "EXPDATE",
          .by = 1,
          .limit = work_.UntilCheckpoint()};
      if (from != kNoneAged) {
        raise.where.push_back(ColumnRange::AtLeast("MNUM", Value(static_cast<std::int32_t>(from))));
      }
      auto raised = TALVO_TRY(work_.tables().Raise(raise));
      report_.aged += raised.changed;
      state_.AGEDCNUM = static_cast<std::int16_t>(cnum);
      const bool more = raised.lastKeys && raised.lastKeys->Int(2) < kLastMnum;
      state_.AGEDMNUM = more ? raised.lastKeys->Int(2) : kLastMnum;
      TALVO_TRY(work_.Changed(raised.changed));
      if (more) {
        from = std::int64_t{state_.AGEDMNUM} + 1;
      } else {
        ++cnum;
        from = kNoneAged;
      }
    }
    // The finder commits as it closes: the note of the last message raised goes in with
    // the counts raised since the last checkpoint, so a pass cut short after it never
    // raises them twice.
    return WriteBaseState(work_.tables(), state_);
  }

  BaseWork work_;
  int raisedPerCheckpoint_;
  AgeingIndex ageingIndex_;
  std::int16_t today_;
  int ageLimit_;
  MaintenanceReport& report_;
  BaseStateRecord state_;
  std::map<int, WalkedConference> walked_;
  std::optional<OlderWalk> olderWalk_;
  int numberColumn_ = 0;
  int shownConference_ = -1;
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

    auto conferences = TALVO_TRY(work_.Cursor(kConfHdr, {}, kConfIndex));
    TALVO_TRY(conferences.SeekEq({Key(number)}));
    if (conferences.Eof()) {
      return Error::Store(platform::kStoreNoCurrentRecord, "the conference has no record");
    }
    auto conference = TALVO_TRY(Current<ConfHdrRecord>(conferences));
    conference.NEW = conference.ARCHIVED = conference.DELETED = conference.EXPIRED =
        conference.TOTALMSGS = 0;
    // A pointer conference stays one: its kind is what files pointers under it.
    if (number != kRepliesConference && !IsPointerConference(conference.RECTYPE, number)) {
      conference.RECTYPE = kBoardConference;
    }
    TALVO_TRY(conferences.Update(conference.ToRecord()));
    TALVO_TRY(work_.Commit());
    return conference;
  }

 private:
  Status DeleteMessagesOf(int number) {
    auto messages = TALVO_TRY(work_.Cursor(kMainHdr, MessageState::Columns(), kConfIndex));
    TALVO_TRY(messages.SeekEq({Key(number)}));
    while (!messages.Eof()) {
      auto m = TALVO_TRY(Current<MessageState>(messages));
      if (m.CNUM != number) break;
      // Reply texts live in the reply store, which the free list does not describe.
      if (number != kRepliesConference) work_.FreeText(m.MPTR, m.MLEN);
      TALVO_TRY(work_.RemoveWholeFields(m.CNUM, m.MNUM));
      TALVO_TRY(messages.Delete());
      TALVO_TRY(work_.Changed());
    }
    return Ok{};
  }

  // The pointers whose CONFNO is the conference. No index starts with CONFNO; StatusIndex
  // has it second, so each STATUS group is entered at (status, number) and left by a
  // seek past the highest number.
  Status DeletePointersFiledUnder(int number) {
    auto pointers = TALVO_TRY(work_.Cursor(kAltHdr, {}, kStatusIndex));
    TALVO_TRY(pointers.MoveFirst());
    while (!pointers.Eof()) {
      auto first = TALVO_TRY(Current<AltHdrRecord>(pointers));
      const char status = first.STATUS;
      TALVO_TRY(pointers.SeekGe({Key(status), Key(number)}));
      while (!pointers.Eof()) {
        auto pointer = Current<AltHdrRecord>(pointers);
        if (!pointer) return pointer.error();
        if (!SameLetter(pointer->STATUS, status) || pointer->CONFNO != number) break;
        TALVO_TRY(pointers.Delete());
        TALVO_TRY(work_.Changed());
      }
      TALVO_TRY(pointers.SeekGe({Key(status), Key(32767)}));
      while (!pointers.Eof()) {
        auto pointer = TALVO_TRY(Current<AltHdrRecord>(pointers));
        if (!SameLetter(pointer.STATUS, status)) break;
        TALVO_TRY(pointers.MoveNext());
      }
    }
    return Ok{};
  }

  // The pointers to messages of the conference, filed under other conferences.
  Status DeletePointersInto(int number) {
    auto pointers = TALVO_TRY(work_.Cursor(kAltHdr, {}, kMessIndex));
    TALVO_TRY(pointers.SeekEq({Key(number)}));
    while (!pointers.Eof()) {
      auto pointer = TALVO_TRY(Current<AltHdrRecord>(pointers));
      if (pointer.CNUM != number) break;
      const bool unread = pointer.STATUS == message_status::kNew;
      TALVO_TRY(work_.AdjustConference(pointer.CONFNO, [unread](ConfHdrRecord& c) {
        CountDown(c.TOTALMSGS);
        if (unread) CountDown(c.NEW);
      }));
      TALVO_TRY(pointers.Delete());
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
    auto tables = TALVO_TRY(OpenBaseTables(OnDisk(FilesOf(ctx.settings).tables), OpenCheck::None));
    ctx.base.tables = std::move(tables);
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
