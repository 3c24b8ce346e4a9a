/*
 * Designs Butterworth low-, high- and band-pass filters by the bilinear transform, as cascades of
 * second-order sections, and runs them over sample buffers in place. design builds one Biquad per
 * conjugate pole pair, plus a first-order section when the order is odd. butterworthBandpass
 * chains a high-pass and a low-pass through then. applyCausal runs each section over the whole
 * buffer in turn, each starting at rest. applyZeroPhase runs that forward and then backward.
 */
#include "quon/site/filter.hpp"

#include <cmath>
#include <numbers>
#include <stdexcept>

namespace quon::site {
namespace {

enum class Kind { Lowpass, Highpass };

// Order-n Butterworth with its corner prewarped for the bilinear transform
// s = K (1 - 1/z) / (1 + 1/z), K = 2/dt.
IirFilter design(Kind kind, int order, double cornerHz, double dt) {
    // An order below 1, or a corner not strictly between 0 and Nyquist (0.5/dt), throws
    // std::invalid_argument; for example, dt = 0.05 s allows corners below 10 Hz.
    if (order < 1 || !(dt > 0) || !(cornerHz > 0) || !(cornerHz < 0.5 / dt))
        throw std::invalid_argument(
            "Butterworth corner must lie between 0 and the Nyquist frequency");
    const double k = 2.0 / dt;
    // Prewarping: this analogue corner maps back exactly onto cornerHz after the bilinear
    // transform.
    const double w = k * std::tan(std::numbers::pi * cornerHz * dt);
    std::vector<Biquad> sections;
    // Conjugate pole pairs of the unit prototype: s^2 + a s + 1 with
    // a = 2 sin((2m - 1) pi / (2n)).
    for (int m = 1; m <= order / 2; ++m) {
        // For order 2, m = 1 gives a = 2 sin(pi/4) ≈ 1.414, the single Butterworth pair.
        const double a = 2.0 * std::sin((2.0 * m - 1.0) * std::numbers::pi / (2.0 * order));
        const double d0 = k * k + a * w * k + w * w;
        Biquad b;
        // This is the denominator of w²/(s² + a w s + w²) after substitution, scaled so that a0 =
        // 1; at z = 1 the low-pass section's gain works out to exactly 1.
        b.a1 = (2.0 * w * w - 2.0 * k * k) / d0;
        b.a2 = (k * k - a * w * k + w * w) / d0;
        if (kind == Kind::Lowpass) {
            const double g = w * w / d0;
            b.b0 = g;
            b.b1 = 2.0 * g;
            b.b2 = g;
        } else {
            const double g = k * k / d0;
            b.b0 = g;
            b.b1 = -2.0 * g;
            b.b2 = g;
        }
        sections.push_back(b);
    }
    if (order % 2 == 1) {  // the real pole at -1
        const double d0 = k + w;
        Biquad b;
        b.a1 = (w - k) / d0;
        if (kind == Kind::Lowpass) {
            b.b0 = w / d0;
            b.b1 = w / d0;
        } else {
            b.b0 = k / d0;
            b.b1 = -k / d0;
        }
        sections.push_back(b);
    }
    return IirFilter(std::move(sections));
}

void runSection(const Biquad& s, std::span<double> x) {
    // Transposed direct form II, starting at rest.
    double z1 = 0.0, z2 = 0.0;
    for (double& v : x) {
        const double in = v;
        const double out = s.b0 * in + z1;
        z1 = s.b1 * in - s.a1 * out + z2;
        z2 = s.b2 * in - s.a2 * out;
        v = out;
    }
}

}  // namespace

std::complex<double> IirFilter::response(double freqHz, double dt) const {
    // Evaluates each section's transfer function at z⁻¹ = e^(-i 2π f dt) and multiplies them: the
    // causal gain, not the zero-phase one.
    const std::complex<double> zi = std::polar(1.0, -2.0 * std::numbers::pi * freqHz * dt);
    std::complex<double> h(1.0, 0.0);
    for (const auto& s : sections_) {
        h *= (s.b0 + s.b1 * zi + s.b2 * zi * zi) / (1.0 + s.a1 * zi + s.a2 * zi * zi);
    }
    return h;
}

void IirFilter::applyCausal(std::span<double> x) const {
    for (const auto& s : sections_) runSection(s, x);
}

// The backward pass cancels the forward pass's phase and squares the magnitude, so the effective
// gain is |response|² and the rolloff doubles.
void IirFilter::applyZeroPhase(std::span<double> x) const {
    applyCausal(x);
    std::vector<double> rev(x.rbegin(), x.rend());
    applyCausal(rev);
    std::copy(rev.rbegin(), rev.rend(), x.begin());
}

IirFilter IirFilter::then(const IirFilter& next) const {
    std::vector<Biquad> all = sections_;
    all.insert(all.end(), next.sections_.begin(), next.sections_.end());
    return IirFilter(std::move(all));
}

IirFilter butterworthLowpass(int order, double cornerHz, double dt) {
    return design(Kind::Lowpass, order, cornerHz, dt);
}

IirFilter butterworthHighpass(int order, double cornerHz, double dt) {
    return design(Kind::Highpass, order, cornerHz, dt);
}

IirFilter butterworthBandpass(int order, double lowHz, double highHz, double dt) {
    if (!(lowHz < highHz)) throw std::invalid_argument("band-pass limits out of order");
    return butterworthHighpass(order, lowHz, dt).then(butterworthLowpass(order, highHz, dt));
}

double butterworthLowpassGain(int order, double ratio) {
    // Ideal Butterworth magnitude at ratio = frequency / corner; a ratio of 1 gives 1/sqrt(2) ≈
    // 0.707 for any order.
    return 1.0 / std::sqrt(1.0 + std::pow(ratio, 2.0 * order));
}

}  // namespace quon::site
