// Importing a whole unpacked packet into the message base: the control-file step, the
// messages conference by conference with checkpoints by bytes written, the polls and
// votes, and the end. A packet that may hold more messages than the base is built in a
// tables file beside the base, its rows written on a second thread, and put in the base's
// place at the end; the words of its messages go into the word index on a third thread
// that follows behind.
#include <pthread.h>
#include <sched.h>
#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <cstdint>
#include <cstdio>
#include <deque>
#include <filesystem>
#include <limits>
#include <memory>
#include <mutex>
#include <optional>
#include <span>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "base/base_state.h"
#include "base/open_base.h"
#include "base/schema.h"
#include "base/side_files.h"
#include "base/whole_fields.h"
#include "core/searched_text.h"
#include "core/strings_file.h"
#include "core/text.h"
#include "core/toolkit.h"
#include "core/wall_clock.h"
#include "import/board_headers.h"
#include "import/extended_headers.h"
#include "import/import_packet.h"
#include "import/import_pipeline.h"
#include "import/import_support.h"
#include "import/message_words.h"
#include "import/polls.h"
#include "platform/dosfiles.h"
#include "platform/table_store.h"
#include "platform/word_index.h"

namespace talvo::import {
namespace {

using base::AltHdrRecord;
using base::BaseContext;
using base::ConfHdrRecord;
using base::MainHdrRecord;
using platform::TableCursor;
using platform::Value;

// The fewest bytes a message of a message file takes: its header block and one of text.
constexpr std::int64_t kSmallestMessageBytes = 2 * kQwkBlockSize;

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

// A message new to the base, as the reading thread hands it to the one that stores its
// text and writes its rows into the tables being built beside the base.
struct MessageRows {
  ScannedMessage message;
  MainHdrRecord record;  // without its text's place
  std::optional<base::WholeFields> whole;
  bool personal = false;
  // The text already encoded for the store, when the thread that reads the packet had it
  // whole (a text of one piece): the writing thread, the busier of the two, then only
  // places it.
  std::optional<std::string> encoded;
};
// Rows handed over at once: enough that the threads seldom wait on each other, few enough
// that the two batches held stay well under a megabyte.
constexpr std::size_t kRowsPerHandOff = 256;
// Bytes of the word index's trail handed over at once (a few bytes a message).
constexpr std::size_t kTrailChunkBytes = std::size_t{16} << 10;
// The searched parts of texts stored in pieces, waiting for the word index at most: beyond
// it the index gives up, and the search's catch-up takes the import's messages in.
constexpr std::size_t kLongTextsHeldBytes = std::size_t{8} << 20;
// Messages taken into the word index between two commits of its lists, at most: it commits
// sooner once its batch is nearly full (see WordIndex::BatchBytes).
constexpr std::int64_t kIndexedPerCommit = 50000;
// What the word index gathers in memory and keeps of its file while the import runs beside
// it. A batch costs the file a row per word and pair whatever it holds, and its rows go into
// an index by key: at a million messages, 6 MB batches with 1 MB of pages kept the import
// under 48 MB but cost it more processor time than the faster gathering saved.
constexpr std::size_t kIndexBatchBytes = std::size_t{10} << 20;
constexpr std::int64_t kIndexPageKilobytes = 4096;
// The room left in a batch at which it is committed: more than one message adds.
constexpr std::size_t kIndexBatchRoom = std::size_t{256} << 10;
// Texts gathered before they are written to the text store, while building beside the base.
constexpr std::size_t kGatheredTextBytes = std::size_t{1} << 20;

// The record of a message new to the base, from its header block: all of it but its date
// (the date of the message before stands in for a bad one) and its text's place.
MainHdrRecord NewRecord(const MessageHeader& header) {
  MainHdrRecord record;
  record.RECTYPE = base::kImportedMessage;
  record.STATUS = base::message_status::kNew;
  record.EXPDATE = base::kExpImported;
  record.CNUM = static_cast<std::int16_t>(base::StoredConference(HeaderConference(header)));
  record.MNUM = header.number;
  record.MTO = header.to;
  record.MFROM = header.from;
  record.MSUBJ = header.subject;
  record.STATUS2 = header.status;
  return record;
}

// The words of the messages a large import stores, taken into the base's word index by a
// thread of its own that follows the import at the lowest priority, so that it only uses
// the processor time the import leaves (the second core while the rows are written, most
// of all while the tables' indexes are built at the end, which take one). The row writer
// never waits for it: it lists a few bytes per message stored, and the index's thread
// reads each message again from the packet, through the import's own parsing, as the
// catch-up would read it from the base. Once the rows are written, a thread of the import's
// own priority follows instead (see Hurry), and once the import has nothing left to do but
// wait for it, the import's thread takes the rest.
//
// What the row writer lists of a message stored, each number as a varint (7 bits a byte,
// the lowest first, the top bit set on all bytes but the last); its row id is the next
// after the last one's:
//   blocks x 4 + flags  the header blocks between the end of the message before (or the
//                       packet's first block) and its own; flag 1: its text's place is
//                       given, else it follows the text before; flag 2: its date is given,
//                       else it is its header's
//   MLEN                its text's stored length
//   MPTR                with flag 1
//   DATETIME            with flag 2
class TrailingIndex {
 public:
  // Texts longer than chunk come in pieces from the store (see StoredInPieces); the rest
  // are read from messages, whose headers are in workDir. The index holds the rows up to
  // top, docs documents.
  TrailingIndex(platform::WordIndex words, const ByteSource& messages, const std::string& workDir,
                std::size_t chunk, std::int64_t top, std::int64_t docs)
      : words_(std::move(words)),
        texts_(messages),
        tops_(messages),
        scan_(messages),
        headers_(LoadPacketHeaders(workDir, messages.Size())),
        textChunk_(chunk),
        row_(top),
        docs_(docs),
        trail_(kTrailChunkBytes) {
    thread_ = std::thread([this] {
      LowerThreadPriority();
      Follow();
    });
  }
  TrailingIndex(const TrailingIndex&) = delete;
  TrailingIndex& operator=(const TrailingIndex&) = delete;
  ~TrailingIndex() { Halt(); }

