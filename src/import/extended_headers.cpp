// Reading HEADERS.DAT and the kludge lines at the top of a text. Both come from outside:
// every length is bounded, every byte is taken as it is, and what cannot be read is
// counted for one note rather than stopping anything.
#include "import/extended_headers.h"

#include <algorithm>
#include <charconv>
#include <cstdint>
#include <cstring>

#include "core/text.h"
#include "platform/dosfiles.h"

namespace talvo::import {
namespace {

constexpr char kPacketLineEnd = '\xE3';
constexpr char kKludgeMark = '\x01';
// The index pass reads the file in pieces of this size.
constexpr std::size_t kIndexPiece = 64 * 1024;
// Hexadecimal digits of a section name: 15 keep every offset inside 63 bits.
constexpr std::size_t kMaxNameDigits = 15;
constexpr int kMinutesPerHour = 60;

std::string_view Trimmed(std::string_view text) {
  return core::TrimView(text, core::Blanks::SpacesAndTabs);
}

bool SameKey(std::string_view a, std::string_view b) {
  return core::EqualNoCase(a, b);
}

// A value cut to what its column keeps, so a hostile line costs no more than that.
std::string Capped(std::string_view value, int width) {
  return std::string(value.substr(0, static_cast<std::size_t>(width)));
}
void SetCapped(std::string& field, std::string_view value, int width) {
  field.assign(value.substr(0, static_cast<std::size_t>(width)));
}

bool AllDigits(std::string_view text) {
  return !text.empty() &&
         std::all_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; });
}

// A line of a section that holds a byte no text line holds (a control byte other than
// TAB): the file is damaged or no text there.
bool IsBinary(std::string_view line) {
  return std::any_of(line.begin(), line.end(), [](char c) {
    const auto byte = static_cast<unsigned char>(c);
    return (byte < 0x20 && c != '\t') || byte == 0x7F;
  });
}

// The same, with CR taken as the line end's: the test the index puts every line to.
bool HasControlByteIn(std::string_view bytes) {
  for (const char c : bytes) {
    const auto byte = static_cast<unsigned char>(c);
    if ((byte < 0x20 && c != '\t' && c != '\r') || byte == 0x7F) return true;
  }
  return false;
}

// Whether any byte is below 32 but TAB, or is 127: CR counts here. Eight bytes at a time,
// the last eight taken as one word too (over bytes already seen), so that a line is a few
// words; a word is looked at byte by byte only when one of its bytes is below 32 or 127,
// which a line of text has only for a TAB.
bool HasByteBelowBlank(std::string_view bytes) {
  constexpr std::uint64_t kOnes = 0x0101010101010101ULL;
  constexpr std::uint64_t kHighs = 0x8080808080808080ULL;
  constexpr std::uint64_t kBlanks = 0x20 * kOnes;
  constexpr std::uint64_t kDeletes = 0x7F * kOnes;
  constexpr std::size_t kWord = sizeof(std::uint64_t);
  const auto below = [](char c) {
    const auto byte = static_cast<unsigned char>(c);
    return (byte < 0x20 && c != '\t') || byte == 0x7F;
  };
  const auto wordHasOne = [&](const char* at) {
    std::uint64_t word = 0;
    std::memcpy(&word, at, kWord);
    const std::uint64_t low = (word - kBlanks) & ~word & kHighs;
    const std::uint64_t del = word ^ kDeletes;
    const std::uint64_t deletes = (del - kOnes) & ~del & kHighs;
    return (low | deletes) != 0 && std::any_of(at, at + kWord, below);
  };
  if (bytes.size() < kWord) return std::any_of(bytes.begin(), bytes.end(), below);
  for (std::size_t at = 0; at + kWord <= bytes.size(); at += kWord) {
    if (wordHasOne(bytes.data() + at)) return true;
  }
  return wordHasOne(bytes.data() + bytes.size() - kWord);
}

