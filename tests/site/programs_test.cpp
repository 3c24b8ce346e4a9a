// The two preparation programs run as the scheduler runs them: real
// processes in a scratch working directory.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <numbers>
#include <string>
#include <vector>

#include "quon/greens/greens.hpp"
#include "quon/helm.hpp"
#include "quon/sac.hpp"
#include "quon/site/polezero.hpp"
#include "quon/site/response.hpp"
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
    for (const char* comp : {"BHZ", "BHN", "BHE"}) {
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
    for (int depth : quon::site::kTrialDepthsKm) {
        const std::string name = "gil7_105d" + std::to_string(depth);
        SCOPED_TRACE(name);
        EXPECT_NE(r.out.find("wrote " + name + ":"), std::string::npos);
        auto h = readHelm(dir.file(name));
        ASSERT_EQ(h.traces.size(), 8u);
        for (std::size_t i = 0; i < 8; ++i) {
            EXPECT_EQ(h.headers[i].nt, 300);
            EXPECT_FLOAT_EQ(h.headers[i].dt, 1.0f);
            // The station's files start where the shared window definition says.
            EXPECT_NEAR(h.headers[i].tt, quon::windows::fileStartS(105), 1e-3);
            EXPECT_GT(peakOf(h.traces[i]), 0.0f) << "trace u" << i + 1;
        }
    }
    EXPECT_FALSE(dir.exists("gil7_105d20"));
    EXPECT_EQ(fileCount(dir), 12u);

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
    float begin;                // b
    float originMark;           // o, or quon::sac::kUndefined
    const char* originSetting;  // LUMO_MT_ORIGIN_SECONDS, or nullptr
    double leadS;               // ground motion before the origin the record holds
    double tolerance;           // of the largest processed sample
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
    // start, however the record's header places it against the origin
    // (here 12:30:37.42, the time stamp saying 12:30:00).
    const RecordTiming timings[] = {
        // Starting at the origin, the record lacks the few seconds before it
        // into which the zero-phase pre-filter spreads the first motion.
        {"a header of zeros: the record starts at the origin", false, 0, 0, 0, 0, nullptr, 0.0,
         0.03},
        {"origin mark 37.42 s after the stamp's minute, record 20 s before it", true, 30, 0.0,
         17.42f, 37.42f, nullptr, 20.0, 0.01},
        {"origin second from the site, reference time a minute later, b negative", true, 31, 0.12,
         -42.70f, quon::sac::kUndefined, "37.42", 20.0, 0.01},
        {"the site's origin second wins over a mark", true, 30, 0.0, 7.42f, 0.0f, "37.42", 30.0,
         0.01},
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
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        Site site;
        site.dir.write("stations", "ABC 34.9 -117.1\n");
        if (c.emptyResponse) site.dir.write("responses", "");
        // A response left by an earlier run must not stand in for a missing one.
        quon::test::writeFile(site.work("ABC_BHZ.zp"), kVelocitySensor);
        if (c.writeSac) {
            const std::vector<float> quiet(6000, 1.0f);
            for (const char* comp : {"Z", "N", "E"})
                quon::sac::write(site.work(std::string(kStamp) + ".ABC.BH" + comp), 0.05f, quiet);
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
