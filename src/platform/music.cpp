// The music-macro player: turns tune texts into notes and, with the bell setting, rings the
// terminal bell once per tune. There is no tone generator on a terminal, so the notes are
// worked out only to tell a valid tune from a malformed one (and for tests).
#include "platform/music.h"

#include <cctype>
#include <cmath>
#include <cstdlib>
#include <string>

#include "platform/console.h"
#include "platform/text_basics.h"

namespace talvo::platform {
namespace {

// Note 46 (octave 3, "A") is concert pitch; octave 3 begins with middle C.
constexpr int kConcertNote = 46;
constexpr double kConcertPitch = 440.0;
constexpr int kNotesPerOctave = 12;
constexpr int kHighestNote = 84;
constexpr int kHighestOctave = 6;

double NoteFrequency(int note) {
  return kConcertPitch * std::pow(2.0, (note - kConcertNote) / 12.0);
}

// Semitones of C D E F G A B above the C that starts an octave.
int SemitoneOf(char letter) {
  switch (letter) {
    case 'C':
      return 0;
    case 'D':
      return 2;
    case 'E':
      return 4;
    case 'F':
      return 5;
    case 'G':
      return 7;
    case 'A':
      return 9;
    case 'B':
      return 11;
    default:
      return -1;
  }
}

enum class Articulation { Normal, Legato, Staccato };

class TuneParser {
 public:
  explicit TuneParser(std::string_view text) : text_(text) {}

  std::optional<Tune> Parse() {
    Tune tune;
    while (true) {
      SkipBlanks();
      if (pos_ >= text_.size()) break;
      const char command = UpperAscii(text_[pos_++]);
      if (SemitoneOf(command) >= 0) {
        if (!ParseNote(command, tune)) return std::nullopt;
        continue;
      }
      switch (command) {
        case 'N': {
          const auto n = ReadNumber(0, kHighestNote);
          if (!n) return std::nullopt;
          AddNote(tune, *n == 0 ? 0.0 : NoteFrequency(*n), length_, ReadDots());
          break;
        }
        case 'O': {
          const auto n = ReadNumber(0, kHighestOctave);
          if (!n) return std::nullopt;
          octave_ = *n;
          break;
        }
        case '<':
          if (octave_ > 0) --octave_;
          break;
        case '>':
          if (octave_ < kHighestOctave) ++octave_;
          break;
        case 'L': {
          const auto n = ReadNumber(1, 64);
          if (!n) return std::nullopt;
          length_ = *n;
          break;
        }
        case 'T': {
          const auto n = ReadNumber(32, 255);
          if (!n) return std::nullopt;
          tempo_ = *n;
          break;
        }
        case 'P': {
          const auto n = ReadNumber(1, 64);
          if (!n) return std::nullopt;
          AddPause(tune, *n, ReadDots());
          break;
        }
        case 'M': {
          if (pos_ >= text_.size()) return std::nullopt;
          const char mode = UpperAscii(text_[pos_++]);
          switch (mode) {
            case 'B':
              tune.background = true;
              break;
            case 'F':
              tune.background = false;
              break;
            case 'N':
              articulation_ = Articulation::Normal;
              break;
            case 'L':
              articulation_ = Articulation::Legato;
              break;
            case 'S':
              articulation_ = Articulation::Staccato;
              break;
            default:
              return std::nullopt;
          }
          break;
        }
        default:
          return std::nullopt;
      }
    }
    return tune;
  }

 private:
  void SkipBlanks() {
    while (pos_ < text_.size() && IsBlankChar(text_[pos_])) ++pos_;
  }

  bool DigitAt(size_t pos) const {
    return pos < text_.size() && std::isdigit(static_cast<unsigned char>(text_[pos]));
  }

  // A number that must follow its command (blanks before it are allowed).
  std::optional<int> ReadNumber(int lowest, int highest) {
    SkipBlanks();
    if (!DigitAt(pos_)) return std::nullopt;
    return ReadDigits(lowest, highest);
  }

  std::optional<int> ReadDigits(int lowest, int highest) {
    long value = 0;
    while (DigitAt(pos_)) {
      value = value * 10 + (text_[pos_++] - '0');
      if (value > highest) {
        // Consume the rest so the caller's error is about this number, not the next.
        while (DigitAt(pos_)) ++pos_;
        return std::nullopt;
      }
    }
    if (value < lowest) return std::nullopt;
    return static_cast<int>(value);
  }

  int ReadDots() {
    int dots = 0;
    while (pos_ < text_.size() && text_[pos_] == '.') {
      ++pos_;
      ++dots;
    }
    return dots;
  }

  // A note letter, an optional sharp or flat, an optional length and dots.
  bool ParseNote(char letter, Tune& tune) {
    int note = octave_ * kNotesPerOctave + SemitoneOf(letter) + 1;
    if (pos_ < text_.size() && (text_[pos_] == '#' || text_[pos_] == '+')) {
      ++note;
      ++pos_;
    } else if (pos_ < text_.size() && text_[pos_] == '-') {
      --note;
      ++pos_;
    }
    if (note < 1 || note > kHighestNote) return false;
    int length = length_;
    size_t look = pos_;
    while (look < text_.size() && text_[look] == ' ') ++look;
    if (DigitAt(look)) {
      pos_ = look;
      const auto n = ReadDigits(1, 64);
      if (!n) return false;
      length = *n;
    }
    AddNote(tune, NoteFrequency(note), length, ReadDots());
    return true;
  }

  // Seconds of a note of length 1/length at the current tempo (quarter notes a minute).
  double Duration(int length, int dots) const {
    // Each dot makes the note half as long again as it was, so two dots give 9/4.
    double seconds = (60.0 / tempo_) * 4.0 / length;
    for (int i = 0; i < dots; ++i) seconds *= 1.5;
    return seconds;
  }

  void AddNote(Tune& tune, double frequency, int length, int dots) {
    const double total = Duration(length, dots);
    double sounding = total;
    if (frequency > 0) {
      switch (articulation_) {
        case Articulation::Normal:
          sounding = total * 7 / 8;
          break;
        case Articulation::Legato:
          break;
        case Articulation::Staccato:
          sounding = total * 3 / 4;
          break;
      }
    }
    tune.notes.push_back(Note{frequency, sounding, total - sounding});
  }

  void AddPause(Tune& tune, int length, int dots) {
    tune.notes.push_back(Note{0.0, Duration(length, dots), 0.0});
  }

  std::string_view text_;
  size_t pos_ = 0;
  int octave_ = 4;
  int length_ = 4;
  int tempo_ = 120;
  Articulation articulation_ = Articulation::Normal;
};

}  // namespace

std::optional<Tune> ParseTune(std::string_view macro) {
  return TuneParser(macro).Parse();
}

SoundMode SoundModeFromEnvironment() {
  const char* setting = std::getenv("TALVO_SOUND");
  if (setting == nullptr) return SoundMode::Silent;
  return Lower(setting) == "bell" ? SoundMode::Bell : SoundMode::Silent;
}

void TunePlayer::Play(std::string_view macro) {
  if (!ParseTune(macro)) return;
  ++played_;
  if (mode_ == SoundMode::Bell) console_.Bell();
}

}  // namespace talvo::platform
