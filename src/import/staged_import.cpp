// Copying one conference of a packet being read without import (the staging base) into
// the message base: each message the base lacks, with its text, whole fields, counts and
// personal-mail pointer, and checkpoints by bytes written.
#include <memory>
#include <string>
#include <utility>

#include "base/open_base.h"
#include "base/schema.h"
#include "base/side_files.h"
#include "base/whole_fields.h"
#include "core/strings_file.h"
#include "core/text.h"
#include "core/toolkit.h"
#include "core/wall_clock.h"
#include "import/import_packet.h"
#include "import/import_support.h"
#include "import/polls.h"
#include "platform/table_store.h"

namespace talvo::import {

using base::AltHdrRecord;
using base::BaseContext;
using base::MainHdrRecord;
using platform::TableCursor;
using platform::Value;

namespace {

// What copying one staged conference into the base holds open, and the message it stores.
struct StagedCopy {
  BaseContext& ctx;
  const ImportOptions& options;
  ImportStats& stats;
  OpenedStore& store;
  ProgressLine& progress;
  CheckpointPacing& pacing;
  TableCursor& conf;
  base::WholeFieldsTable& stagedWhole;
  base::WholeFieldsTable& whole;
  const ByteSource& file;
  const ByteSource* pollTexts = nullptr;  // the packet's poll texts, when it has any
  const std::string& username;
  std::size_t chunk = 0;
  std::int64_t personal = 0;  // personal mail not counted in the conference yet

  void Skip(const Error& error) {
    if (stats.skipped++ == 0) stats.skipReason = error.message;
  }

