// The closed loop through the files the scheduler writes: noise-free data
// from the engine at each station's own distance, 1.3 to 2.3 km off the 5 km
// grid (two stations sharing a rounded distance), the Green's functions by
// the real quon_lumo_prepsyn under the rounded names, mt_inv.in with the
// exact distances, and the real quon_invc, in both of the scheduler's bands
// at Mw below 5. Each solution must lie within 1.5 degrees (Kagan) of the
// planted mechanism with a variance reduction of 99 % or more. The same
// inversion with the Green's functions of the rounded distances alone (the
// files of the whole km around them removed) is printed beside it.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <filesystem>
#include <map>
#include <numbers>
#include <string>
#include <vector>

#include "fixture.hpp"
#include "quon/gflib/build.hpp"
#include "quon/greens/greens.hpp"
#include "quon/helm.hpp"
#include "quon/kagan.hpp"
#include "quon/site/prepare.hpp"
#include "quon/windows.hpp"
#include "quon_invb.h"
#include "run_program.hpp"
#include "temp_dir.hpp"

namespace {

constexpr double kDepthKm = 11;
constexpr double kMo = 5e22;  // dyne-cm, Mw 4.4

struct Station {
    const char* name;
    double distanceKm, azimuthDeg;
};
// Off the grid by 1.4, 1.8, 2.2 and 1.3 km; the first two share 100 km.
constexpr Station kStations[] = {
    {"AAA", 98.6, 25}, {"BBB", 101.8, 140}, {"CCC", 152.2, 230}, {"DDD", 58.7, 310}};

struct Band {
    double low, high;
    int window;
};

std::string modelPath() {
    return quon::test::sourcePath("site/models/gil7_.model");
}

// T, R, Z of a mechanism at a station, shaped as the data are, at 1 s from the
// station's file start, from the engine's traces at its own distance.
std::vector<std::vector<float>> data(const quon::greens::GreensTraces& g, const Station& s,
                                     const quon::StrikeDipRake& m, const Band& band) {
    const double fileStart =
        quon::windows::fileStartS(quon::windows::roundedDistanceKm(s.distanceKm));
    std::vector<std::vector<double>> u;
    for (std::size_t k = 0; k < 8; ++k)
        u.push_back(quon::site::greensInBand(g.u[k], g.dt, g.startS, band.low, band.high, fileStart,
                                             1.0, 300));
    partl(static_cast<float>(m.strike), static_cast<float>(m.rake), static_cast<float>(m.dip),
          static_cast<float>(s.azimuthDeg * std::numbers::pi / 180));
    const double scale = kMo / 1e20;
    std::vector<std::vector<float>> out(3, std::vector<float>(300));
    for (std::size_t j = 0; j < 300; ++j) {
        out[0][j] = static_cast<float>(scale * (A[3] * u[0][j] + A[4] * u[1][j]));
        out[1][j] = static_cast<float>(scale * (A[0] * u[2][j] + A[1] * u[3][j] + A[2] * u[4][j]));
        out[2][j] = static_cast<float>(scale * (A[0] * u[5][j] + A[1] * u[6][j] + A[2] * u[7][j]));
    }
    return out;
}

struct Outcome {
    double kagan = 180, vr = 0;
};

Outcome invert(const std::string& dir, const quon::StrikeDipRake& planted) {
    quon::test::RunOptions o;
    o.cwd = dir;
    std::filesystem::remove(dir + "/mt_inv_lumo.out");
    auto r = quon::test::runProgram(quon::test::binPath("quon_invc"), {}, o);
    EXPECT_EQ(r.status, 0) << r.err;
    auto blocks = invctest::readBlocks(quon::test::readFile(dir + "/mt_inv_lumo.out"));
    EXPECT_EQ(blocks.size(), 1u);
    if (blocks.size() != 1) return {};
    auto& b = blocks[0];
    auto v = [&](const char* key) { return std::stod(b[key]); };
    const quon::MomentTensor m = {{{v("Mxx="), v("Mxy="), v("Mxz=")},
                                   {v("Mxy="), v("Myy="), v("Myz=")},
                                   {v("Mxz="), v("Myz="), v("Mzz=")}}};
    return {quon::kaganAngle(quon::momentTensorOf(planted), m), v("VarRed=")};
}

}  // namespace

