// Butterworth filters built from second-order sections by the bilinear
// transform, with the corners prewarped so that the digital filter has
// exactly the analog attenuation at each corner (-3.01 dB for one pass).
#pragma once

#include <complex>
#include <span>
#include <vector>

namespace quon::site {

// Poles on each side of the band-pass used for the data and the Green's
// functions alike.
inline constexpr int kBandPassPoles = 4;

struct Biquad {
    double b0 = 1, b1 = 0, b2 = 0;  // numerator
    double a1 = 0, a2 = 0;          // denominator, a0 = 1
};

class IirFilter {
  public:
    IirFilter() = default;
    explicit IirFilter(std::vector<Biquad> sections) : sections_(std::move(sections)) {}

    // Complex response at `freqHz` for the sample interval the filter was
    // designed for.
    std::complex<double> response(double freqHz, double dt) const;

    // One forward pass (causal, minimum delay), in place.
    void applyCausal(std::span<double> x) const;
    // Forward then backward (zero phase, squared magnitude), in place.
    void applyZeroPhase(std::span<double> x) const;

    // Sections of both filters, this one first.
    IirFilter then(const IirFilter& next) const;

  private:
    std::vector<Biquad> sections_;
};

IirFilter butterworthLowpass(int order, double cornerHz, double dt);
IirFilter butterworthHighpass(int order, double cornerHz, double dt);
// A high-pass at lowHz followed by a low-pass at highHz, each of `order`
// poles. Requires 0 < lowHz < highHz < 0.5/dt.
IirFilter butterworthBandpass(int order, double lowHz, double highHz, double dt);

// Analog magnitude of an order-n Butterworth low-pass at normalised
// frequency f/fc, 1/sqrt(1 + (f/fc)^(2n)); the digital design reproduces it
// at the prewarped frequency tan(pi f dt)/tan(pi fc dt).
double butterworthLowpassGain(int order, double ratio);

}  // namespace quon::site
