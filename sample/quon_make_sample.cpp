// quon_make_sample: writes the bundled sample event into a directory.
//
//   quon_make_sample OUTDIR [bindir=DIR] [modeldir=DIR]
//
// OUTDIR receives
//   stations      the station file (ten stations with invented codes)
//   station.xml   the network's StationXML: broadband velocity sensors "BH",
//                 strong-motion accelerometers "HL", with their responses
//   quon.config   the site settings, to be sourced by a Bourne shell
//   lumo_trigger  a trigger file holding one preliminary event message
//   sds/          the waveform archive as miniSEED (Steim2) day files in the
//                 SDS layout, network XX
//   planted       what was planted: mechanism, depth, moment and the role of
//                 every station (read by the end-to-end test)
//
// The waveforms are the displacement of a planted double couple in the
// layered model (the Green's-function engine's traces combined with the
// inversion's radiation weights), passed through each
// channel's pole-zero response into counts, with ground noise and digitiser
// noise from a fixed seed: the same directory comes out on every run.
#include <sys/stat.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <numbers>
#include <random>
#include <sstream>
#include <string>
#include <string_view>
#include <vector>

#include "quon/distaz.hpp"
#include "quon/fetch/time.hpp"
#include "quon/greens/greens.hpp"
#include "quon/moment_tensor_run.hpp"
#include "quon/settings.hpp"
#include "quon/site/filter.hpp"
#include "quon/site/polezero.hpp"
#include "quon/site/response.hpp"
#include "quon/site/signal.hpp"
#include "quon/site/synth.hpp"
#include "quon/units.hpp"
#include "quon/windows.hpp"
#include "quon_invb.h"
#include "sds_writer.hpp"
#include "stationxml_writer.hpp"

namespace fs = std::filesystem;
using quon::site::PoleZero;

