/*
 * Tests the SAC reader, parser and writer against byte images built by hand rather than by the
 * writer. rawFile lays out a 632-byte header, with float words from byte 0, integer words from
 * byte 280 and a character block from 440, followed by float samples; floatWord, intWord and
 * textWord read words back at those same offsets. Reader opens a file and sets a Status before
 * readSamples fills a caller's span, parse does the same from bytes in memory, and encode and
 * write build the layout. Damaged inputs must yield a status and zeroed output, and a file cut
 * inside its data keeps only the samples it still holds.
 */
#include "quon/sac.hpp"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <vector>

#include "temp_dir.hpp"

namespace {

using quon::sac::Status;

// The float's four bytes are copied in host order, the same order memcpy uses for the header
// words, so header and samples match what the reader maps.
void appendFloat(std::vector<unsigned char>& bytes, float v) {
    unsigned char b[4];
    std::memcpy(b, &v, 4);
    for (unsigned char c : b) bytes.push_back(c);
}

// A header laid out word by word, independent of the writer under test.
std::vector<unsigned char> rawFile(float delta, std::int32_t npts,
                                   const std::vector<float>& samples) {
    // 632 bytes are 70 float words (280 bytes), 40 integer words (to byte 440) and the 192-byte
    // character block that the writer test fills with spaces.
    std::vector<unsigned char> bytes(632, 0);
    std::memcpy(bytes.data(), &delta, 4);
    // npts is integer word 9: 280 + 9 * 4 = 316, the offset the writer test checks.
    std::memcpy(bytes.data() + 280 + 36, &npts, 4);
    // Words the readers must ignore: begin time, an event latitude, a station name.
    const float begin = -12.5f, evla = 37.9f;
    std::memcpy(bytes.data() + 5 * 4, &begin, 4);
    std::memcpy(bytes.data() + 35 * 4, &evla, 4);
    const std::int32_t nvhdr = 6;
    // Integer word 6 holds 6, the same value the full-header writer test expects in that word.
    std::memcpy(bytes.data() + 280 + 6 * 4, &nvhdr, 4);
    // Bytes above 0x7f and a control byte in the name show that the readers never interpret the
    // character block.
    std::memcpy(bytes.data() + 440, "STA\xff\x01\x80", 6);
    for (float s : samples) appendFloat(bytes, s);
    return bytes;
}

// Built from the iterator range, so zero bytes in the image stay in the string instead of ending
// it.
std::string asString(const std::vector<unsigned char>& b) {
    return {b.begin(), b.end()};
}

TEST(SacReader, ReadsDeltaCountAndSamplesInFileOrder) {
    // The samples run from -7 to 5999 * 0.5 - 7 = 2992.5 in steps of 0.5, all exact in float, so
    // exact equality holds.
    std::vector<float> samples(6000);
    for (std::size_t i = 0; i < samples.size(); ++i)
        samples[i] = static_cast<float>(i) * 0.5f - 7.0f;
    quon::test::TempDir dir;
    dir.write("trace.sac", asString(rawFile(0.05f, 6000, samples)));

    quon::sac::Reader reader(dir.file("trace.sac"));
    ASSERT_EQ(reader.status(), Status::Ok);
    EXPECT_EQ(reader.header().delta, 0.05f);
    EXPECT_EQ(reader.header().npts, 6000);
    // Filled with 99 so that any slot the reader fails to write would show.
    std::vector<float> out(6000, 99.0f);
    ASSERT_EQ(reader.readSamples(out), Status::Ok);
    EXPECT_EQ(out, samples);

    // Into the front of a larger array, as the converter does: the tail is 0.
    std::vector<float> front(10, 99.0f);
    // Only a 4-element span is given: sample 3 is 3 * 0.5 - 7 = -5.5, and front[4] keeps 99, so
    // readSamples writes nothing past the span.
    ASSERT_EQ(reader.readSamples(std::span<float>(front).first(4)), Status::Ok);
    EXPECT_EQ(front[0], -7.0f);
    EXPECT_EQ(front[3], -5.5f);
    EXPECT_EQ(front[4], 99.0f);

    const auto bytes = rawFile(0.05f, 6000, samples);
    // parse works on bytes in memory and must agree with the file reader on the same image.
    const auto parsed = quon::sac::parse(bytes);
    EXPECT_EQ(parsed.status, Status::Ok);
    EXPECT_EQ(parsed.samples, samples);
}

TEST(SacReader, DamagedFilesGiveAStatusAndNoGarbage) {
    struct Case {
        const char* what;
        std::vector<unsigned char> bytes;
        Status header;   // after opening
        Status samples;  // after reading npts samples (or 3 when npts is unusable)
    };
    // full is 632 + 3 * 4 = 644 bytes: 631 bytes leaves the header one byte short, and dropping 4
    // bytes loses the third sample.
    auto full = rawFile(1.0f, 3, {1.0f, 2.0f, 3.0f});
    std::vector<Case> cases = {
        {"empty", {}, Status::ShortHeader, Status::ShortHeader},
        {"cut in the character block", std::vector<unsigned char>(full.begin(), full.begin() + 631),
         Status::ShortHeader, Status::ShortHeader},
        {"cut inside the samples", std::vector<unsigned char>(full.begin(), full.end() - 4),
         Status::Ok, Status::ShortData},
        {"negative count", rawFile(1.0f, -1, {1.0f}), Status::BadCount, Status::BadCount},
        {"count beyond the limit", rawFile(1.0f, quon::sac::kMaxSamples + 1, {}), Status::BadCount,
         Status::BadCount},
    };
    quon::test::TempDir dir;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        dir.write("f.sac", asString(c.bytes));
        quon::sac::Reader reader(dir.file("f.sac"));
        EXPECT_EQ(reader.status(), c.header);
        // Starting at 42 shows that every failed read overwrites all three slots, with zeros
        // except for the samples a short file still holds.
        std::vector<float> out(3, 42.0f);
        EXPECT_EQ(reader.readSamples(out), c.samples);
        if (c.samples == Status::ShortData) {
            EXPECT_EQ(out, (std::vector<float>{1.0f, 2.0f, 0.0f}));
        } else {
            EXPECT_EQ(out, std::vector<float>(3, 0.0f));
        }
        const auto parsed = quon::sac::parse(c.bytes);
        EXPECT_EQ(parsed.status, c.samples);
        // No damaged case holds more than two whole samples, and parse never returns more than
        // that.
        EXPECT_LE(parsed.samples.size(), 2u);
        // Every failure status has a description other than "ok".
        EXPECT_STRNE(quon::sac::describe(c.samples), "ok");
    }
    quon::sac::Reader missing(dir.file("absent.sac"));
    // A missing file fails at opening, before any read.
    EXPECT_EQ(missing.status(), Status::CannotOpen);
    EXPECT_STREQ(quon::sac::describe(Status::ShortHeader), "shorter than its header");
}

