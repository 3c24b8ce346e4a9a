// quon_invc run as the scheduler runs it: a process in the event's working
// directory, reading mt_inv.in and the files the preparation scripts leave.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <sstream>
#include <thread>

#include "fixture.hpp"
#include "quon/qc.hpp"
#include "quon/read_file.hpp"
#include "quon/windows.hpp"
#include "quon_invb.h"
#include "run_program.hpp"
#include "temp_dir.hpp"

using quon::test::TempDir;
using namespace invctest;

namespace {

// The data run longer than the Green's traces so that delayed pulses and the files' room fit
// inside each data trace.
constexpr int kDataSamples = 256;
constexpr int kGreenSamples = 200;

struct Event {
    // By default the event has three stations with delays of 4, 0 and 7 samples, no noise, depth
    // 11 and no plot.
    Planted planted{125.0f, 55.0f, -70.0f, 2.5e22};
    std::vector<float> azimuths{20.0f, 140.0f, 250.0f};
    std::vector<int> delays{4, 0, 7};
    double noise = 0.0;
    int depth = 11;
    int plot = 0;
};

std::string dataName(std::size_t i) {
    // Names count from 1: station index 0 is ST1.
    return "ST" + std::to_string(i + 1) + "_f0.05_BH.data";
}
std::string greenName(std::size_t i, int depth) {
    // The distance in the name, 60 + 10 * i, is the one layOut writes for that station, so index 0
    // at depth 11 is gil7_60d11.
    return "gil7_" + std::to_string(60 + 10 * i) + "d" + std::to_string(depth);
}

// Writes the data, the Green's functions and mt_inv.in of an event; returns
// the data as written.
std::vector<Traces> layOut(const TempDir& dir, const Event& e) {
    // Every station uses the same Green's set, so the stations differ only in azimuth and delay.
    const Traces greens = makeGreens(kGreenSamples);
    std::vector<Traces> data;
    for (std::size_t i = 0; i < e.azimuths.size(); ++i)
        data.push_back(synthesise(greens, e.planted, e.azimuths[i], e.delays[i], kDataSamples));
    if (e.noise > 0.0) {
        std::vector<Traces*> all;
        for (auto& d : data) all.push_back(&d);
        // One fixed seed for all stations keeps the noisy data, and with it the expected variance
        // reduction, the same on every run.
        addNoise(all, e.noise, 20260101u);
    }
    std::ostringstream in;
    in << e.azimuths.size() << " " << e.depth << " 1 " << e.plot << "\n";
    char line[200];
    // Each station line holds the data name, the distance, the azimuth and the window numbers 0
    // and 120; the tests below read the window as starting the room after 0 and holding 120
    // samples.
    for (std::size_t i = 0; i < data.size(); ++i) {
        writeHelm(dir.file(dataName(i)), data[i]);
        writeHelm(dir.file(greenName(i, e.depth)), greens);
        std::snprintf(line, sizeof line, "%s %.1f  %.1f 0 120\n", dataName(i).c_str(),
                      60.0 + 10.0 * static_cast<double>(i), e.azimuths[i]);
        in << line;
    }
    // The Green's lines follow all the station lines, in the same station order.
    for (std::size_t i = 0; i < data.size(); ++i) in << greenName(i, e.depth) << " 0 120\n";
    dir.write("mt_inv.in", in.str());
    return data;
}

quon::test::RunResult runInvc(const TempDir& dir) {
    quon::test::RunOptions o;
    // The program reads its inputs relative to its working directory, so it runs inside the
    // event's directory.
    o.cwd = dir.path();
    // In the sanitizer build: the page's text goes through fontconfig, whose
    // process-wide cache the leak checker would report.
    o.setEnv["LSAN_OPTIONS"] =
        "suppressions=" + quon::test::sourcePath("tests/invc/lsan_fontconfig.supp");
    return quon::test::runProgram(quon::test::binPath("quon_invc"), {}, o);
}

// One station row of the account: its name, the shift found and its variance reduction.
struct StationRow {
    std::string name;
    double shift = -1;
    double vr = 0.0;
};

// The station rows of the account on standard output.
std::vector<StationRow> stationRows(const std::string& out) {
    std::vector<StationRow> rows;
    std::istringstream in(out);
    std::string line;
    while (std::getline(in, line)) {
        char name[64];
        float dist, az, vr;
        double shift;
        int samples, window, start;
        // Only lines that start with ST and whose eight fields all parse are counted, so messages
        // naming a station elsewhere are skipped; rfind at position 0 tests for a prefix.
        if (line.rfind("ST", 0) == 0 &&
            std::sscanf(line.c_str(), "%63s %f %f %d %d %d %lf %f", name, &dist, &az, &samples,
                        &window, &start, &shift, &vr) == 8)
            rows.push_back({name, shift, vr});
    }
    return rows;
}

struct Planes {
    double strike[2], dip[2], rake[2];
};
// The map is taken by non-const reference because operator[] adds a missing key with an empty
// value, which then fails the sscanf count instead of throwing.
Planes planesOf(std::map<std::string, std::string>& b) {
    Planes p{};
    float a, c;
    // Each value reads as "first ; second", one number per nodal plane; on a parse failure the
    // EXPECT records it and the zero-filled fields remain.
    EXPECT_EQ(std::sscanf(b["Strike="].c_str(), "%f ; %f", &a, &c), 2);
    p.strike[0] = a, p.strike[1] = c;
    EXPECT_EQ(std::sscanf(b["Dip="].c_str(), "%f ; %f", &a, &c), 2);
    p.dip[0] = a, p.dip[1] = c;
    EXPECT_EQ(std::sscanf(b["Rake="].c_str(), "%f ; %f", &a, &c), 2);
    p.rake[0] = a, p.rake[1] = c;
    return p;
}

TEST(InvcProgram, ClosedLoopRecoversThePlantedDoubleCoupleAndTheDelays) {
    TempDir dir;
    Event e;
    layOut(dir, e);
    auto r = runInvc(dir);
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.err, "");

