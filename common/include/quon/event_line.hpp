// The event line that starts a run (the file quon_lumo_sched.in in the run's
// working directory): eleven white-space separated fields, the settings
// name, year, day of year, hour, minute, seconds, latitude, longitude,
// depth, magnitude and event number. One reader for every program that
// needs it (the scheduler, the fetch, the products), and the time stamp that
// names a run's files.
#pragma once

#include <string>
#include <string_view>

#include "quon/result.hpp"

namespace quon {

inline constexpr const char* kEventFile = "quon_lumo_sched.in";

struct EventLine {
    std::string settingsName;  // field 1, not used
    int year = 0;
    int dayOfYear = 0;
    int hour = 0;
    int minute = 0;
    float seconds = 0.0f;
    float lat = 0.0f;
    float lon = 0.0f;
    float depth = 0.0f;
    float magnitude = 0.0f;
    int id = 0;
};

// Why a text is no event line; the program words it.
struct EventLineFault {
    enum class Kind {
        Short,       // fewer than 11 fields: `field` holds how many there are
        NotNumber,   // field `field` (1-based) is not wholly a number
        OutOfRange,  // the date or time field `field` is beyond the calendar
    };
    Kind kind = Kind::Short;
    int field = 0;
    std::string text;  // the field's text (NotNumber, OutOfRange)
};

// Parses the first 11 fields (anything after them is ignored). Whole
// numbers for year, day, hour, minute and event number, finite numbers for
// the others; year 0 to 9999, a day of that year, hour 0-23, minute 0-59.
Result<EventLine, EventLineFault> parseEventLine(std::string_view text);

// "YYYYMMDDHHMM00": the time stamp of the minute, which names a run's files.
std::string timeStamp(int year, int month, int day, int hour, int minute);

}  // namespace quon
