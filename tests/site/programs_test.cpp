// The two preparation programs run as the scheduler runs them: real
// processes in a scratch working directory.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <numbers>
#include <optional>
#include <string>
#include <vector>

#include "quon/greens/greens.hpp"
#include "quon/helm.hpp"
#include "quon/sac.hpp"
#include "quon/site/polezero.hpp"
#include "quon/site/prepare.hpp"
#include "quon/site/response.hpp"
#include "quon/site/signal.hpp"
#include "quon/site/synth.hpp"
#include "quon/windows.hpp"
#include "quon_distaz.h"
#include "quon_invb.h"
#include "run_program.hpp"
#include "temp_dir.hpp"

using quon::test::binPath;
using quon::test::RunOptions;
using quon::test::runProgram;
using quon::test::TempDir;

namespace {

std::string modelDir() {
    return QUON_SITE_TEST_MODELDIR;
}

// The Green's-function libraries the tests share (in the build tree, filled
// by the first run that needs a distance).
std::string libraryDir() {
    return QUON_SITE_TEST_GFDIR;
}

// Broadband velocity sensor, counts per metre of ground displacement.
constexpr const char* kVelocitySensor =
    "CONSTANT 3.5000e+16\n"
    "ZEROS 3\n"
    "0.0000e+00  0.0000e+00\n0.0000e+00  0.0000e+00\n0.0000e+00  0.0000e+00\n"
    "POLES 5\n"
    "-3.7020e-02  3.7020e-02\n-3.7020e-02  -3.7020e-02\n-2.5133e+02  0.0000e+00\n"
    "-1.3100e+02  4.6720e+02\n-1.3100e+02  -4.6720e+02\n";

// The network's response file with the velocity sensor on the three BH
// components of station ABC, as the response extractor reads it.
std::string responseFile() {
    std::string text;
    for (const char* comp : {"BHZ", "BHN", "BHE", "BH1", "BH2"}) {
        text += std::string("ABC ") + comp + "  2019.001.00 2599.365.23 20.0 1.0 1\n" +
                "3.5000e+16 3 5\n" + "0.0000e+00 0.0000e+00\n0.0000e+00 0.0000e+00\n" +
                "0.0000e+00 0.0000e+00\n-3.7020e-02 3.7020e-02\n-3.7020e-02 -3.7020e-02\n" +
                "-2.5133e+02 0.0000e+00\n-1.3100e+02 4.6720e+02\n-1.3100e+02 -4.6720e+02\n";
    }
    return text;
}

struct HelmFile {
    std::vector<quon::helm::TraceHeader> headers;
    std::vector<std::vector<float>> traces;
};

HelmFile readHelm(const std::string& path) {
    HelmFile h;
    std::FILE* f = std::fopen(path.c_str(), "r");
    if (!f) return h;
    quon::helm::Reader reader(f, 99);
    auto count = reader.readCount();
    auto line = reader.readDescriptorLine();
    if (count && line) {
        auto d = quon::helm::parseDescriptor(*line, "test:");
        for (int i = 0; i < *count && !d.fatal; ++i) {
            auto th = reader.readTraceHeader();
            if (!th) break;
            std::vector<float> v(static_cast<std::size_t>(th->nt));
            if (reader.readValues(d.descriptor, v.size(), v.data()) != v.size()) break;
            h.headers.push_back(*th);
            h.traces.push_back(std::move(v));
        }
    }
    std::fclose(f);
    return h;
}

std::size_t fileCount(const TempDir& dir) {
    std::size_t n = 0;
    for (const auto& e : std::filesystem::directory_iterator(dir.path())) {
        (void)e;
        ++n;
    }
    return n;
}

RunOptions inDir(const TempDir& dir) {
    RunOptions o;
    o.cwd = dir.path();
    o.setEnv["LUMO_MT_MODELDIR"] = modelDir();
    o.setEnv["LUMO_MT_GFDIR"] = libraryDir();
    return o;
}

float peakOf(const std::vector<float>& v) {
    float m = 0;
    for (float x : v) m = std::max(m, std::fabs(x));
    return m;
}

}  // namespace

