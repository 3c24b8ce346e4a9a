// quon_products on whole runs of the sample event, started as an operator
// does (scripts/run-event): the QuakeML document passes both schema checks,
// event.json agrees with the summary record and accounts for every station,
// and the event page renders in a headless browser without a network.
//
// Two runs: the sample site as it is, and one whose run list leaves out the
// usable stations beyond the two nearest, so that the inversion uses two
// stations and more stations are dropped.
#include <cairo.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstring>
#include <filesystem>
#include <map>
#include <memory>
#include <nlohmann/json.hpp>
#include <numbers>
#include <optional>
#include <regex>
#include <sstream>

#include "run_program.hpp"
#include "temp_dir.hpp"

namespace fs = std::filesystem;
using quon::test::binPath;
using quon::test::readFile;
using quon::test::RunOptions;
using quon::test::runProgram;
using quon::test::RunResult;
using quon::test::sourcePath;
using quon::test::TempDir;

namespace {

const std::string kSchemas = "../shared/fixtures/schemas/";

std::vector<std::string> lines(const std::string& text) {
    std::vector<std::string> out;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);) out.push_back(line);
    return out;
}

struct Job {
    std::string name;
    std::string workdir;
    RunResult runEvent;
    std::vector<std::string> usedExpected;
};

// The sample event made once, and one run of it per job.
struct Runs {
    TempDir dir;
    std::string error;
    std::map<std::string, std::string> roleOf;  // station -> planted role
    std::vector<std::string> stationNames;      // of the station file
    std::map<std::size_t, Job> jobs;            // made when first asked for
};

std::unique_ptr<Runs> runs;

void makeRuns() {
    runs = std::make_unique<Runs>();
    Runs& r = *runs;
    const std::string bin = fs::path(binPath("quon_products")).parent_path().string();
    auto made = runProgram(binPath("quon_make_sample"), {r.dir.file("sample"), "bindir=" + bin,
                                                         "modeldir=" + sourcePath("site/models")});
    if (made.status != 0) {
        r.error = "quon_make_sample failed: " + made.err;
        return;
    }
    std::istringstream planted(r.dir.read("sample/planted"));
    for (std::string key, name, role; planted >> key;) {
        if (key == "station" && planted >> name >> role) r.roleOf[name] = role;
        std::getline(planted, key);
    }
    for (const auto& line : lines(r.dir.read("sample/stations")))
        r.stationNames.push_back(line.substr(0, line.find(' ')));
}

struct Setup {
    std::string name, extra;
    std::vector<std::string> used;
};
const Setup kSetups[] = {
    {"sample", "", {"DUNE", "FENT", "EAGR"}},
    {"two_stations",
     "LUMO_MT_PROG1_STATLIST='ARVO CORM DUNE EAGR JESP'; export LUMO_MT_PROG1_STATLIST\n"
     "LUMO_MT_PROG1_NSTAT=5; export LUMO_MT_PROG1_NSTAT\n",
     {"DUNE", "EAGR"}},
};

// Runs the sample event with one of the setups, the scanner first.
const Job& runJob(std::size_t which) {
    Runs& r = *runs;
    if (auto it = r.jobs.find(which); it != r.jobs.end()) return it->second;
    const Setup& s = kSetups[which];
    const std::string at = "run-" + s.name;
    const std::string data = r.dir.mkdir(at);
    r.dir.mkdir(at + "/GUIDE");
    r.dir.write(at + "/lumo_trigger", r.dir.read("sample/lumo_trigger"));
    // The build tree's whole Green's-function library: the solution, and so
    // the golden files, must not depend on which sets earlier runs happened
    // to compute together (the engine's last digits do).
    const std::string library = fs::path(binPath("../gflib-cache/gil7_.gfl")).parent_path();
    r.dir.write(at + "/quon.config", ". '" + r.dir.file("sample/quon.config") + "'\n" +
                                         "LUMO_MT_DATDIR='" + data + "'; export LUMO_MT_DATDIR\n" +
                                         "LUMO_MT_GFDIR='" + library + "'; export LUMO_MT_GFDIR\n" +
                                         s.extra);
    RunOptions o;
    o.cwd = data;
    o.timeoutSeconds = 300;
    runProgram("/bin/sh", {"-c", ". ./quon.config && exec \"$LUMO_MT_BINDIR/quon_msgs_scan\""}, o);
    Job job{s.name, data + "/runs/4127", {}, s.used};
    job.runEvent = runProgram(sourcePath("scripts/run-event"), {data + "/GUIDE/4127"}, o);
    return r.jobs.emplace(which, std::move(job)).first->second;
}

