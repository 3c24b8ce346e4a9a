// Start-up of the scheduler: settings, run list, station table and event
// line, and every way a run ends before the data are fetched.
#include <gtest/gtest.h>

#include <filesystem>
#include <tuple>

#include "capture.hpp"
#include "sched_fixture.hpp"
#include "settings.hpp"
#include "stations.hpp"

namespace quon::sched::test {
namespace {

// Each test gets a fresh site holding a one-station file with AAA and the standard event line, so
// start-up succeeds unless the test breaks one piece of it.
class SchedStartup : public ::testing::Test {
  protected:
    SchedSite site;
    void SetUp() override {
        site.writeStations("AAA 37.5 -121.0\n");
        site.writeEvent(kEventLine);
    }
    // Nothing but what the test put there may be in the working directory.
    void expectUntouched(const std::vector<std::string>& before) {
        // Only names are compared, not contents, and files() sorts them, so a failed start passes
        // if it creates and removes nothing.
        EXPECT_EQ(site.files(), before);
    }
};

TEST_F(SchedStartup, RequiredSettings) {
    struct Case {
        const char* variable;
        const char* value;  // nullptr: unset
        std::string err;
    };
    // Besides absence, the cases cover malformed values: a stream shorter than two characters, a
    // decimal or negative count, and "20 " with a trailing space, which is not taken as a whole
    // number.
    const Case cases[] = {
        {"LUMO_MT_STATLIST", nullptr, "Error: LUMO_MT_STATLIST is not set\n"},
        {"LUMO_MT_PROG1_STATLIST", nullptr, "Error: LUMO_MT_PROG1_STATLIST is not set\n"},
        {"LUMO_MT_BINDIR", nullptr, "Error: LUMO_MT_BINDIR is not set\n"},
        {"LUMO_MT_DATASTREAM", nullptr, "Error: LUMO_MT_DATASTREAM is not set\n"},
        {"LUMO_MT_DATASTREAM", "SHZ", "Error: LUMO_MT_DATASTREAM must begin with BH or LH\n"},
        {"LUMO_MT_DATASTREAM", "B", "Error: LUMO_MT_DATASTREAM must begin with BH or LH\n"},
        {"LUMO_MT_PROG1_NSTAT", nullptr, "Error: LUMO_MT_PROG1_NSTAT is not set\n"},
        {"LUMO_MT_PROG1_NSTAT", "4.5", "Error: LUMO_MT_PROG1_NSTAT is not a whole number\n"},
        {"LUMO_MT_PROG1_NSTAT", "-1", "Error: LUMO_MT_PROG1_NSTAT must not be negative\n"},
        {"LUMO_MT_PROG1_STATMAX", nullptr, "Error: LUMO_MT_PROG1_STATMAX is not set\n"},
        {"LUMO_MT_PROG1_STATMAX", "20 ", "Error: LUMO_MT_PROG1_STATMAX is not a whole number\n"},
        {"LUMO_MT_PLOT", nullptr, "Error: LUMO_MT_PLOT is not set\n"},
        {"LUMO_MT_PLOT", "yes", "Error: LUMO_MT_PLOT is not a whole number\n"},
    };
    const auto before = site.files();
    const auto defaults = site.env;
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.variable) + "=" + (c.value ? c.value : "(unset)"));
        // Restoring the defaults each round keeps one case's change from masking the next, so each
        // message belongs to the one variable altered.
        site.env = defaults;
        if (c.value)
            site.env[c.variable] = c.value;
        else
            site.env.erase(c.variable);
        const auto r = site.start();
        EXPECT_EQ(r.status, 255);
        // Settings are refused before anything reaches standard output, not even the run list.
        EXPECT_EQ(r.out, "");
        EXPECT_EQ(r.err, c.err);
        expectUntouched(before);
    }
}

TEST_F(SchedStartup, StationFileCannotBeOpened) {
    site.env["LUMO_MT_STATLIST"] = site.root() + "/no-such-file";
    const auto r = site.start();
    EXPECT_EQ(r.status, 255);
    // The run list is echoed before the station file is opened, so AAA still appears when the open
    // fails.
    EXPECT_EQ(r.out, "AAA\n");
    EXPECT_EQ(r.err, "Error: cannot open station file " + site.root() + "/no-such-file\n");
}