// Every byte of the file goes through it: eight at a time, a word is passed over at once
// when none of its bytes is below 32 or 127, which is so for nearly every word of a text.
bool HasControlByte(std::string_view bytes) {
  constexpr std::uint64_t kOnes = 0x0101010101010101ULL;
  constexpr std::uint64_t kHighs = 0x8080808080808080ULL;
  constexpr std::uint64_t kBlanks = 0x20 * kOnes;
  constexpr std::uint64_t kDeletes = 0x7F * kOnes;
  constexpr std::size_t kWord = sizeof(std::uint64_t);
  std::size_t at = 0;
  for (; at + kWord <= bytes.size(); at += kWord) {
    std::uint64_t word = 0;
    std::memcpy(&word, bytes.data() + at, kWord);
    // A high bit for each byte below 32 (the bytes from 128 up never set one), and for
    // each byte that is 127.
    const std::uint64_t below = (word - kBlanks) & ~word & kHighs;
    const std::uint64_t del = word ^ kDeletes;
    const std::uint64_t deletes = (del - kOnes) & ~del & kHighs;
    if ((below | deletes) != 0 && HasControlByteIn(bytes.substr(at, kWord))) return true;
  }
  return HasControlByteIn(bytes.substr(at));
}

std::optional<std::int64_t> HexNumber(std::string_view digits) {
  if (digits.empty() || digits.size() > kMaxNameDigits) return std::nullopt;
  std::int64_t value = 0;
  const auto [end, error] =
      std::from_chars(digits.data(), digits.data() + digits.size(), value, 16);
  if (error != std::errc() || end != digits.data() + digits.size()) return std::nullopt;
  return value;
}

// The offset a section's name line "[80]" names, when it is one.
std::optional<std::int64_t> SectionName(std::string_view line) {
  if (line.ends_with('\r')) line.remove_suffix(1);
  line = core::TrimRightView(line, core::Blanks::SpacesAndTabs);
  if (line.size() < 3 || line.front() != '[' || line.back() != ']') return std::nullopt;
  return HexNumber(line.substr(1, line.size() - 2));
}

std::string ZoneText(int minutes) {
  const char sign = minutes < 0 ? '-' : '+';
  const int total = minutes < 0 ? -minutes : minutes;
  const int hours = total / kMinutesPerHour;
  const int rest = total % kMinutesPerHour;
  std::string zone(1, sign);
  zone += static_cast<char>('0' + hours / 10);
  zone += static_cast<char>('0' + hours % 10);
  zone += static_cast<char>('0' + rest / 10);
  zone += static_cast<char>('0' + rest % 10);
  return zone;
}

}  // namespace

// ---------------------------------------------------------------------------------------
// Lines of a section

void ReadWhenWritten(std::string_view value, ExtendedFields& fields) {
  value = Trimmed(value);
  constexpr std::size_t kDigits = 14;
  constexpr std::size_t kZone = 5;
  if (value.size() < kDigits || !AllDigits(value.substr(0, kDigits))) return;
  fields.written.assign(value.substr(0, kDigits));
  const std::string_view zone = value.substr(kDigits);
  if (zone.size() >= kZone && (zone[0] == '+' || zone[0] == '-') &&
      AllDigits(zone.substr(1, kZone - 1))) {
    fields.zone.assign(zone.substr(0, kZone));
  }
}

namespace {

// The keys of a section's lines that give a field.
enum class HeaderKey { None, To, From, Subject, MessageId, InReplyTo, WhenWritten, Utf8 };

struct KnownKey {
  HeaderKey key;
  std::size_t length;
};

// The known key a line starts with: looked for by the line's first letter, so that a line
// costs one comparison or two.
KnownKey KeyAtStart(std::string_view line) {
  const auto is = [line](std::string_view name, HeaderKey known) {
    return line.size() >= name.size() && SameKey(line.substr(0, name.size()), name)
               ? KnownKey{known, name.size()}
               : KnownKey{HeaderKey::None, 0};
  };
  switch (core::LowerAscii(line.front())) {
    case 't':
      return is("To", HeaderKey::To);
    case 'f':
      return is("From", HeaderKey::From);
    case 'u':
      return is("Utf8", HeaderKey::Utf8);
    case 's':
      if (const KnownKey subject = is("Subject", HeaderKey::Subject);
          subject.key != HeaderKey::None) {
        return subject;
      }
      return is("Sender", HeaderKey::From);
    case 'm':
      return is("Message-ID", HeaderKey::MessageId);
    case 'i':
      return is("In-Reply-To", HeaderKey::InReplyTo);
    case 'w':
      return is("WhenWritten", HeaderKey::WhenWritten);
    default:
      return {HeaderKey::None, 0};
  }
}

}  // namespace

