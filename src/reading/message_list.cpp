// The message list: its commands and their key table, the filter typed on its bar, the
// list's loop, and choosing the index and the key a list starts from. Paging is in
// list_paging.cpp, drawing in list_drawing.cpp.
#include "reading/message_list.h"

#include <algorithm>
#include <cstddef>
#include <iterator>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "base/open_base.h"
#include "base/table_access.h"
#include "core/edit_keys.h"
#include "core/text.h"
#include "core/toolkit.h"
#include "platform/keys.h"
#include "platform/screen.h"
#include "reading/list_filter.h"
#include "reading/list_screen.h"
#include "reading/list_walker.h"
#include "reading/message_commands.h"
#include "reading/message_reader.h"
#include "reading/reading_dialogs.h"

namespace talvo::reading {
namespace {

using platform::Value;
namespace key = platform::key;

// ---------------------------------------------------------------------------------------
// Keys

using base::table_access::Key;

// Only these three status indexes put the two texts between the conference and the number, so
// SeekListIndex builds a four-value key for them.
bool IsStatusIndex(std::string_view index) {
  return core::EqualNoCase(index, base::kSjStIndex) || core::EqualNoCase(index, base::kFrStIndex) ||
         core::EqualNoCase(index, base::kToStIndex);
}

}  // namespace

namespace list_screen {

// ---------------------------------------------------------------------------------------
// Commands

Next ListScreen::Read() {
  // With nothing on the page, for example when the filter matches no message, there is nothing to
  // read: the error tune sounds and the page is redrawn unchanged.
  if (page_.empty()) {
    core::ErrorTune(ui_);
    return Next::Nothing;
  }
  Highlighted();
  // ReadMessages answers whether the user left for the conference screen, and its answer is kept
  // until the abort flag has been cleared, so that the flag is cleared on both ways out.
  const bool leave = ReadMessages(ctx_, listed_);
  ui_.dialog.AbortFlag = 0;
  if (leave) return Next::Leave;
  // The reader may have moved through the list: the list comes back with the message it
  // showed last at the top of the page.
  const Line last{list_.message, list_.pointer};
  // If the reader ends on the record that was highlighted, the page keeps its place; otherwise the
  // page becomes that one line at list_.position, clamped so that -1 gives 0, and Rebuild fills
  // the rest of it from there.
  if (!SameRecord(last, page_[static_cast<std::size_t>(bar_)])) {
    page_ = {last};
    top_ = std::max<std::int32_t>(list_.position, 0);
    bar_ = 0;
  }
  return Next::Rebuild;
}

// Shows the box of further commands, waits for one key and redraws the screen, then handles that
// key exactly as if it had been pressed on the list; Esc only closes the box.
Next ListScreen::More() {
  ui_.dialog.MessageText = ctx_.GetString(kMoreCommandsEntry);
  core::MessageBox(ui_, core::ColoursOf(ui_.palette, core::BoxStyle::Notice));
  const std::string pressed = core::WaitKey(ui_);
  DrawScreen();
  if (pressed == key::Esc) return Next::Nothing;
  return Dispatch(pressed);
}

// "F" and "/": the filter's text is typed on its bar, the list narrowing with every key.
Next ListScreen::OpenFilter() {
  // While typing_ is set, Run passes every key to FilterKey instead of Dispatch.
  typing_ = true;
  return Next::Nothing;
}

// Every change to the filter's text takes the list again from its start, so the page always shows
// the first matches.
Next ListScreen::Refilter(std::string text) {
  filter_.SetText(std::move(text));
  return Next::FromStart;
}

// A key while the filter's text is typed: a character narrows the list, Backspace widens
// it, Enter keeps the filter for the list's keys, Esc closes and clears it. Any other key
// keeps the filter and is the list's.
Next ListScreen::FilterKey(const std::string& pressed) {
  if (pressed == key::Esc) {
    typing_ = false;
    return Refilter("");
  }
  if (pressed == key::Enter) {
    typing_ = false;
    return Next::Nothing;
  }
  // Backspace on empty text changes nothing and does not take the list again.
  if (pressed == key::Backspace) {
    std::string text = filter_.text();
    if (text.empty()) return Next::Nothing;
    text.pop_back();
    return Refilter(std::move(text));
  }
  // A key counts as printable when it is one byte from space upward, except DEL; bytes from 0x80
  // upward pass this test because the byte is compared as unsigned.
  if (pressed.size() == 1 && static_cast<unsigned char>(pressed[0]) >= ' ' &&
      pressed[0] != '\x7f') {
    // Once the text holds kFilterWidth characters, a further character sounds the error tune and
    // leaves the text as it is.
    if (filter_.text().size() >= kFilterWidth) {
      core::ErrorTune(ui_);
      return Next::Nothing;
    }
    return Refilter(filter_.text() + pressed);
  }
  // For example, Down ends the typing and moves the bar, while the matches stay filtered.
  typing_ = false;
  return Dispatch(pressed);
}

// A message command on the highlighted line, and what the list does after it.
Next ListScreen::Perform(MessageCommand command) {
  // With nothing matching the filter there is no line: only the commands that need none
  // are offered.
  if (page_.empty() && command != MessageCommand::Join && command != MessageCommand::Help &&
      command != MessageCommand::Shell && command != MessageCommand::NextMode &&
      command != MessageCommand::Order) {
    core::ErrorTune(ui_);
    return Next::Nothing;
  }
  // pageLines is counted before the command runs, and the Removed case below decides with that
  // count.
  Line& line = page_.empty() ? noLine_ : page_[static_cast<std::size_t>(bar_)];
  const int pageLines = static_cast<int>(page_.size());
  CommandScope scope{.ctx = ctx_,
                     .listed = listed_,
                     .message = line.message,
                     .pointer = line.pointer,
                     .noteRow = kFirstListRow + bar_,
                     .subjectRow = kFirstListRow + bar_,
                     .subjectColumn = kLineColumn,
                     .helpTopic = kListHelpTopic};
  switch (RunMessageCommand(command, scope)) {
    case Done::Refused:
    case Done::Unchanged:
      return Next::Nothing;
    case Done::Covered:
    case Done::Stays:
      return Next::Screen;
    case Done::Printed:
      core::ShowMessage(ui_, core::BoxStyle::Notice, ctx_.GetString(kPrintedEntry));
      core::Pause(ui_, 19);
      return Next::Screen;
    // When the page held fewer than two lines, the list is left; otherwise it is taken again from
    // its start.
    case Done::Removed:
      // The threads are worked out again without the message.
      listed_.threads.reset();
      return pageLines < 2 ? Next::Leave : Next::FromStart;
    case Done::Stored:
      return Next::Rebuild;
    case Done::Reselect:
      // Only NextMode draws the command bar again here, before the list is chosen again.
      if (command == MessageCommand::NextMode) DrawCommandBar();
      return Next::FromStart;
    case Done::Leave:
      return Next::Leave;
    // failed_ makes Run return at once, before it draws anything.
    case Done::Failed:
      failed_ = true;
      return Next::Leave;
  }
  return Next::Nothing;
}

Next ListScreen::Dispatch(const std::string& pressed) {
  using C = MessageCommand;
  // Keys with a member function run that function; every other key goes through Perform to its
  // message command. A key is looked up in its standard form, and the first matching entry is
  // used.
  static const Binding kKeys[] = {
      {key::Up, &ListScreen::Up},
      {key::Down, &ListScreen::Down},
      {key::PgUp, &ListScreen::PageUp},
      {key::Left, &ListScreen::PageUp},
      {key::PgDn, &ListScreen::PageDown},
      {key::Right, &ListScreen::PageDown},
      {key::Home, &ListScreen::Home},
      {key::End, &ListScreen::End},
      {key::Enter, &ListScreen::Read},
      {" ", &ListScreen::Read},
      {"M", &ListScreen::More},
      {"F", &ListScreen::OpenFilter},
      {"/", &ListScreen::OpenFilter},
      {key::Esc, nullptr, C::Join},
      {"Q", nullptr, C::Join},
      {"J", nullptr, C::Join},
      {"?", nullptr, C::Help},
      {"H", nullptr, C::Help},
      {key::AltH, nullptr, C::Help},
      {key::F1, nullptr, C::Help},
      {key::AltD, nullptr, C::Shell},
      {key::AltJ, nullptr, C::Shell},
      {"B", nullptr, C::EditSubject},
      {"K", nullptr, C::Kill},
      {"D", nullptr, C::Delete},
      {key::Del, nullptr, C::Delete},
      {"A", nullptr, C::ArchiveOrSave},
      {key::Ins, nullptr, C::ArchiveOrSave},
      {"X", nullptr, C::Extend},
      {"S", nullptr, C::StatusOrSave},
      {"C", nullptr, C::Contact},
      {"E", nullptr, C::Compose},
      {"R", nullptr, C::Reply},
      {"P", nullptr, C::Print},
      {"V", nullptr, C::Preview},
      {"L", nullptr, C::ContactLists},
      {"N", nullptr, C::NextMode},
      {"O", nullptr, C::Order},
  };
  const std::string k = core::StandardKey(pressed);
  // Esc clears a filter before it leaves the list.
  if (k == key::Esc && filter_.Active()) return Refilter("");
  // Esc is caught just above, so while a filter is active it clears the filter, and only a second
  // Esc reaches Join.
  if (const Binding* binding = FindBinding(kKeys, k)) {
    return binding->own != nullptr ? (this->*binding->own)() : Perform(binding->command);
  }
  core::ErrorTune(ui_);
  return Next::Nothing;
}

// If Open or the first Start fails, the list returns without ever being drawn.
void ListScreen::Run(ListStart start) {
  if (!Open()) return;
  if (!Start(Next::FromStart)) return;
  DrawScreen();
  bool readFirst = start == ListStart::Reader;
  for (;;) {
    Highlighted();
    DrawClock();
    Next next = Next::Nothing;
    // std::exchange lets only the first pass go straight into the reader when the list starts with
    // ListStart::Reader.
    if (std::exchange(readFirst, false)) {
      next = Read();
    } else {
      // The cursor stands after the filter's text while it is typed.
      if (typing_) ui_.screen().Locate(kFilterRow, filterCursor_);
      const std::string pressed = core::WaitKey(ui_);
      next = typing_ ? FilterKey(pressed) : Dispatch(pressed);
    }
    // A table-store failure ends the list before the switch is reached, whatever the command
    // returned.
    if (failed_) return;
    switch (next) {
      case Next::Leave:
        return;
      // Nothing redraws only the page and Screen the whole screen, while Rebuild and FromStart
      // take the list again through Start, and a failure there ends the list.
      case Next::Nothing:
        DrawPage();
        break;
      case Next::Screen:
        DrawScreen();
        break;
      case Next::Rebuild:
      case Next::FromStart:
        if (!Start(next)) return;
        DrawScreen();
        break;
    }
  }
}

}  // namespace list_screen

// ---------------------------------------------------------------------------------------
// Choosing and seeking the index

std::int32_t ChooseListIndex(ListState& list, int conference, SelectionMode mode,
                             ReadingSource source, std::string_view sortField,
                             const ListCounts& counts) {
  const bool packet = source == ReadingSource::Packet;
  const bool byFrom = core::EqualNoCase(sortField, kSortFrom);
  const bool byTo = core::EqualNoCase(sortField, kSortTo);
  const bool byNumber = core::EqualNoCase(sortField, kSortNumber);
  // The list state is reset first, so nothing is carried over from the previous list.
  list = ListState{};
  list.conference = conference;
  list.table = ListTable::Messages;
  list.key.conference = conference;
  // The mode's letter leads the key of the status indexes; All mode leaves the text empty, which
  // selects the plain indexes below.
  if (mode == SelectionMode::New) list.key.text = "N";
  if (mode == SelectionMode::Old) list.key.text = "O";

  if (mode == SelectionMode::New) {
    list.count = counts.entryNew;
  } else if (mode == SelectionMode::Old) {
    // Old mode reading the base: with 50 TOTALMSGS and 12 NEW the count is 38; from a packet, the
    // entry's total of 20 less 5 NEW gives 15.
    list.count = (packet ? counts.entryTotal : counts.totalMessages) - counts.entryNew;
  } else {
    list.count = packet ? counts.entryTotal : counts.deleted + counts.totalMessages;
  }

  // The replies conference ignores the mode: its text is cleared and its count is always DELETED
  // plus TOTALMSGS.
  if (conference == base::kRepliesConference) {
    list.key.text.clear();
    list.index = byNumber ? base::kMessIndex : base::kSubjIndex;
    list.count = counts.deleted + counts.totalMessages;
  } else if (conference == base::kPersonalMailConference) {
    list.table = ListTable::Pointers;
    list.key.number = 0;
    // All mode, or any mode reading a packet, walks every pointer by MessIndex from conference 0
    // with no text; New and Old reading the base walk StatusIndex from the mode's letter.
    if (list.key.text.empty() || packet) {
      list.index = base::kMessIndex;
      list.key.conference = 0;
      list.key.text.clear();
      if (packet) list.count = counts.entryTotal;
    } else {
      list.index = base::kStatusIndex;
      list.key.conference = base::kPersonalMailConference;
    }
  } else if (list.key.text.empty()) {
    list.index = byFrom     ? base::kFromIndex
                 : byTo     ? base::kToIndex
                 : byNumber ? base::kMessIndex
                            : base::kSubjIndex;
  } else {
    list.index = byFrom     ? base::kFrStIndex
                 : byTo     ? base::kToStIndex
                 : byNumber ? base::kMessIndex2
                            : base::kSjStIndex;
  }
  // A negative count is clamped: Old mode with 12 NEW against 10 TOTALMSGS gives -2, which becomes
  // 0.
  list.count = std::max<std::int32_t>(list.count, 0);
  return list.count;
}

Status SeekListIndex(platform::TableCursor& cursor, std::string_view index, SeekMode mode,
                     const ListKey& key) {
  // If the index cannot be set, its status is returned and no seek is made.
  if (Status s = cursor.SetIndex(index); !s) return s;
  const Value conference = Key(key.conference);
  const Value number(key.number);
  std::vector<Value> values;
  if (core::EqualNoCase(index, base::kConfIndex)) {
    values = {conference};
  } else if (core::EqualNoCase(index, base::kUsedConf) ||
             core::EqualNoCase(index, base::kMessIndex)) {
    values = {conference, number};
  } else if (core::EqualNoCase(index, base::kMessIndex2) ||
             core::EqualNoCase(index, base::kSubjIndex) ||
             core::EqualNoCase(index, base::kFromIndex) ||
             core::EqualNoCase(index, base::kToIndex)) {
    values = {conference, Value(key.text), number};
  } else if (IsStatusIndex(index)) {
    values = {conference, Value(key.text), Value(key.text2), number};
  } else if (core::EqualNoCase(index, base::kStatIndex)) {
    values = {Value(key.text)};
  } else if (core::EqualNoCase(index, base::kStatusIndex)) {
    values = {Value(key.text), conference, number};
  } else {
    // For an index name not in the table, the index stays set but the cursor is left where it was,
    // and the result is success.
    return Ok{};
  }
  // Equal positions the cursor only on an exact key; GreaterOrEqual positions it on the first key
  // at or after it.
  return mode == SeekMode::Equal ? cursor.SeekEq(values) : cursor.SeekGe(values);
}

// The screen is built from the entry number and runs until the user leaves the list.
void MessageList(ReadingContext& ctx, int entry, ListStart start) {
  list_screen::ListScreen screen(ctx, entry);
  screen.Run(start);
}

}  // namespace talvo::reading
