// What the packet import and the staged-conference copy share inside the import: the
// progress line, the conference counts, the text store opened for writing with its free
// list, the checkpoint that makes the work durable and its pacing, and small helpers.
#pragma once

#include <algorithm>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "base/message_base.h"
#include "base/side_files.h"
#include "core/text.h"
#include "core/toolkit.h"
#include "core/ui.h"
#include "import/import_packet.h"
#include "platform/result.h"
#include "platform/screen.h"
#include "platform/table_store.h"

namespace talvo::import {

// The progress line is brought to the terminal after this many messages: drawing every
// one would cost more than the import.
inline constexpr std::int64_t kRefreshEvery = 128;

// The path of a file as it is spelled on disk, or the path itself when there is none.
std::string OnDisk(const std::string& path);
// The directory of a path, with its slash ("./" for a bare name).
std::string DirectoryOf(const std::string& path);
std::int32_t Clamp32(std::int64_t value);

template <class T>
Result<T> Current(platform::TableCursor& cursor) {
  auto record = TALVO_TRY(cursor.Retrieve());
  return T::FromRecord(record);
}

// A box with text, brought to the terminal at once.
void ShowBox(core::Ui& ui, std::string text);

// A failure that is not the base's: shown in a box until a key is pressed, or logged in a
// batch run.
void ReportFailure(base::BaseContext& ctx, const Error& error);

// The progress line: what happened to the message, its number and its conference.
class ProgressLine {
 public:
  explicit ProgressLine(base::BaseContext& ctx)
      : ui_(ctx.ui),
        storing_(ctx.files.strings().GetString(kStoringMessageEntry)),
        duplicate_(ctx.files.strings().GetString(kDuplicateMessageEntry)),
        inConference_(ctx.files.strings().GetString(kInConferenceEntry)) {}

  void Show(bool written, std::int64_t number, int conference) {
    platform::Screen& screen = ui_.screen();
    screen.SetColor(15, ui_.palette.BaseBack);
    core::PrintClipped(screen, kProgressRow, kProgressColumn,
                       (written ? storing_ : duplicate_) + core::PrintedNumber(number) +
                           inConference_ + core::PrintedNumber(conference) + "     ");
    if (++shown_ % kRefreshEvery == 0) ui_.console.Refresh();
  }

 private:
  core::Ui& ui_;
  std::string storing_;
  std::string duplicate_;
  std::string inConference_;
  std::int64_t shown_ = 0;
};

// Messages that arrived for a board conference: it becomes used and selected (the
// user's name kept), and its totals go up. A conference that is not there is left alone.
Status CountArrivals(platform::TableCursor& conf, int number, std::int64_t arrived);

// Personal-mail pointers added: the personal-mail conference counts them. The control
// file step creates that conference; a base that never met one gets it here, so the
// pointers are not left without their conference.
Status CountPersonalMail(platform::TableCursor& conf, std::int64_t added);

// Whether a text of the message file's names equals another without regard to case,
// trailing blanks not counting.
bool SameName(std::string_view a, std::string_view b);

// The text store of the base for writing, and its free list.
struct OpenedStore {
  base::FreeList freeList;
  std::string freeListPath;
};

// Opens the text store for writing and loads its free list. A store shorter than the
// tables last recorded it is refused: its lost texts are still pointed at, and what would
// be appended now would land where they were. Entries of the list that lie outside the
// store are dropped with a line in the batch log: the space they named is lost, which is
// harmless, while reusing them could overwrite the header block or a text.
std::optional<Error> OpenStoreForImport(base::BaseContext& ctx, OpenedStore& opened);

// Makes what was written so far durable, in the order that keeps a crash harmless: the
// texts first, then the free list without the extents they took, then the records that
// point at them, with the length of the store they point into.
Status CommitWork(base::BaseContext& ctx, OpenedStore& store, const ImportOptions& options);

// When what was written since the last checkpoint is due to be made durable: after so
// many bytes of texts and records, or after so many records when the options ask.
class CheckpointPacing {
 public:
  explicit CheckpointPacing(const ImportOptions& options)
      : bytes_(std::max<std::int64_t>(options.checkpointBytes, 1)),
        records_(std::max<std::int64_t>(options.checkpointEvery, 0)) {}

  // A record written with its text of textBytes; true when a checkpoint is due.
  bool Written(std::int64_t textBytes) {
    ++recordsSince_;
    bytesSince_ += std::max<std::int64_t>(textBytes, 0) + kRecordBytes;
    return bytesSince_ >= bytes_ || (records_ > 0 && recordsSince_ >= records_);
  }
  void Checkpointed() {
    recordsSince_ = 0;
    bytesSince_ = 0;
  }

 private:
  std::int64_t bytes_;
  std::int64_t records_;
  std::int64_t recordsSince_ = 0;
  std::int64_t bytesSince_ = 0;
};

}  // namespace talvo::import
