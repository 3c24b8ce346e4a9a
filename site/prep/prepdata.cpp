// quon_lumo_prepdata TIMESTAMP STATION YEAR DOY EVLAT EVLON LOW HIGH FAMILY
//
// Turns the three SAC traces of one station (counts) into ground
// displacement in cm, band-passed, rotated to tangential, radial and vertical
// and resampled to 1 s from the station's file start (quon/windows.hpp),
// and writes them as the Helmberger file "STA_fHIGH_FAMILY.data", each trace
// recording that start relative to the origin. Where each record lies in
// time comes from its SAC header (reference time and b); the origin from
// the event line quon_lumo_sched.in (its seconds after the time stamp's
// minute, when it names that minute), unless the site overrides them with its
// origin-seconds setting; without an event line, the header's origin mark o,
// else the time stamp itself.
#include <unistd.h>

#include <array>
#include <cmath>
#include <cstdio>
#include <optional>
#include <string>
#include <vector>

#include "extract.hpp"
#include "prep.hpp"
#include "prep_common.hpp"
#include "quon/distaz.hpp"
#include "quon/event_line.hpp"
#include "quon/helm.hpp"
#include "quon/outfile.hpp"
#include "quon/read_file.hpp"
#include "quon/sac.hpp"
#include "quon/settings.hpp"
#include "quon/site/filter.hpp"
#include "quon/site/polezero.hpp"
#include "quon/site/prepare.hpp"
#include "quon/site/response.hpp"
#include "quon/site/signal.hpp"
#include "quon/snr_file.hpp"
#include "quon/station_code.hpp"
#include "quon/text.hpp"
#include "quon/units.hpp"
#include "quon/windows.hpp"

