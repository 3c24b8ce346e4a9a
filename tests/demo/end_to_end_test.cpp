// The main job on the sample event, as an operator starts it: the scanner
// reads the trigger file, scripts/run-event runs the scheduler on the event
// file with paging to a local outbox, and the result must recover the
// planted source while the planted station faults are handled.
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>
#include <filesystem>
#include <map>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "quon/kagan.hpp"
#include "quon/moment_tensor_run.hpp"
#include "run_program.hpp"
#include "temp_dir.hpp"

namespace fs = std::filesystem;
using quon::test::binPath;
using quon::test::RunOptions;
using quon::test::runProgram;
using quon::test::sourcePath;
using quon::test::TempDir;

namespace {

using quon::kTrialDepthsKm;

// Runs the whole job once for the suite on a generated sample event, then checks what it produced
// from several sides. SetUpTestSuite first checks that each needed program is built, then
// generates the sample site. It writes a settings file that sends the data, work and outbox
// directories into a temp directory and makes quon_outbox both remote shell and mailer, then runs
// the scanner and scripts/run-event; everything is kept in the static JobRun. Each SetUp stops a
// test unless that run got as far as its summary. Planted holds what the generator reports it
// planted. A separate test feeds run-event bad event files.
struct Planted {
    int event = 0;
    std::string timestamp;
    double depth = 0, strike = 0, dip = 0, rake = 0, mw = 0;
    std::map<std::string, std::string> roleOf;     // station -> role
    std::map<std::string, std::string> stationOf;  // role -> station (faults only)
};

// Reads the planted file one key at a time. Unknown keys are skipped, a repeated key overwrites
// the earlier value, and station and role lines fill the two maps.
Planted readPlanted(const std::string& text) {
    Planted p;
    std::istringstream in(text);
    std::string key;
    while (in >> key) {
        if (key == "event")
            in >> p.event;
        else if (key == "timestamp")
            in >> p.timestamp;
        else if (key == "depth")
            in >> p.depth;
        else if (key == "strike")
            in >> p.strike;
        else if (key == "dip")
            in >> p.dip;
        else if (key == "rake")
            in >> p.rake;
        else if (key == "mw")
            in >> p.mw;
        else if (key == "station") {
            std::string name, role;
            in >> name >> role;
            p.roleOf[name] = role;
        } else if (key == "role") {
            std::string role, name;
            in >> role >> name;
            p.stationOf[role] = name;
        }
        // Throws away whatever follows the parsed fields, so trailing words on a line are never
        // read as the next key.
        std::string rest;
        std::getline(in, rest);
    }
    return p;
}

// Splits text into lines without their line ends; a last line that has no line end is still kept.
std::vector<std::string> lines(const std::string& text) {
    std::vector<std::string> out;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);) out.push_back(line);
    return out;
}

// The whole run, made once for all the checks below.
struct JobRun {
    // Holds sample, data, events and outbox, and lives until TearDownTestSuite frees the JobRun.
    TempDir dir;
    // If this is not empty, setup stops early and every test fails in SetUp with these names.
    std::vector<std::string> missingPrograms;
    Planted planted;
    std::string workdir;
    // Kept for failure messages and for the lines run-event prints on stdout.
    quon::test::RunResult scan, runEvent;
};

