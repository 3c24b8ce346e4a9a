// State shared by the parts of the result-plotting module: the last
// diagram's planes, axes, centre and drawing step, and the polarity grid.
// Only this module and its tests include this header; the inversion program
// sees the C interface in quon_invb.h.
#pragma once

#include <array>

#include "quon_invb.h"

namespace quon::focal {

inline constexpr int kGridSize = 32400;  // 360 azimuths x 90 take-off angles

// Single-precision constants of fptr, which has always held them as floats.
inline constexpr float kDegToRad = 0.0174533f;
inline constexpr float kRadToDeg = 57.29578f;
inline constexpr float kPi = 3.1415927f;

// The same constants as written everywhere else in the drawing code, where
// they enter double-precision arithmetic as they stand.
inline constexpr double kDegToRadD = 0.0174533;
inline constexpr double kRadToDegD = 57.29578;
inline constexpr double kPiD = 3.1415927;

struct DiagramState {
    azphi p{}, t{}, b{};               // axes of the last fptr call; phi from the upward vertical
    float delt1 = 0.0f, delt2 = 0.0f;  // page centre of the diagram, inches
    coord cent{};                      // centre handed to focplt
    float strk1 = 0.0f, dip1 = 0.0f, al1 = 0.0f;  // plane 1, degrees
    float strk2 = 0.0f, dip2 = 0.0f, al2 = 0.0f;  // plane 2, completed by fptr
    int fast = 0;                                 // 1 in coarse mode
};

// The module's diagram state; lives for the whole process.
DiagramState& diagram();

// The polarity grid directions filled by polar (phi from the downward vertical).
std::array<azphi, kGridSize>& polarityGrid();

// Azimuth step of the curves, rim arcs and outline: 1 degree, 10 when coarse.
inline float azimuthStep() {
    return diagram().fast ? 10.0f : 1.0f;
}

}  // namespace quon::focal
