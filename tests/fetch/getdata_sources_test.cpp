// quon_lumo_getdata with miniSEED sources: an SDS archive on disk and the
// FDSN web services on a loopback server, cut to the window and written as
// the scheduler's SAC files, with the response file from StationXML.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cmath>
#include <complex>
#include <cstring>
#include <filesystem>
#include <functional>
#include <map>
#include <string>
#include <tuple>
#include <vector>

#include "loopback_server.hpp"
#include "quon/fetch/sources.hpp"
#include "quon/fetch/stationxml.hpp"
#include "quon/sac.hpp"
#include "quon/windows.hpp"
#include "run_program.hpp"
#include "sds_writer.hpp"
#include "stationxml_writer.hpp"
#include "temp_dir.hpp"

namespace fs = std::filesystem;
using namespace quon::fetch;
using quon::test::binPath;
using quon::test::RunOptions;
using quon::test::runProgram;
using quon::test::TempDir;

namespace {

// Event arguments put before the family on each run. With them, and with no event line or origin
// setting, the window opens at 14:05:00.000 on day 197, as the dataselect request in the web test
// shows.
const std::vector<std::string> kEventArgs = {"197", "0716", "2023", "14", "05", "5"};
const Micros kOrigin = *parseIsoTime("2023-07-16T14:05:00Z");
// Origin as year, month, day, hour, minute and second; the fetch puts it at the head of each
// output file name.
const char* kStamp = "20230716140500";

// Sample k of a series is 1000 * (seconds of its time after 14:00:00), so
// every sample tells where it came from.
Series series(const std::string& station, const std::string& channel, double fromSeconds,
              double seconds, double rate = 20.0) {
    // Samples are counted from 14:00:00, so a value of 1000 * s marks the sample s seconds after
    // it. The id is network, station, location and channel, with the network always XX here.
    const Micros base = *parseIsoTime("2023-07-16T14:00:00Z");
    Series s{{"XX", station, "", channel}, base + microsFromSeconds(fromSeconds), rate, {}};
    // The count truncates seconds * rate, so series("AAA", c, 0, 1200) gives 24000 samples from
    // 14:00:00 to 14:19:59.95. At 20 Hz consecutive values differ by 50, and at 80 Hz by 12.5
    // before the cast truncates them.
    const auto n = static_cast<std::size_t>(seconds * rate);
    for (std::size_t k = 0; k < n; ++k)
        s.samples.push_back(static_cast<std::int32_t>(1000.0 * (fromSeconds + k / rate)));
    return s;
}

// Raw bytes of a SAC file written by the fetch, with word accessors into its binary header.
// floatWord indexes the 70 float words from byte 0, and intWord the integer words that begin at
// byte 280, right after them. Both read in the machine's byte order.
struct SacFile {
    std::vector<unsigned char> bytes;
    float floatWord(int w) const {
        float v;
        std::memcpy(&v, bytes.data() + 4 * w, 4);
        return v;
    }
    int intWord(int w) const {
        std::int32_t v;
        std::memcpy(&v, bytes.data() + 280 + 4 * w, 4);
        return v;
    }
    // Full decode through quon::sac::parse, used where the data section rather than one header
    // word is checked.
    std::vector<float> samples() const { return quon::sac::parse(bytes).samples; }
};

// Builds one StationXML channel epoch for the writer: a fixed position, a 20 Hz rate, input unit
// M/S, two poles at -0.037 ± 0.037i and two zeros at 0. With to left null the epoch gets no end,
// so it covers any later origin.
quon::sample::ChannelDescription described(const std::string& station, const std::string& channel,
                                           double sensitivity, const char* from,
                                           const char* to = nullptr) {
    quon::sample::ChannelDescription c;
    c.id = {"XX", station, "", channel};
    c.latitude = 36.75;
    c.longitude = -120.5;
    c.sampleRate = 20.0;
    c.start = *parseIsoTime(from);
    if (to) c.end = *parseIsoTime(to);
    c.inputUnit = "M/S";
    c.sensitivity = sensitivity;
    c.poles = {{-0.037, 0.037}, {-0.037, -0.037}};
    c.zeros = {{0, 0}, {0, 0}};
    return c;
}

// Fixture for runs of quon_lumo_getdata against an SDS archive in a fresh temporary directory.
// Each test fills root_ with day files, runs the program in work_ and reads the SAC files it
// leaves there.
class SourcesTest : public ::testing::Test {
  protected:
    void SetUp() override {
        // work_ starts empty, which BadSettingsAreRefusedBeforeAnythingIsWritten relies on to show
        // that nothing was written.
        work_ = dir_.mkdir("work");
        root_ = dir_.mkdir("sds");
        // AAA is in the station file with its position; BBB without one.
        dir_.write("stations", "AAA 36.5 -121.0\nBBB x y\n");
    }

    // writeSds files the series into the day files under root_. With append its records are added
    // to the day files already there, which is how the tests build gaps, rate changes, duplicates
    // and clock jumps.
    void archive(const Series& s, bool append = false) {
        auto written = quon::sample::writeSds(root_, s, append);
        ASSERT_TRUE(written) << written.error();
    }

    // Environment for one run. The listed settings are either set or unset here, so values in the
    // caller's environment do not reach the run; extra entries override the defaults key by key.
    RunOptions options(const std::map<std::string, std::string>& extra = {}) {
        RunOptions o;
        o.cwd = work_;
        // Windows from the origin, unless a test asks for others.
        o.setEnv = {{"LUMO_MT_SOURCE", "sds"},   {"LUMO_MT_SDS_ROOT", root_},
                    {"LUMO_MT_NETWORK", "XX"},   {"LUMO_MT_STATLIST", dir_.file("stations")},
                    {"LUMO_MT_FETCH_VRED", "0"}, {"LUMO_MT_FETCH_START", "0"}};
        // With LUMO_MT_ORIGIN_SECONDS unset, the origin's seconds come from the event line of
        // quon_lumo_sched.in when a test writes one.
        o.unsetEnv = {"LUMO_MT_LOCATION",   "LUMO_MT_ORIGIN_SECONDS", "LUMO_MT_FETCH_LENGTH",
                      "LUMO_MT_STATIONXML", "LUMO_MT_RESP",           "LUMO_MT_STATIONXML_SCHEMA",
                      "LUMO_MT_FDSN_URL",   "LUMO_MT_FDSN_TIMEOUT",   "LUMO_MT_FDSN_RETRIES"};
        for (const auto& [k, v] : extra) o.setEnv[k] = v;
        return o;
    }

