#include "quon/gflib/lookup.hpp"

#include <optional>

#include "quon/text.hpp"

namespace quon::gflib {
namespace {

// Why an intact library cannot serve `distanceKm` for `model`; empty when it
// can.
std::string mismatch(const LibraryView& v, const ModelFile& model, double distanceKm) {
    if (v.modelChecksum() != model.checksum)
        return format("made from another model file (model checksum %016llx, %s has %016llx)",
                      static_cast<unsigned long long>(v.modelChecksum()), model.path.c_str(),
                      static_cast<unsigned long long>(model.checksum));
    if (v.dt() > kDefaultInterval * (1 + 1e-9))
        return format("sampled at %g s, coarser than %g s", v.dt(), kDefaultInterval);
    if (v.traceCount() != greens::kTraceCount)
        return format("%u traces a set instead of %zu", v.traceCount(), greens::kTraceCount);
    const double span = (v.npts() - 1.0) * v.dt();
    if (span + 1e-9 < setEnd(distanceKm) - setStart(distanceKm, v.dt()))
        return format("its traces (%g s) are too short for %g km", span, distanceKm);
    return "";
}

}  // namespace

Result<LookupResult> lookUp(const std::string& libraryPath, const ModelFile& model,
                            std::span<const double> depthsKm, double distanceKm, unsigned threads,
                            const std::function<void(const std::string&)>& say) {
    using R = Result<LookupResult>;
    LookupResult out;
    out.sets.resize(depthsKm.size());
    std::vector<std::size_t> lacking;

    bool missing = false;
    std::string refused;
    std::optional<MappedLibrary> library;
    if (auto opened = MappedLibrary::open(libraryPath, &missing)) {
        refused = mismatch(opened->view(), model, distanceKm);
        if (refused.empty())
            library.emplace(std::move(opened).value());
        else
            refused = libraryPath + ": " + refused;
    } else if (!missing) {
        refused = opened.error();
    }
    if (library) {
        const LibraryView& v = library->view();
        for (std::size_t i = 0; i < depthsKm.size(); ++i) {
            const auto at = v.find(depthsKm[i], distanceKm);
            if (!at) {
                lacking.push_back(i);
                continue;
            }
            auto set = v.read(*at);
            if (!set) {
                refused = libraryPath + ": " + set.error();
                library.reset();
                lacking.clear();
                break;
            }
            out.sets[i] = std::move(set).value();
        }
    }

    Contents contents;
    const std::string what = format("%g km at %zu depths", distanceKm, depthsKm.size());
    if (library) {
        out.dt = library->view().dt();
        contents = emptyContents(model, out.dt, library->view().npts());
        if (!lacking.empty())
            say(format("library %s lacks %g km at %zu of the depths: computing them",
                       libraryPath.c_str(), distanceKm, lacking.size()));
    } else {
        for (std::size_t i = 0; i < depthsKm.size(); ++i) lacking.push_back(i);
        out.dt = kDefaultInterval;
        auto distances = defaultGrid().distancesKm;
        distances.push_back(distanceKm);
        contents = emptyContents(model, out.dt, samplesFor(distances, out.dt));
        if (missing)
            say("no Green's-function library " + libraryPath + ": computing " + what +
                " (quon_gf_build makes the whole library)");
        else
            say("Green's-function library refused (" + refused + "): computing " + what +
                " into a new library");
    }
    if (lacking.empty()) return out;

    Grid grid;
    for (std::size_t i : lacking) grid.depthsKm.push_back(depthsKm[i]);
    grid.distancesKm = {distanceKm};
    BuildOptions build;
    build.dt = out.dt;
    build.npts = contents.npts;
    build.threads = threads;
    auto computed = computeSets(model.model, grid, build);
    if (!computed) return R::failure(computed.error());
    for (std::size_t k = 0; k < lacking.size(); ++k) out.sets[lacking[k]] = (*computed)[k];
    out.computed = lacking.size();

    if (library) {
        auto all = library->view().readAll();
        if (!all) {
            say("library " + libraryPath + " refused (" + all.error() +
                "): keeping only the sets computed now");
        } else {
            contents = std::move(all).value();
        }
    }
    for (auto& s : *computed) contents.sets.push_back(std::move(s));
    const std::size_t held = contents.sets.size();
    auto written = writeLibrary(libraryPath, std::move(contents));
    if (written)
        say(format("saved %zu new trace sets in %s (%zu sets, %llu bytes)", lacking.size(),
                   libraryPath.c_str(), held, static_cast<unsigned long long>(*written)));
    else
        say("cannot save the computed sets (" + written.error() +
            "): using them for this run only");
    return out;
}

}  // namespace quon::gflib
