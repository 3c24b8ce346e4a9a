// Displacement in a homogeneous, isotropic, infinite elastic medium from a
// point moment-tensor source: the complete solution, with its near-field,
// intermediate-field and far-field P and S terms. For a moment function
// M_pq(t) = M_pq S(t) (S rising from 0 to 1) and gamma = x / |x|,
//
//   4 pi rho u_n = (15 g_n g_p g_q - 3 g_n d_pq - 3 g_p d_nq - 3 g_q d_np) / r^4
//                      * int_{r/a}^{r/b} tau M_pq(t - tau) dtau
//                + (6 g_n g_p g_q - g_n d_pq - g_p d_nq - g_q d_np) / (a^2 r^2) M_pq(t - r/a)
//                - (6 g_n g_p g_q - g_n d_pq - g_p d_nq - 2 g_q d_np) / (b^2 r^2) M_pq(t - r/b)
//                + g_n g_p g_q / (a^3 r) dM_pq/dt(t - r/a)
//                - (g_n g_p - d_np) g_q / (b^3 r) dM_pq/dt(t - r/b)
//
// with a, b the P and S speeds. The moment rate is a Hann pulse of a given
// duration T, (1 - cos(2 pi t / T)) / T on 0..T, whose moment function and
// its integrals have closed forms, so every term is evaluated exactly at the
// sample times (no time stepping, no numerical integration).
#pragma once

#include <array>
#include <cstddef>
#include <vector>

namespace quon::site {

struct Medium {
    double vpKmS = 0;       // P speed, km/s
    double vsKmS = 0;       // S speed, km/s
    double densityGcc = 0;  // g/cm^3
};

using Tensor = std::array<std::array<double, 3>, 3>;
using Vec3 = std::array<double, 3>;

// Duration of the moment-rate pulse used for the Green's functions and the
// sample-event synthetics, seconds.
inline constexpr double kSourceDuration = 1.0;

// The Hann moment-rate pulse and its integrals (t in seconds from the
// source start).
double sourceRate(double t, double duration);    // integrates to 1
double sourceMoment(double t, double duration);  // 0 .. 1

// Displacement in metres at `receiverM` (metres, relative to the source) for
// the moment tensor `momentNm` (N m), both in the same right-handed Cartesian
// frame; samples at times k*dt after the origin, k = 0 .. npts-1. The three
// returned traces are the frame's three axes.
std::array<std::vector<double>, 3> wholeSpaceDisplacement(const Medium& medium,
                                                          const Tensor& momentNm,
                                                          const Vec3& receiverM, double dt,
                                                          std::size_t npts,
                                                          double duration = kSourceDuration);

// Moment tensor of a double couple of scalar moment m0 in the frame x north,
// y east, z down (angles in degrees).
Tensor doubleCouple(double strikeDeg, double dipDeg, double rakeDeg, double m0);

}  // namespace quon::site
