// Stand-in until the wavenumber-integration engine lands: the whole-space
// solution of the source layer, so that callers can be built and tested.
#include <cmath>
#include <fstream>
#include <sstream>

#include "quon/greens/greens.hpp"
#include "quon/site/synth.hpp"

namespace quon::greens {

// Each line that is not blank and does not start with '#' becomes one layer, read as six numbers
// in order; tokens after the sixth are ignored, the first short or malformed line fails the whole
// parse, and a text without layers fails too.
Result<LayeredModel> parseLayeredModel(std::string_view text) {
    std::istringstream lines{std::string(text)};
    std::string line;
    LayeredModel m;
    while (std::getline(lines, line)) {
        const auto first = line.find_first_not_of(" \t\r");
        if (first == std::string::npos || line[first] == '#') continue;
        std::istringstream f(line);
        Layer l;
        if (!(f >> l.thicknessKm >> l.vpKmS >> l.vsKmS >> l.densityGcc >> l.qp >> l.qs))
            return Result<LayeredModel>::failure("model line needs thickness vp vs density qp qs");
        m.layers.push_back(l);
    }
    if (m.layers.empty()) return Result<LayeredModel>::failure("model has no layer");
    return m;
}

Result<LayeredModel> readLayeredModel(const std::string& path) {
    std::ifstream in(path);
    if (!in) return Result<LayeredModel>::failure("cannot open model file " + path);
    std::ostringstream all;
    all << in.rdbuf();
    auto r = parseLayeredModel(all.str());
    // A parse error is prefixed with the path so the caller can tell which file failed.
    if (!r) return Result<LayeredModel>::failure(path + ": " + r.error());
    return r;
}

// Sums thicknesses from the surface; the last layer is never compared, so any deeper depth lands
// there. A depth on a boundary goes to the lower layer: thicknesses 2, 3 and depth 2 give 2 < 2
// false, then 2 < 5, so layer 1.
std::size_t layerOfDepth(const LayeredModel& model, double depthKm) {
    double top = 0;
    for (std::size_t i = 0; i + 1 < model.layers.size(); ++i) {
        const double bottom = top + model.layers[i].thicknessKm;
        if (depthKm < bottom) return i;
        top = bottom;
    }
    return model.layers.size() - 1;
}

Result<std::vector<GreensTraces>> computeGreens(const LayeredModel& model, double depthKm,
                                                std::span<const double> distancesKm,
                                                std::span<const double> startsS,
                                                const Options& options) {
    // Only the source layer's velocities and density are used, for every distance.
    const Layer& l = model.layers.at(layerOfDepth(model, depthKm));
    const site::Medium medium{l.vpKmS, l.vsKmS, l.densityGcc};
    std::vector<GreensTraces> out;
    for (std::size_t i = 0; i < distancesKm.size(); ++i) {
        // The start time is rounded to whole samples and clamped at zero: start 1.26 s with dt 0.1
        // gives skip 13 and startS 1.3. startsS needs an entry for each distance.
        const auto skip = static_cast<std::size_t>(std::max(0.0, std::round(startsS[i] / options.dt)));
        // Computes skip + npts samples so that dropping the first skip leaves npts from the start
        // time.
        auto full = site::fundamentalGreens(medium, distancesKm[i], depthKm, options.dt,
                                            skip + options.npts, options.sourceDuration);
        GreensTraces g;
        g.distanceKm = distancesKm[i];
        g.depthKm = depthKm;
        g.startS = static_cast<double>(skip) * options.dt;
        g.dt = options.dt;
        for (std::size_t c = 0; c < 8; ++c)
            g.u[c].assign(full[c].begin() + static_cast<std::ptrdiff_t>(skip), full[c].end());
        // The two explosion components are set to npts zeros after the copy.
        g.u[kExplosionRadial].assign(options.npts, 0.0);
        g.u[kExplosionVertical].assign(options.npts, 0.0);
        out.push_back(std::move(g));
    }
    return out;
}

}  // namespace quon::greens
