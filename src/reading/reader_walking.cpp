// The message reader's walk through the list: one message on or back, leaving at the
// list's end with the offer of the next conference with new mail, and the moves along a
// thread ("+", "]", "[" and "^").
#include <algorithm>
#include <optional>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

#include "base/maintenance.h"
#include "base/open_base.h"
#include "core/pickers.h"
#include "core/text.h"
#include "core/text_services.h"
#include "core/toolkit.h"
#include "import/extended_headers.h"
#include "platform/cp437.h"
#include "platform/keys.h"
#include "platform/screen.h"
#include "reading/conference_screen.h"
#include "reading/list_walker.h"
#include "reading/reader_screen.h"
#include "reading/reading_dialogs.h"

namespace talvo::reading::reader_screen {

// ---------------------------------------------------------------------------------------
// Walking the list

// A message read (or otherwise changed) out of a New or Old list leaves the list's count
// when the reader moves on from it; while it is shown, its place and the count stay. The
// header goes on counting it among the messages passed, so that reading through a New
// list shows 1, 2, 3 ... of the count it started with.
void Reader::CountOut() {
  if (!counted_ || !HasLeft(list_, Message())) return;
  counted_ = false;
  list_.count = std::max(list_.count - 1, 0);
  ++passed_;
}

Next Reader::Fail(const Error& error) {
  base::ReportBaseError(ctx_, error);
  return Next::Failed;
}

// One message on or back. At the list's start nothing moves; at its end the reader is left.
Next Reader::Move(bool forward) {
  CountOut();
  if (Status s = SeekOnto(list_, CurrentOf(list_)); !s) return Fail(s.error());
  // The message shown has left the list: the cursor stands on the one after it already.
  if (forward && HasLeft(list_, Message())) return ShowFollowing(true);
  if (!forward && AtListEnd(list_)) {
    // The message shown has gone, and it was the last: the list's last record comes before.
    if (Status s = MoveToListEnd(list_); !s) return Fail(s.error());
    ListedMessage last;
    auto taken = TakeCurrent(list_, last);
    if (!taken) return Fail(taken.error());
    if (*taken == Take::Mine && !SameRecord(last, CurrentOf(list_))) {
      list_.message = last.message;
      list_.pointer = last.pointer;
      list_.position = std::max(list_.position - 1, 0);
      return Next::Shown;
    }
  }
  auto next = Step(list_, forward);
  if (!next) return Fail(next.error());
  if (!*next) {
    if (!forward) return Next::Stay;
    return PastTheEnd();
  }
  list_.message = (*next)->message;
  list_.pointer = (*next)->pointer;
  list_.position = std::max(list_.position + (forward ? 1 : -1), 0);
  return Next::Shown;
}

// The list ended under the reader: back to the conference screen, or, after Esc in a
// dialog, to the list on the message shown last.
bool Reader::Leaving(bool pastEnd) {
  if (!pastEnd) return false;
  if (ui_.dialog.AbortFlag != 0) return false;
  leaveList_ = true;
  return true;
}

// Reading on past the list's last message: back to the conference screen, with the next
// conference with new messages offered.
Next Reader::PastTheEnd() {
  if (!Leaving(true)) return Next::ToList;
  OfferNextNew();
  return Next::Leave;
}

// Past the last new message of a conference: the next conference with new messages is
// named, and one key (Enter, Blank or "Y") reads it; any other key goes back to the
// conference screen, as the end of a list always did.
void Reader::OfferNextNew() {
  if (ctx_.reading.selection != SelectionMode::New || listed_.IsReplies()) return;
  const import::ConferenceList& list = ctx_.conferences;
  const int next = NextEntryWithNew(list, listed_.entry, AfterToo::No);
  if (next == 0) return;
  const base::ConfListEntry& offered = *list.At(next);
  const std::string text =
      "~" + ctx_.GetString(kLastNewHereEntry) + " " +
      list.ShownName(listed_.entry, kOfferNameWidth) + ".~" + ctx_.GetString(kNextWithNewEntry) +
      " " + list.ShownName(next, kOfferNameWidth) + " (" + std::to_string(offered.NEW) + " new).~" +
      ctx_.GetString(kOfferKeysEntry) + "~";
  const std::string answer = core::Ask(ui_, core::BoxStyle::Notice, text);
  if (answer == key::Enter || answer == " " || answer == "Y") {
    ctx_.reading.readNewOf = offered.CONFNO;
  }
}

// ---------------------------------------------------------------------------------------
// Threads

// "+": past every following message whose subject begins like this one's.
Next Reader::SkipThread() {
  if (listed_.IsPersonal()) return Refuse();
  CountOut();
  const std::string subject = core::Upper(core::Trim(Message().MSUBJ));
  const std::size_t n = subject.size() > 10 ? 21 : subject.size();
  const std::string stem = subject.substr(0, n);
  if (Status s = SeekOnto(list_, CurrentOf(list_)); !s) return Fail(s.error());
  std::int32_t moved = 0;
  bool standingOnNext = HasLeft(list_, Message());
  for (;;) {
    const bool inPlace = standingOnNext;
    auto next = StepOrTake(list_, standingOnNext);
    if (!next) return Fail(next.error());
    if (!*next) return Leaving(true) ? Next::Leave : Next::ToList;
    if (!inPlace) ++moved;
    const std::string other = core::Upper(core::Trim((*next)->message.MSUBJ));
    if (other.substr(0, n) != stem) {
      list_.message = (*next)->message;
      list_.pointer = (*next)->pointer;
      list_.position += moved;
      return Next::Shown;
    }
  }
}

// Stands the reader on entry at of the thread order, when its message is still in the
// base (and, with ofListOnly, of the list's status letter). In a list in thread order the
// position follows it; in other orders the list goes on from where the message sorts.
Result<bool> Reader::ShowThreadEntry(const ThreadOrder& threads, std::int32_t at, bool ofListOnly) {
  const ThreadEntry& entry = threads.at(at);
  TableCursor& messages = *list_.messageCursor;
  TALVO_TRY(messages.SeekEq({Value(static_cast<std::int32_t>(entry.cnum)), Value(entry.mnum)}));
  if (messages.Eof()) return false;
  auto record = TALVO_TRY(messages.Retrieve());
  auto message = TALVO_TRY(MainHdrRecord::FromRecord(record));
  const std::string& status = list_.key.text;
  if (ofListOnly && !status.empty() && message.STATUS != status[0]) return false;
  CountOut();
  list_.message = std::move(message);
  list_.pointer.reset();
  if (listed_.IsPersonal()) {
    base::AltHdrRecord pointer;
    pointer.CONFNO = base::kPersonalMailConference;
    pointer.CNUM = entry.cnum;
    pointer.MNUM = entry.mnum;
    pointer.STATUS = list_.message.STATUS;
    list_.pointer = pointer;
  }
  if (list_.threads.get() == &threads) {
    std::int32_t position = 0;
    for (std::int32_t k = 0; k < at; ++k) {
      if (status.empty() || threads.at(k).status == status[0]) ++position;
    }
    list_.position = position;
  }
  return true;
}

// "]" and "[": the next or the previous message of the thread of the one shown, among the
// messages of the list's selection mode. The thread is the conference's, or for personal
// mail that of the messages to the user, whichever conferences they are in.
Next Reader::ThreadStep(bool forward) {
  auto order = ThreadsOf(listed_);
  if (!order) return Fail(order.error());
  const ThreadOrder& threads = **order;
  const std::int32_t here = threads.Find(Message().CNUM, Message().MNUM);
  if (here >= 0) {
    const std::int32_t root = threads.at(here).root;
    const std::int32_t step = forward ? 1 : -1;
    for (std::int32_t at = here + step;
         at >= 0 && at < threads.size() && threads.at(at).root == root; at += step) {
      auto shown = ShowThreadEntry(threads, at, true);
      if (!shown) return Fail(shown.error());
      if (*shown) return Next::Shown;
    }
  }
  Flash(ctx_.GetString(forward ? kNoLaterInThreadEntry : kNoEarlierInThreadEntry), 2);
  return Next::Stay;
}

// "^": the message the one shown answers, whatever its state.
Next Reader::Answered() {
  auto order = ThreadsOf(listed_);
  if (!order) return Fail(order.error());
  const ThreadOrder& threads = **order;
  const std::int32_t here = threads.Find(Message().CNUM, Message().MNUM);
  if (here < 0 || threads.at(here).parent < 0) {
    const bool named = here >= 0 && threads.at(here).parentMissing;
    Flash(ctx_.GetString(named ? kAnsweredGoneEntry : kAnswersNoneEntry), 2);
    return Next::Stay;
  }
  auto shown = ShowThreadEntry(threads, threads.at(here).parent, false);
  if (!shown) return Fail(shown.error());
  if (*shown) return Next::Shown;
  Flash(ctx_.GetString(kAnsweredGoneEntry), 2);
  return Next::Stay;
}

}  // namespace talvo::reading::reader_screen
