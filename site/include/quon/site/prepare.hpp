// The one shaping path of recorded components and Green's functions: the
// data preparation, the Green's-function preparation and the tests all
// call it.
//
// Both enter it as a record without a static offset: a seismometer's counts
// (ground velocity or acceleration), and a Green's function turned into the
// first difference of its samples (its velocity). A displacement trace that
// ends displaced (a Green's function's static offset, 7 % of its peak at
// 400 km in RSS) would meet the frequency-domain pre-filter as a jump at its
// end; the first difference ends at rest, and dividing by the difference's
// exact response gives back the displacement, pre-filtered, without it.
#pragma once

#include <cstddef>
#include <optional>
#include <span>
#include <vector>

#include "quon/site/polezero.hpp"
#include "quon/site/response.hpp"
#include "quon/site/result.hpp"
#include "quon/windows.hpp"

namespace quon::site {

// Seconds of cosine taper at the head and at the tail of a record. The tail's
// stays within the few seconds a record runs past the window's shift room
// (quon/windows.hpp, kRecordTailS).
inline constexpr double kHeadTaperSeconds = 2.0;
inline constexpr double kTailTaperSeconds = 5.0;

// Rest placed ahead of a record before the pre-filter, in periods of the
// pre-filter's lowest corner f1 (a low/4): the zero-phase pre-filter's output
// begins that far before the record (its remainder there is below 1e-4 of
// a Green's function's peak).
inline constexpr double kPreFilterLeadCycles = 2.0;

// The shaping: a record sampled at dt, whose response to ground
// displacement is `response`, to ground displacement band-passed
// lowHz..highHz at the same sampling: cosine taper over the first
// kHeadTaperSeconds and the last kTailTaperSeconds; the response removed
// with the band's pre-filter (preFilterForBand), the record behind
// kPreFilterLeadCycles of rest; times `scale`; causal kBandPassPoles-pole
// Butterworth band-pass over the rest and the record; the record's span
// returned.
Result<std::vector<double>> shapeInBand(std::vector<double> record, double dt,
                                        const Response& response, double scale, double lowHz,
                                        double highHz);

// A recorded component (counts, the response `pz` from metres of ground
// displacement) to cm (metresToOutput 100) in the band: its mean removed
// (the digitiser's offset), then shapeInBand.
Result<std::vector<double>> displacementInBand(std::vector<double> record, double dt,
                                               const PoleZero& pz, double metresToOutput,
                                               double lowHz, double highHz);

// The response of the first difference (x[k] - x[k-1]) / dt at angular
// frequency omega: (1 - exp(-i omega dt)) / dt.
std::complex<double> differenceResponse(double omega, double dt);

// Seconds of rest shaped ahead of a Green's function's output start (or its
// first motion, whichever is earlier): the pre-filter is zero-phase, so its
// output reaches back before the first motion, as it does in a record that
// starts early.
inline constexpr double kRestBeforeS = quon::windows::kPreFilterReachS;

// A Green's function (cm, sampled at dt from traceStartS after the origin;
// the ground at rest before) shaped as a record is: kRestBeforeS of rest
// ahead of it, its first difference, shapeInBand with the difference's
// response; then resampled onto outSamples samples at outDt from outStartS
// after the origin. The result does not depend on where the trace ends, as
// long as its motion has died down by then (its static offset may remain).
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
