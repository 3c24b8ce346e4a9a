// The processing every recorded component goes through before the
// inversion, in one place: the data preparation program and the
// real-earthquake test both call it.
#pragma once

#include <vector>

#include "quon/site/polezero.hpp"
#include "quon/site/result.hpp"

namespace quon::site {

// Seconds of cosine taper at the head of a record, and the fraction of the
// record tapered at its tail.
inline constexpr double kHeadTaperSeconds = 2.0;
inline constexpr double kTailTaperFraction = 0.05;

// A record sampled at dt, in units whose response to ground displacement in
// metres is `pz`, to ground displacement in cm band-passed lowHz..highHz at
// the same sampling: mean removed; cosine taper over the first
// kHeadTaperSeconds and the last kTailTaperFraction; the response removed
// with the band's pre-filter (preFilterForBand); times `metresToOutput`
// (100 for cm); causal kBandPassPoles-pole Butterworth band-pass.
Result<std::vector<double>> displacementInBand(std::vector<double> record, double dt,
                                               const PoleZero& pz, double metresToOutput,
                                               double lowHz, double highHz);

}  // namespace quon::site
