// What the importers and the reply loader of the upload packet share from outside: the
// base's tables and conference table, storing a packet's text, and the import's
// statistics as shown and logged.
#include "import/import_packet.h"

#include <algorithm>
#include <cstdio>
#include <optional>
#include <string>
#include <vector>

#include "base/open_base.h"
#include "base/schema.h"
#include "core/strings_file.h"
#include "core/text.h"
#include "core/toolkit.h"
#include "core/wall_clock.h"
#include "import/import_support.h"
#include "platform/memory.h"
#include "platform/screen.h"
#include "platform/table_store.h"

namespace talvo::import {
namespace {

using base::BaseContext;
using base::ConfHdrRecord;
using base::MasterRecord;
using base::TextPlace;
using platform::TableCursor;
using platform::Value;

// The batch run shows the statistics this long (tenths of a second).
constexpr int kBatchPauseTenths = 19;
// A byte no rewrite touches and no compressed form ends on: it keeps the blanks at the end
// of a middle piece of a long text from being cut as trailing blanks.
constexpr char kPieceGuard = '\x01';

}  // namespace

// ---------------------------------------------------------------------------------------
// Pieces the reply loader shares

// The tables file of the base: the one open, or the file opened now.
Result<platform::TablesFile*> BaseTables(BaseContext& ctx) {
  if (!ctx.base.IsOpen()) {
    ctx.base.Close();
    auto tables =
        base::OpenBaseTables(OnDisk(base::FilesOf(ctx.settings).tables), platform::OpenCheck::None);
    if (!tables) return tables.error();
    ctx.base.tables = std::move(*tables);
  }
  return &*ctx.base.tables;
}

// ConfHdr (all columns, by ConfIndex), the cursor the base keeps open between operations.
Result<TableCursor*> ConferenceTable(BaseContext& ctx) {
  auto tables = TALVO_TRY(BaseTables(ctx));
  if (!ctx.base.confHdr || !ctx.base.confHdr->IsOpen()) {
    auto cursor = TALVO_TRY(tables->OpenTable(base::kConfHdr));
    ctx.base.confHdr = std::move(cursor);
  }
  TALVO_TRY(ctx.base.confHdr->SetIndex(base::kConfIndex));
  return &*ctx.base.confHdr;
}

Result<std::optional<ConfHdrRecord>> SeekConference(TableCursor& conf, int number) {
  TALVO_TRY(conf.SeekEq({Value(static_cast<std::int32_t>(number))}));
  if (conf.Eof()) return std::optional<ConfHdrRecord>{};
  auto record = TALVO_TRY(Current<ConfHdrRecord>(conf));
  return std::optional<ConfHdrRecord>(std::move(record));
}

Result<MasterRecord> ReadMaster(TableCursor& cursor) {
  TALVO_TRY(cursor.MoveFirst());
  if (cursor.Eof()) return Error::Store(platform::kStoreNoCurrentRecord, "MasterRec has no record");
  return Current<MasterRecord>(cursor);
}

void CloseImportFiles(BaseContext& ctx) {
  for (auto* cursor : {&ctx.base.mainHdr, &ctx.base.altHdr}) {
    if (*cursor) (void)(*cursor)->Close();
    cursor->reset();
  }
  ctx.base.textStore.reset();
}

// ---------------------------------------------------------------------------------------

std::size_t ChunkSize() {
  const std::uint64_t free = platform::FreeMemory();
  const std::uint64_t usable = free > kChunkReserve ? free - kChunkReserve : 0;
  return static_cast<std::size_t>(std::clamp<std::uint64_t>(usable, kQwkBlockSize, kMaxChunkSize));
}

Result<TextPlace> StorePacketText(const ByteSource& file, const ScannedMessage& message,
                                  base::TextStore& store, base::FreeList* freeList,
                                  std::size_t chunkSize) {
  chunkSize = std::max<std::size_t>(chunkSize, 1);
  if (message.textLength <= static_cast<std::int64_t>(chunkSize)) {
    auto text = TALVO_TRY(ReadMessageText(file, message, 0, chunkSize));
    return store.Store(text, freeList);
  }
  // A text longer than one piece goes to the end of the store, piece after piece; its
  // stored length is known only once the last piece is written, so no free extent can be
  // chosen for it beforehand. Blanks at the end of a piece are held back until something
  // follows them, so the blanks at the end of the text are cut wherever the pieces fall.
  std::optional<std::int32_t> first;
  std::int64_t stored = 0;
  const auto append = [&](const std::string& encoded) -> Status {
    if (encoded.empty()) return Ok{};
    auto at = TALVO_TRY(store.Append(encoded));
    if (!first) first = at;
    stored += static_cast<std::int64_t>(encoded.size());
    return Ok{};
  };
  std::int64_t heldBlanks = 0;
  for (std::int64_t from = 0; from < message.textLength;
       from += static_cast<std::int64_t>(chunkSize)) {
    auto piece = TALVO_TRY(ReadMessageText(file, message, from, chunkSize));
    const auto lastWord = piece.find_last_not_of(' ');
    if (lastWord == std::string::npos) {
      heldBlanks += static_cast<std::int64_t>(piece.size());
      continue;
    }
    // Held blanks beyond one piece go out on their own; the guard keeps them from being
    // cut as trailing blanks.
    while (heldBlanks > static_cast<std::int64_t>(chunkSize)) {
      std::string blanks(chunkSize, ' ');
      blanks.push_back(kPieceGuard);
      std::string encoded = base::EncodeText(blanks, store.form());
      encoded.pop_back();
      TALVO_TRY(append(encoded));
      heldBlanks -= static_cast<std::int64_t>(chunkSize);
    }
    std::string text(static_cast<std::size_t>(heldBlanks), ' ');
    text.append(piece, 0, lastWord + 1);
    heldBlanks = static_cast<std::int64_t>(piece.size() - lastWord - 1);
    TALVO_TRY(append(base::EncodeText(text, store.form())));
  }
  if (!first) {
    auto size = TALVO_TRY(store.Size());
    return TextPlace{Clamp32(size + 1), 0};
  }
  return TextPlace{*first, Clamp32(stored)};
}

std::string ElapsedText(std::int64_t seconds) {
  seconds = std::max<std::int64_t>(seconds, 0);
  char text[32];
  std::snprintf(text, sizeof text, "%02lld:%02lld:%02lld", static_cast<long long>(seconds / 3600),
                static_cast<long long>(seconds / 60 % 60), static_cast<long long>(seconds % 60));
  return text;
}

std::string CountField(std::int64_t count) {
  std::string text = std::to_string(count);
  if (text.size() < 5) text.insert(0, 5 - text.size(), ' ');
  return text;
}

std::vector<std::string> ImportBatchLogLines(const ImportStats& stats,
                                             std::string_view systemDate) {
  return {
      "Records Read:      " + CountField(stats.read),
      "Records Written:   " + CountField(stats.written),
      "Duplicate Records: " + CountField(stats.duplicates),
      "Records Excluded:  " + CountField(stats.excluded),
      "Elapsed Time:      " + ElapsedText(stats.elapsedSeconds) + " on " + std::string(systemDate),
  };
}

std::string DamageNote(const ImportStats& stats) {
  switch (stats.scanStop) {
    case ScanStop::EndOfFile:
    case ScanStop::Running:
      return {};
    case ScanStop::PartialBlock: {
      if (stats.fileSize < kQwkBlockSize) {
        return "MESSAGES.DAT holds " + std::to_string(stats.fileSize) +
               (stats.fileSize == 1 ? " byte" : " bytes") +
               ", less than its header block: the packet is damaged and holds no message.";
      }
      const std::int64_t left = stats.fileSize - stats.stopOffset;
      return "MESSAGES.DAT ends with " + std::to_string(left) + (left == 1 ? " byte" : " bytes") +
             " after its last whole block; they were left.";
    }
    case ScanStop::TextPastEnd:
      return "MESSAGES.DAT is cut short: the message at byte " + std::to_string(stats.stopOffset) +
             " and any after it were not imported.";
    case ScanStop::ReadFailed:
      return "MESSAGES.DAT could not be read past byte " + std::to_string(stats.stopOffset) + ": " +
             stats.readError;
  }
  return {};
}

bool IsPersonalMail(std::string_view to, std::string_view username,
                    const base::AliasList& aliases) {
  if (!core::IsBlank(username, core::Blanks::SpacesOnly) && SameName(to, username)) return true;
  return aliases.IsAlias(to);
}

void ShowImportStatistics(BaseContext& ctx, const ImportStats& stats) {
  core::Ui& ui = ctx.ui;
  platform::Screen& screen = ui.screen();
  // The progress line has done its work; left standing it would read as a message still
  // being stored under the counts of the finished import.
  screen.SetColor(15, ui.palette.BaseBack);
  core::PrintClipped(screen, kProgressRow, kProgressColumn,
                     std::string(platform::Screen::kCols - kProgressColumn + 1, ' '));
  ShowBox(ui, ctx.files.strings().GetString(kImportFinishedEntry));
  screen.SetColor(15, ui.palette.BoxBack);
  const std::int64_t counts[] = {stats.read, stats.written, stats.duplicates, stats.excluded};
  for (int i = 0; i < 4; ++i) core::PrintClipped(screen, 9 + i, 46, CountField(counts[i]));
  core::PrintClipped(screen, 13, 43, ElapsedText(stats.elapsedSeconds));
  const std::string damage = DamageNote(stats);
  if (!damage.empty()) {
    const std::string shown = damage.substr(0, 78);
    screen.SetColor(15, 4);
    core::PrintClipped(screen, 19, static_cast<int>((80 - shown.size()) / 2) + 1, shown);
  }
  ui.console.Refresh();
  if (!ctx.run.HasOption("/X")) return;
  for (const std::string& line : ImportBatchLogLines(stats, core::SystemDateText(ctx.clock))) {
    ctx.files.batchLog().WriteLine(line);
  }
  if (!damage.empty()) ctx.files.batchLog().WriteLine(damage);
  core::Pause(ui, kBatchPauseTenths);
}

}  // namespace talvo::import