TEST_F(SchedStartup, StationTableCapacity) {
    site.writeStations("AAA 37.5 -121.0\nBBB 38 -122.25\nCCC -1 2\n");
    site.env["LUMO_MT_PROG1_STATLIST"] = "BBB";
    // Each echoed station line ends in a flag: 0 for BBB, which is in the run list, and -1 for the
    // others. Coordinates print with six decimals.
    const std::string echo =
        "BBB\nAAA 37.500000 -121.000000 -1\nBBB 38.000000 -122.250000 0\n"
        "CCC -1.000000 2.000000 -1\n";
    const auto before = site.files();

    // With capacity 2 the third line overflows, yet CCC is already in the echo: a line is printed
    // before the count is checked.
    site.env["LUMO_MT_PROG1_STATMAX"] = "2";
    auto r = site.start();
    EXPECT_EQ(r.status, 255);
    EXPECT_EQ(r.out, echo);
    EXPECT_EQ(r.err, "Error: Number of stations exceeds statmax\n");
    expectUntouched(before);
    // In a log that takes both streams the message follows the echo of the
    // line that overflowed.
    EXPECT_EQ(site.startMerged().out, echo + "Error: Number of stations exceeds statmax\n");

    // A file of exactly the capacity loads; the run then ends at the
    // missing event file, on standard output.
    site.env["LUMO_MT_PROG1_STATMAX"] = "3";
    // With the event file gone, the stop comes after the whole table has loaded, which shows that
    // three stations fit in a capacity of three. The directory is then left empty.
    std::filesystem::remove(site.runDir() + "/quon_lumo_sched.in");
    r = site.start();
    EXPECT_EQ(r.status, 255);
    EXPECT_EQ(r.out, echo + "There is no quon_lumo_sched.in file\n");
    EXPECT_EQ(r.err, "");
    EXPECT_TRUE(site.files().empty());
}

TEST_F(SchedStartup, MalformedEventLines) {
    struct Case {
        const char* line;
        std::string err;
    };
    // Field 1 is the leading word, so the year is field 2, the day of year 3, the hour 4 and the
    // minute 5. Day 366 is refused for 1999, which has 365 days.
    const Case cases[] = {
        {"quon.config 2000 60 7 5 0.0 37.0 -121.0 8.0 4.2\n",
         "Error: quon_lumo_sched.in holds 10 of the 11 fields of the event line\n"},
        {"", "Error: quon_lumo_sched.in holds 0 of the 11 fields of the event line\n"},
        {"quon.config 20x0 60 7 5 0.0 37.0 -121.0 8.0 4.2 1234\n",
         "Error: field 2 of the event line in quon_lumo_sched.in is not a number: 20x0\n"},
        {"quon.config 2000 60 7 5 0.0 37.0N -121.0 8.0 4.2 1234\n",
         "Error: field 7 of the event line in quon_lumo_sched.in is not a number: 37.0N\n"},
        {"quon.config 1999 366 7 5 0.0 37.0 -121.0 8.0 4.2 1234\n",
         "Error: field 3 of the event line in quon_lumo_sched.in is out of range: 366\n"},
        {"quon.config 2000 60 24 5 0.0 37.0 -121.0 8.0 4.2 1234\n",
         "Error: field 4 of the event line in quon_lumo_sched.in is out of range: 24\n"},
        {"quon.config 2000 60 7 60 0.0 37.0 -121.0 8.0 4.2 1234\n",
         "Error: field 5 of the event line in quon_lumo_sched.in is out of range: 60\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.line);
        // The event file is rewritten before the listing is taken, so before includes it.
        site.writeEvent(c.line);
        const auto before = site.files();
        const auto r = site.start();
        EXPECT_EQ(r.status, 255);
        EXPECT_EQ(r.out, "AAA\nAAA 37.500000 -121.000000 0\n");
        EXPECT_EQ(r.err, c.err);
        expectUntouched(before);
    }
}

// Names that could not be command arguments, over-long names and short lines
// are refused and take no part; the run goes on without them, and here ends
// because no station has data.
TEST_F(SchedStartup, RefusedNamesAndLinesTakeNoPart) {
    site.writeStations(
        "AAA 37.5 -121.0\nTOOLONGNAME 37.1 -121.0\nA;rm 37.1 -121.0\nBAD 37.x -121\n"
        "SHORT 37.0\n\nBBB 37.6 -121.0 ignored fields\n");
    // Run-list names are capped at 5 characters, station names at 7. The warning counts 4 names,
    // including the two refused ones.
    site.env["LUMO_MT_PROG1_STATLIST"] = "AAA TOOLONG B$x BBB";
    site.env["LUMO_MT_PROG1_NSTAT"] = "6";
    const auto r = site.start();
    EXPECT_EQ(r.status, 255);
    // Only accepted stations are echoed. BBB's 37.6 prints as 37.599998 because the latitude is
    // held as a float. The first fetch asks for family HL.
    const std::string head =
        "AAA\nBBB\nAAA 37.500000 -121.000000 0\nBBB 37.599998 -121.000000 0\n" + site.binDir() +
        "/quon_lumo_getdata 060 0229 2000 07 05 5 HL > msgs.getdata\n";
    EXPECT_EQ(r.out.substr(0, head.size()), head);
    // Only the start and end of standard output are compared; the lines between are left
    // unchecked.
    const std::string tail =
        "min1f=3\tmin2f=3\tmin3f=3\n_dtream=\t_dtream=\t_dtream=\n"
        "Station count 0  Quitting\n";
    ASSERT_GE(r.out.size(), tail.size());
    EXPECT_EQ(r.out.substr(r.out.size() - tail.size()), tail);
    const std::string errHead =
        "Error: run-list name TOOLONG is longer than 5 characters; it takes no part\n"
        "Error: run-list name B$x holds characters other than letters, digits, '_', '-' and '.'; "
        "it takes no part\n"
        "Warning: LUMO_MT_PROG1_STATLIST holds 4 names, fewer than LUMO_MT_PROG1_NSTAT=6\n"
        "Error: station name TOOLONGNAME on line 2 is longer than 7 characters; it takes no "
        "part\n"
        "Error: station name A;rm on line 3 holds characters other than letters, digits, '_', "
        "'-' and '.'; it takes no part\n"
        "Error: station file line 4 is not \"name latitude longitude\"; it takes no part\n"
        "Error: station file line 5 is not \"name latitude longitude\"; it takes no part\n"
        "max_count= 8e+06\tmax_threshold= 8e+04 \n";
    EXPECT_EQ(r.err.substr(0, errHead.size()), errHead);
    // The run stops before any inversion input is written or any preparation is run.
    EXPECT_FALSE(site.exists("mt_inv.in"));
    EXPECT_FALSE(site.exists("msgs.prepdata"));
}

TEST_F(SchedStartup, RunListTakesOnlyTheFirstNames) {
    site.writeStations(
        "AAA 37.5 -121.0\nsta 37.6 -121.0\nSTA1 37.7 -121.0\nSTA 37.8 -121\n"
        "LATE 37.9 -121\n");
    site.env["LUMO_MT_PROG1_STATLIST"] = "STA AAA LATE";
    site.env["LUMO_MT_PROG1_NSTAT"] = "2";
    const auto r = site.start();
    // Name matching is exact and case-sensitive: sta and STA1 stay -1 while STA is 0. With NSTAT 2
    // only STA and AAA are taken from the run list, so LATE is flagged -1 though listed.
    const std::string head =
        "STA\nAAA\nAAA 37.500000 -121.000000 0\nsta 37.599998 -121.000000 -1\n"
        "STA1 37.700001 -121.000000 -1\nSTA 37.799999 -121.000000 0\n"
        "LATE 37.900002 -121.000000 -1\n";
    EXPECT_EQ(r.out.substr(0, head.size()), head);
}

}  // namespace
}  // namespace quon::sched::test

