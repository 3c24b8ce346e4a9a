// quon_lumo_getdata: copies one event's files of one family from the archive
// into the working directory under the names the scheduler checks.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "run_program.hpp"
#include "temp_dir.hpp"

namespace fs = std::filesystem;
using quon::test::binPath;
using quon::test::RunOptions;
using quon::test::runProgram;
using quon::test::TempDir;

namespace {

// Runs quon_lumo_getdata in a work directory against an archive laid out as year/day-of-year/HHMM,
// with the station list and the archive root given through LUMO_MT_STATLIST and LUMO_MT_ARCHIVE.
// The tests check its report, its exit status and the files it copies. SetUp builds one event
// directory with files of several families and some odd names, plus a three-station list. fetch
// adds the family to the fixed event arguments (day 197, 07-16, 2023, 14:05, 5 minutes), and
// workFiles lists what landed in work, sorted. Copies are named YYYYMMDDhhmmss.STATION.CHANNEL,
// e.g. 20230716140500.AAA.HLZ.
const std::vector<std::string> kEventArgs = {"197", "0716", "2023", "14", "05", "5"};

class GetData : public ::testing::Test {
  protected:
    void SetUp() override {
        // The day of year 197 and the start 1405 from kEventArgs give the directory path.
        eventDir_ = dir_.path() + "/archive/2023/197/1405";
        fs::create_directories(eventDir_);
        fs::create_directories(dir_.path() + "/work");
        // AAA has the full HL set and a BHZ; BBB and DDD have HLZ only. bad.name.HLZ.sac has an
        // extra dot, HLX is none of Z, N or E, and plain AAA.HLZ lacks the .sac suffix.
        for (const char* name :
             {"AAA.HLZ.sac", "AAA.HLN.sac", "AAA.HLE.sac", "BBB.HLZ.sac", "AAA.BHZ.sac",
              "DDD.HLZ.sac", "bad.name.HLZ.sac", "AAA.HLX.sac", "AAA.HLZ"}) {
            quon::test::writeFile(eventDir_ + "/" + name, std::string("bytes of ") + name);
        }
        // CCC is listed but has no files. DDD has a file but no line in the list, yet it is still
        // reported.
        dir_.write("stations", "AAA 36.0 -121.0\nBBB 36.1 -121.1\nCCC 36.2 -121.2\n");
    }

    quon::test::RunResult fetch(const std::vector<std::string>& tail, bool withArchive = true) {
        std::vector<std::string> args = kEventArgs;
        args.insert(args.end(), tail.begin(), tail.end());
        RunOptions o;
        o.cwd = dir_.path() + "/work";
        o.setEnv["LUMO_MT_STATLIST"] = dir_.file("stations");
        // withArchive false removes LUMO_MT_ARCHIVE to test that the program refuses to run.
        if (withArchive)
            o.setEnv["LUMO_MT_ARCHIVE"] = dir_.path() + "/archive";
        else
            o.unsetEnv.push_back("LUMO_MT_ARCHIVE");
        return runProgram(binPath("quon_lumo_getdata"), args, o);
    }

    std::vector<std::string> workFiles() const {
        std::vector<std::string> names;
        for (const auto& e : fs::directory_iterator(dir_.path() + "/work")) {
            names.push_back(e.path().filename().string());
        }
        std::sort(names.begin(), names.end());
        return names;
    }

