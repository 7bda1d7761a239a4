// What the packet import and the staged-conference copy share (see import_support.h).
#include "import/import_support.h"

#include <filesystem>
#include <system_error>
#include <utility>

#include "base/base_state.h"
#include "base/schema.h"
#include "core/error_report.h"
#include "core/strings_file.h"
#include "platform/dosfiles.h"

namespace talvo::import {
namespace {

using base::BaseContext;
using base::ConfHdrRecord;
using platform::TableCursor;

// The note that follows "Sorting Free List " is cleared with this many blanks.
constexpr int kSortLineRow = 21;
constexpr int kSortLineColumn = 30;
constexpr int kSortLineWidth = 27;

// Shows the free-list note while a list worth sorting is loaded.
Result<base::FreeList> LoadFreeListShown(core::Ui& ui, const std::string& path,
                                         std::int64_t storeSize) {
  std::error_code ec;
  const auto bytes = std::filesystem::file_size(path, ec);
  const bool sorting = !ec && bytes / base::kFreeListEntrySize >
                                  static_cast<std::uintmax_t>(base::kFreeListMinimumEntries);
  platform::Screen& screen = ui.screen();
  if (sorting) {
    screen.SetColor(15, ui.palette.BaseBack);
    core::PrintClipped(screen, kSortLineRow, kSortLineColumn, "Sorting Free List ");
    ui.console.Refresh();
  }
  auto list = base::LoadFreeList(path, storeSize, base::AllocationRule::Import);
  if (sorting)
    core::PrintClipped(screen, kSortLineRow, kSortLineColumn, std::string(kSortLineWidth, ' '));
  return list;
}

}  // namespace

std::string OnDisk(const std::string& path) {
  return platform::FindFileNoCase(path).value_or(path);
}

std::string DirectoryOf(const std::string& path) {
  const auto slash = path.rfind('/');
  return slash == std::string::npos ? std::string("./") : path.substr(0, slash + 1);
}

std::int32_t Clamp32(std::int64_t value) {
  return static_cast<std::int32_t>(std::clamp<std::int64_t>(
      value, std::numeric_limits<std::int32_t>::min(), std::numeric_limits<std::int32_t>::max()));
}

void ShowBox(core::Ui& ui, std::string text) {
  core::ShowMessage(ui, core::BoxStyle::Notice, std::move(text));
  ui.console.Refresh();
}

// A failure that is not the base's: shown in a box until a key is pressed, or logged in a
// batch run.
void ReportFailure(BaseContext& ctx, const Error& error) {
  core::ErrorTune(ctx.ui);
  core::ShowReport(ctx.ui, ctx.files, core::BoxStyle::Notice, error.message);
}

// Messages that arrived for a board conference: it becomes used and selected (the
// user's name kept), and its totals go up. A conference that is not there is left alone.
Status CountArrivals(TableCursor& conf, int number, std::int64_t arrived) {
  auto found = TALVO_TRY(SeekConference(conf, number));
  if (!found.has_value()) return Ok{};
  ConfHdrRecord record = *found;
  if (record.RECTYPE < base::kUsedOffset) record.RECTYPE += base::kUsedOffset;
  record.TOTALMSGS = Clamp32(std::int64_t{record.TOTALMSGS} + arrived);
  record.NEW = Clamp32(std::int64_t{record.NEW} + arrived);
  record.STATUS = base::StatusAfterImport(record.STATUS);
  return conf.Update(record.ToRecord());
}

// Personal-mail pointers added: the personal-mail conference counts them. The control
// file step creates that conference; a base that never met one gets it here, so the
// pointers are not left without their conference.
Status CountPersonalMail(TableCursor& conf, std::int64_t added) {
  if (added == 0) return Ok{};
  auto found = TALVO_TRY(SeekConference(conf, base::kPersonalMailConference));
  if (!found.has_value()) {
    ConfHdrRecord record;
    record.RECTYPE = base::kKeptConference + base::kUsedOffset;
    record.CONFNAME = std::string(base::kPersonalMailName);
    record.CONFNO = base::kPersonalMailConference;
    record.NEW = record.TOTALMSGS = Clamp32(added);
    return conf.Insert(record.ToRecord());
  }
  ConfHdrRecord record = *found;
  record.TOTALMSGS = Clamp32(std::int64_t{record.TOTALMSGS} + added);
  record.NEW = Clamp32(std::int64_t{record.NEW} + added);
  return conf.Update(record.ToRecord());
}

// Whether a text of the message file's names equals another without regard to case,
// trailing blanks not counting.
bool SameName(std::string_view a, std::string_view b) {
  return platform::CompareTexts(a, b) == 0;
}

// Opens the text store for writing and loads its free list. A store shorter than the
// tables last recorded it is refused: its lost texts are still pointed at, and what would
// be appended now would land where they were. Entries of the list that lie outside the
// store are dropped with a line in the batch log: the space they named is lost, which is
// harmless, while reusing them could overwrite the header block or a text.
std::optional<Error> OpenStoreForImport(BaseContext& ctx, OpenedStore& opened) {
  const base::BaseFiles files = base::FilesOf(ctx.settings);
  auto store = TALVO_TRY(base::OpenTextStore(files.textStore, base::StoreAccess::ReadWrite));
  auto size = TALVO_TRY(store.Size());
  if (Status s = base::CheckTextStoreLength(*ctx.base.tables, size, store.path()); !s) {
    return s.error();
  }
  ctx.base.textStore = std::move(store);
  opened.freeListPath = OnDisk(files.freeList);
  auto list = TALVO_TRY(LoadFreeListShown(ctx.ui, opened.freeListPath, size));
  opened.freeList = std::move(list);
  if (!opened.freeList.dropped().empty()) {
    ctx.files.batchLog().WriteLine(base::DroppedEntriesNote(opened.freeListPath, opened.freeList));
  }
  return std::nullopt;
}

// Makes what was written so far durable, in the order that keeps a crash harmless: the
// texts first, then the free list without the extents they took, then the records that
// point at them, with the length of the store they point into.
Status CommitWork(BaseContext& ctx, OpenedStore& store, const ImportOptions& options) {
  const auto reached = [&options](CommitPoint point) {
    if (options.atCommitPoint) options.atCommitPoint(point);
  };
  std::optional<std::int64_t> storeSize;
  if (ctx.base.textStore) {
    if (Status s = ctx.base.textStore->Sync(); !s) return s;
    auto size = TALVO_TRY(ctx.base.textStore->Size());
    storeSize = size;
  }
  reached(CommitPoint::TextsSynced);
  if (store.freeList.loaded() && store.freeList.changed()) {
    if (Status s = base::RewriteFreeList(store.freeListPath, store.freeList); !s) return s;
  }
  reached(CommitPoint::FreeListRewritten);
  reached(CommitPoint::BeforeTablesCommit);
  if (storeSize) {
    if (Status s = base::RecordTextStoreLength(*ctx.base.tables, *storeSize); !s) return s;
  }
  if (Status s = ctx.base.tables->Checkpoint(); !s) return s;
  reached(CommitPoint::TablesCommitted);
  return Ok{};
}

}  // namespace talvo::import
