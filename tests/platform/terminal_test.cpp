// The terminal back end on a pseudo-terminal: what reaches the terminal (read back through
// a small emulator, not compared as escape strings), raw mode and its restoration, the
// enlarge notice, resizes, and keys typed on the other side.
#include "platform/terminal.h"

#include <gtest/gtest.h>
#include <poll.h>
#include <pty.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

#include <chrono>
#include <csignal>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "platform/cp437.h"
#include "platform/keys.h"

namespace talvo::platform {
namespace {

using namespace std::chrono_literals;
using SteadyClock = std::chrono::steady_clock;

// The longest ReadUntil waits for the console's output. After that it returns whatever it has, so
// a test whose check then fails stops instead of hanging.
constexpr auto kReadBound = 3s;

// A pseudo-terminal pair: the console works on the slave side, the test plays the
// terminal on the master side.
class Pty {
 public:
  // The window size is set on the pair, so the console sees rows by cols on the slave side. If
  // openpty fails, both descriptors stay at -1 and the destructor closes neither.
  Pty(int rows, int cols) {
    winsize ws{static_cast<unsigned short>(rows), static_cast<unsigned short>(cols), 0, 0};
    if (openpty(&master_, &slave_, nullptr, nullptr, &ws) != 0) {
      ADD_FAILURE() << "openpty failed";
      return;
    }
    // Taken before any console opens on the slave, so the modes the console must restore are the
    // starting ones.
    tcgetattr(slave_, &original_);
  }
  ~Pty() {
    if (master_ >= 0) close(master_);
    if (slave_ >= 0) close(slave_);
  }
  int slave() const { return slave_; }
  const termios& original() const { return original_; }

  termios Modes() const {
    termios t{};
    tcgetattr(slave_, &t);
    return t;
  }
  // The new size is set from the master side. Tests that need the console to notice raise SIGWINCH
  // themselves.
  void Resize(int rows, int cols) {
    winsize ws{static_cast<unsigned short>(rows), static_cast<unsigned short>(cols), 0, 0};
    ioctl(master_, TIOCSWINSZ, &ws);
  }
  void Type(std::string_view bytes) {
    // An ASSERT inside a void helper only returns from Type. The calling test carries on and fails
    // at its own check.
    ASSERT_EQ(write(master_, bytes.data(), bytes.size()), static_cast<ssize_t>(bytes.size()));
  }

  // Reads what the console sent until `done` holds for everything read, within a bound.
  std::string ReadUntil(const std::function<bool(const std::string&)>& done) {
    // `done` is checked before every read, including on the empty string. Each poll waits only for
    // the time left. For example, with 100ms of the 3s left, a poll waits at most 100ms before the
    // partial output is returned.
    std::string out;
    const auto end = SteadyClock::now() + kReadBound;
    while (!done(out)) {
      const auto left =
          std::chrono::duration_cast<std::chrono::milliseconds>(end - SteadyClock::now());
      if (left <= 0ms || !ReadSome(out, static_cast<int>(left.count()))) break;
    }
    return out;
  }
  std::string ReadUntilContains(std::string_view text) {
    return ReadUntil([&](const std::string& out) { return out.find(text) != std::string::npos; });
  }
  // Reads until nothing more comes for a while: the way to see that nothing was sent.
  std::string Drain(std::chrono::milliseconds quiet = 100ms) {
    // Returns once `quiet` passes with no byte, so an idle console gives "". A console that keeps
    // sending keeps this loop going with no overall bound.
    std::string out;
    while (ReadSome(out, static_cast<int>(quiet.count()))) {
    }
    return out;
  }

 private:
  // Returns false on timeout, a poll error, events without POLLIN (such as a hang-up), or a read
  // of zero or less. Output larger than the buffer arrives over several calls.
  bool ReadSome(std::string& out, int timeoutMs) {
    pollfd fd{master_, POLLIN, 0};
    if (poll(&fd, 1, timeoutMs) <= 0 || !(fd.revents & POLLIN)) return false;
    char buffer[8192];
    const ssize_t n = read(master_, buffer, sizeof buffer);
    if (n <= 0) return false;
    out.append(buffer, static_cast<std::size_t>(n));
    return true;
  }