TEST(Prepsyn, WritesEightGreensFunctionsAtEveryTrialDepth) {
    TempDir dir;
    auto r = runProgram(binPath("quon_lumo_prepsyn"), {"gil7_", "105", "0.02", "0.05"}, inDir(dir));
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.err, "");
    // The named distance, and every whole km a station named so can be at,
    // for the inversion to interpolate at the station's own distance.
    for (int km = 102; km <= 108; ++km) {
        EXPECT_NE(
            r.out.find("wrote gil7_" + std::to_string(km) + "d5 .. gil7_" + std::to_string(km) +
                       "d39: 8 Green's functions at " + std::to_string(km) + " km"),
            std::string::npos)
            << r.out;
        for (int depth : quon::site::kTrialDepthsKm) {
            const std::string name = "gil7_" + std::to_string(km) + "d" + std::to_string(depth);
            SCOPED_TRACE(name);
            auto h = readHelm(dir.file(name));
            ASSERT_EQ(h.traces.size(), 8u);
            for (std::size_t i = 0; i < 8; ++i) {
                EXPECT_EQ(h.headers[i].nt, 300);
                EXPECT_FLOAT_EQ(h.headers[i].dt, 1.0f);
                // Each distance's files start where the shared window
                // definition says.
                EXPECT_NEAR(h.headers[i].tt, quon::windows::fileStartS(km), 1e-3);
                EXPECT_GT(peakOf(h.traces[i]), 0.0f) << "trace u" << i + 1;
            }
        }
    }
    EXPECT_FALSE(dir.exists("gil7_105d20"));
    EXPECT_EQ(fileCount(dir), 7u * 12u);

    // The other model has elastic constants of its own.
    auto s = runProgram(binPath("quon_lumo_prepsyn"), {"sc", "105", "0.02", "0.05"}, inDir(dir));
    ASSERT_EQ(s.status, 0) << s.err;
    EXPECT_NE(dir.read("sc105d5"), dir.read("gil7_105d5"));
}

TEST(Prepsyn, RefusesBadArgumentsAndWritesNothing) {
    struct Case {
        std::vector<std::string> args;
        const char* message;
    };
    const Case cases[] = {
        {{"gil7_", "105", "0.02"}, "expected 4 arguments, got 3"},
        {{"../gil7_", "105", "0.02", "0.05"}, "bad model prefix: ../gil7_"},
        {{"nomodel", "105", "0.02", "0.05"}, "cannot open model file"},
        {{"gil7_", "0", "0.02", "0.05"}, "distance must be a whole number of km"},
        {{"gil7_", "10x", "0.02", "0.05"}, "distance must be a whole number of km"},
        {{"gil7_", "105", "0.05", "0.02"}, "band limits must satisfy"},
        {{"gil7_", "105", "0.02", "0.5"}, "band limits must satisfy"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.message);
        TempDir dir;
        auto r = runProgram(binPath("quon_lumo_prepsyn"), c.args, inDir(dir));
        EXPECT_EQ(r.status, 255);
        EXPECT_NE(r.err.find(std::string("quon_lumo_prepsyn: ") + c.message), std::string::npos)
            << r.err;
        EXPECT_EQ(fileCount(dir), 0u);
    }
}

namespace {

// A station about `km` from the event along `bearing` degrees, placed so
// that delaz5_ gives the distance to a few metres.
std::pair<float, float> stationAt(float elat, float elon, double km, double bearing) {
    const double b = bearing * std::numbers::pi / 180;
    double dlat = km * std::cos(b) / 111.19;
    double dlon = km * std::sin(b) / (111.19 * std::cos(elat * std::numbers::pi / 180));
    float slat = 0, slon = 0;
    for (int i = 0; i < 4; ++i) {
        slat = static_cast<float>(elat + dlat);
        slon = static_cast<float>(elon + dlon);
        float el = elat, eo = elon, dr, dd, dist, ar, ad, br, bd;
        int geoc = 0;
        delaz5_(&el, &eo, &slat, &slon, &dr, &dd, &dist, &ar, &ad, &br, &bd, &geoc);
        dlat *= km / dist;
        dlon *= km / dist;
    }
    return {slat, slon};
}

// A working directory holding what the fetch and the site leave for one
// station: its three SAC files in counts, the station file, the response
// file.
struct Site {
    TempDir dir;
    RunOptions options;

