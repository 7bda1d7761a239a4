// The batch log: an append-only file channel that flushes every line.
#include "core/batch_log.h"

#include "core/text.h"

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
  return file_.Open(path, FileMode::Append, LineEnd::CrLf);
}

void BatchLog::Close() {
  // A log line that could not be written is not worth stopping a run for.
  (void)file_.Close();
}

void BatchLog::WriteLine(std::string_view line) {
  if (!file_.IsOpen()) return;
  file_.WriteLine(line);
  file_.Flush();
}

}  // namespace talvo::core
