// The batch log KZVBAT.LOG: what an unattended run (/X) did, one line at a time, for the
// user to read afterwards. The file is only ever appended to and never truncated; lines
// end in CR LF and are stored as UTF-8. A log that cannot be opened or written (a
// read-only home, a full disk) sends its lines to standard error instead, so that a run
// which fails for that very reason still says why.
#pragma once

#include <string>
#include <string_view>

#include "core/channel.h"
#include "platform/result.h"

namespace talvo::core {

// A text as one line of the log: its lines (split at "~", the line break of message
// boxes) trimmed, empty ones left out, the rest joined by single blanks.
std::string LogLineOf(std::string_view text);
// The same for the text of a message box, whose lines lose the answer digit a question
// line ends in (1-9), as the box shows them.
std::string LogLineOfBox(std::string_view boxText);

class BatchLog {
 public:
  static constexpr std::string_view kFileName = "KZVBAT.LOG";

  // Opens path for appending, creating it when missing. When that fails, the lines go to
  // standard error until the log is closed, the first of them preceded by the reason.
  Status Open(const std::string& path);
  void Close();
  bool IsOpen() const { return file_.IsOpen(); }

  // Appends one line (CP437 text). Nothing happens while the log is closed, which is the
  // case in every interactive run; each line reaches the file at once, so a run that
  // breaks off keeps what it logged. Once a write to the file has failed, every line goes
  // to standard error as well.
  void WriteLine(std::string_view line);

 private:
  // Writes one line to standard error, after the reason the log is not used when that
  // has not been told yet.
  void WriteToStandardError(std::string_view line);

  FileChannel file_;
  // Why the log cannot take lines; empty while it can, or while it is closed.
  std::string unusable_;
  bool unusableTold_ = false;
};

}  // namespace talvo::core
