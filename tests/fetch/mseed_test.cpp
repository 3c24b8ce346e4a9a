// The miniSEED adapter: real records from the field, records of our own
// writer, and every way a buffer can fail to be records.
#include "quon/fetch/mseed.hpp"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "quon/fetch/window.hpp"
#include "run_program.hpp"
#include "temp_dir.hpp"

using namespace quon::fetch;

namespace {

// Returns the fixture's bytes in the form decodeRecords takes.
std::vector<unsigned char> fixture(const std::string& name) {
    const std::string text =
        quon::test::readFile(quon::test::sourcePath("../shared/fixtures/mseed/" + name));
    return {text.begin(), text.end()};
}

// Dereferences without checking, so it is only given literal times that parse.
Micros at(const char* iso) {
    return *parseIsoTime(iso);
}

TEST(MiniSeed, RealSteimRecordsGiveTheirTimesAndRate) {
    QUON_SKIP_WITHOUT_SHARED("fixtures/mseed");
    auto records = decodeRecords(fixture("BW.BGLD.__.EHE.D.2008.001.first_10_records"));
    ASSERT_TRUE(records) << records.error();
    ASSERT_EQ(records->size(), 10u);
    const Record& first = records->front();
    const Record& last = records->back();
    EXPECT_EQ(first.id, (StreamId{"BW", "BGLD", "", "EHE"}));
    EXPECT_EQ(first.rate, 200.0);
    EXPECT_EQ(first.start, at("2007-12-31T23:59:59.915000Z"));
    // The last sample lies (n−1) sample intervals after the record's start, not n.
    EXPECT_EQ(last.start + microsFromSeconds((last.samples.size() - 1) / last.rate),
              at("2008-01-01T00:00:20.510000Z"));
    // Records in this file are 512 bytes each, so record i begins at byte 512·i.
    for (std::size_t i = 0; i < records->size(); ++i) EXPECT_EQ((*records)[i].offset, 512 * i);

    // The ten records are one continuous stretch: 20.595 s at 200 per second.
    auto cut = cutWindow(*records, {at("2007-12-31T23:59:59.915Z"), 20.6});
    ASSERT_TRUE(cut) << cut.error();
    // 20.6 s at 200 samples per second gives 4120 samples, and no notes means no gaps or repeats
    // were found.
    EXPECT_EQ(cut->samples.size(), 4120u);
    EXPECT_TRUE(cut->notes.empty());
}

TEST(MiniSeed, BigAndLittleEndianSteim2DecodeToTheSameSamples) {
    QUON_SKIP_WITHOUT_SHARED("fixtures/mseed");
    auto big = decodeRecords(fixture("int32_Steim2_bigEndian.mseed"));
    auto little = decodeRecords(fixture("int32_Steim2_littleEndian.mseed"));
    ASSERT_TRUE(big) << big.error();
    ASSERT_TRUE(little) << little.error();
    ASSERT_EQ(big->size(), 1u);
    ASSERT_EQ(little->size(), 1u);
    EXPECT_FALSE(big->front().samples.empty());
    // Equal samples and start times from both byte orders show that the byte order is worked out
    // from each record itself.
    EXPECT_EQ(big->front().samples, little->front().samples);
    EXPECT_EQ(big->front().start, little->front().start);

    // The other encodings of the same family of files decode as well.
    for (const char* name :
         {"int32_Steim1_bigEndian.mseed", "float32_Float32_littleEndian.mseed"}) {
        auto other = decodeRecords(fixture(name));
        ASSERT_TRUE(other) << name << ": " << other.error();
        ASSERT_EQ(other->size(), 1u) << name;
        EXPECT_FALSE(other->front().samples.empty()) << name;
    }
}

Series ramp(std::size_t n) {
    Series s{{"XX", "ABCD", "", "BHZ"}, at("2023-07-16T14:04:59.975Z"), 20.0, {}};
    // Large steps and small ones, so every Steim2 difference width is used.
    for (std::size_t i = 0; i < n; ++i) {
        const auto k = static_cast<std::int32_t>(i);
        // Every seventh sample sits near 8388607 while the rest stay within ±500, so consecutive
        // differences range from a few units to millions.
        s.samples.push_back(i % 7 == 0 ? 8388607 - k : (k * 37) % 1000 - 500);
    }
    return s;
}

TEST(MiniSeed, OurSteim2RecordsReadBackExactly) {
    for (bool littleEndian : {false, true}) {
        // 3001 samples fill more than one 512-byte record (asserted below), so the read-back
        // crosses record boundaries.
        const Series s = ramp(3001);
        auto bytes = encodeSteim2(s, 512, littleEndian);
        ASSERT_TRUE(bytes) << bytes.error();
        // The writer emits only whole records.
        ASSERT_EQ(bytes->size() % 512, 0u);
        auto records = decodeRecords(*bytes);
        ASSERT_TRUE(records) << records.error();
        ASSERT_GT(records->size(), 1u);
        // 3001 / 20 = 150.05 s, exactly the span of the written samples.
        auto cut = cutWindow(*records, {s.start, 3001 / 20.0});
        ASSERT_TRUE(cut) << cut.error();
        EXPECT_EQ(cut->firstSample, s.start);
        EXPECT_EQ(cut->rate, 20.0);
        EXPECT_EQ(records->front().id, s.id);
        // The int32 inputs are compared as float; every value here is within ±8388607 and so
        // converts to float exactly.
        std::vector<float> expected(s.samples.begin(), s.samples.end());
        EXPECT_EQ(cut->samples, expected);
    }
}

TEST(MiniSeed, OnlyRecordsNearTheSpanAreDecompressed) {
    const Series s = ramp(6000);  // five minutes at 20 per second
    auto bytes = encodeSteim2(s, 512);
    ASSERT_TRUE(bytes);
    auto all = decodeRecords(*bytes);
    // Decoding is limited to 100–110 s after the series start.
    auto some =
        decodeRecords(*bytes, s.start + 100 * kMicrosPerSecond, s.start + 110 * kMicrosPerSecond);
    ASSERT_TRUE(all);
    ASSERT_TRUE(some);
    ASSERT_FALSE(some->empty());
    // Fewer records than the full decode, yet the first starts no later than 100 s and the last
    // ends no earlier than 110 s, so the span stays covered.
    EXPECT_LT(some->size(), all->size());
    EXPECT_LE(some->front().start, s.start + 100 * kMicrosPerSecond);
    EXPECT_GE(some->back().start + microsFromSeconds(some->back().samples.size() / 20.0),
              s.start + 110 * kMicrosPerSecond);
}

TEST(MiniSeed, BadBuffersAreRefusedWithTheirPlace) {
    QUON_SKIP_WITHOUT_SHARED("fixtures/mseed");
    auto good = fixture("BW.BGLD.__.EHE.D.2008.001.first_10_records");
    std::vector<unsigned char> text(600, 'x');
    // 812 bytes: one whole record plus 300 bytes of the next. stray below is 532 bytes: one record
    // plus 20.
    std::vector<unsigned char> cutShort(good.begin(), good.begin() + 512 + 300);
    std::vector<unsigned char> stray(good.begin(), good.begin() + 512 + 20);
    std::vector<unsigned char> badFrames(good.begin(), good.begin() + 512);
    // Steim frames overwritten: the decoder finds the record's own check
    // values wrong.
    for (std::size_t i = 64; i < 512; ++i) badFrames[i] = static_cast<unsigned char>(i * 13);
    struct Case {
        const char* name;
        std::vector<unsigned char> bytes;
        std::string message;
    } cases[] = {
        {"text", text, "no miniSEED record at byte 0"},
        {"record cut short", cutShort, "record at byte 512 is cut short: 300 of its 512 bytes"},
        {"stray bytes", stray, "20 stray bytes at byte 512, too few for a record"},
    };
    for (const Case& c : cases) {
        auto r = decodeRecords(c.bytes);
        ASSERT_FALSE(r) << c.name;
        EXPECT_EQ(r.error(), c.message) << c.name;
    }
    auto frames = decodeRecords(badFrames);
    ASSERT_FALSE(frames);
    // Only the prefix is checked, because the rest of the message depends on which check the
    // decoder finds wrong.
    EXPECT_EQ(frames.error().rfind("record at byte 0: ", 0), 0u) << frames.error();
    // An empty buffer holds zero records and is not an error.
    auto empty = decodeRecords({});
    ASSERT_TRUE(empty);
    EXPECT_TRUE(empty->empty());
}

TEST(MiniSeed, TheWriterRefusesWhatARecordCannotHold) {
    Series s = ramp(10);
    s.id.station = "TOOLONG";
    // The writer refuses the seven-character station code rather than truncating it.
    EXPECT_EQ(encodeSteim2(s).error(), "stream names do not fit a record: XX.TOOLONG..BHZ");
    s = ramp(10);
    s.rate = 0.0;
    EXPECT_EQ(encodeSteim2(s).error(), "sample rate must be positive");
    // 300 is not a power of two, so the length is refused before anything is written.
    EXPECT_EQ(encodeSteim2(ramp(10), 300).error(),
              "record length must be a power of two from 256 to 8192");
}

}  // namespace
