// Deterministic packet generation. Everything random comes from one splitmix64 stream
// drawn in a fixed order, so a seed and a set of options always give the same bytes on
// every platform (no standard-library distributions, whose results are not portable).
#include "packet_generator/packet_writer.h"

#include <fcntl.h>
#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <memory>
#include <set>
#include <utility>

#include "core/text.h"
#include "import/qwk_format.h"
#include "platform/archive.h"

namespace talvo::import {
namespace {

constexpr char kLineEnd = static_cast<char>(227);
// The date every generated file is given before it is packed: 2 January 2024, 10:00 UTC.
constexpr std::time_t kPacketFileTime = 1704189600;
// Duplicates copy at most this many different messages of a conference, so that asking for
// many duplicates does not keep many texts in memory.
constexpr std::int64_t kMaxKeptForDuplicates = 64;

class Random {
 public:
  explicit Random(std::uint64_t seed) : state_(seed) {}
  std::uint64_t Next() {
    std::uint64_t z = (state_ += 0x9E3779B97F4A7C15ULL);
    z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ULL;
    z = (z ^ (z >> 27)) * 0x94D049BB133111EBULL;
    return z ^ (z >> 31);
  }
  // A number from 0 to n - 1 (n > 0). The slight bias of the modulo does not matter here.
  std::uint64_t Below(std::uint64_t n) { return Next() % n; }
  int Between(int low, int high) {
    return low + static_cast<int>(
                     Below(static_cast<std::uint64_t>(high) - static_cast<std::uint64_t>(low) + 1));
  }
  bool Percent(int percent) { return static_cast<int>(Below(100)) < percent; }