class ProductRun : public ::testing::TestWithParam<std::size_t> {
  protected:
    static void SetUpTestSuite() {
        if (!runs) makeRuns();
    }
    static void TearDownTestSuite() { runs.reset(); }
    void SetUp() override {
        ASSERT_TRUE(runs->error.empty()) << runs->error;
        const Job& j = job();
        ASSERT_TRUE(fs::exists(j.workdir + "/event.json")) << j.name << ": no products\n"
                                                           << j.runEvent.out << j.runEvent.err;
    }
    const Job& job() const { return runJob(GetParam()); }
    std::string file(const std::string& name) const { return readFile(job().workdir + "/" + name); }
    nlohmann::json json() const { return nlohmann::json::parse(file("event.json")); }
};

// The first place two texts differ, as "line N: ...", or nothing. Every
// character but those of numbers must be the same; numbers agree within a
// thousandth of their size or 0.01. The chain keeps its traces in single
// precision, so a last bit moved anywhere (an FFT's codelets are chosen by
// the processor, the engine's trace length follows the library's grid)
// reaches the solution's sixth or seventh digit, and an angle near zero
// (the plunge of a near-horizontal axis, a rake near 0) by a few thousandths
// of a degree; any change made on purpose moves numbers much further.
std::optional<std::string> firstDifference(const std::string& made, const std::string& golden) {
    const std::regex number(R"(-?[0-9]+(\.[0-9]+)?([eE][-+]?[0-9]+)?)");
    auto lineAt = [](const std::string& text, std::size_t pos) {
        const std::size_t start = text.rfind('\n', pos == 0 ? 0 : pos - 1);
        const std::size_t from = start == std::string::npos ? 0 : start + 1;
        const std::size_t n = static_cast<std::size_t>(
            std::count(text.begin(), text.begin() + static_cast<long>(from), '\n'));
        return "line " + std::to_string(n + 1) + ": " +
               text.substr(from, text.find('\n', from) - from);
    };
    std::sregex_iterator m(made.begin(), made.end(), number),
        g(golden.begin(), golden.end(), number);
    const std::sregex_iterator end;
    std::size_t mPos = 0, gPos = 0;
    for (;; ++m, ++g) {
        const std::size_t mNext = m == end ? made.size() : static_cast<std::size_t>(m->position());
        const std::size_t gNext =
            g == end ? golden.size() : static_cast<std::size_t>(g->position());
        if (made.compare(mPos, mNext - mPos, golden, gPos, gNext - gPos) != 0 ||
            (m == end) != (g == end))
            return lineAt(made, mPos) + "\n  golden " + lineAt(golden, gPos);
        if (m == end) return std::nullopt;
        const double a = std::strtod(m->str().c_str(), nullptr),
                     b = std::strtod(g->str().c_str(), nullptr);
        const double apart = std::fabs(a - b);
        if (!(apart <= 1e-3 * std::max(std::fabs(a), std::fabs(b)) || apart <= 1e-2))
            return lineAt(made, mNext) + "\n  golden " + lineAt(golden, gNext);
        mPos = mNext + m->length();
        gPos = gNext + g->length();
    }
}

// The products of the sample event (both setups) against the files committed
// in tests/products/golden/, their creation times and the test's temporary
// directory normalised: any change to the products shows as a diff there. A
// change made on purpose regenerates them in the same commit (see
// products/README.md):
//   QUON_UPDATE_GOLDEN=1 build/tests/products_run_tests --gtest_filter='*Golden*'
TEST_P(ProductRun, EventJsonAndQuakeMlMatchTheGoldenFiles) {
    const std::regex created(R"((\"created\": \"|<creationTime>)[0-9T:.Z-]+)");
    for (const std::string name : {"event.json", "event.xml"}) {
        std::string made = std::regex_replace(file(name), created, "$1CREATED");
        for (std::size_t at; (at = made.find(runs->dir.path())) != std::string::npos;)
            made.replace(at, runs->dir.path().size(), "TMPDIR");
        const std::string golden = sourcePath("tests/products/golden/" + job().name + "." + name);
        if (std::getenv("QUON_UPDATE_GOLDEN")) {
            quon::test::writeFile(golden, made);
            continue;
        }
        ASSERT_TRUE(fs::exists(golden)) << golden << " is missing; regenerate it";
        const auto difference = firstDifference(made, readFile(golden));
        EXPECT_FALSE(difference) << name << " differs from " << golden << " at " << *difference
                                 << "\nIf the change is meant, regenerate: QUON_UPDATE_GOLDEN=1 "
                                    "build/tests/products_run_tests --gtest_filter='*Golden*'";
    }
}

