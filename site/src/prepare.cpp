#include "quon/site/prepare.hpp"

#include <algorithm>
#include <cmath>

#include "quon/site/filter.hpp"
#include "quon/site/response.hpp"
#include "quon/site/signal.hpp"

namespace quon::site {

Result<std::vector<double>> displacementInBand(std::vector<double> x, double dt, const PoleZero& pz,
                                               double metresToOutput, double lowHz, double highHz) {
    removeMean(x);
    taperEnds(x, static_cast<std::size_t>(kHeadTaperSeconds / dt),
              static_cast<std::size_t>(kTailTaperSeconds / dt));
    auto metres = removeResponse(x, pz, dt, preFilterForBand(lowHz, highHz, dt));
    if (!metres) return metres;
    std::vector<double> out = std::move(metres).value();
    for (double& v : out) v *= metresToOutput;
    butterworthBandpass(kBandPassPoles, lowHz, highHz, dt).applyCausal(out);
    return out;
}

std::vector<double> greensInBand(std::span<const double> trace, double dt, double traceStartS,
                                 double lowHz, double highHz, double outStartS, double outDt,
                                 std::size_t outSamples) {
    const double rest = traceStartS - std::min(outStartS, traceStartS) + kRestBeforeS;
    const auto restSamples = static_cast<std::size_t>(std::lround(rest / dt));
    std::vector<double> g(restSamples, 0.0);
    g.insert(g.end(), trace.begin(), trace.end());
    const double start = traceStartS - static_cast<double>(restSamples) * dt;
    const PoleZero unit;
    auto shaped = removeResponse(g, unit, dt, preFilterForBand(lowHz, highHz, dt));
    if (shaped) g = std::move(shaped).value();  // a unit response always divides
    butterworthBandpass(kBandPassPoles, lowHz, highHz, dt).applyCausal(g);
    return resample(g, dt, outDt, outSamples, outStartS - start);
}

}  // namespace quon::site
