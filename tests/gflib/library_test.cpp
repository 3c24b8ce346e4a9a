// The library file: what is written is read back, every damaged byte is
// noticed, and the time span of each trace set follows its rule.
#include "quon/gflib/library.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <filesystem>
#include <functional>
#include <span>
#include <string>

#include "quon/gflib/build.hpp"
#include "quon/windows.hpp"
#include "temp_dir.hpp"

using namespace quon::gflib;
using quon::test::TempDir;

namespace {

// Three sets of three traces of five samples, given out of order; every
// sample tells its set, trace and index.
Contents smallLibrary() {
    // The header fields are set by hand here. npts and traceCount must match the 3 traces of 5
    // samples built below. modelChecksum is read back unchanged, so the writer stores it as given
    // and does not derive it from modelText.
    Contents c;
    c.modelChecksum = 0x0123456789abcdefull;
    c.dt = 0.25;
    c.npts = 5;
    c.traceCount = 3;
    c.sourceDuration = 1.0;
    // The fields follow Description's order. The first becomes modelName() ("tiny") and the last
    // becomes spanRule() ("whole"), as the reading test checks.
    c.description = {"tiny",
                     "# two layers\n1 5 3 2.5 600 300\n0 8 4.6 3.3 600 300\n",
                     "test engine, version 1",
                     "Hann",
                     "cm",
                     {"A", "B", "C"},
                     "whole"};
    // Each row is depth km, distance km and start s, which is the order find(depth, distance) and
    // TraceSet take. For example, find(11, 200) below returns the first row's set with startS
    // 12.5.
    const double keys[3][3] = {{11, 200, 12.5}, {5, 200, 12.5}, {5, 50, 0}};
    for (int s = 0; s < 3; ++s) {
        TraceSet set{keys[s][0], keys[s][1], keys[s][2], {}};
        for (int t = 0; t < 3; ++t) {
            std::vector<float> v;
            // Set s, trace t, sample k holds 100*s + 10*t + k. Set 0, trace 2 is therefore 20..24,
            // which is what read() must return for the set at 11 km depth, 200 km.
            for (int k = 0; k < 5; ++k) v.push_back(static_cast<float>(100 * s + 10 * t + k));
            set.traces.push_back(v);
        }
        c.sets.push_back(set);
    }
    return c;
}

// The span points into s's own storage, so s must outlive every use. Where a temporary substr is
// passed, parse runs within the same full expression while the temporary still exists.
std::span<const std::byte> bytesOf(const std::string& s) {
    return std::as_bytes(std::span(s.data(), s.size()));
}

}  // namespace

TEST(LibraryFile, ReadsBackWhatWasWrittenSortedByDistanceThenDepth) {
    TempDir dir;
    const std::string path = dir.file("sub/tiny.gfl");  // the folder is made
    // On success the result holds the number of bytes written, which must equal the file's size on
    // disk.
    auto written = writeLibrary(path, smallLibrary());
    ASSERT_TRUE(written) << written.error();
    EXPECT_EQ(*written, std::filesystem::file_size(path));
    // Exactly one entry is left in the folder: the library itself, and no leftover partial file
    // from writing it.
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir.file("sub")), {}), 1);

    auto lib = MappedLibrary::open(path);
    ASSERT_TRUE(lib) << lib.error();
    const LibraryView& v = lib->view();
    EXPECT_EQ(v.modelChecksum(), 0x0123456789abcdefull);
    EXPECT_EQ(v.modelName(), "tiny");
    const Description& d = v.description();
    EXPECT_EQ(d.modelText, smallLibrary().description.modelText);
    EXPECT_EQ(d.engine, "test engine, version 1");
    EXPECT_EQ(d.traceNames, (std::vector<std::string>{"A", "B", "C"}));
    EXPECT_EQ(d.spanRule, "whole");
    // The grid entry is built from the distinct, sorted keys. Depths {11, 5, 5} give "5,11 (2)"
    // and distances {200, 200, 50} give "50,200 (2)".
    ASSERT_EQ(v.entries().size(), 8u);
    EXPECT_EQ(v.entries()[2], (std::pair<std::string, std::string>{
                                  "grid", "depths 5,11 km (2); distances 50,200 km (2)"}));
    EXPECT_EQ(v.dt(), 0.25);
    EXPECT_EQ(v.npts(), 5u);
    EXPECT_EQ(v.traceCount(), 3u);
    ASSERT_EQ(v.sets().size(), 3u);
    // Sets are sorted by distance, then depth. The 50 km set (third row) comes first, then 200 km
    // at 5 km depth (second row), then 200 km at 11 km depth (first row).
    EXPECT_EQ(v.sets()[0].distanceKm, 50);
    EXPECT_EQ(v.sets()[1].depthKm, 5);
    EXPECT_EQ(v.sets()[2].depthKm, 11);
    EXPECT_EQ(v.sets()[0].offset % 64, 0u);  // float data aligned for mapping

    // find takes depth then distance and returns the set's position in sets(). It is empty when no
    // set has both keys.
    auto at = v.find(11, 200);
    ASSERT_TRUE(at);
    auto set = v.read(*at);
    ASSERT_TRUE(set) << set.error();
    EXPECT_EQ(set->startS, 12.5);
    EXPECT_EQ(set->traces[2], (std::vector<float>{20, 21, 22, 23, 24}));
    // Depth 11 exists and so does distance 50, but not together, so matching must be on the pair.
    EXPECT_FALSE(v.find(11, 50));
    EXPECT_FALSE(v.find(8, 200));

    bool missing = false;
    // The second argument tells "no such file" apart from a file that exists but is refused.
    EXPECT_FALSE(MappedLibrary::open(dir.file("none.gfl"), &missing));
    EXPECT_TRUE(missing);
}

