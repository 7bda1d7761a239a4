// Storing a reply: the text the user saved in the editor becomes a packet message (header
// block, lines ended by byte 227, the signature line, blank padding to whole blocks) at the
// end of the reply store, and a MainHdr record files it in the replies conference.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/schema.h"
#include "config/settings.h"
#include "import/import_context.h"
#include "platform/result.h"

namespace talvo::replies {

// Strings-file entries used here.
inline constexpr int kSeparatorEntry = 308;     // the line that ends the editor file's header
inline constexpr int kTooManyLinesEntry = 289;  // + the limit + " " + kLinesDroppedEntry
inline constexpr int kLinesDroppedEntry = 291;

// The editor files and the quote and include files. They all live in the work directory:
// two programs started in the same directory must not mix their replies, and the
// directory the program was started from is nobody's scratch area.
inline constexpr std::string_view kEditorFile = "Reply.In";
inline constexpr std::string_view kSecondEditorFile = "Reply2.In";
inline constexpr std::string_view kStoredTextFile = "Reply.Out";
inline constexpr std::string_view kQuoteFile = "Reply.Qot";
inline constexpr std::string_view kIncludeFile = "Reply.INC";
// The path of one of them.
std::string WorkFilePath(const config::Settings& settings, std::string_view name);

// The most lines a reply keeps; the lines after them are dropped after a box says so. The
// edited file is then kept in the work directory, so the dropped lines are not lost.
inline constexpr int kMaxReplyLines = 10000;

// The separator line the composition writes under the header lines of the editor file.
// When the file is read back, only a line equal to it (trailing blanks not counting) ends
// the header part, so a quoted rule of "═" inside the text never swallows what is above.
std::string EditorSeparator(const base::BaseContext& ctx);

// How the reply came about.
enum class ComposeMode {
  NewMessage,  // a new message
  Reply,       // a reply to a message outside the replies conference
  ReEdit,      // a stored reply edited again; ReplyDraft::reEdited is its record
};
enum class Privacy { Public, Private };
enum class Hold { Send, Held };

// What the composition hands over: the fields of the reply's header block, the signature
// line, the mode, and the file the editor saved.
struct ReplyDraft {
  std::string to;               // addressee, whole (the header block keeps 25)
  std::string from;             // sender (an alias the user picked); empty: the user name
  std::string subject;          // subject with any "NE:" or "UN:" prefix, whole
  std::string inReplyTo;        // the answered message's Message-ID; empty for none
  std::int16_t conference = 0;  // destination conference
  Privacy privacy = Privacy::Public;
  Hold hold = Hold::Send;
  std::int32_t splitLines = 0;  // lines per part when the upload packet splits; 0 never
  std::int32_t reference = 0;   // number of the answered message; 0 for none
  std::string signatureLine;    // CP437, ending in byte 227; may be empty
  ComposeMode mode = ComposeMode::NewMessage;
  std::optional<base::MainHdrRecord> reEdited;  // ComposeMode::ReEdit: the reply's record
  std::string editedFile;                       // the file the editor saved (UTF-8 or CP437 text)
};

// The body macros of the composition, applied to each line read back; none leaves the
// lines as they are.
using BodyMacros = std::function<std::string(std::string)>;

// What was stored.
struct StoredReply {
  base::MainHdrRecord record;   // the record as filed
  std::int32_t blockCount = 0;  // header block included
  int linesDropped = 0;         // lines past kMaxReplyLines
  int replaced = 0;             // characters of the edited file a packet cannot carry
};

// The box text that tells the user how many characters of the edited file were replaced
// (platform::DecodeEditedFile) before the reply was stored.
std::string ReplacedCharactersNote(int replaced);

// StoreReply: reads the edited file back line by line (platform::DecodeEditedFile; the
// user is told in a box how many characters were replaced, when any were; everything up
// to and including the separator line is dropped when it is there), appends the reply to the base's
// reply store and files its record in the replies conference of the base's own tables, whatever is
// being read.
//  - A new message or a reply gets the next reply number (never one a stored reply has);
//    the replies conference counts one reply more (TOTALMSGS, NEW; ARCHIVED when held)
//    and so does its entry of the conference list.
//  - A re-edit replaces the reply's record under its old number; a change of the hold
//    state moves ARCHIVED, a reply marked deleted comes back. A re-edit whose record is
//    gone is filed as new.
//  - Afterwards the edited file and the quote and include files are deleted.
// On failure (the file cannot be read, the store or tables cannot be written) an error
// is returned and nothing is filed: no record, no counter, no reply number is changed,
// and the edited file stays where it is. Text appended before a failure is dead space.
Result<StoredReply> StoreReply(import::ImportContext& ctx, const ReplyDraft& draft,
                               const BodyMacros& macros = {});

// The body lines as they are stored: each line through the macros, trailing blanks cut,
// at most kMaxReplyLines of them; linesDropped counts the lines left out.
std::vector<std::string> ExpandedBody(const std::vector<std::string>& lines,
                                      const BodyMacros& macros, int& linesDropped);

// The reply's text as it goes into the store after the header block: each body line
// ended by byte 227, then the signature line (which ends in byte 227 itself).
std::string ReplyText(const std::vector<std::string>& body, std::string_view signatureLine);

// The lines of the edited file after the separator, or all of them when it is missing.
std::vector<std::string> BodyLines(std::vector<std::string> lines, std::string_view separator);

// The block count of a reply whose text (signature line included) is textSize bytes:
// (128 + textSize) / 128 rounded up. 32-bit: a long reply overflows 16 bits.
std::int32_t ReplyBlockCount(std::int64_t textSize);

}  // namespace talvo::replies
