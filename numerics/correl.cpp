// Cross-correlation of two 1-based float arrays through single-precision
// FFTW, for any length. Both arrays are padded with zeros to a transform
// length of at least 2n - 1, so the result is the plain (not circular)
// correlation with no wrap-around between positive and negative shifts:
//
//   c(j) = sum over k of data1[k + j] * data2[k],   both indices 1..n,
//
// unnormalised. c(j) for j = 0..n-1 goes to ans[j + 1], the shifts
// j = -(n-1)..-1 to ans[2n + 1 + j], and ans[n + 1] (shift n, no overlap)
// is 0. A peak at j > 0 means data1 is data2 delayed by j samples.
//
// The inversion program correlates the same lengths many times, so the FFTW
// plans and their work buffers are made once per transform length and kept.

#include <fftw3.h>

#include <algorithm>
#include <climits>
#include <cstddef>
#include <memory>
#include <mutex>
#include <vector>

#include "quon_invb.h"

namespace {

// Smallest length >= n whose prime factors are all 2, 3, 5 or 7: FFTW is
// fastest there, and the extra zeros do not change the result.
long long transformLength(long long n) {
    for (long long m = std::max(n, 1LL);; ++m) {
        long long rest = m;
        for (long long p : {2LL, 3LL, 5LL, 7LL}) {
            while (rest % p == 0) rest /= p;
        }
        if (rest == 1) return m;
    }
}

class Transform {
  public:
    explicit Transform(int length) : length_(length) {
        const auto bins = static_cast<std::size_t>(length / 2 + 1);
        real_ = fftwf_alloc_real(static_cast<std::size_t>(length));
        first_ = fftwf_alloc_complex(bins);
        second_ = fftwf_alloc_complex(bins);
        if (real_ == nullptr || first_ == nullptr || second_ == nullptr) {
            release();
            nrerror(const_cast<char*>("allocation failure in correl()"));
        }
        // FFTW_ESTIMATE plans without touching the buffers and in no time.
        forward_ = fftwf_plan_dft_r2c_1d(length, real_, first_, FFTW_ESTIMATE);
        backward_ = fftwf_plan_dft_c2r_1d(length, first_, real_, FFTW_ESTIMATE);
        if (forward_ == nullptr || backward_ == nullptr) {
            release();
            nrerror(const_cast<char*>("correl: no transform for this length"));
        }
    }
    ~Transform() { release(); }
    Transform(const Transform&) = delete;
    Transform& operator=(const Transform&) = delete;

    int length() const { return length_; }

    void run(const float* data1, const float* data2, int n, float* ans) {
        load(data1, n);
        fftwf_execute_dft_r2c(forward_, real_, first_);
        load(data2, n);
        fftwf_execute_dft_r2c(forward_, real_, second_);

        // Spectrum of the correlation: first times the conjugate of second,
        // with the 1/length the unnormalised inverse transform leaves out.
        const float scale = 1.0f / static_cast<float>(length_);
        for (int f = 0; f <= length_ / 2; ++f) {
            const float ar = first_[f][0], ai = first_[f][1];
            const float br = second_[f][0], bi = second_[f][1];
            first_[f][0] = (ar * br + ai * bi) * scale;
            first_[f][1] = (ai * br - ar * bi) * scale;
        }
        fftwf_execute_dft_c2r(backward_, first_, real_);

        for (int j = 0; j < n; ++j) ans[j + 1] = real_[j];
        ans[n + 1] = 0.0f;
        for (int s = 1; s < n; ++s) ans[2 * n + 1 - s] = real_[length_ - s];
    }

  private:
    void load(const float* data, int n) {
        std::copy(data + 1, data + 1 + n, real_);
        std::fill(real_ + n, real_ + length_, 0.0f);
    }

    void release() {
        if (forward_ != nullptr) fftwf_destroy_plan(forward_);
        if (backward_ != nullptr) fftwf_destroy_plan(backward_);
        fftwf_free(real_);
        fftwf_free(first_);
        fftwf_free(second_);
        forward_ = backward_ = nullptr;
        real_ = nullptr;
        first_ = second_ = nullptr;
    }

    int length_;
    float* real_ = nullptr;
    fftwf_complex* first_ = nullptr;
    fftwf_complex* second_ = nullptr;
    fftwf_plan forward_ = nullptr;
    fftwf_plan backward_ = nullptr;
};

// The transforms of the lengths used lately, most recent last. A run uses one
// or two lengths; the bound only keeps odd callers from growing it.
class TransformCache {
  public:
    Transform& get(int length) {
        auto found = std::find_if(kept_.begin(), kept_.end(),
                                  [&](const auto& t) { return t->length() == length; });
        if (found != kept_.end()) {
            std::rotate(found, found + 1, kept_.end());
            return *kept_.back();
        }
        if (kept_.size() == kCapacity) kept_.erase(kept_.begin());
        kept_.push_back(std::make_unique<Transform>(length));
        return *kept_.back();
    }

  private:
    static constexpr std::size_t kCapacity = 8;
    std::vector<std::unique_ptr<Transform>> kept_;
};

std::mutex planMutex;  // the FFTW planner is not re-entrant

}  // namespace

extern "C" void correl(float* data1, float* data2, int n, float* ans) {
    if (n <= 0) return;
    const long long length = transformLength(2LL * n - 1);
    if (length > INT_MAX) nrerror(const_cast<char*>("correl: length too large"));
    std::lock_guard<std::mutex> lock(planMutex);
    static TransformCache cache;
    cache.get(static_cast<int>(length)).run(data1, data2, n, ans);
}
