#include "quon/site/response.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <numbers>
#include <vector>

#include "quon/site/polezero.hpp"

using namespace quon::site;

namespace {

constexpr double kPi = std::numbers::pi;

// A broadband velocity sensor on a 24-bit digitiser, in counts per metre of
// displacement: three zeros at the origin.
PoleZero velocitySensor() {
    return parsePoleZero(
               "CONSTANT 5.7e+17\n"
               "ZEROS 3\n"
               "POLES 5\n"
               "-3.7020e-02  3.7020e-02\n-3.7020e-02  -3.7020e-02\n"
               "-2.5133e+02  0.0000e+00\n-1.3100e+02  4.6720e+02\n-1.3100e+02  -4.6720e+02\n")
        .value();
}

// A strong-motion accelerometer: two zeros at the origin, flat acceleration.
PoleZero accelerometer() {
    return parsePoleZero(
               "CONSTANT 8.0e+11\nZEROS 2\n0 0\n0 0\nPOLES 2\n"
               "-9.8e+02 1.0e+03\n-9.8e+02 -1.0e+03\n")
        .value();
}

// Ricker wavelet of peak frequency fp centred at t0: zero mean, little
// energy at long periods.
std::vector<double> ricker(std::size_t n, double dt, double fp, double t0, double amp) {
    std::vector<double> x(n);
    for (std::size_t i = 0; i < n; ++i) {
        const double a = kPi * fp * (i * dt - t0);
        x[i] = amp * (1 - 2 * a * a) * std::exp(-a * a);
    }
    return x;
}

double maxAbs(const std::vector<double>& x) {
    double m = 0;
    for (double v : x) m = std::max(m, std::fabs(v));
    return m;
}

}  // namespace

TEST(PoleZeroFile, ReadsTheLayoutsItMeets) {
    struct Case {
        const char* text;
        double constant;
        std::size_t zeros, poles;
        std::complex<double> firstPole;
    };
    const Case cases[] = {
        // As the response extractor writes it.
        {"CONSTANT 2.5e+09\nZEROS 2\n0.0000e+00  0.0000e+00\n0.0000e+00  0.0000e+00\nPOLES 3\n"
         "-3.7020e-02  3.7020e-02\n-3.7020e-02  -3.7020e-02\n-1.0000e+01  0.0000e+00\n",
         2.5e9,
         2,
         3,
         {-3.702e-2, 3.702e-2}},
        // Zeros not listed are at the origin; comments and lower case pass.
        {"* a comment\nconstant 4\nzeros 3\npoles 1\n-1 0\n", 4, 3, 1, {-1, 0}},
        // Keywords in another order.
        {"POLES 1\n-2 +1\nZEROS 0\nCONSTANT 1e3\n", 1e3, 0, 1, {-2, 1}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        auto pz = parsePoleZero(c.text);
        ASSERT_TRUE(pz) << pz.error();
        EXPECT_DOUBLE_EQ(pz->constant, c.constant);
        EXPECT_EQ(pz->zeros.size(), c.zeros);
        EXPECT_EQ(pz->poles.size(), c.poles);
        if (c.zeros == 3) {
            for (const auto& z : pz->zeros) EXPECT_EQ(z, std::complex<double>(0, 0));
        }
        EXPECT_EQ(pz->poles.front(), c.firstPole);
    }
}

TEST(PoleZeroFile, RefusesWhatIsNoResponse) {
    // The empty file is what the extractor leaves when the channel has no
    // entry.
    for (const char* text : {"", "\n\n", "CONSTANT\n", "CONSTANT 0\nPOLES 1\n-1 0\n", "ZEROS -1\n",
                             "POLES 2\n-1\n", "GAIN 3\n"}) {
        SCOPED_TRACE(text);
        EXPECT_FALSE(parsePoleZero(text));
    }
    EXPECT_FALSE(readPoleZeroFile("/nonexistent/ABC_BHZ.zp"));
}

TEST(InstrumentResponse, ForwardIsCausalWithTheRightSign) {
    // One pole at -p with constant p: a first-order low-pass whose step
    // response is 1 - exp(-p t), starting at the step and not before.
    PoleZero pz;
    pz.constant = 0.5;
    pz.poles = {{-0.5, 0.0}};
    const double dt = 0.01;
    std::vector<double> step(4000, 0.0);
    std::fill(step.begin() + 1000, step.end(), 1.0);
    auto out = applyResponse(step, pz, dt);
    ASSERT_EQ(out.size(), step.size());
    for (std::size_t i = 0; i < 990; ++i) ASSERT_NEAR(out[i], 0.0, 2e-3) << i;
    for (double t : {1.0, 5.0, 20.0}) {
        const auto i = 1000 + static_cast<std::size_t>(t / dt);
        EXPECT_NEAR(out[i], 1 - std::exp(-0.5 * t), 5e-3) << t;
    }
}

TEST(InstrumentResponse, DeconvolvingWhatWasConvolvedReturnsTheInput) {
    struct Case {
        const char* name;
        PoleZero pz;
        double dt;
        double fp;
    };
    const Case cases[] = {{"velocity sensor, 20 sps", velocitySensor(), 0.05, 0.05},
                          {"velocity sensor, 1 sps", velocitySensor(), 1.0, 0.03},
                          {"accelerometer, 80 sps", accelerometer(), 0.0125, 0.08}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const std::size_t n = static_cast<std::size_t>(300.0 / c.dt);
        const auto ground = ricker(n, c.dt, c.fp, 100.0, 1e-4);  // metres
        const auto counts = applyResponse(ground, c.pz, c.dt);
        EXPECT_GT(maxAbs(counts), 1.0);  // the sensor saw it
        const PreFilter wide{0.002, 0.004, 0.3 / c.dt, 0.45 / c.dt};
        auto back = removeResponse(counts, c.pz, c.dt, wide);
        ASSERT_TRUE(back) << back.error();
        ASSERT_EQ(back->size(), n);
        double worst = 0;
        for (std::size_t i = 0; i < n; ++i)
            worst = std::max(worst, std::fabs((*back)[i] - ground[i]));
        EXPECT_LT(worst, 2e-3 * maxAbs(ground));
    }
}

TEST(InstrumentResponse, RemovalRefusesWhatItCannotInvert) {
    const std::vector<double> counts(100, 1.0);
    const PreFilter pre{0.01, 0.02, 0.2, 0.4};
    PoleZero dead;
    dead.constant = 1.0;
    dead.zeros = {{0, 0}};
    EXPECT_FALSE(removeResponse({}, velocitySensor(), 1.0, pre));
    EXPECT_FALSE(removeResponse(counts, velocitySensor(), 0.0, pre));
    EXPECT_FALSE(removeResponse(counts, velocitySensor(), 1.0, PreFilter{0.2, 0.1, 0.3, 0.4}));
    // A pre-filter below the first spectral line leaves nothing to divide by.
    EXPECT_FALSE(removeResponse(counts, dead, 1.0, PreFilter{0.0, 1e-5, 2e-5, 3e-5}));
}
