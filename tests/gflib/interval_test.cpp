// The library's sample interval is fine enough: Green's functions computed
// at the library's interval and shaped as the data are (pre-filter,
// band-pass, resampling to 1 s) match the same Green's functions computed at
// 0.1 s and shaped the same way, at the distances the scheduler uses.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <vector>

#include "quon/gflib/build.hpp"
#include "quon/greens/greens.hpp"
#include "quon/site/prepare.hpp"
#include "run_program.hpp"

namespace {

using quon::greens::GreensTraces;

// [depth][distance], from the origin for 300 s.
std::vector<std::vector<GreensTraces>> compute(const quon::greens::LayeredModel& model,
                                               const std::vector<double>& depths,
                                               const std::vector<double>& distances, double dt) {
    // npts covers 300 s, e.g. 3000 points at 0.1 s; lround keeps a quotient such as 2999.9999 from
    // truncating one point short.
    quon::greens::Options o;
    o.dt = dt;
    o.npts = static_cast<std::size_t>(std::lround(300.0 / dt));
    // Every trace starts at the origin time, so the fine and coarse traces line up sample for
    // sample after resampling.
    const std::vector<double> starts(distances.size(), 0.0);
    auto g = quon::greens::computeGreensDepths(model, depths, distances, starts, o);
    EXPECT_TRUE(g) << g.error();
    // On failure the EXPECT records the error and an empty result comes back, which the size
    // checks in the test then reject.
    return g ? std::move(g).value() : std::vector<std::vector<GreensTraces>>{};
}

}  // namespace

TEST(LibraryInterval, ShapedTracesMatchAFineComputation) {
    auto model = quon::greens::readLayeredModel(quon::test::sourcePath("site/models/gil7_.model"));
    ASSERT_TRUE(model) << model.error();
    struct Band {
        double low, high;
    };
    // The three pass bands the check runs over.
    const Band bands[] = {{0.02, 0.1}, {0.02, 0.05}, {0.01, 0.05}};
    const std::vector<double> distances = {50, 100, 200, 400}, depths = {5, 17};
    // The 0.1 s computation serves as the reference for the library's interval.
    const double fineDt = 0.1, libraryDt = quon::gflib::kDefaultInterval;
    const auto fine = compute(*model, depths, distances, fineDt);
    const auto coarse = compute(*model, depths, distances, libraryDt);
    ASSERT_EQ(fine.size(), depths.size());
    ASSERT_EQ(coarse.size(), depths.size());
    double worst = 0;
    for (std::size_t z = 0; z < depths.size(); ++z) {
        for (std::size_t d = 0; d < distances.size(); ++d) {
            for (const Band& band : bands) {
                // The eight components u1 to u8 of each Green's function set.
                for (std::size_t i = 0; i < 8; ++i) {
                    SCOPED_TRACE(testing::Message()
                                 << "u" << i + 1 << ", " << band.low << "-" << band.high
                                 << " Hz, depth " << depths[z] << " km, " << distances[d] << " km");
                    // From the origin, where both computations start.
                    const auto a = quon::site::greensInBand(fine[z][d].u[i], fineDt, 0, band.low,
                                                            band.high, 0, 1.0, 300);
                    const auto b = quon::site::greensInBand(coarse[z][d].u[i], libraryDt, 0,
                                                            band.low, band.high, 0, 1.0, 300);
                    // The largest difference is compared with the fine trace's peak, e.g. a peak
                    // of 2.0 allows a difference just under 0.03 (1.5%).
                    double peak = 0, diff = 0;
                    for (std::size_t k = 0; k < a.size(); ++k) {
                        peak = std::max(peak, std::abs(a[k]));
                        diff = std::max(diff, std::abs(a[k] - b[k]));
                    }
                    // A zero peak would make the ratio meaningless, so it stops this case.
                    ASSERT_GT(peak, 0);
                    EXPECT_LT(diff / peak, 0.015);
                    worst = std::max(worst, diff / peak);
                }
            }
        }
    }
    // The worst ratio is printed so the margin under 0.015 shows even when the test passes.
    std::printf("largest difference to a %g s computation, relative to the trace's peak: %.4f\n",
                fineDt, worst);
}
