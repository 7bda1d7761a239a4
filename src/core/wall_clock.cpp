// The system's calendar clock and the texts and figures made from a clock's reading.
#include "core/wall_clock.h"

#include <cstdio>
#include <ctime>

namespace talvo::core {

// Converts the current calendar time with the reentrant localtime_r; a failed conversion gives no
// reading instead of a zeroed date.
std::optional<LocalTime> SystemWallClock::Now() const {
  const std::time_t now = std::time(nullptr);
  std::tm local{};
  if (localtime_r(&now, &local) == nullptr) return std::nullopt;
  // tm counts years from 1900 and months from 0, hence the two offsets; day, hour, minute and
  // second are already in calendar form.
  return LocalTime{local.tm_year + 1900, local.tm_mon + 1, local.tm_mday,
                   local.tm_hour,        local.tm_min,     local.tm_sec};
}

std::string SystemDateText(const WallClock& clock) {
  const std::optional<LocalTime> now = clock.Now();
  if (!now) return "01-01-1990";
  char text[48];
  // Month first, each part zero-padded: month 5, day 3 print as "05-03-" followed by the
  // four-digit year.
  std::snprintf(text, sizeof text, "%02d-%02d-%04d", now->month, now->day, now->year);
  return text;
}

std::int64_t SecondsSinceMidnight(const WallClock& clock) {
  const std::optional<LocalTime> now = clock.Now();
  if (!now) return 0;
  // For example 01:02:03 gives 3600 + 120 + 3 = 3723.
  return now->hour * 3600 + now->minute * 60 + now->second;
}

}  // namespace talvo::core