    // Exactly one block is expected, since the directory starts without a result file.
    auto blocks = readBlocks(dir.read("mt_inv_lumo.out"));
    ASSERT_EQ(blocks.size(), 1u);
    auto& b = blocks[0];
    EXPECT_EQ(b["Depth="], "11");
    Planes p = planesOf(b);
    // Either reported plane may be the planted one or its auxiliary, so each is checked against
    // both.
    for (int k = 0; k < 2; ++k)
        EXPECT_TRUE(sameMechanism(e.planted, p.strike[k], p.dip[k], p.rake[k], 1.0))
            << "plane " << k + 1 << ": " << p.strike[k] << " " << p.dip[k] << " " << p.rake[k];
    // Without this check both reported planes could be the same plane and still pass the loop
    // above.
    EXPECT_GT(angleDiff(p.strike[0], p.strike[1]) + std::fabs(p.dip[0] - p.dip[1]), 5.0)
        << "the two planes must differ";
    const double mo = std::stod(b["Mo="]);
    EXPECT_NEAR(mo, e.planted.mo, 0.01 * e.planted.mo);
    // Mw = 2/3 (log10 Mo - 16.1): 4.199 for 2.5e22 dyne-cm.
    EXPECT_NEAR(std::stod(b["Mw="]), 4.199, 0.005);
    EXPECT_GT(std::stod(b["VarRed="]), 99.0);
    EXPECT_GE(std::stoi(b["Pdc="]), 98);
    // Pdc and Pclvd are percentages that together make 100.
    EXPECT_EQ(std::stoi(b["Pdc="]) + std::stoi(b["Pclvd="]), 100);
    EXPECT_EQ(b["Quality="], "4");

    // The tensor elements are those of the planted couple, in 1e20 dyne-cm.
    const double trace = std::stod(b["Mxx="]) + std::stod(b["Myy="]) + std::stod(b["Mzz="]);
    // A double couple has no isotropic part, so the diagonal sums to zero; the tolerance is 1e-3
    // of the moment in 1e20 units, 0.25 for 2.5e22.
    EXPECT_NEAR(trace, 0.0, 1e-3 * e.planted.mo / 1e20);

