/*
 * Turns the regions file into Region records and picks the velocity-model prefix for an event from
 * them. readRegionsSetting reads the file the Regions setting names and hands its text to
 * parseRegions, which stops at the first bad line. chooseModel asks each region in file order
 * through Region::holds and falls back to modelPrefix when none holds the event. An unset setting
 * yields no regions, so every event then takes the built-in rule.
 */
#include "regions.hpp"

#include <cmath>
#include <sstream>

#include "choice.hpp"
#include "messages.hpp"
#include "quon/model_prefix.hpp"
#include "quon/number.hpp"
#include "quon/read_file.hpp"
#include "quon/settings.hpp"
#include "quon/text.hpp"

namespace quon::sched {

// A box uses half-open ranges: with box 58 66 -156 -140, latitude 58 is held and latitude 66 is
// not.
bool Region::holds(double lat, double lon) const {
    if (box)
        return lat >= points[0].first && lat < points[0].second && lon >= points[1].first &&
               lon < points[1].second;
    // Even-odd rule: a ray from the event towards the east crosses the
    // outline an odd number of times when the event lies inside.
    bool inside = false;
    // j trails i and starts at the last vertex, so the closing edge from the last vertex back to
    // the first is tested too.
    for (std::size_t i = 0, j = points.size() - 1; i < points.size(); j = i++) {
        const auto [lat1, lon1] = points[i];
        const auto [lat2, lon2] = points[j];
        // Only an edge whose ends lie on opposite sides of the event's latitude counts, which also
        // keeps lat2 - lat1 from being zero. For the edge (35,-119) to (39,-122) and latitude 37
        // the crossing lies at -119 + 2 * -3 / 4 = -120.5, so an event at longitude -121 lies west
        // of it and toggles `inside`.
        if ((lat1 > lat) != (lat2 > lat) &&
            lon < lon1 + (lat - lat1) * (lon2 - lon1) / (lat2 - lat1))
            inside = !inside;
    }
    return inside;
}

// Returns at the first bad line, so a failure names one line only; `number` counts every line,
// blank and comment lines included, so it matches the file as an editor shows it.
quon::Result<std::vector<Region>> parseRegions(std::string_view text) {
    using R = quon::Result<std::vector<Region>>;
    std::vector<Region> regions;
    std::istringstream in{std::string(text)};
    std::string line;
    int number = 0;
    while (std::getline(in, line)) {
        ++number;
        // A '#' anywhere cuts off the rest of the line, so a comment may follow the numbers.
        if (const auto hash = line.find('#'); hash != std::string::npos) line.erase(hash);
        std::istringstream words(line);
        std::vector<std::string> w;
        for (std::string word; words >> word;) w.push_back(word);
        if (w.empty()) continue;
        auto fail = [&](const std::string& why) {
            return R::failure(format("line %d: %s", number, why.c_str()));
        };
        Region r;
        r.prefix = w[0];
        r.line = number;
        if (!isValidModelPrefix(r.prefix))
            return fail("\"" + r.prefix + "\" is no model prefix (1 to 32 letters, digits and _)");
        if (w.size() < 2 || (w[1] != "box" && w[1] != "polygon"))
            return fail("the prefix must be followed by box or polygon");
        r.box = w[1] == "box";
        std::vector<double> v;
        for (std::size_t i = 2; i < w.size(); ++i) {
            const auto x = quon::parseNumber<double>(w[i], true);
            // Infinite and not-a-number values are refused here, so the later comparisons only
            // ever see finite numbers.
            if (!x || !std::isfinite(*x)) return fail("\"" + w[i] + "\" is not a number");
            v.push_back(*x);
        }
        if (r.box) {
            if (v.size() != 4) return fail("a box is four numbers: south, north, west, east");
            if (!(v[0] < v[1]) || !(v[2] < v[3]))
                return fail("a box's south must lie below its north and its west below its east");
            r.points = {{v[0], v[1]}, {v[2], v[3]}};
        } else {
            if (v.size() < 6 || v.size() % 2 != 0)
                return fail("a polygon is three or more latitude and longitude pairs");
            for (std::size_t i = 0; i < v.size(); i += 2) r.points.push_back({v[i], v[i + 1]});
        }
        // A box is range-checked through its two corners, (south, west) and (north, east); a
        // polygon through each of its vertices.
        for (const auto& [lat, lon] :
             r.box
                 ? std::vector<std::pair<double, double>>{{r.points[0].first, r.points[1].first},
                                                          {r.points[0].second, r.points[1].second}}
                 : r.points)
            if (std::fabs(lat) > 90.0 || std::fabs(lon) > 180.0)
                return fail("latitudes lie within -90..90 and longitudes within -180..180");
        regions.push_back(std::move(r));
    }
    return regions;
}

Result<std::vector<Region>> readRegionsSetting() {
    const auto path =
        quon::settings::text(quon::settings::Environment::process(), quon::settings::Id::Regions);
    // An unset setting is no error: there are then no regions, and chooseModel always uses the
    // built-in rule.
    if (!path) return std::vector<Region>{};
    const auto text = readWholeFile(*path);
    if (!text) return Failure{Stream::Err, msg::regionsFileBad(*path, "cannot be read")};
    auto regions = parseRegions(*text);
    if (!regions) return Failure{Stream::Err, msg::regionsFileBad(*path, regions.error())};
    return std::move(regions.value());
}

ModelChoice chooseModel(const std::vector<Region>& regions, float lat, float lon) {
    // The returned pointer points into `regions`, so it is valid only while that vector lives
    // unchanged.
    for (const Region& r : regions)
        if (r.holds(lat, lon)) return {r.prefix, &r};
    return {modelPrefix(lat, lon), nullptr};
}

}  // namespace quon::sched
