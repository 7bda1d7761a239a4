// Extraction and ZIP writing over libarchive. Member names come from outside and are
// never trusted: they lose their folders, and names that reach out of the destination
// are refused. Files are written under temporary names and renamed into place.
#include "platform/archive.h"

#include <archive.h>
#include <archive_entry.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <memory>
#include <random>
#include <string_view>
#include <system_error>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "platform/dosfiles.h"
#include "platform/text_basics.h"

namespace talvo::platform {
namespace {

namespace fs = std::filesystem;

constexpr std::size_t kBufferSize = 64 * 1024;

// Exit codes of the helper programs.
constexpr int kExitDone = 0;
constexpr int kExitWarnings = 1;
constexpr int kExitFailed = 2;

struct ReadFree {
  void operator()(archive* a) const { archive_read_free(a); }
};
struct WriteFree {
  void operator()(archive* a) const { archive_write_free(a); }
};
struct EntryFree {
  void operator()(archive_entry* e) const { archive_entry_free(e); }
};
using ArchiveReader = std::unique_ptr<archive, ReadFree>;
using ArchiveWriter = std::unique_ptr<archive, WriteFree>;
using OwnedEntry = std::unique_ptr<archive_entry, EntryFree>;

std::string LibraryMessage(archive* a) {
  const char* text = archive_error_string(a);
  return (text != nullptr && *text != '\0') ? text : "unknown error";
}

std::string ErrnoText(int err) {
  return std::strerror(err);
}

// A failed system call on a file: the words of the caller and of the system.
Error SystemError(const std::string& what, int err) {
  return Error::File(err, what + ": " + ErrnoText(err));
}

// A failure the library reports, with the errno value it gives where it has one (its
// own codes for a malformed archive are not public, so the words tell that).
Error LibraryError(archive* a, const std::string& what) {
  const int err = archive_errno(a);
  return Error::File(err > 0 ? err : 0, what + LibraryMessage(a));
}

// The directory part of a path, up to and including its last "/"; "" for a bare name.
std::string DirectoryOf(const std::string& path) {
  const auto slash = path.rfind('/');
  return slash == std::string::npos ? std::string() : path.substr(0, slash + 1);
}

// The last component of a stored name. Archives made on DOS separate folders with "\".
std::string BaseName(std::string_view name) {
  const auto sep = name.find_last_of("/\\");
  return std::string(sep == std::string_view::npos ? name : name.substr(sep + 1));
}

// Why a member name must not be used, or nothing when it may. The check is made on the
// whole stored name: a name that climbs out and back in is refused all the same, since
// it shows the archive was made to escape.
std::string_view UnsafeNameReason(std::string_view name) {
  if (name.empty()) return "the name is empty";
  if (name.front() == '/' || name.front() == '\\') return "the name is absolute";
  if (name.size() >= 2 && name[1] == ':' &&
      ((name[0] >= 'A' && name[0] <= 'Z') || (name[0] >= 'a' && name[0] <= 'z'))) {
    return "the name is absolute";
  }
  std::size_t start = 0;
  while (start <= name.size()) {
    auto end = name.find_first_of("/\\", start);
    if (end == std::string_view::npos) end = name.size();
    if (name.substr(start, end - start) == "..") return "the name leads out of the destination";
    start = end + 1;
  }
  return {};
}

bool MatchesAny(const std::vector<std::string>& patterns, std::string_view name) {
  if (patterns.empty()) return true;
  return std::any_of(patterns.begin(), patterns.end(),
                     [&](const std::string& p) { return MatchesWildcard(p, name); });
}

bool WriteAll(int fd, const char* data, std::size_t size) {
  while (size > 0) {
    const ssize_t n = ::write(fd, data, size);
    if (n < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    data += n;
    size -= static_cast<std::size_t>(n);
  }
  return true;
}

// A new file under a name no one else uses, in the directory where it will be renamed
// into place. It is removed again unless it was renamed.
class TempFile {
 public:
  static Result<TempFile> Create(const std::string& dir) {
    std::random_device random;
    for (int attempt = 0; attempt < 16; ++attempt) {
      std::array<char, 40> suffix{};
      std::snprintf(suffix.data(), suffix.size(), ".talvo-%08x%08x.tmp", random(), random());
      std::string path = dir + suffix.data();
      // The mode before the umask is that of any file a program creates; O_EXCL with
      // O_NOFOLLOW never opens something that was already there.
      const int fd =
          ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666);
      if (fd >= 0) return TempFile(fd, std::move(path));
      if (errno != EEXIST) {
        return SystemError("Cannot create a file in " + (dir.empty() ? std::string("./") : dir),
                           errno);
      }
    }
    return Error::File(EEXIST, "Cannot find a free temporary name in " + dir);
  }

  TempFile(TempFile&& other) noexcept : fd_(other.fd_), path_(std::move(other.path_)) {
    other.fd_ = -1;
    other.path_.clear();
  }
  TempFile& operator=(TempFile&&) = delete;
  TempFile(const TempFile&) = delete;
  TempFile& operator=(const TempFile&) = delete;
  ~TempFile() {
    if (fd_ >= 0) ::close(fd_);
    if (!path_.empty()) ::unlink(path_.c_str());
  }

  int fd() const { return fd_; }
  const std::string& path() const { return path_; }

  Status Close() {
    const int fd = fd_;
    fd_ = -1;
    if (::close(fd) != 0) return SystemError("Cannot write " + path_, errno);
    return Ok{};
  }

  // Closes the file and gives it its final name, replacing whatever had that name.
  Status RenameTo(const std::string& target) {
    if (fd_ >= 0) {
      if (auto closed = Close(); !closed) return closed;
    }
    if (std::rename(path_.c_str(), target.c_str()) != 0) {
      return SystemError("Cannot write " + target, errno);
    }
    path_.clear();
    return Ok{};
  }

 private:
  TempFile(int fd, std::string path) : fd_(fd), path_(std::move(path)) {}

  int fd_ = -1;
  std::string path_;
};

// How the data of one member ended.
enum class CopyOutcome { Done, Failed, ArchiveBroken, MemberTooLarge, OverBudget, Cancelled };

struct CopyResult {
  CopyOutcome outcome = CopyOutcome::Done;
  std::string message;
};

// What is left of the budget while members are written.
struct BudgetLeft {
  std::uint64_t member = 0;  // the most one member may hold
  std::uint64_t total = 0;   // what all the members still to come may hold together
};

// Copies the data of the current member into a file, counting it against the budget and
// telling the watch, when there is one, how far the file is written.
// The data is checked as it comes: a declared size may be missing or false.
CopyResult CopyMemberData(archive* reader, int fd, BudgetLeft& budget, ExtractWatch* watch) {
  std::vector<char> buffer(kBufferSize);
  std::uint64_t written = 0;
  for (;;) {
    if (watch != nullptr && watch->Cancelled()) {
      return {CopyOutcome::Cancelled, "the extraction was called off"};
    }
    const la_ssize_t n = archive_read_data(reader, buffer.data(), buffer.size());
    if (n == 0) return {};
    if (n < 0) {
      return {n == ARCHIVE_FATAL ? CopyOutcome::ArchiveBroken : CopyOutcome::Failed,
              LibraryMessage(reader)};
    }
    const auto size = static_cast<std::uint64_t>(n);
    if (size > budget.member - written) {
      return {CopyOutcome::MemberTooLarge,
              "it holds more than " + std::to_string(budget.member) + " bytes"};
    }
    if (size > budget.total) {
      return {CopyOutcome::OverBudget, "the members hold more than the space there is for them"};
    }
    if (!WriteAll(fd, buffer.data(), size)) return {CopyOutcome::Failed, ErrnoText(errno)};
    written += size;
    budget.total -= size;
    if (watch != nullptr) watch->Written(written);
  }
}

// Gives the file the modification time stored with the member, as an unarchiver should.
void SetMemberTime(int fd, archive_entry* entry) {
  if (!archive_entry_mtime_is_set(entry)) return;
  std::array<timespec, 2> times{};
  times[0].tv_nsec = UTIME_NOW;
  times[1].tv_sec = archive_entry_mtime(entry);
  times[1].tv_nsec = archive_entry_mtime_nsec(entry);
  ::futimens(fd, times.data());  // a file with the wrong date is still the right file
}

// What the destination holds, read once: a packet of many members must not cost a
// directory listing each. Names are found as FindFileNoCase finds them: the name as
// spelled when that is a file, else the first file in directory order whose name matches
// without regard to case.
class DirectoryIndex {
 public:
  void Read(const std::string& dir) {
    std::error_code ec;
    fs::directory_iterator it(dir.empty() ? std::string(".") : dir, ec);
    if (ec) return;
    for (const fs::directory_iterator end; it != end; it.increment(ec)) {
      if (ec) return;
      std::error_code typeError;
      if (it->is_regular_file(typeError)) Add(it->path().filename().string());
    }
  }