  // Stores a staged message the base does not hold yet: its text, its record and whole
  // fields, the conference's count and, for the user's mail, a pointer; then a checkpoint
  // when one is due.
  void Store(MainHdrRecord& record) {
    ScannedMessage message;
    message.textPosition = record.MPTR;
    message.textLength = record.MLEN;
    const bool poll = record.RECTYPE == base::kPollMessage;
    const ByteSource& source = poll && pollTexts != nullptr ? *pollTexts : file;
    auto place = StorePacketText(source, message, *ctx.base.textStore,
                                 store.freeList.loaded() ? &store.freeList : nullptr, chunk);
    if (!place) return Skip(place.error());
    record.MPTR = place->mptr;
    record.MLEN = place->mlen;
    Status s = ctx.base.mainHdr->Insert(record.ToRecord());
    if (s) {
      auto fields = stagedWhole.Find(record.CNUM, record.MNUM);
      if (!fields) {
        s = fields.error();
      } else if (*fields) {
        s = whole.WriteRecord(**fields);
      }
    }
    if (!s) return Skip(s.error());
    progress.Show(true, record.MNUM, record.CNUM);
    ++stats.written;
    stats.textBytesRead += message.textLength;
    if (Status counted = CountArrivals(conf, record.CNUM, 1); !counted) Skip(counted.error());
    if (!core::IsBlank(username, core::Blanks::SpacesOnly) && SameName(record.MTO, username)) {
      AltHdrRecord pointer;
      pointer.CNUM = record.CNUM;
      pointer.MNUM = record.MNUM;
      pointer.STATUS = record.STATUS;
      if (Status added = ctx.base.altHdr->Insert(pointer.ToRecord()); !added) {
        Skip(added.error());
      } else {
        ++personal;
        ++stats.personal;
      }
    }
    if (pacing.Written(record.MLEN)) {
      if (Status counted = CountPersonalMail(conf, personal); !counted) Skip(counted.error());
      personal = 0;
      if (Status committed = CommitWork(ctx, store, options); !committed) {
        Skip(committed.error());
      }
      pacing.Checkpointed();
      if (options.afterCheckpoint) options.afterCheckpoint(stats);
    }
  }
};

}  // namespace

Result<ImportStats> ImportStagedConference(BaseContext& ctx, int conference,
                                           const ImportOptions& options) {
  core::Ui& ui = ctx.ui;
  ImportStats stats;
  const std::int64_t start = core::SecondsSinceMidnight(ctx.clock);
  CheckpointPacing pacing(options);
  const std::size_t chunk = ChunkSize();

  auto tables = BaseTables(ctx);
  if (!tables) {
    base::ReportBaseError(ctx, tables.error());
    return tables.error();
  }
  std::string username;
  {
    auto master = TALVO_TRY((*tables)->OpenTable(base::kMasterRec));
    auto record = TALVO_TRY(ReadMaster(master));
    username = record.USERNAME;
  }
  auto staging = platform::TablesFile::Open(OnDisk(base::StagingTablesPath(ctx.settings)),
                                            base::StagingSchema(), platform::OpenCheck::None);
  if (!staging) return staging.error();
  auto staged = TALVO_TRY(staging->OpenTable(base::kQWKHdr, MainHdrRecord::Columns()));
  TALVO_TRY(staged.SetIndex(base::kConfIndex));
  auto file = TALVO_TRY(FileSource::Open(OnDisk(ctx.settings.WorkDir + "MESSAGES.DAT")));
  stats.fileSize = file->Size();
  // The whole fields go along with each message stored.
  base::WholeFieldsTable stagedWhole(*staging, base::kQWKWholeHdr);
  base::WholeFieldsTable whole(**tables);
  // A packet's polls have their texts in the poll texts beside it; a staged conference
  // without polls does without the file.
  auto pollTexts = FileSource::Open(OnDisk(ctx.settings.WorkDir + std::string(kPollTextsName)));

  auto main = TALVO_TRY((*tables)->OpenTable(base::kMainHdr));
  TALVO_TRY(main.SetIndex(base::kMessIndex));
  ctx.base.mainHdr = std::move(main);
  auto alt = TALVO_TRY((*tables)->OpenTable(base::kAltHdr));
  ctx.base.altHdr = std::move(alt);
  auto conf = TALVO_TRY(ConferenceTable(ctx));
  OpenedStore store;
  if (const auto failed = OpenStoreForImport(ctx, store)) {
    CloseImportFiles(ctx);
    return *failed;
  }
  ShowBox(ui, ctx.files.strings().GetString(kImportingMessagesEntry));
  ProgressLine progress(ctx);

  StagedCopy copy{ctx,
                  options,
                  stats,
                  store,
                  progress,
                  pacing,
                  *conf,
                  stagedWhole,
                  whole,
                  *file,
                  pollTexts ? pollTexts->get() : nullptr,
                  username,
                  chunk};
  Status walk = staged.SeekEq({Value(static_cast<std::int32_t>(conference))});
  while (walk && !staged.Eof()) {
    auto current = Current<MainHdrRecord>(staged);
    if (!current) {
      copy.Skip(current.error());
      walk = staged.MoveNext();
      continue;
    }
    MainHdrRecord record = std::move(*current);
    if (record.CNUM != conference) break;
    record.STATUS = base::message_status::kNew;
    record.EXPDATE = base::kExpImported;
    ++stats.read;
    TableCursor& mainHdr = *ctx.base.mainHdr;
    Status seek = mainHdr.SeekEq({Value(std::int32_t{record.CNUM}), Value(record.MNUM)});
    if (!seek) {
      copy.Skip(seek.error());
    } else if (!mainHdr.Eof()) {
      ++stats.duplicates;
      progress.Show(false, record.MNUM, record.CNUM);
    } else {
      copy.Store(record);
    }
    if (options.afterMessage) options.afterMessage(stats);
    walk = staged.MoveNext();
  }
  if (!walk) copy.Skip(walk.error());

  if (Status s = CountPersonalMail(*conf, copy.personal); !s) copy.Skip(s.error());
  const Status committed = CommitWork(ctx, store, options);
  CloseImportFiles(ctx);
  ui.console.Refresh();
  std::int64_t elapsed = core::SecondsSinceMidnight(ctx.clock) - start;
  if (elapsed < 0) elapsed += 24 * 60 * 60;
  stats.elapsedSeconds = elapsed;
  if (!committed) {
    base::ReportBaseError(ctx, committed.error());
    return committed.error();
  }
  if (options.afterCheckpoint) options.afterCheckpoint(stats);
  return stats;
}

}  // namespace talvo::import