  int master_ = -1;
  int slave_ = -1;
  termios original_{};
};

// Just enough of a terminal to read the console's output back: cursor positioning,
// clearing, colours, cursor visibility and style, and UTF-8 text. It notes any control
// byte that arrives as text.
class Emulator {
 public:
  struct Attr {
    int fore = -1;  // ANSI colour number (30–37, 90–97); -1 for the terminal's own
    int back = -1;
    bool blink = false;
    bool operator==(const Attr&) const = default;
  };

  // Cells are kept row by row, 1-based, each glyph one UTF-8 character. The grid starts as blanks
  // in the terminal's own colours.
  Emulator(int rows, int cols)
      : rows_(rows), cols_(cols), glyphs_(rows * cols, " "), attrs_(rows * cols) {}

  void Feed(std::string_view bytes) {
    // pending_ carries a tail cut off at the end of one read into the next Feed, so a sequence
    // split across reads is still parsed whole.
    pending_.append(bytes);
    std::size_t i = 0;
    while (i < pending_.size()) {
      const std::size_t used = Step(std::string_view(pending_).substr(i));
      if (used == 0) break;  // a sequence or character cut off: wait for the rest
      i += used;
    }
    pending_.erase(0, i);
  }

  // The glyphs of the row's first `width` columns.
  std::string RowText(int row, int width) const {
    std::string text;
    for (int col = 1; col <= std::min(width, cols_); ++col) text += glyphs_[Index(row, col)];
    return text;
  }
  Attr AttrAt(int row, int col) const { return attrs_[Index(row, col)]; }
  int cursorRow() const { return row_; }
  int cursorCol() const { return col_; }
  bool cursorVisible() const { return cursorVisible_; }
  int cursorStyle() const { return cursorStyle_; }
  bool sawControlByte() const { return sawControl_; }

 private:
  std::size_t Index(int row, int col) const {
    // No bounds check, so callers pass rows 1..rows_ and columns 1..cols_. For example, row 2,
    // column 1 of 80 columns maps to index 80.
    return static_cast<std::size_t>((row - 1) * cols_ + col - 1);
  }

  // Returns the number of bytes used, or 0 when more input is needed. An ESC not followed by '['
  // is skipped with its next byte. A CSI runs to its first byte in 0x40–0x7e: "\x1b[2;3H" gives
  // params "2;3", final 'H' and uses 6 bytes.
  std::size_t Step(std::string_view in) {
    const auto b = static_cast<unsigned char>(in[0]);
    if (b == 0x1b) {
      if (in.size() < 2) return 0;
      if (in[1] != '[') return 2;
      for (std::size_t i = 2; i < in.size(); ++i) {
        if (in[i] >= 0x40 && in[i] <= 0x7e) {
          Csi(in.substr(2, i - 2), in[i]);
          return i + 1;
        }
      }
      return 0;
    }
    // A control byte outside an escape sequence would be acted on by a real terminal, not drawn,
    // so it is only noted.
    if (b < 0x20 || b == 0x7f) {
      sawControl_ = true;
      return 1;
    }
    const auto ch = DecodeUtf8(in.substr(0, std::min<std::size_t>(in.size(), 4)));
    // An undecodable start waits for more input while fewer than 4 bytes remain, since a character
    // may be cut off. Otherwise one byte is skipped.
    if (!ch) return in.size() < 4 ? 0 : 1;
    // Text written outside the grid is dropped, but the cursor still advances.
    if (row_ >= 1 && row_ <= rows_ && col_ >= 1 && col_ <= cols_) {
      glyphs_[Index(row_, col_)] = std::string(in.substr(0, ch->length));
      attrs_[Index(row_, col_)] = pen_;
    }
    // At the last column the cursor stays put, so the next character overwrites that cell.
    if (col_ < cols_) ++col_;  // automatic wrap is off
    return ch->length;
  }

