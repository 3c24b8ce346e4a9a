// quon_get_resp run in a working directory with LUMO_MT_RESP naming the
// network's response file; the reader itself on buffers.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "response_file.hpp"
#include "run_program.hpp"
#include "temp_dir.hpp"

namespace {

using quon::test::RunResult;
using quon::test::TempDir;

// Entries of other channels and value lines come first; the BHZ entry with
// flag word 0 does not qualify, the one with X2 does, the later one with 1 is
// never reached.
const std::string kResponse =
    "ABC  BHN 1990.001.00 2099.365.00 20.0 1.0 2\n"
    "1.0e+09 1 1\n"
    "0.0 0.0\n"
    "-1.0 1.0\n"
    "ABC  BHZ 1990.001.00 2099.365.00 20.0 1.0 0\n"
    "3.0e+09 0 1\n"
    "-9.0 9.0\n"
    "ABC  BHZ 1990.001.00 2099.365.00 20.0 1.0 X2\n"
    "2.5e+09 2 3\n"
    "0.0 0.0\n"
    "0.0 0.0\n"
    "-0.0370 0.0370\n"
    "-0.0370 -0.0370 -118.7\n"
    "423.4\n"
    "ABC  BHZ 2000.001.00 2099.365.00 20.0 1.0 1\n"
    "9.9e+09 0 0\n"
    "ABC  LG_Z 1990.001.00 2099.365.00 20.0 1.0 12\n"
    "2.5e+09 2 3\n"
    "0.0 0.0 0.0 0.0\n"
    "-0.0370 0.0370 -0.0370 -0.0370 -118.7 423.4\n";

// Traced from the X2 entry: "2.5e+09 2 3" gives the constant, 2 zeros and 3 poles. The pairs are
// then read as whitespace-separated numbers across line breaks, so "-118.7" and "423.4" on
// separate lines form one pole.
const std::string kPoleZero =
    "CONSTANT 2.5e+09\n"
    "ZEROS 2\n"
    "0.0000e+00  0.0000e+00\n"
    "0.0000e+00  0.0000e+00\n"
    "POLES 3\n"
    "-3.7000e-02  3.7000e-02\n"
    "-3.7000e-02  -3.7000e-02\n"
    "-1.1870e+02  4.2340e+02\n";

class GetResp : public ::testing::Test {
  protected:
    // Each test starts with kResponse as the only file in its own directory.
    GetResp() { dir.write("resp.txt", kResponse); }

    // The program writes its .zp file into the working directory, which is the test directory
    // here.
    RunResult run(const std::vector<std::string>& args) {
        quon::test::RunOptions o;
        o.cwd = dir.path();
        o.setEnv["LUMO_MT_RESP"] = dir.file("resp.txt");
        return quon::test::runProgram(quon::test::binPath("quon_get_resp"), args, o);
    }
    // Every file except the response file is counted, so a leftover temporary or stale output
    // shows up.
    std::size_t files() const {
        std::size_t n = 0;
        for (auto& e : std::filesystem::directory_iterator(dir.path()))
            n += e.path().filename() != "resp.txt";
        return n;
    }

    TempDir dir;
};

TEST_F(GetResp, FirstQualifyingEntryBecomesThePoleZeroFile) {
    RunResult r = run({"name=ABC", "comp=BHZ"});
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.out, "");
    // Stderr names the output, reprints the chosen entry line with its date fields unpadded
    // ("1990.001.00" becomes "1990.1.0") and its flag word, then gives a count.
    EXPECT_EQ(r.err,
              "name=ABC_BHZ.zp\n"
              " ABC  BHZ 1990.1.0 2099.365.0 X2\n"
              "Number of zeros and poles file[s] found:1\n");
    EXPECT_EQ(dir.read("ABC_BHZ.zp"), kPoleZero);
    EXPECT_EQ(files(), 1u);  // no temporary file left beside it
}

TEST_F(GetResp, LgComponentGainsAZeroAtTheOrigin) {
    RunResult r = run({"name=ABC", "comp=LG_Z"});
    EXPECT_EQ(r.status, 0);
    // The file's 2 zeros become 3 here: for this component one zero at the origin is added ahead
    // of the rest.
    EXPECT_EQ(dir.read("ABC_LG_Z.zp"),
              "CONSTANT 2.5e+09\n"
              "ZEROS 3\n"
              "0.0000e+00  0.0000e+00\n"
              "0.0000e+00  0.0000e+00\n"
              "0.0000e+00  0.0000e+00\n"
              "POLES 3\n"
              "-3.7000e-02  3.7000e-02\n"
              "-3.7000e-02  -3.7000e-02\n"
              "-1.1870e+02  4.2340e+02\n");
}

TEST_F(GetResp, NoQualifyingEntryLeavesNoFileAndFails) {
    // A stale file of the same name must be removed when no entry qualifies.
    dir.write("ABC_BHE.zp", "CONSTANT 1\nZEROS 0\nPOLES 0\n");  // from an earlier run
    // Matching is exact: lower case "abc" and the longer "ABCDE" both miss, and there is no BHE
    // entry anyway.
    for (std::string name : {"ABC", "abc", "ABCDE"}) {
        RunResult r = run({"name=" + name, "comp=BHE"});
        EXPECT_EQ(r.status, 255) << name;
        EXPECT_EQ(r.err, "name=" + name + "_BHE.zp\nNo response entry for " + name + " BHE in " +
                             dir.file("resp.txt") + "\n")
            << name;
        EXPECT_FALSE(dir.exists(name + "_BHE.zp")) << name;
    }
    // Zero confirms that the stale file was deleted and nothing new was written.
    EXPECT_EQ(files(), 0u);
}

