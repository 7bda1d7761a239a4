// list: shows text files in the user's pager, as the default viewer command. Files from
// DOS boards are CP437 with ANSI colours; they are shown as UTF-8 with the colour escapes
// kept, and files already in UTF-8 stay as they are. The files come from a board: of
// their escape sequences only colours reach the terminal (cursor moves to the right
// become blanks), so that a bulletin cannot set the terminal's title, write to its
// clipboard, move the cursor over other text or send the terminal a command string.
#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <string>
#include <string_view>
#include <vector>

#include "platform/cp437.h"
#include "platform/process.h"

namespace {

using namespace talvo;

bool WriteAll(int fd, std::string_view text) {
  while (!text.empty()) {
    const ssize_t n = write(fd, text.data(), text.size());
    if (n < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    text.remove_prefix(static_cast<std::size_t>(n));
  }
  return true;
}

constexpr char kEsc = '\x1b';
// The widest move to the right taken as blanks: the width of a DOS screen.
constexpr int kWidestMove = 80;

bool IsParameterByte(char c) {
  return c >= 0x30 && c <= 0x3f;
}
bool IsIntermediateByte(char c) {
  return c >= 0x20 && c <= 0x2f;
}
bool IsFinalByte(char c) {
  return c >= 0x40 && c <= 0x7e;
}

// What a control sequence (ESC "[" parameters intermediates final) leaves in the text: a
// colour change (final "m" with digits and ";" only) as it stands, a cursor move to the
// right (final "C") as that many blanks, anything else nothing.
std::string KeptSequence(std::string_view parameters, std::string_view intermediates, char final) {
  if (!intermediates.empty()) return {};
  const bool plain = parameters.find_first_not_of("0123456789;") == std::string_view::npos;
  if (!plain) return {};
  if (final == 'm') return std::string(1, kEsc) + "[" + std::string(parameters) + "m";
  if (final == 'C' && parameters.find(';') == std::string_view::npos) {
    int count = 0;
    for (const char digit : parameters) count = std::min(kWidestMove, count * 10 + (digit - '0'));
    return std::string(static_cast<std::size_t>(std::max(count, 1)), ' ');
  }
  return {};
}

// The CP437 text of a file as it may reach the terminal. A DOS end-of-file mark ends it;
// a NUL becomes a blank; a form feed and a carriage return that ends no line become line
// ends (other carriage returns go). Escape sequences are read by the rules terminals
// follow, so that none slips through half-read: control sequences keep only colours, and
// command strings (ESC "]", "P", "X", "^", "_") go whole, up to BEL or ESC "\", or to the end
// of the line when they are not ended. Every other escape goes with the bytes it takes.
std::string TerminalSafe(std::string_view text) {
  if (const auto eof = text.find('\x1a'); eof != std::string_view::npos) text = text.substr(0, eof);
  std::string out;
  out.reserve(text.size());
  std::size_t i = 0;
  const std::size_t n = text.size();
  while (i < n) {
    const char c = text[i];
    if (c == '\0') {
      out += ' ';
      ++i;
    } else if (c == '\f') {
      out += '\n';
      ++i;
    } else if (c == '\r') {
      if (i + 1 >= n || text[i + 1] != '\n') out += '\n';
      ++i;
    } else if (c != kEsc) {
      out += c;
      ++i;
    } else if (i + 1 < n && text[i + 1] == '[') {
      std::size_t j = i + 2;
      const std::size_t parametersAt = j;
      while (j < n && IsParameterByte(text[j])) ++j;
      const std::string_view parameters = text.substr(parametersAt, j - parametersAt);
      const std::size_t intermediatesAt = j;
      while (j < n && IsIntermediateByte(text[j])) ++j;
      const std::string_view intermediates = text.substr(intermediatesAt, j - intermediatesAt);
      // A sequence cut short by another byte goes up to that byte, which stays.
      if (j < n && IsFinalByte(text[j])) {
        out += KeptSequence(parameters, intermediates, text[j]);
        ++j;
      }
      i = j;
    } else if (i + 1 < n && std::string_view("]PX^_").find(text[i + 1]) != std::string_view::npos) {
      std::size_t j = i + 2;
      while (j < n && text[j] != '\a' && text[j] != '\n' &&
             !(text[j] == kEsc && j + 1 < n && text[j + 1] == '\\')) {
        ++j;
      }
      if (j < n && text[j] == '\a') {
        ++j;
      } else if (j < n && text[j] == kEsc) {
        j += 2;
      }
      i = j;
    } else {
      // ESC, any intermediate bytes, and the final byte: "ESC c", "ESC ( B", "ESC # 8".
      std::size_t j = i + 1;
      while (j < n && IsIntermediateByte(text[j])) ++j;
      if (j < n && text[j] >= 0x30 && text[j] <= 0x7e) ++j;
      i = j;
    }
  }
  return out;
}

// The pager's words: $PAGER split on blanks (no shell is involved), else "less -R".
std::vector<std::string> PagerWords(const std::vector<std::string>& env) {
  std::vector<std::string> words;
  const std::string pager = platform::EnvironmentValue(env, "PAGER").value_or("");
  std::size_t i = 0;
  while (i < pager.size()) {
    while (i < pager.size() && (pager[i] == ' ' || pager[i] == '\t')) ++i;
    const std::size_t start = i;
    while (i < pager.size() && pager[i] != ' ' && pager[i] != '\t') ++i;
    if (i > start) words.push_back(pager.substr(start, i - start));
  }
  if (words.empty()) words = {"less", "-R"};
  return words;
}

// Pipes the text into the pager; false when the pager could not be started.
bool ShowInPager(const std::string& text) {
  const std::vector<std::string> env = platform::CurrentEnvironment();
  const std::vector<std::string> words = PagerWords(env);
  const auto program =
      platform::FindExecutable(words[0], platform::EnvironmentValue(env, "PATH").value_or(""));
  if (!program) return false;

  int fds[2];
  if (pipe2(fds, O_CLOEXEC) != 0) return false;
  platform::ChildSpec spec;
  spec.program = *program;
  spec.args = words;
  spec.environment = env;
  spec.stdinFd = fds[0];
  // Ctrl+C and quitting early are the pager's business: we only stop writing.
  platform::InterruptsIgnored quiet;
  std::signal(SIGPIPE, SIG_IGN);
  const auto pid = platform::StartChild(spec);
  close(fds[0]);
  if (!pid) {
    close(fds[1]);
    return false;
  }
  WriteAll(fds[1], text);
  close(fds[1]);
  platform::WaitChild(*pid);
  return true;
}

constexpr std::string_view kHelp =
    "Usage: list FILE ...\n"
    "Shows text files from a board (CP437 or UTF-8, with ANSI colours) in the pager named\n"
    "by PAGER, else \"less -R\", or writes them to standard output when that is no\n"
    "terminal. Of the files' escape sequences only colours are kept.\n"
    "  --help    this text\n"
    "Exit codes: 0 shown; 1 a file could not be read or written out; 2 no file given.\n";

}  // namespace

int main(int argc, char** argv) {
  for (int i = 1; i < argc; ++i) {
    if (std::string_view(argv[i]) == "--help") {
      std::fputs(std::string(kHelp).c_str(), stdout);
      return 0;
    }
  }
  if (argc < 2) {
    std::fputs(std::string(kHelp).c_str(), stderr);
    return 2;
  }
  std::string text;
  for (int i = 1; i < argc; ++i) {
    std::ifstream in(argv[i], std::ios::binary);
    if (!in) {
      std::fprintf(stderr, "list: cannot open %s\n", argv[i]);
      return 1;
    }
    const std::string content((std::istreambuf_iterator<char>(in)),
                              std::istreambuf_iterator<char>());
    // Through CP437 and back: CP437 files become UTF-8, UTF-8 files come out unchanged
    // (as far as CP437 can hold them; C1 controls have no CP437 form and become "?"),
    // and the colour sequences stay for the pager.
    text += platform::Cp437ToFileText(TerminalSafe(platform::FileTextToCp437(content)));
  }
  if (isatty(STDOUT_FILENO) && ShowInPager(text)) return 0;
  return WriteAll(STDOUT_FILENO, text) ? 0 : 1;
}
