// The library file: what is written is read back, every damaged byte is
// noticed, and the time span of each trace set follows its rule.
#include "quon/gflib/library.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <filesystem>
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
    Contents c;
    c.modelChecksum = 0x0123456789abcdefull;
    c.modelName = "tiny";
    c.dt = 0.25;
    c.npts = 5;
    c.traceCount = 3;
    c.sourceDuration = 1.0;
    const double keys[3][3] = {{11, 200, 12.5}, {5, 200, 12.5}, {5, 50, 0}};
    for (int s = 0; s < 3; ++s) {
        TraceSet set{keys[s][0], keys[s][1], keys[s][2], {}};
        for (int t = 0; t < 3; ++t) {
            std::vector<float> v;
            for (int k = 0; k < 5; ++k) v.push_back(static_cast<float>(100 * s + 10 * t + k));
            set.traces.push_back(v);
        }
        c.sets.push_back(set);
    }
    return c;
}

std::span<const std::byte> bytesOf(const std::string& s) {
    return std::as_bytes(std::span(s.data(), s.size()));
}

}  // namespace

TEST(LibraryFile, ReadsBackWhatWasWrittenSortedByDistanceThenDepth) {
    TempDir dir;
    const std::string path = dir.file("sub/tiny.gfl");  // the folder is made
    auto written = writeLibrary(path, smallLibrary());
    ASSERT_TRUE(written) << written.error();
    EXPECT_EQ(*written, std::filesystem::file_size(path));
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir.file("sub")), {}), 1);

    auto lib = MappedLibrary::open(path);
    ASSERT_TRUE(lib) << lib.error();
    const LibraryView& v = lib->view();
    EXPECT_EQ(v.modelChecksum(), 0x0123456789abcdefull);
    EXPECT_EQ(v.modelName(), "tiny");
    EXPECT_EQ(v.dt(), 0.25);
    EXPECT_EQ(v.npts(), 5u);
    EXPECT_EQ(v.traceCount(), 3u);
    ASSERT_EQ(v.sets().size(), 3u);
    EXPECT_EQ(v.sets()[0].distanceKm, 50);
    EXPECT_EQ(v.sets()[1].depthKm, 5);
    EXPECT_EQ(v.sets()[2].depthKm, 11);
    EXPECT_EQ(v.sets()[0].offset % 64, 0u);  // float data aligned for mapping

    auto at = v.find(11, 200);
    ASSERT_TRUE(at);
    auto set = v.read(*at);
    ASSERT_TRUE(set) << set.error();
    EXPECT_EQ(set->startS, 12.5);
    EXPECT_EQ(set->traces[2], (std::vector<float>{20, 21, 22, 23, 24}));
    EXPECT_FALSE(v.find(11, 50));
    EXPECT_FALSE(v.find(8, 200));

    bool missing = false;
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
        std::string bad = good;
        bad[at] = static_cast<char>(bad[at] ^ 0x10);
        auto v = LibraryView::parse(bytesOf(bad));
        if (!v) continue;
        bool refused = false;
        for (std::size_t i = 0; i < v->sets().size(); ++i) refused |= !v->read(i);
        EXPECT_TRUE(refused) << "byte " << at;
    }
    for (std::size_t size = 0; size < good.size(); ++size)
        EXPECT_FALSE(LibraryView::parse(bytesOf(good.substr(0, size)))) << size << " bytes";

    struct Case {
        const char* what;
        std::string bytes;
        const char* message;
    };
    std::string version = good, data = good;
    version[8] = 2;
    data[good.size() - 1] ^= 1;
    const Case cases[] = {
        {"empty", "", "truncated: 0 bytes, less than the header's 128"},
        {"cut", good.substr(0, good.size() - 4), "truncated: 496 bytes, the header says 500"},
        {"longer", good + "x", "trailing bytes: 501 bytes, the header says 500"},
        {"foreign", "#!/bin/sh" + std::string(200, ' '),
         "not a Green's-function library (no QUONGFLB magic)"},
        {"newer", version, "format version 2, this program reads version 1"},
        {"header", good.substr(0, 40) + 'x' + good.substr(41), "header checksum mismatch"},
        {"index", good.substr(0, 130) + 'x' + good.substr(131), "index checksum mismatch"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        auto v = LibraryView::parse(bytesOf(c.bytes));
        ASSERT_FALSE(v);
        EXPECT_EQ(v.error(), c.message);
    }
    auto v = LibraryView::parse(bytesOf(data));
    ASSERT_TRUE(v);
    EXPECT_EQ(v->read(2).error(), "data checksum mismatch in the set at 200 km, depth 11 km");
}

TEST(LibraryFile, AWindowIsCutAnywhereInsideASet) {
    const Contents c = smallLibrary();
    const TraceSet& set = c.sets[0];  // starts at 12.5 s, 5 samples at 0.25 s
    auto early = window(set, 1, 0.25, 12.0, 4);
    ASSERT_TRUE(early) << early.error();
    EXPECT_EQ(*early, (std::vector<double>{0, 0, 10, 11}));  // at rest before the start
    auto late = window(set, 1, 0.25, 13.0, 3);
    ASSERT_TRUE(late);
    EXPECT_EQ(*late, (std::vector<double>{12, 13, 14}));
    EXPECT_FALSE(window(set, 1, 0.25, 13.0, 4));  // past the end
    EXPECT_FALSE(window(set, 1, 0.25, 12.6, 2));  // between samples
}

TEST(LibraryGrid, EachSetSpansFromBeforeTheFirstArrivalToPastTheSurfaceWaves) {
    const Grid g = defaultGrid();
    EXPECT_EQ(g.depthsKm.size(), 12u);
    ASSERT_EQ(g.distancesKm.size(), 80u);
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
        EXPECT_NEAR(setStart(c.distance, c.dt), c.start, 1e-9) << c.distance << " km";
        // Never after the fastest wave, and on the sample grid.
        EXPECT_LE(setStart(c.distance, c.dt), c.distance / 8.5);
        const double k = setStart(c.distance, c.dt) / c.dt;
        EXPECT_NEAR(k, std::round(k), 1e-9);
    }
    const std::uint32_t npts = samplesFor(g.distancesKm, 0.25);
    EXPECT_EQ(npts, 1513u);  // 378 s at 400 km
    for (double d : g.distancesKm) {
        const double end = setStart(d, 0.25) + (npts - 1) * 0.25;
        EXPECT_GE(end, d / 2.5 + 200) << d << " km";
        EXPECT_GE(end, quon::windows::fileStartS(d) + 300) << d << " km";
    }
    EXPECT_EQ(samplesFor({100}, 0.5, 1000), 2001u);  // a longer length asked for
}
