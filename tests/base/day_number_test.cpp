// Day numbers: the year boundaries the EXPDATE codes rely on, the missing leap day, the
// 16-bit limit and malformed system date texts.
#include "base/day_number.h"

#include <gtest/gtest.h>

#include <string>

namespace talvo::base {
namespace {

TEST(DayNumber, CountsDaysInYearsOf365) {
  struct Case {
    const char* date;
    int expected;
  };
  const Case cases[] = {
      {"01-01-1990", 1},
      {"12-31-1990", 365},  // the last value an age count can also take
      {"01-01-1991", 366},  // every later date is above every age count
      {"03-01-1990", 60},
      {"02-28-1996", 2249},
      // 1996 has no 29 February: it gives the day number of 1 March.
      {"02-29-1996", 2250},
      {"03-01-1996", 2250},
      {"06-15-2025", 12941},
      {"10-09-2079", 32767},  // the last day a 16-bit column holds
  };
  for (const Case& c : cases) {
    const auto day = DayNumber(c.date);
    ASSERT_TRUE(day.ok()) << c.date << ": " << day.error().message;
    EXPECT_EQ(*day, c.expected) << c.date;
  }
}

TEST(DayNumber, NumericFormAgreesWithText) {
  EXPECT_EQ(*DayNumber(1996, 2, 29), *DayNumber("02-29-1996"));
  EXPECT_EQ(*DayNumber(1990, 12, 31), 365);
}

TEST(DayNumber, RefusesDatesItCannotNumber) {
  const char* const bad[] = {
      "10-10-2079",  // beyond 32767
      "12-31-1989",  // before day 1
      "13-01-2000",
      "00-10-2000",
      "04-31-2000",
      "02-30-1996",
      "01-00-2000",
      // Not the system date form.
      "",
      "1-1-1990",
      "12/31/1990",
      "12-31-90",
      "ab-cd-efgh",
      "12-31-1990x",
      "12-31-19 0",
      "+1-01-1990",
  };
  for (const char* date : bad) {
    const auto day = DayNumber(date);
    EXPECT_FALSE(day.ok()) << "\"" << date << "\" gave " << (day.ok() ? *day : 0);
    if (!day.ok()) {
      EXPECT_NE(day.error().message, "") << date;
    }
  }
}

}  // namespace
}  // namespace talvo::base
