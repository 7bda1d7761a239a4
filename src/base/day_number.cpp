// Day numbers from calendar dates and from the system date text.
#include "base/day_number.h"

#include <string>

#include "core/text_services.h"

namespace talvo::base {
namespace {

constexpr int kFirstYear = 1990;
constexpr int kDaysPerYear = 365;
constexpr int kLastDay = 32767;  // the columns that hold day numbers are 16-bit

// The longest each month can be; 29 February is allowed and lands on 1 March.
constexpr int kLongestMonth[12] = {31, 29, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};

Error BadDate(std::string_view what) {
  return Error::Format("Not a usable date: " + std::string(what));
}

// Parses exactly `width` decimal digits at text[at].
bool ReadDigits(std::string_view text, std::size_t at, std::size_t width, int& value) {
  if (at + width > text.size()) return false;
  value = 0;
  for (std::size_t i = at; i < at + width; ++i) {
    const char c = text[i];
    if (c < '0' || c > '9') return false;
    value = value * 10 + (c - '0');
  }
  return true;
}

}  // namespace

Result<std::int16_t> DayNumber(int year, int month, int day) {
  const std::string shown =
      std::to_string(month) + "-" + std::to_string(day) + "-" + std::to_string(year);
  if (month < 1 || month > 12) return BadDate(shown);
  if (day < 1 || day > kLongestMonth[month - 1]) return BadDate(shown);
  if (year < kFirstYear) return BadDate(shown);
  const long number = static_cast<long>(core::DaysBeforeMonth(month)) + day +
                      static_cast<long>(year - kFirstYear) * kDaysPerYear;
  if (number > kLastDay) return BadDate(shown);
  return static_cast<std::int16_t>(number);
}

Result<std::int16_t> DayNumber(std::string_view systemDate) {
  int month = 0;
  int day = 0;
  int year = 0;
  if (systemDate.size() != 10 || systemDate[2] != '-' || systemDate[5] != '-' ||
      !ReadDigits(systemDate, 0, 2, month) || !ReadDigits(systemDate, 3, 2, day) ||
      !ReadDigits(systemDate, 6, 4, year)) {
    return BadDate("\"" + std::string(systemDate) + "\"");
  }
  return DayNumber(year, month, day);
}

}  // namespace talvo::base