  // The name a file of this name takes in the directory.
  std::string Find(const std::string& name) const {
    if (names_.count(name) != 0) return name;
    const auto found = byKey_.find(Upper(name));
    return found != byKey_.end() ? found->second : name;
  }

  void Add(const std::string& name) {
    names_.insert(name);
    byKey_.emplace(Upper(name), name);  // an earlier spelling stays the one found
  }

 private:
  std::unordered_set<std::string> names_;
  std::unordered_map<std::string, std::string> byKey_;
};

class Extractor {
 public:
  Extractor(archive* reader, const std::vector<std::string>& patterns, std::string destination,
            Existing existing, ExtractResult& result, ExtractWatch* watch)
      : reader_(reader),
        patterns_(patterns),
        destination_(std::move(destination)),
        existing_(existing),
        result_(result),
        watch_(watch) {}

  // Reads what the destination holds and how much may be written into it; called once
  // the destination exists.
  Status Begin(const ExtractBudget& budget) {
    index_.Read(destination_);
    budget_.member = budget.memberBytes;
    budget_.total = budget.totalBytes;
    auto free = TALVO_TRY(FreeSpace(destination_));
    budget_.total = std::min(budget_.total, free > kFreeSpaceMargin ? free - kFreeSpaceMargin : 0);
    return Ok{};
  }

