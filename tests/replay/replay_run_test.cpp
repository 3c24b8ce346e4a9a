// quon_replay on a small catalogue of the sample site: two events the
// sample archive holds and one a day later that it does not. Locally, with
// a resume after a run that left no index line; and through a real
// single-node Slurm cluster started here (scripts/slurm-local), whose
// catalogue of solutions must equal the local one.
#include <gtest/gtest.h>

#include <filesystem>
#include <nlohmann/json.hpp>
#include <sstream>

#include "quon/fetch/quakeml.hpp"
#include "run_program.hpp"
#include "temp_dir.hpp"

namespace fs = std::filesystem;
using quon::test::binPath;
using quon::test::RunOptions;
using quon::test::runProgram;
using quon::test::RunResult;
using quon::test::sourcePath;
using quon::test::TempDir;

namespace {

std::string event(const std::string& id, const std::string& time, const std::string& mag) {
    return R"(  <event publicID="smi:test/)" + id + R"(">
   <type>earthquake</type>
   <origin publicID="smi:test/)" +
           id + R"(/origin">
    <time><value>)" +
           time + R"(</value></time>
    <latitude><value>36.6</value></latitude>
    <longitude><value>-121.2</value></longitude>
    <depth><value>9800</value></depth>
   </origin>
   <magnitude publicID="smi:test/)" +
           id + R"(/mag"><mag><value>)" + mag + R"(</value></mag>
    <type>ML</type></magnitude>
  </event>
)";
}

// Two events at the sample's origin (the archive holds them) and one a day
// later (it does not: that run fails).
const std::string kCatalogue =
    R"(<?xml version="1.0" encoding="UTF-8"?>
<q:quakeml xmlns:q="http://quakeml.org/xmlns/quakeml/1.2" xmlns="http://quakeml.org/xmlns/bed/1.2">
 <eventParameters publicID="smi:test/catalogue">
)" + event("a", "2023-07-16T14:05:37.42Z", "4.4") +
    event("b", "2023-07-16T14:05:37.42Z", "4.5") + event("c", "2023-07-17T14:05:37.42Z", "4.4") +
    " </eventParameters>\n</q:quakeml>\n";

std::vector<std::string> lines(const std::string& text) {
    std::vector<std::string> out;
    std::istringstream in(text);
    for (std::string l; std::getline(in, l);) out.push_back(l);
    return out;
}

std::vector<std::string> csvFields(const std::string& line) {
    std::vector<std::string> out;
    std::istringstream in(line);
    for (std::string f; std::getline(in, f, ',');) out.push_back(f);
    return out;
}

// The sample site made once per test, with the catalogue and the runs'
// settings beside it.
class ReplaySite : public ::testing::Test {
  protected:
    void SetUp() override {
        const std::string bin = fs::path(binPath("quon_replay")).parent_path().string();
        const RunResult made = runProgram(
            binPath("quon_make_sample"),
            {dir.file("sample"), "bindir=" + bin, "modeldir=" + sourcePath("site/models")},
            {.timeoutSeconds = 300});
        ASSERT_EQ(made.status, 0) << made.err;
        const std::string gfdir = fs::path(bin).parent_path().string() + "/gflib-cache";
        dir.write("quon.config", ". '" + dir.file("sample/quon.config") + "'\nLUMO_MT_GFDIR='" +
                                     gfdir + "'; export LUMO_MT_GFDIR\n");
        dir.write("catalogue.xml", kCatalogue);
    }

    RunResult replay(std::vector<std::string> args, std::map<std::string, std::string> env = {}) {
        RunOptions o;
        o.cwd = dir.path();
        o.setEnv = std::move(env);
        o.timeoutSeconds = 900;
        return runProgram(binPath("quon_replay"), args, o);
    }

    TempDir dir;
};

