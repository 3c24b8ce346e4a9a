#include "quon/site/filter.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <numbers>
#include <vector>

using namespace quon::site;

namespace {

constexpr double kPi = std::numbers::pi;

// Steady-state amplitude of a unit sinusoid at `freq` after the filter: the
// projection on sine and cosine over whole periods in the middle of a long
// record, away from the start-up transients.
double passedAmplitude(const IirFilter& f, double freq, double dt, bool zeroPhase) {
    const std::size_t perPeriod = static_cast<std::size_t>(std::lround(1.0 / freq / dt));
    const std::size_t n = 60 * perPeriod;
    std::vector<double> x(n);
    for (std::size_t i = 0; i < n; ++i) x[i] = std::sin(2 * kPi * freq * i * dt);
    zeroPhase ? f.applyZeroPhase(x) : f.applyCausal(x);
    double s = 0, c = 0;
    const std::size_t from = 20 * perPeriod, to = 40 * perPeriod;
    for (std::size_t i = from; i < to; ++i) {
        s += x[i] * std::sin(2 * kPi * freq * i * dt);
        c += x[i] * std::cos(2 * kPi * freq * i * dt);
    }
    return 2.0 * std::hypot(s, c) / static_cast<double>(to - from);
}

// Prewarped frequency ratio at which the digital filter equals the analog one.
double warped(double f, double fc, double dt) {
    return std::tan(kPi * f * dt) / std::tan(kPi * fc * dt);
}

struct Design {
    int order;
    double corner;
    double dt;
};

}  // namespace

TEST(Butterworth, LowAndHighPassMatchTheirDesignAtAndAroundTheCorner) {
    const Design designs[] = {{4, 0.05, 0.05}, {4, 0.1, 1.0}, {3, 0.02, 0.0125}, {2, 2.0, 0.05}};
    for (const auto& d : designs) {
        SCOPED_TRACE(testing::Message() << "order " << d.order << " corner " << d.corner);
        const auto lp = butterworthLowpass(d.order, d.corner, d.dt);
        const auto hp = butterworthHighpass(d.order, d.corner, d.dt);
        // -3.01 dB exactly at the corner.
        EXPECT_NEAR(std::abs(lp.response(d.corner, d.dt)), std::sqrt(0.5), 1e-9);
        EXPECT_NEAR(std::abs(hp.response(d.corner, d.dt)), std::sqrt(0.5), 1e-9);
        for (double r : {0.1, 0.5, 2.0, 4.0}) {
            const double f = r * d.corner;
            if (f >= 0.45 / d.dt) continue;
            const double w = warped(f, d.corner, d.dt);
            EXPECT_NEAR(std::abs(lp.response(f, d.dt)), butterworthLowpassGain(d.order, w), 1e-9);
            EXPECT_NEAR(std::abs(hp.response(f, d.dt)), butterworthLowpassGain(d.order, 1 / w),
                        1e-9);
        }
        // The running filter does what its response says.
        EXPECT_NEAR(passedAmplitude(lp, d.corner, d.dt, false), std::sqrt(0.5), 0.01);
        EXPECT_NEAR(passedAmplitude(hp, d.corner, d.dt, false), std::sqrt(0.5), 0.01);
        EXPECT_NEAR(passedAmplitude(lp, d.corner, d.dt, true), 0.5, 0.01);
    }
}

TEST(Butterworth, BandPassAttenuatesEachCornerByItsOwnSide) {
    const double dt = 0.05, low = 0.02, high = 0.05;
    const auto bp = butterworthBandpass(kBandPassPoles, low, high, dt);
    // At each corner: -3 dB from that side times the other side's gain.
    const double atLow = std::sqrt(0.5) * butterworthLowpassGain(4, warped(low, high, dt));
    const double atHigh = std::sqrt(0.5) * butterworthLowpassGain(4, warped(low, high, dt));
    EXPECT_NEAR(std::abs(bp.response(low, dt)), atLow, 1e-9);
    EXPECT_NEAR(std::abs(bp.response(high, dt)), atHigh, 1e-9);
    EXPECT_NEAR(passedAmplitude(bp, low, dt, false), atLow, 0.01);
    EXPECT_NEAR(passedAmplitude(bp, high, dt, false), atHigh, 0.01);
    // Far outside the band: 24 dB per octave on either side.
    EXPECT_LT(std::abs(bp.response(low / 8, dt)), 3e-4);
    EXPECT_LT(std::abs(bp.response(high * 8, dt)), 3e-4);
    EXPECT_EQ(std::abs(bp.response(0.0, dt)), 0.0);
}

TEST(Butterworth, RefusesCornersOutsideTheSampledBand) {
    EXPECT_THROW(butterworthLowpass(4, 0.6, 1.0), std::invalid_argument);
    EXPECT_THROW(butterworthHighpass(4, 0.0, 1.0), std::invalid_argument);
    EXPECT_THROW(butterworthBandpass(4, 0.05, 0.02, 1.0), std::invalid_argument);
}
