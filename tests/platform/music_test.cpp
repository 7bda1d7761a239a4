// The music-macro parser and the tune player: valid tunes, malformed ones, the bell.
#include "platform/music.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <optional>
#include <string>

#include "platform/headless.h"

namespace talvo::platform {
namespace {

constexpr double kTolerance = 0.01;

struct TuneCase {
  const char* macro;
  size_t noteCount;
  double firstFrequency;  // of the first note
  double firstTotal;      // sounding + gap of the first note, seconds
};

class ValidTune : public ::testing::TestWithParam<TuneCase> {};

TEST_P(ValidTune, NotesFrequenciesAndLengths) {
  const TuneCase& c = GetParam();
  const auto tune = ParseTune(c.macro);
  ASSERT_TRUE(tune.has_value()) << c.macro;
  ASSERT_EQ(tune->notes.size(), c.noteCount) << c.macro;
  if (c.noteCount == 0) return;
  const Note& first = tune->notes.front();
  EXPECT_NEAR(first.frequency, c.firstFrequency, kTolerance) << c.macro;
  EXPECT_NEAR(first.seconds + first.gapSeconds, c.firstTotal, 1e-9) << c.macro;
}

INSTANTIATE_TEST_SUITE_P(
    Music, ValidTune,
    ::testing::Values(
        TuneCase{"", 0, 0, 0}, TuneCase{"L50 T255 MB MS", 0, 0, 0},
        // The error tune: tempo 255, 1/50 notes.
        TuneCase{"L50 T255 MB MS N 10 N 14 N 18", 3, 440.0 * std::pow(2.0, -36 / 12.0),
                 60.0 / 255 * 4 / 50},
        // Default octave 4, length 4, tempo 120: A of octave 4 is 880 Hz, half a second.
        TuneCase{"A", 1, 880.0, 0.5}, TuneCase{"O3 A", 1, 440.0, 0.5},
        TuneCase{"o3a", 1, 440.0, 0.5},  // lower case is accepted
        TuneCase{"O3 A#", 1, 466.16, 0.5}, TuneCase{"O3 A+", 1, 466.16, 0.5},
        TuneCase{"O3 B-", 1, 466.16, 0.5}, TuneCase{"O3 C", 1, 261.63, 0.5},
        TuneCase{"O4 < A", 1, 440.0, 0.5}, TuneCase{"O2 > A", 1, 440.0, 0.5},
        TuneCase{"O0 < C", 1, 32.70, 0.5},  // "<" stops at octave 0
        TuneCase{"A8", 1, 880.0, 0.25}, TuneCase{"A 8", 1, 880.0, 0.25},
        TuneCase{"A.", 1, 880.0, 0.75}, TuneCase{"A..", 1, 880.0, 1.125},
        TuneCase{"L8 A", 1, 880.0, 0.25}, TuneCase{"T60 A", 1, 880.0, 1.0},
        TuneCase{"N0", 1, 0.0, 0.5},  // N 0 is a pause
        TuneCase{"N 1", 1, 32.70, 0.5}, TuneCase{"N 84", 1, 3951.07, 0.5},
        TuneCase{"P4 A", 2, 0.0, 0.5}, TuneCase{"P2.", 1, 0.0, 1.5},
        TuneCase{"MF ML MN MS CDEFGAB", 7, 523.25, 0.5}));

TEST(Music, ArticulationSplitsNoteIntoSoundAndGap) {
  struct Case {
    const char* macro;
    double sounding;
  };
  const Case cases[] = {{"MN A", 0.5 * 7 / 8}, {"ML A", 0.5}, {"MS A", 0.5 * 3 / 4}};
  for (const Case& c : cases) {
    const auto tune = ParseTune(c.macro);
    ASSERT_TRUE(tune.has_value()) << c.macro;
    ASSERT_EQ(tune->notes.size(), 1u);
    EXPECT_NEAR(tune->notes[0].seconds, c.sounding, 1e-9) << c.macro;
    EXPECT_NEAR(tune->notes[0].gapSeconds, 0.5 - c.sounding, 1e-9) << c.macro;
  }
}

TEST(Music, BackgroundAndForeground) {
  EXPECT_TRUE(ParseTune("MB A")->background);
  EXPECT_FALSE(ParseTune("MF A")->background);
}

TEST(Music, MalformedTunesGiveNothing) {
  const char* const malformed[] = {
      "H",                      // unknown letter
      "L50 X",                  // unknown letter after valid commands
      "N",                      // number missing
      "N 85",                   // note out of range
      "N -1",                   // sign is not a number
      "O7",                     // octave out of range
      "L0",                     // length out of range
      "L65",                    // length out of range
      "T31",                    // tempo below the range
      "T256",                   // tempo above the range
      "T99999999999999999999",  // far out of range, no overflow
      "P0",                     // pause length out of range
      "P",                      // pause length missing
      "M",                      // mode letter missing
      "MX",                     // unknown mode
      "A65",                    // note length out of range
      "O0 C-",                  // below the lowest note
      "O6 B#",                  // above the highest note
  };
  for (const char* macro : malformed) EXPECT_FALSE(ParseTune(macro).has_value()) << macro;
}

TEST(Music, PlayerCountsValidTunesAndRingsOncePerTune) {
  HeadlessConsole console;
  TunePlayer bell(console, SoundMode::Bell);
  bell.Play("L50 T255 MB MS N 10 N 14 N 18");
  bell.Play("Q");  // malformed: ignored
  bell.Play("N 35");
  EXPECT_EQ(bell.TunesPlayed(), 2);
  EXPECT_EQ(console.BellCount(), 2);

  HeadlessConsole quiet;
  TunePlayer silent(quiet, SoundMode::Silent);
  silent.Play("N 35");
  EXPECT_EQ(silent.TunesPlayed(), 1);
  EXPECT_EQ(quiet.BellCount(), 0);
}

TEST(Music, SoundModeFromEnvironment) {
  const char* saved = std::getenv("TALVO_SOUND");
  const std::optional<std::string> previous =
      saved ? std::optional<std::string>(saved) : std::nullopt;

  unsetenv("TALVO_SOUND");
  EXPECT_EQ(SoundModeFromEnvironment(), SoundMode::Silent);
  setenv("TALVO_SOUND", "bell", 1);
  EXPECT_EQ(SoundModeFromEnvironment(), SoundMode::Bell);
  setenv("TALVO_SOUND", "speaker", 1);
  EXPECT_EQ(SoundModeFromEnvironment(), SoundMode::Silent);

  if (previous) {
    setenv("TALVO_SOUND", previous->c_str(), 1);
  } else {
    unsetenv("TALVO_SOUND");
  }
}

}  // namespace
}  // namespace talvo::platform
