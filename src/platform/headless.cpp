// The headless console's scripted keyboard.
#include "platform/headless.h"

#include "platform/keys.h"

namespace talvo::platform {

void HeadlessConsole::PushKeys(std::initializer_list<std::string_view> keys) {
  for (auto k : keys) keys_.emplace_back(k);
}

void HeadlessConsole::PushText(std::string_view text) {
  // Each byte becomes its own one-character key, so "ab" queues "a" and then "b".
  for (char c : text) keys_.emplace_back(1, c);
}

// Scripted keys come out in the order they were queued. Once the script is empty, each wait calls
// the unanswered handler and answers Esc. With exhaustedLimit_ 2, the first and second empty waits
// return Esc and the third throws.
std::string HeadlessConsole::WaitKey() {
  Refresh();
  if (!keys_.empty()) {
    std::string k = std::move(keys_.front());
    keys_.pop_front();
    return k;
  }
  if (unanswered_) unanswered_();
  if (exhaustedLimit_ > 0 && ++exhaustedWaits_ > exhaustedLimit_) {
    throw ScriptExhausted("the scripted keyboard ran out of keys");
  }
  return std::string(key::Esc);
}

std::optional<std::string> HeadlessConsole::PollKey() {
  if (keys_.empty()) return std::nullopt;
  std::string k = std::move(keys_.front());
  keys_.pop_front();
  return k;
}

std::optional<std::string> HeadlessConsole::WaitKeyFor(std::chrono::milliseconds limit) {
  Refresh();
  if (auto k = PollKey()) return k;
  // Nothing really waits here. The manual clock jumps ahead by the whole limit, so timed screens
  // see their timeout pass, and empty waits here never count toward ScriptExhausted.
  clock_.Advance(limit);
  return std::nullopt;
}

}  // namespace talvo::platform
