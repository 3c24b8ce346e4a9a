// The mechanism diagram at drawing level 5 (shaded quadrants and both nodal
// curves) into the recording pen of the plotting tests, so that the figure is
// the diagram's own work and no rasterising.
#include <benchmark/benchmark.h>

#include <vector>

#include "quon_invb.h"
#include "recording_pen.hpp"

namespace {

void BM_mplot_level5(benchmark::State& state) {
    // An oblique-normal double couple: strike 120, dip 65, rake -150, as the
    // moment tensor x = north, y = east, z = down.
    double m[3][3] = {{-0.159, 0.265, -0.219}, {0.265, 0.396, 0.057}, {-0.219, 0.057, -0.237}};
    std::vector<char> rcode(32400);
    std::vector<int> iqual(32400);
    std::vector<azphi> ev(32400);
    char label[] = " ";
    char* rsta[] = {label};
    char title[] = " ";
    std::size_t calls = 0;
    for (auto _ : state) {
        quon::test::pen::reset();
        benchmark::DoNotOptimize(mplot(7, rsta, rcode.data(), iqual.data(), ev.data(), 3.0f, 65.0f,
                                       -150.0f, 120.0f, title, 5, 0, coord{9.0f, 3.0f}, m));
        calls = quon::test::pen::calls().size();
    }
    state.counters["pen_calls"] = static_cast<double>(calls);
}
BENCHMARK(BM_mplot_level5)->Unit(benchmark::kMicrosecond);

}  // namespace