 private:
  std::uint64_t state_;
};

constexpr const char* kWords[] = {
    "modem",   "packet", "reader",  "board",   "sysop",   "baud",   "upload", "download",
    "message", "reply",  "thread",  "echo",    "network", "node",   "door",   "bulletin",
    "the",     "and",    "of",      "to",      "a",       "in",     "is",     "for",
    "with",    "that",   "this",    "tonight", "weekend", "files",  "zip",    "archive",
    "line",    "noise",  "carrier", "lost",    "again",   "please", "thanks", "anyone"};
constexpr const char* kBoards[] = {"Vertrauen", "Dove-Net", "FidoNet 1:218/700", "fsxNet"};
constexpr const char* kNames[] = {"ALICE BROWN", "BOB SMITH",   "CAROL WHITE", "DAVE JONES",
                                  "EVE MILLER",  "FRANK MOORE", "GRACE HALL",  "SYSOP"};
// Names longer than a header block's field, as today's boards carry them.
constexpr const char* kLongNames[] = {
    "Bartholomew Featherstonehaugh", "Alexandra Konstantinopoulou-Smith",
    "Maximilian von Hohenzollern-Sigmaringen", "The Sysop of Vertrauen (via Dove-Net)"};
// The packet's UTF-8 message: a subject and a line with characters CP437 has, some it
// has only in a close form, and one it lacks.
constexpr std::string_view kUtf8Subject =
    "Caf\xC3\xA9 cr\xC3\xA8me \xE2\x80\x93 d\xC3\xA9j\xC3\xA0 vu, na\xC3\xAFve "
    "\xE2\x80\x9Cquotes\xE2\x80\x9D";
constexpr std::string_view kUtf8Line =
    "Gr\xC3\xBC\xC3\x9F"
    "e aus K\xC3\xB6ln \xE2\x82\xAC 5, \xCE\xB1\xCE\xB2 \xE6\x97\xA5\xE6\x9C\xAC";
constexpr int kAnsiColours[] = {31, 32, 33, 34, 35, 36, 37};
// Shades, solid blocks and half blocks for art lines, and double frame corners and bars.
constexpr unsigned char kArtBytes[] = {176, 177, 178, 219, 220, 223, 254};
constexpr unsigned char kFrameTop[] = {201, 205, 187};
constexpr unsigned char kFrameBottom[] = {200, 205, 188};

template <typename T, std::size_t N>
const T& Pick(Random& rng, const T (&items)[N]) {
  return items[rng.Below(N)];
}

std::string Words(Random& rng, std::size_t length) {
  std::string line;
  while (line.size() < length) {
    if (!line.empty()) line += ' ';
    line += Pick(rng, kWords);
  }
  line.resize(length);
  return line;
}

struct TextKinds {
  int quotePercent;
  bool ansi;
  bool art;
  std::string quoteInitials;
};

// One line of a message text (without its line end), at most 79 bytes.
std::string TextLine(Random& rng, const TextKinds& kinds) {
  if (kinds.art && rng.Percent(40)) {
    const int width = rng.Between(10, 60);
    const int shape = static_cast<int>(rng.Below(3));
    std::string line;
    if (shape == 0) {
      for (int i = 0; i < width; ++i) line += static_cast<char>(Pick(rng, kArtBytes));
    } else {
      const unsigned char* frame = shape == 1 ? kFrameTop : kFrameBottom;
      line += static_cast<char>(frame[0]);
      line.append(static_cast<std::size_t>(width), static_cast<char>(frame[1]));
      line += static_cast<char>(frame[2]);
    }
    return line;
  }
  if (rng.Percent(kinds.quotePercent)) {
    return " " + kinds.quoteInitials + "> " +
           Words(rng, static_cast<std::size_t>(rng.Between(10, 70)));
  }
  if (kinds.ansi && rng.Percent(30)) {
    return "\x1b[1;" + std::to_string(Pick(rng, kAnsiColours)) + "m" +
           Words(rng, static_cast<std::size_t>(rng.Between(5, 60))) + "\x1b[0m";
  }
  if (rng.Percent(10)) return std::string();  // a blank line between paragraphs
  return Words(rng, static_cast<std::size_t>(rng.Between(5, 75)));
}

// A text of exactly blocks x 128 bytes: whole lines while they fit, then blanks.
std::string MessageText(Random& rng, int blocks, const TextKinds& kinds) {
  const std::size_t size = static_cast<std::size_t>(blocks) * kQwkBlockSize;
  std::string text;
  text.reserve(size);
  for (;;) {
    std::string line = TextLine(rng, kinds);
    line += kLineEnd;
    if (text.size() + line.size() > size) {
      if (text.empty()) text = line.substr(0, size);
      break;
    }
    text += line;
  }
  text.resize(size, ' ');
  return text;
}

std::string Initials(std::string_view name) {
  std::string out;
  bool start = true;
  for (char c : name) {
    if (start && c != ' ') out += c;
    start = c == ' ';
  }
  return out.empty() ? "XX" : out;
}

// Buffered output that remembers the first failure.
class Output {
 public:
  static Result<Output> Create(const std::string& path) {
    std::FILE* f = std::fopen(path.c_str(), "wb");
    if (f == nullptr) {
      const int err = errno;
      return Error::File(err, "Cannot create " + path + ": " + std::strerror(err));
    }
    return Output(f, path);
  }
  Output(Output&& other) noexcept
      : file_(std::exchange(other.file_, nullptr)), path_(std::move(other.path_)) {}
  Output(const Output&) = delete;
  Output& operator=(const Output&) = delete;
  ~Output() {
    if (file_ != nullptr) std::fclose(file_);
  }
  void Write(std::string_view bytes) {
    if (std::fwrite(bytes.data(), 1, bytes.size(), file_) != bytes.size()) failed_ = true;
    written_ += static_cast<std::int64_t>(bytes.size());
  }
  Status Close() {
    const bool closeFailed = std::fclose(std::exchange(file_, nullptr)) != 0;
    if (failed_ || closeFailed) return Error::File(0, "Cannot write " + path_);
    return Ok{};
  }
  std::int64_t written() const { return written_; }

