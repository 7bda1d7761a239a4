// Building a tables file beside another and putting it in the other's place: a copy to
// start from, a mode without log or waiting for the disk while it is filled, and the swap
// that makes it the file in one step.
#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <string>
#include <system_error>

#include "platform/table_store.h"
#include "platform/table_store_sqlite.h"

namespace talvo::platform {

using namespace store_detail;  // NOLINT(google-build-using-namespace): the file's own back end

namespace {

// The page cache of a file being built: its indexes are made in one sort each at the end,
// and the sort keeps this much in memory before it spills to temporary files. Twice as much
// took a million-message import from 40 to 57 MB at its peak and saved no time measurable
// beside the noise.
constexpr int kBuildingCacheKilobytes = 8192;

Error SystemError(const std::string& what, const std::string& path) {
  const int code = errno == ENOSPC ? kStoreDiskFull : kStoreIoError;
  return StoreError(code, what + " " + path + ": " + std::strerror(errno));
}

// Waits until what was written to the file (or the directory's list of names) is on disk.
Status SyncPath(const std::string& path, bool directory) {
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | (directory ? O_DIRECTORY : 0));
  if (fd < 0) return SystemError("Cannot open", path);
  const int rc = directory ? ::fsync(fd) : ::fdatasync(fd);
  if (rc != 0) {
    Error error = SystemError("Cannot write", path);
    ::close(fd);
    return error;
  }
  ::close(fd);
  return Ok{};
}

// Folds what a log left beside a closed tables file holds into the file, so that the log
// can go: a log is replayed into whatever file bears its name.
Status FoldLog(const std::string& path) {
  std::error_code ec;
  if (!std::filesystem::exists(path + "-wal", ec)) return Ok{};
  auto db = TALVO_TRY(OpenDatabase(path, SQLITE_OPEN_READWRITE));
  Status status = Configure(db);
  if (status) {
    auto result = QueryText(db, "PRAGMA wal_checkpoint(TRUNCATE)");
    if (!result) status = result.error();
  }
  // The last connection to close removes the log.
  sqlite3_close_v2(db);
  return status;
}

}  // namespace

namespace store_detail {

Status BuildWithoutLog(Connection& conn) {
  // The log mode changes only between transactions.
  TALVO_TRY(conn.Commit());
  auto mode = TALVO_TRY(QueryText(conn.db, "PRAGMA journal_mode=OFF"));
  if (Lower(mode) != "off") {
    return StoreError(kStorePermissionDenied, "the file cannot be built without a log");
  }
  TALVO_TRY(Exec(conn.db, "PRAGMA synchronous=OFF"));
  // Only this connection works on a file being built, so it keeps its lock throughout
  // instead of taking it at every transaction.
  TALVO_TRY(Exec(conn.db, "PRAGMA locking_mode=EXCLUSIVE"));
  TALVO_TRY(Exec(conn.db, "PRAGMA cache_size=-" + std::to_string(kBuildingCacheKilobytes)));
  conn.building = true;
  return Ok{};
}

void StartWritingOut(const Connection& conn) {
  if (!conn.building) return;
  const int fd = ::open(conn.path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return;
  // Only a head start: should it be refused, the sync at the end writes everything.
  (void)::sync_file_range(fd, 0, 0, SYNC_FILE_RANGE_WRITE);
  ::close(fd);
}

}  // namespace store_detail

Status TablesFile::CopyTo(const std::string& path) {
  if (!IsOpen()) return StoreError(kStoreClosed, "the tables file is closed");
  RemoveWithCompanions(path);
  // The copy reads the committed file: what is pending goes in first.
  TALVO_TRY(connection_->Commit());
  auto stmt = TALVO_TRY(Prepare(connection_->db, "VACUUM INTO ?1"));
  sqlite3_bind_text(stmt.get(), 1, path.c_str(), static_cast<int>(path.size()), SQLITE_TRANSIENT);
  const int rc = sqlite3_step(stmt.get());
  if (rc != SQLITE_DONE) {
    Error error = SqliteError(connection_->db, rc);
    stmt.reset();
    RemoveWithCompanions(path);
    return error;
  }
  return Ok{};
}

Status PutInPlace(const std::string& built, const std::string& target) {
  TALVO_TRY(SyncPath(built, false));
  TALVO_TRY(FoldLog(target));
  std::error_code ec;
  // Empty after the fold: nothing of the file is lost with them.
  for (const char* suffix : {"-wal", "-shm"}) std::filesystem::remove(target + suffix, ec);
  std::filesystem::rename(built, target, ec);
  if (ec) {
    return StoreError(kStoreAccessError,
                      "cannot put " + built + " in place of " + target + ": " + ec.message());
  }
  std::filesystem::remove(built + std::string(kOpenMarkerSuffix), ec);
  std::string dir = std::filesystem::path(target).parent_path().string();
  return SyncPath(dir.empty() ? std::string(".") : dir, true);
}

void RemoveTablesFile(const std::string& path) {
  RemoveWithCompanions(path);
}

}  // namespace talvo::platform