bool ReadHeaderLine(std::string_view line, ExtendedFields& fields) {
  // No known key holds a blank, ":" or "=": the key that starts the line is the one it names
  // when blanks and then the separator follow it.
  line = core::TrimLeftView(line, core::Blanks::SpacesAndTabs);
  if (line.empty()) return false;
  const auto [key, keyLength] = KeyAtStart(line);
  if (key == HeaderKey::None) return false;
  const std::string_view after =
      core::TrimLeftView(line.substr(keyLength), core::Blanks::SpacesAndTabs);
  if (after.empty() || (after.front() != ':' && after.front() != '=')) return false;
  const std::string_view value = Trimmed(after.substr(1));
  switch (key) {
    case HeaderKey::To:
      SetCapped(fields.to, value, base::kWholeNameWidth);
      break;
    case HeaderKey::From:
      SetCapped(fields.from, value, base::kWholeNameWidth);
      break;
    case HeaderKey::Subject:
      SetCapped(fields.subject, value, base::kWholeSubjectWidth);
      break;
    case HeaderKey::MessageId:
      SetCapped(fields.messageId, value, base::kMessageIdWidth);
      break;
    case HeaderKey::InReplyTo:
      SetCapped(fields.inReplyTo, value, base::kMessageIdWidth);
      break;
    case HeaderKey::WhenWritten:
      ReadWhenWritten(value, fields);
      break;
    case HeaderKey::Utf8:
      fields.utf8 = SameKey(value, "true") || SameKey(value, "yes") || value == "1";
      break;
    case HeaderKey::None:
      return false;
  }
  return true;
}

std::string ZoneOfTzKludge(std::string_view hex) {
  hex = Trimmed(hex);
  const auto value = HexNumber(hex);
  if (!value || *value > 0xFFFF) return {};
  // Plain minutes as a signed 16-bit number, or minutes in the low twelve bits with a bit
  // for zones west of UTC and others for the region and summer time.
  constexpr int kWestBit = 0x1000;
  constexpr int kMinutesMask = 0x0FFF;
  constexpr int kMaxOffset = 14 * kMinutesPerHour;
  const auto plain = static_cast<std::int16_t>(static_cast<std::uint16_t>(*value));
  if (plain >= -kMaxOffset && plain <= kMaxOffset) return ZoneText(plain);
  const int minutes = static_cast<int>(*value) & kMinutesMask;
  if (minutes > kMaxOffset) return {};
  return ZoneText((static_cast<int>(*value) & kWestBit) != 0 ? -minutes : minutes);
}

// ---------------------------------------------------------------------------------------
// HEADERS.DAT

HeadersFile::HeadersFile(std::string readError) : readError_(std::move(readError)) {}

HeadersFile::HeadersFile(const ByteSource& file, std::int64_t maxSections, Reading reading)
    : file_(&file), maxSections_(std::max<std::int64_t>(maxSections, 0)) {
  if (reading == Reading::Indexed) {
    Index(maxSections_);
    return;
  }
  streaming_ = true;
  anyBytes_ = file.Size() > 0;
  if (!Advance(nullptr, 0)) ToIndex();
}

std::size_t HeadersFile::SectionCount() {
  if (streaming_) ToIndex();
  return sections_.size();
}