 private:
  Output(std::FILE* f, std::string path) : file_(f), path_(std::move(path)) {
    std::setvbuf(file_, nullptr, _IOFBF, 1 << 20);
  }
  std::FILE* file_;
  std::string path_;
  bool failed_ = false;
  std::int64_t written_ = 0;
};

std::string ConferenceName(const PacketOptions& options, int number) {
  if (number >= 0 && static_cast<std::size_t>(number) < options.conferenceNames.size()) {
    return options.conferenceNames[static_cast<std::size_t>(number)];
  }
  return number == 0 ? "Main Board" : "Conference " + std::to_string(number);
}

Status CheckOptions(const PacketOptions& o) {
  const auto percent = [](int p) { return p >= 0 && p <= 100; };
  if (o.boardId.empty() || o.boardId.size() > 8)
    return Error::Refused("The board id needs 1 to 8 characters");
  if (o.conferences < 0 || o.unknownConferences < 0 || o.messagesPerConference < 0 ||
      o.duplicates < 0 || o.noTextHeaders < 0 || o.votes < 0) {
    return Error::Refused("Counts cannot be negative");
  }
  // Message numbers are written in a field of seven digits.
  if (o.messagesPerConference + o.noTextHeaders + o.votes > 9999999) {
    return Error::Refused("A conference holds at most 9999999 messages");
  }
  if (o.minTextBlocks < 1 || o.maxTextBlocks < o.minTextBlocks || o.maxTextBlocks > 999998) {
    return Error::Refused("Text blocks must run from at least 1 up to at most 999998");
  }
  if (!percent(o.quotePercent) || !percent(o.ansiPercent) || !percent(o.artPercent) ||
      !percent(o.toUserPercent) || !percent(o.toAliasPercent) ||
      o.toUserPercent + o.toAliasPercent > 100) {
    return Error::Refused("Shares are percentages from 0 to 100 (to-user and to-alias together)");
  }
  if (o.toAliasPercent > 0 && o.aliases.empty())
    return Error::Refused("Messages to aliases need aliases");
  if (o.controlName.size() > 25) return Error::Refused("A control name has at most 25 characters");
  for (int n : o.excludedConferences) {
    if (n < 0 || n > 8999) return Error::Refused("Conference numbers run from 0 to 8999");
  }
  return Ok{};
}

struct PlannedConference {
  int number;
  bool listed;
  bool excluded;
  std::string name;
  std::int64_t noText = 0;
  std::int64_t votes = 0;
  std::int64_t duplicates = 0;
};

// The conferences in number order: the listed ones, the excluded numbers (listed too),
// then the unknown ones above them all. The extra headers are spread over them in turn.
Result<std::vector<PlannedConference>> PlanConferences(const PacketOptions& options) {
  std::set<int> listedNumbers;
  for (int i = 0; i < options.conferences; ++i) listedNumbers.insert(i);
  const std::set<int> excluded(options.excludedConferences.begin(),
                               options.excludedConferences.end());
  listedNumbers.insert(excluded.begin(), excluded.end());
  std::vector<PlannedConference> plan;
  plan.reserve(listedNumbers.size() +
               static_cast<std::size_t>(std::max(options.unknownConferences, 0)));
  for (int n : listedNumbers) {
    plan.push_back({n, true, excluded.count(n) > 0, ConferenceName(options, n)});
  }
  const int firstUnknown = listedNumbers.empty() ? 0 : *listedNumbers.rbegin() + 1;
  for (int i = 0; i < options.unknownConferences; ++i) {
    plan.push_back({firstUnknown + i, false, false, ""});
  }
  if (plan.empty() && (options.noTextHeaders > 0 || options.duplicates > 0 || options.votes > 0)) {
    return Error::Refused("Headers without text, votes and duplicates need a conference");
  }
  if (options.duplicates > 0 && options.messagesPerConference == 0) {
    return Error::Refused("Duplicates need messages to copy");
  }
  for (std::int64_t i = 0; i < options.noTextHeaders; ++i) ++plan[i % plan.size()].noText;
  for (std::int64_t i = 0; i < options.duplicates; ++i) ++plan[i % plan.size()].duplicates;
  for (std::int64_t i = 0; i < options.votes; ++i) ++plan[i % plan.size()].votes;
  return plan;
}

// Creates a file the packet carries only in some shapes. A stale copy is removed when the
// packet does not carry it this time and `removeStale` says so (a test may put a file of its
// own making there).
Result<std::unique_ptr<Output>> OptionalOutput(bool wanted, const std::string& path,
                                               bool removeStale) {
  if (!wanted) {
    std::error_code stale;
    if (removeStale) std::filesystem::remove(path, stale);
    return std::unique_ptr<Output>();
  }
  auto created = TALVO_TRY(Output::Create(path));
  return std::make_unique<Output>(std::move(created));
}

std::string SectionName(std::int64_t offset) {
  char name[32];
  std::snprintf(name, sizeof name, "[%llx]\r\n", static_cast<unsigned long long>(offset));
  return name;
}

// Where one conference's messages stand while they are written.
struct ConferenceRun {
  ConferenceRun(const PlannedConference& conference, std::int32_t firstNumber)
      : planned(conference), number(firstNumber - 1) {
    tally.number = conference.number;
    tally.listed = conference.listed;
    tally.excluded = conference.excluded;
  }
  const PlannedConference& planned;
  ConferenceTally tally;
  // Messages kept for duplicating: a few taken evenly from those written.
  std::vector<std::pair<HeaderFields, std::string>> kept;
  std::int32_t number = 0;       // the number of the last header written
  std::int32_t lastMessage = 0;  // the number of the last message with text written here
  std::string poll;              // the Message-ID of this conference's poll, when it has one
  int pollAnswers = 0;
  int pollPicks = 1;
};

// One packet being written: the random stream, the open files and the running counts.
class PacketRun {
 public:
  PacketRun(const PacketOptions& options, Output messages, std::unique_ptr<Output> headers,
            std::unique_ptr<Output> voting)
      : options_(options),
        rng_(options.seed),
        userTo_(core::Upper(options.userName)),
        messages_(std::move(messages)),
        headers_(std::move(headers)),
        voting_(std::move(voting)) {}

