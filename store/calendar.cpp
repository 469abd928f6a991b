/*
 * Converts between a civil date and a count of days by integer arithmetic alone, with no tables
 * beyond the month lengths. The two conversions undo each other for real dates because they share
 * the same shift of 719468 days.
 */
#include "store/calendar.h"

namespace store {

bool isLeapYear(std::int64_t year) {
    return (year % 4 == 0 && year % 100 != 0) || year % 400 == 0;
}

int daysInMonth(std::int64_t year, int month) {
    static constexpr int days[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    if (month == 2) {
        return year == 0 || isLeapYear(year) ? 29 : 28;
    }
    return month >= 1 && month <= 12 ? days[month - 1] : 0;
}

// Howard Hinnant's days_from_civil and civil_from_days: years of 400 (an era), which start on
// 1 March so that the leap day falls at a year's end.
std::int64_t daysFromCivil(std::int64_t year, int month, int day) {
    year -= month <= 2 ? 1 : 0;
    // Division rounds toward zero, so negative years are shifted first: year -1 gives era -1 and
    // yoe 399, never a negative yoe.
    const std::int64_t era = (year >= 0 ? year : year - 399) / 400;
    const std::int64_t yoe = year - era * 400;
    const std::int64_t doy = (153 * (month + (month > 2 ? -3 : 9)) + 2) / 5 + day - 1;
    const std::int64_t doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
    return era * 146097 + doe - 719468;
}

CivilDay civilFromDays(std::int64_t days) {
    days += 719468;
    const std::int64_t era = (days >= 0 ? days : days - 146096) / 146097;
    const std::int64_t doe = days - era * 146097;
    // Takes out the leap days before dividing by 365. The era's last day, 146096, gives (146096 -
    // 100 + 4 - 1) / 365 = 399, not 400.
    const std::int64_t yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
    const std::int64_t doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
    const std::int64_t mp = (5 * doy + 2) / 153;
    CivilDay d;
    d.day = static_cast<int>(doy - (153 * mp + 2) / 5 + 1);
    d.month = static_cast<int>(mp < 10 ? mp + 3 : mp - 9);
    d.year = yoe + era * 400 + (d.month <= 2 ? 1 : 0);
    return d;
}

// Two branches keep the remainder from going negative: day -4 gives 0, a Sunday, and day -5 gives
// 0 + 6, a Saturday.
int weekdayOf(std::int64_t days) {
    // 1970-01-01 was a Thursday.
    return static_cast<int>(days >= -4 ? (days + 4) % 7 : (days + 5) % 7 + 6);
}

}  // namespace store