  // Set when the members outgrew the total budget, or the watch called the extraction
  // off; the extraction then stops.
  const std::string& overBudget() const { return overBudget_; }

  // Removes every file this extraction wrote, after it went over its budget. The files
  // replaced cannot come back, but no half of a packet is left to be taken for all of it.
  void RemoveWritten() {
    for (const std::string& name : result_.extracted) ::unlink((destination_ + name).c_str());
    result_.extracted.clear();
  }

  // Handles the current member; false when the archive cannot be read any further.
  bool Member(archive_entry* entry) {
    const char* stored = archive_entry_pathname(entry);
    if (stored == nullptr) stored = archive_entry_pathname_utf8(entry);
    if (stored == nullptr) {
      result_.problems.push_back("Skipped a member whose name cannot be read");
      return true;
    }
    const std::string name = stored;
    const auto type = archive_entry_filetype(entry);
    if (type == AE_IFDIR) return true;  // folders are not kept
    const std::string base = BaseName(name);
    if (base.empty() || base == ".") return true;  // a folder that does not say so
    if (!MatchesAny(patterns_, base)) return true;
    if (const auto why = UnsafeNameReason(name); !why.empty()) {
      result_.problems.push_back("Refused " + name + ": " + std::string(why));
      return true;
    }
    if (type != AE_IFREG || archive_entry_hardlink(entry) != nullptr) {
      result_.problems.push_back("Skipped " + name + ": not a regular file");
      return true;
    }
    if (archive_entry_size_is_set(entry) && archive_entry_size(entry) >= 0 &&
        static_cast<std::uint64_t>(archive_entry_size(entry)) > budget_.member) {
      result_.problems.push_back("Refused " + name + ": it holds " +
                                 std::to_string(archive_entry_size(entry)) + " bytes, more than " +
                                 std::to_string(budget_.member));
      return true;
    }
    return Write(entry, name, base);
  }

