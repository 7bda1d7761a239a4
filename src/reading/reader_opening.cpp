// The message reader's opening of a message: its text and line index, the reply it
// answers, the kludge lines hidden, the votes counted, the read marking with its counters,
// and the lines read as the window reaches them.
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
#include "import/message_text.h"
#include "platform/cp437.h"
#include "platform/keys.h"
#include "platform/screen.h"
#include "reading/list_walker.h"
#include "reading/message_status.h"
#include "reading/poll_voting.h"
#include "reading/reader_screen.h"

namespace talvo::reading::reader_screen {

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

}  // namespace talvo::reading::reader_screen
