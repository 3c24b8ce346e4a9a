/*
 * Answers a request for trace sets at some depths and distances from the model's library when its
 * header matches and its traces are long enough, and computes every set it cannot supply in one
 * engine run. Leftover temporary files are cleared first, then the library is mapped and checked.
 * Each requested set is read and checksummed, and a set that is absent or damaged joins the
 * lacking list. The computed sets are merged into the library as it stands under the folder's
 * lock, so another writer's additions survive. A failed save is only reported, and the computed
 * sets are returned either way.
 */
#include "quon/gflib/lookup.hpp"

#include <algorithm>
#include <cmath>
#include <optional>

#include "quon/gflib/write_lock.hpp"
#include "quon/text.hpp"

namespace quon::gflib {
namespace {

// Why an intact library cannot serve `distancesKm` for `model`; empty when
// it can.
std::string mismatch(const LibraryView& v, const ModelFile& model,
                     std::span<const double> distancesKm) {
    if (std::string why = differences(v, model); !why.empty()) return why;
    // dt may be finer than kDefaultInterval but not coarser, with 1e-9 relative slack for
    // rounding.
    if (v.dt() > kDefaultInterval * (1 + 1e-9))
        return format("sampled at %g s, coarser than %g s", v.dt(), kDefaultInterval);
    if (v.traceCount() != greens::kTraceCount)
        return format("%u traces a set instead of %zu", v.traceCount(), greens::kTraceCount);
    // The trace length in seconds, from first to last sample, is compared with each requested
    // distance's span at this library's dt.
    const double span = (v.npts() - 1.0) * v.dt();
    for (double d : distancesKm)
        if (span + 1e-9 < setEnd(d) - setStart(d, v.dt()))
            return format("its traces (%g s) are too short for %g km", span, d);
    return "";
}

// "102 to 108 km every 1 km", or the distances one by one.
std::string kmList(std::span<const double> distancesKm) {
    std::vector<double> d(distancesKm.begin(), distancesKm.end());
    std::sort(d.begin(), d.end());
    // An even run needs three or more values and a positive step, and duplicates break it. {5, 7}
    // gives "5, 7 km".
    bool even = d.size() >= 3;
    for (std::size_t i = 2; even && i < d.size(); ++i)
        even = std::abs((d[i] - d[i - 1]) - (d[1] - d[0])) < 1e-9 && d[1] > d[0];
    if (even) return format("%g to %g km every %g km", d.front(), d.back(), d[1] - d[0]);
    std::string out;
    for (double km : d) out.append(out.empty() ? "" : ", ").append(format("%g", km));
    return out + " km";
}

// Adds `added` to the library as it is now, under its folder's lock: the
// sets another writer saved since it was read are kept, damaged ones are
// dropped (they are computed again when asked for), and a library that is
// refused now is replaced. `contents` is the empty library of the computed
// sets' interval and length. Says what it did.
void save(const std::string& path, const ModelFile& model, Contents contents,
          std::vector<TraceSet> added, const std::function<void(const std::string&)>& say) {
    // The count is taken before the sets are moved into contents.
    const std::size_t computed = added.size();
    // The lock is held until save returns, covering both the re-read below and the write.
    auto lock = WriteLock::take(path);
    if (!lock) {
        say("cannot save the computed sets (" + lock.error() + "): using them for this run only");
        return;
    }
    for (const std::string& part : lock->removed())
        say("removed " + part + ", left by a writer that was stopped");

    std::size_t damaged = 0;
    // The library is opened again under the lock, because another writer may have changed or
    // replaced it since lookUp read it. When it cannot be opened, the new file holds only the
    // added sets.
    if (auto now = MappedLibrary::open(path)) {
        const LibraryView& v = now->view();
        // Only the first added distance is checked here. A library that is refused now is not
        // carried over, and the added sets replace it.
        const bool usable = mismatch(v, model, std::span(&added.front().distanceKm, 1)).empty();
        // A usable library of another interval or length is left untouched, because the computed
        // sets could not go into it.
        if (usable && (std::abs(v.dt() - contents.dt) > 1e-12 || v.npts() != contents.npts)) {
            say("cannot save the computed sets (" + path +
                " was replaced meanwhile by a library of another interval or length): using "
                "them for this run only");
            return;
        }
        for (std::size_t i = 0; usable && i < v.sets().size(); ++i) {
            const SetInfo& info = v.sets()[i];
            // An existing set with the same key as an added one is left out so the added set takes
            // its place, as happens when its checksum failed at look-up.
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
    // writeLibrary sorts all the sets, so the order they are gathered in here does not matter.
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
                            std::span<const double> depthsKm, std::span<const double> distancesKm,
                            unsigned threads, const std::function<void(const std::string&)>& say) {
    using R = Result<LookupResult>;
    const std::size_t nz = depthsKm.size();
    LookupResult out;
    // Sets are indexed distance-major, k = distance × nz + depth, which is the order
    // LookupResult::at reads; k % nz and k / nz recover the two indices below.
    out.sets.resize(nz * distancesKm.size());
    std::vector<std::size_t> lacking;  // indices into out.sets

    // Leftover parts are removed without waiting for the lock, and a writer at work keeps its
    // files.
    for (const std::string& part : removeStaleParts(libraryPath))
        say("removed " + part + ", left by a writer that was stopped");

    bool missing = false;
    std::string refused;
    std::optional<MappedLibrary> library;
    // An absent library is not an error. Any other open or parse failure, or a header mismatch,
    // sets refused, and the library is not used.
    if (auto opened = MappedLibrary::open(libraryPath, &missing)) {
        refused = mismatch(opened->view(), model, distancesKm);
        if (refused.empty())
            library.emplace(std::move(opened).value());
        else
            refused = libraryPath + ": " + refused;
    } else if (!missing) {
        refused = opened.error();
    }
    if (library) {
        const LibraryView& v = library->view();
        for (std::size_t k = 0; k < out.sets.size(); ++k) {
            const auto at = v.find(depthsKm[k % nz], distancesKm[k / nz]);
            if (!at) {
                lacking.push_back(k);
                continue;
            }
            auto set = v.read(*at);
            if (!set) {
                // The other sets keep their own checksums: only this one is
                // computed again.
                say("library " + libraryPath + ": " + set.error() + ": computing it again");
                lacking.push_back(k);
                continue;
            }
            out.sets[k] = std::move(set).value();
        }
    }

    Contents contents;
    const std::string what = kmList(distancesKm) + format(" at %zu depths", nz);
    // With a library, the computed sets take its interval and length so they fit beside the sets
    // it already has.
    if (library) {
        out.dt = library->view().dt();
        contents = emptyContents(model, out.dt, library->view().npts());
        if (!lacking.empty())
            say(format("library %s lacks %zu of the %zu trace sets of ", libraryPath.c_str(),
                       lacking.size(), out.sets.size()) +
                what + ": computing them");
    } else {
        // Without a usable library, every set is computed at the default interval. The length
        // covers the whole default grid as well as the requested distances, so a later request for
        // any default-grid distance passes mismatch's length check.
        for (std::size_t k = 0; k < out.sets.size(); ++k) lacking.push_back(k);
        out.dt = kDefaultInterval;
        auto distances = defaultGrid().distancesKm;
        distances.insert(distances.end(), distancesKm.begin(), distancesKm.end());
        contents = emptyContents(model, out.dt, samplesFor(distances, out.dt));
        if (missing)
            say("no Green's-function library " + libraryPath + ": computing " + what +
                " (quon_gf_build makes the whole library)");
        else
            say("Green's-function library refused (" + refused + "): computing " + what +
                " into a new library");
    }
    // Everything was found in the library, so there is no engine run and no write.
    if (lacking.empty()) return out;

    // One engine run for every lacking depth and distance: the layer stack's
    // terms are shared, so a few more distances cost little.
    Grid grid;
    for (std::size_t k : lacking) {
        grid.depthsKm.push_back(depthsKm[k % nz]);
        grid.distancesKm.push_back(distancesKm[k / nz]);
    }
    // computeSets computes every pair of these unique depths and distances, which may include sets
    // nobody asked for; only the lacking ones are picked out below.
    for (auto* v : {&grid.depthsKm, &grid.distancesKm}) {
        std::sort(v->begin(), v->end());
        v->erase(std::unique(v->begin(), v->end()), v->end());
    }
    BuildOptions build;
    build.dt = out.dt;
    build.npts = contents.npts;
    build.threads = threads;
    auto computed = computeSets(model.model, grid, build);
    if (!computed) return R::failure(computed.error());
    std::vector<TraceSet> added;
    for (std::size_t k : lacking) {
        const auto it = std::find_if(computed->begin(), computed->end(), [&](const TraceSet& s) {
            // Exact comparison works here because the grid's values are copies of these same
            // inputs.
            return s.depthKm == depthsKm[k % nz] && s.distanceKm == distancesKm[k / nz];
        });
        if (it == computed->end()) return R::failure("the engine left out a trace set");
        out.sets[k] = *it;
        added.push_back(*it);
    }
    // A failed save below does not fail the look-up; the computed sets are returned either way.
    out.computed = lacking.size();

    save(libraryPath, model, std::move(contents), std::move(added), say);
    return out;
}

}  // namespace quon::gflib
