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
    // Tries the A, B and C bounds in that order and returns the first one met: 65 against {80, 60,
    // 40}, higher better, misses 80 and meets 60, giving B; a gap of 250 against {180, 240, 300},
    // lower better, gives C; meeting none gives D.
    for (int i = 0; i < 3; ++i) {
        const bool meets = higherIsBetter ? v >= bounds[i] : v <= bounds[i];
        if (meets) return static_cast<char>('A' + i);
    }
    return 'D';
}

// Only the first nodal plane stands for a solution when two depths are compared by Kagan angle.
StrikeDipRake planeOf(const DepthSolution& d) {
    return StrikeDipRake{d.plane1[0], d.plane1[1], d.plane1[2]};
}

}  // namespace

// Fewer than two azimuths count as a full 360 degrees. Azimuths are folded into 0 to 360 before
// sorting, and the wrap-around gap counts too: 10, 100 and 350 give gaps 90, 250 and 20, so 250.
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

// Grows outward from the best trial while each neighbour stays within kDepthVrDrop of the best
// reduction and stops at the first trial below, so a recovery beyond a dip is not counted. With a
// drop of 5, reductions 50, 70, 72, 68, 60 and best index 2, the floor is 67 and the range runs
// from the second trial's depth to the fourth's.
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

// The larger Kagan angle to the trials just above and below; a best at either end has one
// neighbour, and a single trial gives 0.
double neighbourKagan(const std::vector<DepthSolution>& d, std::size_t best) {
    if (best >= d.size()) return 0.0;
    double worst = 0.0;
    if (best > 0) worst = std::max(worst, kaganAngle(planeOf(d[best]), planeOf(d[best - 1])));
    if (best + 1 < d.size())
        worst = std::max(worst, kaganAngle(planeOf(d[best]), planeOf(d[best + 1])));
    return worst;
}

// Returns an empty Uncertainty unless best indexes both lists and has a report. Each jackknife
// solution at the best depth is compared with the full best solution, and its own best depth is
// searched over every trial's report for the same left-out station.
Uncertainty jackknifeSpread(const std::vector<DepthSolution>& depths, std::size_t best,
                            const std::vector<std::optional<invc::QcReport>>& checks) {
    Uncertainty u;
    if (best >= depths.size() || best >= checks.size() || !checks[best]) return u;
    const auto& b = depths[best];
    // The six stored values fill a symmetric matrix, with 0, 3 and 5 on the diagonal and 1, 2 and
    // 4 off it.
    const MomentTensor bestTensor{{{b.mxyz[0], b.mxyz[1], b.mxyz[2]},
                                   {b.mxyz[1], b.mxyz[3], b.mxyz[4]},
                                   {b.mxyz[2], b.mxyz[4], b.mxyz[5]}}};
    for (const auto& j : checks[best]->jackknife) {
        JackknifeSolution s;
        s.leftOut = j.leftOut;
        s.kagan = kaganAngle(bestTensor, j.m);
        s.mw = invc::decompose(j.m).mw;
        s.vr = j.vr;
        // The depth at which the solution without this station fits best.
        double bestVr = -1e300;
        for (std::size_t k = 0; k < depths.size() && k < checks.size(); ++k) {
            if (!checks[k]) continue;
            for (const auto& o : checks[k]->jackknife)
                if (o.leftOut == j.leftOut && o.vr > bestVr) {
                    bestVr = o.vr;
                    s.bestDepth = depths[k].depth;
                }
        }
        u.samples.push_back(std::move(s));
    }
    if (u.samples.empty()) return u;
    std::vector<double> angles;
    u.mwMin = u.mwMax = u.samples.front().mw;
    u.depthMin = u.depthMax = u.samples.front().bestDepth;
    for (const auto& s : u.samples) {
        angles.push_back(s.kagan);
        u.mwMin = std::min(u.mwMin, s.mw);
        u.mwMax = std::max(u.mwMax, s.mw);
        u.depthMin = std::min(u.depthMin, s.bestDepth);
        u.depthMax = std::max(u.depthMax, s.bestDepth);
    }
    std::sort(angles.begin(), angles.end());
    const std::size_t n = angles.size();
    // For an even count the two middle angles are averaged: 5, 9, 12 and 20 give 10.5.
    u.kaganMedian = n % 2 ? angles[n / 2] : 0.5 * (angles[n / 2 - 1] + angles[n / 2]);
    u.kaganMax = angles.back();
    return u;
}

