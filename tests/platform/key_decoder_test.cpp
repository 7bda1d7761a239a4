// Key decoding: terminal byte sequences to key texts, and the wait that tells a lone Esc
// from the start of a sequence or an Alt key.
#include "platform/key_decoder.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/keys.h"

namespace talvo::platform {
namespace {

using namespace std::chrono_literals;

std::string Ext(int scan) {
  return ExtendedKey(static_cast<std::uint8_t>(scan));
}

struct DecodeCase {
  const char* name;
  std::string bytes;
  std::vector<std::string> keys;
};

// Decodes everything, letting a pending tail run out its wait at the end.
std::vector<std::string> DecodeAll(KeyDecoder& decoder, ManualClock& clock) {
  std::vector<std::string> keys;
  for (auto k = decoder.Next(); k; k = decoder.Next()) keys.push_back(*k);
  clock.Advance(KeyDecoder::kDefaultEscDelay);
  for (auto k = decoder.Next(); k; k = decoder.Next()) keys.push_back(*k);
  return keys;
}

class Decode : public ::testing::TestWithParam<DecodeCase> {};

TEST_P(Decode, AllAtOnce) {
  ManualClock clock;
  KeyDecoder decoder(clock);
  decoder.Feed(GetParam().bytes);
  EXPECT_EQ(DecodeAll(decoder, clock), GetParam().keys);
}

// Terminals may hand a sequence over in pieces; within the wait the pieces join up.
TEST_P(Decode, ByteByByte) {
  ManualClock clock;
  KeyDecoder decoder(clock);
  std::vector<std::string> keys;
  for (char c : GetParam().bytes) {
    decoder.Feed(std::string(1, c));
    clock.Advance(1ms);
    for (auto k = decoder.Next(); k; k = decoder.Next()) keys.push_back(*k);
  }
  for (const auto& k : DecodeAll(decoder, clock)) keys.push_back(k);
  EXPECT_EQ(keys, GetParam().keys);
}

const std::string kEsc(key::Esc);

INSTANTIATE_TEST_SUITE_P(
    Keys, Decode,
    ::testing::Values(
        // Ordinary keys
        DecodeCase{"Letters", "aZ", {"a", "Z"}},
        DecodeCase{"EnterAndLineFeed", "\r\n", {"\r", "\r"}},
        DecodeCase{"TabAndCtrlLetters", "\t\x03\x13\x1a", {"\t", "\x03", "\x13", "\x1a"}},
        DecodeCase{"BackspaceForms", "\x7f\x08", {"\b", "\b"}},
        DecodeCase{"CtrlAt", std::string("\0", 1), {Ext(3)}},
        // Cursor and editing keys in their several forms
        DecodeCase{"ArrowsCsi",
                   "\x1b[A\x1b[B\x1b[C\x1b[D",
                   {std::string(key::Up), std::string(key::Down), std::string(key::Right),
                    std::string(key::Left)}},
        DecodeCase{"ArrowsSs3",
                   "\x1bOA\x1bOB\x1bOC\x1bOD",
                   {std::string(key::Up), std::string(key::Down), std::string(key::Right),
                    std::string(key::Left)}},
        DecodeCase{"HomeForms",
                   "\x1b[H\x1bOH\x1b[1~\x1b[7~",
                   {std::string(key::Home), std::string(key::Home), std::string(key::Home),
                    std::string(key::Home)}},
        DecodeCase{"EndForms",
                   "\x1b[F\x1bOF\x1b[4~\x1b[8~",
                   {std::string(key::End), std::string(key::End), std::string(key::End),
                    std::string(key::End)}},
        DecodeCase{"EditingKeys",
                   "\x1b[2~\x1b[3~\x1b[5~\x1b[6~",
                   {std::string(key::Ins), std::string(key::Del), std::string(key::PgUp),
                    std::string(key::PgDn)}},
        DecodeCase{"BackTab", "\x1b[Z", {Ext(15)}},
        // Ctrl with the keys that have a Ctrl code of their own
        DecodeCase{"CtrlXterm",
                   "\x1b[1;5D\x1b[1;5C\x1b[1;5H\x1b[1;5F\x1b[5;5~\x1b[6;5~",
                   {Ext(115), Ext(116), Ext(119), Ext(117), Ext(132), Ext(118)}},
        DecodeCase{"CtrlRxvt",
                   "\x1bOd\x1bOc\x1b[7^\x1b[8^\x1b[5^\x1b[6^",
                   {Ext(115), Ext(116), Ext(119), Ext(117), Ext(132), Ext(118)}},
        // Other modifiers give the plain key
        DecodeCase{"OtherModifiersPlain",
                   "\x1b[1;2A\x1b[1;3D\x1b[1;5A\x1b[3;2~\x1b[2$\x1b[a",
                   {std::string(key::Up), std::string(key::Left), std::string(key::Up),
                    std::string(key::Del), std::string(key::Ins), std::string(key::Up)}},
        DecodeCase{"AltArrowRxvt", "\x1b\x1b[A", {std::string(key::Up)}},
        // Function keys
        DecodeCase{"FKeysSs3", "\x1bOP\x1bOQ\x1bOR\x1bOS", {Ext(59), Ext(60), Ext(61), Ext(62)}},
        DecodeCase{
            "FKeysVt220", "\x1b[11~\x1b[15~\x1b[17~\x1b[21~", {Ext(59), Ext(63), Ext(64), Ext(68)}},
        DecodeCase{"FKeysLinuxConsole", "\x1b[[A\x1b[[E", {Ext(59), Ext(63)}},
        DecodeCase{"ShiftFKeys",
                   "\x1b[1;2P\x1bO2Q\x1b[15;2~\x1b[21;2~\x1b[25~\x1b[34~",
                   {Ext(84), Ext(85), Ext(88), Ext(93), Ext(86), Ext(93)}},
        // Alt keys
        DecodeCase{"AltByEsc",
                   "\x1bx\x1bq\x1bP\x1bm",
                   {std::string(key::AltX), Ext(16), std::string(key::AltP), Ext(50)}},
        DecodeCase{"AltDigits",
                   "\x1b"
                   "1\x1b"
                   "9\x1b"
                   "0",
                   {Ext(120), Ext(128), Ext(129)}},
        DecodeCase{"MetaBit", "\xf8\xe1", {std::string(key::AltX), Ext(30)}},
        DecodeCase{"MetaLeadByteThenAscii", "\xc8x", {std::string(key::AltH), "x"}},
        DecodeCase{"AltPunctuationRefused", "\x1b.a", {"a"}},
        // UTF-8 characters become CP437 bytes
        DecodeCase{"Utf8ToCp437", "\xe2\x98\xba\xc3\xa9\xe2\x95\x90", {"\x01", "\x82", "\xcd"}},
        DecodeCase{"NoCp437FormRefused",
                   "a\xe2\x82\xac"
                   "b",
                   {"a", "b"}},
        // Unknown or broken sequences are refused; what follows them still counts
        DecodeCase{"UnknownSequences", "\x1b[99~\x1b[?1;2c\x1b[200~x\x1bOz", {"x"}},
        DecodeCase{"SequenceBrokenByKey", "\x1b[1;5\x1b[A", {std::string(key::Up)}},
        // ESC [ and 30 digits are dropped; the digits past the limit are keys again.
        DecodeCase{"OverlongSequence",
                   "\x1b[" + std::string(35, '1') + "~a",
                   {"1", "1", "1", "1", "1", "~", "a"}},
        // A lone Esc after the wait, and the short prefixes that cannot be completed
        DecodeCase{"LoneEsc", "\x1b", {kEsc}}, DecodeCase{"TwoEscs", "\x1b\x1b", {kEsc, kEsc}},
        DecodeCase{"EscBracket", "\x1b[", {kEsc, "["}}, DecodeCase{"AltO", "\x1bO", {Ext(24)}},
        DecodeCase{"TruncatedSequence", "\x1b[1;", {}}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(KeyDecoder, LoneEscWaitsForTheDelay) {
  ManualClock clock;
  KeyDecoder decoder(clock, 50ms);
  EXPECT_FALSE(decoder.NextDeadline());
  decoder.Feed("\x1b");
  EXPECT_FALSE(decoder.Next());
  EXPECT_EQ(decoder.NextDeadline(), 50ms);
  clock.Advance(49ms);
  EXPECT_FALSE(decoder.Next());
  EXPECT_EQ(decoder.NextDeadline(), 1ms);
  clock.Advance(1ms);
  EXPECT_EQ(decoder.NextDeadline(), 0ms);
  EXPECT_EQ(decoder.Next(), kEsc);
  EXPECT_FALSE(decoder.NextDeadline());
  EXPECT_FALSE(decoder.Next());
}

TEST(KeyDecoder, LetterWithinDelayIsAltKey) {
  ManualClock clock;
  KeyDecoder decoder(clock, 50ms);
  decoder.Feed("\x1b");
  clock.Advance(30ms);
  EXPECT_FALSE(decoder.Next());
  decoder.Feed("d");
  EXPECT_EQ(decoder.Next(), std::string(key::AltD));
  EXPECT_FALSE(decoder.Next());
}

// Even when nobody asked for a key in between, a letter that came after the wait is its
// own key and the Esc before it is Esc.
TEST(KeyDecoder, LetterAfterDelayIsEscThenLetter) {
  ManualClock clock;
  KeyDecoder decoder(clock, 50ms);
  decoder.Feed("\x1b");
  clock.Advance(60ms);
  decoder.Feed("d");
  EXPECT_EQ(decoder.Next(), kEsc);
  EXPECT_EQ(decoder.Next(), "d");
  EXPECT_FALSE(decoder.Next());
}

TEST(KeyDecoder, IncompleteUtf8WaitsForItsBytes) {
  ManualClock clock;
  KeyDecoder decoder(clock, 50ms);
  decoder.Feed("\xe2\x98");
  EXPECT_FALSE(decoder.Next());
  clock.Advance(20ms);
  decoder.Feed("\xba");
  EXPECT_EQ(decoder.Next(), "\x01");

  // Cut short for good, it is refused rather than taken for something else.
  decoder.Feed("\xe2\x98");
  clock.Advance(50ms);
  EXPECT_FALSE(decoder.Next());
  EXPECT_FALSE(decoder.NextDeadline());
}

TEST(KeyDecoder, ResetForgetsPendingInput) {
  ManualClock clock;
  KeyDecoder decoder(clock, 50ms);
  decoder.Feed("a\x1b[");
  decoder.Reset();
  EXPECT_FALSE(decoder.Next());
  EXPECT_FALSE(decoder.NextDeadline());
  decoder.Feed("A");
  EXPECT_EQ(decoder.Next(), "A");
}

TEST(AltScanCode, LetterRowsAndDigits) {
  struct Case {
    char ch;
    int scan;
  };
  const Case cases[] = {{'Q', 16}, {'p', 25},  {'A', 30},  {'l', 38},  {'Z', 44}, {'m', 50},
                        {'X', 45}, {'1', 120}, {'9', 128}, {'0', 129}, {'!', 0},  {'\0', 0}};
  for (const Case& c : cases) EXPECT_EQ(AltScanCode(c.ch), c.scan) << c.ch;
}

}  // namespace
}  // namespace talvo::platform