    auto rows = stationRows(r.out);
    ASSERT_EQ(rows.size(), 3u) << r.out;
    for (std::size_t i = 0; i < rows.size(); ++i) {
        EXPECT_EQ(rows[i].name, "ST" + std::to_string(i + 1));
        // Each shift comes back as the delay planted at that station, within 0.05 samples.
        EXPECT_NEAR(rows[i].shift, e.delays[i], 0.05) << rows[i].name;
        EXPECT_GT(rows[i].vr, 99.0);
    }

    // A second run appends its own block after the first.
    auto again = runInvc(dir);
    ASSERT_EQ(again.status, 0) << again.err;
    // The earlier block remains, and the second run's block follows it.
    EXPECT_EQ(readBlocks(dir.read("mt_inv_lumo.out")).size(), 2u);
}

TEST(InvcProgram, NoisyDataGiveThePlantedMechanismAndAnHonestVarianceReduction) {
    TempDir dir;
    Event e;
    e.noise = 0.05;
    // A mechanism and azimuths other than the defaults keep the noisy case from leaning on the
    // clean one.
    e.planted = {300.0f, 35.0f, 100.0f, 4.0e22};
    e.azimuths = {75.0f, 190.0f, 320.0f};
    const auto noisy = layOut(dir, e);
    auto r = runInvc(dir);
    ASSERT_EQ(r.status, 0) << r.err;
    auto blocks = readBlocks(dir.read("mt_inv_lumo.out"));
    ASSERT_EQ(blocks.size(), 1u);
    Planes p = planesOf(blocks[0]);
    // Only the first plane is checked, with a 5-degree tolerance that leaves room for the noise.
    EXPECT_TRUE(sameMechanism(e.planted, p.strike[0], p.dip[0], p.rake[0], 5.0))
        << p.strike[0] << " " << p.dip[0] << " " << p.rake[0];
    EXPECT_NEAR(std::stod(blocks[0]["Mo="]), e.planted.mo, 0.05 * e.planted.mo);

    // The planted mechanism's own fit to the noisy windows (which begin the
    // files' room after their start): the least-squares solution can only do
    // a little better, never worse, and not reach 100.
    const Traces greens = makeGreens(kGreenSamples);
    // Clean traces are built undelayed with room + 120 samples, so that index j lines up with the
    // window that starts room samples in.
    const int room = quon::windows::roomSamples(1.0);
    double res = 0.0, sq = 0.0;
    for (std::size_t i = 0; i < noisy.size(); ++i) {
        const Traces clean = synthesise(greens, e.planted, e.azimuths[i], 0, room + 120);
        for (int c = 0; c < 3; ++c)
            for (int j = room; j < room + 120; ++j) {
                // Adding the station's delay to j reads the noisy sample that matches undelayed
                // clean sample j.
                const double d = noisy[i][c][j + e.delays[i]];
                res += (d - clean[c][j]) * (d - clean[c][j]);
                sq += d * d;
            }
    }
    // The variance reduction is 100 (1 - residual energy / data energy); a residual of 2% of the
    // data energy gives 98.
    const double plantedVR = 100.0 * (1.0 - res / sq);
    const double vr = std::stod(blocks[0]["VarRed="]);
    EXPECT_LT(vr, 100.0);
    EXPECT_LT(plantedVR, 99.0) << "the noise must show";
    // The slack of 0.01 allows for float rounding in the program's sums, and the upper bound of 2
    // keeps the noise from being fitted away.
    EXPECT_GE(vr, plantedVR - 0.01);
    EXPECT_LE(vr, plantedVR + 2.0);
    auto rows = stationRows(r.out);
    ASSERT_EQ(rows.size(), 3u);
    // Shifts are allowed 0.3 samples here, looser than the 0.05 of the clean case, because noise
    // blurs the fit.
    for (std::size_t i = 0; i < rows.size(); ++i) EXPECT_NEAR(rows[i].shift, e.delays[i], 0.3);
}