class MainJob : public ::testing::Test {
  protected:
    static void SetUpTestSuite() {
        run_ = std::make_unique<JobRun>();
        JobRun& r = *run_;
        for (const char* program : {"quon_make_sample", "quon_msgs_scan", "quon_lumo_sched",
                                    "quon_lumo_getdata", "quon_get_resp", "quon_lumo_prepdata",
                                    "quon_lumo_prepsyn", "quon_invc", "quon_outbox"}) {
            // access with X_OK checks that each binary exists and can be run.
            if (::access(binPath(program).c_str(), X_OK) != 0) r.missingPrograms.push_back(program);
        }
        if (!r.missingPrograms.empty()) return;

        const std::string bin = fs::path(binPath("quon_outbox")).parent_path().string();
        auto made = runProgram(
            binPath("quon_make_sample"),
            {r.dir.file("sample"), "bindir=" + bin, "modeldir=" + sourcePath("site/models")});
        // On failure planted.event stays 0, and SetUp reports that the generator failed.
        if (made.status != 0) return;
        r.planted = readPlanted(r.dir.read("sample/planted"));

        r.dir.mkdir("data");
        r.dir.mkdir("data/GUIDE");
        r.dir.write("data/lumo_trigger", r.dir.read("sample/lumo_trigger"));
        // Sources the sample's own settings first, then overrides the data and work directories,
        // turns on LUMO_MT_PROG1_PAGE and points the remote shell and mailer at quon_outbox, so
        // pages and mail end up as files under outbox.
        r.dir.write("data/quon.config",
                    ". '" + r.dir.file("sample/quon.config") + "'\n" + "LUMO_MT_DATDIR='" +
                        r.dir.file("data") + "'; export LUMO_MT_DATDIR\n" + "LUMO_MT_WORKDIR='" +
                        r.dir.file("events") + "'; export LUMO_MT_WORKDIR\n" +
                        "LUMO_MT_PROG1_PAGE=1; export LUMO_MT_PROG1_PAGE\n" + "LUMO_MT_GFDIR='" +
                        QUON_DEMO_TEST_GFDIR + "'; export LUMO_MT_GFDIR\n" +
                        "LUMO_MT_REMOTE_SHELL='" + bin +
                        "/quon_outbox'; export LUMO_MT_REMOTE_SHELL\n" + "LUMO_MT_MAILER='" + bin +
                        "/quon_outbox'; export LUMO_MT_MAILER\n" + "LUMO_MT_OUTBOX='" +
                        r.dir.file("outbox") + "'; export LUMO_MT_OUTBOX\n");

        RunOptions o;
        // Each of the two runs gets up to 600 seconds.
        o.timeoutSeconds = 600;
        o.cwd = r.dir.path();
        // The scanner's path comes from LUMO_MT_BINDIR in the sourced settings, not from the lines
        // written above.
        r.scan = runProgram(
            "/bin/sh", {"-c", ". ./data/quon.config && exec \"$LUMO_MT_BINDIR/quon_msgs_scan\""},
            o);
        // The event file is named by the event number padded to four digits; 4127 gives
        // data/GUIDE/4127.
        char eventFile[32];
        std::snprintf(eventFile, sizeof eventFile, "data/GUIDE/%04d", r.planted.event);
        r.runEvent = runProgram(sourcePath("scripts/run-event"), {r.dir.file(eventFile)}, o);
        // Each event gets its own working directory under events, named by its number.
        r.workdir = r.dir.file("events/" + std::to_string(r.planted.event));
    }
    static void TearDownTestSuite() { run_.reset(); }

    void SetUp() override {
        ASSERT_TRUE(run_->missingPrograms.empty())
            << "not built yet: " << ::testing::PrintToString(run_->missingPrograms);
        // The sample's planted event is 4127; any other value means generation or reading the
        // planted file failed.
        ASSERT_EQ(run_->planted.event, 4127) << "the sample generator failed";
        // pager.file marks a run that reached its summary. When it is missing, the scanner's and
        // run-event's output are shown.
        ASSERT_TRUE(fs::exists(run_->workdir + "/pager.file"))
            << "the run left no summary\nscanner:\n"
            << run_->scan.out << "\nrun-event:\n"
            << run_->runEvent.out << run_->runEvent.err;
    }

    std::string workFile(const std::string& name) const {
        return quon::test::readFile(run_->workdir + "/" + name);
    }

    static std::unique_ptr<JobRun> run_;
};

std::unique_ptr<JobRun> MainJob::run_;

