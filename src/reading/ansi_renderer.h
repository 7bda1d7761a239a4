// The ANSI renderer: draws the lines of a message body on the screen model, obeying the
// escape sequences boards put into messages (cursor moves, clears, colours, music) or
// removing them, and keeping what one picture needs from line to line. It writes only
// cells of the screen model; keys and tunes go through hooks the caller supplies.
#pragma once

#include <cstddef>
#include <cstdint>
#include <deque>
#include <optional>
#include <string>
#include <string_view>

#include "core/ui.h"
#include "platform/screen.h"

namespace talvo::reading {

// What is done with the escape sequences of a text.
enum class AnsiMode {
  Strip = 0,          // sequences are removed, not obeyed
  Obey = 1,           // sequences are obeyed, music is not played
  ObeyWithMusic = 2,  // sequences are obeyed and music is played
};

// The mode the user's option bits ask for: stripping wins over the music setting.
AnsiMode AnsiModeFromOptions(std::uint32_t options);

// What a line with escape sequences shows: its characters outside the sequences. A line
// is cut and scrolled sideways by these, not by its bytes.
std::size_t ShownLength(std::string_view line);

// The line with its first skip shown characters and those after the next width left out;
// every sequence stays, so colours and moves still take effect.
std::string CutShown(std::string_view line, std::size_t skip, std::size_t width);

// Where the drawing of one message stands.
enum class AnsiState {
  Plain = 0,         // no line with sequences met yet
  Picture = 1,       // the last line had sequences
  AfterPicture = 2,  // a plain line followed a part drawn with sequences
};

enum class RenderOutcome { Drawn, Interrupted };

// What the renderer asks of the world outside the screen model.
class RenderHooks {
 public:
  virtual ~RenderHooks() = default;
  // True when the user has pressed Esc or Enter to stop the drawing; asked before each
  // sequence. Any other key typed meanwhile is kept for after the drawing.
  virtual bool InterruptRequested() = 0;
  // Waits for any key, so that a picture stays on the screen until the user has seen it.
  virtual void WaitForKey() = 0;
  // Plays a tune in music-macro notation.
  virtual void PlayTune(std::string_view macro) = 0;
};

// The hooks over the program's console and tune player.
class ConsoleRenderHooks final : public RenderHooks {
 public:
  explicit ConsoleRenderHooks(core::Ui& ui) : ui_(ui) {}
  bool InterruptRequested() override;
  void WaitForKey() override;
  void PlayTune(std::string_view macro) override;
  // The first key typed during a drawing that did not stop it, kept for after it.
  std::optional<std::string> TakeKept();

 private:
  core::Ui& ui_;
  std::deque<std::string> kept_;
};

// Draws message lines one at a time. The caller clears the body window (rows 6 to 25),
// puts the cursor at its top and calls StartMessage before the first line of each message.
// Lines with sequences may draw over the whole screen, header rows included; the next plain
// line gives the body window back. The colours set by sequences outlive the message, as
// they did on the boards' own terminals: only the first line with sequences of a message
// starts again from grey on black.
//
// Besides the ANSI sequences, the renderer knows the colour-code sequence the text
// preparation makes of a board's "@X" codes: escape, "[", two code bytes and "x", each code
// one more than a colour; the first gives the background, the second the foreground.
class AnsiRenderer {
 public:
  AnsiRenderer(const core::Palette& palette, AnsiMode mode);

  // The next line belongs to a new message.
  void StartMessage() { state_ = AnsiState::Plain; }

  // Draws one line at the cursor. The colour class is the reader's verdict on a plain line:
  // 1 or 41 for ordinary text, other values for quotes and line art, 40 and above on red.
  // Drawing stops, with the line half drawn, when the user interrupts it.
  [[nodiscard]] RenderOutcome Render(std::string_view line, int colourClass,
                                     platform::Screen& screen, RenderHooks& hooks);

  AnsiState State() const { return state_; }
  AnsiMode Mode() const { return mode_; }

 private:
  // A picture starts or goes on: the output window and the colours for its sequences.
  void EnterPicture(platform::Screen& screen);
  // A plain line after a picture: the wait for the user and the body window again.
  void LeavePicture(std::string_view line, platform::Screen& screen, RenderHooks& hooks);
  void PrintText(std::string_view text, platform::Screen& screen);
  void Obey(std::string_view sequence, platform::Screen& screen, RenderHooks& hooks);
  void ApplyColours(std::string_view parameters);
  void SetColour(platform::Screen& screen) const;
  // Moves the cursor; a row above the body opens the whole screen for output.
  void MoveTo(int row, int col, platform::Screen& screen);
  void NoteReach(const platform::Screen& screen);

  core::Palette palette_;
  AnsiMode mode_;
  AnsiState state_ = AnsiState::Plain;
  int fore_ = 7;
  int back_ = 0;
  int blink_ = 0;  // 16 while blinking, else 0
  bool cleared_ = false;
  // The lowest row and the rightmost column text has reached since the last clear.
  int lowRow_ = 1;
  int lowCol_ = 1;
  // The position of the save-cursor sequence; row 0 while nothing was saved.
  int savedRow_ = 0;
  int savedCol_ = 0;
};

}  // namespace talvo::reading