TEST(InvcProgram, ShiftsComeBackEitherWayWithinTheirBound) {
    struct Case {
        const char* setting;  // LUMO_MT_INV_MAXSHIFT, or nullptr
        std::vector<int> delays;
        int bound;   // samples, as the account gives it
        bool exact;  // every delay inside the bound comes back
    };
    // The bounds as the cases give them: no setting gives 8 samples, 7.5 gives 7, and 100 is held
    // to 20 by the files' room.
    const Case cases[] = {
        {nullptr, {-6, 3, 0}, 8, true},
        {"7.5", {-6, 6, -1}, 7, true},
        // Delays beyond the bound: shifts stop at it; with two stations of
        // three there, the solution is at fault and every station stays.
        {"2", {-6, 3, 0}, 2, false},
        // Never beyond the files' room (20 s) nor a quarter of the window.
        {"100", {-12, 15, 0}, 20, true},
    };
    for (const Case& c : cases) {
        // SCOPED_TRACE adds the setting to every failure reported for the case.
        SCOPED_TRACE(c.setting ? c.setting : "default");
        TempDir dir;
        Event e;
        e.delays = c.delays;
        layOut(dir, e);
        quon::test::RunOptions o;
        o.cwd = dir.path();
        if (c.setting) o.setEnv["LUMO_MT_INV_MAXSHIFT"] = c.setting;
        auto r = quon::test::runProgram(quon::test::binPath("quon_invc"), {}, o);
        ASSERT_EQ(r.status, 0) << r.err;
        EXPECT_NE(
            r.out.find("Shifts searched up to " + std::to_string(c.bound) + " samples either way"),
            std::string::npos)
            << r.out;
        auto rows = stationRows(r.out);
        ASSERT_EQ(rows.size(), 3u) << r.out;
        // With a bound of 2, delays of -6 and 3 cannot be reached, so two of the three stations
        // end at the bound and the program keeps them instead of leaving them out.
        if (!c.exact) {
            EXPECT_NE(r.out.find("failed but kept: shift at the alignment bound; kept, since so "
                                 "many stations fail that the solution is at fault"),
                      std::string::npos)
                << r.out;
        }
        for (std::size_t i = 0; i < rows.size(); ++i) {
            // No shift ever exceeds the bound, whether the delay was reached or not.
            EXPECT_LE(std::abs(rows[i].shift), c.bound);
            if (c.exact) {
                EXPECT_NEAR(rows[i].shift, c.delays[i], 0.05) << rows[i].name;
                EXPECT_GT(rows[i].vr, 99.0) << rows[i].name;
            }
        }
    }

    // A negative setting is refused before anything is written: status 255, a single message and
    // no result file.
    TempDir dir;
    layOut(dir, Event{});
    quon::test::RunOptions o;
    o.cwd = dir.path();
    o.setEnv["LUMO_MT_INV_MAXSHIFT"] = "-1";
    auto r = quon::test::runProgram(quon::test::binPath("quon_invc"), {}, o);
    EXPECT_EQ(r.status, 255);
    EXPECT_EQ(r.err, "quon_invc: LUMO_MT_INV_MAXSHIFT must be a number of 0 or more, not \"-1\"\n");
    EXPECT_FALSE(dir.exists("mt_inv_lumo.out"));
}

