/*
 * Builds inversion-ready input for the 2009 Alaska event from the shared data directory.
 * readStations parses the station list, nearest keeps the closest stations inside the scheduler's
 * distance limits, and prepare takes that selection. For every trial depth, prepare computes
 * Green's functions at the whole kilometres bracketing each station and interpolates them to the
 * station's own distance. It processes each station's SAC records once, after planting any
 * requested faults, and copies the result into every depth's station list. All steps share the
 * directory, the pass band, the 120 s window and the 300-sample, 1 s trace length defined below.
 */
#include "alaska2009.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <random>
#include <sstream>

#include "quon/greens/greens.hpp"
#include "quon/moment_tensor_run.hpp"
#include "quon/sac.hpp"
#include "quon/site/prepare.hpp"
#include "quon/site/signal.hpp"
#include "quon/windows.hpp"
#include "run_program.hpp"

namespace quon::test::alaska {
namespace {

// Relative to the source tree and resolved through sourcePath.
const std::string kDir = "../shared/realevent/alaska2009/";
constexpr double kLowHz = 0.02, kHighHz = 0.05;  // the scheduler's band at Mw 4.5
// kWindow is the inversion window in seconds and kSamples the trace length at 1 s, so every trace
// spans 300 s.
constexpr int kWindow = 120, kSamples = 300;

// T, R, Z displacement (cm) in the band at 1 s from the station's file start,
// with each component's signal-to-noise ratio over the inversion window.
void processedData(const StationInfo& s, double greenKm, const std::vector<Fault>& faults,
                   quon::invc::Station& out) {
    // greenKm is the station's rounded distance, so the data share a time base with Green's
    // functions at that distance.
    const double fileStart = quon::windows::fileStartS(greenKm);
    out.data.dt = 1.0f;
    out.data.start = static_cast<float>(fileStart);
    quon::site::PoleZero velocity;  // ground velocity per displacement: one zero at 0
    velocity.zeros = {{0.0, 0.0}};
    const char* names[] = {"T", "R", "Z"};
    for (int c = 0; c < 3; ++c) {
        const std::string path = quon::test::sourcePath(kDir + "records/" + s.network + "." +
                                                        s.name + "." + names[c] + ".sac");
        quon::sac::Reader reader(path);
        EXPECT_EQ(reader.status(), quon::sac::Status::Ok) << path;
        const auto& h = reader.header();
        // A negative npts in the header gives an empty buffer rather than a negative size.
        std::vector<float> raw(static_cast<std::size_t>(std::max(0, h.npts)));
        EXPECT_EQ(reader.readSamples(raw), quon::sac::Status::Ok) << path;
        std::vector<double> record(raw.begin(), raw.end());
        for (const Fault& f : faults) {
            if (f.station != s.name) continue;
            // Scale ignores component and multiplies all three components of the station.
            if (f.kind == Fault::Scale)
                for (double& v : record) v *= f.factor;
            if (f.kind == Fault::Reverse && f.component == c)
                for (double& v : record) v = -v;
            if (f.kind == Fault::Noise && f.component == c) {
                // Noise of the record's own size: a dead or disconnected
                // channel whose digitiser still talks.
                double sq = 0.0;
                for (double v : record) sq += v * v;
                const double rms = std::sqrt(sq / static_cast<double>(record.size()));
                // A fixed seed makes the planted noise identical on every run.
                std::mt19937 gen(2009);
                std::normal_distribution<double> noise(0.0, rms);
                for (double& v : record) v = noise(gen);
            }
        }
        // Reference time = origin: the record starts at b.
        const double windowStart = quon::windows::windowStartS(greenKm);
        // The signal-to-noise ratio is measured on the raw velocity record after any fault is
        // planted, before integration.
        out.snr[static_cast<std::size_t>(c)] =
            quon::site::signalToNoise(record, h.delta, h.begin, s.distanceKm, windowStart,
                                      windowStart + kWindow, kLowHz, kHighHz);
        auto cm = quon::site::displacementInBand(record, h.delta, velocity, 1.0, kLowHz, kHighHz);
        EXPECT_TRUE(cm) << path;
        // The offset is the file start relative to the record's begin b. For example, with b = -60
        // and a file start of 20 s, resampling starts 80 s into the record.
        auto y = quon::site::resample(*cm, h.delta, 1.0, kSamples, fileStart - h.begin);
        out.data.traces.emplace_back(y.begin(), y.end());
    }
}

}  // namespace

std::vector<StationInfo> readStations(std::string& why) {
    std::vector<StationInfo> out;
    const std::string path = quon::test::sourcePath(kDir + "stations.txt");
    // An empty result with a reason lets the tests skip instead of fail.
    if (!std::filesystem::exists(path)) {
        why = path + " is absent (../shared is not beside the project)";
        return out;
    }
    std::ifstream in(path);
    std::string line;
    while (std::getline(in, line)) {
        if (line.empty() || line[0] == '#') continue;
        std::istringstream f(line);
        StationInfo s;
        double lat, lon;
        // Latitude and longitude are read only to reach the later columns. Lines lacking any of
        // the six fields are dropped.
        if (f >> s.name >> s.network >> lat >> lon >> s.distanceKm >> s.azimuthDeg)
            out.push_back(s);
    }
    return out;
}

std::vector<StationInfo> nearest(std::vector<StationInfo> all, std::size_t n) {
    // Sorting by distance first makes the first n stations that pass the strict limits the nearest
    // ones.
    std::sort(all.begin(), all.end(), [](auto& a, auto& b) { return a.distanceKm < b.distanceKm; });
    std::vector<StationInfo> chosen;
    for (const auto& s : all)
        if (s.distanceKm > quon::kNearestStationKm && s.distanceKm < quon::kFarthestStationKm &&
            chosen.size() < n)
            chosen.push_back(s);
    return chosen;
}

std::vector<std::vector<quon::invc::Station>> prepare(const std::vector<StationInfo>& chosen,
                                                      const std::vector<Fault>& faults) {
    auto model = quon::greens::readLayeredModel(quon::test::sourcePath(kDir + "scak.model"));
    EXPECT_TRUE(model) << model.error();
    if (!model) return {};
    // The whole km below and above each station's distance, each computed
    // from its own file start; the station's files start at its rounded
    // distance's file start.
    std::vector<double> rounded, fileStarts, distances, starts, depths;
    for (const auto& s : chosen) {
        rounded.push_back(quon::windows::roundedDistanceKm(s.distanceKm));
        fileStarts.push_back(quon::windows::fileStartS(rounded.back()));
        // Two distances per station, in order, so station i's pair lands at indices 2i and 2i+1.
        // For example, 123.4 km gives 123 and 124 km.
        for (double km : {std::floor(s.distanceKm), std::floor(s.distanceKm) + 1}) {
            distances.push_back(km);
            // Each computation begins kRestBeforeS before that distance's file start, clamped at
            // zero.
            starts.push_back(
                std::max(0.0, quon::windows::fileStartS(km) - quon::site::kRestBeforeS));
        }
    }
    for (int d : quon::kTrialDepthsKm) depths.push_back(d);
    quon::greens::Options options;
    options.dt = 0.5;
    // The length covers the latest file start plus the 300-sample trace plus a 40 s margin, in 0.5
    // s steps. For example, a 60 s maximum gives (60 + 300 + 40) / 0.5 = 800.
    options.npts = static_cast<std::size_t>(
        (*std::max_element(fileStarts.begin(), fileStarts.end()) + kSamples + 40) / options.dt);
    auto greens = quon::greens::computeGreensDepths(*model, depths, distances, starts, options);
    EXPECT_TRUE(greens) << greens.error();
    if (!greens) return {};

    std::vector<quon::invc::Station> data(chosen.size());
    // Records are processed once and copied into each depth below.
    for (std::size_t i = 0; i < chosen.size(); ++i)
        processedData(chosen[i], rounded[i], faults, data[i]);

    // Interpolated at each station's own distance, as the inversion does.
    std::vector<std::vector<quon::invc::Station>> out;
    for (std::size_t k = 0; k < depths.size(); ++k) {
        std::vector<quon::invc::Station> stations;
        for (std::size_t i = 0; i < chosen.size(); ++i) {
            quon::invc::Station s = data[i];
            s.name = chosen[i].name;
            s.distance = static_cast<float>(chosen[i].distanceKm);
            s.azimuth = static_cast<float>(chosen[i].azimuthDeg);
            quon::invc::TraceSet around[2];
            for (std::size_t a = 0; a < 2; ++a) {
                const auto& g = (*greens)[k][2 * i + a];
                around[a].dt = 1.0f;
                // Each bracketing set is cut from its own distance's file start, not the
                // station's.
                around[a].start = static_cast<float>(quon::windows::fileStartS(g.distanceKm));
                // All eight Green's components are filtered into the band and resampled to 1 s.
                for (std::size_t u = 0; u < 8; ++u) {
                    auto y = quon::site::greensInBand(g.u[u], g.dt, g.startS, kLowHz, kHighHz,
                                                      around[a].start, 1.0, kSamples);
                    around[a].traces.emplace_back(y.begin(), y.end());
                }
            }
            s.greens = quon::invc::interpolateGreens(around[0], around[1], chosen[i].distanceKm);
            s.green = s.greens.reduced;
            // The window is placed at shift 0. The earlier starts leave room for the shifts
            // placeWindow and applyShift may use.
            auto w = quon::invc::placeWindow(s.data, s.green, 0, 0, kWindow,
                                             quon::windows::kDefaultMaxShiftS);
            EXPECT_TRUE(w) << w.error();
            if (w) s.window = *w;
            quon::invc::applyShift(s, 0.0);
            stations.push_back(std::move(s));
        }
        out.push_back(std::move(stations));
    }
    return out;
}

}  // namespace quon::test::alaska
