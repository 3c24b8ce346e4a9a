// The shaping of Green's functions: the band-passed, resampled trace must not
// depend on where a trace set ends nor on its static offset, and must match a
// straightforward reference - the whole chain of filters as one kernel,
// convolved in the time domain with the displacement, the ground held at
// its final displacement after the set's end (where it stays).
#include <fftw3.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <complex>
#include <numbers>
#include <vector>

#include "quon/greens/greens.hpp"
#include "quon/site/filter.hpp"
#include "quon/site/prepare.hpp"
#include "quon/windows.hpp"
#include "run_program.hpp"
#include "temp_dir.hpp"

namespace {

using cd = std::complex<double>;
constexpr double kPi = std::numbers::pi;
constexpr double kDt = 0.25;    // the library's interval
constexpr double kOutDt = 1.0;  // the files' interval
constexpr std::size_t kOutSamples = 300;

struct Band {
    double low, high;
};

// The data's pre-filter as the operators' guide states it: a cosine rise
// from low/4 to low/2, a cosine fall from 4 high to 8 high.
double preFilter(double f, const Band& b) {
    const double f1 = b.low / 4, f2 = b.low / 2, f3 = 4 * b.high, f4 = 8 * b.high;
    if (f <= f1 || f >= f4) return 0;
    if (f < f2) return 0.5 * (1 - std::cos(kPi * (f - f1) / (f2 - f1)));
    if (f > f3) return 0.5 * (1 + std::cos(kPi * (f - f3) / (f4 - f3)));
    return 1;
}

// The reference: every filter of the chain (pre-filter, causal band-pass,
// the zero-phase anti-alias low-pass of the resampling) as one response F,
// its impulse response h sampled at the offsets between the trace's samples
// and the output times, and the sum y(t) = sum_k h(t - t_k) u_k over every
// sample k, u at rest (0) before the trace and held at its last value u_n
// for ever after. As the h(t - t_k) of all k sum to F(0) = 0, the held part
// is minus u_n times the sum over the others:
//   y(t) = sum_{k in the trace} h(t - t_k) (u_k - u_n) - u_n sum_{k before} h(t - t_k).
std::vector<double> referenceShaping(const std::vector<double>& u, double start, const Band& band,
                                     double outStart) {
    const std::size_t n = std::size_t{1} << 17;  // 9 hours: h has died away long before
    const double offset = (outStart - start) / kDt;
    const double m0 = std::floor(offset);
    const double frac = offset - m0;
    const auto bandPass =
        quon::site::butterworthBandpass(quon::site::kBandPassPoles, band.low, band.high, kDt);
    const auto antiAlias = quon::site::butterworthLowpass(4, 0.4 / kOutDt, kDt);
    std::vector<cd> spectrum(n / 2 + 1);
    for (std::size_t k = 0; k < spectrum.size(); ++k) {
        const double f = static_cast<double>(k) / (static_cast<double>(n) * kDt);
        const cd F =
            preFilter(f, band) * bandPass.response(f, kDt) * std::norm(antiAlias.response(f, kDt));
        // h at (m + frac) dt: the response moved frac samples earlier.
        spectrum[k] = F * std::exp(cd(0, 2 * kPi * f * frac * kDt)) / static_cast<double>(n);
    }
    spectrum.back() = spectrum.back().real();
    std::vector<double> h(n);
    fftw_plan plan =
        fftw_plan_dft_c2r_1d(static_cast<int>(n), reinterpret_cast<fftw_complex*>(spectrum.data()),
                             h.data(), FFTW_ESTIMATE);
    fftw_execute(plan);
    fftw_destroy_plan(plan);

    // h at lag m (samples, -n/2 <= m < n/2), and the sums of h over the lags
    // from m to the largest.
    const long half = static_cast<long>(n / 2);
    auto at = [&](long m) { return h[static_cast<std::size_t>(m < 0 ? m + 2 * half : m)]; };
    std::vector<double> tail(n + 1, 0.0);  // tail[m + half] = sum of h over lags >= m
    for (long m = half - 1; m >= -half; --m) tail[m + half] = tail[m + half + 1] + at(m);

    const double last = u.back();
    const auto step = static_cast<long>(std::lround(kOutDt / kDt));
    std::vector<double> y(kOutSamples, 0.0);
    for (std::size_t j = 0; j < kOutSamples; ++j) {
        const long lag0 = static_cast<long>(m0) + step * static_cast<long>(j);  // lag of k = 0
        double sum = 0;
        for (std::size_t k = 0; k < u.size(); ++k)
            sum += at(lag0 - static_cast<long>(k)) * (u[k] - last);
        y[j] = sum - last * tail[lag0 + 1 + half];  // the samples before the trace: lags > lag0
    }
    return y;
}

double peakOf(const std::vector<double>& x) {
    double p = 0;
    for (double v : x) p = std::max(p, std::abs(v));
    return p;
}

double largestDifference(const std::vector<double>& a, const std::vector<double>& b) {
    double d = 0;
    for (std::size_t i = 0; i < a.size(); ++i) d = std::max(d, std::abs(a[i] - b[i]));
    return d;
}

// The traces of one depth at each distance, from the library's start rule,
// `seconds` long.
std::vector<quon::greens::GreensTraces> engineTraces(const std::vector<double>& distances,
                                                     double depth, double seconds) {
    auto model = quon::greens::parseLayeredModel(
        quon::test::readFile(quon::test::sourcePath("site/models/gil7_.model")));
    EXPECT_TRUE(model) << model.error();
    std::vector<double> starts;
    for (double d : distances)
        starts.push_back(std::max(0.0, std::floor((d / 8.5 - 30) / kDt) * kDt));
    quon::greens::Options o;
    o.dt = kDt;
    o.npts = static_cast<std::size_t>(seconds / kDt);
    o.threads = 2;
    auto g = quon::greens::computeGreens(*model, depth, distances, starts, o);
    EXPECT_TRUE(g) << g.error();
    return g ? *g : std::vector<quon::greens::GreensTraces>{};
}

}  // namespace

