// Printing a message to a printer, a text file or the quote and include files the next
// reply picks up, and the quick preview of a message's first lines. Everything written
// is UTF-8, and no byte of a message reaches a file or a printer as a control code.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/schema.h"
#include "base/whole_fields.h"
#include "config/settings.h"
#include "core/strings_file.h"
#include "core/ui.h"
#include "core/wall_clock.h"
#include "import/conferences.h"
#include "import/message_text.h"

namespace talvo::printing {

// What printing remembers from one message to the next. The program owns one.
struct PrintingState {
  // The file name typed last as a destination, spelled as it was typed (names are
  // case-sensitive here), as the file system's bytes; offered again next time. Empty
  // until a name is typed.
  std::string printFileName;
};

// What printing works with; every member refers to the owner's object except the
// environment, which is a copy taken for the call.
struct PrintingContext {
  core::Ui& ui;
  const core::StringsFile& strings;
  const config::Settings& settings;
  const core::WallClock& clock;
  PrintingState& state;
  // The environment the print spooler is looked for (PATH) and started in, and where
  // TALVO_LPT1 … TALVO_LPT3 name the printers of the ports.
  std::vector<std::string> environment;

  std::string GetString(int n) const { return strings.GetString(n); }
};

// The strings-file entries printing shows.
inline constexpr int kPrintToEntry = 305;  // the title of the destination list
inline constexpr int kPrintedEntry = 104;  // "Message printed", shown by the caller
inline constexpr int kToLabelEntry = 187;  // header block field labels
inline constexpr int kConfLabelEntry = 29;
inline constexpr int kPrivateEntry = 2;
inline constexpr int kPublicEntry = 3;
inline constexpr int kDateLabelEntry = 36;
inline constexpr int kFromLabelEntry = 73;
inline constexpr int kSubjectLabelEntry = 166;
inline constexpr int kRefLabelEntry = 96;

// The destinations the list offers besides a typed file name.
inline constexpr std::string_view kQuoteFileChoice = "Reply Quote File";
inline constexpr std::string_view kIncludeFileChoice = "Reply Include File";
// The files they stand for, in the work directory.
inline constexpr std::string_view kQuoteFileName = "REPLY.QOT";
inline constexpr std::string_view kIncludeFileName = "REPLY.INC";

// A page of a printout: the header block, then the body lines. The header block takes a
// line more for a message whose whole fields do not fit its places.
inline constexpr int kHeaderLines = 4;
inline constexpr int kBodyLinesPerPage = 52;

// The message to print: its header record, the name of its conference, and where its
// lines lie in the file its text is read from.
struct PrintedMessage {
  const base::MainHdrRecord& header;
  std::string conferenceName;
  import::MessageTextFile& text;
  const import::LineIndex& lines;
  // The message's whole fields; without them, its short ones.
  std::optional<base::WholeFields> fields = std::nullopt;
};

// Asks for the destination and writes the message there. True when it was printed;
// false when the user cancelled or the destination failed, which has been reported in a
// box already (the caller shows the success message).
bool PrintMessage(PrintingContext& ctx, const PrintedMessage& message);

// The same for a message of a list: its text file is opened for the source and its
// lines are found first.
bool PrintListedMessage(PrintingContext& ctx, import::ReadingSource source,
                        const base::MainHdrRecord& header, std::string_view conferenceName,
                        std::optional<base::WholeFields> fields = std::nullopt);

// Shows the first lines of the message in a box at the bottom of the screen; the caller
// waits for the key.
// The board's kludge lines at the top of the text are left out, and a text the whole
// fields flag as UTF-8 is shown in CP437.
void PreviewMessage(PrintingContext& ctx, import::ReadingSource source,
                    const base::MainHdrRecord& header,
                    const std::optional<base::WholeFields>& fields = std::nullopt);
// The same with the text file already open.
void PreviewMessage(PrintingContext& ctx, const import::MessageTextFile& text,
                    const base::MainHdrRecord& header,
                    const std::optional<base::WholeFields>& fields = std::nullopt);

// The header line of a printout before its page number: "Printed via TALVO on " and
// the date, the board id and the conference name, cut or padded to 60 characters.
std::string PrintoutTitle(std::string_view date, std::string_view boardId,
                          std::string_view conferenceName);

// The date of a message record as the printout shows it: "Mar 15-2026" (day and year
// from DATETIME, the year with its century, the month by name from the strings file).
std::string PrintedDate(const core::StringsFile& strings, std::int32_t datetime);

}  // namespace talvo::printing
