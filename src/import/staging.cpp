// Building and loading the staging base. The build walks MESSAGES.DAT once, a header at
// a time, and indexes each message where its text already is; only personal copies (option
// bit 5) touch the message base. The load reads the index back when the packet was
// indexed before.
#include "import/staging.h"

#include <algorithm>
#include <cerrno>
#include <condition_variable>
#include <deque>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <system_error>
#include <thread>
#include <unordered_map>
#include <utility>
#include <vector>

#include "base/base_state.h"
#include "base/open_base.h"
#include "base/repair.h"
#include "base/side_files.h"
#include "base/text_store.h"
#include "base/whole_fields.h"
#include "config/settings.h"
#include "core/error_report.h"
#include "core/text.h"
#include "core/text_services.h"
#include "core/toolkit.h"
#include "import/board_headers.h"
#include "import/conferences.h"
#include "import/extended_headers.h"
#include "import/import_packet.h"
#include "import/polls.h"
#include "import/qwk_format.h"
#include "import/staging_queue.h"
#include "platform/dosfiles.h"
#include "platform/screen.h"
#include "platform/table_store.h"

namespace talvo::import {

namespace fs = std::filesystem;

namespace {

using base::AltHdrRecord;
using base::ConfHdrRecord;
using base::ConfListEntry;
using base::MainHdrRecord;
using platform::TableCursor;
using platform::TablesFile;
using staging_detail::MessageQueue;
using staging_detail::ReadMessage;

// Records staged between two checkpoints: the write-ahead log stays bounded whatever the
// size of the packet.
constexpr std::int64_t kStagedPerCheckpoint = 5000;
// Personal copies made between two commits of the base. Each commit of the base waits for
// the disk twice (its texts, then its tables), which a busy disk makes the dearest step
// of the build: the base is committed by what was written to it, not by what was staged.
constexpr std::int64_t kCopiesPerCheckpoint = 5000;

// The RECTYPE a staging entry gets for a conference the base does not know: that of a
// conference import creates, in use.
constexpr std::int16_t kUnknownConferenceType = base::kBoardConference + base::kUsedOffset;

// Which file a failure came from: the base goes to its own repair, the staging base is
// only reported (it is rebuilt from the message file, never repaired in the middle of a
// build). The message file counts with the staging base.
enum class Store { Base, Staging };

// The one report of a failed build or load, made by BuildStagingBase and LoadStagingBase
// once their work is put down. The report sets AbortFlag.
Error Fail(base::BaseContext& ctx, const Error& error, Store store) {
  if (error.kind == ErrorKind::Refused) {
    // The base refused to be written (its text store lost texts): a box says why.
    core::ErrorTune(ctx.ui);
    core::ShowReport(ctx.ui, ctx.files, core::BoxStyle::Notice, error.message);
    ctx.ui.dialog.AbortFlag = -1;
  } else if (store == Store::Base) {
    base::ReportBaseError(ctx, error);
  } else {
    // The report's repair hook belongs to the message base; a damaged staging base must
    // not send the base to its repair.
    core::TableStoreHooks& hooks = ctx.files.hooks;
    auto repair = std::move(hooks.repairBase);
    hooks.repairBase = nullptr;
    core::ReportTableStoreError(ctx.ui, ctx.files, error);
    hooks.repairBase = std::move(repair);
  }
  return error;
}

// A failure the user was told about in another way (a declined prompt, the control file).
Error Stopped(base::BaseContext& ctx, std::string message) {
  ctx.ui.dialog.AbortFlag = -1;
  return Error::Refused(std::move(message));
}

void ShowWaitBox(base::BaseContext& ctx, int entry) {
  core::Ui& ui = ctx.ui;
  core::ShowMessage(
      ui, core::BoxStyle::Notice,
      ctx.files.strings().GetString(entry) + "PLEASE Wait " + ctx.base.names.first + "..." + "~ ");
  ui.console.Refresh();
}

// The number with the blank in front that numbers written as text carry for their sign.
void ShowProgress(base::BaseContext& ctx, int entry, int confno) {
  platform::Screen& screen = ctx.ui.screen();
  core::PrintClipped(screen, kStagingProgressRow, kStagingProgressColumn,
                     ctx.files.strings().GetString(entry) + " " + std::to_string(confno) + "... ");
}

// One run of messages of one conference in the order they were met.
struct ConferenceRun {
  int confno = 0;
  std::int32_t total = 0;
  std::int32_t fresh = 0;  // NEW
};

// The personal-mail run goes first, the others keep their order.
void PutPersonalFirst(std::vector<ConferenceRun>& runs, std::int32_t total, std::int32_t fresh) {
  if (total <= 0) return;
  runs.insert(runs.begin(), ConferenceRun{base::kPersonalMailConference, total, fresh});
}

// The staging conference list from the runs, named from the base's ConfHdr. With
// MarkUsed, known board conferences are marked used and selected in ConfHdr as import
// marks them. Every error is the base's.
enum class MarkUsed { No, Yes };

Result<std::vector<ConfListEntry>> ListFromRuns(base::BaseContext& ctx,
                                                std::vector<ConferenceRun> runs, MarkUsed mark) {
  // The runs follow the stored numbers; a board conference kept under a stored number
  // goes where the board's number puts it, after the program's own.
  std::stable_sort(runs.begin(), runs.end(), [](const ConferenceRun& a, const ConferenceRun& b) {
    const bool programA = base::IsProgramConference(a.confno);
    const bool programB = base::IsProgramConference(b.confno);
    // The program's own keep their order among themselves.
    if (programA || programB) return programA && !programB;
    return base::BoardNumber(a.confno) < base::BoardNumber(b.confno);
  });
  TableCursor& confHdr = *ctx.base.confHdr;
  TALVO_TRY(confHdr.SetIndex(base::kConfIndex));
  std::vector<ConfListEntry> list;
  int unknown = 0;
  for (const ConferenceRun& run : runs) {
    ConfListEntry entry;
    entry.CONFNO = static_cast<std::int16_t>(run.confno);
    entry.TOTALMSGS = run.total;
    entry.NEW = run.fresh;
    entry.STATUS = '*';
    TALVO_TRY(confHdr.SeekEq({run.confno}));
    if (confHdr.Eof()) {
      ++unknown;
      entry.RECTYPE = kUnknownConferenceType;
      entry.CONFNAME = "Unknown " + std::to_string(unknown);
    } else {
      auto stored = TALVO_TRY(confHdr.Retrieve());
      auto record = TALVO_TRY(ConfHdrRecord::FromRecord(stored));
      if (mark == MarkUsed::Yes && base::IsBoardConference(run.confno)) {
        if (record.RECTYPE < base::kUsedOffset) record.RECTYPE += base::kUsedOffset;
        record.STATUS = base::StatusAfterImport(record.STATUS);
        TALVO_TRY(confHdr.Update(record.ToRecord()));
      }
      entry.RECTYPE = record.RECTYPE;
      entry.CONFNAME = record.CONFNAME;
    }
    list.push_back(std::move(entry));
  }
  return list;
}

// The name a staging base is built under, beside the one it gets once it is whole.
std::string BuildingPath(const std::string& path) {
  return path + std::string(kStagingBuildingSuffix);
}

// Creates the staging base a build fills, under its building name. A build starts from an
// empty staging base: whatever file the work directory holds under the staging base's
// name (an earlier build's, or one a packet brought along) is removed, and so is what an
// unfinished build left. The file keeps no journal and never waits for the disk: until it
// is renamed into place it is only ever thrown away, so a build that stops half-way (the
// program killed, the system down) leaves nothing that a later "q" takes for an index of
// the packet: it finds no staging base and builds one afresh.
Result<TablesFile> CreateStagingAside(base::BaseContext& ctx) {
  const std::string path = StagingBasePath(ctx.settings);
  RemoveStagingBase(path);
  std::error_code ignored;
  if (!ctx.settings.WorkDir.empty()) fs::create_directories(ctx.settings.WorkDir, ignored);
  auto staging = TALVO_TRY(TablesFile::Create(BuildingPath(path), base::StagingSchema()));
  TALVO_TRY(staging.SetDurability(platform::Durability::Building));
  return staging;
}

// The disk-space question of a message file larger than the room left beside it.
bool RoomForMessages(base::BaseContext& ctx, std::int64_t messagesSize) {
  const std::string& work = ctx.settings.WorkDir;
  const std::uint64_t free = core::FreeDiskSpace(work.empty() ? "." : work);
  if (messagesSize <= 0 || static_cast<std::uint64_t>(messagesSize) <= free) return true;
  core::Ui& ui = ctx.ui;
  const core::StringsFile& strings = ctx.files.strings();
  return core::Ask(ui, core::BoxStyle::Question,
                   "Only " + std::to_string(free) + " " + strings.GetString(kBytesFreeInEntry) +
                       " " + work + strings.GetString(kContinueEntry)) == "Y";
}

// The (conference, number) pairs staged so far, to find one met twice without a look-up in
// the staging base, which keeps no index of them while it is built. Numbers mostly rise
// within a conference: those are kept in order in one list per conference (4 bytes a
// message), the few others in a set.
class StagedNumbers {
 public:
  // False when the pair was staged before.
  bool Add(int conference, std::int32_t number) {
    std::vector<std::int32_t>& rising = rising_[conference];
    // Every number in others_ is below the last of its conference's list when it is put
    // there, and that last number only grows: a higher number is in neither.
    if (rising.empty() || number > rising.back()) {
      rising.push_back(number);
      return true;
    }
    if (std::binary_search(rising.begin(), rising.end(), number)) return false;
    return others_.insert({conference, number}).second;
  }

