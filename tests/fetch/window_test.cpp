// Cutting a window out of records: merging, and every discontinuity the
// records of a real network show.
#include "quon/fetch/window.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

using namespace quon::fetch;

namespace {

const Micros kT0 = *parseIsoTime("2023-07-16T14:05:00Z");
const StreamId kId{"XX", "ABCD", "", "BHZ"};

// A record of `n` samples at `rate` starting `offset` seconds after kT0,
// sample k holding first + k.
Record record(double offset, std::size_t n, double first, double rate = 20.0) {
    Record r{kId, kT0 + microsFromSeconds(offset), rate, 0, {}};
    for (std::size_t k = 0; k < n; ++k) r.samples.push_back(first + static_cast<double>(k));
    return r;
}

TEST(Window, RecordsInAnyOrderMergeAndTheNearestSampleStartsTheCut) {
    // Three 10 s records, given out of order; the series runs from -5 s.
    std::vector<Record> records{record(15, 200, 400), record(-5, 200, 0), record(5, 200, 200)};
    auto cut = cutWindow(records, {kT0 + microsFromSeconds(0.012), 10.0});
    ASSERT_TRUE(cut) << cut.error();
    // 0.012 s lies nearest the sample at 0.000 s, the 101st of the series.
    EXPECT_EQ(cut->firstSample, kT0);
    EXPECT_EQ(cut->samples.size(), 200u);
    EXPECT_EQ(cut->samples.front(), 100.0f);
    EXPECT_EQ(cut->samples.back(), 299.0f);
    EXPECT_TRUE(cut->notes.empty());
}

TEST(Window, RepeatedRecordsAndAgreeingOverlapsAreDropped) {
    std::vector<Record> records{record(0, 200, 0), record(0, 200, 0), record(9.5, 200, 190)};
    auto cut = cutWindow(records, {kT0, 15.0});
    ASSERT_TRUE(cut) << cut.error();
    ASSERT_EQ(cut->samples.size(), 300u);
    for (std::size_t k = 0; k < 300; ++k) ASSERT_EQ(cut->samples[k], static_cast<float>(k));
    EXPECT_EQ(cut->notes, (std::vector<std::string>{
                              "200 repeated samples dropped at 2023-07-16T14:05:00.000000Z",
                              "10 repeated samples dropped at 2023-07-16T14:05:09.500000Z"}));
}

TEST(Window, DiscontinuitiesInsideTheWindowRejectTheChannel) {
    struct Case {
        const char* name;
        std::vector<Record> records;
        std::string error;
    } cases[] = {
        {"gap",
         {record(0, 200, 0), record(12.5, 200, 250)},
         "gap of 2.500 s (50 samples) at 2023-07-16T14:05:10.000000Z"},
        {"clock jumps ahead",
         {record(0, 200, 0), record(10.03, 200, 200)},
         "clock jumps 0.030 s ahead at 2023-07-16T14:05:10.030000Z"},
        {"clock jumps back",
         {record(0, 200, 0), record(9.7, 200, 200)},
         "clock jumps 0.300 s back at 2023-07-16T14:05:09.700000Z"},
        {"overlap with other samples",
         {record(0, 200, 0), record(9.5, 200, 5000)},
         "clock jumps 0.500 s back at 2023-07-16T14:05:09.500000Z"},
        {"rate changes",
         {record(0, 200, 0), record(10, 400, 200, 40.0)},
         "sample rate changes from 20 to 40 at 2023-07-16T14:05:10.000000Z"},
        {"begins late", {record(3, 600, 0)}, "data begin 3.000 s after the window start"},
        {"ends early",
         {record(0, 200, 0), record(10, 100, 200)},
         "data end 5.000 s before the window end"},
        {"all before the window", {record(-100, 200, 0)}, "no data in the window"},
        {"nothing", {}, "no data in the window"},
    };
    for (const Case& c : cases) {
        auto cut = cutWindow(c.records, {kT0, 20.0});
        ASSERT_FALSE(cut) << c.name;
        EXPECT_EQ(cut.error(), c.error) << c.name;
    }
    EXPECT_EQ(cutWindow({record(0, 200, 0)}, {kT0, 0.01}).error(),
              "the window is shorter than a sample at 20");
}

TEST(Window, DiscontinuitiesOutsideTheWindowDoNotMatter) {
    // Before the window: a gap, a jump back and a rate change restart the
    // series; after it, anything is past the samples wanted.
    std::vector<Record> before{record(-60, 200, 0, 20.0), record(-40, 100, 0, 10.0),
                               record(-20, 200, 7), record(-12, 400, 1000)};
    auto cut = cutWindow(before, {kT0, 5.0});
    ASSERT_TRUE(cut) << cut.error();
    EXPECT_EQ(cut->samples.front(), 1240.0f);
    std::vector<Record> after{record(0, 200, 0), record(30, 200, 0), record(10, 100, 200, 10.0)};
    cut = cutWindow(after, {kT0, 10.0});
    ASSERT_TRUE(cut) << cut.error();
    EXPECT_EQ(cut->samples.size(), 200u);
}

}  // namespace