// The quality checks on five stations around a planted source, with the
// faults a network delivers: each is named and left out, and the planted
// mechanism comes back; too many bad components end the depth as failed.
TEST(InvcProgram, QualityChecksNameWhatTheyLeaveOut) {
    using quon::invc::Check;
    using quon::invc::Verdict;
    struct Case {
        const char* what;
        int station;                   // the faulty one, -1 none
        int component;                 // 0 T, 1 R, 2 Z, -1 every component
        double factor;                 // applied to its samples
        std::vector<std::string> snr;  // .snr file of each station ("" none)
        Check check;
        const char* named;
        int status;
    };
    // Written for four of the five stations, these ratios exclude every component of those
    // stations.
    const std::string low = "T 0.8\nR 0.9\nZ 1.1\n";
    const Case cases[] = {
        {"clean", -1, 0, 1.0, {}, Check::Snr, nullptr, 0},
        {"ST2 radial reversed", 1, 1, -1.0, {}, Check::Polarity, "reversed polarity suspected", 0},
        {"ST4 ten times too loud",
         3,
         -1,
         10.0,
         {},
         Check::Amplitude,
         "gain or metadata suspected",
         0},
        {"ST1 vertical in the noise",
         -1,
         0,
         1.0,
         {"T 20\nR 15\nZ 1.5\n"},
         Check::Snr,
         "signal-to-noise ratio too low",
         0},
        {"four stations in the noise",
         -1,
         0,
         1.0,
         {low, low, low, low},
         Check::Snr,
         "signal-to-noise ratio too low",
         3},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        TempDir dir;
        Event e;
        // Five stations around the source, with small delays and 2% noise, so that one station can
        // be left out and the rest still fix the mechanism.
        e.azimuths = {20.0f, 95.0f, 160.0f, 230.0f, 300.0f};
        e.delays = {0, 2, -1, 3, 1};
        e.noise = 0.02;
        auto data = layOut(dir, e);
        // Only the altered station's file is rewritten, with a component of -1 scaling all three
        // traces; the other stations keep what layOut wrote.
        if (c.station >= 0) {
            auto& d = data[static_cast<std::size_t>(c.station)];
            for (int k = 0; k < 3; ++k)
                if (c.component < 0 || c.component == k)
                    for (float& v : d[static_cast<std::size_t>(k)])
                        v *= static_cast<float>(c.factor);
            writeHelm(dir.file(dataName(static_cast<std::size_t>(c.station))), d);
        }
        // The .snr files go to the first c.snr.size() stations, from ST1 upward; a case with none
        // gives the program no ratios to read.
        for (std::size_t i = 0; i < c.snr.size(); ++i)
            dir.write("ST" + std::to_string(i + 1) + "_f0.05_BH.snr", c.snr[i]);
        quon::test::RunOptions o;
        o.cwd = dir.path();
        auto r = quon::test::runProgram(quon::test::binPath("quon_invc"), {}, o);
        ASSERT_EQ(r.status, c.status) << r.err << r.out;
        // The QC report is named by depth, here 11.
        auto text = quon::readWholeFile(dir.file("mt_qc_d11.txt"));
        ASSERT_TRUE(text);
        auto qc = quon::invc::parseQcReport(*text);
        ASSERT_TRUE(qc) << qc.error();
        ASSERT_EQ(qc->stations.size(), 5u);
        int excluded = 0;
        for (const auto& s : qc->stations)
            for (const auto& k : s.checks) excluded += k.verdict == Verdict::Excluded ? 1 : 0;
        auto blocks = readBlocks(quon::test::readFile(dir.file("mt_inv_lumo.out")));
        ASSERT_EQ(blocks.size(), 1u);
        if (c.status == 3) {
            // Every component's solution is kept, and the depth counts as failed.
            EXPECT_TRUE(qc->tooFew);
            EXPECT_NE(r.err.find("fewer than a solution needs (6 from 2)"), std::string::npos)
                << r.err;
            // Four stations with three components each give twelve exclusions.
            EXPECT_EQ(excluded, 12);
            continue;
        }
        EXPECT_FALSE(qc->tooFew);
        // An amplitude exclusion removes a whole station, so the jackknife then holds four entries
        // instead of five.
        EXPECT_EQ(qc->jackknife.size(), c.check == Check::Amplitude ? 4u : 5u);
        Planes p = planesOf(blocks[0]);
        EXPECT_TRUE(sameMechanism(e.planted, p.strike[0], p.dip[0], p.rake[0], 5.0))
            << p.strike[0] << " " << p.dip[0] << " " << p.rake[0];
        if (!c.named) {
            EXPECT_EQ(excluded, 0) << r.out;
            continue;
        }
        EXPECT_EQ(excluded, 1) << r.out;
        // With no station altered, the SNR case concerns ST1, index 0.
        const int station = c.station >= 0 ? c.station : 0;
        // The amplitude check reports for the whole station as component -1, the SNR case expects
        // Z (2), whose ratio of 1.5 is the low one, and the polarity case names the reversed
        // component.
        const int comp = c.check == Check::Amplitude ? -1 : c.check == Check::Snr ? 2 : c.component;
        bool found = false;
        for (const auto& k : qc->stations[static_cast<std::size_t>(station)].checks)
            if (k.check == c.check && k.component == comp) {
                found = true;
                EXPECT_EQ(k.verdict, Verdict::Excluded);
                EXPECT_EQ(k.reason, c.named);
            }
        EXPECT_TRUE(found);
        // The same reason also appears on standard output after "excluded: ".
        EXPECT_NE(r.out.find(std::string("excluded: ") + c.named), std::string::npos) << r.out;
    }
}