  Status WriteConferences(const std::vector<PlannedConference>& plan) {
    messages_.Write(
        PacketHeaderBlock("Produced by mkpacket, seed " + std::to_string(options_.seed)));
    for (const PlannedConference& conference : plan) WriteConference(conference);
    summary_.messagesSize = messages_.written();
    TALVO_TRY(messages_.Close());
    if (headers_) TALVO_TRY(headers_->Close());
    if (voting_) TALVO_TRY(voting_->Close());
    return Ok{};
  }

  PacketSummary& summary() { return summary_; }

 private:
  std::string MessageId(std::int32_t number, int conference) const {
    return "<" + std::to_string(number) + "." + std::to_string(conference) + "@" +
           options_.boardId + ">";
  }

  // Writes a header block (and its section in HEADERS.DAT) and the text after it. The
  // block holds the first 25 characters of the names and the subject, the section holds
  // them whole.
  void WriteMessage(const HeaderFields& fields, std::string_view text, bool utf8 = false) {
    if (headers_) {
      // The time written, from the block's date and time, in a zone west of UTC.
      const std::string& d = fields.date;
      const std::string& t = fields.time;
      const std::string written = d.size() == 8 && t.size() == 5
                                      ? "20" + d.substr(6, 2) + d.substr(0, 2) + d.substr(3, 2) +
                                            t.substr(0, 2) + t.substr(3, 2) + "00-0500  fed4"
                                      : "";
      std::string section = SectionName(offset_) + "Utf8 = " + (utf8 ? "true" : "false") +
                            "\r\nMessage-ID: " + MessageId(fields.number, fields.conference) +
                            "\r\nSender: " + fields.from + "\r\nTo: " + fields.to +
                            "\r\nSubject: " + fields.subject + "\r\n";
      if (fields.reference > 0) {
        section += "In-Reply-To: " + MessageId(fields.reference, fields.conference) + "\r\n";
      }
      if (!written.empty()) section += "WhenWritten: " + written + "\r\n";
      headers_->Write(section + "Conference: " + std::to_string(fields.conference) + "\r\n\r\n");
    }
    messages_.Write(MakeHeaderBlock(fields));
    messages_.Write(text);
    offset_ += kQwkBlockSize + static_cast<std::int64_t>(text.size());
  }

  // Draws one message with text: its header and its text.
  void DrawMessage(const ConferenceRun& run, std::int32_t number, HeaderFields& fields,
                   std::string& text) {
    fields = HeaderFields{};
    fields.status = " -*+"[rng_.Below(4)];
    fields.number = number;
    char date[16];
    std::snprintf(date, sizeof date, "%02d-%02d-%02d", rng_.Between(1, 12), rng_.Between(1, 28),
                  rng_.Between(0, 99));
    fields.date = date;
    std::snprintf(date, sizeof date, "%02d:%02d", rng_.Between(0, 23), rng_.Between(0, 59));
    fields.time = date;
    const int addressee = static_cast<int>(rng_.Below(100));
    if (addressee < options_.toUserPercent) {
      fields.to = userTo_;
    } else if (addressee < options_.toUserPercent + options_.toAliasPercent) {
      fields.to = options_.aliases[rng_.Below(options_.aliases.size())];
    } else {
      fields.to = rng_.Percent(30) ? "ALL" : Pick(rng_, kNames);
    }
    fields.from = Pick(rng_, kNames);
    fields.subject = Words(rng_, static_cast<std::size_t>(rng_.Between(4, 25)));
    const bool quoting = rng_.Percent(options_.quotePercent) && number > 1;
    fields.reference = quoting ? static_cast<std::int32_t>(rng_.Between(1, number - 1)) : 0;
    if (!options_.references) fields.reference = 0;
    const int blocks = rng_.Between(options_.minTextBlocks, options_.maxTextBlocks);
    fields.blockCount = blocks + 1;
    fields.conference = static_cast<std::uint16_t>(run.planned.number);
    const TextKinds kinds{options_.quotePercent, rng_.Percent(options_.ansiPercent),
                          rng_.Percent(options_.artPercent), Initials(Pick(rng_, kNames))};
    text = MessageText(rng_, blocks, kinds);
    if (options_.modernShape) MakeModern(fields, text);
  }