// Builds seven criteria and takes the worst level as the grade; depths.at throws if best is out of
// range.
Quality grade(const std::vector<DepthSolution>& depths, std::size_t best,
              const std::vector<StationFit>& used, const std::optional<invc::QcReport>& checks,
              const Uncertainty& uncertainty) {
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
        stations.reason =
            format("%zu station%s used (A needs 3)", used.size(), used.size() == 1 ? "" : "s");

    // The components the solution rests on, after the quality checks; a
    // component they leave out costs the grade only through this count, so
    // that a run that finds and drops a bad channel is never graded below
    // the same run fooled by it.
    int kept = 3 * static_cast<int>(used.size());
    // Without checks, or when they left too few, each used station counts as three components;
    // otherwise each kept flag of a checked station that is also used counts once.
    if (checks && !checks->tooFew) {
        kept = 0;
        for (const auto& s : checks->stations)
            for (const auto& u : used)
                if (u.name == s.name)
                    for (bool k : s.kept) kept += k ? 1 : 0;
    }
    Criterion components{
        "components", static_cast<double>(kept),
        "components", level(kept, {9, 6, 1}, true),
        "",           "A with 9 or more, B 6 to 8, C fewer, D when the checks leave too few"};
    // Too few components overrides the count's level with D, whatever it was.
    if (checks && checks->tooFew) {
        components.level = 'D';
        components.reason = format(
            "the quality checks left %d components of %d stations, fewer than a solution needs; "
            "the solution uses every component, the failed ones too",
            checks->componentsKept(), checks->stationsKept());
    } else if (components.level != 'A') {
        components.reason = format("%d components in the solution (A from 9, B from 6)", kept);
    }

    std::vector<double> az;
    for (const auto& s : used) az.push_back(s.azimuth);
    const double gap = azimuthalGap(az);
    Criterion cover{"gap",     gap,
                    "degrees", level(gap, {180, 240, 300}, false),
                    "",        "A up to 180 degrees, B 240, C 300, else D"};
    if (cover.level != 'A')
        cover.reason = format("azimuthal gap %.0f degrees (A up to 180, B 240, C 300)", gap);

    const double width = depthResolutionWidth(depths, best);
    // The C bound is 1e9, so every width above 20 km gets C and none reaches D.
    char depthLevel = level(width, {10, 20, 1e9}, false);
    std::string depthReason;
    if (depthLevel != 'A')
        depthReason = format(
            "variance reduction stays within %.0f of its best over %.0f km of depth (A up to 10 "
            "km, B 20)",
            kDepthVrDrop, width);
    // An edge best depth lowers A to B but leaves C as it is; with a single trial there is no edge
    // to mark.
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

    // The station jackknife: how far the mechanism turns and the magnitude
    // moves without any one station.
    Criterion spread{"jackknife",
                     uncertainty.kaganMax,
                     "degrees",
                     'C',
                     "",
                     "the worse of the largest Kagan angle (A up to 15, B 30, C 45 degrees) and "
                     "the Mw span (A up to 0.1, B 0.2, C 0.3); C without a jackknife"};
    // Without samples the level stays at C; otherwise the worse of the angle level and the Mw-span
    // level counts, so 20 degrees (B) with a span of 0.05 (A) gives B.
    if (uncertainty.samples.empty()) {
        spread.reason = "no station jackknife: the solution rests on fewer than 3 stations";
    } else {
        const double mw = uncertainty.mwMax - uncertainty.mwMin;
        spread.level = std::max(level(uncertainty.kaganMax, {15, 30, 45}, false),
                                level(mw, {0.1, 0.2, 0.3}, false));
        if (spread.level != 'A')
            spread.reason = format(
                "without one station the mechanism turns by up to %.0f degrees (Kagan angle; A up "
                "to 15, B 30, C 45) and Mw spans %.2f (A up to 0.1, B 0.2, C 0.3)",
                uncertainty.kaganMax, mw);
    }

    q.criteria = {fit, stations, components, cover, depth, stable, spread};
    q.grade = 'A';
    // Letters order A < B < C < D, so the maximum is the worst level.
    for (const auto& c : q.criteria) q.grade = std::max(q.grade, c.level);
    return q;
}

}  // namespace quon::products
