// The alignment: each station's data are moved to the lag at which they best
// fit the station's whole synthetic of the current solution, and the
// solution is found again, until the lags settle. Fitting the whole
// three-component synthetic, not one trace of one Green's function, keeps a
// station from locking onto a phase that the mechanism weights down or
// turns over.
#include <cmath>
#include <limits>

#include "quon/invc.hpp"

namespace quon::invc {

int bestShift(const Station& s, const std::array<std::vector<double>, 3>& synthetic) {
    const Window& w = s.window;
    int best = 0;
    double bestSquares = std::numeric_limits<double>::infinity();
    for (int shift = -w.maxShift; shift <= w.maxShift; ++shift) {
        // The data sample that lies under the window's first sample at this shift.
        const auto first = static_cast<std::size_t>(w.dataStart - w.shift + shift);
        double squares = 0.0;
        for (int c = 0; c < 3; ++c) {
            if (!s.use[static_cast<std::size_t>(c)]) continue;
            const std::vector<float>& d = s.data.traces[static_cast<std::size_t>(c)];
            const std::vector<double>& y = synthetic[static_cast<std::size_t>(c)];
            for (std::size_t j = 0; j < y.size(); ++j) {
                const double r = static_cast<double>(d[first + j]) - y[j];
                squares += r * r;
            }
        }
        if (squares < bestSquares || (squares == bestSquares && std::abs(shift) < std::abs(best))) {
            bestSquares = squares;
            best = shift;
        }
    }
    return best;
}

Outcome<Fit> alignAndSolve(std::vector<Station>& stations) {
    for (int round = 1;; ++round) {
        std::vector<StationView> views;
        views.reserve(stations.size());
        for (const auto& s : stations) views.push_back(viewOf(s));
        auto fit = solve(views);
        if (!fit) return fit;
        fit->rounds = round;
        if (round == kAlignRounds) return fit;

        bool moved = false;
        std::vector<int> shifts;
        for (std::size_t i = 0; i < stations.size(); ++i)
            shifts.push_back(bestShift(stations[i], synthetics(views[i], fit->m)));
        for (std::size_t i = 0; i < stations.size(); ++i) {
            Window& w = stations[i].window;
            if (shifts[i] == w.shift) continue;
            w.dataStart += shifts[i] - w.shift;
            w.shift = shifts[i];
            moved = true;
        }
        if (!moved) return fit;
    }
}

}  // namespace quon::invc
