// The packet message file: header blocks, their date and conference rules, and the scan.
// Every read is checked against the end of the file; a damaged block count ends the scan
// cleanly rather than sending it past the end or asking for memory the file cannot fill.
#include "import/qwk_format.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <limits>
#include <utility>

#include "core/text.h"

namespace talvo::import {
namespace {

// Header blocks are read through a window this large, so runs of short messages cost one
// read per window rather than one per header.
constexpr std::size_t kWindowSize = 64 * 1024;

// Turns an errno value into its text for error messages.
std::string ErrnoText(int err) {
  return std::strerror(err);
}

// Low byte first; the unsigned char casts keep a high bit from spreading: bytes 0x34, 0x12 give
// 0x1234.
std::uint16_t Little16(const char* p) {
  return static_cast<std::uint16_t>(static_cast<unsigned char>(p[0]) |
                                    (static_cast<unsigned char>(p[1]) << 8));
}

// The numeric value of the two characters at offset `at` of a block.
int Piece(const std::array<char, kQwkBlockSize>& block, std::size_t at) {
  // Parsed by TextFieldNumber, so "07" and " 7" both give 7 and two characters that are not digits
  // give 0.
  return TextFieldNumber(std::string_view(block.data() + at, 2));
}

}  // namespace

// ---------------------------------------------------------------------------------------
// Byte sources

Result<std::size_t> MemorySource::ReadAt(std::int64_t offset, char* out, std::size_t length) const {
  // Reading at or past the end gives 0 bytes rather than an error; a read that crosses the end is
  // cut short.
  if (offset < 0) return Error::Format("Read before the start of the data");
  if (offset >= Size()) return std::size_t{0};
  const std::size_t n = std::min(length, bytes_.size() - static_cast<std::size_t>(offset));
  std::memcpy(out, bytes_.data() + offset, n);
  return n;
}

FileSource::~FileSource() {
  if (fd_ >= 0) ::close(fd_);
}

Result<std::unique_ptr<FileSource>> FileSource::Open(const std::string& path) {
  // O_CLOEXEC keeps the descriptor from passing to a started program.
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) {
    // errno is saved before close or the message building can change it.
    const int err = errno;
    return Error::File(err, "Cannot open " + path + ": " + ErrnoText(err));
  }
  struct stat info {};
  if (::fstat(fd, &info) != 0) {
    const int err = errno;
    ::close(fd);
    return Error::File(err, "Cannot read " + path + ": " + ErrnoText(err));
  }
  // Only a regular file is accepted; the size from this fstat is the one handed to the source.
  if (!S_ISREG(info.st_mode)) {
    ::close(fd);
    return Error::Format(path + " is not a file");
  }
  return std::unique_ptr<FileSource>(new FileSource(fd, info.st_size, path));
}

Result<std::size_t> FileSource::ReadAt(std::int64_t offset, char* out, std::size_t length) const {
  if (offset < 0) return Error::Format("Read before the start of " + path_);
  std::size_t done = 0;
  // pread is repeated until length bytes are in or it reports the end (0), so the result can be
  // short only at end of file; EINTR is retried. pread leaves the descriptor's own position alone.
  while (done < length) {
    const ssize_t n = ::pread(fd_, out + done, length - done, static_cast<off_t>(offset + done));
    if (n < 0) {
      if (errno == EINTR) continue;
      const int err = errno;
      return Error::File(err, "Cannot read " + path_ + ": " + ErrnoText(err));
    }
    if (n == 0) break;
    done += static_cast<std::size_t>(n);
  }
  return done;
}

Result<std::size_t> ReadAheadSource::ReadAt(std::int64_t offset, char* out,
                                            std::size_t length) const {
  // Negative offsets and reads of a window or more go straight to the underlying source.
  if (offset < 0 || length >= windowSize_) return source_.ReadAt(offset, out, length);
  const std::int64_t size = Size();
  if (offset >= size) return std::size_t{0};
  // True when the asked range, cut at the file's end, lies inside the current window; so near the
  // end a read that asks for more than remains can still be served from it.
  const auto inWindow = [&] {
    return offset >= windowOffset_ &&
           offset + static_cast<std::int64_t>(
                        std::min<std::int64_t>(static_cast<std::int64_t>(length), size - offset)) <=
               windowOffset_ + static_cast<std::int64_t>(window_.size());
  };
  // Refills the window from offset; on failure the window is emptied so a later call reads again
  // instead of using stale bytes.
  if (!inWindow()) {
    window_.resize(windowSize_);
    auto got = source_.ReadAt(offset, window_.data(), windowSize_);
    if (!got) {
      window_.clear();
      return got.error();
    }
    // The window holds only what was read, which is less than its size near the end of the file.
    window_.resize(*got);
    windowOffset_ = offset;
  }
  const auto from = static_cast<std::size_t>(offset - windowOffset_);
  // Fewer bytes than asked come back only when the window ends first.
  const std::size_t n = std::min(length, window_.size() - from);
  std::memcpy(out, window_.data() + from, n);
  return n;
}

