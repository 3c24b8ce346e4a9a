// Wavenumber integration: the surface displacement of a layered half-space
// from a point source, as a sum over discrete horizontal wavenumbers
// (Bouchon 1981) of the stack response times Bessel functions, at complex
// frequencies omega - i sigma (Bouchon 1979), back to time by FFT.
//
// For a moment tensor M the source is a jump of the motion-stress vector at
// the source depth (below minus above; Aki & Richards 2002, eq. 7.147 in
// another normalisation), for the plane wave exp(i k.x), k^ = (c, s):
//   [U] = Mzz / (lambda + 2 mu)
//   [V] = -i (c Mxz + s Myz) / mu
//   [T] = k (c^2 Mxx + 2 c s Mxy + s^2 Myy - lambda / (lambda + 2 mu) Mzz)
//   [W] = -i (-s Mxz + c Myz) / mu
//   [tau] = k (c s (Myy - Mxx) + (c^2 - s^2) Mxy),  [Sigma] = 0.
// The integral over the direction of k at a station on the x axis,
//   int exp(i k r cos t) cos(m t) dt = 2 pi i^m J_m(k r),
// leaves one sum over k per trace:
//   ZSS =  1/(2 pi)   int k^2 aT J2
//   RSS, TSS = -1/(4 pi) int k^2 [(bT + cTau) J1 +- (cTau - bT) J3]
//   ZDS =  1/(2 pi mu) int k aV J1
//   RDS, TDS = -1/(4 pi mu) int k [(bV + cW) J0 +- (cW - bV) J2]
//   ZDD = -1/(2 pi) int k Udd J0,   RDD = -1/(2 pi) int k Vdd J1
// and the same for the explosion, where aX, bX are the surface U and V for a
// unit jump of X, cW, cTau the surface W for unit jumps of W and tau, and
// Udd = (2 aU - k (3 lambda + 2 mu) aT) / (lambda + 2 mu) (the tensor
// diag(-1, -1, 2)); the signs give vertical up, radial away, tangential the
// radial turned clockwise seen from above. Units: km, s, g/cm^3, GPa and a
// moment of 1e18 N m give km, which is cm for 1e20 dyne-cm.
#include <fftw3.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <complex>
#include <functional>
#include <limits>
#include <mutex>
#include <new>
#include <numbers>
#include <system_error>
#include <thread>

#include "quon/greens/greens.hpp"
#include "quon/text.hpp"
#include "stack.hpp"

