// The mechanism diagram as vector shapes: lower hemisphere, equal area, on
// the unit disc (x east, y north). The nodal curve of the full moment tensor
// is computed in its principal axes and the regions of one polarity are
// closed polygons, clipped to the lower hemisphere along the rim; the best
// double couple's nodal lines and the P and T axes go over them. Drawing
// (SVG, or any other pen) is left to the caller.
#pragma once

#include <array>
#include <vector>

namespace quon::products {

struct DiscPoint {
    double x = 0.0, y = 0.0;  // unit disc: x east, y north
};
using DiscPolygon = std::vector<DiscPoint>;  // closed from its last point to its first

// One principal axis of a moment tensor.
struct PrincipalAxis {
    double azimuth = 0.0, plunge = 0.0;  // degrees, plunge downward
    double value = 0.0;                  // eigenvalue, any unit
};

struct MechanismShapes {
    // The polarity of the disc under the patches, and the patches of the
    // other polarity (each a polygon inside the unit disc).
    bool compressionalBackground = false;
    std::vector<DiscPolygon> patches;
    std::array<std::vector<DiscPoint>, 2> nodalLines;  // best double couple, rim to rim
    DiscPoint p, t;                                    // lower-hemisphere ends
};

// `t`, `n`, `p`: the tensor's principal axes (any order of values is taken);
// plane1, plane2: strike, dip, rake of the best double couple, degrees;
// `steps`: points per nodal curve (e.g. 360 for a large diagram, 90 small).
MechanismShapes mechanismShapes(const PrincipalAxis& t, const PrincipalAxis& n,
                                const PrincipalAxis& p, const std::array<double, 3>& plane1,
                                const std::array<double, 3>& plane2, int steps);

// Equal-area, lower-hemisphere point of a direction (azimuth, plunge), degrees;
// an upward direction is shown by its opposite end.
DiscPoint projectDirection(double azimuth, double plunge);

}  // namespace quon::products
