// The products of a run, written once the scheduler has chosen the best depth:
// event.xml (QuakeML), event.json, index.html and the best depth's result
// page. Library code: every reader works on text and every writer returns
// text, so tests and fuzzers reach them without a process.
#pragma once

#include <array>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "quon/process.hpp"
#include "quon/qc.hpp"
#include "quon/result.hpp"

namespace quon::products {

// ---------------------------------------------------------------- stations

// What became of one station of the station file, as the scheduler's run
// log tells it.
struct StationFate {
    std::string name;
    double lat = 0.0, lon = 0.0;  // degrees
    int flag = 0;                 // the waveform checks' flag: 0 usable, -1 not listed, -2 rejected
    std::string stream;           // channel family at the distance pass ("BH", "HL", ...)
    std::optional<double> distance;     // km, from the distance pass
    double azimuth = 0.0;               // degrees, event to station (set by gather)
    std::vector<std::string> problems;  // the checks a family failed, in order
    // The fetch's own diagnoses ("BHZ: data end 50.000 s before the window
    // end"), from msgs.getdata.
    std::vector<std::string> fetchNotes;
    bool chosen = false;  // one of the stations the inversion used
};

// Reads the stations' fates from the scheduler's run log (run-log.jsonl):
// its last "stations" record, in the station file's order. Lines that are
// not JSON, and stations without a usable name, position or flag, are
// skipped; a station appears once.
std::vector<StationFate> readStationFates(std::string_view runLog);

// Adds the fetch's diagnoses (msgs.getdata: an indented "STA CHA: what"
// line under a station's "missing" line) to the stations they name.
void addFetchNotes(std::vector<StationFate>& stations, std::string_view getdata);

// Why a station took no part, in words ("" when it was used).
std::string dropReason(const StationFate& s, double nearestKm, double farthestKm);

// ---------------------------------------------------------------- solutions

struct Axis {
    double azimuth = 0.0, plunge = 0.0;  // degrees, plunge downward
    double length = 0.0;                 // eigenvalue, N m
};

// One trial depth's solution.
struct DepthSolution {
    int depth = 0;    // km
    double mo = 0.0;  // N m
    double mw = 0.0;
    double vr = 0.0;  // percent
    double variance = 0.0;
    int pdc = 0, pclvd = 0;
    std::array<double, 3> plane1{}, plane2{};  // strike, dip, rake in degrees
    Axis t, n, p;
    std::array<double, 6> mxyz{};  // Mxx Mxy Mxz Myy Myz Mzz, N m (x north, y east, z down)
};

// Spherical components (r up, t south, p east) of a tensor given x north, y
// east, z down: Mrr Mtt Mpp Mrt Mrp Mtp.
std::array<double, 6> sphericalComponents(const std::array<double, 6>& mxyz);

// One station of the best depth's fit.
struct StationFit {
    std::string name;
    std::string family;     // "BH", "HL", ...
    double distance = 0.0;  // km
    double azimuth = 0.0;   // degrees, event to station
    double shift = 0.0;     // s, data delay found by the alignment
    double shiftSamples = 0;  // fractions of a sample too
    double dt = 0.0;                      // s
    double windowStart = 0.0;             // s after the origin, the synthetics' first sample
    double vr = 0.0;                      // percent, three components together
    std::array<double, 3> componentVR{};  // T, R, Z
    std::string dataFile, greenFile;
    // The fitted windows, data and synthetic, T R Z (cm), for the page.
    std::array<std::vector<float>, 3> data, synthetic;
};

// ---------------------------------------------------------------- uncertainty

// The solution without one station (a sample of the station jackknife).
struct JackknifeSolution {
    std::string leftOut;
    double kagan = 0.0;  // degrees, to the solution at the best depth
    double mw = 0.0;     // at the best depth
    double vr = 0.0;     // percent, at the best depth
    int bestDepth = 0;   // km: the depth whose solution without the station fits best
};

// The spread of the station jackknife: empty samples when the best depth's
// solution used fewer than three stations.
struct Uncertainty {
    std::vector<JackknifeSolution> samples;
    double kaganMedian = 0.0, kaganMax = 0.0;  // degrees
    double mwMin = 0.0, mwMax = 0.0;
    int depthMin = 0, depthMax = 0;  // km
};

// The jackknife of the best depth (its Kagan angles and magnitudes) and of
// every depth (where each sample's best depth lies).
Uncertainty jackknifeSpread(const std::vector<DepthSolution>& depths, std::size_t best,
                            const std::vector<std::optional<invc::QcReport>>& checks);

// ---------------------------------------------------------------- quality

struct Criterion {
    std::string name;  // "fit", "stations", "gap", "depth", "stability"
    double value = 0.0;
    std::string unit;
    char level = 'A';    // 'A' best .. 'D'
    std::string reason;  // why the level is below A, "" at A
    std::string rule;    // the bounds of the levels, in words
};

struct Quality {
    char grade = 'A';  // the worst level of the criteria
    std::vector<Criterion> criteria;
};

// Largest gap, degrees, between the azimuths seen from the epicentre (360
// for fewer than two stations).
double azimuthalGap(std::vector<double> azimuths);

// Width, km, of the trial depths around the best whose variance reduction
// lies within kDepthVrDrop percentage points of the best one.
inline constexpr double kDepthVrDrop = 5.0;
double depthResolutionWidth(const std::vector<DepthSolution>& depths, std::size_t best);
// The shallowest and deepest trial depth of that run, km.
std::pair<int, int> depthResolutionRange(const std::vector<DepthSolution>& depths,
                                         std::size_t best);

// Largest Kagan angle, degrees, between the best depth's double couple and
// those of its neighbouring trial depths (0 without neighbours).
double neighbourKagan(const std::vector<DepthSolution>& depths, std::size_t best);

// The grade's criteria from the solution, its stations, the quality checks
// of the best depth (absent: not made) and the jackknife.
Quality grade(const std::vector<DepthSolution>& depths, std::size_t best,
              const std::vector<StationFit>& used, const std::optional<invc::QcReport>& checks,
              const Uncertainty& uncertainty);

// ---------------------------------------------------------------- the run

struct Event {
    int id = 0;
    int year = 0, month = 0, day = 0, dayOfYear = 0, hour = 0, minute = 0;
    double seconds = 0.0;
    double lat = 0.0, lon = 0.0, depth = 0.0, magnitude = 0.0;  // degrees, km
};

// "2023-07-16T14:05:00.000Z"
std::string isoTime(const Event& e);

// Where the event came from when the intake took it from QuakeML: the
// source record run-event copies into the working directory.
inline constexpr const char* kEventSourceFile = "event-source.json";
struct EventSource {
    std::string publicId, originId, magnitudeId, magnitudeType;
    std::string document;  // the file or the service query it was read from
    int revision = 1;
};
// The source record, when it is whole and belongs to `eventLine` (the
// run's quon_lumo_sched.in); a stale or damaged one is nothing.
std::optional<EventSource> readEventSource(std::string_view json, std::string_view eventLine);

struct Products {
    Event event;
    // The centroid's time: the origin plus the solution's source time shift.
    // The inversion solves for none (its shifts align each station's data),
    // so it is the origin.
    std::string centroidTime;
    std::optional<EventSource> source;     // when the intake took the event from QuakeML
    std::string authority;                 // of the smi: resource identifiers
    std::string model;                     // name of the velocity model
    double bandLow = 0.0, bandHigh = 0.0;  // Hz
    std::vector<DepthSolution> depths;     // in trial-depth order
    std::size_t best = 0;                  // index into depths
    std::vector<StationFit> used;          // best depth, in input order
    std::vector<StationFate> stations;     // every station of the station file
    double nearestKm = 0.0, farthestKm = 0.0;
    double gap = 360.0;
    // The best depth's quality checks (absent in a run without them) and the
    // station jackknife.
    std::optional<invc::QcReport> checks;
    Uncertainty uncertainty;
    int componentCount = 0;  // components the best depth's solution used
    Quality quality;
    std::string pagePdf, pagePng;  // file names of the best depth's page
    std::string created;           // ISO 8601 UTC time the products were made
};

// Authority of the smi: identifiers when none is set, and the check of a
// configured one (letters, digits and - . * ( ) _ ~ ', three or more).
inline constexpr const char* kDefaultAuthority = "local.quon";
bool isAuthority(std::string_view a);

std::string eventJson(const Products& p);
Result<std::string> quakeml(const Products& p);
std::string eventPage(const Products& p);
// What the result page states beyond the plotting module's own texts: a
// title line (event, origin, epicentre, depth, Mw, grade), then the solution
// in words with its units. Plain UTF-8 text, one line each.
std::vector<std::string> resultPageLines(const Products& p);
// Text for an HTML page: markup characters escaped, anything but printable
// ASCII a question mark.
std::string htmlText(std::string_view s);

// ---------------------------------------------------------------- programs

// How quon_products starts another program (the page program, the post-run
// hook): directly, never through a shell, `argv[0]` a path, in `cwd`, with
// an empty standard input and, when `outputFile` is not empty, standard
// output and error into it (at most `outputLimit` bytes; 0: no limit). The program leads a
// process group of its own that ends with it: whatever it leaves running
// is stopped when it ends, when `timeoutSeconds` are up (0: no limit; SIGTERM,
// then SIGKILL kGraceSeconds later), and when quon_products dies, however it
// dies.
inline constexpr double kGraceSeconds = 2.0;
quon::process::Command childCommand(const std::vector<std::string>& argv, const std::string& cwd,
                                    const std::string& outputFile, double timeoutSeconds,
                                    std::size_t outputLimit = 0);

// Gathers everything from the working directory `dir` (the scheduler's
// files and the inversion's page descriptions). `originSeconds`, the site's
// override, replaces the event line's seconds.
Result<Products> gather(const std::string& dir, const std::string& authority,
                        std::optional<double> originSeconds = std::nullopt);

}  // namespace quon::products
