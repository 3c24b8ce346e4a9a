// The result page: rows of observed and synthetic traces, the labels, the text
// block, the time bar and the radiation weights of the synthetics.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <numbers>
#include <string>
#include <vector>

#include "mechanism.hpp"
#include "quon_invb.h"
#include "recording_pen.hpp"

namespace {

namespace pen = quon::test::pen;

// One station's records with the arrays they point into.
struct Station {
    // Observed components in the order tangential, radial, vertical.
    std::vector<float> obs[3];    // t, r, z
    std::vector<float> green[8];  // u1 .. u8
    DATA d{};
    GREEN g{};

    // zz is the first sample shown and nn the count shown, here all np samples; azi is stored in
    // radians as float. d{} zeroes the name, so strncpy with one byte less keeps a terminator.
    Station(const char* name, double aziDeg, float vr, int np, float dt) {
        for (auto& v : obs) v.assign(np, 0.0f);
        for (auto& v : green) v.assign(np, 0.0f);
        d.zz = 0;
        d.nn = np;
        d.np = np;
        d.dt = dt;
        d.azi = float(aziDeg * std::numbers::pi / 180.0);
        d.vr = vr;
        std::strncpy(d.name, name, sizeof d.name - 1);
        g.zz = 0;
        g.nn = np;
        g.np = np;
        g.dt = dt;
    }
    // drawPage calls this just before copying d and g, so the pointers refer to the arrays where
    // they then are.
    void bind() {
        d.t = obs[0].data();
        d.r = obs[1].data();
        d.z = obs[2].data();
        // Pointers to the eight member pointers, so one loop can set u1 to u8.
        float** u[8] = {&g.u1, &g.u2, &g.u3, &g.u4, &g.u5, &g.u6, &g.u7, &g.u8};
        for (int k = 0; k < 8; ++k) *u[k] = green[k].data();
    }
};

// Everything a draw leaves behind: the recorded pen calls and the captured stderr.
struct Page {
    std::vector<pen::Call> calls;
    std::string err;
};

struct Solution {
    // The second plane (st2, rk2, dp2) is passed as given and only printed; the moment tensor is
    // built from the first plane.
    float strike = 30, rake = 45, dip = 60, st2 = -86.57f, rk2 = 140.77f, dp2 = 52.24f;
    float pdc = 90, pclvd = 10, piso = 0, mo = 1e20f, mw = 4.6f, e = 2.5e-3f, vr = 81.2f;
};

Page drawPage(std::vector<Station>& stations, const Solution& s = {}) {
    std::vector<DATA> ds;
    std::vector<GREEN> gs;
    for (auto& st : stations) {
        st.bind();
        ds.push_back(st.d);
        gs.push_back(st.g);
    }
    // mt_plot takes the 3x3 tensor; the doubleCouple helper builds a unit double couple from
    // strike, dip and rake.
    quon::test::Tensor t = quon::test::doubleCouple(s.strike, s.dip, s.rake);
    pen::reset();
    ::testing::internal::CaptureStderr();
    mt_plot(ds.data(), gs.data(), int(stations.size()), s.strike, s.rake, s.dip, s.st2, s.rk2,
            s.dp2, t.m, s.pdc, s.pclvd, s.piso, s.mo, s.mw, s.e, s.vr);
    Page p{pen::calls(), ::testing::internal::GetCapturedStderr()};
    return p;
}

// The uplot points of the n-th yplot call on the page (each starts with setorig).
std::vector<std::pair<double, double>> trace(const Page& p, int n) {
    std::vector<std::pair<double, double>> pts;
    int seen = -1;
    for (const auto& c : p.calls) {
        if (c.name == "setorig") ++seen;
        if (seen > n) break;
        if (seen == n && c.name == "uplot" && c.args[2] == 1) pts.push_back({c.args[0], c.args[1]});
    }
    return pts;
}

// Largest absolute drawn height; 0 for an empty trace.
double peak(const std::vector<std::pair<double, double>>& pts) {
    double m = 0;
    for (const auto& [x, y] : pts) m = std::max(m, std::fabs(y));
    return m;
}

std::vector<std::string> texts(const Page& p) {
    std::vector<std::string> out;
    for (const auto& c : p.calls) {
        if (c.name == "text") out.push_back(c.text);
    }
    return out;
}

TEST(Partl, RadiationWeights) {
    struct Case {
        float strike, rake, dip, azi;
    };
    const double con = 0.017453;
    for (const Case& c :
         {Case{30, 45, 60, 1.2f}, Case{0, 90, 45, 0.0f}, Case{250, -120, 20, 4.0f}}) {
        // A[5] is a sentinel: partl must write exactly five weights.
        A[5] = 42.0f;
        partl(c.strike, c.rake, c.dip, c.azi);
        // azi is already in radians; strike, rake and dip go through 0.017453 per degree.
        const double tc = c.azi - c.strike * con, lc = c.rake * con, dc = c.dip * con;
        const double want[5] = {std::sin(2 * tc) * std::cos(lc) * std::sin(dc) +
                                    0.5 * std::cos(2 * tc) * std::sin(lc) * std::sin(2 * dc),
                                std::cos(tc) * std::cos(lc) * std::cos(dc) -
                                    std::sin(tc) * std::sin(lc) * std::cos(2 * dc),
                                0.5 * std::sin(lc) * std::sin(2 * dc),
                                std::cos(2 * tc) * std::cos(lc) * std::sin(dc) -
                                    0.5 * std::sin(2 * tc) * std::sin(lc) * std::sin(2 * dc),
                                -(std::sin(tc) * std::cos(lc) * std::cos(dc) +
                                  std::cos(tc) * std::sin(lc) * std::cos(2 * dc))};
        for (int k = 0; k < 5; ++k) EXPECT_NEAR(A[k], want[k], 2e-6) << k;
        EXPECT_EQ(A[5], 42.0f);
    }
    // The conversion constant is 0.017453: a strike of 180 leaves sin(tc) at 5.27e-5.
    partl(180, 0, 0, 0);
    EXPECT_NEAR(A[4], -std::sin(-180 * con), 2e-7);
    EXPECT_GT(A[4], 5e-5);
}

TEST(Yplot, DrawsFromTheBaselineAndScalesToHeight) {
    float yy[5] = {3, 1, -2, 4, 0};
    pen::reset();
    // Arguments as used here: origin (0.5, 7.0), height 1.0, length 2.0 inches, 5 samples, 1.0 s
    // per sample, no time bar.
    yplot(0.5f, 7.0f, 1.0f, 2.0f, yy, 5, 1.0f, 0);
    // yplot clears the first sample in place.
    EXPECT_EQ(yy[0], 0.0f);
    const auto calls = pen::calls();
    ASSERT_EQ(calls.size(), 10u);
    EXPECT_EQ(calls[0].name, "setorig");
    EXPECT_EQ(calls[0].args, (std::vector<double>{0.5, 7.0}));
    EXPECT_EQ(calls[1].name, "setmin");
    EXPECT_EQ(calls[1].args, (std::vector<double>{0.0, 0.0}));
    // The largest sample (4, taken before yy[0] is cleared) is drawn 0.5 high.
    const double want[6][3] = {{0, 0, 0},       {0, 0, 1},     {0.5, 0.125, 1},
                               {1.0, -0.25, 1}, {1.5, 0.5, 1}, {2.0, 0, 1}};
    for (int i = 0; i < 6; ++i) {
        EXPECT_EQ(calls[2 + i].name, "uplot");
        for (int k = 0; k < 3; ++k) EXPECT_NEAR(calls[2 + i].args[k], want[i][k], 1e-6) << i;
    }
    EXPECT_EQ(calls[8].name, "settextsize");
    EXPECT_NEAR(calls[8].args[0], 0.12, 1e-9);
    EXPECT_EQ(calls[9].name, "settextfont");
    EXPECT_EQ(calls[9].args[0], 1);
}

TEST(Yplot, TimeBarUnderTheTrace) {
    float yy[5] = {3, 1, -2, 4, 0};
    pen::reset();
    // The same trace with the time bar requested, adding eleven calls after the text settings.
    yplot(0.5f, 7.0f, 1.0f, 2.0f, yy, 5, 1.0f, 1);
    const auto calls = pen::calls();
    ASSERT_EQ(calls.size(), 21u);
    EXPECT_EQ(calls[10].name, "setdash");
    EXPECT_EQ(calls[10].args[0], 0);
    EXPECT_EQ(calls[11].name, "uplot");
    EXPECT_EQ(calls[11].args, (std::vector<double>{2.0, 0.0, 0.0}));
    EXPECT_EQ(calls[12].name, "where");
    // Bar start 80 percent along the trace at page x 2.5, 0.2*height below the baseline.
    const double xp = 2.5, yp = 7.0, d = 0.2;
    const double want[6][3] = {{xp, yp - d, 0},
                               {xp, yp - d - 0.1, 1},
                               {xp, yp - d - 0.05, 0},
                               {xp + 0.5, yp - d - 0.05, 1},
                               {xp + 0.5, yp - d - 0.1, 0},
                               {xp + 0.5, yp - d, 1}};
    int k = 0;
    // where calls are interleaved among the plot calls and skipped; exactly six plot calls must
    // remain.
    for (std::size_t i = 13; i < 20; ++i) {
        if (calls[i].name == "where") continue;
        ASSERT_EQ(calls[i].name, "plot") << i;
        for (int j = 0; j < 3; ++j) EXPECT_NEAR(calls[i].args[j], want[k][j], 1e-5) << k;
        ++k;
    }
    EXPECT_EQ(k, 6);
    EXPECT_EQ(calls[20].name, "text");
    EXPECT_EQ(calls[20].text, "1.00 sec");
    EXPECT_NEAR(calls[20].args[0], xp + 0.5 - 0.525, 1e-5);
    EXPECT_NEAR(calls[20].args[1], yp - d - 0.05 - 0.2, 1e-5);
}

TEST(Yplot, SilentTraceLiesFlat) {
    std::vector<float> yy(50, 0.0f);
    pen::reset();
    // Zero height and all-zero samples: no coordinate may become NaN or infinite, and every point
    // stays on the baseline.
    yplot(3.0f, 6.0f, 0.0f, 12.5f, yy.data(), 50, 0.5f, 1);
    for (const auto& c : pen::calls()) {
        for (double a : c.args) ASSERT_TRUE(std::isfinite(a)) << c.name;
        if (c.name == "uplot") {
            EXPECT_EQ(c.args[1], 0.0);
        }
    }
}

TEST(Yplot, EmptyTraceStillSetsTheTextAndDrawsTheBar) {
    float untouched = 5.0f;
    pen::reset();
    // Zero samples and zero length: the text settings and the bar are still emitted and the sample
    // is neither read nor written.
    yplot(5.5f, 3.0f, 0.8f, 0.0f, &untouched, 0, 0.5f, 1);
    EXPECT_EQ(untouched, 5.0f);  // no sample is read or written
    std::vector<std::string> names;
    for (const auto& c : pen::calls()) {
        names.push_back(c.name);
        for (double a : c.args) ASSERT_TRUE(std::isfinite(a)) << c.name;
    }
    const std::vector<std::string> want = {
        "setorig", "setmin", "uplot", "settextsize", "settextfont", "setdash", "uplot", "where",
        "plot",    "plot",   "plot",  "plot",        "where",       "plot",    "plot",  "text"};
    EXPECT_EQ(names, want);
}

TEST(MtPlot, StationAzimuthIsConvertedInDoublePrecision) {
    // 0.0436332338 rad is 2.5000001 degrees, which single-precision
    // arithmetic would round down to 2.4999998.
    std::vector<Station> st;
    st.emplace_back("ABC", 0.0, 10.0f, 10, 1.0f);
    st[0].obs[0][2] = 1.0f;
    // 0.0436332338 rad converted in double is 2.5000001 degrees, which %.0f rounds to 3; the label
    // would read 2 if converted in float.
    st[0].d.azi = 0.0436332338f;
    const Page p = drawPage(st);
    EXPECT_EQ(texts(p)[3], " ABC,3  Max Amp=1.00e+00 cm  VR=10.0");
}

// Three stations; the third observes on a window of its longer traces.
std::vector<Station> threeStations() {
    std::vector<Station> st;
    st.emplace_back("BKS", 45.0, 85.0f, 400, 0.5f);
    st[0].obs[2][37] = -1.0e-3f;  // vertical maximum
    st[0].obs[0][12] = 2.5e-4f;   // tangential
    st[0].obs[1][90] = 5.0e-4f;
    st.emplace_back("CMB", 90.0, 71.5f, 400, 0.5f);
    st[1].obs[0][5] = 2.0e-3f;
    st.emplace_back("MHC", 300.0, 64.25f, 600, 0.5f);
    st[2].d.zz = 100;
    st[2].d.nn = 200;
    st[2].g.zz = 100;
    st[2].g.nn = 200;
    st[2].obs[1][50] = 9.0f;  // outside the shown window
    st[2].obs[1][150] = 3.0e-3f;
    return st;
}

TEST(MtPlot, RowsLabelsAndDiagnostics) {
    auto st = threeStations();
    const Page p = drawPage(st);

    const auto origins = pen::named("setorig");
    // Three stations × six traces (observed and synthetic per component); columns at x 0.5, 3.0,
    // 5.5 and rows one inch apart from 7.0.
    ASSERT_EQ(origins.size(), 18u);
    const double xs[3] = {0.5, 3.0, 5.5};
    for (int i = 0; i < 18; ++i) {
        EXPECT_EQ(origins[i].args[0], xs[i % 3]) << i;
        EXPECT_EQ(origins[i].args[1], 7.0 - i / 6) << i;
    }

    const auto t = texts(p);
    ASSERT_GE(t.size(), 3u);
    EXPECT_EQ(t[0], "Tangential");
    EXPECT_EQ(t[1], "Radial");
    EXPECT_EQ(t[2], "Vertical");
    const auto labels = [&] {
        std::vector<pen::Call> out;
        for (const auto& c : p.calls) {
            if (c.name == "text" && c.fmt == "%4s,%.0f  Max Amp=%.2e cm  VR=%.1f") out.push_back(c);
        }
        return out;
    }();
    ASSERT_EQ(labels.size(), 3u);
    // Max Amp is the largest observed component of the row; %4s right-aligns the name, and 64.25
    // prints as 64.2.
    EXPECT_EQ(labels[0].text, " BKS,45  Max Amp=1.00e-03 cm  VR=85.0");
    EXPECT_EQ(labels[1].text, " CMB,90  Max Amp=2.00e-03 cm  VR=71.5");
    EXPECT_EQ(labels[2].text, " MHC,300  Max Amp=3.00e-03 cm  VR=64.2");
    for (int i = 0; i < 3; ++i) {
        EXPECT_NEAR(labels[i].args[0], 0.2, 1e-9);
        EXPECT_NEAR(labels[i].args[1], 6.5 - i, 1e-6);
    }

    // Observed traces reach 0.4 inch for the row maximum, less for the others.
    EXPECT_NEAR(peak(trace(p, 2)), 0.4, 1e-5);
    EXPECT_NEAR(peak(trace(p, 0)), 0.1, 1e-5);
    EXPECT_NEAR(peak(trace(p, 1)), 0.2, 1e-5);
    // The window of the third station starts at sample 100: 200 points over 2 inches.
    const auto win = trace(p, 12 + 1);
    ASSERT_EQ(win.size(), 200u);
    EXPECT_NEAR(win.back().first, 199 * 0.01, 1e-5);
    EXPECT_NEAR(peak(win), 0.4, 1e-5);
    EXPECT_NEAR(win[50].second, 0.4, 1e-5);

    // The first diagnostic gives the first station's tangential, radial and vertical maxima and
    // the row maximum; three stations give six lines in all.
    EXPECT_EQ(p.err.substr(0, p.err.find('\n') + 1),
              "scalefactors 0.000250 0.000500 0.001000 0.001000\n");
    std::size_t lines = 0;
    for (char c : p.err) lines += c == '\n';
    EXPECT_EQ(lines, 6u);

    // Solid observed, dashed synthetics, a time bar under each vertical synthetic.
    std::size_t bars = 0;
    for (const auto& s : t) bars += s == "50.00 sec";
    // Bars are told apart by their labels: two stations of 400 samples show 50.00 sec and the
    // windowed one of 200 samples 25.00 sec.
    EXPECT_EQ(bars, 2u);  // 400 samples of 0.5 s; the third station shows 100 s
    EXPECT_EQ(std::count(t.begin(), t.end(), std::string("25.00 sec")), 1);
}

TEST(MtPlot, SyntheticsAreWeightedSumsOnTheObservedScale) {
    std::vector<Station> st;
    st.emplace_back("PKD", 137.0, 50.0f, 64, 0.25f);
    st[0].obs[0][3] = 1.0e-2f;  // tangential sets the row scale
    // Each Green's function k holds one spike of 1e-4·(k+1) at sample 10+k, so each synthetic
    // sample isolates one weighted term.
    for (int k = 0; k < 8; ++k) st[0].green[k][10 + k] = 1.0e-4f * float(k + 1);
    Solution s;
    s.mo = 1.0e22f;  // the sums are multiplied by 100
    const Page p = drawPage(st, s);
    // Recomputes the weights after drawing, since A is shared and mt_plot leaves it set by its own
    // partl call.
    partl(s.strike, s.rake, s.dip, st[0].d.azi);
    // mo 1e22 over 1e20 gives 100; the tangential maximum 1e-2 cm maps to 0.4 inch, 40 inches per
    // cm.
    const double mscl = 100.0, scale = 0.4 / 1.0e-2;  // drawn inches per cm
    const auto tan = trace(p, 3), rad = trace(p, 4), ver = trace(p, 5);
    ASSERT_EQ(tan.size(), 64u);
    const double u = 1.0e-4;
    EXPECT_NEAR(tan[10].second, mscl * A[3] * 1 * u * scale, 1e-5);
    EXPECT_NEAR(tan[11].second, mscl * A[4] * 2 * u * scale, 1e-5);
    EXPECT_NEAR(rad[12].second, mscl * A[0] * 3 * u * scale, 1e-5);
    EXPECT_NEAR(rad[13].second, mscl * A[1] * 4 * u * scale, 1e-5);
    EXPECT_NEAR(rad[14].second, mscl * A[2] * 5 * u * scale, 1e-5);
    EXPECT_NEAR(ver[15].second, mscl * A[0] * 6 * u * scale, 1e-5);
    EXPECT_NEAR(ver[16].second, mscl * A[1] * 7 * u * scale, 1e-5);
    EXPECT_NEAR(ver[17].second, mscl * A[2] * 8 * u * scale, 1e-5);
    // Only u1 and u2 feed the tangential synthetic, and their spikes are at samples 10 and 11.
    EXPECT_EQ(tan[12].second, 0.0);

    // A synthetic twice the observed amplitude reaches 0.8 inch.
    std::vector<Station> twice;
    twice.emplace_back("PKD", 137.0, 50.0f, 64, 0.25f);
    partl(s.strike, s.rake, s.dip, twice[0].d.azi);
    twice[0].obs[2][20] = 1.0e-3f;
    // The u6 spike is chosen so that 100·A[0]·u6 is 2e-3, twice the vertical observation; the
    // synthetic is drawn on the observed scale and not clipped, reaching 0.8 inch.
    twice[0].green[5][20] = float(2.0e-3 / (100.0 * A[0]));
    const Page p2 = drawPage(twice, s);
    EXPECT_NEAR(peak(trace(p2, 5)), 0.8, 1e-4);
    EXPECT_NEAR(peak(trace(p2, 2)), 0.4, 1e-5);
}

TEST(MtPlot, SilentStationIsDrawnFlat) {
    std::vector<Station> st;
    st.emplace_back("NUL", 10.0, 0.0f, 100, 0.1f);
    // With every observation zero the synthetic is drawn flat as well, and no value may become NaN
    // or infinite.
    st[0].green[5][30] = 1.0f;  // a synthetic over silent observations
    const Page p = drawPage(st);
    for (const auto& c : p.calls) {
        for (double a : c.args) ASSERT_TRUE(std::isfinite(a)) << c.name;
    }
    for (int n = 0; n < 6; ++n) EXPECT_EQ(peak(trace(p, n)), 0.0) << n;
    EXPECT_EQ(texts(p)[3], " NUL,10  Max Amp=0.00e+00 cm  VR=0.0");
}

TEST(MtPlot, ManyStationsShareTheRows) {
    std::vector<Station> st;
    for (int i = 0; i < 12; ++i) {
        st.emplace_back("S", 10.0 * i, 50.0f, 20, 1.0f);
        st.back().obs[2][3] = 1.0f;
    }
    const Page p = drawPage(st);
    const auto origins = pen::named("setorig");
    ASSERT_EQ(origins.size(), 72u);
    // With twelve stations the rows are 0.5 inch apart instead of one inch, all still starting at
    // 7.0.
    for (int i = 0; i < 12; ++i) EXPECT_NEAR(origins[6 * i].args[1], 7.0 - 0.5 * i, 1e-9);
}

TEST(MtPlot, TextBlockAndDiagramWithoutStations) {
    std::vector<Station> none;
    Solution s;
    s.strike = 123.4f;
    s.st2 = 301.6f;
    s.rake = -45.2f;
    s.rk2 = -135.5f;
    s.dip = 60.0f;
    s.dp2 = 50.7f;
    s.mo = 1.25e22f;
    s.mw = 4.66f;
    s.pdc = 0.0f;
    s.pclvd = 12.0f;
    s.e = 3.4e-3f;
    s.vr = 85.0f;
    const Page p = drawPage(none, s);
    // Without stations there are no diagnostics and no trace origins, but the headings, text block
    // and diagram are still drawn.
    EXPECT_EQ(p.err, "");
    EXPECT_EQ(pen::count("setorig"), 0u);

    // Angles print with %.0f (301.6 gives 302, −135.5 gives −136) and Mw with one decimal; with
    // pdc 0 the last line reads inf.
    const std::vector<std::string> want = {
        "Tangential",        "Radial",          "Vertical",          "Strike=123 ; 302",
        "Rake  =-45 ; -136", "Dip   =60 ; 51",  "Mo    =1.25e+22",   "Mw    =4.7",
        "Percent DC=0",      "Percent CLVD=12", "Variance=3.40e-03", "Var. Red=8.50e+01",
        "RES/Pdc.=inf"};
    const auto t = texts(p);
    ASSERT_GE(t.size(), want.size());
    for (std::size_t i = 0; i < want.size(); ++i) EXPECT_EQ(t[i], want[i]) << i;
    const auto all = pen::named("text");
    // Ten text block lines at x 8.0, 0.3 inch apart from y 7.0; the three headings sit at x 1.0,
    // 4.0 and 6.0.
    const double ys[] = {7.0, 6.7, 6.4, 6.1, 5.8, 5.5, 5.2, 4.9, 4.6, 4.3};
    for (int i = 0; i < 10; ++i) {
        EXPECT_NEAR(all[3 + i].args[0], 8.0, 1e-9);
        EXPECT_NEAR(all[3 + i].args[1], ys[i], 1e-9);
    }
    EXPECT_NEAR(all[0].args[0], 1.0, 1e-9);
    EXPECT_NEAR(all[1].args[0], 4.0, 1e-9);
    EXPECT_NEAR(all[2].args[0], 6.0, 1e-9);
    EXPECT_NEAR(all[2].args[1], 7.7, 1e-9);

    // The diagram: level 4 at (9, 3), radius 3 cm, labelled axes, blank title.
    const double rad = 3.0 / 2.54;
    EXPECT_EQ(t[13], "P");
    EXPECT_EQ(t[14], "T");
    EXPECT_EQ(t.back(), " ");
    EXPECT_NEAR(all.back().args[0], 9.0 - rad, 1e-5);
    EXPECT_NEAR(all.back().args[1], 3.0 + 1.3 * rad, 1e-5);
}

}  // namespace
