// Calendar time as the program reads it: today's date and the time of day behind the
// dates it stores and logs (the day of the daily pass, the date of an import) and the
// clock a screen shows. The program owns the system's clock; tests hand in a fixed one.
// The key wait's monotonic clock (platform/clock.h) measures intervals and is another thing.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

namespace talvo::core {

// A local date and time of day.
struct LocalTime {
  int year = 1990;
  int month = 1;  // 1–12
  int day = 1;    // 1–31
  int hour = 0;   // 0–23
  int minute = 0;
  int second = 0;

  bool operator==(const LocalTime&) const = default;
};

class WallClock {
 public:
  virtual ~WallClock() = default;
  // The local date and time now; nothing when the system cannot say what they are.
  virtual std::optional<LocalTime> Now() const = 0;
};

// The system's clock in the local time zone.
class SystemWallClock final : public WallClock {
 public:
  std::optional<LocalTime> Now() const override;
};

// A clock that stands where it is put: nothing, for a system that cannot tell the time.
class FixedWallClock final : public WallClock {
 public:
  explicit FixedWallClock(std::optional<LocalTime> at) : at_(at) {}
  std::optional<LocalTime> Now() const override { return at_; }
  void Set(std::optional<LocalTime> at) { at_ = at; }

 private:
  std::optional<LocalTime> at_;
};

// Today as the batch log dates its lines, "MM-DD-YYYY"; "01-01-1990" when the clock
// cannot tell.
std::string SystemDateText(const WallClock& clock);

// The seconds since midnight; 0 when the clock cannot tell.
std::int64_t SecondsSinceMidnight(const WallClock& clock);

}  // namespace talvo::core
