// The terminal back end: shows the screen model on a real terminal (raw mode, alternate
// screen, only the cells that changed) and reads keys from it, without a curses library.
// MakeConsole picks it when the program runs on a terminal, else the headless console.
#pragma once

#include <termios.h>

#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/clock.h"
#include "platform/console.h"
#include "platform/key_decoder.h"
#include "platform/result.h"
#include "platform/screen.h"

namespace talvo::platform {

struct TerminalOptions {
  Clock::Duration escDelay = KeyDecoder::kDefaultEscDelay;
  // How often a blocked key wait calls the tick handler.
  Clock::Duration tickInterval{1000};
};

class TerminalConsole final : public Console {
 public:
  // Shown instead of the screen while the terminal is smaller than the model.
  static constexpr std::string_view kEnlargeNotice =
      "Please enlarge this window to at least 80\u00d725 characters";

  // Takes the terminal: raw mode on inFd (the terminal's own signal keys off, so Ctrl+C is
  // a key), the alternate screen on outFd. Fails when inFd is no terminal.
  static Result<std::unique_ptr<TerminalConsole>> Open(int inFd, int outFd,
                                                       TerminalOptions options = {});
  // Hands the terminal back as it was found.
  ~TerminalConsole() override;
  TerminalConsole(const TerminalConsole&) = delete;
  TerminalConsole& operator=(const TerminalConsole&) = delete;

  std::string WaitKey() override;
  std::optional<std::string> PollKey() override;
  std::optional<std::string> WaitKeyFor(std::chrono::milliseconds limit) override;
  void Refresh() override;
  void Suspend() override;
  void Resume() override;
  void Bell() override;
  bool HasTerminal() const override { return true; }

  // What the signal handlers need to restore the terminal; defined with them.
  struct SignalLink;

 private:
  struct Size {
    int rows = 0;
    int cols = 0;
    bool operator==(const Size&) const = default;
  };
  struct Pen {
    std::uint8_t fore = 0;
    std::uint8_t back = 0;
    bool blink = false;
    bool operator==(const Pen&) const = default;
  };

  TerminalConsole(int inFd, int outFd, const termios& saved, int wakeRead,
                  std::unique_ptr<SignalLink> link, TerminalOptions options);

  // Waits for a key until the given time (or for ever), ticking and redrawing meanwhile.
  std::optional<std::string> WaitUntil(std::optional<Clock::TimePoint> until);
  // Waits at most `timeout` for input or a resize and takes in what came.
  void PollInput(Clock::Duration timeout);
  void Write(std::string_view bytes) const;
  Size WindowSize() const;
  void ForgetShown();
  void DrawCells(std::string& out);
  void PlaceCursor(std::string& out);

  int inFd_;
  int outFd_;
  termios saved_;
  termios raw_;
  int wakeRead_;
  std::unique_ptr<SignalLink> link_;
  TerminalOptions options_;
  SystemClock clock_;
  KeyDecoder decoder_;
  Clock::TimePoint nextTick_;
  bool suspended_ = false;
  bool inputClosed_ = false;

  // What the terminal shows, so that a refresh sends only the difference.
  Screen::Page shown_{};
  bool shownValid_ = false;
  std::uint64_t shownGeneration_ = 0;
  bool noticeShown_ = false;
  Size size_;
  std::optional<Pen> pen_;  // nothing after a reset: the terminal's own colours
  int cursorRow_ = 0;       // where the terminal's cursor is; 0 when not known
  int cursorCol_ = 0;
  bool cursorVisible_ = false;
  int cursorStyle_ = -1;  // the cursor style last sent; -1 for the terminal's own
};

// The areas a console keeps at exit as terminal text for the normal screen: each row's
// cells in their colours, blanks at the end of a row cut, colours reset after each line.
std::string KeptAreasText(const Screen& screen, const std::vector<Console::Area>& areas);

// The console for this run: the terminal when standard input and output are terminals,
// else the headless console, whose key waits answer Esc at once.
std::unique_ptr<Console> MakeConsole();

}  // namespace talvo::platform
