// The Kagan angle on pairs whose answer is known without the code under test.
#include "quon/kagan.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <numbers>

namespace {

using quon::kaganAngle;
using quon::MomentTensor;
using quon::StrikeDipRake;

constexpr double kRad = std::numbers::pi / 180.0;

// R M R^T with R the rotation by `degrees` about the unit axis u
// (Rodrigues' formula).
MomentTensor rotated(const MomentTensor& m, std::array<double, 3> u, double degrees) {
    const double norm = std::sqrt(u[0] * u[0] + u[1] * u[1] + u[2] * u[2]);
    for (double& x : u) x /= norm;
    const double c = std::cos(degrees * kRad), s = std::sin(degrees * kRad);
    const double k[3][3] = {{0, -u[2], u[1]}, {u[2], 0, -u[0]}, {-u[1], u[0], 0}};
    double r[3][3];
    for (int i = 0; i < 3; ++i)
        for (int j = 0; j < 3; ++j)
            r[i][j] = (i == j ? c : 0.0) + s * k[i][j] + (1 - c) * u[i] * u[j];
    MomentTensor out{};
    for (int i = 0; i < 3; ++i)
        for (int j = 0; j < 3; ++j)
            for (int a = 0; a < 3; ++a)
                for (int b = 0; b < 3; ++b) out[i][j] += r[i][a] * m[a][b] * r[j][b];
    return out;
}

TEST(KaganAngle, KnownPairsOfPlanes) {
    const struct {
        StrikeDipRake a, b;
        double angle;
    } cases[] = {
        {{206, 52, -90}, {206, 52, -90}, 0},  // identical
        {{33, 71, 12}, {33, 71, 12}, 0},      // identical, oblique
        {{206, 52, -90}, {26, 38, -90}, 0},   // the two planes of one normal fault
        {{0, 90, 0}, {90, 90, 180}, 0},       // the two planes of a strike-slip fault
        {{0, 90, 0}, {45, 90, 0}, 45},        // turned 45 degrees about the vertical B axis
        {{0, 90, 0}, {90, 90, 0}, 90},        // turned 90 degrees: the opposite sense
        {{0, 45, 90}, {0, 45, -90}, 90},      // thrust against normal fault: P and T swap
        {{0, 45, 90}, {180, 45, 90}, 0},      // a 45-degree thrust's two planes
        {{206, 52, -90}, {22, 38, -90}, 4},   // the other plane strikes 202: 4 about vertical
        {{0, 90, 0}, {0, 90, 360}, 0},        // angles taken modulo a turn
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.a.strike << "/" << c.a.dip << "/" << c.a.rake << " vs "
                                        << c.b.strike << "/" << c.b.dip << "/" << c.b.rake);
        EXPECT_NEAR(kaganAngle(c.a, c.b), c.angle, 1e-4);
        EXPECT_NEAR(kaganAngle(c.b, c.a), c.angle, 1e-4);
        EXPECT_NEAR(kaganAngle(quon::momentTensorOf(c.a), quon::momentTensorOf(c.b)), c.angle,
                    1e-4);
    }
}

// Any rotation below 90 degrees is its own Kagan angle: a half turn about a
// symmetry axis composed with it turns by at least 180 minus the angle.
TEST(KaganAngle, ARotatedTensorIsAsFarAsItsRotation) {
    const MomentTensor m = quon::momentTensorOf({123, 37, -61});
    for (const double degrees : {3.0, 17.0, 45.0, 80.0}) {
        for (const auto& axis : std::array<std::array<double, 3>, 3>{
                 {{1, 0, 0}, {0.3, -0.8, 0.5}, {-0.2, 0.1, 0.97}}}) {
            SCOPED_TRACE(testing::Message()
                         << degrees << " about " << axis[0] << "," << axis[1] << "," << axis[2]);
            MomentTensor turned = rotated(m, axis, degrees);
            // Scale and an isotropic part change no axis.
            for (auto& row : turned)
                for (double& x : row) x *= 3.5e3;
            for (int i = 0; i < 3; ++i) turned[i][i] += 400.0;
            EXPECT_NEAR(kaganAngle(m, turned), degrees, 1e-6);
        }
    }
}

// The five published solutions of the southern-Alaska earthquake of
// 2009-04-07 lie at most 15.7 degrees apart (29/37/-90 and 212/59/-74); the
// record's notes round that spread up to 15.8.
TEST(KaganAngle, PublishedSolutionsOfOneEarthquake) {
    const StrikeDipRake published[] = {
        {206, 52, -90}, {22, 38, -90}, {29, 37, -90}, {202, 47, -83}, {212, 59, -74}};
    double largest = 0.0;
    for (const auto& a : published)
        for (const auto& b : published) largest = std::max(largest, kaganAngle(a, b));
    EXPECT_NEAR(largest, 15.72, 0.01);
}

}  // namespace