namespace quon::greens {
namespace {

using detail::cd;

constexpr double kPi = std::numbers::pi;
constexpr std::size_t kKernels = 10;
// Bessel order of each kernel; see the table in the file comment.
constexpr int kOrder[kKernels] = {2, 1, 3, 1, 0, 2, 0, 1, 0, 1};

// Wrap-around: what the record holds after the period T comes back at its
// start damped by exp(-sigma T).
constexpr double kWrapDamping = 1e-3;
// The record is this much longer than the span asked for.
constexpr double kRecordPadding = 1.25;
// Highest frequency: the Hann pulse's spectrum is below 1e-3 of its zero-
// frequency value from this many times 1 / duration on.
constexpr double kPulseCutoff = 8.0;
// Wavenumbers: every layer's waves are evanescent beyond this factor times
// omega over the slowest S speed (a Rayleigh wave is slower than S by at most
// 0.92 in a half-space); the sum of a depth stops there once its terms stay
// below kTailLevel of their largest for kTailCount wavenumbers.
constexpr double kEvanescentFactor = 1.2;
constexpr double kTailLevel = 1e-6;
constexpr int kTailCount = 8;
// Cap for shallow sources, whose static terms decay as exp(-k depth).
constexpr double kStaticDecay = 30.0;
constexpr double kShallowestKm = 0.5;

constexpr double kMaxDepthKm = 1000;
constexpr double kMaxDistanceKm = 3000;
constexpr std::size_t kMaxSamples = std::size_t{1} << 22;
constexpr double kMaxTableBytes = 1e9, kMaxSpectraBytes = 2e9;
constexpr unsigned kMaxThreads = 256;

// Wavenumbers summed together, see addBlock.
constexpr std::size_t kBlock = 8;

// acc (re[nr], im[nr]) += sum over q < used of kernel q (re[kBlock],
// im[kBlock]) times the Bessel row q (bessel + q * 4 * nr, nr values).
// Most of a library's time goes here: with GCC on x86-64 a second copy for
// processors with AVX2 and FMA is chosen at run time.
#if defined(__GNUC__) && !defined(__clang__) && defined(__x86_64__)
__attribute__((target_clones("arch=x86-64-v3", "default")))
#endif
void addBlock(const double* __restrict kernel, const double* __restrict bessel,
              std::size_t used, std::size_t nr, double* __restrict acc) {
    double* __restrict re = acc;
    double* __restrict im = acc + nr;
    const std::size_t stride = 4 * nr;
    if (used < kBlock) {
        for (std::size_t q = 0; q < used; ++q) {
            const double kr = kernel[q], ki = kernel[kBlock + q];
            const double* __restrict b = bessel + q * stride;
            for (std::size_t i = 0; i < nr; ++i) {
                re[i] += kr * b[i];
                im[i] += ki * b[i];
            }
        }
        return;
    }
    double kr[kBlock], ki[kBlock];
    for (std::size_t q = 0; q < kBlock; ++q) {
        kr[q] = kernel[q];
        ki[q] = kernel[kBlock + q];
    }
    for (std::size_t i = 0; i < nr; ++i) {
        double sr = re[i], si = im[i];
        for (std::size_t q = 0; q < kBlock; ++q) {
            const double b = bessel[q * stride + i];
            sr += kr[q] * b;
            si += ki[q] * b;
        }
        re[i] = sr;
        im[i] = si;
    }
}

// FFTW's aligned arrays of one inverse transform.
struct FftBuffers {
    fftw_complex* in;
    double* out;
    FftBuffers(std::size_t half, std::size_t length)
        : in(fftw_alloc_complex(half)), out(fftw_alloc_real(length)) {
        if (!in || !out) {
            fftw_free(in);
            fftw_free(out);
            throw std::bad_alloc();
        }
    }
    ~FftBuffers() {
        fftw_free(in);
        fftw_free(out);
    }
    FftBuffers(const FftBuffers&) = delete;
    FftBuffers& operator=(const FftBuffers&) = delete;
};

// Runs `work` on the calling thread and threads - 1 more; where the system
// gives fewer threads, the work is shared among those it gave.
template <class Work>
void runOnThreads(unsigned threads, Work& work) {
    std::vector<std::thread> pool;
    for (unsigned w = 1; w < threads; ++w) {
        try {
            pool.emplace_back(std::ref(work));
        } catch (const std::system_error&) {
            break;
        }
    }
    work();
    for (auto& t : pool) t.join();
}

std::mutex& fftwPlannerMutex() {
    static std::mutex m;
    return m;
}

// The smallest even 2^a 3^b 5^c at least n.
std::size_t fftSize(std::size_t n) {
    for (std::size_t m = std::max<std::size_t>(n, 2);; ++m) {
        if (m % 2) continue;
        std::size_t r = m;
        for (std::size_t f : {2, 3, 5})
            while (r % f == 0) r /= f;
        if (r == 1) return m;
    }
}

// Spectrum of the moment function (rising from 0 to 1) whose rate is the
// Hann pulse (1 - cos(2 pi t / d)) / d on 0..d, at the complex frequency w:
//   -(1 - exp(-i w d)) W^2 / (d w^2 (W^2 - w^2)),  W = 2 pi / d.
cd momentSpectrum(cd w, double d) {
    const double big = 2.0 * kPi / d;
    const cd e = 1.0 - std::exp(cd(0.0, -1.0) * w * d);
    return -e * big * big / (d * w * w * (big * big - w * w));
}

struct Plan {
    // Time axis: sample n of distance i is at t0 + shift[i] + n dt.
    double dt = 0, t0 = 0, period = 0, sigma = 0;
    std::size_t fftLength = 0, topFrequency = 0;
    std::vector<double> shift;
    std::vector<std::size_t> firstSample;
    // Wavenumbers.
    double dk = 0, slowestS = 0, staticReach = 0;
    std::size_t wavenumbers = 0;  // size of the Bessel table
};

std::string checkArguments(const LayeredModel& model, std::span<const double> depthsKm,
                           std::span<const double> distancesKm, std::span<const double> startsS,
                           const Options& o) {
    if (std::string why = checkLayeredModel(model); !why.empty()) return why;
    if (depthsKm.empty()) return "no source depth";
    for (double z : depthsKm)
        if (!std::isfinite(z) || !(z > 0) || z > kMaxDepthKm)
            return format("source depth %g km is not above 0 and at most %g km", z, kMaxDepthKm);
    if (distancesKm.size() != startsS.size())
        return format("%zu distances but %zu start times", distancesKm.size(), startsS.size());
    for (double r : distancesKm)
        if (!std::isfinite(r) || r < 0 || r > kMaxDistanceKm)
            return format("distance %g km is not within 0..%g km", r, kMaxDistanceKm);
    for (double s : startsS)
        if (!std::isfinite(s) || std::abs(s) > 1e6)
            return format("start time %g s is not usable", s);
    if (!std::isfinite(o.dt) || !(o.dt > 0))
        return format("sample interval %g s is not positive", o.dt);
    if (o.npts == 0) return "no samples asked for (npts 0)";
    if (o.npts > kMaxSamples) return format("npts %zu is above %zu", o.npts, kMaxSamples);
    if (!std::isfinite(o.sourceDuration) || !(o.sourceDuration > 0))
        return format("source duration %g s is not positive", o.sourceDuration);
    return {};
}

Result<Plan> makePlan(const LayeredModel& model, std::span<const double> depthsKm,
                      std::span<const double> distancesKm, std::span<const double> startsS,
                      const Options& o) {
    Plan p;
    p.dt = o.dt;
    const double npts = static_cast<double>(o.npts);
    double earliest = 0, end = 0, farthest = 0;
    for (std::size_t i = 0; i < startsS.size(); ++i) {
        earliest = std::min(earliest, startsS[i]);
        end = std::max(end, startsS[i] + npts * o.dt);
        farthest = std::max(farthest, distancesKm[i]);
    }
    // One sample before the earliest start, so that no trace's shift moves
    // anything from before the origin across the record's start.
    p.t0 = (std::floor(earliest / o.dt) - 1.0) * o.dt;
    double need = 0;
    for (double s : startsS) {
        double first = std::floor((s - p.t0) / o.dt);
        double shift = (s - p.t0) - first * o.dt;
        if (shift < 0) shift = 0;
        p.shift.push_back(shift);
        p.firstSample.push_back(static_cast<std::size_t>(first));
        need = std::max(need, first + npts);
    }
    if (need * kRecordPadding > static_cast<double>(kMaxSamples))
        return Result<Plan>::failure(
            format("a record of %.0f samples (windows and padding) is more than %zu",
                   std::ceil(need * kRecordPadding), kMaxSamples));
    p.fftLength = fftSize(static_cast<std::size_t>(std::ceil(need * kRecordPadding)));
    p.period = static_cast<double>(p.fftLength) * o.dt;
    p.sigma = std::log(1.0 / kWrapDamping) / p.period;
    const double nyquist = 0.5 / o.dt;
    const double top = std::min(nyquist, kPulseCutoff / o.sourceDuration);
    p.topFrequency =
        std::min(p.fftLength / 2 - 1, static_cast<std::size_t>(std::floor(top * p.period)));

    double fastestP = 0;
    p.slowestS = std::numeric_limits<double>::max();
    for (const Layer& l : model.layers) {
        fastestP = std::max(fastestP, l.vpKmS);
        p.slowestS = std::min(p.slowestS, l.vsKmS);
    }
    // Bouchon's condition: the sources that the discrete wavenumbers repeat
    // every L km arrive after the last sample of every trace.
    const double spacing = 1.1 * (farthest + 1.05 * fastestP * std::max(end, 1.0)) + 10.0;
    p.dk = 2.0 * kPi / spacing;
    const double shallowest = *std::min_element(depthsKm.begin(), depthsKm.end());
    p.staticReach = kStaticDecay / std::max(shallowest, kShallowestKm);
    const double topOmega = 2.0 * kPi * static_cast<double>(p.topFrequency) / p.period;
    const double kTop = kEvanescentFactor * topOmega / p.slowestS + p.staticReach;
    const double wavenumbers = std::ceil(kTop / p.dk) + 1;
    // What the Bessel table and the spectra would take: a slow layer with a
    // fine dt, far distances and long records multiply up.
    const double tableBytes = wavenumbers * 4.0 * static_cast<double>(distancesKm.size()) * 8.0;
    const double spectraBytes = static_cast<double>(depthsKm.size()) *
                                static_cast<double>(distancesKm.size()) * kTraceCount *
                                static_cast<double>(p.topFrequency + 1) * 16.0;
    if (tableBytes > kMaxTableBytes || spectraBytes > kMaxSpectraBytes)
        return Result<Plan>::failure(format(
            "%.0f wavenumbers up to %.3g/km for %zu distances, or %zu frequencies for %zu depths, "
            "exceed the engine's memory (%.0f MB of Bessel functions, %.0f MB of spectra); ask for "
            "fewer traces or a coarser dt",
            wavenumbers, kTop, distancesKm.size(), p.topFrequency + 1, depthsKm.size(),
            kMaxTableBytes / 1e6, kMaxSpectraBytes / 1e6));
    p.wavenumbers = static_cast<std::size_t>(wavenumbers);
    return p;
}

// J0..J3 of every wavenumber and distance: table[((n - 1) * 4 + m) * nr + i].
std::vector<double> besselTable(const Plan& p, std::span<const double> distancesKm) {
    const std::size_t nr = distancesKm.size();
    std::vector<double> table(p.wavenumbers * 4 * nr);
    for (std::size_t n = 1; n <= p.wavenumbers; ++n) {
        double* row = table.data() + (n - 1) * 4 * nr;
        for (std::size_t i = 0; i < nr; ++i) {
            const double x = static_cast<double>(n) * p.dk * distancesKm[i];
            double j0, j1, j2, j3;
            if (x < 0.1) {
                // Series: the recurrence below loses digits for small x.
                const double h = 0.5 * x, h2 = h * h;
                j0 = 1.0 - h2 * (1.0 - h2 / 4.0 * (1.0 - h2 / 9.0));
                j1 = h * (1.0 - h2 / 2.0 * (1.0 - h2 / 6.0 * (1.0 - h2 / 12.0)));
                j2 = h2 / 2.0 * (1.0 - h2 / 3.0 * (1.0 - h2 / 8.0 * (1.0 - h2 / 15.0)));
                j3 = h2 * h / 6.0 * (1.0 - h2 / 4.0 * (1.0 - h2 / 10.0 * (1.0 - h2 / 18.0)));
            } else {
                j0 = ::j0(x);
                j1 = ::j1(x);
                j2 = 2.0 * j1 / x - j0;
                j3 = 4.0 * j2 / x - j1;
            }
            row[0 * nr + i] = j0;
            row[1 * nr + i] = j1;
            row[2 * nr + i] = j2;
            row[3 * nr + i] = j3;
        }
    }
    return table;
}

}  // namespace

std::string engineDescription() {
    return format(
        "layered-earth wavenumber integration, version %d: generalised reflection and "
        "transmission coefficients, discrete wavenumbers (period 1.1 (r_max + 1.05 vp_max "
        "t_end) + 10 km), complex frequency damping %g over the record, record %g times the "
        "span, frequencies to min(Nyquist, %g / pulse duration), wavenumbers to %g omega / vs "
        "then until %d terms below %g of the largest, static cap %g / max(depth, %g km), "
        "causal constant Q at 1 Hz",
        kEngineVersion, kWrapDamping, kRecordPadding, kPulseCutoff, kEvanescentFactor, kTailCount,
        kTailLevel, kStaticDecay, kShallowestKm);
}

Result<std::vector<std::vector<GreensTraces>>> computeGreensDepths(
    const LayeredModel& model, std::span<const double> depthsKm,
    std::span<const double> distancesKm, std::span<const double> startsS, const Options& options) {
    using R = Result<std::vector<std::vector<GreensTraces>>>;
    if (std::string why = checkArguments(model, depthsKm, distancesKm, startsS, options);
        !why.empty())
        return R::failure(why);
    if (distancesKm.empty()) return std::vector<std::vector<GreensTraces>>(depthsKm.size());
    auto planned = makePlan(model, depthsKm, distancesKm, startsS, options);
    if (!planned) return R::failure(planned.error());
    const Plan& plan = *planned;
    const std::size_t nd = depthsKm.size(), nr = distancesKm.size();
    const std::size_t nf = plan.topFrequency + 1;
    const std::size_t half = plan.fftLength / 2 + 1;

    // Source positions, sorted by layer so that each layer's source terms are
    // worked out once per wavenumber.
    std::vector<std::size_t> order(nd);
    for (std::size_t d = 0; d < nd; ++d) order[d] = d;
    std::vector<std::size_t> layerOf(nd);
    for (std::size_t d = 0; d < nd; ++d) layerOf[d] = layerOfDepth(model, depthsKm[d]);
    std::stable_sort(order.begin(), order.end(),
                     [&](std::size_t a, std::size_t b) { return layerOf[a] < layerOf[b]; });
    std::vector<detail::SourceSpot> spots;
    for (std::size_t d : order) {
        double top = 0;
        for (std::size_t i = 0; i < layerOf[d]; ++i) top += model.layers[i].thicknessKm;
        spots.push_back({layerOf[d], depthsKm[d] - top});
    }

    const std::vector<double> bessel = besselTable(plan, distancesKm);
    // spectra[((d * nr + i) * kTraceCount + t) * nf + j], d in sorted order
    std::vector<cd> spectra(nd * nr * kTraceCount * nf);

    unsigned threads = options.threads ? options.threads : std::thread::hardware_concurrency();
    threads = std::max(1u, std::min({threads, kMaxThreads, static_cast<unsigned>(nf)}));

    std::atomic<std::size_t> nextFrequency{0};
    auto frequencyWorker = [&]() {
        detail::StackResponse stack(model, options.freeSurface, spots);
        std::vector<detail::SourceResponse> responses(nd);
        std::vector<char> active(nd);
        std::vector<double> acc(nd * kKernels * 2 * nr);
        std::vector<double> largest(nd);
        std::vector<int> quiet(nd);
        std::vector<double> kFloor(nd);
        std::vector<double> block(nd * kKernels * 2 * kBlock);
        for (;;) {
            // Highest frequencies first: they take longest.
            const std::size_t claimed = nextFrequency.fetch_add(1);
            if (claimed >= nf) break;
            const std::size_t j = nf - 1 - claimed;
            const double omegaReal = 2.0 * kPi * static_cast<double>(j) / plan.period;
            const cd omega(omegaReal, -plan.sigma);
            stack.setFrequency(omega);
            std::fill(acc.begin(), acc.end(), 0.0);
            std::fill(active.begin(), active.end(), 1);
            std::fill(largest.begin(), largest.end(), 0.0);
            std::fill(quiet.begin(), quiet.end(), 0);
            // Beyond kFloor[d] no wave propagates at depth d's source; the
            // waves of slower layers reach it only through evanescent
            // stretches, and their terms die away like the rest.
            for (std::size_t d = 0; d < nd; ++d)
                kFloor[d] = kEvanescentFactor * omegaReal / model.layers[spots[d].layer].vsKmS;
            const double kCap = kEvanescentFactor * omegaReal / plan.slowestS + plan.staticReach;
            // The kernels of depth d at wavenumber k, from the stack's response.
            auto kernels = [&](std::size_t d, double k, cd kernel[kKernels]) {
                const detail::SourceResponse& s = responses[d];
                const detail::LayerConstants& c = stack.constants(spots[d].layer);
                const cd l2m = c.lambda + 2.0 * c.mu;
                const double k2 = k * k, a = 1.0 / (2.0 * kPi), b = 1.0 / (4.0 * kPi);
                const cd udd = (2.0 * s.aU - k * (3.0 * c.lambda + 2.0 * c.mu) * s.aT) / l2m;
                const cd vdd = (2.0 * s.bU - k * (3.0 * c.lambda + 2.0 * c.mu) * s.bT) / l2m;
                const cd uex = (s.aU + 2.0 * c.mu * k * s.aT) / l2m;
                const cd vex = (s.bU + 2.0 * c.mu * k * s.bT) / l2m;
                kernel[0] = a * k2 * s.aT;
                const cd rest[kKernels - 1] = {-b * k2 * (s.bT + s.cTau),
                                               -b * k2 * (s.cTau - s.bT),
                                               a * k * s.aV / c.mu,
                                               -b * k * (s.bV + s.cW) / c.mu,
                                               -b * k * (s.cW - s.bV) / c.mu,
                                               -a * k * udd,
                                               -a * k * vdd,
                                               -a * k * uex,
                                               -a * k * vex};
                std::copy(rest, rest + kKernels - 1, kernel + 1);
            };
            // The sum over k_n = n dk leaves out the k = 0 end of the
            // trapezoid rule; where the integrand is k g(k) with g(0) != 0
            // (the J0 terms) that costs dk^2 g(0) / 12 (Euler-Maclaurin), a
            // spurious vertical plane wave. Put it back; the other terms
            // vanish at k = 0 as k^2 or faster.
            {
                const double tiny = 1e-4 * plan.dk;
                stack.evaluate(tiny, active, responses);
                cd kernel[kKernels];
                for (std::size_t d = 0; d < nd; ++d) {
                    kernels(d, tiny, kernel);
                    for (std::size_t t = 0; t < kKernels; ++t) {
                        if (kOrder[t] != 0) continue;
                        const cd g0 = kernel[t] / tiny * (plan.dk / 12.0);
                        double* re = acc.data() + ((d * kKernels + t) * 2) * nr;
                        for (std::size_t i = 0; i < nr; ++i) {
                            re[i] += g0.real();
                            re[nr + i] += g0.imag();
                        }
                    }
                }
            }
            // The wavenumbers in blocks of kBlock: each distance's sums are
            // read and written once a block, not once a wavenumber.
            std::size_t left = nd;
            std::size_t n = 1;
            while (left > 0 && n <= plan.wavenumbers && static_cast<double>(n) * plan.dk <= kCap) {
                const std::size_t first = n;
                std::fill(block.begin(), block.end(), 0.0);
                for (std::size_t q = 0; q < kBlock && left > 0 && n <= plan.wavenumbers; ++q, ++n) {
                    const double k = static_cast<double>(n) * plan.dk;
                    if (k > kCap) break;
                    stack.evaluate(k, active, responses);
                    for (std::size_t d = 0; d < nd; ++d) {
                        if (!active[d]) continue;
                        cd kernel[kKernels];
                        kernels(d, k, kernel);
                        double size = 0;
                        for (std::size_t t = 0; t < kKernels; ++t) {
                            size = std::max(size, std::norm(kernel[t]));
                            double* slot = block.data() + ((d * kKernels + t) * 2) * kBlock + q;
                            slot[0] = kernel[t].real();
                            slot[kBlock] = kernel[t].imag();
                        }
                        largest[d] = std::max(largest[d], size);
                        if (k > kFloor[d] && size < kTailLevel * kTailLevel * largest[d]) {
                            if (++quiet[d] >= kTailCount) {
                                active[d] = 0;
                                --left;
                            }
                        } else {
                            quiet[d] = 0;
                        }
                    }
                }
                const std::size_t used = n - first;
                for (std::size_t d = 0; d < nd; ++d)
                    for (std::size_t t = 0; t < kKernels; ++t)
                        addBlock(block.data() + ((d * kKernels + t) * 2) * kBlock,
                                 bessel.data() + ((first - 1) * 4 + kOrder[t]) * nr, used, nr,
                                 acc.data() + ((d * kKernels + t) * 2) * nr);
            }
            // Into the spectra of the output traces u1..u8, then the explosion.
            const cd source = momentSpectrum(omega, options.sourceDuration) * plan.dk;
            for (std::size_t d = 0; d < nd; ++d) {
                auto at = [&](std::size_t t, std::size_t i) {
                    const double* re = acc.data() + ((d * kKernels + t) * 2) * nr;
                    return cd(re[i], re[nr + i]);
                };
                for (std::size_t i = 0; i < nr; ++i) {
                    const cd f =
                        source * std::exp(cd(0.0, 1.0) * omega * (plan.t0 + plan.shift[i]));
                    const cd u[kTraceCount] = {at(1, i) - at(2, i),
                                               at(4, i) - at(5, i),
                                               at(1, i) + at(2, i),
                                               at(4, i) + at(5, i),
                                               at(7, i),
                                               at(0, i),
                                               at(3, i),
                                               at(6, i),
                                               at(9, i),
                                               at(8, i)};
                    for (std::size_t t = 0; t < kTraceCount; ++t)
                        spectra[((d * nr + i) * kTraceCount + t) * nf + j] = f * u[t];
                }
            }
        }
    };
    runOnThreads(threads, frequencyWorker);

    // Back to time.
    fftw_plan inverse;
    {
        std::lock_guard<std::mutex> lock(fftwPlannerMutex());
        FftBuffers b(half, plan.fftLength);
        inverse =
            fftw_plan_dft_c2r_1d(static_cast<int>(plan.fftLength), b.in, b.out, FFTW_ESTIMATE);
    }
    if (!inverse) return R::failure(format("no FFT of length %zu", plan.fftLength));
    std::vector<std::vector<GreensTraces>> result(nd, std::vector<GreensTraces>(nr));
    std::atomic<std::size_t> nextTrace{0};
    std::atomic<bool> finite{true};
    auto timeWorker = [&]() {
        FftBuffers b(half, plan.fftLength);
        fftw_complex* in = b.in;
        double* out = b.out;
        for (;;) {
            const std::size_t job = nextTrace.fetch_add(1);
            if (job >= nd * nr) break;
            const std::size_t sorted = job / nr, i = job % nr;
            GreensTraces& g = result[order[sorted]][i];
            g.distanceKm = distancesKm[i];
            g.depthKm = depthsKm[order[sorted]];
            g.startS = startsS[i];
            g.dt = plan.dt;
            for (std::size_t t = 0; t < kTraceCount; ++t) {
                const cd* s = spectra.data() + ((sorted * nr + i) * kTraceCount + t) * nf;
                for (std::size_t j = 0; j < half; ++j) {
                    const cd v = j < nf ? s[j] : cd(0.0);
                    in[j][0] = v.real();
                    in[j][1] = j == 0 ? 0.0 : v.imag();
                }
                fftw_execute_dft_c2r(inverse, in, out);
                std::vector<double>& u = g.u[t];
                u.resize(options.npts);
                for (std::size_t m = 0; m < options.npts; ++m) {
                    const std::size_t n = plan.firstSample[i] + m;
                    const double tn = static_cast<double>(n) * plan.dt;
                    u[m] = std::exp(plan.sigma * tn) / plan.period * out[n];
                    if (!std::isfinite(u[m])) finite = false;
                }
            }
        }
    };
    runOnThreads(threads, timeWorker);
    {
        std::lock_guard<std::mutex> lock(fftwPlannerMutex());
        fftw_destroy_plan(inverse);
    }
    if (!finite) return R::failure("the wavenumber sum did not give finite traces");
    return result;
}

Result<std::vector<GreensTraces>> computeGreens(const LayeredModel& model, double depthKm,
                                                std::span<const double> distancesKm,
                                                std::span<const double> startsS,
                                                const Options& options) {
    const double depths[1] = {depthKm};
    auto all = computeGreensDepths(model, depths, distancesKm, startsS, options);
    if (!all) return Result<std::vector<GreensTraces>>::failure(all.error());
    return std::move(all->front());
}

}  // namespace quon::greens
