// The inversion's quality checks: which components and stations a trial
// depth's solution may trust, judged before and during the inversion, and a
// station jackknife of the solution. Every check is a named rule with its
// threshold in one table (kChecks); each station's outcome of every check is
// kept with its value, verdict and reason, for the run's account, its
// products and its page. Nothing is ever silently changed: a component that
// fails a check is left out of the fit (never flipped or rescaled), and the
// solution is found again without it.
#pragma once

#include <array>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "quon/invc.hpp"

namespace quon::invc {

enum class Check { Snr, Polarity, Amplitude, Shift, StationFit };

struct CheckRule {
    Check check;
    std::string_view name;  // as written in the products
    bool perComponent;      // judged per component (else per station)
    double limit;           // the threshold, in `unit`
    std::string_view unit;
    std::string_view failure;  // what a failed check says
    std::string_view rule;     // the rule in words, for the account and the guides
};

// The checks in the order they run. A station whose checks cannot be made
// (too few other stations for a solution without it) is "not measured",
// never failed.
inline constexpr std::array<CheckRule, 5> kChecks{{
    {Check::Snr, "snr", true, 3.0, "ratio", "signal-to-noise ratio too low",
     "RMS in the signal window over RMS before the first arrival, in the band; excluded below "
     "the limit"},
    {Check::Polarity, "polarity", true, -0.5, "correlation", "reversed polarity suspected",
     "correlation with the synthetic of the other stations' solution, the station's time set by "
     "its other components; excluded at or below the limit"},
    {Check::Amplitude, "amplitude", false, 4.0, "factor", "gain or metadata suspected",
     "scale that best fits the station's data to the other stations' solution, over the median "
     "of the stations' scales (three or more needed); excluded above the limit or below its "
     "inverse, after the polarity"},
    {Check::Shift, "shift", false, 1.0, "fraction of the bound", "shift at the alignment bound",
     "the alignment's shift over the largest shift searched; excluded at the limit"},
    {Check::StationFit, "station_vr", false, -20.0, "%", "station fit below the floor",
     "variance reduction of the station in the solution; excluded below the limit"},
}};

const CheckRule& ruleOf(Check c);

// A solution needs at least this many components, from at least this many
// stations: fewer, and the quality checks have left only one station's
// remains.
inline constexpr int kMinComponents = 6;
inline constexpr int kMinStations = 2;
// The checks against the other stations' solution need at least this many
// other stations.
inline constexpr int kMinOtherStations = 2;
// A component whose synthetic holds less than this share of the energy of
// its station's strongest synthetic lies near a node: its polarity is not
// judged.
inline constexpr double kNodalEnergyShare = 0.1;
// The other stations' solution must explain them at least this well (VR, %)
// before a station is judged against it.
inline constexpr double kMinOthersVR = 0.0;
// When more than this share of the stations fail the checks made in the
// solution itself (shift, station fit), the solution is at fault (a poor
// trial depth, or a station the other checks could not judge pulling it),
// not the stations: they are kept.
inline constexpr double kMaxFailingShare = 1.0 / 3.0;

// A check that fails is followed by leaving out its component or station,
// except where a check made in the solution itself (shift, station fit)
// would leave too few components: then the station stays, "failed but
// kept", so that a poor trial depth is not taken for bad data.
enum class Verdict { Pass, Excluded, FailedKept, NotMeasured };
// "pass", "excluded", "failed but kept", "not measured"
std::string_view verdictName(Verdict v);

struct CheckOutcome {
    Check check = Check::Snr;
    int component = -1;  // 0 T, 1 R, 2 Z; -1 the whole station
    std::optional<double> value;
    Verdict verdict = Verdict::NotMeasured;
    std::string reason;  // the failure, or why it was not measured; "" on a pass
};

struct StationQc {
    std::string name;
    std::array<bool, 3> kept{true, true, true};  // T, R, Z in the solution
    std::vector<CheckOutcome> checks;
};

// The solution without one station, at the same trial depth.
struct JackknifeSample {
    std::string leftOut;
    double vr = 0.0;  // percent
    Tensor m{};       // 1e20 dyne-cm
};

struct QcReport {
    int depth = 0;
    std::vector<StationQc> stations;  // every station of the input, in its order
    std::vector<JackknifeSample> jackknife;
    // The checks left fewer than kMinComponents components or kMinStations
    // stations: the solution then uses every component and the depth counts
    // as failed.
    bool tooFew = false;
    int componentsKept() const;
    int stationsKept() const;
};

inline constexpr std::string_view kComponentNames = "TRZ";

// Runs the checks on the loaded stations and returns the solution of what
// they keep. `stations` comes back holding the stations the solution uses
// (a station all of whose components failed is removed), with their
// components' `use` and their aligned windows.
Outcome<Fit> screenAndSolve(std::vector<Station>& stations, QcReport& report);

// The file of a trial depth's checks and jackknife, beside its page
// description, and its reader (quon_products reads it back).
std::string qcReportName(int depth);
std::string formatQcReport(const QcReport& r);
Outcome<QcReport> parseQcReport(std::string_view text);

// The checks as the readable account shows them.
std::string formatQcAccount(const QcReport& r);

}  // namespace quon::invc
