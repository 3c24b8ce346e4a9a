// The mechanism diagram and its shading, checked through the calls it makes
// on a recording pen.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "focal_state.hpp"
#include "mechanism.hpp"
#include "quon_invb.h"
#include "recording_pen.hpp"

namespace {

namespace pen = quon::test::pen;
using quon::focal::diagram;

// Centre of every diagram drawn here; all expected coordinates are offsets from it.
constexpr float kCx = 5.0f, kCy = 4.0f;
// Degrees to radians.
constexpr double kDeg = 0.0174533;

// Everything one mplot call produced: the pen calls, its return value, the radius the tests expect
// and the polarity codes it wrote.
struct Diagram {
    std::vector<pen::Call> calls;
    int result = 0;
    double rad = 0.0;
    std::vector<char> rcode;
};

// Draws the double couple of strike, dip and rake through mplot at level opt. The magnitude of
// radc divided by 2.54 is the radius, so 3.0 gives 1.1811; its sign picks fine or coarse steps.
// The arrays are sized for the 360 by 90 polarity grid, and rcode starts as '?' so untouched
// entries stay visible. pattern becomes the fill pattern at level 5.
Diagram draw(float strike, float dip, float rake, int opt, float radc, int pattern = 7) {
    pen::reset();
    const quon::test::Tensor t = quon::test::doubleCouple(strike, dip, rake);
    double m[3][3];
    // mplot takes a plain double[3][3], so the tensor is copied out of the helper's type.
    std::memcpy(m, t.m, sizeof m);
    Diagram d;
    d.rcode.assign(32400, '?');
    std::vector<int> iqual(32400);
    std::vector<azphi> ev(32400);
    char label[] = "unused";
    char* rsta[] = {label};
    char title[] = "EV 2024/06/11";
    // The angles go to mplot in the order dip, rake, strike.
    d.result = mplot(pattern, rsta, d.rcode.data(), iqual.data(), ev.data(), radc, dip, rake,
                     strike, title, opt, 0, coord{kCx, kCy}, m);
    d.calls = pen::calls();
    d.rad = std::fabs(radc) / 2.54;
    return d;
}

// Pen strokes: every plot() move starts a polyline, draws extend it.
struct Polyline {
    std::vector<coord> pts;
    bool heavy = false;  // drawn after setfat(2)
};

// Rebuilds strokes from the pen log: a plot call whose third argument is 0 opens a new polyline
// and other plot calls append to the current one, so the first plot call in the log must be such a
// move. heavy follows the most recent setfat and is true only for setfat(2).
std::vector<Polyline> polylines(const std::vector<pen::Call>& calls) {
    std::vector<Polyline> out;
    bool heavy = false;
    for (const auto& c : calls) {
        if (c.name == "setfat") heavy = c.args[0] == 2;
        if (c.name != "plot") continue;
        if (c.args[2] == 0) out.push_back({{}, heavy});
        out.back().pts.push_back({float(c.args[0]), float(c.args[1])});
    }
    return out;
}

// Keeps the strokes drawn after setfat(2), which in these tests are the nodal curves.
std::vector<Polyline> heavyLines(const Diagram& d) {
    std::vector<Polyline> out;
    for (auto& l : polylines(d.calls)) {
        if (l.heavy) out.push_back(l);
    }
    return out;
}

// The point lists of all polyfill calls in order; shading polygons and axis marks both come
// through here.
std::vector<std::vector<coord>> fills(const std::vector<pen::Call>& calls) {
    std::vector<std::vector<coord>> out;
    for (const auto& c : calls) {
        if (c.name == "polyfill") out.push_back(c.pts);
    }
    return out;
}

double dist(coord a, double x, double y) {
    return std::hypot(a.x - x, a.y - y);
}

TEST(Diagram, LevelOneDrawsOutlineTicksDotsAndTitle) {
    const Diagram d = draw(30, 60, 45, 1, 3.0f);
    EXPECT_EQ(d.result, 0);
    EXPECT_NEAR(d.rad, 1.1811, 1e-4);
    ASSERT_GE(d.calls.size(), 2u);
    // The diagram opens with thin lines and defines pattern 2 as blank: 33 arguments, the number 2
    // then 32 zeros.
    EXPECT_EQ(d.calls[0].name, "setfat");
    EXPECT_EQ(d.calls[0].args[0], 0);
    EXPECT_EQ(d.calls[1].name, "defpattern");
    std::vector<double> blankPattern2(33, 0.0);
    blankPattern2[0] = 2;
    EXPECT_EQ(d.calls[1].args, blankPattern2);

    const auto lines = polylines(d.calls);
    // Exactly seven strokes, so level 1 draws no nodal curves.
    ASSERT_EQ(lines.size(), 7u);  // outline and six ticks
    const auto& outline = lines[0].pts;
    // 361 points in one-degree steps, starting east on the rim, the last repeating the first to
    // close the circle.
    ASSERT_EQ(outline.size(), 361u);
    EXPECT_NEAR(outline[0].x, kCx + d.rad, 1e-5);
    EXPECT_NEAR(outline[0].y, kCy, 1e-5);
    EXPECT_NEAR(outline.back().x, outline[0].x, 1e-5);
    EXPECT_NEAR(outline.back().y, outline[0].y, 1e-5);
    for (const coord& p : outline) EXPECT_NEAR(dist(p, kCx, kCy), d.rad, 1e-5);

    // Each tick is 2h = 0.05 rad long, centred on the west rim, the centre and the east rim across
    // the horizontal diameter, then the south rim, the centre and the north rim along the vertical
    // one.
    const double r = d.rad, h = 0.025 * d.rad;
    const double ticks[6][4] = {
        {kCx - r - h, kCy, kCx - r + h, kCy}, {kCx - h, kCy, kCx + h, kCy},
        {kCx + r - h, kCy, kCx + r + h, kCy}, {kCx, kCy - r - h, kCx, kCy - r + h},
        {kCx, kCy - h, kCx, kCy + h},         {kCx, kCy + r - h, kCx, kCy + r + h}};
    for (int i = 0; i < 6; ++i) {
        ASSERT_EQ(lines[i + 1].pts.size(), 2u);
        EXPECT_NEAR(lines[i + 1].pts[0].x, ticks[i][0], 1e-5) << i;
        EXPECT_NEAR(lines[i + 1].pts[0].y, ticks[i][1], 1e-5) << i;
        EXPECT_NEAR(lines[i + 1].pts[1].x, ticks[i][2], 1e-5) << i;
        EXPECT_NEAR(lines[i + 1].pts[1].y, ticks[i][3], 1e-5) << i;
    }

    // Dots: every third grid direction, and only the compressional ones.
    std::vector<azphi> grid(32400);
    std::vector<char> codes(32400);
    const quon::test::Tensor t = quon::test::doubleCouple(30, 60, 45);
    double m[3][3];
    std::memcpy(m, t.m, sizeof m);
    // The expected dots come from polar and net_coord on the same tensor, each kept direction
    // projected with projection 0 at the diagram's radius.
    polar(m, codes.data(), grid.data());
    std::vector<coord> want;
    for (int k = 0; k < 32400; k += 3) {
        if (codes[k] != 'c') continue;
        coord c;
        net_coord(&grid[k], &c, 0, 1, float(d.rad));
        want.push_back(c);
    }
    const auto dots = pen::named("point");
    ASSERT_EQ(dots.size(), want.size());
    // 10800 is every third of the 32400 directions; more than 2000 rules out a near-empty plot.
    EXPECT_GT(dots.size(), 2000u);
    EXPECT_LT(dots.size(), 10800u);
    for (std::size_t i = 0; i < dots.size(); ++i) {
        ASSERT_FLOAT_EQ(float(dots[i].args[0]), want[i].x) << i;
        ASSERT_FLOAT_EQ(float(dots[i].args[1]), want[i].y) << i;
    }

    // Level 1 fills nothing.
    EXPECT_EQ(pen::count("polyfill"), 0u);
    // The title comes last, after a text size of 0.05 rad, at the west rim's x and 1.3 rad above
    // the centre.
    const auto& last = d.calls.back();
    EXPECT_EQ(last.name, "text");
    EXPECT_EQ(last.fmt, "%s");
    EXPECT_EQ(last.text, "EV 2024/06/11");
    EXPECT_NEAR(last.args[0], kCx - d.rad, 1e-5);
    EXPECT_NEAR(last.args[1], kCy + 1.3 * d.rad, 1e-5);
    EXPECT_EQ(d.calls[d.calls.size() - 2].name, "settextsize");
    EXPECT_NEAR(d.calls[d.calls.size() - 2].args[0], 0.05 * d.rad, 1e-6);
}

// A negative radc keeps the radius but steps by ten degrees: the outline has 37 points and each
// nodal curve 19 instead of 361 and 181, while the dot count stays the same.
TEST(Diagram, CoarseModeUsesTenDegreeSteps) {
    const Diagram fine = draw(30, 60, 45, 2, 3.0f);
    const std::size_t fineDots = pen::count("point");
    const Diagram coarse = draw(30, 60, 45, 2, -3.0f);
    EXPECT_NEAR(coarse.rad, 1.1811, 1e-4);
    EXPECT_EQ(pen::count("point"), fineDots);
    EXPECT_EQ(polylines(coarse.calls)[0].pts.size(), 37u);
    const auto curves = heavyLines(coarse);
    ASSERT_EQ(curves.size(), 2u);
    EXPECT_EQ(curves[0].pts.size(), 19u);
    EXPECT_EQ(curves[1].pts.size(), 19u);
    ASSERT_EQ(heavyLines(fine).size(), 2u);
    EXPECT_EQ(heavyLines(fine)[0].pts.size(), 181u);
}

// Strike 30 dip 60 dips toward azimuth 120, and the curve's middle point, index 90 of 181, lies 90
// - 60 = 30 degrees from the centre; in the equal-area projection that is rad x sqrt(2) x sin(15
// deg), about 0.366 rad. Both ends lie on the rim.
TEST(Diagram, NodalCurvePassesItsDipDirectionHalfway) {
    const Diagram d = draw(30, 60, 45, 2, 3.0f);
    const auto curves = heavyLines(d);
    ASSERT_EQ(curves.size(), 2u);
    ASSERT_EQ(curves[0].pts.size(), 181u);
    // (120, 30): 30 degrees from the centre toward azimuth 120.
    const double r = d.rad * 1.414214 * std::sin(15 * kDeg);
    EXPECT_NEAR(curves[0].pts[90].x, kCx + r * std::sin(120 * kDeg), 1e-4);
    EXPECT_NEAR(curves[0].pts[90].y, kCy + r * std::cos(120 * kDeg), 1e-4);
    EXPECT_NEAR(dist(curves[0].pts[0], kCx, kCy), d.rad, 1e-5);
    EXPECT_NEAR(dist(curves[0].pts[180], kCx, kCy), d.rad, 1e-5);
}

// A vertical plane is drawn as a two-point diameter; a horizontal plane as the 181-point rim, with
// its partner plane vertical.
TEST(Diagram, VerticalAndHorizontalPlanes) {
    const Diagram strikeSlip = draw(0, 90, 0, 2, 3.0f);
    auto curves = heavyLines(strikeSlip);
    ASSERT_EQ(curves.size(), 2u);
    EXPECT_EQ(curves[0].pts.size(), 2u);  // diameters
    EXPECT_EQ(curves[1].pts.size(), 2u);

    const Diagram flat = draw(40, 0, 30, 2, 3.0f);
    curves = heavyLines(flat);
    ASSERT_EQ(curves.size(), 2u);
    ASSERT_EQ(curves[0].pts.size(), 181u);
    for (const coord& p : curves[0].pts) EXPECT_NEAR(dist(p, kCx, kCy), flat.rad, 1e-4);
    EXPECT_EQ(curves[1].pts.size(), 2u);

    // A dip just above 89.9 is drawn as a diameter, one just below as a curve.
    // (89.8999634 comes back from fptr as the float nearest 89.9, which lies
    // above the decimal 89.9.)
    for (const auto& [dip, points] : {std::pair{89.8999634f, 2u}, std::pair{89.89f, 181u}}) {
        const Diagram steep = draw(0, dip, 30, 2, 3.0f);
        EXPECT_EQ(heavyLines(steep)[0].pts.size(), points) << dip;
    }
}

// Pure thrust puts P horizontal toward the east and T vertical, so P's mark sits on the east rim
// and T's at the centre.
TEST(Diagram, AxisMarksOfAPureThrust) {
    for (int opt : {2, 4, 4}) {  // the second level-4 diagram reuses the labels
        SCOPED_TRACE(opt);
        const Diagram d = draw(0, 45, 90, opt, 3.0f);
        // Marks and their labels scale with rs = 0.06 rad.
        const double rs = 0.06 * d.rad;
        const auto marks = fills(d.calls);
        ASSERT_EQ(marks.size(), 2u);
        const double centres[2][2] = {{kCx + d.rad, kCy},
                                      {kCx, kCy}};  // P east on the rim, T at the centre
        for (int i = 0; i < 2; ++i) {
            const double x = centres[i][0], y = centres[i][1];
            // Each mark is a filled diamond: right and left points at rs / 3, top and bottom at rs
            // / 2 from its centre.
            ASSERT_EQ(marks[i].size(), 4u);
            EXPECT_NEAR(marks[i][0].x, x + rs / 3, 1e-4);
            EXPECT_NEAR(marks[i][0].y, y, 1e-4);
            EXPECT_NEAR(marks[i][1].x, x, 1e-4);
            EXPECT_NEAR(marks[i][1].y, y + rs / 2, 1e-4);
            EXPECT_NEAR(marks[i][2].x, x - rs / 3, 1e-4);
            EXPECT_NEAR(marks[i][3].y, y - rs / 2, 1e-4);
        }
        const auto pats = pen::named("setbrushpat");
        ASSERT_EQ(pats.size(), 2u);
        EXPECT_EQ(pats[0].args[0], 0);

        const auto texts = pen::named("text");
        // Levels from 3 label the marks P and T 0.7 rs right of each centre, before the title;
        // lower levels write only the title. The first text size set is 0.8 rs.
        if (opt >= 3) {
            ASSERT_EQ(texts.size(), 3u);
            EXPECT_EQ(texts[0].text, "P");
            EXPECT_NEAR(texts[0].args[0], kCx + d.rad + 0.7 * rs, 1e-4);
            EXPECT_NEAR(texts[0].args[1], kCy, 1e-4);
            EXPECT_EQ(texts[1].text, "T");
            EXPECT_NEAR(texts[1].args[0], kCx + 0.7 * rs, 1e-4);
        } else {
            ASSERT_EQ(texts.size(), 1u);  // the title only
        }
        const auto sizes = pen::named("settextsize");
        ASSERT_FALSE(sizes.empty());
        EXPECT_NEAR(sizes[0].args[0], 0.8 * rs, 1e-6);

        // Both curves bow away from the centre, one east and one west.
        const auto curves = heavyLines(d);
        ASSERT_EQ(curves.size(), 2u);
        // 0.3 is about a quarter of the 1.18 radius, so a middle point beyond it is well off the
        // north-south line.
        EXPECT_GT(curves[0].pts[90].x, kCx + 0.3);
        EXPECT_LT(curves[1].pts[90].x, kCx - 0.3);
    }
}

// circl3 sets the given brush pattern and draws one polygon; asking for 2 or 1000 points gives
// 360, asking for 36 gives 36. The first point lies east of the centre by the radius: 1 + 1 = 2.
TEST(Diagram, CircleDiscUsesAtMost360Points) {
    for (const auto& [asked, used] : {std::pair{2, 360}, std::pair{1000, 360}, std::pair{36, 36}}) {
        pen::reset();
        circl3(1.0f, coord{1, 1}, asked, 5);
        const auto calls = pen::calls();
        ASSERT_EQ(calls.size(), 2u);
        EXPECT_EQ(calls[0].name, "setbrushpat");
        EXPECT_EQ(calls[0].args[0], 5);
        EXPECT_EQ(calls[1].pts.size(), std::size_t(used));
        EXPECT_NEAR(calls[1].pts[0].x, 2.0, 1e-6);
    }
}

// Shading at level 5: the polygons' point counts for the cases the fill has
// to get right, and where the regions lie.
struct ShadeCase {
    // The sign of radc picks fine or coarse steps; sizes lists the expected point count of each
    // fill in order.
    float strike, dip, rake, radc;
    std::vector<std::size_t> sizes;
};

class Shading : public ::testing::TestWithParam<ShadeCase> {};

// Drawn at level 5 with pattern 11.
TEST_P(Shading, FillsTheCompressionalQuadrants) {
    const ShadeCase& c = GetParam();
    const Diagram d = draw(c.strike, c.dip, c.rake, 5, c.radc, 11);
    const auto polys = fills(d.calls);
    std::vector<std::size_t> sizes;
    for (const auto& p : polys) sizes.push_back(p.size());
    EXPECT_EQ(sizes, c.sizes);
    // The pattern selected by the caller is in force, and no axis marks are drawn.
    const auto pats = pen::named("setbrushpat");
    ASSERT_EQ(pats.size(), 1u);
    EXPECT_EQ(pats[0].args[0], 11);
    EXPECT_EQ(pen::count("text"), 1u);
    for (const auto& p : polys) {
        // Every filled point stays within the rim, allowing 1e-4 for rounding.
        for (const coord& pt : p) EXPECT_LE(dist(pt, kCx, kCy), d.rad + 1e-4);
    }
}

// The last four cases are coarse versions of fine ones: 360 points become 36, 181 become 19 and 93
// become 12.
INSTANTIATE_TEST_SUITE_P(
    Cases, Shading,
    ::testing::Values(ShadeCase{0, 90, 0, 3.0f, {93, 93}},                 // vertical strike-slip
                      ShadeCase{0, 45, 90, 3.0f, {360}},                   // pure thrust
                      ShadeCase{0, 45, -90, 3.0f, {360, 360}},             // pure normal
                      ShadeCase{0, 90, 90, 3.0f, {181}},                   // vertical dip-slip
                      ShadeCase{30, 60, 45, 3.0f, {126, 364}},             // oblique
                      ShadeCase{326.5f, 33.9f, -89.3f, 3.0f, {360, 362}},  // near-normal
                      ShadeCase{0, 90, 0, -3.0f, {12, 12}}, ShadeCase{0, 45, 90, -3.0f, {36}},
                      ShadeCase{0, 45, -90, -3.0f, {36, 36}}, ShadeCase{0, 90, 90, -3.0f, {19}}),
    [](const auto& info) { return "case" + std::to_string(info.index); });

// Vertical strike-slip along north splits the disc into quadrants; the signs of the summed offsets
// place each polygon, and each must pass through the centre point.
TEST(ShadingRegions, StrikeSlipQuadrantsAndHalfDisc) {
    Diagram d = draw(0, 90, 0, 5, 3.0f);
    auto polys = fills(d.calls);
    ASSERT_EQ(polys.size(), 2u);
    // The north-east and the south-west quadrant, each closing through the B
    // axis at the centre.
    int northEast = 0, southWest = 0;
    for (int i = 0; i < 2; ++i) {
        double sx = 0, sy = 0;
        bool centre = false;
        for (const coord& p : polys[i]) {
            sx += p.x - kCx;
            sy += p.y - kCy;
            centre = centre || dist(p, kCx, kCy) < 1e-5;
        }
        EXPECT_TRUE(centre);
        northEast += sx > 0 && sy > 0;
        southWest += sx < 0 && sy < 0;
    }
    EXPECT_EQ(northEast, 1);
    EXPECT_EQ(southWest, 1);

    // Vertical dip-slip fills one half-disc, the western one.
    d = draw(0, 90, 90, 5, 3.0f);
    polys = fills(d.calls);
    ASSERT_EQ(polys.size(), 1u);
    for (const coord& p : polys[0]) EXPECT_LE(p.x, kCx + 1e-4);  // azimuths 180 to 360
}

// The first lune has 181 points on the rim; P's lower end, projected like the dots, lies in
// neither lune.
TEST(ShadingRegions, NearNormalFaultShadesBothLunes) {
    const Diagram d = draw(326.5f, 33.9f, -89.3f, 5, 3.0f);
    const auto polys = fills(d.calls);
    ASSERT_EQ(polys.size(), 2u);
    std::size_t rim = 0;
    for (const coord& p : polys[0]) rim += std::fabs(dist(p, kCx, kCy) - d.rad) < 1e-4;
    // Curve 1's first point, 179 whole steps along the rim and the end of curve 2.
    EXPECT_EQ(rim, 181u);
    // P (near vertical) lies in neither lune; each lune reaches the rim.
    const azphi p = quon::test::lowerEnd(diagram().p);
    coord pc;
    // net_coord takes a non-const pointer, hence the cast.
    net_coord(const_cast<azphi*>(&p), &pc, 0, 1, float(d.rad));
    for (const auto& poly : polys) EXPECT_FALSE(quon::test::insidePolygon(poly, pc.x, pc.y));
}

// Fixed seed for repeatable mechanisms; every coarse polygon has at most 54 points.
TEST(ShadingRegions, CoarsePolygonsStaySmall) {
    std::mt19937 rng(7);
    std::uniform_real_distribution<double> strike(0, 360), dip(0, 90), rake(-180, 180);
    for (int n = 0; n < 100; ++n) {
        draw(float(strike(rng)), float(dip(rng)), float(rake(rng)), 5, -3.0f);
        for (const auto& poly : fills(pen::calls())) EXPECT_LE(poly.size(), 54u);
    }
}

// For every double couple the T axis lies inside a filled region and the P
// axis outside all of them.
void checkAxesAgainstFill(float strike, float dip, float rake, float radc) {
    // Level 5 with the default pattern 7.
    const Diagram d = draw(strike, dip, rake, 5, radc);
    const auto polys = fills(d.calls);
    ASSERT_FALSE(polys.empty());
    for (const auto& [axis, wantInside] :
         {std::pair{diagram().t, true}, std::pair{diagram().p, false}}) {
        azphi low = quon::test::lowerEnd(axis);
        if (low.phi > 88.0f) continue;  // on the rim the axis sits on an edge
        coord c;
        net_coord(&low, &c, 0, 1, float(d.rad));
        bool inside = false;
        // Inside any one polygon counts as filled, since each region is its own polygon.
        for (const auto& poly : polys) inside = inside || quon::test::insidePolygon(poly, c.x, c.y);
        EXPECT_EQ(inside, wantInside) << (wantInside ? "T" : "P") << " of strike " << strike
                                      << " dip " << dip << " rake " << rake << " radc " << radc;
    }
}

TEST(ShadingRegions, TInsideAndPOutsideForManyMechanisms) {
    // Fixed seed so failures repeat; odd n draws fine steps, even n coarse.
    std::mt19937 rng(20240611);
    std::uniform_real_distribution<double> strike(0, 360), dip(0, 90), rake(-180, 180);
    for (int n = 0; n < 250; ++n) {
        checkAxesAgainstFill(float(strike(rng)), float(dip(rng)), float(rake(rng)),
                             n % 2 ? 3.0f : -3.0f);
    }
    // Whole-number angles hit the special branches: vertical planes, pure
    // dip-slip and strike-slip, parallel strikes.
    for (float s : {0.0f, 45.0f, 180.0f, 270.0f}) {
        // 4 x 4 x 8 = 128 mechanisms, all at fine steps.
        for (float dp : {10.0f, 45.0f, 89.0f, 90.0f}) {
            for (float r : {-180.0f, -90.0f, -45.0f, 0.0f, 45.0f, 90.0f, 135.0f, 180.0f}) {
                checkAxesAgainstFill(s, dp, r, 3.0f);
            }
        }
    }
}

}  // namespace
