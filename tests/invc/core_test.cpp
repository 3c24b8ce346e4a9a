// The inversion core without a process: the input reader, the solver's
// agreement with partl, the decomposition and the result block.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <numbers>

#include "fixture.hpp"
#include "quon/invc.hpp"
#include "quon/qc.hpp"
#include "quon/snr_file.hpp"
#include "quon_invb.h"

using namespace quon::invc;

namespace {

// The first line is "stations depth 1 plot". Then come one data line per station ("file distance
// azimuth first window") and one Green's-function line per station ("name first window"), so 2
// stations take 4 lines after the first.
const char* kGoodInput =
    "2 11 1 0\n"
    "AAA_f0.05_BH.data 70.3  338.1 0 120\n"
    "BBB_f0.05_BH.data 97.0  135.0 0 120\n"
    "gil7_70d11 0 120\n"
    "gil7_95d11 0 120\n";

TEST(InvcInput, ReadsTheSchedulersLayout) {
    auto in = parseInput(kGoodInput);
    ASSERT_TRUE(in) << in.error();
    EXPECT_EQ(in->depth, 11);
    EXPECT_EQ(in->plot, 0);
    ASSERT_EQ(in->data.size(), 2u);
    EXPECT_EQ(in->data[1].file, "BBB_f0.05_BH.data");
    EXPECT_FLOAT_EQ(in->data[0].distance, 70.3f);
    EXPECT_FLOAT_EQ(in->data[0].azimuth, 338.1f);
    EXPECT_EQ(in->data[0].window, 120);
    EXPECT_EQ(in->green[1].file, "gil7_95d11");
    // The station name is the part before the band marker, and a file name without one
    // ("noband.data") comes back whole.
    EXPECT_EQ(stationNameFromDataFile(in->data[0].file), "AAA");
    EXPECT_EQ(stationNameFromDataFile("noband.data"), "noband.data");
    // Trailing blank lines and a missing last line end are accepted.
    EXPECT_TRUE(parseInput(std::string(kGoodInput) + "\n\n"));
    // A last line with no newline is still read; here 1 station is followed by its 2 lines.
    EXPECT_TRUE(parseInput("1 5 1 1\nA_f0.10_LH.data 50.0  10.0 0 60\nsc50d5 0 60"));
}

TEST(InvcInput, MalformedInputsNameTheLine) {
    struct Case {
        const char* text;
        const char* message;
    };
    // Line numbers count from 1 and include the header. The count check needs 2n lines after the
    // first, so 1 station with only 1 line fails before any field is parsed.
    const Case cases[] = {
        {"", "mt_inv.in is empty"},
        {"2 11 1\n", "mt_inv.in line 1: expected \"stations depth 1 plot\""},
        {"two 11 1 0\n", "mt_inv.in line 1: expected \"stations depth 1 plot\""},
        {"0 11 1 0\n", "mt_inv.in line 1: station count 0 is outside 1 to 100"},
        {"1 11 1 0\nA.data 70.0 10.0 0 120\n",
         "mt_inv.in: 1 stations announce 2 lines after the first, but only 1 follow"},
        {"1 11 1 0\nA.data 70.0 0 120\ng 0 120\n",
         "mt_inv.in line 2: expected \"file distance azimuth first window\""},
        {"1 11 1 0\nA.data 70.0 north 0 120\ng 0 120\n",
         "mt_inv.in line 2: expected \"file distance azimuth first window\""},
        {"1 11 1 0\nA.data 70.0 10.0 0 0\ng 0 120\n",
         "mt_inv.in line 2: window length 0 is not positive"},
        {"1 11 1 0\nA.data 70.0 10.0 -3 120\ng 0 120\n",
         "mt_inv.in line 2: first sample -3 is negative"},
        {"1 11 1 0\nA.data 70.0 10.0 0 120\ng 0\n",
         "mt_inv.in line 3: expected \"name first window\""},
        {"1 11 1 0\nA.data 70.0 10.0 0 120\ng 0 120\nextra 0 120\n",
         "mt_inv.in line 4: more lines than 1 stations need"},
    };
    for (const Case& c : cases) {
        auto in = parseInput(c.text);
        EXPECT_FALSE(in) << c.text;
        EXPECT_EQ(in.error(), c.message) << c.text;
    }
    auto longName = parseInput("1 5 1 0\n" + std::string(300, 'x') + " 70 10 0 60\ng 0 60\n");
    EXPECT_EQ(longName.error(), "mt_inv.in line 2: file name longer than 255 characters");
}

// The tensor the solver builds from its elementary couples must give,
// through partl's weights, the very synthetics partl gives for a double
// couple at every azimuth at once: only then can one tensor fit stations
// all around, and the result page draw what was fitted.
TEST(InvcSolver, TensorSyntheticsMatchPartlAtEveryAzimuth) {
    // The eight elementary traces at which every station is synthesised and fitted below; the
    // comparisons read 120 samples from each.
    const auto greens = invctest::makeGreens(120);
    const invctest::Planted planted[] = {
        {125, 55, -70, 1e20}, {10, 89, 3, 1e20}, {300, 20, 95, 1e20}, {45, 45, 180, 1e20}};
    const float azimuths[] = {0.0f, 37.0f, 181.5f, 299.0f};
    // Each planted mechanism is synthesised at the same four azimuths with moment 1e20, solved,
    // and the fit's own synthetics are compared with the data.
    for (const auto& p : planted) {
        std::vector<invctest::Traces> data;
        std::vector<StationView> views;
        for (float az : azimuths) data.push_back(invctest::synthesise(greens, p, az, 0, 120));
        for (std::size_t i = 0; i < data.size(); ++i) {
            StationView v;
            // The views carry the azimuth in radians, while the synthesis above takes degrees.
            v.azimuthRadians = static_cast<float>(azimuths[i] * std::numbers::pi / 180.0);
            for (int c = 0; c < 3; ++c) v.data[c] = data[i][c];
            for (int k = 0; k < 8; ++k) v.green[k] = greens[k];
            views.push_back(v);
        }
        auto fit = solve(views);
        ASSERT_TRUE(fit) << fit.error();
        // On noise-free data the variance reduction must exceed 99.9999.
        EXPECT_GT(fit->varianceReduction, 99.9999) << p.strike;
        for (std::size_t i = 0; i < views.size(); ++i) {
            // The fitted tensor's synthetics must reproduce every data sample to within 1e-12 at
            // each azimuth, which checks that the solver and partl agree on weights.
            auto s = synthetics(views[i], fit->m);
            for (int c = 0; c < 3; ++c)
                for (std::size_t j = 0; j < 120; ++j)
                    ASSERT_NEAR(s[c][j], data[i][c][j], 1e-12) << p.strike << " " << i << " " << c;
        }
        Mechanism m = decompose(fit->m);
        // The moment must be within 1e-4 relative, the fit at least 99 % double couple, and plane
        // 1 must match the planted mechanism.
        EXPECT_NEAR(m.mo, p.mo, 1e-4 * p.mo);
        EXPECT_GE(m.pdc, 99);
        EXPECT_TRUE(invctest::sameMechanism(p, m.plane1.strike, m.plane1.dip, m.plane1.rake, 0.05))
            << m.plane1.strike << " " << m.plane1.dip << " " << m.plane1.rake;
    }
}

// All-zero Green's functions make the normal matrix zero, which is reported as singular.
TEST(InvcSolver, SingularNormalEquationsAreReported) {
    const std::vector<float> zeros(60, 0.0f), ones(60, 1.0f);
    StationView v;
    for (int c = 0; c < 3; ++c) v.data[c] = ones;
    for (int k = 0; k < 8; ++k) v.green[k] = zeros;
    auto fit = solve(std::span<const StationView>(&v, 1));
    ASSERT_FALSE(fit);
    EXPECT_NE(fit.error().find("normal equations are singular"), std::string::npos);
    // With both the data and the Green's functions zero, the error is about the data, so the
    // zero-data check comes before the singularity check.
    for (int c = 0; c < 3; ++c) v.data[c] = zeros;
    EXPECT_EQ(solve(std::span<const StationView>(&v, 1)).error(),
              "the data windows hold nothing but zeros");
}

// Tensor entries are in units of 1e20 dyne-cm, so 100 on the diagonal gives a moment of 1e22.
TEST(InvcMechanism, DecomposesKnownTensors) {
    // A pure thrust on a plane striking north, dipping 45 east: Mzz = 1,
    // Myy = -1 (x north, y east, z down), moment 1e22 dyne-cm.
    Tensor thrust{};
    thrust[2][2] = 100.0;
    thrust[1][1] = -100.0;
    Mechanism m = decompose(thrust);
    EXPECT_NEAR(m.mo, 1e22, 1e16);
    // Mw = 2/3 (log10 Mo - 16.1), Mo in dyne-cm.
    EXPECT_NEAR(m.mw, 2.0 / 3.0 * (22.0 - 16.1), 1e-9);
    EXPECT_EQ(m.pdc, 100);
    EXPECT_EQ(m.pclvd, 0);
    // The T axis is vertical and the P axis horizontal. The product of differences below is zero
    // when the P trend is either 90 or 270, so both directions of the axis are accepted.
    EXPECT_NEAR(m.t.plunge, 90.0, 1e-6);
    EXPECT_NEAR(m.p.plunge, 0.0, 1e-6);
    EXPECT_NEAR(invctest::angleDiff(m.p.trend, 90.0) * invctest::angleDiff(m.p.trend, 270.0), 0.0,
                1e-6);
    const invctest::Planted planted{0, 45, 90, 1e22};
    EXPECT_TRUE(
        invctest::sameMechanism(planted, m.plane1.strike, m.plane1.dip, m.plane1.rake, 0.01));
    EXPECT_TRUE(
        invctest::sameMechanism(planted, m.plane2.strike, m.plane2.dip, m.plane2.rake, 0.01));
    // For this 45° thrust both nodal planes are the planted one, and their strikes lie about 180°
    // apart.
    EXPECT_GT(invctest::angleDiff(m.plane1.strike, m.plane2.strike), 90.0);

    // Oblique slip: plane 2 from fptr is the auxiliary plane of plane 1.
    Tensor strikeSlip{};
    strikeSlip[0][1] = strikeSlip[1][0] = 3.0;
    m = decompose(strikeSlip);
    // Mxy = Myx = 3 is a pure strike-slip couple, giving a moment of 3 × 1e20.
    EXPECT_NEAR(m.mo, 3e20, 1e14);
    double s2, d2, r2;
    // The auxiliary plane is computed from plane 1 independently, and plane 2 must agree with it
    // in strike, dip and rake to within 0.01.
    invctest::auxiliaryPlane(m.plane1.strike, m.plane1.dip, m.plane1.rake, s2, d2, r2);
    EXPECT_LT(invctest::angleDiff(m.plane2.strike, s2), 0.01);
    EXPECT_LT(std::fabs(m.plane2.dip - d2), 0.01);
    EXPECT_LT(invctest::angleDiff(m.plane2.rake, r2), 0.01);

    // A pure CLVD.
    Tensor clvd{};
    // The diagonal (2, −1, −1) has no double-couple part, so it reads as 100 % CLVD.
    clvd[0][0] = 2.0;
    clvd[1][1] = clvd[2][2] = -1.0;
    m = decompose(clvd);
    EXPECT_EQ(m.pclvd, 100);
    EXPECT_EQ(m.pdc, 0);
    // An isotropic part is removed before the decomposition.
    Tensor withIso = thrust;
    // Adding 50 to each diagonal entry adds an isotropic part that must not change the 1e22
    // moment.
    for (int i = 0; i < 3; ++i) withIso[i][i] += 50.0;
    EXPECT_NEAR(decompose(withIso).mo, 1e22, 1e16);
}

TEST(InvcResult, QualityGradeFollowsVarianceReduction) {
    // The pairs set the grade boundaries: 80 and above gives 4, 60 gives 3, 20 gives 1, and below
    // 20 gives 0, with 79.9 and 19.9 falling on the lower side.
    const std::pair<double, int> cases[] = {{99.0, 4}, {80.0, 4}, {79.9, 3}, {60.0, 3},
                                            {45.0, 2}, {20.0, 1}, {19.9, 0}, {-30.0, 0}};
    for (auto [vr, grade] : cases) EXPECT_EQ(qualityGrade(vr), grade) << vr;
}

TEST(InvcResult, BlockHasTheSchedulersKeysInOrder) {
    Result r;
    r.depth = 14;
    r.mech.mo = 2.5e22;
    r.mech.mw = 4.2;
    r.mech.plane1 = {359.7, 55.2, -70.4};
    r.mech.plane2 = {205.1, 38.0, -115.6};
    r.mech.pdc = 93;
    r.mech.pclvd = 7;
    r.varianceReduction = 87.654;
    r.quality = 4;
    r.m = {{{10.5, -20.25, 3.0}, {-20.25, 1.5, -4.125}, {3.0, -4.125, -12.0}}};
    // Angles are rounded to whole degrees, and 359.7 wraps to 0. Rake comes before Dip, VarRed has
    // two decimals, Mo four in exponent form, and the tensor four decimals.
    EXPECT_EQ(formatResultBlock(r),
              "Depth=14\n"
              "Mo=2.5000e+22\n"
              "Mw=4.20\n"
              "Strike=0 ; 205\n"
              "Rake=-70 ; -116\n"
              "Dip=55 ; 38\n"
              "VarRed=87.65\n"
              "Mxx=10.5000\n"
              "Mxy=-20.2500\n"
              "Mxz=3.0000\n"
              "Myy=1.5000\n"
              "Myz=-4.1250\n"
              "Mzz=-12.0000\n"
              "Pdc=93\n"
              "Pclvd=7\n"
              "Quality=4\n");
    // Read back with the scheduler's conversions.
    auto blocks = invctest::readBlocks(formatResultBlock(r));
    ASSERT_EQ(blocks.size(), 1u);
    float a = 0, b = 0;
    // The map holds the text after each key, so the key is put back in front to scan the line as
    // the scheduler does.
    ASSERT_EQ(std::sscanf(("Strike=" + blocks[0]["Strike="]).c_str(), "Strike=%f ; %f", &a, &b), 2);
    EXPECT_EQ(a, 0.0f);
    EXPECT_EQ(b, 205.0f);
    ASSERT_EQ(std::sscanf(("Mo=" + blocks[0]["Mo="]).c_str(), "Mo=%e", &a), 1);
    EXPECT_FLOAT_EQ(a, 2.5e22f);
}

}  // namespace

