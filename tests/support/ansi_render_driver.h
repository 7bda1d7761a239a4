// Runs arbitrary bytes through the ANSI renderer and checks what must hold whatever they
// are. The fuzz target and the replay of its corpus share it, so that a kept input
// replays exactly as it was found.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

#include "core/ui.h"
#include "platform/screen.h"
#include "reading/ansi_renderer.h"

namespace talvo::test {

// Hooks that interrupt at one chosen check (0: never) and note the rest.
class CountingRenderHooks final : public reading::RenderHooks {
 public:
  explicit CountingRenderHooks(int interruptAt) : interruptAt_(interruptAt) {}
  bool InterruptRequested() override { return ++checks_ == interruptAt_; }
  void WaitForKey() override { ++waits_; }
  void PlayTune(std::string_view macro) override { tunes_.emplace_back(macro); }

  int waits() const { return waits_; }
  const std::vector<std::string>& tunes() const { return tunes_; }

 private:
  int interruptAt_;
  int checks_ = 0;
  int waits_ = 0;
  std::vector<std::string> tunes_;
};

// The input: the first byte chooses the mode (its value modulo 3), the palette (bit 2:
// monochrome) and the sequence check that finds Esc waiting (the upper five bits; 0 never);
// the rest are lines separated by line feeds, their colour classes taking turns through
// plain, quote and the two red classes. A line of one form feed starts a new message.
// Returns false at the first line after which something that must hold did not.
inline bool RenderFuzzInput(std::string_view bytes) {
  if (bytes.empty()) return true;
  const auto control = static_cast<unsigned char>(bytes[0]);
  const auto mode = static_cast<reading::AnsiMode>(control % 3);
  const core::Palette palette =
      (control & 4) != 0 ? core::Palette::Monochrome() : core::Palette::Colour();
  CountingRenderHooks hooks(control >> 3);
  reading::AnsiRenderer renderer(palette, mode);
  platform::Screen screen;
  screen.SetWindow(6, platform::Screen::kRows);
  renderer.StartMessage();

  constexpr int kClasses[] = {1, 2, 41, 45};
  std::size_t index = 0;
  std::string_view rest = bytes.substr(1);
  while (true) {
    const std::size_t end = rest.find('\n');
    const std::string_view line = rest.substr(0, end);
    if (line == "\f") {
      renderer.StartMessage();
    } else {
      const reading::AnsiState before = renderer.State();
      const int waitsBefore = hooks.waits();
      (void)renderer.Render(line, kClasses[index++ % 4], screen, hooks);
      const bool cursorOnScreen =
          screen.CursorRow() >= 1 && screen.CursorRow() <= platform::Screen::kRows &&
          screen.CursorCol() >= 1 && screen.CursorCol() <= platform::Screen::kCols;
      const bool windowSound = screen.WindowTop() >= 1 &&
                               screen.WindowTop() <= screen.WindowBottom() &&
                               screen.WindowBottom() <= platform::Screen::kRows;
      // Only a plain line after a picture waits, and only once.
      const bool waitsRight =
          hooks.waits() == waitsBefore ||
          (hooks.waits() == waitsBefore + 1 && before == reading::AnsiState::Picture);
      const bool strippedStaysPlain =
          mode != reading::AnsiMode::Strip || renderer.State() == reading::AnsiState::Plain;
      if (!cursorOnScreen || !windowSound || !waitsRight || !strippedStaysPlain) return false;
    }
    if (end == std::string_view::npos) break;
    rest.remove_prefix(end + 1);
  }
  // Music plays in the music mode only, and a tune never holds its end byte.
  for (const std::string& tune : hooks.tunes()) {
    if (mode != reading::AnsiMode::ObeyWithMusic || tune.find('\x0e') != std::string::npos ||
        tune.size() < 3 || tune.compare(tune.size() - 2, 2, "MB") != 0) {
      return false;
    }
  }
  return true;
}

}  // namespace talvo::test
