// The batch log: an append-only file channel that flushes every line, with standard error
// standing in for a log that cannot be written.
#include "core/batch_log.h"

#include <cstdio>

#include "core/text.h"
#include "platform/cp437.h"

namespace talvo::core {
namespace {

enum class AnswerDigit { Kept, Dropped };

std::string JoinLines(std::string_view text, AnswerDigit digit) {
  std::string line;
  std::size_t start = 0;
  for (;;) {
    const std::size_t tilde = text.find('~', start);
    std::string_view part = TrimView(text.substr(start, tilde - start));
    if (digit == AnswerDigit::Dropped && !part.empty() && part.back() >= '1' &&
        part.back() <= '9') {
      part = TrimView(part.substr(0, part.size() - 1));
    }
    if (!part.empty()) {
      if (!line.empty()) line += ' ';
      line += part;
    }
    if (tilde == std::string_view::npos) return line;
    start = tilde + 1;
  }
}

}  // namespace

std::string LogLineOf(std::string_view text) {
  return JoinLines(text, AnswerDigit::Kept);
}

std::string LogLineOfBox(std::string_view boxText) {
  return JoinLines(boxText, AnswerDigit::Dropped);
}

Status BatchLog::Open(const std::string& path) {
  Status opened = file_.Open(path, FileMode::Append, LineEnd::CrLf);
  unusable_ = opened ? std::string() : opened.error().message;
  return opened;
}

void BatchLog::Close() {
  // A log line that could not be written is not worth stopping a run for: it went to
  // standard error as well.
  (void)file_.Close();
  unusable_.clear();
}

void BatchLog::WriteLine(std::string_view line) {
  if (file_.IsOpen()) {
    file_.WriteLine(line);
    file_.Flush();
    if (!file_.WriteFailed()) return;
    if (unusable_.empty()) unusable_ = "Writing " + file_.path() + " failed";
  }
  if (!unusable_.empty()) WriteToStandardError(line);
}

void BatchLog::WriteToStandardError(std::string_view line) {
  if (!unusableTold_) {
    unusableTold_ = true;
    // The reason names the file as the file system spells it: no conversion.
    std::fprintf(stderr, "%s\n", unusable_.c_str());
  }
  const std::string text = platform::Cp437ToFileText(line) + "\n";
  std::fwrite(text.data(), 1, text.size(), stderr);
  std::fflush(stderr);
}

}  // namespace talvo::core
