/*
 * Checks the day-of-year conversions mdy2ydoy, jdayest and ydoy2mdy against a table of dates,
 * converting each entry both ways so the functions are tested as each other's inverse. The other
 * tests fix their behaviour on input nobody checks: days past a month's end, months of zero or
 * less, day numbers of zero or less, values that spill into later years, and saturation at
 * INT_MAX.
 */
#include <gtest/gtest.h>

#include <climits>

#include "quon_common.h"

namespace {

struct Date {
    int year, month, day, doy;
};

TEST(Calendar, ConvertsBothWays) {
    // The century rows test the leap rule: 1900 and 2100 are not leap years, so March 1 is day 60,
    // while 2000 and 2400 are, so it is day 61.
    const Date dates[] = {
        {1999, 1, 1, 1},   {1999, 12, 31, 365}, {2000, 12, 31, 366}, {1900, 3, 1, 60},
        {2004, 3, 1, 61},  {2000, 2, 29, 60},   {1999, 3, 1, 60},    {1999, 1, 31, 31},
        {1999, 2, 28, 59}, {2000, 2, 28, 59},   {2100, 3, 1, 60},    {2400, 3, 1, 61},
    };
    for (const auto& d : dates) {
        SCOPED_TRACE(testing::Message() << d.year << "-" << d.month << "-" << d.day);
        int doy = -1;
        mdy2ydoy(d.month, d.day, d.year, &doy);
        EXPECT_EQ(doy, d.doy);
        EXPECT_EQ(jdayest(d.month, d.day, d.year), d.doy);
        int month = -1, day = -1;
        ydoy2mdy(d.year, d.doy, &month, &day);
        EXPECT_EQ(month, d.month);
        EXPECT_EQ(day, d.day);
    }
}

TEST(Calendar, UncheckedInputFollowsTheRules) {
    // February 30, 1999 counts as 31 + 30 = 61, the same day number as March 2.
    EXPECT_EQ(jdayest(2, 30, 1999), 61);  // day beyond the month's length is just added
    EXPECT_EQ(jdayest(0, 17, 1999), 17);  // month 0 or less adds nothing
    EXPECT_EQ(jdayest(-5, 17, 1999), 17);
    int month = -1, day = -1;
    // Day numbers of zero or less stay in January as day 0 or day -40 and never borrow from the
    // previous year.
    ydoy2mdy(1999, 0, &month, &day);
    EXPECT_EQ(month, 1);
    EXPECT_EQ(day, 0);
    ydoy2mdy(1999, -40, &month, &day);
    EXPECT_EQ(month, 1);
    EXPECT_EQ(day, -40);
}

TEST(Calendar, MonthsAndDaysBeyondTheYearCarryIntoTheNextYears) {
    EXPECT_EQ(jdayest(13, 1, 1999), 366);            // January 2000
    EXPECT_EQ(jdayest(15, 1, 1999), 366 + 31 + 29);  // March 2000, after a leap February
    // Month 25 of 2000 is January 2002: 366 days of 2000, 365 of 2001, plus 1.
    EXPECT_EQ(jdayest(25, 1, 2000), 366 + 365 + 1);
    int month = 0, day = 0;
    ydoy2mdy(1999, 366, &month, &day);
    // ydoy2mdy has no year output, so day 366 of 1999 comes back as month 13 rather than January
    // of the next year.
    EXPECT_EQ(month, 13);
    EXPECT_EQ(day, 1);
    ydoy2mdy(1999, 366 + 31 + 29, &month, &day);
    EXPECT_EQ(month, 15);
    EXPECT_EQ(day, 1);
    // Far beyond: still fast, still in the table, still each other's inverse.
    ydoy2mdy(2000, 1000000, &month, &day);
    EXPECT_EQ(jdayest(month, day, 2000), 1000000);
    ydoy2mdy(1999, INT_MAX, &month, &day);
    // Only the day is bounded here, because the month this far out is not compared with anything.
    EXPECT_GE(day, 1);
    EXPECT_LE(day, 31);
    EXPECT_EQ(jdayest(INT_MAX, INT_MAX, 1999), INT_MAX);  // saturates instead of overflowing
}

}  // namespace
