// Header and footer templates and the macros of replies: the files in the base directory
// that open and close every message the user writes, and the engine that fills names,
// dates and the answered message into them, into the tagline and into the stored text.
// Everything here works on the values handed in; nothing reads the program's state.
#pragma once

#include <array>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/schema.h"
#include "base/whole_fields.h"
#include "core/wall_clock.h"
#include "platform/result.h"

namespace talvo::core {
class StringsFile;
}

namespace talvo::replies {

// The Usenet texts gathered from a gatewayed message being answered (and the address the
// user picked); empty unless found.
struct UsenetTexts {
  std::string UAddress;
  std::string UFrom;
  std::string UTO;
  std::string UIdent;
  std::string USubj;
  std::string UGroup;
};

// What the macros read. A blank macro character (the setting left empty) turns the macros
// off. answered holds the message being answered (or the stored reply
// being edited again); nothing for a new message, whose macros of the answered message
// stand for nothing (and whose MSG... macros stay in the line).
struct MacroInputs {
  char macroChar = '@';
  std::optional<base::MainHdrRecord> answered;
  // Its whole fields, which the macros give when they are there.
  std::optional<base::WholeFields> answeredFields;
  std::string conferenceName;  // the conference of the answered message, 13 characters
  int conferenceNumber = 0;
  std::string firstName;  // the user's, in proper case
  std::string lastName;
  core::LocalTime now;
  std::array<std::string, 12> monthNames;  // "Jan" ... "Dec"
  UsenetTexts usenet;
};

// The twelve month names of the strings file, read once for a run of expansions.
std::array<std::string, 12> MonthNames(const core::StringsFile& strings);

// The clock's reading, or the first moment of 1990 when the system cannot tell the time
// (the date every dated text of the program falls back to).
core::LocalTime TimeNow(const core::WallClock& clock);

// The three-letter name of the day of the week of a date.
std::string WeekdayName(const core::LocalTime& date);

// Replaces every occurrence of the macro (macro character + name + macro character, found
// without regard to case) by the value with its blanks at either end removed. A value
// that holds its own macro is inserted once, not searched again. Nothing is replaced when
// the macro character is blank.
void ReplaceMacro(std::string& line, char macroChar, std::string_view name, std::string_view value);

// Replaces the macros of the answered message, the user, the clock and the conference in
// one line, and centres the line when it holds the centring macro (C). The macros are
// replaced one after the other, so a later one sees the text an earlier one put in.
void ExpandMacros(std::string& line, const MacroInputs& in);

// Replaces the Usenet macros: UAddress, UFrom, UGroup, USubj (the subject of the answered
// message when empty), UIdent and UTO (its addressee when empty).
void ExpandUsenetMacros(std::string& line, const MacroInputs& in);

// Replaces SYS-DATE (MM-DD-YYYY) and SYTIME (HH:MM:SS) in a line of a finished text.
void ExpandBodyMacros(std::string& line, char macroChar, const core::LocalTime& now);

// The lines of a template after expansion, and whether it asked for the tagged
// signature line (the FIDOTAG macro).
struct ExpandedTemplate {
  std::vector<std::string> lines;
  bool fidoTag = false;
};

// Expands every line of a template's text (CP437, lines ended by LF or CR LF). A line
// that holds nothing but the FIDOTAG macro only asks for the tagged signature line and
// is dropped; FIDOTAG within a line asks for it too and is removed.
ExpandedTemplate ExpandTemplate(std::string_view text, const MacroInputs& in);

// Usenet mail: a message to the Usenet gateway, or one whose subject begins "UN:".
bool IsUsenetMail(std::string_view addressee, std::string_view subject);

// The path of a template file in a directory, its name compared without regard to case.
// A name with a trailing dot, which on DOS meant "no extension", also finds the file
// without the dot, and a name without any dot the file spelled with one.
std::optional<std::string> FindTemplate(const std::string& dir, std::string_view name);

// The header template of a reply: "HDR" + conference number when there is one, else
// HEADER.NET for Usenet mail when there is one, else HEADER when there is one; without
// any of them in the base directory, the HEADER shipped in the program's home directory
// (when homeDir is given), whose attribution line the user may change there or replace
// with a HEADER of his own.
std::optional<std::string> FindHeaderTemplate(const std::string& baseDir, int conference,
                                              bool usenetMail, const std::string& homeDir = {});
// The footer template: "FTR" + conference number, else FOOTER.NET for Usenet mail, else
// FOOTER, each when it exists.
std::optional<std::string> FindFooterTemplate(const std::string& baseDir, int conference,
                                              bool usenetMail);

// The text of a template file as CP437: UTF-8 converted, content that is no UTF-8 taken
// as CP437 already (files from DOS). A byte-order mark and what follows a DOS end-of-file
// byte are no part of it.
Result<std::string> ReadTemplate(const std::string& path);

}  // namespace talvo::replies
