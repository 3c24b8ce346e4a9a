// The alignment: each station's synthetic is moved to the lag at which the
// station's data fit it best, and the solution is found again, until the
// lags settle. Fitting the whole three-component synthetic, not one trace of
// one Green's function, keeps a station from locking onto a phase that the
// mechanism weights down or turns over. The lag is found to a fraction of a
// sample: the synthetic is moved by a band-limited interpolation.
#include <algorithm>
#include <cmath>
#include <limits>
#include <optional>

#include "quon/invc.hpp"

namespace quon::invc {
namespace {

// The station's synthetic T, R, Z of m over the whole of its files, from the
// Green's functions at its distance before any move.
std::array<std::vector<float>, 3> wholeSynthetic(const Station& s, const Tensor& m) {
    StationView v;
    v.azimuthRadians = viewOf(s).azimuthRadians;
    const std::size_t n = s.greens.reduced.samples();
    std::array<std::vector<float>, 3> zeros;
    for (int c = 0; c < 3; ++c) {
        zeros[c].assign(n, 0.0f);
        v.data[c] = zeros[c];
    }
    for (int k = 0; k < 8; ++k) v.green[k] = s.greens.reduced.traces[k];
    const auto syn = synthetics(v, m);
    std::array<std::vector<float>, 3> out;
    for (int c = 0; c < 3; ++c) out[c].assign(syn[c].begin(), syn[c].end());
    return out;
}

}  // namespace

double bestShift(const Station& s, const Tensor& m, std::optional<int> around) {
    const Window& w = s.window;
    const auto whole = wholeSynthetic(s, m);
    const int base = w.dataStart - static_cast<int>(std::lround(w.shift));

    // The sum of squared differences at a shift: the data window moved by the
    // shift's whole part, the synthetic by the rest.
    auto misfit = [&](double shift) {
        const long n = std::lround(shift);
        const double fraction = shift - static_cast<double>(n);
        double squares = 0.0;
        for (int c = 0; c < 3; ++c) {
            if (!s.use[static_cast<std::size_t>(c)]) continue;
            const auto syn = delayed(whole[static_cast<std::size_t>(c)], s.greens.delay + fraction);
            const std::vector<float>& d = s.data.traces[static_cast<std::size_t>(c)];
            for (int j = 0; j < w.length; ++j) {
                const double r = static_cast<double>(d[static_cast<std::size_t>(base + n + j)]) -
                                 syn[static_cast<std::size_t>(w.greenStart + j)];
                squares += r * r;
            }
        }
        return squares;
    };

    if (!around) {
        int bestWhole = 0;
        double bestSquares = std::numeric_limits<double>::infinity();
        for (int shift = -w.maxShift; shift <= w.maxShift; ++shift) {
            const double squares = misfit(shift);
            if (squares < bestSquares ||
                (squares == bestSquares && std::abs(shift) < std::abs(bestWhole))) {
                bestSquares = squares;
                bestWhole = shift;
            }
        }
        return bestWhole;
    }

    // Tenths of a sample within kFractionReach of the whole shift, within the
    // bound.
    const double low = std::max(*around - kFractionReach, -static_cast<double>(w.maxShift));
    const double high = std::min(*around + kFractionReach, static_cast<double>(w.maxShift));
    double best = *around;
    double bestSquares = misfit(best);
    const int steps = static_cast<int>(std::lround(kFractionReach / kShiftStep));
    for (int k = -steps; k <= steps; ++k) {
        const double shift = *around + k * kShiftStep;
        if (k == 0 || shift < low - 1e-9 || shift > high + 1e-9) continue;
        const double squares = misfit(shift);
        if (squares < bestSquares) {
            bestSquares = squares;
            best = shift;
        }
    }
    // The parabola through the best tenth and its neighbours, then through
    // the point found and its neighbours a tenth as far.
    for (double h : {kShiftStep, 0.1 * kShiftStep}) {
        if (best - h < low - 1e-9 || best + h > high + 1e-9) break;
        const double before = misfit(best - h), after = misfit(best + h);
        const double curvature = before - 2 * bestSquares + after;
        if (!(curvature > 0)) break;
        const double step = 0.5 * h * (before - after) / curvature;
        if (std::abs(step) > h) break;
        const double refined = best + step;
        const double squares = misfit(refined);
        if (!(squares < bestSquares)) break;
        best = refined;
        bestSquares = squares;
    }
    return best;
}

Outcome<Fit> alignAndSolve(std::vector<Station>& stations, Alignment how) {
    // Stations built in code may bring their Green's functions only as
    // `green`: those are at the station's distance as they stand.
    for (auto& s : stations)
        if (s.greens.reduced.traces.empty()) {
            s.greens.reduced = s.green;
            s.greens.delay = 0.0;
            s.greens.distanceKm = s.distance;
        }
    // First in whole samples until they settle, then each station's shift
    // within kFractionReach of its whole shift: the fractions refine the fit
    // the whole shifts found and cannot carry a station away from it.
    std::vector<std::optional<int>> whole(stations.size());
    bool fractions = false;
    for (int round = 1;; ++round) {
        std::vector<StationView> views;
        views.reserve(stations.size());
        for (const auto& s : stations) views.push_back(viewOf(s));
        auto fit = solve(views);
        if (!fit) return fit;
        fit->rounds = round;
        if (round == kAlignRounds || (how == Alignment::WholeSamples && round == kWholeRounds))
            return fit;

        auto shiftAll = [&] {
            bool moved = false;
            for (std::size_t i = 0; i < stations.size(); ++i) {
                const double shift = bestShift(stations[i], fit->m, whole[i]);
                if (std::abs(shift - stations[i].window.shift) < kShiftTolerance) continue;
                applyShift(stations[i], shift);
                moved = true;
            }
            return moved;
        };
        bool moved = shiftAll();
        if (how == Alignment::WholeSamples) {
            if (!moved) return fit;
            continue;
        }
        if (!fractions && (!moved || round >= kWholeRounds)) {
            fractions = true;
            for (std::size_t i = 0; i < stations.size(); ++i)
                whole[i] = static_cast<int>(std::lround(stations[i].window.shift));
            moved = shiftAll() || moved;
        }
        if (!moved) return fit;
    }
}

}  // namespace quon::invc