void HeadersFile::Index(std::int64_t maxSections) {
  const std::int64_t size = file_->Size();
  anyBytes_ = size > 0;
  std::string piece(kIndexPiece, '\0');
  std::string name;  // the line so far while it may still be a section's name
  bool mayBeName = true;
  bool binary = false;
  std::int64_t lineLength = 0;
  const auto endLine = [&](std::int64_t next) {
    if (lineLength > static_cast<std::int64_t>(kMaxHeadersLine)) {
      ++longLines_;
    } else if (binary) {
      ++binaryLines_;
    } else if (mayBeName) {
      if (const auto offset = SectionName(name)) {
        if (static_cast<std::int64_t>(sections_.size()) < maxSections) {
          sections_.push_back(Entry{*offset, next, false});
        } else {
          ++sectionsLeftOut_;
        }
      }
    }
    name.clear();
    mayBeName = true;
    binary = false;
    lineLength = 0;
  };
  for (std::int64_t at = 0; at < size;) {
    auto read = file_->ReadAt(at, piece.data(), piece.size());
    if (!read) {
      readError_ = read.error().message;
      sections_.clear();
      return;
    }
    if (*read == 0) break;
    // Line by line through the piece: a line's bytes are looked at once, for control
    // bytes, and kept only while the line may still be a section's name.
    const std::string_view bytes(piece.data(), *read);
    for (std::size_t from = 0; from < bytes.size();) {
      const std::size_t end = std::min(bytes.find('\n', from), bytes.size());
      const std::string_view part = bytes.substr(from, end - from);
      lineLength += static_cast<std::int64_t>(part.size());
      // A CR is the line end's, not a control byte of the line.
      if (!binary) binary = HasControlByte(part);
      if (mayBeName && !part.empty()) {
        if ((name.empty() && part.front() != '[') ||
            name.size() + part.size() > kMaxNameDigits + 8) {
          mayBeName = false;
          name.clear();
        } else {
          name += part;
        }
      }
      if (end < bytes.size()) endLine(at + static_cast<std::int64_t>(end) + 1);
      from = end + 1;
    }
    at += static_cast<std::int64_t>(*read);
  }
  if (lineLength > 0) endLine(size);
  // Looked up by offset; of two sections with one name the first counts.
  std::stable_sort(sections_.begin(), sections_.end(),
                   [](const Entry& a, const Entry& b) { return a.offset < b.offset; });
  const auto last =
      std::unique(sections_.begin(), sections_.end(),
                  [](const Entry& a, const Entry& b) { return a.offset == b.offset; });
  repeated_ = std::distance(last, sections_.end());
  sections_.erase(last, sections_.end());
}

// ---------------------------------------------------------------------------------------
// Reading HEADERS.DAT alongside the message file

bool HeadersFile::ReadLine(Line& line) {
  Stream& s = stream_;
  // Nearly every line lies whole in the buffer: it is looked at where it is, its bytes
  // passed over twice (for its end, and for control bytes) and never copied.
  if (s.at < s.buffer.size()) {
    const std::string_view rest = std::string_view(s.buffer).substr(s.at);
    const std::size_t end = rest.find('\n');
    if (end != std::string_view::npos) {
      const std::string_view part = rest.substr(0, end);
      std::string_view body = part;
      if (body.ends_with('\r')) body.remove_suffix(1);
      line.clean = !HasByteBelowBlank(body);
      line.binary = !line.clean && HasControlByte(part);
      line.ended = true;
      line.length = static_cast<std::int64_t>(part.size());
      line.view = part.substr(0, kLineKept);
      s.at += part.size() + 1;
      line.next = s.bufferAt + static_cast<std::int64_t>(s.at);
      return true;
    }
  }
  line.length = 0;
  line.binary = false;
  line.clean = false;
  line.ended = false;
  line.text.clear();
  line.view = {};
  bool any = false;
  while (!s.failed) {
    if (s.at >= s.buffer.size()) {
      const std::int64_t from = s.bufferAt + static_cast<std::int64_t>(s.buffer.size());
      if (from >= file_->Size()) break;
      s.buffer.resize(kIndexPiece);
      auto read = file_->ReadAt(from, s.buffer.data(), s.buffer.size());
      s.bufferAt = from;
      s.at = 0;
      if (!read || *read == 0) {
        // A file that cannot be read on has no more sections; the index does the same.
        if (!read) readError_ = read.error().message;
        s.buffer.clear();
        s.failed = true;
        break;
      }
      s.buffer.resize(*read);
    }
    const std::string_view rest = std::string_view(s.buffer).substr(s.at);
    const std::size_t end = std::min(rest.find('\n'), rest.size());
    const std::string_view part = rest.substr(0, end);
    const bool ends = end < rest.size();
    if (!any && ends) {
      // The whole line is in the buffer, which stays as it is until the next line is read.
      line.view = part.substr(0, kLineKept);
    } else if (line.text.size() < kLineKept) {
      line.text.append(part.substr(0, kLineKept - line.text.size()));
      line.view = line.text;
    }
    any = true;
    if (!line.binary) line.binary = HasControlByte(part);
    line.length += static_cast<std::int64_t>(part.size());
    s.at += part.size();
    if (ends) {
      ++s.at;
      line.ended = true;
      break;
    }
  }
  line.next = s.bufferAt + static_cast<std::int64_t>(s.at);
  return any;
}

