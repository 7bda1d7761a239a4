// Where the text of a listed message is read from, and where its lines start. The reader,
// the search, printing and the reply editor all read texts this way: from the base's text
// store, from the reply store for the replies conference, or from the packet's
// MESSAGES.DAT while a packet is read without import.
#pragma once

#include <cstdint>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "base/message_base.h"
#include "base/schema.h"
#include "base/whole_fields.h"
#include "config/settings.h"
#include "core/text_services.h"
#include "import/conferences.h"
#include "platform/result.h"

namespace talvo::import {

// Where a text lies in its file: the 1-based position of its first byte and its length.
struct TextSpan {
  std::int32_t start = 0;
  std::int32_t length = 0;
};

// A message has at most this many lines: a longer one is shown, printed and quoted up to
// here. The cap keeps the line index of a damaged or hostile text (a store of nothing but
// line ends) to a few megabytes.
inline constexpr std::int32_t kMaxMessageLines = 200'000;

// The open file the texts of one kind of message are read from. Move-only.
class MessageTextFile {
 public:
  // The file for a message of this record's conference: the reply store for the replies
  // conference (whatever is read), else MESSAGES.DAT in the work directory while a packet
  // is read, else the base's text store.
  static Result<MessageTextFile> Open(const config::Settings& settings, ReadingSource source,
                                      int conference);
  // The file of this message: as Open for its conference, except that a poll of a packet
  // read without import has its text in the work directory's poll texts.
  static Result<MessageTextFile> OpenFor(const config::Settings& settings, ReadingSource source,
                                         const base::MainHdrRecord& message);
  // Whether OpenFor gives this message another file than Open gives its conference.
  static bool HasOwnFile(ReadingSource source, const base::MainHdrRecord& message);
  // A file opened as it is: plain texts, or the store's form read from a text store's
  // header block. For tests and callers that already know the file.
  enum class Kind { TextStore, ReplyStore, PacketMessages };
  static Result<MessageTextFile> OpenPath(const std::string& path, Kind kind);

  Kind kind() const { return kind_; }
  core::TextForm form() const { return form_; }
  const std::string& path() const { return path_; }
  // For core::ReadMessageText.
  std::istream& stream() { return *file_; }
  // Size of the file in bytes when it was opened.
  std::int64_t size() const { return size_; }

  // Where a record's text lies in this file: MPTR and MLEN, except in the reply store,
  // whose MLEN counts the 128-byte header block before the text. A negative length is 0.
  TextSpan SpanOf(const base::MainHdrRecord& message) const;

  // Up to maxBytes of the stored bytes of a text (still encoded). The part that lies
  // past the end of the file is left out, so a damaged length costs nothing; a start
  // before the first byte is an error.
  Result<std::string> ReadStored(TextSpan span, std::size_t maxBytes) const;

  // The reply's 128-byte packet header block before position mptr (reply store only).
  Result<std::string> ReadReplyHeader(std::int32_t mptr) const;

 private:
  MessageTextFile() = default;

  Kind kind_ = Kind::TextStore;
  core::TextForm form_ = core::TextForm::Plain;
  std::string path_;
  std::int64_t size_ = 0;
  std::unique_ptr<std::ifstream> file_;
};

// The whole fields of a message read from source: from the staging base while a packet is
// read (the replies conference is the base's), else from the message base; the short
// fields when they cannot be read. For the single message a command works on: the lists
// and the reader keep a table open instead.
base::WholeFields LookUpWholeFields(base::MessageBase& base, const config::Settings& settings,
                                    ReadingSource source, const base::MainHdrRecord& message);

// The line starts of a text, as core::ReadMessageText takes them: entry 0 is the text's
// start, entry k the position just after its k-th line end (byte 227). Text after the
// last line end that is not blank is a line too: its entry is one past the text's end, as
// if a line end followed, so read it with a trailer of 1. A text without line ends is
// therefore one line when it holds anything but blanks.
struct LineIndex {
  std::vector<std::int32_t> starts;
  // True when the text held more than maxLines lines and the rest was left out.
  bool truncated = false;

  std::int32_t LineCount() const {
    return starts.empty() ? 0 : static_cast<std::int32_t>(starts.size()) - 1;
  }
};

// Reads the text in pieces and records its line starts, at most maxLines of them. The
// part of the span past the end of the file is left out.
Result<LineIndex> BuildLineIndex(const MessageTextFile& file, TextSpan span,
                                 std::int32_t maxLines = kMaxMessageLines);

}  // namespace talvo::import
