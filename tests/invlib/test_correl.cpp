// This project's correl against a direct correlation, and correlate running
// on it with traces whose delay is known.

#include <gtest/gtest.h>

#include <cmath>
#include <random>
#include <vector>

#include "quon_invb.h"

namespace {

// Direct O(n^2) correlation, laid out as correl lays out its result: index
// p (1..2n) of the returned vector, index 0 unused.
std::vector<double> directCorrelation(const std::vector<float>& a, const std::vector<float>& b) {
    const int n = static_cast<int>(a.size()) - 1;
    std::vector<double> out(2 * n + 1, 0.0);
    for (int j = -(n - 1); j <= n - 1; ++j) {
        double sum = 0.0;
        for (int k = 1; k <= n; ++k) {
            if (k + j >= 1 && k + j <= n) sum += static_cast<double>(a[k + j]) * b[k];
        }
        out[j >= 0 ? j + 1 : 2 * n + 1 + j] = sum;
    }
    return out;
}

TEST(Correl, MatchesDirectCorrelationForAnyLength) {
    std::mt19937 random(7);
    std::uniform_real_distribution<float> value(-1.0f, 1.0f);
    for (int n : {1, 2, 3, 7, 16, 97, 128, 500, 1001, 4096}) {
        SCOPED_TRACE(n);
        std::vector<float> a(n + 1), b(n + 1);
        for (int k = 1; k <= n; ++k) {
            a[k] = value(random);
            b[k] = value(random);
        }
        const std::vector<float> aBefore = a, bBefore = b;
        std::vector<float> ans(2 * n + 1, 12345.0f);
        correl(a.data(), b.data(), n, ans.data());
        EXPECT_EQ(a, aBefore);
        EXPECT_EQ(b, bBefore);

        double energyA = 0.0, energyB = 0.0;
        for (int k = 1; k <= n; ++k) {
            energyA += a[k] * a[k];
            energyB += b[k] * b[k];
        }
        const double tolerance = 1e-5 * std::sqrt(energyA * energyB);
        const std::vector<double> expected = directCorrelation(a, b);
        for (int p = 1; p <= 2 * n; ++p) ASSERT_NEAR(ans[p], expected[p], tolerance) << p;
        EXPECT_EQ(ans[n + 1], 0.0f);
    }
}

TEST(Correl, PeakStandsAtTheDelayOfTheFirstArray) {
    // data1 is data2 delayed by 5 samples: the peak is at position 6 (shift 5);
    // the other way round it is among the negative shifts, at 2n + 1 - 5.
    const int n = 40;
    std::vector<float> early(n + 1, 0.0f), late(n + 1, 0.0f);
    early[10] = 1.0f;
    early[11] = -0.5f;
    late[15] = 1.0f;
    late[16] = -0.5f;
    std::vector<float> ans(2 * n + 1);
    correl(late.data(), early.data(), n, ans.data());
    EXPECT_NEAR(ans[6], 1.25f, 1e-5);
    EXPECT_NEAR(ans[1], 0.0f, 1e-5);
    correl(early.data(), late.data(), n, ans.data());
    EXPECT_NEAR(ans[2 * n + 1 - 5], 1.25f, 1e-5);
    EXPECT_NEAR(ans[6], 0.0f, 1e-5);
}

TEST(Correl, RepeatedLengthsGiveTheSameResult) {
    // Lengths alternate, as they do between stations; kept plans must not mix.
    std::vector<float> a(301), b(301);
    for (int k = 1; k <= 300; ++k) {
        a[k] = std::sin(k * 0.1f);
        b[k] = std::cos(k * 0.37f);
    }
    std::vector<float> first(601), again(601), other(2 * 120 + 1);
    correl(a.data(), b.data(), 300, first.data());
    for (int round = 0; round < 20; ++round) {
        correl(a.data(), b.data(), 100 + round, other.data());
    }
    correl(a.data(), b.data(), 300, again.data());
    EXPECT_EQ(first, again);
}

// A station whose observed and Green's-function traces are all of one length.
struct Station {
    explicit Station(int npData, int npGreen)
        : observed(3, std::vector<float>(npData, 0.0f)),
          green(8, std::vector<float>(npGreen, 0.0f)) {
        data.np = npData;
        data.t = observed[0].data();
        data.r = observed[1].data();
        data.z = observed[2].data();
        g.np = npGreen;
        float** u[8] = {&g.u1, &g.u2, &g.u3, &g.u4, &g.u5, &g.u6, &g.u7, &g.u8};
        for (int k = 0; k < 8; ++k) *u[k] = green[k].data();
    }
    std::vector<std::vector<float>> observed;
    std::vector<std::vector<float>> green;
    DATA data{};
    GREEN g{};
};

void pulse(std::vector<float>& trace, int at, float scale = 1.0f) {
    const float shape[] = {0.2f, 1.0f, -0.7f, 0.3f};
    for (int k = 0; k < 4; ++k) {
        if (at + k < static_cast<int>(trace.size())) trace[at + k] = scale * shape[k];
    }
}

TEST(Correlate, FindsTheDelayOfTheObservedTraces) {
    struct Case {
        int npData, npGreen, np2, greenAt, dataAt, expected;
    };
    const Case cases[] = {
        {256, 256, 256, 20, 37, 17},  // plain delay
        {600, 600, 128, 10, 50, 40},  // traces longer than np2 are cut
        {60, 50, 256, 10, 55, 45},    // shorter traces padded with zeros
        {101, 101, 101, 0, 49, 49},   // odd np2: the last shift searched is 49
        {128, 128, 128, 30, 30, 0},   // identical traces: shift 0
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "np2=" << c.np2 << " delay=" << c.dataAt - c.greenAt);
        Station s(c.npData, c.npGreen);
        pulse(s.observed[1], c.dataAt);  // radial
        pulse(s.green[3], c.greenAt);    // u4
        EXPECT_EQ(correlate(&s.data, &s.g, 0, c.np2), c.expected);
    }
}

TEST(Correlate, PeaksBeyondTheSearchedShiftsAreNotSeen) {
    // np2 = 101 searches shifts 0..49: the strong radial peak at 53 is beyond
    // them, so the weak tangential one at 5 is the answer.
    Station s(101, 101);
    pulse(s.observed[1], 53, 10.0f);
    pulse(s.green[2], 0);
    pulse(s.observed[0], 25, 0.1f);
    pulse(s.green[0], 20);
    EXPECT_EQ(correlate(&s.data, &s.g, 0, 101), 5);
}

TEST(Correlate, StrongestPairDecidesAndNegativePeaksCount) {
    Station s(200, 200);
    pulse(s.observed[0], 30);
    pulse(s.green[0], 20);  // t with u1: shift 10
    pulse(s.observed[2], 60);
    pulse(s.green[6], 35, -3.0f);  // z with u7, inverted and stronger: shift 25
    EXPECT_EQ(correlate(&s.data, &s.g, 0, 200), 25);
}

TEST(Correlate, UsesTheStationOfTheGivenIndex) {
    Station first(100, 100), second(100, 100);
    pulse(first.observed[0], 10);
    pulse(first.green[1], 10);
    pulse(second.observed[0], 18);
    pulse(second.green[1], 10);
    DATA data[2] = {first.data, second.data};
    GREEN green[2] = {first.g, second.g};
    EXPECT_EQ(correlate(data, green, 0, 100), 0);
    EXPECT_EQ(correlate(data, green, 1, 100), 8);
}

}  // namespace
