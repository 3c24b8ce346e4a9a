/*
 * Builds the station table from the station file's text: loadStations reads the whole file and
 * hands it to parseStations, which walks the lines from splitStationFile in order. A line is
 * refused with a message in this order: unreadable coordinates, then a name that is too long, then
 * a name with unsafe characters. Each kept station takes the preferred channel family and becomes
 * usable only if its name is in the run list. The echo is printed before the statmax check, so the
 * line that overflows is still echoed.
 */
#include "stations.hpp"

#include <cmath>
#include <cstdlib>

#include "messages.hpp"
#include "process.hpp"
#include "quon/station_file.hpp"

namespace quon::sched {
namespace {

// Accepts only text that is wholly one finite number: an empty string, trailing characters
// ("12.5x") or inf/nan leave `out` untouched and return false.
bool readCoordinate(const std::string& text, float& out) {
    char* end = nullptr;
    const float v = std::strtof(text.c_str(), &end);
    if (end == text.c_str() || *end != '\0' || !std::isfinite(v)) return false;
    out = v;
    return true;
}

}  // namespace

void setFamily(StationRec& station, const Family& family) {
    station.stream = family.name;
    station.npts = family.npts;
    station.dt = family.dt;
}

Result<std::vector<StationRec>> parseStations(const Console& console, std::string_view text,
                                              const Settings& settings,
                                              const std::vector<std::string>& runList) {
    // Any family other than "LH" gets the broadband values; readSettings lets only BH or LH
    // through.
    const Family& preferred = settings.family() == kLongPeriod.name ? kLongPeriod : kBroadband;
    std::vector<StationRec> table;
    for (const StationLine& line : splitStationFile(text)) {
        const int lineNumber = line.number;
        const std::string name(line.name);
        if (name.empty()) continue;  // a blank line holds no station
        StationRec s;
        // An empty longitude means the line had too few fields.
        if (line.lon.empty() || !readCoordinate(std::string(line.lat), s.lat) ||
            !readCoordinate(std::string(line.lon), s.lon)) {
            console.err(msg::stationLineMalformed(lineNumber));
            continue;
        }
        if (name.size() > kStationNameMax) {
            console.err(msg::stationNameTooLong(name, lineNumber));
            continue;
        }
        if (!isSafeName(name)) {
            console.err(msg::stationNameBadCharacters(name, lineNumber));
            continue;
        }
        s.name = name;
        setFamily(s, preferred);
        // Matching is exact and stops at the first hit, so a name listed twice in the run list
        // changes nothing; an unlisted station keeps kNotInRunList.
        for (const auto& wanted : runList) {
            if (wanted == s.name) {
                s.flag = kUsable;
                break;
            }
        }
        console.out(msg::stationEcho(s.name, s.lat, s.lon, s.flag));
        // The check comes before the push, so with statmax 3 the fourth kept station is echoed and
        // then fails the run.
        if (table.size() >= static_cast<std::size_t>(settings.statmax))
            return Failure{Stream::Err, msg::statmaxExceeded()};
        table.push_back(std::move(s));
    }
    return table;
}

Result<std::vector<StationRec>> loadStations(const Console& console, const Settings& settings,
                                             const std::vector<std::string>& runList) {
    const auto text = readWholeFile(settings.stationFile);
    if (!text) return Failure{Stream::Err, msg::stationFileUnreadable(settings.stationFile)};
    return parseStations(console, *text, settings, runList);
}

}  // namespace quon::sched
