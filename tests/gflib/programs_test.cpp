// quon_gf_build and quon_lumo_prepsyn as an operator and the scheduler run
// them: a library is built, looked up, completed where it lacks a distance,
// and refused and rebuilt when it is damaged or was made from another model.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <span>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "quon/dir_lock.hpp"
#include "quon/gflib/library.hpp"
#include "run_program.hpp"
#include "temp_dir.hpp"

using quon::test::binPath;
using quon::test::RunOptions;
using quon::test::runProgram;
using quon::test::RunResult;
using quon::test::sourcePath;
using quon::test::TempDir;

namespace {

// The twelve depths of every computed distance. Their runs print as "5:17:3,21:39:3" in the
// library's grid.
constexpr int kDepths[] = {5, 8, 11, 14, 17, 21, 24, 27, 30, 33, 36, 39};

// A two-layer crust, cheaper for the engine than the bundled models (its
// slowest wave is faster), for the tests of the library's handling.
constexpr const char* kCrust =
    "# a test crust\n"
    "10  6.0 3.5 2.7 600 300\n"
    "0   8.0 4.6 3.3 600 300\n";

// A site with its own model and library folders and a working directory.
struct Site {
    // Members are built in declaration order. dir must come first because the initialisers below
    // call it. The gf folder is not made here; the programs create it.
    TempDir dir;
    std::string models = dir.mkdir("models");
    std::string libraries = dir.file("gf");
    std::string library = libraries + "/crust.gfl";

    // The model is named "crust", which is the name prepsyn passes. Its file lies in the folder
    // given by LUMO_MT_MODELDIR.
    Site() { dir.write("models/crust.model", kCrust); }
    // A model from the source tree, used where the tests only need a valid model file that is
    // never computed.
    static std::string modelSource() { return sourcePath("site/models/gil7_.model"); }

    // Each call runs in its own working directory, so outputs of different runs stay apart. The
    // two environment variables point the program at this site's model and library folders.
    RunResult prepsyn(const std::string& distance, const std::string& work = "work") const {
        RunOptions o;
        o.cwd = dir.mkdir(work);
        o.setEnv["LUMO_MT_MODELDIR"] = models;
        o.setEnv["LUMO_MT_GFDIR"] = libraries;
        o.timeoutSeconds = 300;  // the engine's minute on a busy machine
        return runProgram(binPath("quon_lumo_prepsyn"), {"crust", distance, "0.02", "0.05"}, o);
    }
    // The twelve files of a distance, concatenated.
    std::string outputs(const std::string& distance, const std::string& work = "work") const {
        std::string all;
        // The files are named crust<distance>d<depth>, for example crust105d39. Depth order
        // follows kDepths.
        for (int d : kDepths) all += dir.read(work + "/crust" + distance + "d" + std::to_string(d));
        return all;
    }
    // Returns 0 and records a failure when the library does not open. readAll checks every set's
    // data, so a damaged set also fails the test.
    std::size_t setsHeld() const {
        auto lib = quon::gflib::MappedLibrary::open(library);
        EXPECT_TRUE(lib) << lib.error();
        if (!lib) return 0;
        EXPECT_TRUE(lib->view().readAll());
        return lib->view().sets().size();
    }
};

// Plain substring search. Tests match fragments so that the numbers and paths around them can
// vary.
bool has(const std::string& text, const std::string& part) {
    return text.find(part) != std::string::npos;
}

// The largest difference between the numbers of two texts of the same
// words, relative to the largest number of `b` (1 when the words differ).
double relativeDifference(const std::string& a, const std::string& b) {
    std::istringstream x(a), y(b);
    std::vector<double> p, q;
    // A word that is not a number reads as 0 through strtod. Differing words therefore only yield
    // 1 through a differing word count.
    for (std::string w; x >> w;) p.push_back(std::strtod(w.c_str(), nullptr));
    for (std::string w; y >> w;) q.push_back(std::strtod(w.c_str(), nullptr));
    if (p.size() != q.size()) return 1;
    double peak = 0, off = 0;
    // For example, a = "1 2" and b = "1 4" give peak 4 and off 2, so the result is 0.5.
    for (std::size_t i = 0; i < p.size(); ++i) {
        peak = std::max(peak, std::abs(q[i]));
        off = std::max(off, std::abs(p[i] - q[i]));
    }
    // When every number of b is 0, the absolute difference is returned instead, so nothing is
    // divided by zero.
    return peak > 0 ? off / peak : off;
}

}  // namespace

