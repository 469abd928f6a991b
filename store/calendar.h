// The calendar: leap years, the days of a month, and days counted from 1970-01-01 (the
// proleptic Gregorian calendar), for the trash's times and for the dates of friends' texts.
// Plain arithmetic at the bottom of the store, which everything above may use.
#pragma once

#include <cstdint>

namespace store {

struct CivilDay {
    std::int64_t year = 1970;
    int month = 1;
    int day = 1;
};

bool isLeapYear(std::int64_t year);
// The days of `month` (1-12) in `year`; year 0 stands for a year not known, in which
// February has 29. 0 for a month that is none.
int daysInMonth(std::int64_t year, int month);
// Days since 1970-01-01; a day past its month's end counts on into the next.
std::int64_t daysFromCivil(std::int64_t year, int month, int day);
// The day `days` after 1970-01-01.
CivilDay civilFromDays(std::int64_t days);
// 0 for Sunday to 6 for Saturday.
int weekdayOf(std::int64_t days);

}  // namespace store
