// The screen toolkit every screen is built from: the key wait, boxes with transparent
// shadows and double frames, the centred message box, the menu box, the scrolling pick
// list, the one-line input field, the row re-painter, the memory line, the error tune and
// the timed pause. Positions are absolute (rows and columns from 1); colours follow the
// PC convention (foreground 0–31, 16–31 blinking; background 0–15); texts are CP437.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/ui.h"

namespace talvo::platform {
class Screen;
}

namespace talvo::core {

// The next key, without echo.
std::string WaitKey(Ui& ui);

// Echoes an answer key at the cursor, as typed answers are shown; keys without a glyph of
// their own (Enter, Esc, extended keys) leave no trace.
void EchoKey(Ui& ui, std::string_view key);

// Fills rows top … top + height and columns left … left + width − 1 with blanks on the
// given background and sets the text window to rows top … 25. Colour 0 draws a
// transparent shadow: the characters of the last row and of the last two columns stay
// and turn dark grey on black (only when top + height < 25 and left + width < 79).
void DrawBox(Ui& ui, int top, int height, int left, int width, int colour);

// A double-line frame from column left + 1 to left + width − 2 and from row top to
// top + height, so that it sits one column inside a box of the same geometry.
void DrawFrame(Ui& ui, int top, int height, int left, int width, int fore, int back);

// Splits the text at "~" into ui.dialog.MenuLines, sets MenuLast and MenuWidth (longest
// line + 1, at most 74) and centres every line in MenuWidth.
void SplitMessageLines(Ui& ui, std::string_view text);

// The widest line of a message box: a box of it, with its frame, margins and shadow,
// stays inside the 80 columns.
inline constexpr std::size_t kBoxTextWidth = 64;

// The text of a message box with every line longer than kBoxTextWidth broken into lines
// that fit: at blanks, a path without blanks after a "/" or "\", else anywhere. A piece
// never ends in a digit, which would mark it as a question.
std::string WrapBoxText(std::string_view text);

// Shows ui.dialog.MessageText in a centred box and empties it; long lines are broken
// first (WrapBoxText). A line whose last
// non-blank character is a digit d (1–9) is a question: the digit is dropped, the d-th
// character from the end is marked in the answer colour and the cursor is left there.
// A shadow selector below 16 draws a shadow; a frame colour above 1 a frame; an outer
// colour above 0 a larger box behind.
void MessageBox(Ui& ui, int fore, int back, int shadow, int frame, int answer, int outer);

// A shadow selector that draws no shadow.
inline constexpr int kNoShadow = 16;

// The colours of a message box, as MessageBox takes them.
struct BoxColours {
  int fore = 15;
  int back = 4;
  int shadow = 0;  // below kNoShadow: a shadow
  int frame = 15;  // above 1: a frame
  int answer = 15;
  int outer = 0;  // above 0: a larger box behind, in this colour
};

// The boxes the screens show most, each with a shadow and a white frame:
//  - Error: something failed: the accent colour on red, the answer letter white;
//  - Question: a question, or a warning that waits for a key: white on red, the answer
//    letter in the accent colour;
//  - Notice: work going on, or a question about it: white on the box colour, the answer
//    letter in the accent colour.
enum class BoxStyle { Error, Question, Notice };

BoxColours ColoursOf(const Palette& palette, BoxStyle style);
void MessageBox(Ui& ui, const BoxColours& colours);

// Whether ShowMessage waits for a key (which is used up) before it returns.
enum class KeyWait { No, Yes };

// Shows the text (lines split at "~") in a box of the style. The box stays on the screen.
void ShowMessage(Ui& ui, BoxStyle style, std::string text, KeyWait wait = KeyWait::No);

// Whether Ask shows the answer key at the cursor, as typed answers are shown.
enum class Echo { No, Yes };

// Shows the question in a box and waits for the answer: the key, upper-cased when it is
// one character (so answers compare with "Y" and "N"); other keys come back as they are.
std::string Ask(Ui& ui, BoxStyle style, std::string text, Echo echo = Echo::No);
std::string Ask(Ui& ui, const BoxColours& colours, std::string text, Echo echo = Echo::No);

// Shows ui.dialog.MessageText as a vertical menu: lines trimmed, title-cased (text in
// round brackets, a file name, keeps its case), sorted with Quit and Exit last, each with its hot
// key (the d-th character when the line ends in the digit d, else the first) in the hot-key colour.
// A hot-key colour below 1 becomes fore. The box only draws; the caller reads the key.
void MenuBox(Ui& ui, int top, int left, int fore, int back, int shadow, int frame,
             int& hotKeyColour, int outer);

// Where a pick list is drawn and which keys it refuses. The default is the plain pick
// list at column 2; a centred list moves the frame and turns the side keys (Left, Right,
// "<", ",", ">", ".") into an error tune.
struct PickListPlacement {
  int frameLeft = 2;
  bool refuseSideKeys = false;
  // A letter chooses the entry that begins with it instead of starting an edit; when
  // several begin with it, each press moves the highlight to the next of them (going
  // round) and Enter chooses; a letter that begins none sounds the error tune.
  bool lettersChoose = false;
};

// A scrolling list of entries in a framed box. Entry n of the list is entries[n − 1];
// count entries are shown. Returns the chosen entry; or the text typed over the entry of
// the top row, which also replaces that entry in entries; empty for width 0 or a list
// without entries; nothing when the user left the list with Esc. width may grow to fit
// the title. A status row above 0 echoes the
// highlighted entry at (statusRow, statusCol). Entries that begin with the marking prefix
// are drawn in red.
[[nodiscard]] std::optional<std::string> PickList(Ui& ui, std::string_view title, int count,
                                                  std::vector<std::string>& entries, int& width,
                                                  int statusRow, int statusCol,
                                                  std::string_view markingPrefix,
                                                  const PickListPlacement& placement = {});

// What the input field accepts.
enum class FieldKind { Any = 0, Digits = 1, NoDigits = 2 };

// A one-line input field with horizontal scrolling over a text of any length. A first key
// other than empty or Ins is handled as if typed. Enter or Tab returns the edited text;
// Esc returns nothing, and the field shows the initial text again.
[[nodiscard]] std::optional<std::string> LineEditor(Ui& ui, std::string_view initial,
                                                    std::string_view firstKey, int row, int col,
                                                    int width, FieldKind kind);

// Prints the count + 1 characters on the screen from (row, col) again in fore on back: a
// highlight bar that keeps the text. Positions off the screen are ignored.
void RepaintRow(Ui& ui, int row, int col, int count, int fore, int back);

// The centred memory line at (row, 1) in white on TitleBack. text is the string whose
// room to grow is reported as the string space.
void ShowFreeMemory(Ui& ui, int row, std::string_view text);
// The 80 columns of that line for the given figures.
std::string FreeMemoryLine(std::uint64_t freeBytes, std::uint64_t stringSpace);

// The rising-then-falling error beep. It also swallows up to six typed-ahead keys, so
// that keys typed in a hurry after a mistake do not act on the next screen.
void ErrorTune(Ui& ui);

// Waits until the given tenths of a second have passed or a key comes; the key is used up.
void Pause(Ui& ui, int tenths);

// Sorts list[first … last] without regard to case (a short gap pass, then neighbour
// passes until nothing moves). Indexes outside the list are ignored.
void SortStrings(std::vector<std::string>& list, int first, int last);

// Prints bytes at (row, col) in the current colour, dropping what falls off the screen
// instead of wrapping it onto the next row.
void PrintClipped(platform::Screen& screen, int row, int col, std::string_view bytes);

}  // namespace talvo::core
