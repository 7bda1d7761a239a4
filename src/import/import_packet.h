// Merging messages into the message base: a whole unpacked packet (ImportPacket) and one
// conference of a packet being read without import (ImportStagedConference). Both store
// texts the same way and keep the conference counts in step; the reply loader of the
// upload packet (packets/load_replies.h) uses the same options, statistics and pieces.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/message_base.h"
#include "base/schema.h"
#include "base/side_files.h"
#include "base/text_store.h"
#include "import/qwk_format.h"
#include "platform/result.h"
#include "platform/table_store.h"

namespace talvo::import {

// Strings-file entries shown by the importers.
inline constexpr int kImportingPacketEntry = 234;    // first line of the import box
inline constexpr int kImportingMessagesEntry = 216;  // the box while messages are read
inline constexpr int kStoringMessageEntry = 12;      // progress: a message written
inline constexpr int kDuplicateMessageEntry = 49;    // progress: a message already there
inline constexpr int kInConferenceEntry = 70;        // progress: between number and conference
inline constexpr int kImportFinishedEntry = 229;     // the statistics box
inline constexpr int kBytesFreeInEntry = 309;        // disk-space prompt: "bytes free in"
inline constexpr int kContinueEntry = 226;           // disk-space prompt: the question

// Where the progress line is drawn.
inline constexpr int kProgressRow = 24;
inline constexpr int kProgressColumn = 35;

// The largest piece of text moved at once, and what is kept back from free memory.
inline constexpr std::size_t kMaxChunkSize = 32000;
inline constexpr std::size_t kChunkReserve = 10240;

// What an import writes between two checkpoints, in bytes: the texts stored and, for each
// record, kRecordBytes for the record and its index entries. A crash loses at most the
// records since the last checkpoint (their texts stay behind as unused space), which the
// next import of the packet writes again in about a second. Every checkpoint waits for the
// disk twice, so they are paced by what was written rather than by the number of
// messages: a small packet takes one checkpoint, at its end, and a large one a checkpoint
// per so many bytes whatever the size of its messages.
inline constexpr std::int64_t kDefaultCheckpointBytes = std::int64_t{32} << 20;
inline constexpr std::int64_t kRecordBytes = 256;

// The counts of one import, as the statistics box and the batch log show them.
struct ImportStats {
  std::int64_t read = 0;                // headers with text that were looked at, and the
                                        // polls added as messages (votes count nowhere)
  std::int64_t written = 0;             // MainHdr records inserted (the polls' included)
  std::int64_t duplicates = 0;          // messages already in the base (same conference, number)
  std::int64_t excluded = 0;            // messages of conferences on the exclusion list
  std::int64_t personal = 0;            // pointers filed under the personal-mail conference
  std::int64_t conferencesCreated = 0;  // conferences the control file did not list
  std::int64_t textBytesRead = 0;       // packet text bytes of the messages written
  std::int64_t elapsedSeconds = 0;      // whole seconds from start to end

  // How the walk over the message file ended (ImportPacket and LoadReplies). Anything but
  // EndOfFile means the file was damaged or cut short: the messages before stopOffset
  // were imported, the rest could not be.
  ScanStop scanStop = ScanStop::EndOfFile;
  std::int64_t stopOffset = 0;  // 0-based offset where the walk stopped
  std::int64_t fileSize = 0;    // size of the message file
  std::string readError;        // why the file could not be read (ScanStop::ReadFailed)

  // ImportStagedConference: messages passed over because their text or record could not
  // be stored, and the first reason.
  std::int64_t skipped = 0;
  std::string skipReason;