// The comparison itself: numbers moved by rounding pass, anything else fails.
TEST(GoldenComparison, NumbersWithinAThousandthAndEveryOtherCharacter) {
    struct Case {
        const char* made;
        const char* golden;
        bool same;
    } cases[] = {
        {"{\"a\": 5.913387707e+15}", "{\"a\": 5.913385886e+15}", true},
        {"{\"plunge\": 0.3623}", "{\"plunge\": 0.3624}", true},
        {"{\"a\": 1.000e+15}", "{\"a\": 1.002e+15}", false},
        {"{\"rake\": -0.425}", "{\"rake\": -0.428}", true},
        {"{\"band\": 0.02}", "{\"band\": 0.05}", false},
        {"{\"depth\": 11}", "{\"depth\": 14}", false},
        {"{\"a\": 0}", "{\"a\": 0}", true},
        {"{\"a\": \"BH\"}", "{\"a\": \"HL\"}", false},
        {"x 1\n", "x 1", false},
        {"x 1", "x 1 2", false},
        {"<d>-12.5</d>", "<d>12.5</d>", false},
    };
    for (const auto& c : cases)
        EXPECT_EQ(!firstDifference(c.made, c.golden), c.same) << c.made << " / " << c.golden;
}

TEST_P(ProductRun, QuakeMlPassesBothSchemaChecks) {
    QUON_SKIP_WITHOUT_SHARED("fixtures/schemas");
    const std::string doc = job().workdir + "/event.xml";
    for (const auto& [option, schema] :
         {std::pair{"--schema", "QuakeML-1.2.xsd"}, std::pair{"--relaxng", "QuakeML-1.2.rng"}}) {
        const auto r =
            runProgram("/usr/bin/xmllint", {"--noout", option, sourcePath(kSchemas + schema), doc});
        EXPECT_EQ(r.status, 0) << schema << "\n" << r.err;
        EXPECT_NE(r.err.find("validates"), std::string::npos) << r.err;
    }
}

TEST_P(ProductRun, QuakeMlHoldsTheSolution) {
    const std::string xml = file("event.xml");
    const auto record = lines(file("FILE1"));
    ASSERT_EQ(record.size(), 23u);
    for (const std::string piece :
         {"<depthType>from moment tensor inversion</depthType>", "<category>regional</category>",
          "<inversionType>zero trace</inversionType>", "<evaluationMode>automatic</evaluationMode>",
          "<nodalPlane2>", "<tAxis>", "<pAxis>", "<nAxis>", "<Mrr>", "<Mtp>", "<type>Mw</type>",
          "publicID=\"smi:local.quon/quon/event/4127\"", "<waveType>combined</waveType>"})
        EXPECT_NE(xml.find(piece), std::string::npos) << piece;
    // The centroid at the best depth, in metres.
    const int depth = std::stoi(record[16]);
    EXPECT_NE(xml.find("<value>" + std::to_string(depth * 1000) + "</value>"), std::string::npos);
    // Station and component counts of the data used.
    const auto n = job().usedExpected.size();
    EXPECT_NE(xml.find("<stationCount>" + std::to_string(n) + "</stationCount>"),
              std::string::npos);
    EXPECT_NE(xml.find("<componentCount>" + std::to_string(3 * n) + "</componentCount>"),
              std::string::npos);
}

