// Helpers for the focal-figure tests: a double-couple moment tensor built
// from one nodal plane, and point-in-polygon on page points.
#pragma once

#include <cmath>
#include <numbers>
#include <vector>

#include "quon_invb.h"

namespace quon::test {

struct Tensor {
    double m[3][3];
};

// Unit double couple of the plane (strike, dip, rake) in degrees, in the
// frame x north, y east, z down.
inline Tensor doubleCouple(double strike, double dip, double rake) {
    const double r = std::numbers::pi / 180.0;
    const double f = strike * r, d = dip * r, l = rake * r;
    Tensor t{};
    t.m[0][0] = -(std::sin(d) * std::cos(l) * std::sin(2 * f) +
                  std::sin(2 * d) * std::sin(l) * std::sin(f) * std::sin(f));
    t.m[0][1] = std::sin(d) * std::cos(l) * std::cos(2 * f) +
                0.5 * std::sin(2 * d) * std::sin(l) * std::sin(2 * f);
    t.m[0][2] =
        -(std::cos(d) * std::cos(l) * std::cos(f) + std::cos(2 * d) * std::sin(l) * std::sin(f));
    t.m[1][1] = std::sin(d) * std::cos(l) * std::sin(2 * f) -
                std::sin(2 * d) * std::sin(l) * std::cos(f) * std::cos(f);
    t.m[1][2] =
        -(std::cos(d) * std::cos(l) * std::sin(f) - std::cos(2 * d) * std::sin(l) * std::cos(f));
    t.m[2][2] = std::sin(2 * d) * std::sin(l);
    t.m[1][0] = t.m[0][1];
    t.m[2][0] = t.m[0][2];
    t.m[2][1] = t.m[1][2];
    return t;
}

// Even-odd rule; a point exactly on an edge may fall either way.
inline bool insidePolygon(const std::vector<coord>& poly, double x, double y) {
    bool in = false;
    const std::size_t n = poly.size();
    for (std::size_t i = 0, j = n - 1; i < n; j = i++) {
        const double xi = poly[i].x, yi = poly[i].y, xj = poly[j].x, yj = poly[j].y;
        if ((yi > y) != (yj > y) && x < (xj - xi) * (y - yi) / (yj - yi) + xi) in = !in;
    }
    return in;
}

// Lower-hemisphere end of an axis given with phi from the upward vertical,
// as a direction with phi from the downward vertical.
inline azphi lowerEnd(azphi axis) {
    float down = 180.0f - axis.phi;
    float az = axis.az;
    if (down > 90.0f) {
        down = 180.0f - down;
        az += 180.0f;
    }
    return {std::fmod(az + 720.0f, 360.0f), down};
}

}  // namespace quon::test
