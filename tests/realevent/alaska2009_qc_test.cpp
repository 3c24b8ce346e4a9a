// The quality checks on a real earthquake with faults a network delivers:
// one component reversed, one station's gain off by ten, one component
// replaced by noise. Each must be found and named at the best depth, and the
// solution of what the checks keep must stay within 30 degrees (Kagan angle)
// of the published mechanism. The table printed shows every check's value.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>

#include "alaska2009.hpp"
#include "quon/moment_tensor_run.hpp"
#include "quon/products.hpp"
#include "quon/qc.hpp"
#include "quon/text.hpp"
#include "run_program.hpp"

using namespace quon::invc;
using quon::format;
using quon::test::alaska::Fault;

namespace {

struct Outcome {
    int depth = 0;
    Fit fit;
    Mechanism mech;
    QcReport qc;
    double kagan = 0;
};

Outcome invertWithChecks(const char* what, std::size_t n, const std::vector<Fault>& faults) {
    std::string why;
    auto all = quon::test::alaska::readStations(why);
    if (all.empty()) return {};
    const auto chosen = quon::test::alaska::nearest(all, n);
    auto byDepth = quon::test::alaska::prepare(chosen, faults);
    std::vector<Outcome> results;
    for (std::size_t k = 0; k < byDepth.size(); ++k) {
        Outcome o;
        o.depth = quon::kTrialDepthsKm[k];
        o.qc.depth = o.depth;
        auto fit = screenAndSolve(byDepth[k], o.qc);
        EXPECT_TRUE(fit) << fit.error();
        if (!fit) return {};
        o.fit = *fit;
        o.mech = decompose(fit->m);
        o.kagan = quon::kaganAngle(quon::momentTensorOf(quon::test::alaska::kPublished), fit->m);
        results.push_back(std::move(o));
    }
    const auto best = std::max_element(results.begin(), results.end(), [](auto& a, auto& b) {
        return a.fit.varianceReduction < b.fit.varianceReduction;
    });
    // The products' view: the jackknife's spread over the depths and the grade.
    namespace qp = quon::products;
    std::vector<qp::DepthSolution> depths;
    std::vector<std::optional<QcReport>> checks;
    for (const auto& r : results) {
        qp::DepthSolution d;
        d.depth = r.depth;
        d.vr = r.fit.varianceReduction;
        d.mw = r.mech.mw;
        d.plane1 = {r.mech.plane1.strike, r.mech.plane1.dip, r.mech.plane1.rake};
        d.mxyz = {r.fit.m[0][0], r.fit.m[0][1], r.fit.m[0][2],
                  r.fit.m[1][1], r.fit.m[1][2], r.fit.m[2][2]};
        depths.push_back(d);
        checks.push_back(r.qc);
    }
    const auto at = static_cast<std::size_t>(best - results.begin());
    std::vector<qp::StationFit> used;
    for (const auto& s : chosen)
        for (const auto& q : best->qc.stations)
            if (q.name == s.name && (q.kept[0] || q.kept[1] || q.kept[2])) {
                qp::StationFit f;
                f.name = s.name;
                f.azimuth = s.azimuthDeg;
                used.push_back(f);
            }
    const auto u = qp::jackknifeSpread(depths, at, checks);
    const auto q = qp::grade(depths, at, used, best->qc, u);
    std::string weak;
    for (const auto& c : q.criteria)
        if (c.level != 'A') weak += format(" %s %c", c.name.c_str(), c.level);
    std::printf(
        "%s, %zu stations: best depth %d km, %.0f/%.0f/%.0f, Mw %.2f, VR %.1f %%, Kagan "
        "%.1f degrees to 206/52/-90; grade %c (%s); jackknife %zu: Kagan median %.0f max "
        "%.0f, Mw %.2f-%.2f, depth %d-%d km\n%s",
        what, chosen.size(), best->depth, best->mech.plane1.strike, best->mech.plane1.dip,
        best->mech.plane1.rake, best->mech.mw, best->fit.varianceReduction, best->kagan, q.grade,
        weak.c_str(), u.samples.size(), u.kaganMedian, u.kaganMax, u.mwMin, u.mwMax, u.depthMin,
        u.depthMax, formatQcAccount(best->qc).c_str());
    return *best;
}

// The verdict of one check at one station and component.
const CheckOutcome* find(const QcReport& r, const std::string& station, Check c, int comp) {
    for (const auto& s : r.stations)
        if (s.name == station)
            for (const auto& o : s.checks)
                if (o.check == c && o.component == comp) return &o;
    return nullptr;
}

class Alaska2009Checks : public ::testing::Test {
  protected:
    void SetUp() override {
        QUON_SKIP_WITHOUT_SHARED("realevent/alaska2009");
        std::string why;
        if (quon::test::alaska::readStations(why).empty()) GTEST_SKIP() << why;
    }
};

// The six nearest stations: with three, the solution without one station
// rests on two, too few to judge the third by (see the report below).
constexpr std::size_t kStations = 6;

TEST_F(Alaska2009Checks, CleanRecordsLoseNoComponentToPolarityOrGain) {
    const auto o = invertWithChecks("clean records", kStations, {});
    EXPECT_LE(o.kagan, 30.0);
    for (const auto& s : o.qc.stations)
        for (const auto& c : s.checks)
            if (c.check == Check::Polarity || c.check == Check::Amplitude) {
                EXPECT_NE(c.verdict, Verdict::Excluded) << s.name << " " << c.component;
            }
}

TEST_F(Alaska2009Checks, FaultsAreNamedAndLeftOut) {
    struct Case {
        const char* what;
        Fault fault;
        Check check;
        int component;  // -1: the station
        const char* named;
    };
    const Case cases[] = {
        {"DEVL radial reversed",
         {Fault::Reverse, "DEVL", 1},
         Check::Polarity,
         1,
         "reversed polarity suspected"},
        {"LSUM ten times too loud",
         {Fault::Scale, "LSUM", 0, 10.0},
         Check::Amplitude,
         -1,
         "gain or metadata suspected"},
        {"KASH vertical replaced by noise",
         {Fault::Noise, "KASH", 2},
         Check::Snr,
         2,
         "signal-to-noise ratio too low"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const auto o = invertWithChecks(c.what, kStations, {c.fault});
        const CheckOutcome* found = find(o.qc, c.fault.station, c.check, c.component);
        ASSERT_NE(found, nullptr);
        EXPECT_EQ(found->verdict, Verdict::Excluded);
        EXPECT_EQ(found->reason, c.named);
        // Only the faulty component (or station) goes; the station's other
        // components still count after a component is left out.
        for (const auto& s : o.qc.stations) {
            if (s.name != c.fault.station) continue;
            for (int k = 0; k < 3; ++k)
                if (c.component >= 0 && k != c.component && c.check != Check::Snr) {
                    EXPECT_TRUE(s.kept[static_cast<std::size_t>(k)]) << k;
                }
        }
        EXPECT_LE(o.kagan, 30.0);
        EXPECT_NEAR(o.mech.mw, 4.5, 0.2);
        EXPECT_FALSE(o.qc.tooFew);
        EXPECT_GE(o.qc.jackknife.size(), 3u);
    }
}

// The report of the closing note: every fault with 3, 6 and 14 stations
// (QUON_ALASKA_REPORT=1 to print it).
TEST_F(Alaska2009Checks, StationCountReport) {
    if (!std::getenv("QUON_ALASKA_REPORT")) GTEST_SKIP() << "set QUON_ALASKA_REPORT=1 to print";
    for (std::size_t n : {3u, 6u, 14u}) {
        invertWithChecks("clean", n, {});
        invertWithChecks("DEVL R reversed", n, {{Fault::Reverse, "DEVL", 1}});
        invertWithChecks("LSUM x10", n, {{Fault::Scale, "LSUM", 0, 10.0}});
        invertWithChecks("KASH Z noise", n, {{Fault::Noise, "KASH", 2}});
    }
}

}  // namespace
