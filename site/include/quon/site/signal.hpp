// Small time-domain steps of the data preparation.
#pragma once

#include <cstddef>
#include <span>
#include <vector>

namespace quon::site {

void removeMean(std::span<double> x);

// Cosine (Hann) taper over the first `head` and the last `tail` samples.
void taperEnds(std::span<double> x, std::size_t head, std::size_t tail);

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
