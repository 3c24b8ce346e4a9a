// quon_event_intake as a site runs it: QuakeML from files, a drop directory
// and an FDSN event service on the loopback address, into GUIDE event files
// the scheduler reads, with the state that decides what runs again.
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <nlohmann/json.hpp>

#include "loopback_server.hpp"
#include "quon/products.hpp"
#include "run_program.hpp"
#include "quon/event_line.hpp"
#include "temp_dir.hpp"

namespace fs = std::filesystem;
using quon::test::RunResult;
using quon::test::TempDir;

namespace {

// Resolves a fixture under tests/intake/data through sourcePath, so the tests find it whatever the
// working directory.
std::string fixturePath(const std::string& name) {
    return quon::test::sourcePath("tests/intake/data/" + name);
}

// One event as an agency would send it; the numbers are pasted in as text.
std::string eventDocument(const std::string& id, const std::string& time, const std::string& lat,
                          const std::string& lon, const std::string& depthM, const std::string& mag,
                          const std::string& type = "earthquake") {
    // The value strings go into the XML exactly as given, so a test can hand the intake any text.
    // The origin and magnitude identifiers are the event's with "/o" and "/m" added. depthM is in
    // metres: "9800" comes back as 9.800000 km in the event line.
    return R"(<?xml version="1.0"?>
<q:quakeml xmlns:q="http://quakeml.org/xmlns/quakeml/1.2" xmlns="http://quakeml.org/xmlns/bed/1.2">
 <eventParameters publicID="smi:org.example/p">
  <event publicID=")" +
           id + R"(">
   <type>)" +
           type + R"(</type>
   <origin publicID=")" +
           id + R"(/o">
    <time><value>)" +
           time + R"(</value></time>
    <latitude><value>)" +
           lat + R"(</value></latitude>
    <longitude><value>)" +
           lon + R"(</value></longitude>
    <depth><value>)" +
           depthM + R"(</value></depth>
   </origin>
   <magnitude publicID=")" +
           id + R"(/m"><mag><value>)" + mag + R"(</value></mag></magnitude>
  </event>
 </eventParameters>
</q:quakeml>
)";
}

// Each test gets a fresh temporary directory whose "data" subdirectory is the program's data
// directory. The event files land in data/GUIDE and the source records and state in data/intake,
// and this state persists across the runs within one test.
class Intake : public ::testing::Test {
  protected:
    Intake() { data = dir.mkdir("data"); }

    // The settings map is taken by value so that LUMO_MT_DATDIR can be forced to the fixture's
    // directory. A caller cannot point a run at another data directory. The program runs with the
    // temporary directory as its working directory.
    RunResult run(const std::vector<std::string>& args,
                  std::map<std::string, std::string> settings = {}) {
        settings["LUMO_MT_DATDIR"] = data;
        quon::test::RunOptions o;
        o.cwd = dir.path();
        o.setEnv = settings;
        return quon::test::runProgram(quon::test::binPath("quon_event_intake"), args, o);
    }
    std::string guide(const std::string& name) const {
        return quon::test::readFile(data + "/GUIDE/" + name);
    }
    // nlohmann::json::parse throws on text that is not JSON, which fails the test rather than
    // returning an empty object.
    nlohmann::json source(const std::string& name) const {
        return nlohmann::json::parse(quon::test::readFile(data + "/intake/" + name + ".json"));
    }

    TempDir dir;
    std::string data;
};

TEST_F(Intake, WritesTheSchedulersEventLineFromThePreferredOrigin) {
    const RunResult r = run({fixturePath("two_events.xml")});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.err, "");
    // The fields are configuration name, year, day of year (197 is 16 July in 2023), hour, minute,
    // seconds to three decimals, latitude, longitude, depth in km, magnitude and event identifier.
    const std::string first = guide("0001");
    EXPECT_EQ(first,
              "quon.config 2023 197 14 5 37.420 36.600000 -121.200000 9.800000 4.400000 1\n");
    // 23:59:59.9996 keeps its minute: the seconds never read 60.
    EXPECT_EQ(guide("0002"),
              "quon.config 2023 198 23 59 59.999 35.950000 -119.500000 -0.500000 3.700000 2\n");

    // The written line must parse back with the scheduler's own reader. The float fields are
    // compared as floats, since that is the type parseEventLine gives.
    auto line = quon::parseEventLine(first);
    ASSERT_TRUE(line);
    EXPECT_EQ(line->year, 2023);
    EXPECT_EQ(line->dayOfYear, 197);
    EXPECT_EQ(line->id, 1);
    EXPECT_FLOAT_EQ(line->seconds, 37.42f);
    EXPECT_FLOAT_EQ(line->magnitude, 4.4f);

    const auto s = source("0001");
    EXPECT_EQ(s["public_id"], "smi:org.example/event/2023nkxq");
    EXPECT_EQ(s["origin_id"], "smi:org.example/origin/2023nkxq/2");
    EXPECT_EQ(s["magnitude_type"], "Mw");
    EXPECT_EQ(s["revision"], 1);
    // The record keeps the event line without its trailing newline, which ties the record to the
    // GUIDE file it was written with.
    EXPECT_EQ(s["event_line"], first.substr(0, first.size() - 1));
    EXPECT_NE(r.out.find("new 0001 smi:org.example/event/2023nkxq: M4.4"), std::string::npos)
        << r.out;
}

