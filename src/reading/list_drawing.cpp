// The message list's drawing: the frame with its heading and the conference's tag, the
// command bar and the clock, one line per message with its marks and colours, and the
// filter's bar below the page.
#include <algorithm>
#include <string>
#include <string_view>

#include "base/open_base.h"
#include "core/text.h"
#include "core/toolkit.h"
#include "platform/screen.h"
#include "reading/list_screen.h"
#include "reading/reading_dialogs.h"

namespace talvo::reading::list_screen {
namespace {

// The command bar takes row 1, the column headings row 2, and the double rule under them row 3;
// DrawClock prints the clock into that rule.
constexpr int kBarRow = 1;
constexpr int kHeadingRow = 2;
constexpr int kRuleRow = 3;
// The first column the heading row leaves to the conference's tag: right of "From" (or of
// the replies' heading there) and a blank.
constexpr int kTagFirstColumn = 61;
// The mode label and the clock share column 72 without clashing, since the label sits on the bar
// row and the clock on the rule row.
constexpr int kModeColumn = 72;
constexpr int kClockColumn = 72;
// LineText pads or cuts each line to this width, and DrawLine adds two mark columns before it and
// a blank after it, so a message row takes 2 + 77 + 1 columns.
constexpr int kLineWidth = 77;
// The subject and the message number share these 31 columns, with the number right-aligned at
// their end; for number 1234 and no indent, the subject gets 31 - 6 = 25 columns.
constexpr int kNumberAndSubject = 31;    // columns 3–33
constexpr int kToWidth = 20;             // columns 35–54
constexpr int kFromWidth = 24;           // columns 56–79
constexpr int kOwnConferenceWidth = 21;  // columns 34–54 in personal mail
constexpr int kMinNumberWidth = 6;

constexpr int kWhite = 15;
constexpr int kGrey = 7;
constexpr int kLightGreen = 10;
constexpr int kLightRed = 12;
constexpr int kLightMagenta = 13;

constexpr char kNewMark = '\xAF';   // »
constexpr char kKeptMark = '\xEC';  // ∞
constexpr char kDeletedMark = 'x';
constexpr char kRepliedMark = 'R';
constexpr char kSentMark = '\x9E';  // ₧
constexpr char kHeldMark = 'h';
constexpr char kDoubleRule = '\xCD';  // ═
constexpr char kTagSide = '\xB3';     // │
constexpr char kTagFoot = '\xCF';     // ╧
constexpr char kRuleCorner = '\xBE';  // ╛

// Stands in the To or From column when that name is the user's own.
constexpr std::string_view kYou = "*** You ***";

}  // namespace

// The result is "[n]" right-aligned in 7 columns, then " - " and the name cut to the columns left.
// For width 24 and "[12]", the name gets 24 - 7 - 3 = 14. A conference missing from the list
// (IndexOf gives 0) keeps the unknown-conference string.
std::string ListScreen::ConferenceText(int confno, int width) const {
  std::string name = ctx_.GetString(kUnknownConferenceEntry);
  std::string number = "[" + std::to_string(base::BoardNumber(confno)) + "]";
  if (number.size() < 7) number.insert(0, 7 - number.size(), ' ');
  if (const int n = ctx_.conferences.IndexOf(confno); n != 0) {
    const int room = width - static_cast<int>(number.size()) - 3;
    name = ctx_.conferences.ShownName(n, static_cast<std::size_t>(std::max(room, 0)));
  }
  return core::PadOrCut(number + " - " + name, static_cast<std::size_t>(width));
}

std::string ListScreen::LineText(const Line& line) const {
  const MainHdrRecord& m = line.message;
  const base::WholeFields fields = fieldsOf_.Of(m);
  const std::string& user = ctx_.base.master.USERNAME;
  // With a blank user name nobody matches; otherwise names are compared without regard to case or
  // trailing blanks.
  const auto isUser = [&user](const std::string& name) {
    return !core::IsBlank(user) && core::EqualNoCase(core::TrimRight(name), core::TrimRight(user));
  };
  // Numbers of more than six digits take room from the subject, so that they show whole.
  const std::string number = std::to_string(m.MNUM);
  const int numberWidth = std::max<int>(kMinNumberWidth, static_cast<int>(number.size()));
  // In thread order a reply stands indented under the message it answers.
  int indent = 0;
  if (list_.threads) {
    // Find gives a negative index for a message that is not in the threads, and such a message is
    // not indented.
    if (const std::int32_t at = list_.threads->Find(m.CNUM, m.MNUM); at >= 0) {
      indent = ThreadIndent(list_.threads->at(at).depth);
    }
  }
  std::string text = std::string(static_cast<std::size_t>(indent), ' ') +
                     core::PadOrCut(fields.subject, static_cast<std::size_t>(kNumberAndSubject -
                                                                             numberWidth - indent));
  text += std::string(static_cast<std::size_t>(numberWidth) - number.size(), ' ') + number;
  // Whatever the indent and the number's width, this makes the field exactly 31 columns, so the To
  // column always starts at the same place.
  text.resize(kNumberAndSubject, ' ');
  text += ' ';
  text += core::PadOrCut(isUser(fields.to) ? std::string(kYou) : fields.to, kToWidth);
  text += ' ';
  // In the replies list the From column shows the target conference, taken from the message's
  // EXPDATE field.
  if (listed_.IsReplies()) {
    text += ConferenceText(m.EXPDATE, kFromWidth);
  } else {
    text += core::PadOrCut(isUser(fields.from) ? " " + std::string(kYou) : fields.from, kFromWidth);
  }
  // In personal mail, the blank before To and the To column itself (21 characters from index 31)
  // are overwritten with the conference the message belongs to.
  if (listed_.IsPersonal()) {
    text.replace(kNumberAndSubject, kOwnConferenceWidth,
                 ConferenceText(m.CNUM, kOwnConferenceWidth));
  }
  text.resize(kLineWidth, ' ');
  return text;
}

void ListScreen::DrawLine(int i) {
  platform::Screen& screen = ui_.screen();
  const int row = kFirstListRow + i;
  // Rows past the end of a short page are blanked, so no lines from an earlier page are left on
  // screen.
  if (i >= static_cast<int>(page_.size())) {
    screen.SetColor(ui_.palette.AccentFore, ui_.palette.BaseBack);
    screen.Print(row, 1, std::string(platform::Screen::kCols, ' '));
    return;
  }
  const Line& line = page_[static_cast<std::size_t>(i)];
  const MainHdrRecord& m = line.message;
  const bool bar = i == bar_;
  // The highlighted line is inverted: grey behind, and the text in the base background colour.
  const int back = bar ? kGrey : ui_.palette.BaseBack;
  const int fore = bar ? ui_.palette.BaseBack : ui_.palette.AccentFore;

  // Two mark columns lead each line. For replies they show sent, then deleted or held; for other
  // lists they show new, kept or deleted, then replied. New takes precedence over kept, and kept
  // over deleted.
  char first = ' ';
  int firstColour = kLightGreen;
  char second = ' ';
  if (listed_.IsReplies()) {
    if (std::string_view("+~*`|!").find(m.STATUS2) != std::string_view::npos) first = kSentMark;
    if (m.STATUS == base::message_status::kDeleted) second = kDeletedMark;
    if (m.STATUS == base::message_status::kHeld) second = kHeldMark;
  } else {
    // An archived message is kept, and so is every message of a conference that never
    // expires its messages.
    const bool kept = m.EXPDATE == base::kExpArchived ||
                      (base::IsReadDay(m.EXPDATE) && listed_.record.DAYSTOEXPIRY == 0 &&
                       base::IsBoardConference(listed_.conference.CONFNO));
    if (base::IsNewCount(m.EXPDATE)) {
      first = kNewMark;
    } else if (kept) {
      first = kKeptMark;
      firstColour = kLightMagenta;
    } else if (m.EXPDATE == base::kExpDeleted) {
      first = kDeletedMark;
      firstColour = kLightRed;
    }
    if (std::string_view("\\|/!").find(m.STATUS2) != std::string_view::npos) second = kRepliedMark;
  }
  screen.SetColor(firstColour, back);
  screen.Print(row, 1, std::string(1, first));
  // The second mark is always drawn in light red, whatever it is.
  screen.SetColor(kLightRed, back);
  screen.Print(std::string(1, second));
  screen.SetColor(fore, back);
  screen.Print(LineText(line));
  // The closing blank uses the base background so that the highlight ends with the line's text.
  screen.SetColor(fore, ui_.palette.BaseBack);
  screen.Print(" ");
}

// Highlighted runs last, so the list state matches the bar only once the page has been drawn.
void ListScreen::DrawPage() {
  for (int i = 0; i < kListPageRows; ++i) DrawLine(i);
  DrawFilterBar();
  Highlighted();
}

void ListScreen::DrawClock() {
  const std::int64_t seconds = core::SecondsSinceMidnight(ctx_.clock);
  // The hours are taken modulo 24, so a count of a day or more wraps round; 45296 seconds shows as
  // 12:34.
  const int hours = static_cast<int>(seconds / 3600 % 24);
  const int minutes = static_cast<int>(seconds / 60 % 60);
  ui_.screen().SetColor(kWhite, ui_.palette.BaseBack);
  ui_.screen().Print(kRuleRow, kClockColumn,
                     " " + core::TwoDigits(hours) + ":" + core::TwoDigits(minutes) + " ");
}

void ListScreen::DrawCommandBar() {
  // Packet lists leave out DEL and Kill, and replies leave out Kill and Contact. S stands for
  // Status in replies, Save in a packet, and Xtend otherwise; R stands for Re-edit in replies and
  // Reply otherwise.
  std::vector<BarWord> words{{"INS ", ""}};
  if (!listed_.IsPacket()) {
    words.push_back({"DEL ", ""});
    if (!listed_.IsReplies()) words.push_back({"K", "ill "});
  }
  if (listed_.IsReplies()) {
    words.push_back({"S", "tatus "});
  } else if (listed_.IsPacket()) {
    words.push_back({"S", "ave "});
  } else {
    words.push_back({"X", "tend "});
  }
  words.push_back({"P", "rint "});
  words.push_back({"E", "nter "});
  words.push_back(listed_.IsReplies() ? BarWord{"R", "e-edit "} : BarWord{"R", "eply "});
  words.push_back({"J", "oin "});
  words.push_back({"V", "iew "});
  words.push_back({"N", "ew "});
  if (!listed_.IsReplies()) words.push_back({"C", "ontact "});
  words.push_back({"L", "ist "});
  words.push_back({"M", "ore "});
  reading::DrawCommandBar(ui_, listed_.IsPacket(), words, ctx_.reading.modeLabel, kModeColumn);
}

void ListScreen::DrawFrame() {
  platform::Screen& screen = ui_.screen();
  screen.SetWindow(1, platform::Screen::kRows);
  screen.SetColor(kWhite, ui_.palette.BaseBack);
  screen.ClearRows(kHeadingRow, platform::Screen::kRows);
  const auto rule = [](int n) { return std::string(static_cast<std::size_t>(n), kDoubleRule); };
  // The rule is broken at columns 28, 34 and 55, leaving a gap between the headings' columns;
  // columns 79 and 80 are finished with a rule character and the corner.
  screen.Print(kRuleRow, 1, rule(27));
  screen.Print(kRuleRow, 29, rule(5));
  screen.Print(kRuleRow, 35, rule(kToWidth));
  screen.Print(kRuleRow, 56, rule(23));
  screen.Print(kHeadingRow, 3, "Subject");
  screen.Print(kHeadingRow, 29, "Num");
  screen.Print(kHeadingRow, 35, listed_.IsPersonal() ? ctx_.GetString(kOwnConferenceEntry) : "To");
  screen.Print(kHeadingRow, 56,
               listed_.IsReplies() ? "  " + ctx_.GetString(kTargetConferenceEntry) : "From");
  // The tag takes the room right of the last heading; a name too long for it shows as the
  // conference grid shows it.
  const std::string number = std::to_string(base::BoardNumber(listed_.conference.CONFNO));
  // The tag adds two side bars and a hyphen to the number and the name, so the name gets the
  // columns from 61 to the right edge, minus the number and those three characters.
  const std::size_t room = platform::Screen::kCols - kTagFirstColumn + 1 - number.size() - 3;
  const int listedAt = ctx_.conferences.IndexOf(listed_.conference.CONFNO);
  // An unlisted conference shows its whole trimmed name instead; PrintClipped cuts it at the
  // screen edge, and tagColumn never goes below 1.
  const std::string name = listedAt != 0 ? ctx_.conferences.ShownName(listedAt, room)
                                         : core::Trim(listed_.conference.CONFNAME);
  const std::string tag = std::string(1, kTagSide) + number + "-" + name + std::string(1, kTagSide);
  const int tagColumn = std::max(1, platform::Screen::kCols - static_cast<int>(tag.size()) + 1);
  core::PrintClipped(screen, kHeadingRow, tagColumn, tag);
  // The foot under the tag's left bar joins the tag to the rule below.
  screen.Print(kRuleRow, tagColumn, std::string(1, kTagFoot));
  screen.Print(kRuleRow, 79, std::string(1, kDoubleRule) + std::string(1, kRuleCorner));
}

void ListScreen::DrawScreen() {
  ui_.screen().ShowCursor(false);
  DrawCommandBar();
  DrawFrame();
  DrawPage();
}

// Below the page: the filter's text, what the keys do with it, and how many of the list's
// messages match.
void ListScreen::DrawFilterBar() {
  platform::Screen& screen = ui_.screen();
  screen.SetColor(ui_.palette.AccentFore, ui_.palette.BaseBack);
  // The row is always cleared first, so it stays empty when no filter is typed or active.
  screen.Print(kFilterRow, 1, std::string(platform::Screen::kCols, ' '));
  if (!typing_ && !filter_.Active()) {
    screen.ShowCursor(false);
    return;
  }
  const std::string label = " " + ctx_.GetString(kFilterEntry) + " ";
  screen.SetColor(kWhite, ui_.palette.BaseBack);
  screen.Print(kFilterRow, 1, label);
  screen.SetColor(ui_.palette.AccentFore, ui_.palette.BaseBack);
  core::PrintClipped(screen, kFilterRow, static_cast<int>(label.size()) + 1, filter_.text());
  // end is the column just after the filter's text.
  const int end = static_cast<int>(label.size() + filter_.text().size()) + 1;
  std::string count;
  if (filter_.Active()) {
    count = std::to_string(list_.count) + " " + ctx_.GetString(kFilterOfEntry) + " " +
            std::to_string(unfiltered_) + " ";
  }
  std::string hint = ctx_.GetString(typing_ ? kFilterTypingEntry : kFilterKeptEntry);
  // When an active filter matches nothing, this message replaces the typing or kept hint.
  if (filter_.Active() && list_.count < 1) hint = ctx_.GetString(kFilterNoneEntry);
  // The count sits against the right edge and the hint two columns left of it. The hint is skipped
  // unless it leaves a free column after the filter's text.
  const int countColumn = platform::Screen::kCols - static_cast<int>(count.size()) + 1;
  const int hintColumn = countColumn - static_cast<int>(hint.size()) - 2;
  if (hintColumn > end + 1) {
    screen.SetColor(kGrey, ui_.palette.BaseBack);
    screen.Print(kFilterRow, hintColumn, hint);
  }
  screen.SetColor(kWhite, ui_.palette.BaseBack);
  if (!count.empty()) screen.Print(kFilterRow, countColumn, count);
  // Remembers where the cursor belongs while typing, capped at the last column for a long filter.
  filterCursor_ = std::min(end, platform::Screen::kCols);
  screen.ShowCursor(typing_);
}

// The list state follows the highlighted line.
void ListScreen::Highlighted() {
  // On an empty page the list state is left as it was; position is the index in the whole list,
  // the page's top plus the bar's row.
  if (page_.empty()) return;
  const Line& line = page_[static_cast<std::size_t>(bar_)];
  list_.message = line.message;
  list_.pointer = line.pointer;
  list_.position = top_ + bar_;
}

}  // namespace talvo::reading::list_screen
