// The message commands of the list and the reader: one table of (command, where it is
// offered, the hook it needs, its handler), and the handlers over the listed conference
// and the message the screen stands on.
#include "reading/message_commands.h"

#include <algorithm>
#include <string>
#include <utility>

#include "base/open_base.h"
#include "base/table_access.h"
#include "core/pickers.h"
#include "core/text.h"
#include "core/toolkit.h"
#include "platform/cp437.h"
#include "platform/screen.h"
#include "reading/list_walker.h"
#include "reading/listed_fields.h"
#include "reading/message_status.h"
#include "reading/poll_voting.h"
#include "reading/reading_dialogs.h"
#include "reading/search_index.h"

namespace talvo::reading {
namespace {

using base::ConfHdrRecord;
using base::MainHdrRecord;
using base::table_access::Key;
using platform::TableCursor;
using platform::Value;

constexpr int kGrey = 7;

// Where a command is offered: the base's own conferences, the conferences of a packet
// read without import, the replies conference (of either).
enum Place : unsigned { kInBase = 1, kInPacket = 2, kInReplies = 4 };
constexpr unsigned kEverywhere = kInBase | kInPacket | kInReplies;

// The part of the program a command calls into, which the program may leave out.
enum class Hook { None, Compose, Reply, Print, Preview };

using Handler = Done (*)(CommandScope&);

struct CommandEntry {
  MessageCommand command;
  unsigned places;
  Hook hook;
  Handler run;
};

unsigned PlaceOf(const ListedConference& listed) {
  if (listed.IsReplies()) return kInReplies;
  return listed.IsPacket() ? kInPacket : kInBase;
}

bool HookFilled(Hook hook, const ReadingHooks& hooks) {
  switch (hook) {
    case Hook::None:
      return true;
    case Hook::Compose:
      return static_cast<bool>(hooks.composeMessage);
    case Hook::Reply:
      return static_cast<bool>(hooks.replyToMessage);
    case Hook::Print:
      return static_cast<bool>(hooks.printMessage);
    case Hook::Preview:
      return static_cast<bool>(hooks.previewMessage);
  }
  return false;
}

Done Fail(CommandScope& scope, const Error& error) {
  base::ReportBaseError(scope.ctx, error);
  return Done::Failed;
}

StatusTarget TargetOf(CommandScope& scope) {
  return StatusTarget{scope.message, scope.pointer, scope.listed.record, scope.listed.entry};
}

// Keeps a message's edited subject in its whole fields: in the record it has, or in a new
// one when the subject is longer than the message's own field holds. A message whose
// fields are UTF-8 gets the subject in UTF-8, as its other fields are.
Status StoreWholeSubject(const ListedConference& listed, const MainHdrRecord& m,
                         const std::string& subject) {
  base::WholeFieldsTable table(*listed.tables, WholeFieldsTableOf(listed));
  auto found = TALVO_TRY(table.Find(m.CNUM, m.MNUM));
  if (found) {
    base::WholeHdrRecord record = *found;
    record.WSUBJ = record.UTF8 != 0 ? platform::Cp437ToUtf8(subject) : subject;
    return table.WriteRecord(record);
  }
  if (subject.size() <= static_cast<std::size_t>(base::kNameWidth)) return Ok{};
  base::WholeFields fields;
  fields.subject = subject;
  return table.Write(m.CNUM, m.MNUM, fields);
}

// Writing a message may have loaded the conference list again (the header form's
// conference picker does, with or without the empty conferences), which moves the entries.
void FindEntryAgain(CommandScope& scope) {
  const int entry = scope.ctx.conferences.IndexOf(scope.listed.conference.CONFNO);
  if (entry > 0) scope.listed.entry = entry;
}

// ---------------------------------------------------------------------------------------
// Handlers

Done Help(CommandScope& scope) {
  if (scope.ctx.ui.help) scope.ctx.ui.help(scope.helpTopic, "");
  return Done::Covered;
}

Done Shell(CommandScope& scope) {
  if (scope.ctx.runShell) scope.ctx.runShell("", "", 0);
  return Done::Covered;
}

// The whole subject is edited, in a field of the short subject's width that scrolls: the
// record keeps its first 25 characters for the orders and indexes, and the whole fields'
// record the rest, so that the screens show it whole and a reply's upload carries it.
Done EditSubject(CommandScope& scope) {
  core::Ui& ui = scope.ctx.ui;
  ListedFields fieldsOf(scope.listed);
  const base::WholeFields before = fieldsOf.Of(scope.message);
  ui.screen().SetColor(ui.palette.BaseBack, kGrey);
  const std::optional<std::string> typed =
      core::LineEditor(ui, before.subject, "", scope.subjectRow, scope.subjectColumn,
                       base::kNameWidth, core::FieldKind::Any);
  ui.screen().ShowCursor(false);
  if (!typed) return Done::Unchanged;
  const std::string edited = core::TrimRight(
      typed->substr(0, std::min<std::size_t>(typed->size(), base::kWholeSubjectWidth)));
  if (edited == core::TrimRight(before.subject)) return Done::Unchanged;
  const std::string shortSubject =
      core::TrimRight(edited.substr(0, std::min<std::size_t>(edited.size(), base::kNameWidth)));
  TableCursor& messages = *scope.listed.list.messageCursor;
  const MainHdrRecord& m = scope.message;
  const auto store = [&]() -> Status {
    TALVO_TRY(messages.SeekEq({Key(m.CNUM), Value(m.MNUM)}));
    if (messages.Eof()) return Ok{};
    auto record = TALVO_TRY(messages.Retrieve());
    auto message = TALVO_TRY(MainHdrRecord::FromRecord(record));
    message.MSUBJ = shortSubject;
    TALVO_TRY(messages.Update(message.ToRecord()));
    TALVO_TRY(StoreWholeSubject(scope.listed, m, edited));
    TALVO_TRY(scope.listed.tables->Checkpoint());
    // The search's index holds the old subject: it tests this message whatever it holds.
    if (!scope.listed.ReadsPacketTables()) {
      TALVO_TRY(NoteMessageChanged(scope.ctx.settings, m.CNUM, m.MNUM));
    }
    return Ok{};
  };
  if (Status s = store(); !s) return Fail(scope, s.error());
  scope.message.MSUBJ = shortSubject;
  // A list in subject order puts the message where its new subject sorts.
  return Done::Stored;
}

// A state change of the message; the listed conference's counts follow. The change may
// have counted in other conferences' records as well: the listed one is read again rather
// than trusted.
Done StatusChange(CommandScope& scope, StatusAction action) {
  const bool listedBefore = !HasLeft(scope.listed.list, scope.message);
  auto changed = ChangeMessageStatus(scope.ctx, TargetOf(scope), action);
  if (!changed) return Fail(scope, changed.error());
  scope.ctx.ui.dialog.AbortFlag = 0;
  if (Status s = ReadListedConference(scope.ctx, scope.listed); !s) return Fail(scope, s.error());
  if (!*changed) return Done::Covered;
  // A message whose new status letter is not the list's (New or Old) leaves the list, as a
  // killed message and a pointer deleted from personal mail do.
  const bool left = listedBefore && HasLeft(scope.listed.list, scope.message);
  if (action == StatusAction::Kill || left ||
      (action == StatusAction::Delete && scope.listed.IsPersonal())) {
    return Done::Removed;
  }
  return Done::Stays;
}

Done Save(CommandScope& scope, SaveMode mode) {
  auto saved = SaveToBase(scope.ctx, *scope.listed.tables, scope.message, mode, scope.noteRow);
  if (!saved) return Fail(scope, saved.error());
  return Done::Covered;
}

Done Kill(CommandScope& scope) {
  // The question box is taken away before the box that says what was done.
  platform::Screen& screen = scope.ctx.ui.screen();
  screen.SavePage();
  const std::string answer = core::Ask(scope.ctx.ui, core::BoxStyle::Question,
                                       scope.ctx.GetString(kKillQuestionEntry), core::Echo::Yes);
  screen.RestorePage();
  if (answer != "Y") return Done::Covered;
  return StatusChange(scope, StatusAction::Kill);
}

Done Delete(CommandScope& scope) {
  return StatusChange(scope, StatusAction::Delete);
}

Done ArchiveOrSave(CommandScope& scope) {
  if (scope.listed.ReadsPacketTables()) return Save(scope, SaveMode::Archived);
  return StatusChange(scope, StatusAction::Archive);
}

Done Extend(CommandScope& scope) {
  return StatusChange(scope, StatusAction::Extend);
}

Done StatusOrSave(CommandScope& scope) {
  if (scope.listed.ReadsPacketTables()) return Save(scope, SaveMode::AsRead);
  if (Status s = ToggleReplyStatus(scope.ctx, TargetOf(scope)); !s) return Fail(scope, s.error());
  if (const base::ConfListEntry* e = scope.ctx.conferences.At(scope.listed.entry)) {
    scope.listed.conference = *e;
  }
  return Done::Unchanged;
}

Done Contact(CommandScope& scope) {
  SaveContact(scope.ctx, scope.message, scope.noteRow);
  return Done::Covered;
}

// After writing a message the conference list may have been loaded again: the listed
// conference is found in it, and the list is taken again. A composition that failed has
// told the user why; when that was a failure of the message base, its report stopped the
// run, and the list is left as after any command whose failure was reported.
Done AfterWriting(CommandScope& scope, Written written) {
  if (written == Written::Failed && scope.ctx.ui.dialog.AbortFlag != 0) return Done::Failed;
  FindEntryAgain(scope);
  return Done::Stored;
}

Done Compose(CommandScope& scope) {
  return AfterWriting(scope, scope.ctx.hooks.composeMessage(scope.ctx, scope.listed.record));
}

Done Reply(CommandScope& scope) {
  return AfterWriting(
      scope, scope.ctx.hooks.replyToMessage(scope.ctx, scope.message, *scope.listed.tables));
}

Done Print(CommandScope& scope) {
  const bool printed = scope.ctx.hooks.printMessage(scope.ctx, scope.message);
  return printed ? Done::Printed : Done::Covered;
}

Done Preview(CommandScope& scope) {
  scope.ctx.hooks.previewMessage(scope.ctx, scope.message);
  (void)core::WaitKey(scope.ctx.ui);
  return Done::Covered;
}

Done ContactLists(CommandScope& scope) {
  core::Ui& ui = scope.ctx.ui;
  const std::string& directory = scope.ctx.settings.BaseDir;
  ui.screen().SavePage();
  (void)core::LinePicker(ui, directory, directory + "*.CC*", 0);
  ui.screen().RestorePage();
  return Done::Covered;
}

Done NextMode(CommandScope& scope) {
  CycleSelectionMode(scope.ctx.reading);
  return Done::Reselect;
}

Done Order(CommandScope& scope) {
  core::Ui& ui = scope.ctx.ui;
  ui.screen().SavePage();
  const bool chosen = ChooseSortField(ui, scope.ctx.reading.sortField);
  ui.screen().RestorePage();
  return chosen ? Done::Reselect : Done::Covered;
}

Done Join(CommandScope&) {
  return Done::Leave;
}

Done Kludges(CommandScope& scope) {
  ReadingState& reading = scope.ctx.reading;
  reading.showKludges = !reading.showKludges;
  return Done::Stays;
}

constexpr CommandEntry kCommands[] = {
    {MessageCommand::Help, kEverywhere, Hook::None, Help},
    {MessageCommand::Shell, kEverywhere, Hook::None, Shell},
    {MessageCommand::EditSubject, kEverywhere, Hook::None, EditSubject},
    {MessageCommand::Kill, kInBase, Hook::None, Kill},
    {MessageCommand::Delete, kInBase | kInReplies, Hook::None, Delete},
    {MessageCommand::ArchiveOrSave, kEverywhere, Hook::None, ArchiveOrSave},
    {MessageCommand::Extend, kInBase | kInReplies, Hook::None, Extend},
    {MessageCommand::StatusOrSave, kInPacket | kInReplies, Hook::None, StatusOrSave},
    {MessageCommand::Contact, kInBase | kInPacket, Hook::None, Contact},
    {MessageCommand::Compose, kEverywhere, Hook::Compose, Compose},
    {MessageCommand::Reply, kEverywhere, Hook::Reply, Reply},
    {MessageCommand::Print, kEverywhere, Hook::Print, Print},
    {MessageCommand::Preview, kEverywhere, Hook::Preview, Preview},
    {MessageCommand::ContactLists, kEverywhere, Hook::None, ContactLists},
    {MessageCommand::NextMode, kEverywhere, Hook::None, NextMode},
    {MessageCommand::Order, kEverywhere, Hook::None, Order},
    {MessageCommand::Join, kEverywhere, Hook::None, Join},
    {MessageCommand::Kludges, kEverywhere, Hook::None, Kludges},
    {MessageCommand::Vote, kInBase | kInPacket, Hook::None, VoteOnPoll},
};

const CommandEntry& EntryOf(MessageCommand command) {
  for (const CommandEntry& entry : kCommands) {
    if (entry.command == command) return entry;
  }
  // Every command has its entry; the table test holds it.
  return kCommands[0];
}

}  // namespace

bool IsOffered(MessageCommand command, const ListedConference& listed, const ReadingHooks& hooks) {
  const CommandEntry& entry = EntryOf(command);
  return (entry.places & PlaceOf(listed)) != 0 && HookFilled(entry.hook, hooks);
}

Done RunMessageCommand(MessageCommand command, CommandScope& scope) {
  if (!IsOffered(command, scope.listed, scope.ctx.hooks)) {
    core::ErrorTune(scope.ctx.ui);
    return Done::Refused;
  }
  return EntryOf(command).run(scope);
}

Status ReadListedConference(ReadingContext& ctx, ListedConference& listed) {
  if (const base::ConfListEntry* e = ctx.conferences.At(listed.entry)) listed.conference = *e;
  const base::ConfListEntry& conference = listed.conference;
  ConfHdrRecord& record = listed.record;
  record = ConfHdrRecord{};
  record.RECTYPE = conference.RECTYPE;
  record.CONFNO = conference.CONFNO;
  record.CONFNAME = conference.CONFNAME;
  record.NEW = conference.NEW;
  record.TOTALMSGS = conference.TOTALMSGS;
  if (!ctx.base.IsOpen()) return Ok{};
  auto conf = TALVO_TRY(ctx.base.tables->OpenTable(base::kConfHdr));
  TALVO_TRY(conf.SetIndex(base::kConfIndex));
  TALVO_TRY(conf.SeekEq({Key(conference.CONFNO)}));
  if (conf.Eof()) return Ok{};
  auto stored = TALVO_TRY(conf.Retrieve());
  auto read = TALVO_TRY(ConfHdrRecord::FromRecord(stored));
  record = std::move(read);
  return Ok{};
}

}  // namespace talvo::reading
