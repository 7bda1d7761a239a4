// list: shows text files in the user's pager, as the default viewer command. Files from
// DOS boards are CP437 with ANSI colours; they are shown as UTF-8 with the colour escapes
// kept, and files already in UTF-8 stay as they are.
#include <fcntl.h>
#include <unistd.h>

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

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) {
    std::fprintf(stderr, "usage: list file ...\n");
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
    // (as far as CP437 can hold them), and ESC stays ESC for the pager's colours.
    text += platform::Cp437ToFileText(platform::FileTextToCp437(content));
  }
  if (isatty(STDOUT_FILENO) && ShowInPager(text)) return 0;
  return WriteAll(STDOUT_FILENO, text) ? 0 : 1;
}
