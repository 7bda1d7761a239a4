// The small dialogs of the reading screens: the note flashed on one row, the choice of
// the list order, the one-line input box, and saving an author to a contact list.
#pragma once

#include <span>
#include <string>
#include <string_view>

#include "base/schema.h"
#include "core/ui.h"
#include "reading/reading_context.h"

namespace talvo::reading {

// Strings-file entries shown here.
inline constexpr int kInputHintEntry = 54;     // first hint line of the input box
inline constexpr int kInputPressEntry = 206;   // "Press" + " ENTER " ...
inline constexpr int kInputSaveEntry = 183;    // ... + "to save it, or" + " ESC" ...
inline constexpr int kContactSavedEntry = 87;  // flashed after a contact was saved
inline constexpr int kSortTitleEntry = 297;    // title of the order pick list

// The orders of a list, as ReadingState::sortField holds them.
inline constexpr std::string_view kSortTo = "To";
inline constexpr std::string_view kSortFrom = "From";
inline constexpr std::string_view kSortSubject = "Subject";
inline constexpr std::string_view kSortNumber = "Message Number";
// Replies under the messages they answer, the newest thread last.
inline constexpr std::string_view kSortThread = "Conversations";
bool IsThreadOrder(std::string_view sortField);

// One word of a screen's command bar: its hot letter and the rest of it.
struct BarWord {
  std::string_view letter;
  std::string_view rest;
};

// DrawCommandBar: row 1 of the list and the reader, the words from column 2 on (letters
// in white on red reading the base, light red on LabelFore reading a packet, grey on
// black on a monochrome display; the rest of each word in AccentFore), then "(" + the
// mode label + ")" from modeColumn.
void DrawCommandBar(core::Ui& ui, bool packet, std::span<const BarWord> words,
                    std::string_view modeLabel, int modeColumn);

// FlashMessage: " " + text + " " in white on light red centred on the row (from column
// 40 - half the length, rounded), with a short tune whose length grows with level (5 and
// above: a longer alarm), held for 0.4 seconds or until a key, which is used up; then
// the row is put back as it was.
void FlashMessage(core::Ui& ui, int row, std::string_view text, int level);

// ChooseSortField: the four orders in a pick list titled by entry 297; the first letter
// of an order chooses it at once (a letter two orders begin with moves between them, and
// Enter chooses). A choice becomes sortField, with no box to wait for; true then. Esc
// leaves sortField alone and gives false: the list goes on as it was.
bool ChooseSortField(core::Ui& ui, std::string& sortField);

// Whether the input box clears the screen first, and whether it shows how to save or
// leave instead of its title.
enum class ClearScreen { No, Yes };
enum class InputHints { No, Yes };

// InputBox: a framed box across rows 8–13 (the screen first cleared in white on green with
// ClearScreen::Yes) whose row 12 edits the default text padded with width blanks (at
// most 77 characters in all). The answer comes back as edited, trailing blanks removed;
// Esc, or an answer that is blank, gives nothing.
[[nodiscard]] std::optional<std::string> InputBox(core::Ui& ui, std::string_view title,
                                                  std::string_view defaultText, int width,
                                                  ClearScreen clear, InputHints hints);

// SaveContact: lets the user pick a contact list ("*.CCL" in the base directory, the one
// used last standing out; the blank entry means "Contacts.CCL"), edit the line (the
// author in 25 columns and the conference number) and appends it to the file, flashing
// entry 87 on row. Esc in the picker or the input box saves nothing.
void SaveContact(ReadingContext& ctx, const base::MainHdrRecord& message, int row);

}  // namespace talvo::reading
