// The inversion program's core: the reader of mt_inv.in, the loading and
// alignment of each station's waveforms, the least-squares solution for the
// deviatoric moment tensor, its decomposition and the result block that the
// scheduler reads back. Library code: nothing here prints or ends the
// program; every failure comes back as an error text.
#pragma once

#include <array>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "quon/result.hpp"
#include "quon/settings.hpp"

namespace quon::invc {

// A value or the reason there is none (the system's own result type; this
// program's name for it, since Result here is the inversion's result block).
template <class T>
using Outcome = quon::Result<T>;

// ---------------------------------------------------------------- mt_inv.in

inline constexpr const char* kInputFile = "mt_inv.in";
inline constexpr const char* kResultFile = "mt_inv_lumo.out";
// Longest file name taken from an input line.
inline constexpr std::size_t kMaxNameLength = 255;
// More stations than this is taken for a corrupt first line.
inline constexpr int kMaxStations = 100;

struct DataLine {
    std::string file;       // processed data, three traces T, R, Z
    float distance = 0.0f;  // km
    float azimuth = 0.0f;   // degrees clockwise from north, event to station
    int first = 0;          // first sample of the inversion window
    int window = 0;         // its length in samples
};

struct GreenLine {
    std::string file;  // Green's functions, eight traces u1..u8
    int first = 0;
    int window = 0;
};

struct Input {
    int depth = 0;                 // trial depth, km
    int plot = 0;                  // nonzero: draw the result page
    std::vector<DataLine> data;    // one per station, in input order
    std::vector<GreenLine> green;  // the same stations, the same order
};

// Reads the whole text of mt_inv.in: "n depth 1 plot", n data lines
// "file distance azimuth first window", n Green's-function lines
// "name first window". Blank lines after the last expected line are allowed.
Outcome<Input> parseInput(std::string_view text);

// Station code from a processed-data name "%s_f%.2f_%s.data" (the part before
// the last "_f"), cut to fit the 50-byte name of the DATA record.
std::string stationNameFromDataFile(std::string_view file);

// ---------------------------------------------------------------- waveforms

// All traces of one Helmberger file, each cut to the shortest trace of the
// file, with their common sample interval and the time of their first sample
// after the origin (the start delay of the file's first trace).
struct TraceSet {
    std::vector<std::vector<float>> traces;
    float dt = 0.0f;
    float start = 0.0f;  // s
    std::size_t samples() const { return traces.empty() ? 0 : traces.front().size(); }
};

// Reads the whole file once with the shared Helmberger reader, the way wavein
// reads it (the same line pieces and value conversion), but checking as it
// goes, so that a short or malformed file is reported instead of read past
// its end. `expectedTraces` is the number of traces the caller uses; a file
// holding fewer is an error, further traces are checked and not kept.
Outcome<TraceSet> loadTraces(const std::string& path, int expectedTraces);

// Where one station's inversion window lies. The files of a station carry
// quon::windows::kShiftRoomS before the window: "first" of the input counts
// from there.
struct Window {
    int greenStart = 0;  // first Green's-function sample used: first + room
    int dataStart = 0;   // first data sample used: greenStart's data sample + whole shift
    int length = 0;      // samples in both windows
    int requested = 0;   // the window length the input asked for
    double shift = 0.0;  // data delay found by the alignment, samples (negative: earlier)
    int maxShift = 0;    // the alignment searches -maxShift..maxShift
};

// How a station's Green's functions at its own distance were found: between
// the files of the two whole km around it (PREFIXkmdDEPTH, each starting at
// its own distance's file start), or, where those are missing, the file the
// input names alone.
struct GreensAtDistance {
    TraceSet reduced;       // u1..u8, sample k at k samples after the file start of `distanceKm`
                            // less (distanceKm - the named distance) / the reducing velocity
    double delay = 0.0;     // samples: where `reduced` lies in the station's files
    double distanceKm = 0;  // the distance the Green's functions are at
    std::string note;       // for the account: where they came from
};

// The Green's functions of the station named by `g` at `distanceKm`, for the
// trial depth `depth`. `named` is the file g names (already loaded). When
// its name ends in the station's rounded distance and the depth
// (quon::windows::roundedDistanceKm), and the files of the whole km below
// and above the distance are there, the two are interpolated linearly in
// reduced time (quon::windows::kReducingVelocityKmS, which takes out the
// moveout of the surface waves between them) and placed at the station's
// distance. Otherwise the named file is used as it is, and the note says why.
Outcome<GreensAtDistance> greensAtDistance(const GreenLine& g, const TraceSet& named,
                                           double distanceKm, int depth);

// The interpolation itself: `below` and `above` are the Green's functions of
// the whole km below and above distanceKm (each starting at its own
// distance's file start, sampled alike); the result lies in the files of the
// station (starting at its rounded distance's file start). The note is left
// empty.
GreensAtDistance interpolateGreens(const TraceSet& below, const TraceSet& above, double distanceKm);

// x moved later by `delay` samples (any real number) with a band-limited
// interpolation (a windowed sinc of kInterpolationHalfWidth samples a side);
// outside x the signal is taken as 0.
inline constexpr int kInterpolationHalfWidth = 16;
std::vector<float> delayed(std::span<const float> x, double delay);

// One station ready to fit: its waveforms and its aligned window.
struct Station {
    std::string name;
    std::string dataFile;
    std::string greenFile;
    float distance = 0.0f;
    float azimuth = 0.0f;     // degrees
    TraceSet data;            // T, R, Z
    TraceSet green;           // u1..u8 at the station's distance, moved by the shift's fraction
    GreensAtDistance greens;  // where `green` comes from
    Window window;
    // Which of T, R, Z the fit uses (the quality checks may leave one out).
    std::array<bool, 3> use{true, true, true};
    // Signal-to-noise ratio of T, R, Z in the band, as the data preparation
    // measured it (quon/snr_file.hpp; absent when the record held no noise
    // before the event).
    std::array<std::optional<double>, 3> snr;
};

// Moves a station's fit to `shift` samples (data later than synthetics):
// the data window by its whole part, the Green's functions by the rest, with
// `delayed`.
void applyShift(Station& s, double shift);

// Loads the data and Green's functions named by one pair of input lines,
// takes the Green's functions at the station's distance (greensAtDistance,
// for the trial depth `depth`) and places the station's window (shift 0).
// The two files must start at the same time after the origin (within half a
// sample): else they were prepared for different windows, and the station is
// refused by name. `maxShiftSeconds` bounds the alignment (see placeWindow).
Outcome<Station> loadStation(const DataLine& d, const GreenLine& g, double maxShiftSeconds,
                             int depth);

// The station's window before alignment: Green's functions
// [greenFirst+room, +length), data [dataFirst+room, +length), room the
// samples of quon::windows::kShiftRoomS. The length is the requested window,
// shortened where either file ends first. The shift bound is maxShiftSeconds
// in samples, held to a quarter of the window and to the data on either
// side of it, so that no shift reads outside the data.
Outcome<Window> placeWindow(const TraceSet& data, const TraceSet& green, int dataFirst,
                            int greenFirst, int window, double maxShiftSeconds);

// The largest time shift to try, seconds: its setting when set (a number,
// 0 or more), else quon::windows::kDefaultMaxShiftS.
Outcome<double> maxShiftSetting(const quon::settings::Environment& env);

// ---------------------------------------------------------------- the fit

using Tensor = std::array<std::array<double, 3>, 3>;  // x north, y east, z down

// The five elementary double couples the tensor is built from, as
// (strike, rake, dip) in degrees, the argument order of partl.
struct ElementaryCouple {
    float strike, rake, dip;
};
const std::array<ElementaryCouple, 5>& elementaryCouples();
// The moment tensor of each elementary couple, unit moment, with the angles
// as partl reads them (so that the radiation weights are exactly linear in
// the tensor).
const std::array<Tensor, 5>& elementaryTensors();

// The window views of one station handed to the solver.
struct StationView {
    float azimuthRadians = 0.0f;
    std::array<std::span<const float>, 3> data;   // T, R, Z over the window
    std::array<std::span<const float>, 8> green;  // u1..u8 over the window
    std::array<bool, 3> use{true, true, true};    // components the fit uses
};
StationView viewOf(const Station& s);

// Synthetic T, R, Z of a tensor (units of 1e20 dyne-cm) at one station.
std::array<std::vector<double>, 3> synthetics(const StationView& s, const Tensor& m);

struct Fit {
    std::array<double, 5> weights{};  // of the elementary couples, 1e20 dyne-cm
    Tensor m{};                       // units of 1e20 dyne-cm
    double varianceReduction = 0.0;   // percent, all stations
    std::vector<double> stationVR;    // percent, per station (the components it uses)
    double residualVariance = 0.0;    // sum of squared residuals / samples
    int rounds = 0;                   // solutions the alignment went through
};

// Linear least squares over every station's window, the normal equations
// inverted with gauss_inverse.
Outcome<Fit> solve(std::span<const StationView> stations);

// The shift (samples, within the window's bound) at which the station's data
// fit its synthetic of the tensor m best: the smallest sum of squared
// differences. Without `around`, searched over every whole sample (of equal
// fits the smallest shift); with it, within kFractionReach samples of that
// whole shift, in tenths of a sample, then to the minimum of the parabola through
// the best tenth and its neighbours; the synthetic is moved by `delayed`.
inline constexpr double kShiftStep = 0.1;
inline constexpr double kFractionReach = 1.0;
double bestShift(const Station& s, const Tensor& m, std::optional<int> around = std::nullopt);

// Solves with every station at shift 0, then moves each station to the whole
// shift at which its data best fit its synthetic of that solution and solves
// again, until no shift changes (or kWholeRounds solutions); then (Fine) the
// same with each station's shift refined within kFractionReach of its whole
// shift, until no shift changes by kShiftTolerance samples or more. At most
// kAlignRounds solutions in all; the stations keep the shifts of the
// returned fit. The quality checks judge at whole samples throughout: the
// other stations' solutions they judge a station by are aligned in
// WholeSamples.
inline constexpr int kWholeRounds = 8;
inline constexpr int kAlignRounds = 30;
inline constexpr double kShiftTolerance = 0.001;
enum class Alignment { WholeSamples, Fine };
Outcome<Fit> alignAndSolve(std::vector<Station>& stations, Alignment how = Alignment::Fine);

// Variance reduction in percent: 100 (1 - |d - s|^2 / |d|^2).
double varianceReduction(double residualSquares, double dataSquares);

// ---------------------------------------------------------------- mechanism

struct Plane {
    double strike = 0.0, dip = 0.0, rake = 0.0;  // degrees
};
struct Axis {
    double trend = 0.0, plunge = 0.0;  // degrees, plunge downward
    double value = 0.0;                // eigenvalue, 1e20 dyne-cm
};
struct Mechanism {
    double mo = 0.0;  // dyne-cm
    double mw = 0.0;
    int pdc = 0, pclvd = 0;
    Plane plane1, plane2;
    Axis p, t, b;
};

// Eigen-decomposition of a tensor in units of 1e20 dyne-cm.
Mechanism decompose(const Tensor& m);

// Quality grade from the variance reduction: 4 from 80 up, 3 from 60, 2 from
// 40, 1 from 20, 0 below.
int qualityGrade(double varianceReduction);

// ---------------------------------------------------------------- output

struct Result {
    int depth = 0;
    Mechanism mech;
    Tensor m{};  // 1e20 dyne-cm
    double varianceReduction = 0.0;
    int quality = 0;
};

// The block appended to mt_inv_lumo.out, keys in the scheduler's order.
std::string formatResultBlock(const Result& r);

// The readable account of a run (standard output, kept as plot_d%d).
std::string formatAccount(const Input& in, std::span<const Station> stations, const Fit& fit,
                          const Result& r);

// ---------------------------------------------------------------- page

// The description of one depth's result page, in the page program's format
// (mt_page page DESCRIPTION OUTPUT redraws the page from it), with the trial
// depth and each station's distance and alignment shift for the run's
// products. Written for every depth as mt_page_d<depth>.txt; each station's
// Green's functions as fitted (at its distance, moved by the shift's
// fraction) go beside it into fittedGreensName(station), which the
// description names: the name of the station's Green's-function file (which
// holds the depth and begins with the model's prefix) and ".STATION", so
// that two stations sharing a file each get their own.
std::string pageDescriptionName(int depth);
std::string fittedGreensName(const Station& s);
std::string formatPageDescription(std::span<const Station> stations, const Fit& fit,
                                  const Result& r);

// ---------------------------------------------------------------- whole run

struct QcReport;

struct Run {
    Input input;
    std::vector<Station> stations;  // the stations the solution uses
    Fit fit;
    Result result;
    std::shared_ptr<QcReport> qc;  // the quality checks and the jackknife (quon/qc.hpp)
};

// Parses the input text, loads, checks the stations (quon/qc.hpp), aligns,
// solves and decomposes, trying time shifts up to `maxShiftSeconds` either
// way.
Outcome<Run> invert(std::string_view inputText, double maxShiftSeconds);

// Appends `block` to `path` in one write. Error text on failure.
Outcome<bool> appendBlock(const std::string& path, std::string_view block);

}  // namespace quon::invc