    Site() {
        dir.write("responses", responseFile());
        options.cwd = dir.mkdir("work");
        options.setEnv["LUMO_MT_RESP"] = dir.file("responses");
        options.setEnv["LUMO_MT_STATLIST"] = dir.file("stations");
        options.setEnv["LUMO_MT_MODELDIR"] = modelDir();
        options.setEnv["LUMO_MT_GFDIR"] = libraryDir();
    }
    std::string work(const std::string& name) const { return options.cwd + "/" + name; }
};

constexpr const char* kStamp = "20260115123000";

std::vector<std::string> prepdataArgs(const char* station = "ABC") {
    return {kStamp, station, "2026", "015", "34.000000", "-118.000000", "0.02", "0.05", "BH"};
}

// When a record lies in time: its SAC reference time and begin b, its origin
// mark o, and the origin second the site may give (LUMO_MT_ORIGIN_SECONDS).
struct RecordTiming {
    const char* what;
    bool fullHeader;  // reference time and b set; else a header of zeros
    int refMinute;    // reference time 12:refMinute:refSecond on the stamp's day
    double refSecond;
    float begin;                        // b
    float originMark;                   // o, or quon::sac::kUndefined
    const char* originSetting;          // LUMO_MT_ORIGIN_SECONDS, or nullptr
    double leadS;                       // ground motion before the origin the record holds
    double tolerance;                   // of the largest processed sample
    const char* lineSeconds = nullptr;  // the event line's seconds field, when there is one
};

// A SAC file of `samples` with the timing's header words.
std::vector<unsigned char> sacWithTiming(const std::vector<float>& samples, float dt,
                                         const RecordTiming& t) {
    auto bytes = quon::sac::encode(dt, samples);
    if (!t.fullHeader) return bytes;
    auto putFloat = [&](int word, float v) { std::memcpy(bytes.data() + 4 * word, &v, 4); };
    auto putInt = [&](int word, std::int32_t v) {
        std::memcpy(bytes.data() + quon::sac::kFloatBlockBytes + 4 * word, &v, 4);
    };
    putFloat(5, t.begin);
    putFloat(7, t.originMark);
    const int whole = static_cast<int>(t.refSecond);
    const std::int32_t time[6] = {
        2026,        15,    12,
        t.refMinute, whole, static_cast<std::int32_t>(std::lround((t.refSecond - whole) * 1000))};
    for (int w = 0; w < 6; ++w) putInt(w, time[w]);
    return bytes;
}

}  // namespace

