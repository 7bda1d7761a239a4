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

// A base whose text store is missing starts afresh: tables left without their texts are kept
// under the previous tables' name, and the user is told.
Status CreateWhereTextsAreMissing(BaseContext& ctx, const BaseFiles& files) {
  if (platform::FileExists(files.textStore)) return Ok{};
  if (const auto tables = platform::FindFileNoCase(files.tables)) {
    KeepOldTables(*tables, files.previousTables);
    const core::StringsFile& strings = ctx.files.strings();
    core::ShowMessage(ctx.ui, core::BoxStyle::Question,
                      strings.GetString(kTextStoreMissingEntry) +
                          strings.GetString(kOldTablesKeptEntry) + " " + ctx.settings.BaseName +
                          strings.GetString(kNewBaseCreatedEntry),
                      core::KeyWait::Yes);
  }
  return CreateBase(ctx);
}

// The tables file with the conference list (its counts set right) and the master table.
Status OpenTables(MessageBase& base, const BaseFiles& files) {
  base.tables = TALVO_TRY(OpenBaseTables(OnDisk(files.tables), OpenCheck::AfterUncleanEnd));
  base.confHdr = TALVO_TRY(base.tables->OpenTable(kConfHdr));
  if (TALVO_TRY(SetNegativeCountsRight(*base.confHdr))) TALVO_TRY(base.tables->Checkpoint());
  base.masterRec = TALVO_TRY(base.tables->OpenTable(kMasterRec));
  return Ok{};
}

// The master record read into the base. A base always has one: one that lost it gets a
// blank one, as a new base has, rather than failing at every start. A record naming no
// valid board is cleared of the board's fields.
Status ReadMasterRecord(MessageBase& base) {
  platform::TableCursor& master = *base.masterRec;
  TALVO_TRY(master.MoveFirst());
  if (master.Eof()) {
    TALVO_TRY(master.Insert(MasterRecord{}.ToRecord()));
    TALVO_TRY(master.MoveFirst());
  }
  const platform::Record record = TALVO_TRY(master.Retrieve());
  base.master = TALVO_TRY(MasterRecord::FromRecord(record));
  base.names = NamesFromUserName(base.master.USERNAME);
  if (IsValidBoardName(base.master.BBSNAME)) return Ok{};
  base.master.BBSNAME.clear();
  base.master.USERNAME.clear();
  base.master.NOCONFS = 0;
  // The reply counter goes back only as far as the replies still in the base: a number
  // given out again would give two replies one key.
  base.master.CURRENTREPLY = TALVO_TRY(ReplyCounterFloor(*base.tables));
  TALVO_TRY(master.Update(base.master.ToRecord()));
  return base.tables->Checkpoint();
}

// False when the configuration names another board than the base holds: the user is told
// and the base is not used. A configuration naming none takes the base's board.
bool SameBoard(BaseContext& ctx) {
  config::Settings& settings = ctx.settings;
  const std::string& bbsname = ctx.base.master.BBSNAME;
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
    return false;
  }
  if (!boardSet && baseBoardSet) config::AdoptBoardName(settings, bbsname);
  return true;
}

// True when the text store is shorter than the tables last recorded it: it has lost texts.
// The base stays open for what can still be read, but the opening counts as failed: no
// packet is imported at the start, a batch run says so in its exit code, and the import
// refuses to write into the store on its own as well.
Result<bool> TextStoreShortened(BaseContext& ctx, const BaseFiles& files) {
  std::error_code sizeError;
  const std::string storePath = OnDisk(files.textStore);
  const auto storeSize = fs::file_size(storePath, sizeError);
  if (sizeError) return false;
  Status s =
      CheckTextStoreLength(*ctx.base.tables, static_cast<std::int64_t>(storeSize), storePath);
  if (s) return false;
  if (s.error().kind != ErrorKind::Refused) return s.error();
  core::ShowReport(ctx.ui, ctx.files, core::BoxStyle::Notice, s.error().message);
  return true;
}

// One attempt at opening the base: the text store (a new base when it is missing), the
// tables, the master record, the board check and the text store's length.
Opening OpenOnce(BaseContext& ctx) {
  ctx.base.Close();
  const BaseFiles files = FilesOf(ctx.settings);
  // Tables an import was building beside the base when the program ended: the base never
  // took them, and the import builds them afresh when the packet is imported again.
  if (const auto built = platform::FindFileNoCase(files.builtTables)) {
    platform::RemoveTablesFile(*built);
  }
  if (Status s = CreateWhereTextsAreMissing(ctx, files); !s) return Failed(ctx, s.error());
  if (Status s = OpenTables(ctx.base, files); !s) return Failed(ctx, s.error());
  if (Status s = ReadMasterRecord(ctx.base); !s) return Failed(ctx, s.error());
  if (!SameBoard(ctx)) {
    ctx.base.Close();
    ctx.ui.dialog.AbortFlag = -1;
    return Opening::Abandoned;
  }
  const auto shortened = TextStoreShortened(ctx, files);
  if (!shortened) return Failed(ctx, shortened.error());
  (void)ctx.base.masterRec->Close();
  ctx.base.masterRec.reset();
  return *shortened ? Opening::OpenedDamaged : Opening::Opened;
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
