// The engine against answers it does not compute itself: the whole-space
// solution for the direct waves, Okada's (1985) static point source for the
// free surface, the Rayleigh speed of a Poisson solid, ray-theory head-wave
// times, and the identity of a half-space with itself cut into layers.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <numbers>
#include <vector>

#include "quon/greens/greens.hpp"
#include "quon/site/synth.hpp"
#include "quon/site/wholespace.hpp"
#include "quon/units.hpp"

using namespace quon;
using greens::GreensTraces;
using greens::Layer;
using greens::LayeredModel;
using greens::Options;

namespace {

constexpr double kPi = std::numbers::pi;
constexpr double kElastic = 1e9;  // Q of a layer without attenuation
const char* const kNames[greens::kTraceCount] = {"TSS", "TDS", "RSS", "RDS", "RDD",
                                                 "ZSS", "ZDS", "ZDD", "REX", "ZEX"};

double peak(const std::vector<double>& x) {
    double p = 0;
    for (double v : x) p = std::max(p, std::abs(v));
    return p;
}

std::vector<GreensTraces> compute(const LayeredModel& m, double depth,
                                  const std::vector<double>& distances, const Options& o,
                                  std::vector<double> starts = {}) {
    if (starts.empty()) starts.assign(distances.size(), 0.0);
    auto r = greens::computeGreens(m, depth, distances, starts, o);
    EXPECT_TRUE(r.ok()) << r.error();
    return r.ok() ? *r : std::vector<GreensTraces>{};
}

// The ten traces of the whole-space solution, in the engine's order.
std::array<std::vector<double>, greens::kTraceCount> wholeSpace(const site::Medium& m, double r,
                                                                double depth, double dt,
                                                                std::size_t npts) {
    const auto dc = site::fundamentalGreens(m, r, depth, dt, npts, 1.0);
    const double m0 = units::kGreenMomentDyneCm * units::kNmPerDyneCm;
    const site::Tensor iso{{{m0, 0, 0}, {0, m0, 0}, {0, 0, m0}}};
    const auto ex =
        site::wholeSpaceDisplacement(m, iso, {r * 1000, 0, -depth * 1000}, dt, npts, 1.0);
    std::array<std::vector<double>, greens::kTraceCount> out;
    for (std::size_t t = 0; t < 8; ++t) out[t] = dc[t];
    out[8] = ex[0];
    out[9] = ex[2];
    for (double& v : out[8]) v *= 100.0;   // m to cm
    for (double& v : out[9]) v *= -100.0;  // and down to up
    return out;
}

TEST(GreensPhysics, DirectWavesAreTheWholeSpaceSolution) {
    // A source deep in a thick layer, seen from a receiver inside the same
    // layer (no free surface): until the bottom's reflection comes back
    // (after 60 s) every trace is the whole-space one, near field included.
    const site::Medium medium{6.0, 3.5, 2.7};
    LayeredModel m;
    m.layers = {{200, 6.0, 3.5, 2.7, kElastic, kElastic}, {0, 8.0, 4.6, 3.3, kElastic, kElastic}};
    Options o;
    o.dt = 0.05;
    o.npts = 600;
    o.freeSurface = false;
    const double depth = 30;
    const std::vector<double> distances = {0, 10, 40, 80};
    const auto g = compute(m, depth, distances, o);
    ASSERT_EQ(g.size(), distances.size());
    for (std::size_t i = 0; i < distances.size(); ++i) {
        const auto ref = wholeSpace(medium, distances[i], depth, o.dt, o.npts);
        for (std::size_t t = 0; t < greens::kTraceCount; ++t) {
            const auto& u = g[i].u[t];
            const double refPeak = peak(ref[t]);
            if (refPeak == 0) {
                // On the axis the terms with an azimuthal pattern vanish.
                EXPECT_LT(peak(u), 1e-12) << kNames[t] << " at " << distances[i] << " km";
                continue;
            }
            double uv = 0, uu = 0, vv = 0;
            for (std::size_t k = 0; k < o.npts; ++k) {
                uv += u[k] * ref[t][k];
                uu += u[k] * u[k];
                vv += ref[t][k] * ref[t][k];
            }
            EXPECT_GE(uv / std::sqrt(uu * vv), 0.999)
                << kNames[t] << " at " << distances[i] << " km";
            EXPECT_NEAR(peak(u) / refPeak, 1.0, 0.01)
                << kNames[t] << " at " << distances[i] << " km";
        }
    }
}

// Okada (1985), surface displacement of a point source of potency P at depth
// d in a half-space, x along the strike, z up, the fault dipping at dip
// towards -y; kind 0 strike slip, 1 dip slip, 2 tensile.
std::array<double, 3> okada(int kind, double x, double y, double d, double dipDeg, double potency,
                            double lambda, double mu) {
    const double dip = dipDeg * kPi / 180, sd = std::sin(dip), cd = std::cos(dip);
    const double p = y * cd + d * sd, q = y * sd - d * cd;
    const double r = std::sqrt(x * x + y * y + d * d), r3 = r * r * r, r5 = r3 * r * r;
    const double a = mu / (lambda + mu);
    const double i1 =
        a * y * (1 / (r * (r + d) * (r + d)) - x * x * (3 * r + d) / (r3 * std::pow(r + d, 3)));
    const double i2 =
        a * x * (1 / (r * (r + d) * (r + d)) - y * y * (3 * r + d) / (r3 * std::pow(r + d, 3)));
    const double i3 = a * x / r3 - i2;
    const double i4 = a * (-x * y * (2 * r + d) / (r3 * (r + d) * (r + d)));
    const double i5 = a * (1 / (r * (r + d)) - x * x * (2 * r + d) / (r3 * (r + d) * (r + d)));
    const double f = potency / (2 * kPi);
    switch (kind) {
        case 0:
            return {-f * (3 * x * x * q / r5 + i1 * sd), -f * (3 * x * y * q / r5 + i2 * sd),
                    -f * (3 * x * d * q / r5 + i4 * sd)};
        case 1:
            return {-f * (3 * x * p * q / r5 - i3 * sd * cd),
                    -f * (3 * y * p * q / r5 - i1 * sd * cd),
                    -f * (3 * d * p * q / r5 - i5 * sd * cd)};
        default:
            return {f * (3 * x * q * q / r5 - i3 * sd * sd),
                    f * (3 * y * q * q / r5 - i1 * sd * sd),
                    f * (3 * d * q * q / r5 - i5 * sd * sd)};
    }
}

TEST(GreensPhysics, StaticDisplacementIsOkadasPointSource) {
    // Long after the waves have passed, a homogeneous half-space keeps
    // Okada's static displacement. The sources (in the frame x along the
    // strike, y, z up) go to the station frame (radial, tangential, down) and
    // from there onto the ten traces: deviatoric weights A0..A4 and the
    // isotropic part on the explosion.
    const double vp = 6.0, vs = 6.0 / std::sqrt(3.0), rho = 2.7;
    const double mu = rho * vs * vs, lambda = rho * vp * vp - 2 * mu;
    LayeredModel m;
    m.layers = {{0, vp, vs, rho, kElastic, kElastic}};
    Options o;
    o.dt = 0.2;
    o.npts = 600;
    const double depth = 10;
    struct Station {
        double x, y;
    };
    const std::vector<Station> stations = {{8, 5}, {-6, 12}, {15, -4}, {3, -20}};
    std::vector<double> distances;
    for (const auto& s : stations) distances.push_back(std::hypot(s.x, s.y));
    const auto g = compute(m, depth, distances, o);
    ASSERT_EQ(g.size(), stations.size());

    struct Source {
        int kind;
        double dip;
    };
    // The potency that makes the moment 1 in the traces' unit (1e20 dyne-cm
    // is 1e13 N m; mu in GPa, potency in km^3).
    const double potency = 1.0 / (mu * 1e5);
    for (const Source src :
         {Source{0, 90}, Source{0, 60}, Source{1, 45}, Source{1, 30}, Source{2, 20}}) {
        const double dip = src.dip * kPi / 180;
        const std::array<double, 3> n = {0, -std::sin(dip),
                                         std::cos(dip)};  // into the hanging wall
        std::array<double, 3> s{};
        if (src.kind == 0) s = {1, 0, 0};
        if (src.kind == 1) s = {0, std::cos(dip), std::sin(dip)};
        double mt[3][3];
        for (int a = 0; a < 3; ++a)
            for (int b = 0; b < 3; ++b)
                mt[a][b] = src.kind == 2
                               ? potency * 1e5 * (lambda * (a == b) + 2 * mu * n[a] * n[b])
                               : potency * 1e5 * mu * (s[a] * n[b] + s[b] * n[a]);
        for (std::size_t i = 0; i < stations.size(); ++i) {
            const double phi = std::atan2(stations[i].y, stations[i].x);
            const double e[3][3] = {
                {std::cos(phi), std::sin(phi), 0}, {std::sin(phi), -std::cos(phi), 0}, {0, 0, -1}};
            double ms[3][3] = {};
            for (int a = 0; a < 3; ++a)
                for (int b = 0; b < 3; ++b)
                    for (int c = 0; c < 3; ++c)
                        for (int d = 0; d < 3; ++d) ms[a][b] += e[a][c] * mt[c][d] * e[b][d];
            const double iso = (ms[0][0] + ms[1][1] + ms[2][2]) / 3;
            const double a0 = (ms[0][0] - ms[1][1]) / 2, a1 = -ms[0][2], a2 = (ms[2][2] - iso) / 2;
            const double a3 = ms[0][1], a4 = -ms[1][2];
            // The static value: the mean of the last 20 s (the waves are gone after 15 s).
            auto late = [&](std::size_t t) {
                double sum = 0;
                for (std::size_t k = o.npts - 100; k < o.npts; ++k) sum += g[i].u[t][k];
                return sum / 100;
            };
            const double radial = a0 * late(2) + a1 * late(3) + a2 * late(4) + iso * late(8);
            const double tangential = a3 * late(0) + a4 * late(1);
            const double up = a0 * late(5) + a1 * late(6) + a2 * late(7) + iso * late(9);
            const auto ok =
                okada(src.kind, stations[i].x, stations[i].y, depth, src.dip, potency, lambda, mu);
            // km to cm
            const double refR = 1e5 * (ok[0] * std::cos(phi) + ok[1] * std::sin(phi));
            const double refT = 1e5 * (ok[0] * std::sin(phi) - ok[1] * std::cos(phi));
            const double refZ = 1e5 * ok[2];
            const double scale = std::sqrt(refR * refR + refT * refT + refZ * refZ);
            const std::string what = "kind " + std::to_string(src.kind) + " dip " +
                                     std::to_string(src.dip) + " station " + std::to_string(i);
            EXPECT_NEAR(radial, refR, 0.01 * scale) << what;
            EXPECT_NEAR(tangential, refT, 0.01 * scale) << what;
            EXPECT_NEAR(up, refZ, 0.01 * scale) << what;
        }
    }
}

TEST(GreensPhysics, RayleighPulseTravelsAtTheRayleighSpeedOfAPoissonSolid) {
    const double vs = 3.4641;
    LayeredModel m;
    m.layers = {{0, vs * std::sqrt(3.0), vs, 2.7, kElastic, kElastic}};
    Options o;
    o.dt = 0.05;
    o.npts = 1100;
    const std::vector<double> distances = {100, 150};
    const auto g = compute(m, 2.0, distances, o);
    ASSERT_EQ(g.size(), 2u);
    const double expected = 0.9194 * vs;
    // The Rayleigh pulse on the explosion's vertical trace, in a window
    // round its expected time that leaves out the S wave; the delay between
    // the two distances by cross-correlation, refined by a parabola.
    const auto& near = g[0].u[greens::kExplosionVertical];
    const auto& far = g[1].u[greens::kExplosionVertical];
    const auto first = static_cast<std::size_t>((distances[0] / expected - 1.5) / o.dt);
    const std::size_t width = static_cast<std::size_t>(5.0 / o.dt);
    const double guess = (distances[1] - distances[0]) / expected / o.dt;
    std::vector<double> corr;
    const int lo = static_cast<int>(guess) - 40, hi = static_cast<int>(guess) + 40;
    for (int lag = lo; lag <= hi; ++lag) {
        double c = 0;
        for (std::size_t k = first; k < first + width; ++k) c += near[k] * far[k + lag];
        corr.push_back(c);
    }
    const auto best = std::max_element(corr.begin() + 1, corr.end() - 1) - corr.begin();
    const double y0 = corr[best - 1], y1 = corr[best], y2 = corr[best + 1];
    const double lag = lo + best + 0.5 * (y0 - y2) / (y0 - 2 * y1 + y2);
    const double speed = (distances[1] - distances[0]) / (lag * o.dt);
    EXPECT_NEAR(speed / expected, 1.0, 0.005) << "speed " << speed << " km/s";
}

TEST(GreensPhysics, HalfSpaceCutIntoLayersIsTheHalfSpace) {
    const Layer rock{0, 6.2, 3.5, 2.75, 400, 200};
    LayeredModel one;
    one.layers = {rock};
    LayeredModel cut;
    for (int i = 0; i < 7; ++i) {
        Layer l = rock;
        l.thicknessKm = 3.0;
        cut.layers.push_back(l);
    }
    cut.layers.push_back(rock);
    Options o;
    o.dt = 0.25;
    o.npts = 300;
    const std::vector<double> distances = {0, 10, 60};
    // In a layer, on an interface, and in the half-space below the last.
    for (double depth : {8.0, 12.0, 25.0}) {
        const auto a = compute(one, depth, distances, o);
        const auto b = compute(cut, depth, distances, o);
        ASSERT_EQ(a.size(), b.size());
        for (std::size_t i = 0; i < a.size(); ++i)
            for (std::size_t t = 0; t < greens::kTraceCount; ++t) {
                const double scale = peak(a[i].u[t]);
                double worst = 0;
                for (std::size_t k = 0; k < o.npts; ++k)
                    worst = std::max(worst, std::abs(a[i].u[t][k] - b[i].u[t][k]));
                EXPECT_LE(worst, 1e-5 * scale + 1e-300)
                    << kNames[t] << " depth " << depth << " distance " << distances[i];
            }
    }
}

LayeredModel gil7() {
    LayeredModel m;
    m.layers = {{1.0, 3.20, 1.50, 2.28, 600, 300},  {2.0, 4.50, 2.40, 2.28, 600, 300},
                {1.0, 4.80, 2.78, 2.58, 600, 300},  {1.0, 5.51, 3.18, 2.58, 600, 300},
                {12.0, 6.21, 3.40, 2.68, 600, 300}, {8.0, 6.89, 3.98, 3.00, 600, 300},
                {0, 7.83, 4.52, 3.26, 600, 300}};
    return m;
}

// The first P arrival by ray theory: the fastest of the direct wave's lower
// bound and the head waves along every interface below the source whose
// lower speed beats every speed above it.
double firstArrival(const LayeredModel& m, double depth, double r) {
    double best = std::numeric_limits<double>::max();
    double top = 0, fastestAbove = 0;
    for (std::size_t j = 0; j < m.layers.size(); ++j) {
        const double v = m.layers[j].vpKmS;
        if (top >= depth && v > fastestAbove) {
            // Head wave along the top of layer j.
            double t = r / v, z = 0;
            for (std::size_t i = 0; i < j; ++i) {
                const double h = m.layers[i].thicknessKm;
                const double eta =
                    std::sqrt(1 / (m.layers[i].vpKmS * m.layers[i].vpKmS) - 1 / (v * v));
                const double below = std::clamp(z + h - depth, 0.0, h);  // travelled twice
                t += eta * (h + below);
                z += h;
            }
            best = std::min(best, t);
        }
        fastestAbove = std::max(fastestAbove, v);
        top += m.layers[j].thicknessKm;
    }
    return best;
}

TEST(GreensPhysics, FirstArrivalInGil7AtTwoHundredKmIsTheHeadWave) {
    const LayeredModel m = gil7();
    const double r = 200, depth = 8;
    // The library's window: from r / 8.5 - 30 s to r / 2.5 + 200 s.
    Options o;
    o.dt = 0.25;
    const double start = r / 8.5 - 30;
    o.npts = static_cast<std::size_t>((r / 2.5 + 200 - start) / o.dt);
    const auto g = compute(m, depth, {r}, o, {start});
    ASSERT_EQ(g.size(), 1u);
    const double expected = firstArrival(m, depth, r);
    // The direct P cannot beat the source layer's speed over the distance.
    ASSERT_LT(expected, r / 6.21);
    // The explosion's traces: the double couples' P leaves the source near
    // their nodes for some of the take-off angles of the head waves.
    for (std::size_t t : {greens::kExplosionVertical, greens::kExplosionRadial}) {
        const auto& u = g[0].u[t];
        const double level = 1e-3 * peak(u);
        std::size_t k = 0;
        while (k < u.size() && std::abs(u[k]) <= level) ++k;
        const double onset = start + static_cast<double>(k) * o.dt;
        EXPECT_NEAR(onset, expected, 0.5) << kNames[t];
    }
    // Before the arrival there is nothing on any trace.
    for (std::size_t t = 0; t < greens::kTraceCount; ++t) {
        const auto& u = g[0].u[t];
        const double level = 1e-3 * peak(u);
        for (std::size_t k = 0; start + static_cast<double>(k) * o.dt < expected - 0.5; ++k)
            ASSERT_LE(std::abs(u[k]), level) << kNames[t] << " at " << start + k * o.dt << " s";
    }
}

TEST(GreensPhysics, SourceOnAnInterfaceBelongsToTheLayerBelow) {
    // 17 km is the top of gil7_'s sixth layer.
    const LayeredModel m = gil7();
    EXPECT_EQ(greens::layerOfDepth(m, 17.0), 5u);
    EXPECT_EQ(greens::layerOfDepth(m, 17.0 - 1e-9), 4u);
    Options o;
    o.dt = 0.25;
    o.npts = 200;
    const std::vector<double> distances = {30};
    const auto on = compute(m, 17.0, distances, o);
    const auto below = compute(m, 17.0 + 1e-6, distances, o);
    const auto above = compute(m, 17.0 - 1e-6, distances, o);
    ASSERT_EQ(on.size(), 1u);
    double farFromAbove = 0;
    for (std::size_t t = 0; t < greens::kTraceCount; ++t) {
        const double scale = peak(below[0].u[t]);
        double worstBelow = 0, worstAbove = 0;
        for (std::size_t k = 0; k < o.npts; ++k) {
            worstBelow = std::max(worstBelow, std::abs(on[0].u[t][k] - below[0].u[t][k]));
            worstAbove = std::max(worstAbove, std::abs(on[0].u[t][k] - above[0].u[t][k]));
        }
        EXPECT_LE(worstBelow, 1e-5 * scale) << kNames[t];
        farFromAbove = std::max(farFromAbove, worstAbove / scale);
    }
    // The same moment in the softer layer above is a larger slip: the
    // traces differ by more than a per cent.
    EXPECT_GT(farFromAbove, 0.01);
}

TEST(GreensPhysics, OnTheAxisTheTermsWithAnAzimuthalPatternVanish) {
    // At distance 0 under a layered crust: the strike-slip, ZDS, RDD and the
    // explosion's radial terms are 0, RDS is TDS, and what remains is the
    // limit of a station 50 m away.
    const LayeredModel m = gil7();
    Options o;
    o.dt = 0.1;
    o.npts = 300;
    const auto g = compute(m, 11, {0.0, 0.05}, o);
    ASSERT_EQ(g.size(), 2u);
    for (std::size_t t : {0, 2, 4, 5, 6, 8})
        for (double v : g[0].u[t]) ASSERT_EQ(v, 0.0) << kNames[t];
    for (std::size_t k = 0; k < o.npts; ++k) ASSERT_EQ(g[0].u[1][k], g[0].u[3][k]);
    for (std::size_t t : {1, 3, 7, 9}) {
        const double scale = peak(g[0].u[t]);
        EXPECT_GT(scale, 0) << kNames[t];
        for (std::size_t k = 0; k < o.npts; ++k)
            ASSERT_NEAR(g[0].u[t][k], g[1].u[t][k], 0.01 * scale) << kNames[t] << " " << k;
    }
}

TEST(GreensPhysics, ThreadsShareTheWorkWithoutChangingIt) {
    // Every frequency is worked out alone, so one thread and several give
    // the same numbers, bit for bit, for several depths at once.
    const LayeredModel m = gil7();
    Options o;
    o.dt = 0.25;
    o.npts = 200;
    const std::vector<double> depths = {5, 17, 30}, distances = {0, 20, 55}, starts = {0, 0, 2};
    o.threads = 1;
    const auto one = greens::computeGreensDepths(m, depths, distances, starts, o);
    o.threads = 3;
    const auto three = greens::computeGreensDepths(m, depths, distances, starts, o);
    ASSERT_TRUE(one.ok() && three.ok());
    ASSERT_EQ(one->size(), depths.size());
    for (std::size_t d = 0; d < depths.size(); ++d) {
        // And each depth of the shared call is the call for that depth alone.
        const auto alone = compute(m, depths[d], distances, o, starts);
        for (std::size_t i = 0; i < distances.size(); ++i) {
            EXPECT_EQ((*one)[d][i].depthKm, depths[d]);
            EXPECT_EQ((*one)[d][i].distanceKm, distances[i]);
            for (std::size_t t = 0; t < greens::kTraceCount; ++t) {
                EXPECT_EQ((*one)[d][i].u[t], (*three)[d][i].u[t]);
                const double scale = peak(alone[i].u[t]);
                for (std::size_t k = 0; k < o.npts; ++k)
                    ASSERT_NEAR((*one)[d][i].u[t][k], alone[i].u[t][k], 1e-5 * scale + 1e-300)
                        << kNames[t] << " depth " << depths[d];
            }
        }
    }
}

TEST(GreensPhysics, StartsBetweenSamplesAndBeforeTheOrigin) {
    // Traces at 0.1 s that start 3.1 s before the origin, or 0.03 s after a
    // multiple of dt, hold the samples of a trace at 0.01 s at those times
    // (a 2 s pulse keeps both below 4 Hz, so both hold the same band).
    const LayeredModel m = gil7();
    Options o;
    o.sourceDuration = 2.0;
    o.dt = 0.01;
    o.npts = 4300;
    const auto fine = compute(m, 10, {40}, o, {-3.0});
    o.dt = 0.1;
    o.npts = 400;
    const auto early = compute(m, 10, {40}, o, {-3.1});
    o.npts = 250;
    const auto odd = compute(m, 10, {40}, o, {10.03});
    ASSERT_EQ(fine.size(), 1u);
    ASSERT_EQ(early.size(), 1u);
    ASSERT_EQ(odd.size(), 1u);
    EXPECT_DOUBLE_EQ(odd[0].startS, 10.03);
    EXPECT_DOUBLE_EQ(early[0].startS, -3.1);
    for (std::size_t t = 0; t < greens::kTraceCount; ++t) {
        const auto& f = fine[0].u[t];
        const double scale = peak(f);
        EXPECT_LE(std::abs(early[0].u[t][0]), 1e-3 * scale);
        for (std::size_t k = 1; k < 400; ++k)
            ASSERT_NEAR(early[0].u[t][k], f[10 * k - 10], 1e-3 * scale) << kNames[t] << " " << k;
        for (std::size_t k = 0; k < 250; ++k)
            ASSERT_NEAR(odd[0].u[t][k], f[1303 + 10 * k], 1e-3 * scale) << kNames[t] << " " << k;
    }
}

}  // namespace
