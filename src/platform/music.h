// Tunes in music-macro notation ("L50 T255 MB MS N 10"): a parser into notes and a player
// that is silent or rings the terminal bell. Playing never blocks, and a malformed tune is
// ignored rather than reported.
#pragma once

#include <optional>
#include <string_view>
#include <vector>

namespace talvo::platform {

class Console;

struct Note {
  double frequency = 0;   // Hz; 0 for a pause
  double seconds = 0;     // how long the note sounds
  double gapSeconds = 0;  // silence after it (articulation: MN, ML, MS)
};

struct Tune {
  std::vector<Note> notes;
  bool background = true;  // MB (background) or MF (foreground); played in background anyway
};

// The notes of a tune, or nothing when the text is not valid music-macro notation.
std::optional<Tune> ParseTune(std::string_view macro);

enum class SoundMode { Silent, Bell };

// The sound setting: TALVO_SOUND=bell rings the bell, anything else is silent.
SoundMode SoundModeFromEnvironment();

class TunePlayer {
 public:
  TunePlayer(Console& console, SoundMode mode) : console_(console), mode_(mode) {}
  // Plays a tune in the background: with the bell setting, one bell per valid tune.
  void Play(std::string_view macro);
  int TunesPlayed() const { return played_; }

 private:
  Console& console_;
  SoundMode mode_;
  int played_ = 0;
};

}  // namespace talvo::platform
