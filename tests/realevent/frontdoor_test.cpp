// The southern-Alaska earthquake of 2009-04-07 20:12:55.351 (Mw 4.5) run as
// an operator runs it, through the front door: an SDS archive in integer
// counts with a broadband response applied and its StationXML, the
// announcement with the origin's seconds, the site's settings and the
// layered model of the published solution; the scanner writes the event
// file and scripts/run-event runs at the default fetch window. The run must
// be clean, write its products, and land within 30 degrees (Kagan) of the
// published 206/52/-90 with Mw 4.5 +- 0.3.
//
// The archive is made from the records of ../shared/realevent/alaska2009
// (ground velocity in cm/s, rotated to R, T, Z, 0.2 s, from 60 s before to
// 300 s after the origin), read in place: R and T turned back to north and
// east, the ground at rest before the records begin (their first 10 s
// tapered in), interpolated to 20 samples per second and passed through a
// broadband sensor of 6e8 counts per m/s (120 s corner), with half a count
// of digitiser noise, in three networks: AK and AT with north and east
// channels, YV with 1 and 2 channels at 30 and 120 degrees. The site's
// settings: the three network codes, a network column in the station file,
// a regions file choosing the model "scak" for southern Alaska, and the
// clip fraction a network of such gains sets (its nearest stations exceed
// 1 % of full scale unclipped).
#include <gtest/gtest.h>

#include <cmath>
#include <complex>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <nlohmann/json.hpp>
#include <numbers>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "quon/fetch/time.hpp"
#include "quon/kagan.hpp"
#include "quon/sac.hpp"
#include "quon/site/polezero.hpp"
#include "quon/site/response.hpp"
#include "quon/site/signal.hpp"
#include "run_program.hpp"
#include "sds_writer.hpp"
#include "stationxml_writer.hpp"
#include "temp_dir.hpp"

