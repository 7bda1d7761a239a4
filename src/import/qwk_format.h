// The packet message file (MESSAGES.DAT, and the upload file of the same layout): its
// 128-byte message header block, the date and conference rules that go with it, and a
// streaming scan that walks the file header by header without loading it.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>

#include "core/wall_clock.h"
#include "platform/result.h"

namespace talvo::import {

// The message file is a run of blocks of this size: the packet header block, then each
// message's header block followed by its text blocks.
inline constexpr int kQwkBlockSize = 128;

// The blocks of a message whose text is textSize bytes: its header block and the text
// rounded up to whole blocks, as a header's block count gives them.
inline std::int64_t MessageBlockCount(std::int64_t textSize) {
  return 1 + (textSize + kQwkBlockSize - 1) / kQwkBlockSize;
}

// ---------------------------------------------------------------------------------------
// Byte sources

// Read-only bytes reached by offset: a file on disk or bytes already in memory. The scan
// and the control-file reader work on this, so a multi-gigabyte file is never loaded and
// tests and fuzz targets can hand in bytes directly.
class ByteSource {
 public:
  virtual ~ByteSource() = default;
  // Length in bytes, fixed when the source was opened.
  virtual std::int64_t Size() const = 0;
  // Copies up to length bytes from offset (0-based) into out and returns how many were
  // copied: fewer than asked only at the end of the source.
  virtual Result<std::size_t> ReadAt(std::int64_t offset, char* out, std::size_t length) const = 0;
};

class MemorySource final : public ByteSource {
 public:
  // The bytes must outlive the source.
  explicit MemorySource(std::string_view bytes) : bytes_(bytes) {}
  std::int64_t Size() const override { return static_cast<std::int64_t>(bytes_.size()); }
  Result<std::size_t> ReadAt(std::int64_t offset, char* out, std::size_t length) const override;

 private:
  std::string_view bytes_;
};

class FileSource final : public ByteSource {
 public:
  FileSource(const FileSource&) = delete;
  FileSource& operator=(const FileSource&) = delete;
  ~FileSource() override;

  // Opens a regular file for reading; the path is taken as spelled (callers find DOS
  // names without regard to case first). A missing file, a directory or an unreadable
  // file is an error.
  static Result<std::unique_ptr<FileSource>> Open(const std::string& path);

  std::int64_t Size() const override { return size_; }
  Result<std::size_t> ReadAt(std::int64_t offset, char* out, std::size_t length) const override;
  const std::string& path() const { return path_; }

 private:
  FileSource(int fd, std::int64_t size, std::string path)
      : fd_(fd), size_(size), path_(std::move(path)) {}
  int fd_ = -1;
  std::int64_t size_ = 0;
  std::string path_;
};

// A source read through a window of its bytes: reads that go forward through the file,
// as a walk over its messages or sections does, cost one system call per window rather
// than one each. A read that does not fit the window goes to the source as it is. Not for
// use by two threads at once.
class ReadAheadSource final : public ByteSource {
 public:
  static constexpr std::size_t kDefaultWindow = 256 * 1024;
  // The source must outlive this one.
  explicit ReadAheadSource(const ByteSource& source, std::size_t window = kDefaultWindow)
      : source_(source), windowSize_(window) {}

  std::int64_t Size() const override { return source_.Size(); }
  Result<std::size_t> ReadAt(std::int64_t offset, char* out, std::size_t length) const override;

