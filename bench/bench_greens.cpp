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

#include "quon/gflib/build.hpp"
#include "quon/gflib/library.hpp"
#include "quon/gflib/lookup.hpp"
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

// ---- the Green's-function library of each bundled model, as quon_gf_build
// ---- makes it (the default grid: every km 5-400 km x 12 trial depths at
// ---- 0.25 s), written to a file; and one station's look-up in it.

namespace gf = quon::gflib;

std::string modelPath(const std::string& prefix) {
    return std::string(QUON_SOURCE_DIR) + "/site/models/" + prefix + ".model";
}

const quon::bench::ScratchDir& libraryDir() {
    static const quon::bench::ScratchDir dir("gflib");
    return dir;
}

void BM_gflib_library(benchmark::State& state, const std::string& prefix) {
    auto model = gf::loadModelFile(modelPath(prefix));
    if (!model) quon::bench::fail(model.error());
    const gf::Grid grid = gf::defaultGrid();
    gf::BuildOptions options;
    options.threads = 2;
    options.npts = gf::samplesFor(grid.distancesKm, options.dt);
    std::uint64_t bytes = 0;
    for (auto _ : state) {
        auto sets = gf::computeSets(model->model, grid, options);
        if (!sets) quon::bench::fail(sets.error());
        gf::Contents contents = gf::emptyContents(*model, options.dt, options.npts);
        contents.sets = std::move(sets).value();
        auto written = gf::writeLibrary(libraryDir().file(prefix + ".gfl"), std::move(contents));
        if (!written) quon::bench::fail(written.error());
        bytes = *written;
    }
    state.counters["bytes"] = static_cast<double>(bytes);
}
// Tens of seconds a library: one run makes the figure.
BENCHMARK_CAPTURE(BM_gflib_library, gil7_, std::string("gil7_"))
    ->Iterations(1)
    ->Repetitions(1)
    ->UseRealTime()
    ->Unit(benchmark::kSecond);
BENCHMARK_CAPTURE(BM_gflib_library, sc, std::string("sc"))
    ->Iterations(1)
    ->Repetitions(1)
    ->UseRealTime()
    ->Unit(benchmark::kSecond);

// What quon_lumo_prepsyn asks of the library for one station: the 12 trial
// depths at the 7 whole km around 105 km, the library opened and every set
// read with its checksum (the gil7_ library of the benchmark above).
void BM_gflib_lookup(benchmark::State& state) {
    auto model = gf::loadModelFile(modelPath("gil7_"));
    if (!model) quon::bench::fail(model.error());
    const std::string path = libraryDir().file("gil7_.gfl");
    const std::vector<double> depths = {5, 8, 11, 14, 17, 21, 24, 27, 30, 33, 36, 39};
    const std::vector<double> distances = {102, 103, 104, 106, 107, 108, 105};
    for (auto _ : state) {
        auto found = gf::lookUp(path, *model, depths, distances, 1, [](const std::string& line) {
            quon::bench::fail("the look-up had to do more: " + line);
        });
        if (!found || found->computed != 0) quon::bench::fail("the look-up failed");
        benchmark::DoNotOptimize(found->sets.front().traces.front().data());
    }
}
BENCHMARK(BM_gflib_lookup)->Iterations(20)->UseRealTime()->Unit(benchmark::kMillisecond);

}  // namespace
