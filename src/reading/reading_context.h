// What the reading screens work with: everything an import has (the base, the screen,
// the files, the settings and the conference list) and the reading state, plus the calls
// into the parts of the program that sit beside reading (composing replies, printing).
#pragma once

#include <functional>

#include "base/schema.h"
#include "import/import_context.h"
#include "platform/table_store.h"
#include "reading/list_state.h"
#include "reading/reading_state.h"

namespace talvo::reading {

struct ReadingContext;

// How writing a message from a list or the reader ended.
enum class Written {
  Stored,     // the message is in the replies conference
  NotStored,  // the user left the form, or the editor dropped the text
  Failed,     // nothing was stored and the user was told why
};

// Calls the reading screens make into parts of the program they cannot include: the
// program fills them in. An empty function means the part is not there; the screens
// then refuse the key with the error tune.
struct ReadingHooks {
  // "E" on a list: writes a new message in the listed conference.
  std::function<Written(ReadingContext& ctx, const base::ConfHdrRecord& conference)> composeMessage;
  // "R" on a list or in the reader: replies to the message (re-edits it in the replies
  // conference). tables are the ones the list walks, which hold the message; once the
  // reply is stored the message is marked as answered there and in the record.
  std::function<Written(ReadingContext& ctx, base::MainHdrRecord& message,
                        platform::TablesFile& tables)>
      replyToMessage;
  // "P" on a list or in the reader: prints the message; true when it was printed (false
  // when the user cancelled or the destination failed, which the call has reported).
  std::function<bool(ReadingContext& ctx, const base::MainHdrRecord& message)> printMessage;
  // "V" on a list: shows the first lines of the message in a box at the bottom.
  std::function<void(ReadingContext& ctx, const base::MainHdrRecord& message)> previewMessage;
};

struct ReadingContext : import::ImportContext {
  ReadingState& reading;
  const ReadingHooks& hooks;
};

}  // namespace talvo::reading
