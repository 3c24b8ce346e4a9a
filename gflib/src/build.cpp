#include "quon/gflib/build.hpp"

#include <algorithm>
#include <cmath>
#include <filesystem>

#include "quon/moment_tensor_run.hpp"
#include "quon/read_file.hpp"
#include "quon/site/wholespace.hpp"
#include "quon/windows.hpp"

namespace quon::gflib {

double setStart(double distanceKm, double dt) {
    const double t = distanceKm / kStartSpeedKmS - kStartLeadS;
    return t <= 0 ? 0.0 : std::floor(t / dt + 1e-9) * dt;
}

double setEnd(double distanceKm) {
    return std::max(distanceKm / kEndSpeedKmS + kTailS,
                    windows::fileStartS(distanceKm) + kFileSpanS);
}

Grid defaultGrid() {
    Grid g;
    for (int d : kTrialDepthsKm) g.depthsKm.push_back(d);
    for (int km = 5; km <= 400; km += 5) g.distancesKm.push_back(km);
    return g;
}

std::uint32_t samplesFor(const std::vector<double>& distancesKm, double dt, double lengthS) {
    double span = lengthS;
    for (double d : distancesKm) span = std::max(span, setEnd(d) - setStart(d, dt));
    return static_cast<std::uint32_t>(std::ceil(span / dt - 1e-9)) + 1;
}

Result<std::vector<TraceSet>> computeSets(const greens::LayeredModel& model, const Grid& grid,
                                          const BuildOptions& options) {
    using R = Result<std::vector<TraceSet>>;
    const std::uint32_t npts =
        options.npts ? options.npts : samplesFor(grid.distancesKm, options.dt);
    std::vector<double> starts;
    for (double d : grid.distancesKm) starts.push_back(setStart(d, options.dt));
    greens::Options engine;
    engine.dt = options.dt;
    engine.npts = npts;
    engine.sourceDuration = site::kSourceDuration;
    engine.threads = options.threads;

    // All depths in one call: the engine shares the layer stack's terms.
    auto traces =
        greens::computeGreensDepths(model, grid.depthsKm, grid.distancesKm, starts, engine);
    if (!traces) return R::failure(traces.error());
    if (traces->size() != grid.depthsKm.size())
        return R::failure("the engine returned the wrong number of depths");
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
    m.model = std::move(model).value();
    return m;
}

Contents emptyContents(const ModelFile& model, double dt, std::uint32_t npts) {
    Contents c;
    c.modelChecksum = model.checksum;
    c.modelName = model.name;
    c.dt = dt;
    c.npts = npts;
    c.traceCount = greens::kTraceCount;
    c.sourceDuration = site::kSourceDuration;
    return c;
}

}  // namespace quon::gflib
