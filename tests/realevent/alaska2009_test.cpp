// The southern-Alaska earthquake of 2009-04-07 20:12:55.351 (Mw 4.5, a
// normal fault) through the project's own chain: the records prepared and
// the Green's functions computed (at the whole km around each station,
// interpolated at its own distance) as alaska2009.hpp says, and the inversion
// core at every trial depth. The best depth's solution must lie within 30
// degrees (Kagan angle) of the published 206/52/-90, with Mw 4.5 +- 0.2 and
// the best depth between 24 and 39 km; the table printed shows what moved
// when it does not.
#include "alaska2009.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <string>
#include <vector>

#include "quon/kagan.hpp"
#include "quon/moment_tensor_run.hpp"
#include "run_program.hpp"

using namespace quon::invc;
using quon::test::alaska::StationInfo;

namespace {

struct DepthResult {
    int depth = 0;
    Fit fit;
    Mechanism mech;
    double kagan = 0;
    std::vector<double> shifts;
};

// Inverts the given stations at every trial depth (every component, no
// quality checks); the best depth has the highest variance reduction, as
// the scheduler chooses.
std::vector<DepthResult> invertAllDepths(const std::vector<StationInfo>& chosen) {
    auto byDepth = quon::test::alaska::prepare(chosen);
    std::vector<DepthResult> results;
    for (std::size_t k = 0; k < byDepth.size(); ++k) {
        auto& stations = byDepth[k];
        auto fit = alignAndSolve(stations);
        EXPECT_TRUE(fit) << fit.error();
        if (!fit) return {};
        DepthResult r;
        r.depth = quon::kTrialDepthsKm[k];
        r.fit = *fit;
        r.mech = decompose(fit->m);
        r.kagan = quon::kaganAngle(quon::momentTensorOf(quon::test::alaska::kPublished), fit->m);
        for (const auto& s : stations) r.shifts.push_back(s.window.shift);
        results.push_back(std::move(r));
    }
    return results;
}

void checkAndPrint(const char* what, const std::vector<StationInfo>& chosen) {
    const auto results = invertAllDepths(chosen);
    ASSERT_EQ(results.size(), quon::kTrialDepthsKm.size());
    std::printf("%s\n depth  strike dip rake   Mw    VR%%   Kagan\n", what);
    for (const auto& r : results)
        std::printf("  %2d   %6.0f %3.0f %4.0f  %4.2f  %5.1f  %5.1f\n", r.depth,
                    r.mech.plane1.strike, r.mech.plane1.dip, r.mech.plane1.rake, r.mech.mw,
                    r.fit.varianceReduction, r.kagan);
    const auto best = std::max_element(results.begin(), results.end(), [](auto& a, auto& b) {
        return a.fit.varianceReduction < b.fit.varianceReduction;
    });
    std::printf(
        " best depth %d km: %.0f/%.0f/%.0f (%.0f/%.0f/%.0f), Mw %.2f, VR %.1f %%, Kagan "
        "%.1f degrees to 206/52/-90\n station  dist_km  shift_s  VR%%\n",
        best->depth, best->mech.plane1.strike, best->mech.plane1.dip, best->mech.plane1.rake,
        best->mech.plane2.strike, best->mech.plane2.dip, best->mech.plane2.rake, best->mech.mw,
        best->fit.varianceReduction, best->kagan);
    for (std::size_t i = 0; i < chosen.size(); ++i)
        std::printf("  %-5s  %7.1f  %6.2f  %6.1f\n", chosen[i].name.c_str(), chosen[i].distanceKm,
                    best->shifts[i], best->fit.stationVR[i]);
    EXPECT_LE(best->kagan, 30.0);
    EXPECT_NEAR(best->mech.mw, 4.5, 0.2);
    EXPECT_GE(best->depth, 24);
    EXPECT_LE(best->depth, 39);
}

class RealEarthquake : public ::testing::Test {
  protected:
    void SetUp() override {
        QUON_SKIP_WITHOUT_SHARED("realevent/alaska2009");
        std::string why;
        all = quon::test::alaska::readStations(why);
        if (all.empty()) GTEST_SKIP() << why;
        ASSERT_EQ(all.size(), 14u);
    }
    std::vector<StationInfo> all;
};

TEST_F(RealEarthquake, Alaska2009WithTheThreeNearestStations) {
    checkAndPrint("three nearest stations within 45-400 km", quon::test::alaska::nearest(all, 3));
}

TEST_F(RealEarthquake, Alaska2009WithAllFourteenStations) {
    checkAndPrint("all fourteen stations", all);
}

}  // namespace
