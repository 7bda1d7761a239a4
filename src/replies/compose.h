// Writing a message: a new one, a reply to the message being read, or a stored reply
// edited again. The header form sets addressee, subject, conference and flags; the user's
// own editor gets a file holding the header lines, the quoted text, the templates and the
// quote and include files; the form comes once more; the signature line is built; and the
// reply is stored and the answered message marked as answered.
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/schema.h"
#include "import/import_context.h"
#include "platform/table_store.h"
#include "replies/header_form.h"
#include "replies/store_reply.h"

namespace talvo::replies {

// An editor file an earlier composition left (a reply that could not be stored, or one
// cancelled after editing) is moved to this name before a new one is written, so that
// the text typed into it is not written over.
inline constexpr std::string_view kEarlierEditorFile = "Reply.Bak";

// Strings-file entries shown here.
inline constexpr int kWritingToYourselfEntry = 227;
inline constexpr int kKeepTaglineEntry = 290;

// A table that holds the answered message's record under (CNUM, MNUM): it is marked as
// answered there once the reply is stored.
struct AnsweredCopy {
  platform::TablesFile* tables = nullptr;
  std::string table;  // MainHdr, or QWKHdr of a packet's staging base
};

// What is written.
struct ComposeRequest {
  ComposeMode mode = ComposeMode::NewMessage;
  // A reply: the answered message; a re-edit: the stored reply. Its STATUS2 follows the
  // mark it gets in the tables.
  base::MainHdrRecord* answered = nullptr;
  // Where the answered message's text is read from.
  import::ReadingSource source = import::ReadingSource::Base;
  // A new message: the conference it is started in.
  int conference = 0;
  // A reply: the tables whose record of the answered message is marked.
  std::vector<AnsweredCopy> copies;
  // Loads the conference list again after the conference picker changed what it lists:
  // the reading screens load the list of what they read; empty loads the base's.
  std::function<void()> reloadConferences;
};

// The interactive steps, each replaceable so that tests can script them. They start as
// the real ones.
struct ComposeSteps {
  std::function<FormExit(import::ImportContext&, HeaderFields&, const HeaderFormInputs&)>
      headerForm = HeaderForm;
  std::function<PickedConference(import::ImportContext&, std::string_view,
                                 const std::function<void(int)>&, const std::function<void()>&)>
      conferencePicker = ConferencePicker;
  // Runs the editor command line and waits for it; the exit code of the command (a
  // command that cannot be started ends with a code other than 0).
  std::function<int(import::ImportContext&, const std::string& commandLine)> runEditor = RunEditor;
  // A tagline at most width characters wide, empty for none.
  std::function<std::string(import::ImportContext&, int width)> pickTagline = PickTagline;

  // The real editor run: through the program's shell, swapping allowed.
  static int RunEditor(import::ImportContext& ctx, const std::string& commandLine);
  // The real tagline choice: the line picker over the tagline files of the settings.
  static std::string PickTagline(import::ImportContext& ctx, int width);
};

// How a composition ended.
enum class ComposeOutcome {
  Stored,     // the reply is in the replies conference
  Cancelled,  // the header form was left with Esc, or no conference was chosen
  Dropped,    // the editor removed its file
  Failed,     // a file could not be written or read back, or storing failed: the user was told
};
struct ComposeResult {
  ComposeOutcome outcome = ComposeOutcome::Cancelled;
  std::optional<StoredReply> stored;
};

// ComposeMessage: the whole composition. Nothing is stored unless the edited file was
// read back whole; on failure the user is told in a box and the edited file stays in the
// work directory. The answered message is marked only after its reply was stored.
// The subject of a reply: the answered subject, whole, with "Re: " in front unless it
// already starts with "Re:" in any case, so that a thread never grows "Re: Re: ".
std::string ReplySubject(std::string_view answered);

ComposeResult ComposeMessage(import::ImportContext& ctx, const ComposeRequest& request,
                             const ComposeSteps& steps = {});

// Marks a message as answered in a table holding it (nothing when it is not there); the
// record's STATUS2 follows.
Status MarkAnswered(platform::TablesFile& tables, std::string_view table,
                    base::MainHdrRecord& message);

}  // namespace talvo::replies