// Twenty zeros and twenty poles are accepted, and 21 is refused. LG_Z with 20 listed zeros is
// refused because the added origin zero makes 21. Fewer pairs than counted, a negative count, or a
// missing count line each give "incomplete".
TEST_F(GetResp, UnusableEntriesAreRefusedWithoutWritingPastTheStorage) {
    std::string twenty;
    for (int i = 0; i < 20; ++i) twenty += "-1.0 1.0\n";
    struct Case {
        std::string comp;
        std::string entry;
        std::string message;  // "" when the entry is taken
    } cases[] = {
        {"BHZ", "1.0 20 20\n" + twenty + twenty, ""},
        {"BHZ", "1.0 21 0\n" + twenty + "0 0\n",
         "Response entry for ABC BHZ has 21 zeros, more than 20\n"},
        {"LG_Z", "1.0 20 0\n" + twenty, "Response entry for ABC LG_Z has 21 zeros, more than 20\n"},
        {"BHZ", "1.0 0 21\n" + twenty + "0 0\n",
         "Response entry for ABC BHZ has 21 poles, more than 20\n"},
        {"BHZ", "1.0 1 2\n0 0\n-1 1\n", "Response entry for ABC BHZ is incomplete\n"},
        {"BHZ", "1.0 -1 2\n-1 1\n-1 1\n", "Response entry for ABC BHZ is incomplete\n"},
        {"BHZ", "", "Response entry for ABC BHZ is incomplete\n"},
    };
    for (const auto& c : cases) {
        std::string line = "ABC  " + c.comp + " 1990.001.00 2099.365.00 20.0 1.0 1\n";
        dir.write("resp.txt", line + c.entry);
        RunResult r = run({"name=ABC", "comp=" + c.comp});
        std::string out = "ABC_" + c.comp + ".zp";
        // The entry line is echoed in fixed-width fields, so a component shorter than four
        // characters gets an extra space after the station.
        std::string head = "name=" + out + "\n ABC " + std::string(c.comp.size() < 4 ? " " : "") +
                           c.comp + " 1990.1.0 2099.365.0 1\n" +
                           "Number of zeros and poles file[s] found:1\n";
        // The header lines come before the error, so the entry was found before its contents were
        // checked.
        EXPECT_EQ(r.err, head + c.message) << c.entry;
        EXPECT_EQ(r.status, c.message.empty() ? 0 : 255) << c.entry;
        EXPECT_EQ(dir.exists(out), c.message.empty()) << c.entry;
        // Removing the output between cases keeps each existence check independent.
        std::filesystem::remove(dir.file(out));
    }
}

TEST_F(GetResp, SetupErrors) {
    const std::string prog = quon::test::binPath("quon_get_resp");
    RunResult r = run({"comp=BHZ"});
    // A missing parameter is reported by the argument parser with status 100, unlike the program's
    // own failures, which exit 255.
    EXPECT_EQ(r.status, 100);
    EXPECT_EQ(r.err, "\n***** ERROR in " + prog +
                         "[mstpar] *****\n\tmust specify value for 'name', expecting a string\n");

    r = run({"name=ABC", "comp=BHZ12"});
    EXPECT_EQ(r.status, 255);
    EXPECT_EQ(r.err, "Component code BHZ12 is longer than 4 characters\n");

    r = run({"name=../ABC", "comp=BHZ"});
    EXPECT_EQ(r.status, 255);
    EXPECT_EQ(r.err, "Station or component code holds a '/': ../ABC BHZ\n");

    quon::test::RunOptions o;
    o.cwd = dir.path();
    o.unsetEnv = {"LUMO_MT_RESP"};
    r = quon::test::runProgram(prog, {"name=ABC", "comp=BHZ"}, o);
    EXPECT_EQ(r.status, 255);
    EXPECT_EQ(r.err, "Missing environment variable (source quon.config)\n");

    o.unsetEnv.clear();
    o.setEnv["LUMO_MT_RESP"] = dir.file("missing.txt");
    r = quon::test::runProgram(prog, {"name=ABC", "comp=BHZ"}, o);
    EXPECT_EQ(r.status, 255);
    EXPECT_EQ(r.err, "Error opening: " + dir.file("missing.txt") + "\n");

    // The output name is taken by a directory: nothing can be put there.
    dir.mkdir("ABC_BHZ.zp");
    r = run({"name=ABC", "comp=BHZ"});
    EXPECT_EQ(r.status, 255);
    // Earlier stderr lines come first, so only the text from the last "Error" is compared.
    EXPECT_EQ(r.err.substr(r.err.rfind("Error")), "Error writing ABC_BHZ.zp\n");
    // The one entry counted is the directory itself: no partial file was left.
    EXPECT_EQ(files(), 1u);
}

TEST(ResponseFile, EntryLineFieldsAreReadAtMostFourCharactersWide) {
    // "ABCDE" splits into the code ABCD and a component E, and the line no
    // longer scans as an entry.
    auto found = quon::resp::findEntry("ABCDE BHZ 1990.001.00 2099.365.00 20.0 1.0 1\n1.0 0 0\n",
                                       "ABCD", "BHZ");
    EXPECT_EQ(found.outcome, quon::resp::Outcome::NotFound);
    // BHN's entry has one zero and one pole, and its pole comes from the "-1.0 1.0" line.
    found = quon::resp::findEntry(kResponse, "ABC", "BHN");
    ASSERT_EQ(found.outcome, quon::resp::Outcome::Found);
    EXPECT_EQ(found.entry.zeros.size(), 1u);
    EXPECT_EQ(found.entry.poles.size(), 1u);
    EXPECT_FLOAT_EQ(found.entry.poles[0].re, -1.0f);
}

}  // namespace