TEST_P(ProductRun, EventJsonAgreesWithTheSummaryRecordAndAccountsForEveryStation) {
    const auto j = json();
    const auto record = lines(file("FILE1"));
    ASSERT_EQ(record.size(), 23u);
    const auto& s = j["solution"];
    EXPECT_EQ(s["depth_km"].get<int>(), std::stoi(record[16]));
    EXPECT_NEAR(s["mw"].get<double>(), std::stod(record[3]), 0.005);
    // FILE1 holds the moment in dyne-cm; event.json in N m.
    EXPECT_NEAR(s["scalar_moment_nm"].get<double>() * 1e7 / std::stod(record[2]), 1.0, 0.01);
    // The origin to the hundredth, as the announcement gave it, in every
    // product; the centroid's time is the origin (the inversion solves for
    // no source time shift).
    const std::string origin = "2023-07-16T14:05:37.420Z";
    EXPECT_EQ(j["event"]["origin_time"], origin);
    EXPECT_EQ(s["centroid_time"], origin);
    const std::string xml = file("event.xml"), page = file("index.html");
    std::size_t times = 0;
    for (auto at = xml.find("<value>" + origin + "</value>"); at != std::string::npos;
         at = xml.find("<value>" + origin + "</value>", at + 1))
        ++times;
    EXPECT_EQ(times, 2u) << "hypocentre and centroid";
    EXPECT_NE(page.find("14:05:37.42"), std::string::npos);
    EXPECT_TRUE(std::regex_match(j["created"].get<std::string>(),
                                 std::regex(R"(\d{4}-\d\d-\d\dT\d\d:\d\d:\d\dZ)")));
    ASSERT_EQ(j["depths"].size(), 12u);
    int bestCount = 0;
    for (const auto& d : j["depths"]) {
        EXPECT_TRUE(d["variance_reduction"].is_number());
        EXPECT_TRUE(d["nodal_plane_1"]["strike"].is_number());
        bestCount += d["best"].get<bool>();
    }
    EXPECT_EQ(bestCount, 1);
    const std::string grade = j["quality"]["grade"];
    EXPECT_TRUE(grade == "A" || grade == "B" || grade == "C" || grade == "D") << grade;

    // Every station of the station file is used or has a reason.
    std::map<std::string, nlohmann::json> byName;
    for (const auto& st : j["stations"]) byName[st["name"]] = st;
    EXPECT_EQ(byName.size(), runs->stationNames.size());
    std::vector<std::string> used;
    for (const auto& name : runs->stationNames) {
        ASSERT_TRUE(byName.count(name)) << name;
        const auto& st = byName[name];
        // Every station where it lies: distance and azimuth from its
        // position, within 0.5 % of the spherical Earth's great circle.
        ASSERT_TRUE(st["latitude"].is_number() && st["longitude"].is_number()) << name;
        const double k = std::numbers::pi / 180, la1 = j["event"]["latitude"].get<double>() * k,
                     lo1 = j["event"]["longitude"].get<double>() * k,
                     la2 = st["latitude"].get<double>() * k,
                     lo2 = st["longitude"].get<double>() * k;
        const double arc = std::acos(std::sin(la1) * std::sin(la2) +
                                     std::cos(la1) * std::cos(la2) * std::cos(lo2 - lo1));
        EXPECT_NEAR(st["distance_km"].get<double>() / (6371.0 * arc), 1.0, 0.005) << name;
        const double az = std::atan2(std::sin(lo2 - lo1) * std::cos(la2),
                                     std::cos(la1) * std::sin(la2) -
                                         std::sin(la1) * std::cos(la2) * std::cos(lo2 - lo1)) /
                          k;
        EXPECT_NEAR(std::remainder(st["azimuth"].get<double>() - az, 360.0), 0.0, 0.5) << name;
        if (st["used"].get<bool>()) {
            used.push_back(name);
            EXPECT_EQ(st["channels"].size(), 3u) << name;
            for (const char* c : {"t", "r", "z"})
                EXPECT_TRUE(st["component_variance_reduction"][c].is_number()) << name;
            EXPECT_TRUE(st["shift_s"].is_number()) << name;
            EXPECT_EQ(std::fmod(st["green_distance_km"].get<double>(), 5.0), 0.0) << name;
        } else {
            EXPECT_FALSE(st["dropped_because"].get<std::string>().empty()) << name;
        }
    }
    std::sort(used.begin(), used.end());
    auto expected = job().usedExpected;
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(used, expected);

    // The planted faults, in the station's own words.
    const std::map<std::string, std::string> reasonOf = {
        {"too_near", "nearer than 45 km"},
        {"too_far", "farther than 400 km"},
    };
    for (const auto& [name, role] : runs->roleOf) {
        if (reasonOf.count(role)) {
            EXPECT_EQ(byName[name]["dropped_because"], reasonOf.at(role));
        }
        if (role == "rejected") {
            // Its strong-motion record runs at the wrong rate; what the
            // broadband check found comes first.
            const std::string why = byName[name]["dropped_because"];
            EXPECT_EQ(why.rfind("rejected: BH", 0), 0u) << why;
            EXPECT_NE(why.find("; HLZ wrong sample interval"), std::string::npos) << why;
            // The fetch's own account of the broadband records comes along.
            ASSERT_FALSE(byName[name]["fetch_notes"].empty()) << name;
            EXPECT_EQ(byName[name]["fetch_notes"][0].get<std::string>().rfind("BHZ: ", 0), 0u);
        }
        if (role == "clipped") {
            EXPECT_EQ(byName[name]["channels"][0], "HLZ");
        }
        if (role == "unlisted" || (job().name == "two_stations" && role == "usable")) {
            EXPECT_EQ(byName[name]["dropped_because"], "not in the run list") << name;
        }
    }
    EXPECT_NEAR(j["solution"]["azimuthal_gap"].get<double>(), job().name == "sample" ? 130 : 230,
                1.0);

    // The operator's command names the products.
    for (const char* name : {"event.xml", "event.json", "index.html"})
        EXPECT_NE(job().runEvent.out.find("product: " + job().workdir + "/" + name + "\n"),
                  std::string::npos)
            << job().runEvent.out;
    EXPECT_EQ(job().runEvent.status, 0);
}

