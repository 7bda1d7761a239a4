// The date text and the time of day read off a calendar clock, and what they fall back to
// when the system cannot tell the time.
#include "core/wall_clock.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>

namespace talvo::core {
namespace {

TEST(WallClock, DateTextAndSecondsSinceMidnight) {
  struct Case {
    std::optional<LocalTime> now;
    const char* date;
    std::int64_t seconds;
  };
  const Case cases[] = {
      {LocalTime{2025, 3, 5, 0, 0, 0}, "03-05-2025", 0},
      {LocalTime{1999, 12, 31, 23, 59, 59}, "12-31-1999", 86399},
      {LocalTime{2024, 2, 29, 13, 7, 9}, "02-29-2024", 13 * 3600 + 7 * 60 + 9},
      // A clock that cannot be read: the first day day numbers count, and midnight.
      {std::nullopt, "01-01-1990", 0},
  };
  for (const Case& c : cases) {
    const FixedWallClock clock(c.now);
    EXPECT_EQ(SystemDateText(clock), c.date);
    EXPECT_EQ(SecondsSinceMidnight(clock), c.seconds) << c.date;
  }
}

}  // namespace
}  // namespace talvo::core