TEST_F(ReplaySite, RunsACatalogueResumesAndGathersTheSolutions) {
    const std::string out = dir.file("replay");
    RunResult r =
        replay({"-c", dir.file("quon.config"), "-j", "2", dir.file("catalogue.xml"), out});
    EXPECT_EQ(r.status, 1) << r.out << r.err;  // one event has no solution
    EXPECT_NE(r.out.find("replay: 3 events, 3 to run, 0 finished before, 2 at a time\n"),
              std::string::npos)
        << r.out;
    EXPECT_NE(r.out.find("progress: 2 done, 1 failed, 0 remaining; "), std::string::npos) << r.out;
    EXPECT_NE(r.out.find("solutions: 2 of 3 events\n"), std::string::npos) << r.out;

    const auto rows = lines(quon::test::readFile(out + "/solutions.csv"));
    ASSERT_EQ(rows.size(), 4u);
    for (int i : {1, 2}) {
        const auto f = csvFields(rows[i]);
        ASSERT_GE(f.size(), 21u) << rows[i];
        EXPECT_EQ(f[0], i == 1 ? "0001" : "0002");
        EXPECT_EQ(f[2], "2023-07-16T14:05:37.420Z");
        EXPECT_TRUE(f[7] == "clean" || f[7] == "degraded") << rows[i];
        // The planted source: Mw 4.4 at 11 km.
        EXPECT_NEAR(std::stod(f[8]), 4.4, 0.2) << rows[i];
        EXPECT_NEAR(std::stod(f[9]), 11, 4) << rows[i];
        EXPECT_GT(std::stod(f[16]), 80) << rows[i];
        EXPECT_EQ(f[22], i == 1 ? "events/1" : "events/2");  // run-event names them
    }
    const auto failed = csvFields(rows[3]);
    EXPECT_EQ(failed[1], "smi:test/c");
    EXPECT_EQ(failed[7], "failed");
    EXPECT_FALSE(failed[21].empty()) << rows[3];  // the reason

    // One QuakeML catalogue with both moment tensors; JSON; the index page.
    const std::string xml = quon::test::readFile(out + "/solutions.xml");
    auto catalogue = quon::fetch::readQuakeml(xml);
    ASSERT_TRUE(catalogue) << catalogue.error();
    EXPECT_EQ(catalogue->events.size(), 2u);
    EXPECT_EQ(std::count(xml.begin(), xml.end(), '\n') > 0, true);
    EXPECT_NE(xml.find("<momentTensor"), std::string::npos);
    const std::string schemas =
        fs::path(sourcePath("../shared/fixtures/schemas/")).lexically_normal().string();
    if (fs::exists(schemas + "QuakeML-1.2.xsd")) {
        for (const char* how : {"--schema", "--relaxng"}) {
            const std::string schema =
                schemas + (std::string(how) == "--schema" ? "QuakeML-1.2.xsd" : "QuakeML-1.2.rng");
            const RunResult v =
                runProgram("/usr/bin/xmllint", {"--noout", how, schema, out + "/solutions.xml"});
            EXPECT_EQ(v.status, 0) << how << ": " << v.err;
        }
    }
    const auto table = nlohmann::json::parse(quon::test::readFile(out + "/solutions.json"));
    EXPECT_EQ(table["events"].size(), 3u);
    EXPECT_EQ(table["events"][2]["outcome"], "failed");
    const std::string page = quon::test::readFile(out + "/index.html");
    EXPECT_NE(page.find("href=\"events/1/index.html\""), std::string::npos);
    EXPECT_EQ(page.find("href=\"events/3/index.html\""), std::string::npos);

    // The products say where the event came from; nothing was paged.
    const auto ev = nlohmann::json::parse(quon::test::readFile(out + "/events/2/event.json"));
    EXPECT_EQ(ev["source"]["public_id"], "smi:test/b");
    EXPECT_EQ(ev["source"]["revision"], 1);
    const std::string index = quon::test::readFile(out + "/events/run-index.jsonl");
    EXPECT_EQ(index.find("\"page\":\"on\""), std::string::npos) << index;

    // Resumed: nothing runs again.
    r = replay({dir.file("catalogue.xml"), out});
    EXPECT_NE(r.out.find("replay: 3 events, 0 to run, 3 finished before"), std::string::npos)
        << r.out;
    EXPECT_FALSE(fs::exists(out + "/events/1.2"));

    // A run killed before its end leaves no index line: only that event
    // runs again, in a directory of its own, and the catalogue takes it.
    std::string kept;
    for (const std::string& l : lines(index))
        if (l.find("\"event\":2,") == std::string::npos) kept += l + "\n";
    quon::test::writeFile(out + "/events/run-index.jsonl", kept);
    r = replay({dir.file("catalogue.xml"), out});
    EXPECT_NE(r.out.find("replay: 3 events, 1 to run, 2 finished before"), std::string::npos)
        << r.out;
    EXPECT_TRUE(fs::exists(out + "/events/2.2/event.json"));
    EXPECT_NE(quon::test::readFile(out + "/solutions.csv").find(",events/2.2\n"),
              std::string::npos);
}