TEST_F(MainJob, RecoversThePlantedSource) {
    const Planted& p = run_->planted;
    const auto record = lines(workFile("FILE1"));
    ASSERT_EQ(record.size(), 23u);
    const double mw = std::stod(record[3]);
    const std::array<double, 6> planes = {std::stod(record[10]), std::stod(record[11]),
                                          std::stod(record[12]), std::stod(record[13]),
                                          std::stod(record[14]), std::stod(record[15])};
    const int depth = std::stoi(record[16]);

    // The archive was computed in an Earth that differs from the inversion's
    // model, with noise: the mechanism comes back close, not exact.
    const double kagan = quon::kaganAngle(quon::StrikeDipRake{p.strike, p.dip, p.rake},
                                          quon::StrikeDipRake{planes[0], planes[1], planes[2]});
    // The first plane must lie within 15 degrees of the planted mechanism, measured as a Kagan
    // angle.
    EXPECT_LE(kagan, 15.0) << "planted " << p.strike << "/" << p.dip << "/" << p.rake
                           << ", found planes " << ::testing::PrintToString(planes);
    // Both planes describe the same mechanism, so the angle between them must be near zero.
    EXPECT_NEAR(quon::kaganAngle(quon::StrikeDipRake{planes[0], planes[1], planes[2]},
                                 quon::StrikeDipRake{planes[3], planes[4], planes[5]}),
                0.0, 2.0)
        << "the two planes of one mechanism";
    EXPECT_NEAR(mw, p.mw, 0.1);

    // Index of a depth in kTrialDepthsKm after truncation to int. A depth that is not in the list
    // gives the list's length.
    auto at = [](double d) {
        return std::find(kTrialDepthsKm.begin(), kTrialDepthsKm.end(), static_cast<int>(d)) -
               kTrialDepthsKm.begin();
    };
    // Both the planted depth and the best depth must be found among the first 12 trial depths.
    ASSERT_LT(at(p.depth), 12);
    ASSERT_LT(at(depth), 12) << "best depth " << depth;
    // The best depth may be the planted one or a neighbouring trial depth.
    EXPECT_LE(std::abs(at(depth) - at(p.depth)), 1) << "best depth " << depth;

    const std::string summary = workFile("pager.file");
    // The summary rounds Mw to one decimal from its own single-precision
    // value: a result block's 4.45 may show as 4.4 or 4.5.
    char prefix[64], rest[64];
    // The summary must begin "LUMOMT:4127 ". After a three-character Mw such as 4.4 it goes on
    // with the timestamp and the fixed location and depth in rest.
    std::snprintf(prefix, sizeof prefix, "LUMOMT:%d ", p.event);
    std::snprintf(rest, sizeof rest, " %s 36.60 -121.20 9.8 ", p.timestamp.c_str());
    EXPECT_EQ(summary.rfind(prefix, 0), 0u) << summary;
    // A tolerance of 0.051 allows rounding to one decimal, e.g. 4.45 shown as 4.4 or 4.5.
    EXPECT_NEAR(std::stod(summary.substr(std::strlen(prefix))), mw, 0.051) << summary;
    // rest must start right after the prefix and a three-character Mw.
    EXPECT_EQ(summary.find(rest), std::strlen(prefix) + 3) << summary;
    // The variance reduction is read after the last " VR" and must lie strictly between 80 and
    // 100.
    const auto vr = summary.rfind(" VR");
    ASSERT_NE(vr, std::string::npos) << summary;
    EXPECT_GT(std::stod(summary.substr(vr + 3)), 80.0) << summary;
    EXPECT_LT(std::stod(summary.substr(vr + 3)), 100.0) << summary;
}

TEST_F(MainJob, ChoosesStationsByTheirFaults) {
    const Planted& p = run_->planted;
    // Data lines of the inversion input: "<STA>_f<band>_<FAMILY>.data ...".
    std::map<std::string, std::string> familyOf;
    const auto input = lines(workFile("mt_inv.in"));
    for (const auto& line : input) {
        const auto data = line.find(".data ");
        if (data == std::string::npos) continue;
        const auto underscore = line.find('_');
        familyOf[line.substr(0, underscore)] = line.substr(data - 2, 2);
    }
    // Exactly three stations must be chosen.
    EXPECT_EQ(familyOf.size(), 3u) << ::testing::PrintToString(input);
    for (const char* role : {"clipped", "missing_z"}) {
        // at() throws if the planted file named no station for the role.
        const std::string station = p.stationOf.at(role);
        ASSERT_TRUE(familyOf.count(station)) << role << " station " << station << " not chosen";
        EXPECT_EQ(familyOf[station], "HL") << role << " station " << station;
    }
    // Stations planted with these faults must not be chosen at all.
    for (const char* role : {"rejected", "unlisted", "too_near", "too_far"}) {
        EXPECT_EQ(familyOf.count(p.stationOf.at(role)), 0u)
            << role << " station " << p.stationOf.at(role) << " was chosen";
    }
    for (const auto& [station, family] : familyOf) {
        // at() also fails the test if a chosen station has no planted role.
        if (p.roleOf.at(station) == "usable") {
            EXPECT_EQ(family, "BH") << station;
        }
    }
}

