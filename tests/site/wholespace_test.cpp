#include "quon/site/wholespace.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <numbers>
#include <vector>

using namespace quon::site;

namespace {

constexpr double kPi = std::numbers::pi;
const Medium kMedium{6.2, 3.5, 2.75};
constexpr double kM0 = 1e13;  // N m
constexpr double kT = 1.0;    // pulse duration, s
constexpr double kDt = 0.01;

double rho() {
    return kMedium.densityGcc * 1000;
}
double alpha() {
    return kMedium.vpKmS * 1000;
}
double beta() {
    return kMedium.vsKmS * 1000;
}

Tensor horizontalShear() {
    return Tensor{{{0, kM0, 0}, {kM0, 0, 0}, {0, 0, 0}}};
}

struct Peak {
    double value = 0;
    double time = 0;
};

Peak largest(const std::vector<double>& x, double from, double to) {
    Peak p;
    for (std::size_t i = 0; i < x.size(); ++i) {
        const double t = i * kDt;
        if (t < from || t > to) continue;
        if (std::fabs(x[i]) > std::fabs(p.value)) p = {x[i], t};
    }
    return p;
}

// int_a^t tau S(t - tau) dtau by Simpson's rule, for the near-field check.
double nearFieldByQuadrature(double t, double a, double b) {
    const double hi = std::min(t, b);
    if (hi <= a) return 0;
    const int n = 2000;
    const double h = (hi - a) / n;
    double s = 0;
    for (int i = 0; i <= n; ++i) {
        const double tau = a + i * h;
        const double w = (i == 0 || i == n) ? 1 : (i % 2 ? 4 : 2);
        s += w * tau * sourceMoment(t - tau, kT);
    }
    return s * h / 3;
}

}  // namespace

TEST(WholeSpace, FarFieldPAndSArriveOnTimeWithTheirAmplitudes) {
    for (double rKm : {100.0, 400.0, 1600.0}) {
        SCOPED_TRACE(testing::Message() << rKm << " km");
        const double r = rKm * 1000;
        const double tp = r / alpha(), ts = r / beta();
        const auto n = static_cast<std::size_t>((ts + 5) / kDt);

        // Along the tension axis of a horizontal shear: P only, radial.
        const Vec3 pDir = {r / std::sqrt(2.0), r / std::sqrt(2.0), 0};
        auto up = wholeSpaceDisplacement(kMedium, horizontalShear(), pDir, kDt, n, kT);
        std::vector<double> radial(n);
        for (std::size_t i = 0; i < n; ++i) radial[i] = (up[0][i] + up[1][i]) / std::sqrt(2.0);
        const auto first = static_cast<std::size_t>(std::floor(tp / kDt));
        EXPECT_EQ(radial[first], 0.0);  // nothing before the P wave
        EXPECT_NE(radial[first + 1], 0.0);
        const double farP = kM0 / (4 * kPi * rho() * std::pow(alpha(), 3) * r) * (2 / kT);
        const Peak p = largest(radial, tp, tp + kT);
        EXPECT_NEAR(p.time, tp + kT / 2, 1.5 * kDt);
        // What separates the peak from the far-field term is mostly the
        // intermediate field, of relative size alpha T / r at the peak; at
        // 1600 km that holds the amplitude to 0.6 percent.
        EXPECT_NEAR(p.value, farP, 1.5 * farP * alpha() * kT / r);

        // Along the shear plane: S, transverse to the ray.
        const Vec3 sDir = {r, 0, 0};
        auto us = wholeSpaceDisplacement(kMedium, horizontalShear(), sDir, kDt, n, kT);
        const double farS = kM0 / (4 * kPi * rho() * std::pow(beta(), 3) * r) * (2 / kT);
        const Peak s = largest(us[1], ts, ts + kT);
        EXPECT_NEAR(s.time, ts + kT / 2, 1.5 * kDt);
        EXPECT_NEAR(s.value, farS, 1.5 * farS * beta() * kT / r);
        // Nothing along the ray here: no P radiation.
        EXPECT_EQ(largest(us[0], 0, ts + 5).value, 0.0);
    }
}

TEST(WholeSpace, ExplosionIsPureCompressionWithItsStaticOffset) {
    const double r = 30e3;
    const Tensor iso{{{kM0, 0, 0}, {0, kM0, 0}, {0, 0, kM0}}};
    const Vec3 x = {r * 0.6, 0, -r * 0.8};
    const std::size_t n = 3000;
    auto u = wholeSpaceDisplacement(kMedium, iso, x, kDt, n, kT);
    const double tp = r / alpha();
    for (std::size_t i = 0; i < n; ++i) {
        const double t = i * kDt;
        const double expect =
            kM0 / (4 * kPi * rho() * alpha() * alpha()) *
            (sourceMoment(t - tp, kT) / (r * r) + sourceRate(t - tp, kT) / (alpha() * r));
        ASSERT_NEAR(u[0][i], 0.6 * expect, 1e-12 * kM0 / (rho() * r * r)) << t;
        ASSERT_NEAR(u[2][i], -0.8 * expect, 1e-12 * kM0 / (rho() * r * r)) << t;
        ASSERT_EQ(u[1][i], 0.0);
    }
}

TEST(WholeSpace, NearFieldBetweenTheArrivalsMatchesItsIntegral) {
    // Transverse motion on the shear plane close to the source, where the
    // near-field term dominates between P and S.
    const double r = 15e3;
    const double a = r / alpha(), b = r / beta();
    const std::size_t n = static_cast<std::size_t>((b + 3) / kDt);
    auto u = wholeSpaceDisplacement(kMedium, horizontalShear(), {r, 0, 0}, kDt, n, kT);
    double worst = 0, scale = 0;
    for (std::size_t i = 0; i < n; ++i) {
        const double t = i * kDt;
        const double expect = kM0 / (4 * kPi * rho()) *
                              (-6 / std::pow(r, 4) * nearFieldByQuadrature(t, a, b) -
                               2 / (alpha() * alpha() * r * r) * sourceMoment(t - a, kT) +
                               3 / (beta() * beta() * r * r) * sourceMoment(t - b, kT) +
                               1 / (std::pow(beta(), 3) * r) * sourceRate(t - b, kT));
        worst = std::max(worst, std::fabs(u[1][i] - expect));
        scale = std::max(scale, std::fabs(expect));
    }
    EXPECT_LT(worst, 1e-8 * scale);
    // Long after S the ground rests at the static offset M0 / (4 pi rho a^2 r^2).
    EXPECT_NEAR(u[1][n - 1], kM0 / (4 * kPi * rho() * alpha() * alpha() * r * r), 1e-9 * scale);
}