TEST(Prepdata, RecordedMotionMatchesTheWeightedGreensFunctionsWhereverTheRecordStarts) {
    // A normal fault at 11 km under 34N 118W, recorded 100 km to the
    // north-east through a velocity sensor; the processed data must equal the
    // Green's functions of the same distance and depth combined with the
    // inversion program's weights, and start where the Green's functions
    // start, however the record's header, the event line and the site's
    // setting place it against the origin (here 12:30:37.42, the time stamp
    // saying 12:30:00).
    const RecordTiming timings[] = {
        // Each record begins 160 s before the origin, as the fetch cuts it.
        {"origin mark 37.42 s after the stamp's minute", true, 30, 0.0, -122.58f, 37.42f, nullptr,
         160.0, 0.01},
        {"origin second from the site, reference time a minute later, b negative", true, 31, 0.12,
         -182.70f, quon::sac::kUndefined, "37.42", 160.0, 0.01},
        {"the site's origin second wins over a mark", true, 30, 0.0, -122.58f, 0.0f, "37.42", 160.0,
         0.01},
        {"the event line's seconds win over a mark", true, 30, 0.0, -122.58f, 0.0f, nullptr, 160.0,
         0.01, "37.42"},
        {"the site's origin second wins over the event line", true, 30, 0.0, -122.58f,
         quon::sac::kUndefined, "37.42", 160.0, 0.01, "12.5"},
    };
    const float elat = 34.0f, elon = -118.0f;
    const auto [slat, slon] = stationAt(elat, elon, 100.0, 50.0);
    char line[128];
    std::snprintf(line, sizeof line, "XYZ 35.0 -119.0\nABC %.6f %.6f\n", slat, slon);
    // The ground motion: the engine's Green's functions of the layered model
    // at the station's distance, combined with the weights, 300 s at 0.05 s.
    const double strike = 30, dip = 60, rake = -90, mo = 1e21, depth = 11;
    const std::size_t npts = 6000;
    std::vector<double> up(npts), north(npts), east(npts);
    {
        float el = elat, eo = elon, sl = slat, so = slon, dr, dd, dist, ar, ad, br, bd;
        int geoc = 0;
        delaz5_(&el, &eo, &sl, &so, &dr, &dd, &dist, &ar, &ad, &br, &bd, &geoc);
        partl(strike, rake, dip, ar);
        auto model = quon::greens::readLayeredModel(modelDir() + "/sc.model");
        ASSERT_TRUE(model) << model.error();
        quon::greens::Options engine;
        engine.dt = 0.05;
        engine.npts = npts;
        const double distance = dist, start = 0;
        auto greens =
            quon::greens::computeGreens(*model, depth, {&distance, 1}, {&start, 1}, engine);
        ASSERT_TRUE(greens) << greens.error();
        const auto& g = (*greens)[0].u;
        const double scale = mo / 1e20, radial = (bd + 180.0) * std::numbers::pi / 180.0;
        for (std::size_t k = 0; k < npts; ++k) {
            const double t = scale * (A[3] * g[0][k] + A[4] * g[1][k]);
            const double r = scale * (A[0] * g[2][k] + A[1] * g[3][k] + A[2] * g[4][k]);
            up[k] = scale * (A[0] * g[5][k] + A[1] * g[6][k] + A[2] * g[7][k]);
            north[k] = r * std::cos(radial) - t * std::sin(radial);
            east[k] = r * std::sin(radial) + t * std::cos(radial);
        }
    }
    const auto pz = quon::site::parsePoleZero(kVelocitySensor).value();
    const std::vector<double>* parts[3] = {&up, &north, &east};
    const char* comps = "ZNE";

    for (const RecordTiming& timing : timings) {
        SCOPED_TRACE(timing.what);
        Site site;
        site.dir.write("stations", line);
        if (timing.originSetting)
            site.options.setEnv["LUMO_MT_ORIGIN_SECONDS"] = timing.originSetting;
        if (timing.lineSeconds)
            site.dir.write("work/quon_lumo_sched.in", std::string("quon.config 2026 15 12 30 ") +
                                                          timing.lineSeconds +
                                                          " 34.0 -118.0 11.0 4.4 77\n");
        const auto lead = static_cast<std::size_t>(std::lround(timing.leadS / 0.05));
        for (int c = 0; c < 3; ++c) {
            // The ground is at rest before the origin; the record runs 300 s
            // from the origin.
            std::vector<double> metres(lead, 0.0);
            for (double v : *parts[c]) metres.push_back(v / 100.0);
            const auto counts = quon::site::applyResponse(metres, pz, 0.05);
            const std::vector<float> samples(counts.begin(), counts.end());
            const auto bytes = sacWithTiming(samples, 0.05f, timing);
            site.dir.write("work/" + std::string(kStamp) + ".ABC.BH" + comps[c],
                           std::string(bytes.begin(), bytes.end()));
        }

        auto r = runProgram(binPath("quon_lumo_prepdata"), prepdataArgs(), site.options);
        ASSERT_EQ(r.status, 0) << r.err;
        EXPECT_NE(r.out.find("wrote ABC_f0.05_BH.data:"), std::string::npos) << r.out;
        EXPECT_NE(r.err.find("name=ABC_BHZ.zp"), std::string::npos);  // the extractor ran
        auto data = readHelm(site.work("ABC_f0.05_BH.data"));
        ASSERT_EQ(data.traces.size(), 3u);
        for (const auto& h : data.headers) {
            EXPECT_EQ(h.nt, 300);
            EXPECT_FLOAT_EQ(h.dt, 1.0f);
            EXPECT_NEAR(h.tt, quon::windows::fileStartS(100), 1e-3);
        }

        auto s =
            runProgram(binPath("quon_lumo_prepsyn"), {"sc", "100", "0.02", "0.05"}, site.options);
        ASSERT_EQ(s.status, 0) << s.err;
        auto green = readHelm(site.work("sc100d11"));
        ASSERT_EQ(green.traces.size(), 8u);
        EXPECT_FLOAT_EQ(green.headers[0].tt, data.headers[0].tt);

        float el = elat, eo = elon, sl = slat, so = slon, dr, dd, dist, ar, ad, br, bd;
        int geoc = 0;
        delaz5_(&el, &eo, &sl, &so, &dr, &dd, &dist, &ar, &ad, &br, &bd, &geoc);
        partl(strike, rake, dip, ar);
        const double mscl = mo / 1e20;
        const auto& u = green.traces;
        const char* names[3] = {"tangential", "radial", "vertical"};
        const double peak =
            std::max({peakOf(data.traces[0]), peakOf(data.traces[1]), peakOf(data.traces[2])});
        ASSERT_GT(peak, 0.0);
        for (int c = 0; c < 3; ++c) {
            SCOPED_TRACE(names[c]);
            double worst = 0;
            for (std::size_t k = 0; k < 300; ++k) {
                double syn = 0;
                if (c == 0) syn = A[3] * u[0][k] + A[4] * u[1][k];
                if (c == 1) syn = A[0] * u[2][k] + A[1] * u[3][k] + A[2] * u[4][k];
                if (c == 2) syn = A[0] * u[5][k] + A[1] * u[6][k] + A[2] * u[7][k];
                worst = std::max(worst, std::fabs(mscl * syn - data.traces[c][k]));
            }
            EXPECT_LT(worst, timing.tolerance * peak);
        }
    }
}

