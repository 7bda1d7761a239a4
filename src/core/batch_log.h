// The batch log KZVBAT.LOG: what an unattended run (/X) did, one line at a time, for the
// user to read afterwards. The file is only ever appended to and never truncated; lines
// end in CR LF and are stored as UTF-8.
#pragma once

#include <string>
#include <string_view>

#include "core/channel.h"
#include "platform/result.h"

namespace talvo::core {

class BatchLog {
 public:
  static constexpr std::string_view kFileName = "KZVBAT.LOG";

  // Opens path for appending, creating it when missing.
  Status Open(const std::string& path);
  void Close();
  bool IsOpen() const { return file_.IsOpen(); }

  // Appends one line (CP437 text). Nothing happens while the log is closed, which is the
  // case in every interactive run; each line reaches the file at once, so a run that
  // breaks off keeps what it logged.
  void WriteLine(std::string_view line);

 private:
  FileChannel file_;
};

}  // namespace talvo::core
