// The inversion program's Helmberger reader.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "in_child.hpp"
#include "quon/helm.hpp"
#include "quon_invb.h"
#include "temp_dir.hpp"

using quon::test::inChild;
using quon::test::TempDir;

namespace {

// What one wavein call left behind; n starts at -1 and nt, dt at -7 so any entry the reader never
// writes shows afterwards.
struct Read {
    int n = -1;
    std::vector<int> nt;
    std::vector<float> dt;
    std::vector<float> values;
};

// Reads `path` with room for `maxTraces` traces and `room` values; one guard
// value past the room shows any overrun.
Read readWith(const std::string& path, int maxTraces, int room) {
    Read r;
    r.nt.assign(maxTraces, -7);
    r.dt.assign(maxTraces, -7.0f);
    // room values plus the guard at index room, all -99.
    r.values.assign(room + 1, -99.0f);
    // wavein's first parameter is a non-const char*, so the path's buffer goes through a
    // const_cast.
    wavein(const_cast<char*>(path.c_str()), &r.n, r.nt.data(), r.dt.data(), r.values.data());
    EXPECT_EQ(r.values[room], -99.0f) << "written past the values";
    return r;
}

TEST(Wavein, ReadsAFileOfTheConverter) {
    TempDir dir;
    quon::helm::Trace trace;
    trace.dt = 0.05f;
    // Values cycle through -488..488, so a dropped or shifted value breaks the comparison.
    for (int k = 0; k < 24000; ++k) trace.values.push_back(static_cast<float>(k % 977) - 488.0f);
    const std::vector<quon::helm::Trace> traces{trace};
    // Written with a count line of 1, matching the single trace.
    ASSERT_TRUE(quon::helm::writeFile(dir.file("one"), traces, 1));
    ASSERT_NE(dir.read("one").back(), '\n');  // 24000 = 7 x 3428 + 4, no line end

    // Room is exactly 24000, so the guard sits right after the last value.
    const Read r = readWith(dir.file("one"), 1, 24000);
    EXPECT_EQ(r.n, 1);
    EXPECT_EQ(r.nt[0], 24000);
    EXPECT_FLOAT_EQ(r.dt[0], 0.05f);
    for (int k = 0; k < 24000; ++k) ASSERT_EQ(r.values[k], trace.values[k]) << k;
}

TEST(Wavein, CountLineClaimingMoreTracesStopsAtTheEnd) {
    // The converter's files say 3 and hold one trace.
    TempDir dir;
    quon::helm::Trace trace;
    trace.dt = 0.1f;
    trace.values = {1.5f, -2.5f, 3.5f, 4.5f, 5.5f, 6.5f, 7.5f, 8.5f, 9.5f};
    const std::vector<quon::helm::Trace> traces{trace};
    // The count line says 3 while only one trace follows.
    ASSERT_TRUE(quon::helm::writeFile(dir.file("three"), traces, 3));

    Read r;
    // The child's checks come back through its exit code, 0 when all hold and 3 otherwise; err
    // holds the warning it wrote.
    const auto child = inChild([&] {
        r = readWith(dir.file("three"), 3, 9);
        // nt[1] still at -7 shows no second trace was stored.
        std::exit(r.n == 1 && r.nt[0] == 9 && r.values[8] == 9.5f && r.nt[1] == -7 ? 0 : 3);
    });
    EXPECT_EQ(child.status, 0);
    EXPECT_EQ(child.err, "wavein:  " + dir.file("three") +
                             " holds 1 of the 3 traces its count line claims, continuing...\n");

    // Blank lines after the last trace are no trace either.
    dir.write("blank", "2\n(6e12.5)\n0 0\n2 0.1\n1 2\n\n  \n");
    // Count 2, one trace of two samples, then an empty line and a line of spaces before the end.
    const auto blank = inChild([&] {
        r = readWith(dir.file("blank"), 2, 2);
        std::exit(r.n == 1 && r.values[1] == 2.0f ? 0 : 3);
    });
    EXPECT_EQ(blank.status, 0);
    EXPECT_EQ(blank.err, "wavein:  " + dir.file("blank") +
                             " holds 1 of the 2 traces its count line claims, continuing...\n");
}

TEST(Wavein, TwoTracesFollowEachOther) {
    TempDir dir;
    // A count line padded with spaces, then the format of six 12-wide e-fields per line.
    std::string text = "       2\n(6e12.5)\n";
    // Both header lines carry fields beyond those checked; nt and dt are the first two numbers of
    // the second line.
    text += "     0.0000e+00     1.5000e+00      0  0  0.00\n";
    text += "      10   0.02000  0.0000e+00\n";
    for (int k = 1; k <= 10; ++k) {
        char field[32];
        std::snprintf(field, sizeof field, "%12.5e", k * 1.0);
        text += field;
        // Six values per line, so the ten values take a full line and a line of four.
        if (k % 6 == 0 || k == 10) text += "\n";
    }
    // The second trace's first header line ends in words, which must not stop the reader.
    text += "  1.0  2.0 extra words\n";
    text += "      12   0.25000\n";
    for (int k = 1; k <= 12; ++k) {
        char field[32];
        // A leading space and a 4-decimal mantissa still make each field 12 characters wide.
        std::snprintf(field, sizeof field, " %11.4e", -k * 0.5);
        text += field;
        // Text after the sixth field of a line is skipped, since each line yields at most six
        // fields.
        if (k % 6 == 0) text += "   trailing text is skipped\n";
    }
    dir.write("two", text);

    // Room 22 = 10 + 12: the second trace's values follow the first's with no gap.
    const Read r = readWith(dir.file("two"), 2, 22);
    EXPECT_EQ(r.n, 2);
    EXPECT_EQ(r.nt, (std::vector<int>{10, 12}));
    EXPECT_FLOAT_EQ(r.dt[0], 0.02f);
    EXPECT_FLOAT_EQ(r.dt[1], 0.25f);
    for (int k = 0; k < 10; ++k) EXPECT_FLOAT_EQ(r.values[k], k + 1.0f) << k;
    for (int k = 0; k < 12; ++k) EXPECT_FLOAT_EQ(r.values[10 + k], -(k + 1) * 0.5f) << k;
}

// Fields are cut by the width in the descriptor, not at spaces, and the count before the letter
// sets how many fields a line holds.
TEST(Wavein, DescriptorsDecideTheLayoutOfValueLines) {
    struct Case {
        const char* what;
        std::string body;  // from the descriptor line on
        std::vector<float> expected;
    };
    // '(2e12.5)' splits -1.23450e-01-2.34560e-01 into two fields; '(e12.5)' yields one field a
    // line, so 9.9 and 7.7 are never stored; '(3f8.2)' takes three 8-wide fields and leaves ' x';
    // nt 0 reads no value line.
    const Case cases[] = {
        {"values edge to edge",
         "(2e12.5)\n0 0\n3 0.1\n-1.23450e-01-2.34560e-01\n 3.00000e+00\n",
         {-0.12345f, -0.23456f, 3.0f}},
        {"no count: one value a line",
         "(e12.5)\n0 0\n3 0.1\n1.0 9.9\n2.0\n3.0 7.7\n",
         {1.0f, 2.0f, 3.0f}},
        {"f-format fields",
         "(3f8.2)\n0 0\n4 0.1\n    1.25   -2.50    3.75 x\n   10.00\n",
         {1.25f, -2.5f, 3.75f, 10.0f}},
        {"a trace of no samples", "(6e12.5)\n0 0\n0 0.1\n", {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        TempDir dir;
        dir.write("f", "1\n" + c.body);
        // Room equals the sample count, so the guard catches any value stored beyond nt.
        const Read r = readWith(dir.file("f"), 1, static_cast<int>(c.expected.size()));
        EXPECT_EQ(r.n, 1);
        EXPECT_EQ(r.nt[0], static_cast<int>(c.expected.size()));
        for (std::size_t k = 0; k < c.expected.size(); ++k)
            EXPECT_FLOAT_EQ(r.values[k], c.expected[k]) << k;
    }
}

// Each unusable file ends the process with status 255 after one message; messages count traces
// from 1.
TEST(Wavein, UnusableFilesEndTheProgram) {
    TempDir dir;
    struct Case {
        const char* what;
        const char* name;
        const char* text;  // nullptr: no such file
        std::string err;   // after "wavein:  "
    };
    // Messages name the file by the full path it was given.
    const std::string at = dir.path() + "/";
    // In 'cut', trace 1 is complete with its one value 5 and the file stops after the first header
    // line of trace 2; in 'short', seven of eight values are present.
    const Case cases[] = {
        {"missing file", "absent", nullptr, "cannot open " + at + "absent\n"},
        {"count line", "count", "three\n(6e12.5)\n", "bad trace count line in " + at + "count\n"},
        {"empty file", "empty", "", "bad trace count line in " + at + "empty\n"},
        {"negative count", "minus", "-2\n(6e12.5)\n", "bad trace count line in " + at + "minus\n"},
        {"no descriptor", "nodesc", "1\n", "no format line in " + at + "nodesc\n"},
        {"trace header", "header", "1\n(6e12.5)\nzero zero\n3 0.1\n1 2 3\n",
         "bad trace header of trace 1 in " + at + "header\n"},
        {"negative nt", "nt", "1\n(6e12.5)\n0 0\n-4 0.1\n",
         "negative sample count -4 of trace 1 in " + at + "nt\n"},
        {"cut in a header", "cut", "2\n(6e12.5)\n0 0\n1 0.1\n5\n0 0\n",
         at + "cut ends inside the header of trace 2\n"},
        {"short trace", "short", "1\n(6e12.5)\n0 0\n8 0.1\n1 2 3 4 5 6\n7\n",
         at + "short ends inside trace 1 (7 of 8 values)\n"},
        {"bad descriptor", "desc", "1\n(6e10.5)\n0 0\n1 0.1\n1\n", "e-format error\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        if (c.text != nullptr) dir.write(c.name, c.text);
        // Room for 2 traces and 16 values fits every file, so only the content decides the
        // failure.
        const auto child = inChild([&] { readWith(dir.file(c.name), 2, 16); });
        EXPECT_EQ(child.status, 255);
        EXPECT_EQ(child.err, "wavein:  " + c.err);
    }
}

// chkform accepts a descriptor without its parentheses: it warns twice, rewrites f_form in place
// to '(7e14.5)', builds the writing format '%14.5e' and the reading format '%14f', and returns 7
// fields per line.
TEST(Chkform, IsTheReadersBuild) {
    char f_form[32] = "7e14.5\n";
    char out[128] = "", in[128] = "";
    // -1 so that the expected 0 must have been written.
    int width = -1;
    const auto child = inChild([&] {
        const int perline = chkform(f_form, out, in, &width);
        std::exit(perline == 7 && std::string(out) == "%14.5e" && std::string(in) == "%14f" &&
                          width == 0 && std::string(f_form) == "(7e14.5)"
                      ? 0
                      : 3);
    });
    EXPECT_EQ(child.status, 0);
    EXPECT_EQ(child.err,
              "wavein:  Bad format, no '(', continuing...\n"
              "wavein:  Bad format, no ')', continuing...\n");
}

}  // namespace
