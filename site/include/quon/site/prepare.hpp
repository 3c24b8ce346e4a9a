// The processing every recorded component goes through before the
// inversion, in one place: the data preparation program and the
// real-earthquake test both call it.
#pragma once

#include <cstddef>
#include <optional>
#include <span>
#include <vector>

#include "quon/site/polezero.hpp"
#include "quon/site/result.hpp"
#include "quon/windows.hpp"

namespace quon::site {

// Seconds of cosine taper at the head and at the tail of a record. The tail's
// stays within the few seconds a record runs past the window's shift room
// (quon/windows.hpp, kRecordTailS).
inline constexpr double kHeadTaperSeconds = 2.0;
inline constexpr double kTailTaperSeconds = 5.0;

// A record sampled at dt, in units whose response to ground displacement in
// metres is `pz`, to ground displacement in cm band-passed lowHz..highHz at
// the same sampling: mean removed; cosine taper over the first
// kHeadTaperSeconds and the last kTailTaperSeconds; the response removed
// with the band's pre-filter (preFilterForBand); times `metresToOutput`
// (100 for cm); causal kBandPassPoles-pole Butterworth band-pass.
Result<std::vector<double>> displacementInBand(std::vector<double> record, double dt,
                                               const PoleZero& pz, double metresToOutput,
                                               double lowHz, double highHz);

// Seconds of rest shaped ahead of a Green's function's output start (or its
// first motion, whichever is earlier): the pre-filter is zero-phase, so its
// output reaches back before the first motion, as it does in a record that
// starts early.
inline constexpr double kRestBeforeS = quon::windows::kPreFilterReachS;

// A Green's function (cm, sampled at dt from traceStartS after the origin;
// the ground at rest before) shaped as displacementInBand shapes a record
// (the band's pre-filter with a unit response, the causal band-pass), then
// resampled onto outSamples samples at outDt from outStartS after the origin.
std::vector<double> greensInBand(std::span<const double> trace, double dt, double traceStartS,
                                 double lowHz, double highHz, double outStartS, double outDt,
                                 std::size_t outSamples);

// Signal-to-noise ratio of one recorded component in the band lowHz..highHz:
// `record` as recorded (any unit proportional to the ground motion),
// sampled at dt, its first sample recordStartS after the origin. The noise
// is the record before the first arrival (distanceKm / kFirstArrivalKmS,
// less kNoiseMarginS); the signal the piece of the same length within
// [signalStartS, signalEndS) that holds the most energy in the band. Each
// piece is taken alone (mean removed, cosine-tapered, band-passed both
// ways), so that the band-pass of the whole record, which rings from its
// start for longer than the noise lasts, does not count as noise; pieces of
// equal length are shaped alike. The ratio of their RMS, or none when the
// noise lasts less than kMinNoiseS (a record that begins at the origin),
// the signal window lies outside the record or the noise is exactly zero.
inline constexpr double kFirstArrivalKmS = 8.0;  // faster than any crustal P wave
inline constexpr double kNoiseMarginS = 5.0;
inline constexpr double kMinNoiseS = 30.0;
std::optional<double> signalToNoise(std::span<const double> record, double dt, double recordStartS,
                                    double distanceKm, double signalStartS, double signalEndS,
                                    double lowHz, double highHz);

}  // namespace quon::site
