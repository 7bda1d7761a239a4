// The text store and the reply store of a message base, and the storing rewrites of
// message texts. Both stores are plain binary files read and written at byte positions.
#include "base/text_store.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstring>
#include <limits>
#include <utility>

#include "base/side_files.h"
#include "core/run_state.h"
#include "platform/dosfiles.h"

namespace talvo::base {
namespace {

constexpr char kRunCode = 31;
constexpr char kEscape = 27;
constexpr std::int64_t kLargestPosition = std::numeric_limits<std::int32_t>::max();
constexpr int kLongestRun = 30;
constexpr int kShortestRun = 5;

// The characters whose runs the compressed form codes, in the order they are taken.
constexpr std::array<unsigned char, 14> kRunCharacters = {' ', '-', '~', 196, 205, '=', '*',
                                                          '_', 176, 177, 178, 219, 220, 223};

constexpr std::string_view kHeaderMark = "TALVO V";
constexpr std::string_view kCompressedMark = " - Compressed";

// What storing does to a byte before the rewrites: the codes the compressed form uses
// become blanks, and the lead-ins of a bracket become the escape.
enum class ByteRole : unsigned char { Kept, FreedCode, LeadIn };

constexpr std::array<ByteRole, 256> ByteRoles() {
  std::array<ByteRole, 256> roles{};
  for (const int code : {31, 10, 11, 12, 13, 29}) roles[code] = ByteRole::FreedCode;
  for (const int leadIn : {int{'`'}, 250}) roles[leadIn] = ByteRole::LeadIn;
  return roles;
}

constexpr std::array<ByteRole, 256> kByteRoles = ByteRoles();

constexpr std::size_t kNone = std::string::npos;

// Where pattern next occurs in text at or after from, found through the one byte of it at
// anchor: the byte least common in messages, so that few places are compared in full.
std::size_t FindAround(std::string_view text, std::size_t from, std::string_view pattern,
                       std::size_t anchor) {
  const std::size_t size = text.size();
  for (std::size_t at = from + anchor; at < size; ++at) {
    const void* hit = std::memchr(text.data() + at, pattern[anchor], size - at);
    if (hit == nullptr) return kNone;
    at = static_cast<std::size_t>(static_cast<const char*>(hit) - text.data());
    const std::size_t start = at - anchor;
    if (text.substr(start, pattern.size()) == pattern) return start;
  }
  return kNone;
}

// Where length copies of c next follow each other in text at or after from (the first
// copy). Only every length-th byte is looked at while none of them is c: a byte that is not
// c rules out every place whose copies would cover it.
std::size_t FindRun(std::string_view text, std::size_t from, char c, std::size_t length) {
  const std::size_t size = text.size();
  if (from >= size) return kNone;
  const void* first = std::memchr(text.data() + from, c, size - from);
  if (first == nullptr) return kNone;
  // No place before start is left to hold the copies.
  std::size_t start = static_cast<std::size_t>(static_cast<const char*>(first) - text.data());
  while (start + length <= size) {
    const std::size_t probe = start + length - 1;
    if (text[probe] != c) {
      start = probe + 1;
      continue;
    }
    std::size_t begin = probe;
    while (begin > start && text[begin - 1] == c) --begin;
    std::size_t end = probe + 1;
    while (end < size && end - begin < length && text[end] == c) ++end;
    if (end - begin >= length) return begin;
    // The byte at end is not c (or the text ends there).
    start = end + 1;
  }
  return kNone;
}

// Replaces each occurrence of pattern, left to right, by one code byte, in place: the
// text only shrinks, and what is still to be searched lies behind everything written. A
// code byte can never be part of a pattern, so one pass leaves no occurrence behind. find
// gives the next occurrence at or after a place, as std::string::find would.
template <class Find>
void ReplaceByCode(std::string& text, std::size_t patternSize, char code, const Find& find) {
  std::size_t at = find(text, 0);
  if (at == kNone) return;
  std::size_t to = at;
  std::size_t from = at;
  do {
    std::memmove(text.data() + to, text.data() + from, at - from);
    to += at - from;
    text[to++] = code;
    from = at + patternSize;
    at = find(text, from);
  } while (at != kNone);
  const std::size_t rest = text.size() - from;
  std::memmove(text.data() + to, text.data() + from, rest);
  text.resize(to + rest);
}

void ReplaceByCode(std::string& text, std::string_view pattern, std::size_t anchor, char code) {
  ReplaceByCode(text, pattern.size(), code, [&](std::string_view in, std::size_t from) {
    return FindAround(in, from, pattern, anchor);
  });
}

void ReplaceRunByCode(std::string& text, char c, std::size_t length, char code) {
  ReplaceByCode(text, length, code, [&](std::string_view in, std::size_t from) {
    return FindRun(in, from, c, length);
  });
}

// Codes the runs of one character, in place: a run is cut into pieces of 30 from the
// left, and each piece (or what is left, when it is 5 or longer) becomes 31, the
// character, its length - 5. A coded piece is shorter than the run it stands for, so the
// text only shrinks. The count byte is at most 25, below every run character, so a run
// never grows into a code. Runs shorter than 5 stay as they are, so only the runs long
// enough are looked for.
void CodeRuns(std::string& text, char c) {
  constexpr auto kShortest = static_cast<std::size_t>(kShortestRun);
  std::size_t at = FindRun(text, 0, c, kShortest);
  if (at == kNone) return;
  const std::size_t size = text.size();
  std::size_t to = at;
  std::size_t from = at;
  do {
    std::memmove(text.data() + to, text.data() + from, at - from);
    to += at - from;
    std::size_t run = kShortest;
    while (at + run < size && text[at + run] == c) ++run;
    from = at + run;
    while (run >= kShortest) {
      const std::size_t piece = std::min(run, static_cast<std::size_t>(kLongestRun));
      text[to++] = kRunCode;
      text[to++] = c;
      text[to++] = static_cast<char>(piece - kShortest);
      run -= piece;
    }
    for (; run > 0; --run) text[to++] = c;
    at = FindRun(text, from, c, kShortest);
  } while (at != kNone);
  const std::size_t rest = size - from;
  std::memmove(text.data() + to, text.data() + from, rest);
  text.resize(to + rest);
}

Error SystemError(const std::string& what, const std::string& path) {
  const int err = errno;
  return Error::File(err, what + " " + path + ": " + std::strerror(err));
}

Error FormatError(const std::string& path, const std::string& what) {
  return Error::Format(path + ": " + what);
}

// A store used while it is closed, or written while it is open only for reading.
Error NotOpenError(const std::string& path, const std::string& what) {
  return Error::File(EBADF, path + ": " + what);
}

// A store that has reached the largest position its records can hold.
Error FullError(const std::string& path, const std::string& what) {
  return Error::File(EFBIG, path + ": " + what);
}

// Reads exactly size bytes at a 0-based offset; false when the file ends first or on a
// read error.
bool ReadExactly(int fd, std::int64_t offset, std::size_t size, std::string& out) {
  out.resize(size);
  std::size_t done = 0;
  while (done < size) {
    const ssize_t got = ::pread(fd, out.data() + done, size - done, offset + done);
    if (got < 0 && errno == EINTR) continue;
    if (got <= 0) return false;
    done += static_cast<std::size_t>(got);
  }
  return true;
}

bool WriteExactly(int fd, std::int64_t offset, std::string_view bytes) {
  std::size_t done = 0;
  while (done < bytes.size()) {
    const ssize_t put = ::pwrite(fd, bytes.data() + done, bytes.size() - done, offset + done);
    if (put < 0 && errno == EINTR) continue;
    if (put <= 0) return false;
    done += static_cast<std::size_t>(put);
  }
  return true;
}

Result<std::int64_t> FileSize(int fd, const std::string& path) {
  struct stat info {};
  if (::fstat(fd, &info) != 0) return SystemError("Cannot read the size of", path);
  return static_cast<std::int64_t>(info.st_size);
}

struct OpenedFile {
  int fd;
  std::string path;
  std::int64_t size;
};

// Opens an existing file (name matched without regard to case), or for writing creates it
// when create is set.
Result<OpenedFile> OpenFile(const std::string& path, StoreAccess access, bool create) {
  std::string found;
  if (auto existing = platform::FindFileNoCase(path)) {
    found = *existing;
  } else if (create && access == StoreAccess::ReadWrite) {
    found = platform::CreationPath(path);
  } else {
    errno = ENOENT;
    return SystemError("Cannot open", path);
  }
  int flags = O_CLOEXEC | (access == StoreAccess::ReadWrite ? O_RDWR : O_RDONLY);
  if (create && access == StoreAccess::ReadWrite) flags |= O_CREAT;
  const int fd = ::open(found.c_str(), flags, 0644);
  if (fd < 0) return SystemError("Cannot open", found);
  auto size = FileSize(fd, found);
  if (!size) {
    ::close(fd);
    return size.error();
  }
  return OpenedFile{fd, found, *size};
}

Status SyncFile(int fd, const std::string& path) {
  if (fd < 0) return NotOpenError(path, "not open");
  if (::fdatasync(fd) != 0) return SystemError("Cannot write", path);
  return Ok{};
}

}  // namespace

// ---------------------------------------------------------------------------------------
// Encoding

std::string EncodeText(std::string_view text, core::TextForm form) {
  const std::size_t last = text.find_last_not_of(' ');
  if (last == std::string_view::npos) return {};
  std::string out(text.substr(0, last + 1));

  // Freeing a code never makes a bracket or its lead-in, so one pass does both.
  const std::size_t size = out.size();
  for (std::size_t i = 0; i < size; ++i) {
    char& c = out[i];
    const ByteRole role = kByteRoles[static_cast<unsigned char>(c)];
    if (role == ByteRole::Kept) continue;
    if (role == ByteRole::FreedCode) {
      c = ' ';
    } else if (i + 1 < size && out[i + 1] == '[') {
      c = kEscape;
    }
  }
  if (form == core::TextForm::Plain) return out;

  // Every rewrite below only shrinks the text, so each works in place, and one that finds
  // nothing to do leaves the text untouched. A pattern is looked for through its least
  // common letter: the blanks and the "e" that start some are the commonest bytes of a text.
  ReplaceByCode(out, " the", 2, 10);
  ReplaceByCode(out, " and ", 3, 13);
  ReplaceByCode(out, "er ", 1, 29);
  for (const unsigned char c : kRunCharacters) CodeRuns(out, static_cast<char>(c));
  ReplaceRunByCode(out, '-', 3, 11);
  ReplaceRunByCode(out, ' ', 4, 12);
  return out;
}

std::string DecodeText(std::string_view stored, core::TextForm form) {
  std::string text(stored);
  if (form == core::TextForm::Plain) return text;
  // The same reversal the display path does, so that what is shown and what is quoted or
  // printed never differ.
  core::ExpandRuns(text);
  core::ReplaceAll(text, std::string(1, 10), " the");
  core::ReplaceAll(text, std::string(1, 11), "---");
  core::ReplaceAll(text, std::string(1, 12), "    ");
  core::ReplaceAll(text, std::string(1, 13), " and ");
  core::ReplaceAll(text, std::string(1, 29), "er ");
  return text;
}

// ---------------------------------------------------------------------------------------
// Text store

std::string TextStoreHeader(core::TextForm form) {
  std::string header(kHeaderMark);
  header += core::kProgramVersion;
  header += " Message Text Store";
  if (form == core::TextForm::Compressed) header += kCompressedMark;
  header.resize(kTextStoreHeaderSize, ' ');
  return header;
}

core::TextForm TextFormOfHeader(std::string_view header) {
  if (header.size() > static_cast<std::size_t>(kTextStoreHeaderSize)) {
    header = header.substr(0, kTextStoreHeaderSize);
  }
  const bool compressed = header.substr(0, kHeaderMark.size()) == kHeaderMark &&
                          header.find(kCompressedMark) != std::string_view::npos;
  return compressed ? core::TextForm::Compressed : core::TextForm::Plain;
}

TextStore::TextStore(int fd, std::string path, core::TextForm form, bool writable)
    : fd_(fd), path_(std::move(path)), form_(form), writable_(writable) {}

TextStore::TextStore(TextStore&& other) noexcept
    : fd_(std::exchange(other.fd_, -1)),
      path_(std::move(other.path_)),
      form_(other.form_),
      writable_(other.writable_),
      gathered_(std::move(other.gathered_)),
      fileSize_(other.fileSize_),
      gatherBytes_(std::exchange(other.gatherBytes_, 0)) {}

TextStore& TextStore::operator=(TextStore&& other) noexcept {
  if (this != &other) {
    Close();
    fd_ = std::exchange(other.fd_, -1);
    path_ = std::move(other.path_);
    form_ = other.form_;
    writable_ = other.writable_;
    gathered_ = std::move(other.gathered_);
    fileSize_ = other.fileSize_;
    gatherBytes_ = std::exchange(other.gatherBytes_, 0);
  }
  return *this;
}

TextStore::~TextStore() {
  Close();
}

void TextStore::Close() {
  if (fd_ >= 0) {
    (void)WriteGathered();
    ::close(fd_);
  }
  fd_ = -1;
  gatherBytes_ = 0;
}

Result<std::int64_t> TextStore::Size() const {
  if (fd_ < 0) return NotOpenError(path_, "the text store is not open");
  if (gatherBytes_ > 0) return fileSize_ + static_cast<std::int64_t>(gathered_.size());
  return FileSize(fd_, path_);
}

void TextStore::GatherAppends(std::size_t bytes) {
  if (fd_ < 0 || !writable_ || bytes == 0) return;
  auto size = FileSize(fd_, path_);
  if (!size) return;  // the appends go out one by one, and the error shows there
  fileSize_ = *size;
  gatherBytes_ = bytes;
  gathered_.reserve(bytes + kBlockSize);
}

Status TextStore::WriteGathered() {
  if (gathered_.empty()) return Ok{};
  if (!WriteExactly(fd_, fileSize_, gathered_)) return SystemError("Cannot write", path_);
  // Appends are gathered while the store is synced only at their end: the disk is set to
  // work on each stretch now, so that the sync finds little left to wait for. Should it
  // refuse, the sync still writes everything.
  (void)::sync_file_range(fd_, fileSize_, static_cast<off_t>(gathered_.size()),
                          SYNC_FILE_RANGE_WRITE);
  fileSize_ += static_cast<std::int64_t>(gathered_.size());
  gathered_.clear();
  return Ok{};
}

Result<std::string> TextStore::ReadStored(TextPlace place) const {
  if (place.mlen < 0) {
    return FormatError(path_, "a text length of " + std::to_string(place.mlen));
  }
  TALVO_TRY(const_cast<TextStore*>(this)->WriteGathered());
  auto size = TALVO_TRY(Size());
  if (place.mlen == 0) return std::string{};
  const std::int64_t end = std::int64_t{place.mptr} + place.mlen - 1;
  if (place.mptr < kFirstTextPosition || end > size) {
    return FormatError(path_, "no text of " + std::to_string(place.mlen) + " bytes at " +
                                  std::to_string(place.mptr) + " (the store holds " +
                                  std::to_string(size) + " bytes)");
  }
  std::string bytes;
  if (!ReadExactly(fd_, place.mptr - 1, static_cast<std::size_t>(place.mlen), bytes)) {
    return SystemError("Cannot read", path_);
  }
  return bytes;
}

Result<std::string> TextStore::ReadText(TextPlace place) const {
  auto stored = TALVO_TRY(ReadStored(place));
  return DecodeText(stored, form_);
}

Result<std::int32_t> TextStore::Append(std::string_view stored) {
  auto size = TALVO_TRY(Size());
  const std::int64_t position = size + 1;
  if (position + static_cast<std::int64_t>(stored.size()) - 1 > kLargestPosition) {
    return FullError(path_, "the text store is full (positions are 32-bit)");
  }
  if (gatherBytes_ > 0) {
    gathered_.append(stored);
    if (gathered_.size() >= gatherBytes_) TALVO_TRY(WriteGathered());
    return static_cast<std::int32_t>(position);
  }
  if (auto written = WriteAt(static_cast<std::int32_t>(position), stored); !written) {
    return written.error();
  }
  return static_cast<std::int32_t>(position);
}

Status TextStore::WriteAt(std::int32_t mptr, std::string_view stored) {
  if (fd_ < 0 || !writable_) return NotOpenError(path_, "the text store is not open for writing");
  TALVO_TRY(WriteGathered());
  auto size = TALVO_TRY(Size());
  const std::int64_t end = std::int64_t{mptr} + static_cast<std::int64_t>(stored.size()) - 1;
  // The header block is never overwritten, and a text never leaves a gap behind the end.
  if (mptr < kFirstTextPosition || mptr > size + 1 || end > kLargestPosition) {
    return FormatError(path_, "cannot place " + std::to_string(stored.size()) + " bytes at " +
                                  std::to_string(mptr) + " (the store holds " +
                                  std::to_string(size) + " bytes)");
  }
  if (!WriteExactly(fd_, mptr - 1, stored)) return SystemError("Cannot write", path_);
  if (gatherBytes_ > 0) fileSize_ = std::max(fileSize_, end);
  return Ok{};
}

Result<TextPlace> TextStore::Store(std::string_view text, FreeList* freeList) {
  return StoreEncoded(EncodeText(text, form_), freeList);
}

Result<TextPlace> TextStore::StoreEncoded(std::string_view stored, FreeList* freeList) {
  if (stored.size() > static_cast<std::size_t>(kLargestPosition)) {
    return FullError(path_, "a text of " + std::to_string(stored.size()) + " bytes");
  }
  const auto length = static_cast<std::int32_t>(stored.size());
  if (length == 0) {
    // An empty text takes no space; it points at the end of the store.
    auto size = TALVO_TRY(Size());
    return TextPlace{static_cast<std::int32_t>(std::min(size + 1, kLargestPosition)), 0};
  }
  if (freeList != nullptr) {
    if (const auto position = freeList->Allocate(length)) {
      TALVO_TRY(WriteAt(*position, stored));
      return TextPlace{*position, length};
    }
  }
  auto position = TALVO_TRY(Append(stored));
  return TextPlace{position, length};
}

Status TextStore::Sync() {
  if (fd_ >= 0) TALVO_TRY(WriteGathered());
  return SyncFile(fd_, path_);
}

Status CreateTextStore(const std::string& path, core::TextForm form) {
  const std::string target = platform::CreationPath(path);
  const int fd = ::open(target.c_str(), O_CLOEXEC | O_WRONLY | O_CREAT | O_TRUNC, 0644);
  if (fd < 0) return SystemError("Cannot create", target);
  const bool written = WriteExactly(fd, 0, TextStoreHeader(form)) && ::fdatasync(fd) == 0;
  const Error failure = written ? Error{} : SystemError("Cannot write", target);
  ::close(fd);
  if (!written) return failure;
  return Ok{};
}

Result<TextStore> OpenTextStore(const std::string& path, StoreAccess access) {
  auto file = TALVO_TRY(OpenFile(path, access, /*create=*/false));
  std::string header;
  if (file.size < kTextStoreHeaderSize || !ReadExactly(file.fd, 0, kTextStoreHeaderSize, header)) {
    ::close(file.fd);
    return FormatError(file.path, "the text store has no complete header block of " +
                                      std::to_string(kTextStoreHeaderSize) + " bytes");
  }
  return TextStore(file.fd, file.path, TextFormOfHeader(header), access == StoreAccess::ReadWrite);
}

// ---------------------------------------------------------------------------------------
// Reply store

std::string PadToBlocks(std::string_view text) {
  std::string out(text);
  const std::size_t over = out.size() % kBlockSize;
  if (over != 0) out.append(kBlockSize - over, ' ');
  return out;
}

ReplyStore::ReplyStore(int fd, std::string path, bool writable)
    : fd_(fd), path_(std::move(path)), writable_(writable) {}

ReplyStore::ReplyStore(ReplyStore&& other) noexcept
    : fd_(std::exchange(other.fd_, -1)),
      path_(std::move(other.path_)),
      writable_(other.writable_) {}

ReplyStore& ReplyStore::operator=(ReplyStore&& other) noexcept {
  if (this != &other) {
    Close();
    fd_ = std::exchange(other.fd_, -1);
    path_ = std::move(other.path_);
    writable_ = other.writable_;
  }
  return *this;
}

ReplyStore::~ReplyStore() {
  Close();
}

void ReplyStore::Close() {
  if (fd_ >= 0) ::close(fd_);
  fd_ = -1;
}

Result<std::int64_t> ReplyStore::Size() const {
  if (fd_ < 0) return NotOpenError(path_, "the reply store is not open");
  return FileSize(fd_, path_);
}

Result<TextPlace> ReplyStore::Append(std::string_view headerBlock, std::string_view text) {
  if (fd_ < 0 || !writable_) return NotOpenError(path_, "the reply store is not open for writing");
  if (headerBlock.size() != static_cast<std::size_t>(kBlockSize)) {
    return FormatError(path_, "a reply header block of " + std::to_string(headerBlock.size()) +
                                  " bytes instead of 128");
  }
  auto size = TALVO_TRY(Size());
  std::string reply(headerBlock);
  reply += text;
  reply = PadToBlocks(reply);
  const std::int64_t start = size;  // 0-based offset of the header block
  if (start + static_cast<std::int64_t>(reply.size()) > kLargestPosition) {
    return FullError(path_, "the reply store is full (positions are 32-bit)");
  }
  if (!WriteExactly(fd_, start, reply)) return SystemError("Cannot write", path_);
  return TextPlace{static_cast<std::int32_t>(start + kBlockSize + 1),
                   static_cast<std::int32_t>(reply.size())};
}

Result<std::string> ReplyStore::ReadHeader(std::int32_t mptr) const {
  auto size = TALVO_TRY(Size());
  const std::int64_t start = std::int64_t{mptr} - 1 - kBlockSize;
  if (start < 0 || start + kBlockSize > size) {
    return FormatError(path_, "no reply header block before position " + std::to_string(mptr));
  }
  std::string header;
  if (!ReadExactly(fd_, start, kBlockSize, header)) return SystemError("Cannot read", path_);
  return header;
}

Result<std::string> ReplyStore::ReadText(TextPlace place) const {
  auto size = TALVO_TRY(Size());
  const std::int64_t length = std::int64_t{place.mlen} - kBlockSize;
  const std::int64_t start = std::int64_t{place.mptr} - 1;
  if (length < 0 || start < kBlockSize || start + length > size) {
    return FormatError(path_, "no reply of " + std::to_string(place.mlen) + " bytes at " +
                                  std::to_string(place.mptr) + " (the store holds " +
                                  std::to_string(size) + " bytes)");
  }
  std::string text;
  if (!ReadExactly(fd_, start, static_cast<std::size_t>(length), text)) {
    return SystemError("Cannot read", path_);
  }
  return text;
}

Status ReplyStore::Sync() {
  return SyncFile(fd_, path_);
}

Result<ReplyStore> OpenReplyStore(const std::string& path, StoreAccess access) {
  auto file = TALVO_TRY(OpenFile(path, access, /*create=*/true));
  return ReplyStore(file.fd, file.path, access == StoreAccess::ReadWrite);
}

}  // namespace talvo::base
