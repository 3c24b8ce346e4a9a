/*
 * Converts between microsecond counts since 1970-01-01 (Micros) and calendar fields, and reads and
 * writes ISO-8601 UTC text. fromDayOfYear and fromDate build a count from fields through
 * std::chrono civil dates. toCalendar splits a count back using floor division, so times before
 * 1970 still get clock fields in range. isoTime formats that split, and parseIsoTime checks the
 * text and its fields before handing them to fromDate. A second of 60 is accepted and simply rolls
 * into the next minute.
 */
#include "quon/fetch/time.hpp"

#include <chrono>
#include <cmath>
#include <cstdio>

namespace quon::fetch {
namespace {

using std::chrono::day;
using std::chrono::month;
using std::chrono::sys_days;
using std::chrono::year;
using std::chrono::year_month_day;

// Days since 1970-01-01 times a day's microseconds, negative for earlier dates.
Micros fromDays(sys_days d) {
    return static_cast<Micros>(d.time_since_epoch().count()) * kMicrosPerDay;
}

// Reads exactly `count` decimal digits starting at `from`, with no sign allowed; fails if the text
// is too short or any character is not a digit.
bool digits(std::string_view text, std::size_t from, std::size_t count, int& value) {
    if (text.size() < from + count) return false;
    value = 0;
    for (std::size_t i = from; i < from + count; ++i) {
        if (text[i] < '0' || text[i] > '9') return false;
        value = value * 10 + (text[i] - '0');
    }
    return true;
}

}  // namespace

// The day of year is added as an offset from January 1 and never checked against month lengths:
// y=2021, doy=32 gives February 1, and doy=366 gives January 1 of 2022.
Micros fromDayOfYear(int y, int doy, int hour, int minute, double seconds) {
    const sys_days jan1 = sys_days{year{y} / month{1} / day{1}};
    return fromDays(jan1) + static_cast<Micros>(doy - 1) * kMicrosPerDay +
           (static_cast<Micros>(hour) * 3600 + minute * 60) * kMicrosPerSecond +
           microsFromSeconds(seconds);
}

// Month and day are not checked here; parseIsoTime checks the date with ok() before calling.
Micros fromDate(int y, int mo, int d, int hour, int minute, int second, int micro) {
    const sys_days date =
        sys_days{year{y} / month{static_cast<unsigned>(mo)} / day{static_cast<unsigned>(d)}};
    return fromDays(date) +
           (static_cast<Micros>(hour) * 3600 + minute * 60 + second) * kMicrosPerSecond + micro;
}

CalendarTime toCalendar(Micros t) {
    // Division truncates toward zero, so a negative remainder is moved into the previous day: t=-1
    // gives days 0 and rest -1, corrected to days -1 and rest one day less 1 µs, which is
    // 1969-12-31 23:59:59.999999.
    Micros days = t / kMicrosPerDay;
    Micros rest = t % kMicrosPerDay;
    if (rest < 0) {
        rest += kMicrosPerDay;
        --days;
    }
    const sys_days d{std::chrono::days{days}};
    const year_month_day ymd{d};
    CalendarTime c;
    c.year = static_cast<int>(ymd.year());
    c.month = static_cast<int>(static_cast<unsigned>(ymd.month()));
    c.day = static_cast<int>(static_cast<unsigned>(ymd.day()));
    // Days since January 1 of the same year, plus one, so January 1 is day 1.
    c.doy = static_cast<int>((d - sys_days{ymd.year() / month{1} / day{1}}).count()) + 1;
    c.micro = static_cast<int>(rest % kMicrosPerSecond);
    Micros secs = rest / kMicrosPerSecond;
    c.second = static_cast<int>(secs % 60);
    c.minute = static_cast<int>(secs / 60 % 60);
    // The hour stays below 24 because rest is under one day.
    c.hour = static_cast<int>(secs / 3600);
    return c;
}

std::string isoTime(Micros t) {
    const CalendarTime c = toCalendar(t);
    // snprintf truncates rather than overruns if a year is wider than four digits.
    char text[40];
    std::snprintf(text, sizeof text, "%04d-%02d-%02dT%02d:%02d:%02d.%06dZ", c.year, c.month, c.day,
                  c.hour, c.minute, c.second, c.micro);
    return text;
}

// Accepts "YYYY-MM-DD" alone (midnight) or followed by "Thh:mm:ss", an optional fraction with any
// number of digits, and a zone that is absent, "Z", "+00:00" or "-00:00"; for example
// "2021-03-04T05:06:07.5Z" gives micro 500000.
std::optional<Micros> parseIsoTime(std::string_view text) {
    int y, mo, d, h = 0, mi = 0, s = 0, micro = 0;
    // The size check of 10 guards text[4] and text[7] before the day digits are read.
    if (!digits(text, 0, 4, y) || text.size() < 10 || text[4] != '-' || !digits(text, 5, 2, mo) ||
        text[7] != '-' || !digits(text, 8, 2, d))
        return std::nullopt;
    std::size_t pos = 10;
    if (pos < text.size()) {
        // The length test of 19 is placed after the hour digits, which already require 13
        // characters, and guards text[13] and text[16].
        if (text[pos] != 'T' || !digits(text, 11, 2, h) || text.size() < 19 || text[13] != ':' ||
            !digits(text, 14, 2, mi) || text[16] != ':' || !digits(text, 17, 2, s))
            return std::nullopt;
        pos = 19;
        if (pos < text.size() && text[pos] == '.') {
            ++pos;
            // The first fractional digit is worth 100000 µs. After six digits the scale is 0, so
            // ".1234567" gives 123456.
            int scale = 100000;
            const std::size_t first = pos;
            while (pos < text.size() && text[pos] >= '0' && text[pos] <= '9') {
                micro += (text[pos] - '0') * scale;  // digits past the sixth are dropped
                scale /= 10;
                ++pos;
            }
            // A dot with no digits after it is rejected.
            if (pos == first) return std::nullopt;
        }
        const std::string_view zone = text.substr(pos);
        if (!zone.empty() && zone != "Z" && zone != "+00:00" && zone != "-00:00")
            return std::nullopt;
    }
    // The fields are unsigned two-digit numbers, so only upper bounds matter. The day is checked
    // by ok() next, which also rejects February 29 in common years.
    if (mo < 1 || mo > 12 || h > 23 || mi > 59 || s > 60) return std::nullopt;
    const year_month_day ymd{year{y}, month{static_cast<unsigned>(mo)},
                             day{static_cast<unsigned>(d)}};
    if (!ymd.ok()) return std::nullopt;
    return fromDate(y, mo, d, h, mi, s, micro);
}

}  // namespace quon::fetch