namespace {

using quon::test::RunOptions;
using quon::test::runProgram;

const std::string kShared = "realevent/alaska2009";
const quon::StrikeDipRake kPublished{206, 52, -90};
constexpr double kPublishedMw = 4.5;

// The archive: 20 samples per second from ten minutes before the origin to
// the records' end, 300 s after it.
constexpr double kRate = 20.0;
constexpr double kArchiveBeforeS = 600.0;
constexpr double kRecordsEndS = 300.0;
constexpr double kTaperInS = 10.0;
constexpr double kCountsPerMps = 6.0e8;
constexpr double kDigitiserNoiseCounts = 0.5;

struct Station {
    std::string name, network;
    double lat = 0, lon = 0, distanceKm = 0, backAzimuth = 0;
};

std::vector<Station> readStations(const std::string& path) {
    std::vector<Station> out;
    std::ifstream in(path);
    std::string line;
    while (std::getline(in, line)) {
        if (line.empty() || line[0] == '#') continue;
        std::istringstream f(line);
        Station s;
        double azimuth;
        if (f >> s.name >> s.network >> s.lat >> s.lon >> s.distanceKm >> azimuth >> s.backAzimuth)
            out.push_back(s);
    }
    return out;
}

// Ground velocity in m/s at the archive's rate from kArchiveBeforeS before
// the origin: zero before the record, its first kTaperInS tapered in.
std::vector<double> groundVelocity(const std::string& sacPath) {
    quon::sac::Reader reader(sacPath);
    EXPECT_EQ(reader.status(), quon::sac::Status::Ok) << sacPath;
    const auto& h = reader.header();
    std::vector<float> raw(static_cast<std::size_t>(std::max(0, h.npts)));
    EXPECT_EQ(reader.readSamples(raw), quon::sac::Status::Ok) << sacPath;
    std::vector<double> v(raw.begin(), raw.end());
    const auto ramp = static_cast<std::size_t>(kTaperInS / h.delta);
    for (std::size_t i = 0; i < ramp && i < v.size(); ++i)
        v[i] *= 0.5 - 0.5 * std::cos(std::numbers::pi * static_cast<double>(i) / ramp);
    for (double& x : v) x *= 0.01;  // cm/s to m/s
    const auto n = static_cast<std::size_t>((kArchiveBeforeS + kRecordsEndS) * kRate);
    return quon::site::resample(v, h.delta, 1.0 / kRate, n, -kArchiveBeforeS - h.begin);
}

// A broadband velocity sensor: 120 s corner, counts per m/s of ground
// velocity (two zeros at the origin), kCountsPerMps at 1 Hz.
quon::site::PoleZero broadbandPerVelocity() {
    using C = std::complex<double>;
    quon::site::PoleZero pz;
    const double w = 2.0 * std::numbers::pi / 120.0, h = 0.707;
    pz.poles = {C(-h * w, w * std::sqrt(1 - h * h)), C(-h * w, -w * std::sqrt(1 - h * h)),
                C(-251.3, 0.0), C(-131.0, 467.3), C(-131.0, -467.3)};
    pz.zeros = {C(0, 0), C(0, 0)};
    pz.constant = 1.0;
    pz.constant = kCountsPerMps / std::abs(pz.at(2.0 * std::numbers::pi));
    return pz;
}

std::string readText(const std::string& path) {
    std::ifstream in(path);
    std::ostringstream all;
    all << in.rdbuf();
    return all.str();
}

TEST(FrontDoor, Alaska2009AtTheDefaultsLandsOnThePublishedMechanism) {
    QUON_SKIP_WITHOUT_SHARED(kShared);
    const std::string shared = quon::test::sourcePath("../shared/" + kShared + "/");
    quon::test::TempDir dir;
    const std::string data = dir.mkdir("data");
    dir.mkdir("data/GUIDE");
    const std::string sds = dir.mkdir("sds");

    const quon::fetch::Micros origin = *quon::fetch::parseIsoTime("2009-04-07T20:12:55.351Z");
    const quon::fetch::Micros archiveStart =
        origin - static_cast<quon::fetch::Micros>(kArchiveBeforeS * 1e6);
    const auto pz = broadbandPerVelocity();
    std::mt19937_64 noise(20090407);
    std::normal_distribution<double> digitiser(0.0, kDigitiserNoiseCounts);

    std::vector<quon::sample::ChannelDescription> channels;
    std::string stationFile, runList;
    const std::vector<Station> stations = readStations(shared + "stations.txt");
    ASSERT_EQ(stations.size(), 14u);
    for (const Station& s : stations) {
        stationFile += s.name + " " + std::to_string(s.lat) + " " + std::to_string(s.lon) + " " +
                       s.network + "\n";
        runList += (runList.empty() ? "" : " ") + s.name;
        const std::string base = shared + "records/" + s.network + "." + s.name + ".";
        const auto r = groundVelocity(base + "R.sac"), t = groundVelocity(base + "T.sac");
        const auto z = groundVelocity(base + "Z.sac");
        // R points away from the event, T 90 degrees clockwise of it.
        const double radial = (s.backAzimuth + 180.0) * std::numbers::pi / 180.0;
        const bool oneTwo = s.network == "YV";
        struct Sensor {
            std::string code;
            double azimuth, dip;
        };
        const Sensor sensors[3] = {{"BHZ", 0, -90},
                                   {oneTwo ? "BH1" : "BHN", oneTwo ? 30.0 : 0.0, 0},
                                   {oneTwo ? "BH2" : "BHE", oneTwo ? 120.0 : 90.0, 0}};
        for (const Sensor& sensor : sensors) {
            std::vector<double> along(z.size());
            const double a = sensor.azimuth * std::numbers::pi / 180.0;
            for (std::size_t k = 0; k < z.size(); ++k) {
                const double north = r[k] * std::cos(radial) - t[k] * std::sin(radial);
                const double east = r[k] * std::sin(radial) + t[k] * std::cos(radial);
                along[k] = sensor.dip < -45 ? z[k] : north * std::cos(a) + east * std::sin(a);
            }
            const auto counts = quon::site::applyResponse(along, pz, 1.0 / kRate);
            quon::fetch::Series series{
                {s.network, s.name, "", sensor.code}, archiveStart, kRate, {}};
            for (double c : counts)
                series.samples.push_back(
                    static_cast<std::int32_t>(std::lround(c + digitiser(noise))));
            auto written = quon::sample::writeSds(sds, series);
            ASSERT_TRUE(written) << written.error();

            quon::sample::ChannelDescription c;
            c.id = series.id;
            c.latitude = s.lat;
            c.longitude = s.lon;
            c.azimuth = sensor.azimuth;
            c.dip = sensor.dip;
            c.sampleRate = kRate;
            c.start = *quon::fetch::parseIsoTime("2008-01-01T00:00:00Z");
            c.inputUnit = "M/S";
            c.sensitivity = kCountsPerMps;
            c.frequency = 1.0;
            c.zeros = pz.zeros;
            c.poles = pz.poles;
            channels.push_back(c);
        }
    }
    dir.write("stations", stationFile);
    dir.write("station.xml", quon::sample::stationXmlDocument(channels));
    dir.write("regions",
              "# southern Alaska: the model of the published solution\n"
              "scak box 55 70 -165 -135\n");
    // The announcement: 61 deg 27.25' N, 149 deg 44.57' W, 33 km, M 4.5.
    dir.write("data/lumo_trigger",
              "LUMO Preliminary event message\nsouthern Alaska\n"
              "mag time date lat(deg min) lon(deg min W) depth event\n"
              "4.5 20:12:55.35 04/07 61 27.25 149 44.57 33.0 9001\n");
    auto set = [](const std::string& name, const std::string& value) {
        return name + "='" + value + "'; export " + name + "\n";
    };
    const std::string bin = std::filesystem::path(quon::test::binPath("quon_invc")).parent_path();
    dir.write("data/quon.config",
              set("LUMO_MT_STATLIST", dir.file("stations")) +
                  set("LUMO_MT_PROG1_STATLIST", runList) + set("LUMO_MT_PROG1_NSTAT", "14") +
                  set("LUMO_MT_PROG1_STATMAX", "20") + set("LUMO_MT_BINDIR", bin) +
                  set("LUMO_MT_DATASTREAM", "BH") + set("LUMO_MT_PROG1_PAGE", "0") +
                  set("LUMO_MT_PLOT", "0") + set("LUMO_MT_SOURCE", "sds") +
                  set("LUMO_MT_SDS_ROOT", sds) + set("LUMO_MT_NETWORK", "AK AT YV") +
                  set("LUMO_MT_STATIONXML", dir.file("station.xml")) +
                  set("LUMO_MT_RESP", "responses") + set("LUMO_MT_MODELDIR", shared) +
                  set("LUMO_MT_GFDIR", QUON_FRONTDOOR_GFDIR) +
                  set("LUMO_MT_REGIONS", dir.file("regions")) +
                  set("LUMO_MT_CLIP_FRACTION", "0.5") + set("LUMO_MT_YEAR", "2009") +
                  set("LUMO_MT_DATDIR", data) + set("LUMO_MT_WORKDIR", dir.file("events")));

    RunOptions o;
    o.setEnv["LUMO_MT_DATDIR"] = data;
    o.setEnv["LUMO_MT_YEAR"] = "2009";
    const auto scan = runProgram(quon::test::binPath("quon_msgs_scan"), {}, o);
    ASSERT_EQ(scan.status, 0) << scan.out;
    EXPECT_EQ(dir.read("data/GUIDE/9001"),
              "quon.config 2009 97 20 12 55.35 61.454166 -149.742828 33.000000 4.500000 9001\n");

    o.timeoutSeconds = 1800;
    const auto run =
        runProgram(quon::test::sourcePath("scripts/run-event"), {data + "/GUIDE/9001"}, o);
    const std::string work = dir.file("events/9001");
    ASSERT_EQ(run.status, 0) << run.out << run.err << readText(work + "/msgs.sched.err")
                             << readText(work + "/msgs.getdata");
    for (const char* product : {"event.xml", "event.json", "index.html", "FILE1"})
        EXPECT_TRUE(std::filesystem::exists(work + "/" + product)) << product;

    const auto j = nlohmann::json::parse(readText(work + "/event.json"));
    EXPECT_EQ(j["event"]["origin_time"], "2009-04-07T20:12:55.350Z");
    const auto& s = j["solution"];
    const quon::StrikeDipRake got{s["nodal_plane_1"]["strike"].get<double>(),
                                  s["nodal_plane_1"]["dip"].get<double>(),
                                  s["nodal_plane_1"]["rake"].get<double>()};
    const double kagan = quon::kaganAngle(kPublished, got);
    std::string used;
    for (const auto& st : j["stations"])
        if (st["used"].get<bool>())
            used += " " + st["name"].get<std::string>() + "(" +
                    std::to_string(st["distance_km"].get<double>()).substr(0, 5) + " km)";
    std::printf(
        "front door, Alaska 2009:%s; depth %d km, %.0f/%.0f/%.0f, Mw %.2f, VR %.1f %%, Kagan %.1f "
        "degrees to 206/52/-90, grade %s\n",
        used.c_str(), s["depth_km"].get<int>(), got.strike, got.dip, got.rake,
        s["mw"].get<double>(), s["variance_reduction"].get<double>(), kagan,
        j["quality"]["grade"].get<std::string>().c_str());
    EXPECT_EQ(s["model"], "scak");
    EXPECT_LE(kagan, 30.0);
    EXPECT_NEAR(s["mw"].get<double>(), kPublishedMw, 0.3);
}

}  // namespace
