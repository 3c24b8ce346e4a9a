// quon_msgs_scan run as the site script runs it: LUMO_MT_DATDIR names a data
// directory holding lumo_trigger and GUIDE/.
#include <gtest/gtest.h>

#include <ctime>
#include <filesystem>
#include <optional>
#include <string>

#include "run_program.hpp"
#include "temp_dir.hpp"

namespace {

using quon::test::RunResult;
using quon::test::TempDir;

// The expected event line in the tests below reads this line back. Latitude 37 and 52.3 minutes
// gives 37 + 52.3/60 = 37.871666. Longitude 122 and 15.6 minutes gives 122.26, written negative.
// The depth is 8.0, the magnitude 4.2, and the event number 1234 also names the file.
const std::string kExample = "4.2 14:05 07/16 37 52.3 122 15.6 8.0 1234";

// The scanner takes the data line from the third line after the header, so the two filler lines
// only hold its place.
std::string message(const std::string& dataLine, const std::string& header = "LUMO Preliminary") {
    return header + "\nRegion: somewhere\nOrigin line\n" + dataLine + "\n";
}

// What the scanner echoes for one message (header and data line).
std::string echo(const std::string& dataLine, const std::string& header = "LUMO Preliminary") {
    // The echo keeps the given first line but always prints the fixed indented " LUMO
    // Preliminary", with blank lines around it.
    return header + "\n\n LUMO Preliminary\n" + dataLine + "\n\n";
}

// `year` is LUMO_MT_YEAR, or nullopt to leave it unset.
RunResult scanIn(const TempDir& dir, const std::string& trigger,
                 const std::optional<std::string>& year) {
    // Each call overwrites lumo_trigger. The working directory and LUMO_MT_DATDIR both point at
    // the temporary directory, so GUIDE/ and the trigger resolve there.
    dir.write("lumo_trigger", trigger);
    quon::test::RunOptions o;
    o.cwd = dir.path();
    o.setEnv["LUMO_MT_DATDIR"] = dir.path();
    if (year) {
        o.setEnv["LUMO_MT_YEAR"] = *year;
    } else {
        // The variable is removed explicitly so that a LUMO_MT_YEAR inherited from the test runner
        // cannot steer the year.
        o.unsetEnv.push_back("LUMO_MT_YEAR");
    }
    return quon::test::runProgram(quon::test::binPath("quon_msgs_scan"), {}, o);
}

std::size_t eventFilesIn(const TempDir& dir) {
    std::size_t n = 0;
    // Only non-directory entries count. The bool adds 0 or 1.
    for (auto& e : std::filesystem::directory_iterator(dir.file("GUIDE"))) n += !e.is_directory();
    return n;
}

class MsgsScan : public ::testing::Test {
  protected:
    // GUIDE must exist before a scan, because event files are written into it; the last test shows
    // what happens when it cannot be.
    MsgsScan() { dir.mkdir("GUIDE"); }

    RunResult scan(const std::string& trigger,
                   const std::optional<std::string>& year = std::string("1999")) {
        return scanIn(dir, trigger, year);
    }
    std::size_t eventFiles() const { return eventFilesIn(dir); }

    TempDir dir;
};

TEST_F(MsgsScan, WorkedExampleWritesTheEventFile) {
    RunResult r = scan("some earlier line\n" + message(kExample));
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.out, echo(kExample) + "HERE\n");
    EXPECT_EQ(r.err, "");
    // 1999 is not a leap year, so January to June hold 181 days and July 16 is day 181 + 16 = 197.
    // A time word with only hour and minute gives 0.0 seconds.
    EXPECT_EQ(dir.read("GUIDE/1234"),
              "quon.config 1999 197 14 5 0.0 37.871666 -122.260002 8.000000 4.200000 1234\n");
    // The line before the header produces no output and no file, so only 1234 is written.
    EXPECT_EQ(eventFiles(), 1u);
}

