// The site's regions file: which velocity model (the prefix of the
// Green's-function names) serves an event, by where it lies, so that a new
// region needs a model, its library and a line here, not a code change.
//
// One region a line, the first that holds the event wins:
//
//   # prefix  shape    numbers
//   scak      box      58 66 -156 -140           south and north latitude, west and east longitude
//   gil7_     polygon  35 -119  39 -122  39 -126  35 -126   latitude longitude pairs, 3 or more
//
// Degrees, east positive; a box holds its south and west edges, not its
// north and east ones; a polygon holds what lies inside its closed outline
// (even-odd rule). '#' begins a comment; blank lines are passed over. An
// event in no region takes the built-in rule's prefix (modelPrefix).
#pragma once

#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "console.hpp"

namespace quon::sched {

struct Region {
    std::string prefix;
    bool box = false;
    // box: {south, north}, {west, east}; polygon: the vertices, latitude first
    std::vector<std::pair<double, double>> points;
    int line = 0;  // in the file, for what the run says

    bool holds(double lat, double lon) const;
};

// Parses the regions file's text; a failure names the line and what is wrong
// with it.
quon::Result<std::vector<Region>> parseRegions(std::string_view text);

// The model prefix for an event: the first region that holds it, else the
// built-in rule.
struct ModelChoice {
    std::string prefix;
    const Region* region = nullptr;  // null: the built-in rule
};
ModelChoice chooseModel(const std::vector<Region>& regions, float lat, float lon);

// The regions of the file LUMO_MT_REGIONS names (none when it is unset); a
// file that cannot be read or parsed ends the run before it starts.
Result<std::vector<Region>> readRegionsSetting();

}  // namespace quon::sched
