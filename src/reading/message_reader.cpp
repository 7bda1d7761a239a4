// The message reader: the key table with the reader's own commands, and its loop.
// Opening a message and its read marking live in reader_opening.cpp, walking the list and
// the threads in reader_walking.cpp, the drawing and the search in reader_drawing.cpp and
// reader_search.cpp.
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