TEST_F(MsgsScan, YearComesFromTheSettingOrTheClock) {
    // 2024 is a leap year: July 16 is its 198th day.
    scan(message(kExample), "2024");
    // In a leap year January to June hold 182 days, so 182 + 16 = 198.
    EXPECT_EQ(dir.read("GUIDE/1234"),
              "quon.config 2024 198 14 5 0.0 37.871666 -122.260002 8.000000 4.200000 1234\n");

    // Unset: a message of today's date belongs to the current UTC year.
    std::time_t now = std::time(nullptr);
    std::tm utc{};
    // gmtime_r is the POSIX thread-safe form and gives the UTC calendar date.
    gmtime_r(&now, &utc);
    char line[128];
    // Using today's month and day makes the year rule choose the current year. Event 55 is written
    // to a file named 0055.
    std::snprintf(line, sizeof line, "4.0 01:02 %02d/%02d 37 0 122 0 8.0 55", utc.tm_mon + 1,
                  utc.tm_mday);
    // Unset and empty mean the same.
    for (const auto& year : {std::optional<std::string>(), std::optional<std::string>("")}) {
        RunResult r = scan(message(line), year);
        EXPECT_EQ(r.status, 0);
        std::string written = dir.read("GUIDE/0055");
        // Seventeen characters are "quon.config " (12), the four-digit year and one space. Both
        // loop passes write and read the same file 0055.
        EXPECT_EQ(written.substr(0, 17), "quon.config " + std::to_string(utc.tm_year + 1900) + " ");
    }
}

// The table pins several cases. Magnitude 3.49 qualifies and 3.48 does not. Numbers under four
// digits are zero-padded in the file name (56 becomes 0056), while 123456 stays whole. Event
// number 0 and magnitude 0.0 are silent and write nothing. A non-numeric magnitude or a negative
// number is reported as not an event.
TEST(MsgsScanOutcomes, ByMagnitudeAndEventNumber) {
    struct Case {
        std::string dataLine;
        std::string said;  // between the echo and "HERE"
        std::string file;  // event file expected, "" for none
    } cases[] = {
        {"3.2 14:05 07/16 37 52.3 122 15.6 8.0 1234", "Lumo event 1234 is too small to proceed\n",
         ""},
        {"3.49 14:05 07/16 37 52.3 122 15.6 8.0 1234", "", "GUIDE/1234"},
        {"3.48 14:05 07/16 37 52.3 122 15.6 8.0 1234", "Lumo event 1234 is too small to proceed\n",
         ""},
        {"3.5 14:05 07/16 37 52.3 122 15.6 8.0 56", "", "GUIDE/0056"},
        {"5.1 14:05 07/16 37 52.3 122 15.6 8.0 123456", "", "GUIDE/123456"},
        {"M4.2 14:05 07/16 37 52.3 122 15.6 8.0 1234", "Not a lumo event message\n", ""},
        {"4.2 14:05 07/16 37 52.3 122 15.6 8.0 -7", "Not a lumo event message\n", ""},
        {"4.2 14:05 07/16 37 52.3 122 15.6 8.0 0", "", ""},
        {"0.0 14:05 07/16 37 52.3 122 15.6 8.0 1234", "", ""},
    };
    for (const auto& c : cases) {
        // Each case gets its own directory so that a file from one case is not counted in the
        // next.
        TempDir fresh;
        fresh.mkdir("GUIDE");
        // scanIn has no default year, so 1999 is passed explicitly.
        RunResult r = scanIn(fresh, message(c.dataLine), "1999");
        EXPECT_EQ(r.status, 0) << c.dataLine;
        EXPECT_EQ(r.out, echo(c.dataLine) + c.said + "HERE\n") << c.dataLine;
        EXPECT_EQ(eventFilesIn(fresh), c.file.empty() ? 0u : 1u) << c.dataLine;
        if (!c.file.empty()) {
            EXPECT_TRUE(fresh.exists(c.file)) << c.dataLine;
        }
    }
}

TEST_F(MsgsScan, OnlyAnExactPreliminaryHeaderStartsAMessage) {
    // A header that differs in case, in its second word or by a missing word starts nothing.
    // Nothing is echoed at all.
    RunResult r = scan(message(kExample, "lumo Preliminary") + message(kExample, "LUMO Final") +
                       message(kExample, "LUMO"));
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(eventFiles(), 0u);
}