TEST(InvcProgram, DescribesThePageThatMtPageRedraws) {
    TempDir dir;
    Event e;
    e.plot = 1;
    // Depth 8 instead of the default 11, so that the file names checked below must carry the
    // event's own depth.
    e.depth = 8;
    layOut(dir, e);
    auto r = runInvc(dir);
    ASSERT_EQ(r.status, 0) << r.err;
    // No page is drawn here, switch or not: only the best depth's is, later.
    EXPECT_FALSE(dir.exists("mt_page_d8.pdf"));
    EXPECT_FALSE(dir.exists("mt_page_d8.png"));
    ASSERT_TRUE(dir.exists("mt_page_d8.txt"));
    const std::string desc = dir.read("mt_page_d8.txt");
    const auto blocks = readBlocks(dir.read("mt_inv_lumo.out"));
    ASSERT_EQ(blocks.size(), 1u);
    // The description and the block tell the same solution.
    auto value = [&](const std::string& key) {
        // A key is found at the start of a line followed by a space; the 40 characters after it
        // hold one value, and stod stops at the end of the number.
        const auto at = desc.find("\n" + key + " ");
        return at == std::string::npos ? std::string() : desc.substr(at + key.size() + 2, 40);
    };
    // Comparing against "8\n" instead of "8" rules out 80 or 8.5.
    EXPECT_EQ(value("depth").substr(0, 2), "8\n");
    EXPECT_NEAR(std::stod(value("vr")), std::stod(blocks[0].at("VarRed=")), 0.005);
    EXPECT_NEAR(std::stod(value("mo")) / std::stod(blocks[0].at("Mo=")), 1.0, 1e-4);
    // Strike= holds both planes' values, and stod reads only the first.
    EXPECT_NEAR(std::stod(value("strike")), std::stod(blocks[0].at("Strike=")), 0.5);
    // Each station's window starts at its delay; its distance is kept.
    for (std::size_t i = 0; i < e.delays.size(); ++i) {
        char info[80];
        // The distance is printed with three decimals, as in "station_info ST2 70.000 ", and the
        // number after it is the window start, compared with the delay.
        std::snprintf(info, sizeof info, "station_info ST%zu %.3f ", i + 1, 60.0 + 10.0 * i);
        const auto at = desc.find(info);
        ASSERT_NE(at, std::string::npos) << info << desc;
        EXPECT_NEAR(std::stod(desc.substr(at + std::strlen(info))), e.delays[i], 0.05) << desc;
    }

    // mt_page renders the description into page.png; a zero status, a scalefactors line on
    // standard error and the PNG signature at the file's start show that a page came out.
    auto page = quon::test::runProgram(quon::test::binPath("mt_page"),
                                       {"page", dir.file("mt_page_d8.txt"), dir.file("page.png")});
    ASSERT_EQ(page.status, 0) << page.err;
    EXPECT_NE(page.err.find("scalefactors "), std::string::npos);
    EXPECT_EQ(dir.read("page.png").substr(0, 8), "\x89PNG\r\n\x1a\n");
    // To look at the page: QUON_INVC_KEEP_PAGE=/some/dir keeps a copy.
    if (const char* keep = std::getenv("QUON_INVC_KEEP_PAGE")) {
        quon::test::writeFile(std::string(keep) + "/mt_page_d8.png", dir.read("page.png"));
        quon::test::writeFile(std::string(keep) + "/plot_d8", r.out);
    }
}

TEST(InvcProgram, APageDescriptionThatCannotBeWrittenKeepsTheResult) {
    // The result block goes out before the page description: a description
    // that cannot be written is reported with its own status and costs
    // nothing else.
    TempDir dir;
    Event e;
    e.plot = 1;
    e.depth = 8;
    layOut(dir, e);
    // A directory at the description's path makes writing the description fail while the rest of
    // the run goes on.
    dir.mkdir("mt_page_d8.txt");
    auto r = runInvc(dir);
    // Status 3 sets this failure apart from the 255 of bad input, since the result block was still
    // written.
    EXPECT_EQ(r.status, 3);
    EXPECT_NE(r.err.find("quon_invc: cannot write the page description mt_page_d8.txt (the result "
                         "block of depth 8 is in mt_inv_lumo.out)\n"),
              std::string::npos)
        << r.err;
    auto blocks = readBlocks(dir.read("mt_inv_lumo.out"));
    ASSERT_EQ(blocks.size(), 1u);
    EXPECT_EQ(blocks[0]["Depth="], "8");
    // The account on standard output is still complete.
    EXPECT_NE(r.out.find("Variance reduction"), std::string::npos);
}