// ---------------------------------------------------------------------------------------
// Header block

std::int64_t MessageHeader::TextLength() const {
  // blockCount includes the header block: a count of 3 gives 256 bytes of text, and a count of 0
  // or 1 gives none.
  return blockCount > 1 ? static_cast<std::int64_t>(blockCount - 1) * kQwkBlockSize : 0;
}

// Blanks are skipped before the sign and between digits, so " 1 2" gives 12; reading stops at the
// first other character, and a field without digits gives 0. The value is held at 2^31 while it
// grows, so "99999999999" gives 2147483647 and "-99999999999" gives -2147483648.
std::int32_t TextFieldNumber(std::string_view field) {
  constexpr std::int64_t kLimit = std::numeric_limits<std::int32_t>::max();
  std::size_t i = 0;
  const auto skipBlanks = [&] {
    while (i < field.size() && field[i] == ' ') ++i;
  };
  skipBlanks();
  bool negative = false;
  if (i < field.size() && (field[i] == '-' || field[i] == '+')) {
    negative = field[i] == '-';
    ++i;
  }
  std::int64_t value = 0;
  for (skipBlanks(); i < field.size() && field[i] >= '0' && field[i] <= '9'; skipBlanks()) {
    value = std::min(value * 10 + (field[i] - '0'), kLimit + 1);
    ++i;
  }
  if (negative) return static_cast<std::int32_t>(-value);  // -(2^31) still fits
  return static_cast<std::int32_t>(std::min(value, kLimit));
}

Result<MessageHeader> ParseMessageHeader(std::string_view block) {
  // Only the first 128 bytes are used; a longer view is accepted.
  if (block.size() < static_cast<std::size_t>(kQwkBlockSize)) {
    return Error::Format("A message header needs 128 bytes, found " + std::to_string(block.size()));
  }
  namespace field = header_field;
  MessageHeader h;
  // The raw block is kept because the date and conference are read from it later by HeaderDateTime
  // and HeaderConference.
  std::copy_n(block.data(), kQwkBlockSize, h.block.begin());
  const auto text = [&](HeaderField f) { return std::string(HeaderFieldText(block, f)); };
  const auto number = [&](HeaderField f) { return TextFieldNumber(HeaderFieldText(block, f)); };
  const auto byte = [&](HeaderField f) { return static_cast<std::uint8_t>(block[f.offset]); };
  h.status = block[field::kStatus.offset];
  h.number = number(field::kNumber);
  h.date = text(field::kDate);
  h.time = text(field::kTime);
  h.to = text(field::kTo);
  h.from = text(field::kFrom);
  h.subject = text(field::kSubject);
  h.password = text(field::kPassword);
  h.reference = number(field::kReference);
  h.blockCount = number(field::kBlockCount);
  h.activeFlag = byte(field::kActiveFlag);
  h.logicalNumber = Little16(block.data() + field::kLogicalNumber.offset);
  h.networkTag = byte(field::kNetworkTag);
  return h;
}

Result<MessageHeader> ReadMessageHeader(const ByteSource& file, std::int64_t offset) {
  // Written as a subtraction so a huge offset cannot overflow; the offset must leave a whole block
  // before the end.
  if (offset < 0 || offset > file.Size() - kQwkBlockSize) {
    return Error::Format("No whole message header at offset " + std::to_string(offset));
  }
  std::array<char, kQwkBlockSize> block{};
  auto got = TALVO_TRY(file.ReadAt(offset, block.data(), block.size()));
  // A short read here means the file ended under the header.
  if (got != block.size()) {
    return Error::Format("No whole message header at offset " + std::to_string(offset));
  }
  return ParseMessageHeader(std::string_view(block.data(), block.size()));
}

