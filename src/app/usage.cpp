// The texts of "talvo --help" and "talvo --version". The manual page (data/talvo.1) says
// the same at more length; a test holds every switch, variable and exit code of the help
// to the page.
#include "app/usage.h"

#include <array>

#include "app/program.h"
#include "core/run_state.h"
#include "platform/cp437.h"

namespace talvo::app {

namespace {

// The help's fixed text up to the heading of the exit codes. HelpText puts one line per entry of
// kExitCodeLines right after its last line, then kHelpTail, so the codes and their meanings are
// printed from the same array the manual-page test reads.
constexpr std::string_view kHelpHead =
    "Usage: talvo [SWITCH ...]\n"
    "       talvo --help | --version\n"
    "\n"
    "TALVO reads QWK mail packets from bulletin-board systems offline. It imports\n"
    "a board's packet (BOARDID.QWK) into a message base of its own, shows conferences\n"
    "and messages in the terminal, and packs your replies into an upload packet\n"
    "(BOARDID.REP) for the next call. Without switches it starts at the main menu;\n"
    "the first run opens the configuration form.\n"
    "\n"
    "Switches (upper or lower case, in any order; found anywhere on the line):\n"
    "  ?                 show the help on starting TALVO, then go on\n"
    "  /CONFIG           open the configuration form at start-up\n"
    "  /F:NAME           use the configuration file NAME.CFG (default MAILFILE.CFG)\n"
    "  /I:NAME           import the packet NAME at start-up (.QWK when no extension)\n"
    "  /I:*              import every packet of the board in the packet directory\n"
    "  /Q:NAME           prepare the packet NAME for reading without import\n"
    "  /X                unattended run: no menu; import, write KZVBAT.LOG in the\n"
    "                    home directory and end (without a terminal, as under cron,\n"
    "                    nothing waits for a key)\n"
    "  /EXPORT           with /X, also build the upload packet at the end\n"
    "  /NOEXPORT         never build the upload packet when leaving\n"
    "  /CLR              with /X, also ask at the end whether to clear the work\n"
    "                    directory\n"
    "  /NOCLR            never offer to clear the work directory when leaving\n"
    "  /M                monochrome colours\n"
    "  /DS:NUMBER        sort message lists by message number\n"
    "  /DS:FROM          sort message lists by sender\n"
    "  /DS:TO            sort message lists by addressee (the default is the subject)\n"
    "  /NA               remove the ANSI codes of messages instead of obeying them\n"
    "  /NM               do not play ANSI music in messages\n"
    "  /LLL              show the free stack space when leaving\n"
    "  --help            show this text and end\n"
    "  --version         show the program's version and end\n"
    "\n"
    "Environment:\n"
    "  TALVO_HOME        the home directory: configuration files, logs, hook scripts\n"
    "                    (default: the program's own directory where it was built,\n"
    "                    ~/.talvo for an installed program)\n"
    "  TALVO_TEXT_STORE  \"plain\" or \"compressed\": how a new message base stores its\n"
    "                    texts, decided without asking\n"
    "  TALVO_SOUND       \"bell\" rings the terminal bell for the program's tunes\n"
    "                    (default: silent)\n"
    "  TALVO_LPT1, TALVO_LPT2, TALVO_LPT3\n"
    "                    the printer (lpr -P NAME) of each printer port\n"
    "  TALVO_LOCK_WAIT   milliseconds to wait for another run on the same files\n"
    "                    (default 3000)\n"
    "  VISUAL, EDITOR    the editor EDITOR.BAT starts (else nano, else vi)\n"
    "  SHELL             the shell the main menu's \"d\" starts (else /bin/sh)\n"
    "  PAGER             the pager the shipped list shows files in (else less -R)\n"
    "A run with /X sets TALVO_BATCH=1 for the programs it starts.\n"
    "\n"
    "Exit codes (of a run with /X; any other run ends with 0, or 3, or 1 without its\n"
    "strings file):\n";

// Its leading newline leaves one blank line after the exit-code list, because AppendWrapped
// already ended the last meaning with a newline.
constexpr std::string_view kHelpTail =
    "\n"
    "Example: \"talvo /X /I:BOARDID\" in a cron job imports BOARDID.QWK and writes what\n"
    "happened to KZVBAT.LOG. The manual page talvo(1) tells more.\n";

// The README's table of batch exit codes and the manual page say the same; a test holds
// the page to this list.
constexpr std::array kExitCodeLines{
    ExitCodeLine{kExitOk, "all went well, or there was no packet to import"},
    ExitCodeLine{kExitBaseFailed,
                 "nothing was done: the configuration is missing or cannot be read, the "
                 "strings file is missing, another run holds the files, or the message base "
                 "could not be opened or repaired"},
    ExitCodeLine{kExitImportFailed,
                 "a packet could not be unpacked or imported (a packet too damaged to give one "
                 "message too), or the upload packet could not be built"},
    ExitCodeLine{kExitStopped,
                 "TALVO stopped on an unexpected error; the reason is on standard error"},
    ExitCodeLine{kExitRepaired,
                 "the work was done, but a damaged tables file was repaired on the way; the "
                 "log says what was saved and where the damaged file is kept"},
};

// Breaks text into lines of at most width columns, each after indent blanks; the first
// line starts where the caller left off (first columns already used).
void AppendWrapped(std::string& out, std::string_view text, std::size_t first, std::size_t indent,
                   std::size_t width) {
  // column counts the columns used on the current line. lineStart is true while no word has been
  // placed on it, so the first word of a line gets no separating blank. A word wider than the
  // whole width is still placed, on a line of its own, rather than breaking again before it.
  std::size_t column = first;
  bool lineStart = true;
  while (!text.empty()) {
    // Splits off the next word at the first blank. With no blank left, the rest is the last word
    // and the view is emptied. Two blanks in a row give an empty word, which still costs one
    // separating blank.
    const std::size_t blank = text.find(' ');
    const std::string_view word = text.substr(0, blank);
    text.remove_prefix(blank == std::string_view::npos ? text.size() : blank + 1);
    // A word moves to a new line when it would pass width together with its separating blank. At
    // column 75 a five-letter word needs 75 + 1 + 5 = 81 > 80, so it starts the next line at
    // column indent instead.
    if (!lineStart && column + 1 + word.size() > width) {
      out += '\n';
      out.append(indent, ' ');
      column = indent;
      lineStart = true;
    }
    if (!lineStart) {
      out += ' ';
      ++column;
    }
    out += word;
    column += word.size();
    lineStart = false;
  }
  // Each call ends its text with a newline, so every exit code's meaning fills whole lines.
  out += '\n';
}

}  // namespace

// Looks at every argument after the program name. The first "--help" or "-h" returns at once, so
// the help wins over a "--version" before or after it. "--version" only sets the answer and the
// loop goes on. Any other argument, switches included, leaves Run.
UsageRequest UsageRequestOf(int argc, const char* const* argv) {
  UsageRequest request = UsageRequest::Run;
  for (int i = 1; i < argc; ++i) {
    const std::string_view arg = argv[i];
    if (arg == "--help" || arg == "-h") return UsageRequest::Help;
    if (arg == "--version") request = UsageRequest::Version;
  }
  return request;
}

std::span<const ExitCodeLine> ExitCodeLines() {
  return kExitCodeLines;
}

std::string HelpText() {
  std::string text(kHelpHead);
  // The meaning starts at column 6, and its continuation lines are indented to the same column so
  // all meanings line up. For code 0, "  0" is padded with blanks to six columns.
  constexpr std::size_t kMeaningColumn = 6;
  for (const ExitCodeLine& line : kExitCodeLines) {
    std::string code = "  " + std::to_string(line.code);
    code.resize(kMeaningColumn, ' ');
    text += code;
    // first and indent are both 6, since the code prefix has used exactly those columns. Width 80
    // keeps every wrapped line within the 80 columns of the help.
    AppendWrapped(text, line.meaning, kMeaningColumn, kMeaningColumn, 80);
  }
  text += kHelpTail;
  return text;
}

std::string VersionText() {
  // The version ends in the PC character set's 225, which stands for both the German
  // sharp s and the Greek beta; here it means beta, so it is spelled as one.
  std::string_view version = core::kProgramVersion;
  // kProgramVersion is in the PC character set, so every part of it is converted to UTF-8 before
  // it is printed.
  std::string text = "talvo ";
  // Only a final 225 is taken as beta. It is cut off, the rest is converted, and the two UTF-8
  // bytes of beta are appended. A 225 anywhere else in the version is left to Cp437ToUtf8.
  if (version.ends_with('\xE1')) {
    version.remove_suffix(1);
    text += platform::Cp437ToUtf8(version) + "\xCE\xB2";  // U+03B2 in UTF-8
  } else {
    text += platform::Cp437ToUtf8(version);
  }
  // Ends with a newline, as the help text does.
  return text + "\n";
}

}  // namespace talvo::app