    TempDir dir_;
    std::string eventDir_;
};

TEST_F(GetData, CopiesTheFamilyAndSaysWhatIsFoundAndMissing) {
    auto r = fetch({"HL"});
    // 7 missing is BBB's 2, CCC's 3 and DDD's 2 channels. Channels are given in the order Z, N, E.
    EXPECT_EQ(r.out, "quon_lumo_getdata: " + eventDir_ +
                         " family HL, 5 minutes from 2023-07-16 14:05\n"
                         "found   AAA     HLZ HLN HLE\n"
                         "found   BBB     HLZ\n"
                         "missing BBB     HLN HLE\n"
                         "missing CCC     HLZ HLN HLE\n"
                         "found   DDD     HLZ\n"
                         "missing DDD     HLN HLE\n"
                         "quon_lumo_getdata: 5 files copied, 7 missing\n");
    EXPECT_EQ(r.err, "");
    EXPECT_EQ(r.status, 0);
    // Other families, odd names and files without the suffix stay behind.
    EXPECT_EQ(workFiles(),
              (std::vector<std::string>{"20230716140500.AAA.HLE", "20230716140500.AAA.HLN",
                                        "20230716140500.AAA.HLZ", "20230716140500.BBB.HLZ",
                                        "20230716140500.DDD.HLZ"}));
    EXPECT_EQ(quon::test::readFile(dir_.path() + "/work/20230716140500.AAA.HLN"),
              "bytes of AAA.HLN.sac");
}

TEST_F(GetData, FamilyIsTheFirstTwoCharactersAndReplacesEarlierCopies) {
    // A stale copy that the fetch must replace.
    quon::test::writeFile(dir_.path() + "/work/20230716140500.AAA.BHZ", "stale");
    // Only "BH" is taken from "BHZ", so BHN and BHE are looked for too.
    auto r = fetch({"BHZ"});
    EXPECT_EQ(r.status, 0);
    EXPECT_NE(r.out.find("found   AAA     BHZ\nmissing AAA     BHN BHE\n"), std::string::npos)
        << r.out;
    EXPECT_EQ(quon::test::readFile(dir_.path() + "/work/20230716140500.AAA.BHZ"),
              "bytes of AAA.BHZ.sac");
}

TEST_F(GetData, AFamilyTheArchiveHoldsNoneOfIsNoFailure) {
    // No LH files in the archive still gives status 0, with nothing copied.
    auto r = fetch({"LH"});
    EXPECT_EQ(r.status, 0) << r.out;
    EXPECT_NE(r.out.find("quon_lumo_getdata: 0 files copied, "), std::string::npos) << r.out;
    EXPECT_TRUE(workFiles().empty());
}

TEST_F(GetData, AnEventMissingFromTheArchiveCopiesNothing) {
    // Day 198 has no directory in the archive. With the station list unset, the report shows 0
    // missing and the exit status is 1.
    std::vector<std::string> args = {"198", "0717", "2023", "14", "05", "5", "HL"};
    RunOptions o;
    o.cwd = dir_.path() + "/work";
    o.setEnv["LUMO_MT_ARCHIVE"] = dir_.path() + "/archive";
    o.unsetEnv.push_back("LUMO_MT_STATLIST");
    auto r = runProgram(binPath("quon_lumo_getdata"), args, o);
    EXPECT_EQ(r.out, "quon_lumo_getdata: " + dir_.path() +
                         "/archive/2023/198/1405 family HL, 5 minutes from 2023-07-17 14:05\n"
                         "quon_lumo_getdata: no waveforms of this event in the archive\n"
                         "quon_lumo_getdata: 0 files copied, 0 missing\n");
    EXPECT_EQ(r.status, 1);
    EXPECT_TRUE(workFiles().empty());
}

TEST_F(GetData, RefusesBadArgumentsBeforeTouchingAnything) {
    struct Case {
        std::vector<std::string> args;
        std::string message;
    };
    // The archive is set in each case, so only the arguments are wrong. Each message goes to
    // stdout followed by this usage line, with status 255.
    const std::string usage = "usage: quon_lumo_getdata DDD MMDD YYYY HH MM MINUTES FAMILY\n";
    const std::vector<Case> cases = {
        {{"197", "0716", "2023", "14", "05", "5"}, "expected 7 arguments"},
        {{"97", "0716", "2023", "14", "05", "5", "HL"},
         "day of year must be three digits, 001 to 366"},
        {{"367", "0716", "2023", "14", "05", "5", "HL"},
         "day of year must be three digits, 001 to 366"},
        {{"197", "1316", "2023", "14", "05", "5", "HL"}, "month and day must be four digits MMDD"},
        {{"197", "0716", "23", "14", "05", "5", "HL"}, "year must be four digits"},
        {{"197", "0716", "2023", "24", "05", "5", "HL"}, "hour must be two digits, 00 to 23"},
        {{"197", "0716", "2023", "14", "5", "5", "HL"}, "minute must be two digits, 00 to 59"},
        {{"197", "0716", "2023", "14", "05", "0", "HL"},
         "duration must be a number of minutes, 1 to 1440"},
        {{"197", "0716", "2023", "14", "05", "5", "H"},
         "channel family must begin with two letters or digits"},
        {{"197", "0716", "2023", "14", "05", "5", "../HL"},
         "channel family must begin with two letters or digits"},
        {{"197", "0716", "2023", "14", "05", "5", "HL/.."},
         "channel family must begin with two letters or digits"},
    };
    for (const auto& c : cases) {
        RunOptions o;
        o.cwd = dir_.path() + "/work";
        o.setEnv["LUMO_MT_ARCHIVE"] = dir_.path() + "/archive";
        auto r = runProgram(binPath("quon_lumo_getdata"), c.args, o);
        EXPECT_EQ(r.out, "quon_lumo_getdata: " + c.message + "\n" + usage) << c.args[0];
        EXPECT_EQ(r.status, 255);
    }
    auto r = fetch({"HL"}, /*withArchive=*/false);
    EXPECT_EQ(r.out, "quon_lumo_getdata: LUMO_MT_ARCHIVE is not set (source quon.config)\n");
    EXPECT_EQ(r.status, 255);
    // None of the refused calls may write anything into work.
    EXPECT_TRUE(workFiles().empty());
}

}  // namespace
