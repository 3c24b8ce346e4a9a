#include "quon/site/prepare.hpp"

#include "quon/site/filter.hpp"
#include "quon/site/response.hpp"
#include "quon/site/signal.hpp"

namespace quon::site {

Result<std::vector<double>> displacementInBand(std::vector<double> x, double dt, const PoleZero& pz,
                                               double metresToOutput, double lowHz, double highHz) {
    removeMean(x);
    const std::size_t n = x.size();
    taperEnds(x, static_cast<std::size_t>(kHeadTaperSeconds / dt),
              static_cast<std::size_t>(kTailTaperFraction * static_cast<double>(n)));
    auto metres = removeResponse(x, pz, dt, preFilterForBand(lowHz, highHz, dt));
    if (!metres) return metres;
    std::vector<double> out = std::move(metres).value();
    for (double& v : out) v *= metresToOutput;
    butterworthBandpass(kBandPassPoles, lowHz, highHz, dt).applyCausal(out);
    return out;
}

}  // namespace quon::site
