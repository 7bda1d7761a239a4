// Opening, creating and checking the message base at every start, with the repair of
// damaged tables in between.
#include "base/open_base.h"

#include <cstdlib>
#include <filesystem>
#include <string>
#include <system_error>
#include <vector>

#include "base/base_state.h"
#include "base/poll_tables.h"
#include "base/repair.h"
#include "base/whole_fields.h"
#include "core/error_report.h"
#include "core/text.h"
#include "core/toolkit.h"
#include "platform/dosfiles.h"
#include "platform/screen.h"
#include "platform/table_store.h"

namespace talvo::base {

namespace fs = std::filesystem;

namespace {

using core::Blanks;
using platform::CompareTexts;
using platform::OpenCheck;
using platform::TablesFile;

// The path of an existing file of the base as it is spelled on disk.
std::string OnDisk(const std::string& path) {
  return platform::FindFileNoCase(path).value_or(path);
}

void RemoveQuietly(const std::string& path) {
  std::error_code ignored;
  fs::remove(path, ignored);
}

// The tables of a base whose text store is gone are kept as ".HDB" for whoever wants to
// look into them; a write-ahead log still beside them holds changes that belong to them
// and goes along.
void KeepOldTables(const std::string& tables, const std::string& previous) {
  const std::string target = platform::CreationPath(previous);
  for (const char* suffix : {"", "-wal", "-shm"}) RemoveQuietly(target + suffix);
  std::error_code ignored;
  fs::rename(tables, target, ignored);
  if (fs::exists(tables + "-wal", ignored)) fs::rename(tables + "-wal", target + "-wal", ignored);
  RemoveQuietly(tables + "-shm");
}

// OpenedDamaged: open, but with a text store that lost texts (see OpenOnce).
enum class Opening { Opened, OpenedDamaged, Abandoned, NeedsRepair };

// A failure while opening: "needs repair" goes back to the repair loop; anything else is
// reported and ends the opening.
Opening Failed(BaseContext& ctx, const Error& error) {
  ctx.base.Close();
  if (platform::NeedsRepair(error)) return Opening::NeedsRepair;
  core::ReportTableStoreError(ctx.ui, ctx.files, error);
  return Opening::Abandoned;
}

// A conference count below 0 (left by an older version that counted a message out twice)
// is set to 0, so that no screen shows a negative count and no later change starts from one.
// True when a record was changed.
Result<bool> SetNegativeCountsRight(platform::TableCursor& conferences) {
  bool any = false;
  TALVO_TRY(conferences.MoveFirst());
  while (!conferences.Eof()) {
    auto record = TALVO_TRY(conferences.Retrieve());
    auto conference = TALVO_TRY(ConfHdrRecord::FromRecord(record));
    bool changed = false;
    for (std::int32_t* count :
         {&conference.NEW, &conference.TOTALMSGS, &conference.DELETED, &conference.ARCHIVED}) {
      if (*count < 0) {
        *count = 0;
        changed = true;
      }
    }
    if (changed) TALVO_TRY(conferences.Update(conference.ToRecord()));
    any = any || changed;
    TALVO_TRY(conferences.MoveNext());
  }
  return any;
}

// One attempt at opening the base: the text store (a new base when it is missing), the
// tables, the board check and the master record.
Opening OpenOnce(BaseContext& ctx) {
  ctx.base.Close();
  const BaseFiles files = FilesOf(ctx.settings);
  // Tables an import was building beside the base when the program ended: the base never
  // took them, and the import builds them afresh when the packet is imported again.
  if (const auto built = platform::FindFileNoCase(files.builtTables)) {
    platform::RemoveTablesFile(*built);
  }

  if (!platform::FileExists(files.textStore)) {
    if (const auto tables = platform::FindFileNoCase(files.tables)) {
      KeepOldTables(*tables, files.previousTables);
      const core::StringsFile& strings = ctx.files.strings();
      core::ShowMessage(ctx.ui, core::BoxStyle::Question,
                        strings.GetString(kTextStoreMissingEntry) +
                            strings.GetString(kOldTablesKeptEntry) + " " + ctx.settings.BaseName +
                            strings.GetString(kNewBaseCreatedEntry),
                        core::KeyWait::Yes);
    }
    if (Status created = CreateBase(ctx); !created) return Failed(ctx, created.error());
  }

  auto tables = OpenBaseTables(OnDisk(files.tables), OpenCheck::AfterUncleanEnd);
  if (!tables) return Failed(ctx, tables.error());
  MessageBase& base = ctx.base;
  base.tables = std::move(*tables);
  auto confHdr = base.tables->OpenTable(kConfHdr);
  if (!confHdr) return Failed(ctx, confHdr.error());
  base.confHdr = std::move(*confHdr);
  auto setRight = SetNegativeCountsRight(*base.confHdr);
  if (!setRight) return Failed(ctx, setRight.error());
  if (*setRight) {
    if (Status s = base.tables->Checkpoint(); !s) return Failed(ctx, s.error());
  }
  auto masterRec = base.tables->OpenTable(kMasterRec);
  if (!masterRec) return Failed(ctx, masterRec.error());
  base.masterRec = std::move(*masterRec);

  platform::TableCursor& master = *base.masterRec;
  if (Status s = master.MoveFirst(); !s) return Failed(ctx, s.error());
  if (master.Eof()) {
    // A base always has its master record; one that lost it gets a blank one, as a new
    // base has, rather than failing at every start.
    if (Status s = master.Insert(MasterRecord{}.ToRecord()); !s) return Failed(ctx, s.error());
    if (Status s = master.MoveFirst(); !s) return Failed(ctx, s.error());
  }
  auto record = master.Retrieve();
  if (!record) return Failed(ctx, record.error());
  auto read = MasterRecord::FromRecord(*record);
  if (!read) return Failed(ctx, read.error());
  base.master = std::move(*read);
  base.names = NamesFromUserName(base.master.USERNAME);

  if (!IsValidBoardName(base.master.BBSNAME)) {
    base.master.BBSNAME.clear();
    base.master.USERNAME.clear();
    base.master.NOCONFS = 0;
    // The reply counter goes back only as far as the replies still in the base: a number
    // given out again would give two replies one key.
    auto replyFloor = ReplyCounterFloor(*base.tables);
    if (!replyFloor) return Failed(ctx, replyFloor.error());
    base.master.CURRENTREPLY = *replyFloor;
    if (Status s = master.Update(base.master.ToRecord()); !s) return Failed(ctx, s.error());
    if (Status s = base.tables->Checkpoint(); !s) return Failed(ctx, s.error());
  }

  config::Settings& settings = ctx.settings;
  const std::string& bbsname = base.master.BBSNAME;
  const bool boardSet = CompareTexts(settings.BoardName, "") != 0;
  const bool baseBoardSet = CompareTexts(bbsname, "") != 0;
  if (boardSet && baseBoardSet && CompareTexts(settings.BoardName, bbsname) != 0) {
    core::Ui& ui = ctx.ui;
    platform::Screen& screen = ui.screen();
    const bool colour = !ui.palette.MonoDisplay;
    if (colour) screen.SavePage();
    core::ShowReport(ui, ctx.files, core::BoxStyle::Question,
                     ctx.files.strings().GetString(kOtherBoardEntry));
    if (colour) screen.RestorePage();
    base.Close();
    ui.dialog.AbortFlag = -1;
    return Opening::Abandoned;
  }
  if (!boardSet && baseBoardSet) {
    config::AdoptBoardName(settings, bbsname);
  }

  // A text store shorter than the tables last recorded it has lost texts. The base stays
  // open for what can still be read, but the opening counts as failed: no packet is
  // imported at the start, a batch run says so in its exit code, and the import refuses
  // to write into the store on its own as well.
  std::error_code sizeError;
  const std::string storePath = OnDisk(files.textStore);
  const auto storeSize = fs::file_size(storePath, sizeError);
  bool shortened = false;
  if (!sizeError) {
    if (Status s =
            CheckTextStoreLength(*base.tables, static_cast<std::int64_t>(storeSize), storePath);
        !s) {
      if (s.error().kind != ErrorKind::Refused) return Failed(ctx, s.error());
      core::ShowReport(ctx.ui, ctx.files, core::BoxStyle::Notice, s.error().message);
      shortened = true;
    }
  }

  (void)base.masterRec->Close();
  base.masterRec.reset();
  return shortened ? Opening::OpenedDamaged : Opening::Opened;
}

// A repaired base may have lost messages whose whole fields it kept: those records go.
// What fails here fails again where the tables are used next, and is reported there.
void DropOrphansAfterRepair(BaseContext& ctx) {
  if (!ctx.base.IsOpen()) return;
  auto dropped = DropOrphanWholeFields(*ctx.base.tables);
  if (dropped && *dropped > 0) {
    (void)ctx.base.tables->Checkpoint();
    ctx.files.batchLog().WriteLine(std::to_string(*dropped) +
                                   " record(s) of whole fields without their message were "
                                   "removed after the repair.");
  }
}

// The error report for a base that stays damaged, without the repair hook behind it.
void ReportUnrepairable(BaseContext& ctx, const std::string& tables) {
  core::ShowTableStoreReport(
      ctx.ui, ctx.files,
      Error::Store(platform::kStoreNeedsRepair, tables + " is still damaged after " +
                                                    std::to_string(kRepairTries) + " repairs"));
}

}  // namespace

bool IsValidBoardName(std::string_view bbsname) {
  for (char c : core::Upper(core::TrimView(bbsname, Blanks::SpacesOnly))) {
    if (kBoardNameCharacters.find(c) == std::string_view::npos) return false;
  }
  return true;
}

void OpenBase(BaseContext& ctx) {
  ctx.run.BaseFailed = false;
  for (int repairs = 0;; ++repairs) {
    const Opening opening = OpenOnce(ctx);
    if (opening != Opening::NeedsRepair) {
      ctx.run.BaseFailed = opening != Opening::Opened;
      if (repairs > 0 && opening == Opening::Opened) DropOrphansAfterRepair(ctx);
      return;
    }
    const std::string tables = OnDisk(FilesOf(ctx.settings).tables);
    if (repairs == kRepairTries) {
      // The repair ran and did not cure the tables: going on would only repair again.
      ReportUnrepairable(ctx, tables);
      ctx.run.EndRequested = true;
      ctx.run.BaseFailed = true;
      return;
    }
    RepairTables(ctx, tables);
    if (ctx.run.EndRequested) return;
  }
}

void RepairAndReopenBase(BaseContext& ctx) {
  ctx.base.Close();
  RepairTables(ctx, OnDisk(FilesOf(ctx.settings).tables));
  if (!ctx.run.EndRequested) OpenBase(ctx);
  ctx.ui.dialog.AbortFlag = -1;
}

core::TextForm ChooseTextForm(BaseContext& ctx) {
  if (const char* setting = std::getenv(std::string(kTextStoreFormVariable).c_str())) {
    const std::string value = core::Upper(core::TrimView(setting, Blanks::SpacesOnly));
    if (value == "PLAIN") return core::TextForm::Plain;
    if (value == "COMPRESSED") return core::TextForm::Compressed;
  }
  if (ctx.run.BatchMode) return core::TextForm::Compressed;
  core::Ui& ui = ctx.ui;
  platform::Screen& screen = ui.screen();
  const bool colour = !ui.palette.MonoDisplay;
  if (colour) screen.SavePage();
  const std::string answer =
      core::Ask(ui, core::BoxStyle::Notice, ctx.files.strings().GetString(kCompressQuestionEntry));
  if (colour) screen.RestorePage();
  screen.ShowCursor(false);
  return answer == "N" ? core::TextForm::Plain : core::TextForm::Compressed;
}

Status CreateBaseFiles(const BaseFiles& files, core::TextForm form) {
  {
    auto tables = TALVO_TRY(TablesFile::Create(platform::CreationPath(files.tables), BaseSchema()));
    auto master = TALVO_TRY(tables.OpenTable(kMasterRec));
    if (Status s = master.Insert(MasterRecord{}.ToRecord()); !s) return s;
    if (Status s = master.Close(); !s) return s;
    if (Status s = tables.Close(); !s) return s;
  }
  if (!platform::FileExists(files.replyStore)) {
    TALVO_TRY(OpenReplyStore(files.replyStore, StoreAccess::ReadWrite));
  }
  if (const auto stale = platform::FindFileNoCase(files.freeList)) RemoveQuietly(*stale);
  return CreateTextStore(files.textStore, form);
}

Status CreateBase(BaseContext& ctx) {
  const config::Settings& settings = ctx.settings;
  // The directories are normally made by the configuration form; a hand-written
  // configuration may name new ones. Whatever fails here shows up as the creation fails.
  std::error_code ignored;
  for (const std::string& dir : {settings.BaseDir, settings.TextDir}) {
    if (!dir.empty()) fs::create_directories(dir, ignored);
  }
  return CreateBaseFiles(FilesOf(settings), ChooseTextForm(ctx));
}

Status CreateStagingBase(BaseContext& ctx) {
  std::error_code ignored;
  if (!ctx.settings.WorkDir.empty()) fs::create_directories(ctx.settings.WorkDir, ignored);
  auto tables =
      TablesFile::Create(platform::CreationPath(StagingTablesPath(ctx.settings)), StagingSchema());
  if (!tables) return tables.error();
  return tables->Close();
}

Result<TablesFile> OpenBaseTables(const std::string& path, OpenCheck check) {
  std::vector<platform::TableDef> schema = BaseSchema();
  for (platform::TableDef& table : schema) {
    if (table.name != kMainHdr) continue;
    std::erase_if(table.indexes,
                  [](const platform::IndexDef& index) { return index.name != kMessIndex; });
  }
  auto tables = TALVO_TRY(TablesFile::Open(path, schema, check));
  TALVO_TRY(RestoreMainHdrIndexes(tables));
  // A base made before the whole fields were kept gets their table now; its messages read
  // with their short fields.
  TALVO_TRY(tables.AddTableIfMissing(WholeHdrTable()));
  // A base made before the answered message's number was kept gets its column; its
  // messages read as answering none, and link by their ids and subjects.
  TALVO_TRY(tables.AddColumnsIfMissing(WholeHdrTable()));
  // A base made before the boards' polls were kept is given their tables here.
  TALVO_TRY(AddPollTables(tables));
  TALVO_TRY(tables.Checkpoint());
  return tables;
}

Status RestoreMainHdrIndexes(TablesFile& tables) {
  TALVO_TRY(tables.AddIndexesIfMissing(MainHdrTable()));
  return tables.AddIndexesIfMissing(AddedBaseIndexes());
}

void ReportBaseError(BaseContext& ctx, const Error& error) {
  if (platform::NeedsRepair(error)) {
    RepairAndReopenBase(ctx);
    return;
  }
  core::ReportTableStoreError(ctx.ui, ctx.files, error);
}

}  // namespace talvo::base