TEST(SacWriter, WritesTheLayoutTheReaderExpects) {
    const std::vector<float> samples = {0.25f, -1.0f};
    // With no Description, the header is zero apart from delta, npts and the spaces of the
    // character block, so 632 + 2 * 4 = 640 bytes.
    const auto bytes = quon::sac::encode(0.0125f, samples);
    ASSERT_EQ(bytes.size(), 632u + 8u);
    auto expected = std::vector<unsigned char>(632, 0);
    const float delta = 0.0125f;
    const std::int32_t npts = 2;
    std::memcpy(expected.data(), &delta, 4);
    std::memcpy(expected.data() + 316, &npts, 4);
    std::memset(expected.data() + 440, ' ', 192);
    for (float s : samples) appendFloat(expected, s);
    EXPECT_EQ(bytes, expected);

    quon::test::TempDir dir;
    ASSERT_TRUE(quon::sac::write(dir.file("w.sac"), 0.0125f, samples));
    EXPECT_EQ(dir.read("w.sac"), asString(expected));
    // write reports failure by returning false when the folder does not exist.
    EXPECT_FALSE(quon::sac::write(dir.file("no/such/dir/w.sac"), 1.0f, samples));
}

}  // namespace

namespace {

// Float header word n is at byte 4n.
float floatWord(const std::vector<unsigned char>& b, int word) {
    float v;
    std::memcpy(&v, b.data() + 4 * word, 4);
    return v;
}
// Integer word n is at byte 280 + 4n.
std::int32_t intWord(const std::vector<unsigned char>& b, int word) {
    std::int32_t v;
    std::memcpy(&v, b.data() + 280 + 4 * word, 4);
    return v;
}
// Takes width bytes starting offset bytes into the character block at 440: 8 for most names, 16
// for the field at offset 8.
std::string textWord(const std::vector<unsigned char>& b, int offset, int width = 8) {
    return std::string(b.begin() + 440 + offset, b.begin() + 440 + offset + width);
}

TEST(SacWriter, AFullHeaderCarriesTimesPositionsAndNames) {
    quon::sac::Description d;
    d.year = 2023, d.doy = 197, d.hour = 14, d.minute = 5, d.second = 3, d.millisecond = 250;
    d.begin = -30.0f;
    d.origin = 0.0f;
    d.stationLat = 36.5f;
    d.eventLon = -121.2f;
    d.componentAzimuth = 90.0f;
    d.station = "FENT";
    d.channel = "BHZ";
    d.network = "XX";
    const std::vector<float> samples = {1.0f, -3.0f, 5.0f};
    const auto bytes = quon::sac::encode(0.05f, samples, d);
    ASSERT_EQ(bytes.size(), 632u + 12u);
    // Word by word, as a SAC reader of another system would take them.
    EXPECT_EQ(floatWord(bytes, 0), 0.05f);         // delta
    // depmin, depmax and depmen come from the samples: min -3, max 5, mean (1 - 3 + 5) / 3 = 1.
    EXPECT_EQ(floatWord(bytes, 1), -3.0f);         // depmin
    EXPECT_EQ(floatWord(bytes, 2), 5.0f);          // depmax
    EXPECT_EQ(floatWord(bytes, 5), -30.0f);        // b
    // e = b + (npts - 1) * delta = -30 + 2 * 0.05 = -29.9; the float sum may round, hence the
    // near-equality.
    EXPECT_FLOAT_EQ(floatWord(bytes, 6), -29.9f);  // e
    EXPECT_EQ(floatWord(bytes, 7), 0.0f);          // o
    // Words the Description leaves unset hold -12345; the character block writes the same value as
    // text, padded with spaces.
    EXPECT_EQ(floatWord(bytes, 8), -12345.0f);     // a: undefined
    EXPECT_EQ(floatWord(bytes, 31), 36.5f);        // stla
    EXPECT_EQ(floatWord(bytes, 32), -12345.0f);    // stlo: unknown
    EXPECT_EQ(floatWord(bytes, 36), -121.2f);      // evlo
    EXPECT_EQ(floatWord(bytes, 56), 1.0f);         // depmen
    EXPECT_EQ(floatWord(bytes, 57), 90.0f);        // cmpaz
    EXPECT_EQ(floatWord(bytes, 58), -12345.0f);    // cmpinc: unknown
    // Integer words 0 to 5 are the start time fields in the order set above, and word 6 is 6.
    const std::int32_t time[] = {2023, 197, 14, 5, 3, 250, 6};
    for (int w = 0; w < 7; ++w) EXPECT_EQ(intWord(bytes, w), time[w]) << "word " << w;
    EXPECT_EQ(intWord(bytes, 9), 3);    // npts
    EXPECT_EQ(intWord(bytes, 15), 1);   // iftype ITIME
    EXPECT_EQ(intWord(bytes, 17), 11);  // iztype IO
    EXPECT_EQ(intWord(bytes, 35), 1);   // leven
    // Names are left-justified and padded with spaces to their width.
    EXPECT_EQ(textWord(bytes, 0), "FENT    ");
    EXPECT_EQ(textWord(bytes, 8, 16), "-12345          ");
    EXPECT_EQ(textWord(bytes, 160), "BHZ     ");
    EXPECT_EQ(textWord(bytes, 168), "XX      ");

    // The header and samples survive a round trip through parse.
    const auto parsed = quon::sac::parse(bytes);
    ASSERT_EQ(parsed.status, Status::Ok);
    EXPECT_EQ(parsed.header.begin, -30.0f);
    EXPECT_EQ(parsed.samples, samples);
}

}  // namespace
