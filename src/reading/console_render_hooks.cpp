// The ANSI renderer's hooks over the program's console: Esc or Enter typed while a picture
// is drawn stops it, the picture waits on the ordinary key wait, and music goes to the tune
// player.
#include "core/toolkit.h"
#include "platform/keys.h"
#include "reading/ansi_renderer.h"

namespace talvo::reading {

bool ConsoleRenderHooks::InterruptRequested() {
  const auto key = ui_.console.PollKey();
  return key && (*key == platform::key::Esc || *key == platform::key::Enter);
}

void ConsoleRenderHooks::WaitForKey() {
  (void)core::WaitKey(ui_);
}

void ConsoleRenderHooks::PlayTune(std::string_view macro) {
  ui_.tunes.Play(macro);
}

}  // namespace talvo::reading
