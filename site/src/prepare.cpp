/*
 * Shapes traces into one frequency band for comparison. shapeInBand is the shared path: it tapers
 * the ends, puts zeros in front, divides out a response through removeResponse with a pre-filter
 * from preFilterForBand, scales, band-passes causally, and drops the zeros again.
 * displacementInBand feeds it a de-meaned recording and a pole-zero response. greensInBand feeds
 * it the first difference of a synthetic trace with differenceResponse as the response, so the
 * division restores the trace within the pre-filter band, and then resamples the result.
 * signalToNoise compares band RMS before the first arrival with the loudest equal window in the
 * signal span.
 */
#include "quon/site/prepare.hpp"

#include <algorithm>
#include <cmath>

#include "quon/site/filter.hpp"
#include "quon/site/response.hpp"
#include "quon/site/signal.hpp"

namespace quon::site {

Result<std::vector<double>> shapeInBand(std::vector<double> x, double dt, const Response& response,
                                        double scale, double lowHz, double highHz) {
    const std::size_t n = x.size();
    // An empty trace fails here, before the taper and the padding. dt must be positive from here
    // on, because the taper and lead lengths divide by it.
    if (n == 0) return Result<std::vector<double>>::failure("empty trace");
    taperEnds(x, static_cast<std::size_t>(kHeadTaperSeconds / dt),
              static_cast<std::size_t>(kTailTaperSeconds / dt));
    // The pre-filter is zero-phase: its output begins before the record. The
    // record goes behind a stretch of rest long enough to hold that
    // beginning, so that the causal band-pass sees all of it (and the result
    // does not depend on where the record starts either).
    const PreFilter pre = preFilterForBand(lowHz, highHz, dt);
    // With lowHz 0.02 Hz the lowest pre-filter corner f1 is 0.005 Hz, a 200 s cycle, so at dt 0.05
    // s each lead cycle adds 4000 zeros.
    const auto lead = static_cast<std::size_t>(std::ceil(kPreFilterLeadCycles / pre.f1 / dt));
    x.insert(x.begin(), lead, 0.0);
    // Failures of removeResponse are returned unchanged: a bad dt, corners out of order, or a
    // response that is zero in the band.
    auto ground = removeResponse(x, response, dt, pre);
    if (!ground) return ground;
    std::vector<double> out = std::move(ground).value();
    for (double& v : out) v *= scale;
    butterworthBandpass(kBandPassPoles, lowHz, highHz, dt).applyCausal(out);
    // Erasing exactly the lead gives back n samples, with the first one aligned to the first input
    // sample.
    out.erase(out.begin(), out.begin() + static_cast<std::ptrdiff_t>(lead));
    return out;
}

Result<std::vector<double>> displacementInBand(std::vector<double> x, double dt, const PoleZero& pz,
                                               double metresToOutput, double lowHz, double highHz) {
    // The mean goes before the taper in shapeInBand, so that a constant offset is not shaped into
    // ramps at both ends.
    removeMean(x);
    return shapeInBand(
        std::move(x), dt, [&pz](double omega) { return pz.at(omega); }, metresToOutput, lowHz,
        highHz);
}

// Frequency response of y[k] = (x[k] - x[k-1]) / dt. It is zero at omega 0, where the pre-filter
// gain is zero as well.
std::complex<double> differenceResponse(double omega, double dt) {
    return (1.0 - std::exp(std::complex<double>(0.0, -omega * dt))) / dt;
}

std::vector<double> greensInBand(std::span<const double> trace, double dt, double traceStartS,
                                 double lowHz, double highHz, double outStartS, double outDt,
                                 std::size_t outSamples) {
    // An output that starts before the trace extends the rest back to it. A trace at 10 s and an
    // output at 4 s give 6 s plus kRestBeforeS.
    const double rest = traceStartS - std::min(outStartS, traceStartS) + kRestBeforeS;
    const auto restSamples = static_cast<std::size_t>(std::lround(rest / dt));
    // The first difference, the ground at rest before the trace.
    std::vector<double> v(restSamples + trace.size(), 0.0);
    // Starting from zero makes the first difference trace[0] / dt, a step up from rest.
    double previous = 0.0;
    for (std::size_t k = 0; k < trace.size(); ++k) {
        v[restSamples + k] = (trace[k] - previous) / dt;
        previous = trace[k];
    }
    // Time of v[0], taken from the rounded sample count so that the resampling offset matches the
    // zeros actually added.
    const double start = traceStartS - static_cast<double>(restSamples) * dt;
    auto shaped = shapeInBand(
        std::move(v), dt, [dt](double omega) { return differenceResponse(omega, dt); }, 1.0, lowHz,
        highHz);
    if (!shaped) return std::vector<double>(outSamples, 0.0);  // cannot happen: dt > 0, trace
    return resample(*shaped, dt, outDt, outSamples, outStartS - start);
}

namespace {

// RMS in the band of record[first, first + n): mean removed, a cosine
// taper over a fifth at either end, the band-pass forwards and backwards.
double bandRms(std::span<const double> record, std::size_t first, std::size_t n, double dt,
               double lowHz, double highHz) {
    std::vector<double> x(record.begin() + static_cast<std::ptrdiff_t>(first),
                          record.begin() + static_cast<std::ptrdiff_t>(first + n));
    removeMean(x);
    // Each end gets n / 5 samples; signalToNoise passes n of at least 8, so every taper is at
    // least one sample long.
    const auto taper = n / 5;
    taperEnds(x, taper, taper);
    butterworthBandpass(kBandPassPoles, lowHz, highHz, dt).applyZeroPhase(x);
    double sum = 0.0;
    for (double v : x) sum += v * v;
    return std::sqrt(sum / static_cast<double>(n));
}

}  // namespace

std::optional<double> signalToNoise(std::span<const double> record, double dt, double recordStartS,
                                    double distanceKm, double signalStartS, double signalEndS,
                                    double lowHz, double highHz) {
    if (!(dt > 0.0) || record.empty()) return std::nullopt;
    auto index = [&](double t) {
        return static_cast<std::size_t>(std::clamp(std::floor((t - recordStartS) / dt), 0.0,
                                                   static_cast<double>(record.size())));
    };
    const double noiseEndS = distanceKm / kFirstArrivalKmS - kNoiseMarginS;
    if (noiseEndS - recordStartS < kMinNoiseS) return std::nullopt;
    const double recordEndS = recordStartS + dt * static_cast<double>(record.size());
    if (signalStartS < recordStartS || signalEndS > recordEndS) return std::nullopt;
    const std::size_t noiseEnd = index(noiseEndS);
    const std::size_t sigFirst = index(signalStartS), sigEnd = index(signalEndS);
    // Noise and signal windows share one length so that their RMS values compare; a 300-sample
    // noise span and a 200-sample signal span give n = 200.
    const std::size_t n = std::min(noiseEnd, sigEnd - std::min(sigEnd, sigFirst));
    if (n < 8) return std::nullopt;
    const double noise = bandRms(record, 0, n, dt, lowHz, highHz);
    if (!(noise > 0.0)) return std::nullopt;
    double signal = 0.0;
    // Windows slide by a quarter of n. The extra window ending at sigEnd covers the tail the
    // stride misses: sigFirst 0, sigEnd 230, n 200 and step 50 give windows at 0 and 30.
    const std::size_t step = std::max<std::size_t>(1, n / 4);
    for (std::size_t a = sigFirst; a + n <= sigEnd; a += step)
        signal = std::max(signal, bandRms(record, a, n, dt, lowHz, highHz));
    signal = std::max(signal, bandRms(record, sigEnd - n, n, dt, lowHz, highHz));
    return signal / noise;
}

}  // namespace quon::site
