// Time-shift correlation: how far a station's observed traces and its Green's
// functions are shifted against each other. Every observed component is
// correlated with each Green's function that belongs to it; the shift of the
// largest correlation magnitude over all eight pairs is the answer.

#include <array>
#include <climits>

#include "quon_invb.h"

namespace {

struct Pair {
    float* DATA::*observed;
    float* GREEN::*green;
};

// The order matters: ties between pairs keep the earlier one.
constexpr std::array<Pair, 8> kPairs{{
    {&DATA::t, &GREEN::u1},
    {&DATA::t, &GREEN::u2},
    {&DATA::r, &GREEN::u3},
    {&DATA::r, &GREEN::u4},
    {&DATA::r, &GREEN::u5},
    {&DATA::z, &GREEN::u6},
    {&DATA::z, &GREEN::u7},
    {&DATA::z, &GREEN::u8},
}};

// Loads positions 1..np2 of `dest` from the first np2 samples of `trace`,
// which holds `held` samples: a longer trace is cut, a shorter one padded
// with zeros, and the trace is never read past what it holds.
void load(float* dest, const float* trace, int held, int np2) {
    for (int j = 0; j < np2; ++j) dest[j + 1] = j < held ? trace[j] : 0.0f;
}

}  // namespace

extern "C" int correlate(DATA* ss, GREEN* gg, int i, int np2) {
    // Without samples there is nothing to correlate, and the answer is the
    // shift every pair starts with (a single sample is correlated, but no
    // shift is searched, so it gives the same answer).
    if (np2 < 1) return 0;
    // The result array holds 2 x np2 values; a length whose double does not
    // fit the allocators' index type cannot be allocated.
    if (np2 > INT_MAX / 2) nrerror(const_cast<char*>("allocation failure in vector()"));

    const DATA& data = ss[i];
    const GREEN& green = gg[i];

    float* data1 = vector(1, np2);
    float* data2 = vector(1, np2);
    float* ans = vector(1, 2 * np2);

    std::array<float, 8> cormax{};
    std::array<int, 8> zcor{};
    float maximum = 0.0f;
    int zvalue = 0;

    const int searched = np2 / 2;
    for (std::size_t k = 0; k < kPairs.size(); ++k) {
        const Pair& pair = kPairs[k];
        if (k == 0 || kPairs[k - 1].observed != pair.observed) {
            load(data1, data.*pair.observed, data.np, np2);
        }
        load(data2, green.*pair.green, green.np, np2);
        correl(data1, data2, np2, ans);

        for (int j = 0; j < searched; ++j) {
            double magnitude = ans[j + 1];
            if (magnitude < 0.0) magnitude *= -1.0;
            // A value that is not a number compares false and replaces nothing.
            if (magnitude > cormax[k]) {
                cormax[k] = static_cast<float>(magnitude);
                zcor[k] = j;
            }
        }
        if (cormax[k] > maximum) {
            maximum = cormax[k];
            zvalue = zcor[k];
        }
    }

    free_vector(ans, 1, 2 * np2);
    free_vector(data2, 1, np2);
    free_vector(data1, 1, np2);
    return zvalue;
}
