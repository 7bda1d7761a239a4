// The fields today's boards send beside the 25-character ones of the header block: the
// packet's HEADERS.DAT, with a section of "Key: value" lines for each message named by
// the offset of its header block, and the kludge lines at the top of a text ("To:",
// "From:", "Subject:", "@MSGID:" and the like). Both are read from outside data, so
// nothing in them can fail an import: what cannot be read is noted and passed over.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/whole_fields.h"
#include "import/qwk_format.h"

namespace talvo::import {

inline constexpr std::string_view kHeadersFileName = "HEADERS.DAT";
// A line of HEADERS.DAT longer than this is no line the board writes: it is passed over.
inline constexpr std::size_t kMaxHeadersLine = 4096;
// A section is read up to this many bytes; what follows is passed over.
inline constexpr std::size_t kMaxHeadersSection = 32 * 1024;

// The fields of a message that a HEADERS.DAT section or the kludge lines give, as the
// packet holds them. Fields they do not give are empty.
using ExtendedFields = base::WholeFields;

// Fills the fields from one "Key: value" (or "Key = value") line of a section: To,
// Sender (or From), Subject, Message-ID, In-Reply-To, WhenWritten and Utf8; other keys
// are passed over. Returns false when the line is no such line.
bool ReadHeaderLine(std::string_view line, ExtendedFields& fields);

// The time and zone of a WhenWritten value ("20260116030515-0800  fe20"): the 14 digits
// and the zone after them, each empty when it is not there as it should be.
void ReadWhenWritten(std::string_view value, ExtendedFields& fields);

// The zone of a "@TZ:" kludge: the writer's offset from UTC in minutes as a 16-bit
// hexadecimal number (fe20 is -480, eight hours west), possibly with the flag bits some
// boards add; "+hhmm" or "-hhmm", or empty when it cannot be read.
std::string ZoneOfTzKludge(std::string_view hex);

// The HEADERS.DAT of a packet: one pass over the file finds where each section starts
// (memory: a few bytes per section, at most maxSections of them), and a section is read
// when its message is met. Sections are named by the header block's offset in lower-case
// hexadecimal without leading zeros; names in upper case or with leading zeros are read
// as the same numbers.
class HeadersFile {
 public:
  // No file: every message has no section.
  HeadersFile() = default;
  // Indexes the file. A section beyond maxSections is left out (a packet cannot have more
  // messages than its message file has blocks). Never fails: a file that cannot be read
  // is noted and has no sections.
  HeadersFile(const ByteSource& file, std::int64_t maxSections);
  // A file that could not be opened: no sections, and the reason among the problems.
  explicit HeadersFile(std::string readError);

  bool empty() const { return sections_.empty(); }
  std::size_t SectionCount() const { return sections_.size(); }

  // The fields of the section for the header block at offset, when there is one. The
  // section counts as used.
  std::optional<ExtendedFields> Section(std::int64_t headerOffset);
  // Marks the section of a header block the import passed over (a vote, an excluded
  // conference), so it does not count as a section that names no message.
  void Meet(std::int64_t headerOffset);

  // What was wrong with the file, as one sentence for the batch log, or empty when nothing
  // was. Sections that were never used count as naming no message, so this is asked once
  // every message was met.
  std::string Problems() const;

 private:
  struct Entry {
    std::int64_t offset = 0;    // the header block's offset the section is named by
    std::int64_t position = 0;  // where the line after the section's name starts
    bool used = false;
  };
  Entry* Find(std::int64_t headerOffset);
  void Index(std::int64_t maxSections);

  const ByteSource* file_ = nullptr;
  std::vector<Entry> sections_;
  std::int64_t longLines_ = 0;
  std::int64_t binaryLines_ = 0;
  std::int64_t sectionsLeftOut_ = 0;
  std::int64_t repeated_ = 0;
  mutable std::int64_t unreadSections_ = 0;
  std::string readError_;
  bool anyBytes_ = false;
};

// The kludge lines at the top of a text: "To:", "From:" and "Subject:" lines, each maybe
// followed by one blank line, lines starting with "@" and a word and ":" ("@MSGID:",
// "@REPLY:", "@TZ:", "@VIA:" ...), and lines starting with byte 1. Lines end with byte 227
// (as in a packet) or LF; a CR before the end is dropped.
struct KludgeLines {
  ExtendedFields fields;           // To, From, Subject, Message-ID, In-Reply-To, zone
  std::vector<std::string> lines;  // the kludge lines as they stand, without blank ones
  std::int32_t lineCount = 0;      // lines of the text they take, blank ones included
  std::size_t byteCount = 0;       // bytes of the text they take, line ends included
  bool empty() const { return lineCount == 0; }
};
// At most this many lines at the top of a text are taken as kludge lines.
inline constexpr int kMaxKludgeLines = 64;
KludgeLines ReadKludgeLines(std::string_view text);

// How many of a text's first lines (split at their line ends, without them) are kludge
// lines as ReadKludgeLines finds them: the lines the reader hides and a quote leaves out.
std::int32_t KludgeLineCount(const std::vector<std::string>& lines);

// The fields of a message in the order they are trusted: the section's, else the kludge
// lines', else the header block's (cut to 25 characters and padded there). The result
// always has To, From and Subject.
ExtendedFields MergeFields(const std::optional<ExtendedFields>& section, const KludgeLines& kludges,
                           const MessageHeader& header);

// The HEADERS.DAT of an unpacked packet, with the file it reads from.
struct PacketHeaders {
  std::unique_ptr<FileSource> source;
  HeadersFile headers;
};
// The HEADERS.DAT in workDir (found without regard to case) for a message file of
// messagesSize bytes; without sections when there is none. A file that cannot be opened
// is noted in its Problems.
PacketHeaders LoadPacketHeaders(const std::string& workDir, std::int64_t messagesSize);

// How much of the top of a text is read for its kludge lines.
inline constexpr std::size_t kKludgeReadBytes = 2048;

// The whole fields of a scanned message, as MergeFields gives them from its section and,
// for what the section does not give, the kludge lines at the top of its text (read only
// then), as the message's record keeps them: a field the header block holds whole is
// left blank (the lookup gives the short one for it). Nothing when they are only its
// short fields, so the message needs no record of them.
Result<std::optional<ExtendedFields>> FieldsOfMessage(const ByteSource& messages,
                                                      const ScannedMessage& message,
                                                      HeadersFile& headers);

}  // namespace talvo::import