bool HeadersFile::Advance(ExtendedFields* fields, std::int64_t sectionStart) {
  Stream& s = stream_;
  s.next.reset();
  s.nextMet = false;
  bool reading = fields != nullptr;
  const std::int64_t size = file_->Size();
  Line& line = s.line;
  while (ReadLine(line)) {
    if (reading) {
      // The lines Section reads: whole inside the section's first kMaxHeadersSection
      // bytes, up to a line that starts another section.
      const bool whole =
          line.ended ? line.next - sectionStart <= static_cast<std::int64_t>(kMaxHeadersSection)
                     : size - sectionStart < static_cast<std::int64_t>(kMaxHeadersSection);
      if (!whole || line.view.starts_with('[')) {
        reading = false;
      } else if (line.length <= static_cast<std::int64_t>(kLineKept)) {
        std::string_view text = line.view;
        if (text.ends_with('\r')) text.remove_suffix(1);
        // Without control bytes but CRs, the line is binary only by a CR inside it.
        const bool binary =
            !line.clean && (line.binary ? IsBinary(text) : text.find('\r') != text.npos);
        if (text.size() <= kMaxHeadersLine && !binary) (void)ReadHeaderLine(text, *fields);
      }
    }
    // Counted as the index counts its lines.
    std::optional<std::int64_t> name;
    if (line.length > static_cast<std::int64_t>(kMaxHeadersLine)) {
      ++longLines_;
    } else if (line.binary) {
      ++binaryLines_;
    } else if (line.length <= static_cast<std::int64_t>(kMaxNameDigits + 8) &&
               line.view.starts_with('[')) {
      name = SectionName(line.view);
    }
    if (!name) continue;
    if (s.kept >= maxSections_) {
      ++sectionsLeftOut_;
      continue;
    }
    if (*name <= s.lastName) return false;
    s.lastName = *name;
    ++s.kept;
    s.next = Entry{*name, line.next, false};
    return true;
  }
  return true;
}

void HeadersFile::ToIndex() {
  const Stream done = std::move(stream_);
  stream_ = Stream{};
  streaming_ = false;
  longLines_ = 0;
  binaryLines_ = 0;
  sectionsLeftOut_ = 0;
  repeated_ = 0;
  readError_.clear();
  Index(maxSections_);
  // What the reading alongside settled stays settled: the sections it took are used, those
  // it passed over are not (yet).
  for (Entry& entry : sections_) {
    if (entry.position < done.settled) {
      entry.used = !std::binary_search(done.passed.begin(), done.passed.end(), entry.offset);
    } else if (done.next && done.nextMet && entry.position == done.next->position) {
      entry.used = true;
    }
  }
  for (const std::int64_t offset : done.metWithout) Meet(offset);
}

bool HeadersFile::StreamSection(std::int64_t headerOffset, bool read,
                                std::optional<ExtendedFields>& out) {
  Stream& s = stream_;
  out.reset();
  if (headerOffset <= s.floor) return false;
  while (s.next && s.next->offset < headerOffset) {
    if (!s.nextMet) s.passed.push_back(s.next->offset);
    s.floor = s.next->offset;
    s.settled = s.next->position + 1;
    if (!Advance(nullptr, 0)) return false;
  }
  if (!s.next) return true;  // no section is left to name it
  if (s.next->offset > headerOffset) {
    // The message has no section here; one may still come later, out of order. A message
    // that is only met is remembered for that; one whose fields are asked for turns the
    // reading to the index, where the answer is sure.
    if (read) return false;
    s.metWithout.push_back(headerOffset);
    return true;
  }
  if (!read) {
    s.nextMet = true;
    return true;
  }
  const std::int64_t start = s.next->position;
  s.floor = headerOffset;
  s.settled = start + 1;
  // The section's lines go straight into the fields given back.
  if (!Advance(&out.emplace(), start)) {
    out.reset();
    return false;
  }
  return true;
}

