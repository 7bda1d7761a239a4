// Reading CONTROL.DAT line by line through a small buffer: a control file made of junk,
// cut short or enormous is read without crashing, without reading past its end and with
// memory bounded by the lines actually kept.
#include "import/control_file.h"

#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <string>
#include <unordered_map>

#include "core/text.h"

namespace talvo::import {
namespace {

constexpr char kDosEndOfFile = 26;
constexpr int kHeadLines = 11;
constexpr int kBoardIdLine = 5;
constexpr int kUserLine = 7;

using core::Blanks;
using core::Capitalised;
using core::TrimView;

// Lines of a byte source, read through a buffer. Each line is cut to kMaxControlLine
// bytes; its end (CR LF, LF or a lone CR) is not part of it.
class LineReader {
 public:
  explicit LineReader(const ByteSource& source) : source_(source) {}

  // The next line, or nothing at the end of the data; a read failure also ends the lines
  // and is left in failure().
  std::optional<std::string> Next() {
    if (ended_) return std::nullopt;
    std::string line;
    bool any = false;  // a line exists once any byte of it, or its end, has been seen
    for (;;) {
      const int c = Peek();
      if (c < 0 || c == kDosEndOfFile) {
        ended_ = true;
        if (any) return line;
        return std::nullopt;
      }
      ++pos_;
      any = true;
      if (c == '\n') return line;
      if (c == '\r') {
        if (Peek() == '\n') ++pos_;
        return line;
      }
      if (line.size() < kMaxControlLine) line.push_back(static_cast<char>(c));
    }
  }

  const std::optional<Error>& failure() const { return failure_; }

 private:
  // The byte at the reading position, or -1 at the end of the data (or after a failure).
  int Peek() {
    if (pos_ == buffer_.size()) {
      if (ended_ || consumed_ >= source_.Size()) return -1;
      buffer_.resize(kBufferSize);
      auto got = source_.ReadAt(consumed_, buffer_.data(), buffer_.size());
      if (!got || *got == 0) {
        if (!got) failure_ = got.error();
        buffer_.clear();
        pos_ = 0;
        ended_ = true;
        return -1;
      }
      buffer_.resize(*got);
      consumed_ += static_cast<std::int64_t>(*got);
      pos_ = 0;
    }
    return static_cast<unsigned char>(buffer_[pos_]);
  }

  static constexpr std::size_t kBufferSize = 4096;
  const ByteSource& source_;
  std::string buffer_;
  std::size_t pos_ = 0;
  std::int64_t consumed_ = 0;
  bool ended_ = false;
  std::optional<Error> failure_;
};

}  // namespace

std::optional<UserName> UserNameFromLine(std::string_view line) {
  const std::string_view s = core::TrimLeftView(line, Blanks::SpacesOnly);
  if (s.empty()) return std::nullopt;
  const std::size_t blank = s.find(' ');
  UserName name;
  name.first = Capitalised(s.substr(0, blank));
  if (blank != std::string_view::npos) {
    name.last = Capitalised(TrimView(s.substr(blank + 1), Blanks::SpacesOnly));
  }
  name.full = name.last.empty() ? name.first : name.first + " " + name.last;
  return name;
}

std::optional<std::int16_t> ConferenceNumberLine(std::string_view line) {
  const std::string_view s = TrimView(line, Blanks::SpacesOnly);
  if (s.empty()) return std::nullopt;
  // The last character is not checked, so "12x" still starts a pair (as conference 12);
  // a stray byte before the end of the line does not.
  for (std::size_t i = 0; i + 1 < s.size(); ++i) {
    if (s[i] < '0' || s[i] > '9') return std::nullopt;
  }
  const std::int32_t value = TextFieldNumber(s);
  if (value < 0 || value > 32767) return std::nullopt;
  return static_cast<std::int16_t>(value);
}

Result<ControlFile> ParseControlFile(const ByteSource& source) {
  ControlFile control;
  if (source.Size() < kMinControlFileSize) return control;

  LineReader lines(source);
  while (control.headLines.size() < static_cast<std::size_t>(kHeadLines)) {
    auto line = lines.Next();
    if (!line) break;
    control.headLines.push_back(std::move(*line));
  }
  if (lines.failure()) return *lines.failure();
  const auto head = [&](int number) -> std::string_view {
    return static_cast<int>(control.headLines.size()) >= number ? control.headLines[number - 1]
                                                                : std::string_view();
  };

  // Without a comma the whole line is taken for the board id.
  const std::string_view boardLine = head(kBoardIdLine);
  const std::size_t comma = boardLine.find(',');
  control.boardId = std::string(
      TrimView(comma == std::string_view::npos ? boardLine : boardLine.substr(comma + 1),
               Blanks::SpacesOnly));
  control.userLine = std::string(head(kUserLine));
  control.user = UserNameFromLine(control.userLine);

  if (control.headLines.size() < static_cast<std::size_t>(kHeadLines)) {
    control.shape = ControlShape::Truncated;
    return control;
  }
  control.shape = ControlShape::Complete;
  control.highestConference = TextFieldNumber(TrimView(head(kHeadLines), Blanks::SpacesOnly));

  // highestConference + 1 pairs, counted in 64 bits so that a huge or negative count
  // neither overflows nor reads anything.
  const std::int64_t pairs = static_cast<std::int64_t>(control.highestConference) + 1;
  int lineNumber = kHeadLines;
  control.listEnd = ConferenceListEnd::Count;
  std::unordered_map<std::int16_t, std::size_t> positions;  // number -> entry
  for (std::int64_t i = 0; i < pairs; ++i) {
    auto numberLine = lines.Next();
    if (!numberLine) {
      control.listEnd = ConferenceListEnd::EndOfFile;
      break;
    }
    ++lineNumber;
    const auto number = ConferenceNumberLine(*numberLine);
    if (!number) {
      control.listEnd = ConferenceListEnd::BadNumber;
      control.badNumberLine = lineNumber;
      break;
    }
    auto nameLine = lines.Next();
    if (!nameLine) {
      control.listEnd = ConferenceListEnd::EndOfFile;
      break;
    }
    ++lineNumber;
    std::string name(TrimView(*nameLine, Blanks::SpacesOnly).substr(0, kMaxConferenceName));
    const auto [at, added] = positions.try_emplace(*number, control.conferences.size());
    if (added) {
      control.conferences.push_back({*number, std::move(name)});
    } else {
      control.conferences[at->second].name = std::move(name);
    }
  }
  if (lines.failure()) return *lines.failure();
  return control;
}

Result<ControlFile> ParseControlFile(std::string_view bytes) {
  MemorySource source(bytes);
  return ParseControlFile(source);
}

Result<ControlFile> LoadControlFile(const std::string& path) {
  struct stat info {};
  if (::stat(path.c_str(), &info) != 0 && (errno == ENOENT || errno == ENOTDIR)) {
    return ControlFile{};
  }
  auto source = TALVO_TRY(FileSource::Open(path));
  return ParseControlFile(*source);
}

}  // namespace talvo::import