namespace quon::sched {
namespace {

TEST(SchedStationTable, PreferredFamilySetsExpectedCountAndInterval) {
    for (const auto& [stream, npts, dt] :
         {std::tuple{"BHZ", 6000.0f, 0.05f}, {"BH", 6000.0f, 0.05f}, {"LH", 300.0f, 1.0f}}) {
        SCOPED_TRACE(stream);
        Settings settings;
        settings.dataStream = stream;
        settings.statmax = 5;
        test::Capture cap;
        auto table = parseStations(cap.console(), "AAA 1 2\nBBB 3 4\n", settings, {"BBB"});
        ASSERT_TRUE(table);
        ASSERT_EQ(table->size(), 2u);
        // AAA is not in the run list, so it is flagged kNotInRunList.
        EXPECT_EQ((*table)[0].flag, kNotInRunList);
        EXPECT_EQ((*table)[1].flag, kUsable);
        EXPECT_EQ((*table)[1].stream, std::string(stream).substr(0, 2));
        EXPECT_EQ((*table)[1].npts, npts);
        EXPECT_EQ((*table)[1].dt, dt);
    }
}

TEST(SchedEventLine, TimeStampAndDate) {
    // Day 60 is 29 February in leap year 2000 but 1 March in 1999. The stamp ends in 00 although
    // the seconds field is 12.5, so the seconds do not enter it.
    auto e = parseEventLine("anything 2000 60 7 5 12.5 37.0 -121.0 8.0 4.2 1234");
    ASSERT_TRUE(e);
    const EventTime t = eventTime(*e);
    EXPECT_EQ(t.month, 2);
    EXPECT_EQ(t.day, 29);
    EXPECT_EQ(t.stamp, "20000229070500");
    EXPECT_EQ(eventTime(*parseEventLine("x 1999 60 23 59 0.0 0 0 0 0 1")).stamp, "19990301235900");
}

}  // namespace
}  // namespace quon::sched