TEST(PrepsynLibrary, BuildsWhatIsMissingThenReadsItBack) {
    Site site;
    // 105 km needs 102 to 108 km: 7 distances at 12 depths, which is 84 trace sets.
    auto first = site.prepsyn("105");
    ASSERT_EQ(first.status, 0) << first.err;
    EXPECT_TRUE(has(first.out, "quon_lumo_prepsyn: no Green's-function library " + site.library +
                                   ": computing 102 to 108 km every 1 km at 12 depths"))
        << first.out;
    // The named distance and the whole km around it, for the inversion to
    // interpolate at the station's own distance.
    EXPECT_TRUE(has(first.out, "saved 84 new trace sets in " + site.library)) << first.out;
    EXPECT_EQ(site.setsHeld(), 84u);
    const std::string reference = site.outputs("105");

    // A second working directory, but the same library. Nothing is computed, and the outputs match
    // byte for byte.
    auto again = site.prepsyn("105", "again");
    ASSERT_EQ(again.status, 0) << again.err;
    EXPECT_FALSE(has(again.out, "comput")) << again.out;
    EXPECT_FALSE(has(again.out, "saved")) << again.out;
    EXPECT_EQ(site.outputs("105", "again"), reference);

    // 110 km needs 107 to 113 km. Only 107 and 108 are held (24 sets), so 5 distances x 12 depths
    // = 60 are computed, and 84 + 60 = 144 sets are held.
    auto other = site.prepsyn("110");
    ASSERT_EQ(other.status, 0) << other.err;
    EXPECT_TRUE(has(other.out, "library " + site.library +
                                   " lacks 60 of the 84 trace sets of 107 to 113 km every 1 km at "
                                   "12 depths: computing them"))
        << other.out;
    EXPECT_EQ(site.setsHeld(), 144u);
}

