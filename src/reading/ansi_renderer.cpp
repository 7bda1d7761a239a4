// The ANSI renderer's state machine: finding the sequences of a line, obeying the subset
// boards use, and handing the screen back to the message body after a picture.
#include "reading/ansi_renderer.h"

#include <algorithm>
#include <array>
#include <cstddef>
#include <string>

#include "config/settings.h"
#include "core/text.h"

namespace talvo::reading {
namespace {

using platform::Blanks;
using platform::Screen;

constexpr std::string_view kIntroducer = "\x1b[";
// Music sequences run from "M" to this byte, so that a tune may hold blanks.
constexpr char kMusicEnd = '\x0e';
constexpr std::size_t kColourCodeLength = 5;
// The first row of the message body; the rows above it hold the header.
constexpr int kBodyTop = 6;
// The bottom rows of the screen: a picture that reached them is waited for.
constexpr int kPictureBottom = 24;
// Numbers in sequences stop growing here, far beyond any row or column.
constexpr int kNumberLimit = 9999;

// The number the text starts with (digits only, held at kNumberLimit), or -1 when it does
// not start with a digit.
int LeadingNumber(std::string_view text) {
  int value = -1;
  for (const char c : text) {
    if (!core::IsDigit(c)) break;
    value = std::min(kNumberLimit, std::max(value, 0) * 10 + (c - '0'));
  }
  return value;
}

// The colour-code sequence of a board's "@X" code: escape, "[", two code bytes of 0 to 16
// and "x". Real ANSI sequences never hold such bytes.
bool IsColourCode(std::string_view sequence) {
  constexpr unsigned char kHighestCode = 16;
  return sequence.size() >= kColourCodeLength &&
         static_cast<unsigned char>(sequence[2]) <= kHighestCode &&
         static_cast<unsigned char>(sequence[3]) <= kHighestCode && sequence[4] == 'x';
}

// The length of the sequence at the start of rest (which begins with escape and "["). A
// letter ends a sequence and belongs to it; "M" starts music, which runs to the next music
// end byte when there is one; a byte that cannot be part of a sequence ends it before
// itself; the end of the line ends it too.
std::size_t SequenceLengthAt(std::string_view rest) {
  if (IsColourCode(rest)) return kColourCodeLength;
  bool musicEndLeft = true;
  for (std::size_t i = 2; i < rest.size(); ++i) {
    const char c = rest[i];
    if (c == 'M') {
      // Without a music end byte further on, "M" is one more byte of the sequence; the
      // search is not repeated for later ones.
      if (musicEndLeft) {
        const std::size_t end = rest.find(kMusicEnd, i + 1);
        if (end != std::string_view::npos) return end + 1;
        musicEndLeft = false;
      }
      continue;
    }
    if ((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z')) return i + 1;
    if (c < '0' || c > 'z' || c == '`') return i;
  }
  return rest.size();
}

}  // namespace

std::size_t ShownLength(std::string_view line) {
  std::size_t shown = 0;
  for (std::size_t i = 0; i < line.size();) {
    if (line.substr(i, kIntroducer.size()) == kIntroducer) {
      i += std::max<std::size_t>(SequenceLengthAt(line.substr(i)), 1);
      continue;
    }
    ++shown;
    ++i;
  }
  return shown;
}

std::string CutShown(std::string_view line, std::size_t skip, std::size_t width) {
  std::string out;
  out.reserve(line.size());
  std::size_t shown = 0;
  for (std::size_t i = 0; i < line.size();) {
    if (line.substr(i, kIntroducer.size()) == kIntroducer) {
      const std::size_t length = std::max<std::size_t>(SequenceLengthAt(line.substr(i)), 1);
      out.append(line.substr(i, length));
      i += length;
      continue;
    }
    if (shown >= skip && shown - skip < width) out.push_back(line[i]);
    ++shown;
    ++i;
  }
  return out;
}

AnsiMode AnsiModeFromOptions(std::uint32_t options) {
  if ((options & config::OptionValue(config::kStripAnsi)) != 0) return AnsiMode::Strip;
  if ((options & config::OptionValue(config::kNoAnsiMusic)) != 0) return AnsiMode::Obey;
  return AnsiMode::ObeyWithMusic;
}

AnsiRenderer::AnsiRenderer(const core::Palette& palette, AnsiMode mode)
    : palette_(palette), mode_(mode) {}

RenderOutcome AnsiRenderer::Render(std::string_view line, int colourClass, Screen& screen,
                                   RenderHooks& hooks) {
  if (mode_ != AnsiMode::Strip && core::TrimView(line, Blanks::SpacesOnly) == "[ANSIART]") {
    line = "\x1b[2J";
  }

  if (line.find(kIntroducer) == std::string_view::npos) {
    if (state_ == AnsiState::Picture) {
      LeavePicture(line, screen, hooks);
    } else if (state_ == AnsiState::Plain) {
      back_ = palette_.BaseBack;
    }
    const bool ordinaryText = colourClass == 1 || colourClass == 41;
    const int fore = ordinaryText ? (palette_.MonoDisplay ? 7 : 14) : 15;
    screen.SetColor(fore, colourClass >= 40 ? 4 : back_);
    screen.Print(core::PadOrCut(line, Screen::kCols));
    return RenderOutcome::Drawn;
  }

  if (mode_ != AnsiMode::Strip) EnterPicture(screen);
  bool printed = false;
  std::size_t from = 0;
  for (std::size_t escape = line.find(kIntroducer); escape != std::string_view::npos;
       escape = line.find(kIntroducer, from)) {
    if (hooks.InterruptRequested()) return RenderOutcome::Interrupted;
    if (escape > from) {
      PrintText(line.substr(from, escape - from), screen);
      printed = true;
    }
    const std::string_view sequence = line.substr(escape, SequenceLengthAt(line.substr(escape)));
    from = escape + sequence.size();
    if (mode_ != AnsiMode::Strip) Obey(sequence, screen, hooks);
  }
  const std::string_view tail = core::TrimRightView(line.substr(from), Blanks::SpacesOnly);
  if (!tail.empty()) {
    PrintText(tail, screen);
    printed = true;
  }
  // The next line starts on the next row. On the bottom row that row waits for the next
  // byte printed, so that a picture reaching the bottom is not scrolled before anything
  // more comes.
  if (printed) {
    screen.MoveToRowEnd();
    if (screen.CursorRow() < Screen::kRows) screen.NewLine();
  }
  return RenderOutcome::Drawn;
}

void AnsiRenderer::EnterPicture(Screen& screen) {
  // After a line that ended in column 80 the cursor belongs to the next row, which the
  // picture starts on (and may clear).
  if (screen.WrapPending()) screen.NewLine();
  if (state_ == AnsiState::Plain) {
    fore_ = 7;
    back_ = 0;
    blink_ = 0;
    cleared_ = false;
    SetColour(screen);
    screen.ClearRows(screen.CursorRow(), Screen::kRows);
  }
  // A picture that starts in the header rows may use the whole screen; one that starts in
  // the body scrolls the body only.
  const int row = screen.CursorRow();
  const int col = screen.CursorCol();
  screen.SetWindow(row < kBodyTop ? 1 : kBodyTop, Screen::kRows);
  screen.Locate(row, col);
  SetColour(screen);
  state_ = AnsiState::Picture;
}

void AnsiRenderer::LeavePicture(std::string_view line, Screen& screen, RenderHooks& hooks) {
  if (cleared_) {
    if (screen.CursorRow() < lowRow_) screen.Locate(lowRow_, screen.CursorCol());
    // A picture that filled the screen would scroll away under the next line; a "---"
    // line is the end of the message and draws nothing over it.
    if (lowRow_ >= kPictureBottom && core::TrimView(line, Blanks::SpacesOnly) != "---") {
      hooks.WaitForKey();
    }
  }
  state_ = AnsiState::AfterPicture;
  const int row = screen.CursorRow();
  const int col = screen.CursorCol();
  const bool rowEnded = screen.WrapPending();
  screen.SetWindow(kBodyTop, Screen::kRows);
  if (row < kBodyTop) {
    screen.Locate(kBodyTop, 1);
  } else {
    screen.Locate(row, col);
    // A picture that ended on the bottom row scrolls up by one within the body only.
    if (rowEnded) screen.MoveToRowEnd();
  }
}

void AnsiRenderer::PrintText(std::string_view text, Screen& screen) {
  screen.Print(text);
  lowRow_ = std::max(lowRow_, screen.CursorRow());
  lowCol_ = std::max(lowCol_, screen.CursorCol());
}

void AnsiRenderer::Obey(std::string_view sequence, Screen& screen, RenderHooks& hooks) {
  if (IsColourCode(sequence)) {
    const int backCode = static_cast<unsigned char>(sequence[2]);
    const int foreCode = static_cast<unsigned char>(sequence[3]);
    // A code byte of 0 stands for a character that was no hexadecimal digit: the board
    // would not have taken it as a colour either.
    if (backCode == 0 || foreCode == 0) return;
    // The code gives the whole attribute, so it ends any blinking.
    back_ = backCode - 1;
    fore_ = foreCode - 1;
    blink_ = 0;
    SetColour(screen);
    return;
  }
  // What stands between "[" and the last byte.
  if (sequence.size() < 3) return;
  const std::string_view parameters = sequence.substr(2, sequence.size() - 3);
  const int number = LeadingNumber(parameters);
  const int count = std::max(number, 1);
  const int row = screen.CursorRow();
  const int col = screen.CursorCol();
  switch (sequence.back()) {
    case 'A':
      if (row > 1) MoveTo(std::max(1, row - count), col, screen);
      break;
    case 'B':
      if (row < Screen::kRows) {
        screen.Locate(std::min(Screen::kRows, row + count), col);
        lowRow_ = std::max(lowRow_, screen.CursorRow());
      }
      break;
    case 'C':
      if (col < Screen::kCols) screen.Locate(row, std::min(Screen::kCols, col + count));
      break;
    case 'D':
      if (col > 1) screen.Locate(row, std::max(1, col - count));
      break;
    case 'H':
    case 'f': {
      const std::size_t semicolon = parameters.find(';');
      const int column =
          semicolon == std::string_view::npos ? 1 : LeadingNumber(parameters.substr(semicolon + 1));
      MoveTo(std::clamp(number < 0 ? 1 : number, 1, Screen::kRows),
             std::clamp(column < 0 ? 1 : column, 1, Screen::kCols), screen);
      lowRow_ = std::max(lowRow_, screen.CursorRow());
      break;
    }
    case 'J':
      screen.SetWindow(1, Screen::kRows);
      screen.ClearWindow();
      lowRow_ = 1;
      lowCol_ = 1;
      cleared_ = true;
      break;
    case 'K': {
      // Cell by cell, so that a wrap still pending after column 80 stays pending.
      const platform::Cell blank{' ', static_cast<std::uint8_t>(fore_ & 15),
                                 static_cast<std::uint8_t>(back_ & 15), blink_ != 0};
      for (int c = col; c <= Screen::kCols; ++c) screen.PutCell(row, c, blank);
      break;
    }
    case 's':
      savedRow_ = row;
      savedCol_ = col;
      break;
    case 'u':
      if (savedRow_ >= 1 && savedRow_ <= Screen::kRows && savedCol_ >= 1 &&
          savedCol_ <= Screen::kCols) {
        MoveTo(savedRow_, savedCol_, screen);
      }
      break;
    case kMusicEnd:
      // The tune is what follows "[", the "M" included; it always plays in the background.
      if (mode_ == AnsiMode::ObeyWithMusic) hooks.PlayTune(std::string(parameters) + "MB");
      break;
    case 'm':
      ApplyColours(parameters);
      SetColour(screen);
      break;
    default:
      // "h" and "l" (terminal modes) and everything else boards send are ignored.
      break;
  }
}

void AnsiRenderer::ApplyColours(std::string_view parameters) {
  // The PC palette's counterparts of the ANSI colours black, red, green, yellow, blue,
  // magenta, cyan and white; yellow and cyan text and the yellow, blue and cyan
  // backgrounds follow the program's own palette, so that they read on a monochrome
  // display too.
  const std::array<int, 8> foreground{8, 4, 10, palette_.AccentFore, 9, 5, palette_.LabelFore, 7};
  const std::array<int, 8> background{
      0, 4, 2, palette_.AccentFore, palette_.BaseBack, 5, palette_.BoxBack, 7};
  std::size_t start = 0;
  while (true) {
    const std::size_t end = parameters.find(';', start);
    const std::string_view piece =
        parameters.substr(start, end == std::string_view::npos ? end : end - start);
    // An empty parameter, or one that is no number, counts as 0.
    const int n = std::max(LeadingNumber(piece), 0);
    if (n == 0) {
      fore_ = 7;
      back_ = 0;
      blink_ = 0;
    } else if (n == 1) {
      fore_ = 15;
    } else if (n == 5) {
      blink_ = 16;
    } else if (n >= 30 && n <= 37) {
      fore_ = foreground[n - 30];
    } else if (n >= 40 && n <= 47) {
      back_ = background[n - 40];
    }
    if (end == std::string_view::npos) break;
    start = end + 1;
  }
}

void AnsiRenderer::SetColour(Screen& screen) const {
  screen.SetColor(blink_ + fore_, back_);
}

void AnsiRenderer::MoveTo(int row, int col, Screen& screen) {
  if (row < kBodyTop) screen.SetWindow(1, Screen::kRows);
  screen.Locate(row, col);
}

}  // namespace talvo::reading
