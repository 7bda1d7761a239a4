// Archive work behind the shipped pkunzip and pkzip helpers: extracting members that
// match DOS patterns into one directory, and adding files to a ZIP archive. The helper
// programs are thin wrappers around RunPkunzip and RunPkzip.
#pragma once

#include <cstdint>
#include <ostream>
#include <string>
#include <string_view>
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

// The largest member extraction writes. A packet's files end up in the text store, whose
// positions and lengths are 32-bit signed numbers, so a larger member could never be
// imported and is only a way to fill the disk.
inline constexpr std::uint64_t kLargestMember = 0x7fffffff;
// Extraction leaves at least this much of the destination's file system free, so that
// the import that follows still has room for its work.
inline constexpr std::uint64_t kFreeSpaceMargin = std::uint64_t{8} << 20;

// How much one extraction may write: no member beyond memberBytes, and all members
// together no more than totalBytes nor more than the free space of the destination less
// kFreeSpaceMargin.
struct ExtractBudget {
  std::uint64_t memberBytes = kLargestMember;
  std::uint64_t totalBytes = UINT64_MAX;
};

// Told by an extraction how one member's file grows, so that another thread may read the
// member while it is written. Its calls come on the extracting thread.
class ExtractWatch {
 public:
  virtual ~ExtractWatch() = default;
  // The member's file was made under tempPath in the destination; nothing is written yet.
  // declaredSize is what the archive says the member holds, or -1 when it does not say.
  virtual void Started(const std::string& tempPath, std::int64_t declaredSize) = 0;
  // bytes of the member are in its file (the total so far).
  virtual void Written(std::uint64_t bytes) = 0;
  // The member's file has its own name now (placed), or was given up and removed.
  virtual void Ended(bool placed) = 0;
  // Whether the reader went away: the extraction then stops at the next piece it writes.
  virtual bool Cancelled() const = 0;
};

// Extracts the members of an archive whose base names match any of the DOS patterns, all
// members when there are none. Only the formats boards pack mail in are read: ZIP,
// LHA/LZH, RAR and tar, the last plain or compressed with gzip, bzip2 or xz, all of them
// by the archive library itself; no outside decompressor is ever started, and a file in
// another format is an error that says so. Members lose their folders and go
// straight into destination (a directory path ending in "/", created when missing; ""
// is the current directory). Members with an absolute name or a ".." component, and
// members that are not regular files, are refused. Files are written under a temporary
// name and renamed into place, so a symbolic link at the destination name is replaced,
// never followed. The archive is found without regard to case. An archive that is
// missing or cannot be read is an error; trouble with single members is reported in
// problems. A member larger than the budget's memberBytes (declared or found so while
// writing) is refused as such a problem, and its partial file removed. When the members
// together outgrow the total budget the extraction stops with an error, and every file
// it wrote is removed again. A watch is told how each member it writes grows; a cancelled
// watch stops the extraction as an error.
Result<ExtractResult> ExtractArchive(const std::string& archive,
                                     const std::vector<std::string>& patterns,
                                     const std::string& destination, Existing existing,
                                     const ExtractBudget& budget = {},
                                     ExtractWatch* watch = nullptr);

// The budget the pkunzip helper works with: no limit of its own, or the lower one the
// environment variable kUnpackBudgetVariable names.
ExtractBudget HelperBudget();

// A name from outside (an archive member, a path given to a helper) in a form that is
// safe to print on a terminal: control bytes (below 32, 127), the C1 controls and bytes
// that are not part of valid UTF-8 are written as "\xNN", so that a crafted name never
// reaches the terminal as an escape sequence.
std::string VisibleName(std::string_view name);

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
// command line, archive missing or unreadable, budget exceeded). Every name printed goes
// through VisibleName. pkunzip takes a lower budget (member and total, in bytes) from the
// environment variable named by kUnpackBudgetVariable, so that tests need not write
// gigabytes to see the budget at work.
inline constexpr const char* kUnpackBudgetVariable = "TALVO_UNPACK_BUDGET";
int RunPkunzip(const std::vector<std::string>& args, std::ostream& out, std::ostream& err);
int RunPkzip(const std::vector<std::string>& args, std::ostream& out, std::ostream& err);

}  // namespace talvo::platform
