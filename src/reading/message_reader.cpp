// The message reader: opening a message, the read marking with its counters, walking the
// list, and the key table with the reader's own commands. The drawing and the search
// live in reader_drawing.cpp and reader_search.cpp.
#include "reading/message_reader.h"

#include <algorithm>
#include <fstream>
#include <optional>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

#include "base/maintenance.h"
#include "base/open_base.h"
#include "core/edit_keys.h"
#include "core/pickers.h"
#include "core/text.h"
#include "core/text_services.h"
#include "core/toolkit.h"
#include "import/extended_headers.h"
#include "import/message_text.h"
#include "platform/cp437.h"
#include "platform/keys.h"
#include "platform/screen.h"
#include "reading/ansi_renderer.h"
#include "reading/conference_screen.h"
#include "reading/list_walker.h"
#include "reading/message_commands.h"
#include "reading/message_list.h"
#include "reading/message_status.h"
#include "reading/poll_voting.h"
#include "reading/reader_screen.h"
#include "reading/reading_dialogs.h"

namespace talvo::reading {
namespace reader_screen {

// ---------------------------------------------------------------------------------------
// Opening a message

Status Reader::OpenText() {
  // Replies and a packet's polls have files of their own.
  const bool replies = Message().CNUM == base::kRepliesConference;
  const bool own = import::MessageTextFile::HasOwnFile(ctx_.reading.source, Message());
  const int kind = replies ? base::kRepliesConference : own ? -1 : 0;
  if (file_ && fileConference_ == kind) return Ok{};
  auto file =
      TALVO_TRY(import::MessageTextFile::OpenFor(ctx_.settings, ctx_.reading.source, Message()));
  file_.emplace(std::move(file));
  fileConference_ = kind;
  return Ok{};
}

void Reader::PlayOwnTune() {
  const MainHdrRecord& m = Message();
  const std::string& user = ctx_.base.master.USERNAME;
  const bool own = IsUser(m.MTO, user) || IsUser(m.MFROM, user);
  if (core::TestOption(9, ctx_.settings.Options) && own && m.CNUM < base::kPersonalMailConference &&
      lastTuneNumber_ != m.MNUM) {
    ui_.tunes.Play(kOwnMessageTune);
  }
  lastTuneNumber_ = m.MNUM;
}

void Reader::FindReplyTarget() {
  targetName_.clear();
  // The header has the room up to the "MESS:" label for the name.
  if (const int n = ctx_.conferences.IndexOf(Message().CNUM); n != 0) {
    targetName_ = ctx_.conferences.ShownName(n, kHeaderConferenceNameWidth);
  }
}

Status Reader::ReadSplitEvery() {
  splitEvery_ = 0;
  if (Message().CNUM != base::kRepliesConference) return Ok{};
  auto header = file_->ReadReplyHeader(Message().MPTR);
  // A reply without its header block is still shown, without the marks.
  if (!header) return Ok{};
  // Characters 2–8 of the reply's header block hold the lines a split part may take.
  const std::string digits = core::Trim(header->size() >= 8 ? header->substr(1, 7) : "");
  int lines = 0;
  for (char c : digits) {
    if (c < '0' || c > '9') break;
    lines = std::min(lines * 10 + (c - '0'), 1'000'000);
  }
  splitEvery_ = std::max(lines - kSplitMargin, 0);
  return Ok{};
}

bool Reader::Open() {
  PlayOwnTune();
  FindReplyTarget();
  lines_.clear();
  classes_.clear();
  top_ = 0;
  offset_ = 1;
  longest_ = 0;
  usenetSeen_ = false;
  usenetAuthor_.clear();
  marked_ = false;
  counted_ = !HasLeft(list_, Message());
  LookUpFields();
  CountVotes();
  const auto build = [&]() -> Status {
    if (Message().RECTYPE == base::kPollMessage) {
      // The poll may have been written again since its file was opened.
      file_.reset();
      TALVO_TRY(RefreshPollText(ctx_, listed_, list_.message));
    }
    TALVO_TRY(OpenText());
    auto index = TALVO_TRY(import::BuildLineIndex(*file_, file_->SpanOf(Message())));
    index_ = std::move(index);
    HideKludgeLines();
    FindPicture();
    return ReadSplitEvery();
  };
  if (Status s = build(); !s) {
    Fail(s.error());
    return false;
  }
  DrawScreen();
  if (index_.truncated) {
    core::ShowMessage(ui_, core::BoxStyle::Error,
                      "~Message longer than " + core::PrintedNumber(import::kMaxMessageLines) +
                          " lines...~~Display Truncated~");
    core::Pause(ui_, 19);
    DrawScreen();
  }
  return true;
}

void Reader::LookUpFields() {
  fields_ = fieldsOf_.Of(Message());
  extraRows_ = !WholeRowText().empty() || !fields_.zone.empty() ? 1 : 0;
}

// The kludge lines at the top of the text are the board's, not the writer's: the window
// starts below them unless the user asked to see them. Only whole lines of the text are
// passed over, so a text whose lines end otherwise loses nothing.
void Reader::HideKludgeLines() {
  if (ctx_.reading.showKludges || LineCount() == 0) return;
  auto stored = file_->ReadStored(file_->SpanOf(Message()), import::kKludgeReadBytes);
  if (!stored) return;
  std::string text = std::move(*stored);
  core::PrepareMessageText(text, file_->form());
  const import::KludgeLines kludges = import::ReadKludgeLines(text);
  const std::string_view taken = std::string_view(text).substr(0, kludges.byteCount);
  const auto lines = std::min<std::int32_t>(
      static_cast<std::int32_t>(std::count(taken.begin(), taken.end(), base::kLineEnd)),
      LineCount());
  index_.starts.erase(index_.starts.begin(), index_.starts.begin() + lines);
}

// The votes are a figure beside the header: a table that cannot be read shows none
// rather than stopping the reading.
void Reader::CountVotes() {
  votes_ = {};
  if (listed_.tables == nullptr || Message().CNUM == base::kRepliesConference) return;
  const import::PollTableNames names =
      listed_.ReadsPacketTables() ? import::kStagingPollTables : import::kBasePollTables;
  if (auto counted = import::UpDownOn(*listed_.tables, names, Message().CNUM, Message().MNUM)) {
    votes_ = *counted;
  }
}

// A message with escape sequences (a picture, or colour codes) is drawn from column 1, so
// that art made for 80 columns fits; other messages keep a blank before each line. A text
// that cannot be read here is shown as the line index finds it, as plain text.
void Reader::FindPicture() {
  constexpr std::size_t kLookedAt = 32000;
  picture_ = false;
  auto stored = file_->ReadStored(file_->SpanOf(Message()), kLookedAt);
  if (!stored) return;
  std::string text = std::move(*stored);
  core::PrepareMessageText(text, file_->form());
  picture_ = text.find("\x1b[") != std::string::npos ||
             (renderer_.Mode() != AnsiMode::Strip && text.find("[ANSIART]") != std::string::npos);
}

std::int16_t Reader::DaysToExpiry() {
  const int confno = Message().CNUM;
  if (confno == listed_.record.CONFNO) return listed_.record.DAYSTOEXPIRY;
  if (expiry_ && expiry_->first == confno) return expiry_->second;
  std::int16_t days = 0;
  if (ctx_.base.IsOpen()) {
    auto conf = ctx_.base.tables->OpenTable(base::kConfHdr);
    if (conf && conf->SetIndex(base::kConfIndex) &&
        conf->SeekEq({Value(static_cast<std::int32_t>(confno))}) && !conf->Eof()) {
      if (auto record = conf->Retrieve()) {
        if (auto read = ConfHdrRecord::FromRecord(*record)) days = read->DAYSTOEXPIRY;
      }
    }
  }
  expiry_ = std::make_pair(confno, days);
  return days;
}

// Marks the message read once its first page has been shown.
Status Reader::MarkRead() {
  if (marked_) return Ok{};
  marked_ = true;
  MainHdrRecord& m = list_.message;
  if (m.CNUM == base::kRepliesConference || !base::IsNewCount(m.EXPDATE)) return Ok{};
  auto today = base::TodayDayNumber(ctx_.clock);
  // Without a date the read day cannot be recorded: the message stays new.
  if (!today) return Ok{};
  if (listed_.ReadsPacketTables()) {
    TableCursor& messages = *list_.messageCursor;
    TALVO_TRY(messages.SeekEq({Value(static_cast<std::int32_t>(m.CNUM)), Value(m.MNUM)}));
    if (messages.Eof()) return Ok{};
    m.EXPDATE = *today;
    TALVO_TRY(messages.Update(m.ToRecord()));
    TALVO_TRY(listed_.tables->Checkpoint());
    ctx_.reading.messagesRead = true;
    return Ok{};
  }
  StatusTarget target{m, list_.pointer, listed_.record, listed_.entry};
  auto marked = TALVO_TRY(MarkMessageRead(ctx_, target, *today));
  if (marked) ctx_.reading.messagesRead = true;
  return Ok{};
}

// ---------------------------------------------------------------------------------------
// Lines

// Lines are read as the window reaches them, and only those: End in a long message reads
// its last page, not every line before it.
const std::string& Reader::LineText(std::int32_t k) {
  auto found = lines_.find(k);
  if (found != lines_.end()) return found->second;
  std::string text = core::ReadMessageText(file_->stream(), index_.starts, 1, k, file_->form());
  if (fields_.utf8) text = platform::Utf8ToCp437(text);
  if (text.empty()) text = " ";
  // A line with sequences is as long as what it shows.
  const std::string trimmed = core::TrimRight(text);
  const std::size_t shown =
      trimmed.find("\x1b[") == std::string::npos ? trimmed.size() : ShownLength(trimmed);
  longest_ = std::max<std::int32_t>(longest_, static_cast<std::int32_t>(shown));
  if (IsUsenetHeader(text)) {
    usenetSeen_ = true;
  } else if (usenetSeen_ && text.size() >= 5 && core::EqualNoCase(text.substr(0, 5), "From:")) {
    usenetAuthor_ = text.size() > 6 ? text.substr(6) : "";
  }
  return lines_.emplace(k, std::move(text)).first->second;
}

std::string Reader::DisplayText(std::int32_t k) {
  const std::string& text = LineText(k);
  const auto from = static_cast<std::size_t>(offset_ - 1);
  const std::string indent = picture_ ? "" : " ";
  // A line with sequences is cut and scrolled by the characters it shows: its colour
  // codes take no room.
  if (text.find("\x1b[") != std::string::npos) {
    return indent + CutShown(text, from, Screen::kCols - indent.size());
  }
  return indent + (from < text.size() ? text.substr(from, kDisplayWidth - 1) : std::string());
}

// Whether a line is a quote follows from the line before it where that one was drawn; the
// first line drawn of a window far into the message starts as after plain text.
int Reader::LineClass(std::int32_t k) {
  auto found = classes_.find(k);
  if (found == classes_.end()) {
    auto before = classes_.find(k - 1);
    const int previous = before == classes_.end() ? 1 : before->second;
    // Judged as shown with the blank before it, in a picture too.
    const std::string shown = (picture_ ? " " : "") + DisplayText(k);
    found = classes_.emplace(k, core::IsPlainLine(previous, shown.substr(0, kClassPrefix))).first;
  }
  int verdict = found->second;
  if (splitEvery_ > 0 && k % splitEvery_ == 0) verdict += 40;
  return verdict;
}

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
// Keys

Next Reader::Refuse() {
  core::ErrorTune(ui_);
  return Next::Stay;
}

Next Reader::Up() {
  if (top_ == 0) {
    Flash(ctx_.GetString(kTopOfMessageEntry), 1);
    return Next::Stay;
  }
  --top_;
  return Next::Stay;
}

Next Reader::Down() {
  if (LastLineShown()) {
    Flash(kEndOfMessage, 1);
    return Next::Stay;
  }
  ++top_;
  return Next::Stay;
}

Next Reader::PageUp() {
  if (top_ > 0) {
    top_ = std::max(top_ - BodyRows(), 0);
    return Next::Stay;
  }
  if (list_.position == 0) {
    Flash(ctx_.GetString(kFirstMessageEntry), 2);
    return Next::Stay;
  }
  const Next moved = Move(false);
  if (moved == Next::Stay) Flash(ctx_.GetString(kFirstMessageEntry), 2);
  return moved;
}

Next Reader::PageDown() {
  if (LastLineShown()) return Next::Forward;
  top_ += BodyRows();
  return Next::Stay;
}

Next Reader::Home() {
  if (top_ == 0 && offset_ == 1) {
    Flash(ctx_.GetString(kTopOfMessageEntry), 2);
    return Next::Stay;
  }
  top_ = 0;
  offset_ = 1;
  classes_.clear();
  return Next::Stay;
}

Next Reader::End() {
  if (LastLineShown()) {
    Flash(kEndOfMessage, 1);
    return Next::Stay;
  }
  top_ = std::max(LineCount() - BodyRows(), 0);
  offset_ = 1;
  classes_.clear();
  return Next::Stay;
}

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

Next Reader::Right() {
  const std::int32_t limit = std::max<std::int32_t>(longest_ - (Screen::kCols - 2), 1);
  if (offset_ >= limit) return Next::Stay;
  ++offset_;
  classes_.clear();
  return Next::Stay;
}

Next Reader::Left() {
  if (offset_ <= 1) return Next::Stay;
  --offset_;
  classes_.clear();
  return Next::Stay;
}

Next Reader::FarRight() {
  offset_ = std::max<std::int32_t>(longest_ - (Screen::kCols - 2), 1);
  classes_.clear();
  return Next::Stay;
}

Next Reader::LeftEdge() {
  offset_ = 1;
  classes_.clear();
  return Next::Stay;
}

// The message shown has left the list: the one after it follows, or the list is left
// when none is left.
Next Reader::LeftTheList() {
  // A message read in the New list was counted out of it already.
  if (counted_) list_.count = std::max(list_.count - 1, 0);
  counted_ = false;
  if (list_.count == 0) {
    leaveList_ = true;
    return Next::Leave;
  }
  if (Status s = SeekOnto(list_, CurrentOf(list_)); !s) return Fail(s.error());
  return ShowFollowing(false);
}

// The message shown has gone from the list and the cursor stands where it was: the message
// after it is shown in its place. At the list's end paging on leaves the list, and a
// removal shows the message before it.
Next Reader::ShowFollowing(bool paging) {
  ListedMessage next;
  auto taken = TakeCurrent(list_, next);
  if (!taken) return Fail(taken.error());
  if (*taken == Take::Skip) {
    auto stepped = Step(list_, true);
    if (!stepped) return Fail(stepped.error());
    if (*stepped) {
      next = **stepped;
      taken = Take::Mine;
    } else {
      taken = Take::End;
    }
  }
  if (*taken == Take::Mine && !SameRecord(next, CurrentOf(list_))) {
    list_.message = next.message;
    list_.pointer = next.pointer;
    return Next::Shown;
  }
  if (*taken == Take::Mine) {
    auto stepped = Step(list_, true);
    if (!stepped) return Fail(stepped.error());
    if (*stepped) {
      list_.message = (*stepped)->message;
      list_.pointer = (*stepped)->pointer;
      return Next::Shown;
    }
  }
  if (paging) return PastTheEnd();
  // The last message went: the one before it is shown, or the list is left.
  if (Status s = MoveToListEnd(list_); !s) return Fail(s.error());
  auto last = TakeCurrent(list_, next);
  if (!last) return Fail(last.error());
  if (*last != Take::Mine) {
    auto before = Step(list_, false);
    if (!before || !*before) {
      leaveList_ = true;
      return Next::Leave;
    }
    next = **before;
  }
  list_.message = next.message;
  list_.pointer = next.pointer;
  list_.position = std::max(list_.position - 1, 0);
  return Next::Shown;
}

// K: an archived message that is no longer new is refused with its own box before the
// question is asked.
Next Reader::Kill() {
  const MainHdrRecord& m = Message();
  if (IsOffered(MessageCommand::Kill, listed_, ctx_.hooks) && m.EXPDATE == base::kExpArchived &&
      m.STATUS != base::message_status::kNew) {
    core::ShowMessage(ui_, core::BoxStyle::Error, ctx_.GetString(kArchivedNoKillEntry),
                      core::KeyWait::Yes);
    return Next::Redraw;
  }
  return Perform(MessageCommand::Kill);
}

// Appends a line the user edited to a text file of the base directory (or the one given).
Next Reader::AppendLine(const std::string& directory, const std::string& name,
                        std::string_view title, std::string_view offered, std::string_view note) {
  const std::string cut(offered.substr(0, std::min<std::size_t>(offered.size(), kMaxInputWidth)));
  ui_.screen().SavePage();
  const std::optional<std::string> answer =
      InputBox(ui_, title, cut, static_cast<int>(cut.size()), ClearScreen::No, InputHints::Yes);
  ui_.screen().RestorePage();
  if (!answer) return Next::Redraw;
  std::ofstream out(core::WithTrailingSlash(directory) + name, std::ios::binary | std::ios::app);
  out << platform::Cp437ToFileText(*answer) << '\n';
  if (!out) {
    core::ShowMessage(ui_, core::BoxStyle::Error, "~" + name + " could not be written.~",
                      core::KeyWait::Yes);
    return Next::Redraw;
  }
  DrawScreen();
  Flash(note, 1);
  return Next::Stay;
}

Next Reader::UsenetAuthor() {
  if (usenetAuthor_.empty() || listed_.IsReplies()) return Refuse();
  const std::string directory = ctx_.settings.BaseDir;
  ui_.screen().SavePage();
  const std::optional<core::PickedFile> chosen =
      core::FilePicker(ui_, directory, "*.CCU", ctx_.reading.usenetListFile);
  ui_.screen().RestorePage();
  if (!chosen) return Next::Redraw;
  const core::PickedFile& picked = *chosen;
  const std::string name = picked.name.empty() ? std::string(kUsenetListDefault) : picked.name;
  ctx_.reading.usenetListFile = name;
  return AppendLine(picked.directory.empty() ? directory : picked.directory, name, name,
                    core::Trim(usenetAuthor_), ctx_.GetString(kAddressSavedEntry));
}

Next Reader::Tagline() {
  // The pattern's directory, or the base directory; its file name, or the default name when
  // no such file is there.
  std::string directory;
  std::string name = ctx_.settings.TaglinePattern;
  bool exists = core::SplitFileSpec(directory, name);
  if (directory.empty()) {
    directory = ctx_.settings.BaseDir;
    exists = core::SplitFileSpec(directory, name);
  }
  if (!exists || name.empty()) name = std::string(kTaglineDefault);
  ui_.screen().SavePage();
  // Esc in the file list takes the default file.
  const std::optional<core::PickedFile> picked =
      core::FilePicker(ui_, directory, name, ctx_.reading.taglineFile);
  ui_.screen().RestorePage();
  const std::string file =
      !picked || picked->name.empty() ? std::string(kTaglineDefault) : picked->name;
  ctx_.reading.taglineFile = file;

  // The strip marks part of one body line.
  Screen& screen = ui_.screen();
  const std::int32_t shown = std::min<std::int32_t>(LineCount() - top_, BodyRows());
  int row = LastLineShown() && shown > 0 ? FirstBodyRow() + shown - 1 : FirstBodyRow();
  int left = 1;
  int width = Screen::kCols;
  for (;;) {
    DrawBody();
    const std::string under = screen.RowBytes(row).substr(static_cast<std::size_t>(left - 1),
                                                          static_cast<std::size_t>(width));
    screen.SetColor(kBlack, kGrey);
    screen.Print(row, left, under);
    const std::string pressed = core::StandardKey(core::WaitKey(ui_));
    if (pressed == key::Esc) return Next::Redraw;
    if (pressed == key::Enter) {
      return AppendLine(directory, file, file, core::Trim(under), kTaglineSaved);
    }
    if (pressed == key::Up && row > FirstBodyRow()) --row;
    if (pressed == key::Down && row < Screen::kRows) ++row;
    if (pressed == key::Left && width > 1) --width;
    if (pressed == key::Right && width > 1) {
      ++left;
      --width;
    }
    if ((pressed == "." || pressed == ">") && left + width <= Screen::kCols) ++width;
    if ((pressed == "," || pressed == "<") && left > 1) {
      --left;
      ++width;
    }
  }
}

// The list is chosen again for the mode or order now in force; reading goes on from its
// first message.
Next Reader::ChooseListAgain() {
  base::ConfListEntry entry;
  if (const base::ConfListEntry* e = ctx_.conferences.At(listed_.entry)) entry = *e;
  const ListCounts counts{entry.NEW, entry.TOTALMSGS, listed_.record.TOTALMSGS,
                          listed_.record.DELETED};
  TableCursor* listCursor = list_.listCursor;
  TableCursor* messageCursor = list_.messageCursor;
  ChooseListIndex(list_, listed_.record.CONFNO, ctx_.reading.selection, ctx_.reading.source,
                  ctx_.reading.sortField, counts);
  list_.listCursor = listCursor;
  list_.messageCursor = messageCursor;
  if (IsThreadOrder(ctx_.reading.sortField)) {
    if (Status s = UseThreadOrder(listed_); !s) return Fail(s.error());
  }
  if (list_.count < 1) {
    leaveList_ = true;
    return Next::Leave;
  }
  if (Status s = SeekListStart(list_); !s) return Fail(s.error());
  ListedMessage first;
  auto taken = TakeCurrent(list_, first);
  if (!taken) return Fail(taken.error());
  if (*taken == Take::Skip) {
    auto next = Step(list_, true);
    if (!next) return Fail(next.error());
    if (*next) {
      first = **next;
      taken = Take::Mine;
    }
  }
  if (*taken != Take::Mine) {
    leaveList_ = true;
    return Next::Leave;
  }
  list_.message = first.message;
  list_.pointer = first.pointer;
  list_.position = 0;
  return Next::Shown;
}

Next Reader::More() {
  ui_.dialog.MessageText = ctx_.GetString(kReaderCommandsEntry);
  int hotKey = ui_.palette.HotKeyFore;
  core::MenuBox(ui_, 2, 57, ui_.palette.AccentFore, ui_.palette.BaseBack, 0, kWhite, hotKey, 0);
  const std::string pressed = core::WaitKey(ui_);
  DrawScreen();
  if (pressed == key::Esc) return Next::Stay;
  return Dispatch(pressed);
}

Next Reader::ToList() {
  return Next::ToList;
}

// A reply re-edited in the replies conference is read again: its text has moved to the
// end of the reply store, which is opened again to reach it.
Next Reader::ReadReplyAgain() {
  file_.reset();
  fileConference_.reset();
  TableCursor& messages = *list_.messageCursor;
  const MainHdrRecord& m = Message();
  if (Status s = messages.SeekEq({Value(static_cast<std::int32_t>(m.CNUM)), Value(m.MNUM)}); !s)
    return Fail(s.error());
  if (!messages.Eof()) {
    auto record = messages.Retrieve();
    if (!record) return Fail(record.error());
    auto stored = MainHdrRecord::FromRecord(*record);
    if (!stored) return Fail(stored.error());
    list_.message = std::move(*stored);
  }
  return Next::Shown;
}

// A message command on the message shown, and what the reader does after it.
Next Reader::Perform(MessageCommand command) {
  CommandScope scope{.ctx = ctx_,
                     .listed = listed_,
                     .message = list_.message,
                     .pointer = list_.pointer,
                     .noteRow = ConferenceRow(),
                     .subjectRow = kSubjectRow,
                     .subjectColumn = kSubjectColumn,
                     .helpTopic = kReaderHelpTopic};
  switch (RunMessageCommand(command, scope)) {
    case Done::Refused:
      return Next::Stay;
    case Done::Unchanged:
    case Done::Covered:
      return Next::Redraw;
    case Done::Stays:
      // The text is laid out again with its board lines shown or hidden.
      if (command == MessageCommand::Kludges) return Next::Shown;
      if (command == MessageCommand::Delete) {
        DrawScreen();
        Flash(ctx_.GetString(kMessageDeletedEntry), 1);
        return Next::Stay;
      }
      return Next::Redraw;
    case Done::Removed:
      // The list works its threads out again without the message when it is back.
      listed_.threads.reset();
      if (command == MessageCommand::Delete) Flash(ctx_.GetString(kMessageDeletedEntry), 1);
      return LeftTheList();
    case Done::Stored:
      if (command == MessageCommand::Reply && listed_.IsReplies()) return ReadReplyAgain();
      if (command == MessageCommand::Vote) {
        // The poll's text was written again with the vote: it is read afresh.
        file_.reset();
        return Next::Shown;
      }
      // A new subject may take the header's extra row, or give it up: the message is
      // shown afresh with its fields looked up again.
      if (command == MessageCommand::EditSubject) return Next::Shown;
      return Next::Redraw;
    case Done::Printed:
      DrawScreen();
      Flash(ctx_.GetString(kPrintedEntry), 1);
      return Next::Stay;
    case Done::Reselect:
      return ChooseListAgain();
    case Done::Leave:
      leaveList_ = true;
      return Next::Leave;
    case Done::Failed:
      return Next::Failed;
  }
  return Next::Stay;
}

Next Reader::Dispatch(const std::string& pressed) {
  using C = MessageCommand;
  static const Binding kKeys[] = {
      {key::Up, &Reader::Up},
      {key::Down, &Reader::Down},
      {key::PgUp, &Reader::PageUp},
      {key::Left, &Reader::PageUp},
      {key::PgDn, &Reader::PageDown},
      {key::Right, &Reader::PageDown},
      {" ", &Reader::PageDown},
      {key::Home, &Reader::Home},
      {key::End, &Reader::End},
      {key::Enter, &Reader::Enter},
      {"+", &Reader::SkipThread},
      {"]", &Reader::NextInThread},
      {"[", &Reader::PreviousInThread},
      {"^", &Reader::Answered},
      {".", &Reader::Right},
      {">", &Reader::Right},
      {",", &Reader::Left},
      {"<", &Reader::Left},
      {key::Tab, &Reader::FarRight},
      {key::Backspace, &Reader::LeftEdge},
      {"K", &Reader::Kill},
      {"U", &Reader::UsenetAuthor},
      {"T", &Reader::Tagline},
      {"F", &Reader::StartSearch},
      {key::F3, &Reader::ContinueSearch},
      {"M", &Reader::More},
      {key::Esc, &Reader::ToList},
      {"Q", &Reader::ToList},
      {key::AltD, nullptr, C::Shell},
      {key::AltJ, nullptr, C::Shell},
      {"?", nullptr, C::Help},
      {"H", nullptr, C::Help},
      {key::AltH, nullptr, C::Help},
      {key::F1, nullptr, C::Help},
      {"B", nullptr, C::EditSubject},
      {"D", nullptr, C::Delete},
      {key::Del, nullptr, C::Delete},
      {"A", nullptr, C::ArchiveOrSave},
      {key::Ins, nullptr, C::ArchiveOrSave},
      {"S", nullptr, C::StatusOrSave},
      {"C", nullptr, C::Contact},
      {"X", nullptr, C::Extend},
      {"P", nullptr, C::Print},
      {"L", nullptr, C::ContactLists},
      {"N", nullptr, C::NextMode},
      {"O", nullptr, C::Order},
      {"J", nullptr, C::Join},
      {"E", nullptr, C::Compose},
      {"R", nullptr, C::Reply},
      {"Z", nullptr, C::Kludges},
      {"V", nullptr, C::Vote},
  };
  const std::string k = core::StandardKey(pressed);
  if (const Binding* binding = FindBinding(kKeys, k)) {
    return binding->own != nullptr ? (this->*binding->own)() : Perform(binding->command);
  }
  Flash(kTryAnother, 2);
  return Next::Stay;
}

bool Reader::Run() {
  ui_.dialog.AbortFlag = 0;
  bool open = Open();
  while (open) {
    if (Status s = MarkRead(); !s) {
      Fail(s.error());
      break;
    }
    DrawClock();
    // Keys typed while the body was drawn come first.
    const std::optional<std::string> kept = hooks_.TakeKept();
    const std::string pressed = kept ? *kept : core::WaitKey(ui_);
    Next next = Dispatch(pressed);
    if (next == Next::Forward) next = Move(true);
    switch (next) {
      case Next::Stay:
        DrawBody();
        break;
      case Next::Redraw:
        DrawScreen();
        break;
      case Next::Shown:
        open = Open();
        break;
      case Next::Forward:
      case Next::ToList:
        open = false;
        break;
      case Next::Leave:
      case Next::Failed:
        leaveList_ = true;
        open = false;
        break;
    }
  }
  CountOut();
  ui_.screen().SetWindow(1, Screen::kRows);
  return leaveList_;
}

}  // namespace reader_screen

// ---------------------------------------------------------------------------------------

bool ReadMessages(ReadingContext& ctx, ListedConference& listed) {
  reader_screen::Reader reader(ctx, listed);
  return reader.Run();
}

bool IsUsenetHeader(std::string_view line) {
  constexpr std::string_view kMark = "\xF9HEADER:USENET";
  return line.size() >= kMark.size() && core::EqualNoCase(line.substr(0, kMark.size()), kMark);
}

}  // namespace talvo::reading