TEST(Prepdata, FailsClearlyWhenItsInputIsMissingOrBad) {
    struct Case {
        const char* what;
        std::vector<std::string> args;
        bool writeSac;       // all three SAC files present
        bool emptyResponse;  // the extractor finds no entry
        const char* message;
        bool late = false;  // the records start at the origin
    };
    const Case cases[] = {
        {"too few arguments", {kStamp, "ABC", "2026"}, true, false, "expected 9 arguments, got 3"},
        {"day of year not three digits",
         {kStamp, "ABC", "2026", "15", "34.0", "-118.0", "0.02", "0.05", "BH"},
         true,
         false,
         "day of year must be three digits"},
        {"station name with a path",
         {kStamp, "../ABC", "2026", "015", "34.0", "-118.0", "0.02", "0.05", "BH"},
         true,
         false,
         "bad station name: ../ABC"},
        {"band out of order",
         {kStamp, "ABC", "2026", "015", "34.0", "-118.0", "0.05", "0.02", "BH"},
         true,
         false,
         "band limits must satisfy"},
        {"station not in the station file", prepdataArgs("QRS"), true, false,
         "station QRS is not in the station file"},
        {"no SAC files", prepdataArgs(), false, false, "SAC file 20260115123000.ABC.BHZ: "},
        {"no response entry", prepdataArgs(), true, true, "no usable response for ABC BHZ"},
        // 100 km away the file starts 1.25 s after the origin; the record
        // must begin a period of the band's low corner and the pre-filter's
        // reach before that.
        {"a record that starts too late for its band", prepdataArgs(), true, false,
         "ABC BHZ: the record starts 0.0 s after the origin, too late for the 0.02-0.05 Hz band: "
         "it must begin by -78.8 s (80 s before the file start at 1.2 s); fetch from earlier",
         true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        Site site;
        const auto [slat, slon] = stationAt(34.0f, -118.0f, 100.0, 50.0);
        site.dir.write("stations",
                       "ABC " + std::to_string(slat) + " " + std::to_string(slon) + "\n");
        if (c.emptyResponse) site.dir.write("responses", "");
        // A response left by an earlier run must not stand in for a missing one.
        quon::test::writeFile(site.work("ABC_BHZ.zp"), kVelocitySensor);
        if (c.writeSac) {
            // 300 s from 160 s before the origin (at the stamp's minute), or
            // from the origin.
            const std::vector<float> quiet(6000, 1.0f);
            const RecordTiming early{"", true, 30, 0.0, -160.0f, 0.0f, nullptr, 0, 0};
            for (const char* comp : {"Z", "N", "E"}) {
                const auto bytes =
                    c.late ? quon::sac::encode(0.05f, quiet) : sacWithTiming(quiet, 0.05f, early);
                site.dir.write("work/" + std::string(kStamp) + ".ABC.BH" + comp,
                               std::string(bytes.begin(), bytes.end()));
            }
        }
        auto r = runProgram(binPath("quon_lumo_prepdata"), c.args, site.options);
        EXPECT_EQ(r.status, 255);
        EXPECT_NE(r.err.find(std::string("quon_lumo_prepdata: ") + c.message), std::string::npos)
            << r.err;
        EXPECT_FALSE(std::filesystem::exists(site.work("ABC_f0.05_BH.data")));
    }

    Site site;
    site.options.unsetEnv.push_back("LUMO_MT_RESP");
    site.options.setEnv.erase("LUMO_MT_RESP");
    auto r = runProgram(binPath("quon_lumo_prepdata"), prepdataArgs(), site.options);
    EXPECT_EQ(r.status, 255);
    EXPECT_NE(r.err.find("LUMO_MT_RESP is not set"), std::string::npos) << r.err;
}

TEST(Prepdata, APulseAnywhereInTheWindowComesOutAsFromARecordHoursLong) {
    // A velocity pulse (2 s Hann, 10 um/s) 100 km from the event, anywhere
    // in the window, its shift room included, recorded in the 300 s the
    // fetch cuts by default (from distance / 3.2 km/s - 160 s). The
    // vertical the preparation writes must correlate at 0.999 or better
    // with the same pulse prepared from a record that began an hour
    // earlier, in amplitude within 1 %. A record starting 8, 20 or 40 s
    // before the pulse gave 0.93, 0.98 and 0.9994.
    const float elat = 34.0f, elon = -118.0f;
    const auto [slat, slon] = stationAt(elat, elon, 100.0, 50.0);
    float el = elat, eo = elon, sl = slat, so = slon, dr, dd, km, ar, ad, br, bd;
    int geoc = 0;
    delaz5_(&el, &eo, &sl, &so, &dr, &dd, &km, &ar, &ad, &br, &bd, &geoc);
    const double fileStart = quon::windows::fileStartS(quon::windows::roundedDistanceKm(km));
    const double dt = 0.05, recordStart = km / 3.2 + quon::windows::kDefaultFetchStartS;
    const double longStart = recordStart - 3600.0;
    const auto pz = quon::site::parsePoleZero(kVelocitySensor).value();
    const struct Band {
        const char* low;
        const char* high;
        int window;
    } bands[] = {{"0.02", "0.05", 120}, {"0.01", "0.05", 120}, {"0.02", "0.10", 60}};
    for (const Band& band : bands) {
        const double low = std::stod(band.low), high = std::stod(band.high);
        const double first = fileStart + quon::windows::kShiftRoomS - 8.0;
        const double last = fileStart + quon::windows::kShiftRoomS + band.window + 8.0;
        for (int step = 0; step <= 6; ++step) {
            const double pulse = first + (last - first) * step / 6.0;
            SCOPED_TRACE(std::string(band.low) + "-" + band.high + " Hz, pulse at " +
                         std::to_string(pulse) + " s");
            // Ground displacement in metres from an hour before the record.
            const auto n =
                static_cast<std::size_t>(std::lround((recordStart + 300.0 - longStart) / dt));
            std::vector<double> metres(n);
            double u = 0;
            for (std::size_t i = 0; i < n; ++i) {
                const double t = longStart + static_cast<double>(i) * dt - pulse;
                if (t > 0 && t < 2) u += 1e-5 * (0.5 - 0.5 * std::cos(std::numbers::pi * t)) * dt;
                metres[i] = u;
            }
            const auto counts = quon::site::applyResponse(metres, pz, dt);
            auto reference = quon::site::displacementInBand(counts, dt, pz, 100.0, low, high);
            ASSERT_TRUE(reference);
            const auto expected =
                quon::site::resample(*reference, dt, 1.0, 300, fileStart - longStart);

            Site site;
            site.dir.write("stations",
                           "ABC " + std::to_string(slat) + " " + std::to_string(slon) + "\n");
            const auto skip = static_cast<std::size_t>(std::lround((recordStart - longStart) / dt));
            const std::vector<float> z(counts.begin() + skip, counts.begin() + skip + 6000);
            const std::vector<float> quiet(6000, 0.0f);
            const RecordTiming timing{"",   true,    30, 0.0, static_cast<float>(recordStart),
                                      0.0f, nullptr, 0,  0};
            for (const char* comp : {"Z", "N", "E"}) {
                const auto bytes = sacWithTiming(*comp == 'Z' ? z : quiet, 0.05f, timing);
                site.dir.write("work/" + std::string(kStamp) + ".ABC.BH" + comp,
                               std::string(bytes.begin(), bytes.end()));
            }
            auto args = prepdataArgs();
            args[6] = band.low;
            args[7] = band.high;
            auto r = runProgram(binPath("quon_lumo_prepdata"), args, site.options);
            ASSERT_EQ(r.status, 0) << r.err;
            char name[32];
            std::snprintf(name, sizeof name, "ABC_f%.2f_BH.data", high);
            const auto data = readHelm(site.work(name));
            ASSERT_EQ(data.traces.size(), 3u);
            const auto& got = data.traces[2];
            double gg = 0, ee = 0, ge = 0;
            const auto used =
                static_cast<std::size_t>(2 * quon::windows::kShiftRoomS + band.window);
            for (std::size_t k = 0; k < used; ++k) {
                gg += got[k] * got[k];
                ee += expected[k] * expected[k];
                ge += got[k] * expected[k];
            }
            ASSERT_GT(ee, 0.0);
            EXPECT_GE(ge / std::sqrt(gg * ee), 0.999);
            EXPECT_NEAR(std::sqrt(gg / ee), 1.0, 0.01);
        }
    }
}

TEST(Prepdata, TheSameGroundMotionGivesTheSameTracesWhereverItsSensorsPoint) {
    // One ground motion 100 km from the event, recorded by three sensors
    // that point where their headers say (as the fetch writes them from the
    // StationXML's Azimuth and Dip): the tangential, radial and vertical
    // traces must not depend on it.
    const float elat = 34.0f, elon = -118.0f;
    const auto [slat, slon] = stationAt(elat, elon, 100.0, 50.0);
    const double dt = 0.05, begin = -160.0;
    const std::size_t n = 6000;
    std::vector<double> ground[3];  // north, east, up in metres
    for (std::size_t k = 0; k < n; ++k) {
        const double t = begin + static_cast<double>(k) * dt;
        auto wave = [&](double at, double period) {
            const double x = (t - at) / period;
            return std::exp(-x * x) * std::sin(2 * std::numbers::pi * x);
        };
        ground[0].push_back(2e-5 * wave(40, 20));
        ground[1].push_back(-1e-5 * wave(55, 25));
        ground[2].push_back(1.5e-5 * wave(35, 15));
    }
    const auto pz = quon::site::parsePoleZero(kVelocitySensor).value();
    struct Sensor {
        const char* channel;
        std::optional<quon::sac::Orientation> direction;  // none: as the name says
    };
    using Set = std::array<Sensor, 3>;  // the files ...Z, ...N, ...E
    const struct Case {
        const char* what;
        Set sensors;
    } cases[] = {
        {"up, north and east", {{{"BHZ", {{0, 0}}}, {"BHN", {{0, 90}}}, {"BHE", {{90, 90}}}}}},
        {"the headers silent: as the names say", {{{"BHZ", {}}, {"BHN", {}}, {"BHE", {}}}}},
        {"1 and 2 at 30 and 120", {{{"BHZ", {{0, 0}}}, {"BH1", {{30, 90}}}, {"BH2", {{120, 90}}}}}},
        {"1 at 270 and 2 at 0", {{{"BHZ", {{0, 0}}}, {"BH1", {{270, 90}}}, {"BH2", {{0, 90}}}}}},
        {"the vertical reversed (dip +90)",
         {{{"BHZ", {{0, 180}}}, {"BHN", {{0, 90}}}, {"BHE", {{90, 90}}}}}},
    };
    std::vector<std::vector<float>> reference;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Site site;
        site.dir.write("stations",
                       "ABC " + std::to_string(slat) + " " + std::to_string(slon) + "\n");
        for (int i = 0; i < 3; ++i) {
            const auto d = c.sensors[i].direction.value_or(
                quon::sac::Orientation{i == 2 ? 90.0 : 0.0, i == 0 ? 0.0 : 90.0});
            const double az = d.azimuthDeg * std::numbers::pi / 180;
            const double inc = d.incidenceDeg * std::numbers::pi / 180;
            std::vector<double> along(n);
            for (std::size_t k = 0; k < n; ++k)
                along[k] = std::sin(inc) * std::cos(az) * ground[0][k] +
                           std::sin(inc) * std::sin(az) * ground[1][k] +
                           std::cos(inc) * ground[2][k];
            const auto counts = quon::site::applyResponse(along, pz, dt);
            quon::sac::Description h;
            h.year = 2026, h.doy = 15, h.hour = 12, h.minute = 30;
            h.begin = static_cast<float>(begin);
            h.channel = c.sensors[i].channel;
            if (const auto& d = c.sensors[i].direction) {
                h.componentAzimuth = static_cast<float>(d->azimuthDeg);
                h.componentIncidence = static_cast<float>(d->incidenceDeg);
            }
            const auto bytes =
                quon::sac::encode(0.05f, std::vector<float>(counts.begin(), counts.end()), h);
            site.dir.write("work/" + std::string(kStamp) + ".ABC.BH" + "ZNE"[i],
                           std::string(bytes.begin(), bytes.end()));
        }
        auto r = runProgram(binPath("quon_lumo_prepdata"), prepdataArgs(), site.options);
        ASSERT_EQ(r.status, 0) << r.err;
        // The response of the channel the file holds was asked for.
        EXPECT_NE(r.err.find(std::string("name=ABC_") + c.sensors[1].channel + ".zp"),
                  std::string::npos)
            << r.err;
        const auto data = readHelm(site.work("ABC_f0.05_BH.data"));
        ASSERT_EQ(data.traces.size(), 3u);
        if (reference.empty()) {
            reference = data.traces;
            continue;
        }
        const double peak =
            std::max({peakOf(reference[0]), peakOf(reference[1]), peakOf(reference[2])});
        ASSERT_GT(peak, 0.0);
        // The file holds six significant digits (e14.5): two runs whose
        // values differ far below that may still round a value apart by one
        // unit of its last digit.
        for (int t = 0; t < 3; ++t)
            for (std::size_t k = 0; k < reference[t].size(); ++k)
                ASSERT_NEAR(data.traces[t][k], reference[t][k],
                            1e-6 * peak + 1e-5 * std::abs(reference[t][k]))
                    << "TRZ"[t] << " sample " << k;
    }
}