  // Today's boards: long names, subjects past the block's 25 characters and kludge lines.
  void MakeModern(HeaderFields& fields, std::string& text) {
    if (rng_.Percent(20)) fields.from = Pick(rng_, kLongNames);
    if (fields.to == "ALL" && rng_.Percent(10)) fields.to = Pick(rng_, kLongNames);
    if (rng_.Percent(40)) {
      // Longer than the block's 25 characters; some reach 60.
      const auto length = static_cast<std::size_t>(rng_.Percent(50) ? 60 : rng_.Between(26, 59));
      fields.subject = ("Re: " + fields.subject + " - " + Words(rng_, length)).substr(0, length);
      while (!fields.subject.empty() && fields.subject.back() == ' ') {
        fields.subject.back() = '.';
      }
    }
    if (rng_.Percent(25)) {
      // The kludge lines come first; the text stays a whole number of blocks.
      std::string kludges = "To: " + fields.to + kLineEnd + kLineEnd +
                            "Subject: " + fields.subject + kLineEnd + kLineEnd;
      text.insert(0, kludges);
      PadToBlocks(fields, text);
    }
  }

  static void PadToBlocks(HeaderFields& fields, std::string& text) {
    text.resize((text.size() + kQwkBlockSize - 1) / kQwkBlockSize * kQwkBlockSize, ' ');
    fields.blockCount = static_cast<std::int32_t>(text.size() / kQwkBlockSize) + 1;
  }

  void Count(ConferenceRun& run, const HeaderFields& fields) const {
    if (fields.to == userTo_) ++run.tally.toUser;
    for (const std::string& alias : options_.aliases) {
      if (fields.to == alias) {
        ++run.tally.toAlias;
        break;
      }
    }
  }

  void WriteConference(const PlannedConference& conference) {
    ConferenceRun run(conference, options_.firstNumber);
    const std::int64_t keepCount = std::min(conference.duplicates, kMaxKeptForDuplicates);
    const std::int64_t keepEvery = std::max<std::int64_t>(
        1, options_.messagesPerConference / std::max<std::int64_t>(1, keepCount));

    for (std::int64_t i = 0; i < options_.messagesPerConference; ++i) {
      HeaderFields fields;
      std::string text;
      DrawMessage(run, ++run.number, fields, text);
      fields.logicalNumber = ++logical_;
      // The packet's first message is written in UTF-8.
      const bool utf8 = options_.modernShape && summary_.withText == 0 && run.tally.withText == 0;
      if (utf8) {
        fields.subject = std::string(kUtf8Subject);
        text = std::string(kUtf8Line) + kLineEnd + text;
        PadToBlocks(fields, text);
      }
      WriteMessage(fields, text, utf8);
      run.lastMessage = fields.number;
      ++run.tally.withText;
      Count(run, fields);
      summary_.textBytes += static_cast<std::int64_t>(text.size());
      if (static_cast<std::int64_t>(run.kept.size()) < keepCount && i % keepEvery == 0) {
        run.kept.emplace_back(fields, std::move(text));
      }
      if (run.tally.votes < conference.votes) WriteVote(run);
    }
    while (run.tally.votes < conference.votes) WriteVote(run);
    for (std::int64_t i = 0; i < conference.noText; ++i) {
      HeaderFields fields;
      fields.status = ' ';
      fields.number = ++run.number;
      fields.to = "ALL";
      fields.from = Pick(rng_, kNames);
      fields.subject = "No text";
      fields.blockCount = 1;
      fields.conference = static_cast<std::uint16_t>(conference.number);
      fields.logicalNumber = ++logical_;
      WriteMessage(fields, "");
      ++run.tally.noText;
    }
    for (std::int64_t i = 0; i < conference.duplicates && !run.kept.empty(); ++i) {
      auto& [fields, text] = run.kept[static_cast<std::size_t>(i) % run.kept.size()];
      WriteMessage(fields, text);
      ++run.tally.duplicates;
      Count(run, fields);
      summary_.textBytes += static_cast<std::int64_t>(text.size());
    }

    const ConferenceTally& tally = run.tally;
    summary_.headers += tally.withText + tally.noText + tally.votes + tally.duplicates;
    summary_.withText += tally.withText;
    summary_.noText += tally.noText;
    summary_.votes += tally.votes;
    summary_.duplicates += tally.duplicates;
    summary_.toUser += tally.toUser;
    summary_.toAlias += tally.toAlias;
    summary_.conferences.push_back(tally);
  }

