// The mechanism diagram's vector shapes against the closed form: at points
// all over the disc, the colour the polygons give (the background, or the
// patch a point falls in) is the sign of the P-wave radiation n.M.n of the
// direction drawn there. The cases: the double couples the focal-figure
// shading is checked on (thrust, normal, strike-slip, vertical dip-slip,
// oblique, the near-normal case whose arc is just under 180 degrees), and
// full tensors with a CLVD part, an isotropic part or one polarity only.
#include "../plot/mechanism.hpp"

#include <gtest/gtest.h>

#include <Eigen/Eigenvalues>
#include <cmath>
#include <numbers>
#include <random>

#include "quon/mechanism.hpp"

namespace qp = quon::products;

namespace {

constexpr double kRad = std::numbers::pi / 180.0;

// Principal axes of a tensor (x north, y east, z down), by Eigen.
std::array<qp::PrincipalAxis, 3> axesOf(const Eigen::Matrix3d& m) {
    Eigen::SelfAdjointEigenSolver<Eigen::Matrix3d> es(m);
    std::array<qp::PrincipalAxis, 3> out;
    for (int i = 0; i < 3; ++i) {
        Eigen::Vector3d v = es.eigenvectors().col(2 - i);  // largest value first: T, N, P
        if (v.z() < 0) v = -v;
        out[i].azimuth = std::atan2(v.y(), v.x()) / kRad;
        out[i].plunge = std::asin(std::min(1.0, v.z())) / kRad;
        out[i].value = es.eigenvalues()(2 - i);
    }
    return out;
}

Eigen::Matrix3d dc(double strike, double dip, double rake) {
    const auto t = quon::test::doubleCouple(strike, dip, rake);
    Eigen::Matrix3d m;
    for (int i = 0; i < 3; ++i)
        for (int j = 0; j < 3; ++j) m(i, j) = t.m[i][j];
    return m;
}

bool inside(const qp::DiscPolygon& poly, double x, double y) {
    bool in = false;
    for (std::size_t i = 0, j = poly.size() - 1; i < poly.size(); j = i++) {
        const auto& a = poly[i];
        const auto& b = poly[j];
        if ((a.y > y) != (b.y > y) && x < (b.x - a.x) * (y - a.y) / (b.y - a.y) + a.x) in = !in;
    }
    return in;
}

// Checks the drawn polarity against n.M.n on a grid over the disc, away from
// the nodal curve (where the radiation is within 2 % of the largest value)
// and from the rim;
// returns the share of the disc checked.
double checkPolarity(const Eigen::Matrix3d& m, const std::string& what, int steps = 360) {
    const auto ax = axesOf(m);
    const std::array<double, 3> plane{0, 90, 0};
    const qp::MechanismShapes s = qp::mechanismShapes(ax[0], ax[1], ax[2], plane, plane, steps);
    const double big = m.cwiseAbs().maxCoeff() * 3;
    int checked = 0, total = 0, wrong = 0;
    for (double x = -0.995; x < 1; x += 0.01)
        for (double y = -0.995; y < 1; y += 0.01) {
            const double r2 = x * x + y * y;
            // The outermost 0.5 % lies between the rim's chords and the
            // outline drawn over them.
            if (r2 >= 0.99) continue;
            ++total;
            // Equal area back: r = sqrt(1 - cos i).
            const double cosi = 1 - r2, sini = std::sqrt(1 - cosi * cosi);
            const double az = std::atan2(x, y);
            const Eigen::Vector3d n(sini * std::cos(az), sini * std::sin(az), cosi);
            const double rad = n.dot(m * n);
            if (std::fabs(rad) < 0.02 * big) continue;
            ++checked;
            bool dark = s.compressionalBackground;
            for (const auto& p : s.patches)
                if (inside(p, x, y)) dark = !dark;
            if (dark != (rad > 0)) ++wrong;
        }
    EXPECT_EQ(wrong, 0) << what << " (" << steps << " steps): " << wrong << " of " << checked << " points drawn wrong";
    for (const auto& p : s.patches)
        for (const auto& q : p) EXPECT_LE(std::hypot(q.x, q.y), 1 + 1e-9) << what;
    return double(checked) / total;
}

TEST(Mechanism, DoubleCouplesAgreeWithTheRadiation) {
    const struct {
        double strike, dip, rake;
        const char* name;
    } cases[] = {
        {0, 45, 90, "thrust"},
        {0, 45, -90, "normal"},
        {0, 90, 0, "strike-slip"},
        {0, 90, 90, "vertical dip-slip"},
        {30, 60, 45, "oblique"},
        {326.5, 33.9, -89.3, "near-normal"},
        {15.7, 62.6, -30.3, "sample"},
        {0, 0.5, 10, "nearly horizontal plane"},
        {200, 89.99, 179.9, "vertical, rake 180"},
    };
    for (const auto& c : cases)
        EXPECT_GT(checkPolarity(dc(c.strike, c.dip, c.rake), c.name), 0.8) << c.name;
    std::mt19937 rng(23);
    std::uniform_real_distribution<double> strike(0, 360), dip(0, 90), rake(-180, 180);
    for (int i = 0; i < 60; ++i) {
        const double s = strike(rng), d = dip(rng), r = rake(rng);
        checkPolarity(
            dc(s, d, r),
            "random " + std::to_string(s) + "/" + std::to_string(d) + "/" + std::to_string(r),
            i % 2 ? 360 : 90);
    }
}

TEST(Mechanism, FullTensorsAgreeWithTheRadiation) {
    Eigen::Matrix3d clvd = Eigen::Vector3d(2, -1, -1).asDiagonal();
    Eigen::Matrix3d clvdNeg = Eigen::Vector3d(-2, 1, 1).asDiagonal();
    const Eigen::Matrix3d rot =
        Eigen::AngleAxisd(0.7, Eigen::Vector3d(0.3, -0.5, 0.8).normalized()).toRotationMatrix();
    const Eigen::Matrix3d iso = Eigen::Matrix3d::Identity();
    struct Case {
        Eigen::Matrix3d m;
        const char* name;
    };
    const Case cases[] = {
        {rot * clvd * rot.transpose(), "CLVD, T dominant"},
        {rot * clvdNeg * rot.transpose(), "CLVD, P dominant"},
        {dc(30, 60, 45) + 0.3 * iso, "double couple and explosion"},
        {dc(326.5, 33.9, -89.3) - 0.3 * iso, "double couple and implosion"},
        {dc(15.7, 62.6, -30.3) + 0.2 * (rot * clvd * rot.transpose()), "sample with CLVD"},
    };
    for (const auto& c : cases) checkPolarity(c.m, c.name);

    // One polarity everywhere: no patch, the background says which.
    for (double sign : {1.0, -1.0}) {
        const auto ax = axesOf(sign * iso + 0.1 * dc(10, 50, 70));
        const auto s = qp::mechanismShapes(ax[0], ax[1], ax[2], {10, 50, 70}, {0, 90, 0}, 90);
        EXPECT_TRUE(s.patches.empty());
        EXPECT_EQ(s.compressionalBackground, sign > 0);
    }
}

TEST(Mechanism, NodalLinesAndAxesLieWhereTheyShould) {
    // Pure thrust, planes striking north and south at 45 degrees: T at the
    // centre, P on the rim to the east (or west), each nodal line rim to rim
    // through the point 0.765 (sqrt(1 - cos 45)) from the centre.
    const auto ax = axesOf(dc(0, 45, 90));
    const auto s = qp::mechanismShapes(ax[0], ax[1], ax[2], {0, 45, 90}, {180, 45, 90}, 360);
    EXPECT_NEAR(std::hypot(s.t.x, s.t.y), 0, 1e-9);
    EXPECT_NEAR(std::fabs(s.p.x), 1, 1e-9);
    const double mid = std::sqrt(1 - std::cos(45 * kRad));
    for (int k = 0; k < 2; ++k) {
        const auto& line = s.nodalLines[k];
        ASSERT_EQ(line.size(), 181u);
        EXPECT_NEAR(line.front().y, k == 0 ? 1 : -1, 1e-9);
        EXPECT_NEAR(line.back().y, k == 0 ? -1 : 1, 1e-9);
        EXPECT_NEAR(line[90].x, k == 0 ? mid : -mid, 1e-9);  // dips east, then west
        EXPECT_NEAR(line[90].y, 0, 1e-9);
    }
    // A direction straight down and one upward are drawn at the centre and
    // at the opposite end.
    EXPECT_NEAR(qp::projectDirection(123, 90).x, 0, 1e-12);
    const auto up = qp::projectDirection(90, -30), down = qp::projectDirection(270, 30);
    EXPECT_NEAR(up.x, down.x, 1e-12);
    EXPECT_NEAR(up.y, down.y, 1e-12);
}

}  // namespace
