// Turns the bytes a terminal sends for key presses into TALVO's key texts: escape
// sequences of the usual terminal families into PC scan codes, UTF-8 characters into their
// CP437 byte, and a lone Esc into the Esc key once a short wait shows nothing follows it.
#pragma once

#include <chrono>
#include <deque>
#include <optional>
#include <string>
#include <string_view>

#include "platform/clock.h"

namespace talvo::platform {

class KeyDecoder {
 public:
  static constexpr Clock::Duration kDefaultEscDelay{50};

  // escDelay: how long an Esc (or any other incomplete sequence) may wait for the bytes
  // that would complete it before it is taken as it stands.
  explicit KeyDecoder(const Clock& clock, Clock::Duration escDelay = kDefaultEscDelay)
      : clock_(clock), escDelay_(escDelay) {}

  // Adds bytes read from the terminal.
  void Feed(std::string_view bytes);
  // The next decoded key, if one is complete (or its wait has run out).
  std::optional<std::string> Next();
  // How long until pending bytes must be taken as they stand (zero when already due), or
  // nothing when no bytes are pending. A caller waiting for input wakes up by then.
  std::optional<Clock::Duration> NextDeadline() const;
  // Forgets everything fed so far (the terminal was handed to another program).
  void Reset();

 private:
  enum class Final { No, Yes };
  // Decodes the complete keys at the front of the pending bytes; with Final::Yes, an
  // incomplete tail is taken as it stands too.
  void Decode(Final final);
  bool Expired(Clock::TimePoint now) const { return now - pendingSince_ >= escDelay_; }

  const Clock& clock_;
  Clock::Duration escDelay_;
  std::string pending_;  // an incomplete sequence waiting for more bytes
  Clock::TimePoint pendingSince_{};
  std::deque<std::string> ready_;
};

}  // namespace talvo::platform
