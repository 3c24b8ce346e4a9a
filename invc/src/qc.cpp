// The quality checks of one trial depth and the station jackknife.
//
// A reversed component or a station with a wrong gain cannot be seen in the
// fit that includes it: the solution bends towards it (the alignment even
// shifts a reversed station by half a period). So every station is judged
// against the solution of the *other* stations (leave one station out):
// the polarity of each component by its correlation with that solution's
// synthetic, timed by the station's other components; the gain by the one
// scale that best fits the station's data to it. The worst offender is left
// out, the solution found again, and the checks repeated until none fails.
// Then the alignment's shift and each station's fit are judged in the
// solution itself.
#include "quon/qc.hpp"

#include <algorithm>
#include <cmath>
#include <limits>
#include <map>
#include <tuple>

#include "quon/number.hpp"
#include "quon/station_code.hpp"
#include "quon/text.hpp"

namespace quon::invc {
namespace {

// Counts every `use` flag that is set, over all stations, so a station with two components in use
// adds 2.
int countComponents(const std::vector<Station>& stations) {
    int n = 0;
    for (const auto& s : stations)
        for (bool u : s.use) n += u ? 1 : 0;
    return n;
}

// A station takes part only while at least one of its three components is in use; `without`,
// `enough` and the final solving loop skip stations for which this is false.
bool anyUsed(const Station& s) {
    return s.use[0] || s.use[1] || s.use[2];
}

// Sums of one component's data, at whole data shift `shift`, against `y`
// (the synthetic over the Green's-function window, already moved by the
// fraction of the station's own shift).
struct Sums {
    // dy is the data-synthetic cross sum, dd the data energy and yy the synthetic energy; the
    // misfit of one shift is dd - 2·dy + yy, the sum of squared differences.
    double dy = 0.0, dd = 0.0, yy = 0.0;
};
// Reads y.size() data samples starting at dataStart minus the station's rounded own shift plus
// `shift`, so the station's own rounded shift reads from dataStart. For example, with dataStart
// 100 and window.shift 2.4, shift 2 starts at 100 and shift -1 at 97.
Sums sumsAt(const Station& s, const std::vector<double>& y, int c, int shift) {
    const auto first =
        static_cast<std::size_t>(s.window.dataStart - std::lround(s.window.shift) + shift);
    const std::vector<float>& d = s.data.traces[static_cast<std::size_t>(c)];
    Sums out;
    for (std::size_t j = 0; j < y.size(); ++j) {
        const double v = d[first + j];
        out.dy += v * y[j];
        out.dd += v * v;
        out.yy += y[j] * y[j];
    }
    return out;
}

// What the checks against the other stations' solution found at one station.
struct Judgement {
    // A component's correlation is empty when it was not measured, and the matching polarityNote
    // then says why.
    std::array<std::optional<double>, 3> correlation;
    std::array<std::string, 3> polarityNote;  // why not measured
    std::optional<double> scale;
    std::string scaleNote;
};

// Builds the synthetic that the tensor `others` predicts at this station, precomputes the sums of
// every used component at every whole shift from -maxShift to +maxShift, and derives both the
// per-component correlations and the station's scale from that one table.
Judgement judge(const Station& s, const Tensor& others) {
    Judgement j;
    const auto y = synthetics(viewOf(s), others);
    const int bound = s.window.maxShift;
    std::array<double, 3> energy{};
    for (int c = 0; c < 3; ++c)
        for (double v : y[static_cast<std::size_t>(c)])
            energy[static_cast<std::size_t>(c)] += v * v;
    // Energies of the three synthetic components; a component whose share of the strongest falls
    // below kNodalEnergyShare is not judged, since its sign would rest on near-zero amplitudes.
    const double strongest = *std::max_element(energy.begin(), energy.end());

    // sums[c][shift + bound]
    std::array<std::vector<Sums>, 3> sums;
    // Each component gets 2·bound+1 entries; with bound 5, shift -5 is index 0 and shift +5 is
    // index 10.
    for (int c = 0; c < 3; ++c)
        for (int k = -bound; k <= bound; ++k)
            sums[static_cast<std::size_t>(c)].push_back(
                sumsAt(s, y[static_cast<std::size_t>(c)], c, k));

    for (int c = 0; c < 3; ++c) {
        const auto cu = static_cast<std::size_t>(c);
        if (!s.use[cu]) continue;
        // The negated comparison also catches a zero or NaN strongest energy.
        if (!(strongest > 0.0) || energy[cu] < kNodalEnergyShare * strongest) {
            j.polarityNote[cu] = "the synthetic lies near a node";
            continue;
        }
        // The station's time from its other components: the shift at which
        // they fit best (least squares). Alone, the component keeps the
        // station's own shift.
        int at = static_cast<int>(std::lround(s.window.shift));
        // The component under test never picks its own time: only the station's other used
        // components choose the shift, so a reversed component cannot realign itself onto the
        // synthetic.
        double best = std::numeric_limits<double>::infinity();
        bool others = false;
        for (int o = 0; o < 3; ++o)
            others = others || (o != c && s.use[static_cast<std::size_t>(o)]);
        if (others) {
            for (int k = -bound; k <= bound; ++k) {
                double misfit = 0.0;
                for (int o = 0; o < 3; ++o) {
                    if (o == c || !s.use[static_cast<std::size_t>(o)]) continue;
                    const Sums& q =
                        sums[static_cast<std::size_t>(o)][static_cast<std::size_t>(k + bound)];
                    misfit += q.dd - 2.0 * q.dy + q.yy;
                }
                // Strict comparison keeps the most negative shift among equal misfits.
                if (misfit < best) {
                    best = misfit;
                    at = k;
                }
            }
        }
        // The sums of this component at the time chosen for it.
        const Sums& q = sums[cu][static_cast<std::size_t>(at + bound)];
        if (!(q.dd > 0.0) || !(q.yy > 0.0)) {
            j.polarityNote[cu] = "no signal in the window";
            continue;
        }
        // Normalised correlation in [-1, 1]; a clearly negative value is what the polarity check
        // fails.
        j.correlation[cu] = q.dy / std::sqrt(q.dd * q.yy);
    }

    // The gain: the best scale at the shift of the best correlation of all
    // the station's components together (a scale-free choice of time).
    double bestDy = -std::numeric_limits<double>::infinity();
    // Synthetic energy at the shift where the summed cross product peaks; the scale is taken at
    // that same shift.
    double atYy = 0.0;
    for (int k = -bound; k <= bound; ++k) {
        double dy = 0.0, yy = 0.0;
        for (int c = 0; c < 3; ++c) {
            if (!s.use[static_cast<std::size_t>(c)]) continue;
            const Sums& q = sums[static_cast<std::size_t>(c)][static_cast<std::size_t>(k + bound)];
            dy += q.dy;
            yy += q.yy;
        }
        // Strict comparison keeps the first shift among ties; bestDy starting at minus infinity
        // makes the first shift always count.
        if (dy > bestDy) {
            bestDy = dy;
            atYy = yy;
        }
    }
    // dy/yy is the least-squares factor a that minimises the sum of (d - a·y)²; for example dy 6
    // and yy 3 give 2, data twice as loud as the synthetic.
    if (!(atYy > 0.0))
        j.scaleNote = "the synthetic is zero";
    else if (!(bestDy > 0.0))
        j.scaleNote = "the data do not resemble the synthetic at any shift";
    else
        j.scale = bestDy / atYy;
    return j;
}

// How far a judgement lies past its limit: above 1 fails.
double severity(Check c, double value) {
    // Polarity severity grows as the correlation becomes more negative; with a limit of -0.5, a
    // correlation of -0.7 gives 1.4 and any positive one gives a negative value. Amplitude is
    // symmetric in the log; with a limit of 3, scales of 3 and 1/3 both give 1.0. Other checks
    // return 0.
    const double limit = ruleOf(c).limit;
    switch (c) {
        case Check::Polarity:
            return value / limit;  // limit is negative
        case Check::Amplitude:
            return std::abs(std::log(value)) / std::log(limit);
        default:
            return 0.0;
    }
}

// Keyed by station index in the full list, check and component, with -1 for per-station checks;
// `set` overwrites, so a later round's verdict replaces an earlier one.
struct Outcomes {
    // (station, check, component) -> outcome
    std::map<std::tuple<std::size_t, Check, int>, CheckOutcome> byKey;
    void set(std::size_t station, Check c, int comp, std::optional<double> value, Verdict v,
             std::string reason) {
        byKey[{station, c, comp}] = CheckOutcome{c, comp, value, v, std::move(reason)};
    }
    // True only when an outcome has been recorded and its verdict is Excluded.
    bool excluded(std::size_t station, Check c, int comp) const {
        auto it = byKey.find({station, c, comp});
        return it != byKey.end() && it->second.verdict == Verdict::Excluded;
    }
};

// Copies every station except `skip` and every station with no component in use, so indices in the
// result do not match those in `all`.
std::vector<Station> without(const std::vector<Station>& all, std::size_t skip) {
    std::vector<Station> out;
    for (std::size_t i = 0; i < all.size(); ++i)
        if (i != skip && anyUsed(all[i])) out.push_back(all[i]);
    return out;
}

// Counts only stations with a component in use, and requires both the station and the component
// minimum.
bool enough(const std::vector<Station>& all) {
    int stations = 0;
    for (const auto& s : all) stations += anyUsed(s) ? 1 : 0;
    return stations >= kMinStations && countComponents(all) >= kMinComponents;
}

}  // namespace

// Linear search over kChecks; a check missing from the table falls back to the first rule.
const CheckRule& ruleOf(Check c) {
    for (const auto& r : kChecks)
        if (r.check == c) return r;
    return kChecks.front();
}

// NotMeasured falls through to the shared return; formatQcReport turns the spaces into
// underscores, and parseQcReport reads back exactly those forms.
std::string_view verdictName(Verdict v) {
    switch (v) {
        case Verdict::Pass:
            return "pass";
        case Verdict::Excluded:
            return "excluded";
        case Verdict::FailedKept:
            return "failed but kept";
        case Verdict::NotMeasured:
            break;
    }
    return "not measured";
}

// Counts kept flags across all stations, so it can exceed the number of stations.
int QcReport::componentsKept() const {
    int n = 0;
    for (const auto& s : stations)
        for (bool k : s.kept) n += k ? 1 : 0;
    return n;
}

// A station counts once if any of its components is kept.
int QcReport::stationsKept() const {
    int n = 0;
    for (const auto& s : stations) n += (s.kept[0] || s.kept[1] || s.kept[2]) ? 1 : 0;
    return n;
}

// Runs the stages in order: the signal-to-noise screen, the leave-one-out polarity and gain
// rounds, the shift and station-fit rounds in the solution itself, a fallback to every component
// when too few remain, the report table, and the jackknife. On success `stations` holds what the
// returned fit used; a failed solve returns its error before `stations` or `report` change.
Outcome<Fit> screenAndSolve(std::vector<Station>& stations, QcReport& report) {
    // The untouched input, which the fallback solves with when the checks leave too few.
    const std::vector<Station> original = stations;
    std::vector<Station> all = stations;  // every station, `use` as the checks leave it
    Outcomes out;

    // Signal to noise, as the preparation measured it.
    for (std::size_t i = 0; i < all.size(); ++i)
        for (int c = 0; c < 3; ++c) {
            // A component without a measured ratio stays in use; only a measured ratio below the
            // limit removes it.
            const auto& snr = all[i].snr[static_cast<std::size_t>(c)];
            if (!snr) {
                out.set(i, Check::Snr, c, std::nullopt, Verdict::NotMeasured,
                        "the data preparation measured none");
            } else if (*snr < ruleOf(Check::Snr).limit) {
                out.set(i, Check::Snr, c, *snr, Verdict::Excluded,
                        std::string(ruleOf(Check::Snr).failure));
                // From here on every check and solve sees this component as unused.
                all[i].use[static_cast<std::size_t>(c)] = false;
            } else {
                out.set(i, Check::Snr, c, *snr, Verdict::Pass, "");
            }
        }

    // Polarity and gain against the other stations' solution, the worst
    // offender out first, until none fails.
    for (bool excludedOne = true; excludedOne && enough(all);) {
        // Each round excludes at most one component or one station, and the loop ends after a
        // round that excludes nothing or once too little remains.
        excludedOne = false;
        struct Offence {
            std::size_t station;
            Check check;
            int component;
            double value, severity;
        };
        std::optional<Offence> worst;
        std::vector<std::pair<std::size_t, double>> scales;
        std::vector<Offence> polarity;
        for (std::size_t i = 0; i < all.size(); ++i) {
            // A station already fully left out is neither judged nor used as one of the others.
            if (!anyUsed(all[i])) continue;
            auto others = without(all, i);
            std::string note;
            std::optional<Tensor> m;
            if (static_cast<int>(others.size()) < kMinOtherStations) {
                note = "fewer than " + std::to_string(kMinOtherStations) + " other stations";
            } else {
                // At whole samples, as the station is judged.
                auto fit = alignAndSolve(others, Alignment::WholeSamples);
                // A missing solution or a poor fit of the others leaves `m` empty, so the station
                // is marked not measured instead of being judged against a tensor that does not
                // represent the others.
                if (!fit)
                    note = "no solution without the station";
                else if (fit->varianceReduction < kMinOthersVR)
                    note = format("the other stations' solution fits them poorly (VR %.0f %%)",
                                  fit->varianceReduction);
                else
                    m = fit->m;
            }
            // Without a tensor, every used component's polarity and the station's amplitude are
            // recorded as not measured, with the reason in `note`.
            if (!m) {
                for (int c = 0; c < 3; ++c)
                    if (all[i].use[static_cast<std::size_t>(c)])
                        out.set(i, Check::Polarity, c, std::nullopt, Verdict::NotMeasured, note);
                out.set(i, Check::Amplitude, -1, std::nullopt, Verdict::NotMeasured, note);
                continue;
            }
            const Judgement j = judge(all[i], *m);
            for (int c = 0; c < 3; ++c) {
                const auto cu = static_cast<std::size_t>(c);
                if (!all[i].use[cu]) continue;
                if (!j.correlation[cu]) {
                    out.set(i, Check::Polarity, c, std::nullopt, Verdict::NotMeasured,
                            j.polarityNote[cu]);
                    continue;
                }
                const double v = *j.correlation[cu];
                // Written as passed first; only the round's single worst offence is rewritten as
                // excluded, and any other failing value stays "pass" until a later round judges it
                // again.
                out.set(i, Check::Polarity, c, v, Verdict::Pass, "");
                const double sev = severity(Check::Polarity, v);
                // Every failing polarity is remembered, so a station whose worst offence is its
                // amplitude can have that offence replaced by its own polarity below.
                if (sev >= 1.0) polarity.push_back(Offence{i, Check::Polarity, c, v, sev});
                if (sev >= 1.0 && (!worst || sev > worst->severity))
                    worst = Offence{i, Check::Polarity, c, v, sev};
            }
            if (!j.scale)
                out.set(i, Check::Amplitude, -1, std::nullopt, Verdict::NotMeasured, j.scaleNote);
            else
                scales.emplace_back(i, *j.scale);
        }
        // A station's scale is judged against the typical station's: when
        // one station is ten times too loud, the solutions without each
        // other station lean towards it and make those look too quiet, but
        // the median stays with the sound stations.
        if (scales.size() < 3) {
            // With fewer than three scales no median is meaningful; clearing the list leaves no
            // scale to judge, and `typical` stays 1.
            for (const auto& [i, a] : scales)
                out.set(i, Check::Amplitude, -1, std::nullopt, Verdict::NotMeasured,
                        "fewer than 3 stations' scales to compare with");
            scales.clear();
        }
        double typical = 1.0;
        if (!scales.empty()) {
            std::vector<double> v;
            for (const auto& [i, a] : scales) v.push_back(a);
            // nth_element places the middle value; with an even count the typical scale is the
            // geometric mean of the two middle values. Scales 1, 2, 4, 8 give sqrt(4·2) ≈ 2.83,
            // and 1, 2, 4 give 2.
            std::nth_element(v.begin(), v.begin() + static_cast<std::ptrdiff_t>(v.size() / 2),
                             v.end());
            typical = v[v.size() / 2];
            if (v.size() % 2 == 0) {
                const double below = *std::max_element(
                    v.begin(), v.begin() + static_cast<std::ptrdiff_t>(v.size() / 2));
                typical = std::sqrt(typical * below);
            }
        }
        for (const auto& [i, a] : scales) {
            // Each scale is judged relative to the typical one, so a quiet median does not make
            // every station fail.
            const double relative = a / typical;
            out.set(i, Check::Amplitude, -1, relative, Verdict::Pass, "");
            const double sev = severity(Check::Amplitude, relative);
            if (sev > 1.0 && (!worst || sev > worst->severity))
                worst = Offence{i, Check::Amplitude, -1, relative, sev};
        }
        // A reversed component also makes its station's scale small: at a
        // station with both, the polarity is settled first.
        if (worst && worst->check == Check::Amplitude)
            for (const auto& p : polarity)
                if (p.station == worst->station &&
                    (!worst || worst->check == Check::Amplitude || p.severity > worst->severity))
                    worst = p;
        // After the swap above, an amplitude offence gives way to the most severe failing polarity
        // at the same station; the chosen offence is marked excluded, and its component, or the
        // whole station for amplitude, leaves `use`.
        if (worst) {
            out.set(worst->station, worst->check, worst->component, worst->value, Verdict::Excluded,
                    std::string(ruleOf(worst->check).failure));
            // Component -1 marks a per-station check, which removes all three components.
            if (worst->component >= 0)
                all[worst->station].use[static_cast<std::size_t>(worst->component)] = false;
            else
                all[worst->station].use = {false, false, false};
            excludedOne = true;
        }
    }

    // The alignment's shift and each station's fit, in the solution itself;
    // again the worst out first.
    std::optional<Fit> fit;
    // A station is left out here only when enough would remain, so `fit` stays empty only if the
    // earlier checks had already left too few.
    while (enough(all)) {
        std::vector<Station> kept;
        std::vector<std::size_t> index;
        for (std::size_t i = 0; i < all.size(); ++i)
            if (anyUsed(all[i])) {
                kept.push_back(all[i]);
                index.push_back(i);
            }
        auto f = alignAndSolve(kept);
        // A solver failure ends the run with `stations` and `report` unchanged.
        if (!f) return f;
        // A failed check is first written as failed but kept; only the worst
        // station is left out in a round, and only while enough remains.
        const std::string keptNote = "; kept, since too few components would remain";
        std::optional<std::size_t> worst;
        double worstSeverity = 0.0;
        for (std::size_t k = 0; k < kept.size(); ++k) {
            const std::size_t i = index[k];
            const Window& w = kept[k].window;
            // The window the alignment found is stored on the full list, so the stations handed
            // back carry the aligned shift.
            all[i].window = w;
            // The shift as a share of its bound; shift 4.5 with maxShift 5 gives 0.9, and a zero
            // bound counts as 0 and passes.
            const double ratio = w.maxShift > 0 ? std::abs(w.shift) / double(w.maxShift) : 0.0;
            const bool atBound = w.maxShift > 0 && ratio >= ruleOf(Check::Shift).limit;
            out.set(i, Check::Shift, -1, ratio, atBound ? Verdict::FailedKept : Verdict::Pass,
                    atBound ? std::string(ruleOf(Check::Shift).failure) + keptNote : "");
            const double vr = f->stationVR[k];
            const bool poor = vr < ruleOf(Check::StationFit).limit;
            out.set(i, Check::StationFit, -1, vr, poor ? Verdict::FailedKept : Verdict::Pass,
                    poor ? std::string(ruleOf(Check::StationFit).failure) + keptNote : "");
            // A poor fit weighs by how far below the floor; a shift at the
            // bound weighs as much as a station 100 points below it.
            const double sev =
                std::max(atBound ? 100.0 : 0.0, poor ? ruleOf(Check::StationFit).limit - vr : 0.0);
            // A poor fit weighs by how far it lies below the floor, and a shift at the bound
            // weighs 100; the larger of the two decides, and strict comparison keeps the first
            // station among ties.
            if ((atBound || poor) && (!worst || sev > worstSeverity)) {
                worstSeverity = sev;
                worst = i;
            }
        }
        // Counts stations, not checks: a station failing both is counted once because of the
        // break.
        int failing = 0;
        for (std::size_t k = 0; k < kept.size(); ++k)
            for (Check c : {Check::Shift, Check::StationFit})
                if (out.byKey[{index[k], c, -1}].verdict == Verdict::FailedKept) {
                    ++failing;
                    break;
                }
        bool leaveOut = false;
        // When more than kMaxFailingShare of the stations fail, the fault is taken to lie with the
        // solution, so nobody is left out and this fit is accepted with rewritten reasons.
        if (worst && failing > kMaxFailingShare * static_cast<double>(kept.size())) {
            for (std::size_t k = 0; k < kept.size(); ++k)
                for (Check c : {Check::Shift, Check::StationFit}) {
                    auto& o = out.byKey[{index[k], c, -1}];
                    if (o.verdict == Verdict::FailedKept)
                        o.reason = std::string(ruleOf(c).failure) +
                                   "; kept, since so many stations fail that the solution is at "
                                   "fault";
                }
        } else if (worst) {
            // The worst station is left out only if the rest still meets the minimum; otherwise
            // this fit is accepted as it stands.
            std::vector<Station> rest = all;
            rest[*worst].use = {false, false, false};
            leaveOut = enough(rest);
        }
        // Accepting the fit ends the loop; `stations` becomes exactly the list that was solved.
        if (!leaveOut) {
            fit = std::move(*f);
            stations = std::move(kept);
            break;
        }
        // Only the left-out station's failed-but-kept outcomes become exclusions; the others are
        // written afresh by the next round.
        for (Check c : {Check::Shift, Check::StationFit}) {
            auto& o = out.byKey[{*worst, c, -1}];
            if (o.verdict == Verdict::FailedKept) {
                o.verdict = Verdict::Excluded;
                o.reason = std::string(ruleOf(c).failure);
            }
        }
        all[*worst].use = {false, false, false};
    }

    // Records whether the checks left too few.
    report.tooFew = !fit;
    if (report.tooFew) {
        // One station's remains would decide the mechanism: the depth keeps
        // the solution of every component and counts as failed.
        stations = original;
        auto f = alignAndSolve(stations);
        if (!f) return f;
        fit = std::move(*f);
    }

    // Every station's outcome of every check, in the table's order; a check
    // that never ran on a station already left out says so.
    report.stations.clear();
    // One row per input station in input order; `kept` shows the use flags the checks left, even
    // when the fallback solution uses every component.
    for (std::size_t i = 0; i < all.size(); ++i) {
        StationQc q;
        q.name = all[i].name;
        q.kept = all[i].use;
        for (const auto& rule : kChecks) {
            // A per-component rule yields rows for components 0 to 2, and a per-station rule a
            // single row with component -1.
            for (int c = rule.perComponent ? 0 : -1; c < (rule.perComponent ? 3 : 0); ++c) {
                auto it = out.byKey.find({i, rule.check, c});
                if (it != out.byKey.end()) {
                    q.checks.push_back(it->second);
                } else {
                    // A check with no recorded outcome never ran because the station or component
                    // was already out.
                    q.checks.push_back(CheckOutcome{rule.check, c, std::nullopt,
                                                    Verdict::NotMeasured,
                                                    "left out by an earlier check"});
                }
            }
        }
        report.stations.push_back(std::move(q));
    }

    // The station jackknife of what the solution uses.
    report.jackknife.clear();
    // Jackknife samples are taken only over the stations the solution used, and only when at least
    // three remain; a station whose removal leaves an unsolvable set produces no sample.
    if (stations.size() >= 3) {
        for (std::size_t k = 0; k < stations.size(); ++k) {
            auto rest = without(stations, k);
            auto f = alignAndSolve(rest);
            if (!f) continue;  // the others alone do not determine the tensor
            report.jackknife.push_back(
                JackknifeSample{stations[k].name, f->varianceReduction, f->m});
        }
    }
    return std::move(*fit);
}

// ---------------------------------------------------------------- the file

std::string qcReportName(int depth) {
    // For depth 12 this gives "mt_qc_d12.txt".
    return "mt_qc_d" + std::to_string(depth) + ".txt";
}

namespace {

// Six significant digits; "-" stands for no value and is read back as empty.
std::string valueText(const std::optional<double>& v) {
    return v ? format("%.6g", *v) : std::string("-");
}

// The component letter comes from kComponentNames, and the parser maps it back with find.
std::string componentText(int c) {
    return c < 0 ? std::string("-") : std::string(1, kComponentNames[static_cast<std::size_t>(c)]);
}

}  // namespace

// Writes a comment header, the depth and too_few lines, then for each station a kept line followed
// by its check lines, then one jackknife line per sample. Verdicts have spaces replaced so each is
// a single word, and the reason fills the rest of the line. A jackknife line carries the variance
// reduction and the six upper-triangle tensor elements.
std::string formatQcReport(const QcReport& r) {
    std::string out = format(
        "# quality checks of trial depth %d km: check STATION COMPONENT NAME VALUE VERDICT "
        "REASON\n",
        r.depth);
    out += format("depth %d\n", r.depth);
    out += format("too_few %d\n", r.tooFew ? 1 : 0);
    for (const auto& s : r.stations) {
        std::string kept;
        for (int c = 0; c < 3; ++c)
            if (s.kept[static_cast<std::size_t>(c)])
                kept += kComponentNames[static_cast<std::size_t>(c)];
        out += "kept " + s.name + " " + (kept.empty() ? "-" : kept) + "\n";
        for (const auto& c : s.checks) {
            std::string verdict(verdictName(c.verdict));
            for (char& ch : verdict)
                if (ch == ' ') ch = '_';
            out += "check " + s.name + " " + componentText(c.component) + " " +
                   std::string(ruleOf(c.check).name) + " " + valueText(c.value) + " " + verdict;
            if (!c.reason.empty()) out += " " + c.reason;
            out += "\n";
        }
    }
    for (const auto& j : r.jackknife)
        out += format("jackknife %s %.4f %.9e %.9e %.9e %.9e %.9e %.9e\n", j.leftOut.c_str(), j.vr,
                      j.m[0][0], j.m[0][1], j.m[0][2], j.m[1][1], j.m[1][2], j.m[2][2]);
    return out;
}

// Reads the format that formatQcReport writes, one whitespace-split line at a time. A station is
// created the first time a kept or check line names it, and any line that does not match rejects
// the whole file. A depth line is required.
Outcome<QcReport> parseQcReport(std::string_view text) {
    using R = Outcome<QcReport>;
    QcReport r;
    std::size_t lineNo = 0;
    bool haveDepth = false;
    std::map<std::string, std::size_t> index;
    // The names are the stations' codes, as the file was written with them.
    auto badName = [](const std::string& name) {
        // Names longer than kMaxNameLength or not accepted as station codes reject the file.
        return name.size() > kMaxNameLength || !isSafeStationCode(name);
    };
    // Looks a station up by name in `index`, appending an empty entry on first mention; the
    // reference returned is used at once, before anything else is appended.
    auto stationOf = [&](const std::string& name) -> StationQc& {
        auto it = index.find(name);
        if (it != index.end()) return r.stations[it->second];
        index[name] = r.stations.size();
        r.stations.push_back(StationQc{name, {false, false, false}, {}});
        return r.stations.back();
    };
    while (!text.empty()) {
        ++lineNo;
        const auto nl = text.find('\n');
        std::string_view line = text.substr(0, nl);
        // A final line without a newline is still read, and the loop then ends.
        text = nl == std::string_view::npos ? std::string_view() : text.substr(nl + 1);
        const std::string where = "line " + std::to_string(lineNo) + ": ";
        std::vector<std::string> w;
        {
            std::size_t i = 0;
            while (i < line.size()) {
                while (i < line.size() && (line[i] == ' ' || line[i] == '\t' || line[i] == '\r'))
                    ++i;
                const std::size_t start = i;
                while (i < line.size() && line[i] != ' ' && line[i] != '\t' && line[i] != '\r') ++i;
                if (i > start) w.emplace_back(line.substr(start, i - start));
            }
        }
        // Tokens are never empty, so w[0][0] exists; blank lines and lines starting with '#' are
        // skipped.
        if (w.empty() || w[0][0] == '#') continue;
        // The station limit is checked before each line is read.
        if (r.stations.size() > static_cast<std::size_t>(kMaxStations))
            return R::failure(where + "more than " + std::to_string(kMaxStations) + " stations");
        if (w[0] == "depth" && w.size() == 2) {
            auto d = parseNumber<int>(w[1]);
            // The depth must be an integer from 0 to 1000; a later depth line replaces an earlier
            // one.
            if (!d || *d < 0 || *d > 1000) return R::failure(where + "depth is not a depth");
            r.depth = *d;
            haveDepth = true;
        } else if (w[0] == "too_few" && w.size() == 2 && (w[1] == "0" || w[1] == "1")) {
            // Only the literal 0 or 1 is accepted for too_few.
            r.tooFew = w[1] == "1";
        } else if (w[0] == "kept" && w.size() == 3) {
            if (badName(w[1])) return R::failure(where + "the station name is not a station code");
            StationQc& s = stationOf(w[1]);
            // "-" means no component is kept; each letter sets one flag, and a repeated letter
            // changes nothing.
            if (w[2] != "-")
                for (char ch : w[2]) {
                    const auto c = kComponentNames.find(ch);
                    if (c == std::string_view::npos)
                        return R::failure(where + "kept components are T, R and Z");
                    s.kept[c] = true;
                }
        } else if (w[0] == "check" && w.size() >= 6) {
            // A check line needs at least six words; anything after the sixth is the reason.
            if (badName(w[1])) return R::failure(where + "the station name is not a station code");
            CheckOutcome o;
            if (w[2] == "-") {
                o.component = -1;
            } else {
                const auto c =
                    w[2].size() == 1 ? kComponentNames.find(w[2][0]) : std::string_view::npos;
                if (c == std::string_view::npos)
                    return R::failure(where + "component '" + w[2] + "' is not T, R, Z or -");
                o.component = static_cast<int>(c);
            }
            const CheckRule* rule = nullptr;
            for (const auto& k : kChecks)
                if (k.name == w[3]) rule = &k;
            if (!rule) return R::failure(where + "unknown check '" + w[3] + "'");
            o.check = rule->check;
            // A component letter is allowed only for a per-component rule, and "-" only for a
            // per-station rule.
            if ((o.component >= 0) != rule->perComponent)
                return R::failure(where + "check " + w[3] + " is made per " +
                                  (rule->perComponent ? "component" : "station"));
            if (w[4] != "-") {
                auto v = parseNumber<double>(w[4]);
                if (!v || !std::isfinite(*v))
                    return R::failure(where + "value '" + w[4] + "' is not a number");
                o.value = *v;
            }
            if (w[5] == "pass")
                o.verdict = Verdict::Pass;
            else if (w[5] == "excluded")
                o.verdict = Verdict::Excluded;
            else if (w[5] == "not_measured")
                o.verdict = Verdict::NotMeasured;
            else if (w[5] == "failed_but_kept")
                o.verdict = Verdict::FailedKept;
            else
                return R::failure(where + "verdict '" + w[5] +
                                  "' is not pass, excluded, failed_but_kept or not_measured");
            // The reason is rejoined with single spaces, so runs of whitespace in the written
            // reason come back as one space.
            for (std::size_t k = 6; k < w.size(); ++k) o.reason += (k > 6 ? " " : "") + w[k];
            StationQc& s = stationOf(w[1]);
            // Each station may have at most 64 check lines.
            if (s.checks.size() >= 64) return R::failure(where + "too many checks for one station");
            s.checks.push_back(std::move(o));
        } else if (w[0] == "jackknife" && w.size() == 9) {
            // The jackknife sample limit is checked before each jackknife line is read.
            if (r.jackknife.size() > static_cast<std::size_t>(kMaxStations))
                return R::failure(where + "more jackknife samples than stations");
            if (badName(w[1])) return R::failure(where + "the station name is not a station code");
            JackknifeSample j;
            j.leftOut = w[1];
            std::array<double, 7> v{};
            for (std::size_t k = 0; k < 7; ++k) {
                auto x = parseNumber<double>(w[2 + k]);
                if (!x || !std::isfinite(*x))
                    return R::failure(where + "jackknife values are numbers");
                v[k] = *x;
            }
            j.vr = v[0];
            // Rebuilds the symmetric tensor from the order written: m00 m01 m02 m11 m12 m22.
            j.m = {{{v[1], v[2], v[3]}, {v[2], v[4], v[5]}, {v[3], v[5], v[6]}}};
            r.jackknife.push_back(std::move(j));
        } else {
            // An unknown keyword or a wrong word count on a known one rejects the file.
            return R::failure(where + "not a line of a quality-check file");
        }
    }
    if (!haveDepth) return R::failure("no depth line");
    return r;
}

// Builds the readable account: each rule with its limit and unit, a table of every check outcome
// with values at three significant digits, the kept totals with the too-few notice, and each
// jackknife sample reduced to Mw and its first nodal plane.
std::string formatQcAccount(const QcReport& r) {
    std::string out = "\nQuality checks (a failed check leaves its component or station out):\n";
    for (const auto& rule : kChecks)
        out += format("  %-10s limit %g %s: %s\n", std::string(rule.name).c_str(), rule.limit,
                      std::string(rule.unit).c_str(), std::string(rule.rule).c_str());
    out += format("%-8s %-4s %-10s %10s  %s\n", "station", "comp", "check", "value", "verdict");
    for (const auto& s : r.stations)
        for (const auto& c : s.checks) {
            out += format("%-8s %-4s %-10s %10s  %s", s.name.c_str(),
                          componentText(c.component).c_str(),
                          std::string(ruleOf(c.check).name).c_str(),
                          c.value ? format("%.3g", *c.value).c_str() : "-",
                          std::string(verdictName(c.verdict)).c_str());
            if (!c.reason.empty()) out += ": " + c.reason;
            out += "\n";
        }
    out += format("Kept %d components of %d stations", r.componentsKept(), r.stationsKept());
    if (r.tooFew)
        out += format(
            ": fewer than %d components from %d stations; the solution uses every "
            "component and this depth counts as failed",
            kMinComponents, kMinStations);
    out += "\n";
    if (!r.jackknife.empty()) {
        out += "Station jackknife (the solution without one station):\n";
        for (const auto& j : r.jackknife) {
            // Each jackknife tensor goes through the same decomposition as the main result, so its
            // plane and Mw can be compared directly with the main solution.
            const Mechanism m = decompose(j.m);
            out +=
                format("  without %-8s VR %6.1f %%  Mw %.2f  %3.0f/%2.0f/%4.0f\n",
                       j.leftOut.c_str(), j.vr, m.mw, m.plane1.strike, m.plane1.dip, m.plane1.rake);
        }
    }
    return out;
}

}  // namespace quon::invc
