// The message file: header blocks written out byte by byte with the fields they must give,
// the date and conference rules, and the scan over well-formed, truncated and damaged
// files, including one larger than 4 GiB that must be walked without being loaded.
#include "import/qwk_format.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace talvo::import {
namespace {

namespace fs = std::filesystem;

constexpr char kLineEnd = static_cast<char>(227);

// A byte of a block given by offset, for writing header blocks out in the tests.
struct Patch {
  int offset;
  std::string bytes;
};

// A 128-byte block of blanks with the patches written over it.
std::string Block(const std::vector<Patch>& patches) {
  std::string block(kQwkBlockSize, ' ');
  for (const Patch& p : patches) block.replace(p.offset, p.bytes.size(), p.bytes);
  return block;
}

// A header block with only the fields the scan looks at: number and block count text.
std::string Header(const std::string& number, const std::string& count) {
  return Block({{0, " "}, {1, number}, {116, count}, {122, "\xE1"}, {123, std::string(2, '\0')}});
}

std::string TextBlocks(int blocks, char fill = 'x') {
  return std::string(static_cast<std::size_t>(blocks) * kQwkBlockSize, fill);
}

const std::string kPacketBlock = Block({{0, "Produced by a test"}});

std::string FixturePath(const std::string& name) {
  return std::string(TALVO_TEST_DATA_DIR) + "/pcboard15/" + name;
}

// ---------------------------------------------------------------------------------------
// Header fields

struct HeaderCase {
  const char* what;
  std::string block;
  char status;
  std::int32_t number;
  std::string to;  // trailing blanks cut for the comparison
  std::string from;
  std::string subject;
  std::int32_t reference;
  std::int32_t blockCount;
  std::uint8_t activeFlag;
  std::int16_t conference;
  std::uint16_t logicalNumber;
  std::uint8_t networkTag;
};

std::string RightTrimmed(std::string s) {
  while (!s.empty() && s.back() == ' ') s.pop_back();
  return s;
}

TEST(MessageHeaderTest, FieldsComeFromTheirOffsets) {
  const HeaderCase cases[] = {
      {"as a PCBoard 15 packet writes it",
       Block({{0, "%5"},
              {8, "04-07-2410:59ALL"},
              {46, "SYSOP"},
              {71, "test"},
              {108, "0"},
              {116, "2"},
              {122, std::string("\xE1\0\0\x01\0\0", 6)}}),
       '%', 5, "ALL", "SYSOP", "test", 0, 2, 0xE1, 0, 1, 0},
      {"every field filled to its width",
       Block({{0, "*1234567"},
              {8, "12-31-9923:59"},
              {21, "ABCDEFGHIJKLMNOPQRSTUVWXY"},
              {46, "abcdefghijklmnopqrstuvwxy"},
              {71, "0123456789012345678901234"},
              {96, "PASSWORDPASS"},
              {108, "87654321"},
              {116, "999999"},
              {122, std::string("\x20\x29\x23\xFF\xFF\x07", 6)}}),
       '*', 1234567, "ABCDEFGHIJKLMNOPQRSTUVWXY", "abcdefghijklmnopqrstuvwxy",
       "0123456789012345678901234", 87654321, 999999, 0x20, 9001, 0xFFFF, 7},
      {"numbers with blanks inside and signs",
       Block({{1, " 1 2 3 "}, {108, "-42"}, {116, " -3   "}, {122, std::string("\0\x05 ", 3)}}),
       ' ', 123, "", "", "", -42, -3, 0, 5, 0x2020, 0x20},
      {"numbers that are not numbers read as 0",
       Block({{1, "abc"}, {108, "x1"}, {116, "?"}, {122, std::string("\0  \0\0\0", 6)}}), ' ', 0,
       "", "", "", 0, 0, 0, 0, 0, 0},
  };
  for (const HeaderCase& c : cases) {
    SCOPED_TRACE(c.what);
    ASSERT_EQ(c.block.size(), 128u);
    auto h = ParseMessageHeader(c.block);
    ASSERT_TRUE(h.ok()) << h.error().message;
    EXPECT_EQ(h->status, c.status);
    EXPECT_EQ(h->number, c.number);
    EXPECT_EQ(RightTrimmed(h->to), c.to);
    EXPECT_EQ(RightTrimmed(h->from), c.from);
    EXPECT_EQ(RightTrimmed(h->subject), c.subject);
    EXPECT_EQ(h->to.size(), 25u);
    EXPECT_EQ(h->password.size(), 12u);
    EXPECT_EQ(h->reference, c.reference);
    EXPECT_EQ(h->blockCount, c.blockCount);
    EXPECT_EQ(h->activeFlag, c.activeFlag);
    EXPECT_EQ(HeaderConference(*h), c.conference);
    EXPECT_EQ(h->logicalNumber, c.logicalNumber);
    EXPECT_EQ(h->networkTag, c.networkTag);
    EXPECT_EQ(std::string(h->block.begin(), h->block.end()), c.block);
  }
}

// Each writer touches its own field and nothing else: the block around it keeps its
// filler byte, and the field holds exactly the bytes a board reads there.
TEST(HeaderWriterTest, EachWriteFillsItsFieldOnly) {
  namespace field = header_field;
  struct WriteCase {
    const char* what;
    void (*write)(std::string&);
    int offset;
    std::string bytes;
  };
  const WriteCase cases[] = {
      {"a short text is blank-padded", [](std::string& b) { PutHeaderText(b, field::kTo, "ALL"); },
       21, "ALL" + std::string(22, ' ')},
      {"a long text is cut to 25",
       [](std::string& b) { PutHeaderText(b, field::kSubject, std::string(30, 'S') + "END"); }, 71,
       std::string(25, 'S')},
      {"an empty text blanks the field",
       [](std::string& b) { PutHeaderText(b, field::kPassword, ""); }, 96, std::string(12, ' ')},
      {"a number stands left-aligned",
       [](std::string& b) { PutHeaderNumber(b, field::kNumber, 9001); }, 1, "9001   "},
      {"a negative number keeps its sign",
       [](std::string& b) { PutHeaderNumber(b, field::kReference, -42); }, 108, "-42     "},
      {"a number wider than its field loses its last digits",
       [](std::string& b) { PutHeaderNumber(b, field::kBlockCount, 12345678); }, 116, "123456"},
      {"the conference in binary, low byte first",
       [](std::string& b) { PutHeaderBinary(b, field::kConference, 9002); }, 123,
       std::string("\x2A\x23", 2)},
      {"the last three bytes as zero bytes",
       [](std::string& b) { PutHeaderBinary(b, field::kTail, 0); }, 125, std::string(3, '\0')},
      {"the hold mark in the last three bytes",
       [](std::string& b) { PutHeaderText(b, field::kTail, "H"); }, 125, "H  "},
      {"the active flag", [](std::string& b) { PutHeaderBinary(b, field::kActiveFlag, 0xE1); }, 122,
       "\xE1"},
      {"date and time of a moment",
       [](std::string& b) {
         PutHeaderDateTime(b, core::LocalTime{2026, 3, 7, 9, 5, 0});
       },
       8, "03-07-2609:05"},
  };
  for (const WriteCase& c : cases) {
    SCOPED_TRACE(c.what);
    std::string block(kQwkBlockSize, '#');
    c.write(block);
    std::string expected(kQwkBlockSize, '#');
    expected.replace(static_cast<std::size_t>(c.offset), c.bytes.size(), c.bytes);
    EXPECT_EQ(block, expected);
  }
}

TEST(MessageHeaderTest, ShortBlockIsAnError) {
  EXPECT_FALSE(ParseMessageHeader(std::string(127, ' ')).ok());
  EXPECT_FALSE(ParseMessageHeader("").ok());

  const std::string bytes = kPacketBlock + Header("1", "1");
  MemorySource source(bytes);
  EXPECT_TRUE(ReadMessageHeader(source, 128).ok());
  EXPECT_FALSE(ReadMessageHeader(source, 129).ok());  // one byte short of a block
  EXPECT_FALSE(ReadMessageHeader(source, 256).ok());
  EXPECT_FALSE(ReadMessageHeader(source, -1).ok());
}

TEST(MessageHeaderTest, TextFieldNumbers) {
  const struct {
    std::string field;
    std::int32_t value;
  } cases[] = {
      {"", 0},
      {"      ", 0},
      {"12    ", 12},
      {"   12", 12},
      {"1 2", 12},
      {"-5", -5},
      {"+7", 7},
      {"- 5", -5},
      {"12ab3", 12},
      {"ab12", 0},
      {"-", 0},
      {"--5", 0},
      {"1E5", 1},
      {"999999", 999999},
      {"99999999999", 2147483647},
      {"-99999999999", -2147483647 - 1},
  };
  for (const auto& c : cases) EXPECT_EQ(TextFieldNumber(c.field), c.value) << '"' << c.field << '"';
}

TEST(MessageHeaderTest, DateAndTime) {
  const struct {
    std::string dateTime;  // offsets 8 to 20
    std::optional<std::int32_t> value;
  } cases[] = {
      {"04-07-2410:59", 407241059},
      {"12-31-9923:59", 1231992359},
      {"01-01-0000:00", 101000000},
      {"99-99-9999:99", std::nullopt},  // month 99
      {"13-01-2410:00", std::nullopt},  // month 13: the message keeps the previous DATETIME
      {"00-01-2410:00", std::nullopt},
      {"01-32-2410:00", std::nullopt},
      {"01-00-2410:00", std::nullopt},
      {"-1-07-2410:59", std::nullopt},
      {"ab-07-2410:59", std::nullopt},
      {"        10:59", std::nullopt},
      {" 4- 7-24 9: 5", 407240905},  // blanks inside a piece are ignored
      {"04-07-xx10:59", 407001059},  // only month and day decide
      {"04-07-2499:99", 407249999},
      {"04-07--510:59", 406951059},  // year -5 is taken as it reads
  };
  for (const auto& c : cases) {
    auto h = ParseMessageHeader(Block({{8, c.dateTime}}));
    ASSERT_TRUE(h.ok());
    EXPECT_EQ(HeaderDateTime(*h), c.value) << c.dateTime;
  }
}

TEST(MessageHeaderTest, ConferenceNumber) {
  const struct {
    std::string bytes;
    std::int16_t value;
  } cases[] = {
      {std::string("\x05 ", 2), 5},  // a blank second byte reads as 0
      {std::string(" \0", 2), 32},   // byte 32 then 0 is 32
      {std::string("  ", 2), 0},     // two blanks cut to nothing
      {std::string("\0\0", 2), 0},
      {std::string("\x29\x23", 2), 9001},  // little-endian
      {std::string(" \x01", 2), 0x0120},   // only trailing blanks are cut
      {std::string("\xFF\x7F", 2), 32767},
      {std::string("\xFF\xFF", 2), -1},  // 16-bit signed, as the base keeps it
  };
  for (const auto& c : cases) {
    auto h = ParseMessageHeader(Block({{123, c.bytes}}));
    ASSERT_TRUE(h.ok());
    EXPECT_EQ(HeaderConference(*h), c.value) << int(static_cast<unsigned char>(c.bytes[0])) << ","
                                             << int(static_cast<unsigned char>(c.bytes[1]));
  }
}

// ---------------------------------------------------------------------------------------
// Scan

struct Seen {
  std::int32_t number;
  std::int64_t headerOffset;
  std::int64_t textLength;
  bool operator==(const Seen&) const = default;
};

std::ostream& operator<<(std::ostream& out, const Seen& s) {
  return out << "{#" << s.number << " at " << s.headerOffset << ", " << s.textLength << "}";
}

std::vector<Seen> ScanAll(MessageScan& scan) {
  std::vector<Seen> seen;
  while (auto m = scan.Next()) {
    EXPECT_EQ(m->textPosition, m->headerOffset + 129);
    seen.push_back({m->header.number, m->headerOffset, m->textLength});
  }
  return seen;
}

TEST(MessageScanTest, FixtureYieldsItsOneMessage) {
  // The fixture's only message has one text block that ends exactly at the end of the
  // file; it must not be dropped.
  auto file = FileSource::Open(FixturePath("messages.dat"));
  ASSERT_TRUE(file.ok()) << file.error().message;
  ASSERT_EQ((*file)->Size(), 384);
  MessageScan scan(**file);
  auto m = scan.Next();
  ASSERT_TRUE(m.has_value());
  EXPECT_EQ(m->header.status, '%');
  EXPECT_EQ(m->header.number, 5);
  EXPECT_EQ(m->header.blockCount, 2);
  EXPECT_EQ(m->textPosition, 257);
  EXPECT_EQ(m->textLength, 128);
  EXPECT_EQ(HeaderConference(m->header), 0);
  EXPECT_EQ(HeaderDateTime(m->header), 407241059);
  EXPECT_EQ(RightTrimmed(m->header.to), "ALL");
  EXPECT_EQ(RightTrimmed(m->header.from), "SYSOP");
  EXPECT_EQ(RightTrimmed(m->header.subject), "test");

  auto text = ReadMessageText(**file, *m, 0, 4096);
  ASSERT_TRUE(text.ok());
  ASSERT_EQ(text->size(), 128u);
  EXPECT_EQ(text->substr(0, 10), "dwedfwefwe");
  EXPECT_EQ((*text)[10], kLineEnd);
  EXPECT_EQ(RightTrimmed(*text).size(), 91u);

  EXPECT_FALSE(scan.Next().has_value());
  EXPECT_EQ(scan.Stop(), ScanStop::EndOfFile);
  EXPECT_EQ(scan.StopOffset(), 384);
}

struct ScanCase {
  const char* what;
  std::string bytes;
  std::vector<Seen> seen;
  ScanStop stop;
  std::int64_t stopOffset;
  std::int64_t unused;
};

TEST(MessageScanTest, BlockCounts) {
  const std::string next = Header("9", "2") + TextBlocks(1);  // a good message after the bad one
  const ScanCase cases[] = {
      {"empty file", "", {}, ScanStop::PartialBlock, 0, 0},
      {"shorter than the packet header block",
       std::string(100, 'P'),
       {},
       ScanStop::PartialBlock,
       0,
       0},
      {"only the packet header block", kPacketBlock, {}, ScanStop::EndOfFile, 128, 0},
      {"single text block ending at the end of the file",
       kPacketBlock + Header("1", "2") + TextBlocks(1),
       {{1, 128, 128}},
       ScanStop::EndOfFile,
       384,
       0},
      {"count 1 carries no text; the next header follows at once",
       kPacketBlock + Header("1", "1") + next,
       {{1, 128, 0}, {9, 256, 128}},
       ScanStop::EndOfFile,
       512,
       0},
      {"count 1 as the very last block",
       kPacketBlock + Header("1", "1"),
       {{1, 128, 0}},
       ScanStop::EndOfFile,
       256,
       0},
      {"count 0: not used, the next block is the next header",
       kPacketBlock + Header("1", "0") + next,
       {{9, 256, 128}},
       ScanStop::EndOfFile,
       512,
       1},
      {"blank count reads as 0",
       kPacketBlock + Header("1", "      ") + next,
       {{9, 256, 128}},
       ScanStop::EndOfFile,
       512,
       1},
      {"non-numeric count reads as 0",
       kPacketBlock + Header("1", "abc") + next,
       {{9, 256, 128}},
       ScanStop::EndOfFile,
       512,
       1},
      {"negative count is not used",
       kPacketBlock + Header("1", "-3") + next,
       {{9, 256, 128}},
       ScanStop::EndOfFile,
       512,
       1},
      {"most negative count the field holds",
       kPacketBlock + Header("1", "-99999") + next,
       {{9, 256, 128}},
       ScanStop::EndOfFile,
       512,
       1},
      {"huge count stops the scan at that header",
       kPacketBlock + next + Header("2", "999999") + next,
       {{9, 128, 128}},
       ScanStop::TextPastEnd,
       384,
       0},
      {"count reaching one block past the end",
       kPacketBlock + Header("1", "3") + TextBlocks(1),
       {},
       ScanStop::TextPastEnd,
       128,
       0},
      {"text cut short inside its last block",
       kPacketBlock + next + Header("2", "3") + TextBlocks(1) + "partial",
       {{9, 128, 128}},
       ScanStop::TextPastEnd,
       384,
       0},
      {"bytes after the last message that are no whole block",
       kPacketBlock + next + std::string(50, 'j'),
       {{9, 128, 128}},
       ScanStop::PartialBlock,
       384,
       0},
      {"unused headers at the end",
       kPacketBlock + next + Header("3", "0") + Header("4", "-1"),
       {{9, 128, 128}},
       ScanStop::EndOfFile,
       640,
       2},
  };
  for (const ScanCase& c : cases) {
    SCOPED_TRACE(c.what);
    MemorySource source(c.bytes);
    MessageScan scan(source);
    EXPECT_EQ(ScanAll(scan), c.seen);
    EXPECT_EQ(scan.Stop(), c.stop);
    EXPECT_EQ(scan.StopOffset(), c.stopOffset);
    EXPECT_EQ(scan.UnusedHeaders(), c.unused);
    EXPECT_FALSE(scan.Next().has_value());  // stays stopped
  }
}

TEST(MessageScanTest, TextsAreReadInPieces) {
  std::string text1 = "first line" + std::string(1, kLineEnd) + "second" + std::string(1, kLineEnd);
  text1.resize(256, ' ');
  const std::string bytes =
      kPacketBlock + Header("1", "3") + text1 + Header("2", "2") + TextBlocks(1, 'y');
  MemorySource source(bytes);
  MessageScan scan(source);
  auto first = scan.Next();
  ASSERT_TRUE(first.has_value());

  std::string joined;
  for (std::int64_t from = 0;; from += 100) {
    auto piece = ReadMessageText(source, *first, from, 100);
    ASSERT_TRUE(piece.ok());
    if (piece->empty()) break;
    EXPECT_LE(piece->size(), 100u);
    joined += *piece;
  }
  EXPECT_EQ(joined, text1);

  auto second = scan.Next();
  ASSERT_TRUE(second.has_value());
  EXPECT_EQ(ReadMessageText(source, *second, 0, 1000).value(), TextBlocks(1, 'y'));
  EXPECT_FALSE(ReadMessageText(source, *second, -1, 10).ok());

  // A message whose place no longer lies inside the file (another, shorter file).
  const std::string shorter = bytes.substr(0, 400);
  MemorySource cut(shorter);
  EXPECT_FALSE(ReadMessageText(cut, *second, 0, 10).ok());
}

// A read-ahead source gives what its source gives, wherever the reads fall against its
// window, and asks the source once per window while the reads go forward.
TEST(MessageScanTest, ReadAheadGivesTheSourcesBytes) {
  std::string bytes;
  for (int i = 0; i < 40; ++i) bytes.push_back(static_cast<char>('a' + i % 26));
  const MemorySource plain(bytes);
  class Counted final : public ByteSource {
   public:
    explicit Counted(const ByteSource& source) : source_(source) {}
    std::int64_t Size() const override { return source_.Size(); }
    Result<std::size_t> ReadAt(std::int64_t offset, char* out, std::size_t length) const override {
      ++reads;
      return source_.ReadAt(offset, out, length);
    }
    mutable int reads = 0;

   private:
    const ByteSource& source_;
  };
  struct Read {
    std::int64_t offset;
    std::size_t length;
    int sourceReads;  // reads of the source so far
  };
  // A window of 8 bytes.
  const std::vector<Read> reads = {
      {0, 3, 1},   // fills the window
      {3, 5, 1},   // the rest of it
      {6, 4, 2},   // runs past it: a new window from 6
      {13, 1, 2},  // its last byte
      {2, 2, 3},   // backwards
      {10, 8, 4},  // as long as the window: straight to the source
      {37, 6, 5},  // past the end: what is there
      {40, 2, 5},  // at the end: nothing, without a read
      {-1, 2, 6},  // before the start: the source's error
  };
  Counted counted(plain);
  ReadAheadSource ahead(counted, 8);
  EXPECT_EQ(ahead.Size(), 40);
  for (const Read& r : reads) {
    SCOPED_TRACE(std::to_string(r.offset) + "+" + std::to_string(r.length));
    std::string want(r.length, '\0');
    std::string got(r.length, '\0');
    const auto expected = plain.ReadAt(r.offset, want.data(), want.size());
    const auto actual = ahead.ReadAt(r.offset, got.data(), got.size());
    ASSERT_EQ(actual.ok(), expected.ok());
    if (expected.ok()) {
      EXPECT_EQ(*actual, *expected);
      EXPECT_EQ(got, want);
    }
    EXPECT_EQ(counted.reads, r.sourceReads);
  }
}

TEST(MessageScanTest, FileSourceErrors) {
  EXPECT_FALSE(FileSource::Open(FixturePath("no such file")).ok());
  EXPECT_FALSE(FileSource::Open(std::string(TALVO_TEST_DATA_DIR)).ok());  // a directory
}

// A message file of more than 4 GiB that exists only as a rule: a packet header block,
// then `messages` messages of `blocks` blocks each. It counts the bytes read from it.
class HugeSource final : public ByteSource {
 public:
  HugeSource(std::int64_t messages, int blocks) : messages_(messages), blocks_(blocks) {
    header_ = Header("1", std::to_string(blocks));
  }
  std::int64_t Size() const override { return kQwkBlockSize + messages_ * blocks_ * kQwkBlockSize; }
  Result<std::size_t> ReadAt(std::int64_t offset, char* out, std::size_t length) const override {
    const std::size_t n =
        static_cast<std::size_t>(std::clamp<std::int64_t>(Size() - offset, 0, length));
    const std::int64_t messageSize = std::int64_t{blocks_} * kQwkBlockSize;
    for (std::size_t i = 0; i < n; ++i) {
      const std::int64_t at = offset + static_cast<std::int64_t>(i);
      const std::int64_t inMessage = (at - kQwkBlockSize) % messageSize;
      out[i] = at < kQwkBlockSize ? 'P' : inMessage < kQwkBlockSize ? header_[inMessage] : 't';
    }
    bytesRead_ += static_cast<std::int64_t>(n);
    return n;
  }
  std::int64_t bytesRead() const { return bytesRead_; }

 private:
  std::int64_t messages_;
  int blocks_;
  std::string header_;
  mutable std::int64_t bytesRead_ = 0;
};

TEST(MessageScanTest, StreamsAFileLargerThan4GiB) {
  const int blocks = 100000;  // 12.8 MB a message
  const std::int64_t messages = 400;
  HugeSource source(messages, blocks);
  ASSERT_GT(source.Size(), std::int64_t{1} << 32);
  MessageScan scan(source);
  std::int64_t count = 0;
  std::int64_t lastPosition = 0;
  while (auto m = scan.Next()) {
    ++count;
    lastPosition = m->textPosition;
    EXPECT_EQ(m->textLength, std::int64_t{blocks - 1} * kQwkBlockSize);
  }
  EXPECT_EQ(count, messages);
  EXPECT_EQ(scan.Stop(), ScanStop::EndOfFile);
  EXPECT_EQ(lastPosition, 128 + (messages - 1) * blocks * 128 + 129);
  // Only header windows were read, not the 5 GB of text.
  EXPECT_LT(source.bytesRead(), std::int64_t{64} << 20);
}

}  // namespace
}  // namespace talvo::import
