// Unit factors, defined once. The Green's functions, the inversion's tensor
// and the prepared traces keep the legacy units (dyne-cm, cm); the products
// state SI units (N m, m).
#pragma once

namespace quon::units {

// One dyne-cm in N m.
inline constexpr double kNmPerDyneCm = 1e-7;

// The moment the Green's functions are computed for, and the unit of the
// inversion's tensor elements and eigenvalues: 1e20 dyne-cm ...
inline constexpr double kGreenMomentDyneCm = 1e20;
// ... which is 1e13 N m (written out: the product of the two factors above
// is not exactly 1e13 in binary).
inline constexpr double kGreenMomentNm = 1e13;

// Centimetres in a metre: the traces hold displacement in cm.
inline constexpr double kCmPerMetre = 100.0;

}  // namespace quon::units
