// The commands the message list and the reader offer on one message, each written once
// with the places and hooks it needs. Each screen keeps its own key table (key ->
// command) and its own drawing, and turns what a command did into its own redraw.
#pragma once

#include <cstddef>
#include <optional>
#include <string_view>

#include "base/schema.h"
#include "platform/result.h"
#include "reading/list_state.h"
#include "reading/reading_context.h"

namespace talvo::reading {

// Strings-file entries the commands show.
inline constexpr int kKillQuestionEntry = 88;
inline constexpr int kPrintedEntry = 104;  // after a message was printed

enum class MessageCommand {
  Help,           // the screen's help topic
  Shell,          // the command interpreter
  EditSubject,    // the subject edited where the screen shows it, and stored
  Kill,           // asked first; the message leaves the base (or personal mail)
  Delete,         // marked deleted (a reply: held back from the upload packet)
  ArchiveOrSave,  // archived, or saved archived into the base from a packet
  Extend,         // kept one more expiry period (a reply: undeleted)
  StatusOrSave,   // a reply held or sent, or saved as read into the base from a packet
  Contact,        // the author appended to a contact list
  Compose,        // a new message in the listed conference
  Reply,          // a reply to the message (a reply of the replies conference: re-edited)
  Print,          // printed
  Preview,        // the first lines shown in a box until a key
  ContactLists,   // the contact lists browsed
  NextMode,       // the next selection mode
  Order,          // another order chosen
  Join,           // back to the conference screen
  Kludges,        // the board's lines at the top of a text shown, or hidden again
  Vote,           // a vote on a board's poll, kept for the upload packet
};

// A key of a screen that offers the message commands: bound to a command of the
// screen's own, or, with none, to a message command.
template <class Screen, class Next>
struct KeyBinding {
  std::string_view key;
  Next (Screen::*own)() = nullptr;
  MessageCommand command = MessageCommand::Help;
};

// The binding of a key in its standard form, or none.
template <class Binding, std::size_t N>
const Binding* FindBinding(const Binding (&table)[N], std::string_view key) {
  for (const Binding& binding : table) {
    if (binding.key == key) return &binding;
  }
  return nullptr;
}

// What a command did; each screen turns it into its own redraw.
enum class Done {
  Refused,    // not offered here: the error tune sounded, nothing changed
  Unchanged,  // cancelled, or nothing to change; only the message's own place was drawn on
  Covered,    // a box, a picker or another program covered the screen
  Stays,      // the message's state changed and it stays listed
  Removed,    // the message left the list (killed, or deleted where deleted ones are not listed)
  Stored,     // the message's record or the conference's messages changed: the list is taken again
  Printed,    // printed: the screen says so
  Reselect,   // the selection mode or the order changed: the list is chosen again
  Leave,      // back to the conference screen
  Failed,     // a table-store error was reported: back to the conference screen
};

// What a command works on: the listed conference and the message the screen stands on,
// with the places on the screen where the command's dialogs open.
struct CommandScope {
  ReadingContext& ctx;
  ListedConference& listed;
  // The message: the highlighted line, or the message the reader shows. The commands
  // leave the stored record in it.
  base::MainHdrRecord& message;
  std::optional<base::AltHdrRecord>& pointer;
  // The row the confirmations about the message appear on.
  int noteRow = 0;
  // Where the subject is edited in place.
  int subjectRow = 0;
  int subjectColumn = 0;
  // The screen's help topic.
  int helpTopic = 0;
};

// Whether a command is offered for the listed conference: Kill only in the base's own
// conferences, Delete and Extend not on a packet's messages, the hold-or-send toggle and
// saving only in the replies conference and on a packet's messages, Contact not in the
// replies conference, and the commands that call into another part only when the program
// filled in its hook.
bool IsOffered(MessageCommand command, const ListedConference& listed, const ReadingHooks& hooks);

// Runs a command on the scope's message; one that is not offered sounds the error tune
// and is refused.
Done RunMessageCommand(MessageCommand command, CommandScope& scope);

// Reads the listed conference's entry and its ConfHdr record again (the entry alone while
// no base is open).
Status ReadListedConference(ReadingContext& ctx, ListedConference& listed);

}  // namespace talvo::reading
