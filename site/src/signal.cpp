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
    for (std::size_t i = 0; i < head; ++i)
        x[i] *= 0.5 * (1.0 - std::cos(std::numbers::pi * static_cast<double>(i) / head));
    for (std::size_t i = 0; i < tail; ++i)
        x[n - 1 - i] *= 0.5 * (1.0 - std::cos(std::numbers::pi * static_cast<double>(i) / tail));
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
    if (dtOut > dtIn && 0.4 / dtOut < 0.5 / dtIn) {
        butterworthLowpass(4, 0.4 / dtOut, dtIn).applyZeroPhase(y);
    }
    std::vector<double> out(nOut, 0.0);
    if (y.empty()) return out;
    for (std::size_t k = 0; k < nOut; ++k) {
        const double pos = (static_cast<double>(k) * dtOut + outStartS) / dtIn;
        if (pos < 0.0) continue;  // before the input's first sample
        const auto i = static_cast<std::size_t>(std::floor(pos));
        if (i >= y.size()) break;
        const double frac = pos - static_cast<double>(i);
        const double next = i + 1 < y.size() ? y[i + 1] : 0.0;
        out[k] = y[i] + frac * (next - y[i]);
    }
    return out;
}

}  // namespace quon::site
