/*
 * Computes the displacement in an infinite homogeneous elastic medium from a point moment tensor
 * whose moment rises as a raised-cosine pulse of the given duration. It sums near-field,
 * intermediate P and S, and far-field P and S terms, each with its own time function. The helper
 * integrals give closed forms for the near-field convolution. Velocities in km/s and density in
 * g/cc become SI units, and positions are in metres. doubleCouple builds the traceless tensor from
 * strike, dip and rake.
 */
#include "quon/site/wholespace.hpp"

#include <cmath>
#include <numbers>

namespace quon::site {
namespace {

constexpr double kPi = std::numbers::pi;

// Integral of the moment function from 0 to t.
double momentIntegral(double t, double T) {
    if (t <= 0) return 0.0;
    // Once the pulse is over the moment stays 1, so the integral grows by t - T / 2; T 2 and t 5
    // give 4.
    if (t >= T) return t - 0.5 * T;
    return t * t / (2.0 * T) + (std::cos(2.0 * kPi * t / T) - 1.0) * T / (4.0 * kPi * kPi);
}

// Integral of s times the moment function from 0 to t.
double firstMomentIntegral(double t, double T) {
    const double w = 2.0 * kPi / T;
    if (t <= 0) return 0.0;
    // The integral up to T is T²/3 + T²/(4π²), and past T the moment is one, which adds (t² - T²)
    // / 2.
    if (t >= T) return T * T / 3.0 + T * T / (4.0 * kPi * kPi) + 0.5 * (t * t - T * T);
    return t * t * t / (3.0 * T) -
           (std::sin(w * t) / (w * w) - t * std::cos(w * t) / w) / (2.0 * kPi);
}

// int_{a}^{b} tau S(t - tau) dtau, the near-field time dependence.
double nearFieldIntegral(double t, double a, double b, double T) {
    if (t <= a) return 0.0;
    // Both arrivals have passed at full moment, so the integrand is tau alone.
    if (t - b >= T) return 0.5 * (b * b - a * a);  // the whole pulse has passed
    // Substituting s = t - tau turns the integral into t times the moment integral minus the
    // first-moment integral, both taken between t - b and t - a. Negative limits give zero, which
    // cuts off the part before the source starts.
    return t * (momentIntegral(t - a, T) - momentIntegral(t - b, T)) -
           (firstMomentIntegral(t - a, T) - firstMomentIntegral(t - b, T));
}

}  // namespace

double sourceRate(double t, double duration) {
    if (t <= 0 || t >= duration) return 0.0;
    // Integrates to one over the duration and peaks at 2 / duration at mid-pulse.
    return (1.0 - std::cos(2.0 * kPi * t / duration)) / duration;
}

double sourceMoment(double t, double duration) {
    if (t <= 0) return 0.0;
    if (t >= duration) return 1.0;
    return t / duration - std::sin(2.0 * kPi * t / duration) / (2.0 * kPi);
}

std::array<std::vector<double>, 3> wholeSpaceDisplacement(const Medium& medium, const Tensor& m,
                                                          const Vec3& x, double dt,
                                                          std::size_t npts, double duration) {
    std::array<std::vector<double>, 3> u;
    for (auto& c : u) c.assign(npts, 0.0);
    const double r = std::sqrt(x[0] * x[0] + x[1] * x[1] + x[2] * x[2]);
    // A zero distance or non-positive or NaN medium values return zero traces of npts samples.
    if (!(r > 0) || !(medium.vpKmS > 0) || !(medium.vsKmS > 0) || !(medium.densityGcc > 0))
        return u;
    const double alpha = medium.vpKmS * 1000.0;
    const double beta = medium.vsKmS * 1000.0;
    // g/cc times 1000 gives kg/m³.
    const double rho = medium.densityGcc * 1000.0;
    const Vec3 g = {x[0] / r, x[1] / r, x[2] / r};

    // Contractions of the tensor with the direction.
    Vec3 mg{};
    double gmg = 0.0, trace = 0.0;
    for (int p = 0; p < 3; ++p) {
        trace += m[p][p];
        // Only the symmetric part of the tensor is used.
        for (int q = 0; q < 3; ++q) mg[p] += 0.5 * (m[p][q] + m[q][p]) * g[q];
        gmg += g[p] * mg[p];
    }

    const double tp = r / alpha, ts = r / beta;
    const double scale = 1.0 / (4.0 * kPi * rho);
    for (int n = 0; n < 3; ++n) {
        // The near term falls as 1/r⁴, the intermediate terms as 1/r², and the far terms as 1/r.
        const double near = (15.0 * g[n] * gmg - 3.0 * g[n] * trace - 6.0 * mg[n]) / std::pow(r, 4);
        const double midP =
            (6.0 * g[n] * gmg - g[n] * trace - 2.0 * mg[n]) / (alpha * alpha * r * r);
        const double midS =
            -(6.0 * g[n] * gmg - g[n] * trace - 3.0 * mg[n]) / (beta * beta * r * r);
        const double farP = g[n] * gmg / (alpha * alpha * alpha * r);
        const double farS = (mg[n] - g[n] * gmg) / (beta * beta * beta * r);
        for (std::size_t k = 0; k < npts; ++k) {
            const double t = static_cast<double>(k) * dt;
            // Samples at or before the P travel time stay zero; the near and P time functions
            // vanish there.
            if (t <= tp) continue;
            double v = near * nearFieldIntegral(t, tp, ts, duration) +
                       midP * sourceMoment(t - tp, duration) +
                       midS * sourceMoment(t - ts, duration) + farP * sourceRate(t - tp, duration) +
                       farS * sourceRate(t - ts, duration);
            u[n][k] = scale * v;
        }
    }
    return u;
}

Tensor doubleCouple(double strikeDeg, double dipDeg, double rakeDeg, double m0) {
    const double d2r = kPi / 180.0;
    const double f = strikeDeg * d2r, d = dipDeg * d2r, l = rakeDeg * d2r;
    const double sd = std::sin(d), cd = std::cos(d), s2d = std::sin(2 * d), c2d = std::cos(2 * d);
    const double sl = std::sin(l), cl = std::cos(l);
    const double sf = std::sin(f), cf = std::cos(f), s2f = std::sin(2 * f), c2f = std::cos(2 * f);
    const double xx = -m0 * (sd * cl * s2f + s2d * sl * sf * sf);
    const double xy = m0 * (sd * cl * c2f + 0.5 * s2d * sl * s2f);
    const double xz = -m0 * (cd * cl * cf + c2d * sl * sf);
    const double yy = m0 * (sd * cl * s2f - s2d * sl * cf * cf);
    const double yz = -m0 * (cd * cl * sf - c2d * sl * cf);
    // The trace xx + yy + zz is zero for any angles. Strike 0, dip 90 and rake 0 give only xy = yx
    // = m0.
    const double zz = m0 * s2d * sl;
    return Tensor{{{xx, xy, xz}, {xy, yy, yz}, {xz, yz, zz}}};
}

}  // namespace quon::site