  // A vote carries no text; a board files it under a number of its own. Modern packets
  // carry what their votes are in VOTING.DAT: the first vote block of each of the first
  // two conferences with votes is a poll, the conference's later ones vote on it and on
  // its messages in turn.
  void WriteVote(ConferenceRun& run) {
    HeaderFields fields;
    fields.status = kVoteStatus;
    fields.number = ++run.number;
    fields.to = "ALL";
    fields.from = Pick(rng_, kNames);
    fields.subject = "Re: poll";
    fields.blockCount = 1;
    fields.conference = static_cast<std::uint16_t>(run.planned.number);
    fields.logicalNumber = ++logical_;
    const std::int64_t at = offset_;
    const std::string id = MessageId(fields.number, run.planned.number);
    const bool makesPoll = voting_ && run.poll.empty() && pollsWritten_ < 2;
    const bool onMessage =
        !makesPoll && (run.poll.empty() || run.tally.votes % 2 == 0) && run.lastMessage > 0;
    if (onMessage) fields.reference = run.lastMessage;
    WriteMessage(fields, "");
    ++run.tally.votes;
    if (!voting_) return;
    const std::string common = "Conference: " + std::to_string(run.planned.number) +
                               "\r\nSender: " + fields.from +
                               "\r\nWhenWritten: 20240102100000-0500  fe20\r\n";
    std::string section = SectionName(at);
    if (makesPoll) {
      section += PollSection(run, id, common);
    } else if (onMessage || run.poll.empty()) {
      // Up on two messages of three, down on the third.
      const bool up = run.tally.votes % 3 != 0;
      section += "[vote:" + id +
                 "]\r\nIn-Reply-To: " + MessageId(run.lastMessage, run.planned.number) + "\r\n" +
                 (up ? "UpVote = true\r\n" : "DownVote = true\r\n") + common;
      ++(up ? summary_.upVotes : summary_.downVotes);
    } else {
      const auto k = static_cast<int>(run.tally.votes);
      std::uint32_t bits = 1U << (k % run.pollAnswers);
      if (run.pollPicks > 1) bits |= 1U << ((k + 1) % run.pollAnswers);
      char votes[16];
      std::snprintf(votes, sizeof votes, "0x%x", bits);
      section += "[vote:" + id + "]\r\nIn-Reply-To: " + run.poll + "\r\nVotes = " + votes + "\r\n" +
                 common;
      ++summary_.pollVotes;
    }
    voting_->Write(section + "\r\n");
  }

  std::string PollSection(ConferenceRun& run, const std::string& id, const std::string& common) {
    static constexpr const char* kAnswers[] = {"Full-screen editor", "Line editor", "My own editor",
                                               "No editor at all"};
    run.poll = id;
    run.pollAnswers = pollsWritten_ == 0 ? 3 : 4;
    run.pollPicks = pollsWritten_ == 0 ? 1 : 2;
    std::string section =
        "[poll:" + id + "]\r\nSubject: Which editor do you write your messages with, " +
        std::string(pollsWritten_ == 0 ? "mostly" : "these days") + "?\r\n" + common +
        "MaxVotes = " + std::to_string(run.pollPicks) + "\r\nResults = 0\r\n";
    for (int i = 0; i < run.pollAnswers; ++i) {
      section += "PollAnswer" + std::to_string(i) + " = " + kAnswers[i] + "\r\n";
    }
    ++pollsWritten_;
    ++summary_.polls;
    return section;
  }