// The quality-check file reads back what was written, and a damaged one is
// refused by line.
TEST(InvcQcFile, ReadsBackAndNamesTheBadLine) {
    // A report is formatted and parsed back, and every field must survive the round trip.
    quon::invc::QcReport r;
    r.depth = 14;
    r.tooFew = false;
    quon::invc::StationQc s;
    s.name = "DEVL";
    s.kept = {true, false, true};
    // Component 1 is one of the three components, while the shift check below uses −1, which is
    // written as "-" for a per-station check.
    s.checks.push_back({quon::invc::Check::Polarity, 1, -0.86, quon::invc::Verdict::Excluded,
                        "reversed polarity suspected"});
    // An absent value, as in a not-measured check, must read back as absent and not as zero.
    s.checks.push_back({quon::invc::Check::Snr, 0, std::nullopt, quon::invc::Verdict::NotMeasured,
                        "the data preparation measured none"});
    s.checks.push_back({quon::invc::Check::Shift, -1, 1.0, quon::invc::Verdict::FailedKept,
                        "shift at the alignment bound; kept"});
    r.stations.push_back(s);
    r.jackknife.push_back({"DEVL", 55.5, {{{1, 2, 3}, {2, 4, 5}, {3, 5, -5}}}});
    auto back = quon::invc::parseQcReport(quon::invc::formatQcReport(r));
    ASSERT_TRUE(back) << back.error();
    EXPECT_EQ(back->depth, 14);
    ASSERT_EQ(back->stations.size(), 1u);
    EXPECT_EQ(back->stations[0].kept, s.kept);
    ASSERT_EQ(back->stations[0].checks.size(), 3u);
    for (std::size_t i = 0; i < 3; ++i) {
        const auto &a = s.checks[i], &b = back->stations[0].checks[i];
        EXPECT_EQ(a.check, b.check);
        EXPECT_EQ(a.component, b.component);
        EXPECT_EQ(a.value, b.value);
        EXPECT_EQ(a.verdict, b.verdict);
        EXPECT_EQ(a.reason, b.reason);
    }
    ASSERT_EQ(back->jackknife.size(), 1u);
    // The tensor is written symmetrically, so m[2][1] reads back as the 5 given for m[1][2].
    EXPECT_DOUBLE_EQ(back->jackknife[0].m[2][1], 5.0);

    // Each damaged text names its line counted from 1, or notes that no depth line was found at
    // all.
    const struct {
        std::string_view text;
        const char* error;
    } bad[] = {
        {"check A T snr 1 pass\n", "no depth line"},
        {"depth 5\ncheck A - snr 1 pass\n", "line 2: check snr is made per component"},
        {"depth 5\ncheck A T shift 1 pass\n", "line 2: check shift is made per station"},
        {"depth 5\ncheck A X snr 1 pass\n", "line 2: component 'X' is not T, R, Z or -"},
        {"depth 5\ncheck A T loud 1 pass\n", "line 2: unknown check 'loud'"},
        {"depth 5\ncheck A T snr nan pass\n", "line 2: value 'nan' is not a number"},
        {"depth 5\ncheck A T snr 1 maybe\n",
         "line 2: verdict 'maybe' is not pass, excluded, "
         "failed_but_kept or not_measured"},
        {"depth 5\nkept A TQ\n", "line 2: kept components are T, R and Z"},
        {"depth 5\njackknife A 1 2 3\n", "line 2: not a line of a quality-check file"},
        {"depth 5\njackknife A 1 2 3 4 5 6 inf\n", "line 2: jackknife values are numbers"},
        // A name that would not write back as itself (a NUL ends it).
        {std::string_view("depth 5\njackknife \0\0A 1 2 3 4 5 6 7\n", 36),
         "line 2: the station name is not a station code"},
        {"depth 5\nkept A/B TRZ\n", "line 2: the station name is not a station code"},
        {"depth 5\ncheck A* T snr 1 pass\n", "line 2: the station name is not a station code"},
    };
    for (const auto& b : bad) {
        auto p = quon::invc::parseQcReport(b.text);
        ASSERT_FALSE(p) << b.text;
        EXPECT_EQ(p.error(), b.error);
    }
}