  // The row writer's: a message stored with its record. A text longer than chunk was
  // given to StoredInPieces first.
  void Add(const ScannedMessage& message, const MainHdrRecord& record) {
    if (gaveUp_) return;
    if (message.headerOffset < listedEnd_.header) {
      gaveUp_ = true;  // the messages come in the order of the file
      return;
    }
    std::array<std::uint8_t, 40> bytes{};
    std::size_t size = 0;
    const auto put = [&](std::uint64_t n) {
      for (; n >= 0x80; n >>= 7) bytes[size++] = static_cast<std::uint8_t>(n | 0x80);
      bytes[size++] = static_cast<std::uint8_t>(n);
    };
    const auto blocks = static_cast<std::uint64_t>(message.headerOffset - listedEnd_.header) /
                        static_cast<std::uint64_t>(kQwkBlockSize);
    const bool placeGiven = record.MPTR != listedEnd_.text;
    const auto date = HeaderDateTime(message.header);
    const bool dateGiven = !date || *date != record.DATETIME;
    put(blocks << 2 | (placeGiven ? 1U : 0U) | (dateGiven ? 2U : 0U));
    put(static_cast<std::uint32_t>(record.MLEN));
    if (placeGiven) put(static_cast<std::uint32_t>(record.MPTR));
    if (dateGiven) put(static_cast<std::uint32_t>(record.DATETIME));
    trail_.Add(std::span<const std::uint8_t>(bytes.data(), size));
    listedEnd_ = EndOf(message, record);
  }
  // The row writer's, for a text stored in pieces: the part a search reads, as the store
  // holds it. False when the index gave up, too many of them waiting.
  bool StoredInPieces(std::string searched, core::TextForm form) {
    std::lock_guard lock(longMutex_);
    if (gaveUp_) return false;
    longBytes_ += searched.size();
    if (longBytes_ > kLongTextsHeldBytes) {
      gaveUp_ = true;
      longTexts_.clear();
      return false;
    }
    longTexts_.push_back({std::move(searched), form});
    return true;
  }
  // The row writer's: nothing more comes.
  void Close() { trail_.Hand(true); }

  // The import's, once the rows are written and it goes on with one thread: the index's
  // thread replaced by one of the import's own priority, which takes the core the import
  // leaves as well, and its share of the processor when other programs keep the cores busy.
  // The import does not wait for the thread of low priority to stop: the new one does.
  void Hurry() {
    stop_ = true;
    trail_.Stop();
    thread_ = std::thread([this, idle = std::move(thread_)]() mutable {
      idle.join();
      {
        std::lock_guard lock(haltMutex_);
        if (halting_) return;
        stop_ = false;
        trail_.Resume();
      }
      Follow();
    });
  }