TEST(PrepsynLibrary, RefusesADamagedOrForeignLibraryAndRebuildsIt) {
    Site reference;
    // The reference run gives the library bytes and outputs that every case below must reproduce
    // after its rebuild.
    ASSERT_EQ(reference.prepsyn("105").status, 0);
    const std::string good = reference.dir.read("gf/crust.gfl");
    const std::string expected = reference.outputs("105");

    std::string version = good, index = good;
    // Byte 8 is the format version, so 9 reads as a newer format.
    version[8] = 9;
    std::uint64_t indexAt = 0;
    // The index position is read from the 8 bytes at offset 72. A bit 10 bytes into the index is
    // then flipped.
    std::memcpy(&indexAt, good.data() + 72, 8);
    index[indexAt + 10] ^= 0x01;
    // The same sets, written by an engine of another version.
    auto lib = quon::gflib::LibraryView::parse(std::as_bytes(std::span(good.data(), good.size())));
    ASSERT_TRUE(lib) << lib.error();
    auto contents = lib->readAll();
    ASSERT_TRUE(contents) << contents.error();
    // The engine string differs from the program's own, so the rewritten library is intact but
    // made otherwise.
    contents->description.engine = "layered-earth wavenumber integration, version 1";
    ASSERT_TRUE(quon::gflib::writeLibrary(reference.dir.file("older.gfl"), *contents));
    const std::string older = reference.dir.read("older.gfl");
    struct Case {
        const char* what;
        std::string bytes;
        std::string reason;
    };
    // A 6-byte text is refused as too short before its magic is looked at. The magic case
    // therefore needs 200 bytes.
    const Case cases[] = {
        {"cut short", good.substr(0, good.size() - 1000), "truncated: "},
        {"empty", "", "truncated: 0 bytes"},
        {"not a library", "hello\n", "truncated: 6 bytes"},
        {"foreign magic", std::string(200, 'x'),
         "not a Green's-function library (no QUONGFLB magic)"},
        {"newer format", version, "format version 9, this program reads version 2"},
        {"older engine", older,
         "made by another engine (the library: \"layered-earth wavenumber integration, version "
         "1\"; this program: \"layered-earth wavenumber integration, version 2: "},
        {"damaged index", index, "index checksum mismatch"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // A fresh site for each case, holding only the bad library, so the rebuild starts from it
        // alone.
        Site site;
        site.dir.mkdir("gf");
        site.dir.write("gf/crust.gfl", c.bytes);
        auto r = site.prepsyn("105");
        ASSERT_EQ(r.status, 0) << r.err;
        EXPECT_TRUE(has(r.out, "quon_lumo_prepsyn: Green's-function library refused (" +
                                   site.library + ": " + c.reason))
            << r.out;
        EXPECT_TRUE(
            has(r.out, "computing 102 to 108 km every 1 km at 12 depths into a new library"))
            << r.out;
        // A refused library is replaced by a complete new one, and its outputs equal the
        // reference's.
        EXPECT_EQ(site.outputs("105"), expected);
        EXPECT_EQ(site.setsHeld(), 84u);
    }

    // The same library, but the model file has changed since (a comment is
    // enough: the library records the checksum of the file's bytes).
    Site site;
    site.dir.mkdir("gf");
    site.dir.write("gf/crust.gfl", good);
    // The layers are unchanged, so the outputs stay the same. Only the file's bytes, and with them
    // the checksum, differ.
    site.dir.write("models/crust.model", std::string("# revised\n") + kCrust);
    auto r = site.prepsyn("105");
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_TRUE(has(r.out, "made from another model file (model checksum ")) << r.out;
    EXPECT_TRUE(has(r.out, site.models + "/crust.model has ")) << r.out;
    EXPECT_EQ(site.outputs("105"), expected);
    auto again = site.prepsyn("105", "again");
    // The rebuilt library records the revised file, so the next run finds everything it needs.
    EXPECT_FALSE(has(again.out, "comput")) << again.out;
}

// A set whose data checksum fails costs only itself: when it is asked for
// it is computed again, otherwise it is dropped when the library is next
// saved; the healthy sets stay.
TEST(PrepsynLibrary, ADamagedSetIsComputedAgainAndTheOthersKept) {
    Site site;
    ASSERT_EQ(site.prepsyn("105").status, 0);
    // After both runs the library holds 144 sets.
    ASSERT_EQ(site.prepsyn("110").status, 0);
    const std::string expected = site.outputs("105");
    std::string damaged = site.dir.read("gf/crust.gfl");
    {
        auto lib = quon::gflib::MappedLibrary::open(site.library);
        ASSERT_TRUE(lib) << lib.error();
        const auto& v = lib->view();
        // Flips a bit 100 bytes into the data of two sets. The first (105 km) is needed by the
        // next run; the second (110 km, depth 39) is not.
        for (auto [depth, km] : {std::pair{11.0, 105.0}, std::pair{39.0, 110.0}})
            damaged[v.sets().at(*v.find(depth, km)).offset + 100] ^= 0x10;
    }
    site.dir.write("gf/crust.gfl", damaged);

    auto r = site.prepsyn("105", "again");
    ASSERT_EQ(r.status, 0) << r.err;
    // The damaged set is reported with its distance and computed again. The library as a whole is
    // not refused.
    EXPECT_TRUE(has(r.out, "library " + site.library +
                               ": data checksum mismatch in the set at "
                               "105 km"))
        << r.out;
    EXPECT_TRUE(has(r.out, ": computing it again")) << r.out;
    // The unneeded damaged set at 110 km is dropped on saving, not recomputed.
    EXPECT_TRUE(has(r.out, "dropped 1 damaged trace sets of " + site.library)) << r.out;
    EXPECT_FALSE(has(r.out, "refused")) << r.out;
    // The set computed again alone differs from the one computed with its
    // neighbours in the last digits only.
    EXPECT_LT(relativeDifference(site.outputs("105", "again"), expected), 1e-3);
    // 144 sets, less the one dropped; the recomputed one is kept.
    EXPECT_EQ(site.setsHeld(), 143u);
    // Asked for, the dropped set is computed again: the library is whole.
    auto third = site.prepsyn("110", "third");
    ASSERT_EQ(third.status, 0) << third.err;
    // 110 km needs 107 to 113 km again. Only the dropped set is missing, so 1 of 84 is computed.
    EXPECT_TRUE(has(third.out, "lacks 1 of the 84 trace sets")) << third.out;
    EXPECT_EQ(site.setsHeld(), 144u);
}

// A temporary file of the library is removed once no writer holds the
// folder's lock (its writer was stopped), never while one does.
TEST(PrepsynLibrary, TemporaryFilesOfStoppedWritersAreRemoved) {
    Site site;
    ASSERT_EQ(site.prepsyn("105").status, 0);
    // The name of a writer's temporary file: the library's name, then ".part" and a number.
    const std::string part = site.library + ".part999999999";
    site.dir.write("gf/crust.gfl.part999999999", std::string(1000, 'x'));
    // A name that does not follow that pattern is never removed.
    site.dir.write("gf/crust.gfl.partial", "not a writer's\n");
    {
        // The lock on the library folder is held while this block runs, as if by a running writer.
        const quon::DirectoryLock writer(site.libraries);
        ASSERT_EQ(writer.state(), quon::DirectoryLock::State::Held);
        auto r = site.prepsyn("105", "held");
        ASSERT_EQ(r.status, 0) << r.err;
        // While the lock is held, the temporary file stays. It could belong to a writer still at
        // work.
        EXPECT_TRUE(site.dir.exists("gf/crust.gfl.part999999999"));
    }
    // With the lock released, the next run removes the file and reports its size.
    auto r = site.prepsyn("105", "free");
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_TRUE(has(r.out, "removed " + part + " (1000 bytes), left by a writer that was stopped"))
        << r.out;
    EXPECT_FALSE(site.dir.exists("gf/crust.gfl.part999999999"));
    EXPECT_TRUE(site.dir.exists("gf/crust.gfl.partial"));
    // The library itself is unchanged by the clean-up.
    EXPECT_EQ(site.setsHeld(), 84u);
}

TEST(PrepsynLibrary, WorksOnWhenTheLibraryCannotBeSaved) {
    Site site;
    // A regular file takes the place of a folder on the library's path. Creating the folder then
    // fails with "Not a directory".
    site.dir.write("blocker", "a file where the library folder should be\n");
    site.libraries = site.dir.file("blocker/gf");
    site.library = site.libraries + "/crust.gfl";
    auto r = site.prepsyn("105");
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_TRUE(has(r.out, "cannot save the computed sets (cannot make the folder " +
                               site.libraries + ": Not a directory)"))
        << r.out;
    EXPECT_TRUE(has(r.out, "using them for this run only")) << r.out;
    // The run still writes its outputs, down to the last depth, 39 km.
    EXPECT_TRUE(site.dir.exists("work/crust105d39"));
}

TEST(GfBuild, BuildsChecksAndKeepsAnUpToDateLibrary) {
    Site site;
    const std::string model = site.models + "/crust.model";
    RunOptions o;
    o.setEnv["LUMO_MT_GFDIR"] = site.libraries;
    o.timeoutSeconds = 300;  // the engine's minute on a busy machine
    // 102 to 108 km every 1 km at the twelve default depths, which is 84 sets.
    const std::vector<std::string> grid = {model, "--distances", "102:108:1", "--threads", "2"};
    auto built = runProgram(binPath("quon_gf_build"), grid, o);
    ASSERT_EQ(built.status, 0) << built.err;
    // 1513 samples is the same length samplesFor gives at dt 0.25 for the default grid.
    EXPECT_TRUE(has(built.out, "12 depths x 7 distances, dt 0.25 s, 1513 samples")) << built.out;
    EXPECT_TRUE(has(built.out, "wrote " + site.library + ": 84 trace sets")) << built.out;
    EXPECT_EQ(site.setsHeld(), 84u);

    // The preparation finds what it needs and computes nothing.
    auto used = site.prepsyn("105");
    ASSERT_EQ(used.status, 0) << used.err;
    EXPECT_FALSE(has(used.out, "comput")) << used.out;

    // --check reads the whole library and reports it intact.
    auto check = runProgram(binPath("quon_gf_build"), {model, "--check"}, o);
    EXPECT_EQ(check.status, 0) << check.err;
    EXPECT_TRUE(has(check.out, site.library + ": intact, model crust, 84 trace sets")) << check.out;

    // The header says what the library holds and how it was made.
    auto described = runProgram(binPath("quon_gf_build"), {"--describe", site.library}, o);
    EXPECT_EQ(described.status, 0) << described.err;
    for (const char* line :
         {"format version: 2\n", "trace sets: 84\n", "traces a set: 10\n",
          "samples a trace: 1513\n", "sample interval: 0.25 s\n", "source duration: 1 s\n",
          "model name: crust\n", "model text:\n  | # a test crust\n  | 10  6.0 3.5 2.7 600 300\n",
          "grid: depths 5:17:3,21:39:3 km (12); distances 102:108:1 km (7)\n",
          "engine: layered-earth wavenumber integration, version 2: ",
          "source pulse: Hann moment rate",
          "units: displacement in cm for a moment of 1e20 dyne-cm",
          "traces: TSS TDS RSS RDS RDD ZSS ZDS ZDD EXR EXZ\n", "span rule: a set at distance d"})
        EXPECT_TRUE(has(described.out, line)) << line << "\n" << described.out;

    // --if-needed with the same grid writes nothing and prints a single line.
    auto kept =
        runProgram(binPath("quon_gf_build"), {model, "--distances", "102:108:1", "--if-needed"}, o);
    EXPECT_EQ(kept.status, 0) << kept.err;
    EXPECT_EQ(kept.out, site.library + " is up to date\n");

    // 102 to 109 km at depths 5 and 11 km is not held. The library is rebuilt to that grid alone:
    // 8 x 2 = 16 sets, replacing the 84.
    auto wider =
        runProgram(binPath("quon_gf_build"),
                   {model, "--distances", "102:109:1", "--depths", "5,11", "--if-needed"}, o);
    EXPECT_EQ(wider.status, 0) << wider.err;
    EXPECT_TRUE(has(wider.out, "rebuilding " + site.library + ": lacks 109 km at depth 5 km"))
        << wider.out;
    EXPECT_EQ(site.setsHeld(), 16u);

    std::string bytes = site.dir.read("gf/crust.gfl");
    // 8 bytes from the end lies in the last set in sorted order, which is 109 km at depth 11 km.
    bytes[bytes.size() - 8] ^= 0x40;
    site.dir.write("gf/crust.gfl", bytes);
    auto damaged = runProgram(binPath("quon_gf_build"), {model, "--check"}, o);
    // A damaged library makes --check exit with status 1 and the reason on standard error.
    EXPECT_EQ(damaged.status, 1);
    EXPECT_EQ(damaged.err, "quon_gf_build: " + site.library +
                               ": data checksum mismatch in the set at 109 km, depth 11 km\n");
}

TEST(GfBuild, RefusesBadArgumentsAndBadModels) {
    TempDir dir;
    dir.write("bad.model", "1.0 3.2 1.5\n");
    const std::string good = Site::modelSource();
    struct Case {
        std::vector<std::string> args;
        int status;
        std::string message;
    };
    // Status 2 is for a wrong command line, which also prints the usage. Status 1 is for files
    // that cannot be opened or read.
    const Case cases[] = {
        {{}, 2, "no model file"},
        {{good, good}, 2, "more than one model file"},
        {{good, "--dt"}, 2, "--dt needs a value"},
        {{good, "--dt", "0"}, 2, "--dt must be 0.001 to 1 s"},
        {{good, "--dt", "abc"}, 2, "--dt must be 0.001 to 1 s"},
        {{good, "--distances", "10:5:5"}, 2, "--distances must be FIRST:LAST:STEP"},
        {{good, "--distances", "5:10"}, 2, "--distances must be FIRST:LAST:STEP"},
        {{good, "--depths", "5,,8"}, 2, "--depths must be a list like 5,8,11 (km)"},
        {{good, "--threads", "0"}, 2, "--threads must be 1 to 1024"},
        {{good, "--length", "-3"}, 2, "--length must be 0 to 4000 s"},
        {{good, "--check", "--if-needed"}, 2, "--if-needed and --check exclude each other"},
        {{good, "--colour", "red"}, 2, "unknown option --colour"},
        {{"--describe"}, 2, "--describe needs a value"},
        {{good, "--describe", "x.gfl"}, 2, "--describe FILE takes no other argument"},
        {{"--describe", dir.file("none.gfl")}, 1, "cannot open " + dir.file("none.gfl")},
        {{dir.file("none.model")}, 1, "cannot open model file " + dir.file("none.model")},
        {{dir.file("bad.model")}, 1, dir.file("bad.model") + ": "},
        {{good, "--check", "--out", dir.file("none.gfl")},
         1,
         "cannot open " + dir.file("none.gfl")},
    };
    for (const Case& c : cases) {
        // The message alone tells the cases apart in a failure report.
        SCOPED_TRACE(c.message);
        RunOptions o;
        o.cwd = dir.path();
        auto r = runProgram(binPath("quon_gf_build"), c.args, o);
        EXPECT_EQ(r.status, c.status);
        EXPECT_TRUE(has(r.err, "quon_gf_build: " + c.message)) << r.err;
        if (c.status == 2) {
            EXPECT_TRUE(has(r.err, "usage: quon_gf_build MODEL")) << r.err;
        }
    }
    // After the refused runs, neither file name exists in the working directory.
    EXPECT_FALSE(std::filesystem::exists(dir.file("bad.gfl")));
    EXPECT_FALSE(std::filesystem::exists(dir.file("none.gfl")));
}

// A library built in parts, a depth each (as the cluster's array tasks build
// it), and joined is the library one build of both depths writes, byte for
// byte; parts that overlap or were made otherwise are refused and nothing is
// written.
TEST(GfMerge, PartsJoinIntoTheLibraryOneBuildWrites) {
    Site site;
    const std::string model = site.models + "/crust.model";
    RunOptions o;
    o.cwd = site.dir.path();
    o.timeoutSeconds = 300;  // the engine's minute on a busy machine
    // Every part uses the grid 102 to 104 km, so each depth has 3 sets.
    auto build = [&](const std::string& out, const std::string& depths,
                     const std::string& dt = "0.25") {
        auto r = runProgram(binPath("quon_gf_build"),
                            {model, "--out", site.dir.file(out), "--distances", "102:104:1",
                             "--depths", depths, "--dt", dt, "--threads", "2"},
                            o);
        EXPECT_EQ(r.status, 0) << r.err;
    };
    build("whole.gfl", "5,11");
    build("d11.gfl", "11");
    build("d5.gfl", "5");
    // The same depth at dt 0.125, made otherwise than the other parts.
    build("d5-fine.gfl", "5", "0.125");
    auto merge = [&](std::vector<std::string> args) {
        for (auto& a : args) a = site.dir.file(a);
        return runProgram(binPath("quon_gf_merge"), args, o);
    };

    // The first argument is the output and the rest are parts. Parts given as depth 11 then depth
    // 5 still give the bytes of the single build.
    auto joined = merge({"joined.gfl", "d11.gfl", "d5.gfl"});
    ASSERT_EQ(joined.status, 0) << joined.err;
    // 3 distances x 2 depths = 6 sets.
    EXPECT_TRUE(has(joined.out, "joined.gfl: 6 trace sets from 2 parts")) << joined.out;
    EXPECT_TRUE(site.dir.read("joined.gfl") == site.dir.read("whole.gfl"));

    struct Case {
        std::vector<std::string> args;
        std::string message;
    };
    // An overlapping set, a different dt and a missing part are each refused.
    const Case refused[] = {
        {{"out.gfl", "d5.gfl", "whole.gfl"}, "holds the set at depth 5 km, distance 102 km again"},
        {{"out.gfl", "d5.gfl", "d5-fine.gfl"}, "is not a part of the library of"},
        {{"out.gfl", "d5.gfl", "none.gfl"}, "cannot open"},
    };
    for (const Case& c : refused) {
        SCOPED_TRACE(c.message);
        auto r = merge(c.args);
        EXPECT_EQ(r.status, 1);
        EXPECT_TRUE(has(r.err, "quon_gf_merge: ")) << r.err;
        EXPECT_TRUE(has(r.err, c.message)) << r.err;
        // After any refusal the output file does not exist.
        EXPECT_FALSE(std::filesystem::exists(site.dir.file("out.gfl")));
    }
    // An output with no parts is a usage error, status 2.
    EXPECT_EQ(runProgram(binPath("quon_gf_merge"), {site.dir.file("out.gfl")}, o).status, 2);
}