  bool Damaged() const { return scanStop != ScanStop::EndOfFile; }
};

// The moments inside a checkpoint, in the order they come: a process that dies at any of
// them must leave a base that the next import completes.
enum class CommitPoint {
  TextsSynced,         // the new texts are on disk
  FreeListRewritten,   // the free list no longer offers the extents they took
  BeforeTablesCommit,  // the records pointing at them are about to be committed
  TablesCommitted,     // the checkpoint is complete
};

struct ImportOptions {
  // The control-file step run before any message is read (the conference part's
  // ReadControlFile: board check, user name, conference names, the two program
  // conferences). It reports problems itself and sets AbortFlag to stop the import.
  // Empty: no step, the base's conferences are taken as they are.
  std::function<void(base::BaseContext&)> readControlFile;
  // Bytes written between checkpoints (see kDefaultCheckpointBytes); values below 1
  // mean 1.
  std::int64_t checkpointBytes = kDefaultCheckpointBytes;
  // Records between checkpoints as well, when above 0 (tests that want many checkpoints
  // in a small packet); 0: the bytes alone decide.
  std::int64_t checkpointEvery = 0;
  // Called after every checkpoint with the counts so far (progress reports, tests).
  std::function<void(const ImportStats&)> afterCheckpoint;
  // Called after every message looked at (written, duplicate or excluded).
  std::function<void(const ImportStats&)> afterMessage;
  // Free bytes on the file system of a directory; empty: the real figure.
  std::function<std::uint64_t(const std::string& dir)> freeSpace;
  // Called at each moment of every checkpoint (tests kill the process there).
  std::function<void(CommitPoint)> atCommitPoint;
  // ImportPacket only: whether a packet that may hold more messages than the base is
  // built into tables beside the base (see ImportPacket). Off, it is stored into the base
  // as a smaller packet is, with checkpoints along the way.
  bool buildBeside = true;
  // ImportPacket only: whether the messages built beside the base go into the base's word
  // index behind the import, when that index holds every message of the base (else the
  // next search catches it up). The index's thread lives on the processor time the import
  // leaves idle (most of all while the tables' indexes are built, on one core), so on two
  // cores with little else to run a million messages take about as long as without it
  // (-6 % to +6 %) and the first search finds them at once instead of after a catch-up of
  // 8-12 s; it costs 3.5-5.5 s of processor time, 40-60 % more wall time when other programs
  // keep both cores busy, and its peak goes from 25 MB to 45 MB.
  bool indexWords = true;
  // LoadReplies only: called with the base's tables once every reply is loaded, as the
  // last change before the load commits, so that what it writes is committed together
  // with the replies. When it is set the load is whole or nothing: a load that fails
  // part-way deletes the replies it inserted again and does not call it.
  std::function<Status(platform::TablesFile&)> beforeCommit;
};

// ---------------------------------------------------------------------------------------
// The two importers

// ImportPacket: imports the message file at messagesPath (the work directory's
// MESSAGES.DAT) into the open base. The box with entry 234 is shown, the control-file step
// runs, the exclusion and alias lists are loaded, the free disk space is checked (a
// prompt when the work directory's file system has less than the file's size and a third
// to spare), then the file is walked in 128-byte blocks, a bounded window at a time:
//   - headers whose text is empty, and votes (status "V"), are passed over; every other
//     one is counted as read;
//   - an excluded conference's messages are counted and never written;
//   - a conference the base lacks is inserted with RECTYPE 7 when its first message
//     arrives; each conference's tally goes into ConfHdr when the next conference starts
//     and at the end (RECTYPE + 5 when unused, TOTALMSGS and NEW up, STATUS "T" when the
//     name was the user's, else "S");
//   - a message already in the base (same CNUM and MNUM) is a duplicate;
//   - a new message's text is stored in the text store (rewrites of the store's form,
//     free extents reused when the free list holds more than 5 entries; entries outside
//     the store are dropped with a line in the batch log) before its
//     MainHdr record (RECTYPE 1, STATUS "N", EXPDATE 1) is inserted; mail to USERNAME
//     (any case) or to an alias also gets a personal-mail pointer in AltHdr, and the
//     personal-mail conference is counted up at the end.
// Every checkpointBytes written the text store is synced and the tables checkpointed, so
// a crash loses only the last stretch, and importing the packet again completes it (the
// messages already in are duplicates).
//
// A packet that may hold more messages than the base (its size over the smallest message
// a packet holds, against the conferences' counts) takes another road, unless the options
// say otherwise: the base's tables are copied beside it (builtTables of base::BaseFiles)
// and the messages go into the copy without a log and without waiting for the disk, with
// MainHdr's indexes but the one the check for duplicates follows built once at the end
// from all the records. Its checkpoints commit the copy alone. At the end the texts are
// synced, the free list rewritten, and the copy synced once and put in the place of the
// base's tables by a rename (the CommitPoints come in their usual order, the rename being
// the tables' commit). Until then the base is untouched: a crash or a failure leaves the
// base as it was and the copy, which the next opening of the base removes, and importing
// the packet again imports it whole. The texts written meanwhile stay behind in the text
// store as unused space. The progress line shows each message; the free
// list is rewritten when it was used; MainHdr, AltHdr and the text store are closed at the
// end (ConfHdr stays open). The statistics are returned, not shown: call
// ShowImportStatistics.
//
// Errors (AbortFlag is then -1 as well): the control-file step set AbortFlag; the user
// declined the disk-space prompt; the message file cannot be opened; a text store shorter
// than the length recorded with the base's last checkpoint (refused in a box before
// anything is written: its lost texts are still pointed at); a table-store or
// text-store failure (reported through base::ReportBaseError first, so a damaged base
// goes to its repair). A message file that ends in the middle of a message is not an
// error: what is whole is imported and stats.Damaged() says where the walk stopped.
Result<ImportStats> ImportPacket(base::BaseContext& ctx, const std::string& messagesPath,
                                 const ImportOptions& options = {});

// ShowImportStatistics: the box with entry 229 and the counts read, written, duplicate
// and excluded in column 46 of rows 9 to 12, the elapsed time "HH:MM:SS" at row 13,
// column 43; a damaged message file adds a line saying where the walk stopped. With
// "/X" on the command line the batch-log lines of ImportBatchLogLines are written and
// the box stays 1.9 seconds (a key ends the wait); otherwise it returns at once and the
// caller waits for a key.
void ShowImportStatistics(base::BaseContext& ctx, const ImportStats& stats);

// ImportStagedConference: copies the staged messages of one conference (QWKHdr of the
// staging base WorkDir + "Messages.HDR", texts in WorkDir + "MESSAGES.DAT") into the
// base. The caller writes back any ConfHdr record it holds first. Each staged message new
// to the base is stored with STATUS "N" and EXPDATE 1 and counted in its conference;
// mail to USERNAME gets a personal-mail pointer (aliases are not consulted); messages
// already in the base count as duplicates. A message whose text cannot be stored is
// passed over and the walk goes on. The base's tables stay open; the text store is
// closed at the end. An error when the staging base, the message file or the text store
// cannot be opened, or a table-store failure (reported first).
Result<ImportStats> ImportStagedConference(base::BaseContext& ctx, int conference,
                                           const ImportOptions& options = {});

// ---------------------------------------------------------------------------------------
// Pieces

// The tables file of the base: the one open, or the file opened now.
Result<platform::TablesFile*> BaseTables(base::BaseContext& ctx);

// ConfHdr (all columns, by ConfIndex), the cursor the base keeps open between operations.
Result<platform::TableCursor*> ConferenceTable(base::BaseContext& ctx);

// The ConfHdr record of a conference, or nothing when the base lacks it; the cursor is
// left on it.
Result<std::optional<base::ConfHdrRecord>> SeekConference(platform::TableCursor& conf, int number);

// The one record of MasterRec.
Result<base::MasterRecord> ReadMaster(platform::TableCursor& cursor);

// Closes MainHdr, AltHdr and the text store the import opened (ConfHdr stays open).
void CloseImportFiles(base::BaseContext& ctx);

// The chunk size: free memory less kChunkReserve, at most kMaxChunkSize, at least one
// block.
std::size_t ChunkSize();

// Stores a scanned message's text: read in pieces of at most chunkSize bytes, trailing
// blanks cut from the end of the text, rewritten for the store's form, written into a
// free extent of freeList when one fits (freeList may be null) or at the end. A text
// longer than one piece is written at the end, piece after piece, contiguous. The bytes
// reach the store's file before this returns. A text of only blanks gives MLEN 0.
Result<base::TextPlace> StorePacketText(const ByteSource& file, const ScannedMessage& message,
                                        base::TextStore& store, base::FreeList* freeList,
                                        std::size_t chunkSize);

// "HH:MM:SS" of a number of seconds (hours may run past 99).
std::string ElapsedText(std::int64_t seconds);

// What the statistics say about a damaged message file: where the walk stopped and what
// was left; empty when the file was whole.
std::string DamageNote(const ImportStats& stats);

// A count as the statistics show it: right-aligned in five columns, wider when it needs.
std::string CountField(std::int64_t count);

// The batch-log lines of an import, the last one ending with " on " + systemDate:
//   "Records Read:      " + count, "Records Written:   " + count,
//   "Duplicate Records: " + count, "Records Excluded:  " + count,
//   "Elapsed Time:      HH:MM:SS on MM-DD-YYYY".
std::vector<std::string> ImportBatchLogLines(const ImportStats& stats, std::string_view systemDate);

// Whether a header's addressee is the user: equal to USERNAME without regard to case
// (trailing blanks not counting), or, trimmed, one of the aliases (compared as written).
bool IsPersonalMail(std::string_view to, std::string_view username, const base::AliasList& aliases);

}  // namespace talvo::import
