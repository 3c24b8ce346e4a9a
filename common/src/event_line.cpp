/*
 * Turns one event line of eleven words into an EventLine: a settings name, four integers (year,
 * day of year, hour, minute), five floats and an integer id. Each numeric word must convert whole.
 * The first failure is returned with its 1-based word position and its text, and only then are the
 * date and time range-checked. timeStamp builds the matching file-name stamp.
 */
#include "quon/event_line.hpp"

#include <cerrno>
#include <cmath>
#include <cstdlib>

#include "quon/text.hpp"
#include "quon_common.h"

namespace quon {
namespace {

bool wholeInt(std::string_view view, int& out) {
    const std::string text(view);
    if (text.empty()) return false;
    errno = 0;
    char* end = nullptr;
    const long v = std::strtol(text.c_str(), &end, 10);
    // An empty tail after strtol means the whole word was digits, so "12x" fails. The range test
    // keeps 32-bit int limits where long is wider.
    if (*end != '\0' || errno == ERANGE || v < -2147483647L - 1 || v > 2147483647L) return false;
    out = static_cast<int>(v);
    return true;
}

bool wholeFloat(std::string_view view, float& out) {
    const std::string text(view);
    if (text.empty()) return false;
    char* end = nullptr;
    const float v = std::strtof(text.c_str(), &end);
    // Trailing text, inf and nan are all refused.
    if (*end != '\0' || !std::isfinite(v)) return false;
    out = v;
    return true;
}

}  // namespace

Result<EventLine, EventLineFault> parseEventLine(std::string_view text) {
    using Kind = EventLineFault::Kind;
    const auto f = splitWords(text, 11);
    if (f.size() < 11) return EventLineFault{Kind::Short, static_cast<int>(f.size()), ""};

    EventLine e;
    e.settingsName = std::string(f[0]);
    int* ints[] = {&e.year, &e.dayOfYear, &e.hour, &e.minute};
    for (int i = 0; i < 4; ++i)
        if (!wholeInt(f[1 + i], *ints[i]))
            return EventLineFault{Kind::NotNumber, 2 + i, std::string(f[1 + i])};
    float* floats[] = {&e.seconds, &e.lat, &e.lon, &e.depth, &e.magnitude};
    for (int i = 0; i < 5; ++i)
        if (!wholeFloat(f[5 + i], *floats[i]))
            return EventLineFault{Kind::NotNumber, 6 + i, std::string(f[5 + i])};
    if (!wholeInt(f[10], e.id)) return EventLineFault{Kind::NotNumber, 11, std::string(f[10])};

    // The date and time make the file names of the run: keep them to what a
    // calendar and a 14-character time stamp can hold.
    if (e.year < 0 || e.year > 9999) return EventLineFault{Kind::OutOfRange, 2, std::string(f[1])};
    // jdayest(12, 31, year) is the year's length, 365 or 366, so day 366 passes only in leap years
    // such as 2000.
    if (e.dayOfYear < 1 || e.dayOfYear > jdayest(12, 31, e.year))
        return EventLineFault{Kind::OutOfRange, 3, std::string(f[2])};
    if (e.hour < 0 || e.hour > 23) return EventLineFault{Kind::OutOfRange, 4, std::string(f[3])};
    if (e.minute < 0 || e.minute > 59)
        return EventLineFault{Kind::OutOfRange, 5, std::string(f[4])};
    return e;
}

std::string timeStamp(int year, int month, int day, int hour, int minute) {
    // The seconds are always written as 00. For example, 2000, 3, 5, 7, 9 gives the 14 characters
    // 20000305070900.
    return format("%04d%02d%02d%02d%02d00", year, month, day, hour, minute);
}

}  // namespace quon
