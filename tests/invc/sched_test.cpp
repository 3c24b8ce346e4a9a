// The real scheduler driving quon_invc over twelve trial depths, with test
// scripts in place of the fetch and preparation scripts: the Green's
// functions of one depth are those the data were made from, so that depth
// must win and its solution must reach FILE1.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cmath>
#include <fstream>
#include <sstream>

#include "fixture.hpp"
#include "quon/sac.hpp"
#include "quon_distaz.h"
#include "run_program.hpp"
#include "temp_dir.hpp"

using quon::test::TempDir;
using namespace invctest;

namespace {

struct TestStation {
    const char* name;
    float lat, lon;
    int delay;
};

// Writes the body under a sh shebang and makes the file executable (0755). ASSERT_EQ inside a void
// helper returns only from this helper, so the calling test goes on after a failed chmod.
void writeScript(const std::string& path, const std::string& body) {
    quon::test::writeFile(path, "#!/bin/sh\n" + body);
    ASSERT_EQ(::chmod(path.c_str(), 0755), 0);
}

// Splits the text at each newline, and getline drops the newline itself. A trailing newline adds
// no empty last entry, so "a\nb\n" gives {"a", "b"}.
std::vector<std::string> lines(const std::string& text) {
    std::vector<std::string> out;
    std::istringstream in(text);
    std::string line;
    while (std::getline(in, line)) out.push_back(line);
    return out;
}

TEST(InvcWithScheduler, TwelveDepthsPickTheFavouredDepthAndItsSolution) {
    const std::string sched = quon::test::binPath("quon_lumo_sched");
    // Skips the test, rather than failing it, when the scheduler has not been built or cannot be
    // run.
    if (::access(sched.c_str(), X_OK) != 0) GTEST_SKIP() << "no scheduler at " << sched;

    TempDir root;
    const std::string work = root.mkdir("event");
    const std::string stage = root.mkdir("stage");
    const std::string greensDir = root.mkdir("stage/greens");
    const std::string bin = root.mkdir("bin");

    // The data are synthesised from this mechanism, and FILE1 must report its mo member as the
    // moment.
    const Planted planted{210.0f, 70.0f, 30.0f, 6.0e22};
    const int favoured = 14;
    const int depths[] = {5, 8, 11, 14, 17, 21, 24, 27, 30, 33, 36, 39};
    float elat = 37.0f, elon = -121.0f;
    const TestStation stations[] = {
        {"AAA", 37.6f, -121.3f, 3}, {"BBB", 36.4f, -120.2f, 0}, {"CCC", 37.2f, -122.0f, 5}};

    // Green's functions of every depth; only the favoured one fits exactly.
    for (int d : depths)
        writeHelm(greensDir + "/d" + std::to_string(d), makeGreens(200, (d - favoured) / 6.0));
    // The favoured depth's functions are made with offset (14 - 14) / 6.0 = 0, the same as truth,
    // so only they match the data exactly. Depth 5, for example, gets (5 - 14) / 6.0 = -1.5.
    const Traces truth = makeGreens(200, 0.0);

    std::string stationFile;
    for (const auto& s : stations) {
        stationFile +=
            std::string(s.name) + " " + std::to_string(s.lat) + " " + std::to_string(s.lon) + "\n";
        // delaz5_ takes every argument by pointer, so copies of the coordinates are passed. Its
        // azd output is the azimuth handed to synthesise.
        float slat = s.lat, slon = s.lon, drad, ddeg, km, azr, azd, bazr, bazd;
        int geoc = 0;
        delaz5_(&elat, &elon, &slat, &slon, &drad, &ddeg, &km, &azr, &azd, &bazr, &bazd, &geoc);
        writeHelm(stage + "/" + s.name + "_f0.05_BH.data",
                  synthesise(truth, planted, azd, s.delay, 256));
        // Six thousand zero samples at spacing 0.05 are written for each of Z, N and E, so the
        // fetch script has records to copy.
        const std::vector<float> quiet(6000, 0.0f);
        for (const char* c : {"Z", "N", "E"})
            ASSERT_TRUE(
                quon::sac::write(stage + "/20000229070500." + s.name + ".BH" + c, 0.05f, quiet));
    }
    // A station farther away than the three nearest is never used.
    stationFile += "FAR 39.5 -121.0\n";
    quon::test::writeFile(root.file("stations"), stationFile);
    // The 1234 here must come back as the first line of FILE1 and in the "LUMOMT:1234 " output.
    // The 37.0 -121.0 match elat and elon.
    quon::test::writeFile(work + "/quon_lumo_sched.in",
                          "quon.config 2000 60 7 5 0.0 37.0 -121.0 8.0 4.2 1234\n");

    // The fetch script copies every staged .BH? record into its working directory.
    writeScript(bin + "/quon_lumo_getdata", "cp '" + stage + "'/*.BH? .\n");
    // The prepared-data script finds a file only when its second, eighth and ninth arguments are
    // the station, 0.05 and BH, as in "AAA_f0.05_BH.data".
    writeScript(bin + "/quon_lumo_prepdata", "cp \"" + stage + "/$2_f$8_$9.data\" .\n");
    writeScript(bin + "/quon_lumo_prepsyn",
                "for f in '" + greensDir + "'/d*; do cp \"$f\" \"./$1$2${f##*/}\"; done\n");
    // The real inversion program is placed beside the three scripts, in the directory that
    // LUMO_MT_BINDIR names below.
    ASSERT_EQ(::symlink(quon::test::binPath("quon_invc").c_str(), (bin + "/quon_invc").c_str()), 0);

    quon::test::RunOptions o;
    o.cwd = work;
    o.timeoutSeconds = 240;
    o.setEnv = {{"LUMO_MT_STATLIST", root.file("stations")},
                {"LUMO_MT_PROG1_STATLIST", "AAA BBB CCC FAR"},
                {"LUMO_MT_BINDIR", bin},
                {"LUMO_MT_DATASTREAM", "BH"},
                {"LUMO_MT_PROG1_PAGE", "0"},
                {"LUMO_MT_PROG1_NSTAT", "4"},
                {"LUMO_MT_PROG1_STATMAX", "10"},
                {"LUMO_MT_PLOT", "0"}};
    auto r = quon::test::runProgram(sched, {}, o);
    ASSERT_EQ(r.status, 0) << r.out << r.err;

    // Every depth ran and left its block.
    for (int d : depths)
        EXPECT_TRUE(std::ifstream(work + "/plot_d" + std::to_string(d)).good()) << d;
    // One block is expected per trial depth, twelve in all.
    auto blocks = readBlocks(quon::test::readFile(work + "/mt_inv_lumo.out"));
    ASSERT_EQ(blocks.size(), 12u);
    std::map<std::string, std::string> best;
    for (auto& b : blocks) {
        // Depths are matched as strings. Every depth other than the favoured one must stay below
        // 99 in VarRed.
        if (b["Depth="] == std::to_string(favoured))
            best = b;
        else
            EXPECT_LT(std::stod(b["VarRed="]), 99.0) << "depth " << b["Depth="];
    }
    ASSERT_FALSE(best.empty());
    EXPECT_GT(std::stod(best["VarRed="]), 99.0);

    // FILE1: depth, moment and both planes of the planted solution.
    auto f = lines(quon::test::readFile(work + "/FILE1"));
    // FILE1's lines are used as follows: 0 is the id, 2 the moment, 4 to 9 the tensor, 10 to 15
    // the two planes, and 16 the depth with a trailing dot.
    ASSERT_EQ(f.size(), 23u);
    EXPECT_EQ(f[0], "1234 ");
    EXPECT_EQ(f[16], std::to_string(favoured) + ".");
    EXPECT_NEAR(std::stod(f[2]), planted.mo, 0.01 * planted.mo);
    for (int k = 0; k < 2; ++k) {
        const double strike = std::stod(f[10 + 3 * k]), dip = std::stod(f[11 + 3 * k]),
                     rake = std::stod(f[12 + 3 * k]);
        EXPECT_TRUE(sameMechanism(planted, strike, dip, rake, 1.0))
            << "plane " << k + 1 << ": " << strike << " " << dip << " " << rake;
    }
    // The tensor lines are the favoured block's elements over Mo / 1e20.
    const double scale = std::stod(best["Mo="]) / 1e20;
    const char* keys[] = {"Mxx=", "Mxy=", "Mxz=", "Myy=", "Myz=", "Mzz="};
    for (int k = 0; k < 6; ++k)
        EXPECT_NEAR(std::stod(f[4 + k]), std::stod(best[keys[k]]) / scale, 0.002) << keys[k];
    EXPECT_NE(r.out.find("LUMOMT:1234 "), std::string::npos);
    // Standard output must name depth 14 next to its VR.
    EXPECT_NE(r.out.find(" 14 VR"), std::string::npos) << r.out;
}

}  // namespace
