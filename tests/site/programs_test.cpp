// The two preparation programs run as the scheduler runs them: real
// processes in a scratch working directory.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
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

// Stands in for the response extractor: copies the file named by
// LUMO_MT_RESP to STA_COMP.zp, and ends with 255 as the extractor does.
constexpr const char* kFakeExtractor =
    "#!/bin/sh\n"
    "for a in \"$@\"; do\n"
    "  case \"$a\" in name=*) n=${a#name=};; comp=*) c=${a#comp=};; esac\n"
    "done\n"
    "echo \"name=${n}_${c}.zp\" >&2\n"
    "cat \"$LUMO_MT_RESP\" > \"${n}_${c}.zp\"\n"
    "exit 255\n";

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
            EXPECT_FLOAT_EQ(h.headers[i].tt, 0.0f);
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
// file and a response extractor.
struct Site {
    TempDir dir;
    std::string bindir;
    RunOptions options;

    Site() {
        bindir = dir.mkdir("bin");
        dir.write("bin/quon_get_resp", kFakeExtractor);
        std::filesystem::permissions(dir.file("bin/quon_get_resp"),
                                     std::filesystem::perms::owner_all);
        dir.write("resp.zp", kVelocitySensor);
        options.cwd = dir.mkdir("work");
        options.setEnv["LUMO_MT_BINDIR"] = bindir;
        options.setEnv["LUMO_MT_RESP"] = dir.file("resp.zp");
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

}  // namespace

TEST(Prepdata, RecordedMotionMatchesTheWeightedGreensFunctions) {
    // A normal fault at 11 km under 34N 118W, recorded 100 km to the
    // north-east through a velocity sensor; the processed data must equal the
    // Green's functions of the same distance and depth combined with the
    // inversion program's weights.
    Site site;
    const float elat = 34.0f, elon = -118.0f;
    const auto [slat, slon] = stationAt(elat, elon, 100.0, 50.0);
    char line[128];
    std::snprintf(line, sizeof line, "XYZ 35.0 -119.0\nABC %.6f %.6f\n", slat, slon);
    site.dir.write("stations", line);

    // The ground motion is made from the engine's Green's functions and the
    // weights, sampled at the library's interval.
    const double strike = 30, dip = 60, rake = -90, mo = 1e21, depth = 11, dt = 0.25;
    const std::size_t npts = 1200;
    float el = elat, eo = elon, sl = slat, so = slon, dr, dd, dist, ar, ad, br, bd;
    int geoc = 0;
    delaz5_(&el, &eo, &sl, &so, &dr, &dd, &dist, &ar, &ad, &br, &bd, &geoc);
    partl(strike, rake, dip, ar);
    auto model = quon::greens::readLayeredModel(modelDir() + "/sc.model");
    ASSERT_TRUE(model) << model.error();
    quon::greens::Options engine;
    engine.dt = dt;
    engine.npts = npts;
    const double distance = dist, start = 0;
    auto greens = quon::greens::computeGreens(*model, depth, {&distance, 1}, {&start, 1}, engine);
    ASSERT_TRUE(greens) << greens.error();
    const auto& g = (*greens)[0].u;
    const double mscl = mo / 1e20;
    const double radial = (bd + 180.0) * std::numbers::pi / 180.0;
    std::vector<double> up(npts), north(npts), east(npts);
    for (std::size_t k = 0; k < npts; ++k) {
        const double t = mscl * (A[3] * g[0][k] + A[4] * g[1][k]);
        const double r = mscl * (A[0] * g[2][k] + A[1] * g[3][k] + A[2] * g[4][k]);
        up[k] = mscl * (A[0] * g[5][k] + A[1] * g[6][k] + A[2] * g[7][k]);
        north[k] = r * std::cos(radial) - t * std::sin(radial);
        east[k] = r * std::sin(radial) + t * std::cos(radial);
    }
    const auto pz = quon::site::parsePoleZero(kVelocitySensor).value();
    const std::vector<double>* parts[3] = {&up, &north, &east};
    const char* comps = "ZNE";
    for (int c = 0; c < 3; ++c) {
        std::vector<double> metres(parts[c]->begin(), parts[c]->end());
        for (double& v : metres) v /= 100.0;
        const auto counts = quon::site::applyResponse(metres, pz, dt);
        std::vector<float> samples(counts.begin(), counts.end());
        ASSERT_TRUE(quon::sac::write(site.work(std::string(kStamp) + ".ABC.BH" + comps[c]),
                                     static_cast<float>(dt), samples));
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
    }

    auto s = runProgram(binPath("quon_lumo_prepsyn"), {"sc", "100", "0.02", "0.05"}, site.options);
    ASSERT_EQ(s.status, 0) << s.err;
    auto green = readHelm(site.work("sc100d11"));
    ASSERT_EQ(green.traces.size(), 8u);

    const auto& u = green.traces;
    const char* names[3] = {"tangential", "radial", "vertical"};
    for (int c = 0; c < 3; ++c) {
        SCOPED_TRACE(names[c]);
        double peak = peakOf(data.traces[c]), worst = 0;
        ASSERT_GT(peak, 0.0);
        for (std::size_t k = 0; k < 300; ++k) {
            double syn = 0;
            if (c == 0) syn = A[3] * u[0][k] + A[4] * u[1][k];
            if (c == 1) syn = A[0] * u[2][k] + A[1] * u[3][k] + A[2] * u[4][k];
            if (c == 2) syn = A[0] * u[5][k] + A[1] * u[6][k] + A[2] * u[7][k];
            worst = std::max(worst, std::fabs(mscl * syn - data.traces[c][k]));
        }
        EXPECT_LT(worst, 0.01 * peak);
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
        if (c.emptyResponse) site.dir.write("resp.zp", "");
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
    site.options.unsetEnv.push_back("LUMO_MT_BINDIR");
    site.options.setEnv.erase("LUMO_MT_BINDIR");
    auto r = runProgram(binPath("quon_lumo_prepdata"), prepdataArgs(), site.options);
    EXPECT_EQ(r.status, 255);
    EXPECT_NE(r.err.find("LUMO_MT_BINDIR is not set"), std::string::npos) << r.err;
}
