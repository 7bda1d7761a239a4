// A value or an error, for operations on outside data that can fail: malformed input is
// an error value passed up to the caller, never a crash. Every error says what kind of
// thing failed; ErrorNumber turns it into the number a user is shown.
#pragma once

#include <string>
#include <utility>
#include <variant>

namespace talvo {

// What failed. The kind, never the words of the message, is what callers decide by.
enum class ErrorKind {
  Store,    // the table store; code is its stable number (platform/table_store.h)
  File,     // a system call on a file, a directory or the terminal; code is errno (0 when
            // it is not known)
  Format,   // outside data without the form it should have: a packet, a file of the base,
            // a list, an outline, a date; code is 0
  Child,    // a child process could not be started; code is errno
  Refused,  // the program or the user declined: a value out of range, a name that cannot
            // be used, a question answered "no", a step that stopped; code is 0
};

struct Error {
  ErrorKind kind = ErrorKind::Refused;
  int code = 0;         // see ErrorKind; read it through ErrorNumber to show it
  std::string message;  // what went wrong, in words a user can act on

  static Error Store(int number, std::string message) {
    return {ErrorKind::Store, number, std::move(message)};
  }
  static Error File(int err, std::string message) {
    return {ErrorKind::File, err, std::move(message)};
  }
  static Error Format(std::string message) { return {ErrorKind::Format, 0, std::move(message)}; }
  static Error Child(int err, std::string message) {
    return {ErrorKind::Child, err, std::move(message)};
  }
  static Error Refused(std::string message) { return {ErrorKind::Refused, 0, std::move(message)}; }
};

// The number a user is shown for an error: in the "Error Number" report of a failed
// operation on the message base, and as the exit code of a command that could not run.
//
//   Kind     Number
//   Store    the table store's own number (6 to 88, listed in platform/table_store.h)
//   File     the table store's number for the failed file operation, from errno:
//              ENOSPC, EDQUOT          61  Disk full
//              EACCES, EPERM, EROFS    70  Permission denied
//              EIO                     57  Device I/O error
//              ENOENT                  53  File not found
//              any other, or unknown   75  Path/File access error
//   Format   75  Path/File access error: the file is there but cannot be used as it is
//   Child    127 when the program was not found, 126 when it could not be run (as a
//            shell reports a command it cannot start)
//   Refused  0   nothing failed that has a number
int ErrorNumber(const Error& error);

template <typename T>
class [[nodiscard]] Result {
 public:
  Result(T value) : data_(std::move(value)) {}      // NOLINT: implicit by design
  Result(Error error) : data_(std::move(error)) {}  // NOLINT: implicit by design

  bool ok() const { return std::holds_alternative<T>(data_); }
  explicit operator bool() const { return ok(); }
  T& value() { return std::get<T>(data_); }
  const T& value() const { return std::get<T>(data_); }
  T& operator*() { return value(); }
  const T& operator*() const { return value(); }
  T* operator->() { return &value(); }
  const T* operator->() const { return &value(); }
  const Error& error() const { return std::get<Error>(data_); }

 private:
  std::variant<T, Error> data_;
};

// For operations that return nothing but may fail.
struct Ok {};
using Status = Result<Ok>;

}  // namespace talvo

// Passes the first failure up, to a caller returning a Status or any Result; otherwise
// it is the value the Result held, so that
//   TALVO_TRY(WriteBaseState(tables, state));
//   const BaseState state = TALVO_TRY(ReadBaseState(tables));
// replace the hand-written "if (!x) return x.error();". It is a statement expression (a
// GNU extension both of our compilers have), the only way for an expression to return
// from the function it stands in.
#define TALVO_TRY(expr)                 \
  ({                                    \
    auto tried_ = (expr);               \
    if (!tried_) return tried_.error(); \
    std::move(*tried_);                 \
  })