TEST(InvcProgram, ReadsEachWaveformFileOnce) {
    // Every data and Green's-function file is a pipe that delivers its
    // contents once: a second open would wait for a writer that never comes.
    TempDir dir;
    Event e;
    layOut(dir, e);
    std::vector<std::string> names;
    for (std::size_t i = 0; i < e.azimuths.size(); ++i) {
        names.push_back(dataName(i));
        names.push_back(greenName(i, e.depth));
    }
    std::vector<std::thread> writers;
    for (const std::string& name : names) {
        const std::string path = dir.file(name);
        std::string bytes = dir.read(name);
        std::remove(path.c_str());
        // Each file is replaced by a FIFO of the same name, which its own thread feeds.
        ASSERT_EQ(::mkfifo(path.c_str(), 0600), 0) << path;
        writers.emplace_back([path, bytes = std::move(bytes)] {
            // Waits for the reader without blocking for good if none comes.
            int fd = -1;
            for (int tries = 0; tries < 3000 && fd < 0; ++tries) {
                // Opening a FIFO for writing with O_NONBLOCK fails until a reader has it open, so
                // this polls every 10 ms, up to 3000 times, which is about 30 s.
                fd = ::open(path.c_str(), O_WRONLY | O_NONBLOCK);
                if (fd < 0) std::this_thread::sleep_for(std::chrono::milliseconds(10));
            }
            if (fd < 0) return;
            ::fcntl(fd, F_SETFL, 0);
            std::size_t done = 0;
            while (done < bytes.size()) {
                const ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
                // A failed or zero write, as when the reader has gone, ends the feeding.
                if (n <= 0) break;
                done += static_cast<std::size_t>(n);
            }
            ::close(fd);
        });
    }
    quon::test::RunOptions o;
    o.cwd = dir.path();
    // The 15 s timeout is shorter than the writers' 30 s limit, so a program stuck on a second
    // open is stopped and reported as timed out, while the writers still end on their own.
    o.timeoutSeconds = 15;
    auto r = quon::test::runProgram(quon::test::binPath("quon_invc"), {}, o);
    // The writers are joined only after the run, since each finishes once its file is read through
    // or its polling gives up.
    for (auto& w : writers) w.join();
    EXPECT_FALSE(r.timedOut) << "a waveform file was opened a second time";
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(readBlocks(dir.read("mt_inv_lumo.out")).size(), 1u);
}

// The first header line of a trace as the fixture writes it (start 0), and
// the same trace starting 12.5 s after the origin.
constexpr const char* kZeroStart = "     0.0000e+00     0.0000e+00      0  0  0.00";
// kLateStart differs from kZeroStart only in its second field, the start time.
constexpr const char* kLateStart = "     0.0000e+00     1.2500e+01      0  0  0.00";

