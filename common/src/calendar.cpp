// Gregorian month/day <-> day-of-year conversions.
//
// Months beyond December and days of year beyond the year's length carry into
// the following years: month 13 of 1999 is January 2000 (so month 13, day 1,
// 1999 is day of year 366), and day of year 366 of 1999 comes back as month
// 13, day 1. The pair of conversions thus stays each other's inverse, and the
// month table is never indexed outside January..December.
#include <climits>
#include <cstdint>

#include "quon_common.h"

namespace {

constexpr signed char months_days[2][13] = {
    {0, 31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31},
    {0, 31, 29, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31},
};

// The Gregorian calendar repeats every 400 years.
constexpr std::int64_t kCycleMonths = 400 * 12;
constexpr std::int64_t kCycleDays = 146097;

int leapRow(std::int64_t year) {
    return (year % 400 == 0 || (year % 4 == 0 && year % 100 != 0)) ? 1 : 0;
}

// Length of the month `index` months after January of `year` (index >= 0).
int monthLength(std::int64_t year, std::int64_t index) {
    return months_days[leapRow(year + index / 12)][index % 12 + 1];
}

int clampToInt(std::int64_t v) {
    if (v > INT_MAX) return INT_MAX;
    if (v < INT_MIN) return INT_MIN;
    return static_cast<int>(v);
}

}  // namespace

extern "C" void mdy2ydoy(int month, int day, int year, int* doy) {
    std::int64_t sum = day;
    const std::int64_t before = static_cast<std::int64_t>(month) - 1;  // whole months ahead
    if (before > 0) {
        sum += (before / kCycleMonths) * kCycleDays;
        for (std::int64_t m = 0; m < before % kCycleMonths; ++m) sum += monthLength(year, m);
    }
    *doy = clampToInt(sum);
}

extern "C" int jdayest(int month, int day, int year) {
    int doy = 0;
    mdy2ydoy(month, day, year, &doy);
    return doy;
}

extern "C" void ydoy2mdy(int year, int doy, int* month, int* day) {
    std::int64_t remaining = doy;
    std::int64_t index = 0;  // months after January of `year`
    if (remaining > kCycleDays) {
        const std::int64_t cycles = (remaining - 1) / kCycleDays;
        remaining -= cycles * kCycleDays;
        index += cycles * kCycleMonths;
    }
    while (remaining > monthLength(year, index)) {
        remaining -= monthLength(year, index);
        ++index;
    }
    *month = clampToInt(index + 1);
    *day = static_cast<int>(remaining);
}