namespace {

// ---------------------------------------------------------------- the event
// A moderate event in central California, inside the region whose Green's
// functions carry the "gil7_" prefix. Position in whole minutes of arc, so
// the trigger message states it exactly.
constexpr int kEventId = 4127;
constexpr int kYear = 2023;  // not a leap year: day 197 is 16 July in any reckoning
constexpr int kMonth = 7;
constexpr int kDay = 16;
constexpr int kDayOfYear = 197;
constexpr int kHour = 14;
constexpr int kMinute = 5;
// The origin falls between two whole seconds, 14:05:37.42: the announcement
// carries the seconds, the time stamp the minute only.
constexpr double kOriginSecond = 37.42;
// The archive's records begin this many minutes before the origin's minute,
// with the ground's noise before the first motion: enough for every
// station's fetch window, which opens 160 s before distance / 3.2 km/s.
constexpr int kRecordLeadMinutes = 3;
constexpr double kRecordLeadS = 60.0 * kRecordLeadMinutes + kOriginSecond;
// ... and end this long after the origin, past the farthest station's window.
constexpr double kRecordAfterOriginS = 330.0;
constexpr int kLatDeg = 36, kLatMin = 36;   // 36.6 N
constexpr int kLonDeg = 121, kLonMin = 12;  // 121.2 W
constexpr double kAnnouncedDepthKm = 9.8;
constexpr double kAnnouncedMagnitude = 4.4;

// The planted source.
constexpr double kStrike = 120.0;
constexpr double kDip = 65.0;
constexpr double kRake = -150.0;
constexpr double kDepthKm = 11.0;  // one of the trial depths
constexpr double kMw = 4.4;
const double kMoDyneCm = quon::momentFromMagnitude(kMw);

constexpr const char* kModelPrefix = "gil7_";
constexpr const char* kDataStream = "BH";

// ------------------------------------------------------------- the stations
enum class Fault {
    None,
    TooNear,   // closer than the inversion accepts
    Unlisted,  // not in the run list
    Rejected,  // broadband record cut short, strong-motion record at the wrong rate
    Clipped,   // broadband channels saturated: the run must fall back to "HL"
    MissingZ,  // broadband vertical file absent: the run must fall back to "HL"
    TooFar,    // beyond the distance the inversion accepts
};

struct StationPlan {
    const char* code;  // at most 4 characters: the response file holds no more
    double distanceKm;
    double azimuthDeg;
    Fault fault;
};

// In station-file order, which is not distance order. Distances that the run
// may use are multiples of 5 km, so the Green's functions are computed at the
// station's own distance.
constexpr std::array<StationPlan, 10> kStations{{
    {"GLAD", 170.0, 60.0, Fault::None},
    {"DUNE", 90.0, 20.0, Fault::Clipped},
    {"JESP", 460.0, 45.0, Fault::TooFar},
    {"ARVO", 30.0, 200.0, Fault::TooNear},
    {"FENT", 130.0, 140.0, Fault::None},
    {"CORM", 70.0, 100.0, Fault::Rejected},
    {"IVOR", 280.0, 170.0, Fault::None},
    {"EAGR", 110.0, 250.0, Fault::MissingZ},
    {"BELK", 60.0, 330.0, Fault::Unlisted},
    {"HARL", 220.0, 290.0, Fault::None},
}};

const char* roleName(Fault f) {
    switch (f) {
        case Fault::None:
            return "usable";
        case Fault::TooNear:
            return "too_near";
        case Fault::Unlisted:
            return "unlisted";
        case Fault::Rejected:
            return "rejected";
        case Fault::Clipped:
            return "clipped";
        case Fault::MissingZ:
            return "missing_z";
        case Fault::TooFar:
            return "too_far";
    }
    return "usable";
}

// ---------------------------------------------------------- the instruments
// Broadband: 120 s velocity sensor. Strong motion: accelerometer with a 50 Hz
// two-pole corner. Sensitivities are at 1 Hz, in counts per m/s and counts
// per m/s^2; the pole-zero files give counts per metre of displacement.
constexpr double kBroadbandCountsPerMps = 2.0e7;
// The archive holds whole counts: the strong-motion gain is high enough that
// rounding to them stays below the digitiser noise the fallback relies on,
// and low enough that the fallback stations stay below the scheduler's
// amplitude limit.
constexpr double kStrongMotionCountsPerMps2 = 4.8e7;
// DUNE's broadband channels ran at a gain this much higher and saturated.
constexpr double kClippedGainFactor = 4000.0;
constexpr double kFullScale = 8388607.0;

struct Family {
    const char* code;
    double dt;
    std::size_t npts;
};
constexpr Family kBroadband{"BH", 0.05, 6000};
constexpr Family kStrongMotion{"HL", 0.0125, 24000};

// Noise: ground noise (long-period swell, as a sum of sinusoids) scaled to
// the station's peak displacement, and white digitiser noise in counts. The
// strong-motion digitiser is taken to be far quieter than a real one: the
// response removal integrates its noise twice, and the long-period band must
// stay usable on the fallback channels.
constexpr double kGroundNoiseFraction = 0.003;
constexpr double kBroadbandNoiseCounts = 0.5;
constexpr double kStrongMotionNoiseCounts = 0.01;
constexpr std::uint64_t kSeed = 20230716;

// Values as the response extractor passes them on (constant with six
// significant digits, poles and zeros with five), so the archive is made
// with exactly the response that the data preparation removes.
double asWritten(double v, const char* format) {
    char text[64];
    std::snprintf(text, sizeof text, format, v);
    return std::strtod(text, nullptr);
}

PoleZero makeResponse(bool accelerometer, double sensitivity) {
    using C = std::complex<double>;
    PoleZero pz;
    if (accelerometer) {
        const double w = 2.0 * std::numbers::pi * 50.0, h = 0.707;
        pz.poles = {C(-h * w, w * std::sqrt(1 - h * h)), C(-h * w, -w * std::sqrt(1 - h * h))};
        pz.zeros = {C(0, 0), C(0, 0)};
    } else {
        const double w = 2.0 * std::numbers::pi / 120.0, h = 0.707;
        pz.poles = {C(-h * w, w * std::sqrt(1 - h * h)), C(-h * w, -w * std::sqrt(1 - h * h)),
                    C(-251.3, 0.0), C(-131.0, 467.3), C(-131.0, -467.3)};
        pz.zeros = {C(0, 0), C(0, 0), C(0, 0)};
    }
    for (auto& p : pz.poles) p = C(asWritten(p.real(), "%.4e"), asWritten(p.imag(), "%.4e"));
    // Normalise so that at 1 Hz the response to the sensed quantity
    // (velocity or acceleration) equals the sensitivity.
    const double w1 = 2.0 * std::numbers::pi;
    pz.constant = 1.0;
    const double perMetre = std::abs(pz.at(w1));
    const double sensedPerMetre = accelerometer ? w1 * w1 : w1;
    pz.constant = asWritten(sensitivity * sensedPerMetre / perMetre, "%.6g");
    return pz;
}

// The network code of the sample's stations.
constexpr const char* kNetwork = "XX";

// A channel of the StationXML: the sensor's response to the quantity it
// senses (velocity, acceleration) is the response to displacement with one
// or two of its zeros at the origin taken away.
quon::sample::ChannelDescription describeChannel(const char* station, const Family& fam, char comp,
                                                 double lat, double lon,
                                                 const PoleZero& displacement, double sensitivity) {
    const bool broadband = fam.code[0] == 'B';
    quon::sample::ChannelDescription c;
    c.id = {kNetwork, station, "", std::string(fam.code) + comp};
    c.latitude = lat;
    c.longitude = lon;
    c.azimuth = comp == 'E' ? 90.0 : 0.0;
    c.dip = comp == 'Z' ? -90.0 : 0.0;
    c.sampleRate = 1.0 / fam.dt;
    c.start = quon::fetch::fromDate(2019, 1, 1, 0, 0, 0, 0);
    c.inputUnit = broadband ? "M/S" : "M/S**2";
    c.sensitivity = sensitivity;
    c.frequency = 1.0;
    c.zeros.assign(displacement.zeros.begin() + (broadband ? 1 : 2), displacement.zeros.end());
    c.poles = displacement.poles;
    return c;
}

// ---------------------------------------------------------------- geometry
struct Position {
    float lat, lon;
};

quon::DistAz distAz(Position event, Position station) {
    return quon::distaz(event.lat, event.lon, station.lat, station.lon);
}

// ------------------------------------------------------- layered synthesis
// The waveforms are computed in the layered model at this interval from the
// origin, for a minute and more past the records' end (see the fade below),
// and then interpolated onto each family's samples: the records are band-passed
// far below the interval's Nyquist frequency before they are inverted (the
// library's interval: quon/gflib/build.hpp).
constexpr double kSynthesisInterval = 0.25;
constexpr double kSynthesisSpanS = 420.0;

// Ground displacement in cm, north, east and up, at a station at distKm and
// event-to-station azimuth azDeg (back azimuth bazDeg), from the engine's
// fundamental traces of that distance combined with the radiation weights of
// the planted double couple.
quon::site::StationMotion layeredMotion(const quon::greens::GreensTraces& g, float azRad,
                                        float bazDeg) {
    partl(static_cast<float>(kStrike), static_cast<float>(kRake), static_cast<float>(kDip), azRad);
    const double scale = kMoDyneCm / quon::units::kGreenMomentDyneCm;
    const double phi = (bazDeg + 180.0) * std::numbers::pi / 180.0;
    const double cr = std::cos(phi), sr = std::sin(phi);
    const auto& u = g.u;
    quon::site::StationMotion out;
    for (std::size_t k = 0; k < u[0].size(); ++k) {
        const double t = scale * (A[3] * u[0][k] + A[4] * u[1][k]);
        const double r = scale * (A[0] * u[2][k] + A[1] * u[3][k] + A[2] * u[4][k]);
        out.up.push_back(scale * (A[0] * u[5][k] + A[1] * u[6][k] + A[2] * u[7][k]));
        out.north.push_back(r * cr - t * sr);
        out.east.push_back(r * sr + t * cr);
    }
    return out;
}

// The Earth the archive is computed in is not the inversion's model, as no
// real crust is: every layer above the half-space is 3 % slower in P and S,
// the half-space 1 % faster, and the Moho (the base of the last layer above
// the half-space) lies 2 km deeper. The arrivals at the far stations come
// seconds later than the inversion's Green's functions say, which the
// alignment must take up.
constexpr double kTrueCrustSpeedFactor = 0.97;
constexpr double kTrueMantleSpeedFactor = 1.01;
constexpr double kTrueMohoDeeperKm = 2.0;

quon::greens::LayeredModel trueEarth(quon::greens::LayeredModel m) {
    for (std::size_t i = 0; i < m.layers.size(); ++i) {
        auto& l = m.layers[i];
        const bool halfSpace = i + 1 == m.layers.size();
        const double f = halfSpace ? kTrueMantleSpeedFactor : kTrueCrustSpeedFactor;
        l.vpKmS *= f;
        l.vsKmS *= f;
        if (i + 2 == m.layers.size()) l.thicknessKm += kTrueMohoDeeperKm;
    }
    return m;
}

// A station position at the wanted distance and azimuth as the scheduler
// will compute them, rounded to the four decimals of the station file.
Position placeStation(Position event, double distanceKm, double azimuthDeg) {
    const double d2r = std::numbers::pi / 180.0;
    double aimDist = distanceKm, aimAz = azimuthDeg;
    Position best{};
    for (int iteration = 0; iteration < 8; ++iteration) {
        const double delta = aimDist / 6371.0, az = aimAz * d2r;
        const double lat1 = event.lat * d2r, lon1 = event.lon * d2r;
        const double lat2 = std::asin(std::sin(lat1) * std::cos(delta) +
                                      std::cos(lat1) * std::sin(delta) * std::cos(az));
        const double lon2 = lon1 + std::atan2(std::sin(az) * std::sin(delta) * std::cos(lat1),
                                              std::cos(delta) - std::sin(lat1) * std::sin(lat2));
        best = {static_cast<float>(asWritten(lat2 / d2r, "%.4f")),
                static_cast<float>(asWritten(lon2 / d2r, "%.4f"))};
        const quon::DistAz got = distAz(event, best);
        aimDist += distanceKm - got.km;
        double azError = azimuthDeg - got.azimuthDeg;
        if (azError > 180) azError -= 360;
        if (azError < -180) azError += 360;
        aimAz += azError;
    }
    return best;
}

// ------------------------------------------------------------------- noise
// Normal deviates from the standard 64-bit Mersenne twister by Box-Muller,
// so the numbers do not depend on the library's distribution code.
class Noise {
  public:
    explicit Noise(std::uint64_t seed) : engine_(seed) {}
    double uniform() { return (static_cast<double>(engine_() >> 11) + 0.5) * 0x1.0p-53; }
    double normal() {
        const double u1 = uniform(), u2 = uniform();
        return std::sqrt(-2.0 * std::log(u1)) * std::cos(2.0 * std::numbers::pi * u2);
    }

