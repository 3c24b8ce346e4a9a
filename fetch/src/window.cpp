/*
 * Cuts a fixed-length window of samples from records by joining them, in start order, into one
 * evenly sampled series held in Merged. Each record is appended if it starts at the next expected
 * sample time. If it overlaps with identical samples, only its new tail is appended. If it
 * conflicts but starts at or before the window start, the series restarts from it. Rate changes,
 * gaps, clock jumps and conflicting overlaps after the window start end in a failure message. Once
 * the series covers the window, the samples from the one nearest the window start are copied into
 * the Cut, together with notes on dropped repeats.
 */
#include "quon/fetch/window.hpp"

#include <algorithm>
#include <cmath>

#include "quon/text.hpp"

namespace quon::fetch {
namespace {

// Relative difference under 1e-4: 100 and 100.005 match (5e-5), 100 and 100.02 do not.
bool sameRate(double a, double b) {
    return std::fabs(1.0 - a / b) < 1e-4;
}

// The growing series: its first sample time and samples, all at one rate.
struct Merged {
    Micros start = 0;
    double rate = 0.0;
    std::vector<double> samples;

    // Each time is computed from start and the index, so rounding does not accumulate. At 100 Hz,
    // index 250 is start + 2.5 s.
    Micros timeOf(std::size_t index) const {
        return start + microsFromSeconds(static_cast<double>(index) / rate);
    }
    Micros next() const { return timeOf(samples.size()); }
    // Discards everything merged so far and begins again from r.
    void restart(const Record& r) {
        start = r.start;
        rate = r.rate;
        samples = r.samples;
    }
};

}  // namespace

Result<Cut> cutWindow(std::vector<Record> records, const Window& window) {
    using R = Result<Cut>;
    // The negated test also rejects a NaN length.
    if (records.empty() || !(window.seconds > 0.0)) return R::failure("no data in the window");
    // Records with equal starts keep their input order.
    std::stable_sort(records.begin(), records.end(),
                     [](const Record& a, const Record& b) { return a.start < b.start; });
    // Where the sample after the last one wanted lies: once the series
    // reaches it, later records do not matter.
    const Micros windowEnd = window.start + microsFromSeconds(window.seconds);
    Cut cut;
    Merged s;
    s.restart(records.front());
    for (std::size_t i = 1; i < records.size(); ++i) {
        const Record& r = records[i];
        // Stops once the last wanted sample is held, meaning the next one falls within half a
        // sample of windowEnd; for a window ending at 10.000 s at 100 Hz, that is once next ≥
        // 9.995 s.
        if (s.next() >= windowEnd - microsFromSeconds(0.5 / s.rate)) break;  // enough
        const Micros expected = s.next();
        const double dt = 1.0 / s.rate;
        const Micros halfSample = microsFromSeconds(0.5 * dt);
        // Positive d means r starts after the series ends; negative means it begins inside it.
        const Micros d = r.start - expected;
        const bool beforeWindow = r.start <= window.start;
        if (!sameRate(r.rate, s.rate)) {
            if (beforeWindow) {
                s.restart(r);
                continue;
            }
            return R::failure(format("sample rate changes from %g to %g at %s", s.rate, r.rate,
                                     isoTime(r.start).c_str()));
        }
        // Within half a sample counts as continuous: r's own start time is dropped and its samples
        // are placed on the series grid.
        if (std::llabs(d) <= halfSample) {
            s.samples.insert(s.samples.end(), r.samples.begin(), r.samples.end());
            continue;
        }
        if (d > 0) {
            if (beforeWindow) {
                s.restart(r);
                continue;
            }
            const double seconds = secondsBetween(expected, r.start);
            // A whole number of samples missing is a gap; a fraction of one
            // (or of a few) is the clock, not the data, moving on.
            const long missing = std::lround(seconds * s.rate);
            // At 100 Hz, 0.05 s late gives 5.0 samples, which is a gap; 0.013 s gives 1.3, more
            // than 0.25 off a whole number, which is a clock jump.
            if (missing < 1 || std::fabs(seconds * s.rate - static_cast<double>(missing)) > 0.25)
                return R::failure(
                    format("clock jumps %.3f s ahead at %s", seconds, isoTime(r.start).c_str()));
            return R::failure(format("gap of %.3f s (%ld samples) at %s", seconds, missing,
                                     isoTime(expected).c_str()));
        }
        // The record begins inside what the series holds already.
        const double back = secondsBetween(r.start, expected);
        // At 100 Hz, starting 0.03 s back gives an overlap of 3 samples.
        const long overlap = std::lround(back * s.rate);
        const bool onGrid =
            std::llabs(microsFromSeconds(back) - microsFromSeconds(overlap * dt)) <= halfSample;
        // The overlap must lie within the held samples. shared is capped by r's length, so a short
        // record lying wholly inside the series is compared in full.
        bool agrees =
            onGrid && overlap >= 1 && static_cast<std::size_t>(overlap) <= s.samples.size();
        const std::size_t shared =
            agrees ? std::min<std::size_t>(static_cast<std::size_t>(overlap), r.samples.size()) : 0;
        // Compares r's first samples, with exact equality, against the series samples starting
        // `overlap` from the end.
        for (std::size_t k = 0; agrees && k < shared; ++k)
            agrees =
                s.samples[s.samples.size() - static_cast<std::size_t>(overlap) + k] == r.samples[k];
        if (agrees) {
            if (shared < r.samples.size()) {
                s.samples.insert(s.samples.end(), r.samples.begin() + static_cast<long>(shared),
                                 r.samples.end());
            }
            cut.notes.push_back(
                format("%zu repeated samples dropped at %s", shared, isoTime(r.start).c_str()));
            continue;
        }
        // A conflicting overlap that starts at or before the window start lets the later record
        // win.
        if (beforeWindow) {
            s.restart(r);
            continue;
        }
        return R::failure(format("clock jumps %.3f s back at %s", back, isoTime(r.start).c_str()));
    }

    const double dt = 1.0 / s.rate;
    // For example, 60 s at 100 Hz gives 6000 samples.
    const std::size_t wanted = static_cast<std::size_t>(std::lround(window.seconds * s.rate));
    if (wanted == 0) return R::failure(format("the window is shorter than a sample at %g", s.rate));
    // A negative lead means the series starts after the window start; up to half a sample of that
    // is tolerated.
    const double lead = secondsBetween(s.start, window.start) * s.rate;  // samples
    if (lead < -0.5)
        return R::failure(format("data begin %.3f s after the window start", -lead * dt));
    const std::size_t first = static_cast<std::size_t>(std::max(0L, std::lround(lead)));
    if (s.samples.size() <= first) return R::failure("no data in the window");
    if (s.samples.size() - first < wanted)
        return R::failure(format("data end %.3f s before the window end",
                                 static_cast<double>(wanted - (s.samples.size() - first)) * dt));
    // The grid time of the chosen sample, which can differ from window.start by up to half a
    // sample.
    cut.firstSample = s.timeOf(first);
    cut.rate = s.rate;
    cut.samples.assign(s.samples.begin() + static_cast<long>(first),
                       s.samples.begin() + static_cast<long>(first + wanted));
    return cut;
}

}  // namespace quon::fetch
