// Model files and arguments: each fault refused with its one-line reason.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "quon/greens/greens.hpp"

using namespace quon::greens;

namespace {

// The text mixes a header comment, a trailing comment, a blank line and a CRLF line ending, all of
// which must be read as 7 layers.
constexpr const char* kGil7 =
    "# northern California\n"
    "1.0  3.20 1.50 2.28 600 300\n"
    "2.0  4.50 2.40 2.28 600 300   # sediments\n"
    "\n"
    "1.0  4.80 2.78 2.58 600 300\n"
    "1.0  5.51 3.18 2.58 600 300\r\n"
    "12.0 6.21 3.40 2.68 600 300\n"
    "8.0  6.89 3.98 3.00 600 300\n"
    "0    7.83 4.52 3.26 600 300\n";

TEST(LayeredModel, ReadsLayersCommentsAndTheHalfSpace) {
    // Fields per layer are thickness, vp, vs, density, qp and qs. The last layer, with thickness
    // 0, is the half-space.
    const auto m = parseLayeredModel(kGil7);
    ASSERT_TRUE(m.ok()) << m.error();
    ASSERT_EQ(m->layers.size(), 7u);
    EXPECT_DOUBLE_EQ(m->layers[1].thicknessKm, 2.0);
    EXPECT_DOUBLE_EQ(m->layers[4].vpKmS, 6.21);
    EXPECT_DOUBLE_EQ(m->layers[6].densityGcc, 3.26);
    EXPECT_DOUBLE_EQ(m->layers[6].qs, 300);
    // An empty string from checkLayeredModel means the model passes its checks.
    EXPECT_EQ(checkLayeredModel(*m), "");
    // A single line is a homogeneous half-space.
    EXPECT_TRUE(parseLayeredModel("0 6 3.5 2.7 600 300").ok());
}

TEST(LayeredModel, EveryFaultHasItsReason) {
    const std::string hs = "0 7.8 4.5 3.3 600 300\n";
    struct Case {
        std::string text, message;
    };
    const std::vector<Case> cases = {
        {"", "model has no layers"},
        {"# only a comment\n\n", "model has no layers"},
        {"1 6 3.5 2.7 600 300\n", "model has no half-space: the last layer needs thickness 0"},
        {"1 6 3.5 2.7 600\n" + hs, "line 1: 5 fields, a layer is thickness vp vs density qp qs"},
        {"1 6 3.5 2.7 600 300 9\n" + hs,
         "line 1: more than 6 fields, a layer is thickness vp vs density qp qs"},
        {"1 6 3.5x 2.7 600 300\n" + hs, "line 1: vs '3.5x' is not a number"},
        {"1 6 nan 2.7 600 300\n" + hs, "line 1: vs is not a finite number"},
        {"1 inf 3.5 2.7 600 300\n" + hs, "line 1: vp is not a finite number"},
        {"-1 6 3.5 2.7 600 300\n" + hs, "line 1: thickness is negative"},
        {"0 6 3.5 2.7 600 300\n" + hs,
         "line 2: a layer below the half-space (thickness 0 ends the model)"},
        {"1 6 0 2.7 600 300\n" + hs, "line 1: vs is 0: fluid layers are not supported"},
        {"1 6 -3.5 2.7 600 300\n" + hs, "line 1: vs -3.5 km/s is outside 0.05..50 km/s"},
        {"1 3.5 3.5 2.7 600 300\n" + hs,
         "line 1: vs 3.5 km/s is not below vp 3.5 km/s * sqrt(3/4)"},
        {"1 6 3.5 0 600 300\n" + hs, "line 1: density 0 g/cm^3 is outside 0.1..50 g/cm^3"},
        {"1 6 3.5 2.7 0 300\n" + hs, "line 1: qp 0 or qs 300 is outside 1..1e+09"},
        {"1 6 3.5 2.7 600 -1\n" + hs, "line 1: qp 600 or qs -1 is outside 1..1e+09"},
        {"2000 6 3.5 2.7 600 300\n" + hs, "line 1: thickness 2000 km is above 1000 km"},
        {"1 6 3.5 2.7 600 300\n" + std::string("1 6 3.5 2\0.7 600 300\n", 22) + hs,
         "line 2: a NUL byte"},
    };
    for (const auto& c : cases) {
        const auto m = parseLayeredModel(c.text);
        ASSERT_FALSE(m.ok()) << c.text;
        EXPECT_EQ(m.error(), c.message) << c.text;
    }
}

TEST(LayeredModel, ReadingAFileNamesIt) {
    const auto missing = readLayeredModel("/nonexistent/x.model");
    ASSERT_FALSE(missing.ok());
    EXPECT_EQ(missing.error(), "cannot open model file /nonexistent/x.model");
}

TEST(ComputeGreens, BadArgumentsAreRefusedWithTheirReason) {
    LayeredModel good;
    // Layer fields are in the same order as a model file's line: thickness, vp, vs, density, qp,
    // qs.
    good.layers = {{10, 6, 3.5, 2.7, 600, 300}, {0, 8, 4.6, 3.3, 600, 300}};
    LayeredModel noHalfSpace;
    noHalfSpace.layers = {{10, 6, 3.5, 2.7, 600, 300}};
    LayeredModel fluid;
    fluid.layers = {{10, 1.5, 0, 1.0, 600, 300}, {0, 8, 4.6, 3.3, 600, 300}};
    const double nan = std::numeric_limits<double>::quiet_NaN();
    struct Case {
        const LayeredModel* model;
        double depth;
        std::vector<double> distances, starts;
        double dt;
        std::size_t npts;
        double duration;
        std::string message;
    };
    // Model faults are reported by layer number, not by line. Depth must be above 0 and at most
    // 1000 km, so 0, -1 and NaN all fail.
    std::vector<Case> cases = {
        {&noHalfSpace,
         5,
         {10},
         {0},
         0.5,
         100,
         1,
         "layer 1: the last layer is the half-space and needs thickness 0"},
        {&fluid, 5, {10}, {0}, 0.5, 100, 1, "layer 1: vs is 0: fluid layers are not supported"},
        {&good,
         nan,
         {10},
         {0},
         0.5,
         100,
         1,
         "source depth nan km is not above 0 and at most 1000 km"},
        {&good,
         -1,
         {10},
         {0},
         0.5,
         100,
         1,
         "source depth -1 km is not above 0 and at most 1000 km"},
        {&good, 0, {10}, {0}, 0.5, 100, 1, "source depth 0 km is not above 0 and at most 1000 km"},
        {&good, 5, {-1}, {0}, 0.5, 100, 1, "distance -1 km is not within 0..3000 km"},
        {&good, 5, {nan}, {0}, 0.5, 100, 1, "distance nan km is not within 0..3000 km"},
        {&good, 5, {10, 20}, {0}, 0.5, 100, 1, "2 distances but 1 start times"},
        {&good, 5, {10}, {nan}, 0.5, 100, 1, "start time nan s is not usable"},
        {&good, 5, {10}, {0}, 0, 100, 1, "sample interval 0 s is not positive"},
        {&good, 5, {10}, {0}, -0.5, 100, 1, "sample interval -0.5 s is not positive"},
        {&good, 5, {10}, {0}, 0.5, 0, 1, "no samples asked for (npts 0)"},
        {&good, 5, {10}, {0}, 0.5, 100, 0, "source duration 0 s is not positive"},
        {&good,
         5,
         {10},
         {0},
         1e-3,
         4000000,
         1,
         "a record of 5000002 samples (windows and padding) is more than 4194304"},
    };
    // A top layer with vs 0.06 km/s, near the 0.05 km/s limit. With 80 distances of 400 km and dt
    // 0.01, the request exceeds the engine's memory.
    LayeredModel mud;
    mud.layers = {{1, 0.2, 0.06, 1.6, 600, 300}, {0, 8, 4.6, 3.3, 600, 300}};
    cases.push_back(
        {&mud, 5, std::vector<double>(80, 400.0), std::vector<double>(80, 0.0), 0.01, 30000, 1,
         "518598 wavenumbers up to 1.01e+03/km for 80 distances, or 3073 frequencies for "
         "1 depths, exceed the engine's memory (1000 MB of Bessel functions, 2000 MB of "
         "spectra); ask for fewer traces or a coarser dt"});
    for (const auto& c : cases) {
        Options o;
        o.dt = c.dt;
        o.npts = c.npts;
        o.sourceDuration = c.duration;
        // Each case changes one argument of an otherwise valid request, so the error reports that
        // fault alone.
        const auto r = computeGreens(*c.model, c.depth, c.distances, c.starts, o);
        ASSERT_FALSE(r.ok()) << c.message;
        EXPECT_EQ(r.error(), c.message);
    }
}

TEST(ComputeGreens, NoDistancesGiveNoTraces) {
    LayeredModel good;
    // A single layer of thickness 0 is a half-space-only model, and it is accepted.
    good.layers = {{0, 6, 3.5, 2.7, 600, 300}};
    // No distances and no start times is a valid request: the result succeeds and holds no traces.
    const auto r = computeGreens(good, 5, {}, {}, Options{});
    ASSERT_TRUE(r.ok()) << r.error();
    EXPECT_TRUE(r->empty());
}

}  // namespace