  // The import's, once the row writer is done: the index's thread stopped, and the rest of
  // the trail taken in on this one. True when every message listed is in the index (its
  // lists committed), whose mark can then move to the last row; false when it failed or
  // gave up.
  bool Complete() {
    Close();
    Halt();
    trail_.Resume();
    Follow();
    if (failed_ || GaveUp()) return false;
    return static_cast<bool>(words_.Commit());
  }
  // The index's thread stopped where it is, leaving the index as it stands.
  void Halt() {
    {
      std::lock_guard lock(haltMutex_);
      halting_ = true;
      stop_ = true;
      trail_.Stop();
    }
    if (thread_.joinable()) thread_.join();
    halting_ = false;
    stop_ = false;
  }

  platform::WordIndex& words() { return words_; }
  std::int64_t row() const { return row_; }
  std::int64_t docs() const { return docs_; }

 private:
  struct LongText {
    std::string text;
    core::TextForm form = core::TextForm::Plain;
  };
  // Where the next message is looked for: the header block after a message's text, and
  // the store's place after its stored text.
  struct End {
    std::int64_t header = kQwkBlockSize;
    std::int64_t text = 0;
  };
  static End EndOf(const ScannedMessage& message, const MainHdrRecord& record) {
    return {message.headerOffset + kQwkBlockSize + message.textLength,
            std::int64_t{record.MPTR} + record.MLEN};
  }

  static void LowerThreadPriority();

  bool GaveUp() const { return gaveUp_; }

  // Takes the trail in until it ends or the thread is stopped; after a failure it is only
  // followed to its end.
  void Follow() {
    for (;;) {
      while (at_ < taking_.size()) {
        if (stop_) return;
        if (failed_) {
          at_ = taking_.size();
          break;
        }
        failed_ = !TakeIn();
        ++row_;
      }
      auto next = trail_.Take();
      if (!next) return;
      taking_ = std::move(*next);
      at_ = 0;
    }
  }

  // The next number of the chunk taken; nothing past its end.
  std::optional<std::uint64_t> Number() {
    std::uint64_t n = 0;
    for (int shift = 0; at_ < taking_.size() && shift < 64; shift += 7) {
      const std::uint8_t byte = taking_[at_++];
      n |= std::uint64_t{byte & 0x7FU} << shift;
      if ((byte & 0x80) == 0) return n;
    }
    return std::nullopt;
  }

  // The next message listed: false when its words could not be taken in.
  bool TakeIn() {
    if (GaveUp()) return false;
    const auto head = Number();
    const auto length = Number();
    if (!head || !length) return false;
    std::optional<std::uint64_t> place;
    std::optional<std::uint64_t> date;
    if ((*head & 1) != 0 && !(place = Number())) return false;
    if ((*head & 2) != 0 && !(date = Number())) return false;
    const std::int64_t offset =
        takenEnd_.header + static_cast<std::int64_t>(*head >> 2) * kQwkBlockSize;
    std::optional<ScannedMessage> message = scan_.Next();
    while (message && message->headerOffset < offset) message = scan_.Next();
    if (!message || message->headerOffset != offset) return false;
    // The record as the row writer stored it, for the stamp of its row.
    MainHdrRecord stored = NewRecord(message->header);
    stored.MLEN = static_cast<std::int32_t>(*length);
    stored.MPTR = static_cast<std::int32_t>(place ? *place : takenEnd_.text);
    const auto headerDate = HeaderDateTime(message->header);
    if (!date && !headerDate) return false;
    stored.DATETIME = static_cast<std::int32_t>(date ? *date : *headerDate);
    takenEnd_ = EndOf(*message, stored);
    const MainHdrRecord record = AsStored(std::move(stored));
    auto whole = FieldsOfMessage(tops_, *message, headers_.headers);
    if (!whole) return false;
    // The fields as the whole-fields table gives them back.
    const base::WholeFields fields =
        *whole ? base::FieldsFromRecord(
                     base::RecordOfFields(record.CNUM, record.MNUM, std::move(**whole)), record)
               : base::ShortFields(record);
    LongText text;
    if (message->textLength <= static_cast<std::int64_t>(textChunk_)) {
      auto read = ReadMessageText(texts_, *message, 0, textChunk_);
      if (!read) return false;
      text.text = std::move(*read);
    } else {
      std::lock_guard lock(longMutex_);
      if (longTexts_.empty()) return false;
      text = std::move(longTexts_.front());
      longTexts_.pop_front();
      longBytes_ -= text.text.size();
    }
    const std::string searched = core::TextAsSearched(std::move(text.text), text.form, fields.utf8);
    auto added = IndexMessage(words_, row_ + 1, record, fields, searched);
    if (!added) return false;
    if (*added) ++docs_;
    // The lists go to the file now and then, to keep its log short; the mark stays where it
    // was until the base holds the rows they name.
    if (*added && (++sinceCommit_ >= kIndexedPerCommit ||
                   words_.BatchBytes() + kIndexBatchRoom >= kIndexBatchBytes)) {
      sinceCommit_ = 0;
      if (!words_.Commit()) return false;
    }
    return true;
  }

