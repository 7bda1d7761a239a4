// The conference screen's drawing: the two command bars, the column titles and the cells
// of the grid, the type-ahead search, and the panel of the highlighted conference with the
// figures of its ConfHdr record.
#include <algorithm>
#include <cstdint>
#include <string>

#include "base/maintenance.h"
#include "base/open_base.h"
#include "core/text.h"
#include "core/toolkit.h"
#include "import/conferences.h"
#include "platform/screen.h"
#include "reading/conference_screen_parts.h"

namespace talvo::reading::conference_parts {
namespace {

using core::PadOrCut;

// The colour numbers handed to SetColor and SetFore; on a mono display the helpers below give grey
// or black in their place, so only grey on black is used there.
constexpr int kWhite = 15;
constexpr int kBlack = 0;
constexpr int kGrey = 7;
constexpr int kLightGreen = 10;
constexpr int kRed = 4;
constexpr int kMagenta = 5;

// The "»" of the PC character set: the new-mail marker of a cell.
constexpr char kNewMailMarker = '\xAF';
// Repeated 24 times after a blank to make the rule under each column title in DrawAll.
constexpr char kDoubleHorizontal = '\xCD';

// Where the rows of the screen lie.
constexpr int kTopBarRow = 1;
constexpr int kTitleRow = 2;
constexpr int kRuleRow = 3;
constexpr int kTotalsRow = 19;
// The type-ahead text sits on the totals row; 33 plus 22 ends at column 54, one blank before the
// "Total Messages:" label at column 56.
constexpr int kSearchColumn = 33;
constexpr int kSearchWidth = 22;  // up to the "Total Messages:" label
// The panel's name, from column 9 up to the blank before the "Expiry:" label.
constexpr std::size_t kPanelNameWidth = 28;
constexpr int kTotalsColumn = 56;
constexpr int kPanelTop = 20;
constexpr int kPanelHeight = 4;
constexpr int kBottomBarRow = 25;
constexpr int kModeColumn = 72;

// The column where the cells of grid column g (0-based) start.
constexpr int CellColumn(int g) {
  // Columns are 26 wide: g 0, 1 and 2 start at 2, 28 and 54, and a cell fills 24 of them, leaving
  // a gap of two.
  return 2 + 26 * g;
}

// A number right-aligned in width columns; a wider one is shown whole.
std::string Field(std::int64_t n, std::size_t width) {
  // For example, 42 in width 5 gives "   42", while 123456 stays "123456", wider than asked.
  std::string digits = std::to_string(n);
  if (digits.size() < width) digits.insert(0, width - digits.size(), ' ');
  return digits;
}

// A number with thousands separated by commas, right-aligned in width columns.
std::string GroupedField(std::int64_t n, std::size_t width) {
  // For 1234567 there are seven digits, so commas go before the digits at i 1 and 4 (where 6 and 3
  // digits remain), giving "1,234,567". A negative number is grouped on its magnitude and gets its
  // sign after, so -1234 gives "-1,234".
  const std::string digits = std::to_string(n < 0 ? -n : n);
  std::string out;
  for (std::size_t i = 0; i < digits.size(); ++i) {
    if (i > 0 && (digits.size() - i) % 3 == 0) out += ',';
    out += digits[i];
  }
  if (n < 0) out.insert(0, "-");
  if (out.size() < width) out.insert(0, width - out.size(), ' ');
  return out;
}

}  // namespace

// Fills the panel for the highlighted entry and loads its ConfHdr record, which the
// commands of the screen then work on.
void Screen::ShowConferencePanel() {
  // known_ holds only when the look-up worked and found a record. A failed look-up is reported; a
  // missing record is not. Both leave a record carrying the listed number and the name "Unknown",
  // and blankOr prints blanks of the same width in place of its figures.
  const ConfListEntry& listed = *ctx_.conferences.At(grid_.Highlighted());
  auto found = SeekRecord(listed.CONFNO, listed.RECTYPE);
  known_ = found && found->has_value();
  if (known_) {
    loaded_ = **found;
  } else {
    if (!found) base::ReportBaseError(ctx_, found.error());
    loaded_ = ConfHdrRecord{};
    loaded_.CONFNO = listed.CONFNO;
    loaded_.CONFNAME = "Unknown";
  }
  const bool mono = ui_.palette.MonoDisplay;
  screen_.SetColor(mono ? kGrey : ui_.palette.AccentFore, PanelBack());
  const auto blankOr = [&](const std::string& text) {
    return known_ ? text : std::string(text.size(), ' ');
  };
  const int rectype = loaded_.RECTYPE;
  // Only a record that was found gets the private mark, and only for these record types.
  const bool privateConference =
      known_ && (rectype == 3 || rectype == 4 || rectype == 8 || rectype == 9);
  // The name has the room up to the "Expiry:" label, less the private mark; a name
  // longer than that shows as the grid shows it.
  const std::string mark = privateConference ? " " + ctx_.GetString(kPrivateEntry) : "";
  // The mark's length is capped at 15, so the name keeps at least 13 columns: a 9-column mark
  // leaves 19, and a 20-column mark leaves 13, with the final cut to 28 trimming the mark.
  const std::size_t room = kPanelNameWidth - std::min(mark.size(), kPanelNameWidth - 13);
  // The grid's shortened form is used only when the stored name matches the listed one; otherwise
  // the record's own name is trimmed and cut to the room.
  const std::string name = known_ && platform::CompareTexts(loaded_.CONFNAME, listed.CONFNAME) == 0
                               ? ctx_.conferences.ShownName(grid_.Highlighted(), room)
                               : core::TrimRight(loaded_.CONFNAME);
  screen_.Print(22, 9, PadOrCut(PadOrCut(name, room) + mark, kPanelNameWidth));
  screen_.Print(21, 73, blankOr(Field(loaded_.TOTALMSGS, 5)));
  screen_.Print(22, 49, blankOr(Field(loaded_.DAYSTOEXPIRY, 3) + " Days"));
  screen_.Print(21, 10, blankOr(Field(loaded_.NEW, 4)));
  screen_.Print(21, 48, blankOr(Field(loaded_.ARCHIVED, 4)));
  screen_.Print(22, 74, blankOr(Field(loaded_.DELETED, 4)));
  screen_.Print(23, 13, PadOrCut(known_ ? loaded_.COMMENTS : "", base::kCommentsWidth));
  // Both texts and the blank default are 13 wide, so each one overwrites the last; conferences
  // numbered from the personal-mail conference up show none.
  std::string selected(13, ' ');
  if (known_ && loaded_.CONFNO < base::kPersonalMailConference) {
    selected = base::IsSelected(loaded_.STATUS) ? " Selected    " : " Not Selected";
  }
  screen_.Print(23, 55, selected);
}

int Screen::PanelBack() const {
  return ui_.palette.MonoDisplay ? kBlack : kMagenta;
}

// Red marks reading from the base, and other sources take the palette's base colour.
int Screen::BarBack() const {
  if (ui_.palette.MonoDisplay) return kBlack;
  return ctx_.reading.source == ReadingSource::Base ? kRed : ui_.palette.BaseBack;
}

int Screen::BarWhite() const {
  return ui_.palette.MonoDisplay ? kGrey : kWhite;
}

int Screen::BarAccent() const {
  return ui_.palette.MonoDisplay ? kGrey : ui_.palette.AccentFore;
}

void Screen::DrawAll() {
  // The bars are drawn first. Rows 2 to 19 are then cleared under the titles, cells and totals,
  // and the frame goes down before the panel, because the frame clears rows 20 to 24.
  screen_.SetWindow(1, platform::Screen::kRows);
  screen_.ShowCursor(false);
  DrawTopBar();
  DrawBottomBar();
  screen_.SetColor(kWhite, ui_.palette.BoxBack);
  screen_.ClearRows(kTitleRow, kTotalsRow);
  const std::string title = " " + ctx_.GetString(kColumnTitleEntry);
  const std::string rule = " " + std::string(24, kDoubleHorizontal);
  for (int g = 0; g < grid_.Columns(); ++g) {
    // 26*(g+1)-25 gives 1, 27 and 53: one column left of each cell, taken up by the title's
    // leading blank.
    core::PrintClipped(screen_, kTitleRow, 26 * (g + 1) - 25, title);
    core::PrintClipped(screen_, kRuleRow, 26 * (g + 1) - 25, rule);
  }
  DrawCells();
  screen_.SetColor(kWhite, ui_.palette.BoxBack);
  screen_.Print(kTotalsRow, kTotalsColumn, "Total Messages:");
  // The grand total follows the label at the cursor, in the palette's base colour used as a
  // foreground.
  screen_.SetFore(ui_.palette.BaseBack);
  screen_.Print(GroupedField(ctx_.conferences.GrandTotal(), 7));
  DrawSearch();
  DrawPanelFrame();
  ShowConferencePanel();
}

void Screen::DrawTopBar() {
  const bool packet = ctx_.reading.source == ReadingSource::Packet;
  screen_.SetColor(BarWhite(), BarBack());
  screen_.ClearRows(kTopBarRow, kTopBarRow);
  screen_.Print(kTopBarRow, 2, "ESC INS DEL   Alt+ ");
  struct Command {
    std::string_view letter;
    std::string_view rest;
    Offered offered;
  };
  static constexpr Command kCommands[] = {
      {"I", "mport ", Offered::PacketOnly}, {"C", "onfig ", Offered::Always},
      {"D", "os ", Offered::Always},        {"E", "dit ", Offered::Always},
      {"K", "ill ", Offered::BaseOnly},     {"T", "oggle-Display ", Offered::Always},
      {"N", "ew ", Offered::Always},        {"Q", "uit ", Offered::Always},
  };
  // Import is offered only for a packet, Kill only for the base; the letter and the rest of each
  // word differ in colour.
  for (const Command& command : kCommands) {
    if ((command.offered == Offered::PacketOnly && !packet) ||
        (command.offered == Offered::BaseOnly && packet)) {
      continue;
    }
    screen_.SetFore(BarWhite());
    screen_.Print(command.letter);
    screen_.SetFore(BarAccent());
    screen_.Print(command.rest);
  }
  screen_.SetFore(BarWhite());
  core::PrintClipped(screen_, kTopBarRow, kModeColumn, "(" + ctx_.reading.modeLabel + ")");
}

void Screen::DrawBottomBar() {
  screen_.SetColor(BarAccent(), BarBack());
  screen_.ClearRows(kBottomBarRow, kBottomBarRow);
  core::PrintClipped(screen_, kBottomBarRow, 1, " " + ctx_.GetString(kChooseWithEntry));
  // The arrow group and the words after it are placed relative to where the label ended: the
  // arrows take 7 columns, and " followed by " takes 13.
  const int col = screen_.CursorCol();
  screen_.SetFore(BarWhite());
  core::PrintClipped(screen_, kBottomBarRow, col, "\x1b \x1a \x19 \x18");
  screen_.SetFore(BarAccent());
  core::PrintClipped(screen_, kBottomBarRow, col + 7, " followed by ");
  screen_.SetFore(BarWhite());
  core::PrintClipped(screen_, kBottomBarRow, col + 20, "<ENTER>");
}

void Screen::ClearCells() {
  screen_.SetColor(kWhite, ui_.palette.BoxBack);
  screen_.ClearRows(kFirstCellRow, kFirstCellRow + kGridRows - 1);
}

void Screen::DrawCells() {
  // Cells run down each grid column and then across: cell % kGridRows gives the row, and cell /
  // kGridRows gives the column.
  for (int cell = 0; cell < grid_.Columns() * kGridRows; ++cell) {
    DrawCell(cell, cell == grid_.cell());
  }
}

void Screen::DrawCell(int cell, bool highlighted) {
  const int entry = grid_.EntryAt(cell);
  const int row = kFirstCellRow + cell % kGridRows;
  const int col = CellColumn(cell / kGridRows);
  const int back = highlighted ? PanelBack() : ui_.palette.BoxBack;
  screen_.SetColor(kWhite, back);
  // Entry 0 marks an empty cell, blanked over its full 24 columns in its background.
  if (entry == 0) {
    screen_.Print(row, col, std::string(24, ' '));
    return;
  }
  const ConfListEntry& listed = *ctx_.conferences.At(entry);
  screen_.Print(row, col, Field(base::BoardNumber(listed.CONFNO), 5));
  screen_.SetFore(kLightGreen);
  // A status of '*' shows the new-mail marker in light green; any other status shows a blank.
  screen_.Print(listed.STATUS == '*' ? std::string(1, kNewMailMarker) : std::string(" "));
  screen_.SetFore(highlighted ? ui_.palette.AccentFore : ui_.palette.BaseBack);
  screen_.Print(PadOrCut(ctx_.conferences.GridName(entry), import::kGridNameWidth) +
                Field(CellCount(ctx_.reading, listed), 5));
}

void Screen::DrawSearch() {
  screen_.SetColor(kWhite, ui_.palette.BoxBack);
  // The field is blanked first, so a shorter search leaves no trace of a longer one; the text is
  // cut to 20 between two blanks so it fits the 22 columns.
  screen_.Print(kTotalsRow, kSearchColumn, std::string(kSearchWidth, ' '));
  if (search_.empty()) return;
  screen_.SetColor(kBlack, kGrey);
  core::PrintClipped(screen_, kTotalsRow, kSearchColumn,
                     " " + search_.substr(0, kSearchWidth - 2) + " ");
}

void Screen::DrawPanelFrame() {
  const int back = PanelBack();
  screen_.SetColor(kWhite, back);
  // Rows 20 to 24 are cleared: the frame's top row and the four below it.
  screen_.ClearRows(kPanelTop, kPanelTop + kPanelHeight);
  core::DrawFrame(ui_, kPanelTop, kPanelHeight, 0, 82, kWhite, back);
  // The labels are printed with the window over the whole screen again, in the panel's colours.
  screen_.SetWindow(1, platform::Screen::kRows);
  screen_.SetColor(kWhite, back);
  if (ctx_.reading.source == ReadingSource::Packet) {
    screen_.Print(kPanelTop, 3, ctx_.GetString(kPacketReadingEntry));
  }
  screen_.Print(kPanelTop, 54, "Total Conferences: " + Field(ctx_.base.master.NOCONFS, 5));
  // Each label pairs with a value that ShowConferencePanel prints just after it, for example
  // "Unread:" here and the count at row 21, column 10.
  screen_.Print(21, 3, "Unread:");
  screen_.Print(21, 38, "Archived: ");
  screen_.Print(21, 57, "Total Messages:");
  screen_.Print(22, 3, "Name:");
  screen_.Print(22, 38, "Expiry:");
  screen_.Print(22, 64, "Deleted:");
  screen_.Print(23, 3, "Comments: ");
}

}  // namespace talvo::reading::conference_parts
