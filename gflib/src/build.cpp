/*
 * Derives each trace set's time span and sample count from its distance, runs the Green's-function
 * engine over a grid of depths and distances, and turns the engine's output into float trace sets.
 * It also loads a model file with a checksum of its bytes and writes the description texts that
 * tie a library to that model and engine. It compares a library's header with a model, or with
 * another library file, and reports the first difference as text. The span rule text that
 * describeFor writes is formatted from the same constants that setStart and setEnd use, so
 * changing those constants makes earlier libraries compare as different.
 */
#include "quon/gflib/build.hpp"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <filesystem>

#include "quon/moment_tensor_run.hpp"
#include "quon/read_file.hpp"
#include "quon/text.hpp"
#include "quon/windows.hpp"

namespace quon::gflib {

// A set starts at the arrival at kStartSpeedKmS less kStartLeadS, clamped at zero and floored onto
// the sample grid, so every set starts at a whole multiple of dt. For example, t = 12.34 s with dt
// = 0.05 gives floor(246.8) = 246 samples, which is 12.3 s. The 1e-9 stops a t that sits on the
// grid, whose quotient comes out as 245.9999999, from losing a whole sample.
double setStart(double distanceKm, double dt) {
    const double t = distanceKm / kStartSpeedKmS - kStartLeadS;
    return t <= 0 ? 0.0 : std::floor(t / dt + 1e-9) * dt;
}

// A set must reach the later of two ends: the slow-wave arrival plus kTailS, and the end of the
// data window that windows places at this distance. Taking the later one makes the traces cover
// both.
double setEnd(double distanceKm) {
    return std::max(distanceKm / kEndSpeedKmS + kTailS,
                    windows::fileStartS(distanceKm) + windows::kFileSpanS);
}

// Distances are made as first + k * step with a rounded count rather than by adding steps. This
// keeps rounding from drifting and keeps the last distance from being lost to a count that is off
// by one.
Grid defaultGrid() {
    Grid g;
    for (int d : kTrialDepthsKm) g.depthsKm.push_back(d);
    const auto steps =
        static_cast<int>(std::lround((kLastDistanceKm - kFirstDistanceKm) / kDistanceStepKm));
    for (int k = 0; k <= steps; ++k)
        g.distancesKm.push_back(kFirstDistanceKm + k * kDistanceStepKm);
    return g;
}

// Returns the sample count that covers the longest span of any distance, and at least lengthS,
// counting both ends. A span of 100.02 s at dt = 0.05 gives ceil(2000.4) + 1 = 2002 samples. A
// span of exactly 100 s gives 2001, because the 1e-9 stops 2000.0000001 from rounding up.
std::uint32_t samplesFor(const std::vector<double>& distancesKm, double dt, double lengthS) {
    double span = lengthS;
    for (double d : distancesKm) span = std::max(span, setEnd(d) - setStart(d, dt));
    return static_cast<std::uint32_t>(std::ceil(span / dt - 1e-9)) + 1;
}

Result<std::vector<TraceSet>> computeSets(const greens::LayeredModel& model, const Grid& grid,
                                          const BuildOptions& options) {
    using R = Result<std::vector<TraceSet>>;
    // An npts of zero in options means it is derived from the grid. A caller that adds to a
    // library passes that library's npts so the new sets fit it.
    const std::uint32_t npts =
        options.npts ? options.npts : samplesFor(grid.distancesKm, options.dt);
    std::vector<double> starts;
    // Each distance gets its own start, shared by every depth at that distance.
    for (double d : grid.distancesKm) starts.push_back(setStart(d, options.dt));
    greens::Options engine;
    engine.dt = options.dt;
    engine.npts = npts;
    engine.sourceDuration = greens::kSourceDurationS;
    engine.threads = options.threads;

    // All depths in one call: the engine shares the layer stack's terms.
    auto traces =
        greens::computeGreensDepths(model, grid.depthsKm, grid.distancesKm, starts, engine);
    if (!traces) return R::failure(traces.error());
    // The engine's result is indexed by depth, then by distance. Any shape other than depthsKm by
    // distancesKm fails the whole call instead of returning a partial grid.
    if (traces->size() != grid.depthsKm.size())
        return R::failure("the engine returned the wrong number of depths");
    // Sets come out depth after depth, and each depth holds every distance in grid order.
    std::vector<TraceSet> sets;
    for (std::size_t z = 0; z < grid.depthsKm.size(); ++z) {
        const auto& row = (*traces)[z];
        if (row.size() != grid.distancesKm.size())
            return R::failure("the engine returned the wrong number of distances");
        for (std::size_t i = 0; i < row.size(); ++i) {
            const greens::GreensTraces& g = row[i];
            TraceSet s;
            s.depthKm = grid.depthsKm[z];
            s.distanceKm = grid.distancesKm[i];
            s.startS = g.startS;
            for (const auto& u : g.u) {
                // Every trace must hold exactly npts samples and only finite values before it is
                // narrowed to float, so a short trace, NaN or infinity never reaches a library.
                if (u.size() != npts) return R::failure("the engine returned a short trace");
                std::vector<float> f(npts);
                for (std::size_t k = 0; k < npts; ++k) {
                    if (!std::isfinite(u[k]))
                        return R::failure("the engine returned a non-finite value");
                    f[k] = static_cast<float>(u[k]);
                }
                s.traces.push_back(std::move(f));
            }
            sets.push_back(std::move(s));
        }
    }
    return sets;
}

// The checksum is taken over the raw bytes, so any edit to the file, even to spacing, gives
// another checksum and makes libraries of the old text compare as made from another model. The
// name is the file's stem: "earth" for "/m/earth.txt".
Result<ModelFile> loadModelFile(const std::string& path) {
    using R = Result<ModelFile>;
    std::string bytes;
    switch (readWholeFile(path, bytes)) {
        case ReadStatus::CannotOpen:
            return R::failure("cannot open model file " + path);
        case ReadStatus::CannotRead:
            return R::failure("cannot read model file " + path);
        case ReadStatus::Ok:
            break;
    }
    auto model = greens::parseLayeredModel(bytes);
    if (!model) return R::failure(path + ": " + model.error());
    ModelFile m;
    m.path = path;
    m.name = std::filesystem::path(path).stem().string();
    m.checksum = fnv1a64(bytes);
    m.text = std::move(bytes);
    m.model = std::move(model).value();
    return m;
}

// These texts are stored in every library and compared word for word by differences(). Changing
// any of them, or the constants the span rule is formatted from, makes existing libraries be
// refused as made another way.
Description describeFor(const ModelFile& model) {
    Description d;
    d.modelName = model.name;
    d.modelText = model.text;
    d.engine = greens::engineDescription();
    d.sourcePulse = "Hann moment rate (1 - cos(2 pi t / T)) / T on 0..T";
    d.units =
        "displacement in cm for a moment of 1e20 dyne-cm (the explosion: 1e20 dyne-cm on the "
        "diagonal); radial away from the source, tangential the radial turned clockwise seen "
        "from above, vertical up; times in s after the origin; depths and distances in km";
    for (const char* name : greens::kTraceNames) d.traceNames.emplace_back(name);
    d.spanRule = format(
        "a set at distance d starts at max(0, d / %g km/s - %g s) floored to the sample "
        "interval and reaches at least max(d / %g km/s + %g s, d / %g km/s - %g s + %g s)",
        kStartSpeedKmS, kStartLeadS, kEndSpeedKmS, kTailS, windows::kReducingVelocityKmS,
        windows::kLeadS + windows::kShiftRoomS, windows::kFileSpanS);
    return d;
}

// Builds a header without sets; writers push the sets into it before calling writeLibrary.
Contents emptyContents(const ModelFile& model, double dt, std::uint32_t npts) {
    Contents c;
    c.modelChecksum = model.checksum;
    c.dt = dt;
    c.npts = npts;
    c.traceCount = greens::kTraceCount;
    c.sourceDuration = greens::kSourceDurationS;
    c.description = describeFor(model);
    return c;
}

namespace {

// The first item in which a library's header (`have`, its model checksum
// and source duration) differs from `want`'s; `whose` names the other side.
std::string descriptionDifference(const LibraryView& have, std::uint64_t wantChecksum,
                                  const Description& want, double wantDuration,
                                  const std::string& whose, const std::string& wantFile) {
    // The checks run in a fixed order and the first one that differs is reported. The model text
    // is compared as well as its checksum. An empty string means every item matches.
    const Description& d = have.description();
    if (have.modelChecksum() != wantChecksum || d.modelText != want.modelText)
        return format("made from another model file (model checksum %016llx, %s has %016llx)",
                      static_cast<unsigned long long>(have.modelChecksum()), wantFile.c_str(),
                      static_cast<unsigned long long>(wantChecksum));
    // The source duration is compared exactly, not within a tolerance.
    if (have.sourceDuration() != wantDuration)
        return format("made for a source pulse of %g s, %s uses %g s", have.sourceDuration(),
                      whose.c_str(), wantDuration);
    struct Item {
        const char* what;
        const std::string& have;
        const std::string& want;
    };
    for (const Item& i : {Item{"made by another engine", d.engine, want.engine},
                          Item{"made for another source pulse", d.sourcePulse, want.sourcePulse},
                          Item{"made in other units", d.units, want.units},
                          Item{"made with another span rule", d.spanRule, want.spanRule}})
        if (i.have != i.want)
            return std::string(i.what) + " (the library: \"" + i.have + "\"; " + whose + ": \"" +
                   i.want + "\")";
    // Trace names are compared as ordered lists, so another order counts as a difference. They are
    // joined with spaces only for the message.
    if (d.traceNames != want.traceNames) {
        std::string h, w;
        for (const auto& n : d.traceNames) h.append(h.empty() ? "" : " ").append(n);
        for (const auto& n : want.traceNames) w.append(w.empty() ? "" : " ").append(n);
        return "holds other traces (the library: " + h + "; " + whose + ": " + w + ")";
    }
    return "";
}

}  // namespace

// Compares a library with what this program would write for `model` now.
std::string differences(const LibraryView& v, const ModelFile& model) {
    return descriptionDifference(v, model.checksum, describeFor(model), greens::kSourceDurationS,
                                 "this program", model.path);
}

// Compares one part file with the first part, naming the first file as the other side. It checks
// the same header items as differences(), then interval, samples per trace and trace count. All of
// these must match exactly for the two files' sets to go into one library.
std::string partDifferences(const LibraryView& part, const LibraryView& first,
                            const std::string& firstFile) {
    std::string why = descriptionDifference(part, first.modelChecksum(), first.description(),
                                            first.sourceDuration(), firstFile, firstFile);
    if (!why.empty()) return why;
    if (part.dt() != first.dt())
        return format("sampled every %g s, %s every %g s", part.dt(), firstFile.c_str(),
                      first.dt());
    if (part.npts() != first.npts() || part.traceCount() != first.traceCount())
        return format("holds %u traces of %u samples a set, %s %u of %u", part.traceCount(),
                      part.npts(), firstFile.c_str(), first.traceCount(), first.npts());
    return "";
}

// The library sits next to the model, or in libraryDir when one is given, and is named by the
// model's stem. "/m/earth.txt" gives "/m/earth.gfl", or "/lib/earth.gfl" with libraryDir "/lib".
std::string libraryPathFor(const std::string& modelPath,
                           const std::optional<std::string>& libraryDir) {
    const std::filesystem::path model(modelPath);
    const std::filesystem::path folder =
        libraryDir ? std::filesystem::path(*libraryDir) : model.parent_path();
    return (folder / (model.stem().string() + ".gfl")).string();
}

}  // namespace quon::gflib
