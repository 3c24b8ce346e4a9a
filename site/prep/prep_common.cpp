/*
 * Helpers for the preparation programs: number and name checks that defer to the shared quon
 * rules, and finding a station's latitude and longitude in station file text.
 */
#include "prep_common.hpp"

#include <cerrno>
#include <charconv>
#include <cmath>
#include <cstring>
#include <fstream>
#include <sstream>

#include "quon/number.hpp"
#include "quon/station_code.hpp"
#include "quon/station_file.hpp"
#include "quon_common.h"

namespace quon::site::prep {

std::optional<double> parseNumber(std::string_view text) {
    return quon::parseNumber<double>(text, true);
}

std::optional<long> parseInteger(std::string_view text) {
    return quon::parseNumber<long>(text);
}

bool isPlainName(std::string_view text, std::size_t maxLength) {
    return quon::isPlainStationCode(text, maxLength);
}

Result<StationPosition> findStation(std::string_view text, std::string_view name) {
    for (const StationLine& line : splitStationFile(text)) {
        // Lines without a longitude, or with unparseable coordinates, are skipped. The first good
        // line with the name wins, so a later line with the same name can still be used.
        if (line.lon.empty() || line.name != name) continue;
        auto la = parseNumber(line.lat), lo = parseNumber(line.lon);
        if (!la || !lo) continue;
        return StationPosition{*la, *lo};
    }
    return Result<StationPosition>::failure("station " + std::string(name) +
                                            " is not in the station file");
}

Result<StationPosition> findStationInFile(const std::string& path, std::string_view name) {
    // The whole file is read into memory and searched as text.
    std::ifstream in(path);
    if (!in) return Result<StationPosition>::failure("cannot open station file " + path);
    std::ostringstream all;
    all << in.rdbuf();
    auto r = findStation(all.str(), name);
    // Adds the path to the lookup's message, e.g. "station ABC is not in the station file <path>".
    if (!r) return Result<StationPosition>::failure(r.error() + " " + path);
    return r;
}

}  // namespace quon::site::prep
