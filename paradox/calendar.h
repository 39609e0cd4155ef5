// Day numbers of the proleptic Gregorian calendar with 1 = 0001-01-01, the
// count dates and timestamps are stored in.
#pragma once

#include <cstdint>

namespace diduriza::px {

struct CivilDate {
    int64_t year;
    unsigned month;
    unsigned day;
};

inline constexpr int64_t kMsPerDay = 86'400'000;
inline constexpr int64_t kLastDay = 3'652'059;  // 9999-12-31

CivilDate DateFromDays(int64_t days);
int64_t DaysFromDate(int64_t year, unsigned month, unsigned day);

}  // namespace diduriza::px
