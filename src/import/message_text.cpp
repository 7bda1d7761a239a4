/*
 * Finds the file that holds a message's text and reads it by 1-based position. The file is the
 * reply store for the replies conference, a packet's MESSAGES.DAT or its poll texts file, or the
 * base's text store. Open and OpenFor choose the file and OpenPath opens it and measures it.
 * SpanOf turns a header record into a span, ReadStored reads it cut at the file's end, and
 * BuildLineIndex scans that span piece by piece for line starts. LookUpWholeFields fetches a
 * message's full header fields from the staging or base tables, or falls back to the short ones.
 */
#include "import/message_text.h"

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "base/message_base.h"
#include "base/text_store.h"
#include "import/polls.h"
#include "platform/dosfiles.h"

namespace talvo::import {

namespace {

// Texts are scanned for line ends in pieces of this size, so a long message costs no
// more memory than one piece and its index.
constexpr std::size_t kScanPiece = 64 * 1024;

// Only a space counts as blank, so a tail holding a tab or any other byte still makes a line.
bool IsBlankByte(char c) {
  return c == ' ';
}

}  // namespace

Result<MessageTextFile> MessageTextFile::Open(const config::Settings& settings,
                                              ReadingSource source, int conference) {
  // Replies are checked first, so the replies conference reads the reply store even when the
  // source is the packet.
  if (conference == base::kRepliesConference) {
    return OpenPath(base::FilesOf(settings).replyStore, Kind::ReplyStore);
  }
  if (source == ReadingSource::Packet) {
    return OpenPath(settings.WorkDir + "MESSAGES.DAT", Kind::PacketMessages);
  }
  return OpenPath(base::FilesOf(settings).textStore, Kind::TextStore);
}

base::WholeFields LookUpWholeFields(base::MessageBase& base, const config::Settings& settings,
                                    ReadingSource source, const base::MainHdrRecord& message) {
  // Packet messages outside the replies conference take their fields from the staging tables. A
  // staging file that cannot be opened, a closed base or a failed lookup gives the short fields
  // instead, never an error.
  if (source == ReadingSource::Packet && message.CNUM != base::kRepliesConference) {
    auto staging = platform::TablesFile::Open(base::StagingTablesPath(settings),
                                              base::StagingSchema(), platform::OpenCheck::None);
    if (!staging) return base::ShortFields(message);
    base::WholeFieldsTable whole(*staging, base::kQWKWholeHdr);
    auto fields = whole.Lookup(message);
    return fields ? std::move(*fields) : base::ShortFields(message);
  }
  if (!base.IsOpen()) return base::ShortFields(message);
  base::WholeFieldsTable whole(*base.tables);
  auto fields = whole.Lookup(message);
  return fields ? std::move(*fields) : base::ShortFields(message);
}

bool MessageTextFile::HasOwnFile(ReadingSource source, const base::MainHdrRecord& message) {
  // Only polls read from a packet keep their texts apart from MESSAGES.DAT.
  return source == ReadingSource::Packet && message.RECTYPE == base::kPollMessage;
}

Result<MessageTextFile> MessageTextFile::OpenFor(const config::Settings& settings,
                                                 ReadingSource source,
                                                 const base::MainHdrRecord& message) {
  if (HasOwnFile(source, message)) {
    return OpenPath(settings.WorkDir + std::string(kPollTextsName), Kind::PacketMessages);
  }
  return Open(settings, source, message.CNUM);
}

Result<MessageTextFile> MessageTextFile::OpenPath(const std::string& path, Kind kind) {
  MessageTextFile text;
  text.kind_ = kind;
  // The on-disk spelling is used when one is found, otherwise the path as given.
  text.path_ = platform::FindFileNoCase(path).value_or(path);
  text.file_ = std::make_unique<std::ifstream>(text.path_, std::ios::binary);
  if (!*text.file_) {
    // A failed open may leave errno at zero, so ENOENT stands in for it.
    return Error::File(errno != 0 ? errno : ENOENT, "Cannot open " + text.path_);
  }
  text.file_->seekg(0, std::ios::end);
  text.size_ = static_cast<std::int64_t>(text.file_->tellg());
  text.file_->seekg(0);
  if (text.size_ < 0) return Error::File(EIO, "Cannot read " + text.path_);
  // Only a text store has a header block, and its form is learned from it; a file shorter than the
  // block is refused.
  if (kind == Kind::TextStore) {
    std::string header(base::kTextStoreHeaderSize, '\0');
    text.file_->read(header.data(), static_cast<std::streamsize>(header.size()));
    if (text.file_->gcount() != static_cast<std::streamsize>(header.size())) {
      return Error::Format(text.path_ + " is shorter than a text store's header block");
    }
    text.form_ = base::TextFormOfHeader(header);
    text.file_->clear();
  }
  return text;
}

TextSpan MessageTextFile::SpanOf(const base::MainHdrRecord& message) const {
  std::int32_t length = message.MLEN;
  // In the reply store MLEN also counts the header block before the text, so an MLEN of one block
  // gives length 0; a negative result is clamped to 0.
  if (kind_ == Kind::ReplyStore) length -= base::kBlockSize;
  return {message.MPTR, std::max<std::int32_t>(length, 0)};
}

Result<std::string> MessageTextFile::ReadStored(TextSpan span, std::size_t maxBytes) const {
  if (span.start < 1) {
    return Error::Format("a text at position " + std::to_string(span.start) + " of " + path_);
  }
  // Positions start at 1. Example: start 1, length 100, a 50-byte file and a large maxBytes give
  // from 0, available 50 and want 50.
  const std::int64_t from = std::int64_t{span.start} - 1;
  const std::int64_t available = std::max<std::int64_t>(size_ - from, 0);
  const auto want = static_cast<std::size_t>(
      std::min<std::int64_t>({std::int64_t{std::max<std::int32_t>(span.length, 0)}, available,
                              static_cast<std::int64_t>(maxBytes)}));
  std::string bytes(want, '\0');
  if (want == 0) return bytes;
  // An earlier read that hit the end leaves the stream failed, so it is cleared before the seek
  // and again after the read for the next call.
  file_->clear();
  file_->seekg(static_cast<std::streamoff>(from));
  file_->read(bytes.data(), static_cast<std::streamsize>(want));
  const auto got = static_cast<std::size_t>(file_->gcount());
  file_->clear();
  if (got != want) return Error::File(EIO, "Cannot read " + path_);
  return bytes;
}

Result<std::string> MessageTextFile::ReadReplyHeader(std::int32_t mptr) const {
  // The header block lies just before the text, so at least one block must fit between position 1
  // and mptr.
  if (kind_ != Kind::ReplyStore || std::int64_t{mptr} - 1 < base::kBlockSize) {
    return Error::Format("no reply header block before position " + std::to_string(mptr) + " of " +
                         path_);
  }
  auto header =
      TALVO_TRY(ReadStored({mptr - base::kBlockSize, base::kBlockSize}, base::kBlockSize));
  // A file that ends inside the block gives a short read, which is refused like a missing block.
  if (header.size() != static_cast<std::size_t>(base::kBlockSize)) {
    return Error::Format("no reply header block before position " + std::to_string(mptr) + " of " +
                         path_);
  }
  return header;
}

Result<LineIndex> BuildLineIndex(const MessageTextFile& file, TextSpan span,
                                 std::int32_t maxLines) {
  LineIndex index;
  index.starts.push_back(span.start);
  // A bad start or an empty span gives an index holding only its start.
  if (span.start < 1 || span.length <= 0) return index;
  const std::int64_t end = std::min<std::int64_t>(std::int64_t{span.start} + span.length,
                                                  file.size() + 1);  // one past the last byte
  std::int64_t position = span.start;
  bool tailHoldsText = false;  // a byte other than a blank since the last line end
  while (position < end) {
    const auto piece = static_cast<std::size_t>(std::min<std::int64_t>(end - position, kScanPiece));
    auto bytes = file.ReadStored(
        {static_cast<std::int32_t>(position), static_cast<std::int32_t>(piece)}, piece);
    if (!bytes) return bytes.error();
    // An empty read means the file ended early, so the scan stops.
    if (bytes->empty()) break;
    for (std::size_t i = 0; i < bytes->size(); ++i) {
      const char c = (*bytes)[i];
      if (c == base::kLineEnd) {
        // The limit is checked before a start is added, so truncated is set only when another line
        // end follows the last line allowed.
        if (index.LineCount() >= maxLines) {
          index.truncated = true;
          return index;
        }
        // Each line end records the position of the byte after it. Example: start 1 with bytes a,
        // b, line end, c, blank gives starts 1 and 4, then 6 for the tail.
        index.starts.push_back(
            static_cast<std::int32_t>(position + static_cast<std::int64_t>(i) + 1));
        tailHoldsText = false;
      } else if (!IsBlankByte(c)) {
        tailHoldsText = true;
      }
    }
    position += static_cast<std::int64_t>(bytes->size());
  }
  // A tail of blanks alone after the last line end adds no line.
  if (tailHoldsText) {
    if (index.LineCount() >= maxLines) {
      index.truncated = true;
    } else {
      index.starts.push_back(static_cast<std::int32_t>(position + 1));
    }
  }
  return index;
}

}  // namespace talvo::import
