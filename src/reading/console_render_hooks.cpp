// The ANSI renderer's hooks over the program's console: Esc or Enter typed while a picture
// is drawn stops it (other keys are kept for after it), the picture waits on the ordinary key wait,
// and music goes to the tune player.
#include <utility>

#include "core/toolkit.h"
#include "platform/keys.h"
#include "reading/ansi_renderer.h"

namespace talvo::reading {

bool ConsoleRenderHooks::InterruptRequested() {
  const auto key = ui_.console.PollKey();
  if (!key) return false;
  if (*key == platform::key::Esc || *key == platform::key::Enter) return true;
  kept_.push_back(*key);
  return false;
}

std::optional<std::string> ConsoleRenderHooks::TakeKept() {
  if (kept_.empty()) return std::nullopt;
  std::string key = std::move(kept_.front());
  kept_.pop_front();
  return key;
}

void ConsoleRenderHooks::WaitForKey() {
  (void)core::WaitKey(ui_);
}

void ConsoleRenderHooks::PlayTune(std::string_view macro) {
  ui_.tunes.Play(macro);
}

}  // namespace talvo::reading
