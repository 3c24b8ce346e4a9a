// The layered-earth Green's functions: a whole library for one model (every
// trial depth, every distance 5-400 km in 5 km steps, at 0.25 s, each trace
// from r / 8.5 - 30 s to r / 2.5 + 200 s after the origin), all depths in one
// call on 2 threads and on every core, beside the same library computed one
// depth a call.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <thread>
#include <vector>

#include "quon/greens/greens.hpp"
#include "support.hpp"

namespace {

namespace g = quon::greens;

struct Library {
    g::LayeredModel model;
    std::vector<double> depths, distances, starts;
    g::Options options;

    Library() {
        // Northern California (gil7_).
        model.layers = {{1.0, 3.20, 1.50, 2.28, 600, 300},  {2.0, 4.50, 2.40, 2.28, 600, 300},
                        {1.0, 4.80, 2.78, 2.58, 600, 300},  {1.0, 5.51, 3.18, 2.58, 600, 300},
                        {12.0, 6.21, 3.40, 2.68, 600, 300}, {8.0, 6.89, 3.98, 3.00, 600, 300},
                        {0, 7.83, 4.52, 3.26, 600, 300}};
        depths = {5, 8, 11, 14, 17, 21, 24, 27, 30, 33, 36, 39};
        options.dt = 0.25;
        double span = 0;
        for (int km = 5; km <= 400; km += 5) {
            const double start =
                std::max(0.0, std::floor((km / 8.5 - 30) / options.dt) * options.dt);
            distances.push_back(km);
            starts.push_back(start);
            span = std::max(span, km / 2.5 + 200 - start);
        }
        options.npts = static_cast<std::size_t>(std::ceil(span / options.dt)) + 1;
    }

    std::size_t traces() const { return depths.size() * distances.size() * g::kTraceCount; }
};

const Library& library() {
    static const Library l;
    return l;
}

unsigned cores(const benchmark::State& state) {
    const auto asked = static_cast<unsigned>(state.range(0));
    return asked ? asked : std::max(1u, std::thread::hardware_concurrency());
}

void report(benchmark::State& state, double seconds, std::size_t runs) {
    const double coreSeconds = seconds * cores(state);
    state.counters["traces_per_core_s"] =
        static_cast<double>(library().traces() * runs) / coreSeconds;
}

// Times one whole library per iteration, made by `make(options)` on the
// thread count the benchmark's argument names.
template <class Make>
void timeLibrary(benchmark::State& state, Make make) {
    const Library& l = library();
    g::Options o = l.options;
    o.threads = static_cast<unsigned>(state.range(0));
    double seconds = 0;
    std::size_t runs = 0;
    for (auto _ : state) {
        const auto started = std::chrono::steady_clock::now();
        make(l, o);
        seconds +=
            std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
        ++runs;
    }
    report(state, seconds, runs);
}

void BM_greens_library(benchmark::State& state) {
    timeLibrary(state, [](const Library& l, const g::Options& o) {
        auto r = g::computeGreensDepths(l.model, l.depths, l.distances, l.starts, o);
        if (!r) quon::bench::fail(r.error());
        benchmark::DoNotOptimize(r->front().front().u[0].data());
    });
}
// A library takes seconds: one run makes the figure. The CPU time is the
// whole process's, every thread of the engine counted.
BENCHMARK(BM_greens_library)
    ->Arg(2)
    ->Arg(0)
    ->Iterations(1)
    ->Repetitions(1)
    ->UseRealTime()
    ->MeasureProcessCPUTime();

void BM_greens_library_per_depth(benchmark::State& state) {
    timeLibrary(state, [](const Library& l, const g::Options& o) {
        for (double depth : l.depths) {
            auto r = g::computeGreens(l.model, depth, l.distances, l.starts, o);
            if (!r) quon::bench::fail(r.error());
            benchmark::DoNotOptimize(r->front().u[0].data());
        }
    });
}
BENCHMARK(BM_greens_library_per_depth)
    ->Arg(2)
    ->Iterations(1)
    ->Repetitions(1)
    ->UseRealTime()
    ->MeasureProcessCPUTime();

}  // namespace
