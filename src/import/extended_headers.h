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
//
// A board writes the sections in the order of its messages. Read InFileOrder, the file is
// not indexed first: it is read once alongside the message file, each section taken as
// its message is met. The first sign that the order does not hold (a name not above the
// one before it, a message whose section is not the next one, a message asked for again
// or out of order) turns the reading to the index, from where it stands: the answers and
// the problems are those of the index either way.
class HeadersFile {
 public:
  enum class Reading { Indexed, InFileOrder };

  // No file: every message has no section.
  HeadersFile() = default;
  // Indexes the file, or with InFileOrder gets ready to read it alongside. A section
  // beyond maxSections is left out (a packet cannot have more messages than its message
  // file has blocks). Never fails: a file that cannot be read is noted and has no
  // sections.
  HeadersFile(const ByteSource& file, std::int64_t maxSections, Reading reading = Reading::Indexed);
  // A file that could not be opened: no sections, and the reason among the problems.
  explicit HeadersFile(std::string readError);

  // No section at all: the messages take their fields from kludge lines if anywhere.
  bool empty() const { return streaming_ ? stream_.kept == 0 : sections_.empty(); }
  // How many sections the index holds (the whole file is indexed for it).
  std::size_t SectionCount();

  // The fields of the section for the header block at offset, when there is one. The
  // section counts as used.
  std::optional<ExtendedFields> Section(std::int64_t headerOffset);
  // Marks the section of a header block the import passed over (a vote, an excluded
  // conference), so it does not count as a section that names no message.
  void Meet(std::int64_t headerOffset);

  // What was wrong with the file, as one sentence for the batch log, or empty when nothing
  // was. Sections that were never used count as naming no message, so this is asked once
  // every message was met (read InFileOrder, the rest of the file is read for it).
  std::string Problems();

 private:
  struct Entry {
    std::int64_t offset = 0;    // the header block's offset the section is named by
    std::int64_t position = 0;  // where the line after the section's name starts
    bool used = false;
  };
  // One line of the file as the reading alongside meets it.
  struct Line {
    std::int64_t next = 0;    // where the line after it starts
    std::int64_t length = 0;  // its bytes, the line end's LF not counted
    bool binary = false;      // it holds a control byte other than TAB and CR
    bool clean = false;       // it holds no control byte other than TAB, and no CR but its last
    bool ended = false;       // it ends with LF (the last line of a file may not)
    // Its first kLineKept bytes: in the read buffer when the line lies whole in it, else
    // in text.
    std::string_view view;
    std::string text;
  };
  static constexpr std::size_t kLineKept = kMaxHeadersLine + 2;
  // Where the reading alongside stands.
  struct Stream {
    std::string buffer;
    std::int64_t bufferAt = 0;  // the file offset of buffer[0]
    std::size_t at = 0;         // the next byte of buffer to read
    std::optional<Entry> next;  // the next section, its name read and its lines not
    bool nextMet = false;       // the next section's message was met
    std::int64_t floor = -1;    // the highest name taken or passed over
    std::int64_t lastName = -1;
    std::int64_t kept = 0;                 // sections within maxSections so far
    std::vector<std::int64_t> passed;      // names of sections passed over, no message met
    std::vector<std::int64_t> metWithout;  // messages met before a section named them
    std::int64_t settled = 0;  // every section named before this offset was taken or passed
    bool failed = false;       // a read failed: nothing more is read
    Line line;                 // the line being read, kept for its room
  };
  Entry* Find(std::int64_t headerOffset);
  void Index(std::int64_t maxSections);
  bool ReadLine(Line& line);
  // Reads on to the next section's name (or the end), the lines before it counted as the
  // index counts them; with fields, the lines of the section just left fill them. False
  // when the order of the names does not hold.
  bool Advance(ExtendedFields* fields, std::int64_t sectionStart);
  // Turns the reading alongside to the index, keeping what it found so far.
  void ToIndex();
  // The section of a message met in the reading alongside: false when it must turn to
  // the index to answer.
  bool StreamSection(std::int64_t headerOffset, bool read, std::optional<ExtendedFields>& out);

  const ByteSource* file_ = nullptr;
  std::int64_t maxSections_ = 0;
  bool streaming_ = false;
  Stream stream_;
  std::vector<Entry> sections_;
  std::int64_t longLines_ = 0;
  std::int64_t binaryLines_ = 0;
  std::int64_t sectionsLeftOut_ = 0;
  std::int64_t repeated_ = 0;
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
  // The sections are read through it: they are asked for in the order of the messages,
  // which is mostly the order of the file.
  std::unique_ptr<ReadAheadSource> readAhead;
  HeadersFile headers;
};
// The HEADERS.DAT in workDir (found without regard to case) for a message file of
// messagesSize bytes; without sections when there is none. A file that cannot be opened
// is noted in its Problems.
PacketHeaders LoadPacketHeaders(const std::string& workDir, std::int64_t messagesSize);
// The same for a HEADERS.DAT read from file (while it is inflated, say), which must outlive
// what this gives.
PacketHeaders LoadPacketHeaders(const ByteSource& file, std::int64_t messagesSize);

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
