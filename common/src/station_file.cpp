/*
 * Splits station list text into lines and cuts each line into its first four words (name,
 * latitude, longitude, network) with nextWord. Extra words are ignored and missing ones come back
 * empty. Lines are numbered from 1, blank lines included, and a final newline adds no empty line.
 */
#include "quon/station_file.hpp"

#include "quon/text.hpp"

namespace quon {
StationLine splitStationLine(std::string_view line) {
    StationLine out;
    std::size_t pos = 0;
    out.name = nextWord(line, pos);
    out.lat = nextWord(line, pos);
    out.lon = nextWord(line, pos);
    out.network = nextWord(line, pos);
    return out;
}

std::vector<StationLine> splitStationFile(std::string_view text) {
    std::vector<StationLine> lines;
    std::size_t pos = 0;
    int number = 0;
    while (pos < text.size()) {
        const std::size_t end = text.find('\n', pos);
        const std::size_t stop = end == std::string_view::npos ? text.size() : end;
        StationLine line = splitStationLine(text.substr(pos, stop - pos));
        line.number = ++number;
        lines.push_back(line);
        pos = end == std::string_view::npos ? text.size() : end + 1;
    }
    return lines;
}

}  // namespace quon
