// Green's functions and station synthetics from the whole-space solution.
#pragma once

#include <array>
#include <cstddef>
#include <vector>

#include "quon/moment_tensor_run.hpp"
#include "quon/site/wholespace.hpp"

namespace quon::site {

// Trial depths of the inversion runs, km (defined once for the whole run).
using quon::kTrialDepthsKm;

// The eight fundamental responses u1..u8 = TSS, TDS, RSS, RDS, RDD, ZSS, ZDS,
// ZDD, displacement in cm for a moment of 1e20 dyne-cm, sampled at k*dt from
// the origin time, for a station at horizontal distance distanceKm and a
// source depthKm below it. For a double couple of strike, dip and rake, and a
// station at azimuth az, the weights A of partl give the tangential, radial
// (away from the event) and vertical (up) displacement as
//   t = A3 u1 + A4 u2,  r = A0 u3 + A1 u4 + A2 u5,  z = A0 u6 + A1 u7 + A2 u8
// (times Mo / 1e20). Unfiltered.
std::array<std::vector<double>, 8> fundamentalGreens(const Medium& medium, double distanceKm,
                                                     double depthKm, double dt, std::size_t npts,
                                                     double duration = kSourceDuration);

// Ground displacement in cm at a station, components north, east and up.
struct StationMotion {
    std::vector<double> north, east, up;
};

// Forward synthetics for the sample events: the displacement at a station
// (station and event in geographic degrees; distance and azimuth from
// delaz5_) for a double couple (degrees) of moment moDyneCm at depthKm,
// sampled at k*sampleInterval from the origin time, npts samples, with the
// Hann source pulse of kSourceDuration and no filter.
StationMotion synthesizeStation(const Medium& model, double eventLat, double eventLon,
                                double depthKm, double strikeDeg, double dipDeg, double rakeDeg,
                                double moDyneCm, double stationLat, double stationLon,
                                double sampleInterval, std::size_t npts);

}  // namespace quon::site
