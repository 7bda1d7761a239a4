// The console: the screen model plus a keyboard. The terminal back end shows the model on
// a real terminal; the headless back end keeps only the model and takes its keys from a
// script (tests) or answers Esc at once (runs without a terminal).
#pragma once

#include <chrono>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "platform/screen.h"

namespace talvo::platform {

class Console {
 public:
  virtual ~Console() = default;

  Screen& screen() { return screen_; }
  const Screen& screen() const { return screen_; }

  // Blocks until a key arrives (the screen is brought up to date first). Without a
  // terminal the answer is Esc at once.
  virtual std::string WaitKey() = 0;
  // A key when one is waiting, else nothing; never blocks.
  virtual std::optional<std::string> PollKey() = 0;
  // Waits at most the given time for a key.
  virtual std::optional<std::string> WaitKeyFor(std::chrono::milliseconds limit) = 0;

  // Copies what changed in the model to the terminal.
  virtual void Refresh() = 0;
  // Hands the terminal back in its normal mode (before a child process runs), and takes
  // it again afterwards, redrawing the whole screen from the model.
  virtual void Suspend() = 0;
  virtual void Resume() = 0;
  // Rings the terminal bell (the "bell" sound setting).
  virtual void Bell() = 0;
  // True when a real terminal is attached.
  virtual bool HasTerminal() const = 0;

  // A part of the screen the terminal leaves on the user's normal screen when the program
  // ends (the parting box, the free-stack line): rows top to bottom, columns left to
  // right. Everything else goes with the program's own screen.
  struct Area {
    int top = 0;
    int bottom = 0;
    int left = 1;
    int right = Screen::kCols;
  };
  void KeepAtExit(Area area) { keptAtExit_.push_back(area); }
  const std::vector<Area>& KeptAtExit() const { return keptAtExit_; }

  // Called about once a second while a key wait blocks, so screens can keep a clock row
  // up to date.
  void SetTickHandler(std::function<void()> handler) { tick_ = std::move(handler); }

 protected:
  void Tick() {
    if (tick_) tick_();
  }

  Screen screen_;

 private:
  std::function<void()> tick_;
  std::vector<Area> keptAtExit_;
};

}  // namespace talvo::platform
