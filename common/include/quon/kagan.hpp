// The Kagan angle: the smallest rotation that turns one double couple into
// another (Kagan 1991, GJI 106, 709-716), in degrees from 0 (the same
// mechanism) to 120 (the largest possible). Used to say how far a solution
// lies from another one, whichever of its two nodal planes each is given by.
#pragma once

#include <array>

namespace quon {

// One nodal plane in degrees: strike clockwise from north, dip from the
// horizontal, rake of the slip of the hanging wall, Aki and Richards'
// conventions.
struct StrikeDipRake {
    double strike = 0.0, dip = 0.0, rake = 0.0;
};

// A symmetric moment tensor, x north, y east, z down (any unit).
using MomentTensor = std::array<std::array<double, 3>, 3>;

// The unit-moment tensor of a plane (Aki and Richards 2002, box 4.4).
MomentTensor momentTensorOf(const StrikeDipRake& plane);

// Kagan angle between two mechanisms given by one nodal plane each.
double kaganAngle(const StrikeDipRake& a, const StrikeDipRake& b);

// Kagan angle between the double couples of the principal axes of two
// tensors (their non-double-couple parts are ignored; an isotropic or
// otherwise degenerate tensor gives an angle of its arbitrary axes).
double kaganAngle(const MomentTensor& a, const MomentTensor& b);

}  // namespace quon