HeadersFile::Entry* HeadersFile::Find(std::int64_t headerOffset) {
  const auto it = std::lower_bound(
      sections_.begin(), sections_.end(), headerOffset,
      [](const Entry& entry, std::int64_t offset) { return entry.offset < offset; });
  if (it == sections_.end() || it->offset != headerOffset) return nullptr;
  return &*it;
}

void HeadersFile::Meet(std::int64_t headerOffset) {
  if (streaming_) {
    std::optional<ExtendedFields> none;
    if (StreamSection(headerOffset, false, none)) return;
    ToIndex();
  }
  if (Entry* entry = Find(headerOffset)) entry->used = true;
}

std::optional<ExtendedFields> HeadersFile::Section(std::int64_t headerOffset) {
  // One object is given back whichever way the section is read: it is filled where it is.
  std::optional<ExtendedFields> out;
  if (streaming_) {
    if (StreamSection(headerOffset, true, out)) return out;
    ToIndex();
  }
  out.reset();
  Entry* entry = Find(headerOffset);
  if (entry == nullptr) return out;
  entry->used = true;
  ExtendedFields& fields = out.emplace();
  // Sections are short: most are read whole by the first small piece.
  std::size_t want = 1024;
  std::string bytes;
  for (;;) {
    bytes.resize(want);
    auto read = file_->ReadAt(entry->position, bytes.data(), want);
    if (!read) return out;
    bytes.resize(*read);
    const bool atEnd = *read < want;
    // Enough was read when the next section's name (or the end) is inside it.
    if (atEnd || want >= kMaxHeadersSection || bytes.find("\n[") != std::string::npos) break;
    want = std::min(want * 4, kMaxHeadersSection);
  }
  std::string_view rest(bytes);
  while (!rest.empty()) {
    const std::size_t end = rest.find('\n');
    // A line the piece cuts off is no whole line.
    if (end == std::string_view::npos && bytes.size() >= kMaxHeadersSection) break;
    std::string_view line = rest.substr(0, end);
    rest.remove_prefix(end == std::string_view::npos ? rest.size() : end + 1);
    if (line.ends_with('\r')) line.remove_suffix(1);
    if (line.starts_with('[')) break;
    if (line.size() > kMaxHeadersLine || IsBinary(line)) continue;
    (void)ReadHeaderLine(line, fields);
  }
  return out;
}

std::string HeadersFile::Problems() {
  // The sections after the last message's are read for what they hold.
  while (streaming_ && stream_.next) {
    if (!stream_.nextMet) stream_.passed.push_back(stream_.next->offset);
    stream_.settled = stream_.next->position + 1;
    if (!Advance(nullptr, 0)) ToIndex();
  }
  std::vector<std::string> problems;
  const auto count = [](std::int64_t n, const char* one, const char* many) {
    return std::to_string(n) + " " + (n == 1 ? one : many);
  };
  if (!readError_.empty()) problems.push_back("it could not be read (" + readError_ + ")");
  const bool noSections = streaming_ ? stream_.kept == 0 : sections_.empty();
  if (readError_.empty() && anyBytes_ && noSections && sectionsLeftOut_ == 0) {
    problems.emplace_back("it holds no section named by a message's offset");
  }
  if (longLines_ > 0) {
    problems.push_back(count(longLines_, "line longer than ", "lines longer than ") +
                       std::to_string(kMaxHeadersLine) + " bytes passed over");
  }
  if (binaryLines_ > 0) {
    problems.push_back(count(binaryLines_, "line", "lines") + " of control bytes passed over");
  }
  if (repeated_ > 0) {
    problems.push_back(count(repeated_, "section", "sections") + " repeating a name passed over");
  }
  if (sectionsLeftOut_ > 0) {
    problems.push_back(count(sectionsLeftOut_, "section", "sections") +
                       " beyond what the message file can hold left out");
  }
  const auto unused =
      static_cast<std::int64_t>(streaming_ ? stream_.passed.size() : 0) +
      std::count_if(sections_.begin(), sections_.end(), [](const Entry& e) { return !e.used; });
  if (unused > 0) {
    problems.push_back(count(unused, "section names", "sections name") + " no message");
  }
  if (problems.empty()) return {};
  std::string note = "HEADERS.DAT of the packet: ";
  for (std::size_t i = 0; i < problems.size(); ++i) {
    if (i > 0) note += "; ";
    note += problems[i];
  }
  return note + ". Messages without a readable section keep the fields the packet gives them.";
}

