/*
 * Converts between day numbers and dates in integer arithmetic alone, counting years from March so
 * that the leap day comes last in its year.
 */
#include "paradox/calendar.h"

namespace diduriza::px {
namespace {
// Day number of 1970-01-01 when 0001-01-01 is day 1.
constexpr int64_t kUnixEpochDay = 719'163;
}  // namespace

// Civil-from-days over 400-year eras (exact for the whole int range).
CivilDate DateFromDays(int64_t days) {
    // Days since 0000-03-01: day 1 becomes 306.
    const int64_t z = days - kUnixEpochDay + 719'468;
    // Rounds down for negative z as well: -1 falls in era -1, not 0.
    const int64_t era = (z >= 0 ? z : z - 146'096) / 146'097;
    const int64_t doe = z - era * 146'097;
    const int64_t yoe = (doe - doe / 1460 + doe / 36'524 - doe / 146'096) / 365;
    const int64_t doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
    const int64_t mp = (5 * doy + 2) / 153;
    const auto d = static_cast<unsigned>(doy - (153 * mp + 2) / 5 + 1);
    const auto m = static_cast<unsigned>(mp < 10 ? mp + 3 : mp - 9);
    const int64_t y = yoe + era * 400 + (m <= 2 ? 1 : 0);
    return {y, m, d};
}

// Month and day are not range-checked; February 30 counts on into March.
int64_t DaysFromDate(int64_t year, unsigned month, unsigned day) {
    const int64_t y = year - (month <= 2 ? 1 : 0);
    const int64_t era = (y >= 0 ? y : y - 399) / 400;
    const int64_t yoe = y - era * 400;
    const int64_t mp = month > 2 ? month - 3 : month + 9;
    const int64_t doy = (153 * mp + 2) / 5 + day - 1;
    const int64_t doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
    return era * 146'097 + doe - 719'468 + kUnixEpochDay;
}

}  // namespace diduriza::px
