// The quality grade of a run: each criterion gets a level from A (best) to
// D, and the grade is the worst of them, so that the grade never hides a
// weakness. The thresholds are listed in docs/operations.md.
#include <algorithm>
#include <cmath>

#include "quon/kagan.hpp"
#include "quon/products.hpp"
#include "quon/text.hpp"

namespace quon::products {
namespace {

// Level of a value against the bounds of A, B and C: `higherIsBetter` says
// whether a value must reach (true) or stay below (false) a bound.
char level(double v, std::array<double, 3> bounds, bool higherIsBetter) {
    for (int i = 0; i < 3; ++i) {
        const bool meets = higherIsBetter ? v >= bounds[i] : v <= bounds[i];
        if (meets) return static_cast<char>('A' + i);
    }
    return 'D';
}

StrikeDipRake planeOf(const DepthSolution& d) {
    return StrikeDipRake{d.plane1[0], d.plane1[1], d.plane1[2]};
}

}  // namespace

double azimuthalGap(std::vector<double> az) {
    if (az.size() < 2) return 360.0;
    for (double& a : az) {
        a = std::fmod(a, 360.0);
        if (a < 0.0) a += 360.0;
    }
    std::sort(az.begin(), az.end());
    double gap = az.front() + 360.0 - az.back();
    for (std::size_t i = 1; i < az.size(); ++i) gap = std::max(gap, az[i] - az[i - 1]);
    return gap;
}

std::pair<int, int> depthResolutionRange(const std::vector<DepthSolution>& d, std::size_t best) {
    if (best >= d.size()) return {0, 0};
    const double floor = d[best].vr - kDepthVrDrop;
    std::size_t lo = best, hi = best;
    while (lo > 0 && d[lo - 1].vr >= floor) --lo;
    while (hi + 1 < d.size() && d[hi + 1].vr >= floor) ++hi;
    return {d[lo].depth, d[hi].depth};
}

double depthResolutionWidth(const std::vector<DepthSolution>& d, std::size_t best) {
    const auto [lo, hi] = depthResolutionRange(d, best);
    return hi - lo;
}

double neighbourKagan(const std::vector<DepthSolution>& d, std::size_t best) {
    if (best >= d.size()) return 0.0;
    double worst = 0.0;
    if (best > 0) worst = std::max(worst, kaganAngle(planeOf(d[best]), planeOf(d[best - 1])));
    if (best + 1 < d.size())
        worst = std::max(worst, kaganAngle(planeOf(d[best]), planeOf(d[best + 1])));
    return worst;
}

Quality grade(const std::vector<DepthSolution>& depths, std::size_t best,
              const std::vector<StationFit>& used) {
    Quality q;
    const DepthSolution& b = depths.at(best);

    Criterion fit{"fit", b.vr,
                  "%",   level(b.vr, {80, 60, 40}, true),
                  "",    "A from 80 %, B from 60 %, C from 40 %, else D"};
    if (fit.level != 'A')
        fit.reason = format("variance reduction %.1f %% (A from 80, B from 60, C from 40)", b.vr);

    const double n = static_cast<double>(used.size());
    Criterion stations{"stations", n,
                       "stations", level(n, {3, 2, 1}, true),
                       "",         "A with 3 or more, B 2, C 1, D none"};
    if (stations.level != 'A')
        stations.reason = format("%zu station%s with 3 components each (A needs 3)", used.size(),
                                 used.size() == 1 ? "" : "s");

    std::vector<double> az;
    for (const auto& s : used) az.push_back(s.azimuth);
    const double gap = azimuthalGap(az);
    Criterion cover{"gap",     gap,
                    "degrees", level(gap, {180, 240, 300}, false),
                    "",        "A up to 180 degrees, B 240, C 300, else D"};
    if (cover.level != 'A')
        cover.reason = format("azimuthal gap %.0f degrees (A up to 180, B 240, C 300)", gap);

    const double width = depthResolutionWidth(depths, best);
    char depthLevel = level(width, {10, 20, 1e9}, false);
    std::string depthReason;
    if (depthLevel != 'A')
        depthReason = format(
            "variance reduction stays within %.0f of its best over %.0f km of depth (A up to 10 "
            "km, B 20)",
            kDepthVrDrop, width);
    const bool atEdge = best == 0 || best + 1 == depths.size();
    if (atEdge && depths.size() > 1) {
        depthLevel = std::max(depthLevel, 'B');
        depthReason += std::string(depthReason.empty() ? "" : "; ") +
                       "the best depth is at the edge of the trial depths";
    }
    Criterion depth{"depth",
                    width,
                    "km",
                    depthLevel,
                    depthReason,
                    "A up to 10 km wide, B 20 km, else C; B at best when the best depth is the "
                    "shallowest or deepest tried"};

    const double kagan = neighbourKagan(depths, best);
    Criterion stable{"stability", kagan,
                     "degrees",   level(kagan, {15, 30, 45}, false),
                     "",          "A up to 15 degrees, B 30, C 45, else D"};
    if (stable.level != 'A')
        stable.reason = format(
            "the mechanism turns by %.0f degrees (Kagan angle) at the neighbouring trial depths "
            "(A up to 15, B 30, C 45)",
            kagan);

    q.criteria = {fit, stations, cover, depth, stable};
    q.grade = 'A';
    for (const auto& c : q.criteria) q.grade = std::max(q.grade, c.level);
    return q;
}

}  // namespace quon::products
