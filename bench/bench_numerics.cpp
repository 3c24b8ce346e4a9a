// The time-shift correlation through FFTW beside the same search done with a
// direct O(n^2) correlation, and the polarity grid of the focal sphere.
#include <benchmark/benchmark.h>

#include <array>
#include <cmath>
#include <vector>

#include "quon_invb.h"
#include "support.hpp"

namespace {

// One station of traces longer than the longest np2, the Green's functions
// being the observed traces delayed by a known shift plus noise.
struct Station {
    std::array<std::vector<float>, 3> obs;
    std::array<std::vector<float>, 8> green;
    DATA data{};
    GREEN gf{};

    Station() {
        constexpr int kHeld = 5000;
        for (int c = 0; c < 3; ++c) obs[c] = quon::bench::signal(kHeld, 100 + c);
        for (int k = 0; k < 8; ++k) {
            const std::vector<float> noise = quon::bench::signal(kHeld, 200 + k);
            const int c = k < 2 ? 0 : k < 5 ? 1 : 2;
            green[k].assign(kHeld, 0.0f);
            for (int j = 0; j + 17 < kHeld; ++j)
                green[k][j] = obs[c][j + 17] * (1.0f + 0.1f * k) + 0.01f * noise[j];
        }
        data.np = kHeld;
        data.t = obs[0].data();
        data.r = obs[1].data();
        data.z = obs[2].data();
        gf.np = kHeld;
        float** u[8] = {&gf.u1, &gf.u2, &gf.u3, &gf.u4, &gf.u5, &gf.u6, &gf.u7, &gf.u8};
        for (int k = 0; k < 8; ++k) *u[k] = green[k].data();
    }
};

Station& station() {
    static Station s;
    return s;
}

// correlate's search with the correlation summed directly: every shift of the
// searched half, every pair, in the same order and with the same tie rules.
int correlateDirect(const DATA& d, const GREEN& g, int np2) {
    const float* obs[8] = {d.t, d.t, d.r, d.r, d.r, d.z, d.z, d.z};
    const float* gre[8] = {g.u1, g.u2, g.u3, g.u4, g.u5, g.u6, g.u7, g.u8};
    std::vector<float> a(static_cast<std::size_t>(np2)), b(static_cast<std::size_t>(np2));
    float maximum = 0.0f;
    int zvalue = 0;
    for (int k = 0; k < 8; ++k) {
        for (int j = 0; j < np2; ++j) {
            a[j] = j < d.np ? obs[k][j] : 0.0f;
            b[j] = j < g.np ? gre[k][j] : 0.0f;
        }
        float best = 0.0f;
        int shift = 0;
        for (int j = 0; j < np2 / 2; ++j) {
            float c = 0.0f;
            for (int i = 0; i + j < np2; ++i) c += a[i + j] * b[i];
            const float m = std::fabs(c);
            if (m > best) {
                best = m;
                shift = j;
            }
        }
        if (best > maximum) {
            maximum = best;
            zvalue = shift;
        }
    }
    return zvalue;
}

void BM_correlate(benchmark::State& state) {
    Station& s = station();
    const int np2 = static_cast<int>(state.range(0));
    const int fft = correlate(&s.data, &s.gf, 0, np2);
    const int direct = correlateDirect(s.data, s.gf, np2);
    if (fft != direct) quon::bench::fail("correlate and the direct sum find different shifts");
    for (auto _ : state) benchmark::DoNotOptimize(correlate(&s.data, &s.gf, 0, np2));
}
BENCHMARK(BM_correlate)->Arg(512)->Arg(1024)->Arg(4096)->Unit(benchmark::kMicrosecond);

void BM_baseline_correlate_direct(benchmark::State& state) {
    Station& s = station();
    const int np2 = static_cast<int>(state.range(0));
    for (auto _ : state) benchmark::DoNotOptimize(correlateDirect(s.data, s.gf, np2));
}
BENCHMARK(BM_baseline_correlate_direct)
    ->Arg(512)
    ->Arg(1024)
    ->Arg(4096)
    ->Unit(benchmark::kMicrosecond);

void BM_polar(benchmark::State& state) {
    // A strike-slip double couple with a small isotropic part.
    double m[3][3] = {{0.1, 1.0, 0.0}, {1.0, 0.1, 0.0}, {0.0, 0.0, 0.1}};
    std::vector<char> rcode(32400);
    std::vector<azphi> grid(32400);
    for (auto _ : state) {
        polar(m, rcode.data(), grid.data());
        benchmark::DoNotOptimize(rcode.data());
    }
    state.SetItemsProcessed(static_cast<long long>(state.iterations() * 32400));
}
BENCHMARK(BM_polar)->Unit(benchmark::kMicrosecond);

}  // namespace
