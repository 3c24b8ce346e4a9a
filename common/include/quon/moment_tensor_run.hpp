// The few numbers every part of a moment-tensor run must agree on: the trial
// depths the inversion is run at, the distances a station may lie at to be
// chosen, and the relation between scalar moment and moment magnitude. The
// scheduler, the preparation programs, the inversion, the page program and
// the sample generator all take them from here.
#pragma once

#include <array>
#include <cmath>

namespace quon {

// Trial depths of the inversion runs, km, in the order they are run: steps of
// 3 km from 5 up to below 40, with 21 taking the place of 20.
inline constexpr std::array<int, 12> kTrialDepthsKm = {5,  8,  11, 14, 17, 21,
                                                       24, 27, 30, 33, 36, 39};

// A station is chosen only when its epicentral distance lies strictly between
// these bounds, km (single precision, as the station table holds distances).
inline constexpr float kNearestStationKm = 45.0f;
inline constexpr float kFarthestStationKm = 400.0f;

// Moment magnitude of a scalar moment in dyne-cm, and back:
//   Mw = 2/3 (log10 Mo - 16.1),  i.e. 2/3 log10 Mo - 10.733.
// The result block and FILE1 print Mw with two decimals, where the constant's
// third decimal shows; the page, the inversion and the sample generator all
// use this one relation so that a planted Mw comes back unchanged.
inline constexpr double kMomentMagnitudeOffset = 16.1;

inline double momentMagnitude(double moDyneCm) {
    return 2.0 / 3.0 * (std::log10(moDyneCm) - kMomentMagnitudeOffset);
}

inline double momentFromMagnitude(double mw) {
    return std::pow(10.0, 1.5 * mw + kMomentMagnitudeOffset);
}

}  // namespace quon
