// Small time-domain steps of the data preparation.
#pragma once

#include <array>
#include <cstddef>
#include <optional>
#include <span>
#include <vector>

namespace quon::site {

void removeMean(std::span<double> x);

// Cosine (Hann) taper over the first `head` and the last `tail` samples.
void taperEnds(std::span<double> x, std::size_t head, std::size_t tail);

// Where a sensor points: azimuth clockwise from north and incidence from up
// (0 up, 90 horizontal, 180 down), in degrees, as SAC's cmpaz and cmpinc;
// StationXML's Dip is the incidence less 90.
struct SensorDirection {
    double azimuthDeg = 0.0;
    double incidenceDeg = 0.0;
};

// The ground motion north, east and up from what three sensors recorded
// (each the motion along its direction, samples at the same times):
// solves D u = s sample by sample, D's rows being the three directions, so
// 1/2 channels at any azimuth, sensors a few degrees from orthogonal and
// reversed ones all give the same ground motion. Nothing when the
// directions do not span space (the determinant of D below 0.1 in size:
// two sensors along one line, or all three in one plane).
struct GroundMotion {
    std::vector<double> north, east, up;
};
std::optional<GroundMotion> rotateToNorthEastUp(
    const std::array<std::span<const double>, 3>& recorded,
    const std::array<SensorDirection, 3>& sensors);

// North and east to radial (away from the event) and tangential (radial
// turned 90 degrees clockwise seen from above), for the back azimuth from the
// station to the event in degrees.
void rotateToRadialTangential(std::span<const double> north, std::span<const double> east,
                              double backAzimuthDeg, std::vector<double>& radial,
                              std::vector<double>& tangential);

// Resamples a trace that starts at time 0 with interval dtIn onto nOut
// samples at dtOut, starting at time outStartS (negative: before the input).
// When dtOut > dtIn a zero-phase eight-pole Butterworth low-pass at
// 0.4/dtOut (0.8 of the new Nyquist frequency) is applied first; values are
// then taken by linear interpolation (the anti-aliased trace is heavily
// oversampled). Times before the input or past its end give 0.
std::vector<double> resample(std::span<const double> x, double dtIn, double dtOut, std::size_t nOut,
                             double outStartS = 0.0);

}  // namespace quon::site
