// Where a printout goes: a text file, opened for appending when it exists, or a pipe
// into the system's print spooler for the printer ports. A spooler that cannot start,
// stops reading or ends with an error is a failure of the printout, never a success.
#pragma once

#include <sys/types.h>

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/result.h"

namespace talvo::printing {

// The printer port (1 to 3) a destination names: "LPT1:" to "LPT3:", the same without
// the colon, and "PRN" (with or without a colon) for the first; letter case does not
// count. Nothing for any other name.
std::optional<int> PrinterPort(std::string_view name);

// The argument vector that prints on a port: "lpr" for a port without a printer of its
// own, "lpr -P <printer>" when TALVO_LPT<port> names one. The printer name is one
// argument whatever it holds. Ports 2 and 3 exist only when their variable names a
// printer; for them the error says which variable to set.
Result<std::vector<std::string>> SpoolerArguments(int port,
                                                  const std::vector<std::string>& environment);

class PrintOutput {
 public:
  // The file, appended to when it exists, created otherwise.
  static Result<PrintOutput> OpenFile(const std::string& path);
  // A pipe into the spooler for the port, started from an argument vector in the given
  // environment (its PATH finds "lpr"). The spooler's own output goes nowhere: it would
  // write over the screen.
  static Result<PrintOutput> OpenPrinter(int port, const std::vector<std::string>& environment);

  PrintOutput(PrintOutput&& other) noexcept;
  PrintOutput& operator=(PrintOutput&&) = delete;
  PrintOutput(const PrintOutput&) = delete;
  PrintOutput& operator=(const PrintOutput&) = delete;
  ~PrintOutput();

  // Writes all the bytes. A spooler that no longer reads is an error, not a signal that
  // ends the program.
  Status Write(std::string_view bytes);
  // Closes the file, or the pipe, and then waits for the spooler: an exit code other
  // than 0 is an error.
  Status Close();

 private:
  PrintOutput(int fd, pid_t child, std::string name)
      : fd_(fd), child_(child), name_(std::move(name)) {}

  int fd_ = -1;
  pid_t child_ = -1;  // the spooler; -1 for a file
  std::string name_;  // the path or the port, for messages
};

}  // namespace talvo::printing
