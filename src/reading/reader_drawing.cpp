// The message reader's drawing: the command bar, the four-line header with its status
// word, the separator with the clock, and the body window through the ANSI renderer with
// the search terms standing out.
#include <algorithm>
#include <string>
#include <vector>

#include "base/day_number.h"
#include "base/maintenance.h"
#include "core/text_services.h"
#include "core/toolkit.h"
#include "reading/reader_screen.h"
#include "reading/search_terms.h"

namespace talvo::reading {
namespace reader_screen {

// ---------------------------------------------------------------------------------------
// Drawing

void Reader::DrawCommandBar() {
  // Each bar word is given as its key part and the rest. INS is always there. DEL shows for the
  // base's lists and for replies. Kill and Xtend show only for the base's conferences other than
  // replies.
  std::vector<BarWord> words{{"INS ", ""}};
  if (!listed_.IsPacket() || listed_.IsReplies()) {
    words.push_back({"DEL ", ""});
    if (!listed_.IsReplies()) {
      words.push_back({"K", "ill "});
      words.push_back({"X", "tend "});
    }
  }
  words.push_back({"P", "rint "});
  // Replies get Status, and a packet's other conferences get Save. Replies also get Re-edit in
  // place of Reply and have no Contact.
  if (listed_.IsReplies()) {
    words.push_back({"S", "tatus "});
  } else if (listed_.IsPacket()) {
    words.push_back({"S", "ave "});
  }
  words.push_back({"E", "nter "});
  words.push_back(listed_.IsReplies() ? BarWord{"R", "e-edit "} : BarWord{"R", "eply "});
  words.push_back({"J", "oin "});
  words.push_back({"N", "ew "});
  words.push_back({"T", "ag "});
  if (!listed_.IsReplies()) words.push_back({"C", "ontact "});
  words.push_back({"L", "ist "});
  words.push_back({"M", "ore "});
  // The mode label ends at column 78.
  const int labelWidth = static_cast<int>(ctx_.reading.modeLabel.size()) + 2;
  reading::DrawCommandBar(ui_, listed_.IsPacket(), words, ctx_.reading.modeLabel,
                          std::max(1, kModeEndColumn - labelWidth + 1));
}

// A subject that fits leaves nothing for the second part. Otherwise the cut goes at the last blank
// within the width, unless there is none or it lies before half the width. With a width of 30, a
// blank at 22 cuts there; a blank at 10 gives a hard cut at 30.
std::pair<std::string, std::string> Reader::SplitSubject() const {
  const std::string& subject = fields_.subject;
  const auto width = static_cast<std::size_t>(base::kNameWidth);
  if (subject.size() <= width) return {subject, ""};
  // Broken after a word where one ends far enough in; else where the place ends.
  std::size_t cut = subject.rfind(' ', width);
  if (cut == std::string::npos || cut < width / 2) cut = width;
  return {core::TrimRight(subject.substr(0, cut)),
          std::string(core::TrimLeftView(std::string_view(subject).substr(cut)))};
}

// The extra row carries what the header clipped: the rest of the subject, and a To or From name
// longer than its place. The user's own name is left out, since it is drawn as a banner. Parts are
// joined by two blanks.
std::string Reader::WholeRowText() const {
  std::vector<std::string> parts;
  if (std::string rest = SplitSubject().second; !rest.empty()) parts.push_back(std::move(rest));
  const std::string& user = ctx_.base.master.USERNAME;
  const auto cut = [&user](const std::string& name, int width) {
    return name.size() > static_cast<std::size_t>(width) && !IsUser(name, user);
  };
  if (cut(fields_.to, base::kNameWidth)) parts.push_back("To: " + fields_.to);
  if (cut(fields_.from, kFromWidth)) parts.push_back("From: " + fields_.from);
  std::string text;
  for (const std::string& part : parts) text += (text.empty() ? "" : "  ") + part;
  return text;
}

void Reader::DrawHeader() {
  Screen& screen = ui_.screen();
  const MainHdrRecord& m = Message();
  const int back = ui_.palette.BaseBack;
  const int label = ui_.palette.LabelFore;
  const std::string& user = ctx_.base.master.USERNAME;
  screen.SetColor(kWhite, back);
  // All header rows are cleared first, so fields that are not drawn this time show nothing old.
  screen.ClearRows(kToRow, ConferenceRow());

  const auto put = [&](int row, int col, int fore, std::string_view text) {
    screen.SetColor(fore, back);
    core::PrintClipped(screen, row, col, text);
  };
  put(kToRow, 3, label, "TO:");
  put(kToRow, 32, label, "FROM:");
  put(kToRow, 61, kLightGreen, "Exp:");
  put(kSubjectRow, 1, label, "SUBJ:");
  put(kSubjectRow, 32, label, "DATE:");
  put(ConferenceRow(), 1, label, "CONF: ");
  put(ConferenceRow(), 32, label, "MESS:");

  const HeaderMatch matched = ctx_.reading.searchTerms.empty()
                                  ? HeaderMatch{}
                                  : MatchHeader(ctx_.reading.searchTerms, fields_);
  const int toColour = matched.to ? kWhite + kBlinking : kWhite;
  const int fromColour = matched.from ? kWhite + kBlinking : kWhite;
  // The user's own name becomes a blinking banner, each piece written where the last one left the
  // cursor. Other names are trimmed and padded to their width, so a shorter name covers a longer
  // earlier one.
  const auto name = [&](int col, const std::string& text, int width, int colour) {
    if (IsUser(text, user)) {
      put(kToRow, col, ui_.palette.AccentFore + kBlinking, "*** ");
      put(kToRow, screen.CursorCol(), kLightGreen, "Yup, you");
      put(kToRow, screen.CursorCol(), ui_.palette.AccentFore + kBlinking, " ***");
    } else {
      put(kToRow, col, colour,
          core::PadOrCut(core::TrimRight(text), static_cast<std::size_t>(width)));
    }
  };
  name(6, fields_.to, base::kNameWidth, toColour);
  name(37, fields_.from, kFromWidth, fromColour);

  // The replies conference shows no expiry word. Elsewhere, when today's day number cannot be had,
  // 0 is passed in its place.
  const bool replies = m.CNUM == base::kRepliesConference;
  if (!replies) {
    auto today = base::TodayDayNumber(ctx_.clock);
    const StatusWord word =
        MessageStatusWord(m, ctx_.reading.source, DaysToExpiry(), today ? *today : std::int16_t{0});
    put(kToRow, 66, word.colour, word.text);
  }
  const int subjectColour = matched.subject ? kWhite + kBlinking : kWhite;
  put(kSubjectRow, 6, subjectColour, core::PadOrCut(SplitSubject().first, base::kNameWidth));
  if (extraRows_ > 0) {
    put(kWholeRow, kSubjectColumn, subjectColour, core::PadOrCut(WholeRowText(), kWholeWidth));
    if (!fields_.zone.empty()) {
      put(kWholeRow, kZoneColumn, label, "Zone:");
      put(kWholeRow, kZoneColumn + 6, kWhite, fields_.zone);
    }
  }
  put(kSubjectRow, 37, kWhite, HeaderDate(ui_.strings, m.DATETIME));
  put(kSubjectRow, 58, kLightGreen, "Status: ");

  // A STATUS2 of any of these marks gets the mark before the status word.
  const std::string_view privateMarks = "+~*`|!";
  const bool sentOrPrivate = privateMarks.find(m.STATUS2) != std::string_view::npos;
  // The reply words are padded to ten characters, so a shorter word covers a longer one drawn
  // before it.
  if (replies) {
    put(kSubjectRow, 66, kLightGreen, sentOrPrivate ? "\x9E " : "  ");
    if (m.STATUS == base::message_status::kHeld) {
      put(kSubjectRow, 68, kLightRed, "HOLD      ");
    } else if (m.STATUS == base::message_status::kDeleted) {
      put(kSubjectRow, 68, kLightRed, "Deleted   ");
    } else {
      put(kSubjectRow, 68, kLightGreen, "SEND      ");
    }
  } else if (m.STATUS == 'D') {
    put(kSubjectRow, 66, kLightRed, "Deleted ");
  } else {
    put(kSubjectRow, 66, kLightGreen, sentOrPrivate ? "\x9E " : "  ");
    // Read and unread are chosen by STATUS2 groups. Any other STATUS2 leaves the place blank, as
    // cleared.
    if (std::string_view("-*`\\|").find(m.STATUS2) != std::string_view::npos) {
      put(kSubjectRow, 68, kLightGreen, "READ");
    } else if (std::string_view("+~ /!").find(m.STATUS2) != std::string_view::npos) {
      put(kSubjectRow, 68, kLightGreen, "UNREAD");
    }
  }

  put(ConferenceRow(), 6, kWhite, Figure(base::BoardNumber(m.CNUM), 4) + " - " + targetName_);
  put(ConferenceRow(), 37, kWhite, Figure(m.MNUM, 6));
  // "Replied To" wins over the vote counts; with neither, ten blanks cover what was there.
  if (std::string_view("\\|/!").find(m.STATUS2) != std::string_view::npos) {
    put(ConferenceRow(), 45, kLightRed, "Replied To");
  } else if (votes_.up > 0 || votes_.down > 0) {
    // Up- and down-votes read on the message, as arrows with their counts.
    put(ConferenceRow(), 45, kLightGreen,
        core::PadOrCut("\x18" + std::to_string(votes_.up) + " \x19" + std::to_string(votes_.down),
                       12));
  } else {
    put(ConferenceRow(), 45, kWhite, std::string(10, ' '));
  }
  // The messages passed that have left the list since the reader started still count.
  const std::int32_t position = m.EXPDATE == base::kExpDeleted ? 0 : list_.position + 1 + passed_;
  put(ConferenceRow(), 58, ui_.palette.AccentFore,
      "Message " + Figure(position, 4) + " of " + Figure(list_.count + passed_, 4));
}

void Reader::DrawSeparator() {
  Screen& screen = ui_.screen();
  screen.SetColor(ui_.palette.LabelFore, ui_.palette.BaseBack);
  core::PrintClipped(screen, NoteRow(), 1,
                     core::PadOrCut(ctx_.GetString(kSeparatorEntry), Screen::kCols));
}

void Reader::DrawClock() {
  // A picture may cover the row of the clock: it is left as drawn.
  if (renderer_.State() != AnsiState::Plain) return;
  // 45,000 seconds gives 45000/3600 = 12 hours and 750 % 60 = 30 minutes, shown as " 12:30 ".
  const std::int64_t seconds = core::SecondsSinceMidnight(ctx_.clock);
  const int hours = static_cast<int>(seconds / 3600 % 24);
  const int minutes = static_cast<int>(seconds / 60 % 60);
  ui_.screen().SetColor(kWhite, ui_.palette.BaseBack);
  ui_.screen().Print(NoteRow(), kClockColumn,
                     " " + core::TwoDigits(hours) + ":" + core::TwoDigits(minutes) + " ");
}

void Reader::DrawBody() {
  Screen& screen = ui_.screen();
  // The window is opened to the whole screen so the body rows can be cleared, then narrowed to
  // them, so rendering scrolls only the body.
  screen.SetWindow(1, Screen::kRows);
  screen.SetColor(kWhite, ui_.palette.BaseBack);
  screen.ClearRows(FirstBodyRow(), Screen::kRows);
  screen.SetWindow(FirstBodyRow(), Screen::kRows);
  screen.Locate(FirstBodyRow(), 1);
  renderer_.StartMessage();
  const std::int32_t last = std::min<std::int32_t>(top_ + BodyRows(), LineCount());
  for (std::int32_t k = top_ + 1; k <= last; ++k) {
    const std::string text = DisplayText(k);
    const int row = FirstBodyRow() + (k - top_ - 1);
    if (renderer_.Render(text, LineClass(k), screen, hooks_) == RenderOutcome::Interrupted) break;
    // The terms of the last search stand out where they first occur in a plain line. The
    // cursor goes back where the line left it, its pending wrap included: a line that
    // filled column 80 leaves the next one to start on the next row, not in column 80.
    if (!ctx_.reading.searchTerms.empty() && text.find('\x1b') == std::string::npos) {
      const int col = screen.CursorCol();
      const int rowNow = screen.CursorRow();
      const bool wrapPending = screen.WrapPending();
      for (const Highlight& h : FindHighlights(ctx_.reading.searchTerms, text)) {
        if (h.offset >= static_cast<std::size_t>(Screen::kCols)) continue;
        screen.SetColor(kLightRed, ui_.palette.BoxBack);
        core::PrintClipped(screen, row, static_cast<int>(h.offset) + 1,
                           std::string_view(text).substr(h.offset, h.length));
      }
      screen.Locate(rowNow, col);
      if (wrapPending) screen.MoveToRowEnd();
    }
  }
  // The full-screen window is restored so later drawing can reach the header rows.
  screen.SetWindow(1, Screen::kRows);
  ui_.screen().ShowCursor(false);
}

void Reader::DrawScreen() {
  Screen& screen = ui_.screen();
  screen.SetWindow(1, Screen::kRows);
  screen.ShowCursor(false);
  DrawCommandBar();
  DrawHeader();
  DrawSeparator();
  DrawBody();
  // The clock comes after the body because it checks the renderer's state that the body left.
  DrawClock();
}

}  // namespace reader_screen

using base::MainHdrRecord;
using reader_screen::kLightGreen;
using reader_screen::kLightRed;
using reader_screen::kWhite;

StatusWord MessageStatusWord(const MainHdrRecord& message, ReadingSource source,
                             std::int16_t daysToExpiry, std::int16_t today) {
  const auto word = [](std::string_view text, int colour) {
    return StatusWord{core::PadOrCut(text, 11), colour};
  };
  // Archived, new and deleted are checked first, so they win in every source.
  const int e = message.EXPDATE;
  if (e == base::kExpArchived) return word("Archived", kLightGreen);
  if (base::IsNewCount(e)) return word("New Mail", kWhite);
  if (e == base::kExpDeleted) return word("Deleted", kLightRed);
  // In a packet, a message that is neither archived, new nor deleted reads Saved when STATUS is
  // 'S', and otherwise Old Mail.
  if (source == ReadingSource::Packet) {
    return message.STATUS == 'S' ? word("Saved", kWhite) : word("Old Mail", kWhite);
  }
  // For board conferences below personal mail, an expiry of 0 days means Archived. A read day e
  // lasts until e + daysToExpiry: with e 100, 14 days and today 110, it shows "4 Days"; at today
  // 115 it shows Expired.
  if (base::IsBoardConference(message.CNUM) && message.CNUM < base::kPersonalMailConference) {
    if (daysToExpiry == 0) return word("Archived", kLightGreen);
    if (base::IsReadDay(e)) {
      const int last = e + daysToExpiry;
      if (last >= today) return word(std::to_string(last - today) + " Days ", kLightGreen);
      return word("Expired", kLightRed);
    }
  }
  if (message.CNUM == base::kPersonalMailConference && base::IsReadDay(e)) {
    return word("Saved", kLightGreen);
  }
  return word("", kLightGreen);
}

// The month name comes from the strings file, the year is widened to four digits, and the time is
// given as hours and minutes.
std::string HeaderDate(const core::StringsFile& strings, std::int32_t datetime) {
  const base::MessageDateTime when = base::UnpackDateTime(datetime);
  return core::MonthName(strings, when.month) + " " + core::TwoDigits(when.day) + "-" +
         std::to_string(base::FullYear(when.year)) + " " + core::TwoDigits(when.hour) + ":" +
         core::TwoDigits(when.minute);
}

}  // namespace talvo::reading