TEST_F(MsgsScan, BlankLineIsAHeaderOnlyAfterASilentMessage) {
    // After a handled message the header words read RESET.
    RunResult r = scan(message(kExample) + "\nx\ny\n2.0 1:1 1/1 1 0 1 0 1 9\n");
    EXPECT_EQ(r.out, echo(kExample) + "HERE\n");

    // A message found too small also counts as handled, so the blank line after it is again not
    // taken for a header. Event 9 is printed padded as 0009.
    r = scan(message("3.0 1:1 1/1 1 0 1 0 1 9") + "\nx\ny\n2.0 1:1 1/1 1 0 1 0 1 9\n");
    EXPECT_EQ(r.out, echo("3.0 1:1 1/1 1 0 1 0 1 9") + "Lumo event 0009 is too small to proceed\n" +
                         "HERE\n");

    // After the silent outcome the words still read LUMO Preliminary, so the
    // blank line and the three lines after it are taken for a message.
    r = scan(message("4.2 1:1 1/1 1 0 1 0 1 0") + "\nx\ny\n3.0 2:2 2/2 1 0 1 0 1 9\n");
    EXPECT_EQ(r.out, echo("4.2 1:1 1/1 1 0 1 0 1 0") + "HERE\n" +
                         "\n\n LUMO Preliminary\n3.0 2:2 2/2 1 0 1 0 1 9\n\n" +
                         "Lumo event 0009 is too small to proceed\nHERE\n");
}

TEST_F(MsgsScan, TwoQualifyingMessagesWriteTwoFiles) {
    RunResult r =
        scan(message(kExample) + "other\n" + message("4.8 03:00 01/02 40 0 120 0 10.0 77"));
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(dir.read("GUIDE/0077"),
              "quon.config 1999 2 3 0 0.0 40.000000 -120.000000 10.000000 4.800000 77\n");
    EXPECT_TRUE(dir.exists("GUIDE/1234"));
}

// The exit status 255 is checked together with the text on standard output. Standard error is not
// examined here.
TEST_F(MsgsScan, FailuresSayWhyOnStandardOutputAndEndWith255) {
    quon::test::RunOptions o;
    o.cwd = dir.path();
    o.unsetEnv = {"LUMO_MT_DATDIR"};
    RunResult r = quon::test::runProgram(quon::test::binPath("quon_msgs_scan"), {}, o);
    EXPECT_EQ(r.status, 255);
    EXPECT_EQ(r.out, "Missing environment variable LUMO_MT_DATDIR (source quon.config)\n");

    o.unsetEnv.clear();
    // A directory that does not exist makes the trigger path unreadable. The message, leading
    // space and all, names the full path.
    o.setEnv["LUMO_MT_DATDIR"] = dir.file("nowhere");
    r = quon::test::runProgram(quon::test::binPath("quon_msgs_scan"), {}, o);
    EXPECT_EQ(r.status, 255);
    EXPECT_EQ(r.out, " is no lumo_trigger file: " + dir.file("nowhere") + "/lumo_trigger\n");

    // A year that is not a number stops the run before any event file is written.
    r = scan(message(kExample), "recent");
    EXPECT_EQ(r.status, 255);
    EXPECT_EQ(r.out, "LUMO_MT_YEAR is not a year: recent\n");
    EXPECT_EQ(eventFiles(), 0u);
}

TEST_F(MsgsScan, EventThatCannotBeWrittenIsReportedAndTheRestStillHandled) {
    // A plain file where GUIDE should be makes the event write fail. The run still echoes and
    // handles the next message, and ends with 255.
    std::filesystem::remove(dir.file("GUIDE"));
    dir.write("GUIDE", "a file where the directory should be");
    RunResult r = scan(message(kExample) + message("3.0 1:1 1/1 1 0 1 0 1 9"));
    EXPECT_EQ(r.status, 255);
    EXPECT_EQ(r.out, echo(kExample) + "Cannot write event file " + dir.path() + "/GUIDE/1234\n" +
                         "HERE\n" + echo("3.0 1:1 1/1 1 0 1 0 1 9") +
                         "Lumo event 0009 is too small to proceed\nHERE\n");
}

}  // namespace
