// Key decoding: tables of the escape sequences that xterm, vt220, the linux console and
// rxvt send for the cursor, editing and function keys, mapped to PC scan codes; Alt keys
// by Esc prefix or meta bit; UTF-8 characters to CP437.
#include "platform/key_decoder.h"

#include <algorithm>
#include <cstdint>
#include <optional>
#include <utility>
#include <vector>

#include "platform/cp437.h"
#include "platform/keys.h"

namespace talvo::platform {
namespace {

constexpr char kEsc = '\x1b';
// A sequence longer than this without its final byte is garbage, not a key.
constexpr std::size_t kMaxSequence = 32;

enum class Outcome { Key, Drop, Incomplete };

struct Parsed {
  Outcome outcome;
  std::size_t length = 0;  // bytes used (for Key and Drop)
  std::string key;
};

Parsed KeyOf(std::string key, std::size_t length) {
  return {Outcome::Key, length, std::move(key)};
}
Parsed Dropped(std::size_t length) {
  return {Outcome::Drop, length, {}};
}
Parsed Incomplete() {
  return {Outcome::Incomplete, 0, {}};
}

// Modifier bits as xterm reports them: its parameter less one.
constexpr unsigned kShift = 1;
constexpr unsigned kCtrl = 4;

unsigned ModifierBits(int parameter) {
  return parameter >= 2 ? static_cast<unsigned>(parameter - 1) : 0;
}

// An extended key and its scan codes with Shift and with Ctrl, where TALVO tells those
// apart (0: the plain key stands for it).
struct ExtKey {
  std::uint8_t plain;
  std::uint8_t shifted = 0;
  std::uint8_t ctrl = 0;
};

constexpr ExtKey kUp{72};
constexpr ExtKey kDown{80};
constexpr ExtKey kLeft{75, 0, 115};
constexpr ExtKey kRight{77, 0, 116};
constexpr ExtKey kHome{71, 0, 119};
constexpr ExtKey kEnd{79, 0, 117};
constexpr ExtKey kPgUp{73, 0, 132};
constexpr ExtKey kPgDn{81, 0, 118};
constexpr ExtKey kIns{82};
constexpr ExtKey kDel{83};
constexpr ExtKey kBackTab{15};
constexpr ExtKey kF1{59, 84};
constexpr ExtKey kF2{60, 85};
constexpr ExtKey kF3{61, 86};
constexpr ExtKey kF4{62, 87};
constexpr ExtKey kF5{63, 88};
constexpr ExtKey kF6{64, 89};
constexpr ExtKey kF7{65, 90};
constexpr ExtKey kF8{66, 91};
constexpr ExtKey kF9{67, 92};
constexpr ExtKey kF10{68, 93};
constexpr ExtKey kF11{133};
constexpr ExtKey kF12{134};

std::string Extended(const ExtKey& key, unsigned modifiers) {
  if ((modifiers & kCtrl) && key.ctrl) return ExtendedKey(key.ctrl);
  if ((modifiers & kShift) && key.shifted) return ExtendedKey(key.shifted);
  return ExtendedKey(key.plain);
}

// "ESC [ n ~" and rxvt's "ESC [ n ^", "ESC [ n $", "ESC [ n @". The linux console and rxvt
// send Shift+F3…F10 as codes 25–34 (Shift+F1 and F2 look like F11 and F12 there).
struct NumberedKey {
  int code = 0;
  ExtKey key;
  unsigned modifiers = 0;
};
constexpr NumberedKey kNumberedKeys[] = {
    {1, kHome},        {2, kIns},         {3, kDel},          {4, kEnd},         {5, kPgUp},
    {6, kPgDn},        {7, kHome},        {8, kEnd},          {11, kF1},         {12, kF2},
    {13, kF3},         {14, kF4},         {15, kF5},          {17, kF6},         {18, kF7},
    {19, kF8},         {20, kF9},         {21, kF10},         {23, kF11},        {24, kF12},
    {25, kF3, kShift}, {26, kF4, kShift}, {28, kF5, kShift},  {29, kF6, kShift}, {31, kF7, kShift},
    {32, kF8, kShift}, {33, kF9, kShift}, {34, kF10, kShift},
};

// Keys named by the final byte of "ESC [ … x" and "ESC O … x".
struct LetterKey {
  char final = 0;
  ExtKey key;
  unsigned modifiers = 0;
};
constexpr LetterKey kCsiLetters[] = {
    {'A', kUp},
    {'B', kDown},
    {'C', kRight},
    {'D', kLeft},
    {'H', kHome},
    {'F', kEnd},
    {'P', kF1},
    {'Q', kF2},
    {'R', kF3},
    {'S', kF4},
    {'Z', kBackTab},
    // rxvt's shifted arrows
    {'a', kUp, kShift},
    {'b', kDown, kShift},
    {'c', kRight, kShift},
    {'d', kLeft, kShift},
};
constexpr LetterKey kSs3Letters[] = {
    {'A', kUp},
    {'B', kDown},
    {'C', kRight},
    {'D', kLeft},
    {'H', kHome},
    {'F', kEnd},
    {'P', kF1},
    {'Q', kF2},
    {'R', kF3},
    {'S', kF4},
    // rxvt's Ctrl+arrows
    {'a', kUp, kCtrl},
    {'b', kDown, kCtrl},
    {'c', kRight, kCtrl},
    {'d', kLeft, kCtrl},
};
// The linux console's "ESC [ [ A" … "ESC [ [ E".
constexpr ExtKey kConsoleFKeys[] = {kF1, kF2, kF3, kF4, kF5};

// rxvt marks modifiers by the terminator of a numbered key instead of a parameter.
unsigned TerminatorModifiers(char terminator) {
  switch (terminator) {
    case '^':
      return kCtrl;
    case '$':
      return kShift;
    case '@':
      return kCtrl | kShift;
    default:
      return 0;
  }
}

// The numbers of "1;5"; an empty field is 0 (the default). Nothing when the parameters
// are not plain numbers (private or sub-parameter forms no key report uses here).
std::optional<std::vector<int>> ParseNumbers(std::string_view params) {
  std::vector<int> numbers;
  if (params.empty()) return numbers;
  int value = 0;
  for (char c : params) {
    if (c == ';') {
      numbers.push_back(value);
      value = 0;
    } else if (c >= '0' && c <= '9') {
      value = std::min(value * 10 + (c - '0'), 9999);
    } else {
      return std::nullopt;
    }
  }
  numbers.push_back(value);
  return numbers;
}

bool IsSequenceByte(char c) {
  return c >= 0x20 && c <= 0x7E;
}

// Finds the final byte of a sequence whose parameters start at `from`. Returns its index,
// nothing when the input ends first, or the length to drop when another key breaks in.
struct FinalSearch {
  std::optional<std::size_t> finalAt;
  std::size_t dropLength = 0;
  bool incomplete = false;
};
FinalSearch FindFinal(std::string_view in, std::size_t from) {
  for (std::size_t i = from; i < in.size(); ++i) {
    const char c = in[i];
    if (!IsSequenceByte(c) || i >= kMaxSequence) return {std::nullopt, i, false};
    if (c >= 0x40) return {i, 0, false};
    // rxvt ends Shift+Ins and the like with "$", which elsewhere is an intermediate byte.
    if (c == '$' && i > from && in[i - 1] >= '0' && in[i - 1] <= '9') return {i, 0, false};
  }
  return {std::nullopt, 0, true};
}

Parsed ParseCsi(std::string_view in) {
  if (in.size() < 3) return Incomplete();
  if (in[2] == '[') {
    if (in.size() < 4) return Incomplete();
    const char c = in[3];
    if (c >= 'A' && c <= 'E') return KeyOf(Extended(kConsoleFKeys[c - 'A'], 0), 4);
    return Dropped(IsSequenceByte(c) ? 4 : 3);
  }
  const FinalSearch search = FindFinal(in, 2);
  if (search.incomplete) return Incomplete();
  if (!search.finalAt) return Dropped(search.dropLength);
  const std::size_t at = *search.finalAt;
  const std::size_t length = at + 1;
  const std::string_view params = in.substr(2, at - 2);
  const char final = in[at];
  const auto numbers = ParseNumbers(params);
  if (!numbers) return Dropped(length);
  const int first = numbers->empty() ? 0 : (*numbers)[0];
  unsigned modifiers = numbers->size() >= 2 ? ModifierBits((*numbers)[1]) : 0;
  if (final == '~' || final == '^' || final == '$' || final == '@') {
    for (const NumberedKey& k : kNumberedKeys) {
      if (k.code == first) {
        return KeyOf(Extended(k.key, modifiers | k.modifiers | TerminatorModifiers(final)), length);
      }
    }
    return Dropped(length);
  }
  for (const LetterKey& k : kCsiLetters) {
    if (k.final == final) return KeyOf(Extended(k.key, modifiers | k.modifiers), length);
  }
  return Dropped(length);
}

Parsed ParseSs3(std::string_view in) {
  if (in.size() < 3) return Incomplete();
  const FinalSearch search = FindFinal(in, 2);
  if (search.incomplete) return Incomplete();
  if (!search.finalAt) return Dropped(search.dropLength);
  const std::size_t at = *search.finalAt;
  const std::size_t length = at + 1;
  const auto numbers = ParseNumbers(in.substr(2, at - 2));
  if (!numbers) return Dropped(length);
  // Older xterms put the modifier alone here: "ESC O 2 P" is Shift+F1.
  const unsigned modifiers = numbers->empty() ? 0 : ModifierBits(numbers->back());
  for (const LetterKey& k : kSs3Letters) {
    if (k.final == in[at]) return KeyOf(Extended(k.key, modifiers | k.modifiers), length);
  }
  return Dropped(length);
}

// A byte with the meta bit set that is not part of a UTF-8 character: Alt with the letter
// of its low seven bits. (Digits would be UTF-8 continuation bytes, so they do not count.)
Parsed MetaKey(char byte) {
  const char low = static_cast<char>(static_cast<std::uint8_t>(byte) & 0x7F);
  const bool letter = (low >= 'A' && low <= 'Z') || (low >= 'a' && low <= 'z');
  return letter ? KeyOf(ExtendedKey(AltScanCode(low)), 1) : Dropped(1);
}

std::size_t Utf8Length(std::uint8_t lead) {
  if (lead >= 0xC2 && lead <= 0xDF) return 2;
  if (lead >= 0xE0 && lead <= 0xEF) return 3;
  if (lead >= 0xF0 && lead <= 0xF4) return 4;
  return 0;
}

bool IsContinuation(char c) {
  return (static_cast<std::uint8_t>(c) & 0xC0) == 0x80;
}

// One key that does not start with Esc: an ASCII byte, a UTF-8 character or a meta byte.
Parsed ParseCharacter(std::string_view in) {
  const auto b = static_cast<std::uint8_t>(in[0]);
  if (b < 0x80) {
    switch (b) {
      case 0:
        return KeyOf(ExtendedKey(3), 1);  // Ctrl+@, as the PC reports it
      case 8:
      case 127:
        return KeyOf(std::string(key::Backspace), 1);
      case 10:
      case 13:
        return KeyOf(std::string(key::Enter), 1);
      default:
        return KeyOf(std::string(1, static_cast<char>(b)), 1);
    }
  }
  const std::size_t length = Utf8Length(b);
  if (length == 0) return MetaKey(in[0]);
  const std::size_t present = std::min(length, in.size());
  for (std::size_t i = 1; i < present; ++i) {
    if (!IsContinuation(in[i])) return MetaKey(in[0]);
  }
  if (present < length) return Incomplete();
  const auto ch = DecodeUtf8(in.substr(0, length));
  if (!ch) return MetaKey(in[0]);
  const auto byte = UnicodeToCp437(ch->cp);
  if (!byte) return Dropped(length);
  return KeyOf(std::string(1, static_cast<char>(*byte)), length);
}

Parsed ParseEscape(std::string_view in) {
  if (in.size() < 2) return Incomplete();
  const char next = in[1];
  if (next == '[') return ParseCsi(in);
  if (next == 'O') return ParseSs3(in);
  if (next == kEsc) {
    // rxvt sends Alt+Up and the like as Esc before the key's own sequence; the Alt
    // counts for nothing there. Any other Esc Esc is two Esc keys.
    if (in.size() < 3) return Incomplete();
    if (in[2] != '[' && in[2] != 'O') return KeyOf(std::string(key::Esc), 1);
    Parsed inner = ParseEscape(in.substr(1));
    if (inner.outcome != Outcome::Incomplete) inner.length += 1;
    return inner;
  }
  Parsed inner = ParseCharacter(in.substr(1));
  if (inner.outcome == Outcome::Incomplete) return inner;
  if (static_cast<std::uint8_t>(next) < 0x80) {
    if (const std::uint8_t scan = AltScanCode(next)) return KeyOf(ExtendedKey(scan), 2);
  }
  return Dropped(1 + inner.length);
}

Parsed Parse(std::string_view in) {
  return in[0] == kEsc ? ParseEscape(in) : ParseCharacter(in);
}

// Takes incomplete input as it stands once its wait has run out.
Parsed ParseExpired(std::string_view in) {
  // A lead byte alone may be a meta key; with some of its continuation bytes it is a
  // character cut short.
  if (in[0] != kEsc) return in.size() == 1 ? MetaKey(in[0]) : Dropped(in.size());
  if (in.size() == 1 || in[1] == kEsc || (in[1] == '[' && in.size() == 2)) {
    return KeyOf(std::string(key::Esc), 1);
  }
  if (in[1] == 'O' && in.size() == 2) return KeyOf(ExtendedKey(AltScanCode('O')), 2);
  // A sequence cut short: whatever the terminal meant, it is no key.
  return Dropped(in.size());
}

}  // namespace

void KeyDecoder::Feed(std::string_view bytes) {
  if (bytes.empty()) return;
  const auto now = clock_.Now();
  // Bytes that arrive after the wait ran out do not complete what was pending.
  if (!pending_.empty() && Expired(now)) Decode(Final::Yes);
  pending_.append(bytes);
  pendingSince_ = now;
  Decode(Final::No);
}

std::optional<std::string> KeyDecoder::Next() {
  if (ready_.empty() && !pending_.empty() && Expired(clock_.Now())) Decode(Final::Yes);
  if (ready_.empty()) return std::nullopt;
  std::string key = std::move(ready_.front());
  ready_.pop_front();
  return key;
}

std::optional<Clock::Duration> KeyDecoder::NextDeadline() const {
  if (!ready_.empty()) return Clock::Duration::zero();
  if (pending_.empty()) return std::nullopt;
  const auto left = pendingSince_ + escDelay_ - clock_.Now();
  return std::max(left, Clock::Duration::zero());
}

void KeyDecoder::Reset() {
  pending_.clear();
  ready_.clear();
}

void KeyDecoder::Decode(Final final) {
  const std::string_view in = pending_;
  std::size_t used = 0;
  while (used < in.size()) {
    Parsed p = Parse(in.substr(used));
    if (p.outcome == Outcome::Incomplete) {
      if (final == Final::No) break;
      p = ParseExpired(in.substr(used));
    }
    if (p.outcome == Outcome::Key) ready_.push_back(std::move(p.key));
    used += p.length;
  }
  pending_.erase(0, used);
}

}  // namespace talvo::platform