  // Fields are split on ';' and non-digits such as '?' or ' ' are ignored. "" gives {}, "2;3"
  // gives {2,3}, ";5" gives {0,5}, "?25" gives {25} and "3 " gives {3}.
  static std::vector<int> Numbers(std::string_view params) {
    std::vector<int> numbers;
    int value = 0;
    bool any = false;
    for (char c : params) {
      if (c == ';') {
        numbers.push_back(value);
        value = 0;
        any = false;
      } else if (c >= '0' && c <= '9') {
        value = value * 10 + (c - '0');
        any = true;
      }
    }
    if (any || !numbers.empty()) numbers.push_back(value);
    return numbers;
  }

  // Only the sequences the console is checked for are handled. Anything else, such as bold, is
  // ignored, so it cannot disturb the checks.
  void Csi(std::string_view params, char final) {
    const auto n = Numbers(params);
    const bool privateMode = !params.empty() && params[0] == '?';
    switch (final) {
      case 'H':
        // A missing or zero field means 1, so "\x1b[H" homes the cursor to 1,1.
        row_ = n.size() > 0 && n[0] > 0 ? n[0] : 1;
        col_ = n.size() > 1 && n[1] > 0 ? n[1] : 1;
        break;
      case 'J':
        // Only a whole-screen erase (2) is handled. It fills with the current pen, so cleared
        // cells take the colours set before it.
        if (!n.empty() && n[0] == 2) {
          std::fill(glyphs_.begin(), glyphs_.end(), " ");
          std::fill(attrs_.begin(), attrs_.end(), pen_);
        }
        break;
      case 'm':
        if (n.empty()) pen_ = Attr{};
        for (int p : n) {
          if (p == 0)
            pen_ = Attr{};
          else if (p == 5)
            pen_.blink = true;
          else if ((p >= 30 && p <= 37) || (p >= 90 && p <= 97))
            pen_.fore = p;
          else if ((p >= 40 && p <= 47) || (p >= 100 && p <= 107))
            pen_.back = p;
        }
        break;
      case 'h':
      case 'l':
        // Only the private mode 25 is followed: "\x1b[?25h" shows the cursor and "\x1b[?25l" hides
        // it.
        if (privateMode && !n.empty() && n[0] == 25) cursorVisible_ = final == 'h';
        break;
      case 'q':
        // The space marks the cursor-style form: "\x1b[3 q" sets style 3, while "\x1b[3q" leaves
        // it as it was.
        if (!n.empty() && params.find(' ') != std::string_view::npos) cursorStyle_ = n[0];
        break;
      default:
        break;
    }
  }

