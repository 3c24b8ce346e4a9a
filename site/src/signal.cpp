/*
 * Sample-level trace operations, each independent and without shared state: mean removal, cosine
 * tapers at the ends, rotation of three arbitrarily aimed sensors to north, east and up, rotation
 * of north and east to radial and tangential, and resampling by linear interpolation after an
 * optional low-pass.
 */
#include "quon/site/signal.hpp"

#include <algorithm>
#include <cmath>
#include <numbers>
#include <numeric>

#include "quon/site/filter.hpp"

namespace quon::site {

void removeMean(std::span<double> x) {
    if (x.empty()) return;
    const double mean = std::accumulate(x.begin(), x.end(), 0.0) / static_cast<double>(x.size());
    for (double& v : x) v -= mean;
}

void taperEnds(std::span<double> x, std::size_t head, std::size_t tail) {
    const std::size_t n = x.size();
    head = std::min(head, n);
    tail = std::min(tail, n);
    // Weight 0.5 (1 - cos(pi i / head)) is zero at the edge sample and rises toward one; head 4
    // gives 0, 0.146, 0.5, 0.854. A head or tail of 0 skips its loop, and overlapping head and
    // tail multiply.
    for (std::size_t i = 0; i < head; ++i)
        x[i] *= 0.5 * (1.0 - std::cos(std::numbers::pi * static_cast<double>(i) / head));
    for (std::size_t i = 0; i < tail; ++i)
        x[n - 1 - i] *= 0.5 * (1.0 - std::cos(std::numbers::pi * static_cast<double>(i) / tail));
}

// Row i of d is sensor i's unit direction in north, east and up, with incidence measured from up,
// so a recording is d times the ground motion. inv is the adjugate of d, so dividing by det solves
// for the motion.
std::optional<GroundMotion> rotateToNorthEastUp(
    const std::array<std::span<const double>, 3>& recorded,
    const std::array<SensorDirection, 3>& sensors) {
    constexpr double kDegree = std::numbers::pi / 180.0;
    double d[3][3];
    for (int i = 0; i < 3; ++i) {
        const double az = sensors[i].azimuthDeg * kDegree, inc = sensors[i].incidenceDeg * kDegree;
        d[i][0] = std::sin(inc) * std::cos(az);
        d[i][1] = std::sin(inc) * std::sin(az);
        d[i][2] = std::cos(inc);
    }
    // The inverse by cofactors: a 3 x 3 system, solved once for every sample.
    double inv[3][3];
    for (int r = 0; r < 3; ++r)
        for (int c = 0; c < 3; ++c) {
            const int r1 = (c + 1) % 3, r2 = (c + 2) % 3, c1 = (r + 1) % 3, c2 = (r + 2) % 3;
            inv[r][c] = d[r1][c1] * d[r2][c2] - d[r1][c2] * d[r2][c1];
        }
    const double det = d[0][0] * inv[0][0] + d[0][1] * inv[1][0] + d[0][2] * inv[2][0];
    // Three orthogonal unit sensors give a det of magnitude 1. Nearly parallel sensors, or a NaN
    // angle, give less than 0.1 and are refused.
    if (!(std::fabs(det) >= 0.1)) return std::nullopt;
    const std::size_t n = std::min({recorded[0].size(), recorded[1].size(), recorded[2].size()});
    GroundMotion g;
    std::vector<double>* out[3] = {&g.north, &g.east, &g.up};
    for (int r = 0; r < 3; ++r) {
        out[r]->resize(n);
        for (std::size_t k = 0; k < n; ++k)
            (*out[r])[k] = (inv[r][0] * recorded[0][k] + inv[r][1] * recorded[1][k] +
                            inv[r][2] * recorded[2][k]) /
                           det;
    }
    return g;
}

void rotateToRadialTangential(std::span<const double> north, std::span<const double> east,
                              double backAzimuthDeg, std::vector<double>& radial,
                              std::vector<double>& tangential) {
    // The radial direction points from the event to the station, that is the
    // back azimuth turned half a circle.
    const double phi = (backAzimuthDeg + 180.0) * std::numbers::pi / 180.0;
    const double c = std::cos(phi), s = std::sin(phi);
    const std::size_t n = std::min(north.size(), east.size());
    radial.assign(n, 0.0);
    tangential.assign(n, 0.0);
    for (std::size_t i = 0; i < n; ++i) {
        radial[i] = north[i] * c + east[i] * s;
        tangential[i] = -north[i] * s + east[i] * c;
    }
}

std::vector<double> resample(std::span<const double> x, double dtIn, double dtOut, std::size_t nOut,
                             double outStartS) {
    std::vector<double> y(x.begin(), x.end());
    // The low-pass applies only when downsampling below the input Nyquist. With dtIn 0.05 s and
    // dtOut 1 s the corner is 0.4 Hz. Zero phase keeps the timing.
    if (dtOut > dtIn && 0.4 / dtOut < 0.5 / dtIn) {
        butterworthLowpass(4, 0.4 / dtOut, dtIn).applyZeroPhase(y);
    }
    std::vector<double> out(nOut, 0.0);
    if (y.empty()) return out;
    for (std::size_t k = 0; k < nOut; ++k) {
        const double pos = (static_cast<double>(k) * dtOut + outStartS) / dtIn;
        // pos counts input samples from x[0]; outStartS is the output start measured from that
        // first input sample.
        if (pos < 0.0) continue;  // before the input's first sample
        const auto i = static_cast<std::size_t>(std::floor(pos));
        if (i >= y.size()) break;
        const double frac = pos - static_cast<double>(i);
        // The last input sample interpolates toward zero.
        const double next = i + 1 < y.size() ? y[i + 1] : 0.0;
        out[k] = y[i] + frac * (next - y[i]);
    }
    return out;
}

}  // namespace quon::site
