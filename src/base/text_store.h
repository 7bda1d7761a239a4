// The message base's two binary stores: the text store (".FIL"), which holds the bodies of
// imported messages, plain or compressed, and the reply store (".RPL"), which holds each
// reply as its packet header block followed by its text blocks. Also the storing rewrites
// of message texts (EncodeText) and their reversal (DecodeText).
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "core/text_services.h"
#include "platform/result.h"

namespace talvo::base {

class FreeList;

// In message texts a line ends with this byte.
inline constexpr char kLineEnd = static_cast<char>(227);
// Packet texts and replies come in blocks of this many bytes, padded with blanks.
inline constexpr int kBlockSize = 128;

// ---------------------------------------------------------------------------------------
// Text encoding

// The rewrites a text gets before it goes into the text store, in this order:
//  0. trailing blanks are cut (a text of only blanks becomes empty);
//  1. each byte 31, 10, 11, 12, 13 and 29 becomes a blank, which frees these codes;
//  2. "`[" and byte 250 + "[" become ESC + "[";
//  3. compressed form only: " the" -> 10, " and " -> 13, "er " -> 29; then runs of one
//     character from " -~", 196, 205, "=", "*", "_", 176, 177, 178, 219, 220, 223 (each
//     character in that order, lengths 30 down to 5, so longer runs are cut into pieces of
//     30 from the left) -> 31, the character, length - 5; then "---" -> 11 and four
//     blanks -> 12.
// The stored length (MLEN) is the size of the result.
std::string EncodeText(std::string_view text, core::TextForm form);

// Reverses step 3 for the compressed form (runs first, then 10, 11, 12, 13, 29); a plain
// text comes back as stored. Steps 1 and 2 cannot be undone and are not: EncodeText then
// DecodeText gives the text with those bytes rewritten and trailing blanks cut.
std::string DecodeText(std::string_view stored, core::TextForm form);

// ---------------------------------------------------------------------------------------
// Text store (.FIL)
//
// OFFSET  WIDTH  MEANING
//      0    256  header block: text chosen at creation; the store is compressed when it
//                starts with "TALVO V" and holds " - Compressed"
//    256      -  message texts, each MLEN bytes from the 1-based byte position MPTR, so
//                the first text of a new store starts at 257
//
// Positions and lengths are 32-bit signed, as in the MainHdr columns that hold them.

inline constexpr int kTextStoreHeaderSize = 256;
inline constexpr std::int32_t kFirstTextPosition = kTextStoreHeaderSize + 1;

// The header block a new text store starts with; compressed when form says so.
std::string TextStoreHeader(core::TextForm form);

// The form the header block of a text store announces.
core::TextForm TextFormOfHeader(std::string_view header);

enum class StoreAccess { Read, ReadWrite };

// Where a stored text is, as MainHdr keeps it.
struct TextPlace {
  std::int32_t mptr = 0;  // 1-based position of the first byte
  std::int32_t mlen = 0;  // stored length
};

// An open text store. The form (TextCompressed) is read from the header block each time
// a store is opened and lives with the open store. Move-only; closing is the destructor.
class TextStore {
 public:
  TextStore(TextStore&& other) noexcept;
  TextStore& operator=(TextStore&& other) noexcept;
  TextStore(const TextStore&) = delete;
  TextStore& operator=(const TextStore&) = delete;
  ~TextStore();

  core::TextForm form() const { return form_; }
  // The TextCompressed flag: -1 while the store is compressed, 0 otherwise.
  std::int16_t TextCompressed() const { return form_ == core::TextForm::Compressed ? -1 : 0; }
  const std::string& path() const { return path_; }
  // Size of the file in bytes, read afresh (another handle may have written to it); the
  // next appended text starts at Size() + 1.
  Result<std::int64_t> Size() const;

  // The bytes of a text as stored (still encoded). A place outside the texts of the
  // store (before the first text, past the end of the file, negative length) is an
  // error; a length of 0 gives an empty text.
  Result<std::string> ReadStored(TextPlace place) const;
  // The text decoded for the store's form (DecodeText). Display goes through
  // core::PrepareMessageText on the stored bytes instead.
  Result<std::string> ReadText(TextPlace place) const;

  // Writes already encoded bytes at the end of the store and returns their position.
  Result<std::int32_t> Append(std::string_view stored);
  // Writes already encoded bytes at a position inside the texts (a free extent); the
  // extent may reach the end of the file but leave no gap behind it.
  Status WriteAt(std::int32_t mptr, std::string_view stored);

