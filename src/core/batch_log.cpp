// The batch log: an append-only file channel that flushes every line.
#include "core/batch_log.h"

namespace talvo::core {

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
