// The free list, exclusion list and alias list of a message base: reading them from their
// files (every read checked against the end of the data), and the free list's merging,
// allocation and rewriting.
#include "base/side_files.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <fstream>
#include <iterator>
#include <limits>
#include <sstream>

#include "base/text_store.h"
#include "core/text.h"
#include "platform/cp437.h"
#include "platform/dosfiles.h"

namespace talvo::base {
namespace {

// An entry left with fewer bytes than this is used up under the import's rule.
constexpr std::int32_t kImportLeastRemainder = 5;

Error SystemError(const std::string& what, const std::string& path) {
  const int err = errno;
  return Error::File(err, what + " " + path + ": " + std::strerror(err));
}

std::int32_t ReadInt32(std::string_view bytes, std::size_t at) {
  std::uint32_t value = 0;
  for (int i = 3; i >= 0; --i) {
    value = (value << 8) | static_cast<unsigned char>(bytes[at + static_cast<std::size_t>(i)]);
  }
  return static_cast<std::int32_t>(value);
}

void AppendInt32(std::string& out, std::int32_t value) {
  const auto bits = static_cast<std::uint32_t>(value);
  for (int i = 0; i < 4; ++i) out.push_back(static_cast<char>((bits >> (8 * i)) & 0xFF));
}

// The whole content of a file, or nothing when it does not exist (name matched without
// regard to case).
Result<std::optional<std::string>> ReadWholeFile(const std::string& path) {
  const auto found = platform::FindFileNoCase(path);
  if (!found) return std::optional<std::string>{};
  std::ifstream in(*found, std::ios::binary);
  if (!in) return SystemError("Cannot open", *found);
  std::string content((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  if (in.bad()) return SystemError("Cannot read", *found);
  return std::optional<std::string>{std::move(content)};
}

// Writes a file in full and makes it durable.
Status WriteWholeFile(const std::string& path, std::string_view content) {
  const int fd = ::open(path.c_str(), O_CLOEXEC | O_WRONLY | O_CREAT | O_TRUNC, 0644);
  if (fd < 0) return SystemError("Cannot create", path);
  std::size_t done = 0;
  while (done < content.size()) {
    const ssize_t put = ::write(fd, content.data() + done, content.size() - done);
    if (put < 0 && errno == EINTR) continue;
    if (put <= 0) {
      const Error failure = SystemError("Cannot write", path);
      ::close(fd);
      return failure;
    }
    done += static_cast<std::size_t>(put);
  }
  if (::fdatasync(fd) != 0) {
    const Error failure = SystemError("Cannot write", path);
    ::close(fd);
    return failure;
  }
  ::close(fd);
  return Ok{};
}

// The lines of a text file's content: LF or CR LF ends a line; a DOS end-of-file byte
// (26) ends the content.
std::vector<std::string_view> SplitLines(std::string_view content) {
  if (const auto eof = content.find('\x1a'); eof != std::string_view::npos) {
    content = content.substr(0, eof);
  }
  std::vector<std::string_view> lines;
  while (!content.empty()) {
    const auto end = content.find('\n');
    std::string_view line = content.substr(0, end);
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    lines.push_back(line);
    if (end == std::string_view::npos) break;
    content.remove_prefix(end + 1);
  }
  return lines;
}

}  // namespace

// ---------------------------------------------------------------------------------------
// Free list

FreeList::FreeList(std::vector<FreeExtent> extents, AllocationRule rule,
                   std::vector<FreeExtent> dropped)
    : entries_(std::move(extents)),
      dropped_(std::move(dropped)),
      rule_(rule),
      loaded_(true),
      changed_(!dropped_.empty()) {
  SortByLength();
}

void FreeList::SortByLength() {
  // Stable, so extents of one length stay in position order.
  std::stable_sort(entries_.begin(), entries_.end(),
                   [](const FreeExtent& a, const FreeExtent& b) { return a.length < b.length; });
}

int FreeList::UsableEntries() const {
  const std::int32_t least = rule_ == AllocationRule::Import ? kImportLeastRemainder : 1;
  return static_cast<int>(std::count_if(entries_.begin(), entries_.end(),
                                        [&](const FreeExtent& e) { return e.length >= least; }));
}

std::optional<std::int32_t> FreeList::Allocate(std::int32_t length) {
  if (!loaded_ || exhausted_ || length <= 0) return std::nullopt;
  if (rule_ == AllocationRule::Import && UsableEntries() <= kFreeListMinimumEntries) {
    // Too little is left to be worth searching: the rest of this import appends.
    exhausted_ = true;
    return std::nullopt;
  }
  const std::int32_t least = rule_ == AllocationRule::Import ? kImportLeastRemainder : 1;
  const auto fit = std::find_if(entries_.begin(), entries_.end(), [&](const FreeExtent& e) {
    return e.length >= least && e.length >= length;
  });
  if (fit == entries_.end()) return std::nullopt;
  const std::int32_t position = fit->position;
  fit->position += length;
  fit->length -= length;
  changed_ = true;
  // The shortened entry moves down so the list stays in length order and the next text
  // again gets the smallest entry that holds it.
  FreeExtent shortened = *fit;
  entries_.erase(fit);
  const auto at = std::upper_bound(
      entries_.begin(), entries_.end(), shortened,
      [](const FreeExtent& a, const FreeExtent& b) { return a.length < b.length; });
  entries_.insert(at, shortened);
  return position;
}

ParsedFreeList ParseFreeList(std::string_view bytes, std::int64_t textStoreSize) {
  ParsedFreeList parsed;
  const std::size_t count = bytes.size() / kFreeListEntrySize;
  parsed.inside.reserve(count);
  for (std::size_t i = 0; i < count; ++i) {
    const std::size_t at = i * kFreeListEntrySize;
    const FreeExtent e{ReadInt32(bytes, at), ReadInt32(bytes, at + 4)};
    bool inside = e.length >= 0;
    if (e.length > 0) {
      const std::int64_t last = std::int64_t{e.position} + e.length - 1;
      inside = e.position >= kFirstTextPosition && last <= textStoreSize;
    }
    (inside ? parsed.inside : parsed.outside).push_back(e);
  }
  return parsed;
}

std::vector<FreeExtent> MergeFreeExtents(std::vector<FreeExtent> extents) {
  std::erase_if(extents, [](const FreeExtent& e) { return e.length <= 0; });
  std::stable_sort(extents.begin(), extents.end(), [](const FreeExtent& a, const FreeExtent& b) {
    return a.position < b.position;
  });
  std::vector<FreeExtent> merged;
  for (const FreeExtent& e : extents) {
    if (!merged.empty()) {
      FreeExtent& last = merged.back();
      const std::int64_t lastEnd = std::int64_t{last.position} + last.length;  // one past
      if (e.position <= lastEnd) {
        // Touching or overlapping: one extent covering both (a text given up twice must
        // not count twice).
        const std::int64_t end = std::max(lastEnd, std::int64_t{e.position} + e.length);
        last.length = static_cast<std::int32_t>(end - last.position);
        continue;
      }
    }
    merged.push_back(e);
  }
  return merged;
}

Result<FreeList> LoadFreeList(const std::string& path, std::int64_t textStoreSize,
                              AllocationRule rule) {
  auto content = TALVO_TRY(ReadWholeFile(path));
  if (!content.has_value()) return FreeList{};
  const std::string& bytes = *content;
  if (bytes.size() / kFreeListEntrySize <= static_cast<std::size_t>(kFreeListMinimumEntries)) {
    return FreeList{};
  }
  ParsedFreeList parsed = ParseFreeList(bytes, textStoreSize);
  return FreeList(MergeFreeExtents(std::move(parsed.inside)), rule, std::move(parsed.outside));
}

std::string DroppedEntriesNote(const std::string& path, const FreeList& list) {
  const std::vector<FreeExtent>& dropped = list.dropped();
  if (dropped.empty()) return {};
  std::int64_t bytes = 0;
  for (const FreeExtent& e : dropped) bytes += std::max<std::int32_t>(e.length, 0);
  const FreeExtent& first = dropped.front();
  return "The free list " + path + " held " + std::to_string(dropped.size()) +
         (dropped.size() == 1 ? " entry" : " entries") + " outside the text store (" +
         std::to_string(bytes) + " bytes; the first at position " + std::to_string(first.position) +
         ", length " + std::to_string(first.length) +
         "); they were dropped and that space is not reused.";
}

std::string SerializeFreeExtents(const std::vector<FreeExtent>& extents) {
  std::string out;
  out.reserve(extents.size() * kFreeListEntrySize);
  for (const FreeExtent& e : extents) {
    AppendInt32(out, e.position);
    AppendInt32(out, e.length);
  }
  return out;
}

Status RewriteFreeList(const std::string& path, const FreeList& list) {
  std::vector<FreeExtent> kept;
  for (const FreeExtent& e : list.entries()) {
    if (e.length > 0) kept.push_back(e);
  }
  const std::string target = platform::CreationPath(path);
  const std::string temporary = target + ".new";
  if (auto written = WriteWholeFile(temporary, SerializeFreeExtents(kept)); !written) {
    ::unlink(temporary.c_str());
    return written.error();
  }
  if (::rename(temporary.c_str(), target.c_str()) != 0) {
    const Error failure = SystemError("Cannot replace", target);
    ::unlink(temporary.c_str());
    return failure;
  }
  return Ok{};
}

Status AppendFreeExtents(const std::string& path, const std::vector<FreeExtent>& extents) {
  const std::string target = platform::CreationPath(path);
  const int fd = ::open(target.c_str(), O_CLOEXEC | O_RDWR | O_CREAT, 0644);
  if (fd < 0) return SystemError("Cannot open", target);
  const off_t size = ::lseek(fd, 0, SEEK_END);
  Status result = Ok{};
  if (size < 0) {
    result = SystemError("Cannot read the size of", target);
  } else {
    // A partial entry left by an interrupted append is overwritten, so the entries stay
    // aligned.
    off_t at = size - size % kFreeListEntrySize;
    const std::string bytes = SerializeFreeExtents(extents);
    std::size_t done = 0;
    while (done < bytes.size()) {
      const ssize_t put = ::pwrite(fd, bytes.data() + done, bytes.size() - done, at);
      if (put < 0 && errno == EINTR) continue;
      if (put <= 0) break;
      done += static_cast<std::size_t>(put);
      at += put;
    }
    if (done < bytes.size() || ::ftruncate(fd, at) != 0 || ::fdatasync(fd) != 0) {
      result = SystemError("Cannot write", target);
    }
  }
  ::close(fd);
  return result;
}

// ---------------------------------------------------------------------------------------
// Exclusion list

bool ExclusionList::Contains(int conference) const {
  return std::find(conferences_.begin(), conferences_.end(), conference) != conferences_.end();
}

namespace {

// Conference numbers are 16-bit and never negative.
constexpr long kLargestConferenceNumber = std::numeric_limits<std::int16_t>::max();

// The first blank-delimited word of a line, leading blanks ignored.
std::string_view FirstWord(std::string_view line) {
  const auto start = line.find_first_not_of(" \t");
  if (start == std::string_view::npos) return {};
  line.remove_prefix(start);
  return line.substr(0, line.find_first_of(" \t"));
}

// The conference number a word spells, or nothing: digits only, and a value a conference
// can have. Leading zeros are allowed.
std::optional<int> ConferenceNumberWord(std::string_view word) {
  if (word.empty()) return std::nullopt;
  long value = 0;
  for (const char c : word) {
    if (!core::IsDigit(c)) return std::nullopt;
    value = std::min(value * 10 + (c - '0'), kLargestConferenceNumber + 1);
  }
  if (value > kLargestConferenceNumber) return std::nullopt;
  return static_cast<int>(value);
}

}  // namespace

ExclusionList ParseExclusionList(std::string_view content) {
  std::vector<int> conferences;
  for (const std::string_view line : SplitLines(content)) {
    // A file saved with lone CRs as line ends still names one conference a line.
    std::size_t from = 0;
    while (from <= line.size()) {
      const std::size_t end = std::min(line.find('\r', from), line.size());
      if (const auto number = ConferenceNumberWord(FirstWord(line.substr(from, end - from)))) {
        conferences.push_back(*number);
      }
      from = end + 1;
    }
  }
  return ExclusionList(std::move(conferences));
}

Result<ExclusionList> LoadExclusionList(const std::string& path) {
  auto content = TALVO_TRY(ReadWholeFile(path));
  if (!content.has_value()) return ExclusionList{};
  return ParseExclusionList(platform::FileTextToCp437(*content));
}

// ---------------------------------------------------------------------------------------
// Alias list

bool AliasList::IsAlias(std::string_view name) const {
  const std::string_view trimmed = core::TrimView(name);
  if (trimmed.empty()) return false;
  return std::find(names_.begin(), names_.end(), trimmed) != names_.end();
}

AliasList ParseAliasList(std::string_view content) {
  std::vector<std::string> names;
  for (const std::string_view line : SplitLines(content)) {
    std::string name = core::Upper(core::TrimView(line));
    if (name.empty()) continue;
    names.push_back(std::move(name));
  }
  return AliasList(std::move(names));
}

Result<AliasList> LoadAliasList(const std::string& path) {
  auto content = TALVO_TRY(ReadWholeFile(path));
  if (!content.has_value()) return AliasList{};
  return ParseAliasList(platform::FileTextToCp437(*content));
}

}  // namespace talvo::base