  private:
    std::mt19937_64 engine_;
};

// Long-period ground noise of unit RMS, tapered in over the first 20 s.
std::vector<double> groundNoise(Noise& noise, double dt, std::size_t npts) {
    constexpr int kWaves = 24;
    std::vector<double> out(npts, 0.0);
    for (int k = 0; k < kWaves; ++k) {
        const double f = 0.01 + 0.29 * noise.uniform();
        const double phase = 2.0 * std::numbers::pi * noise.uniform();
        const double amp = std::sqrt(2.0 / kWaves);
        for (std::size_t i = 0; i < npts; ++i) {
            out[i] += amp * std::sin(2.0 * std::numbers::pi * f * i * dt + phase);
        }
    }
    const std::size_t ramp = std::min(npts, static_cast<std::size_t>(20.0 / dt));
    for (std::size_t i = 0; i < ramp; ++i) {
        out[i] *= 0.5 - 0.5 * std::cos(std::numbers::pi * i / ramp);
    }
    return out;
}

// ----------------------------------------------------------------- writing
std::string shellQuoted(const std::string& s) {
    std::string out = "'";
    for (char c : s) {
        if (c == '\'')
            out += "'\\''";
        else
            out += c;
    }
    return out + "'";
}

bool writeText(const fs::path& path, const std::string& text) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out << text;
    out.close();
    if (!out) {
        std::fprintf(stderr, "quon_make_sample: cannot write %s\n", path.c_str());
        return false;
    }
    return true;
}

