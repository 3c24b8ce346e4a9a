// The run's settings from the environment, the run list, and the event line
// with the values derived from it.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "console.hpp"
#include "quon/event_line.hpp"
#include "quon/settings.hpp"
#include "quon/station_code.hpp"

namespace quon::sched {

// The run's own controls, beyond the settings above; every one has a default.
struct RunControls {
    bool pageDegraded = true;       // LUMO_MT_PAGE_DEGRADED: page a degraded run's summary
    double fetchSeconds = 900;      // LUMO_MT_TIMEOUT_GETDATA, per fetch
    double prepDataSeconds = 300;   // LUMO_MT_TIMEOUT_PREPDATA, per station
    double prepSynSeconds = 600;    // LUMO_MT_TIMEOUT_PREPSYN, per station
    double inversionSeconds = 300;  // LUMO_MT_TIMEOUT_INVC, per trial depth
    double notifySeconds = 60;      // LUMO_MT_TIMEOUT_NOTIFY, per page or mail
    // LUMO_MT_CLIP_FRACTION: the fraction of full scale a sample may reach
    // before its channel counts as clipped (0.01 when unset).
    float clipFraction = 0.01f;
};

// Reads the controls; a value that is not a whole number from 0 up is
// reported and its default kept (0 seconds: no limit).
RunControls readRunControls(const Console& console, const quon::settings::Environment& env);

struct Settings {
    std::string stationFile;  // LUMO_MT_STATLIST
    std::string runList;      // LUMO_MT_PROG1_STATLIST
    std::string binDir;       // LUMO_MT_BINDIR
    std::string dataStream;   // LUMO_MT_DATASTREAM, whole text
    int page = 0;             // LUMO_MT_PROG1_PAGE
    int nstat = 0;            // LUMO_MT_PROG1_NSTAT
    int statmax = 0;          // LUMO_MT_PROG1_STATMAX
    int plot = 0;             // LUMO_MT_PLOT
    RunControls controls;     // read after the settings above

    // The two-letter preferred channel family ("BH" or "LH").
    std::string family() const { return dataStream.substr(0, 2); }
};

// Reads the settings in their fixed order. A required setting that is unset
// or not wholly a number, a negative count, or a preferred family other than
// BH or LH is a failure naming the variable.
Result<Settings> readSettings(const quon::settings::Environment& env);

// Longest name the run list may hold.
inline constexpr std::size_t kRunListNameMax = quon::kRunListCodeMax;

// Takes the first `nstat` names of the run list, printing each. A name that
// is too long or not usable as a command argument is refused with a message
// and still uses up its place among the first `nstat`. Fewer names than
// `nstat` is reported and the run goes on with those there are.
std::vector<std::string> takeRunList(const Console& console, std::string_view text, int nstat);

// Letters, digits, '_', '-' and '.': the names that may stand in file names
// and command arguments.
inline bool isSafeName(std::string_view name) {
    return quon::isSafeStationCode(name);
}

using quon::kEventFile;
using EventLine = quon::EventLine;

// Parses the 11 white-space separated fields of an event line; a fault is
// the scheduler's message.
Result<EventLine> parseEventLine(std::string_view text);
// Reads quon_lumo_sched.in (or another path); a file that cannot be opened
// gives the fixed message on standard output.
Result<EventLine> readEventFile(const std::string& path);

struct BandLimits {
    float low = 0.0f;
    float high = 0.0f;
};
BandLimits bandLimits(float magnitude);

struct EventTime {
    int month = 0;
    int day = 0;
    std::string stamp;  // "%04d%02d%02d%02d%02d00"
};
EventTime eventTime(const EventLine& event);

}  // namespace quon::sched
