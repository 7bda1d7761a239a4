// Text output channels: one set of print statements that writes either to the screen at
// the cursor or to a text file, so a routine that prints a message does not care which.
// Texts are CP437 bytes; a file channel stores them as UTF-8.
#pragma once

#include <cstdio>
#include <string>
#include <string_view>

#include "platform/result.h"

namespace talvo::platform {
class Screen;
}

namespace talvo::core {

class Channel {
 public:
  virtual ~Channel() = default;

  // Writes the bytes as they are; every byte is a character, none ends a line.
  virtual void Write(std::string_view bytes) = 0;
  // Writes the bytes and ends the line.
  virtual void WriteLine(std::string_view bytes = {}) = 0;
};

// Prints at the screen's cursor in its current colour; a line end moves to column 1 of
// the next row, scrolling the text window at its bottom.
class ScreenChannel final : public Channel {
 public:
  explicit ScreenChannel(platform::Screen& screen) : screen_(screen) {}

  void Write(std::string_view bytes) override;
  void WriteLine(std::string_view bytes = {}) override;

 private:
  platform::Screen& screen_;
};

enum class FileMode { Replace, Append };
enum class LineEnd { CrLf, Lf };

// A text file written as UTF-8. A failed write is remembered rather than reported at
// each statement: printing goes on, and Close tells whether everything arrived.
class FileChannel final : public Channel {
 public:
  FileChannel() = default;
  ~FileChannel() override;
  FileChannel(const FileChannel&) = delete;
  FileChannel& operator=(const FileChannel&) = delete;

  // Opens path, creating it when missing; Append keeps what the file holds. An open
  // channel is closed first.
  Status Open(const std::string& path, FileMode mode, LineEnd lineEnd = LineEnd::CrLf);
  bool IsOpen() const { return file_ != nullptr; }
  const std::string& path() const { return path_; }

  void Write(std::string_view bytes) override;
  void WriteLine(std::string_view bytes = {}) override;
  // Hands what was written so far to the system, so a crash later does not lose it.
  void Flush();
  // Closes the file; an error when any write since Open failed.
  Status Close();
  // True once a write since Open failed (a full disk, a file grown past its limit).
  bool WriteFailed() const { return failed_; }

 private:
  std::FILE* file_ = nullptr;
  std::string path_;
  LineEnd lineEnd_ = LineEnd::CrLf;
  bool failed_ = false;
};

}  // namespace talvo::core