// Stops the cluster however the test ends.
struct Cluster {
    std::string dir;
    std::string conf;
    ~Cluster() {
        if (!dir.empty()) runProgram(sourcePath("scripts/slurm-local"), {"stop", dir});
    }
};

TEST_F(ReplaySite, OnSlurmGivesTheLocalReplaysSolutions) {
    Cluster cluster;
    const std::string where = dir.file("cluster");
    const RunResult started =
        runProgram(sourcePath("scripts/slurm-local"), {"start", where}, {.timeoutSeconds = 120});
    cluster.dir = where;
    ASSERT_EQ(started.status, 0) << "the Slurm cluster did not start:\n" << started.err;
    cluster.conf = where + "/slurm.conf";

    const RunResult local = replay(
        {"-c", dir.file("quon.config"), "-j", "2", dir.file("catalogue.xml"), dir.file("local")});
    ASSERT_EQ(local.status, 1) << local.out << local.err;

    // Two events per array task, two at a time in each.
    const RunResult slurm = replay(
        {"--slurm", "-c", dir.file("quon.config"), dir.file("catalogue.xml"), dir.file("slurm")},
        {{"SLURM_CONF", cluster.conf},
         {"LUMO_MT_SLURM_CHUNK", "2"},
         {"LUMO_MT_SLURM_CPUS", "2"},
         {"LUMO_MT_SLURM_TIME", "00:20:00"}});
    EXPECT_EQ(slurm.status, 1) << slurm.out << slurm.err;
    EXPECT_NE(slurm.out.find("replay: 3 events, 3 to run, 0 finished before, through Slurm\n"),
              std::string::npos)
        << slurm.out;
    EXPECT_NE(slurm.out.find("array tasks for 3 events\n"), std::string::npos) << slurm.out;
    EXPECT_TRUE(fs::exists(dir.file("slurm/slurm/task-0.out")));
    EXPECT_TRUE(fs::exists(dir.file("slurm/slurm/task-1.out")));
    EXPECT_EQ(quon::test::readFile(dir.file("slurm/solutions.csv")),
              quon::test::readFile(dir.file("local/solutions.csv")));

    // A Green's-function library built as one array task per depth is the
    // file one build on this machine writes.
    const std::string model = sourcePath("site/models/gil7_.model");
    const std::vector<std::string> grid = {"--distances", "102:104:1", "--dt", "0.5"};
    std::vector<std::string> one = {model, "--out", dir.file("one.gfl"), "--depths", "5,11"};
    one.insert(one.end(), grid.begin(), grid.end());
    const RunResult built = runProgram(binPath("quon_gf_build"), one, {.timeoutSeconds = 300});
    ASSERT_EQ(built.status, 0) << built.err;
    std::vector<std::string> onSlurm = {"--gf-library", model, dir.file("slurm.gfl"), "--depths",
                                        "5,11"};
    onSlurm.insert(onSlurm.end(), grid.begin(), grid.end());
    const RunResult library = replay(onSlurm, {{"SLURM_CONF", cluster.conf}});
    ASSERT_EQ(library.status, 0) << library.out << library.err;
    EXPECT_NE(library.out.find("2 array tasks, one per depth\n"), std::string::npos) << library.out;
    EXPECT_TRUE(quon::test::readFile(dir.file("slurm.gfl")) ==
                quon::test::readFile(dir.file("one.gfl")));
    EXPECT_FALSE(fs::exists(dir.file("slurm.gfl.parts")));
}

}  // namespace
