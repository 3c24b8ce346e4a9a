// Focal-sphere geometry: the second plane and the axes of a double couple,
// the polarity grid and the two projections.
#include <gtest/gtest.h>

#include <cmath>
#include <random>
#include <string>
#include <vector>

#include "focal_state.hpp"
#include "mechanism.hpp"
#include "quon_invb.h"

namespace {

using quon::focal::diagram;

// One first plane with what fptr should give for it: the result code, the second plane, and the P
// and T axes.
struct PlaneCase {
    float strike, dip, rake;
    int result;
    float strike2, dip2, rake2;
    azphi p, t;  // expected axes, phi from the upward vertical; az ignored when phi is 0
};

class FptrCases : public ::testing::TestWithParam<PlaneCase> {};

// fptr with flag 0 completes the second plane from the first and leaves the axes in diagram(),
// which is read right after.
TEST_P(FptrCases, CompletesTheDoubleCouple) {
    const PlaneCase& c = GetParam();
    // The second plane starts at 0, so a value fptr never wrote fails the comparisons.
    float s1 = c.strike, d1 = c.dip, r1 = c.rake, s2 = 0, d2 = 0, r2 = 0;
    float px[3], tx[3], bx[3];
    EXPECT_EQ(fptr(&s1, &d1, &r1, &s2, &d2, &r2, px, tx, bx, 0), c.result);
    EXPECT_NEAR(s2, c.strike2, 0.02);
    EXPECT_NEAR(d2, c.dip2, 0.02);
    EXPECT_NEAR(r2, c.rake2, 0.02);
    const auto& st = diagram();
    EXPECT_NEAR(st.p.phi, c.p.phi, 0.02);
    EXPECT_NEAR(st.t.phi, c.t.phi, 0.02);
    // Azimuth is compared only off the vertical, where it is defined; 0.5 separates the vertical
    // cases from the rest.
    if (c.p.phi > 0.5f) {
        EXPECT_NEAR(st.p.az, c.p.az, 0.02);
    }
    if (c.t.phi > 0.5f) {
        EXPECT_NEAR(st.t.az, c.t.az, 0.02);
    }
    // The unit vectors (north, west, up) agree with the stored directions.
    EXPECT_NEAR(std::acos(std::fmin(1.0, std::fmax(-1.0, tx[2]))) * 57.29578, st.t.phi, 0.02);
    // Dot products near 0: P and B are each perpendicular to T.
    EXPECT_NEAR(px[0] * tx[0] + px[1] * tx[1] + px[2] * tx[2], 0.0, 1e-5);
    EXPECT_NEAR(bx[0] * tx[0] + bx[1] * tx[1] + bx[2] * tx[2], 0.0, 1e-5);
}

// Thrust and normal give a vertical T or P; strike 0 dip 45 rake 0 pairs with a vertical plane;
// the horizontal plane of strike 40 returns 0 with a vertical second plane of strike -40.
INSTANTIATE_TEST_SUITE_P(
    Planes, FptrCases,
    ::testing::Values(
        PlaneCase{0, 45, 90, 1, 180, 45, 90, {90, 90}, {0, 0}},    // thrust
        PlaneCase{0, 45, -90, 1, 180, 45, 270, {0, 0}, {90, 90}},  // normal
        PlaneCase{0, 45, 0, 1, -90, 90, 135, {144.74f, 60}, {35.26f, 60}},
        PlaneCase{30, 60, 45, 1, -86.57f, 52.24f, 140.77f, {150.10f, 94.56f}, {65.93f, 38.13f}},
        PlaneCase{40, 0, 30, 0, -40, 90, 30, {-170, 45}, {10, 45}}),
    [](const auto& info) { return "case" + std::to_string(info.index); });

// A horizontal plane leaves the first plane's values as given.
TEST(Fptr, HorizontalPlaneGivesAVerticalSecondPlane) {
    float s1 = 40, d1 = 0, r1 = 30, s2 = 0, d2 = 0, r2 = 0;
    float px[3], tx[3], bx[3];
    EXPECT_EQ(fptr(&s1, &d1, &r1, &s2, &d2, &r2, px, tx, bx, 0), 0);
    EXPECT_NEAR(s1, 40, 1e-3);
    EXPECT_NEAR(d1, 0, 1e-3);
    EXPECT_NEAR(r1, 30, 1e-3);
}

// With flag 1 both planes are given: their orthogonality is checked and rake 17 is replaced by 90,
// the rake these two 45-degree planes of opposite strike imply, with T vertical.
TEST(Fptr, RecomputesRakeOfOrthogonalPlanes) {
    float s1 = 0, d1 = 45, r1 = 17, s2 = 180, d2 = 45, r2 = 0;
    float px[3], tx[3], bx[3];
    EXPECT_EQ(fptr(&s1, &d1, &r1, &s2, &d2, &r2, px, tx, bx, 1), 1);
    EXPECT_NEAR(r1, 90, 0.02);
    EXPECT_NEAR(diagram().t.phi, 0, 0.02);
}

// A rejected pair returns -1 with one message and writes nothing: not the planes, not the vectors,
// not the stored axes.
TEST(Fptr, RefusesPlanesThatAreNotOrthogonalAndKeepsEverything) {
    float good[6] = {0, 45, 90, 0, 0, 0};
    float px[3], tx[3], bx[3];
    // A good call first puts known axes in diagram(), so any overwrite by the rejected call would
    // show.
    ASSERT_EQ(fptr(&good[0], &good[1], &good[2], &good[3], &good[4], &good[5], px, tx, bx, 0), 1);
    const azphi tBefore = diagram().t;

    // Strikes 0 and 10 at the same 45-degree dip are far from perpendicular.
    float s1 = 0, d1 = 45, r1 = 10, s2 = 10, d2 = 45, r2 = 20;
    float out[3] = {7, 7, 7};
    ::testing::internal::CaptureStderr();
    // out is passed as all three vectors; its 7 must stay.
    EXPECT_EQ(fptr(&s1, &d1, &r1, &s2, &d2, &r2, out, out, out, 1), -1);
    EXPECT_EQ(::testing::internal::GetCapturedStderr(), "two planes are not orthogonal\n");
    EXPECT_EQ(s1, 0);
    EXPECT_EQ(r1, 10);
    EXPECT_EQ(s2, 10);
    EXPECT_EQ(d2, 45);
    EXPECT_EQ(r2, 20);
    EXPECT_EQ(out[0], 7);
    EXPECT_EQ(diagram().t.az, tBefore.az);
    EXPECT_EQ(diagram().t.phi, tBefore.phi);
}

// Polarity grid storage: 360 azimuths x 90 rows = 32400 entries, direction k = 90 i + j for
// azimuth i and row j.
struct Grid {
    std::vector<char> rcode = std::vector<char>(32400, '?');
    std::vector<azphi> dirs = std::vector<azphi>(32400);
};

Grid polarOf(double m[3][3]) {
    Grid g;
    polar(m, g.rcode.data(), g.dirs.data());
    return g;
}

// A tensor with only the xy and yx terms; codes alternate by quadrant, and the quadrant boundaries
// are left unchecked.
TEST(Polar, VerticalStrikeSlipAlternatesByQuadrant) {
    double m[3][3] = {{0, 1, 0}, {1, 0, 0}, {0, 0, 0}};
    const Grid g = polarOf(m);
    for (int i = 0; i < 360; ++i) {
        for (int j = 0; j < 90; ++j) {
            const int k = 90 * i + j;
            ASSERT_EQ(g.dirs[k].az, float(i));
            ASSERT_EQ(g.dirs[k].phi, float(j));
            if (j == 0) {
                EXPECT_EQ(g.rcode[k], 'n') << "straight down radiates nothing";
            } else if ((i > 0 && i < 90) || (i > 180 && i < 270)) {
                EXPECT_EQ(g.rcode[k], 'c') << i << " " << j;
            } else if ((i > 90 && i < 180) || (i > 270 && i < 360)) {
                EXPECT_EQ(g.rcode[k], 'n') << i << " " << j;
            }
        }
    }
}

// Isotropic expansion is compressional everywhere; a zero tensor is coded 'n' throughout, with no
// '?' left.
TEST(Polar, IsotropicAndZeroTensors) {
    double iso[3][3] = {{1, 0, 0}, {0, 1, 0}, {0, 0, 1}};
    const Grid all = polarOf(iso);
    EXPECT_EQ(std::string(all.rcode.begin(), all.rcode.end()), std::string(32400, 'c'));
    double zero[3][3] = {};
    const Grid z = polarOf(zero);
    EXPECT_EQ(std::string(z.rcode.begin(), z.rcode.end()), std::string(32400, 'n'));
}

// Only the lower-triangle entries differ from sym's, yet the codes match, so polar uses m[0][1]
// and ignores m[1][0], m[2][0] and m[2][1].
TEST(Polar, ReadsOnlyTheUpperTriangle) {
    double m[3][3] = {{0, 1, 0}, {-5, 0, 0}, {9, 9, 0}};
    double sym[3][3] = {{0, 1, 0}, {1, 0, 0}, {0, 0, 0}};
    EXPECT_EQ(polarOf(m).rcode, polarOf(sym).rcode);
}

// For random double couples the lower end of T falls on a compressional grid
// direction and that of P on a dilatational one.
TEST(Polar, AgreesWithTheAxesOfTheSameDoubleCouple) {
    // dip starts at 0.5, away from a horizontal plane, for which fptr returns 0.
    std::mt19937 rng(20240611);
    std::uniform_real_distribution<double> strike(0, 360), dip(0.5, 90), rake(-180, 180);
    int checked = 0;
    for (int n = 0; n < 300; ++n) {
        const double s = strike(rng), d = dip(rng), r = rake(rng);
        quon::test::Tensor t = quon::test::doubleCouple(s, d, r);
        const Grid g = polarOf(t.m);
        float s1 = float(s), d1 = float(d), r1 = float(r), s2, d2, r2, px[3], tx[3], bx[3];
        // fptr leaves the axes of the same double couple in diagram().
        fptr(&s1, &d1, &r1, &s2, &d2, &r2, px, tx, bx, 0);
        for (const auto& [axis, want] :
             {std::pair{diagram().t, 'c'}, std::pair{diagram().p, 'n'}}) {
            const azphi low = quon::test::lowerEnd(axis);
            // Rounds the lower end to the nearest grid cell; % 360 folds an azimuth that rounds to
            // 360 back to 0.
            const int i = int(std::lround(low.az)) % 360;
            const int j = int(std::lround(low.phi));
            if (j >= 89) continue;  // on the rim the nearest grid row may lie beyond it
            ++checked;
            EXPECT_EQ(g.rcode[90 * i + j], want) << "strike " << s << " dip " << d << " rake " << r
                                                 << " axis " << low.az << "/" << low.phi;
        }
    }
    // Of at most 600 axis checks, more than 500 must have run, so the rim skip stays rare.
    EXPECT_GT(checked, 500);
}

// delt1 and delt2 set the projection centre, here (9, 3), in the shared diagram() state. pro 0 is
// equal-area, r = rad sqrt(2) sin(phi / 2); pro 1 is stereographic, r = rad tan(phi / 2). Both put
// phi 90 on the rim at rad = 2, and phi 60 at about 1.414 and 1.155.
TEST(NetCoord, ProjectsBothWays) {
    auto& st = diagram();
    st.delt1 = 9.0f;
    st.delt2 = 3.0f;
    const float rad = 2.0f;
    // (0, 0) and phi 1e-6 stay exactly at the centre, (77, 180) lands there too, and (30, 120) is
    // drawn through the line's other end (210, 60).
    azphi in[] = {{0, 0}, {77, 180}, {90, 90}, {0, 90}, {30, 120}, {45, 60}, {200, 1e-6f}};
    const double deg = 0.0174533;
    struct Want {
        int pro;
        double r90, r60;  // distance from the centre at phi 90 and phi 60
    };
    for (const Want& w :
         {Want{0, 2.0 * 1.414214 * std::sin(45 * deg), 2.0 * 1.414214 * std::sin(30 * deg)},
          Want{1, 2.0 * std::tan(45 * deg), 2.0 * std::tan(30 * deg)}}) {
        coord out[7];
        // 7 is the number of directions projected.
        net_coord(in, out, w.pro, 7, rad);
        SCOPED_TRACE(w.pro);
        EXPECT_FLOAT_EQ(out[0].x, 9.0f);
        EXPECT_FLOAT_EQ(out[0].y, 3.0f);
        EXPECT_NEAR(out[1].x, 9.0, 1e-5);  // straight up shows at the centre
        EXPECT_NEAR(out[1].y, 3.0, 1e-5);
        EXPECT_NEAR(out[2].x, 9.0 + w.r90, 1e-5);  // east on the rim
        EXPECT_NEAR(out[2].y, 3.0, 1e-5);
        EXPECT_NEAR(out[3].x, 9.0, 1e-5);  // north on the rim
        EXPECT_NEAR(out[3].y, 3.0 + w.r90, 1e-5);
        EXPECT_NEAR(w.r90, rad, 1e-5);
        // (30, 120) is the upper end of the line (210, 60).
        EXPECT_NEAR(out[4].x, 9.0 + w.r60 * std::sin(210 * deg), 1e-5);
        EXPECT_NEAR(out[4].y, 3.0 + w.r60 * std::cos(210 * deg), 1e-5);
        EXPECT_NEAR(out[5].x, 9.0 + w.r60 * std::sin(45 * deg), 1e-5);
        EXPECT_NEAR(out[5].y, 3.0 + w.r60 * std::cos(45 * deg), 1e-5);
        EXPECT_FLOAT_EQ(out[6].x, 9.0f);  // phi within 1e-5 of zero stays at the centre
    }
}

}  // namespace