TEST_P(ProductRun, OnlyTheBestDepthsPageIsDrawn) {
    const int best = json()["solution"]["depth_km"].get<int>();
    for (const auto& entry : fs::directory_iterator(job().workdir)) {
        const std::string name = entry.path().filename().string();
        if (name.starts_with("mt_page_d") && !name.ends_with(".txt")) {
            EXPECT_TRUE(name == "mt_page_d" + std::to_string(best) + ".png" ||
                        name == "mt_page_d" + std::to_string(best) + ".pdf")
                << name;
        }
    }
    EXPECT_EQ(file("mt_page_d" + std::to_string(best) + ".png").substr(0, 8), "\x89PNG\r\n\x1a\n");
    EXPECT_EQ(file("mt_page_d" + std::to_string(best) + ".pdf").substr(0, 5), "%PDF-");
    // A clean run leaves nothing on the products' error stream: the page's
    // amplitude diagnostics are kept apart, two lines per station.
    EXPECT_EQ(file("msgs.products.err"), "");
    const std::string page = file("msgs.page");
    std::size_t diagnostics = 0;
    for (std::size_t at = 0; (at = page.find("scalefactors ", at)) != std::string::npos; ++at)
        ++diagnostics;
    EXPECT_EQ(diagnostics, 2 * job().usedExpected.size()) << page;
    // Every depth's result stays, described for a later redraw.
    const auto j = json();
    for (const auto& d : j["depths"])
        EXPECT_TRUE(fs::exists(job().workdir + "/mt_page_d" +
                               std::to_string(d["depth_km"].get<int>()) + ".txt"));
}

