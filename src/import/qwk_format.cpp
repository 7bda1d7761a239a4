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

namespace talvo::import {
namespace {

// Header blocks are read through a window this large, so runs of short messages cost one
// read per window rather than one per header.
constexpr std::size_t kWindowSize = 64 * 1024;

std::string ErrnoText(int err) {
  return std::strerror(err);
}

std::uint16_t Little16(const char* p) {
  return static_cast<std::uint16_t>(static_cast<unsigned char>(p[0]) |
                                    (static_cast<unsigned char>(p[1]) << 8));
}

// The numeric value of the two characters at offset `at` of a block.
int Piece(const std::array<char, kQwkBlockSize>& block, int at) {
  return TextFieldNumber(std::string_view(block.data() + at, 2));
}

std::string FixedNumber(std::int64_t value, std::size_t width) {
  std::string s = std::to_string(value);
  s.resize(width, ' ');
  return s;
}

void Put(std::string& block, std::size_t at, std::string_view text, std::size_t width) {
  for (std::size_t i = 0; i < width; ++i) block[at + i] = i < text.size() ? text[i] : ' ';
}

}  // namespace

// ---------------------------------------------------------------------------------------
// Byte sources

Result<std::size_t> MemorySource::ReadAt(std::int64_t offset, char* out, std::size_t length) const {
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
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) {
    const int err = errno;
    return Error::File(err, "Cannot open " + path + ": " + ErrnoText(err));
  }
  struct stat info {};
  if (::fstat(fd, &info) != 0) {
    const int err = errno;
    ::close(fd);
    return Error::File(err, "Cannot read " + path + ": " + ErrnoText(err));
  }
  if (!S_ISREG(info.st_mode)) {
    ::close(fd);
    return Error::Format(path + " is not a file");
  }
  return std::unique_ptr<FileSource>(new FileSource(fd, info.st_size, path));
}

Result<std::size_t> FileSource::ReadAt(std::int64_t offset, char* out, std::size_t length) const {
  if (offset < 0) return Error::Format("Read before the start of " + path_);
  std::size_t done = 0;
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

// ---------------------------------------------------------------------------------------
// Header block

std::int64_t MessageHeader::TextLength() const {
  return blockCount > 1 ? static_cast<std::int64_t>(blockCount - 1) * kQwkBlockSize : 0;
}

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
  if (block.size() < static_cast<std::size_t>(kQwkBlockSize)) {
    return Error::Format("A message header needs 128 bytes, found " + std::to_string(block.size()));
  }
  MessageHeader h;
  std::copy_n(block.data(), kQwkBlockSize, h.block.begin());
  const auto text = [&](int at, int width) { return std::string(block.substr(at, width)); };
  h.status = block[0];
  h.number = TextFieldNumber(block.substr(1, 7));
  h.date = text(8, 8);
  h.time = text(16, 5);
  h.to = text(21, 25);
  h.from = text(46, 25);
  h.subject = text(71, 25);
  h.password = text(96, 12);
  h.reference = TextFieldNumber(block.substr(108, 8));
  h.blockCount = TextFieldNumber(block.substr(116, 6));
  h.activeFlag = static_cast<std::uint8_t>(block[122]);
  h.logicalNumber = Little16(block.data() + 125);
  h.networkTag = static_cast<std::uint8_t>(block[127]);
  return h;
}

Result<MessageHeader> ReadMessageHeader(const ByteSource& file, std::int64_t offset) {
  if (offset < 0 || offset > file.Size() - kQwkBlockSize) {
    return Error::Format("No whole message header at offset " + std::to_string(offset));
  }
  std::array<char, kQwkBlockSize> block{};
  auto got = file.ReadAt(offset, block.data(), block.size());
  if (!got) return got.error();
  if (*got != block.size()) {
    return Error::Format("No whole message header at offset " + std::to_string(offset));
  }
  return ParseMessageHeader(std::string_view(block.data(), block.size()));
}

std::string MakeHeaderBlock(const HeaderFields& f) {
  std::string block(kQwkBlockSize, ' ');
  block[0] = f.status;
  Put(block, 1, FixedNumber(f.number, 7), 7);
  Put(block, 8, f.date, 8);
  Put(block, 16, f.time, 5);
  Put(block, 21, f.to, 25);
  Put(block, 46, f.from, 25);
  Put(block, 71, f.subject, 25);
  Put(block, 96, f.password, 12);
  Put(block, 108, FixedNumber(f.reference, 8), 8);
  Put(block, 116, FixedNumber(f.blockCount, 6), 6);
  block[122] = static_cast<char>(f.activeFlag);
  block[123] = static_cast<char>(f.conference & 0xFF);
  block[124] = static_cast<char>(f.conference >> 8);
  block[125] = static_cast<char>(f.logicalNumber & 0xFF);
  block[126] = static_cast<char>(f.logicalNumber >> 8);
  block[127] = static_cast<char>(f.networkTag);
  return block;
}

std::string PacketHeaderBlock(std::string_view text) {
  std::string block(text.substr(0, kQwkBlockSize));
  block.resize(kQwkBlockSize, ' ');
  return block;
}

std::optional<std::int32_t> HeaderDateTime(const MessageHeader& header) {
  const int month = Piece(header.block, 8);
  const int day = Piece(header.block, 11);
  const int year = Piece(header.block, 14);
  const int hour = Piece(header.block, 16);
  const int minute = Piece(header.block, 19);
  if (month <= 0 || month >= 13 || day <= 0 || day >= 32) return std::nullopt;
  // Two-character pieces lie between -9 and 99, so the sum stays far inside 32 bits.
  return static_cast<std::int32_t>(month * 100000000LL + day * 1000000LL + year * 10000LL +
                                   hour * 100LL + minute);
}

std::int16_t HeaderConference(const MessageHeader& header) {
  char bytes[2] = {header.block[123], header.block[124]};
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
    stop_ = ScanStop::PartialBlock;
    offset_ = 0;
  }
}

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
    message.textPosition = textOffset + 1;
    message.textLength = textLength;
    offset_ = textOffset + textLength;
    return message;
  }
  return std::nullopt;
}

Result<std::string> ReadMessageText(const ByteSource& file, const ScannedMessage& message,
                                    std::int64_t from, std::size_t maxBytes) {
  const std::int64_t textOffset = message.textPosition - 1;
  if (message.textLength < 0 || textOffset < 0 || textOffset > file.Size() - message.textLength) {
    return Error::Format("The message text lies outside the message file");
  }
  if (from < 0) return Error::Format("Read before the start of a message text");
  if (from >= message.textLength) return std::string();
  const auto n = static_cast<std::size_t>(
      std::min<std::int64_t>(static_cast<std::int64_t>(maxBytes), message.textLength - from));
  std::string text(n, ' ');
  auto got = file.ReadAt(textOffset + from, text.data(), n);
  if (!got) return got.error();
  if (*got != n) return Error::Format("The message file ended inside a message text");
  return text;
}

}  // namespace talvo::import