  // Encodes a text for the store's form and writes it: into space taken from the free
  // list when one is given and it has room, else at the end. Returns MPTR and MLEN.
  // The bytes reach the file before this returns, so the caller can insert the record
  // that points to them afterwards.
  Result<TextPlace> Store(std::string_view text, FreeList* freeList);
  // The same for a text already encoded for the store's form (EncodeText), so that the
  // encoding can be done on another thread than the writing.
  Result<TextPlace> StoreEncoded(std::string_view stored, FreeList* freeList);

  // Makes every write so far durable on disk. Call it before the checkpoint that commits
  // records pointing at new texts, so a crash can leave unused text but never a record
  // without its text.
  Status Sync();

  // From now on texts appended are gathered in memory and reach the file a stretch of
  // about `bytes` at a time rather than one by one (a large import, which syncs the store
  // only at its end, saves a write and two looks at the file's size per text). Size
  // counts them as written, and only this handle may write to the file meanwhile. Sync,
  // WriteAt, the reads and WriteGathered write them out first; what closing the store
  // finds still gathered is written then, its errors unreported.
  void GatherAppends(std::size_t bytes);
  Status WriteGathered();

 private:
  friend Result<TextStore> OpenTextStore(const std::string& path, StoreAccess access);
  TextStore(int fd, std::string path, core::TextForm form, bool writable);
  void Close();

  int fd_ = -1;
  std::string path_;
  core::TextForm form_ = core::TextForm::Plain;
  bool writable_ = false;
  // While appends are gathered: the texts not yet written, the size of the file without
  // them, and how much is gathered before it is written.
  mutable std::string gathered_;
  mutable std::int64_t fileSize_ = 0;
  std::size_t gatherBytes_ = 0;
};

// Creates a new text store holding only its header block; whether it is compressed is the
// choice of the base's creator. An existing file of that name is replaced.
Status CreateTextStore(const std::string& path, core::TextForm form);

// Opens an existing text store (the name is matched without regard to case) and reads its
// form from the header block. A missing file, or one shorter than the header block, is
// an error.
Result<TextStore> OpenTextStore(const std::string& path, StoreAccess access);

// ---------------------------------------------------------------------------------------
// Reply store (.RPL)
//
// Replies one after another, each:
// OFFSET  WIDTH          MEANING
//      0    128          the reply's packet header block
//    128    MLEN - 128   the text: lines ended by byte 227, padded with blanks to a
//                        multiple of 128 bytes
// MPTR is the 1-based position of the first text byte (the header block is the 128
// bytes before it); MLEN is 128 x the header's block count, which counts the header
// block too. Reply texts are never compressed. Old copies of re-edited or sent replies
// stay behind as dead space until the whole file is deleted.

// A text padded with blanks to the next multiple of 128 bytes (nothing added when it is
// one already).
std::string PadToBlocks(std::string_view text);

class ReplyStore {
 public:
  ReplyStore(ReplyStore&& other) noexcept;
  ReplyStore& operator=(ReplyStore&& other) noexcept;
  ReplyStore(const ReplyStore&) = delete;
  ReplyStore& operator=(const ReplyStore&) = delete;
  ~ReplyStore();

  const std::string& path() const { return path_; }
  // Size of the file in bytes, read afresh.
  Result<std::int64_t> Size() const;

  // Appends a reply: its 128-byte header block, then its text padded to whole blocks.
  // Returns MPTR (the first text byte) and MLEN (128 x blocks, header block included).
  Result<TextPlace> Append(std::string_view headerBlock, std::string_view text);
  // The header block of the reply whose text starts at mptr.
  Result<std::string> ReadHeader(std::int32_t mptr) const;
  // The text of a reply: MLEN - 128 bytes from MPTR. A place outside the file is an error.
  Result<std::string> ReadText(TextPlace place) const;

  Status Sync();

 private:
  friend Result<ReplyStore> OpenReplyStore(const std::string& path, StoreAccess access);
  ReplyStore(int fd, std::string path, bool writable);
  void Close();

  int fd_ = -1;
  std::string path_;
  bool writable_ = false;
};

// Opens the reply store (name matched without regard to case). For writing, a missing
// store is created empty; for reading, it is an error.
Result<ReplyStore> OpenReplyStore(const std::string& path, StoreAccess access);

}  // namespace talvo::base