// The post-run hook, on the products of a finished run: started directly
// with the working directory and the products' paths, its failure logged,
// never the products' status.
TEST(PostRunHook, StartsDirectlyAndNeverChangesTheStatus) {
    if (!runs) makeRuns();
    ASSERT_TRUE(runs->error.empty()) << runs->error;
    const Job& j = runJob(0);
    ASSERT_TRUE(fs::exists(j.workdir + "/event.json")) << j.runEvent.out << j.runEvent.err;
    TempDir hooks;
    // A name a shell would take apart: the hook is started without one.
    const std::string recorder = hooks.file("record $(args) & more");
    hooks.write("record $(args) & more",
                "#!/bin/sh\npwd > \"$0.where\"\nfor a; do echo \"$a\"; done > \"$0.args\"\n");
    hooks.write("fails", "#!/bin/sh\necho 'hook output'\nexit 3\n");
    hooks.write("hangs", "#!/bin/sh\nsleep 30 &\necho $! > \"$0.child\"\nsleep 30\n");
    for (const char* h : {"record $(args) & more", "fails", "hangs"})
        fs::permissions(hooks.file(h), fs::perms::owner_all);

    struct Case {
        std::string hook;
        std::string timeout;
        std::string logged;  // on standard error and at the end of msgs.postrun
        std::string output;  // the hook's own, in msgs.postrun
    };
    const Case cases[] = {
        {recorder, "", "", ""},
        {hooks.file("fails"), "", "post-run hook " + hooks.file("fails") + " ended with status 3",
         "hook output\n"},
        {hooks.file("hangs"), "1", "post-run hook " + hooks.file("hangs") + " killed after 1 s",
         ""},
        {hooks.file("absent"), "", "post-run hook: cannot start " + hooks.file("absent"), ""},
    };
    for (const auto& c : cases) {
        RunOptions o;
        o.cwd = j.workdir;
        o.setEnv = {{"LUMO_MT_POSTRUN", c.hook}, {"LUMO_MT_PLOT", "1"}};
        if (!c.timeout.empty()) o.setEnv["LUMO_MT_POSTRUN_TIMEOUT"] = c.timeout;
        const auto started = std::chrono::steady_clock::now();
        const auto r = runProgram(binPath("quon_products"), {}, o);
        const double seconds =
            std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
        EXPECT_EQ(r.status, 0) << c.hook << "\n" << r.err;
        EXPECT_LT(seconds, 20.0) << c.hook;
        const std::string log = readFile(j.workdir + "/msgs.postrun");
        if (c.logged.empty()) {
            EXPECT_EQ(r.err.find("post-run"), std::string::npos) << r.err;
            EXPECT_NE(log.find("post-run hook ended with status 0"), std::string::npos) << log;
        } else {
            EXPECT_NE(r.err.find("quon_products: " + c.logged), std::string::npos) << r.err;
            EXPECT_NE(log.find("quon_products: " + c.logged), std::string::npos) << log;
        }
        EXPECT_EQ(log.rfind(c.output, 0), 0u) << log;
    }
    // What the hook was given, and where it ran.
    EXPECT_EQ(readFile(recorder + ".where"), j.workdir + "\n");
    const auto best = std::to_string(
        nlohmann::json::parse(readFile(j.workdir + "/event.json"))["solution"]["depth_km"]
            .get<int>());
    EXPECT_EQ(lines(readFile(recorder + ".args")),
              (std::vector<std::string>{j.workdir, j.workdir + "/event.xml",
                                        j.workdir + "/event.json", j.workdir + "/index.html",
                                        j.workdir + "/mt_page_d" + best + ".png",
                                        j.workdir + "/mt_page_d" + best + ".pdf"}));
    // The timeout ends what the hook started too.
    const int child = std::stoi(readFile(hooks.file("hangs.child")));
    std::string state;
    try {
        const std::string stat = readFile("/proc/" + std::to_string(child) + "/stat");
        state = stat.substr(stat.rfind(')') + 2, 1);
    } catch (...) {
    }
    EXPECT_TRUE(state.empty() || state == "Z") << "the hook's child " << child << " still runs";
}

// ------------------------------------------------------------ the browser

struct Browser {
    RunResult run;           // the DOM on standard output, console lines on standard error
    std::string screenshot;  // PNG
};

// Chromium, headless, with every network feature it offers switched off and
// a profile of its own, in one start: the DOM after loading, a screenshot,
// and the console messages on standard error.
Browser openInBrowser(const std::string& page, const TempDir& scratch, int width = 1280) {
    RunOptions o;
    o.timeoutSeconds = 120;
    o.setEnv["HOME"] = scratch.path();
    Browser b;
    b.screenshot = scratch.file("shot" + std::to_string(width) + ".png");
    b.run = runProgram(
        "/usr/bin/chromium",
        {"--headless", "--no-sandbox", "--disable-gpu", "--disable-quic", "--no-first-run",
         "--disable-background-networking", "--disable-component-update", "--disable-sync",
         "--enable-logging=stderr", "--v=0", "--allow-file-access-from-files",
         "--user-data-dir=" + scratch.file("profile"),
         "--window-size=" + std::to_string(width) + ",1600", "--dump-dom",
         "--screenshot=" + b.screenshot, "file://" + page},
        o);
    return b;
}

std::vector<std::string> consoleLines(const std::string& err) {
    std::vector<std::string> out;
    for (const auto& line : lines(err))
        if (line.find(":CONSOLE") != std::string::npos) out.push_back(line);
    return out;
}

struct Pixels {
    long total = 0, background = 0, diagramFill = 0;
};

