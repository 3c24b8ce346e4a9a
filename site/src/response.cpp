#include "quon/site/response.hpp"

#include <fftw3.h>

#include <algorithm>
#include <cmath>
#include <complex>
#include <map>
#include <memory>
#include <numbers>

namespace quon::site {
namespace {

// A real-to-complex transform pair of one length, owning its plans.
class Spectrum {
  public:
    explicit Spectrum(std::size_t n) : n_(n), time_(n, 0.0), freq_(n / 2 + 1) {
        const int len = static_cast<int>(n);
        auto* f = reinterpret_cast<fftw_complex*>(freq_.data());
        forward_ = fftw_plan_dft_r2c_1d(len, time_.data(), f, FFTW_ESTIMATE);
        inverse_ = fftw_plan_dft_c2r_1d(len, f, time_.data(), FFTW_ESTIMATE);
    }
    ~Spectrum() {
        fftw_destroy_plan(forward_);
        fftw_destroy_plan(inverse_);
    }
    Spectrum(const Spectrum&) = delete;
    Spectrum& operator=(const Spectrum&) = delete;

    // The time samples, all zero again.
    void clear() { std::fill(time_.begin(), time_.end(), 0.0); }
    std::vector<double>& time() { return time_; }
    std::vector<std::complex<double>>& freq() { return freq_; }
    void forward() { fftw_execute(forward_); }
    // Back to the time domain, scaled so that forward then inverse is the
    // identity.
    void inverse() {
        fftw_execute(inverse_);
        const double scale = 1.0 / static_cast<double>(n_);
        for (double& v : time_) v *= scale;
    }
    // Angular frequency of spectral index k for sample interval dt.
    double omega(std::size_t k, double dt) const {
        return 2.0 * std::numbers::pi * static_cast<double>(k) / (static_cast<double>(n_) * dt);
    }

  private:
    std::size_t n_;
    std::vector<double> time_;
    std::vector<std::complex<double>> freq_;
    fftw_plan forward_;
    fftw_plan inverse_;
};

// The transform pair of length n, made once per thread and kept, its time
// samples zeroed: FFTW's planning (its trigonometric tables, the plan's
// hash) costs more than transforming one trace, and the synthetics
// preparation transforms about a hundred traces of one length.
Spectrum& spectrumOf(std::size_t n) {
    thread_local std::map<std::size_t, std::unique_ptr<Spectrum>> kept;
    std::unique_ptr<Spectrum>& s = kept[n];
    if (!s)
        s = std::make_unique<Spectrum>(n);
    else
        s->clear();
    return *s;
}

// A length of at least twice the trace made of small prime factors, so the
// product of two spectra is a linear, not a circular, convolution.
std::size_t paddedLength(std::size_t n) {
    std::size_t m = 1;
    while (m < 2 * n) m *= 2;
    return m;
}

double preFilterGain(const PreFilter& p, double f) {
    if (f <= p.f1 || f >= p.f4) return 0.0;
    if (f < p.f2) return 0.5 * (1.0 - std::cos(std::numbers::pi * (f - p.f1) / (p.f2 - p.f1)));
    if (f > p.f3) return 0.5 * (1.0 + std::cos(std::numbers::pi * (f - p.f3) / (p.f4 - p.f3)));
    return 1.0;
}

}  // namespace

PreFilter preFilterForBand(double lowHz, double highHz, double dt) {
    const double nyquist = 0.5 / dt;
    PreFilter p;
    p.f1 = lowHz / 4.0;
    p.f2 = lowHz / 2.0;
    p.f4 = std::min(8.0 * highHz, 0.9 * nyquist);
    p.f3 = std::min(4.0 * highHz, 0.5 * (p.f2 + p.f4));
    return p;
}

std::vector<double> applyResponse(std::span<const double> displacementM, const PoleZero& pz,
                                  double dt) {
    const std::size_t n = displacementM.size();
    if (n == 0 || !(dt > 0)) return std::vector<double>(n, 0.0);
    Spectrum& sp = spectrumOf(paddedLength(n));
    std::copy(displacementM.begin(), displacementM.end(), sp.time().begin());
    sp.forward();
    auto& f = sp.freq();
    for (std::size_t k = 0; k < f.size(); ++k) f[k] *= pz.at(sp.omega(k, dt));
    // The Nyquist value of a real spectrum must stay real.
    if (sp.time().size() % 2 == 0) f.back() = std::complex<double>(f.back().real(), 0.0);
    sp.inverse();
    return std::vector<double>(sp.time().begin(), sp.time().begin() + static_cast<long>(n));
}

Result<std::vector<double>> removeResponse(std::span<const double> counts, const PoleZero& pz,
                                           double dt, const PreFilter& preFilter,
                                           double waterLevel) {
    return removeResponse(
        counts, [&pz](double omega) { return pz.at(omega); }, dt, preFilter, waterLevel);
}

Result<std::vector<double>> removeResponse(std::span<const double> counts, const Response& response,
                                           double dt, const PreFilter& preFilter,
                                           double waterLevel) {
    using R = Result<std::vector<double>>;
    const std::size_t n = counts.size();
    if (n == 0) return R::failure("empty trace");
    if (!(dt > 0)) return R::failure("sample interval must be positive");
    if (!(preFilter.f1 < preFilter.f2 && preFilter.f2 <= preFilter.f3 &&
          preFilter.f3 < preFilter.f4))
        return R::failure("pre-filter corners out of order");

    Spectrum& sp = spectrumOf(paddedLength(n));
    std::copy(counts.begin(), counts.end(), sp.time().begin());
    sp.forward();
    auto& f = sp.freq();
    const double df = 1.0 / (static_cast<double>(sp.time().size()) * dt);

    std::vector<std::complex<double>> h(f.size());
    double peak = 0.0;
    for (std::size_t k = 0; k < f.size(); ++k) {
        h[k] = response(sp.omega(k, dt));
        const double fk = static_cast<double>(k) * df;
        if (fk >= preFilter.f1 && fk <= preFilter.f4 && std::isfinite(std::abs(h[k])))
            peak = std::max(peak, std::abs(h[k]));
    }
    if (!(peak > 0) || !std::isfinite(peak)) return R::failure("response is zero in the band");
    const double floor = waterLevel * peak;

    for (std::size_t k = 0; k < f.size(); ++k) {
        const double gain = preFilterGain(preFilter, static_cast<double>(k) * df);
        if (gain == 0.0) {
            f[k] = 0.0;
            continue;
        }
        std::complex<double> hk = h[k];
        const double mag = std::abs(hk);
        if (!(mag >= floor)) hk = mag > 0 ? hk * (floor / mag) : std::complex<double>(floor, 0.0);
        f[k] = f[k] / hk * gain;
    }
    if (sp.time().size() % 2 == 0) f.back() = std::complex<double>(f.back().real(), 0.0);
    sp.inverse();
    return std::vector<double>(sp.time().begin(), sp.time().begin() + static_cast<long>(n));
}

}  // namespace quon::site
