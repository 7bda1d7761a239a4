// The headless console: the screen model without a terminal. Tests script its keyboard;
// runs without a terminal get Esc for every key wait.
#pragma once

#include <deque>
#include <functional>
#include <initializer_list>
#include <stdexcept>
#include <string>
#include <string_view>

#include "platform/clock.h"
#include "platform/console.h"

namespace talvo::platform {

// Thrown when a scripted run waits for keys long after its script ran out: a screen
// that loops on Esc would otherwise never end a test.
class ScriptExhausted : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

class HeadlessConsole final : public Console {
 public:
  // limit: how many key waits may be answered with Esc once the script is empty before
  // ScriptExhausted is thrown; 0 means never (runs without a terminal).
  explicit HeadlessConsole(int exhaustedLimit = 0) : exhaustedLimit_(exhaustedLimit) {}

  // Queues keys: each argument is one key text.
  void PushKeys(std::initializer_list<std::string_view> keys);
  void PushKey(std::string_view key) { keys_.emplace_back(key); }
  // Queues every byte of the text as one key.
  void PushText(std::string_view text);
  std::size_t PendingKeys() const { return keys_.size(); }

  // Called when a key wait finds the script empty (batch runs log the question shown).
  void SetUnansweredHandler(std::function<void()> handler) { unanswered_ = std::move(handler); }

  ManualClock& clock() { return clock_; }
  int BellCount() const { return bells_; }
  int RefreshCount() const { return refreshes_; }

  std::string WaitKey() override;
  std::optional<std::string> PollKey() override;
  std::optional<std::string> WaitKeyFor(std::chrono::milliseconds limit) override;
  void Refresh() override { ++refreshes_; }
  void Suspend() override {}
  void Resume() override {}
  void Bell() override { ++bells_; }
  bool HasTerminal() const override { return false; }

 private:
  std::deque<std::string> keys_;
  std::function<void()> unanswered_;
  ManualClock clock_;
  int exhaustedLimit_;
  int exhaustedWaits_ = 0;
  int bells_ = 0;
  int refreshes_ = 0;
};

}  // namespace talvo::platform