TEST_F(Intake, AnEventSeenAgainRunsOnlyWhenItsOriginOrMagnitudeMovedEnough) {
    const std::string id = "smi:org.example/event/r1";
    // Every pass rewrites ev.xml with the same public identifier, longitude and depth. Only time,
    // latitude and magnitude vary, so each later pass is judged against the state that earlier
    // passes left.
    auto pass = [&](const std::string& time, const std::string& lat, const std::string& mag) {
        dir.write("ev.xml", eventDocument(id, time, lat, "-121.2", "9800", mag));
        return run({dir.file("ev.xml")});
    };
    RunResult r = pass("2023-07-16T14:05:37.42Z", "36.6", "4.4");
    ASSERT_EQ(r.status, 0) << r.err;
    const std::string firstLine = guide("0001");

    // Within 10 km, 2 s and 0.3 magnitude units: the event stands.
    r = pass("2023-07-16T14:05:38.9Z", "36.65", "4.6");
    EXPECT_EQ(r.status, 0) << r.err;
    // "stands" means nothing was rewritten: stdout is this single line and the event file is byte
    // for byte the first one.
    EXPECT_EQ(r.out, "seen 0001 " + id + ": revision 1 stands\n");
    EXPECT_EQ(guide("0001"), firstLine);

    // 0.2 degrees north of the first origin (22 km): a revision, same event
    // identifier, compared with what was last written.
    r = pass("2023-07-16T14:05:37.42Z", "36.8", "4.4");
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_NE(r.out.find("revision 2 of 0001 " + id), std::string::npos) << r.out;
    EXPECT_NE(r.out.find("(origin moved 22.2 km)"), std::string::npos) << r.out;
    EXPECT_EQ(guide("0001"),
              "quon.config 2023 197 14 5 37.420 36.800000 -121.200000 9.800000 4.400000 1\n");
    EXPECT_EQ(source("0001")["revision"], 2);
    // A revision reuses the event's number and never opens a new event file.
    EXPECT_FALSE(fs::exists(data + "/GUIDE/0002"));

    // The magnitude step and the time shift count on their own.
    r = pass("2023-07-16T14:05:37.42Z", "36.8", "4.8");
    EXPECT_NE(r.out.find("revision 3 of 0001 " + id), std::string::npos) << r.out;
    EXPECT_NE(r.out.find("magnitude 4.40 -> 4.80"), std::string::npos) << r.out;
    // The step is 37.42 s to 47.42 s, i.e. 10 s, judged against revision 3's time, not the first
    // pass's.
    r = pass("2023-07-16T14:05:47.42Z", "36.8", "4.8");
    EXPECT_NE(r.out.find("revision 4 of 0001 " + id), std::string::npos) << r.out;
    EXPECT_NE(r.out.find("origin time moved 10.00 s"), std::string::npos) << r.out;

    // The settings move the limits.
    r = run({dir.file("ev.xml")}, {{"LUMO_MT_INTAKE_MOVE_SECONDS", "0.5"}});
    EXPECT_NE(r.out.find("seen 0001"), std::string::npos) << r.out;
    dir.write("ev.xml",
              eventDocument(id, "2023-07-16T14:05:48.42Z", "36.8", "-121.2", "9800", "4.8"));
    // A 1 s shift is under the default 2 s but over the 0.5 s set here, so it becomes revision 5.
    r = run({dir.file("ev.xml")}, {{"LUMO_MT_INTAKE_MOVE_SECONDS", "0.5"}});
    EXPECT_NE(r.out.find("revision 5 of 0001"), std::string::npos) << r.out;
}

