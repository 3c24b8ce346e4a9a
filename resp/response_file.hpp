// The network's response file: finds the entry of one station component and
// holds its gain constant, zeros and poles. Pure: works on the file's bytes.
#pragma once

#include <array>
#include <string>
#include <string_view>
#include <vector>

#include "quon/station_code.hpp"

namespace quon::resp {

// The pole-zero storage holds this many zeros (origin zero included) and poles.
inline constexpr int kMaxRoots = 20;
// Station and component codes on an entry line have at most this many characters.
inline constexpr std::size_t kMaxCode = quon::kResponseCodeMax;

struct Root {
    float re = 0.0f;
    float im = 0.0f;
};

struct Entry {
    std::string station;
    std::string component;
    std::array<int, 6> times{};  // start and end, three numbers each
    std::string flag;
    float constant = 0.0f;
    std::vector<Root> zeros;  // with the origin zero of an "LG_" component
    std::vector<Root> poles;
};

enum class Outcome {
    Found,
    NotFound,      // no entry of the station and component with a flag word holding 1 or 2
    Incomplete,    // the entry's count line or its pairs do not read, or a count is negative
    TooManyZeros,  // more than kMaxRoots zeros; `count` says how many
    TooManyPoles,  // more than kMaxRoots poles; `count` says how many
};

struct Lookup {
    Outcome outcome = Outcome::NotFound;
    Entry entry;    // the entry line's fields whenever an entry qualified
    int count = 0;  // the refused count of TooManyZeros / TooManyPoles
};

// The first entry whose station and component equal `station` and
// `component` exactly and whose flag word holds the character 1 or 2.
Lookup findEntry(std::string_view responseFile, std::string_view station,
                 std::string_view component);

// The entry line as echoed on standard error: "%4s %4s %d.%d.%d %d.%d.%d %s\n".
std::string entryEcho(const Entry& entry);

// The pole-zero file: CONSTANT, ZEROS and their lines, POLES and their lines.
std::string poleZeroText(const Entry& entry);

}  // namespace quon::resp