// Counts the page's background pixels and the dark grey of the diagram's
// compressional quadrants (#333) in a screenshot.
Pixels countPixels(const std::string& png) {
    Pixels p;
    cairo_surface_t* s = cairo_image_surface_create_from_png(png.c_str());
    if (cairo_surface_status(s) != CAIRO_STATUS_SUCCESS) {
        cairo_surface_destroy(s);
        return p;
    }
    const int w = cairo_image_surface_get_width(s), h = cairo_image_surface_get_height(s);
    const int stride = cairo_image_surface_get_stride(s);
    const unsigned char* data = cairo_image_surface_get_data(s);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            std::uint32_t v;
            std::memcpy(&v, data + y * stride + 4 * x, 4);
            const int r = (v >> 16) & 0xff, g = (v >> 8) & 0xff, b = v & 0xff;
            ++p.total;
            if (r == 0xfa && g == 0xfa && b == 0xfa) ++p.background;
            if (std::abs(r - 0x33) < 6 && std::abs(g - 0x33) < 6 && std::abs(b - 0x33) < 6)
                ++p.diagramFill;
        }
    cairo_surface_destroy(s);
    return p;
}

TEST_P(ProductRun, PageRendersInAHeadlessBrowser) {
    TempDir scratch;
    const Browser b = openInBrowser(job().workdir + "/index.html", scratch);
    ASSERT_EQ(b.run.status, 0) << b.run.err;
    EXPECT_EQ(consoleLines(b.run.err), std::vector<std::string>{});

    // The DOM holds the summary values of event.json.
    const auto j = json();
    char mw[32];
    std::snprintf(mw, sizeof mw, "<td id=\"mw\">%.2f</td>", j["solution"]["mw"].get<double>());
    EXPECT_NE(b.run.out.find(mw), std::string::npos) << mw;
    EXPECT_NE(b.run.out.find("<td id=\"depth\">" +
                             std::to_string(j["solution"]["depth_km"].get<int>()) + " km</td>"),
              std::string::npos);
    EXPECT_NE(b.run.out.find("id=\"grade\" class=\"grade g" +
                             j["quality"]["grade"].get<std::string>() + "\">"),
              std::string::npos);
    for (const char* id :
         {"id=\"mechanism\"", "id=\"fits\"", "id=\"depthcurve\"", "id=\"stationmap\"",
          "href=\"event.xml\"", "href=\"event.json\"", "href=\"mt_page_d"})
        EXPECT_NE(b.run.out.find(id), std::string::npos) << id;

    // Not blank, and the diagram's shaded quadrants are on screen: the main
    // diagram alone (radius 105 px, about half of it shaded) is thousands
    // of pixels.
    const Pixels p = countPixels(b.screenshot);
    ASSERT_GT(p.total, 0) << "no screenshot";
    EXPECT_LT(p.background, p.total * 97 / 100);
    EXPECT_GT(p.diagramFill, 10000);
}

// The page's layout as the browser made it in a frame of a given width (the
// browser's own window is never narrower than 500 px), measured by a script
// of the framing page (the page itself runs none): the station labels'
// boxes, and whether the page is wider than its frame.
struct Layout {
    int labels = -1, overlaps = -1, scrollWidth = -1, clientWidth = -1;
};

Layout measure(const std::string& page, const TempDir& scratch, int width) {
    const std::string frame = R"(<!DOCTYPE html><html><body style="margin:0">
<iframe id="page" src="file://)" +
                              page + R"(" style="border:0;height:20000px;width:)" +
                              std::to_string(width) + R"(px"></iframe>
<script>
document.getElementById('page').onload = function () {
  var d = this.contentDocument, r = document.createElement('p');
  r.id = 'probe';
  if (!d) { r.textContent = 'blocked'; document.body.appendChild(r); return; }
  var boxes = [].slice.call(d.querySelectorAll('#stationmap text.label'))
      .map(function (t) { return t.getBoundingClientRect(); });
  var overlaps = 0;
  for (var i = 0; i < boxes.length; i++)
    for (var j = i + 1; j < boxes.length; j++) {
      var a = boxes[i], b = boxes[j];
      if (a.left < b.right && b.left < a.right && a.top < b.bottom && b.top < a.bottom) overlaps++;
    }
  r.textContent = 'labels=' + boxes.length + ' overlaps=' + overlaps + ' scroll=' +
      d.documentElement.scrollWidth + ' client=' + d.documentElement.clientWidth;
  document.body.appendChild(r);
};
</script></body></html>)";
    const std::string name = "frame" + std::to_string(width) + ".html";
    scratch.write(name, frame);
    const Browser b = openInBrowser(scratch.file(name), scratch, std::max(width + 100, 600));
    Layout l;
    std::smatch m;
    if (std::regex_search(
            b.run.out, m,
            std::regex(R"(id="probe">labels=(\d+) overlaps=(\d+) scroll=(\d+) client=(\d+))"))) {
        l.labels = std::stoi(m[1]);
        l.overlaps = std::stoi(m[2]);
        l.scrollWidth = std::stoi(m[3]);
        l.clientWidth = std::stoi(m[4]);
    }
    return l;
}