 private:
  bool Write(archive_entry* entry, const std::string& name, const std::string& base) {
    const std::string shown = index_.Find(base);
    const std::string target = destination_ + shown;
    struct stat present {};
    if (::lstat(target.c_str(), &present) == 0) {
      if (existing_ == Existing::Keep) {
        result_.kept.push_back(shown);
        return true;
      }
      if (S_ISDIR(present.st_mode)) {
        result_.problems.push_back("Cannot extract " + name + ": " + target + " is a directory");
        return true;
      }
    }
    auto temp = TempFile::Create(destination_);
    if (!temp) {
      result_.problems.push_back("Cannot extract " + name + ": " + temp.error().message);
      return true;
    }
    if (watch_ != nullptr) {
      const bool declared = archive_entry_size_is_set(entry) && archive_entry_size(entry) >= 0;
      watch_->Started(temp->path(), declared ? archive_entry_size(entry) : -1);
    }
    const Written written = WriteData(entry, name, shown, target, *temp);
    if (watch_ != nullptr) watch_->Ended(written == Written::Placed);
    return written != Written::Stop;
  }

  // How writing a member's file ended: in place, left out (the next member is taken), or
  // the extraction stops.
  enum class Written { Placed, LeftOut, Stop };

  // Writes the member's data into its temporary file and renames it into place.
  Written WriteData(archive_entry* entry, const std::string& name, const std::string& shown,
                    const std::string& target, TempFile& temp) {
    const CopyResult copied = CopyMemberData(reader_, temp.fd(), budget_, watch_);
    if (copied.outcome == CopyOutcome::OverBudget || copied.outcome == CopyOutcome::Cancelled) {
      overBudget_ = "Refused " + name + ": " + copied.message;
      return Written::Stop;
    }
    if (copied.outcome == CopyOutcome::MemberTooLarge) {
      result_.problems.push_back("Refused " + name + ": " + copied.message);
      return Written::LeftOut;
    }
    if (copied.outcome != CopyOutcome::Done) {
      result_.problems.push_back("Cannot extract " + name + ": " + copied.message);
      return copied.outcome == CopyOutcome::ArchiveBroken ? Written::Stop : Written::LeftOut;
    }
    SetMemberTime(temp.fd(), entry);
    if (auto renamed = temp.RenameTo(target); !renamed) {
      result_.problems.push_back("Cannot extract " + name + ": " + renamed.error().message);
      return Written::LeftOut;
    }
    index_.Add(shown);
    result_.extracted.push_back(shown);
    return Written::Placed;
  }

