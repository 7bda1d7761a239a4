// The way tables files reach the disk: SQLite's own file layer, with the write-ahead log
// written in large pieces. SQLite writes each page it logs as two calls (a 24-byte frame
// header, then the page) at the end of the log; a transaction that changes thousands of
// scattered index pages (new messages into a large base) spent more in those calls than in
// the B-tree work. Here the appends at the log's end are gathered in memory and written
// together.
//
// Only writes past everything written to the log before are gathered; a write into what
// is there already (SQLite putting a page again into a frame of the same transaction, or
// correcting the checksums of frames) goes to the file at once. What is gathered is written
// before anything could need it from the file: before any other write, read, size,
// truncation or sync of the log, when it is closed, and as soon as the last frame of a
// transaction (its commit frame) is complete, so that another connection never looks for a
// committed frame that is still in memory. A process that dies loses only frames of a
// transaction not yet committed, and the file holds what SQLite wrote before them, which its
// recovery handles as after any crash. A write of what was gathered that fails leaves the
// log failing from then on, so that the transaction whose frames were lost cannot commit.
#include <algorithm>
#include <cstdint>
#include <cstring>
#include <mutex>
#include <new>
#include <vector>

#include "platform/table_store_sqlite.h"

namespace talvo::platform::store_detail {
namespace {

// How much of the log's end is gathered before it is written, and the most given to one
// write of SQLite's layer: that layer writes at most 128 KB less a byte in one call and
// takes a longer write for a full disk.
constexpr std::size_t kGatherBytes = std::size_t{256} << 10;
constexpr std::size_t kMostPerWrite = std::size_t{64} << 10;
// A frame header of the log: page number, then for a commit frame the file's size in pages.
constexpr int kFrameHeaderBytes = 24;

struct LogFile {
  sqlite3_file base;   // our methods
  sqlite3_file* real;  // the file as SQLite's own layer opened it (follows this struct)
  std::vector<char>* gathered;
  sqlite3_int64 gatheredAt;  // the offset of gathered's first byte
  // The end of what was written to the log (gathered or not), from its size when opened
  // and from the log's first frame on when SQLite starts it again.
  sqlite3_int64 end;
  bool commitFollows;  // the last header gathered was a commit frame's
  // The error of a write of what was gathered. What it held is lost, so every later use of
  // the log fails with it, and the transaction cannot be committed without those frames.
  int failure;
};

LogFile* AsLog(sqlite3_file* file) {
  return reinterpret_cast<LogFile*>(file);
}

sqlite3_vfs* RealVfs();

int WriteGathered(LogFile* log) {
  const std::vector<char>& gathered = *log->gathered;
  int rc = SQLITE_OK;
  for (std::size_t at = 0; at < gathered.size() && rc == SQLITE_OK; at += kMostPerWrite) {
    const std::size_t size = std::min(kMostPerWrite, gathered.size() - at);
    rc = log->real->pMethods->xWrite(log->real, gathered.data() + at, static_cast<int>(size),
                                     log->gatheredAt + static_cast<sqlite3_int64>(at));
  }
  log->gathered->clear();
  if (rc != SQLITE_OK) log->failure = rc;
  return rc;
}

// Writes what is gathered; the lasting failure of an earlier write, if any.
int WriteOut(LogFile* log) {
  if (log->failure != SQLITE_OK) return log->failure;
  return WriteGathered(log);
}

int LogClose(sqlite3_file* file) {
  LogFile* log = AsLog(file);
  const int written = WriteOut(log);
  const int closed = log->real->pMethods->xClose(log->real);
  delete log->gathered;
  log->gathered = nullptr;
  return written != SQLITE_OK ? written : closed;
}

int LogRead(sqlite3_file* file, void* buffer, int amount, sqlite3_int64 offset) {
  LogFile* log = AsLog(file);
  if (const int rc = WriteOut(log); rc != SQLITE_OK) return rc;
  return log->real->pMethods->xRead(log->real, buffer, amount, offset);
}

int LogWrite(sqlite3_file* file, const void* data, int amount, sqlite3_int64 offset) {
  LogFile* log = AsLog(file);
  if (log->failure != SQLITE_OK) return log->failure;
  std::vector<char>& gathered = *log->gathered;
  const auto size = static_cast<std::size_t>(amount);
  // The log's header at its start: SQLite begins the log again, and every frame after it
  // is written anew.
  if (offset == 0) log->end = 0;
  const sqlite3_int64 gatheredEnd = log->gatheredAt + static_cast<sqlite3_int64>(gathered.size());
  const bool continues = !gathered.empty() && offset == gatheredEnd;
  const bool past = gathered.empty() && offset >= log->end;
  if ((!continues && !past) || gathered.size() + size > kGatherBytes) {
    if (const int rc = WriteOut(log); rc != SQLITE_OK) return rc;
  }
  log->end = std::max(log->end, offset + amount);
  if (!continues && !past) {
    log->commitFollows = false;
    return log->real->pMethods->xWrite(log->real, data, amount, offset);
  }
  if (gathered.empty()) log->gatheredAt = offset;
  const char* bytes = static_cast<const char*>(data);
  gathered.insert(gathered.end(), bytes, bytes + size);
  // A header is followed by its page: after a commit frame's page, all of its transaction
  // is written out.
  if (amount == kFrameHeaderBytes) {
    const auto* header = static_cast<const unsigned char*>(data);
    log->commitFollows = (header[4] | header[5] | header[6] | header[7]) != 0;
    return SQLITE_OK;
  }
  if (log->commitFollows || gathered.size() >= kGatherBytes) {
    log->commitFollows = false;
    return WriteOut(log);
  }
  return SQLITE_OK;
}

int LogTruncate(sqlite3_file* file, sqlite3_int64 size) {
  LogFile* log = AsLog(file);
  if (const int rc = WriteOut(log); rc != SQLITE_OK) return rc;
  log->end = std::min(log->end, size);
  return log->real->pMethods->xTruncate(log->real, size);
}

int LogSync(sqlite3_file* file, int flags) {
  LogFile* log = AsLog(file);
  if (const int rc = WriteOut(log); rc != SQLITE_OK) return rc;
  return log->real->pMethods->xSync(log->real, flags);
}

int LogFileSize(sqlite3_file* file, sqlite3_int64* size) {
  LogFile* log = AsLog(file);
  if (const int rc = WriteOut(log); rc != SQLITE_OK) return rc;
  return log->real->pMethods->xFileSize(log->real, size);
}

int LogLock(sqlite3_file* file, int level) {
  LogFile* log = AsLog(file);
  return log->real->pMethods->xLock(log->real, level);
}

int LogUnlock(sqlite3_file* file, int level) {
  LogFile* log = AsLog(file);
  return log->real->pMethods->xUnlock(log->real, level);
}

int LogCheckReservedLock(sqlite3_file* file, int* out) {
  LogFile* log = AsLog(file);
  return log->real->pMethods->xCheckReservedLock(log->real, out);
}

// Neither needs what is gathered: SQLite often ignores what they return, so they do not
// write it out either.
int LogFileControl(sqlite3_file* file, int op, void* arg) {
  LogFile* log = AsLog(file);
  return log->real->pMethods->xFileControl(log->real, op, arg);
}

int LogSectorSize(sqlite3_file* file) {
  LogFile* log = AsLog(file);
  return log->real->pMethods->xSectorSize(log->real);
}

int LogDeviceCharacteristics(sqlite3_file* file) {
  LogFile* log = AsLog(file);
  return log->real->pMethods->xDeviceCharacteristics(log->real);
}

// Version 1 of the methods: the log needs no shared memory and is never mapped.
const sqlite3_io_methods kLogMethods = {1,
                                        LogClose,
                                        LogRead,
                                        LogWrite,
                                        LogTruncate,
                                        LogSync,
                                        LogFileSize,
                                        LogLock,
                                        LogUnlock,
                                        LogCheckReservedLock,
                                        LogFileControl,
                                        LogSectorSize,
                                        LogDeviceCharacteristics,
                                        nullptr,
                                        nullptr,
                                        nullptr,
                                        nullptr,
                                        nullptr,
                                        nullptr};

int Open(sqlite3_vfs* vfs, sqlite3_filename name, sqlite3_file* file, int flags, int* outFlags) {
  sqlite3_vfs* real = RealVfs();
  // Every other file is SQLite's own, opened in the room SQLite gave for ours.
  if ((flags & SQLITE_OPEN_WAL) == 0) return real->xOpen(real, name, file, flags, outFlags);
  (void)vfs;
  LogFile* log = AsLog(file);
  log->base.pMethods = nullptr;
  log->real = reinterpret_cast<sqlite3_file*>(log + 1);
  const int rc = real->xOpen(real, name, log->real, flags, outFlags);
  if (rc != SQLITE_OK) return rc;
  log->gathered = new (std::nothrow) std::vector<char>();
  if (log->gathered == nullptr) {
    if (log->real->pMethods != nullptr) log->real->pMethods->xClose(log->real);
    return SQLITE_NOMEM;
  }
  log->gathered->reserve(kGatherBytes);
  log->gatheredAt = 0;
  log->end = 0;
  if (log->real->pMethods->xFileSize(log->real, &log->end) != SQLITE_OK) log->end = INT64_MAX;
  log->commitFollows = false;
  log->failure = SQLITE_OK;
  log->base.pMethods = &kLogMethods;
  return SQLITE_OK;
}

struct Registered {
  sqlite3_vfs* real = nullptr;
  sqlite3_vfs ours{};
};

Registered& Registration() {
  static Registered registered;
  return registered;
}

sqlite3_vfs* RealVfs() {
  return Registration().real;
}

}  // namespace

const char* LogGatheringVfs() {
  static std::once_flag once;
  static const char* name = nullptr;
  std::call_once(once, [] {
    Registered& r = Registration();
    r.real = sqlite3_vfs_find(nullptr);
    if (r.real == nullptr) return;
    // SQLite's own layer with our opening; the other calls go to its functions, which
    // do not look at the structure they are given.
    r.ours = *r.real;
    r.ours.zName = "talvo-gathered-log";
    r.ours.pNext = nullptr;
    r.ours.szOsFile =
        std::max<int>(r.real->szOsFile, static_cast<int>(sizeof(LogFile)) + r.real->szOsFile);
    r.ours.xOpen = Open;
    if (sqlite3_vfs_register(&r.ours, 0) == SQLITE_OK) name = r.ours.zName;
  });
  return name;
}

}  // namespace talvo::platform::store_detail