// ---------------------------------------------------------------------------------------
// Kludge lines

namespace {

// The key of an "@KEY:" kludge line, when the line is one.
std::optional<std::string_view> AtKludgeKey(std::string_view line) {
  if (!line.starts_with('@')) return std::nullopt;
  std::size_t i = 1;
  while (i < line.size() && ((line[i] >= 'A' && line[i] <= 'Z') ||
                             (line[i] >= 'a' && line[i] <= 'z') || line[i] == '-')) {
    ++i;
  }
  if (i == 1 || i >= line.size() || line[i] != ':') return std::nullopt;
  return line.substr(1, i - 1);
}

// The value of a "Key:" line whose key is one of the header's fields, when it is one.
std::optional<std::string_view> FieldValue(std::string_view line, std::string_view key) {
  if (line.size() <= key.size() || !core::EqualNoCase(line.substr(0, key.size()), key) ||
      line[key.size()] != ':') {
    return std::nullopt;
  }
  return Trimmed(line.substr(key.size() + 1));
}

}  // namespace

KludgeLines ReadKludgeLines(std::string_view text) {
  KludgeLines out;
  std::size_t at = 0;
  bool blankMayFollow = false;
  while (at < text.size() && out.lineCount < kMaxKludgeLines) {
    std::size_t end = at;
    while (end < text.size() && text[end] != kPacketLineEnd && text[end] != '\n') ++end;
    const bool ended = end < text.size();
    std::string_view line = text.substr(at, end - at);
    if (line.ends_with('\r')) line.remove_suffix(1);
    const std::size_t next = ended ? end + 1 : end;

    if (blankMayFollow && core::IsBlank(line)) {
      blankMayFollow = false;
      ++out.lineCount;
      out.byteCount = next;
      at = next;
      continue;
    }
    blankMayFollow = false;
    bool kludge = false;
    if (line.starts_with(kKludgeMark)) {
      kludge = true;
    } else if (const auto key = AtKludgeKey(line)) {
      kludge = true;
      const std::string_view value = Trimmed(line.substr(key->size() + 2));
      if (SameKey(*key, "MSGID")) {
        out.fields.messageId = Capped(value, base::kMessageIdWidth);
      } else if (SameKey(*key, "REPLY")) {
        out.fields.inReplyTo = Capped(value, base::kMessageIdWidth);
      } else if (SameKey(*key, "TZ")) {
        out.fields.zone = ZoneOfTzKludge(value);
      }
    } else if (const auto to = FieldValue(line, "To")) {
      out.fields.to = Capped(*to, base::kWholeNameWidth);
      kludge = blankMayFollow = true;
    } else if (const auto from = FieldValue(line, "From")) {
      out.fields.from = Capped(*from, base::kWholeNameWidth);
      kludge = blankMayFollow = true;
    } else if (const auto subject = FieldValue(line, "Subject")) {
      out.fields.subject = Capped(*subject, base::kWholeSubjectWidth);
      kludge = blankMayFollow = true;
    }
    if (!kludge) break;
    out.lines.emplace_back(line);
    ++out.lineCount;
    out.byteCount = next;
    at = next;
  }
  return out;
}

std::int32_t KludgeLineCount(const std::vector<std::string>& lines) {
  std::string top;
  const std::size_t looked = std::min<std::size_t>(lines.size(), kMaxKludgeLines);
  for (std::size_t i = 0; i < looked; ++i) {
    top += lines[i];
    top += kPacketLineEnd;
  }
  const KludgeLines kludges = ReadKludgeLines(top);
  const std::string_view taken = std::string_view(top).substr(0, kludges.byteCount);
  return static_cast<std::int32_t>(std::count(taken.begin(), taken.end(), kPacketLineEnd));
}