TEST_F(Intake, ThresholdsAreSettings) {
    const struct {
        std::map<std::string, std::string> settings;
        std::string lat, lon, depthM, mag, type;
        // An empty string means the event must be taken; otherwise the run must print exactly this
        // reason after "refused <id>: ".
        std::string expected;  // "" = taken
    } cases[] = {
        {{}, "36.6", "-121.2", "9800", "3.5", "earthquake", ""},
        {{}, "36.6", "-121.2", "9800", "3.49", "earthquake", "magnitude 3.49 below 3.50"},
        {{{"LUMO_MT_INTAKE_MIN_MAGNITUDE", "3"}},
         "36.6",
         "-121.2",
         "9800",
         "3.1",
         "earthquake",
         ""},
        {{},
         "36.6",
         "-121.2",
         "9800",
         "5",
         "quarry blast",
         "event type \"quarry blast\" is not taken"},
        {{{"LUMO_MT_INTAKE_EVENT_TYPES", "earthquake,quarry blast"}},
         "36.6",
         "-121.2",
         "9800",
         "5",
         "quarry blast",
         ""},
        {{{"LUMO_MT_INTAKE_MAX_DEPTH", "40"}},
         "36.6",
         "-121.2",
         "45000",
         "5",
         "earthquake",
         "depth 45.0 km below 40.0 km"},
        {{{"LUMO_MT_INTAKE_MIN_DEPTH", "2"}},
         "36.6",
         "-121.2",
         "1000",
         "5",
         "earthquake",
         "depth 1.0 km above 2.0 km"},
        {{{"LUMO_MT_INTAKE_BOX", "32 42 -125 -114"}},
         "36.6",
         "-121.2",
         "9800",
         "5",
         "earthquake",
         ""},
        {{{"LUMO_MT_INTAKE_BOX", "32 42 -125 -114"}},
         "36.6",
         "-113.9",
         "9800",
         "5",
         "earthquake",
         "epicentre 36.6000 -113.9000 outside the region box"},
        // A box across the antimeridian.
        {{{"LUMO_MT_INTAKE_BOX", "-50 -30 165 -175"}},
         "-40",
         "179.5",
         "9800",
         "5",
         "earthquake",
         ""},
        {{{"LUMO_MT_INTAKE_BOX", "-50 -30 165 -175"}},
         "-40",
         "160",
         "9800",
         "5",
         "earthquake",
         "epicentre -40.0000 160.0000 outside the region box"},
        // A triangle over central California: a point in its bounding box
        // but outside it is refused.
        {{{"LUMO_MT_INTAKE_POLYGON", "35 -122 38 -122 35 -119"}},
         "35.5",
         "-121.5",
         "9800",
         "5",
         "earthquake",
         ""},
        {{{"LUMO_MT_INTAKE_POLYGON", "35 -122 38 -122 35 -119"}},
         "37.5",
         "-119.5",
         "9800",
         "5",
         "earthquake",
         "epicentre 37.5000 -119.5000 outside the region polygon"},
    };
    // Each case gets a new public identifier so that none is judged as a repeat of an earlier
    // case's event.
    int n = 0;
    for (const auto& c : cases) {
        const std::string id = "smi:x/e" + std::to_string(++n);
        dir.write("ev.xml",
                  eventDocument(id, "2023-07-16T14:05:37Z", c.lat, c.lon, c.depthM, c.mag, c.type));
        const RunResult r = run({dir.file("ev.xml")}, c.settings);
        // A refusal is not an error: the exit status stays 0. The 3.5 case shows the magnitude
        // limit itself is taken.
        EXPECT_EQ(r.status, 0) << r.err;
        if (c.expected.empty())
            EXPECT_TRUE(r.out.starts_with("new ")) << id << ": " << r.out;
        else
            EXPECT_EQ(r.out, "refused " + id + ": " + c.expected + "\n");
    }
}

