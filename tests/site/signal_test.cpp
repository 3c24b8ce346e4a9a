#include "quon/site/signal.hpp"

#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <numbers>
#include <vector>

#include "quon/site/prepare.hpp"

using namespace quon::site;

TEST(Rotation, RadialPointsAwayFromTheEventAndTangentialClockwiseOfIt) {
    struct Case {
        double baz;          // station to event
        double north, east;  // ground motion
        double radial, tangential;
    };
    const Case cases[] = {
        {180, 1, 0, 1, 0},   // station north of the event, moving north: outward
        {180, 0, 1, 0, 1},   // ... moving east: clockwise of north
        {270, 0, 1, 1, 0},   // station east of the event, moving east
        {270, -1, 0, 0, 1},  // ... moving south: clockwise of east
        {0, 1, 0, -1, 0},    // station south of the event, moving north: inward
        {225, 1, 1, std::sqrt(2.0), 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.baz);
        std::vector<double> r, t;
        rotateToRadialTangential(std::vector<double>{c.north}, std::vector<double>{c.east}, c.baz,
                                 r, t);
        ASSERT_EQ(r.size(), 1u);
        EXPECT_NEAR(r[0], c.radial, 1e-12);
        EXPECT_NEAR(t[0], c.tangential, 1e-12);
    }
}

TEST(Rotation, AnyThreeSensorsThatSpanSpaceGiveTheGroundsMotion) {
    // The ground moves north, east and up, each in its own way; every
    // sensor records the motion along its direction.
    std::vector<double> ground[3];
    for (int k = 0; k < 50; ++k) {
        ground[0].push_back(std::sin(0.3 * k));
        ground[1].push_back(std::cos(0.7 * k) - 0.2);
        ground[2].push_back(0.5 * std::sin(0.11 * k + 1.0));
    }
    using Set = std::array<SensorDirection, 3>;
    struct Case {
        const char* what;
        Set sensors;
        bool spans;
    } cases[] = {
        {"up, north, east", {{{0, 0}, {0, 90}, {90, 90}}}, true},
        {"1 and 2 at 30 and 120", {{{0, 0}, {30, 90}, {120, 90}}}, true},
        {"1 at 270, 2 at 0", {{{0, 0}, {270, 90}, {0, 90}}}, true},
        {"the vertical reversed (dip +90)", {{{0, 180}, {0, 90}, {90, 90}}}, true},
        {"3 degrees from orthogonal, the vertical tilted", {{{40, 2}, {10, 90}, {97, 89}}}, true},
        {"two horizontals along one line", {{{0, 0}, {30, 90}, {210, 90}}}, false},
        {"all three horizontal", {{{0, 90}, {60, 90}, {120, 90}}}, false},
    };
    constexpr double kDegree = std::numbers::pi / 180.0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        std::vector<double> recorded[3];
        for (int i = 0; i < 3; ++i) {
            const double az = c.sensors[i].azimuthDeg * kDegree;
            const double inc = c.sensors[i].incidenceDeg * kDegree;
            for (std::size_t k = 0; k < ground[0].size(); ++k)
                recorded[i].push_back(std::sin(inc) * std::cos(az) * ground[0][k] +
                                      std::sin(inc) * std::sin(az) * ground[1][k] +
                                      std::cos(inc) * ground[2][k]);
        }
        const auto got = rotateToNorthEastUp({recorded[0], recorded[1], recorded[2]}, c.sensors);
        ASSERT_EQ(got.has_value(), c.spans);
        if (!got) continue;
        const std::vector<double>* out[3] = {&got->north, &got->east, &got->up};
        for (int i = 0; i < 3; ++i)
            for (std::size_t k = 0; k < ground[i].size(); ++k)
                ASSERT_NEAR((*out[i])[k], ground[i][k], 1e-12) << i << " " << k;
    }
}

TEST(Resample, KeepsTheBandAndRemovesWhatWouldAlias) {
    const double pi = std::numbers::pi;
    const double dtIn = 0.05;
    std::vector<double> slow(6000), fast(6000);
    for (std::size_t i = 0; i < slow.size(); ++i) {
        slow[i] = std::sin(2 * pi * 0.05 * i * dtIn);
        fast[i] = std::sin(2 * pi * 1.3 * i * dtIn);  // folds to 0.3 Hz at 1 s
    }
    auto s = resample(slow, dtIn, 1.0, 300);
    auto f = resample(fast, dtIn, 1.0, 300);
    ASSERT_EQ(s.size(), 300u);
    for (std::size_t k = 20; k < 280; ++k) {
        ASSERT_NEAR(s[k], std::sin(2 * pi * 0.05 * k), 0.01) << k;
        ASSERT_LT(std::fabs(f[k]), 0.01) << k;
    }
    // Past the end of a short input: zeros.
    auto shortOut = resample(std::vector<double>(100, 1.0), dtIn, 1.0, 10);
    EXPECT_EQ(shortOut[9], 0.0);
}

TEST(Taper, MeanAndEnds) {
    std::vector<double> x(100, 3.0);
    x[0] = 103.0;
    removeMean(x);
    EXPECT_NEAR(x[0], 99.0, 1e-12);
    EXPECT_NEAR(x[50], -1.0, 1e-12);
    std::vector<double> y(100, 1.0);
    taperEnds(y, 10, 20);
    EXPECT_EQ(y[0], 0.0);
    EXPECT_NEAR(y[5], 0.5, 1e-12);
    EXPECT_EQ(y[50], 1.0);
    EXPECT_NEAR(y[99 - 10], 0.5, 1e-12);
    EXPECT_NEAR(y[99], 0.0, 1e-12);
}

// Signal to noise: white noise throughout gives a ratio near 1 whatever its
// size; a wave in the band ten times the noise's RMS gives about ten; a
// record that begins at the origin has no noise to measure.
TEST(SignalToNoise, NoiseAloneNearOneAndAWaveByItsSize) {
    const double dt = 0.2, start = -60.0, distance = 100.0;  // first arrival at 12.5 s
    const std::size_t n = 2000;                              // to 340 s
    std::vector<double> noise(n);
    unsigned x = 12345;
    for (auto& v : noise) {  // uniform, RMS 1/sqrt(3)
        x = x * 1103515245u + 12345u;
        v = 2.0 * ((x >> 8) & 0xffff) / 65535.0 - 1.0;
    }
    const double low = 0.02, high = 0.05, s0 = 30.0, s1 = 150.0;
    auto alone = quon::site::signalToNoise(noise, dt, start, distance, s0, s1, low, high);
    ASSERT_TRUE(alone);
    EXPECT_GT(*alone, 0.5);
    EXPECT_LT(*alone, 2.0);
    // A 30 s wave over the signal window, its in-band RMS much above the noise's.
    std::vector<double> wave = noise;
    for (std::size_t i = 0; i < n; ++i) {
        const double t = start + dt * static_cast<double>(i);
        if (t >= s0 && t < s1) wave[i] += 3.0 * std::sin(2.0 * std::numbers::pi * t / 30.0);
    }
    auto loud = quon::site::signalToNoise(wave, dt, start, distance, s0, s1, low, high);
    ASSERT_TRUE(loud);
    EXPECT_GT(*loud, 10.0 * *alone);
    EXPECT_FALSE(quon::site::signalToNoise(noise, dt, 0.0, distance, s0, s1, low, high));
    EXPECT_FALSE(quon::site::signalToNoise(noise, dt, start, distance, s0, 1000.0, low, high));
}