 private:
  std::unordered_map<int, std::vector<std::int32_t>> rising_;
  std::set<std::pair<int, std::int32_t>> others_;
};

// The walk of one build: the staging tables, and the base's tables and text store for
// personal copies, which are opened when the first one is made. The message file and
// HEADERS.DAT are read, and the whole fields made, on a thread of their own, while this one
// writes the tables: the two take about as long.
class StagingBuild {
 public:
  StagingBuild(base::BaseContext& ctx, TablesFile& staging, const ByteSource& messages,
               const ByteSource* headersFile, StagingResult& result)
      : ctx_(ctx),
        staging_(staging),
        messages_(messages),
        headersFile_(headersFile),
        textTops_(messages),
        result_(result) {}

  // Errors are not reported here: FailedStore says whose they are.
  Status Run();
  Store FailedStore() const { return failedStore_; }

 private:
  Status Open();
  // The reading thread: scans the message file and hands the messages on.
  void ReadMessages(MessageQueue& queue);
  Status StageMessage(const ReadMessage& read);
  // Writes the rows StageMessage left waiting: those of a batch go in a few statements.
  Status WriteWaitingRows();
  void Prepare(ReadMessage& read, Result<std::optional<ExtendedFields>> whole);
  Status StagePolls();
  Status CopyPersonal(const ScannedMessage& message, const MainHdrRecord& record,
                      const std::optional<platform::Record>& wholeRow);
  Result<bool> BaseHasMessage(TableCursor& cursor, int cnum, std::int32_t mnum);
  Status OpenBaseForCopies();
  Status ReportTwice(const MainHdrRecord& record);
  Status CountPersonalConference();
  // Commits the staging base, and the base when copies went into it; with Periodic, the
  // base only once kCopiesPerCheckpoint copies wait.
  enum class When { Periodic, Now };
  Status Checkpoint(When when = When::Now);
  // Marks the failure as the base's: it is reported as the base's once the build is put
  // down.
  Error BaseFail(const Error& error) {
    failedStore_ = Store::Base;
    return error;
  }

