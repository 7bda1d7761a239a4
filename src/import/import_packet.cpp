// Merging messages into the message base: the packet importer and the staged-conference
// copy, with the text storing, conference counting and checkpointing they share (the reply
// loader of the upload packet uses the same pieces).
#include "import/import_packet.h"

#include <algorithm>
#include <array>
#include <cstdio>
#include <filesystem>
#include <limits>
#include <memory>
#include <optional>
#include <utility>
#include <vector>

#include "base/base_state.h"
#include "base/open_base.h"
#include "base/schema.h"
#include "base/side_files.h"
#include "base/whole_fields.h"
#include "core/error_report.h"
#include "core/strings_file.h"
#include "core/text.h"
#include "core/text_services.h"
#include "core/toolkit.h"
#include "core/wall_clock.h"
#include "import/board_headers.h"
#include "import/extended_headers.h"
#include "import/import_pipeline.h"
#include "import/polls.h"
#include "platform/dosfiles.h"
#include "platform/memory.h"
#include "platform/screen.h"
#include "platform/table_store.h"

namespace talvo::import {
namespace {

using base::AltHdrRecord;
using base::BaseContext;
using base::ConfHdrRecord;
using base::MainHdrRecord;
using base::MasterRecord;
using base::TextPlace;
using platform::TableCursor;
using platform::Value;

// The note that follows "Sorting Free List " is cleared with this many blanks.
constexpr int kSortLineRow = 21;
constexpr int kSortLineColumn = 30;
constexpr int kSortLineWidth = 27;
// The progress line is brought to the terminal after this many messages: drawing every
// one would cost more than the import.
constexpr std::int64_t kRefreshEvery = 128;
// The batch run shows the statistics this long (tenths of a second).
constexpr int kBatchPauseTenths = 19;
// A byte no rewrite touches and no compressed form ends on: it keeps the blanks at the end
// of a middle piece of a long text from being cut as trailing blanks.
constexpr char kPieceGuard = '\x01';
// The fewest bytes a message of a message file takes: its header block and one of text.
constexpr std::int64_t kSmallestMessageBytes = 2 * kQwkBlockSize;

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

template <class T>
Result<T> Current(TableCursor& cursor) {
  auto record = TALVO_TRY(cursor.Retrieve());
  return T::FromRecord(record);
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

// The progress line: what happened to the message, its number and its conference.
class ProgressLine {
 public:
  explicit ProgressLine(BaseContext& ctx)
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

// The messages the base holds by its conferences' counts (deleted ones included), read
// from ConfHdr in ConfIndex order.
Result<std::int64_t> MessagesInBase(TableCursor& conf) {
  std::int64_t messages = 0;
  TALVO_TRY(conf.MoveFirst());
  while (!conf.Eof()) {
    auto record = TALVO_TRY(Current<ConfHdrRecord>(conf));
    messages += std::int64_t{record.TOTALMSGS} + record.DELETED;
    TALVO_TRY(conf.MoveNext());
  }
  return messages;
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

// ---------------------------------------------------------------------------------------
// ImportPacket

// A message new to the base, as the reading thread hands it to the one that stores its
// text and writes its rows into the tables being built beside the base.
struct MessageRows {
  ScannedMessage message;
  MainHdrRecord record;  // without its text's place
  std::optional<base::WholeFields> whole;
  bool personal = false;
};
// Rows handed over at once: enough that the threads seldom wait on each other, few enough
// that the two batches held stay well under a megabyte.
constexpr std::size_t kRowsPerHandOff = 256;
// Texts gathered before they are written to the text store, while building beside the base.
constexpr std::size_t kGatheredTextBytes = std::size_t{1} << 20;

class PacketImport {
 public:
  PacketImport(BaseContext& ctx, const ImportOptions& options)
      : ctx_(ctx), options_(options), pacing_(options) {}

  Result<ImportStats> Run(const std::string& messagesPath);

 private:
  // The phases of Run; a failure comes back reported (or refused) already.
  Status TakeControlFile();
  Status OpenInputs(const std::string& messagesPath, platform::TablesFile& tables);
  Status OpenTables();
  Status ReadMessages();
  Status TakePolls();
  Status Finish();

  // The road of a packet larger than the base: the tables copied beside the base and
  // opened in its place, and at the end put in the place of the base's own.
  Status StartBuilding();
  Status StartRowWriter();
  Status PutBuiltInPlace();
  // After a failure on that road: the copy removed, the base's own tables to be opened.
  void DropBuilt();

  // The tally of the conference whose messages are being read.
  struct Tally {
    bool active = false;
    int conference = 0;
    std::int64_t written = 0;
  };

  Status FlushTally();
  Status StartTally(int conference);
  Status Checkpoint();
  Result<bool> ImportMessage(const ScannedMessage& message);
  // A message new to the base: its text stored, then its records (MainHdr, its whole
  // fields, and the personal-mail pointer).
  Status WriteRows(MessageRows& rows);
  // Until it returns, the tables are this thread's again (see HandOff).
  Status WaitForRows();

  // How a failure is shown: the base's in the error report with its number (a damaged
  // base goes to its repair), any other in a box with its message.
  enum class Report { BaseError, Box };
  Error Abandon(const Error& error, Report report);

  BaseContext& ctx_;
  const ImportOptions& options_;
  CheckpointPacing pacing_;
  ImportStats stats_;
  Tally tally_;
  std::int64_t personalPending_ = 0;
  bool checkpointDue_ = false;  // the last record written filled the stretch
  bool kludgesSeen_ = false;    // a text gave fields in kludge lines at its top
  std::int32_t lastDateTime_ = 0;
  bool abandoning_ = false;
  bool indexesDropped_ = false;  // MainHdr's droppable indexes are to be built at the end
  bool building_ = false;        // the messages go into tables beside the base
  std::string basePath_;         // the base's tables file, while building_
  std::string builtPath_;        // the file built beside it
  // While building_: the keys of the messages stored, and the thread writing their rows.
  MessageKeys keys_;
  std::unique_ptr<HandOff<MessageRows>> rows_;
  // The texts as that thread reads them: in the order of the file, a window at a time.
  std::unique_ptr<ReadAheadSource> texts_;
  std::size_t chunk_ = kMaxChunkSize;
  std::string username_;
  base::ExclusionList exclusions_;
  base::AliasList aliases_;
  OpenedStore store_;
  std::unique_ptr<FileSource> file_;
  // The tops of the texts, read again for their kludge lines in the order of the file.
  std::unique_ptr<ReadAheadSource> textTops_;
  PacketHeaders headers_;
  std::optional<base::WholeFieldsTable> whole_;
  std::string workDir_;
  VoteBlocks voteBlocks_;
  // The texts of polls written again, free once their records point at the new ones.
  std::vector<base::FreeExtent> pollTextsFreed_;
  TableCursor* conf_ = nullptr;
  std::optional<ProgressLine> progress_;
};

Error PacketImport::Abandon(const Error& error, Report report) {
  // Closing the tables commits what they hold, so the records stored so far go in with
  // their texts synced and their counts, as at any checkpoint. When that fails as well
  // there is nothing more to save.
  if (building_) {
    // Nothing of the packet reached the base; the tables being built go.
    rows_.reset();
    texts_.reset();
    whole_.reset();
    DropBuilt();
  } else if (conf_ != nullptr && ctx_.base.mainHdr && !abandoning_) {
    abandoning_ = true;
    // The base goes on being used after a failed import; should the indexes not be
    // built here, the next opening builds them.
    if (indexesDropped_) (void)base::RestoreMainHdrIndexes(*ctx_.base.tables);
    (void)Checkpoint();
  }
  whole_.reset();
  CloseImportFiles(ctx_);
  textTops_.reset();
  file_.reset();
  if (report == Report::BaseError) {
    base::ReportBaseError(ctx_, error);
  } else {
    ReportFailure(ctx_, error);
  }
  return error;
}

Status PacketImport::WaitForRows() {
  return rows_ ? rows_->Drain() : Status(Ok{});
}

Status PacketImport::FlushTally() {
  if (!tally_.active) return Ok{};
  TALVO_TRY(WaitForRows());
  if (Status s = CountArrivals(*conf_, tally_.conference, tally_.written); !s) return s;
  tally_.written = 0;
  return Ok{};
}

Status PacketImport::StartTally(int conference) {
  if (Status s = FlushTally(); !s) return s;
  TALVO_TRY(WaitForRows());
  tally_ = Tally{true, conference, 0};
  auto found = TALVO_TRY(SeekConference(*conf_, conference));
  if (found.has_value()) return Ok{};
  // A conference the control file did not list: it is created as a board conference in
  // use, to be named by the next control file or by the user.
  ConfHdrRecord record;
  record.RECTYPE = base::kBoardConference + base::kUsedOffset;
  record.CONFNO = static_cast<std::int16_t>(conference);
  record.DAYSTOEXPIRY = ctx_.settings.DefaultExpiryDays;
  if (Status s = conf_->Insert(record.ToRecord()); !s) return s;
  ++stats_.conferencesCreated;
  return Ok{};
}

// The counts written so far go into ConfHdr with the records, so a checkpoint always holds
// records and counts that agree, and a re-run after a crash counts only what it adds.
Status PacketImport::Checkpoint() {
  TALVO_TRY(WaitForRows());
  if (Status s = FlushTally(); !s) return s;
  if (Status s = CountPersonalMail(*conf_, personalPending_); !s) return s;
  personalPending_ = 0;
  // The tables being built beside the base are made durable once, when they take its
  // place; until then a checkpoint only commits them.
  if (Status s = building_ ? ctx_.base.tables->Checkpoint() : CommitWork(ctx_, store_, options_);
      !s) {
    return s;
  }
  pacing_.Checkpointed();
  checkpointDue_ = false;
  if (options_.afterCheckpoint) options_.afterCheckpoint(stats_);
  return Ok{};
}

// True when a record was written. Errors are the table store's or the text store's.
Result<bool> PacketImport::ImportMessage(const ScannedMessage& message) {
  const MessageHeader& header = message.header;
  MainHdrRecord record;
  record.RECTYPE = base::kImportedMessage;
  record.STATUS = base::message_status::kNew;
  record.EXPDATE = base::kExpImported;
  record.CNUM = static_cast<std::int16_t>(base::StoredConference(HeaderConference(header)));
  record.MNUM = header.number;
  // The last date seen stands in for a header without a valid one.
  if (const auto when = HeaderDateTime(header)) lastDateTime_ = *when;

  bool stored = false;
  if (building_) {
    // The keys in memory answer for the tables another thread is writing.
    stored = keys_.Contains(record.CNUM, record.MNUM);
  } else {
    TableCursor& main = *ctx_.base.mainHdr;
    TALVO_TRY(main.SeekEq({Value(std::int32_t{record.CNUM}), Value(record.MNUM)}));
    stored = !main.Eof();
  }
  if (stored) {
    ++stats_.duplicates;
    progress_->Show(false, record.MNUM, record.CNUM);
    return false;
  }
  record.MTO = header.to;
  record.MFROM = header.from;
  record.MSUBJ = header.subject;
  record.DATETIME = lastDateTime_;
  record.STATUS2 = header.status;
  progress_->Show(true, record.MNUM, record.CNUM);

  MessageRows rows;
  rows.message = message;
  rows.whole = TALVO_TRY(FieldsOfMessage(*textTops_, message, headers_.headers));
  // Without a HEADERS.DAT only the kludge lines give a message more than its header.
  if (rows.whole && headers_.headers.empty() && rows.whole->HasMoreThanReference()) {
    kludgesSeen_ = true;
  }
  rows.personal = IsPersonalMail(header.to, username_, aliases_);
  if (rows.personal) {
    ++stats_.personal;
    ++personalPending_;
  }
  if (building_) keys_.Add(record.CNUM, record.MNUM);
  rows.record = std::move(record);
  // Handed on, the text's stored length is not known yet; the packet's stands for it.
  std::int64_t textBytes = message.textLength;
  if (rows_) {
    TALVO_TRY(rows_->Add(std::move(rows)));
  } else {
    TALVO_TRY(WriteRows(rows));
    textBytes = rows.record.MLEN;
  }
  ++tally_.written;
  ++stats_.written;
  stats_.textBytesRead += message.textLength;
  checkpointDue_ = pacing_.Written(textBytes);
  return true;
}

Status PacketImport::WriteRows(MessageRows& rows) {
  MainHdrRecord& record = rows.record;
  const base::TextPlace place = TALVO_TRY(StorePacketText(
      texts_ ? static_cast<const ByteSource&>(*texts_) : *file_, rows.message, *ctx_.base.textStore,
      store_.freeList.loaded() ? &store_.freeList : nullptr, chunk_));
  record.MPTR = place.mptr;
  record.MLEN = place.mlen;
  TALVO_TRY(ctx_.base.mainHdr->Insert(record.ToRecord()));
  if (rows.whole) {
    TALVO_TRY(whole_->Write(record.CNUM, record.MNUM, *rows.whole));
  }
  if (rows.personal) {
    AltHdrRecord pointer;
    pointer.CONFNO = base::kPersonalMailConference;
    pointer.CNUM = record.CNUM;
    pointer.MNUM = record.MNUM;
    pointer.STATUS = record.STATUS;
    TALVO_TRY(ctx_.base.altHdr->Insert(pointer.ToRecord()));
  }
  return Ok{};
}

Result<ImportStats> PacketImport::Run(const std::string& messagesPath) {
  core::Ui& ui = ctx_.ui;
  const core::StringsFile& strings = ctx_.files.strings();
  const std::int64_t start = core::SecondsSinceMidnight(ctx_.clock);
  chunk_ = ChunkSize();
  ShowBox(ui, strings.GetString(kImportingPacketEntry) + "PLEASE Wait " + ctx_.base.names.first +
                  "..." + "~ ");
  TALVO_TRY(TakeControlFile());
  auto tables = BaseTables(ctx_);
  if (!tables) return Abandon(tables.error(), Report::BaseError);
  TALVO_TRY(OpenInputs(messagesPath, **tables));
  TALVO_TRY(OpenTables());
  ShowBox(ui, strings.GetString(kImportingMessagesEntry));
  progress_.emplace(ctx_);
  TALVO_TRY(ReadMessages());
  TALVO_TRY(TakePolls());
  TALVO_TRY(Finish());
  whole_.reset();
  CloseImportFiles(ctx_);
  textTops_.reset();
  file_.reset();
  ui.console.Refresh();

  std::int64_t elapsed = core::SecondsSinceMidnight(ctx_.clock) - start;
  if (elapsed < 0) elapsed += 24 * 60 * 60;
  stats_.elapsedSeconds = elapsed;
  return stats_;
}

// The control-file step works on the conference table alone: the base's other files
// are closed first.
Status PacketImport::TakeControlFile() {
  core::Ui& ui = ctx_.ui;
  CloseImportFiles(ctx_);
  ctx_.base.replyStore.reset();
  if (ctx_.base.masterRec) (void)ctx_.base.masterRec->Close();
  ctx_.base.masterRec.reset();
  if (options_.readControlFile) {
    options_.readControlFile(ctx_);
    if (ui.dialog.AbortFlag != 0) {
      CloseImportFiles(ctx_);
      return Error::Refused("The packet was not imported: its control file was refused");
    }
  }
  return Ok{};
}

// The master record, the exclusion and alias lists and the message file; too little
// room for what the packet brings is asked about.
Status PacketImport::OpenInputs(const std::string& messagesPath, platform::TablesFile& tables) {
  core::Ui& ui = ctx_.ui;
  const core::StringsFile& strings = ctx_.files.strings();
  {
    auto master = tables.OpenTable(base::kMasterRec);
    if (!master) return Abandon(master.error(), Report::BaseError);
    auto record = ReadMaster(*master);
    if (!record) return Abandon(record.error(), Report::BaseError);
    ctx_.base.master = *record;
    username_ = record->USERNAME;
  }

  const base::BaseFiles files = base::FilesOf(ctx_.settings);
  auto exclusions = base::LoadExclusionList(OnDisk(files.exclusionList));
  if (!exclusions) return Abandon(exclusions.error(), Report::Box);
  exclusions_ = std::move(*exclusions);
  auto aliases = base::LoadAliasList(OnDisk(files.aliasList));
  if (!aliases) return Abandon(aliases.error(), Report::Box);
  aliases_ = std::move(*aliases);

  auto file = FileSource::Open(OnDisk(messagesPath));
  if (!file) return Abandon(file.error(), Report::Box);
  file_ = std::move(*file);
  textTops_ = std::make_unique<ReadAheadSource>(*file_);
  stats_.fileSize = file_->Size();
  headers_ = LoadPacketHeaders(DirectoryOf(messagesPath), stats_.fileSize);

  // Room for the texts and what the tables grow by; asked about, not refused, because
  // the figure is only an estimate.
  const std::string workDir = DirectoryOf(messagesPath);
  workDir_ = workDir;
  const std::uint64_t freeBytes =
      options_.freeSpace ? options_.freeSpace(workDir) : core::FreeDiskSpace(workDir);
  const auto size = static_cast<std::uint64_t>(stats_.fileSize);
  if (freeBytes < size + size / 3) {
    ShowBox(ui, "Only" + core::PrintedNumber(static_cast<std::int64_t>(freeBytes)) + " " +
                    strings.GetString(kBytesFreeInEntry) + " " + workDir +
                    strings.GetString(kContinueEntry));
    const std::string key = core::UpperKey(core::WaitKey(ui));
    if (key.size() == 1) ui.screen().Print(key);
    ui.console.Refresh();
    if (key != "Y") {
      textTops_.reset();
      file_.reset();
      return Error::Refused("The packet was not imported: too little disk space");
    }
  }
  return Ok{};
}

// The tables the messages go into, and the text store.
Status PacketImport::OpenTables() {
  auto conf = ConferenceTable(ctx_);
  if (!conf) return Abandon(conf.error(), Report::BaseError);
  conf_ = *conf;
  // A packet that may hold more messages than the base (counted by its size over the
  // smallest message) is built beside the base (see ImportPacket), and stored faster
  // without MainHdr's indexes but the one the check for duplicates follows: they are
  // built again from all the records at the end, which costs less than keeping each of
  // them up message by message. Stored into the base itself, they are dropped and built
  // inside the import's transactions, so a crash in between leaves a base without them,
  // which its next opening mends.
  auto inBase = MessagesInBase(*conf_);
  if (!inBase) return Abandon(inBase.error(), Report::BaseError);
  const bool large = stats_.fileSize / kSmallestMessageBytes > *inBase;
  if (large && options_.buildBeside) {
    if (Status s = StartBuilding(); !s) return Abandon(s.error(), Report::BaseError);
  }
  platform::TablesFile& tables = *ctx_.base.tables;
  auto main = tables.OpenTable(base::kMainHdr);
  if (!main) return Abandon(main.error(), Report::BaseError);
  ctx_.base.mainHdr = std::move(*main);
  if (Status s = ctx_.base.mainHdr->SetIndex(base::kMessIndex); !s) {
    return Abandon(s.error(), Report::BaseError);
  }
  auto alt = tables.OpenTable(base::kAltHdr);
  if (!alt) return Abandon(alt.error(), Report::BaseError);
  ctx_.base.altHdr = std::move(*alt);
  // A message is stored only when the base lacks it, and its whole fields with it.
  whole_.emplace(tables, base::kWholeHdr, base::WholeFieldsTable::WriteMode::Append);
  if (large) {
    if (Status s = tables.DropIndexes(base::kMainHdr, base::DroppableMainHdrIndexes()); !s) {
      return Abandon(s.error(), Report::BaseError);
    }
    indexesDropped_ = true;
  }
  if (const auto failed = OpenStoreForImport(ctx_, store_)) {
    // A shortened store is refused in a box with what happened to it; any other failure
    // of the store is the base's.
    const bool refused = failed->kind == ErrorKind::Refused;
    return Abandon(*failed, refused ? Report::Box : Report::BaseError);
  }
  if (building_) {
    if (Status s = StartRowWriter(); !s) return Abandon(s.error(), Report::BaseError);
  }
  return Ok{};
}

// The keys of the messages the base holds, for the check for duplicates, and the thread
// that writes the rows of the new ones while the next are read.
Status PacketImport::StartRowWriter() {
  auto scan =
      TALVO_TRY(ctx_.base.tables->Scan(base::kMainHdr, base::kMessIndex, {}, {"CNUM", "MNUM"}));
  while (TALVO_TRY(scan.Next())) keys_.Add(scan.Int(0), scan.Int(1));
  // The store is synced once, when the built tables take the base's place.
  ctx_.base.textStore->GatherAppends(kGatheredTextBytes);
  texts_ = std::make_unique<ReadAheadSource>(*file_);
  rows_ = std::make_unique<HandOff<MessageRows>>(
      [this](MessageRows& rows) { return WriteRows(rows); }, kRowsPerHandOff);
  return Ok{};
}

// The base's tables copied beside it, as they stand after the control file, and opened in
// their place without a log; the base's own file is closed until the copy replaces it.
Status PacketImport::StartBuilding() {
  const base::BaseFiles files = base::FilesOf(ctx_.settings);
  basePath_ = ctx_.base.tables->path();
  builtPath_ = platform::CreationPath(files.builtTables);
  TALVO_TRY(ctx_.base.tables->CopyTo(builtPath_));
  conf_ = nullptr;
  ctx_.base.Close();
  building_ = true;
  auto built = TALVO_TRY(base::OpenBaseTables(builtPath_, platform::OpenCheck::None));
  TALVO_TRY(built.SetDurability(platform::Durability::Building));
  ctx_.base.tables = std::move(built);
  auto conf = TALVO_TRY(ConferenceTable(ctx_));
  conf_ = conf;
  return Ok{};
}

// The built tables take the base's place, in the order of a checkpoint: the texts on disk
// first, then the free list without the extents they took, then the tables with the
// length of the store they point into, synced once and renamed over the base's file.
Status PacketImport::PutBuiltInPlace() {
  const auto reached = [this](CommitPoint point) {
    if (options_.atCommitPoint) options_.atCommitPoint(point);
  };
  TALVO_TRY(ctx_.base.textStore->Sync());
  auto size = TALVO_TRY(ctx_.base.textStore->Size());
  reached(CommitPoint::TextsSynced);
  if (store_.freeList.loaded() && store_.freeList.changed()) {
    TALVO_TRY(base::RewriteFreeList(store_.freeListPath, store_.freeList));
  }
  reached(CommitPoint::FreeListRewritten);
  TALVO_TRY(base::RecordTextStoreLength(*ctx_.base.tables, size));
  TALVO_TRY(ctx_.base.tables->Checkpoint());
  reached(CommitPoint::BeforeTablesCommit);
  whole_.reset();
  CloseImportFiles(ctx_);
  conf_ = nullptr;
  Status closed = ctx_.base.tables->Close();
  ctx_.base.Close();
  TALVO_TRY(closed);
  TALVO_TRY(platform::PutInPlace(builtPath_, basePath_));
  building_ = false;
  reached(CommitPoint::TablesCommitted);
  auto conf = TALVO_TRY(ConferenceTable(ctx_));
  conf_ = conf;
  return Ok{};
}

void PacketImport::DropBuilt() {
  conf_ = nullptr;
  CloseImportFiles(ctx_);
  ctx_.base.Close();
  platform::RemoveTablesFile(builtPath_);
  building_ = false;
  // The base's own tables, as they were, open again for whatever follows; should that
  // fail, the next operation on the base meets it and reports it.
  (void)ConferenceTable(ctx_);
}

// Every message of the file, conference by conference, with a checkpoint whenever enough
// was written.
Status PacketImport::ReadMessages() {
  MessageScan scan(*file_);
  while (auto message = scan.Next()) {
    // Every header block met has the right to its section, whatever becomes of it.
    headers_.headers.Meet(message->headerOffset);
    if (IsVote(message->header)) {
      // A vote is no message; VOTING.DAT names its block to say what it is.
      voteBlocks_.Add(*message);
      continue;
    }
    if (message->textLength <= 0) continue;
    ++stats_.read;
    // The exclusion list names the board's numbers.
    const int boardNumber = HeaderConference(message->header);
    const int conference = base::StoredConference(boardNumber);
    if (exclusions_.Contains(boardNumber)) {
      ++stats_.excluded;
      if (options_.afterMessage) options_.afterMessage(stats_);
      continue;
    }
    if (!tally_.active || tally_.conference != conference) {
      if (Status s = StartTally(conference); !s) return Abandon(s.error(), Report::BaseError);
    }
    auto written = ImportMessage(*message);
    if (!written) return Abandon(written.error(), Report::BaseError);
    if (*written && checkpointDue_) {
      if (Status s = Checkpoint(); !s) return Abandon(s.error(), Report::BaseError);
    }
    if (options_.afterMessage) options_.afterMessage(stats_);
  }
  if (rows_) {
    // The tables are this thread's again from here on.
    Status written = rows_->Finish();
    rows_.reset();
    texts_.reset();
    if (!written) return Abandon(written.error(), Report::BaseError);
  }
  if (const std::string problems = headers_.headers.Problems(); !problems.empty()) {
    ctx_.files.batchLog().WriteLine(problems);
  }
  stats_.scanStop = scan.Stop();
  stats_.stopOffset = scan.StopOffset();
  if (scan.Stop() == ScanStop::ReadFailed) stats_.readError = scan.ReadError().message;
  return Ok{};
}

// The packet's polls and votes, after its messages. A new poll is shown as a message of
// its conference, and counts as a record read and written like the packet's messages (its
// status V block is the packet's message; votes count nowhere). A poll kept before gets its
// text again when votes came for it, and its old text's space is listed as free once the
// new one is committed (Finish). The tallies are read before any text is stored, because
// their cursors commit as they close and a record must not be committed before its text
// reaches the disk.
Status PacketImport::TakePolls() {
  platform::TablesFile& tables = *ctx_.base.tables;
  const auto file = LoadVotingFile(workDir_);
  if (!file) return Ok{};
  if (const std::string note = VotingProblemNote(*file); !note.empty()) {
    ctx_.files.batchLog().WriteLine(note);
  }
  if (file->polls.empty() && file->votes.empty()) return Ok{};
  if (Status s = Checkpoint(); !s) return Abandon(s.error(), Report::BaseError);
  const auto shownIn = [this](int conference) {
    // The exclusion list names the board's numbers.
    return base::IsBoardConference(conference) &&
           !exclusions_.Contains(base::BoardNumber(conference));
  };
  auto intake = TakeVoting(tables, kBasePollTables, *file, voteBlocks_, shownIn);
  if (!intake) return Abandon(intake.error(), Report::BaseError);

  struct Shown {
    MainHdrRecord record;
    std::string text;
    bool added = false;
    base::WholeFields fields;  // of a poll added
  };
  std::vector<Shown> shown;
  const auto textOf = [&](const base::PollRecord& poll) -> Result<std::string> {
    auto tally = TALVO_TRY(TallyPoll(tables, kBasePollTables, poll, &tables));
    return PollMessageText(poll, tally);
  };
  for (const VotingIntake::NewPoll& poll : intake->newPolls) {
    auto text = textOf(poll.poll);
    if (!text) return Abandon(text.error(), Report::BaseError);
    if (poll.datetime != 0) lastDateTime_ = poll.datetime;
    shown.push_back(
        {PollMessage(poll.poll, lastDateTime_), std::move(*text), true, PollFields(poll.poll)});
  }
  for (const base::PollRecord& poll : intake->changedPolls) {
    auto text = textOf(poll);
    if (!text) return Abandon(text.error(), Report::BaseError);
    shown.push_back({PollMessage(poll, 0), std::move(*text), false, {}});
  }

  TableCursor& main = *ctx_.base.mainHdr;
  for (Shown& poll : shown) {
    MainHdrRecord& record = poll.record;
    const auto write = [&]() -> Status {
      TALVO_TRY(main.SeekEq({Value(std::int32_t{record.CNUM}), Value(record.MNUM)}));
      if (poll.added != main.Eof()) return Ok{};  // a message has the number, or none has
      if (!poll.added) {
        auto kept = TALVO_TRY(Current<MainHdrRecord>(main));
        if (kept.RECTYPE != base::kPollMessage) return Ok{};
        record = kept;
      }
      const base::FreeExtent old{record.MPTR, record.MLEN};
      auto place = ctx_.base.textStore->Store(
          poll.text, store_.freeList.loaded() ? &store_.freeList : nullptr);
      if (!place) return place.error();
      record.MPTR = place->mptr;
      record.MLEN = place->mlen;
      if (!poll.added) {
        TALVO_TRY(main.Update(record.ToRecord()));
        if (old.length > 0) pollTextsFreed_.push_back(old);
        return Ok{};
      }
      if (!tally_.active || tally_.conference != record.CNUM) TALVO_TRY(StartTally(record.CNUM));
      TALVO_TRY(main.Insert(record.ToRecord()));
      TALVO_TRY(whole_->Write(record.CNUM, record.MNUM, poll.fields));
      ++tally_.written;
      ++stats_.read;
      ++stats_.written;
      return Ok{};
    };
    if (Status s = write(); !s) return Abandon(s.error(), Report::BaseError);
  }
  return Ok{};
}

// The dropped indexes built again, the last checkpoint, the new conferences counted, and
// tables built beside the base put in its place.
Status PacketImport::Finish() {
  platform::TablesFile& tables = *ctx_.base.tables;
  if (indexesDropped_) {
    if (Status s = base::RestoreMainHdrIndexes(tables); !s) {
      return Abandon(s.error(), Report::BaseError);
    }
    indexesDropped_ = false;
  }
  if (Status s = Checkpoint(); !s) return Abandon(s.error(), Report::BaseError);
  // How the board sends its long fields, for the upload packet to answer alike; written
  // when nothing else is pending.
  auto kept = KeptBoardHeaders(tables);
  if (!kept) return Abandon(kept.error(), Report::BaseError);
  if (Status s = KeepBoardHeaders(tables, HeadersOfPacket(workDir_, kludgesSeen_, *kept)); !s) {
    return Abandon(s.error(), Report::BaseError);
  }
  if (Status s = tables.Checkpoint(); !s) return Abandon(s.error(), Report::BaseError);
  if (stats_.conferencesCreated > 0) {
    // NOCONFS counts the ConfHdr records.
    auto master = tables.OpenTable(base::kMasterRec);
    if (!master) return Abandon(master.error(), Report::BaseError);
    auto record = ReadMaster(*master);
    if (!record) return Abandon(record.error(), Report::BaseError);
    record->NOCONFS = Clamp32(std::int64_t{record->NOCONFS} + stats_.conferencesCreated);
    if (Status s = master->Update(record->ToRecord()); !s) {
      return Abandon(s.error(), Report::BaseError);
    }
    ctx_.base.master = *record;
    if (Status s = tables.Checkpoint(); !s) return Abandon(s.error(), Report::BaseError);
  }
  if (building_) {
    if (Status s = PutBuiltInPlace(); !s) return Abandon(s.error(), Report::BaseError);
  }
  // The polls' old texts: no committed record points at them any more. Listed any earlier,
  // a crash could leave a record whose text the next import overwrites; not listed at all
  // (this failing, or a crash just now), their space is only lost, never misused.
  if (!pollTextsFreed_.empty()) {
    if (Status s = base::AppendFreeExtents(store_.freeListPath, pollTextsFreed_); !s) {
      ctx_.files.batchLog().WriteLine(
          "The space of " + std::to_string(pollTextsFreed_.size()) +
          " poll texts written again could not be listed as free: " + s.error().message);
    }
    pollTextsFreed_.clear();
  }
  return Ok{};
}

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

Result<ImportStats> ImportPacket(BaseContext& ctx, const std::string& messagesPath,
                                 const ImportOptions& options) {
  ctx.ui.dialog.AbortFlag = 0;
  PacketImport import(ctx, options);
  Result<ImportStats> stats = import.Run(messagesPath);
  if (!stats) ctx.ui.dialog.AbortFlag = -1;
  return stats;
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

// ---------------------------------------------------------------------------------------
// ImportStagedConference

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