// The sample site's waveforms come from its SDS archive and its responses
// from its StationXML, through the fetch.
TEST_F(MainJob, FetchesFromTheSdsArchiveWithStationXmlResponses) {
    const Planted& p = run_->planted;
    const std::string msgs = workFile("msgs.getdata");
    EXPECT_NE(msgs.find("quon_lumo_getdata: SDS archive "), std::string::npos) << msgs;
    const std::string cut = p.stationOf.at("rejected");
    // The rejected station's BHZ data must be reported as ending 50 s before the window.
    EXPECT_NE(msgs.find("        " + cut + " BHZ: data end 50.000 s before the window end\n"),
              std::string::npos)
        << msgs;
    const std::string absent = p.stationOf.at("missing_z");
    EXPECT_NE(msgs.find("        " + absent + " BHZ: no data in the window ("), std::string::npos)
        << msgs;
    EXPECT_NE(msgs.find("responses: 60 channels at the origin written to responses\n"),
              std::string::npos)
        << msgs;
    // The mislabelled strong-motion stream reaches the scheduler's check.
    const std::string err = workFile("msgs.sched.err");
    // The scheduler must flag the rejected station's HLZ file for a wrong sample interval.
    EXPECT_NE(err.find("SAC FILE " + p.timestamp + "." + cut + ".HLZ ERROR dt not correct\n"),
              std::string::npos)
        << err;
    // The clipped station's HLZ response file must start with CONSTANT and hold a ZEROS 2 line.
    const std::string zp = workFile(p.stationOf.at("clipped") + "_HLZ.zp");
    EXPECT_EQ(zp.rfind("CONSTANT ", 0), 0u) << zp;
    EXPECT_NE(zp.find("ZEROS 2\n"), std::string::npos) << zp;
}

TEST_F(MainJob, PagesMailsAndLogsTheSummary) {
    const std::string summary = workFile("pager.file");
    // The run log of the working directories' parent holds this run's line.
    const std::string log = quon::test::readFile(run_->dir.file("events/wexlo.log"));
    // The log must begin with this summary and be at most one character longer, so it holds only
    // this run's line and a line end.
    EXPECT_EQ(log.rfind(summary, 0), 0u) << log;
    EXPECT_LE(log.size(), summary.size() + 1) << log;
    // The page is message 001 and the mail 002, addressed as the sample settings give them, each
    // ending with the summary.
    EXPECT_EQ(
        run_->dir.read("outbox/001-pager.txt"),
        "via: remote shell\nhost: pager.example.org\ncommand: pager 5550101,5550102\n\n" + summary);
    EXPECT_EQ(run_->dir.read("outbox/002-mail.txt"),
              "via: mail\nsubject: QUON\nto: duty@example.org seismo@example.org\n\n" + summary);
    EXPECT_NE(run_->runEvent.out.find("summary: " + summary + "\n"), std::string::npos)
        << run_->runEvent.out;
}

TEST_F(MainJob, DrawsTheBestDepthsResultPage) {
    // The best depth from FILE1 names the pages; a depth of 11 gives mt_page_d11.png and
    // mt_page_d11.pdf.
    const int depth = std::stoi(lines(workFile("FILE1"))[16]);
    for (const char* kind : {"png", "pdf"}) {
        const std::string page = run_->workdir + "/mt_page_d" + std::to_string(depth) + "." + kind;
        EXPECT_TRUE(fs::exists(page) && fs::file_size(page) > 0) << page;
        EXPECT_NE(run_->runEvent.out.find("result page: " + page + "\n"), std::string::npos)
            << run_->runEvent.out;
    }
}

// The operator command refuses event files it cannot trust.
TEST(RunEvent, RefusesBadEventFilesAndSettingsNames) {
    TempDir dir;
    dir.mkdir("GUIDE");
    // The settings point LUMO_MT_BINDIR at a directory that does not exist.
    dir.write("quon.config", "LUMO_MT_BINDIR=/nonexistent; export LUMO_MT_BINDIR\n");
    struct Case {
        std::string line;
        std::string err;
    };
    // The cases are an empty line, a non-numeric last field, a settings name with a path, and a
    // settings file that is missing.
    const std::vector<Case> cases = {
        {"", "does not hold an event line"},
        {"quon.config 2023 197 14 5 0.0 36.6 -121.2 9.8 4.4 x", "does not hold an event line"},
        {"../quon.config 2023 197 14 5 0.0 36.6 -121.2 9.8 4.4 7",
         "settings file name '../quon.config' is not a plain file name"},
        {"missing.config 2023 197 14 5 0.0 36.6 -121.2 9.8 4.4 7", "cannot read settings file"},
    };
    for (const auto& c : cases) {
        // Every case rewrites the same event file, GUIDE/0007.
        dir.write("GUIDE/0007", c.line + "\n");
        auto r = runProgram(sourcePath("scripts/run-event"), {dir.file("GUIDE/0007")});
        EXPECT_NE(r.err.find("run-event: "), std::string::npos) << c.line;
        EXPECT_NE(r.err.find(c.err), std::string::npos) << r.err;
        // Every refusal exits with status 1 and a message that starts "run-event: ".
        EXPECT_EQ(r.status, 1) << c.line;
    }
    // A refused event file must not create a runs directory.
    EXPECT_FALSE(dir.exists("runs"));
}

}  // namespace
