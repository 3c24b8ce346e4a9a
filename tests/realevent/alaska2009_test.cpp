// The southern-Alaska earthquake of 2009-04-07 20:12:55.351 (Mw 4.5, a
// normal fault) through the project's own chain: the records (ground
// velocity in cm/s, rotated, 0.2 s, from 60 s before the origin) integrated
// to displacement and band-passed by the data preparation's code, Green's
// functions of the layered model of the published solution from the
// project's engine, shaped as the Green's-function preparation shapes them,
// and the inversion core at every trial depth. The best depth's solution
// must lie within 30 degrees (Kagan angle) of the published 206/52/-90,
// with Mw 4.5 +- 0.2 and the best depth between 24 and 39 km; the table
// printed shows what moved when it does not.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "quon/greens/greens.hpp"
#include "quon/invc.hpp"
#include "quon/kagan.hpp"
#include "quon/moment_tensor_run.hpp"
#include "quon/sac.hpp"
#include "quon/site/prepare.hpp"
#include "quon/site/signal.hpp"
#include "quon/windows.hpp"
#include "run_program.hpp"

using namespace quon::invc;

namespace {

const std::string kDir = "../shared/realevent/alaska2009/";
constexpr double kLowHz = 0.02, kHighHz = 0.05;  // the scheduler's band at Mw 4.5
constexpr int kWindow = 120, kSamples = 300;
const quon::StrikeDipRake kPublished{206, 52, -90};

struct StationInfo {
    std::string name, network;
    double distanceKm = 0, azimuthDeg = 0;
};

std::vector<StationInfo> readStations() {
    std::vector<StationInfo> out;
    std::ifstream in(quon::test::sourcePath(kDir + "stations.txt"));
    std::string line;
    while (std::getline(in, line)) {
        if (line.empty() || line[0] == '#') continue;
        std::istringstream f(line);
        StationInfo s;
        double lat, lon;
        if (f >> s.name >> s.network >> lat >> lon >> s.distanceKm >> s.azimuthDeg)
            out.push_back(s);
    }
    return out;
}

// T, R, Z displacement (cm) in the band at 1 s from the station's file start.
TraceSet processedData(const StationInfo& s, double fileStart) {
    TraceSet set;
    set.dt = 1.0f;
    set.start = static_cast<float>(fileStart);
    quon::site::PoleZero velocity;  // ground velocity per displacement: one zero at 0
    velocity.zeros = {{0.0, 0.0}};
    for (const char* c : {"T", "R", "Z"}) {
        const std::string path =
            quon::test::sourcePath(kDir + "records/" + s.network + "." + s.name + "." + c + ".sac");
        quon::sac::Reader reader(path);
        EXPECT_EQ(reader.status(), quon::sac::Status::Ok) << path;
        const auto& h = reader.header();
        std::vector<float> raw(static_cast<std::size_t>(std::max(0, h.npts)));
        EXPECT_EQ(reader.readSamples(raw), quon::sac::Status::Ok) << path;
        // Reference time = origin: the record starts at b.
        auto cm = quon::site::displacementInBand(std::vector<double>(raw.begin(), raw.end()),
                                                 h.delta, velocity, 1.0, kLowHz, kHighHz);
        EXPECT_TRUE(cm) << path;
        auto y = quon::site::resample(*cm, h.delta, 1.0, kSamples, fileStart - h.begin);
        set.traces.emplace_back(y.begin(), y.end());
    }
    return set;
}

struct DepthResult {
    int depth = 0;
    Fit fit;
    Mechanism mech;
    double kagan = 0;
    std::vector<int> shifts;
};

// Inverts the given stations at every trial depth; the best depth has the
// highest variance reduction, as the scheduler chooses.
std::vector<DepthResult> invertAllDepths(const std::vector<StationInfo>& chosen) {
    auto model = quon::greens::readLayeredModel(quon::test::sourcePath(kDir + "scak.model"));
    EXPECT_TRUE(model) << model.error();
    if (!model) return {};
    std::vector<double> distances, fileStarts, starts, depths;
    for (const auto& s : chosen) {
        const double d = quon::windows::roundedDistanceKm(s.distanceKm);
        distances.push_back(d);
        fileStarts.push_back(quon::windows::fileStartS(d));
        starts.push_back(std::max(0.0, fileStarts.back() - quon::site::kRestBeforeS));
    }
    for (int d : quon::kTrialDepthsKm) depths.push_back(d);
    quon::greens::Options options;
    options.dt = 0.5;
    options.npts = static_cast<std::size_t>(
        (*std::max_element(fileStarts.begin(), fileStarts.end()) + kSamples + 40) / options.dt);
    auto greens = quon::greens::computeGreensDepths(*model, depths, distances, starts, options);
    EXPECT_TRUE(greens) << greens.error();
    if (!greens) return {};

    std::vector<TraceSet> data;
    for (std::size_t i = 0; i < chosen.size(); ++i)
        data.push_back(processedData(chosen[i], fileStarts[i]));

    std::vector<DepthResult> results;
    for (std::size_t k = 0; k < depths.size(); ++k) {
        std::vector<Station> stations;
        for (std::size_t i = 0; i < chosen.size(); ++i) {
            Station s;
            s.name = chosen[i].name;
            s.distance = static_cast<float>(chosen[i].distanceKm);
            s.azimuth = static_cast<float>(chosen[i].azimuthDeg);
            s.data = data[i];
            s.green.dt = 1.0f;
            s.green.start = static_cast<float>(fileStarts[i]);
            const auto& g = (*greens)[k][i];
            for (std::size_t u = 0; u < 8; ++u) {
                auto y = quon::site::greensInBand(g.u[u], g.dt, g.startS, kLowHz, kHighHz,
                                                  fileStarts[i], 1.0, kSamples);
                s.green.traces.emplace_back(y.begin(), y.end());
            }
            auto w = placeWindow(s.data, s.green, 0, 0, kWindow, quon::windows::kDefaultMaxShiftS);
            EXPECT_TRUE(w) << w.error();
            s.window = *w;
            stations.push_back(std::move(s));
        }
        auto fit = alignAndSolve(stations);
        EXPECT_TRUE(fit) << fit.error();
        if (!fit) return {};
        DepthResult r;
        r.depth = quon::kTrialDepthsKm[k];
        r.fit = *fit;
        r.mech = decompose(fit->m);
        r.kagan = quon::kaganAngle(quon::momentTensorOf(kPublished), fit->m);
        for (const auto& s : stations) r.shifts.push_back(s.window.shift);
        results.push_back(std::move(r));
    }
    return results;
}

void checkAndPrint(const char* what, const std::vector<StationInfo>& chosen) {
    const auto results = invertAllDepths(chosen);
    ASSERT_EQ(results.size(), quon::kTrialDepthsKm.size());
    std::printf("%s\n depth  strike dip rake   Mw    VR%%   Kagan\n", what);
    for (const auto& r : results)
        std::printf("  %2d   %6.0f %3.0f %4.0f  %4.2f  %5.1f  %5.1f\n", r.depth,
                    r.mech.plane1.strike, r.mech.plane1.dip, r.mech.plane1.rake, r.mech.mw,
                    r.fit.varianceReduction, r.kagan);
    const auto best = std::max_element(results.begin(), results.end(), [](auto& a, auto& b) {
        return a.fit.varianceReduction < b.fit.varianceReduction;
    });
    std::printf(
        " best depth %d km: %.0f/%.0f/%.0f (%.0f/%.0f/%.0f), Mw %.2f, VR %.1f %%, Kagan "
        "%.1f degrees to 206/52/-90\n station  dist_km  shift_s  VR%%\n",
        best->depth, best->mech.plane1.strike, best->mech.plane1.dip, best->mech.plane1.rake,
        best->mech.plane2.strike, best->mech.plane2.dip, best->mech.plane2.rake, best->mech.mw,
        best->fit.varianceReduction, best->kagan);
    for (std::size_t i = 0; i < chosen.size(); ++i)
        std::printf("  %-5s  %7.1f  %6d  %6.1f\n", chosen[i].name.c_str(), chosen[i].distanceKm,
                    best->shifts[i], best->fit.stationVR[i]);
    EXPECT_LE(best->kagan, 30.0);
    EXPECT_NEAR(best->mech.mw, 4.5, 0.2);
    EXPECT_GE(best->depth, 24);
    EXPECT_LE(best->depth, 39);
}

TEST(RealEarthquake, Alaska2009WithTheThreeNearestStations) {
    QUON_SKIP_WITHOUT_SHARED("realevent/alaska2009");
    std::vector<StationInfo> all = readStations();
    ASSERT_EQ(all.size(), 14u);
    std::vector<StationInfo> chosen;
    std::sort(all.begin(), all.end(), [](auto& a, auto& b) { return a.distanceKm < b.distanceKm; });
    for (const auto& s : all)
        if (s.distanceKm > quon::kNearestStationKm && s.distanceKm < quon::kFarthestStationKm &&
            chosen.size() < 3)
            chosen.push_back(s);
    checkAndPrint("three nearest stations within 45-400 km", chosen);
}

TEST(RealEarthquake, Alaska2009WithAllFourteenStations) {
    QUON_SKIP_WITHOUT_SHARED("realevent/alaska2009");
    const std::vector<StationInfo> all = readStations();
    ASSERT_EQ(all.size(), 14u);
    checkAndPrint("all fourteen stations", all);
}

}  // namespace