 private:
  const ByteSource& source_;
  std::size_t windowSize_;
  mutable std::string window_;
  mutable std::int64_t windowOffset_ = 0;
};

// ---------------------------------------------------------------------------------------
// Message header block
//
// OFFSET  WIDTH  MEANING
//      0      1  status: one character of the QWK status set
//      1      7  message number, decimal text (an upload file holds the conference here)
//      8      8  date "MM-DD-YY"
//     16      5  time "HH:MM"
//     21     25  addressee, blank-padded
//     46     25  author, blank-padded
//     71     25  subject, blank-padded
//     96     12  password, blank-padded
//    108      8  reference number, decimal text
//    116      6  block count, decimal text, the header block included
//    122      1  active flag
//    123      2  conference number, 16-bit little-endian (see HeaderConference)
//    125      2  logical message number, 16-bit little-endian
//    127      1  network tag
//
// The table below is that layout for the code: the parser reads every field through it and
// every writer of a header block (the reply store, the upload packet, the test-packet
// generator) writes through PutHeaderText, PutHeaderNumber and PutHeaderBinary, so no
// offset is spelled twice.

// Where a field lies in the block.
struct HeaderField {
  std::size_t offset;
  std::size_t width;
};

namespace header_field {
inline constexpr HeaderField kStatus{0, 1};
inline constexpr HeaderField kNumber{1, 7};
inline constexpr HeaderField kDate{8, 8};
inline constexpr HeaderField kTime{16, 5};
inline constexpr HeaderField kTo{21, 25};
inline constexpr HeaderField kFrom{46, 25};
inline constexpr HeaderField kSubject{71, 25};
inline constexpr HeaderField kPassword{96, 12};
inline constexpr HeaderField kReference{108, 8};
inline constexpr HeaderField kBlockCount{116, 6};
inline constexpr HeaderField kActiveFlag{122, 1};
inline constexpr HeaderField kConference{123, 2};
inline constexpr HeaderField kLogicalNumber{125, 2};
inline constexpr HeaderField kNetworkTag{127, 1};
// The last three bytes (logical number and network tag) as one: the reply store keeps its
// hold mark there and the upload packet sends them as zero bytes.
inline constexpr HeaderField kTail{125, 3};

// Every field in block order; together they fill the block without a gap or an overlap.
inline constexpr HeaderField kAll[] = {
    kStatus,   kNumber,    kDate,       kTime,       kTo,         kFrom,          kSubject,
    kPassword, kReference, kBlockCount, kActiveFlag, kConference, kLogicalNumber, kNetworkTag};
}  // namespace header_field

consteval bool FieldsFillTheBlock() {
  std::size_t next = 0;
  for (const HeaderField& field : header_field::kAll) {
    if (field.offset != next || field.width == 0) return false;
    next += field.width;
  }
  return next == static_cast<std::size_t>(kQwkBlockSize);
}
static_assert(FieldsFillTheBlock(), "the header fields must tile the 128-byte block");

// The bytes of a field, as they stand in a block of at least 128 bytes.
inline std::string_view HeaderFieldText(std::string_view block, HeaderField field) {
  return block.substr(field.offset, field.width);
}

// The text in its field, cut or blank-padded to the width. The block holds at least 128
// bytes.
void PutHeaderText(std::span<char> block, HeaderField field, std::string_view text);
// A number as boards read it: decimal, no blanks before it, blank-padded on the right (a
// number wider than the field loses its last digits).
void PutHeaderNumber(std::span<char> block, HeaderField field, std::int64_t value);
// A number in binary, least significant byte first, over the field's width.
void PutHeaderBinary(std::span<char> block, HeaderField field, std::uint32_t value);
// "MM-DD-YY" and "HH:MM" of a moment in the date and time fields.
void PutHeaderDateTime(std::span<char> block, const core::LocalTime& when);

struct MessageHeader {
  std::array<char, kQwkBlockSize> block{};  // the block as read, for copying it on

  char status = ' ';
  std::int32_t number = 0;
  std::string date;      // 8 bytes at offset 8
  std::string time;      // 5 bytes at offset 16
  std::string to;        // 25 bytes
  std::string from;      // 25 bytes
  std::string subject;   // 25 bytes
  std::string password;  // 12 bytes
  std::int32_t reference = 0;
  std::int32_t blockCount = 0;  // may be 0 or negative in a damaged file
  std::uint8_t activeFlag = 0;
  std::uint16_t logicalNumber = 0;
  std::uint8_t networkTag = 0;