    // Runs the program with the event arguments followed by the channel family, such as "BH" or
    // "HL".
    quon::test::RunResult fetch(const std::string& family, const RunOptions& o,
                                const std::vector<std::string>& event = kEventArgs) {
        std::vector<std::string> args = event;
        args.push_back(family);
        return runProgram(binPath("quon_lumo_getdata"), args, o);
    }

    // The fetch names each output stamp.station.channel in work_, for example
    // 20230716140500.AAA.BHZ.
    SacFile sac(const std::string& station, const std::string& channel,
                const std::string& stamp = kStamp) const {
        const std::string text =
            quon::test::readFile(work_ + "/" + stamp + "." + station + "." + channel);
        return {{text.begin(), text.end()}};
    }
    bool has(const std::string& name) const { return fs::exists(work_ + "/" + name); }

    TempDir dir_;
    std::string work_, root_;
};

// The event line gives 3.27 s, so the 300 s window opens at 14:05:03.27 rather than at the
// 14:05:00 of the arguments. BBB has nothing archived, so its three components count as missing.
TEST_F(SourcesTest, CutsTheWindowFromTheOriginWithItsFractionalSecond) {
    for (const char* c : {"BHZ", "BHN", "BHE"}) archive(series("AAA", c, 0, 1200));
    // The event line of the run gives the origin's seconds and the position.
    quon::test::writeFile(work_ + "/quon_lumo_sched.in",
                          "quon.config 2023 197 14 5 3.27 36.6 -121.2 9.8 4.4 4127\n");
    auto r = fetch("BH", options());
    EXPECT_EQ(r.status, 0) << r.out;
    EXPECT_NE(r.out.find("quon_lumo_getdata: window 2023-07-16T14:05:03.270000Z + 300 s (origin "
                         "2023-07-16T14:05:03.270000Z)\n"),
              std::string::npos)
        << r.out;
    // The found line lists the components written for a station and the missing line those that
    // were not; three files and three missing make up the totals line.
    EXPECT_NE(r.out.find("found   AAA     BHZ BHN BHE\n"), std::string::npos) << r.out;
    EXPECT_NE(r.out.find("missing BBB     BHZ BHN BHE\n"), std::string::npos) << r.out;
    EXPECT_NE(r.out.find("quon_lumo_getdata: 3 files written, 3 missing\n"), std::string::npos);

    const SacFile z = sac("AAA", "BHZ");
    const auto samples = z.samples();
    ASSERT_EQ(samples.size(), 6000u);  // what the scheduler requires of "BH"
    EXPECT_EQ(z.floatWord(0), 0.05f);  // delta
    // The sample nearest 14:05:03.270 is the one at 03.250: 0.020 s before
    // the origin, which is the reference time (nzsec 3, nzmsec 270).
    EXPECT_EQ(samples.front(), 303250.0f);
    // Consecutive 20 Hz samples differ by 50 in value, so the last of the 6000 is 299.95 s after
    // the first.
    EXPECT_EQ(samples.back(), 303250.0f + 5999 * 50.0f);
    // b is the first sample's time against the reference time: the sample at 03.250 minus the
    // origin at 03.270.
    EXPECT_NEAR(z.floatWord(5), -0.020f, 1e-6);  // b
    EXPECT_EQ(z.floatWord(7), 0.0f);             // o
    // nzyear, nzjday, nzhour, nzmin, nzsec and nzmsec: the reference is the exact origin,
    // 14:05:03.270 on day 197, not the rounded first sample.
    const int time[] = {2023, 197, 14, 5, 3, 270};
    for (int w = 0; w < 6; ++w) EXPECT_EQ(z.intWord(w), time[w]) << "word " << w;
    EXPECT_EQ(z.floatWord(31), 36.5f);    // stla from the station file
    EXPECT_EQ(z.floatWord(32), -121.0f);  // stlo
    EXPECT_EQ(z.floatWord(35), 36.6f);    // evla from the event line
    EXPECT_EQ(z.floatWord(36), -121.2f);  // evlo
    // cmpaz and cmpinc: a SAC tool can rotate the horizontals.
    for (const auto& [c, az, inc] : {std::tuple{"BHZ", 0.0f, 0.0f}, std::tuple{"BHN", 0.0f, 90.0f},
                                     std::tuple{"BHE", 90.0f, 90.0f}}) {
        const SacFile f = sac("AAA", c);
        EXPECT_EQ(f.floatWord(57), az) << c;
        EXPECT_EQ(f.floatWord(58), inc) << c;
    }
}

// At 80 Hz with start -30 and length 360, the window runs from 14:04:30 to 14:10:30. That gives
// 28800 samples 0.0125 s apart, b = -30, and a first value of 270000, which is 270 s after
// 14:00:00.
TEST_F(SourcesTest, TheWindowMayStartBeforeTheOrigin) {
    for (const char* c : {"HLZ", "HLN", "HLE"}) archive(series("AAA", c, 0, 1200, 80.0));
    auto r =
        fetch("HL", options({{"LUMO_MT_FETCH_START", "-30"}, {"LUMO_MT_FETCH_LENGTH", "360"}}));
    EXPECT_EQ(r.status, 0) << r.out;
    const SacFile n = sac("AAA", "HLN");
    EXPECT_EQ(n.floatWord(0), 0.0125f);
    EXPECT_EQ(n.floatWord(5), -30.0f);
    ASSERT_EQ(n.samples().size(), 360u * 80u);
    EXPECT_EQ(n.samples().front(), 270000.0f);  // 14:04:30
}

TEST_F(SourcesTest, ByDefaultEachRecordBeginsLongBeforeItsPreparedFile) {
    // The archive runs from 13:50:00 for 1500 s, so a record that opens well before the origin can
    // still be filled.
    for (const char* c : {"BHZ", "BHN", "BHE"}) archive(series("AAA", c, -600, 1500));
    quon::test::writeFile(work_ + "/quon_lumo_sched.in",
                          "quon.config 2023 197 14 5 3.27 36.6 -121.2 9.8 4.4 4127\n");
    RunOptions o = options();
    // Moving each name from setEnv to unsetEnv drops the fixture's value and also clears any
    // inherited one. The defaults printed below, 3.2 km/s and -160 s, then apply.
    for (const char* name : {"LUMO_MT_FETCH_VRED", "LUMO_MT_FETCH_START"}) {
        o.setEnv.erase(name);
        o.unsetEnv.push_back(name);
    }
    auto r = fetch("BH", o);
    EXPECT_EQ(r.status, 0) << r.out;
    EXPECT_NE(r.out.find("windows from distance / 3.2 km/s -160 s, 300 s long"), std::string::npos)
        << r.out;
    // The program prints each station's distance after eight blanks and "AAA: ", 13 characters in
    // all, so stod reads the kilometres from the text that follows.
    const auto at = r.out.find("        AAA: ");
    ASSERT_NE(at, std::string::npos) << r.out;
    const double km = std::stod(r.out.substr(at + 13));
    const SacFile z = sac("AAA", "BHZ");
    ASSERT_EQ(z.samples().size(), 6000u);
    // The record begins the lead of every band before the file start of the
    // station's preparation, and ends past the 120 s window and its shift
    // room.
    const int green = quon::windows::roundedDistanceKm(km);
    const double begins = z.floatWord(5), ends = begins + 5999 * 0.05;
    // Both band low edges, 0.02 and 0.01, are checked: the record must open at least that band's
    // lead before the file start, with 0.8 s of slack.
    for (double low : {0.02, 0.01})
        EXPECT_LE(begins, quon::windows::fileStartS(green) - quon::windows::recordLeadS(low) + 0.8);
    EXPECT_GE(ends, quon::windows::windowStartS(green) + 120 + quon::windows::kShiftRoomS);
}

// LUMO_MT_ORIGIN_SECONDS 1.5 replaces the 3.27 of the event line, so the origin is 14:05:01.5, and
// nzsec and nzmsec read 1 and 500.
TEST_F(SourcesTest, ReducedWindowsStartByDistanceAndTheOriginSettingWins) {
    for (const char* c : {"BHZ", "BHN", "BHE"}) archive(series("AAA", c, 0, 1200));
    quon::test::writeFile(work_ + "/quon_lumo_sched.in",
                          "quon.config 2023 197 14 5 3.27 36.6 -121.2 9.8 4.4 4127\n");
    auto r = fetch("BH", options({{"LUMO_MT_FETCH_VRED", "3.6"},
                                  {"LUMO_MT_FETCH_START", "-35"},
                                  {"LUMO_MT_ORIGIN_SECONDS", "1.5"}}));
    EXPECT_EQ(r.status, 0) << r.out;
    // AAA lies 0.1 degree north and 0.2 east of the event: 11.1 km and
    // 17.9 km, 21.05 km in all; its window opens that over 3.6 km/s, less
    // 35 s, after the origin, which is at 14:05:01.5.
    EXPECT_NE(r.out.find("quon_lumo_getdata: windows from distance / 3.6 km/s -35 s, 300 s long "
                         "(origin 2023-07-16T14:05:01.500000Z)\n"),
              std::string::npos)
        << r.out;
    const auto at = r.out.find("        AAA: ");
    ASSERT_NE(at, std::string::npos) << r.out;
    const double km = std::stod(r.out.substr(at + 13));
    EXPECT_NEAR(km, 21.05, 0.1);
    const SacFile z = sac("AAA", "BHZ");
    // 21.05 / 3.6 - 35 is about -29.15 s. The tolerance of 0.025 s is half a 20 Hz sample, the
    // most that picking the nearest sample can move b.
    EXPECT_NEAR(z.floatWord(5), km / 3.6 - 35.0, 0.025);  // b, to the nearest sample
    EXPECT_EQ(z.intWord(4), 1);                           // nzsec
    EXPECT_EQ(z.intWord(5), 500);                         // nzmsec
    EXPECT_EQ(z.samples().size(), 6000u);
    // BBB has no position: no window can be placed for it.
    EXPECT_NE(r.out.find("missing BBB     BHZ BHN BHE\n        BBB: no position for the reduced "
                         "window\n"),
              std::string::npos)
        << r.out;
}

// The window is 14:05:00 to 14:10:00, which is 300 to 600 s after 14:00. Each fault placed at 400
// s (14:06:40) therefore lies inside it, and each rejects only its own component.
TEST_F(SourcesTest, EveryFaultOfTheRecordsIsStatedAndRejectsOnlyItsComponent) {
    // AAA: Z has a gap inside the window, N changes rate, E is absent.
    archive(series("AAA", "BHZ", 0, 400));
    // The first part's last sample is at 399.95 s and the second part starts at 410 s. That leaves
    // 10 s, or 200 samples at 20 Hz, unfilled.
    archive(series("AAA", "BHZ", 410, 800), true);
    archive(series("AAA", "BHN", 0, 400));
    // Appending 40 Hz records right after the 20 Hz ones gives the rate change reported at
    // 14:06:40.
    archive(series("AAA", "BHN", 400, 800, 40.0), true);
    // BBB: Z comes twice over (the archiver wrote it again), N's clock jumps
    // back, E ends before the window does.
    archive(series("BBB", "BHZ", 0, 1200));
    // The same records go in twice. BBB BHZ is still written, and its first sample is 300000
    // (14:05:00).
    archive(series("BBB", "BHZ", 0, 1200), true);
    archive(series("BBB", "BHN", 0, 400));
    Series back = series("BBB", "BHN", 400, 800);
    // Starting the second part 0.3 s early puts its first sample at 399.7 s, before the first
    // part's last one. The output reports this as a clock jump back at 14:06:39.7.
    back.start -= microsFromSeconds(0.3);
    archive(back, true);
    // These data end at 500 s, 100 s short of the window end at 600 s.
    archive(series("BBB", "BHE", 0, 500));
    auto r = fetch("BH", options());
    EXPECT_EQ(r.status, 0) << r.out;
    // BHE was never archived for AAA, so its message names the day file that would have held it.
    const std::string day = root_ + "/2023/XX/AAA/BHE.D/XX.AAA..BHE.D.2023.197";
    const std::string expected =
        "missing AAA     BHZ BHN BHE\n"
        "        AAA BHZ: gap of 10.000 s (200 samples) at 2023-07-16T14:06:40.000000Z\n"
        "        AAA BHN: sample rate changes from 20 to 40 at 2023-07-16T14:06:40.000000Z\n"
        "        AAA BHE: no data in the window (" +
        day +
        ": absent)\n"
        "found   BBB     BHZ\n"
        "missing BBB     BHN BHE\n";
    EXPECT_NE(r.out.find(expected), std::string::npos) << r.out;
    // Only the start of BBB BHZ's note is matched.
    EXPECT_NE(r.out.find("        BBB BHZ: "), std::string::npos) << r.out;  // duplicates dropped
    EXPECT_NE(
        r.out.find("        BBB BHN: clock jumps 0.300 s back at 2023-07-16T14:06:39.700000Z\n"),
        std::string::npos)
        << r.out;
    EXPECT_NE(r.out.find("        BBB BHE: data end 100.000 s before the window end\n"),
              std::string::npos)
        << r.out;
    EXPECT_EQ(sac("BBB", "BHZ").samples().front(), 300000.0f);
    // A rejected component leaves no file behind.
    for (const char* name : {"AAA.BHZ", "AAA.BHN", "AAA.BHE", "BBB.BHN", "BBB.BHE"})
        EXPECT_FALSE(has(std::string(kStamp) + "." + name)) << name;
    // BBB's position is unknown: the header says so.
    EXPECT_EQ(sac("BBB", "BHZ").floatWord(31), -12345.0f);
}

TEST_F(SourcesTest, AWindowOverMidnightReadsBothDayFiles) {
    // Origin 23:58 on day 197: the window runs 3 minutes into day 198.
    const Micros from = *parseIsoTime("2023-07-16T23:50:00Z");
    for (const char* c : {"BHZ", "BHN", "BHE"}) {
        // Here sample k has the value k, counted from 23:50:00. 1200 s of data reach 00:10 of day
        // 198, so writeSds splits them over two day files.
        Series s{{"XX", "AAA", "", c}, from, 20.0, {}};
        for (int k = 0; k < 20 * 1200; ++k) s.samples.push_back(k);
        archive(s);
    }
    // Checks that the split happened, since the window below depends on day 198's file.
    ASSERT_TRUE(fs::exists(root_ + "/2023/XX/AAA/BHZ.D/XX.AAA..BHZ.D.2023.198"));
    // Hour 23 and minute 58 give the origin 23:58:00 and the stamp 20230716235800. The 300 s
    // window runs to 00:03:00.
    auto r = fetch("BH", options(), {"197", "0716", "2023", "23", "58", "5"});
    EXPECT_EQ(r.status, 0) << r.out;
    const auto z = sac("AAA", "BHZ", "20230716235800").samples();
    ASSERT_EQ(z.size(), 6000u);
    // 23:58:00 is 480 s after 23:50:00, which is sample 9600 at 20 Hz. The last sample is 5999
    // further on, in day 198's file.
    EXPECT_EQ(z.front(), 20.0f * 480);
    EXPECT_EQ(z.back(), 20.0f * 480 + 5999);
}

TEST_F(SourcesTest, StationXmlGivesTheResponseFileOfTheEpochAtTheOrigin) {
    // Only BHZ has an epoch in force at the origin with a ground-motion input unit. The response
    // file therefore holds one channel: BHZ's 2022 epoch with gain 2e7.
    for (const char* c : {"BHZ", "BHN", "BHE"}) archive(series("AAA", c, 0, 1200));
    // BHZ changed its gain in 2022; BHN's sensor is given in volts; BHE has
    // no epoch at the origin.
    std::vector<quon::sample::ChannelDescription> channels = {
        described("AAA", "BHZ", 1.0e7, "2019-01-01T00:00:00Z", "2022-01-01T00:00:00Z"),
        described("AAA", "BHZ", 2.0e7, "2022-01-01T00:00:00Z"),
        described("AAA", "BHN", 2.0e7, "2019-01-01T00:00:00Z"),
        described("AAA", "BHE", 2.0e7, "2019-01-01T00:00:00Z", "2020-01-01T00:00:00Z"),
    };
    // channels[2] is the BHN epoch. Its unit V makes the fetch reject it, with a message naming
    // the channel and its epoch start.
    channels[2].inputUnit = "V";
    dir_.write("station.xml", quon::sample::stationXmlDocument(channels));
    // With LUMO_MT_STATIONXML set, LUMO_MT_RESP must be a plain name, and the response file takes
    // that name in work_.
    auto r = fetch("BH", options({{"LUMO_MT_STATIONXML", dir_.file("station.xml")},
                                  {"LUMO_MT_RESP", "responses"}}));
    EXPECT_EQ(r.status, 0) << r.out;
    EXPECT_NE(r.out.find("response channel XX.AAA..BHN from 2019-01-01T00:00:00.000000Z: input "
                         "unit \"V\" is not a ground displacement, velocity or acceleration\n"),
              std::string::npos)
        << r.out;
    EXPECT_NE(r.out.find("response XX.AAA..BHE: no channel epoch at the origin\n"),
              std::string::npos)
        << r.out;
    EXPECT_NE(r.out.find("responses: 1 channels at the origin written to responses\n"),
              std::string::npos)
        << r.out;
    const std::string entries = quon::test::readFile(work_ + "/responses");
    // rfind(..., 0) == 0 checks that the file begins with BHZ's entry for the epoch starting
    // 2022.001.00.
    EXPECT_EQ(entries.rfind("AAA  BHZ  2022.001.00 2599.365.23 20.0 1.0 1\n", 0), 0u) << entries;

    // The response extractor reads it as it reads the site's own file.
    RunOptions o;
    // quon_get_resp gets only the working directory and LUMO_MT_RESP, and writes AAA_BHZ.zp in
    // work_.
    o.cwd = work_;
    o.setEnv["LUMO_MT_RESP"] = "responses";
    auto resp = runProgram(binPath("quon_get_resp"), {"name=AAA", "comp=BHZ"}, o);
    const std::string zp = quon::test::readFile(work_ + "/AAA_BHZ.zp");
    // There are three zeros: the epoch's two, plus one at 0 that turns the velocity response into
    // displacement. The poles stay as described.
    EXPECT_EQ(zp.substr(zp.find("ZEROS")),
              "ZEROS 3\n"
              "0.0000e+00  0.0000e+00\n"
              "0.0000e+00  0.0000e+00\n"
              "0.0000e+00  0.0000e+00\n"
              "POLES 2\n"
              "-3.7000e-02  3.7000e-02\n"
              "-3.7000e-02  -3.7000e-02\n")
        << resp.err;
    // The constant is the later epoch's: 2e7 counts per m/s at 1 Hz.
    const double constant = std::stod(zp.substr(9));
    const double w = 2 * 3.141592653589793;
    // This is |H(i w)| at 1 Hz. The three zeros at 0 contribute w cubed, and each pole -0.037 ±
    // 0.037i lies at a distance of hypot(0.037, w ∓ 0.037) from i w.
    const double modulus =
        constant * w * w * w / (std::hypot(0.037, w - 0.037) * std::hypot(0.037, w + 0.037));
    // For displacement, 2e7 counts per m/s times w gives the counts per metre at 1 Hz.
    EXPECT_NEAR(modulus / (2.0e7 * w), 1.0, 1e-5);
}

TEST(SampleWriters, DayFileNamesAndStationXmlFollowTheirStandards) {
    QUON_SKIP_WITHOUT_SHARED("fixtures/schemas");
    // The day of year is padded to three digits. The location code, empty or "00", sits between
    // the station and the channel.
    EXPECT_EQ(sdsDayFile("/a", {"XX", "AAA", "", "BHZ"}, 2023, 5),
              "/a/2023/XX/AAA/BHZ.D/XX.AAA..BHZ.D.2023.005");
    EXPECT_EQ(sdsDayFile("/a", {"XX", "AAA", "00", "HLE"}, 2024, 366),
              "/a/2024/XX/AAA/HLE.D/XX.AAA.00.HLE.D.2024.366");
    // The writer's StationXML validates, and reads back as what was written.
    auto accelerometer = described("AAA", "HLZ", 6.4e7, "2019-01-01T00:00:00Z");
    accelerometer.inputUnit = "M/S**2";
    accelerometer.zeros.clear();
    const std::string xml = quon::sample::stationXmlDocument(
        {described("AAA", "BHZ", 2.0e7, "2019-01-01T00:00:00Z"), accelerometer});
    const std::string schema =
        quon::test::sourcePath("../shared/fixtures/schemas/fdsn-station-1.2.xsd");
    // The document is read back against the FDSN StationXML 1.2 schema file, so invalid XML from
    // the writer fails here.
    auto sx = readStationXml(xml, {schema});
    ASSERT_TRUE(sx) << sx.error();
    ASSERT_EQ(sx->channels.size(), 2u);
    const double w = 2 * 3.141592653589793;
    // Counts per metre of displacement at 1 Hz: the sensitivity times w for
    // the velocity sensor (one zero added), w squared for the accelerometer.
    const struct {
        const ChannelEpoch& epoch;
        double sensitivity;
        int added;
        std::size_t zeros;
    } checks[] = {{sx->channels[0], 2.0e7, 1, 3}, {sx->channels[1], 6.4e7, 2, 2}};
    for (const auto& c : checks) {
        auto d = toDisplacement(c.epoch);
        ASSERT_TRUE(d) << d.error();
        EXPECT_EQ(d->zeros.size(), c.zeros);
        // h is the displacement response at i w: the constant times the product over zeros of (i w
        // - z), divided by the product over poles of (i w - p).
        std::complex<double> h = d->constant;
        for (const auto& z : d->zeros) h *= std::complex<double>(0, w) - z;
        for (const auto& p : d->poles) h /= std::complex<double>(0, w) - p;
        // The expected magnitude is the sensitivity times w once per added zero: 2e7 * w for the
        // velocity sensor and 6.4e7 * w squared for the accelerometer.
        EXPECT_NEAR(std::abs(h) / (c.sensitivity * std::pow(w, c.added)), 1.0, 1e-9);
    }
}

TEST_F(SourcesTest, SensorsAtAnyAzimuthAreFetchedWithTheirDirections) {
    // A station of 1 and 2 channels at 30 and 120 degrees, its vertical
    // mounted upside down (dip +90): the files keep the names the scheduler
    // checks, the headers say which channel each holds and where it points.
    for (const char* c : {"BHZ", "BH1", "BH2"}) archive(series("AAA", c, 0, 1200));
    std::vector<quon::sample::ChannelDescription> channels;
    for (const auto& [code, azimuth, dip] :
         {std::tuple{"BHZ", 0.0, 90.0}, {"BH1", 30.0, 0.0}, {"BH2", 120.0, 0.0}}) {
        channels.push_back(described("AAA", code, 2.0e7, "2019-01-01T00:00:00Z"));
        channels.back().azimuth = azimuth;
        channels.back().dip = dip;
    }
    dir_.write("station.xml", quon::sample::stationXmlDocument(channels));
    auto r = fetch("BH", options({{"LUMO_MT_STATIONXML", dir_.file("station.xml")},
                                  {"LUMO_MT_RESP", "responses"}}));
    EXPECT_EQ(r.status, 0) << r.out;
    EXPECT_NE(r.out.find("found   AAA     BHZ BH1 BH2\n"), std::string::npos) << r.out;
    EXPECT_NE(r.out.find("responses: 3 channels at the origin written to responses\n"),
              std::string::npos)
        << r.out;
    const struct {
        const char* file;
        const char* channel;
        float azimuth, incidence;
    } expected[] = {{"BHZ", "BHZ", 0, 180}, {"BHN", "BH1", 30, 90}, {"BHE", "BH2", 120, 90}};
    for (const auto& e : expected) {
        SCOPED_TRACE(e.file);
        // header gives the parsed channel name and component direction, read from the same bytes
        // that floatWord reads.
        const auto h = quon::sac::parse(sac("AAA", e.file).bytes).header;
        EXPECT_EQ(h.channel, e.channel);
        EXPECT_EQ(h.componentAzimuth, e.azimuth);
        EXPECT_EQ(h.componentIncidence, e.incidence);
    }
}

TEST_F(SourcesTest, ARegionOfSeveralNetworksFindsEachStationInItsOwn) {
    // AAA is filed under XX only; CCC's network is the station file's
    // fourth word; DDD is under both, and the first of the site's networks
    // wins.
    auto in = [&](const std::string& net, const std::string& station) {
        // Archives a station's three BH components under the given network instead of the XX that
        // series sets.
        for (const char* c : {"BHZ", "BHN", "BHE"}) {
            Series s = series(station, c, 0, 1200);
            s.id.network = net;
            archive(s);
        }
    };
    in("XX", "AAA");
    in("YY", "CCC");
    in("XX", "DDD");
    in("YY", "DDD");
    // DDD's fourth word is "elevation", not a network code, so its network is looked up in the
    // archive, as the output shows.
    dir_.write("stations", "AAA 36.5 -121.0\nCCC 36.6 -121.1 YY\nDDD 36.7 -121.2 elevation\n");
    auto r = fetch("BH", options({{"LUMO_MT_NETWORK", "YY,XX"}}));
    EXPECT_EQ(r.status, 0) << r.out;
    for (const char* line :
         {"        AAA: network XX (the archive)\n", "found   AAA     BHZ BHN BHE\n",
          "found   CCC     BHZ BHN BHE\n", "        DDD: network YY (the archive)\n",
          "found   DDD     BHZ BHN BHE\n"})
        EXPECT_NE(r.out.find(line), std::string::npos) << line << r.out;
    // CCC's network came from the station file, so no line reports where it was found.
    EXPECT_EQ(r.out.find("CCC: network"), std::string::npos) << r.out;  // the file said
    for (const auto& [station, network] :
         {std::pair{"AAA", "XX"}, std::pair{"CCC", "YY"}, std::pair{"DDD", "YY"}}) {
        const auto bytes = sac(station, "BHZ").bytes;
        // The character header begins at byte 440, after the float and integer words. knetwk is
        // the field at offset 168 within it, and its first two characters are compared.
        EXPECT_EQ(std::string(reinterpret_cast<const char*>(bytes.data()) + 440 + 168, 2), network)
            << station;
    }
}

// Each bad setting, on its own over the fixture's defaults, must end the run with status 255 and
// its message, and leave work_ empty.
TEST_F(SourcesTest, BadSettingsAreRefusedBeforeAnythingIsWritten) {
    struct Case {
        std::map<std::string, std::string> settings;
        std::string message;
    } cases[] = {
        {{{"LUMO_MT_SOURCE", "ftp"}}, "LUMO_MT_SOURCE must be sac, sds or fdsn, not \"ftp\""},
        {{{"LUMO_MT_SDS_ROOT", ""}}, "LUMO_MT_SDS_ROOT is not set (source quon.config)"},
        {{{"LUMO_MT_NETWORK", "XXX"}},
         "LUMO_MT_NETWORK must be network codes of one or two letters or digits, separated by "
         "blanks or commas"},
        {{{"LUMO_MT_LOCATION", "../"}},
         "LUMO_MT_LOCATION must be a location code of up to two letters or digits, or -- for none"},
        {{{"LUMO_MT_FETCH_START", "soon"}},
         "LUMO_MT_FETCH_START must be a number from -3600 to 3600, not \"soon\""},
        {{{"LUMO_MT_FETCH_LENGTH", "0"}},
         "LUMO_MT_FETCH_LENGTH must be a number from 1 to 86400, not \"0\""},
        {{{"LUMO_MT_FETCH_VRED", "-3"}},
         "LUMO_MT_FETCH_VRED must be a number from 0 to 100, not \"-3\""},
        {{{"LUMO_MT_ORIGIN_SECONDS", "61"}},
         "LUMO_MT_ORIGIN_SECONDS must be a number from 0 to 59.999999, not \"61\""},
        {{{"LUMO_MT_STATLIST", ""}},
         "LUMO_MT_STATLIST is not set: the SDS and FDSN sources fetch the stations of the station "
         "file (LUMO_MT_STATLIST)"},
        {{{"LUMO_MT_STATIONXML", "/x.xml"}, {"LUMO_MT_RESP", "/site/responses"}},
         "with LUMO_MT_STATIONXML set, LUMO_MT_RESP must be a plain file name: the fetch writes "
         "the event's response file under it"},
        {{{"LUMO_MT_SOURCE", "fdsn"}}, "LUMO_MT_FDSN_URL is not set (source quon.config)"},
        {{{"LUMO_MT_SOURCE", "fdsn"},
          {"LUMO_MT_FDSN_URL", "http://127.0.0.1:1"},
          {"LUMO_MT_FDSN_RETRIES", "100"}},
         "LUMO_MT_FDSN_RETRIES must be a number from 0 to 10, not \"100\""},
    };
    for (const Case& c : cases) {
        // All the cases share one work_, so finding it empty after each case also shows that none
        // of the earlier cases wrote anything.
        auto r = fetch("BH", options(c.settings));
        EXPECT_EQ(r.status, 255) << c.message;
        EXPECT_NE(r.out.find("quon_lumo_getdata: " + c.message + "\n"), std::string::npos) << r.out;
        EXPECT_TRUE(fs::is_empty(work_)) << c.message;
    }
}

// A family with no records anywhere is reported but ends with status 0. An archive root that is
// not a directory ends with status 1.
TEST_F(SourcesTest, ANetworkWithoutTheFamilyIsNoFailureButAMissingArchiveIs) {
    // A broadband-only network: its strong-motion fetch finds nothing,
    // says so, and ends cleanly.
    for (const char* c : {"BHZ", "BHN", "BHE"}) archive(series("AAA", c, 0, 1200));
    auto r = fetch("HL", options());
    EXPECT_EQ(r.status, 0) << r.out;
    // The 6 missing are AAA's three HL components plus BBB's three.
    EXPECT_NE(r.out.find("missing AAA     HLZ HLN HLE\n"), std::string::npos) << r.out;
    EXPECT_NE(r.out.find("quon_lumo_getdata: 0 files written, 6 missing\nquon_lumo_getdata: no HL "
                         "records of any station in the window: the network has none at this "
                         "time\n"),
              std::string::npos)
        << r.out;
    // The same run for BH, with the root pointed at a path that was never made.
    r = fetch("BH", options({{"LUMO_MT_SDS_ROOT", dir_.file("nowhere")}}));
    EXPECT_EQ(r.status, 1) << r.out;
    EXPECT_NE(r.out.find("the SDS archive " + dir_.file("nowhere") + " is not a directory\n"),
              std::string::npos)
        << r.out;
}

// Dropping the last 100 bytes cuts the final 512-byte record to 412 bytes. The message gives that
// record's offset: the new size rounded down to a multiple of 512.
TEST_F(SourcesTest, ADamagedDayFileRejectsItsComponentWithThePlace) {
    archive(series("AAA", "BHZ", 0, 1200));
    const std::string day = root_ + "/2023/XX/AAA/BHZ.D/XX.AAA..BHZ.D.2023.197";
    std::string bytes = quon::test::readFile(day);
    bytes.resize(bytes.size() - 100);
    quon::test::writeFile(day, bytes);
    auto r = fetch("BH", options());
    EXPECT_EQ(r.status, 1) << r.out;
    EXPECT_NE(r.out.find("quon_lumo_getdata: 1 missing for a fault: a damaged or unreadable file"),
              std::string::npos)
        << r.out;
    EXPECT_NE(r.out.find("        AAA BHZ: " + day + ": record at byte " +
                         std::to_string(bytes.size() / 512 * 512) +
                         " is cut short: 412 of its "
                         "512 bytes\n"),
              std::string::npos)
        << r.out;
}

// Hostile files in place of a day file: each is refused with the system's
// reason and its path, nothing blocks or grows, and the other components and
// stations are fetched all the same; the fetch then ends with status 1 (a
// fault) and says each fault on standard error too.
TEST_F(SourcesTest, HostileDayFilesAreRefusedAndTheRestFetched) {
    // Both stations get full archives, so that BBB's other components, and all of AAA's, can be
    // checked as found.
    for (const char* c : {"BHZ", "BHN", "BHE"}) {
        archive(series("AAA", c, 0, 1200));
        archive(series("BBB", c, 0, 1200));
    }
    const std::string dir = root_ + "/2023/XX/BBB/";
    // day(c) is the path of BBB's day-197 file for channel c.
    const auto day = [&](const char* c) { return dir + c + ".D/XX.BBB.." + c + ".D.2023.197"; };
    struct Case {
        std::string name;
        std::function<void(const std::string& path)> make;
        std::map<std::string, std::string> settings;
        std::string said;
    };
    // Each make puts something else at the path. A FIFO would block a reader, a link to /dev/zero
    // never ends, the link to itself never resolves, and a directory is not a file. "too large"
    // keeps the real file and sets a 1000-byte cap instead.
    const Case cases[] = {
        {"FIFO",
         [](const std::string& p) { ::mkfifo(p.c_str(), 0644); },
         {},
         "not a regular file (a FIFO)"},
        {"endless device",
         [](const std::string& p) { fs::create_symlink("/dev/zero", p); },
         {},
         "not a regular file (a character device)"},
        {"symlink loop",
         [](const std::string& p) { fs::create_symlink(p, p); },
         {},
         "Too many levels of symbolic links"},
        {"folder",
         [](const std::string& p) { fs::create_directory(p); },
         {},
         "not a regular file (a directory)"},
        {"too large",
         [](const std::string&) {},
         {{"LUMO_MT_FETCH_FILE_MAX", "1000"}},
         "more than the 1000 allowed"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // work_ is emptied and made again, so each case's output is checked on its own.
        fs::remove_all(work_);
        fs::create_directory(work_);
        // The real BHZ file is moved aside and put back after the run, so each case starts from
        // the full archive.
        const std::string kept = day("BHZ") + ".kept";
        if (c.name != "too large") {
            fs::rename(day("BHZ"), kept);
            c.make(day("BHZ"));
        }
        auto r = runProgram(binPath("quon_lumo_getdata"),
                            {"197", "0716", "2023", "14", "05", "5", "BH"}, options(c.settings));
        if (c.name != "too large") {
            fs::remove_all(day("BHZ"));
            fs::rename(kept, day("BHZ"));
        }
        // runProgram reports timedOut, so a run that blocked on the FIFO or read on endlessly from
        // the device fails here.
        EXPECT_FALSE(r.timedOut);
        EXPECT_EQ(r.status, 1) << r.out;
        // Too large: every day file is over the cap, so nothing is read.
        if (c.name != "too large") {
            EXPECT_NE(r.out.find("found   AAA     BHZ BHN BHE\nfound   BBB     BHN BHE\n"),
                      std::string::npos)
                << r.out;
        }
        // Standard output carries the station, component and path. Standard error repeats the
        // station and path for each fault.
        EXPECT_NE(r.out.find("        BBB BHZ: " + day("BHZ") + ": "), std::string::npos) << r.out;
        EXPECT_NE(r.out.find(c.said), std::string::npos) << r.out;
        EXPECT_NE(r.err.find("quon_lumo_getdata: BBB: " + day("BHZ") + ": "), std::string::npos)
            << r.err;
    }
}

// ------------------------------------------------------------ web services
class WebTest : public SourcesTest {
  protected:
    // The dataselect answer for a station: the records of its series.
    std::string records(const std::string& station) {
        // Joins the Steim-2 records of BHZ, BHN and BHE from 14:00:00 to 14:20:00 into one body,
        // as a dataselect answer for the station.
        std::string out;
        for (const char* c : {"BHZ", "BHN", "BHE"}) {
            auto bytes = encodeSteim2(series(station, c, 0, 1200));
            out.append(bytes->begin(), bytes->end());
        }
        return out;
    }
    RunOptions web(const std::string& url, const std::map<std::string, std::string>& extra = {}) {
        // Switches to the FDSN source at url, with the responses written under the plain name
        // "responses". extra is applied afterwards, so it overrides these settings too.
        auto o = options(
            {{"LUMO_MT_SOURCE", "fdsn"}, {"LUMO_MT_FDSN_URL", url}, {"LUMO_MT_RESP", "responses"}});
        for (const auto& [k, v] : extra) o.setEnv[k] = v;
        return o;
    }
};

TEST_F(WebTest, DataselectAndStationAnswersBecomeTheFilesAndTheResponses) {
    const std::string xml =
        quon::sample::stationXmlDocument({described("AAA", "BHZ", 2.0e7, "2019-01-01T00:00:00Z"),
                                          described("AAA", "BHN", 2.0e7, "2019-01-01T00:00:00Z"),
                                          described("AAA", "BHE", 2.0e7, "2019-01-01T00:00:00Z")});
    const std::string aaa = records("AAA");
    // The station query gets the StationXML, AAA's dataselect gets its records, and anything else
    // gets 204, which the fetch reports as no data.
    quon::test::LoopbackServer server([&](const std::string& target) -> quon::test::HttpReply {
        // rfind with 0 matches the prefix, so only the station service gets the XML.
        if (target.rfind("/fdsnws/station/1/query?", 0) == 0) return {200, xml};
        // "sta=AAA&" with the ampersand does not match the station query, whose station list reads
        // sta=AAA,BBB.
        if (target.find("sta=AAA&") != std::string::npos) return {200, aaa};
        return {204, ""};
    });
    auto r = fetch("BH", web(server.url()));
    EXPECT_EQ(r.status, 0) << r.out;
    EXPECT_NE(r.out.find("found   AAA     BHZ BHN BHE\n"), std::string::npos) << r.out;
    EXPECT_NE(
        r.out.find("        BBB BHZ: no data in the window (the service has no data of it)\n"),
        std::string::npos)
        << r.out;
    EXPECT_NE(r.out.find("responses: 3 channels at the origin written to responses\n"),
              std::string::npos)
        << r.out;
    // 300000 marks 14:05:00, the window start.
    EXPECT_EQ(sac("AAA", "BHE").samples().front(), 300000.0f);
    const auto targets = server.targets();
    // One station query covers all stations, then there is one dataselect per station: AAA, then
    // BBB.
    ASSERT_EQ(targets.size(), 3u);
    // The station query asks for response level at the origin, with start and end both 14:05:00.
    // The dataselect asks for the 300 s window and all three channels at once, with loc=--
    // standing for the empty location.
    EXPECT_EQ(targets[0],
              "/fdsnws/station/1/query?net=XX&sta=AAA,BBB&loc=--&level=response&starttime=2023-07-"
              "16T14:05:00.000000&endtime=2023-07-16T14:05:00.000000");
    EXPECT_EQ(targets[1],
              "/fdsnws/dataselect/1/query?net=XX&sta=AAA&loc=--&cha=BHZ,BHN,BHE&start=2023-07-"
              "16T14:05:00.000000&end=2023-07-16T14:10:00.000000");
}

TEST_F(WebTest, ABusyServerIsAskedAgainAndAFailingOneNamed) {
    const std::string aaa = records("AAA");
    // asked counts only AAA's requests, so its first try gets 503 and the retry gets the records;
    // the run still ends with status 0.
    int asked = 0;
    quon::test::LoopbackServer server([&](const std::string& target) -> quon::test::HttpReply {
        if (target.find("sta=AAA&") == std::string::npos) return {404, ""};
        // The first answer is "busy", the second the records.
        return ++asked == 1 ? quon::test::HttpReply{503, "overloaded\n"}
                            : quon::test::HttpReply{200, aaa};
    });
    auto r = fetch("BH", web(server.url(), {{"LUMO_MT_RESP", "/site/responses"}}));
    EXPECT_EQ(r.status, 0) << r.out;
    EXPECT_NE(r.out.find("found   AAA     BHZ BHN BHE\n"), std::string::npos) << r.out;

    // This server answers 500 to AAA's dataselect and 400 to every other request.
    quon::test::LoopbackServer failing([](const std::string& target) -> quon::test::HttpReply {
        if (target.find("dataselect") != std::string::npos &&
            target.find("sta=AAA") != std::string::npos)
            return {500, "database down\n"};
        return {400, "bad request\n"};
    });
    // With one retry, AAA's request is made twice. The 400 answers to the station query and to BBB
    // are not repeated.
    r = fetch("BH", web(failing.url(), {{"LUMO_MT_FDSN_RETRIES", "1"}}));
    EXPECT_EQ(r.status, 1) << r.out;
    EXPECT_NE(r.out.find("        AAA BHZ: HTTP 500 (database down) from " + failing.url() +
                         "/fdsnws/dataselect/1/query?net=XX&sta=AAA&"),
              std::string::npos)
        << r.out;
    EXPECT_NE(r.out.find("after 2 attempts\n"), std::string::npos) << r.out;
    // A client error is not tried again.
    EXPECT_NE(r.out.find("responses: HTTP 400 (bad request) from " + failing.url() +
                         "/fdsnws/station/1/query?"),
              std::string::npos)
        << r.out;
    // One station query, two tries for AAA and one for BBB.
    EXPECT_EQ(failing.targets().size(), 1u + 2u + 1u);
}

TEST_F(WebTest, ASilentServerTimesOutAndAnEmptyAnswerIsNamed) {
    // The station service answers at once with an empty body. The dataselect answer comes after
    // 3000 ms, past the 1 s timeout set below.
    quon::test::LoopbackServer slow([](const std::string& target) -> quon::test::HttpReply {
        if (target.find("station") != std::string::npos) return {200, ""};
        return {200, "", 3000};
    });
    auto r = fetch("BH",
                   web(slow.url(), {{"LUMO_MT_FDSN_TIMEOUT", "1"}, {"LUMO_MT_FDSN_RETRIES", "0"}}));
    EXPECT_EQ(r.status, 1) << r.out;
    EXPECT_NE(r.out.find("        AAA BHZ: Operation timed out after "), std::string::npos)
        << r.out;
    // With retries at 0, each request is made only once.
    EXPECT_NE(r.out.find("after 1 attempt\n"), std::string::npos) << r.out;
    EXPECT_NE(r.out.find("responses: empty answer from " + slow.url() + "/fdsnws/station/1/query?"),
              std::string::npos)
        << r.out;

    // Nobody listening at all.
    r = fetch("BH", web("http://127.0.0.1:1", {{"LUMO_MT_FDSN_RETRIES", "0"}}));
    EXPECT_EQ(r.status, 1) << r.out;
    EXPECT_NE(r.out.find("        AAA BHZ: Failed to connect to 127.0.0.1 port 1"),
              std::string::npos)
        << r.out;
}

// The services misbehave: an endless answer is cut at the size limit, a
// garbage answer is named, and once the fetch's share of the step's time is
// used up no request starts or runs on. Each is a fault (status 1), and the
// other stations are fetched all the same.
TEST_F(WebTest, AnswersAreBoundedInSizeAndTimeAndGarbageIsAFault) {
    const std::string aaa = records("AAA");
    // BBB's answer of 3,000,000 bytes is over the 2,000,000-byte cap set below; AAA's records stay
    // under it and are written.
    quon::test::LoopbackServer server([&](const std::string& target) -> quon::test::HttpReply {
        if (target.find("dataselect") == std::string::npos) return {404, ""};
        if (target.find("sta=AAA&") != std::string::npos) return {200, aaa};
        if (target.find("sta=BBB&") != std::string::npos) return {200, std::string(3000000, 'x')};
        return {204, ""};
    });
    auto r = fetch("BH", web(server.url(), {{"LUMO_MT_RESP", "/site/responses"},
                                            {"LUMO_MT_FDSN_ANSWER_MAX", "2000000"}}));
    EXPECT_EQ(r.status, 1) << r.out;
    EXPECT_NE(r.out.find("found   AAA     BHZ BHN BHE\n"), std::string::npos) << r.out;
    EXPECT_NE(r.out.find("        BBB BHZ: answer larger than 2000000 bytes from " + server.url()),
              std::string::npos)
        << r.out;
    EXPECT_NE(r.err.find("quon_lumo_getdata: BBB: answer larger than 2000000 bytes"),
              std::string::npos)
        << r.err;

    // 4096 bytes of 'x' are not miniSEED records, and the fault is named on standard error with
    // the service's address.
    quon::test::LoopbackServer garbage([&](const std::string& target) -> quon::test::HttpReply {
        if (target.find("dataselect") == std::string::npos) return {404, ""};
        if (target.find("sta=AAA&") != std::string::npos) return {200, aaa};
        return {200, std::string(4096, 'x')};
    });
    r = fetch("BH", web(garbage.url(), {{"LUMO_MT_RESP", "/site/responses"}}));
    EXPECT_EQ(r.status, 1) << r.out;
    EXPECT_NE(r.out.find("found   AAA     BHZ BHN BHE\n"), std::string::npos) << r.out;
    EXPECT_NE(r.err.find("quon_lumo_getdata: BBB: answer of " + garbage.url()), std::string::npos)
        << r.err;

    // Each answer takes 3 s, the step 2 s: the first request is cut at
    // 1.8 s, the second never starts.
    quon::test::LoopbackServer slow([&](const std::string& target) -> quon::test::HttpReply {
        if (target.find("dataselect") == std::string::npos) return {404, ""};
        return {200, aaa, 3000};
    });
    // LUMO_MT_TIMEOUT_GETDATA of 2 bounds the whole step. Once its share is spent, BBB's request
    // is not started, and the message says so.
    r = fetch("BH", web(slow.url(), {{"LUMO_MT_RESP", "/site/responses"},
                                     {"LUMO_MT_TIMEOUT_GETDATA", "2"},
                                     {"LUMO_MT_FDSN_RETRIES", "0"}}));
    EXPECT_EQ(r.status, 1) << r.out;
    EXPECT_NE(r.out.find("        BBB BHZ: the fetch's time is used up before " + slow.url()),
              std::string::npos)
        << r.out;
}

}  // namespace