TEST_F(Intake, BadInputIsNamedInOneLineAndNothingElseIsLost) {
    dir.write("broken.xml", "<q:quakeml");
    const RunResult r =
        run({dir.file("broken.xml"), fixturePath("faulty_events.xml"), dir.file("absent.xml")});
    // Status 1 reports that some input failed, while the good event in the faulty file is still
    // written as 0001.
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.out.substr(0, 9), "new 0001 ");
    const std::string faulty = fixturePath("faulty_events.xml");
    EXPECT_NE(r.err.find("quon_event_intake: " + dir.file("broken.xml") +
                         ": not well-formed XML: line 1: "),
              std::string::npos)
        << r.err;
    EXPECT_NE(r.err.find("quon_event_intake: " + faulty +
                         ": event smi:org.example/event/no-magnitude: has no magnitude\n"),
              std::string::npos)
        << r.err;
    EXPECT_NE(r.err.find("quon_event_intake: cannot read " + dir.file("absent.xml") + "\n"),
              std::string::npos);
    // Each complaint is one line.
    std::size_t lines = 0;
    for (char ch : r.err) lines += ch == '\n';
    EXPECT_EQ(lines, 7u) << r.err;

    // Settings errors stop before anything is read.
    const RunResult s = run({faulty}, {{"LUMO_MT_INTAKE_BOX", "32 42 -125"}});
    // Three numbers where the box needs four is a settings error, with status 2, and no input is
    // read.
    EXPECT_EQ(s.status, 2);
    EXPECT_EQ(s.err,
              "quon_event_intake: LUMO_MT_INTAKE_BOX must be \"MINLAT MAXLAT MINLON MAXLON\" in "
              "degrees, not \"32 42 -125\"\n");
}

TEST_F(Intake, KeepsClearOfTheScannersEventFilesAndADamagedState) {
    fs::create_directories(data + "/GUIDE");
    // This event file was written by something other than the intake, under the number it would
    // pick first. It must survive untouched, so the two new events take 0002 and 0003.
    quon::test::writeFile(data + "/GUIDE/0001", "quon.config 1999 197 14 5 0.0 1 2 3 4.2 1\n");
    RunResult r = run({fixturePath("two_events.xml")});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(guide("0001"), "quon.config 1999 197 14 5 0.0 1 2 3 4.2 1\n");
    EXPECT_TRUE(guide("0002").ends_with(" 2\n"));
    EXPECT_TRUE(guide("0003").ends_with(" 3\n"));

    // A state file cut off mid-object. GUIDE/0002 is removed first so that the run can be seen to
    // write nothing at all.
    quon::test::writeFile(data + "/intake/state.json", "{\"format\": \"quon intake state 1\", ");
    fs::remove(data + "/GUIDE/0002");
    r = run({fixturePath("two_events.xml")});
    EXPECT_EQ(r.status, 1);
    EXPECT_NE(r.err.find("state.json: damaged: "), std::string::npos) << r.err;
    EXPECT_NE(r.err.find("nothing taken"), std::string::npos) << r.err;
    EXPECT_FALSE(fs::exists(data + "/GUIDE/0002"));
}

TEST_F(Intake, TheFirstIdentifierIsASetting) {
    // The numbering starts at the configured value, and that number names both the file and the
    // line's last field.
    const RunResult r = run({fixturePath("prefixed.xml")}, {{"LUMO_MT_INTAKE_FIRST_ID", "700000"}});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_TRUE(guide("700000").ends_with(" 5.600000 700000\n")) << guide("700000");
}

TEST_F(Intake, ADropDirectoryIsEmptiedOfWhatWasRead) {
    const std::string drop = dir.mkdir("drop");
    // Files are backdated one minute. d.xml is left at its fresh time, so the pass skips it as
    // still arriving.
    const auto old = fs::file_time_type::clock::now() - std::chrono::minutes(1);
    auto put = [&](const std::string& name, const std::string& text) {
        quon::test::writeFile(drop + "/" + name, text);
        fs::last_write_time(drop + "/" + name, old);
    };
    put("a.xml", quon::test::readFile(fixturePath("two_events.xml")));
    put("b.xml", "not xml");
    put("c.xml.part", "<q:quake");  // still being written under a temporary name
    quon::test::writeFile(drop + "/d.xml", quon::test::readFile(fixturePath("prefixed.xml")));

    // Status 1 comes from b.xml alone. It is moved to rejected with its reason in a .why file
    // beside it.
    RunResult r = run({"--drop", drop});
    EXPECT_EQ(r.status, 1);
    EXPECT_TRUE(fs::exists(drop + "/done/a.xml"));
    EXPECT_EQ(quon::test::readFile(drop + "/rejected/b.xml"), "not xml");
    EXPECT_EQ(quon::test::readFile(drop + "/rejected/b.xml.why"),
              "not well-formed XML: line 1: Start tag expected, '<' not found\n");
    EXPECT_TRUE(fs::exists(drop + "/c.xml.part"));
    EXPECT_TRUE(fs::exists(drop + "/d.xml"));  // dropped a moment ago: the next pass
    EXPECT_TRUE(fs::exists(data + "/GUIDE/0002"));
    // Only a.xml's two events were taken. d.xml was not read, so 0003 does not exist yet.
    EXPECT_FALSE(fs::exists(data + "/GUIDE/0003"));

    fs::last_write_time(drop + "/d.xml", old);
    // done/a.xml already exists, so the second copy is kept as a.xml.1. Its events are only "seen"
    // again.
    put("a.xml", quon::test::readFile(fixturePath("two_events.xml")));  // sent again
    r = run({"--drop", drop});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_TRUE(fs::exists(data + "/GUIDE/0003"));
    EXPECT_TRUE(fs::exists(drop + "/done/a.xml.1"));
    EXPECT_NE(r.out.find("seen 0001"), std::string::npos) << r.out;
}

