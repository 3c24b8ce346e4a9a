// Instrument response: forward (displacement -> counts) and inverse
// (counts -> displacement), both by FFTW in the frequency domain on a
// zero-padded copy so that the convolution does not wrap around.
#pragma once

#include <complex>
#include <functional>
#include <span>
#include <vector>

#include "quon/site/polezero.hpp"
#include "quon/site/result.hpp"

namespace quon::site {

// Cosine pre-filter of the deconvolution: 0 below f1, rising to 1 at f2, 1
// up to f3, falling to 0 at f4 (Hz). It keeps the division by a response
// that vanishes at zero frequency from blowing up the long periods.
struct PreFilter {
    double f1 = 0, f2 = 0, f3 = 0, f4 = 0;
};

// The pre-filter the data preparation uses for a band lowHz..highHz at
// sample interval dt: f1 = lowHz/4, f2 = lowHz/2, f3 = 4 highHz,
// f4 = 8 highHz (f3 and f4 held below 0.9 of the Nyquist frequency).
PreFilter preFilterForBand(double lowHz, double highHz, double dt);

// Forward: counts from ground displacement in metres sampled at dt, i.e. the
// displacement convolved with the pole-zero response (causal, same length).
std::vector<double> applyResponse(std::span<const double> displacementM, const PoleZero& pz,
                                  double dt);

// Inverse: ground displacement in metres from counts. Each spectral value is
// divided by the response, where its magnitude is below waterLevel times the
// largest magnitude inside the pre-filter band the water level is used
// instead, and the result is shaped by the pre-filter. Fails on an empty
// trace, a non-positive dt or a response that is zero everywhere.
Result<std::vector<double>> removeResponse(std::span<const double> counts, const PoleZero& pz,
                                           double dt, const PreFilter& preFilter,
                                           double waterLevel = 1e-8);

// A response given as a function of the angular frequency (rad/s), for what
// a pole-zero list does not describe (the first difference of samples).
using Response = std::function<std::complex<double>(double omega)>;
Result<std::vector<double>> removeResponse(std::span<const double> counts, const Response& response,
                                           double dt, const PreFilter& preFilter,
                                           double waterLevel = 1e-8);

}  // namespace quon::site
