#include "quon/gflib/lookup.hpp"

#include <algorithm>
#include <cmath>
#include <optional>

#include "quon/gflib/write_lock.hpp"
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

// Adds `added` to the library as it is now, under its folder's lock: the
// sets another writer saved since it was read are kept, damaged ones are
// dropped (they are computed again when asked for), and a library that is
// refused now is replaced. `contents` is the empty library of the computed
// sets' interval and length. Says what it did.
void save(const std::string& path, const ModelFile& model, Contents contents,
          std::vector<TraceSet> added, const std::function<void(const std::string&)>& say) {
    const std::size_t computed = added.size();
    auto lock = WriteLock::take(path);
    if (!lock) {
        say("cannot save the computed sets (" + lock.error() + "): using them for this run only");
        return;
    }
    for (const std::string& part : lock->removed())
        say("removed " + part + ", left by a writer that was stopped");

    std::size_t damaged = 0;
    if (auto now = MappedLibrary::open(path)) {
        const LibraryView& v = now->view();
        const bool usable = mismatch(v, model, added.front().distanceKm).empty();
        if (usable && (std::abs(v.dt() - contents.dt) > 1e-12 || v.npts() != contents.npts)) {
            say("cannot save the computed sets (" + path +
                " was replaced meanwhile by a library of another interval or length): using "
                "them for this run only");
            return;
        }
        for (std::size_t i = 0; usable && i < v.sets().size(); ++i) {
            const SetInfo& info = v.sets()[i];
            const bool replaced = std::any_of(added.begin(), added.end(), [&](const TraceSet& a) {
                return std::abs(a.depthKm - info.depthKm) < 1e-6 &&
                       std::abs(a.distanceKm - info.distanceKm) < 1e-6;
            });
            if (replaced) continue;
            auto set = v.read(i);
            if (set)
                contents.sets.push_back(std::move(set).value());
            else
                ++damaged;
        }
    }
    if (damaged > 0)
        say(format("dropped %zu damaged trace sets of %s: they are computed again when asked for",
                   damaged, path.c_str()));
    for (auto& s : added) contents.sets.push_back(std::move(s));
    const std::size_t held = contents.sets.size();
    auto written = writeLibrary(path, std::move(contents));
    if (written)
        say(format("saved %zu new trace sets in %s (%zu sets, %llu bytes)", computed, path.c_str(),
                   held, static_cast<unsigned long long>(*written)));
    else
        say("cannot save the computed sets (" + written.error() +
            "): using them for this run only");
}

}  // namespace

Result<LookupResult> lookUp(const std::string& libraryPath, const ModelFile& model,
                            std::span<const double> depthsKm, double distanceKm, unsigned threads,
                            const std::function<void(const std::string&)>& say) {
    using R = Result<LookupResult>;
    LookupResult out;
    out.sets.resize(depthsKm.size());
    std::vector<std::size_t> lacking;

    for (const std::string& part : removeStaleParts(libraryPath))
        say("removed " + part + ", left by a writer that was stopped");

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
                // The other sets keep their own checksums: only this one is
                // computed again.
                say("library " + libraryPath + ": " + set.error() + ": computing it again");
                lacking.push_back(i);
                continue;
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

    save(libraryPath, model, std::move(contents), std::move(computed).value(), say);
    return out;
}

}  // namespace quon::gflib