// At 395 km the radial strike-slip trace ends 7 % of its peak away from
// zero. Shaped from the library's set (378 s) and from one half as long again
// (cut from the same computation), the files must agree.
TEST(GreensShaping, DoesNotDependOnWhereTheSetEnds) {
    const double distance = 395;
    const auto g = engineTraces({distance}, 11, 570);
    ASSERT_EQ(g.size(), 1u);
    const std::size_t libraryLength = 1513;  // quon_gf_build's sets at 0.25 s
    const double fileStart = quon::windows::fileStartS(distance);
    for (const Band band : {Band{0.02, 0.05}, Band{0.02, 0.1}, Band{0.01, 0.05}}) {
        SCOPED_TRACE(band.high);
        for (std::size_t i = 0; i < 8; ++i) {
            SCOPED_TRACE(quon::greens::kTraceNames[i]);
            const std::vector<double>& full = g[0].u[i];
            const std::vector<double> cut(full.begin(), full.begin() + libraryLength);
            const auto a = quon::site::greensInBand(full, kDt, g[0].startS, band.low, band.high,
                                                    fileStart, kOutDt, kOutSamples);
            const auto b = quon::site::greensInBand(cut, kDt, g[0].startS, band.low, band.high,
                                                    fileStart, kOutDt, kOutSamples);
            EXPECT_LE(largestDifference(a, b), 1e-3 * peakOf(a));
            if (i == 2 && band.high == 0.05)
                std::printf(
                    "RSS at 395 km, 0.02-0.05 Hz: static offset %.1f %% of the peak, "
                    "files from the two lengths differ by %.2e of their peak\n",
                    100 * std::abs(cut.back()) / peakOf(cut), largestDifference(a, b) / peakOf(a));
        }
    }
}

// Every trace at 5-400 km against the reference, in both of the scheduler's
// bands at Mw below 5.
TEST(GreensShaping, MatchesAStraightforwardReference) {
    const std::vector<double> distances = {5, 45, 100, 200, 300, 400};
    const auto g = engineTraces(distances, 8, 378);
    ASSERT_EQ(g.size(), distances.size());
    double worst = 0;
    for (const Band band : {Band{0.02, 0.05}, Band{0.02, 0.1}}) {
        for (std::size_t d = 0; d < distances.size(); ++d) {
            const double fileStart = quon::windows::fileStartS(distances[d]);
            for (std::size_t i = 0; i < 8; ++i) {
                SCOPED_TRACE(testing::Message()
                             << distances[d] << " km, " << quon::greens::kTraceNames[i] << ", "
                             << band.low << "-" << band.high << " Hz");
                const auto ref = referenceShaping(g[d].u[i], g[d].startS, band, fileStart);
                const auto got =
                    quon::site::greensInBand(g[d].u[i], kDt, g[d].startS, band.low, band.high,
                                             fileStart, kOutDt, kOutSamples);
                const double peak = peakOf(ref);
                ASSERT_GT(peak, 0);
                const double diff = largestDifference(ref, got) / peak;
                EXPECT_LE(diff, 0.01);
                worst = std::max(worst, diff);
            }
        }
    }
    std::printf("largest difference to the reference: %.2e of the trace's peak\n", worst);
}