TEST_P(ProductRun, PageReadsOnAWideScreenAndOnAPhone) {
    TempDir scratch;
    const auto j = json();
    for (int width : {1400, 400}) {
        SCOPED_TRACE("frame " + std::to_string(width) + " px");
        const Layout l = measure(job().workdir + "/index.html", scratch, width);
        ASSERT_GE(l.labels, 0) << "the probe did not run";
        EXPECT_EQ(l.clientWidth, width);
        // Every station on the map is named, and no two names overlap.
        EXPECT_GE(l.labels, static_cast<int>(j["solution"]["station_count"].get<int>()));
        EXPECT_EQ(l.overlaps, 0);
        // Nothing wider than the window: no sideways scrolling.
        EXPECT_LE(l.scrollWidth, l.clientWidth);
    }
    {
        const Browser b = openInBrowser(job().workdir + "/index.html", scratch);
        const std::string& dom = b.run.out;

        // The principal axes table (T, N, P with value, plunge and azimuth),
        // the tensor's six components, the graticule and the epicentre.
        for (const char* axis : {"T", "N", "P"}) {
            const auto& a = j["solution"][std::string(1, char(std::tolower(axis[0]))) + "_axis"];
            char cells[160];
            std::snprintf(cells, sizeof cells,
                          "</td><td class=\"num\">%.0f\u00b0</td><td class=\"num\">%.0f\u00b0</td>",
                          a["plunge"].get<double>(), a["azimuth"].get<double>());
            const auto at = dom.find("<tr data-axis=\"" + std::string(axis) + "\">");
            ASSERT_NE(at, std::string::npos) << axis;
            EXPECT_EQ(dom.find(cells, at), dom.find("</tr>", at) - std::strlen(cells))
                << axis << ": " << cells;
        }
        EXPECT_NE(dom.find("<table id=\"tensor\">"), std::string::npos);
        const auto grid = dom.find("class=\"graticule\"");
        ASSERT_NE(grid, std::string::npos);
        // Parallels and meridians: paths inside the graticule's group.
        const std::string gridGroup = dom.substr(grid, dom.find("</g>", grid) - grid);
        std::size_t lines = 0;
        for (std::size_t at = 0; (at = gridGroup.find("<path d=", at)) != std::string::npos; ++at)
            ++lines;
        EXPECT_GE(lines, 4u);
        EXPECT_NE(dom.find("class=\"epicentre\""), std::string::npos);
        // The header states the origin to the hundredth with hemispheres.
        EXPECT_TRUE(std::regex_search(
            dom, std::regex(R"(id="headline">\d{4}-\d\d-\d\d \d\d:\d\d:\d\d\.\d\d UTC · )"
                            R"([\d.]+°&nbsp;[NS], [\d.]+°&nbsp;[EW] · centroid depth \d+ km)")));
    }
}

INSTANTIATE_TEST_SUITE_P(Runs, ProductRun, ::testing::Values(0, 1), [](const auto& info) {
    return info.param == 0 ? std::string("Sample") : std::string("TwoStations");
});

// The console check itself: a page that breaks the rules is caught.
TEST(Browser, ConsoleCheckCatchesScriptErrorsAndNetworkLoads) {
    TempDir scratch;
    const std::string pages[] = {
        "<!DOCTYPE html><html><body><script>undefinedFunction();</script></body></html>",
        "<!DOCTYPE html><html><head><meta http-equiv=\"Content-Security-Policy\" "
        "content=\"default-src 'none'\"></head><body><img src=\"http://192.0.2.1/a.png\">"
        "</body></html>",
    };
    for (const auto& page : pages) {
        scratch.write("bad.html", page);
        const Browser b = openInBrowser(scratch.file("bad.html"), scratch);
        EXPECT_FALSE(consoleLines(b.run.err).empty()) << page << "\n" << b.run.err;
    }
}

}  // namespace
