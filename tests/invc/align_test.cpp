// The alignment on noise-free synthetics of the layered-earth Green's
// functions: fourteen stations from 50 to 390 km, each moved by its own
// delay either way, most of them between two samples. Every shift must come
// back within 0.05 s and the fit must be all but perfect; an alignment on
// one fundamental trace picks wrong lags here, because at most azimuths the
// mechanism weights that trace down or turns it over, and one to whole
// samples misses every fraction.
#include <gtest/gtest.h>

#include <cmath>
#include <numbers>

#include "quon/greens/greens.hpp"
#include "quon/invc.hpp"
#include "quon/kagan.hpp"
#include "quon/site/prepare.hpp"
#include "quon/windows.hpp"
#include "quon_invb.h"
#include "run_program.hpp"
#include "temp_dir.hpp"

using namespace quon::invc;

namespace {

constexpr double kRad = std::numbers::pi / 180.0;

TEST(InvcAlignment, EveryShiftComesBackWithinAFractionOfASampleOnLayeredSynthetics) {
    const double distances[14] = {50,  65,  85,  105, 130, 155, 180,
                                  210, 240, 270, 300, 330, 360, 390};
    const double planted[14] = {3.3,  -4.7, 0,    6,    -2.45, 5.5,   -6.15,
                                1.08, -0.6, 4.25, -5.9, 2.5,   -3.35, 6.8};
    const quon::StrikeDipRake mechanism{206, 52, -90};
    const double depth = 24, mo = 5e22;  // Mw 4.4
    const double low = 0.02, high = 0.05;
    const int window = 120, samples = 300;

    auto model = quon::greens::parseLayeredModel(
        quon::test::readFile(quon::test::sourcePath("site/models/gil7_.model")));
    ASSERT_TRUE(model) << model.error();
    quon::greens::Options options;
    options.dt = 0.5;
    std::vector<double> starts(14, 0.0);
    std::vector<double> fileStarts;
    double latest = 0.0;
    for (double d : distances) {
        fileStarts.push_back(quon::windows::fileStartS(d));
        latest = std::max(latest, fileStarts.back());
    }
    options.npts = static_cast<std::size_t>((latest + samples + 10) / options.dt);
    auto greens = quon::greens::computeGreens(*model, depth, distances, starts, options);
    ASSERT_TRUE(greens) << greens.error();

    std::vector<Station> stations;
    for (std::size_t i = 0; i < 14; ++i) {
        SCOPED_TRACE(distances[i]);
        const auto& g = (*greens)[i];
        Station s;
        s.name = std::string("S").append(std::to_string(i));
        s.distance = static_cast<float>(distances[i]);
        s.azimuth = static_cast<float>(i * 360.0 / 14 + 7);
        s.green.dt = s.data.dt = 1.0f;
        s.green.start = s.data.start = static_cast<float>(fileStarts[i]);
        for (std::size_t k = 0; k < 8; ++k) {
            auto u = quon::site::greensInBand(g.u[k], g.dt, g.startS, low, high, fileStarts[i], 1.0,
                                              samples);
            s.green.traces.emplace_back(u.begin(), u.end());
        }
        // The data: the planted mechanism's synthetics, later by the planted
        // delay (earlier when it is negative), shaped from the engine's
        // traces at the moved times (the alignment moves its synthetics by
        // another interpolation).
        partl(static_cast<float>(mechanism.strike), static_cast<float>(mechanism.rake),
              static_cast<float>(mechanism.dip), static_cast<float>(s.azimuth * kRad));
        std::vector<std::vector<double>> moved;
        for (std::size_t k = 0; k < 8; ++k)
            moved.push_back(quon::site::greensInBand(g.u[k], g.dt, g.startS, low, high,
                                                     fileStarts[i] - planted[i], 1.0, samples));
        const auto& u = moved;
        s.data.traces.assign(3, std::vector<float>(samples, 0.0f));
        for (int j = 0; j < samples; ++j) {
            s.data.traces[0][j] = static_cast<float>(mo / 1e20 * (A[3] * u[0][j] + A[4] * u[1][j]));
            s.data.traces[1][j] =
                static_cast<float>(mo / 1e20 * (A[0] * u[2][j] + A[1] * u[3][j] + A[2] * u[4][j]));
            s.data.traces[2][j] =
                static_cast<float>(mo / 1e20 * (A[0] * u[5][j] + A[1] * u[6][j] + A[2] * u[7][j]));
        }
        auto w = placeWindow(s.data, s.green, 0, 0, window, quon::windows::kDefaultMaxShiftS);
        ASSERT_TRUE(w) << w.error();
        s.window = *w;
        stations.push_back(std::move(s));
    }

    auto fit = alignAndSolve(stations);
    ASSERT_TRUE(fit) << fit.error();
    for (std::size_t i = 0; i < 14; ++i) {
        EXPECT_NEAR(stations[i].window.shift, planted[i], 0.05) << stations[i].name;
        EXPECT_GE(fit->stationVR[i], 99.0) << stations[i].name;
    }
    EXPECT_GE(fit->varianceReduction, 99.0);
    EXPECT_LT(quon::kaganAngle(quon::momentTensorOf(mechanism), fit->m), 1.0);
    const Mechanism m = decompose(fit->m);
    EXPECT_NEAR(m.mo, mo, 0.01 * mo);
    double worst = 0;
    for (std::size_t i = 0; i < 14; ++i)
        worst = std::max(worst, std::abs(stations[i].window.shift - planted[i]));
    std::printf("alignment: %d solutions, VR %.3f %%, shifts within %.4f s of the planted\n",
                fit->rounds, fit->varianceReduction, worst);
}

}  // namespace
