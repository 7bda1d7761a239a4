// The shipped list program on bulletins a board could send: CP437 text and its colours
// reach the terminal, no other escape sequence does.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <cctype>
#include <string>

#include "platform/process.h"
#include "support/ui_fixture.h"

namespace talvo {
namespace {

using namespace std::string_literals;

const std::string kList = std::string(TALVO_HOME_BUILD_DIR) + "/list";

// What the list program writes for a file when its output is no terminal (no pager).
std::string Listed(const test::TempDir& dir, const std::string& content) {
  const std::string file = dir.Dir() + "BLT-1";
  test::WriteAll(file, content);
  int out[2];
  EXPECT_EQ(::pipe2(out, O_CLOEXEC), 0);
  platform::ChildSpec spec;
  spec.program = kList;
  spec.args = {kList, file};
  spec.environment = platform::CurrentEnvironment();
  spec.stdoutFd = out[1];
  const auto pid = platform::StartChild(spec);
  ::close(out[1]);
  std::string shown;
  char buffer[4096];
  for (ssize_t n = 0; (n = ::read(out[0], buffer, sizeof buffer)) > 0;) {
    shown.append(buffer, static_cast<std::size_t>(n));
  }
  ::close(out[0]);
  EXPECT_TRUE(pid.ok());
  if (pid.ok()) {
    EXPECT_EQ(platform::WaitChild(*pid), 0);
  }
  return shown;
}

// Nothing in the output may act on the terminal: the only control bytes left are line
// ends, tabs and ESC starting a colour change, and no C1 control is encoded.
void ExpectOnlyColours(const std::string& out) {
  for (std::size_t i = 0; i < out.size(); ++i) {
    const auto byte = static_cast<unsigned char>(out[i]);
    if (byte == 0x1b) {
      std::size_t j = i + 1;
      ASSERT_LT(j, out.size());
      ASSERT_EQ(out[j], '[') << "at " << i;
      ++j;
      while (j < out.size() &&
             (std::isdigit(static_cast<unsigned char>(out[j])) || out[j] == ';')) {
        ++j;
      }
      ASSERT_LT(j, out.size());
      EXPECT_EQ(out[j], 'm') << "at " << i;
      i = j;
    } else if (byte < 0x20 || byte == 0x7f) {
      EXPECT_TRUE(byte == '\n' || byte == '\t') << "byte " << int{byte} << " at " << i;
    } else if (byte == 0xc2 && i + 1 < out.size()) {
      const auto next = static_cast<unsigned char>(out[i + 1]);
      EXPECT_FALSE(next >= 0x80 && next <= 0x9f) << "C1 control at " << i;
    }
  }
}

TEST(ListProgram, ShowsTextAndColoursAndNothingElseOfTheTerminal) {
  const test::TempDir dir("talvo_list");
  const struct {
    const char* what;
    std::string content;
    std::string shown;
  } cases[] = {
      {"DOS line ends", "one\r\ntwo\r\n", "one\ntwo\n"},
      {"CP437 art", "\xdb\xb2\xc9\xcd\xbb \x9b", "█▓╔═╗ ¢"},
      {"colours", "\x1b[1;31mred\x1b[0m \x1b[m", "\x1b[1;31mred\x1b[0m \x1b[m"},
      {"a move to the right becomes blanks", "a\x1b[5Cb\x1b[Cc", "a     b c"},
      {"window title", "\x1b]0;owned\aafter", "after"},
      {"clipboard write ended by ST", "\x1b]52;c;aGVsbG8=\x1b\\after", "after"},
      {"device control string", "\x1bP1$r0m\x1b\\x", "x"},
      {"an unended string goes to the line end", "\x1b]2;title\nnext", "\nnext"},
      {"clearing and cursor moves", "\x1b[2J\x1b[H\x1b[10;10H\x1b[3A\x1b[?1049hX", "X"},
      {"reports asked of the terminal", "\x1b[6n\x1b[c\x1b[>0cY", "Y"},
      {"colours with private or intermediate bytes", "\x1b[?31m\x1b[31 mZ", "Z"},
      {"plain escapes",
       "\x1b"
       "c\x1b(0\x1b#8\x1b"
       "7q",
       "q"},
      {"a sequence cut short keeps the byte that cut it", "\x1b[31\nx\x1b", "\nx"},
      {"lone carriage returns and form feeds end lines", "a\rb\fc", "a\nb\nc"},
      {"C1 controls of a UTF-8 file",
       "caf\xc3\xa9 \xc2\x9b"
       "2J \xc2\x9d"
       "0;t\xc2\x9c",
       "café ?2J ?0;t?"},
      // Last: the end-of-file mark also ends the file of all cases together.
      {"NUL is a blank, DOS end of file ends the text",
       "a\0b\x1a"
       "hidden"s,
       "a b"},
  };
  std::string everything;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(Listed(dir, c.content), c.shown);
    everything += c.content + "\n";
  }
  ExpectOnlyColours(Listed(dir, everything));
}

}  // namespace
}  // namespace talvo