TEST(LibraryFile, EveryDamagedByteOrCutIsRefused) {
    TempDir dir;
    ASSERT_TRUE(writeLibrary(dir.file("l.gfl"), smallLibrary()));
    const std::string good = dir.read("l.gfl");
    ASSERT_TRUE(LibraryView::parse(bytesOf(good)));

    // A flipped bit anywhere: the header or the index are refused on
    // opening, the data when the set holding the byte is read.
    for (std::size_t at = 0; at < good.size(); ++at) {
        // One bit is flipped at each position in turn. The file is noticed as damaged either
        // because parse refuses it, or because reading one of its sets then fails.
        std::string bad = good;
        bad[at] = static_cast<char>(bad[at] ^ 0x10);
        auto v = LibraryView::parse(bytesOf(bad));
        // A refusal on parsing already counts as noticing the damage. Only views that parse still
        // have their sets' data checked.
        if (!v) continue;
        bool refused = false;
        // Every set is read, because a flipped data byte fails only the set that holds it.
        for (std::size_t i = 0; i < v->sets().size(); ++i) refused |= !v->read(i);
        EXPECT_TRUE(refused) << "byte " << at;
    }
    // Every length from 0 up to one byte short must be refused, so no prefix of a valid file can
    // pass.
    for (std::size_t size = 0; size < good.size(); ++size)
        EXPECT_FALSE(LibraryView::parse(bytesOf(good.substr(0, size)))) << size << " bytes";

    struct Case {
        const char* what;
        std::string bytes;
        std::string message;
    };
    std::string newer = good, older = good, data = good;
    // Byte 8 holds the format version, as the expected messages show: 3 reads as "format version
    // 3" and 1 as "format version 1".
    newer[8] = 3;
    older[8] = 1;
    // The last byte belongs to the data of the last set in sorted order (200 km, depth 11,
    // position 2). Parsing still succeeds, and only read(2) fails.
    data[good.size() - 1] ^= 1;
    const std::string size = std::to_string(good.size());
    std::uint64_t indexAt = 0;
    // The 8 bytes at offset 72 of the header give the index's position in the file, copied in host
    // byte order. The "index" case then alters a byte 2 past that position.
    std::memcpy(&indexAt, good.data() + 72, 8);
    // The size check comes before the magic check, so "foreign" is padded past the 128-byte
    // header. Byte 40 lies in the header, and byte 150 lies beyond it in the description.
    const Case cases[] = {
        {"empty", "", "truncated: 0 bytes, less than the header's 128"},
        {"cut", good.substr(0, good.size() - 4),
         "truncated: " + std::to_string(good.size() - 4) + " bytes, the header says " + size},
        {"longer", good + "x",
         "trailing bytes: " + std::to_string(good.size() + 1) + " bytes, the header says " + size},
        {"foreign", "#!/bin/sh" + std::string(200, ' '),
         "not a Green's-function library (no QUONGFLB magic)"},
        {"newer", newer, "format version 3, this program reads version 2"},
        {"format 1", older, "format version 1, this program reads version 2"},
        {"header", good.substr(0, 40) + 'x' + good.substr(41), "header checksum mismatch"},
        {"description", good.substr(0, 150) + 'x' + good.substr(151),
         "description checksum mismatch"},
        {"index", good.substr(0, indexAt + 2) + 'x' + good.substr(indexAt + 3),
         "index checksum mismatch"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        auto v = LibraryView::parse(bytesOf(c.bytes));
        ASSERT_FALSE(v);
        EXPECT_EQ(v.error(), c.message);
    }
    auto v = LibraryView::parse(bytesOf(data));
    ASSERT_TRUE(v);
    // The message names the damaged set by its distance and depth, not by its position.
    EXPECT_EQ(v->read(2).error(), "data checksum mismatch in the set at 200 km, depth 11 km");
}

TEST(LibraryFile, AWindowIsCutAnywhereInsideASet) {
    const Contents c = smallLibrary();
    // Trace 1 of this set holds 10..14, at 12.5, 12.75, 13.0, 13.25 and 13.5 s.
    const TraceSet& set = c.sets[0];  // starts at 12.5 s, 5 samples at 0.25 s
    // A start of 12.0 s is two samples before the set begins. Those two samples are zero, followed
    // by 10 and 11.
    auto early = window(set, 1, 0.25, 12.0, 4);
    ASSERT_TRUE(early) << early.error();
    EXPECT_EQ(*early, (std::vector<double>{0, 0, 10, 11}));  // at rest before the start
    // 13.0 s is sample 2, so three samples reach exactly the last one, 14.
    auto late = window(set, 1, 0.25, 13.0, 3);
    ASSERT_TRUE(late);
    EXPECT_EQ(*late, (std::vector<double>{12, 13, 14}));
    // Four samples from 13.0 s would need sample 5, but the set ends at sample 4.
    EXPECT_FALSE(window(set, 1, 0.25, 13.0, 4));  // past the end
    // (12.6 - 12.5) / 0.25 = 0.4, which is not a whole sample, so the window is refused rather
    // than interpolated.
    EXPECT_FALSE(window(set, 1, 0.25, 12.6, 2));  // between samples
}

TEST(LibraryGrid, EachSetSpansFromBeforeTheFirstArrivalToPastTheSurfaceWaves) {
    const Grid g = defaultGrid();
    EXPECT_EQ(g.depthsKm.size(), 12u);
    ASSERT_EQ(g.distancesKm.size(), 396u);  // every km
    EXPECT_EQ(g.distancesKm.front(), 5);
    EXPECT_EQ(g.distancesKm.back(), 400);

    struct Case {
        double distance, dt, start;
    };
    const Case cases[] = {
        {5, 0.25, 0},   {255, 0.25, 0}, {300, 0.25, 5.25},  {400, 0.25, 17},
        {400, 0.1, 17}, {400, 0.5, 17}, {395, 0.25, 16.25},
    };
    for (const Case& c : cases) {
        // The start depends on distance only: 400 km gives 17 s for dt 0.1, 0.25 and 0.5 alike.
        // Near distances such as 5 and 255 km start at 0.
        EXPECT_NEAR(setStart(c.distance, c.dt), c.start, 1e-9) << c.distance << " km";
        // Never after the fastest wave, and on the sample grid.
        EXPECT_LE(setStart(c.distance, c.dt), c.distance / 8.5);
        // The start must be a whole number of samples. For example, 16.25 / 0.25 = 65.
        const double k = setStart(c.distance, c.dt) / c.dt;
        EXPECT_NEAR(k, std::round(k), 1e-9);
    }
    // One length serves every distance in the grid, so it is set by the farthest one.
    const std::uint32_t npts = samplesFor(g.distancesKm, 0.25);
    EXPECT_EQ(npts, 1513u);  // 378 s at 400 km
    for (double d : g.distancesKm) {
        // At 400 km the set ends at 17 + 1512 * 0.25 = 395 s, which is at least 400 / 2.5 + 200 =
        // 360 s.
        const double end = setStart(d, 0.25) + (npts - 1) * 0.25;
        EXPECT_GE(end, d / 2.5 + 200) << d << " km";
        EXPECT_GE(end, quon::windows::fileStartS(d) + 300) << d << " km";
    }
    // The third argument is a length in seconds. 1000 s at 0.5 s needs 1000 / 0.5 + 1 = 2001
    // samples, which exceeds what 100 km alone would need.
    EXPECT_EQ(samplesFor({100}, 0.5, 1000), 2001u);  // a longer length asked for
}

TEST(LibraryFile, TheGridIsWrittenInRunsOfEqualSteps) {
    struct Case {
        std::vector<double> depths, distances;
        const char* text;
    };
    // In these cases, values are sorted and repeats removed. Three or more equal steps become
    // FIRST:LAST:STEP. In 5,10,15,17,19,20.5, the 15 is taken by the first run, so 17 and 19 alone
    // stay listed.
    const Case cases[] = {
        {{5, 8, 11, 14}, {5, 6, 7, 8, 9, 10}, "depths 5:14:3 km (4); distances 5:10:1 km (6)"},
        {{21, 5, 5}, {100}, "depths 5,21 km (2); distances 100 km (1)"},
        {{5}, {5, 10, 15, 17, 19, 20.5}, "depths 5 km (1); distances 5:15:5,17,19,20.5 km (6)"},
        {{}, {}, "depths  km (0); distances  km (0)"},
    };
    // Empty lists still print the words, with nothing between the two spaces.
    for (const Case& c : cases) EXPECT_EQ(gridOf(c.depths, c.distances), c.text);
}

TEST(LibraryFile, ALibraryMadeAnyOtherWayIsToldApart) {
    TempDir dir;
    const std::string modelText = "1.0 3.2 1.5 2.28 600 300\n0 7.83 4.52 3.26 600 300\n";
    dir.write("m.model", modelText);
    auto model = loadModelFile(dir.file("m.model"));
    ASSERT_TRUE(model) << model.error();
    auto contentsWith = [&](auto change) {
        // A library of one set (depth 5, distance 10) made from the loaded model. Each case then
        // changes one thing before it is written.
        Contents c = emptyContents(*model, 0.25, 4);
        c.sets.push_back({5, 10, 0, std::vector<std::vector<float>>(10, std::vector<float>(4, 1))});
        change(c);
        return c;
    };
    struct Case {
        const char* what;
        std::function<void(Contents&)> change;
        std::string reason;  // the start of it
    };
    const Case cases[] = {
        {"the same", [](Contents&) {}, ""},
        {"model text", [](Contents& c) { c.description.modelText += "# a comment\n"; },
         "made from another model file"},
        {"model checksum", [](Contents& c) { c.modelChecksum ^= 1; },
         "made from another model file"},
        {"engine", [](Contents& c) { c.description.engine.replace(0, 1, "L"); },
         "made by another engine (the library: \"Layered-earth"},
        {"source duration", [](Contents& c) { c.sourceDuration = 2; },
         "made for a source pulse of 2 s, this program uses 1 s"},
        {"pulse", [](Contents& c) { c.description.sourcePulse = "boxcar"; },
         "made for another source pulse (the library: \"boxcar\""},
        {"units", [](Contents& c) { c.description.units = "m for 1 N m"; },
         "made in other units (the library: \"m for 1 N m\""},
        {"span", [](Contents& c) { c.description.spanRule = "shorter"; },
         "made with another span rule"},
        {"traces",
         [](Contents& c) { std::swap(c.description.traceNames[0], c.description.traceNames[1]); },
         "holds other traces (the library: TDS TSS RSS"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Each case overwrites the same file, so every check reads the library written for that
        // case.
        ASSERT_TRUE(writeLibrary(dir.file("m.gfl"), contentsWith(c.change)));
        auto lib = MappedLibrary::open(dir.file("m.gfl"));
        ASSERT_TRUE(lib) << lib.error();
        const std::string why = differences(lib->view(), *model);
        // Only the start of the reason is fixed; the rest quotes the values found.
        EXPECT_EQ(why.substr(0, c.reason.size()), c.reason) << why;
        // The unchanged library must give an empty reason, and every changed one a non-empty
        // reason.
        EXPECT_EQ(why.empty(), c.reason.empty()) << why;
    }
}