namespace quon::site::prep {
namespace {

constexpr const char* kProgram = "quon_lumo_prepdata";
constexpr int kFailure = 255;
constexpr const char* kUsage =
    "usage: quon_lumo_prepdata timestamp station year doy evlat evlon low high family\n";

// Where the sensors of the Z, N and E files point when their headers do not
// say: up, north and east.
constexpr SensorDirection kNamedDirections[3] = {{0.0, 0.0}, {0.0, 90.0}, {90.0, 90.0}};

// A record that starts farther than this from the origin is not the
// event's.
constexpr double kMaxRecordOffsetS = 86400.0;

int fail(const std::string& why) {
    std::fprintf(stderr, "%s: %s\n", kProgram, why.c_str());
    return kFailure;
}

struct Args {
    std::string timestamp, station, family;
    long year = 0, doy = 0;
    double evlat = 0, evlon = 0, low = 0, high = 0;
};

Result<Args> parseArgs(int argc, char** argv) {
    using R = Result<Args>;
    if (argc != 10) return R::failure("expected 9 arguments, got " + std::to_string(argc - 1));
    Args a;
    a.timestamp = argv[1];
    a.station = argv[2];
    a.family = argv[9];
    if (a.timestamp.size() != 14 ||
        a.timestamp.find_first_not_of("0123456789") != std::string::npos)
        return R::failure("time stamp must be 14 digits: " + a.timestamp);
    if (!isPlainName(a.station, quon::kStationFileCodeMax))
        return R::failure("bad station name: " + a.station);
    if (a.family.size() != 2 || !isPlainName(a.family, 2))
        return R::failure("channel family must be two letters or digits: " + a.family);
    auto year = parseInteger(argv[3]);
    if (!year) return R::failure(std::string("bad year: ") + argv[3]);
    a.year = *year;
    auto doy = parseInteger(argv[4]);
    if (std::string_view(argv[4]).size() != 3 || !doy || *doy < 1 || *doy > 366)
        return R::failure(std::string("day of year must be three digits, 001 to 366: ") + argv[4]);
    a.doy = *doy;
    auto lat = parseNumber(argv[5]), lon = parseNumber(argv[6]);
    if (!lat || std::fabs(*lat) > 90)
        return R::failure(std::string("bad event latitude: ") + argv[5]);
    if (!lon || std::fabs(*lon) > 360)
        return R::failure(std::string("bad event longitude: ") + argv[6]);
    a.evlat = *lat;
    a.evlon = *lon;
    auto low = parseNumber(argv[7]), high = parseNumber(argv[8]);
    if (!low || !high || !(*low > 0) || !(*low < *high) || !(*high < 0.4 / kOutputInterval))
        return R::failure(std::string("band limits must satisfy 0 < low < high < 0.4 Hz: ") +
                          argv[7] + " " + argv[8]);
    a.low = *low;
    a.high = *high;
    return a;
}

struct Trace {
    double dt = 0;
    std::vector<double> samples;
    quon::sac::Header header;
};

Result<Trace> readSac(const std::string& path) {
    using R = Result<Trace>;
    quon::sac::Reader reader(path);
    if (reader.status() != quon::sac::Status::Ok)
        return R::failure("SAC file " + path + ": " + quon::sac::describe(reader.status()));
    const auto& h = reader.header();
    if (!(h.delta > 0) || !std::isfinite(h.delta))
        return R::failure("SAC file " + path + ": sample interval is not positive");
    if (h.npts < 2) return R::failure("SAC file " + path + ": fewer than 2 samples");
    std::vector<float> raw(static_cast<std::size_t>(h.npts));
    if (reader.readSamples(raw) != quon::sac::Status::Ok)
        return R::failure("SAC file " + path + ": shorter than its " + std::to_string(h.npts) +
                          " samples");
    Trace t;
    t.dt = h.delta;
    t.header = h;
    t.samples.reserve(raw.size());
    for (float v : raw) {
        if (!std::isfinite(v)) return R::failure("SAC file " + path + ": a sample is not a number");
        t.samples.push_back(v);
    }
    return t;
}

// Pole-zero file of one channel, fresh from the response file: looked up in
// process through the response extractor's own code, which writes
// STA_CMP.zp and tells standard error what quon_get_resp would.
Result<PoleZero> fetchResponse(const std::string& responseFile, const std::string& station,
                               const std::string& channel) {
    const std::string zp = station + "_" + channel + ".zp";
    std::remove(zp.c_str());  // never use a file left by an earlier run
    quon::resp::extractPoleZeroFile(responseFile.c_str(), station, channel, stderr);
    std::fflush(stderr);
    auto pz = readPoleZeroFile(zp);
    if (!pz)
        return Result<PoleZero>::failure("no usable response for " + station + " " + channel +
                                         " (" + pz.error() + ")");
    return pz;
}

// The seconds of the event line in the working directory, when it names the
// time stamp's minute.
std::optional<double> eventLineSeconds(const Args& a) {
    const auto text = quon::readWholeFile(quon::kEventFile);
    if (!text) return std::nullopt;
    const auto line = quon::parseEventLine(*text);
    if (!line || line->year != a.year || line->dayOfYear != a.doy ||
        format("%02d%02d", line->hour, line->minute) != a.timestamp.substr(8, 4))
        return std::nullopt;
    const double seconds = line->seconds;
    if (!(seconds >= 0.0 && seconds < 60.0)) return std::nullopt;
    return seconds;
}

// The origin in seconds since 1970, and how it was found.
Result<std::pair<double, std::string>> originOf(const Args& a, const quon::sac::Header& h,
                                                std::optional<double> originSeconds,
                                                std::optional<double> lineSeconds) {
    using R = Result<std::pair<double, std::string>>;
    const int hour = std::stoi(a.timestamp.substr(8, 2));
    const int minute = std::stoi(a.timestamp.substr(10, 2));
    const double stampMinute =
        quon::sac::epochSeconds(static_cast<int>(a.year), static_cast<int>(a.doy), hour, minute, 0);
    if (originSeconds)
        return R(std::pair{stampMinute + *originSeconds,
                           std::string(quon::settings::name(quon::settings::Id::OriginSeconds))});
    if (lineSeconds)
        return R(std::pair{stampMinute + *lineSeconds,
                           std::string("the event line (") + quon::kEventFile + ")"});
    const auto reference = quon::sac::referenceTime(h);
    if (reference && h.origin != quon::sac::kUndefined && std::isfinite(h.origin))
        return R(std::pair{*reference + h.origin, std::string("the records' origin mark")});
    return R(std::pair{stampMinute, std::string("the time stamp")});
}

// Where a record's first sample lies, seconds after the origin. A header
// without a reference time is taken to start at the origin.
double recordStart(const quon::sac::Header& h, double origin) {
    const auto reference = quon::sac::referenceTime(h);
    if (!reference) return 0.0;
    const double begin = (h.begin != quon::sac::kUndefined && std::isfinite(h.begin)) ? h.begin : 0;
    return *reference + begin - origin;
}

}  // namespace

int prepdataMain(int argc, char** argv) {
    auto parsed = parseArgs(argc, argv);
    if (!parsed) {
        std::fputs(kUsage, stderr);
        return fail(parsed.error());
    }
    const Args& a = *parsed;
    std::printf("%s: %s %s family %s, event %.4f %.4f, band %.2f-%.2f Hz\n", kProgram,
                a.timestamp.c_str(), a.station.c_str(), a.family.c_str(), a.evlat, a.evlon, a.low,
                a.high);

    // The settings, read once.
    namespace qs = quon::settings;
    const auto env = qs::Environment::process();
    const auto statlist = qs::required(env, qs::Id::StationFile);
    if (!statlist) return fail(statlist.error());
    const auto responseFile = qs::required(env, qs::Id::Resp);
    if (!responseFile) return fail(responseFile.error());
    const auto originSeconds = qs::number(env, qs::Id::OriginSeconds);
    if (!originSeconds) return fail(originSeconds.error());

    auto position = findStationInFile(*statlist, a.station);
    if (!position) return fail(position.error());
    const quon::DistAz where =
        quon::distaz(static_cast<float>(a.evlat), static_cast<float>(a.evlon),
                     static_cast<float>(position->lat), static_cast<float>(position->lon));
    const float distKm = where.km, azDeg = where.azimuthDeg, bazDeg = where.backAzimuthDeg;
    std::printf("station %s at %.4f %.4f: distance %.1f km, azimuth %.1f, back azimuth %.1f\n",
                a.station.c_str(), position->lat, position->lon, distKm, azDeg, bazDeg);

    const int greenKm = quon::windows::roundedDistanceKm(distKm);
    const double fileStart = quon::windows::fileStartS(greenKm);
    std::printf("files start %.2f s after the origin (window at %.2f s, distance %d km)\n",
                fileStart, quon::windows::windowStartS(greenKm), greenKm);

    const std::optional<double> lineSeconds = eventLineSeconds(a);

    // The three records in displacement (cm), band-passed and at 1 s from
    // fileStart, each along its sensor's direction.
    const char components[3] = {'Z', 'N', 'E'};
    std::vector<double> processed[3];
    std::array<SensorDirection, 3> sensors;
    // The records as recorded, over their responses' constants (so that
    // they may be rotated), for the signal-to-noise ratios.
    struct Recorded {
        std::vector<double> samples;
        double dt = 0.0, start = 0.0;
    };
    Recorded recorded[3];
    for (int c = 0; c < 3; ++c) {
        const std::string path = a.timestamp + "." + a.station + "." + a.family + components[c];
        auto trace = readSac(path);
        if (!trace) return fail(trace.error());
        // The channel the record came from (a file of the N or E place may
        // hold a 1 or 2 channel) and where its sensor points: from the
        // header when the fetch wrote them, else as the name says.
        const std::string& named = trace->header.channel;
        const std::string channel =
            named.size() == 3 && named.compare(0, 2, a.family) == 0 && isPlainName(named, 3)
                ? named
                : a.family + components[c];
        sensors[c] = kNamedDirections[c];
        const char* directionFrom = "its name";
        if (const auto o = quon::sac::orientation(trace->header)) {
            sensors[c] = {o->azimuthDeg, o->incidenceDeg};
            directionFrom = "its header";
        }
        std::printf(
            "%s: channel %s, %zu samples at %g s, sensor at azimuth %.1f, incidence %.1f "
            "(from %s)\n",
            path.c_str(), channel.c_str(), trace->samples.size(), trace->dt, sensors[c].azimuthDeg,
            sensors[c].incidenceDeg, directionFrom);
        if (!(a.high < 0.25 / trace->dt))
            return fail("upper band limit is too close to the Nyquist frequency of " + path);
        auto origin = originOf(a, trace->header, *originSeconds, lineSeconds);
        if (!origin) return fail(origin.error());
        const double start = recordStart(trace->header, origin->first);
        const double end = start + trace->dt * static_cast<double>(trace->samples.size() - 1);
        if (!(std::fabs(start) < kMaxRecordOffsetS))
            return fail(path + ": the record starts " + std::to_string(start) +
                        " s from the origin: not this event's record");
        std::printf("%s: origin from %s; record from %.3f to %.3f s after the origin\n",
                    path.c_str(), origin->second.c_str(), start, end);
        // A record that begins too late carries its start transient into
        // the window: refused rather than prepared.
        const double latest = fileStart - quon::windows::minimumRecordLeadS(a.low);
        if (start > latest)
            return fail(
                format("%s %s: the record starts %.1f s after the origin, too late for the "
                       "%.2f-%.2f Hz band: it must begin by %.1f s (%.0f s before the "
                       "file start at %.1f s); fetch from earlier",
                       a.station.c_str(), channel.c_str(), start, a.low, a.high, latest,
                       quon::windows::minimumRecordLeadS(a.low), fileStart));
        const double fileEnd = fileStart + kOutputInterval * (kOutputSamples - 1);
        if (start > fileStart || end < fileEnd)
            std::printf(
                "%s: the record does not cover %.2f to %.2f s; zeros stand in for the "
                "rest\n",
                path.c_str(), fileStart, fileEnd);

        auto pz = fetchResponse(*responseFile, a.station, channel);
        if (!pz) return fail(pz.error());
        std::printf("response %s_%s.zp: constant %g, %zu zeros, %zu poles\n", a.station.c_str(),
                    channel.c_str(), pz->constant, pz->zeros.size(), pz->poles.size());

        recorded[c].dt = trace->dt;
        recorded[c].start = start;
        for (double v : trace->samples) recorded[c].samples.push_back(v / pz->constant);
        auto cm = displacementInBand(std::move(trace.value().samples), trace->dt, *pz,
                                     quon::units::kCmPerMetre, a.low, a.high);
        if (!cm) return fail(path + ": " + cm.error());
        processed[c] = resample(*cm, trace->dt, kOutputInterval, kOutputSamples, fileStart - start);
    }

    auto ground = rotateToNorthEastUp({processed[0], processed[1], processed[2]}, sensors);
    if (!ground)
        return fail(
            format("%s: the directions of its three sensors do not span the ground's "
                   "motion (azimuth/incidence %.1f/%.1f, %.1f/%.1f, %.1f/%.1f)",
                   a.station.c_str(), sensors[0].azimuthDeg, sensors[0].incidenceDeg,
                   sensors[1].azimuthDeg, sensors[1].incidenceDeg, sensors[2].azimuthDeg,
                   sensors[2].incidenceDeg));
    std::vector<double> radial, tangential;
    rotateToRadialTangential(ground->north, ground->east, bazDeg, radial, tangential);

    // Signal to noise of T, R, Z over the inversion window, measured on the
    // records turned to the ground's directions when they line up sample for
    // sample; else only a vertical sensor's Z.
    const double signalStart = quon::windows::windowStartS(greenKm);
    const double signalEnd = signalStart + quon::windows::windowLengthS(a.high);
    auto snrOf = [&](const std::vector<double>& samples, const Recorded& like) {
        return quon::site::signalToNoise(samples, like.dt, like.start, distKm, signalStart,
                                         signalEnd, a.low, a.high);
    };
    quon::snr::Ratios snr;  // T, R, Z
    const Recorded &z = recorded[0], &n = recorded[1], &e = recorded[2];
    const bool lineUp = n.samples.size() == z.samples.size() &&
                        e.samples.size() == z.samples.size() && n.dt == z.dt && e.dt == z.dt &&
                        n.start == z.start && e.start == z.start;
    if (lineUp) {
        if (const auto raw = rotateToNorthEastUp({z.samples, n.samples, e.samples}, sensors)) {
            std::vector<double> r, t;
            rotateToRadialTangential(raw->north, raw->east, bazDeg, r, t);
            snr[0] = snrOf(t, z);
            snr[1] = snrOf(r, z);
            snr[2] = snrOf(raw->up, z);
        }
    } else if (sensors[0].incidenceDeg == 0.0) {
        snr[2] = snrOf(z.samples, z);
    }

    char name[64];
    std::snprintf(name, sizeof name, "%s_f%.2f_%s.data", a.station.c_str(), a.high,
                  a.family.c_str());
    std::vector<quon::helm::Trace> out(3);
    const std::vector<double>* order[3] = {&tangential, &radial, &ground->up};
    for (int i = 0; i < 3; ++i) {
        out[i].dt = static_cast<float>(kOutputInterval);
        out[i].tt = static_cast<float>(fileStart);
        out[i].values.assign(order[i]->begin(), order[i]->end());
    }
    if (!quon::helm::writeFile(name, out, 3)) return fail(std::string("cannot write ") + name);
    // The ratios beside the data; an old file would stand for another record.
    const std::string snrName = quon::snr::fileName(name);
    const std::string snrText = quon::snr::format(snr);
    quon::outfile::Replacement snrFile(snrName);
    if (!snrFile.ok() ||
        std::fwrite(snrText.data(), 1, snrText.size(), snrFile.stream()) != snrText.size() ||
        !snrFile.commit())
        return fail("cannot write " + snrName);
    std::printf("signal to noise in the band (%s): T %s, R %s, Z %s\n", snrName.c_str(),
                snr[0] ? std::to_string(*snr[0]).c_str() : "not measured",
                snr[1] ? std::to_string(*snr[1]).c_str() : "not measured",
                snr[2] ? std::to_string(*snr[2]).c_str() : "not measured");
    std::printf(
        "wrote %s: tangential, radial, vertical, %d samples at %.2f s from %.2f s after "
        "the origin, cm\n",
        name, kOutputSamples, kOutputInterval, fileStart);
    return 0;
}

}  // namespace quon::site::prep
