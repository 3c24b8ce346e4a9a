// quon_lumo_prepsyn PREFIX DISTANCE LOW HIGH
//
// Writes the eight Green's functions of the model PREFIX for a station at
// DISTANCE km, at every trial depth, as Helmberger files "PREFIXDISTdDEPTH",
// filtered in the band LOW..HIGH and sampled like the processed data.
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <string>
#include <vector>

#include "prep.hpp"
#include "prep_common.hpp"
#include "quon/helm.hpp"
#include "quon/site/filter.hpp"
#include "quon/site/model.hpp"
#include "quon/site/prepare.hpp"
#include "quon/site/response.hpp"
#include "quon/site/signal.hpp"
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

    const std::string dir = setting("LUMO_MT_MODELDIR").value_or(QUON_SITE_MODELDIR);
    const std::string modelPath = dir + "/" + prefix + ".model";
    auto medium = readModelFile(modelPath);
    if (!medium) return fail(medium.error());
    std::printf(
        "%s: model %s (vp %.2f km/s, vs %.2f km/s, density %.2f g/cm3), distance %ld km, "
        "band %.2f-%.2f Hz\n",
        kProgram, modelPath.c_str(), medium->vpKmS, medium->vsKmS, medium->densityGcc, *dist, *low,
        *high);

    // The station's files start at fileStart (quon/windows.hpp), maybe before
    // the origin; the traces are computed from the origin to their end and
    // shaped as the data are (greensInBand).
    const double fileStart = quon::windows::fileStartS(static_cast<double>(*dist));
    const std::size_t fineSamples = static_cast<std::size_t>(std::lround(
        (std::max(0.0, fileStart) + kOutputSamples * kOutputInterval) / kSyntheticInterval));

    for (int depth : kTrialDepthsKm) {
        auto greens = fundamentalGreens(*medium, static_cast<double>(*dist), depth,
                                        kSyntheticInterval, fineSamples);
        std::vector<quon::helm::Trace> out(greens.size());
        for (std::size_t i = 0; i < greens.size(); ++i) {
            auto coarse = greensInBand(greens[i], kSyntheticInterval, 0.0, *low, *high, fileStart,
                                       kOutputInterval, kOutputSamples);
            out[i].dt = static_cast<float>(kOutputInterval);
            out[i].tt = static_cast<float>(fileStart);
            out[i].values.assign(coarse.begin(), coarse.end());
        }
        char name[96];
        std::snprintf(name, sizeof name, "%s%ldd%d", prefix.c_str(), *dist, depth);
        if (!quon::helm::writeFile(name, out, static_cast<int>(out.size())))
            return fail(std::string("cannot write ") + name);
        std::printf(
            "wrote %s: 8 Green's functions, %d samples at %.2f s from %.2f s after the origin, cm "
            "for 1e20 dyne-cm\n",
            name, kOutputSamples, kOutputInterval, fileStart);
    }
    return 0;
}

}  // namespace quon::site::prep
