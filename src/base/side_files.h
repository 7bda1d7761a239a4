// The small side files of a message base: the free list (".DEL", unused extents of the
// text store that import may fill again), the exclusion list (".XCL", conferences never
// imported) and the alias list ("ALIASES.LIS", other names the user receives mail under).
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "platform/result.h"

namespace talvo::base {

// ---------------------------------------------------------------------------------------
// Free list (.DEL)
//
// A sequence of 8-byte entries, little-endian:
// OFFSET  WIDTH  MEANING
//      0      4  32-bit signed 1-based byte position in the text store
//      4      4  32-bit signed length in bytes
// Entries are appended whenever a message's text is given up (the daily pass, emptying a
// conference). A partial entry at the end is what a write cut short leaves behind; it is
// ignored, and the next append overwrites it.

inline constexpr int kFreeListEntrySize = 8;
// The list is taken into use only when the file holds more entries than this.
inline constexpr int kFreeListMinimumEntries = 5;

struct FreeExtent {
  std::int32_t position = 0;  // 1-based byte position in the text store
  std::int32_t length = 0;

  bool operator==(const FreeExtent&) const = default;
};

// How the list serves texts.
enum class AllocationRule {
  // Any entry that fits is used, down to its last byte.
  Always,
  // The packet import's rule: an entry left with fewer than 5 bytes counts as used up, and
  // once no more than 5 usable entries are left, every further text goes to the end of
  // the store.
  Import,
};

// The free-list array from loading to rewriting. When it was not taken into use (file
// missing or holding 5 entries or fewer) nothing is allocated and nothing need be
// rewritten.
class FreeList {
 public:
  FreeList() = default;
  // dropped: entries of the file that were not taken (see ParseFreeList); a list that
  // dropped some counts as changed, so its next rewrite leaves them out for good.
  FreeList(std::vector<FreeExtent> extents, AllocationRule rule,
           std::vector<FreeExtent> dropped = {});

  bool loaded() const { return loaded_; }
  // The entries, in length order (shortest first).
  const std::vector<FreeExtent>& entries() const { return entries_; }
  // The entries of the file that lay outside the texts of the store, in file order.
  const std::vector<FreeExtent>& dropped() const { return dropped_; }
  // True once a text has been placed from the list, or entries were dropped on loading,
  // so it needs rewriting.
  bool changed() const { return changed_; }

  // AllocateText: the first entry in length order that holds length bytes gives the
  // position; the entry then starts length bytes later and is that much shorter. Nothing
  // when the list is not in use or no entry fits.
  std::optional<std::int32_t> Allocate(std::int32_t length);

 private:
  void SortByLength();
  int UsableEntries() const;

  std::vector<FreeExtent> entries_;
  std::vector<FreeExtent> dropped_;
  AllocationRule rule_ = AllocationRule::Always;
  bool loaded_ = false;
  bool exhausted_ = false;
  bool changed_ = false;
};

// The entries of a free-list file's content, in file order, split into those that can
// be reused and those that cannot. An entry is kept when it lies inside the texts of a
// store of textStoreSize bytes: from position 257 (after the header block) to the
// store's last byte, with a length of 0 or more. Any other entry (a negative length, a
// first byte before 257, a last byte past the end, even by one byte) is outside: a write
// into it would land on the header block or on a text appended later, so no part of it
// is kept. An entry of length 0 names no bytes and is kept wherever it points (merging
// drops it). A partial entry at the end is ignored.
struct ParsedFreeList {
  std::vector<FreeExtent> inside;
  std::vector<FreeExtent> outside;
};
ParsedFreeList ParseFreeList(std::string_view bytes, std::int64_t textStoreSize);

// Merges touching or overlapping extents into one, sorting by position first. Entries of
// length 0 are dropped.
std::vector<FreeExtent> MergeFreeExtents(std::vector<FreeExtent> extents);

// LoadFreeList: reads the free list of a store of textStoreSize bytes. A missing file, or
// one holding 5 entries or fewer, gives a list not in use. Otherwise the entries inside
// the store are merged (touching or overlapping extents become one) and sorted by length;
// those outside it are dropped (FreeList::dropped names them for the caller to report)
// and the list is marked changed. An error only when the file cannot be read.
Result<FreeList> LoadFreeList(const std::string& path, std::int64_t textStoreSize,
                              AllocationRule rule);

// The batch-log line for a list that dropped entries on loading: the file, how many
// entries and bytes were lost, and the first of them.
std::string DroppedEntriesNote(const std::string& path, const FreeList& list);

// RewriteFreeList: replaces the file with every entry whose length is above 0, in the
// list's order. The new content is written beside the file and renamed over it, so a
// crash leaves either the old list or the new one.
Status RewriteFreeList(const std::string& path, const FreeList& list);

// Appends entries at the end of the file, creating it when missing. Call it only once
// the records that pointed at these texts are deleted for good (after the checkpoint):
// an extent listed while its record can still come back would be overwritten by the
// next import.
Status AppendFreeExtents(const std::string& path, const std::vector<FreeExtent>& extents);

// The file content for a list of entries, in the order given.
std::string SerializeFreeExtents(const std::vector<FreeExtent>& extents);

// ---------------------------------------------------------------------------------------
// Exclusion list (.XCL)
//
// A text file, one conference number per line: the first blank-delimited word of each
// line, leading blanks ignored; LF, CR LF or a lone CR ends a line. A line whose first
// word is not a conference number (digits only, 0 to 32767) excludes nothing: that is
// how the user writes a comment, and a sign, a letter or a number no conference can have
// makes such a word. Lines with no word are skipped.

class ExclusionList {
 public:
  ExclusionList() = default;
  explicit ExclusionList(std::vector<int> conferences) : conferences_(std::move(conferences)) {}

  bool Contains(int conference) const;
  const std::vector<int>& conferences() const { return conferences_; }
  void Clear() { conferences_.clear(); }

 private:
  std::vector<int> conferences_;
};

// The list in a file's content (already CP437). Every step that honours the list (the
// control-file step, the import, the staging build) reads it through this one parser, so
// no content can make one of them exclude what another takes in.
ExclusionList ParseExclusionList(std::string_view content);

// Loads the exclusion list; a missing file gives an empty list. An error only when the
// file is there but cannot be read.
Result<ExclusionList> LoadExclusionList(const std::string& path);

// ---------------------------------------------------------------------------------------
// Alias list (ALIASES.LIS)
//
// A text file (UTF-8, or CP437 from older systems), one name per line; names are trimmed
// and upper-cased, empty lines are skipped.

class AliasList {
 public:
  AliasList() = default;
  explicit AliasList(std::vector<std::string> names) : names_(std::move(names)) {}

  // True when the name, trimmed but not upper-cased, is one of the aliases. Packet
  // headers carry names in capitals, so a name written in lower case never matches.
  bool IsAlias(std::string_view name) const;
  const std::vector<std::string>& names() const { return names_; }
  bool empty() const { return names_.empty(); }

 private:
  std::vector<std::string> names_;
};

// The list in a file's content (already CP437).
AliasList ParseAliasList(std::string_view content);

// Loads the alias list; a missing file gives an empty list.
Result<AliasList> LoadAliasList(const std::string& path);

}  // namespace talvo::base
