// Kagan angle from the principal axes. Each mechanism is the orthonormal
// right-handed frame (T, B, P); the rotation from one frame to the other is
// R = A^T B with angle acos((trace R - 1) / 2). A double couple is unchanged
// by a half turn about any of its axes, so the angle is the smallest over
// the four frames B, B diag(1,-1,-1), B diag(-1,1,-1), B diag(-1,-1,1)
// (Kagan 1991, eq. 12 and the symmetry group D2).
#include "quon/kagan.hpp"

#include <Eigen/Dense>
#include <algorithm>
#include <cmath>
#include <numbers>

namespace quon {
namespace {

constexpr double kRad = std::numbers::pi / 180.0;

// Columns T, B, P with B = P x T, so the frame is right-handed.
Eigen::Matrix3d frameOf(const Eigen::Vector3d& t, const Eigen::Vector3d& p) {
    const Eigen::Vector3d tn = t.normalized();
    // Orthogonalise P against T: they are orthogonal in theory, numerically
    // nearly so.
    const Eigen::Vector3d pn = (p - p.dot(tn) * tn).normalized();
    Eigen::Matrix3d f;
    f.col(0) = tn;
    f.col(1) = pn.cross(tn);
    f.col(2) = pn;
    return f;
}

double angleBetween(const Eigen::Matrix3d& a, const Eigen::Matrix3d& b) {
    const Eigen::Matrix3d r = a.transpose() * b;
    // The trace of R diag(s) is the sum of the diagonal weighted by s.
    const double d0 = r(0, 0), d1 = r(1, 1), d2 = r(2, 2);
    const double trace = std::max({d0 + d1 + d2, d0 - d1 - d2, -d0 + d1 - d2, -d0 - d1 + d2});
    const double c = std::clamp((trace - 1.0) / 2.0, -1.0, 1.0);
    return std::acos(c) / kRad;
}

Eigen::Matrix3d frameOf(const StrikeDipRake& plane) {
    const double phi = plane.strike * kRad, delta = plane.dip * kRad, lambda = plane.rake * kRad;
    // Fault normal and slip vector, north-east-down (Aki and Richards 2002,
    // eqs. 4.88 and 4.89 turned to z down).
    const Eigen::Vector3d n(-std::sin(delta) * std::sin(phi), std::sin(delta) * std::cos(phi),
                            -std::cos(delta));
    const Eigen::Vector3d d(
        std::cos(lambda) * std::cos(phi) + std::cos(delta) * std::sin(lambda) * std::sin(phi),
        std::cos(lambda) * std::sin(phi) - std::cos(delta) * std::sin(lambda) * std::cos(phi),
        -std::sin(lambda) * std::sin(delta));
    return frameOf(n + d, n - d);
}

Eigen::Matrix3d frameOf(const MomentTensor& m) {
    Eigen::Matrix3d e;
    for (int i = 0; i < 3; ++i)
        for (int j = 0; j < 3; ++j) e(i, j) = 0.5 * (m[i][j] + m[j][i]);
    const Eigen::SelfAdjointEigenSolver<Eigen::Matrix3d> solver(e);
    // Eigenvalues ascending: P first, T last.
    return frameOf(solver.eigenvectors().col(2), solver.eigenvectors().col(0));
}

}  // namespace

MomentTensor momentTensorOf(const StrikeDipRake& plane) {
    const double phi = plane.strike * kRad, delta = plane.dip * kRad, lambda = plane.rake * kRad;
    const double sd = std::sin(delta), cd = std::cos(delta), s2d = std::sin(2 * delta),
                 c2d = std::cos(2 * delta);
    const double sl = std::sin(lambda), cl = std::cos(lambda);
    const double sf = std::sin(phi), cf = std::cos(phi), s2f = std::sin(2 * phi),
                 c2f = std::cos(2 * phi);
    const double xx = -(sd * cl * s2f + s2d * sl * sf * sf);
    const double yy = sd * cl * s2f - s2d * sl * cf * cf;
    const double zz = s2d * sl;
    const double xy = sd * cl * c2f + 0.5 * s2d * sl * s2f;
    const double xz = -(cd * cl * cf + c2d * sl * sf);
    const double yz = -(cd * cl * sf - c2d * sl * cf);
    return {{{xx, xy, xz}, {xy, yy, yz}, {xz, yz, zz}}};
}

double kaganAngle(const StrikeDipRake& a, const StrikeDipRake& b) {
    return angleBetween(frameOf(a), frameOf(b));
}

double kaganAngle(const MomentTensor& a, const MomentTensor& b) {
    return angleBetween(frameOf(a), frameOf(b));
}

}  // namespace quon
