// Day numbers: the dates the message base stores and compares (read days, the last daily
// pass). They count days from 1 January 1990 in years of 365 days, so every date from
// 1991 on is above 365 and can never be mistaken for an age count of a new message.
#pragma once

#include <cstdint>
#include <string_view>

#include "platform/result.h"

namespace talvo::base {

// The day number of a calendar date: days before the month (leap days ignored) + day of
// the month + (year - 1990) x 365. 1 January 1990 is day 1; 29 February of a leap year
// gives the same number as 1 March. Dates before 1990, or after 2079 (where the number no
// longer fits the 16-bit columns), and impossible months or days are errors.
Result<std::int16_t> DayNumber(int year, int month, int day);

// The day number of a system date text: two-digit month, "-", two-digit day, "-",
// four-digit year ("12-31-1990"). Anything else is an error.
Result<std::int16_t> DayNumber(std::string_view systemDate);

}  // namespace talvo::base
