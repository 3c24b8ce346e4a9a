// What the two preparation programs share: argument checks, the station
// file and the settings.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "quon/site/result.hpp"

namespace quon::site::prep {

// A whole-string decimal number; nullopt on anything else (blanks, a
// trailing unit, "nan", an empty text).
std::optional<double> parseNumber(std::string_view text);
std::optional<long> parseInteger(std::string_view text);

// Names that become parts of file names and extractor arguments: 1 to
// maxLength letters and digits.
bool isPlainName(std::string_view text, std::size_t maxLength);

struct StationPosition {
    double lat = 0;
    double lon = 0;
};

// Finds a station in the text of the station file (one station a line:
// name, latitude, longitude, separated by white space; anything after the
// third field ignored). The first line whose name equals `name` exactly
// wins; lines that do not hold a name and two numbers are passed over.
Result<StationPosition> findStation(std::string_view stationFileText, std::string_view name);
Result<StationPosition> findStationInFile(const std::string& path, std::string_view name);

}  // namespace quon::site::prep
