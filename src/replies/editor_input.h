// What the composition writes into the user's editor file and makes of it afterwards,
// worked out from values alone: the header lines, the quoting of the answered message,
// the Usenet addresses found in it, the editor's command line, the signature line and
// the mark an answered message gets. Nothing here touches a file or the screen.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

#include "core/strings_file.h"
#include "replies/store_reply.h"
#include "replies/templates.h"

namespace talvo::replies {

// Strings-file entries of the editor file's header lines.
inline constexpr int kPrivateEntry = 2;
inline constexpr int kPublicEntry = 3;
inline constexpr int kConferenceLabelEntry = 29;
inline constexpr int kDateLabelEntry = 36;
inline constexpr int kFromLabelEntry = 73;
inline constexpr int kReferenceLabelEntry = 96;
inline constexpr int kSubjectLabelEntry = 166;
inline constexpr int kToLabelEntry = 187;

// The word in the editor command that asks for two files: the quoted text goes to a
// second file beside the one the user writes in.
inline constexpr std::string_view kTwoFileSwitch = "/TMP";
bool TwoFileMode(std::string_view editorCommand);

// The command line that starts the editor: the editor command without the two-file word
// and what follows it, then each path as one word. The paths are the program's own.
std::string EditorCommandLine(std::string_view editorCommand,
                              const std::vector<std::string>& paths);

// What the two header lines of the editor file show.
struct HeaderLineValues {
  std::string to;
  std::string date;  // MM-DD-YYYY
  int conference = 0;
  Privacy privacy = Privacy::Public;
  std::string userName;
  std::string subject;
  std::string reference;  // the answered message's number as text; blank for a new message
};
// The two header lines and the separator line under them.
std::vector<std::string> EditorHeaderLines(const core::StringsFile& strings,
                                           const HeaderLineValues& values);

// The widest quoted line: longer ones are wrapped.
inline constexpr std::size_t kQuoteWidth = 79;

// How the answered message is taken into the editor file.
struct QuoteRules {
  std::string author;               // the answered message's author
  bool own = false;                 // the user's own message, or a reply edited again
  bool boxQuotes = false;           // the box-drawn quote marks
  std::size_t width = kQuoteWidth;  // quoted lines longer than this are wrapped
};
// The lines that go into the editor file, and the last line of an own message: its old
// signature line, which the text itself leaves out with the line above it.
struct QuotedText {
  std::vector<std::string> lines;
  std::string oldSignature;
};
// Another's message: each plain, non-blank line gets the quote prefix (with box quotes a
// line that goes on from plain text above gets "  │ "); quotes, line art and blank lines
// are copied as they are. A quoted line longer than the width is wrapped at blanks (a
// word longer than a line is cut), each part with the prefix ("  │ " for the parts after
// the first with box quotes). An own message is copied unchanged without its last two
// lines.
QuotedText QuoteLines(const std::vector<std::string>& lines, const QuoteRules& rules);

// The Usenet texts of a gatewayed message: the author's address of its "From:" line, the
// addressee of its "To:" line, and its message id, subject and newsgroup.
struct UsenetScan {
  UsenetTexts texts;     // UFrom, UTO, UIdent, USubj, UGroup
  bool gateway = false;  // the message came through the Usenet gateway
};
UsenetScan ScanUsenetLines(const std::vector<std::string>& lines);

// The signature line. The program line is the mark (byte 254, or "*" in the tagged
// form), the program's name and version (its final byte 225 a "b" in the tagged form),
// the mark again; the tagline follows it.
inline constexpr std::string_view kSignatureName = "TALVO";
std::string ProgramLine(bool fidoTag);
// "---" (three blanks in the tagged form) and a line end, then the program line and the
// tagline with trailing blanks cut, ended by byte 227.
std::string SignatureLine(std::string_view programLine, std::string_view tagline, bool fidoTag);
// The tagline of an old signature line: what follows the program line's width.
std::string OldTagline(std::string_view oldSignature, std::size_t programLineWidth);
// Whether an old signature line was written in the tagged form.
bool TaggedSignature(std::string_view oldSignature);

// The status mark of a message once it was answered: "|" private and read, "!" private
// and unread, "\" public and read, "/" otherwise. A message answered already keeps its
// mark, so a second answer never makes a private message look public.
char AnsweredStatus(char status2);
// Whether a status mark makes a reply private.
bool PrivateStatus(char status2);

}  // namespace talvo::replies
