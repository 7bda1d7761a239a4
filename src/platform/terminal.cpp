// The terminal back end. Output is plain escape sequences that every current terminal
// understands (cursor position, SGR colours, alternate screen, cursor style); the model's
// bytes leave as their CP437 glyphs in UTF-8, so no byte of a message ever reaches the
// terminal as a control code. Input goes through the key decoder.
#include "platform/terminal.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstring>

#include "platform/cp437.h"
#include "platform/headless.h"
#include "platform/keys.h"

namespace talvo::platform {
namespace {

// Taking the terminal: alternate screen, no automatic wrap (the bottom-right cell must not
// scroll the screen), cursor hidden until a refresh places it, screen cleared.
constexpr std::string_view kEnter = "\x1b[?1049h\x1b[?7l\x1b[?25l\x1b[0m\x1b[H\x1b[2J";
// Handing it back: colours, cursor style, wrap and cursor as the terminal had them.
constexpr char kLeave[] = "\x1b[0m\x1b[0 q\x1b[?7h\x1b[?25h\x1b[?1049l";
constexpr std::string_view kClear = "\x1b[0m\x1b[H\x1b[2J";

// DECSCUSR styles: a blinking block and a blinking underline, as the PC cursor blinks.
constexpr int kBlockCursor = 1;
constexpr int kUnderlineCursor = 3;
// The model's cursor shape is in scan lines of an 8-line cell; one that starts in the
// lowest two lines is the underline, anything taller reads as a block.
constexpr int kUnderlineStart = 6;

// ANSI numbers the colours red, green, yellow, blue…; the PC numbers them blue, green,
// cyan, red…. Index: PC colour 0–7; value: ANSI colour.
constexpr int kAnsiOfPc[8] = {0, 4, 2, 6, 1, 5, 3, 7};

constexpr int kSignals[] = {SIGWINCH, SIGINT, SIGTERM, SIGHUP};
constexpr std::size_t kSignalCount = std::size(kSignals);

}  // namespace

// The one record signal handlers can reach: handlers get no object, so the console that
// owns the terminal publishes this record while it lives. It holds only plain values.
struct TerminalConsole::SignalLink {
  int inFd = -1;
  int outFd = -1;
  termios saved{};
  int wakeWrite = -1;
  std::atomic<bool> raw{true};
  bool owner = false;
  bool installed[kSignalCount] = {};
  struct sigaction previous[kSignalCount] = {};
};

namespace {

std::atomic<TerminalConsole::SignalLink*> gSignalLink{nullptr};
static_assert(std::atomic<TerminalConsole::SignalLink*>::is_always_lock_free);

// A resize only wakes the key wait; the redraw happens there.
void OnResize(int) {
  const int savedErrno = errno;
  if (auto* link = gSignalLink.load()) {
    const char byte = 0;
    if (write(link->wakeWrite, &byte, 1) < 0) {
      // The pipe is full: a wake-up is pending anyway.
    }
  }
  errno = savedErrno;
}

// Puts the terminal back (with async-signal-safe calls only), then lets the signal do
// what it would have done without us.
void OnTerminate(int sig) {
  auto* link = gSignalLink.load();
  if (link == nullptr) {
    std::signal(sig, SIG_DFL);
  } else {
    if (link->raw.load()) {
      if (write(link->outFd, kLeave, sizeof kLeave - 1) < 0) {
        // Nothing more can be done for the screen; the modes below still matter.
      }
      tcsetattr(link->inFd, TCSANOW, &link->saved);
    }
    for (std::size_t i = 0; i < kSignalCount; ++i) {
      if (kSignals[i] == sig) sigaction(sig, &link->previous[i], nullptr);
    }
  }
  raise(sig);
}

void InstallSignals(TerminalConsole::SignalLink& link) {
  // One console at a time owns the signals; a second one simply goes without.
  TerminalConsole::SignalLink* none = nullptr;
  if (!gSignalLink.compare_exchange_strong(none, &link)) return;
  link.owner = true;
  for (std::size_t i = 0; i < kSignalCount; ++i) {
    const int sig = kSignals[i];
    struct sigaction current {};
    sigaction(sig, nullptr, &current);
    // A signal ignored on purpose (nohup) stays ignored.
    if (sig != SIGWINCH && current.sa_handler == SIG_IGN) continue;
    struct sigaction ours {};
    ours.sa_handler = sig == SIGWINCH ? OnResize : OnTerminate;
    sigemptyset(&ours.sa_mask);
    ours.sa_flags = SA_RESTART;
    if (sigaction(sig, &ours, &link.previous[i]) == 0) link.installed[i] = true;
  }
}

void RemoveSignals(TerminalConsole::SignalLink& link) {
  if (!link.owner) return;
  for (std::size_t i = 0; i < kSignalCount; ++i) {
    if (link.installed[i]) sigaction(kSignals[i], &link.previous[i], nullptr);
  }
  gSignalLink.store(nullptr);
}

termios RawMode(const termios& saved) {
  termios raw = saved;
  raw.c_iflag &= ~(IGNBRK | BRKINT | PARMRK | ISTRIP | INLCR | IGNCR | ICRNL | IXON);
  raw.c_oflag &= ~OPOST;
  // ISIG off: Ctrl+C, Ctrl+Z and Ctrl+\ are keys, not signals.
  raw.c_lflag &= ~(ECHO | ECHONL | ICANON | ISIG | IEXTEN);
  raw.c_cflag &= ~(CSIZE | PARENB);
  raw.c_cflag |= CS8;
  raw.c_cc[VMIN] = 1;
  raw.c_cc[VTIME] = 0;
  return raw;
}

void AppendCursorTo(std::string& out, int row, int col) {
  out += "\x1b[";
  out += std::to_string(row);
  out += ';';
  out += std::to_string(col);
  out += 'H';
}

// The notice, cut to the terminal's width.
std::string FittedNotice(int cols) {
  std::string_view notice = TerminalConsole::kEnlargeNotice;
  std::size_t end = 0;
  for (int shown = 0; end < notice.size() && shown < cols; ++shown) {
    const auto ch = DecodeUtf8(notice.substr(end));
    end += ch ? ch->length : 1;
  }
  return std::string(notice.substr(0, end));
}

}  // namespace

Result<std::unique_ptr<TerminalConsole>> TerminalConsole::Open(int inFd, int outFd,
                                                               TerminalOptions options) {
  termios saved{};
  if (tcgetattr(inFd, &saved) != 0) {
    const int err = errno;
    return Error::File(err, std::string("the input is not a terminal: ") + std::strerror(err));
  }
  int wake[2];
  if (pipe2(wake, O_CLOEXEC | O_NONBLOCK) != 0) {
    const int err = errno;
    return Error::File(err,
                       std::string("cannot watch for terminal resizes: ") + std::strerror(err));
  }
  auto link = std::make_unique<SignalLink>();
  link->inFd = inFd;
  link->outFd = outFd;
  link->saved = saved;
  link->wakeWrite = wake[1];
  return std::unique_ptr<TerminalConsole>(
      new TerminalConsole(inFd, outFd, saved, wake[0], std::move(link), options));
}

TerminalConsole::TerminalConsole(int inFd, int outFd, const termios& saved, int wakeRead,
                                 std::unique_ptr<SignalLink> link, TerminalOptions options)
    : inFd_(inFd),
      outFd_(outFd),
      saved_(saved),
      raw_(RawMode(saved)),
      wakeRead_(wakeRead),
      link_(std::move(link)),
      options_(options),
      decoder_(clock_, options.escDelay),
      nextTick_(clock_.Now() + options.tickInterval) {
  tcsetattr(inFd_, TCSANOW, &raw_);
  Write(kEnter);
  InstallSignals(*link_);
}

TerminalConsole::~TerminalConsole() {
  if (!suspended_) {
    Write(kLeave);
    Write(KeptAreasText(screen_, KeptAtExit()));
    tcsetattr(inFd_, TCSANOW, &saved_);
  }
  link_->raw.store(false);
  RemoveSignals(*link_);
  close(wakeRead_);
  close(link_->wakeWrite);
}

void TerminalConsole::Write(std::string_view bytes) const {
  while (!bytes.empty()) {
    const ssize_t n = write(outFd_, bytes.data(), bytes.size());
    if (n > 0) {
      bytes.remove_prefix(static_cast<std::size_t>(n));
    } else if (n < 0 && errno == EAGAIN) {
      pollfd out{outFd_, POLLOUT, 0};
      poll(&out, 1, -1);
    } else if (!(n < 0 && errno == EINTR)) {
      return;  // the terminal is gone; there is nobody left to show anything to
    }
  }
}

std::string KeptAreasText(const Screen& screen, const std::vector<Console::Area>& areas) {
  std::string out;
  for (const Console::Area& area : areas) {
    const int left = std::clamp(area.left, 1, Screen::kCols);
    const int right = std::clamp(area.right, left, Screen::kCols);
    for (int row = std::max(area.top, 1); row <= std::min(area.bottom, Screen::kRows); ++row) {
      // Blanks at the end of a row would only paint the user's screen.
      int last = right;
      while (last >= left &&
             (screen.CellAt(row, last).ch == ' ' || screen.CellAt(row, last).ch == 0)) {
        --last;
      }
      std::optional<std::pair<int, int>> pen;
      for (int col = left; col <= last; ++col) {
        const Cell cell = screen.CellAt(row, col);
        const std::pair<int, int> colours{cell.fore & 15, cell.back & 15};
        if (pen != colours) {
          out += "\x1b[0;";
          out += std::to_string((colours.first < 8 ? 30 : 90) + kAnsiOfPc[colours.first & 7]);
          out += ';';
          out += std::to_string((colours.second < 8 ? 40 : 100) + kAnsiOfPc[colours.second & 7]);
          out += 'm';
          pen = colours;
        }
        AppendUtf8(out, Cp437ToUnicode(cell.ch));
      }
      out += "\x1b[0m\r\n";
    }
  }
  return out;
}

TerminalConsole::Size TerminalConsole::WindowSize() const {
  winsize ws{};
  if (ioctl(outFd_, TIOCGWINSZ, &ws) != 0 || ws.ws_row == 0 || ws.ws_col == 0) {
    return {Screen::kRows, Screen::kCols};  // a terminal that does not say is taken as big enough
  }
  return {ws.ws_row, ws.ws_col};
}

void TerminalConsole::ForgetShown() {
  shownValid_ = false;
  noticeShown_ = false;
  pen_.reset();
  cursorRow_ = 0;
  cursorCol_ = 0;
}

void TerminalConsole::Refresh() {
  if (suspended_) return;
  const Size size = WindowSize();
  if (size != size_) {
    size_ = size;
    ForgetShown();
  }
  std::string out;
  if (size.rows < Screen::kRows || size.cols < Screen::kCols) {
    if (noticeShown_) return;
    out += kClear;
    out += "\x1b[?25l";
    out += FittedNotice(size.cols);
    cursorVisible_ = false;
    noticeShown_ = true;
    shownValid_ = false;
    pen_.reset();
    cursorRow_ = 0;
    Write(out);
    return;
  }
  if (!shownValid_) {
    out += kClear;
    pen_.reset();
    cursorRow_ = 0;
  }
  if (!shownValid_ || screen_.Generation() != shownGeneration_) DrawCells(out);
  PlaceCursor(out);
  if (!out.empty()) Write(out);
}

void TerminalConsole::DrawCells(std::string& out) {
  const Screen::Page& page = screen_.Visible();
  for (int row = 1; row <= Screen::kRows; ++row) {
    for (int col = 1; col <= Screen::kCols; ++col) {
      const auto index =
          static_cast<std::size_t>((row - 1) * Screen::kCols) + static_cast<std::size_t>(col - 1);
      const Cell& cell = page[index];
      if (shownValid_ && shown_[index] == cell) continue;
      if (row != cursorRow_ || col != cursorCol_) AppendCursorTo(out, row, col);
      const Pen pen{static_cast<std::uint8_t>(cell.fore & 15),
                    static_cast<std::uint8_t>(cell.back & 15), cell.blink};
      if (pen_ != pen) {
        out += cell.blink ? "\x1b[0;5;" : "\x1b[0;";
        out += std::to_string((pen.fore < 8 ? 30 : 90) + kAnsiOfPc[pen.fore & 7]);
        out += ';';
        out += std::to_string((pen.back < 8 ? 40 : 100) + kAnsiOfPc[pen.back & 7]);
        out += 'm';
        pen_ = pen;
      }
      AppendUtf8(out, Cp437ToUnicode(cell.ch));
      cursorRow_ = row;
      // Past the last column the terminal's cursor waits to wrap; place it afresh.
      cursorCol_ = col < Screen::kCols ? col + 1 : 0;
    }
  }
  shown_ = page;
  shownValid_ = true;
  shownGeneration_ = screen_.Generation();
}

void TerminalConsole::PlaceCursor(std::string& out) {
  if (!screen_.CursorVisible()) {
    if (cursorVisible_) out += "\x1b[?25l";
    cursorVisible_ = false;
    return;
  }
  const int style = screen_.CursorStart() >= kUnderlineStart ? kUnderlineCursor : kBlockCursor;
  if (style != cursorStyle_) {
    out += "\x1b[";
    out += std::to_string(style);
    out += " q";
    cursorStyle_ = style;
  }
  if (screen_.CursorRow() != cursorRow_ || screen_.CursorCol() != cursorCol_) {
    AppendCursorTo(out, screen_.CursorRow(), screen_.CursorCol());
    cursorRow_ = screen_.CursorRow();
    cursorCol_ = screen_.CursorCol();
  }
  if (!cursorVisible_) out += "\x1b[?25h";
  cursorVisible_ = true;
}

void TerminalConsole::PollInput(Clock::Duration timeout) {
  pollfd fds[2] = {{inFd_, POLLIN, 0}, {wakeRead_, POLLIN, 0}};
  const nfds_t count = inputClosed_ ? 1 : 2;
  pollfd* watched = inputClosed_ ? &fds[1] : &fds[0];
  const int ms = static_cast<int>(std::clamp<Clock::Duration::rep>(timeout.count(), 0, 60'000));
  if (poll(watched, count, ms) <= 0) return;  // timed out, or a signal came in between
  if (fds[1].revents & POLLIN) {
    char drain[64];
    while (read(wakeRead_, drain, sizeof drain) > 0) {
    }
    Refresh();  // finds the new size and redraws
  }
  if (inputClosed_) return;
  if (fds[0].revents & POLLIN) {
    char buffer[4096];
    const ssize_t n = read(inFd_, buffer, sizeof buffer);
    if (n > 0) {
      decoder_.Feed(std::string_view(buffer, static_cast<std::size_t>(n)));
    } else if (n == 0 || (errno != EINTR && errno != EAGAIN)) {
      inputClosed_ = true;
    }
  } else if (fds[0].revents & (POLLHUP | POLLERR | POLLNVAL)) {
    inputClosed_ = true;
  }
}

std::optional<std::string> TerminalConsole::WaitUntil(std::optional<Clock::TimePoint> until) {
  Refresh();
  for (;;) {
    if (auto key = decoder_.Next()) return key;
    auto now = clock_.Now();
    if (now >= nextTick_) {
      nextTick_ = now + options_.tickInterval;
      Tick();
      Refresh();
      continue;
    }
    if (inputClosed_ || (until && now >= *until)) return std::nullopt;
    Clock::Duration timeout = nextTick_ - now;
    if (const auto deadline = decoder_.NextDeadline()) timeout = std::min(timeout, *deadline);
    if (until) timeout = std::min(timeout, *until - now);
    PollInput(timeout);
  }
}

std::string TerminalConsole::WaitKey() {
  for (;;) {
    if (auto key = WaitUntil(std::nullopt)) return *key;
    // The terminal hung up: like a run without one, every question is answered with Esc.
    if (inputClosed_) return std::string(key::Esc);
  }
}

std::optional<std::string> TerminalConsole::WaitKeyFor(std::chrono::milliseconds limit) {
  return WaitUntil(clock_.Now() + limit);
}

std::optional<std::string> TerminalConsole::PollKey() {
  Refresh();
  PollInput(Clock::Duration::zero());
  return decoder_.Next();
}

void TerminalConsole::Suspend() {
  if (suspended_) return;
  link_->raw.store(false);
  Write(kLeave);
  tcsetattr(inFd_, TCSANOW, &saved_);
  suspended_ = true;
}

void TerminalConsole::Resume() {
  if (!suspended_) return;
  tcsetattr(inFd_, TCSANOW, &raw_);
  Write(kEnter);
  link_->raw.store(true);
  suspended_ = false;
  decoder_.Reset();
  cursorVisible_ = false;
  cursorStyle_ = -1;
  ForgetShown();
  Refresh();
}

void TerminalConsole::Bell() {
  Write("\a");
}

std::unique_ptr<Console> MakeConsole() {
  if (isatty(STDIN_FILENO) && isatty(STDOUT_FILENO)) {
    if (auto console = TerminalConsole::Open(STDIN_FILENO, STDOUT_FILENO)) {
      return std::move(*console);
    }
  }
  return std::make_unique<HeadlessConsole>(0);
}

}  // namespace talvo::platform