// Text is cut to the field's width and blanks fill the rest: "ab" in a field of 4 becomes "ab" and
// two blanks.
void PutHeaderText(std::span<char> block, HeaderField field, std::string_view text) {
  for (std::size_t i = 0; i < field.width; ++i) {
    block[field.offset + i] = i < text.size() ? text[i] : ' ';
  }
}

// Written in decimal through PutHeaderText, so a number wider than its field keeps only its
// leading digits: 12345 in a field of 3 becomes "123".
void PutHeaderNumber(std::span<char> block, HeaderField field, std::int64_t value) {
  PutHeaderText(block, field, std::to_string(value));
}

// Little-endian, one byte per position of the field: 0x1234 in a field of 2 becomes 0x34, 0x12;
// higher bytes are dropped.
void PutHeaderBinary(std::span<char> block, HeaderField field, std::uint32_t value) {
  for (std::size_t i = 0; i < field.width; ++i) {
    block[field.offset + i] = static_cast<char>((value >> (8 * i)) & 0xFF);
  }
}

// The date as MM-DD-YY, with the year cut to two digits, and the time as HH:MM.
void PutHeaderDateTime(std::span<char> block, const core::LocalTime& when) {
  using core::TwoDigits;
  PutHeaderText(
      block, header_field::kDate,
      TwoDigits(when.month) + "-" + TwoDigits(when.day) + "-" + TwoDigits(when.year % 100));
  PutHeaderText(block, header_field::kTime, TwoDigits(when.hour) + ":" + TwoDigits(when.minute));
}

std::string MakeHeaderBlock(const HeaderFields& f) {
  namespace field = header_field;
  // The block starts all blanks, so any bytes between fields stay blank.
  std::string block(kQwkBlockSize, ' ');
  PutHeaderText(block, field::kStatus, std::string_view(&f.status, 1));
  PutHeaderNumber(block, field::kNumber, f.number);
  PutHeaderText(block, field::kDate, f.date);
  PutHeaderText(block, field::kTime, f.time);
  PutHeaderText(block, field::kTo, f.to);
  PutHeaderText(block, field::kFrom, f.from);
  PutHeaderText(block, field::kSubject, f.subject);
  PutHeaderText(block, field::kPassword, f.password);
  PutHeaderNumber(block, field::kReference, f.reference);
  PutHeaderNumber(block, field::kBlockCount, f.blockCount);
  PutHeaderBinary(block, field::kActiveFlag, f.activeFlag);
  PutHeaderBinary(block, field::kConference, f.conference);
  PutHeaderBinary(block, field::kLogicalNumber, f.logicalNumber);
  PutHeaderBinary(block, field::kNetworkTag, f.networkTag);
  return block;
}

// The packet's first block: the text cut to 128 bytes or padded with blanks up to them.
std::string PacketHeaderBlock(std::string_view text) {
  std::string block(text.substr(0, kQwkBlockSize));
  block.resize(kQwkBlockSize, ' ');
  return block;
}

std::optional<std::int32_t> HeaderDateTime(const MessageHeader& header) {
  constexpr std::size_t kDate = header_field::kDate.offset;
  constexpr std::size_t kTime = header_field::kTime.offset;
  // Pieces are read at fixed places in MM-DD-YY and HH:MM, stepping over the separators.
  const int month = Piece(header.block, kDate);
  const int day = Piece(header.block, kDate + 3);
  const int year = Piece(header.block, kDate + 6);
  const int hour = Piece(header.block, kTime);
  const int minute = Piece(header.block, kTime + 3);
  // Only month and day are checked; year, hour and minute are packed as read. Month 1, day 2, year
  // 3, hour 4, minute 5 pack to 102030405.
  if (month <= 0 || month >= 13 || day <= 0 || day >= 32) return std::nullopt;
  // Two-character pieces lie between -9 and 99, so the sum stays far inside 32 bits.
  return static_cast<std::int32_t>(month * 100000000LL + day * 1000000LL + year * 10000LL +
                                   hour * 100LL + minute);
}

// Two bytes, low first. A blank high byte is read as 0, and then a blank low byte too, so an
// all-blank field is conference 0.
std::int16_t HeaderConference(const MessageHeader& header) {
  const std::size_t at = header_field::kConference.offset;
  char bytes[2] = {header.block[at], header.block[at + 1]};
  if (bytes[1] == ' ') {
    bytes[1] = 0;
    if (bytes[0] == ' ') bytes[0] = 0;
  }
  return static_cast<std::int16_t>(Little16(bytes));
}

