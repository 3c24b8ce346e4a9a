// Times of waveform records and response epochs: microseconds since
// 1970-01-01T00:00:00 UTC, leap seconds not counted (as the records and the
// web services count them).
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace quon::fetch {

using Micros = std::int64_t;
inline constexpr Micros kMicrosPerSecond = 1'000'000;
inline constexpr Micros kMicrosPerDay = 86'400 * kMicrosPerSecond;

struct CalendarTime {
    int year = 1970;
    int month = 1;  // 1..12
    int day = 1;    // 1..31
    int doy = 1;    // day of the year, 1..366
    int hour = 0;
    int minute = 0;
    int second = 0;
    int micro = 0;  // 0..999999
};

// The instant of a calendar time given by year and day of the year.
Micros fromDayOfYear(int year, int doy, int hour, int minute, double seconds);
// The instant of a calendar date and time.
Micros fromDate(int year, int month, int day, int hour, int minute, int second, int micro);
CalendarTime toCalendar(Micros t);

// "2023-07-16T14:05:00.250000Z"
std::string isoTime(Micros t);
// Reads an ISO date-time as the station service and StationXML write it:
// "YYYY-MM-DDThh:mm:ss" with an optional fraction and an optional "Z" (or
// "+00:00"); a bare date "YYYY-MM-DD" is midnight. Other zones are refused.
std::optional<Micros> parseIsoTime(std::string_view text);

// Seconds between two instants.
inline double secondsBetween(Micros from, Micros to) {
    return static_cast<double>(to - from) / static_cast<double>(kMicrosPerSecond);
}
// Rounded to the microsecond; beyond about 290000 years either way the
// value stops growing instead of wrapping.
inline Micros microsFromSeconds(double s) {
    const double us = s * static_cast<double>(kMicrosPerSecond);
    if (!(us > -9.0e18)) return static_cast<Micros>(-9.0e18);
    if (!(us < 9.0e18)) return static_cast<Micros>(9.0e18);
    return static_cast<Micros>(us + (us < 0 ? -0.5 : 0.5));
}

}  // namespace quon::fetch
