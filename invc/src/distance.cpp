// Green's functions at each station's own distance, and the band-limited
// moves that place them (and the alignment's fractions of a sample).
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <numbers>

#include "quon/invc.hpp"
#include "quon/windows.hpp"

namespace quon::invc {
namespace {

// Used for the sinc and for the Blackman window's cosines in the kernel below.
constexpr double kPi = std::numbers::pi;

// The windowed sinc's weight at x samples from the point taken (Blackman
// window over kInterpolationHalfWidth samples a side).
double kernel(double x) {
    // Taps end at r samples a side. The window is 1 at x = 0 and falls to 0.42 - 0.5 + 0.08 = 0 at
    // |x| = r, so cutting at r adds no jump.
    const double r = kInterpolationHalfWidth;
    if (std::abs(x) >= r) return 0.0;
    // At x = 0 the sinc's limit is 1; dividing would give 0/0.
    const double sinc = x == 0.0 ? 1.0 : std::sin(kPi * x) / (kPi * x);
    const double w = 0.42 + 0.5 * std::cos(kPi * x / r) + 0.08 * std::cos(2 * kPi * x / r);
    return sinc * w;
}

// One decimal, so notes show a distance such as 123.4 km rather than std::to_string's six
// decimals.
std::string kmText(double km) {
    char text[32];
    std::snprintf(text, sizeof text, "%.1f", km);
    return text;
}

}  // namespace

// Returns x moved later by `delay` samples, with the same length. Samples taken from outside x
// count as zero, so the ends fill with zeros.
std::vector<float> delayed(std::span<const float> x, double delay) {
    const auto n = static_cast<long>(x.size());
    std::vector<float> y(x.size(), 0.0f);
    // floor, not round, keeps frac in [0, 1) for any sign. A delay of -0.3 becomes whole -1 and
    // frac 0.7.
    const double whole = std::floor(delay);
    const double frac = delay - whole;
    // A whole delay needs no interpolation. With delay 2, y[k] = x[k-2], so y[0] and y[1] stay
    // zero.
    if (frac == 0.0) {
        const auto shift = static_cast<long>(whole);
        for (long k = 0; k < n; ++k)
            if (k - shift >= 0 && k - shift < n) y[static_cast<std::size_t>(k)] = x[k - shift];
        return y;
    }
    // y[k] = x(k - delay) = sum_j x[j] kernel(k - delay - j); with
    // k - whole - j = i, the weights kernel(i - frac) are the same for every k.
    const int r = kInterpolationHalfWidth;
    // The 2r+1 weights are built once, because they depend only on frac.
    std::vector<double> w;
    for (int i = -r; i <= r; ++i) w.push_back(kernel(i - frac));
    for (long k = 0; k < n; ++k) {
        const long centre = k - static_cast<long>(whole);
        double sum = 0.0;
        for (int i = -r; i <= r; ++i) {
            // Taps past either end of x are dropped. Near the edges the sum therefore has fewer
            // weights and is not renormalised.
            const long j = centre - i;
            if (j >= 0 && j < n) sum += w[static_cast<std::size_t>(i + r)] * x[j];
        }
        y[static_cast<std::size_t>(k)] = static_cast<float>(sum);
    }
    return y;
}

// Gives the Green's functions at the station's own distance, linearly between the files of the
// whole km below and above. When that cannot be done it falls back to `named`, the file at the
// rounded distance, with a note. Only an unreadable neighbour file or one with the wrong start or
// sampling is a failure.
Outcome<GreensAtDistance> greensAtDistance(const GreenLine& g, const TraceSet& named,
                                           double distanceKm, int depth) {
    using R = Outcome<GreensAtDistance>;
    GreensAtDistance out;
    out.reduced = named;
    out.distanceKm = distanceKm;
    // If the rounded distance is 123 and the depth 10, the file name must end in "123d10". The
    // part before that suffix names the other distances' files.
    const int rounded = windows::roundedDistanceKm(distanceKm);
    const std::string suffix = std::to_string(rounded) + "d" + std::to_string(depth);
    const std::filesystem::path path(g.file);
    const std::string base = path.filename().string();
    if (!(distanceKm > 0) || base.size() <= suffix.size() ||
        base.compare(base.size() - suffix.size(), suffix.size(), suffix) != 0) {
        out.distanceKm = rounded;
        out.note = "those of " + g.file +
                   " (its name does not end in the station's rounded "
                   "distance and the depth, " +
                   suffix + ")";
        return out;
    }
    // A file that does not start where the rounded distance's files start cannot be lined up
    // sample by sample with a neighbour.
    if (std::fabs(named.start - windows::fileStartS(rounded)) > 0.5 * named.dt) {
        out.distanceKm = rounded;
        out.note = "those of " + g.file + " (it does not start at the file start of " +
                   std::to_string(rounded) + " km, so no other distance is taken with it)";
        return out;
    }
    const std::string prefix =
        (path.parent_path() / base.substr(0, base.size() - suffix.size())).string();
    // For 123.4 km: below 123, weight 0.4, and the files of 123 and 124 km are used.
    const double below = std::floor(distanceKm);
    const double weight = distanceKm - below;  // of the km above
    auto fileOf = [&](double km) {
        return prefix + std::to_string(static_cast<int>(km)) + "d" + std::to_string(depth);
    };
    TraceSet sets[2];
    const double kms[2] = {below, below + 1};
    for (int i = 0; i < 2; ++i) {
        // A whole-km distance needs only the one file, which is later passed to interpolateGreens
        // as both ends.
        if (i == 1 && weight == 0.0) break;
        const std::string file = fileOf(kms[i]);
        // The file at the rounded distance is already loaded as `named`, so it is not read again.
        if (kms[i] == rounded) {
            sets[i] = named;
        } else {
            if (!std::filesystem::exists(file)) {
                out.distanceKm = rounded;
                out.note = "those of " + g.file + " at " + std::to_string(rounded) + " km (no " +
                           file + " to interpolate at " + kmText(distanceKm) + " km)";
                return out;
            }
            auto loaded = loadTraces(file, 8);
            if (!loaded) return R::failure(loaded.error());
            sets[i] = std::move(*loaded);
        }
        const double start = windows::fileStartS(kms[i]);
        // Each set must start at its own distance's file start within half a sample, and share
        // named's dt. The sample-by-sample interpolation depends on this.
        if (std::fabs(sets[i].start - start) > 0.5 * sets[i].dt ||
            std::fabs(sets[i].dt - named.dt) > 1e-4f * named.dt)
            return R::failure(
                file + " starts " + std::to_string(sets[i].start) + " s after the origin every " +
                std::to_string(sets[i].dt) + " s; Green's functions at " +
                std::to_string(static_cast<int>(kms[i])) + " km start at " + std::to_string(start) +
                " s every " + std::to_string(named.dt) + " s");
    }
    GreensAtDistance found =
        interpolateGreens(sets[0], weight == 0.0 ? sets[0] : sets[1], distanceKm);
    out.reduced = std::move(found.reduced);
    out.delay = found.delay;
    out.note = weight == 0.0
                   ? "those of " + fileOf(below)
                   : "interpolated between " + fileOf(below) + " and " + fileOf(below + 1);
    return out;
}

GreensAtDistance interpolateGreens(const TraceSet& below, const TraceSet& above,
                                   double distanceKm) {
    GreensAtDistance out;
    out.distanceKm = distanceKm;
    // Linear in distance. Weight 0.4 gives 0.6 of `below` plus 0.4 of `above`.
    const double weight = distanceKm - std::floor(distanceKm);  // of the km above
    // Sample k of either set lies at k dt after its own file start, that is
    // at the same reduced time: the two are interpolated sample by sample.
    out.reduced.dt = below.dt;
    const int rounded = windows::roundedDistanceKm(distanceKm);
    out.reduced.start = static_cast<float>(windows::fileStartS(rounded));
    // The shorter set bounds the result, so nothing is read past either end.
    const std::size_t n = std::min(below.samples(), above.samples());
    for (std::size_t t = 0; t < 8; ++t) {
        std::vector<float> u(n);
        for (std::size_t k = 0; k < n; ++k)
            u[k] = static_cast<float>((1.0 - weight) * below.traces[t][k] +
                                      weight * above.traces[t][k]);
        out.reduced.traces.push_back(std::move(u));
    }
    // In the station's files (which start at the rounded distance's file
    // start) the station's reduced time zero lies later by this much.
    out.delay = (windows::fileStartS(distanceKm) - windows::fileStartS(rounded)) / below.dt;
    return out;
}

// Moves the station to `shift` samples. The whole part moves the data window and the fraction
// moves the Green's functions.
void applyShift(Station& s, double shift) {
    Window& w = s.window;
    const long whole = std::lround(shift);
    // dataStart advances only by the change in whole parts. A shift from 1.6 to 2.4 rounds to 2
    // both times and leaves it in place, with fraction 0.4.
    w.dataStart += static_cast<int>(whole - std::lround(w.shift));
    w.shift = shift;
    // lround rounds halves away from zero, so the fraction lies within half a sample of zero.
    const double fraction = shift - static_cast<double>(whole);
    s.green.dt = s.greens.reduced.dt;
    s.green.start = s.greens.reduced.start;
    // `green` is rebuilt from the unmoved reduced traces on every call. Repeated shifts therefore
    // never interpolate already-interpolated traces.
    s.green.traces.clear();
    for (const auto& u : s.greens.reduced.traces)
        s.green.traces.push_back(delayed(u, s.greens.delay + fraction));
}

}  // namespace quon::invc