  base::BaseContext& ctx_;
  TablesFile& staging_;
  const ByteSource& messages_;
  const ByteSource* headersFile_;  // HEADERS.DAT being inflated; none: the work directory's
  // The tops of the texts, read for their kludge lines in the order of the file (by the
  // reading thread only, as headers_ is while it runs).
  ReadAheadSource textTops_;
  StagingResult& result_;

  bool copyPersonal_ = false;
  bool archivePersonal_ = false;
  std::string username_;
  base::ExclusionList excluded_;
  base::AliasList aliases_;
  std::size_t chunkSize_ = 0;

  std::optional<TableCursor> qwkHdr_;
  std::optional<TableCursor> qwkAltHdr_;
  std::optional<TableCursor> mainHdr_;
  std::optional<TableCursor> altHdr_;
  std::optional<base::TextStore> textStore_;
  PacketHeaders headers_;
  bool kludgesSeen_ = false;  // a text gave fields in kludge lines at its top
  std::optional<TableCursor> qwkWhole_;
  std::optional<base::WholeFieldsTable> baseWhole_;
  // Rows of the batch at hand staged but not written yet (they live in the batch).
  std::vector<const platform::Record*> waitingRows_;
  std::vector<const platform::Record*> waitingWholeRows_;

  StagedNumbers stagedNumbers_;
  VoteBlocks voteBlocks_;
  std::vector<ConferenceRun> runs_;
  std::map<int, std::size_t> runIndex_;  // conference number -> its entry in runs_
  std::optional<int> currentConference_;
  // The time of the last message read that gave one: kept by the reading thread while it
  // runs, then by the polls.
  std::int32_t previousDateTime_ = 0;
  std::int64_t sinceCheckpoint_ = 0;
  std::int64_t copiesCommitted_ = 0;  // copies and pointers the base had at its last commit
  // How the reading thread's scan ended; read once the thread is joined.
  ScanStop scanStop_ = ScanStop::Running;
  Error scanError_;
  Store failedStore_ = Store::Staging;
};

Status StagingBuild::Open() {
  const config::Settings& settings = ctx_.settings;
  copyPersonal_ = core::TestOption(config::kCopyPersonalMail, settings.Options);
  archivePersonal_ = core::TestOption(config::kArchivePersonalCopies, settings.Options);
  username_ = ctx_.base.master.USERNAME;
  chunkSize_ = ChunkSize();
  const base::BaseFiles files = base::FilesOf(settings);
  if (auto list = base::LoadExclusionList(files.exclusionList)) excluded_ = std::move(*list);
  if (auto list = base::LoadAliasList(files.aliasList)) aliases_ = std::move(*list);

  auto qwk = TALVO_TRY(staging_.OpenTable(base::kQWKHdr));
  qwkHdr_ = std::move(qwk);
  auto alt = TALVO_TRY(staging_.OpenTable(base::kQWKAltHdr));
  qwkAltHdr_ = std::move(alt);
  // A message is staged once (the numbers met twice are passed over before): its whole
  // fields are added without looking for a record of them.
  auto whole = TALVO_TRY(staging_.OpenTable(base::kQWKWholeHdr, {"CNUM", "MNUM", "FIELDS"}));
  qwkWhole_ = std::move(whole);
  headers_ = headersFile_ != nullptr ? LoadPacketHeaders(*headersFile_, messages_.Size())
                                     : LoadPacketHeaders(settings.WorkDir, messages_.Size());
  return Ok{};
}

Status StagingBuild::OpenBaseForCopies() {
  if (mainHdr_) return Ok{};
  base::MessageBase& base = ctx_.base;
  if (!base.IsOpen() || !base.confHdr) {
    return BaseFail(Error::Store(platform::kStoreClosed, "the message base is not open"));
  }
  auto main = base.tables->OpenTable(base::kMainHdr);
  if (!main) return BaseFail(main.error());
  if (Status s = main->SetIndex(base::kMessIndex); !s) return BaseFail(s.error());
  auto alt = base.tables->OpenTable(base::kAltHdr);
  if (!alt) return BaseFail(alt.error());
  if (Status s = alt->SetIndex(base::kMessIndex); !s) return BaseFail(s.error());
  auto store =
      base::OpenTextStore(base::FilesOf(ctx_.settings).textStore, base::StoreAccess::ReadWrite);
  if (!store) return BaseFail(store.error());
  // The copies are appended to the store: one shorter than recorded would take them where
  // its lost texts were, under the records still pointing there.
  auto size = store->Size();
  if (!size) return BaseFail(size.error());
  if (Status s = base::CheckTextStoreLength(*base.tables, *size, store->path()); !s) {
    return BaseFail(s.error());
  }
  mainHdr_ = std::move(*main);
  altHdr_ = std::move(*alt);
  textStore_ = std::move(*store);
  baseWhole_.emplace(*base.tables);
  return Ok{};
}

Result<bool> StagingBuild::BaseHasMessage(TableCursor& cursor, int cnum, std::int32_t mnum) {
  TALVO_TRY(cursor.SeekEq({cnum, mnum}));
  return !cursor.Eof();
}

Status StagingBuild::ReportTwice(const MainHdrRecord& record) {
  // A message met twice is rare: the first one is found by MessIndex, built for it, which
  // the inserts then keep.
  if (Status s = qwkHdr_->SetIndex(base::kMessIndex); !s) return s;
  if (Status s = qwkHdr_->SeekEq({record.CNUM, record.MNUM}); !s) return s;
  auto stored = TALVO_TRY(qwkHdr_->Retrieve());
  auto first = TALVO_TRY(MainHdrRecord::FromRecord(stored));
  auto line = [](const MainHdrRecord& r) {
    return std::to_string(r.CNUM) + " " + std::to_string(r.MNUM) + " " +
           core::Trim(r.MTO, core::Blanks::SpacesOnly) + " " +
           core::Trim(r.MFROM, core::Blanks::SpacesOnly);
  };
  core::Ui& ui = ctx_.ui;
  const core::StringsFile& strings = ctx_.files.strings();
  core::ShowMessage(ui, core::BoxStyle::Question,
                    strings.GetString(kSameMessageTwiceEntry) + "~1. " + line(first) + "~2. " +
                        line(record) + "~" + strings.GetString(kSecondSkippedEntry));
  if (ctx_.run.HasOption("/X")) {
    core::Pause(ui, 22);
  } else {
    (void)core::WaitKey(ui);
  }
  ShowWaitBox(ctx_, kIndexingPacketEntry);
  return Ok{};
}

// The base keeps a message to or from the user: copied into its conference when the
// base knows the conference and lacks the message, and, when it is to the user or an
// alias, filed under personal mail. A pointer is only made to a message the base holds,
// so personal mail never points at nothing.
Status StagingBuild::CopyPersonal(const ScannedMessage& message, const MainHdrRecord& record,
                                  const std::optional<platform::Record>& wholeRow) {
  if (Status s = OpenBaseForCopies(); !s) return s;
  const int cnum = record.CNUM;
  const std::int32_t mnum = record.MNUM;

  TableCursor& confHdr = *ctx_.base.confHdr;
  if (Status s = confHdr.SetIndex(base::kConfIndex); !s) return BaseFail(s.error());
  if (Status s = confHdr.SeekEq({cnum}); !s) return BaseFail(s.error());
  const bool knownConference = !confHdr.Eof();
  auto present = BaseHasMessage(*mainHdr_, cnum, mnum);
  if (!present) return BaseFail(present.error());

  if (knownConference && !*present) {
    auto stored = confHdr.Retrieve();
    if (!stored) return BaseFail(stored.error());
    auto conference = ConfHdrRecord::FromRecord(*stored);
    if (!conference) return BaseFail(conference.error());
    MainHdrRecord copy = record;
    if (conference->RECTYPE < base::kUsedOffset) conference->RECTYPE += base::kUsedOffset;
    conference->TOTALMSGS += 1;
    if (archivePersonal_) {
      copy.EXPDATE = base::kExpArchived;
      copy.STATUS = base::message_status::kOld;
      conference->ARCHIVED += 1;
    } else {
      conference->NEW += 1;
    }
    conference->STATUS = base::StatusAfterImport(conference->STATUS);
    if (Status s = confHdr.Update(conference->ToRecord()); !s) return BaseFail(s.error());

    // The copy's text goes to the end of the store: the free list is the import's to use.
    auto place = StorePacketText(messages_, message, *textStore_, nullptr, chunkSize_);
    if (!place) return BaseFail(place.error());
    copy.MPTR = place->mptr;
    copy.MLEN = place->mlen;
    if (Status s = mainHdr_->Insert(copy.ToRecord()); !s) return BaseFail(s.error());
    if (wholeRow) {
      // The copy keeps the staged message's key: its whole fields go over as they are.
      auto whole = base::RecordOfStagedRow(*wholeRow);
      if (!whole) return whole.error();
      if (Status s = baseWhole_->WriteRecord(*whole); !s) return BaseFail(s.error());
    }
    ++result_.counts.copied;
  } else if (!*present) {
    return Ok{};
  }

  if (!IsPersonalMail(record.MTO, username_, aliases_)) return Ok{};
  auto pointed = BaseHasMessage(*altHdr_, cnum, mnum);
  if (!pointed) return BaseFail(pointed.error());
  if (*pointed) return Ok{};
  AltHdrRecord pointer;
  pointer.CONFNO = base::kPersonalMailConference;
  pointer.CNUM = record.CNUM;
  pointer.MNUM = mnum;
  pointer.STATUS = archivePersonal_ ? base::message_status::kOld : base::message_status::kNew;
  if (Status s = altHdr_->Insert(pointer.ToRecord()); !s) return BaseFail(s.error());
  ++result_.counts.personalCopies;
  return Ok{};
}

Status StagingBuild::StageMessage(const ReadMessage& read) {
  StagingCounts& counts = result_.counts;
  ++counts.read;

  // The exclusion list names the board's numbers.
  if (excluded_.Contains(read.boardNumber)) {
    ++counts.excluded;
    return Ok{};
  }
  if (!currentConference_ || *currentConference_ != read.cnum) {
    currentConference_ = read.cnum;
    ShowProgress(ctx_, kIndexingConferenceEntry, read.cnum);
  }

  if (!stagedNumbers_.Add(read.cnum, read.mnum)) {
    ++counts.duplicates;
    // The first one is looked up in the staging base: it must be there.
    if (Status s = WriteWaitingRows(); !s) return s;
    auto record = TALVO_TRY(MainHdrRecord::FromRecord(read.row));
    return ReportTwice(record);
  }
  if (!read.whole) return read.whole.error();
  waitingRows_.push_back(&read.row);
  if (read.wholeRow) {
    waitingWholeRows_.push_back(&*read.wholeRow);
    if (read.fromKludges) kludgesSeen_ = true;
  }
  ++counts.staged;
  // A packet need not keep a conference's messages together: each conference has one
  // entry however often the packet comes back to it.
  auto [at, added] = runIndex_.try_emplace(read.cnum, runs_.size());
  if (added) runs_.push_back(ConferenceRun{read.cnum, 0, 0});
  ConferenceRun& run = runs_[at->second];
  ++run.total;
  ++run.fresh;

  if (read.toUser) {
    AltHdrRecord pointer;
    pointer.CONFNO = base::kPersonalMailConference;
    pointer.CNUM = read.cnum;
    pointer.MNUM = read.mnum;
    pointer.STATUS = base::message_status::kNew;
    if (Status s = qwkAltHdr_->Insert(pointer.ToRecord()); !s) return s;
    ++counts.personal;
  }
  if (copyPersonal_ && (read.toUser || read.byUser)) {
    auto record = TALVO_TRY(MainHdrRecord::FromRecord(read.row));
    if (Status s = CopyPersonal(read.message, record, read.wholeRow); !s) return s;
  }
  if (++sinceCheckpoint_ >= kStagedPerCheckpoint) {
    if (Status s = WriteWaitingRows(); !s) return s;
    return Checkpoint(When::Periodic);
  }
  return Ok{};
}

Status StagingBuild::WriteWaitingRows() {
  Status written = qwkHdr_->InsertRows(waitingRows_);
  if (written) written = qwkWhole_->InsertRows(waitingWholeRows_);
  waitingRows_.clear();
  waitingWholeRows_.clear();
  return written;
}

// The record of a message (not a vote) as it is staged, with its rows, made on the reading
// thread from the message and its whole fields, whose texts go into the rows. The time of
// a header that gives none is the one before it, as the messages come.
void StagingBuild::Prepare(ReadMessage& read, Result<std::optional<ExtendedFields>> whole) {
  // The header's texts go into the record: nothing reads them from the header after this.
  MessageHeader& header = read.message.header;
  MainHdrRecord record;
  record.RECTYPE = base::kImportedMessage;
  record.STATUS = base::message_status::kNew;
  record.EXPDATE = base::kExpImported;
  read.boardNumber = HeaderConference(header);
  record.CNUM = static_cast<std::int16_t>(base::StoredConference(read.boardNumber));
  record.MNUM = header.number;
  record.MTO = std::move(header.to);
  record.MFROM = std::move(header.from);
  record.MSUBJ = std::move(header.subject);
  if (const auto when = HeaderDateTime(header)) previousDateTime_ = *when;
  record.DATETIME = previousDateTime_;
  record.STATUS2 = header.status;
  record.MPTR = static_cast<std::int32_t>(read.message.textPosition);
  record.MLEN = static_cast<std::int32_t>(read.message.textLength);
  read.cnum = record.CNUM;
  read.mnum = record.MNUM;
  read.toUser = IsPersonalMail(record.MTO, username_, aliases_);
  read.byUser = IsPersonalMail(record.MFROM, username_, aliases_);
  read.row = std::move(record).ToRecord();
  read.whole = Ok{};
  read.fromKludges = false;
  read.wholeRow.reset();
  if (!whole) {
    read.whole = whole.error();
  } else if (*whole) {
    // Without a HEADERS.DAT only the kludge lines give a message more than its header.
    read.fromKludges = headers_.headers.empty() && (*whole)->HasMoreThanReference();
    read.wholeRow = base::StagedRowOfFields(read.cnum, read.mnum, **whole);
  }
}

// The packet's polls, each staged as a message of its conference whose text (the answers
// with the tally of the packet's votes and the user's own vote) is written to the work
// directory's poll texts, where its record points.
Status StagingBuild::StagePolls() {
  const std::string textsPath = ctx_.settings.WorkDir + std::string(kPollTextsName);
  std::error_code ignored;
  fs::remove(platform::FindFileNoCase(textsPath).value_or(textsPath), ignored);
  const auto file = LoadVotingFile(ctx_.settings.WorkDir);
  if (!file) return Ok{};
  if (const std::string note = VotingProblemNote(*file); !note.empty()) {
    ctx_.files.batchLog().WriteLine(note);
  }
  if (file->polls.empty() && file->votes.empty()) return Ok{};
  // The tallies read the user's own votes from the base, whose cursors commit as they
  // close: the personal copies' texts reach the disk first.
  if (Status s = Checkpoint(); !s) return s;
  const auto shownIn = [this](int conference) {
    // The exclusion list names the board's numbers.
    return base::IsBoardConference(conference) &&
           !excluded_.Contains(base::BoardNumber(conference));
  };
  auto intake = TALVO_TRY(TakeVoting(staging_, kStagingPollTables, *file, voteBlocks_, shownIn));
  if (intake.newPolls.empty()) return Ok{};
  std::ofstream texts(textsPath, std::ios::binary | std::ios::trunc);
  std::int64_t written = 0;
  platform::TablesFile* own = ctx_.base.IsOpen() ? &*ctx_.base.tables : nullptr;
  for (const VotingIntake::NewPoll& poll : intake.newPolls) {
    auto tally = TALVO_TRY(TallyPoll(staging_, kStagingPollTables, poll.poll, own));
    const std::string text = PollMessageText(poll.poll, tally);
    if (poll.datetime != 0) previousDateTime_ = poll.datetime;
    MainHdrRecord record = PollMessage(poll.poll, previousDateTime_);
    record.MPTR = static_cast<std::int32_t>(written + 1);
    record.MLEN = static_cast<std::int32_t>(text.size());
    if (!stagedNumbers_.Add(record.CNUM, record.MNUM)) continue;
    texts.write(text.data(), static_cast<std::streamsize>(text.size()));
    written += static_cast<std::int64_t>(text.size());
    if (Status s = qwkHdr_->Insert(record.ToRecord()); !s) return s;
    if (Status s = qwkWhole_->Insert(
            base::StagedRowOfFields(record.CNUM, record.MNUM, PollFields(poll.poll)));
        !s) {
      return s;
    }
    // Counted as the import counts it: a record read and staged.
    ++result_.counts.read;
    ++result_.counts.staged;
    auto [at, added] = runIndex_.try_emplace(record.CNUM, runs_.size());
    if (added) runs_.push_back(ConferenceRun{record.CNUM, 0, 0});
    ++runs_[at->second].total;
    ++runs_[at->second].fresh;
  }
  texts.close();
  if (!texts) return Error::File(EIO, "Cannot write " + textsPath);
  return Ok{};
}

// Texts reach the disk before the records that point at them are committed.
Status StagingBuild::Checkpoint(When when) {
  sinceCheckpoint_ = 0;
  const std::int64_t copies = result_.counts.copied + result_.counts.personalCopies;
  if (when == When::Periodic && copies - copiesCommitted_ < kCopiesPerCheckpoint) {
    return staging_.Checkpoint();
  }
  copiesCommitted_ = copies;
  if (textStore_) {
    if (Status s = textStore_->Sync(); !s) return BaseFail(s.error());
    auto size = textStore_->Size();
    if (!size) return BaseFail(size.error());
    if (Status s = base::RecordTextStoreLength(*ctx_.base.tables, *size); !s) {
      return BaseFail(s.error());
    }
  }
  if (ctx_.base.tables) {
    if (Status s = ctx_.base.tables->Checkpoint(); !s) return BaseFail(s.error());
  }
  return staging_.Checkpoint();
}

// The personal copies are counted in the personal-mail conference of the base.
Status StagingBuild::CountPersonalConference() {
  const std::int64_t copies = result_.counts.personalCopies;
  if (copies <= 0) return Ok{};
  TableCursor& confHdr = *ctx_.base.confHdr;
  if (Status s = confHdr.SeekEq({base::kPersonalMailConference}); !s) return BaseFail(s.error());
  if (confHdr.Eof()) return Ok{};
  auto stored = confHdr.Retrieve();
  if (!stored) return BaseFail(stored.error());
  auto conference = ConfHdrRecord::FromRecord(*stored);
  if (!conference) return BaseFail(conference.error());
  if (conference->RECTYPE < base::kUsedOffset) conference->RECTYPE += base::kUsedOffset;
  conference->TOTALMSGS += static_cast<std::int32_t>(copies);
  if (archivePersonal_) {
    conference->ARCHIVED += static_cast<std::int32_t>(copies);
  } else {
    conference->NEW += static_cast<std::int32_t>(copies);
  }
  conference->STATUS = base::StatusAfterImport(conference->STATUS);
  if (Status s = confHdr.Update(conference->ToRecord()); !s) return BaseFail(s.error());
  return Ok{};
}

Status StagingBuild::Run() {
  if (Status s = Open(); !s) return s;
  runs_.push_back(ConferenceRun{base::kRepliesConference, 0, 0});

  MessageQueue queue;
  std::thread reader([this, &queue] { ReadMessages(queue); });
  Status staged = Ok{};
  while (staged) {
    auto batch = queue.Pop();
    if (!batch) break;
    for (const ReadMessage& read : *batch) {
      // A vote is no message: staged, it would be listed as an empty one. VOTING.DAT names
      // its block to say what it is.
      if (IsVote(read.message.header)) {
        voteBlocks_.Add(read.message);
        continue;
      }
      staged = StageMessage(read);
      if (!staged) break;
    }
    // The rows waiting live in the batch: they are written before it goes back.
    if (Status s = WriteWaitingRows(); staged && !s) staged = s;
    queue.GiveBack(std::move(*batch));
  }
  queue.Abandon();
  reader.join();
  if (!staged) return staged;
  if (scanStop_ == ScanStop::ReadFailed) return scanError_;
  if (const std::string problems = headers_.headers.Problems(); !problems.empty()) {
    ctx_.files.batchLog().WriteLine(problems);
  }
  if (Status s = StagePolls(); !s) return s;

  if (Status s = CountPersonalConference(); !s) return s;
  // In conference order behind the replies entry, as reopening the staging base lists
  // them from its index.
  std::stable_sort(
      runs_.begin() + 1, runs_.end(),
      [](const ConferenceRun& a, const ConferenceRun& b) { return a.confno < b.confno; });
  const auto personal = static_cast<std::int32_t>(result_.counts.personal);
  PutPersonalFirst(runs_, personal, personal);
  if (Status s = Checkpoint(); !s) return s;

  auto list = ListFromRuns(ctx_, runs_, MarkUsed::Yes);
  if (!list) return BaseFail(list.error());
  result_.conferences = std::move(*list);
  if (ctx_.base.tables) {
    if (Status s = ctx_.base.tables->Checkpoint(); !s) return BaseFail(s.error());
    // How the board sends its long fields, for replies written from the packet; written
    // once the rest is committed.
    auto kept = KeptBoardHeaders(*ctx_.base.tables);
    if (!kept) return BaseFail(kept.error());
    BoardHeaders board = HeadersOfPacket(ctx_.settings.WorkDir, kludgesSeen_, *kept);
    // HEADERS.DAT being inflated has its name only once it is whole.
    if (headersFile_ != nullptr) board.headersDat = true;
    if (Status s = KeepBoardHeaders(*ctx_.base.tables, board); !s) {
      return BaseFail(s.error());
    }
    if (Status s = ctx_.base.tables->Checkpoint(); !s) return BaseFail(s.error());
  }
  qwkWhole_.reset();
  baseWhole_.reset();
  (void)qwkHdr_->Close();
  (void)qwkAltHdr_->Close();
  if (mainHdr_) (void)mainHdr_->Close();
  if (altHdr_) (void)altHdr_->Close();
  textStore_.reset();
  return Ok{};
}

void StagingBuild::ReadMessages(MessageQueue& queue) {
  MessageScan scan(messages_);
  std::vector<ReadMessage> batch = queue.FreshBatch();
  while (auto message = scan.Next()) {
    headers_.headers.Meet(message->headerOffset);
    ReadMessage& read = batch.emplace_back();
    read.message = std::move(*message);
    if (!IsVote(read.message.header)) {
      Prepare(read, FieldsOfMessage(textTops_, read.message, headers_.headers));
    }
    if (batch.size() == MessageQueue::kBatch) {
      if (!queue.Push(std::move(batch))) return;
      batch = queue.FreshBatch();
    }
  }
  scanStop_ = scan.Stop();
  if (scanStop_ == ScanStop::ReadFailed) scanError_ = scan.ReadError();
  if (!batch.empty()) (void)queue.Push(std::move(batch));
  queue.Close();
}

// Reads the staging base back: runs of conferences in MessIndex order, and the personal
// mail among them. Personal mail is counted here as the messages addressed to USERNAME
// (any case), new while their EXPDATE is 1; mail to an alias is not counted, although
// the build filed a pointer for it as well. A staging base that came with a packet is
// taken only as this program stores one: every record's text lies inside the message
// file (messagesSize bytes).
Result<std::vector<ConferenceRun>> ReadRuns(base::BaseContext& ctx, TablesFile& staging,
                                            std::int64_t messagesSize, std::int64_t pollsSize) {
  auto qwk = TALVO_TRY(staging.OpenTable(base::kQWKHdr));
  TALVO_TRY(qwk.SetIndex(base::kMessIndex));

  const std::string& username = ctx.base.master.USERNAME;
  const base::AliasList noAliases;
  std::vector<ConferenceRun> runs{ConferenceRun{base::kRepliesConference, 0, 0}};
  std::optional<int> current;
  std::int32_t personal = 0;
  std::int32_t personalNew = 0;
  TALVO_TRY(qwk.MoveFirst());
  while (!qwk.Eof()) {
    auto stored = TALVO_TRY(qwk.Retrieve());
    auto record = MainHdrRecord::FromRecord(stored);
    if (!record) return record.error();
    const std::int64_t textsSize = record->RECTYPE == base::kPollMessage ? pollsSize : messagesSize;
    if (record->MPTR < 1 || record->MLEN < 0 ||
        static_cast<std::int64_t>(record->MPTR) - 1 + record->MLEN > textsSize) {
      return Error::Store(platform::kStoreForeignSchema,
                          "a record of the staging base points outside MESSAGES.DAT");
    }
    if (!current || *current != record->CNUM) {
      current = record->CNUM;
      runs.push_back(ConferenceRun{record->CNUM, 0, 0});
      ShowProgress(ctx, kWorkingOnConferenceEntry, record->CNUM);
    }
    const bool fresh = record->EXPDATE == base::kExpImported;
    ++runs.back().total;
    if (fresh) ++runs.back().fresh;
    if (IsPersonalMail(record->MTO, username, noAliases)) {
      ++personal;
      if (fresh) ++personalNew;
    }
    TALVO_TRY(qwk.MoveNext());
  }
  PutPersonalFirst(runs, personal, personalNew);
  TALVO_TRY(staging.Checkpoint());
  return runs;
}

}  // namespace

std::string StagingBasePath(const config::Settings& settings) {
  return platform::CreationPath(base::StagingTablesPath(settings));
}

void RemoveStagingBase(const std::string& path) {
  std::error_code ignored;
  for (const std::string& file : {path, BuildingPath(path)}) {
    for (const char* suffix : {"", "-wal", "-shm", "-journal"}) fs::remove(file + suffix, ignored);
  }
}

Result<StagingResult> BuildStagingBase(base::BaseContext& ctx, const StagingOptions& options) {
  core::Ui& ui = ctx.ui;
  ui.dialog.AbortFlag = 0;
  ShowWaitBox(ctx, kIndexingPacketEntry);
  if (options.readControlFile) {
    options.readControlFile(ctx);
    if (ui.dialog.AbortFlag != 0) return Stopped(ctx, "the control file stopped the build");
  }
  if (!ctx.base.IsOpen() || !ctx.base.confHdr) {
    return Fail(ctx, Error::Store(platform::kStoreClosed, "the message base is not open"),
                Store::Base);
  }

  auto staging = CreateStagingAside(ctx);
  if (!staging) return Fail(ctx, staging.error(), Store::Staging);
  ShowWaitBox(ctx, kIndexingPacketEntry);

  std::unique_ptr<FileSource> messageFile;
  if (options.messages == nullptr) {
    const auto messagesPath = platform::FindFileNoCase(ctx.settings.WorkDir + "MESSAGES.DAT");
    if (!messagesPath) {
      return Fail(ctx, Error::File(ENOENT, "MESSAGES.DAT is missing"), Store::Staging);
    }
    auto opened = FileSource::Open(*messagesPath);
    if (!opened) return Fail(ctx, opened.error(), Store::Staging);
    messageFile = std::move(*opened);
  }
  const ByteSource& messages = options.messages != nullptr ? *options.messages : *messageFile;
  if (!RoomForMessages(ctx, messages.Size())) {
    return Stopped(ctx, "not enough disk space for the staging base");
  }

  StagingResult result;
  Status built = Ok{};
  Store failed = Store::Staging;
  {
    // The build's cursors on the base close before a failure is reported: the report may
    // send the base to its repair.
    StagingBuild build(ctx, *staging, messages, options.headers, result);
    built = build.Run();
    failed = build.FailedStore();
  }
  if (!built) return Fail(ctx, built.error(), failed);
  if (Status s = staging->Close(); !s) return Fail(ctx, s.error(), Store::Staging);
  // Whole now: it takes the name a later "q" looks for.
  const std::string path = StagingBasePath(ctx.settings);
  std::error_code renamed;
  fs::rename(BuildingPath(path), path, renamed);
  if (renamed) {
    return Fail(ctx, Error::File(renamed.value(), "Cannot put the staging base in place"),
                Store::Staging);
  }
  if (ctx.base.confHdr) (void)ctx.base.confHdr->SetIndex(base::kConfIndex);
  return result;
}

Result<StagingResult> LoadStagingBase(base::BaseContext& ctx, const StagingOptions& options) {
  core::Ui& ui = ctx.ui;
  ui.dialog.AbortFlag = 0;
  ShowWaitBox(ctx, kLoadingIndexEntry);
  if (options.readControlFile) {
    options.readControlFile(ctx);
    if (ui.dialog.AbortFlag != 0) return Stopped(ctx, "the control file stopped the load");
  }
  if (!ctx.base.IsOpen() || !ctx.base.confHdr) {
    return Fail(ctx, Error::Store(platform::kStoreClosed, "the message base is not open"),
                Store::Base);
  }

  const std::string path = StagingBasePath(ctx.settings);
  const auto messagesPath = platform::FindFileNoCase(ctx.settings.WorkDir + "MESSAGES.DAT");
  std::error_code sizeError;
  const std::int64_t messagesSize =
      messagesPath ? static_cast<std::int64_t>(fs::file_size(*messagesPath, sizeError)) : 0;
  // The poll texts a build wrote beside it; none when the packet had no polls.
  const auto pollsPath =
      platform::FindFileNoCase(ctx.settings.WorkDir + std::string(kPollTextsName));
  std::error_code pollsError;
  std::int64_t pollsSize =
      pollsPath ? static_cast<std::int64_t>(fs::file_size(*pollsPath, pollsError)) : 0;
  if (pollsError) pollsSize = 0;
  for (int repairs = 0;; ++repairs) {
    Result<std::vector<ConferenceRun>> runs = Error{};
    {
      auto staging = TablesFile::OpenForeign(path, base::StagingSchema());
      runs = staging ? ReadRuns(ctx, *staging, sizeError ? 0 : messagesSize, pollsSize)
                     : Result<std::vector<ConferenceRun>>(staging.error());
      if (staging) (void)staging->Close();
    }
    if (!runs && runs.error().kind == ErrorKind::Store &&
        runs.error().code == platform::kStoreForeignSchema) {
      // Not a staging base this program stored: it is built afresh from the message file,
      // the control file having been read already.
      RemoveStagingBase(path);
      StagingOptions build = options;
      build.readControlFile = nullptr;
      return BuildStagingBase(ctx, build);
    }
    if (runs) {
      auto list = ListFromRuns(ctx, *runs, MarkUsed::No);
      if (!list) return Fail(ctx, list.error(), Store::Base);
      StagingResult result;
      result.conferences = std::move(*list);
      for (const ConferenceRun& run : *runs) {
        if (run.confno == base::kPersonalMailConference) {
          result.counts.personal = run.total;
        } else {
          result.counts.staged += run.total;
        }
      }
      return result;
    }
    if (!platform::NeedsRepair(runs.error())) {
      return Fail(ctx, runs.error(), Store::Staging);
    }
    if (repairs == kStagingRepairTries) {
      // The repair ran and did not cure it: the caller builds the staging base afresh.
      ctx.run.EndRequested = true;
      ui.dialog.AbortFlag = -1;
      return runs.error();
    }
    base::RepairTables(ctx, path);
    if (ctx.run.EndRequested) {
      ui.dialog.AbortFlag = -1;
      return runs.error();
    }
  }
}

namespace {

StagingOptions ProgramStagingOptions(ImportContext& ctx) {
  StagingOptions options;
  options.readControlFile = [&ctx](base::BaseContext& context) {
    ReadControlFile(context, ctx.conferences);
  };
  return options;
}

}  // namespace

Result<StagingResult> BuildStagingBaseFor(ImportContext& ctx, const ByteSource* messages,
                                          const ByteSource* headers) {
  StagingOptions options = ProgramStagingOptions(ctx);
  options.messages = messages;
  options.headers = headers;
  return BuildStagingBase(ctx, options);
}

Result<StagingResult> LoadStagingBaseFor(ImportContext& ctx) {
  return LoadStagingBase(ctx, ProgramStagingOptions(ctx));
}

}  // namespace talvo::import
