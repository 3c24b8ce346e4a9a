// A whole result page of three stations, drawn with mt_plot through the cairo
// pen-plot library and written as PNG, as the inversion program does for
// every trial depth.
#include <benchmark/benchmark.h>

#include <array>
#include <cstdio>
#include <string>
#include <vector>

#include "penplot.h"
#include "quon_invb.h"
#include "support.hpp"

namespace {

// Each station carries 3 observed and 8 Green's traces, so the constructor builds 33 traces.
constexpr int kStations = 3;
constexpr int kHeld = 300;  // samples of the prepared traces, 1 s apart
constexpr int kWindow = 120;

// The traces vector owns every sample buffer, and the DATA and GREEN records hold only raw
// pointers into it. Those pointers stay valid as traces grows, because moving an inner vector
// keeps its buffer.
struct Page {
    quon::bench::ScratchDir dir{"page"};
    std::string png = dir.file("mt_page.png");
    std::vector<std::vector<float>> traces;
    std::array<DATA, kStations> ss{};
    std::array<GREEN, kStations> gg{};

    Page() {
        for (int i = 0; i < kStations; ++i) {
            DATA& d = ss[i];
            GREEN& g = gg[i];
            float** obs[3] = {&d.t, &d.r, &d.z};
            for (auto* p : obs) {
                // The seed is 300 plus the number of traces built so far, so each trace differs.
                // Station 0 uses seeds 300 to 310, and station 1 starts at 311.
                traces.push_back(quon::bench::signal(kHeld, 300 + traces.size()));
                *p = traces.back().data();
            }
            float** u[8] = {&g.u1, &g.u2, &g.u3, &g.u4, &g.u5, &g.u6, &g.u7, &g.u8};
            for (auto* p : u) {
                traces.push_back(quon::bench::signal(kHeld, 300 + traces.size()));
                // Green's traces are scaled to 1e-5 of the generated amplitude, unlike the
                // observed ones.
                for (float& v : traces.back()) v *= 1e-5f;
                *p = traces.back().data();
            }
            d.zz = 3;
            // Each trace holds 300 samples but only a 120-sample window is given.
            d.nn = kWindow;
            d.np = kHeld;
            d.dt = 1.0f;
            // Stations lie at 90, 110 and 130 km, with azimuths 0.35, 2.05 and 3.75.
            d.dist = 90.0f + 20.0f * i;
            d.azi = 0.35f + 1.7f * i;
            d.vr = 95.0f;
            std::snprintf(d.name, sizeof d.name, "ST%02d", i);
            g.zz = 0;
            g.nn = kWindow;
            g.np = kHeld;
            g.dt = 1.0f;
        }
    }

    void draw() {
        double m[3][3] = {{-1.59, 2.65, -2.19}, {2.65, 3.96, 0.57}, {-2.19, 0.57, -2.37}};
        // penplot_open must come before mt_plot, and a close failure means the PNG was not
        // written.
        if (penplot_open(png.c_str(), 11.0, 8.5) != 0) quon::bench::fail("cannot open " + png);
        mt_plot(ss.data(), gg.data(), kStations, 15.0f, -30.0f, 62.0f, 121.0f, -148.0f, 64.0f, m,
                89.0f, 11.0f, 0.0f, 4.99e22f, 4.4f, 1.2e-3f, 99.1f);
        if (penplot_close() != 0) quon::bench::fail("cannot write " + png);
    }
};

void BM_result_page_png(benchmark::State& state) {
    // The static Page is built once, outside the timed loop, so generating the traces is not
    // measured.
    static Page page;
    // mt_plot reports its scale factors on standard error.
    const quon::bench::Silence quiet(2);
    // Each iteration opens, draws and closes the PNG, so file writing is timed too.
    for (auto _ : state) page.draw();
}
BENCHMARK(BM_result_page_png)->Unit(benchmark::kMillisecond);

}  // namespace
