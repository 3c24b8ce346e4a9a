// Decomposition of the moment tensor: scalar moment, magnitude, double-couple
// and CLVD parts, principal axes and nodal planes.
#include <Eigen/Dense>
#include <algorithm>
#include <cmath>
#include <numbers>

#include "quon/invc.hpp"
#include "quon/moment_tensor_run.hpp"
#include "quon/units.hpp"
#include "quon_invb.h"

namespace quon::invc {
namespace {

constexpr double kDeg = 180.0 / std::numbers::pi;

double wrap360(double a) {
    a = std::fmod(a, 360.0);
    if (a < 0.0) a += 360.0;
    if (a >= 360.0) a -= 360.0;
    return a;
}

double wrap180(double a) {
    a = wrap360(a);
    if (a > 180.0) a -= 360.0;
    return a;
}

// Trend and plunge of an axis given in (north, east, down), taken downward.
Axis axisOf(Eigen::Vector3d v, double value) {
    if (v.z() < 0.0) v = -v;
    Axis a;
    a.value = value;
    a.plunge = std::asin(std::clamp(v.z(), -1.0, 1.0)) * kDeg;
    a.trend =
        (v.x() * v.x() + v.y() * v.y() > 1e-12) ? wrap360(std::atan2(v.y(), v.x()) * kDeg) : 0.0;
    return a;
}

// Strike, dip and rake of the plane with normal n and slip s (north, east,
// down).
Plane planeOf(Eigen::Vector3d n, Eigen::Vector3d s) {
    if (n.z() > 0.0) {  // the normal of the hanging wall points up
        n = -n;
        s = -s;
    }
    Plane p;
    const double dip = std::acos(std::clamp(-n.z(), -1.0, 1.0));
    p.dip = dip * kDeg;
    double strike = 0.0;
    if (std::sin(dip) > 1e-9) {
        strike = std::atan2(-n.x(), n.y());
        p.rake = std::atan2(-s.z() / std::sin(dip),
                            s.x() * std::cos(strike) + s.y() * std::sin(strike)) *
                 kDeg;
    } else {  // a horizontal plane: only strike minus rake is fixed; take strike 0
        p.rake = -std::atan2(s.y(), s.x()) * kDeg;
    }
    p.strike = wrap360(strike * kDeg);
    p.rake = wrap180(p.rake);
    return p;
}

}  // namespace

int qualityGrade(double vr) {
    if (vr >= 80.0) return 4;
    if (vr >= 60.0) return 3;
    if (vr >= 40.0) return 2;
    if (vr >= 20.0) return 1;
    return 0;
}

Mechanism decompose(const Tensor& t) {
    Eigen::Matrix3d m;
    for (int a = 0; a < 3; ++a)
        for (int b = 0; b < 3; ++b) m(a, b) = 0.5 * (t[a][b] + t[b][a]);
    m -= Eigen::Matrix3d::Identity() * (m.trace() / 3.0);

    Eigen::SelfAdjointEigenSolver<Eigen::Matrix3d> es(m);
    const Eigen::Vector3d ev = es.eigenvalues();  // ascending: P, B, T
    Eigen::Vector3d pv = es.eigenvectors().col(0);
    Eigen::Vector3d bv = es.eigenvectors().col(1);
    Eigen::Vector3d tv = es.eigenvectors().col(2);
    if (pv.z() < 0.0) pv = -pv;
    if (tv.z() < 0.0) tv = -tv;

    Mechanism mech;
    const double mo = 0.5 * (std::fabs(ev[0]) + std::fabs(ev[2]));
    mech.mo = mo * units::kGreenMomentDyneCm;
    mech.mw = quon::momentMagnitude(mech.mo);

    // The CLVD measure: the eigenvalue smallest in size against the largest.
    std::array<double, 3> bySize{ev[0], ev[1], ev[2]};
    std::sort(bySize.begin(), bySize.end(),
              [](double a, double b) { return std::fabs(a) < std::fabs(b); });
    const double epsilon = bySize[2] != 0.0 ? std::fabs(bySize[0] / bySize[2]) : 0.0;
    mech.pclvd = static_cast<int>(std::lround(std::min(100.0, 200.0 * epsilon)));
    mech.pdc = 100 - mech.pclvd;

    mech.p = axisOf(pv, ev[0]);
    mech.b = axisOf(bv, ev[1]);
    mech.t = axisOf(tv, ev[2]);

    const Eigen::Vector3d n = (tv + pv) / std::sqrt(2.0);
    const Eigen::Vector3d s = (tv - pv) / std::sqrt(2.0);
    mech.plane1 = planeOf(n, s);

    // The second plane as the mechanism diagram completes it.
    float f1 = static_cast<float>(mech.plane1.strike), d1 = static_cast<float>(mech.plane1.dip),
          l1 = static_cast<float>(mech.plane1.rake);
    float f2 = 0.0f, d2 = 0.0f, l2 = 0.0f;
    float px[3], tx[3], bx[3];
    fptr(&f1, &d1, &l1, &f2, &d2, &l2, px, tx, bx, 0);
    mech.plane2.strike = wrap360(f2);
    mech.plane2.dip = d2;
    mech.plane2.rake = wrap180(l2);
    return mech;
}

}  // namespace quon::invc