ExtendedFields MergeFields(const std::optional<ExtendedFields>& section, const KludgeLines& kludges,
                           const MessageHeader& header) {
  const ExtendedFields none;
  const ExtendedFields& first = section ? *section : none;
  const ExtendedFields& second = kludges.fields;
  const auto pick = [](const std::string& a, const std::string& b, std::string_view c) {
    if (!a.empty()) return a;
    if (!b.empty()) return b;
    return std::string(core::TrimRightView(c, core::Blanks::SpacesOnly));
  };
  ExtendedFields fields;
  fields.to = pick(first.to, second.to, header.to);
  fields.from = pick(first.from, second.from, header.from);
  fields.subject = pick(first.subject, second.subject, header.subject);
  fields.messageId = pick(first.messageId, second.messageId, "");
  fields.inReplyTo = pick(first.inReplyTo, second.inReplyTo, "");
  fields.written = first.written;
  fields.zone = pick(first.zone, second.zone, "");
  fields.utf8 = first.utf8;
  return fields;
}

PacketHeaders LoadPacketHeaders(const std::string& workDir, std::int64_t messagesSize) {
  PacketHeaders out;
  const auto path = platform::FindFileNoCase(workDir + std::string(kHeadersFileName));
  if (!path) return out;
  auto source = FileSource::Open(*path);
  if (!source) {
    out.headers = HeadersFile(source.error().message);
    return out;
  }
  out.source = std::move(*source);
  out.readAhead = std::make_unique<ReadAheadSource>(*out.source);
  out.headers =
      HeadersFile(*out.readAhead, messagesSize / kQwkBlockSize, HeadersFile::Reading::InFileOrder);
  return out;
}

PacketHeaders LoadPacketHeaders(const ByteSource& file, std::int64_t messagesSize) {
  PacketHeaders out;
  out.readAhead = std::make_unique<ReadAheadSource>(file);
  out.headers =
      HeadersFile(*out.readAhead, messagesSize / kQwkBlockSize, HeadersFile::Reading::InFileOrder);
  return out;
}

Result<std::optional<ExtendedFields>> FieldsOfMessage(const ByteSource& messages,
                                                      const ScannedMessage& message,
                                                      HeadersFile& headers) {
  std::optional<ExtendedFields> section = headers.Section(message.headerOffset);
  KludgeLines kludges;
  // The kludge lines fill in what the section does not give.
  if (!section || section->to.empty() || section->from.empty() || section->subject.empty()) {
    auto top = TALVO_TRY(ReadMessageText(messages, message, 0, kKludgeReadBytes));
    kludges = ReadKludgeLines(top);
    if (!section && kludges.empty() && message.header.reference <= 0) {
      return std::optional<ExtendedFields>{};
    }
  }
  // A section that gives To, From and Subject is taken as it is, as MergeFields would; the
  // fields stay where the section was read into until the record takes them.
  if (!kludges.empty() || !section || section->to.empty() || section->from.empty() ||
      section->subject.empty()) {
    section = MergeFields(section, kludges, message.header);
  }
  ExtendedFields& fields = *section;
  // The number of the message answered links threads where the board gave no ids.
  fields.reference = std::max<std::int32_t>(message.header.reference, 0);
  // Whether a field is its header block's padded one without the blanks: a field longer
  // than the padded one never is, which settles most long names and subjects at once.
  const auto isShortForm = [](const std::string& whole, std::string_view padded) {
    if (whole.size() > padded.size() || whole.ends_with(' ')) return false;
    return padded.starts_with(whole) &&
           padded.find_first_not_of(' ', whole.size()) == std::string_view::npos;
  };
  const bool shortTo = isShortForm(fields.to, message.header.to);
  const bool shortFrom = isShortForm(fields.from, message.header.from);
  const bool shortSubject = isShortForm(fields.subject, message.header.subject);
  const bool onlyShort = shortTo && shortFrom && shortSubject && fields.messageId.empty() &&
                         fields.inReplyTo.empty() && fields.written.empty() &&
                         fields.zone.empty() && !fields.utf8 && fields.reference == 0;
  if (onlyShort) return std::optional<ExtendedFields>{};
  // A field the header block holds whole is left blank: the lookup gives the short one
  // for it, and the record stays small.
  if (shortTo) fields.to.clear();
  if (shortFrom) fields.from.clear();
  if (shortSubject) fields.subject.clear();
  return section;
}

}  // namespace talvo::import