// The preparation's signal-to-noise file: written, read back; damage named.
TEST(SnrFile, ReadsBackAndNamesTheBadLine) {
    // A ratio that is absent is written as "-", and format gives the T, R, Z lines in that order.
    const quon::snr::Ratios r{12.5, std::nullopt, 0.25};
    EXPECT_EQ(quon::snr::format(r), "T 12.5\nR -\nZ 0.25\n");
    auto back = quon::snr::parse(quon::snr::format(r));
    ASSERT_TRUE(back);
    EXPECT_EQ(*back, r);
    // The signal-to-noise file name swaps the .data ending for .snr.
    EXPECT_EQ(quon::snr::fileName("DEVL_f0.05_BH.data"), "DEVL_f0.05_BH.snr");
    const struct {
        const char* text;
        const char* error;
    } bad[] = {
        {"T 1\nT 2\n", "line 2: component T given twice"},
        {"X 1\n", "line 1: not \"T|R|Z ratio\""},
        {"R -3\n", "line 1: the ratio is not a number 0 or more"},
        {"Z lots\n", "line 1: the ratio is not a number 0 or more"},
    };
    // A repeated component, an unknown component letter, a negative ratio and a non-number are
    // each refused, with the line named.
    for (const auto& b : bad) {
        auto p = quon::snr::parse(b.text);
        ASSERT_FALSE(p) << b.text;
        EXPECT_EQ(p.error(), b.error);
    }
}