  int rows_;
  int cols_;
  std::vector<std::string> glyphs_;
  std::vector<Attr> attrs_;
  std::string pending_;
  Attr pen_;
  int row_ = 1;
  int col_ = 1;
  bool cursorVisible_ = true;
  int cursorStyle_ = 0;
  bool sawControl_ = false;
};

// The slave serves as both input and output. On failure the error is recorded and a null pointer
// returned, so the test's ASSERT_TRUE stops it.
std::unique_ptr<TerminalConsole> OpenOn(const Pty& pty, TerminalOptions options = {}) {
  auto console = TerminalConsole::Open(pty.slave(), pty.slave(), options);
  if (!console) {
    ADD_FAILURE() << console.error().message;
    return nullptr;
  }
  return std::move(*console);
}

// Only the text of the model's first kCols columns is compared, not colours. An emulator wider
// than the model still matches once the model's text is in place.
bool ShowsModel(const Emulator& term, const Screen& screen) {
  for (int row = 1; row <= Screen::kRows; ++row) {
    if (term.RowText(row, Screen::kCols) != screen.RowText(row)) return false;
  }
  return true;
}

// Reads until the emulated terminal shows the model, then whatever else comes.
std::string ReadUntilShown(Pty& pty, Emulator& term, const Screen& screen) {
  std::string seen;
  // The predicate gets everything read so far. `seen` holds what was already fed, so each byte
  // reaches the emulator once.
  std::string out = pty.ReadUntil([&](const std::string& all) {
    term.Feed(std::string_view(all).substr(seen.size()));
    seen = all;
    return ShowsModel(term, screen);
  });
  // Output after the text, such as a cursor move or its style, is read and fed too before
  // returning.
  std::string rest = pty.Drain(50ms);
  term.Feed(rest);
  return out + rest;
}

// Only the four flag words are compared, not control characters or speeds.
bool SameModes(const termios& a, const termios& b) {
  return a.c_iflag == b.c_iflag && a.c_oflag == b.c_oflag && a.c_lflag == b.c_lflag &&
         a.c_cflag == b.c_cflag;
}

bool Contains(const std::string& text, std::string_view part) {
  return text.find(part) != std::string::npos;
}

TEST(TerminalConsole, TakesRawModeAndRestoresTheTerminal) {
  Pty pty(25, 80);
  {
    auto console = OpenOn(pty);
    ASSERT_TRUE(console);
    const termios raw = pty.Modes();
    // Signals, line editing and echo must be off, so keys reach the console byte by byte.
    EXPECT_EQ(raw.c_lflag & (ISIG | ICANON | ECHO), 0u);
    EXPECT_EQ(raw.c_iflag & (ICRNL | IXON), 0u);
    // Read while the console is still open: entering the alternate screen happens at Open.
    EXPECT_TRUE(Contains(pty.ReadUntilContains("\x1b[?1049h"), "\x1b[?1049h"));
  }
  // Leaving the scope destroys the console. That must give back the original modes, leave the
  // alternate screen and show the cursor again.
  EXPECT_TRUE(SameModes(pty.Modes(), pty.original()));
  const std::string out = pty.ReadUntilContains("\x1b[?1049l");
  EXPECT_TRUE(Contains(out, "\x1b[?1049l"));
  EXPECT_TRUE(Contains(out, "\x1b[?25h"));
}

// The parting box and the free-stack line stay on the normal screen once the program's own
// screen is gone: after leaving the alternate screen, as text in their colours, and with
// packet bytes still shown as glyphs.
TEST(TerminalConsole, KeptAreasFollowTheAlternateScreenOut) {
  Pty pty(25, 80);
  {
    auto console = OpenOn(pty);
    ASSERT_TRUE(console);
    Screen& screen = console->screen();
    screen.SetColor(14, 4);
    // The ESC and BEL bytes in this text must come out later as the glyphs ← and •, not as
    // controls.
    screen.Print(10, 20, "Bye \x1b]0;x\x07 now");
    screen.SetColor(15, 1);
    screen.Print(23, 30, "Free Stack: 1234");
    console->KeepAtExit({10, 10, 20, 60});
    console->KeepAtExit({23, 23, 1, 80});
  }
  // Reads up to the end of the last kept row, which closes with its reset and line end.
  const std::string out = pty.ReadUntilContains("1234\x1b[0m\r\n");
  const std::size_t left = out.find("\x1b[?1049l");
  ASSERT_NE(left, std::string::npos);
  const std::string after = out.substr(left);
  // Yellow on red, the ESC and BEL as their glyphs, blanks at the end of the area cut.
  EXPECT_TRUE(Contains(after, "\x1b[0;93;41mBye \u2190]0;x\u2022 now\x1b[0m\r\n")) << after;
  // The row-23 area spans columns 1–80 and its text starts at column 30. The 29 blanks before it
  // come out uncoloured, and the blanks after it are cut.
  EXPECT_TRUE(Contains(after, std::string(29, ' ') + "\x1b[0;97;44mFree Stack: 1234\x1b[0m\r\n"))
      << after;
}

TEST(TerminalConsole, RefusesWhatIsNoTerminal) {
  int fds[2];
  ASSERT_EQ(pipe(fds), 0);
  // A pipe is no terminal, so Open must fail rather than take raw mode on it.
  EXPECT_FALSE(TerminalConsole::Open(fds[0], fds[1]).ok());
  close(fds[0]);
  close(fds[1]);
}

TEST(TerminalConsole, CellsLeaveAsGlyphsNeverAsControlBytes) {
  Pty pty(25, 80);
  auto console = OpenOn(pty);
  ASSERT_TRUE(console);
  Screen& screen = console->screen();
  // Control bytes and the high bytes 0xCD and 0xDA must each show as their CP437 glyph. Only 0x01
  // and 0x7f are searched for in the raw output, since ESC starts every escape sequence.
  const std::string bytes("\x01\x07\x08\x0a\x0d\x1b\x7f\xcd\xda", 9);
  screen.Print(1, 1, bytes);
  console->Refresh();
  Emulator term(25, 80);
  const std::string out = ReadUntilShown(pty, term, screen);
  EXPECT_TRUE(ShowsModel(term, screen));
  EXPECT_EQ(term.RowText(1, 9), "☺•◘◙♪←⌂═┌");
  EXPECT_FALSE(term.sawControlByte());
  EXPECT_FALSE(Contains(out, "\x01"));
  EXPECT_FALSE(Contains(out, "\x7f"));
}

TEST(TerminalConsole, SendsOnlyTheCellsThatChanged) {
  Pty pty(25, 80);
  auto console = OpenOn(pty);
  ASSERT_TRUE(console);
  Screen& screen = console->screen();
  screen.SetColor(15, 1);
  screen.ClearRows(1, 25);
  for (int row = 1; row <= 25; ++row)
    screen.Print(row, 1, std::string(80, static_cast<char>('A' + row)));
  console->Refresh();
  Emulator term(25, 80);
  const std::string first = ReadUntilShown(pty, term, screen);
  ASSERT_TRUE(ShowsModel(term, screen));

  screen.SetColor(14, 4);
  screen.Print(10, 5, "Hello");
  screen.PutCell(25, 80, Cell{'Z', 2, 0, false});
  // "wra" lands in columns 78–80 of row 3 and "p" in column 1 of row 4.
  screen.Print(3, 78, "wrap");  // runs on into the next row
  console->Refresh();
  const std::string second = ReadUntilShown(pty, term, screen);
  EXPECT_TRUE(ShowsModel(term, screen));
  EXPECT_TRUE(Contains(second, "Hello"));
  // Only a dozen cells changed, so this refresh must be under a tenth of the first.
  EXPECT_LT(second.size() * 10, first.size());
  EXPECT_EQ(term.AttrAt(10, 5), (Emulator::Attr{93, 41, false}));
  // Column 10 is just past "Hello" and keeps the earlier colours.
  EXPECT_EQ(term.AttrAt(10, 10), (Emulator::Attr{97, 44, false}));

  console->Refresh();
  // Nothing changed since the last refresh, so nothing may be sent.
  EXPECT_EQ(pty.Drain(), "");
}

TEST(TerminalConsole, PcColoursBecomeAnsiColours) {
  struct Case {
    int fore, back;
    bool blink;
    Emulator::Attr expected;
  };
  // PC colours number blue 1 and red 4 where ANSI has 34 and 31. PC 8–15 map to the bright 90–97
  // foregrounds and 100–107 backgrounds, and blink to attribute 5. For example, 15 on 12 with
  // blink gives {97, 101, true}.
  const Case cases[] = {
      {0, 7, false, {30, 47, false}},    {1, 0, false, {34, 40, false}},
      {2, 0, false, {32, 40, false}},    {3, 0, false, {36, 40, false}},
      {4, 0, false, {31, 40, false}},    {5, 0, false, {35, 40, false}},
      {6, 0, false, {33, 40, false}},    {7, 1, false, {37, 44, false}},
      {8, 6, false, {90, 43, false}},    {9, 0, false, {94, 40, false}},
      {12, 11, false, {91, 106, false}}, {14, 4, false, {93, 41, false}},
      {15, 12, true, {97, 101, true}},   {10, 8, true, {92, 100, true}},
  };
  Pty pty(25, 80);
  auto console = OpenOn(pty);
  ASSERT_TRUE(console);
  Screen& screen = console->screen();
  int col = 1;
  for (const Case& c : cases) {
    screen.PutCell(
        5, col++,
        Cell{'x', static_cast<std::uint8_t>(c.fore), static_cast<std::uint8_t>(c.back), c.blink});
  }
  console->Refresh();
  Emulator term(25, 80);
  ReadUntilShown(pty, term, screen);
  col = 1;
  for (const Case& c : cases) {
    EXPECT_EQ(term.AttrAt(5, col++), c.expected) << "PC colour " << c.fore << " on " << c.back;
  }
}

TEST(TerminalConsole, CursorFollowsTheModel) {
  Pty pty(25, 80);
  auto console = OpenOn(pty);
  ASSERT_TRUE(console);
  Screen& screen = console->screen();
  Emulator term(25, 80);
  screen.Print(1, 1, "Name:");
  screen.ShowCursor(true);
  screen.Locate(7, 12);
  console->Refresh();
  ReadUntilShown(pty, term, screen);
  EXPECT_TRUE(term.cursorVisible());
  EXPECT_EQ(term.cursorRow(), 7);
  EXPECT_EQ(term.cursorCol(), 12);
  // The console must send the cursor style as well as its place.
  EXPECT_EQ(term.cursorStyle(), 3);  // underline, as the PC's normal cursor

  screen.SetCursorShape(0, 7);
  screen.Locate(2, 3);
  console->Refresh();
  // The read stops once the cursor's move to 2,3 is seen.
  term.Feed(pty.ReadUntil([&](const std::string& out) { return Contains(out, "\x1b[2;3H"); }));
  EXPECT_EQ(term.cursorStyle(), 1);  // block
  EXPECT_EQ(term.cursorRow(), 2);

  screen.ShowCursor(false);
  console->Refresh();
  term.Feed(pty.ReadUntilContains("\x1b[?25l"));
  EXPECT_FALSE(term.cursorVisible());
}

TEST(TerminalConsole, SmallWindowShowsTheEnlargeNotice) {
  Pty pty(20, 60);
  auto console = OpenOn(pty);
  ASSERT_TRUE(console);
  Screen& screen = console->screen();
  screen.Print(1, 1, "Model text");
  console->Refresh();
  // The window is smaller than the model, so the notice replaces the model's text.
  const std::string small = pty.ReadUntilContains(TerminalConsole::kEnlargeNotice);
  EXPECT_TRUE(Contains(small, TerminalConsole::kEnlargeNotice));
  EXPECT_FALSE(Contains(small, "Model text"));
  console->Refresh();
  EXPECT_EQ(pty.Drain(), "");  // shown once, not at every refresh

  // Narrower than the notice itself: it is cut to the width.
  pty.Resize(20, 30);
  console->Refresh();
  const std::string narrow = pty.ReadUntilContains("window to");
  EXPECT_TRUE(Contains(narrow, "Please enlarge this window to"));
  EXPECT_FALSE(Contains(narrow, "characters"));

  // Once the window is large enough, the model is drawn again; ShowsModel only compares its own
  // columns of the wider grid.
  pty.Resize(30, 100);
  console->Refresh();
  Emulator term(30, 100);
  ReadUntilShown(pty, term, screen);
  EXPECT_EQ(term.RowText(1, 10), "Model text");
}

// The resize arrives while the key wait blocks; it must wake up and redraw.
TEST(TerminalConsole, ResizeWakesTheKeyWait) {
  Pty pty(25, 80);
  TerminalOptions options;
  options.tickInterval = 60s;  // no tick may do the redraw instead
  auto console = OpenOn(pty, options);
  ASSERT_TRUE(console);
  console->screen().Print(1, 1, "Ready");
  std::optional<std::string> key;
  // `key` is written on the waiter thread and read only after join.
  std::thread waiter([&] { key = console->WaitKeyFor(10s); });
  pty.ReadUntilContains("Ready");  // the wait has drawn the screen and goes on to block
  pty.Resize(20, 60);
  // The signal is raised directly in this process, where the console runs.
  raise(SIGWINCH);
  const std::string out = pty.ReadUntilContains(TerminalConsole::kEnlargeNotice);
  // A key ends the wait, so the join below returns.
  pty.Type("q");
  waiter.join();
  EXPECT_TRUE(Contains(out, TerminalConsole::kEnlargeNotice));
  EXPECT_EQ(key, "q");
}

TEST(TerminalConsole, TypedKeysComeOutDecoded) {
  Pty pty(25, 80);
  auto console = OpenOn(pty);
  ASSERT_TRUE(console);
  // ESC [ A gives Up, and ☺ in UTF-8 gives byte 0x01, its CP437 code. 0x03 passes unchanged, 0x7f
  // gives Backspace, CR gives Enter, ESC x gives AltX, and ESC [ [ B gives F2.
  pty.Type("\x1b[Aa\xe2\x98\xba\x03\x7f\r\x1bx\x1b[[B");
  const std::vector<std::string> expected = {std::string(key::Up),
                                             "a",
                                             "\x01",
                                             "\x03",
                                             std::string(key::Backspace),
                                             std::string(key::Enter),
                                             std::string(key::AltX),
                                             std::string(key::F2)};
  for (const auto& want : expected) EXPECT_EQ(console->WaitKey(), want);
  pty.Type("\x1b");
  // A lone ESC with nothing after it must still come out as Esc within the timed wait.
  EXPECT_EQ(console->WaitKeyFor(2s), std::string(key::Esc));
}

TEST(TerminalConsole, PollAndTimedWaitDoNotBlock) {
  Pty pty(25, 80);
  TerminalOptions options;
  // With ticks every 10ms, a 60ms wait with no key must run the handler at least twice.
  options.tickInterval = 10ms;
  auto console = OpenOn(pty, options);
  ASSERT_TRUE(console);
  int ticks = 0;
  console->SetTickHandler([&] {
    ++ticks;
    console->screen().Print(1, 1, "tick " + std::to_string(ticks));
  });
  EXPECT_FALSE(console->PollKey());
  EXPECT_FALSE(console->WaitKeyFor(60ms));
  EXPECT_GE(ticks, 2);
  Emulator term(25, 80);  // what the ticks drew is shown
  ReadUntilShown(pty, term, console->screen());
  EXPECT_TRUE(ShowsModel(term, console->screen()));

  // Both keys arrive together. The wait takes the first and the poll takes the second without
  // blocking.
  pty.Type("xy");
  EXPECT_EQ(console->WaitKeyFor(2s), "x");
  EXPECT_EQ(console->PollKey(), "y");
  EXPECT_FALSE(console->PollKey());
}

TEST(TerminalConsole, SuspendHandsBackAndResumeRedraws) {
  Pty pty(25, 80);
  auto console = OpenOn(pty);
  ASSERT_TRUE(console);
  console->screen().Print(4, 4, "Kept on screen");
  console->Refresh();
  pty.ReadUntilContains("Kept on screen");

  // Suspend must give back the original modes and leave the alternate screen, just as closing
  // does.
  console->Suspend();
  EXPECT_TRUE(SameModes(pty.Modes(), pty.original()));
  EXPECT_TRUE(Contains(pty.ReadUntilContains("\x1b[?1049l"), "\x1b[?1049l"));

  console->Resume();
  EXPECT_EQ(pty.Modes().c_lflag & (ISIG | ICANON | ECHO), 0u);
  // Resume must re-enter the alternate screen and redraw the model without a new Print.
  const std::string out = pty.ReadUntilContains("Kept on screen");
  EXPECT_TRUE(Contains(out, "\x1b[?1049h"));
  EXPECT_TRUE(Contains(out, "Kept on screen"));
}

TEST(TerminalConsole, BellRingsTheTerminalBell) {
  Pty pty(25, 80);
  auto console = OpenOn(pty);
  ASSERT_TRUE(console);
  // Output from opening is drained first, so the read holds the bell alone.
  pty.Drain(20ms);
  console->Bell();
  EXPECT_EQ(pty.ReadUntilContains("\a"), "\a");
}

// Killed while in raw mode, the program still hands the terminal back.
TEST(TerminalConsoleDeathTest, TerminationSignalRestoresTheTerminal) {
  Pty pty(25, 80);
  // The child opens the console and raises SIGTERM. It must die of that signal after restoring the
  // terminal. _exit(0) is reached only if Open failed, and then the exit check fails.
  EXPECT_EXIT(
      {
        auto console = TerminalConsole::Open(pty.slave(), pty.slave());
        if (console) raise(SIGTERM);
        _exit(0);
      },
      ::testing::KilledBySignal(SIGTERM), "");
  // The child shared this pty, so the parent sees the modes and output the dying child left.
  EXPECT_TRUE(SameModes(pty.Modes(), pty.original()));
  const std::string out = pty.ReadUntilContains("\x1b[?1049l");
  EXPECT_TRUE(Contains(out, "\x1b[?1049h"));
  EXPECT_TRUE(Contains(out, "\x1b[?1049l"));
}

}  // namespace
}  // namespace talvo::platform
