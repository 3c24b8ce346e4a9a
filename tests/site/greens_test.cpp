// The eight fundamental responses, weighted by the inversion program's
// radiation weights, must give the same ground motion as the whole-space
// solution of the full double couple.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <numbers>
#include <random>
#include <vector>

#include "quon/site/signal.hpp"
#include "quon/site/synth.hpp"
#include "quon/site/wholespace.hpp"
#include "quon_distaz.h"
#include "quon_invb.h"

using namespace quon::site;

TEST(GreensFunctions, WeightedSumEqualsDirectSynthesisForAnyDoubleCouple) {
    const Medium medium{6.2, 3.5, 2.75};
    const double dt = 0.1;
    const std::size_t n = 900;
    std::mt19937 rng(20260115);
    std::uniform_real_distribution<double> strikeD(0, 360), dipD(1, 89), rakeD(-180, 180),
        azD(0, 360), distD(50, 390), depthD(5, 39);

    for (int trial = 0; trial < 12; ++trial) {
        const double strike = strikeD(rng), dip = dipD(rng), rake = rakeD(rng), az = azD(rng);
        const double distKm = distD(rng), depthKm = depthD(rng);
        const double mo = 3e21;  // dyne-cm
        SCOPED_TRACE(testing::Message()
                     << "strike " << strike << " dip " << dip << " rake " << rake << " az " << az
                     << " dist " << distKm << " depth " << depthKm);

        // Direct: the double couple in north-east-down, station at azimuth az.
        const double a = az * std::numbers::pi / 180;
        const Vec3 x = {distKm * 1e3 * std::cos(a), distKm * 1e3 * std::sin(a), -depthKm * 1e3};
        auto ned =
            wholeSpaceDisplacement(medium, doubleCouple(strike, dip, rake, mo * 1e-7), x, dt, n);
        std::vector<double> r, t;
        rotateToRadialTangential(ned[0], ned[1], std::fmod(az + 180, 360), r, t);

        // Weighted: the fundamental responses with partl's weights.
        const auto u = fundamentalGreens(medium, distKm, depthKm, dt, n);
        partl(static_cast<float>(strike), static_cast<float>(rake), static_cast<float>(dip),
              static_cast<float>(a));
        const double mscl = mo / 1e20;
        double peak = 0, worst = 0;
        for (std::size_t k = 0; k < n; ++k) {
            const double tw = mscl * (A[3] * u[0][k] + A[4] * u[1][k]);
            const double rw = mscl * (A[0] * u[2][k] + A[1] * u[3][k] + A[2] * u[4][k]);
            const double zw = mscl * (A[0] * u[5][k] + A[1] * u[6][k] + A[2] * u[7][k]);
            const double td = t[k] * 100, rd = r[k] * 100, zd = -ned[2][k] * 100;  // cm, up
            peak = std::max({peak, std::fabs(td), std::fabs(rd), std::fabs(zd)});
            worst = std::max({worst, std::fabs(tw - td), std::fabs(rw - rd), std::fabs(zw - zd)});
        }
        ASSERT_GT(peak, 0.0);
        // partl works in single precision with a shortened degree factor
        // (angles off by up to 1e-4 rad); a wrong sign or term would be off
        // by the order of the peak.
        EXPECT_LT(worst, 2e-3 * peak);
    }
}

TEST(GreensFunctions, SynthesizeStationMatchesTheGreensFunctionsItIsBuiltOn) {
    // A station due east of the event: radial is east, tangential south.
    const Medium medium{6.3, 3.64, 2.8};
    const double elat = 34.0, elon = -118.0, slat = 34.0, slon = -117.0;
    const auto m =
        synthesizeStation(medium, elat, elon, 12.0, 30, 60, -90, 1e21, slat, slon, 0.05, 2400);
    ASSERT_EQ(m.north.size(), 2400u);
    // Vertical motion from a normal fault exists, and its onset is the P wave
    // at about 92 km / 6.3 km/s.
    std::size_t onset = 0;
    while (onset < m.up.size() && m.up[onset] == 0.0) ++onset;
    const double tp = std::hypot(92.3, 12.0) / 6.3;
    EXPECT_NEAR(onset * 0.05, tp, 0.5);
    // Same as the Green's functions combined with partl's weights.
    float elat_ = elat, elon_ = elon, slat_ = slat, slon_ = slon, dr, dd, km, azr, azd, bzr, bzd;
    int geoc = 0;
    delaz5_(&elat_, &elon_, &slat_, &slon_, &dr, &dd, &km, &azr, &azd, &bzr, &bzd, &geoc);
    const auto u = fundamentalGreens(medium, km, 12.0, 0.05, 2400);
    partl(30, -90, 60, azr);
    std::vector<double> r, t;
    rotateToRadialTangential(m.north, m.east, bzd, r, t);
    double peak = 0, worst = 0;
    for (std::size_t k = 0; k < 2400; ++k) {
        const double zw = 10 * (A[0] * u[5][k] + A[1] * u[6][k] + A[2] * u[7][k]);
        const double rw = 10 * (A[0] * u[2][k] + A[1] * u[3][k] + A[2] * u[4][k]);
        const double tw = 10 * (A[3] * u[0][k] + A[4] * u[1][k]);
        peak = std::max({peak, std::fabs(m.up[k]), std::fabs(r[k])});
        worst =
            std::max({worst, std::fabs(zw - m.up[k]), std::fabs(rw - r[k]), std::fabs(tw - t[k])});
    }
    EXPECT_LT(worst, 2e-3 * peak);
}
