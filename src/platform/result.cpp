// The one translation of an error into the number a user is shown.
#include "platform/result.h"

#include <cerrno>

#include "platform/table_store.h"

namespace talvo {
namespace {

// The exit codes a shell gives a command it cannot find, or cannot run.
constexpr int kChildNotFound = 127;
constexpr int kChildCannotRun = 126;

}  // namespace

int ErrorNumber(const Error& error) {
  switch (error.kind) {
    case ErrorKind::Store:
      return error.code;
    case ErrorKind::File:
      switch (error.code) {
        case ENOSPC:
        case EDQUOT:
        // A file grown to the largest size it may have is as full as a full disk.
        case EFBIG:
          return platform::kStoreDiskFull;
        case EACCES:
        case EPERM:
        case EROFS:
          return platform::kStorePermissionDenied;
        case EIO:
          return platform::kStoreIoError;
        case ENOENT:
          return platform::kStoreFileNotFound;
        default:
          return platform::kStoreAccessError;
      }
    case ErrorKind::Format:
      return platform::kStoreAccessError;
    case ErrorKind::Child:
      return error.code == ENOENT ? kChildNotFound : kChildCannotRun;
    case ErrorKind::Refused:
      return 0;
  }
  return 0;
}

}  // namespace talvo
