/*
 * Exercises the helm trace text format through write, writeFile and Reader. The writer puts out a
 * count line and the fixed "(7e14.5)" descriptor, then two header lines per trace followed by its
 * values, seven to a line in "  %12.5e" fields. The reader takes the same pieces in order:
 * readCount and readDescriptorLine once, then readTraceHeader and readValues for each trace. A
 * Descriptor from parseDescriptor gives it the field width and the values per line. MemStream and
 * writeToString keep most tests on in-memory FILE streams.
 */
#include <gtest/gtest.h>

#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "quon/helm.hpp"
#include "temp_dir.hpp"

namespace {

using quon::helm::Descriptor;
using quon::helm::Reader;
using quon::helm::Trace;

// fmemopen reads the string's own buffer, so data must stay alive and unmoved until the destructor
// closes file.
struct MemStream {
    explicit MemStream(std::string text) : data(std::move(text)) {
        file = fmemopen(data.data(), data.size(), "r");
    }
    ~MemStream() { std::fclose(file); }
    std::string data;
    std::FILE* file;
};

// A fatal parse fails the calling test, but the descriptor is still returned.
Descriptor descriptor(const char* text) {
    auto parsed = quon::helm::parseDescriptor(text, "wavein:");
    EXPECT_FALSE(parsed.fatal);
    return parsed.descriptor;
}

// buf and size are final only after fclose; declared is what the count line says, whatever
// traces.size() is.
std::string writeToString(const std::vector<Trace>& traces, int declared) {
    char* buf = nullptr;
    std::size_t size = 0;
    std::FILE* f = open_memstream(&buf, &size);
    EXPECT_TRUE(quon::helm::write(f, traces, declared));
    std::fclose(f);
    std::string s(buf, size);
    std::free(buf);
    return s;
}

TEST(HelmWriter, ShortTraceGoldenBytes) {
    Trace t;
    t.dt = 0.05f;
    t.values = {0.0f, -0.4f, 1234.5f, 1.0f, 2.0f, 3.0f, 4.0f, 5.0f, -6.0e-20f};
    const std::string expected =
        "       3\n"
        "(7e14.5)\n"
        "     0.0000e+00     0.0000e+00      0  0  0.00\n"
        "       9   0.05000  0.0000e+00\n"
        "   0.00000e+00  -4.00000e-01   1.23450e+03   1.00000e+00   2.00000e+00   3.00000e+00"
        "   4.00000e+00\n"
        "   5.00000e+00  -6.00000e-20";
    // Nine values make one full line of seven and a partial line of two, and the file's last
    // partial line gets no line end.
    EXPECT_EQ(writeToString({t}, 3), expected);
}

TEST(HelmWriter, PartialLineOfAnEarlierTraceIsEnded) {
    Trace a;
    a.dt = 1.0f;
    a.tt = 2.5f;
    a.values = {1.0f, 2.0f};
    Trace b;
    b.dt = 1.0f;
    b.values = {3.0f, 4.0f, 5.0f, 6.0f, 7.0f, 8.0f, 9.0f};
    const std::string expected =
        "       2\n(7e14.5)\n"
        "     0.0000e+00     2.5000e+00      0  0  0.00\n"
        "       2   1.00000  0.0000e+00\n"
        "   1.00000e+00   2.00000e+00\n"
        "     0.0000e+00     0.0000e+00      0  0  0.00\n"
        "       7   1.00000  0.0000e+00\n"
        "   3.00000e+00   4.00000e+00   5.00000e+00   6.00000e+00   7.00000e+00   8.00000e+00"
        "   9.00000e+00\n";
    // Trace a's two-value line is ended before b's header, while b's full line of seven ends with
    // a line end even at the end of the file.
    EXPECT_EQ(writeToString({a, b}, 2), expected);
}

TEST(HelmWriter, ValuesMatchPrintfForEveryMagnitude) {
    Trace t;
    t.values = {1e-45f,       -3.4028235e38f, 9.999995e-5f, 0.125f, -0.0f,
                123456789.0f, 9.999999e9f,    5.000005f,    1e20f,  2.5e-38f};
    const std::string text = writeToString({t}, 1);
    std::string expected;
    // Ten values give a line end after the seventh and none after the last three.
    for (std::size_t i = 0; i < t.values.size(); ++i) {
        char buf[32];
        std::snprintf(buf, sizeof buf, "  %12.5e", static_cast<double>(t.values[i]));
        expected += buf;
        if ((i + 1) % 7 == 0) expected += '\n';
    }
    EXPECT_EQ(text.substr(text.size() - expected.size()), expected);
}

TEST(HelmWriter, ReportsAFailedWrite) {
    Trace t;
    t.values.assign(100, 1.0f);
    quon::test::TempDir dir;
    // Both a file that cannot be created and writes that fail, as every write to /dev/full does,
    // make writeFile return false.
    EXPECT_FALSE(quon::helm::writeFile(dir.file("no/such/dir/t.helm"), std::vector<Trace>{t}, 1));
    EXPECT_FALSE(quon::helm::writeFile("/dev/full", std::vector<Trace>{t}, 1));
}

TEST(HelmReader, RoundTripOfAFullPaddedTrace) {
    Trace t;
    t.dt = 0.05f;
    t.values.resize(24000);
    for (std::size_t i = 0; i < 6000; ++i)
        t.values[i] = static_cast<float>(i % 97) * -1.25e-3f + 0.5f;
    quon::test::TempDir dir;
    ASSERT_TRUE(quon::helm::writeFile(dir.file("t.helm"), std::vector<Trace>{t}, 3));
    const std::string bytes = dir.read("t.helm");
    // 24000 values are 3428 lines of seven plus 4, so the last line is partial.
    ASSERT_NE(bytes.back(), '\n');  // last line: 4 values, no line end

    // The deleter closes the file even when an ASSERT returns early.
    std::unique_ptr<std::FILE, int (*)(std::FILE*)> f(std::fopen(dir.file("t.helm").c_str(), "r"),
                                                      std::fclose);
    Reader reader(f.get(), 99);
    EXPECT_EQ(reader.readCount(), 3);
    const auto line = reader.readDescriptorLine();
    ASSERT_TRUE(line);
    EXPECT_EQ(*line, "(7e14.5)\n");
    const auto d = descriptor(line->c_str());
    const auto h = reader.readTraceHeader();
    ASSERT_TRUE(h);
    EXPECT_EQ(h->nt, 24000);
    EXPECT_EQ(h->dt, 0.05f);
    EXPECT_EQ(h->tt, 0.0f);
    std::vector<float> values(24000, 99.0f);
    ASSERT_EQ(reader.readValues(d, 24000, values.data()), 24000u);
    for (std::size_t i = 0; i < values.size(); ++i) {
        char buf[32];
        std::snprintf(buf, sizeof buf, "%12.5e", static_cast<double>(t.values[i]));
        // Each value comes back as rounded to the five digits written, not as the original float.
        ASSERT_EQ(values[i], std::strtof(buf, nullptr)) << "value " << i;
    }
    EXPECT_FALSE(reader.readTraceHeader());  // the count line says 3; the file holds one
}

TEST(HelmReader, ValuesEdgeToEdgeAndPartialLines) {
    // Two traces: 10 values at 6 a line (the second line short and padded with
    // text to skip), then 3 values written edge to edge in 12-character fields.
    MemStream in(
        "2\n(6e12.5)\n"
        "0 0 extra text\n10 0.5 more\n"
        "1 2 3 4 5 6 ignored words\n"
        "7 8 9 10   tail\n"
        "0.0000e+00 1.5 \n3 0.25\n"
        "-1.23450e-01-2.34560e-01 1.00000e+00\n");
    Reader reader(in.file, 99);
    ASSERT_EQ(reader.readCount(), 2);
    const auto d = descriptor(reader.readDescriptorLine()->c_str());
    ASSERT_TRUE(reader.readTraceHeader());
    std::vector<float> a(10);
    // Six values come from the first line and the rest of it is skipped; four come from the next,
    // whose tail is dropped once the trace is complete.
    ASSERT_EQ(reader.readValues(d, 10, a.data()), 10u);
    EXPECT_EQ(a, (std::vector<float>{1, 2, 3, 4, 5, 6, 7, 8, 9, 10}));
    const auto h = reader.readTraceHeader();
    ASSERT_TRUE(h);
    EXPECT_EQ(h->tt, 1.5f);
    EXPECT_EQ(h->nt, 3);
    EXPECT_EQ(h->dt, 0.25f);
    std::vector<float> b(3);
    ASSERT_EQ(reader.readValues(d, 3, b.data()), 3u);
    // Fields are cut every 12 characters, so two numbers with no blank between them still split.
    EXPECT_EQ(b, (std::vector<float>{-1.23450e-01f, -2.34560e-01f, 1.0f}));
}

TEST(HelmReader, MatchesTheCLibraryFieldByField) {
    // Well-formed fields in awkward places: a width that splits a number, signs
    // and exponents at field edges, numbers across line ends.
    const char* texts[] = {
        "123456789012345", "1.5e+3-2.5E-2+7.",  "  -0.5\n\n 12e3x",          "1e+5e5",
        ".5 5. -.5e1",     "00000000000000001", "3.4028236e38 1e-46 -1e-50", "1.2.3",
    };
    for (int width : {1, 2, 3, 5, 12, 14}) {
        for (const char* text : texts) {
            SCOPED_TRACE(testing::Message() << "width " << width << " text " << text);
            std::vector<float> expected;
            {
                MemStream ref(text);
                char format[16];
                // For width 12 this builds "%12f", and the loop reads fields until a conversion
                // fails.
                std::snprintf(format, sizeof format, "%%%df", width);
                float v;
                while (std::fscanf(ref.file, format, &v) == 1) expected.push_back(v);
            }
            MemStream in(text);
            Descriptor d;
            d.width = width;
            d.perline = 1000;
            // The spare slot lets readValues return more than fscanf found without writing past
            // the vector.
            std::vector<float> got(expected.size() + 1);
            Reader reader(in.file, 99);
            ASSERT_GE(reader.readValues(d, expected.size(), got.data()), expected.size());
            got.resize(expected.size());
            EXPECT_EQ(got, expected);
        }
    }
}

TEST(HelmReader, FieldWithoutANumberReadsAsZeroAndTheReaderMovesOn) {
    MemStream in("1.0 abc 3.0\n- 5.0\n");
    Descriptor d;
    d.width = 14;
    d.perline = 3;
    std::vector<float> v(5, 99.0f);
    Reader reader(in.file, 99);
    EXPECT_EQ(reader.readValues(d, 5, v.data()), 5u);
    // With three values a line, "abc" and the lone "-" each give 0.0, and the count still reaches
    // 5.
    EXPECT_EQ(v, (std::vector<float>{1.0f, 0.0f, 3.0f, 0.0f, 5.0f}));
}

TEST(HelmReader, EndOfInputStopsTheRead) {
    MemStream in("1 2 3\n4");
    Descriptor d = descriptor("(3e12.5)");
    std::vector<float> v(6, 99.0f);
    Reader reader(in.file, 99);
    // Input ends after four values, so the fifth slot keeps its 99.
    EXPECT_EQ(reader.readValues(d, 6, v.data()), 4u);
    EXPECT_EQ(v[3], 4.0f);
    EXPECT_EQ(v[4], 99.0f);
}

TEST(HelmReader, LongLinesAreReadInPieces) {
    // A header line longer than the piece is taken for two lines.
    std::string longLine(120, ' ');
    longLine.replace(0, 3, "1 2");
    longLine.replace(110, 3, "7 8");
    MemStream in("5\n" + longLine + "\n9 0.1\n");
    Reader reader(in.file, 99);
    EXPECT_EQ(reader.readCount(), 5);
    const auto h = reader.readTraceHeader();
    ASSERT_TRUE(h);
    // The first piece holds "1 2" and the rest holds "7 8", so "9 0.1" is never reached.
    EXPECT_EQ(h->tt, 2.0f);
    EXPECT_EQ(h->nt, 7);
    EXPECT_EQ(h->dt, 8.0f);
}

TEST(HelmReader, OverlongDescriptorLineIsCutAndItsRestSkipped) {
    MemStream in("(7e14.5)" + std::string(40, 'z') + "\n0 0\n1 1\n");
    Reader reader(in.file, 99);
    const auto line = reader.readDescriptorLine();
    ASSERT_TRUE(line);
    // The 48-character line keeps its first 31 characters, and the rest is skipped up to the line
    // end.
    EXPECT_EQ(line->size(), 31u);
    EXPECT_EQ(line->substr(0, 8), "(7e14.5)");
    EXPECT_TRUE(reader.readTraceHeader());
    EXPECT_FALSE(reader.readDescriptorLine());
}

}  // namespace