  const PacketOptions& options_;
  Random rng_;
  const std::string userTo_;
  Output messages_;
  std::unique_ptr<Output> headers_;
  std::unique_ptr<Output> voting_;
  PacketSummary summary_;
  std::int64_t offset_ = kQwkBlockSize;  // of the next header block in MESSAGES.DAT
  std::uint16_t logical_ = 0;
  int pollsWritten_ = 0;
};

Status WriteControlFile(const PacketOptions& options, const std::vector<PlannedConference>& plan,
                        std::int64_t headers, const std::string& path) {
  auto control = TALVO_TRY(Output::Create(path));
  const auto line = [&](std::string_view text) {
    control.Write(text);
    control.Write("\r\n");
  };
  const auto listed =
      std::count_if(plan.begin(), plan.end(), [](const PlannedConference& c) { return c.listed; });
  line("Mkpacket Test Board");
  line("Testville, TX");
  line("555-0100");
  line("Sysop");
  line("0," + options.boardId);
  line("01-02-24,10:00:00");
  line(core::Upper(options.userName));
  line("");
  line("0");
  line(std::to_string(headers));
  line(std::to_string(static_cast<int>(listed) - 1));
  for (const PlannedConference& conference : plan) {
    if (!conference.listed) continue;
    line(std::to_string(conference.number));
    line(conference.name);
  }
  line("WELCOME");
  line("NEWS");
  line("GOODBYE");
  return control.Close();
}

Status WriteDoorId(const PacketOptions& options, const std::string& path) {
  std::error_code ignored;
  std::filesystem::remove(path, ignored);
  if (options.controlName.empty()) return Ok{};
  auto door = TALVO_TRY(Output::Create(path));
  for (const char* text : {"DOOR = mkpacket", "VERSION = 1.0", "SYSTEM = Mkpacket Test Board"}) {
    door.Write(text);
    door.Write("\r\n");
  }
  door.Write("CONTROLNAME = " + options.controlName + "\r\n");
  for (const char* type : {"ADD", "DROP", "YOURS", "RESET"}) {
    door.Write(std::string("CONTROLTYPE = ") + type + "\r\n");
  }
  return door.Close();
}

}  // namespace

Result<PacketSummary> WritePacket(const PacketOptions& options, const std::string& dir) {
  TALVO_TRY(CheckOptions(options));
  std::error_code ec;
  std::filesystem::create_directories(dir, ec);
  const std::string base = dir.empty() || dir.back() == '/' ? dir : dir + "/";
  const auto plan = TALVO_TRY(PlanConferences(options));

  auto messages = TALVO_TRY(Output::Create(base + "MESSAGES.DAT"));
  auto headers = TALVO_TRY(OptionalOutput(options.modernShape, base + "HEADERS.DAT", false));
  auto voting = TALVO_TRY(
      OptionalOutput(options.modernShape && options.votes > 0, base + "VOTING.DAT", true));
  PacketRun run(options, std::move(messages), std::move(headers), std::move(voting));
  TALVO_TRY(run.WriteConferences(plan));
  TALVO_TRY(WriteControlFile(options, plan, run.summary().headers, base + "CONTROL.DAT"));
  TALVO_TRY(WriteDoorId(options, base + "DOOR.ID"));
  return std::move(run.summary());
}

Result<std::string> ZipPacket(const std::string& dir, const std::string& boardId) {
  const std::string base = dir.empty() || dir.back() == '/' ? dir : dir + "/";
  std::vector<std::string> files = {base + "MESSAGES.DAT", base + "CONTROL.DAT"};
  // HEADERS.DAT and DOOR.ID travel along when the packet has them.
  for (const char* name : {"HEADERS.DAT", "DOOR.ID", "VOTING.DAT"}) {
    if (std::error_code ec; std::filesystem::exists(base + name, ec)) files.push_back(base + name);
  }
  const struct timespec times[2] = {{kPacketFileTime, 0}, {kPacketFileTime, 0}};
  for (const std::string& file : files) {
    if (::utimensat(AT_FDCWD, file.c_str(), times, 0) != 0) {
      const int err = errno;
      return Error::File(err, "Cannot date " + file + ": " + std::strerror(err));
    }
  }
  const std::string packet = base + boardId + ".QWK";
  std::error_code ec;
  std::filesystem::remove(packet, ec);
  auto added = platform::AddToZip(packet, files, platform::ArchiveDate::Update);
  if (!added) return added.error();
  return packet;
}

}  // namespace talvo::import