  platform::WordIndex words_;
  // The packet as this thread reads it again: the texts, their tops for kludge lines, the
  // headers, and the HEADERS.DAT sections, each in the order of the file.
  ReadAheadSource texts_;
  ReadAheadSource tops_;
  MessageScan scan_;
  PacketHeaders headers_;
  std::size_t textChunk_;
  std::int64_t row_;  // the last row taken in (or passed over after a failure)
  std::int64_t docs_;
  std::int64_t sinceCommit_ = 0;
  bool failed_ = false;
  End listedEnd_;  // the row writer's
  End takenEnd_;
  std::vector<std::uint8_t> taking_;  // the chunk of the trail being taken in
  std::size_t at_ = 0;
  std::atomic<bool> stop_ = false;
  std::mutex haltMutex_;
  bool halting_ = false;  // Halt waits for the thread: no thread that takes over goes on
  Trail<std::uint8_t> trail_;
  std::mutex longMutex_;
  std::deque<LongText> longTexts_;
  std::size_t longBytes_ = 0;
  std::atomic<bool> gaveUp_ = false;
  std::thread thread_;  // last: it starts once the rest is made
};

// The idle class: the thread runs when a core has nothing else to run. Should that be
// refused, the lowest priority of the normal class.
void TrailingIndex::LowerThreadPriority() {
  sched_param param{};
  if (::pthread_setschedparam(::pthread_self(), SCHED_IDLE, &param) != 0) {
    (void)::setpriority(PRIO_PROCESS, static_cast<id_t>(::gettid()), 19);
  }
}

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
  Status StartIndexing();
  Status PutBuiltInPlace();
  // The words of the messages built beside the base: their row ids checked once every row
  // is written, and their index's mark moved once the base holds them.
  void CheckIndexedRows();
  void MarkIndexed();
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
  // While building_ and the base's word index holds every message of the base: the index
  // following the import (fed by the row writer, so declared before it and ended after
  // it), the highest row id before the import, and the row id the next message stored
  // gets (the row writer's).
  std::unique_ptr<TrailingIndex> index_;
  std::int64_t indexTop_ = 0;
  std::int64_t nextRow_ = 0;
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
    // Nothing of the packet reached the base; the tables being built go. The words given
    // to the index stay without its mark: they name rows the catch-up takes in again.
    rows_.reset();
    index_.reset();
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
  MainHdrRecord record = NewRecord(header);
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
  record.DATETIME = lastDateTime_;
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
    if (message.textLength <= static_cast<std::int64_t>(chunk_)) {
      // Read where the text's top was just read for its kludge lines.
      const auto text = TALVO_TRY(ReadMessageText(*textTops_, message, 0, chunk_));
      rows.encoded = base::EncodeText(text, ctx_.base.textStore->form());
    }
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
  const ByteSource& source = texts_ ? static_cast<const ByteSource&>(*texts_) : *file_;
  base::TextStore& store = *ctx_.base.textStore;
  base::FreeList* freeList = store_.freeList.loaded() ? &store_.freeList : nullptr;
  base::TextPlace place;
  if (rows.encoded) {
    place = TALVO_TRY(store.StoreEncoded(*rows.encoded, freeList));
  } else {
    place = TALVO_TRY(StorePacketText(source, rows.message, store, freeList, chunk_));
    if (index_ && rows.message.textLength > static_cast<std::int64_t>(chunk_)) {
      // Stored in pieces: the part a search reads, as the store holds it.
      std::string searched;
      core::TextForm form = core::TextForm::Plain;
      if (place.mlen > 0) {
        const auto length = static_cast<std::int32_t>(std::min<std::int64_t>(
            place.mlen, static_cast<std::int64_t>(core::kSearchedTextBytes)));
        searched = TALVO_TRY(store.ReadStored({place.mptr, length}));
        form = store.form();
      }
      (void)index_->StoredInPieces(std::move(searched), form);
    }
  }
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
  if (index_) {
    // SQLite gives each new row the id after the highest: CheckIndexedRows makes sure.
    ++nextRow_;
    index_->Add(rows.message, record);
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
  if (options_.indexWords) TALVO_TRY(StartIndexing());
  rows_ = std::make_unique<HandOff<MessageRows>>(
      [this](MessageRows& rows) { return WriteRows(rows); }, kRowsPerHandOff);
  return Ok{};
}

// The word index of the base, when it holds every message of the tables as copied: the new
// messages' words go into it behind the import, on a thread of their own. An index that
// does not (an old base never searched, messages removed at the top) is left to the
// search's catch-up, and so is one that cannot be opened, and a message file too large to
// be listed by blocks.
Status PacketImport::StartIndexing() {
  const std::string path = WordIndexPath(ctx_.settings);
  std::error_code ec;
  if (keys_.size() > 0 && !std::filesystem::exists(path, ec)) return Ok{};
  if (file_->Size() / kQwkBlockSize > std::numeric_limits<std::uint32_t>::max()) return Ok{};
  auto words = platform::WordIndex::Open(path);
  if (!words) return Ok{};
  auto top = IndexInStep(*words, *ctx_.base.tables);
  if (!top || !*top) return Ok{};
  auto docs = words->Number(kIndexDocsNumber);
  if (!docs || !words->LimitMemory(kIndexBatchBytes, kIndexPageKilobytes)) return Ok{};
  indexTop_ = **top;
  nextRow_ = indexTop_ + 1;
  index_ = std::make_unique<TrailingIndex>(std::move(*words), *file_, workDir_, chunk_, indexTop_,
                                           *docs);
  return Ok{};
}

// Once every message is written: the rows listed for the index are the rows stored above
// the highest before the import, one for one and in order. Should they not be, the index
// is left as it was before the import (without its mark moved) for the catch-up; else it
// goes on taking them in, at the import's own priority from here on.
void PacketImport::CheckIndexedRows() {
  if (!index_) return;
  index_->Close();
  platform::TablesFile& tables = *ctx_.base.tables;
  const std::int64_t given = nextRow_ - 1 - indexTop_;
  auto stored = tables.CountRecords(base::kMainHdr, {indexTop_ + 1});
  auto above = tables.CountRecords(base::kMainHdr, {nextRow_});
  if (!stored || !above || *stored != given || *above != 0) {
    index_.reset();
    return;
  }
  index_->Hurry();
}

// After the base holds the new rows: the rest of them taken into the index, and its mark
// moved to the last. Should that fail, the index only stays behind, and the catch-up takes
// the rest.
void PacketImport::MarkIndexed() {
  if (!index_) return;
  if (index_->Complete() && index_->row() == nextRow_ - 1) {
    platform::WordIndex& words = index_->words();
    if (words.SetNumber(kIndexMarkNumber, nextRow_ - 1) &&
        words.SetNumber(kIndexDocsNumber, index_->docs())) {
      (void)words.Commit();
    }
  }
  index_.reset();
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
    // The keys were for the check for duplicates alone: their room goes back before the
    // tables' indexes are built.
    keys_ = MessageKeys();
    if (!written) return Abandon(written.error(), Report::BaseError);
    CheckIndexedRows();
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
    MarkIndexed();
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

Result<ImportStats> ImportPacket(BaseContext& ctx, const std::string& messagesPath,
                                 const ImportOptions& options) {
  ctx.ui.dialog.AbortFlag = 0;
  PacketImport import(ctx, options);
  Result<ImportStats> stats = import.Run(messagesPath);
  if (!stats) ctx.ui.dialog.AbortFlag = -1;
  return stats;
}

}  // namespace talvo::import
