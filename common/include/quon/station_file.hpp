// The station file: one station a line, its name, latitude and longitude
// separated by white space, and, for the fetch, the station's network code
// as a fourth word where a region is served by several networks; the
// scheduler ignores anything after the third word. This
// splits the text into lines and words only; what a program refuses (a bad
// number, a long or odd name) and what it says about it stay with the program.
#pragma once

#include <string_view>
#include <vector>

namespace quon {

struct StationLine {
    int number = 0;            // 1 for the first line of the file
    std::string_view name;     // empty on a blank line
    std::string_view lat;      // empty when the line has no second word
    std::string_view lon;      // empty when the line has no third word
    std::string_view network;  // the fourth word; empty when there is none
};

// The first four words of one line (without its line end). Words are
// separated by blanks, tabs, carriage returns, vertical tabs and form feeds.
StationLine splitStationLine(std::string_view line);

// Every line of the text, in order: lines end at '\n', and text after the
// last line end is a line of its own. The words point into `text`.
std::vector<StationLine> splitStationFile(std::string_view text);

}  // namespace quon
