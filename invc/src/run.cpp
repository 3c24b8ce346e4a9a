// One inversion from the text of mt_inv.in to the result.
#include <cmath>

#include "quon/invc.hpp"
#include "quon/qc.hpp"

namespace quon::invc {

// Each stage stops the run at its first failure: parse, load every station, screen and solve, then
// decompose. Each station pairs the data line and the Green's line with the same index, so
// input.green must hold at least as many lines as input.data.
Outcome<Run> invert(std::string_view inputText, double maxShiftSeconds) {
    using R = Outcome<Run>;
    auto input = parseInput(inputText);
    if (!input) return R::failure(input.error());

    Run run;
    run.input = std::move(*input);
    for (std::size_t i = 0; i < run.input.data.size(); ++i) {
        auto s =
            loadStation(run.input.data[i], run.input.green[i], maxShiftSeconds, run.input.depth);
        if (!s) return R::failure(s.error());
        run.stations.push_back(std::move(*s));
    }
    // The QC report is created and tagged with the trial depth before screenAndSolve fills it.
    run.qc = std::make_shared<QcReport>();
    run.qc->depth = run.input.depth;
    auto fit = screenAndSolve(run.stations, *run.qc);
    if (!fit) return R::failure(fit.error());
    run.fit = std::move(*fit);

    run.result.depth = run.input.depth;
    run.result.m = run.fit.m;
    run.result.mech = decompose(run.fit.m);
    run.result.varianceReduction = run.fit.varianceReduction;
    run.result.quality = qualityGrade(run.fit.varianceReduction);
    // The negated comparison also rejects a NaN moment, and a zero or negative moment fails as
    // well.
    if (!(run.result.mech.mo > 0.0) || !std::isfinite(run.result.mech.mo))
        return R::failure("the solution has no moment");
    return run;
}

}  // namespace quon::invc