  archive* reader_;
  const std::vector<std::string>& patterns_;
  std::string destination_;
  Existing existing_;
  ExtractResult& result_;
  DirectoryIndex index_;
  BudgetLeft budget_;
  std::string overBudget_;
  ExtractWatch* watch_;
};

// Copies the data of the current member of reader into the current entry of writer.
Status CopyEntryData(archive* reader, archive* writer, const std::string& name) {
  std::vector<char> buffer(kBufferSize);
  for (;;) {
    const la_ssize_t n = archive_read_data(reader, buffer.data(), buffer.size());
    if (n == 0) return Ok{};
    if (n < 0) return LibraryError(reader, "Cannot read " + name + " from the archive: ");
    if (archive_write_data(writer, buffer.data(), static_cast<std::size_t>(n)) < 0) {
      return LibraryError(writer, "Cannot write the archive: ");
    }
  }
}

struct NewEntry {
  std::string name;  // without folders
  std::string path;
};

// Writes one file as a new entry.
Status WriteFileEntry(archive* writer, const NewEntry& item) {
  const int fd = ::open(item.path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return SystemError("Cannot read " + item.path, errno);
  struct Closer {
    int fd;
    ~Closer() { ::close(fd); }
  } closer{fd};
  struct stat info {};
  if (::fstat(fd, &info) != 0) return SystemError("Cannot read " + item.path, errno);
  if (!S_ISREG(info.st_mode)) return Error::Format(item.path + " is not a file");

  OwnedEntry entry(archive_entry_new());
  if (!entry) return Error::File(ENOMEM, "Out of memory");
  archive_entry_set_pathname(entry.get(), item.name.c_str());
  archive_entry_set_filetype(entry.get(), AE_IFREG);
  archive_entry_set_perm(entry.get(), info.st_mode & 0777);
  archive_entry_set_size(entry.get(), info.st_size);
  archive_entry_set_mtime(entry.get(), info.st_mtim.tv_sec, info.st_mtim.tv_nsec);
  if (archive_write_header(writer, entry.get()) < ARCHIVE_WARN) {
    return LibraryError(writer, "Cannot write the archive: ");
  }
  std::vector<char> buffer(kBufferSize);
  // The header promised st_size bytes; a file that grows meanwhile is cut there.
  auto left = static_cast<std::uint64_t>(info.st_size);
  while (left > 0) {
    const ssize_t n = ::read(fd, buffer.data(), std::min<std::uint64_t>(left, buffer.size()));
    if (n < 0) {
      if (errno == EINTR) continue;
      return SystemError("Cannot read " + item.path, errno);
    }
    if (n == 0) break;
    if (archive_write_data(writer, buffer.data(), static_cast<std::size_t>(n)) < 0) {
      return LibraryError(writer, "Cannot write the archive: ");
    }
    left -= static_cast<std::uint64_t>(n);
  }
  return Ok{};
}

// Options are the words before the archive that start with "-"; each letter is one
// option, in any case. Unknown letters are reported and otherwise ignored, so that a
// command line written for the DOS programs still does the main work.
template <typename OnLetter>
std::size_t ParseOptions(const std::vector<std::string>& args, std::string_view program,
                         std::ostream& err, OnLetter onLetter) {
  std::size_t i = 0;
  for (; i < args.size() && args[i].size() > 1 && args[i][0] == '-'; ++i) {
    for (const char letter : Lower(std::string_view(args[i]).substr(1))) {
      if (!onLetter(letter)) {
        err << program << ": option -" << VisibleName(std::string(1, letter))
            << " is not supported and was ignored\n";
      }
    }
  }
  return i;
}

// The archive formats boards pack mail in, and the compressions tar archives come in.
// Each is read by the library itself. The library's other readers are left out: some
// hand the data to an outside program found on PATH (lrzip, lzop, grzip and others),
// which a packet must never be able to start.
constexpr std::array<int (*)(archive*), 5> kFormats = {
    archive_read_support_format_zip, archive_read_support_format_lha,
    archive_read_support_format_rar, archive_read_support_format_rar5,
    archive_read_support_format_tar};
constexpr std::array<int (*)(archive*), 3> kFilters = {archive_read_support_filter_gzip,
                                                       archive_read_support_filter_bzip2,
                                                       archive_read_support_filter_xz};

// Whether the library reads a compression in-process. A library built without the
// compression's own code answers with a warning and would run the outside program
// instead; such a filter is left out, and its archives are not read.
bool FilterInProcess(int (*enable)(archive*)) {
  ArchiveReader probe(archive_read_new());
  return probe && enable(probe.get()) == ARCHIVE_OK;
}

void EnableReaders(archive* reader) {
  for (const auto enable : kFormats) enable(reader);
  static const std::vector<int (*)(archive*)> inProcess = [] {
    std::vector<int (*)(archive*)> filters;
    for (const auto enable : kFilters) {
      if (FilterInProcess(enable)) filters.push_back(enable);
    }
    return filters;
  }();
  for (const auto enable : inProcess) enable(reader);
}

// Formats a packet may come in that are not read, known by their first bytes, so that
// the message can name them.
struct Signature {
  std::string_view bytes;
  std::string_view name;
};
// The literals hold NUL bytes, so their lengths come with them.
using namespace std::string_view_literals;
constexpr std::array<Signature, 9> kUnreadSignatures = {{
    {"LRZI"sv, "lrzip"},
    {"\x89LZO\x00\r\n\x1a\n"sv, "lzop"},
    {"GRZipII\x00"sv, "grzip"},
    {"LZIP"sv, "lzip"},
    {"\x28\xb5\x2f\xfd"sv, "zstd"},
    {"\x04\x22\x4d\x18"sv, "lz4"},
    {"\x1f\x9d"sv, "compress"},
    {"7z\xbc\xaf\x27\x1c"sv, "7-Zip"},
    {"MSCF\x00\x00\x00\x00"sv, "CAB"},
}};

constexpr std::string_view kReadFormats =
    "ZIP, LHA, RAR and tar archives, the last plain or compressed with gzip, bzip2 or xz";

// Why an archive that the library would not open is not read.
Error UnreadableArchive(archive* reader, const std::string& path) {
  std::string start(16, '\0');
  if (FILE* file = std::fopen(path.c_str(), "rb")) {
    start.resize(std::fread(start.data(), 1, start.size(), file));
    std::fclose(file);
  }
  for (const Signature& signature : kUnreadSignatures) {
    if (start.starts_with(signature.bytes)) {
      return Error::Format("Cannot read archive " + path + ": it is a " +
                           std::string(signature.name) + " file; only " +
                           std::string(kReadFormats) + " are read");
    }
  }
  return LibraryError(reader, "Cannot read archive " + path + ": ");
}

}  // namespace

std::string VisibleName(std::string_view name) {
  std::string shown;
  shown.reserve(name.size());
  const auto escape = [&shown](unsigned char byte) {
    static constexpr std::string_view kHex = "0123456789abcdef";
    shown += "\\x";
    shown += kHex[byte >> 4];
    shown += kHex[byte & 0xf];
  };
  std::size_t i = 0;
  while (i < name.size()) {
    const auto byte = static_cast<unsigned char>(name[i]);
    if (byte < 0x20 || byte == 0x7f) {
      escape(byte);
      ++i;
      continue;
    }
    if (byte < 0x80) {
      shown += static_cast<char>(byte);
      ++i;
      continue;
    }
    // A UTF-8 sequence: its length from the lead byte, the range of its code point
    // checked so that overlong forms and surrogates do not pass for characters.
    std::size_t length = 0;
    std::uint32_t code = 0;
    std::uint32_t smallest = 0;
    if (byte >= 0xc2 && byte <= 0xdf) {
      length = 2, code = byte & 0x1fu, smallest = 0x80;
    } else if (byte >= 0xe0 && byte <= 0xef) {
      length = 3, code = byte & 0x0fu, smallest = 0x800;
    } else if (byte >= 0xf0 && byte <= 0xf4) {
      length = 4, code = byte & 0x07u, smallest = 0x10000;
    }
    bool valid = length != 0 && i + length <= name.size();
    for (std::size_t k = 1; valid && k < length; ++k) {
      const auto next = static_cast<unsigned char>(name[i + k]);
      valid = (next & 0xc0u) == 0x80u;
      code = (code << 6) | (next & 0x3fu);
    }
    valid = valid && code >= smallest && code <= 0x10ffff && !(code >= 0xd800 && code <= 0xdfff);
    // The C1 controls (U+0080 to U+009F) act as escapes on some terminals.
    if (!valid || code < 0xa0) {
      escape(byte);
      ++i;
      continue;
    }
    shown.append(name.substr(i, length));
    i += length;
  }
  return shown;
}

Result<ExtractResult> ExtractArchive(const std::string& archivePath,
                                     const std::vector<std::string>& patterns,
                                     const std::string& destination, Existing existing,
                                     const ExtractBudget& budget, ExtractWatch* watch) {
  const auto found = FindFileNoCase(archivePath);
  if (!found) return Error::File(ENOENT, "Archive not found: " + archivePath);

  ArchiveReader reader(archive_read_new());
  if (!reader) return Error::File(ENOMEM, "Out of memory");
  EnableReaders(reader.get());
  if (archive_read_open_filename(reader.get(), found->c_str(), kBufferSize) != ARCHIVE_OK) {
    return UnreadableArchive(reader.get(), *found);
  }

  const std::string dest = WithTrailingSlash(destination);

  ExtractResult result;
  Extractor extractor(reader.get(), patterns, dest, existing, result, watch);
  for (bool first = true;; first = false) {
    archive_entry* entry = nullptr;
    const int status = archive_read_next_header(reader.get(), &entry);
    if (status == ARCHIVE_EOF) break;
    if (status != ARCHIVE_OK && status != ARCHIVE_WARN) {
      // A file that fails at its first member is not an archive this program reads.
      if (first) return UnreadableArchive(reader.get(), *found);
      result.problems.push_back("Cannot read " + *found +
                                " any further: " + LibraryMessage(reader.get()));
      break;
    }
    // The destination is made only once the archive proved readable.
    if (first && !dest.empty() && !IsDirectory(dest)) {
      std::error_code ec;
      fs::create_directories(dest, ec);
      if (ec)
        return Error::File(ec.value(), "Cannot create the directory " + dest + ": " + ec.message());
    }
    if (first) {
      TALVO_TRY(extractor.Begin(budget));
    }
    if (!extractor.Member(entry)) break;
  }
  if (!extractor.overBudget().empty()) {
    extractor.RemoveWritten();
    return Error::Refused(extractor.overBudget() + "; nothing was extracted");
  }
  return result;
}

Result<AddResult> AddToZip(const std::string& archivePath, const std::vector<std::string>& files,
                           ArchiveDate date) {
  const std::string target = CreationPath(archivePath);
  struct stat old {};
  const bool existed = ::stat(target.c_str(), &old) == 0;
  if (existed && !S_ISREG(old.st_mode)) return Error::Format(target + " is not an archive file");

  std::vector<NewEntry> fresh;
  for (const std::string& path : files) {
    struct stat info {};
    if (existed && ::stat(path.c_str(), &info) == 0 && info.st_dev == old.st_dev &&
        info.st_ino == old.st_ino) {
      continue;  // the archive cannot hold itself
    }
    NewEntry item{BaseName(path), path};
    if (item.name.empty()) return Error::Format(path + " is not a file");
    const auto same = std::find_if(fresh.begin(), fresh.end(), [&](const NewEntry& e) {
      return SameNameNoCase(e.name, item.name);
    });
    if (same != fresh.end()) {
      *same = std::move(item);
    } else {
      fresh.push_back(std::move(item));
    }
  }

  ArchiveReader reader;
  if (existed && old.st_size > 0) {
    reader.reset(archive_read_new());
    if (!reader) return Error::File(ENOMEM, "Out of memory");
    archive_read_support_format_zip(reader.get());
    if (archive_read_open_filename(reader.get(), target.c_str(), kBufferSize) != ARCHIVE_OK) {
      return LibraryError(reader.get(), "Cannot read archive " + target + ": ");
    }
  }

  auto temp = TALVO_TRY(TempFile::Create(DirectoryOf(target)));
  if (existed)
    ::fchmod(temp.fd(), old.st_mode & 07777);  // the new archive takes the old one's place
  ArchiveWriter writer(archive_write_new());
  if (!writer) return Error::File(ENOMEM, "Out of memory");
  if (archive_write_set_format_zip(writer.get()) != ARCHIVE_OK ||
      archive_write_open_fd(writer.get(), temp.fd()) != ARCHIVE_OK) {
    return LibraryError(writer.get(), "Cannot write the archive: ");
  }

  AddResult result;
  if (reader) {
    for (;;) {
      archive_entry* entry = nullptr;
      const int status = archive_read_next_header(reader.get(), &entry);
      if (status == ARCHIVE_EOF) break;
      if (status != ARCHIVE_OK && status != ARCHIVE_WARN) {
        return LibraryError(reader.get(), "Cannot read archive " + target + ": ");
      }
      const char* stored = archive_entry_pathname(entry);
      const std::string name = stored != nullptr ? stored : "";
      const auto replacement = std::find_if(fresh.begin(), fresh.end(), [&](const NewEntry& e) {
        return SameNameNoCase(e.name, name);
      });
      if (replacement != fresh.end()) {
        if (std::find(result.replaced.begin(), result.replaced.end(), replacement->name) ==
            result.replaced.end()) {
          result.replaced.push_back(replacement->name);
        }
        continue;  // libarchive skips the unread data by itself
      }
      if (archive_write_header(writer.get(), entry) < ARCHIVE_WARN) {
        return LibraryError(writer.get(), "Cannot write the archive: ");
      }
      if (auto copied = CopyEntryData(reader.get(), writer.get(), name); !copied) {
        return copied.error();
      }
    }
  }

  for (const NewEntry& item : fresh) {
    TALVO_TRY(WriteFileEntry(writer.get(), item));
    if (std::find(result.replaced.begin(), result.replaced.end(), item.name) ==
        result.replaced.end()) {
      result.added.push_back(item.name);
    }
  }
  if (archive_write_close(writer.get()) != ARCHIVE_OK) {
    return LibraryError(writer.get(), "Cannot write the archive: ");
  }
  TALVO_TRY(temp.RenameTo(target));

  if (date == ArchiveDate::Keep && existed) {
    const std::array<timespec, 2> times{old.st_atim, old.st_mtim};
    ::utimensat(AT_FDCWD, target.c_str(), times.data(), 0);  // the contents are right either way
  }
  return result;
}

ExtractBudget HelperBudget() {
  ExtractBudget budget;
  if (const char* lower = std::getenv(kUnpackBudgetVariable); lower != nullptr) {
    char* end = nullptr;
    const unsigned long long bytes = std::strtoull(lower, &end, 10);
    if (end != lower && *end == '\0') {
      budget.memberBytes = std::min<std::uint64_t>(budget.memberBytes, bytes);
      budget.totalBytes = std::min<std::uint64_t>(budget.totalBytes, bytes);
    }
  }
  return budget;
}

int RunPkunzip(const std::vector<std::string>& args, std::ostream& out, std::ostream& err) {
  Existing existing = Existing::Keep;
  std::size_t i = ParseOptions(args, "pkunzip", err, [&](char letter) {
    if (letter != 'o') return false;
    existing = Existing::Replace;
    return true;
  });
  if (i >= args.size()) {
    err << "Usage: pkunzip [-o] archive [pattern ...] [destination/]\n";
    return kExitFailed;
  }
  const std::string& archivePath = args[i++];
  std::vector<std::string> patterns(args.begin() + static_cast<std::ptrdiff_t>(i), args.end());
  std::string destination;
  if (!patterns.empty() && (patterns.back().back() == '/' || IsDirectory(patterns.back()))) {
    destination = patterns.back();
    patterns.pop_back();
  }

  auto result = ExtractArchive(archivePath, patterns, destination, existing, HelperBudget());
  if (!result) {
    err << "pkunzip: " << VisibleName(result.error().message) << "\n";
    return kExitFailed;
  }
  for (const std::string& name : result->extracted) {
    out << "  Extracted: " << VisibleName(name) << "\n";
  }
  for (const std::string& name : result->kept) {
    out << "  Kept existing: " << VisibleName(name) << "\n";
  }
  for (const std::string& problem : result->problems) {
    err << "pkunzip: " << VisibleName(problem) << "\n";
  }
  if (!result->problems.empty()) return kExitWarnings;
  // A packet need not hold every kind of file asked for (pointer files are rare): a
  // pattern that matches nothing is told among the progress, not as a failure. The caller
  // looks for the files it needs.
  if (result->extracted.empty() && result->kept.empty()) {
    out << "  No members of " << VisibleName(archivePath) << " match\n";
  }
  return kExitDone;
}

int RunPkzip(const std::vector<std::string>& args, std::ostream& out, std::ostream& err) {
  ArchiveDate date = ArchiveDate::Update;
  std::size_t i = ParseOptions(args, "pkzip", err, [&](char letter) {
    if (letter != 'k') return false;
    date = ArchiveDate::Keep;
    return true;
  });
  if (i + 1 >= args.size()) {
    err << "Usage: pkzip [-k] archive file ...\n";
    return kExitFailed;
  }
  const std::string& archivePath = args[i++];

  std::vector<std::string> files;
  bool missing = false;
  for (; i < args.size(); ++i) {
    const std::string& word = args[i];
    if (HasWildcard(BaseName(word))) {
      std::vector<std::string> names = ListFiles(word);
      if (names.empty()) {
        err << "pkzip: no files match " << VisibleName(word) << "\n";
        missing = true;
      }
      std::sort(names.begin(), names.end());
      for (const std::string& name : names) files.push_back(DirectoryOf(word) + name);
    } else if (auto found = FindFileNoCase(word)) {
      files.push_back(*found);
    } else {
      err << "pkzip: file not found: " << VisibleName(word) << "\n";
      missing = true;
    }
  }
  if (files.empty()) {
    err << "pkzip: nothing to add to " << VisibleName(archivePath) << "\n";
    return kExitFailed;
  }

  auto result = AddToZip(archivePath, files, date);
  if (!result) {
    err << "pkzip: " << VisibleName(result.error().message) << "\n";
    return kExitFailed;
  }
  for (const std::string& name : result->added) out << "  Added: " << VisibleName(name) << "\n";
  for (const std::string& name : result->replaced) {
    out << "  Replaced: " << VisibleName(name) << "\n";
  }
  return missing ? kExitWarnings : kExitDone;
}

}  // namespace talvo::platform