TEST(InvcClosedLoop, GreensFunctionsAtEachStationsOwnDistance) {
    auto model = quon::greens::readLayeredModel(modelPath());
    ASSERT_TRUE(model) << model.error();
    std::vector<double> distances, starts;
    for (const Station& s : kStations) {
        distances.push_back(s.distanceKm);
        starts.push_back(quon::gflib::setStart(s.distanceKm, quon::gflib::kDefaultInterval));
    }
    quon::greens::Options options;
    options.dt = quon::gflib::kDefaultInterval;
    options.npts = quon::gflib::samplesFor(distances, options.dt);
    options.threads = 2;
    auto greens = quon::greens::computeGreens(*model, kDepthKm, distances, starts, options);
    ASSERT_TRUE(greens) << greens.error();

    const quon::StrikeDipRake mechanisms[] = {{30, 80, 10}, {120, 40, 90}, {250, 60, -60}};
    const Band bands[] = {{0.02, 0.05, 120}, {0.02, 0.1, 60}};
    std::printf(
        "band          window  mechanism      own distance: Kagan  VR %%   rounded: Kagan  VR "
        "%%\n");
    for (const Band& band : bands) {
        quon::test::TempDir dir;
        // The Green's functions as the scheduler has them made.
        char low[16], high[16];
        std::snprintf(low, sizeof low, "%.2f", band.low);
        std::snprintf(high, sizeof high, "%.2f", band.high);
        quon::test::RunOptions o;
        o.cwd = dir.path();
        o.setEnv["LUMO_MT_MODELDIR"] = quon::test::sourcePath("site/models");
        o.setEnv["LUMO_MT_GFDIR"] = QUON_INVC_TEST_GFDIR;
        o.timeoutSeconds = 300;
        for (int rounded : {60, 100, 150}) {
            auto r = quon::test::runProgram(quon::test::binPath("quon_lumo_prepsyn"),
                                            {"gil7_", std::to_string(rounded), low, high}, o);
            ASSERT_EQ(r.status, 0) << r.err;
        }
        for (const auto& planted : mechanisms) {
            std::string input = "4 " + std::to_string(static_cast<int>(kDepthKm)) + " 1 0\n";
            std::string greensLines;
            for (std::size_t i = 0; i < std::size(kStations); ++i) {
                const Station& s = kStations[i];
                const std::string file = std::string(s.name) + "_f" + high + "_BH.data";
                std::vector<quon::helm::Trace> traces(3);
                const auto d = data((*greens)[i], s, planted, band);
                for (int c = 0; c < 3; ++c) {
                    traces[c].dt = 1.0f;
                    traces[c].tt = static_cast<float>(
                        quon::windows::fileStartS(quon::windows::roundedDistanceKm(s.distanceKm)));
                    traces[c].values = d[c];
                }
                ASSERT_TRUE(quon::helm::writeFile(dir.file(file), traces, 3));
                char line[128];
                std::snprintf(line, sizeof line, "%s %.1f  %.1f 0 %d\n", file.c_str(), s.distanceKm,
                              s.azimuthDeg, band.window);
                input += line;
                std::snprintf(line, sizeof line, "gil7_%dd%d 0 %d\n",
                              quon::windows::roundedDistanceKm(s.distanceKm),
                              static_cast<int>(kDepthKm), band.window);
                greensLines += line;
            }
            dir.write("mt_inv.in", input + greensLines);
            SCOPED_TRACE(testing::Message()
                         << band.low << "-" << band.high << " Hz, " << planted.strike << "/"
                         << planted.dip << "/" << planted.rake);
            const Outcome own = invert(dir.path(), planted);
            EXPECT_LE(own.kagan, 1.5);
            EXPECT_GE(own.vr, 99.0);

            // The same with the rounded distances' Green's functions alone.
            quon::test::TempDir alone;
            for (const auto& e : std::filesystem::directory_iterator(dir.path())) {
                const std::string name = e.path().filename().string();
                if (name.rfind("gil7_", 0) == 0) {
                    const bool named = name.rfind("gil7_60d", 0) == 0 ||
                                       name.rfind("gil7_100d", 0) == 0 ||
                                       name.rfind("gil7_150d", 0) == 0;
                    if (!named) continue;
                }
                std::filesystem::copy(e.path(), alone.file(name));
            }
            const Outcome rounded = invert(alone.path(), planted);
            std::printf("%.2f-%.2f Hz  %4d s  %3.0f/%2.0f/%4.0f   %19.2f  %6.2f  %14.2f  %6.2f\n",
                        band.low, band.high, band.window, planted.strike, planted.dip, planted.rake,
                        own.kagan, own.vr, rounded.kagan, rounded.vr);
        }
    }
}