std::string fmt(const char* format, auto... args) {
    char text[512];
    std::snprintf(text, sizeof text, format, args...);
    return text;
}

struct Options {
    fs::path outDir;
    std::string binDir;
    std::string modelDir = QUON_SAMPLE_MODELDIR;
};

bool parseOptions(int argc, char** argv, Options& o) {
    if (argc < 2) return false;
    o.outDir = argv[1];
    for (int i = 2; i < argc; ++i) {
        std::string_view a = argv[i];
        if (a.starts_with("bindir="))
            o.binDir = std::string(a.substr(7));
        else if (a.starts_with("modeldir="))
            o.modelDir = std::string(a.substr(9));
        else
            return false;
    }
    if (o.binDir.empty()) {
        // Default: the directory this program runs from, where the other
        // programs of the build live too.
        std::error_code ec;
        fs::path self = fs::read_symlink("/proc/self/exe", ec);
        o.binDir = ec ? std::string("build/bin") : self.parent_path().string();
    }
    return true;
}

std::string absolutePath(const fs::path& p) {
    std::error_code ec;
    fs::path a = fs::absolute(p, ec);
    return (ec ? p : a.lexically_normal()).string();
}

}  // namespace

int main(int argc, char** argv) {
    Options opt;
    if (!parseOptions(argc, argv, opt)) {
        std::fprintf(stderr, "usage: quon_make_sample OUTDIR [bindir=DIR] [modeldir=DIR]\n");
        return 2;
    }
    const std::string modelPath = opt.modelDir + "/" + kModelPrefix + ".model";
    auto model = quon::greens::readLayeredModel(modelPath);
    if (!model) {
        std::fprintf(stderr, "quon_make_sample: %s: %s\n", modelPath.c_str(),
                     model.error().c_str());
        return 1;
    }

    const fs::path out = opt.outDir;
    const fs::path archive = out / "sds";
    std::error_code ec;
    fs::remove_all(archive, ec);          // a previous, maybe partial, generation
    fs::remove_all(out / "archive", ec);  // the SAC archive of earlier generators
    fs::create_directories(archive, ec);
    if (ec) {
        std::fprintf(stderr, "quon_make_sample: cannot create %s: %s\n", archive.c_str(),
                     ec.message().c_str());
        return 1;
    }
    // The records begin minutes before the origin; the StationXML epochs
    // long before.
    const quon::fetch::Micros recordStart =
        quon::fetch::fromDayOfYear(kYear, kDayOfYear, kHour, kMinute - kRecordLeadMinutes, 0.0);
    std::vector<quon::sample::ChannelDescription> channels;

    // The event position as the scheduler will hold it: the scanner's
    // degrees + minutes / 60, kept as float.
    const Position event{static_cast<float>(kLatDeg + kLatMin / 60.0),
                         static_cast<float>(-(kLonDeg + kLonMin / 60.0))};

    std::string stationFile, runList;
    std::string planted;
    planted += fmt("event %d\n", kEventId);
    planted += fmt("origin %04d-%02d-%02dT%02d:%02d:%05.2f\n", kYear, kMonth, kDay, kHour, kMinute,
                   kOriginSecond);
    planted += fmt("timestamp %04d%02d%02d%02d%02d00\n", kYear, kMonth, kDay, kHour, kMinute);
    planted += fmt("latitude %.4f\nlongitude %.4f\n", event.lat, event.lon);
    planted +=
        fmt("depth %.0f\nstrike %.0f\ndip %.0f\nrake %.0f\n", kDepthKm, kStrike, kDip, kRake);
    planted += fmt("mw %.2f\nmo %.4e\n", kMw, kMoDyneCm);

    // Every station's fundamental traces at the planted depth, in one run
    // of the layered-earth engine.
    std::vector<Position> positions;
    std::vector<double> distances;
    for (const StationPlan& plan : kStations) {
        positions.push_back(placeStation(event, plan.distanceKm, plan.azimuthDeg));
        distances.push_back(distAz(event, positions.back()).km);
    }
    quon::greens::Options engine;
    engine.dt = kSynthesisInterval;
    engine.npts = static_cast<std::size_t>(kSynthesisSpanS / kSynthesisInterval);
    const std::vector<double> starts(distances.size(), 0.0);
    auto greens =
        quon::greens::computeGreens(trueEarth(*model), kDepthKm, distances, starts, engine);
    if (!greens) {
        std::fprintf(stderr, "quon_make_sample: %s\n", greens.error().c_str());
        return 1;
    }

    Noise noise(kSeed);
    int nListed = 0;
    for (std::size_t s = 0; s < kStations.size(); ++s) {
        const StationPlan& plan = kStations[s];
        const Position pos = positions[s];
        const quon::DistAz da = distAz(event, pos);
        const quon::site::StationMotion ground =
            layeredMotion((*greens)[s], da.azimuthRad, da.backAzimuthDeg);
        stationFile += fmt("%-6s %9.4f %10.4f\n", plan.code, pos.lat, pos.lon);
        if (plan.fault != Fault::Unlisted) {
            if (!runList.empty()) runList += ' ';
            runList += plan.code;
            ++nListed;
        }
        planted +=
            fmt("station %s %s %.2f %.1f\n", plan.code, roleName(plan.fault), da.km, da.azimuthDeg);

        const double bbGain =
            kBroadbandCountsPerMps * (plan.fault == Fault::Clipped ? kClippedGainFactor : 1.0);
        const PoleZero bbResponse = makeResponse(false, bbGain);
        const PoleZero smResponse = makeResponse(true, kStrongMotionCountsPerMps2);

        for (const Family& fam : {kBroadband, kStrongMotion}) {
            const PoleZero& pz = fam.code[0] == 'B' ? bbResponse : smResponse;
            for (char comp : {'Z', 'N', 'E'}) {
                channels.push_back(
                    describeChannel(plan.code, fam, comp, pos.lat, pos.lon, pz,
                                    fam.code[0] == 'B' ? bbGain : kStrongMotionCountsPerMps2));
            }

            // The ground keeps moving after the record ends (the near field
            // leaves a static offset). The motion is computed past the
            // record's end and faded out smoothly from there to the end of
            // the computed span before the response is applied, so that the
            // record's end is no cliff whose ringing would reach back into
            // the kept samples.
            const std::size_t kept = static_cast<std::size_t>(
                std::lround((kRecordLeadS + kRecordAfterOriginS) / fam.dt));
            const std::size_t total = 2 * kept;
            const std::size_t fadeEnd = std::min(
                total,
                static_cast<std::size_t>(std::lround((kSynthesisSpanS + kRecordLeadS) / fam.dt)));
            // Linear interpolation leaves kinks at the computed samples; a
            // zero-phase low-pass below their Nyquist frequency smooths them
            // away, as the ground is smooth. The ground is at rest (but for
            // its noise) until the origin.
            const quon::site::IirFilter smooth =
                quon::site::butterworthLowpass(8, 0.4 / kSynthesisInterval, fam.dt);
            auto interpolate = [&](const std::vector<double>& x) {
                auto y = quon::site::resample(x, kSynthesisInterval, fam.dt, total, -kRecordLeadS);
                smooth.applyZeroPhase(y);
                return y;
            };
            quon::site::StationMotion motion;
            motion.north = interpolate(ground.north);
            motion.east = interpolate(ground.east);
            motion.up = interpolate(ground.up);
            double peak = 0.0;
            for (const auto* c : {&motion.north, &motion.east, &motion.up}) {
                for (std::size_t i = 0; i < kept; ++i) peak = std::max(peak, std::abs((*c)[i]));
            }
            const std::array<std::pair<char, std::vector<double>*>, 3> comps{
                {{'Z', &motion.up}, {'N', &motion.north}, {'E', &motion.east}}};
            for (const auto& [comp, cm] : comps) {
                std::vector<double> metres(total);
                auto swell = groundNoise(noise, fam.dt, total);
                for (std::size_t i = 0; i < total; ++i) {
                    const double fade =
                        i < kept       ? 1.0
                        : i >= fadeEnd ? 0.0
                                       : 0.5 + 0.5 * std::cos(std::numbers::pi *
                                                              static_cast<double>(i - kept) /
                                                              static_cast<double>(fadeEnd - kept));
                    metres[i] = ((*cm)[i] + kGroundNoiseFraction * peak * swell[i]) * 0.01 * fade;
                }
                auto counts = quon::site::applyResponse(metres, pz, fam.dt);
                counts.resize(kept);
                const double digitiserNoise =
                    fam.code[0] == 'B' ? kBroadbandNoiseCounts : kStrongMotionNoiseCounts;
                std::vector<std::int32_t> samples(counts.size());
                for (std::size_t i = 0; i < counts.size(); ++i) {
                    double c = counts[i] + digitiserNoise * noise.normal();
                    samples[i] = static_cast<std::int32_t>(
                        std::lround(std::clamp(c, -kFullScale, kFullScale)));
                }
                double rate = 1.0 / fam.dt;
                bool broadband = fam.code[0] == 'B';
                if (plan.fault == Fault::Rejected) {
                    // A gap cut the broadband record short; the strong-motion
                    // stream was labelled with the wrong rate (and runs on
                    // through the fetch's window at that rate).
                    if (broadband) {
                        // 50 s short of the end of the fetch's window,
                        // which opens at distance / 3.2 km/s - 160 s.
                        const double windowStart = da.km / quon::windows::kReducingVelocityKmS +
                                                   quon::windows::kDefaultFetchStartS;
                        const auto first = std::lround((kRecordLeadS + windowStart) / fam.dt);
                        samples.resize(
                            static_cast<std::size_t>(first + std::lround((300.0 - 50.0) / fam.dt)));
                    } else {
                        rate = 100.0;
                        samples.resize(static_cast<std::size_t>(kept * fam.dt * rate),
                                       samples.back());
                    }
                }
                if (plan.fault == Fault::MissingZ && broadband && comp == 'Z') continue;
                const quon::fetch::Series series{
                    {kNetwork, plan.code, "", std::string(fam.code) + comp},
                    recordStart,
                    rate,
                    std::move(samples)};
                if (auto written = quon::sample::writeSds(archive.string(), series); !written) {
                    std::fprintf(stderr, "quon_make_sample: %s\n", written.error().c_str());
                    return 1;
                }
            }
        }
    }
    for (const StationPlan& plan : kStations) {
        if (plan.fault != Fault::None)
            planted += fmt("role %s %s\n", roleName(plan.fault), plan.code);
    }

    // Trigger file: one preliminary message; longitude west positive.
    std::string trigger;
    trigger += "LUMO Preliminary event message (automatic)\n";
    trigger += "sample network, central California\n";
    trigger += "mag time date lat(deg min) lon(deg min W) depth event\n";
    trigger +=
        fmt("%.1f %02d:%02d:%05.2f %02d/%02d %d %.2f %d %.2f %.1f %d\n", kAnnouncedMagnitude, kHour,
            kMinute, kOriginSecond, kMonth, kDay, kLatDeg, static_cast<double>(kLatMin), kLonDeg,
            static_cast<double>(kLonMin), kAnnouncedDepthKm, kEventId);

    const std::string outAbs = absolutePath(out);
    std::string config;
    config += "# Settings of the sample site, written by quon_make_sample.\n";
    config += "# Source it from a Bourne shell: . ./quon.config\n";
    using quon::settings::Id;
    auto set = [&](Id id, const std::string& value) {
        const std::string name(quon::settings::name(id));
        config += fmt("%s=%s; export %s\n", name.c_str(), shellQuoted(value).c_str(), name.c_str());
    };
    set(Id::StationFile, outAbs + "/stations");
    set(Id::RunList, runList);
    set(Id::Nstat, std::to_string(nListed));
    set(Id::Statmax, "20");
    set(Id::BinDir, absolutePath(opt.binDir));
    set(Id::DataStream, kDataStream);
    set(Id::Page, "0");
    set(Id::Plot, "1");
    // Waveforms from the SDS archive; the fetch writes each run's response
    // file "responses" in its working directory from the StationXML.
    set(Id::Source, "sds");
    set(Id::SdsRoot, outAbs + "/sds");
    set(Id::Network, kNetwork);
    set(Id::StationXml, outAbs + "/station.xml");
    set(Id::Resp, "responses");
    set(Id::ModelDir, absolutePath(opt.modelDir));
    set(Id::Year, std::to_string(kYear));
    set(Id::PagerHost, "pager.example.org");
    set(Id::PagerTo, "5550101,5550102");
    set(Id::MailTo, "duty@example.org seismo@example.org");

    if (!writeText(out / "stations", stationFile) || !writeText(out / "runlist", runList + "\n") ||
        !writeText(out / "station.xml", quon::sample::stationXmlDocument(channels)) ||
        !writeText(out / "lumo_trigger", trigger) || !writeText(out / "quon.config", config) ||
        !writeText(out / "planted", planted)) {
        return 1;
    }
    std::printf("sample event %d written to %s\n", kEventId, outAbs.c_str());
    return 0;
}
