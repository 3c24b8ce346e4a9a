// correlate against a scripted correl: what it hands over, and how it picks
// the shift out of the results it gets back.

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <map>
#include <vector>

#include "quon_invb.h"

namespace {

// One recorded correl call: the two pointers as passed, so later calls can be checked for reusing
// the same arrays, and copies of what the arrays held at that moment, taken before the next call
// can overwrite them.
struct Call {
    float* data1;
    float* data2;
    int n;
    std::vector<float> first, second;  // positions 1..n as handed over
};

// Every correl call since the last clear, in order; the index k of a call here is the index of the
// script entry it answers with.
std::vector<Call> calls;
// The result each call returns: shift -> value at position shift + 1; all
// other positions 0, the second half of ans filled with huge values that must
// never be looked at.
std::vector<std::map<int, float>> script;

}  // namespace

// Replaces correl while correlate runs. The arrays are indexed from 1, so ans[1..2n] is written.
// Every position above n / 2 gets 1e30, so any read past the first half would win the search; for
// n = 16 the searchable positions are 1..8, which are shifts 0..7.
extern "C" void correl(float* data1, float* data2, int n, float* ans) {
    calls.push_back({data1, data2, n, std::vector<float>(data1 + 1, data1 + 1 + n),
                     std::vector<float>(data2 + 1, data2 + 1 + n)});
    for (int p = 1; p <= 2 * n; ++p) ans[p] = p > n / 2 ? 1e30f : 0.0f;
    // A call beyond the end of script keeps the all-zero first half.
    const std::size_t k = calls.size() - 1;
    if (k < script.size()) {
        // Shift s lands at ans[s + 1]; in the 13-sample case, shift 6 writes 50 over the 1e30 at
        // position 7 > 13 / 2.
        for (auto [shift, value] : script[k]) ans[shift + 1] = value;
    }
}

// Defined only so the tests link; reaching it aborts the whole test binary, so each passing test
// also shows correlate did not call it.
extern "C" void gaussj(double**, int, double**, int) {
    std::abort();
}

namespace {

// A station whose every sample can be told apart: component c sample j is 100(c + 1) + j, Green's
// function k sample j is -100(k + 1) - j. DATA and GREEN hold pointers into the member vectors, so
// a copied Station would still point at the original's storage.
struct Station {
    Station(int npData, int npGreen) {
        data.np = npData;
        g.np = npGreen;
        for (int c = 0; c < 3; ++c) {
            observed[c].resize(npData);
            for (int j = 0; j < npData; ++j) observed[c][j] = 100.0f * (c + 1) + j;
        }
        for (int k = 0; k < 8; ++k) {
            green[k].resize(npGreen);
            for (int j = 0; j < npGreen; ++j) green[k][j] = -100.0f * (k + 1) - j;
        }
        data.t = observed[0].data();
        data.r = observed[1].data();
        data.z = observed[2].data();
        // Lets one loop set u1 to u8 in order, green[0] going to u1.
        float** u[8] = {&g.u1, &g.u2, &g.u3, &g.u4, &g.u5, &g.u6, &g.u7, &g.u8};
        for (int k = 0; k < 8; ++k) *u[k] = green[k].data();
    }
    std::vector<float> observed[3];
    std::vector<float> green[8];
    DATA data{};
    GREEN g{};
};

// Resets the recorded calls, installs the scripted results and returns correlate's shift for a
// station whose observed and Green's arrays both have np2 samples.
int run(const std::vector<std::map<int, float>>& results, int np2 = 16) {
    calls.clear();
    script = results;
    Station s(np2, np2);
    return correlate(&s.data, &s.g, 0, np2);
}

TEST(Correlate, PairsComponentsAndGreensFunctionsInOrder) {
    Station s(5, 12);  // observed shorter than np2 = 8, Green's functions longer
    calls.clear();
    script.clear();
    EXPECT_EQ(correlate(&s.data, &s.g, 0, 8), 0);
    ASSERT_EQ(calls.size(), 8u);
    // Green's functions 1 and 2 pair with t, 3 to 5 with r and 6 to 8 with z.
    const int componentOf[8] = {0, 0, 1, 1, 1, 2, 2, 2};
    for (int k = 0; k < 8; ++k) {
        SCOPED_TRACE(k);
        EXPECT_EQ(calls[k].n, 8);
        EXPECT_EQ(calls[k].data1, calls[0].data1);  // the arrays are reused
        EXPECT_EQ(calls[k].data2, calls[0].data2);
        const float c = 100.0f * (componentOf[k] + 1);
        // The five observed samples are followed by zeros up to the eight positions.
        EXPECT_EQ(calls[k].first,
                  (std::vector<float>{c, c + 1, c + 2, c + 3, c + 4, 0.0f, 0.0f, 0.0f}));
        std::vector<float> cut;
        // The 12-sample Green's function is cut to its first eight samples.
        for (int j = 0; j < 8; ++j) cut.push_back(-100.0f * (k + 1) - j);
        EXPECT_EQ(calls[k].second, cut);
    }
}

TEST(Correlate, PicksTheLargestMagnitudeOverAllPairs) {
    const float nan = std::numeric_limits<float>::quiet_NaN();
    struct Case {
        const char* what;
        std::vector<std::map<int, float>> results;
        int np2;
        int expected;
    };
    // Each entry lists, per correl call in order, the shifts that call returns; calls past the
    // list return all zeros, and NaN or zero values never become the answer.
    const Case cases[] = {
        {"one pair peaks", {{}, {}, {}, {{5, 3.0f}}}, 16, 5},
        {"negative peak wins", {{{2, 4.0f}}, {}, {}, {}, {{6, -9.0f}}}, 16, 6},
        {"tie between pairs keeps the earlier pair",
         {{}, {}, {{3, 7.0f}}, {}, {}, {{5, 7.0f}}},
         16,
         3},
        {"tie between a peak and a trough keeps the earlier pair",
         {{{4, -7.0f}}, {}, {}, {}, {}, {}, {}, {{1, 7.0f}}},
         16,
         4},
        {"tie within a pair keeps the smaller shift", {{}, {{6, 2.0f}, {2, -2.0f}}}, 16, 2},
        {"not a number replaces nothing", {{{1, 1.0f}, {4, nan}}, {{7, nan}}}, 16, 1},
        {"nothing above zero", {{{3, 0.0f}}, {{5, nan}}}, 16, 0},
        {"last shift searched", {{}, {}, {}, {}, {}, {}, {}, {{7, 1.0f}}}, 16, 7},
        {"odd length searches shifts up to (np2 - 1) / 2 - 1", {{{5, 1.0f}, {6, 50.0f}}}, 13, 5},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(run(c.results, c.np2), c.expected);
        // All eight pairs are correlated whatever the scripted results.
        EXPECT_EQ(calls.size(), 8u);
    }
}

TEST(Correlate, TooShortToSearchGivesZero) {
    // A single sample is still correlated pair by pair; no length at all is not.
    for (auto [np2, correlations] : {std::pair{-3, 0u}, std::pair{0, 0u}, std::pair{1, 8u}}) {
        calls.clear();
        script.clear();
        Station s(4, 4);
        // With np2 = 1, n / 2 is 0, so no position is searched and the shift is 0 even after eight
        // correlations.
        EXPECT_EQ(correlate(&s.data, &s.g, 0, np2), 0) << np2;
        EXPECT_EQ(calls.size(), correlations) << np2;
    }
}

}  // namespace
