// quon_lumo_prepsyn PREFIX DISTANCE LOW HIGH
//
// Writes the eight Green's functions of the model PREFIX for a station whose
// distance rounds to DISTANCE km, at every trial depth, as Helmberger files
// "PREFIXDISTdDEPTH", filtered in the band LOW..HIGH and sampled like the
// processed data; and the same for every whole km the station can be at
// (DISTANCE - 3 to DISTANCE + 3 km, where the station is within 2.5 km of
// DISTANCE), named the same way, so that the inversion interpolates the
// Green's functions at the station's own distance between its two whole-km
// neighbours. Each file starts at its own distance's file start. The Green's
// functions come from the model's library, which is completed first where it
// lacks a distance.
#include <cmath>
#include <cstdio>
#include <string>
#include <vector>

#include "prep.hpp"
#include "prep_common.hpp"
#include "quon/gflib/lookup.hpp"
#include "quon/helm.hpp"
#include "quon/settings.hpp"
#include "quon/site/model.hpp"
#include "quon/site/prepare.hpp"
#include "quon/site/synth.hpp"
#include "quon/windows.hpp"

#ifndef QUON_SITE_MODELDIR
#define QUON_SITE_MODELDIR "models"
#endif

namespace quon::site::prep {
namespace {

constexpr const char* kProgram = "quon_lumo_prepsyn";
constexpr int kFailure = 255;
constexpr const char* kUsage = "usage: quon_lumo_prepsyn model_prefix distance_km low high\n";
// The farthest station the scheduler chooses is below this; the file length
// holds S and its window up to it.
constexpr long kMaxDistanceKm = static_cast<long>(quon::kFarthestStationKm);
// A station lies within 2.5 km of its rounded distance: its whole-km
// neighbours lie within 3 km.
constexpr long kNeighbourReachKm = 3;

int fail(const std::string& why) {
    std::fprintf(stderr, "%s: %s\n", kProgram, why.c_str());
    return kFailure;
}

}  // namespace

int prepsynMain(int argc, char** argv) {
    if (argc != 5) {
        std::fputs(kUsage, stderr);
        return fail("expected 4 arguments, got " + std::to_string(argc - 1));
    }
    const std::string prefix = argv[1];
    if (!isValidModelPrefix(prefix)) return fail("bad model prefix: " + prefix);
    auto dist = parseInteger(argv[2]);
    if (!dist || *dist <= 0 || *dist > kMaxDistanceKm)
        return fail(std::string("distance must be a whole number of km, 1 to 400: ") + argv[2]);
    auto low = parseNumber(argv[3]), high = parseNumber(argv[4]);
    if (!low || !high || !(*low > 0) || !(*low < *high) || !(*high < 0.4 / kOutputInterval))
        return fail(std::string("band limits must satisfy 0 < low < high < 0.4 Hz: ") + argv[3] +
                    " " + argv[4]);

    namespace qs = quon::settings;
    const auto env = qs::Environment::process();
    const std::string modelDir = qs::text(env, qs::Id::ModelDir).value_or(QUON_SITE_MODELDIR);
    auto model = gflib::loadModelFile(modelDir + "/" + prefix + ".model");
    if (!model) return fail(model.error());
    const std::string libraryPath =
        qs::text(env, qs::Id::GfDir).value_or(modelDir) + "/" + prefix + ".gfl";
    std::printf("%s: model %s (%zu layers), library %s, distance %ld km, band %.2f-%.2f Hz\n",
                kProgram, model->path.c_str(), model->model.layers.size(), libraryPath.c_str(),
                *dist, *low, *high);
    std::fflush(stdout);

    std::vector<double> depths(kTrialDepthsKm.begin(), kTrialDepthsKm.end());
    // The whole km a station of this rounded distance can be at, the named
    // distance last (so that its files, which the inversion needs in any
    // case, are written last).
    std::vector<double> distances;
    for (long km = *dist - kNeighbourReachKm; km <= *dist + kNeighbourReachKm; ++km)
        if (km != *dist && km >= 1 && km <= kMaxDistanceKm)
            distances.push_back(static_cast<double>(km));
    distances.push_back(static_cast<double>(*dist));
    auto found =
        gflib::lookUp(libraryPath, *model, depths, distances, 0, [](const std::string& line) {
            std::printf("%s: %s\n", kProgram, line.c_str());
            std::fflush(stdout);
        });
    if (!found) return fail(found.error());

    // The files of a distance start at its file start (quon/windows.hpp),
    // maybe before the origin; each trace set is shaped as the data are
    // (greensInBand) from its own start, the ground at rest before it.
    for (std::size_t r = 0; r < distances.size(); ++r) {
        const double fileStart = quon::windows::fileStartS(distances[r]);
        for (std::size_t d = 0; d < depths.size(); ++d) {
            const gflib::TraceSet& set = found->at(r, d, depths.size());
            std::vector<quon::helm::Trace> out(8);
            for (std::size_t i = 0; i < out.size(); ++i) {
                const std::vector<double> trace(set.traces[i].begin(), set.traces[i].end());
                auto coarse = greensInBand(trace, found->dt, set.startS, *low, *high, fileStart,
                                           kOutputInterval, kOutputSamples);
                out[i].dt = static_cast<float>(kOutputInterval);
                out[i].tt = static_cast<float>(fileStart);
                out[i].values.assign(coarse.begin(), coarse.end());
            }
            char name[96];
            std::snprintf(name, sizeof name, "%s%.0fd%d", prefix.c_str(), distances[r],
                          kTrialDepthsKm[d]);
            if (!quon::helm::writeFile(name, out, static_cast<int>(out.size())))
                return fail(std::string("cannot write ") + name);
        }
        std::printf(
            "wrote %s%.0fd%d .. %s%.0fd%d: 8 Green's functions at %.0f km, %d samples at %.2f s "
            "from %.2f s after the origin, cm for 1e20 dyne-cm\n",
            prefix.c_str(), distances[r], kTrialDepthsKm.front(), prefix.c_str(), distances[r],
            kTrialDepthsKm.back(), distances[r], kOutputSamples, kOutputInterval, fileStart);
    }
    return 0;
}

}  // namespace quon::site::prep
