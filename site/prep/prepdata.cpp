// quon_lumo_prepdata TIMESTAMP STATION YEAR DOY EVLAT EVLON LOW HIGH FAMILY
//
// Turns the three SAC traces of one station (counts, starting at the event's
// origin time, as the fetch leaves them) into ground displacement in cm,
// band-passed, rotated to tangential, radial and vertical and resampled to
// 1 s, and writes them as the Helmberger file "STA_fHIGH_FAMILY.data".
#include <unistd.h>

#include <cmath>
#include <cstdio>
#include <string>
#include <vector>

#include "prep.hpp"
#include "prep_common.hpp"
#include "quon/helm.hpp"
#include "quon/sac.hpp"
#include "quon/site/filter.hpp"
#include "quon/site/polezero.hpp"
#include "quon/site/response.hpp"
#include "quon/site/signal.hpp"
#include "quon/station_code.hpp"
#include "quon_distaz.h"

namespace quon::site::prep {
namespace {

constexpr const char* kProgram = "quon_lumo_prepdata";
constexpr int kFailure = 255;
constexpr const char* kUsage =
    "usage: quon_lumo_prepdata timestamp station year doy evlat evlon low high family\n";

// Seconds of cosine taper at the head (before the first arrival at 45 km)
// and fraction of the trace tapered at its tail.
constexpr double kHeadTaperSeconds = 2.0;
constexpr double kTailTaperFraction = 0.05;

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
    t.samples.reserve(raw.size());
    for (float v : raw) {
        if (!std::isfinite(v)) return R::failure("SAC file " + path + ": a sample is not a number");
        t.samples.push_back(v);
    }
    return t;
}

// Pole-zero file of one channel, fresh from the response extractor.
Result<PoleZero> fetchResponse(const std::string& extractor, const std::string& station,
                               const std::string& channel) {
    const std::string zp = station + "_" + channel + ".zp";
    std::remove(zp.c_str());  // never use a file left by an earlier run
    auto status = runAndWait(extractor, {"name=" + station, "comp=" + channel});
    if (!status) return Result<PoleZero>::failure(status.error());
    auto pz = readPoleZeroFile(zp);
    if (!pz)
        return Result<PoleZero>::failure("no usable response for " + station + " " + channel +
                                         " (" + pz.error() + ")");
    return pz;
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

    auto statlist = setting("LUMO_MT_STATLIST");
    if (!statlist) return fail("LUMO_MT_STATLIST is not set (source quon.config)");
    auto bindir = setting("LUMO_MT_BINDIR");
    if (!bindir) return fail("LUMO_MT_BINDIR is not set (source quon.config)");
    if (!setting("LUMO_MT_RESP")) return fail("LUMO_MT_RESP is not set (source quon.config)");
    const std::string extractor = *bindir + "/quon_get_resp";
    if (access(extractor.c_str(), X_OK) != 0) return fail("cannot run " + extractor);

    auto position = findStationInFile(*statlist, a.station);
    if (!position) return fail(position.error());
    float elat = static_cast<float>(a.evlat), elon = static_cast<float>(a.evlon);
    float slat = static_cast<float>(position->lat), slon = static_cast<float>(position->lon);
    float delRad, delDeg, distKm, azRad, azDeg, bazRad, bazDeg;
    int geoc = 0;
    delaz5_(&elat, &elon, &slat, &slon, &delRad, &delDeg, &distKm, &azRad, &azDeg, &bazRad, &bazDeg,
            &geoc);
    std::printf("station %s at %.4f %.4f: distance %.1f km, azimuth %.1f, back azimuth %.1f\n",
                a.station.c_str(), position->lat, position->lon, distKm, azDeg, bazDeg);

    // Z, N, E in displacement (cm), band-passed and at 1 s.
    const char components[3] = {'Z', 'N', 'E'};
    std::vector<double> processed[3];
    for (int c = 0; c < 3; ++c) {
        const std::string channel = a.family + components[c];
        const std::string path = a.timestamp + "." + a.station + "." + channel;
        auto trace = readSac(path);
        if (!trace) return fail(trace.error());
        std::printf("%s: %zu samples at %g s\n", path.c_str(), trace->samples.size(), trace->dt);
        if (!(a.high < 0.25 / trace->dt))
            return fail("upper band limit is too close to the Nyquist frequency of " + path);

        auto pz = fetchResponse(extractor, a.station, channel);
        if (!pz) return fail(pz.error());
        std::printf("response %s_%s.zp: constant %g, %zu zeros, %zu poles\n", a.station.c_str(),
                    channel.c_str(), pz->constant, pz->zeros.size(), pz->poles.size());

        std::vector<double>& x = trace.value().samples;
        removeMean(x);
        const std::size_t n = x.size();
        taperEnds(x, static_cast<std::size_t>(kHeadTaperSeconds / trace->dt),
                  static_cast<std::size_t>(kTailTaperFraction * static_cast<double>(n)));
        auto metres = removeResponse(x, *pz, trace->dt, preFilterForBand(a.low, a.high, trace->dt));
        if (!metres) return fail(path + ": " + metres.error());
        std::vector<double> cm = std::move(metres).value();
        for (double& v : cm) v *= 100.0;
        butterworthBandpass(kBandPassPoles, a.low, a.high, trace->dt).applyCausal(cm);
        processed[c] = resample(cm, trace->dt, kOutputInterval, kOutputSamples);
    }

    std::vector<double> radial, tangential;
    rotateToRadialTangential(processed[1], processed[2], bazDeg, radial, tangential);

    char name[64];
    std::snprintf(name, sizeof name, "%s_f%.2f_%s.data", a.station.c_str(), a.high,
                  a.family.c_str());
    std::vector<quon::helm::Trace> out(3);
    const std::vector<double>* order[3] = {&tangential, &radial, &processed[0]};
    for (int i = 0; i < 3; ++i) {
        out[i].dt = static_cast<float>(kOutputInterval);
        out[i].values.assign(order[i]->begin(), order[i]->end());
    }
    if (!quon::helm::writeFile(name, out, 3)) return fail(std::string("cannot write ") + name);
    std::printf("wrote %s: tangential, radial, vertical, %d samples at %.2f s, cm\n", name,
                kOutputSamples, kOutputInterval);
    return 0;
}

}  // namespace quon::site::prep