TEST_F(Intake, AsksAnFdsnEventServiceForTheRecentEvents) {
    const std::string answer = quon::test::readFile(fixturePath("two_events.xml"));
    int calls = 0;
    // The replies go by call count. The first run gets the two events, the second 204 No Content,
    // and every later call 500 with a two-line body.
    quon::test::LoopbackServer server([&](const std::string&) {
        ++calls;
        if (calls == 1) return quon::test::HttpReply{200, answer};
        if (calls == 2) return quon::test::HttpReply{204, ""};
        return quon::test::HttpReply{500, "Internal trouble\nmore"};
    });
    const std::map<std::string, std::string> settings = {{"LUMO_MT_EVENT_SERVICE", server.url()},
                                                         {"LUMO_MT_INTAKE_BOX", "32 42 -125 -114"},
                                                         {"LUMO_MT_INTAKE_MIN_MAGNITUDE", "3.6"},
                                                         {"LUMO_MT_INTAKE_MAX_DEPTH", "30"},
                                                         {"LUMO_MT_FDSN_RETRIES", "0"}};
    RunResult r = run({"--fdsn"}, settings);
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_TRUE(fs::exists(data + "/GUIDE/0001"));
    EXPECT_TRUE(fs::exists(data + "/GUIDE/0002"));
    ASSERT_EQ(server.targets().size(), 1u);
    const std::string q = server.targets()[0];
    EXPECT_TRUE(q.starts_with("/fdsnws/event/1/query?starttime=")) << q;
    // The loop has a single joined string, so it checks that these parameters appear together and
    // in this order.
    for (const char* part : {"&minmagnitude=3.6&maxdepth=30&minlatitude=32&maxlatitude=42"
                             "&minlongitude=-125&maxlongitude=-114&orderby=time-asc"})
        EXPECT_NE(q.find(part), std::string::npos) << q;

    r = run({"--fdsn"}, settings);  // "no events"
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out, "");

    r = run({"--fdsn"}, settings);
    EXPECT_EQ(r.status, 1);
    // Only the first line of the error body appears in the message, in parentheses, followed by
    // the full query address.
    EXPECT_TRUE(r.err.starts_with("quon_event_intake: HTTP 500 (Internal trouble) from " +
                                  server.url() + "/fdsnws/event/1/query?"))
        << r.err;

    // Without LUMO_MT_EVENT_SERVICE and without an address, the run stops with status 2 before any
    // request.
    r = run({"--fdsn"});
    EXPECT_EQ(r.status, 2);
    EXPECT_EQ(r.err,
              "quon_event_intake: no event service: give its address or set "
              "LUMO_MT_EVENT_SERVICE\n");
}

}  // namespace

namespace {

// The record the intake writes is what the products read back, and only
// for the event line it belongs to.
TEST_F(Intake, TheProductsReadTheSourceRecordOfTheirOwnEventLineOnly) {
    ASSERT_EQ(run({fixturePath("two_events.xml")}).status, 0);
    const std::string record = quon::test::readFile(data + "/intake/0001.json");
    const std::string line = guide("0001");
    // The record is accepted only together with the event line it was written for. The document
    // field holds the path of the file the event came from.
    auto s = quon::products::readEventSource(record, line);
    ASSERT_TRUE(s);
    EXPECT_EQ(s->publicId, "smi:org.example/event/2023nkxq");
    EXPECT_EQ(s->revision, 1);
    EXPECT_EQ(s->magnitudeId, "smi:org.example/magnitude/2023nkxq/mw");
    EXPECT_EQ(s->document, fixturePath("two_events.xml"));
    // The scanner wrote another event under the same number: stale.
    EXPECT_FALSE(quon::products::readEventSource(record, guide("0002")));
    // Half of the record is not JSON that can be read, so nothing is returned, even with the right
    // line.
    EXPECT_FALSE(quon::products::readEventSource(record.substr(0, record.size() / 2), line));
}

}  // namespace
