// Header and footer templates and the macro engine of replies.
#include "replies/templates.h"

#include <cerrno>
#include <chrono>
#include <fstream>
#include <iterator>

#include "core/strings_file.h"
#include "core/text.h"
#include "core/text_services.h"
#include "platform/cp437.h"
#include "platform/dosfiles.h"

namespace talvo::replies {

namespace {

using core::PrintedNumber;
using core::Trim;
using core::TwoDigits;
using core::Upper;

// The width lines are centred in: one column short of the screen, as the editor shows it.
constexpr std::size_t kCentreWidth = 79;

// A blank (or no) macro character turns the macros off: with a blank for lead-in, every
// " to " and " me " of the user's own prose would be taken for a macro.
bool MacrosOn(char macroChar) {
  return macroChar != '\0' && !core::IsBlankChar(macroChar);
}

std::string Token(char macroChar, std::string_view name) {
  std::string token(1, macroChar);
  token += name;
  token += macroChar;
  return token;
}

bool HoldsMacro(std::string_view line, char macroChar, std::string_view name) {
  return MacrosOn(macroChar) &&
         Upper(line).find(Upper(Token(macroChar, name))) != std::string::npos;
}

std::string MonthOf(const MacroInputs& in, int month) {
  if (month < 1 || month > 12) return {};
  return in.monthNames[static_cast<std::size_t>(month - 1)];
}

std::string TimeText(int hour, int minute, int second) {
  return TwoDigits(hour) + ":" + TwoDigits(minute) + ":" + TwoDigits(second);
}

// The first word of an author's name, and everything after it; both trimmed.
std::string FirstWord(std::string_view name) {
  const std::string trimmed = Trim(name);
  return trimmed.substr(0, trimmed.find(' '));
}
std::string AfterFirstWord(std::string_view name) {
  const std::string trimmed = Trim(name);
  const auto blank = trimmed.find(' ');
  return blank == std::string::npos ? std::string() : Trim(trimmed.substr(blank + 1));
}

// The macro C: the line, trimmed and without the macro, is centred in the width; a line
// that is wider than that already is left as it stands, macro and all.
void Centre(std::string& line, char macroChar) {
  if (!HoldsMacro(line, macroChar, "C")) return;
  std::string text = Trim(line);
  if (text.size() > kCentreWidth) return;
  ReplaceMacro(text, macroChar, "C", "");
  text = Trim(text);
  line = text.empty() ? text : std::string((kCentreWidth - text.size()) / 2, ' ') + text;
}

// The macros of the answered message's date, or nothing to replace them with when there
// is no message or it carries no date: then they stay in the line.
void ExpandMessageDate(std::string& line, const MacroInputs& in) {
  if (!in.answered || in.answered->DATETIME <= 0) return;
  const base::MessageDateTime when = base::UnpackDateTime(in.answered->DATETIME);
  const char c = in.macroChar;
  // The stored year has two digits; the date written out in full gets its century back.
  ReplaceMacro(line, c, "MSGDATE",
               MonthOf(in, when.month) + PrintedNumber(when.day) + "," +
                   std::to_string(base::FullYear(when.year)));
  ReplaceMacro(line, c, "MSGDAY", TwoDigits(when.day));
  ReplaceMacro(line, c, "MSGMTH", std::to_string(when.month));
  ReplaceMacro(line, c, "MSGMONTH", MonthOf(in, when.month));
  ReplaceMacro(line, c, "MSGYEAR", TwoDigits(when.year));
  ReplaceMacro(line, c, "MSGTIME", TwoDigits(when.hour) + ":" + TwoDigits(when.minute));
}

std::optional<std::string> FirstTemplate(const std::string& dir,
                                         std::initializer_list<std::string> names) {
  for (const std::string& name : names) {
    if (name.empty()) continue;
    if (auto found = FindTemplate(dir, name)) return found;
  }
  return std::nullopt;
}

}  // namespace

std::array<std::string, 12> MonthNames(const core::StringsFile& strings) {
  std::array<std::string, 12> names;
  for (int m = 1; m <= 12; ++m)
    names[static_cast<std::size_t>(m - 1)] = core::MonthName(strings, m);
  return names;
}

core::LocalTime TimeNow(const core::WallClock& clock) {
  return clock.Now().value_or(core::LocalTime{});
}

std::string WeekdayName(const core::LocalTime& date) {
  static constexpr std::array<std::string_view, 7> kNames = {"Sun", "Mon", "Tue", "Wed",
                                                             "Thu", "Fri", "Sat"};
  const std::chrono::year_month_day ymd{std::chrono::year{date.year},
                                        std::chrono::month{static_cast<unsigned>(date.month)},
                                        std::chrono::day{static_cast<unsigned>(date.day)}};
  if (!ymd.ok()) return {};
  const std::chrono::weekday day{std::chrono::sys_days{ymd}};
  return std::string(kNames[day.c_encoding()]);
}

void ReplaceMacro(std::string& line, char macroChar, std::string_view name,
                  std::string_view value) {
  if (!MacrosOn(macroChar)) return;
  const std::string token = Upper(Token(macroChar, name));
  const std::string inserted = Trim(value);
  std::size_t from = 0;
  while (!line.empty()) {
    const auto at = Upper(line).find(token, from);
    if (at == std::string::npos) break;
    line.replace(at, token.size(), inserted);
    from = at + inserted.size();
  }
}

namespace {

// The answered message's addressee, author and subject: its whole fields when they are
// given, else its record's.
struct AnsweredFields {
  std::string to;
  std::string from;
  std::string subject;
};
std::optional<AnsweredFields> AnsweredOf(const MacroInputs& in) {
  if (!in.answered) return std::nullopt;
  if (in.answeredFields) {
    return AnsweredFields{in.answeredFields->to, in.answeredFields->from,
                          in.answeredFields->subject};
  }
  return AnsweredFields{in.answered->MTO, in.answered->MFROM, in.answered->MSUBJ};
}

}  // namespace

void ExpandMacros(std::string& line, const MacroInputs& in) {
  const char c = in.macroChar;
  const base::MainHdrRecord* answered = in.answered ? &*in.answered : nullptr;
  const std::optional<AnsweredFields> fields = AnsweredOf(in);
  const core::LocalTime& now = in.now;
  ReplaceMacro(line, c, "FIDOTAG", "");
  ReplaceMacro(line, c, "TO", fields ? fields->to : "");
  ReplaceMacro(line, c, "FROM", fields ? fields->from : "");
  ReplaceMacro(line, c, "FIRST", fields ? core::Capitalised(FirstWord(fields->from)) : "");
  ReplaceMacro(line, c, "LAST", fields ? core::Capitalised(AfterFirstWord(fields->from)) : "");
  ReplaceMacro(line, c, "WEEKDAY", WeekdayName(now));
  ReplaceMacro(line, c, "DATE",
               MonthOf(in, now.month) + PrintedNumber(now.day) + "," + TwoDigits(now.year % 100));
  ReplaceMacro(line, c, "DAY", TwoDigits(now.day));
  ReplaceMacro(line, c, "MTH", TwoDigits(now.month));
  ReplaceMacro(line, c, "MONTH", MonthOf(in, now.month));
  ReplaceMacro(line, c, "YEAR", TwoDigits(now.year % 100));
  ReplaceMacro(line, c, "TIME", TimeText(now.hour, now.minute, now.second));
  ExpandMessageDate(line, in);
  ReplaceMacro(line, c, "CONF", in.conferenceName);
  ReplaceMacro(line, c, "CONFNO", std::to_string(base::BoardNumber(in.conferenceNumber)));
  ReplaceMacro(line, c, "SUBJ", fields ? fields->subject : "");
  ReplaceMacro(line, c, "MSGNUM", answered ? std::to_string(answered->MNUM) : "");
  ReplaceMacro(line, c, "ME", in.firstName + " " + in.lastName);
  ReplaceMacro(line, c, "MYFirst", in.firstName);
  ReplaceMacro(line, c, "MYLast", in.lastName);
  Centre(line, c);
}

void ExpandUsenetMacros(std::string& line, const MacroInputs& in) {
  const char c = in.macroChar;
  const UsenetTexts& u = in.usenet;
  const std::optional<AnsweredFields> answered = AnsweredOf(in);
  ReplaceMacro(line, c, "UAddress", u.UAddress);
  ReplaceMacro(line, c, "UFrom", u.UFrom);
  ReplaceMacro(line, c, "UGroup", u.UGroup);
  ReplaceMacro(line, c, "USubj", !u.USubj.empty() || !answered ? u.USubj : answered->subject);
  ReplaceMacro(line, c, "UIdent", u.UIdent);
  ReplaceMacro(line, c, "UTO", !u.UTO.empty() || !answered ? u.UTO : answered->to);
}

void ExpandBodyMacros(std::string& line, char macroChar, const core::LocalTime& now) {
  ReplaceMacro(line, macroChar, "SYS-DATE",
               TwoDigits(now.month) + "-" + TwoDigits(now.day) + "-" + std::to_string(now.year));
  ReplaceMacro(line, macroChar, "SYTIME", TimeText(now.hour, now.minute, now.second));
}

ExpandedTemplate ExpandTemplate(std::string_view text, const MacroInputs& in) {
  ExpandedTemplate out;
  const std::string fidoTag = Token(in.macroChar, "FIDOTAG");
  while (!text.empty()) {
    const auto end = text.find('\n');
    std::string line(text.substr(0, end));
    text.remove_prefix(end == std::string_view::npos ? text.size() : end + 1);
    if (!line.empty() && line.back() == '\r') line.pop_back();
    // The tag asks for the tagged signature line wherever it stands and in any case: the
    // expansion removes it in any case, so a tag that did nothing would vanish unseen. A
    // line of nothing but the tag is not copied.
    if (HoldsMacro(line, in.macroChar, "FIDOTAG")) {
      out.fidoTag = true;
      if (core::EqualNoCase(Trim(line), fidoTag)) continue;
    }
    ExpandMacros(line, in);
    ExpandUsenetMacros(line, in);
    out.lines.push_back(std::move(line));
  }
  return out;
}

bool IsUsenetMail(std::string_view addressee, std::string_view subject) {
  return core::EqualNoCase(Trim(addressee), "USENET GATEWAY") || subject.starts_with("UN:");
}

std::optional<std::string> FindTemplate(const std::string& dir, std::string_view name) {
  const std::string spelled = dir + std::string(name);
  if (auto found = platform::FindFileNoCase(spelled)) return found;
  if (name.ends_with('.')) return platform::FindFileNoCase(spelled.substr(0, spelled.size() - 1));
  if (name.find('.') == std::string_view::npos) return platform::FindFileNoCase(spelled + ".");
  return std::nullopt;
}

std::optional<std::string> FindHeaderTemplate(const std::string& baseDir, int conference,
                                              bool usenetMail, const std::string& homeDir) {
  if (auto found = FirstTemplate(baseDir, {"HDR" + std::to_string(conference) + ".",
                                           usenetMail ? "HEADER.NET" : "", "HEADER"})) {
    return found;
  }
  if (homeDir.empty()) return std::nullopt;
  return FirstTemplate(homeDir, {"HEADER"});
}

std::optional<std::string> FindFooterTemplate(const std::string& baseDir, int conference,
                                              bool usenetMail) {
  return FirstTemplate(baseDir, {"FTR" + std::to_string(conference) + ".",
                                 usenetMail ? "FOOTER.NET" : "", "FOOTER."});
}

Result<std::string> ReadTemplate(const std::string& path) {
  std::ifstream file(path, std::ios::binary);
  if (!file) return Error::File(errno, "Cannot read " + path);
  std::string raw((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
  if (file.bad()) return Error::File(errno, "Cannot read " + path);
  std::string_view content = raw;
  if (const auto eof = content.find('\x1a'); eof != std::string_view::npos) {
    content = content.substr(0, eof);
  }
  return platform::FileTextToCp437(content);
}

}  // namespace talvo::replies
