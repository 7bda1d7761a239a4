// Archive work behind the shipped pkunzip and pkzip helpers: extracting members that
// match DOS patterns into one directory, and adding files to a ZIP archive. The helper
// programs are thin wrappers around RunPkunzip and RunPkzip.
#pragma once

#include <ostream>
#include <string>
#include <vector>

#include "platform/result.h"

namespace talvo::platform {

// What extraction does with a file of the member's name (found without regard to case)
// that is already in the destination.
enum class Existing { Keep, Replace };

struct ExtractResult {
  std::vector<std::string> extracted;  // names written, as spelled in the destination
  std::vector<std::string> kept;       // members left out because their file exists
  std::vector<std::string> problems;   // one message per member refused or not written
};

// Extracts the members of an archive (ZIP, LHA/LZH, tar, 7-Zip, RAR, CAB and the other
// formats the archive library reads, compressed or not) whose base names match any of
// the DOS patterns, all members when there are none. Members lose their folders and go
// straight into destination (a directory path ending in "/", created when missing; ""
// is the current directory). Members with an absolute name or a ".." component, and
// members that are not regular files, are refused. Files are written under a temporary
// name and renamed into place, so a symbolic link at the destination name is replaced,
// never followed. The archive is found without regard to case. An archive that is
// missing or cannot be read is an error; trouble with single members is reported in
// problems.
Result<ExtractResult> ExtractArchive(const std::string& archive,
                                     const std::vector<std::string>& patterns,
                                     const std::string& destination, Existing existing);

// Whether rewriting a ZIP archive keeps its old modification time.
enum class ArchiveDate { Update, Keep };

struct AddResult {
  std::vector<std::string> added;     // entry names new to the archive
  std::vector<std::string> replaced;  // entry names that replaced an entry of the same name
};

// Adds regular files to a ZIP archive under their names without folders, replacing
// entries whose names match without regard to case; the archive is created when
// missing (found without regard to case when present). The new archive is written to a
// temporary file beside the old one and renamed over it, so a failure leaves the old
// archive as it was. A later file of the same name wins over an earlier one.
Result<AddResult> AddToZip(const std::string& archive, const std::vector<std::string>& files,
                           ArchiveDate date);

// The command lines of the helpers, without the program name:
//   pkunzip [-o] archive [pattern ...] [destination/]
//   pkzip [-k] archive file ...
// Options come before the archive and in any case. Exit codes: 0 done, 1 done with
// warnings (members refused, nothing matched, files not found), 2 nothing done (bad
// command line, archive missing or unreadable).
int RunPkunzip(const std::vector<std::string>& args, std::ostream& out, std::ostream& err);
int RunPkzip(const std::vector<std::string>& args, std::ostream& out, std::ostream& err);

}  // namespace talvo::platform