TEST(InvcProgram, BadInputGetsItsMessageAndAppendsNothing) {
    struct Case {
        const char* what;
        void (*spoil)(const TempDir&);
        const char* message;
    };
    const Case cases[] = {
        {"no input", [](const TempDir& d) { std::remove(d.file("mt_inv.in").c_str()); },
         "quon_invc: cannot open mt_inv.in: No such file or directory\n"},
        {"first line", [](const TempDir& d) { d.write("mt_inv.in", "3 11 1\n"); },
         "quon_invc: mt_inv.in line 1: expected \"stations depth 1 plot\"\n"},
        {"short input",
         [](const TempDir& d) {
             // Three stations are announced but only one station line follows, so 6 expected lines
             // (stations plus Green's) meet 1.
             d.write("mt_inv.in", "3 11 1 0\nST1_f0.05_BH.data 60.0  20.0 0 120\n");
         },
         "quon_invc: mt_inv.in: 3 stations announce 6 lines after the first, but only 1 "
         "follow\n"},
        {"data missing", [](const TempDir& d) { std::remove(d.file(dataName(1)).c_str()); },
         "quon_invc: cannot open ST2_f0.05_BH.data: No such file or directory\n"},
        {"greens missing", [](const TempDir& d) { std::remove(d.file(greenName(2, 11)).c_str()); },
         "quon_invc: cannot open gil7_80d11: No such file or directory\n"},
        {"too few traces",
         [](const TempDir& d) {
             // A Green's file of 3 traces where 8 are needed.
             writeHelm(d.file(greenName(0, 11)), Traces(3, std::vector<float>(200, 0.0f)));
         },
         "quon_invc: gil7_60d11: holds 3 traces, 8 are needed\n"},
        {"count claims more than held",
         [](const TempDir& d) {
             std::string text = d.read(greenName(0, 11));
             std::size_t cut = 0;
             // Finds the first header line of the fourth trace and cuts the file at the start of
             // that line, leaving three whole traces while the count still says 8.
             for (int t = 0; t < 4; ++t) cut = text.find("      0  0  0.00", cut + 1);
             d.write(greenName(0, 11), text.substr(0, text.rfind('\n', cut) + 1));
         },
         "quon_invc: gil7_60d11: trace 4 of 8: its header lines do not read\n"},
        {"data prepared for another window",
         [](const TempDir& d) {
             std::string text = d.read(dataName(0));
             // Every trace of ST1's data gets the late start, so its traces agree with one another
             // but not with the Green's functions.
             for (std::size_t at = 0; (at = text.find(kZeroStart, at)) != std::string::npos;)
                 text.replace(at, std::strlen(kZeroStart), kLateStart);
             d.write(dataName(0), text);
         },
         "quon_invc: ST1: ST1_f0.05_BH.data starts 12.50 s after the origin but gil7_60d11 0.00 "
         "s: the data and the Green's functions were prepared for different windows\n"},
        {"traces of one file starting apart",
         [](const TempDir& d) {
             std::string text = d.read(greenName(1, 11));
             // Only the second trace changes, so gil7_70d11 disagrees with itself.
             const std::size_t second = text.find(kZeroStart, text.find(kZeroStart) + 1);
             d.write(greenName(1, 11), text.replace(second, std::strlen(kZeroStart), kLateStart));
         },
         "quon_invc: gil7_70d11: trace 2 starts 12.50 s after the origin, trace 1 0.00 s\n"},
        {"truncated data",
         [](const TempDir& d) {
             std::string text = d.read(dataName(0));
             // Dropping the last 200 bytes cuts the final trace short.
             d.write(dataName(0), text.substr(0, text.size() - 200));
         },
         "quon_invc: ST1_f0.05_BH.data: trace 3 ends after 242 of its 256 values\n"},
        {"window past the end",
         [](const TempDir& d) {
             std::string text = d.read("mt_inv.in");
             // The first " 0 120" is ST1's line, because the first line ends in " 0" with no "
             // 120"; a start of 300 gives sample 320, past the 256 held.
             text.replace(text.find(" 0 120"), 6, " 300 120");
             d.write("mt_inv.in", text);
         },
         // The window starts the files' room (20 samples) after "first".
         "quon_invc: ST1: the data window starts at sample 320 but the data hold 256 "
         "samples\n"},
    };
    for (const Case& c : cases) {
        TempDir dir;
        layOut(dir, Event{});
        // A block from an earlier run is already in the result file, and every failing case must
        // leave it unchanged byte for byte.
        dir.write("mt_inv_lumo.out", "Depth=5\nVarRed=10.0\n");
        c.spoil(dir);
        auto r = runInvc(dir);
        EXPECT_EQ(r.status, 255) << c.what;
        EXPECT_EQ(r.err, c.message) << c.what;
        // Bad input produces no account on standard output.
        EXPECT_EQ(r.out, "") << c.what;
        EXPECT_EQ(dir.read("mt_inv_lumo.out"), "Depth=5\nVarRed=10.0\n") << c.what;
    }
}

}  // namespace
