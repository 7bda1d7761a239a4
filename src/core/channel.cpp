// The screen and file output channels.
#include "core/channel.h"

#include <cerrno>
#include <cstring>

#include "platform/cp437.h"
#include "platform/dosfiles.h"
#include "platform/screen.h"

namespace talvo::core {

void ScreenChannel::Write(std::string_view bytes) {
  screen_.Print(bytes);
}

void ScreenChannel::WriteLine(std::string_view bytes) {
  screen_.Print(bytes);
  screen_.NewLine();
}

FileChannel::~FileChannel() {
  if (file_ != nullptr) std::fclose(file_);
}

Status FileChannel::Open(const std::string& path, FileMode mode, LineEnd lineEnd) {
  if (file_ != nullptr) (void)Close();
  // A file that exists under another spelling of its name is the one meant.
  path_ = platform::CreationPath(path);
  lineEnd_ = lineEnd;
  failed_ = false;
  file_ = std::fopen(path_.c_str(), mode == FileMode::Append ? "ab" : "wb");
  if (file_ == nullptr) {
    const int err = errno;
    return Error::File(err, "Can't open " + path_ + ": " + std::strerror(err));
  }
  return Ok{};
}

void FileChannel::Write(std::string_view bytes) {
  if (file_ == nullptr || bytes.empty()) return;
  const std::string text = platform::Cp437ToFileText(bytes);
  if (std::fwrite(text.data(), 1, text.size(), file_) != text.size()) failed_ = true;
}

void FileChannel::WriteLine(std::string_view bytes) {
  if (file_ == nullptr) return;
  Write(bytes);
  const std::string_view end = lineEnd_ == LineEnd::CrLf ? "\r\n" : "\n";
  if (std::fwrite(end.data(), 1, end.size(), file_) != end.size()) failed_ = true;
}

void FileChannel::Flush() {
  if (file_ != nullptr && std::fflush(file_) != 0) failed_ = true;
}

Status FileChannel::Close() {
  if (file_ == nullptr) return Ok{};
  const bool closeFailed = std::fclose(file_) != 0;
  file_ = nullptr;
  // The error of a write that failed earlier is no longer known.
  if (failed_ || closeFailed) return Error::File(0, "Writing " + path_ + " failed");
  return Ok{};
}

}  // namespace talvo::core