  // Bytes of text after the header, (count - 1) x 128; 0 when the count is not above 1.
  std::int64_t TextLength() const;
};

// The fields of a whole header block to write, for writers that make one from nothing.
// Numbers are written left-aligned and blank-padded; texts are cut to their width.
struct HeaderFields {
  char status = ' ';
  std::int32_t number = 0;
  std::string date = "01-01-24";  // "MM-DD-YY"
  std::string time = "00:00";     // "HH:MM"
  std::string to;
  std::string from;
  std::string subject;
  std::string password;
  std::int32_t reference = 0;
  std::int32_t blockCount = 1;  // header block included
  std::uint8_t activeFlag = 225;
  std::uint16_t conference = 0;
  std::uint16_t logicalNumber = 0;
  std::uint8_t networkTag = 0;
};

// The 128-byte header block of the fields.
std::string MakeHeaderBlock(const HeaderFields& fields);
// Block 1 of a message file: the text, blank-padded (or cut) to 128 bytes.
std::string PacketHeaderBlock(std::string_view text);

// The status newer boards give a header block that records a vote (on a poll, or up or
// down on a message) rather than a message: it is never stored, listed or counted as one.
inline constexpr char kVoteStatus = 'V';
inline bool IsVote(const MessageHeader& header) {
  return header.status == kVoteStatus;
}

// The numeric value of a decimal text field: blanks anywhere are ignored, an optional
// sign may lead, then the leading digits count; an empty or non-numeric field reads as 0.
// Values too large for 32 bits are held at the 32-bit limit.
std::int32_t TextFieldNumber(std::string_view field);

// The fields of a header block. Fewer than 128 bytes is an error; bytes after the first
// 128 are ignored.
Result<MessageHeader> ParseMessageHeader(std::string_view block);

// Reads and parses the header block at a 0-based offset of the file. A block that does
// not lie wholly inside the file is an error.
Result<MessageHeader> ReadMessageHeader(const ByteSource& file, std::int64_t offset);

// The header's date and time as the DATETIME number of the base: month x 100000000 + day
// x 1000000 + two-digit year x 10000 + hour x 100 + minute, each piece the numeric value
// of its two characters (month at 8, day at 11, year at 14, hour at 16, minute at 19).
// Nothing unless 0 < month < 13 and 0 < day < 32; the caller then keeps the DATETIME of
// the message before. The pieces are at most two characters wide, so the value always
// fits in 32 bits.
std::optional<std::int32_t> HeaderDateTime(const MessageHeader& header);

// The conference number of offsets 123-124: trailing blanks are cut from the two bytes
// and what remains is padded with byte 0 before it is read little-endian, so byte 5 then a
// blank reads 5, two blanks read 0, and a blank then byte 0 reads 32. The value is the
// signed 16-bit number the base's CNUM column holds.
std::int16_t HeaderConference(const MessageHeader& header);

// ---------------------------------------------------------------------------------------
// Scanning a message file

// One used header of a scan.
struct ScannedMessage {
  MessageHeader header;
  std::int64_t headerOffset = 0;  // 0-based offset of the header block
  std::int64_t textPosition = 0;  // 1-based position of the first text byte (MPTR)
  std::int64_t textLength = 0;    // (count - 1) x 128, 0 for a count of 1 (MLEN)
};

// Why a scan ended.
enum class ScanStop {
  Running,       // Next() has not returned nothing yet
  EndOfFile,     // the last message ended exactly at the end of the file
  PartialBlock,  // fewer than 128 bytes were left where a header block should start
  TextPastEnd,   // a header's block count reaches past the end of the file (truncated
                 // packet or damaged count); that header and everything after it are left
  ReadFailed,    // the file could not be read; see Error()
};

// Walks a message file: the packet header block is passed over, then header after header.
// A header whose block count is not above 0 is not used and the next block is taken as the
// next header; a used header's text is (count - 1) x 128 bytes and the next header follows
// it. The scan stops when a header's text would run past the end of the file, so a last
// message whose text ends exactly at the end of the file is still delivered. Only header
// blocks are read (through a small read-ahead window); texts are read on demand with
// ReadMessageText, so memory stays bounded whatever the size of the file.
class MessageScan {
 public:
  // The source must outlive the scan.
  explicit MessageScan(const ByteSource& file);

  // The next used header, or nothing at the end (see Stop()).
  std::optional<ScannedMessage> Next();

  ScanStop Stop() const { return stop_; }
  // The 0-based offset where the scan stopped: the end of the file, the partial block, or
  // the header whose text ran past the end.
  std::int64_t StopOffset() const { return offset_; }
  // The read error when Stop() is ReadFailed.
  const Error& ReadError() const { return error_; }
  // Headers passed over because their block count was not above 0.
  std::int64_t UnusedHeaders() const { return unusedHeaders_; }

 private:
  // A pointer to the 128 bytes at offset_, read through the window; nothing when fewer
  // than 128 bytes are left or the read failed (stop_ says which).
  const char* BlockAt(std::int64_t offset);

  const ByteSource& file_;
  std::int64_t offset_ = kQwkBlockSize;
  ScanStop stop_ = ScanStop::Running;
  Error error_;
  std::int64_t unusedHeaders_ = 0;
  std::string window_;
  std::int64_t windowOffset_ = 0;
};

// Up to maxBytes of a scanned message's text, starting `from` bytes into the text; the
// importers move long texts in pieces this way. Asking beyond the text gives what is left
// (nothing at its end); a text that no longer lies inside the file is an error.
Result<std::string> ReadMessageText(const ByteSource& file, const ScannedMessage& message,
                                    std::int64_t from, std::size_t maxBytes);

}  // namespace talvo::import
