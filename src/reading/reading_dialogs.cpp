// The reading screens' small dialogs: the flashed note, the order pick list, the input
// box and the contact lists.
#include "reading/reading_dialogs.h"

#include <algorithm>
#include <fstream>
#include <vector>

#include "core/pickers.h"
#include "core/text.h"
#include "core/toolkit.h"
#include "platform/cp437.h"
#include "platform/screen.h"

namespace talvo::reading {
namespace {

constexpr int kFlashFore = 15;
constexpr int kFlashBack = 12;  // light red
constexpr int kFlashTenths = 4;

constexpr int kInputTop = 8;
constexpr int kInputHeight = 5;
constexpr int kInputEditRow = 12;
constexpr int kInputMaxText = 77;
constexpr int kPlainFieldWidth = 20;

constexpr int kContactWidth = 35;
constexpr std::string_view kContactPattern = "*.CCL";
constexpr std::string_view kDefaultContactList = "Contacts.CCL";

// The tune of a note: a click below level 5, then the rising and falling notes of the
// error tune from level 2 on, longer from level 3; level 5 and above an alarm instead.
std::string FlashTune(int level) {
  // From level 5 on, this separate tune is used instead of the click.
  if (level >= 5) return "MBL60O0T160CCCDCCCCCDCCCC";
  // Level 1 and below get only this click; the notes below are added to it as the level rises.
  std::string tune = "MB L32 N0";
  if (level > 1) {
    tune += " L50 T255 MB MS";
    for (int note : {10, 14, 18, 35, 31, 27, 23, 19, 15}) tune += " N" + std::to_string(note);
    if (level > 2) {
      for (int note : {30, 26, 22, 18}) tune += " N" + std::to_string(note);
    }
  }
  return tune;
}

}  // namespace

void FlashMessage(core::Ui& ui, int row, std::string_view text, int level) {
  platform::Screen& screen = ui.screen();
  const std::string note = " " + std::string(text) + " ";
  const int length = static_cast<int>(text.size());
  // Centres the note on column 40: text of 10 characters gives column 40 - 5 = 35, so the padded
  // 12-character note covers columns 35 to 46; text of 79 or more characters would give 0 or less,
  // so it starts at column 1.
  const int column = std::max(1, 40 - (length + 1) / 2);
  // The last column is cut to the screen's width, so the cells saved and put back are the ones the
  // clipped note can cover.
  const int last = std::min(platform::Screen::kCols, column + static_cast<int>(note.size()) - 1);
  // The cells under the note are kept in column order, so the cell for column col sits at col -
  // column.
  std::vector<platform::Cell> saved;
  for (int col = column; col <= last; ++col) saved.push_back(screen.CellAt(row, col));

  screen.SetColor(kFlashFore, kFlashBack);
  core::PrintClipped(screen, row, column, note);
  // The tune plays before the pause, so the note stays on screen while it sounds.
  ui.tunes.Play(FlashTune(level));
  core::Pause(ui, kFlashTenths);

  // Puts back each saved cell, colour and character, so the row looks as it did before the note.
  for (int col = column; col <= last; ++col) {
    screen.PutCell(row, col, saved[static_cast<std::size_t>(col - column)]);
  }
}

void DrawCommandBar(core::Ui& ui, bool packet, std::span<const BarWord> words,
                    std::string_view modeLabel, int modeColumn) {
  constexpr int kRow = 1;
  constexpr int kBlack = 0;
  constexpr int kCyan = 3;
  constexpr int kRed = 4;
  constexpr int kGrey = 7;
  constexpr int kWhite = 15;
  platform::Screen& screen = ui.screen();
  const bool mono = ui.palette.MonoDisplay;
  // The plain bar for reading the base: white letters on red, with the rest of each word in
  // AccentFore.
  int back = kRed;
  int letters = kWhite;
  int rest = ui.palette.AccentFore;
  if (packet) {
    // A packet read in place has a bar of its own colour: black and white on cyan read
    // well, where the palette's yellow on light cyan did not.
    back = mono ? kBlack : kCyan;
    letters = mono ? kGrey : kWhite;
    rest = mono ? ui.palette.AccentFore : kBlack;
  } else if (mono) {
    back = kBlack;
    letters = kGrey;
  }
  screen.SetColor(letters, back);
  // Blanks the whole row in the bar's colours first, so nothing from an earlier bar is left past
  // the new words.
  screen.Print(kRow, 1, std::string(platform::Screen::kCols, ' '));
  screen.Locate(kRow, 2);
  for (const BarWord& w : words) {
    screen.SetColor(letters, back);
    core::PrintClipped(screen, kRow, screen.CursorCol(), w.letter);
    // Printing a letter at the right edge can leave the cursor past the last column; this keeps it
    // within the row before the rest of the word is printed.
    screen.Locate(kRow, std::min(screen.CursorCol(), platform::Screen::kCols));
    screen.SetColor(rest, back);
    core::PrintClipped(screen, kRow, screen.CursorCol(), w.rest);
  }
  screen.SetColor(letters, back);
  // The mode label is printed last, over any words that reached modeColumn.
  core::PrintClipped(screen, kRow, modeColumn, "(" + std::string(modeLabel) + ")");
}

bool IsThreadOrder(std::string_view sortField) {
  return core::EqualNoCase(sortField, kSortThread);
}

bool ChooseSortField(core::Ui& ui, std::string& sortField) {
  std::vector<std::string> entries{std::string(kSortTo), std::string(kSortFrom),
                                   std::string(kSortSubject), std::string(kSortNumber),
                                   std::string(kSortThread)};
  int width = 20;
  const std::string title = ui.strings.GetString(kSortTitleEntry);
  core::PickListPlacement placement;
  // With lettersChoose, the first letter of an order picks it without Enter.
  placement.lettersChoose = true;
  // Esc gives no value, and value_or turns that into an empty choice, which returns false below.
  const std::string choice = core::Trim(core::PickList(ui, title, static_cast<int>(entries.size()),
                                                       entries, width, 0, 0, "", placement)
                                            .value_or(""));
  // The choice is matched ignoring case, so sortField always gets the spelling of the kSort
  // constants.
  const auto known = std::find_if(entries.begin(), entries.end(), [&](const std::string& e) {
    return core::EqualNoCase(e, choice);
  });
  if (choice.empty() || known == entries.end()) return false;
  sortField = *known;
  // The list comes back in its new order at once: that shows the order better than a
  // box the user would have to wait for or put away.
  return true;
}

std::optional<std::string> InputBox(core::Ui& ui, std::string_view title,
                                    std::string_view defaultText, int width, ClearScreen clear,
                                    InputHints hints) {
  platform::Screen& screen = ui.screen();
  if (clear == ClearScreen::Yes) {
    screen.SetColor(15, 2);
    screen.SetWindow(1, platform::Screen::kRows);
    screen.ClearWindow();
  }
  core::DrawBox(ui, kInputTop, kInputHeight, 2, 78, 0);
  core::DrawBox(ui, kInputTop, kInputHeight, 2, 78, ui.palette.BoxBack);
  core::DrawFrame(ui, kInputTop, kInputHeight, 2, 78, ui.palette.BaseBack, ui.palette.BoxBack);
  screen.SetColor(ui.palette.BaseBack, ui.palette.BoxBack);
  if (hints == InputHints::Yes) {
    core::PrintClipped(screen, 9, 28, ui.strings.GetString(kInputHintEntry));
    screen.Locate(10, 10);
    screen.Print(ui.strings.GetString(kInputPressEntry));
    screen.SetColor(15, ui.palette.BoxBack);
    screen.Print(" ENTER ");
    screen.SetColor(ui.palette.BaseBack, ui.palette.BoxBack);
    screen.Print(ui.strings.GetString(kInputSaveEntry));
    screen.SetColor(15, ui.palette.BoxBack);
    screen.Print(" ESC");
    screen.SetColor(ui.palette.BaseBack, ui.palette.BoxBack);
    screen.Print(" to abort");
  } else {
    core::PrintClipped(screen, 10, 10, title);
  }

  // The default text is padded with width blanks and cut to 77 characters: the default "Ann" with
  // width 35 gives 38 characters to edit.
  std::string text =
      std::string(defaultText) + std::string(static_cast<std::size_t>(std::max(width, 0)), ' ');
  text.resize(std::min<std::size_t>(text.size(), kInputMaxText));
  // With hints, the field is the trimmed default's length plus 2; otherwise it is 20. It is never
  // narrower than width and stays between 1 and 77. For example, a trimmed default of 30
  // characters and width 35 give a field of 35 starting at column 41 - 17 = 24.
  const int field = hints == InputHints::Yes ? static_cast<int>(core::Trim(defaultText).size()) + 2
                                             : kPlainFieldWidth;
  const int fieldWidth = std::clamp(std::max(field, width), 1, kInputMaxText);
  const int column = std::max(2, 41 - fieldWidth / 2);
  const std::optional<std::string> answer =
      core::LineEditor(ui, text, "", kInputEditRow, column, fieldWidth, core::FieldKind::Any);
  // A blank answer is treated like Esc: nothing comes back.
  if (!answer || core::IsBlank(*answer)) return std::nullopt;
  return core::TrimRight(*answer);
}

void SaveContact(ReadingContext& ctx, const base::MainHdrRecord& message, int row) {
  core::Ui& ui = ctx.ui;
  // The page is saved before the picker and put back on each way out, so the reader's screen
  // returns as it was.
  ui.screen().SavePage();
  const std::optional<core::PickedFile> chosen = core::FilePicker(
      ui, ctx.settings.BaseDir, std::string(kContactPattern), ctx.reading.contactListFile);
  if (!chosen) {
    ui.screen().RestorePage();
    return;
  }
  const core::PickedFile& picked = *chosen;
  // An empty name from the picker stands for Contacts.CCL, which also becomes the list used next
  // time.
  const std::string name = picked.name.empty() ? std::string(kDefaultContactList) : picked.name;
  ctx.reading.contactListFile = name;
  const std::string directory = picked.directory.empty() ? ctx.settings.BaseDir : picked.directory;
  // The line offered is the author, padded or cut to kNameWidth, followed by the printed
  // conference number.
  const std::optional<std::string> line =
      InputBox(ui, "",
               core::PadOrCut(message.MFROM, base::kNameWidth) +
                   core::PrintedNumber(base::BoardNumber(message.CNUM)),
               kContactWidth, ClearScreen::No, InputHints::Yes);
  ui.screen().RestorePage();
  if (!line) return;
  // The file is opened to append, so earlier contacts stay; binary mode writes the '\n' as it is.
  std::ofstream out(core::WithTrailingSlash(directory) + name, std::ios::app | std::ios::binary);
  // The contact lists are text files like every other the program writes: UTF-8 lines.
  out << platform::Cp437ToFileText(*line) << '\n';
  // If opening or writing failed, only the error tune sounds and no note is flashed.
  if (!out) {
    core::ErrorTune(ui);
    return;
  }
  // Level 1 gives the note just the click.
  FlashMessage(ui, row, ctx.GetString(kContactSavedEntry), 1);
}

}  // namespace talvo::reading