// ---------------------------------------------------------------------------------------
// Scan

MessageScan::MessageScan(const ByteSource& file) : file_(file) {
  // Without a whole packet header block there is no message file to walk.
  if (file_.Size() < kQwkBlockSize) {
    // With the stop set, Next returns nothing from the first call.
    stop_ = ScanStop::PartialBlock;
    offset_ = 0;
  }
}

// Gives a pointer to the 128 bytes at offset, or null with the stop set: EndOfFile when offset is
// exactly the size, PartialBlock when fewer than 128 bytes remain.
const char* MessageScan::BlockAt(std::int64_t offset) {
  const std::int64_t size = file_.Size();
  if (offset > size - kQwkBlockSize) {
    stop_ = offset == size ? ScanStop::EndOfFile : ScanStop::PartialBlock;
    return nullptr;
  }
  const bool inWindow =
      offset >= windowOffset_ &&
      offset + kQwkBlockSize <= windowOffset_ + static_cast<std::int64_t>(window_.size());
  if (!inWindow) {
    // A window reaches from offset up to kWindowSize bytes, cut at the file's end, so it always
    // starts on a header.
    const auto want = static_cast<std::size_t>(
        std::min<std::int64_t>(static_cast<std::int64_t>(kWindowSize), size - offset));
    window_.resize(want);
    auto got = file_.ReadAt(offset, window_.data(), want);
    if (!got || *got < static_cast<std::size_t>(kQwkBlockSize)) {
      // The file shrank under us or the read failed: either way no header can be taken.
      error_ = got ? Error::File(EIO, "The message file ended early") : got.error();
      stop_ = ScanStop::ReadFailed;
      window_.clear();
      return nullptr;
    }
    window_.resize(*got);
    windowOffset_ = offset;
  }
  // The pointer is good only until the next refill moves the window.
  return window_.data() + (offset - windowOffset_);
}

std::optional<ScannedMessage> MessageScan::Next() {
  while (stop_ == ScanStop::Running) {
    const char* block = BlockAt(offset_);
    if (block == nullptr) return std::nullopt;
    auto parsed = ParseMessageHeader(std::string_view(block, kQwkBlockSize));
    if (!parsed) {  // cannot happen with 128 bytes in hand; stop rather than loop
      error_ = parsed.error();
      stop_ = ScanStop::ReadFailed;
      return std::nullopt;
    }
    // Headers with a block count of 0 or less are counted and stepped over one block at a time.
    if (parsed->blockCount <= 0) {
      ++unusedHeaders_;
      offset_ += kQwkBlockSize;
      continue;
    }
    const std::int64_t textOffset = offset_ + kQwkBlockSize;
    const std::int64_t textLength = parsed->TextLength();
    // Compared by subtraction: the count is at most a few million blocks, but the file
    // size is what bounds every later read and allocation.
    if (textLength > file_.Size() - textOffset) {
      stop_ = ScanStop::TextPastEnd;
      return std::nullopt;
    }
    ScannedMessage message;
    message.header = std::move(*parsed);
    message.headerOffset = offset_;
    // textPosition is 1-based; ReadMessageText subtracts the 1 back.
    message.textPosition = textOffset + 1;
    message.textLength = textLength;
    // The next header follows right after this message's text.
    offset_ = textOffset + textLength;
    return message;
  }
  return std::nullopt;
}

Result<std::string> ReadMessageText(const ByteSource& file, const ScannedMessage& message,
                                    std::int64_t from, std::size_t maxBytes) {
  const std::int64_t textOffset = message.textPosition - 1;
  // The position is checked again against this file, since the message may come from another scan.
  if (message.textLength < 0 || textOffset < 0 || textOffset > file.Size() - message.textLength) {
    return Error::Format("The message text lies outside the message file");
  }
  if (from < 0) return Error::Format("Read before the start of a message text");
  if (from >= message.textLength) return std::string();
  // At most maxBytes from from: with 256 bytes of text, from 200 and maxBytes 100, 56 bytes are
  // read.
  const auto n = static_cast<std::size_t>(
      std::min<std::int64_t>(static_cast<std::int64_t>(maxBytes), message.textLength - from));
  std::string text(n, ' ');
  auto got = TALVO_TRY(file.ReadAt(textOffset + from, text.data(), n));
  if (got != n) return Error::Format("The message file ended inside a message text");
  return text;
}

}  // namespace talvo::import
