// sacpad run in a working directory holding the SAC trace tmp1.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "quon/helm.hpp"
#include "quon/sac.hpp"
#include "run_program.hpp"
#include "temp_dir.hpp"

namespace {

using quon::test::RunResult;
using quon::test::TempDir;

// Runs the sacpad program in a fresh temporary directory against a SAC trace written as tmp1. Each
// test checks the program's stderr summary, its exit status, the exact text of trace.helm and the
// values a quon::helm::Reader gets back from that file. The fixture's run sets the working
// directory, and files() counts every entry but tmp1, so a test can show that no stray or partial
// file is left behind. kFill is the fixed number of values each output holds, the 24000 printed as
// filltonpts.
constexpr std::size_t kFill = 24000;
// Every value is written as one 14-character field, so a line of seven fields is 98 characters
// plus its line end.
const std::string kZeroField = "   0.00000e+00";
// Byte position of the sample count in the SAC header: 70 four-byte float fields (280 bytes), then
// the tenth four-byte integer.
constexpr std::size_t kNptsOffset = 280 + 9 * 4;

// Encodes the samples as SAC bytes and copies them into a string, the form dir.write takes here.
std::string sacBytes(float delta, const std::vector<float>& samples) {
    auto bytes = quon::sac::encode(delta, samples);
    return std::string(bytes.begin(), bytes.end());
}

// Expected first four lines: the count 3, the (7e14.5) descriptor of seven 14-wide fields, a fixed
// line, and a line that holds 24000, the given dt field and a zero.
std::string headerLines(const char* dtField) {
    return std::string("       3\n(7e14.5)\n     0.0000e+00     0.0000e+00      0  0  0.00\n") +
           "   24000  " + dtField + "  0.0000e+00\n";
}

// The values as the inversion program's reader takes them back.
std::vector<float> readBack(const std::string& path) {
    std::FILE* in = std::fopen(path.c_str(), "r");
    EXPECT_NE(in, nullptr);
    // On a failed open the EXPECT above records it, and an empty vector is returned so the
    // caller's comparison also fails.
    if (!in) return {};
    quon::helm::Reader reader(in, 127);
    EXPECT_EQ(reader.readCount(), 3);
    auto line = reader.readDescriptorLine();
    EXPECT_TRUE(line.has_value());
    // value_or("") keeps the read going after a missing descriptor line, which the EXPECT above
    // has already reported.
    auto parsed = quon::helm::parseDescriptor(line.value_or(""), "wavein:");
    auto header = reader.readTraceHeader();
    EXPECT_TRUE(header.has_value());
    // One slot more than kFill, so a file with extra values shows as a count of 24001 instead of
    // being cut silently; the spare slot is dropped below.
    std::vector<float> values(kFill + 1);
    EXPECT_EQ(reader.readValues(parsed.descriptor, kFill + 1, values.data()), kFill);
    std::fclose(in);
    values.resize(kFill);
    return values;
}

class Sacpad : public ::testing::Test {
  protected:
    // The working directory is the temp directory, so the relative tmp1 and out= names resolve
    // inside it.
    RunResult run(const std::vector<std::string>& args = {"out=trace.helm"}) {
        quon::test::RunOptions o;
        o.cwd = dir.path();
        return quon::test::runProgram(quon::test::binPath("sacpad"), args, o);
    }
    std::size_t files() const {
        std::size_t n = 0;
        // Adds 1 for each entry not named tmp1.
        for (auto& e : std::filesystem::directory_iterator(dir.path()))
            n += e.path().filename() != "tmp1";
        return n;
    }

    TempDir dir;
};

TEST_F(Sacpad, ShortTraceIsPaddedWithZerosTo24000Values) {
    // Only four samples are nonzero: the first two, index 7 and the last one. This checks where
    // the first line breaks and where the real data end.
    std::vector<float> samples(6000, 0.0f);
    samples[0] = -0.4f;
    samples[1] = 1234.5f;
    samples[7] = 1.0f;
    samples[5999] = 7.0f;
    dir.write("tmp1", sacBytes(0.05f, samples));
    RunResult r = run();
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.out, "");
    // padnpts is 24000 - 6000 = 18000, and dt is printed with six decimals.
    EXPECT_EQ(r.err, "filltonpts=24000 npts=6000 padnpts=18000 dt=0.050000\n");

    std::string file = dir.read("trace.helm");
    std::string head = headerLines(" 0.05000");
    ASSERT_GT(file.size(), head.size());
    EXPECT_EQ(file.substr(0, head.size()), head);
    std::string zeros7;
    for (int i = 0; i < 7; ++i) zeros7 += kZeroField;
    // Samples 0 to 6 fill the first line (-0.4, 1234.5 and five zeros). The second line starts
    // with sample 7 (1.0) and holds six zeros after it.
    std::string firstLines = "  -4.00000e-01   1.23450e+03" + zeros7.substr(0, 5 * 14) + "\n" +
                             "   1.00000e+00" + zeros7.substr(0, 6 * 14) + "\n";
    EXPECT_EQ(file.substr(head.size(), firstLines.size()), firstLines);
    // 3428 full lines of 7 and a last line of 4 values with no line end.
    EXPECT_EQ(file.size(), head.size() + 3428 * (7 * 14 + 1) + 4 * 14);
    EXPECT_EQ(file.substr(file.size() - 4 * 14 - 1),
              std::string(1, '\n').append(zeros7, 0, 4 * 14));

    // The read-back must be the 6000 samples followed by 18000 zeros.
    std::vector<float> expected(kFill, 0.0f);
    std::copy(samples.begin(), samples.end(), expected.begin());
    EXPECT_EQ(readBack(dir.file("trace.helm")), expected);
    EXPECT_EQ(files(), 1u);
}

TEST_F(Sacpad, ExactAndOverLongTracesFillTheFileWithTheirOwnSamples) {
    // One run with exactly 24000 samples and one with 24010, in the same directory. Each run
    // rewrites tmp1 and trace.helm.
    for (std::size_t n : {kFill, kFill + 10}) {
        std::vector<float> samples(n);
        // Samples cycle from -1000 to -1. Indexes 23996 to 23999 give 996 - 1000 = -4 up to -1,
        // the values on the last line.
        for (std::size_t i = 0; i < n; ++i) samples[i] = static_cast<float>(i % 1000) - 1000.0f;
        dir.write("tmp1", sacBytes(1.0f, samples));
        RunResult r = run();
        EXPECT_EQ(r.status, 0);
        EXPECT_EQ(r.err, "filltonpts=24000 npts=" + std::to_string(n) + " padnpts=" +
                             std::to_string(24000 - static_cast<int>(n)) + " dt=1.000000\n");
        std::string file = dir.read("trace.helm");
        EXPECT_EQ(file.substr(0, headerLines(" 1.00000").size()), headerLines(" 1.00000"));
        // The last line holds samples 23996 to 23999.
        EXPECT_EQ(file.substr(file.size() - 4 * 14),
                  "  -4.00000e+00  -3.00000e+00  -2.00000e+00  -1.00000e+00");
        // Only the first 24000 samples come back; the extra ten are not written.
        samples.resize(kFill);
        EXPECT_EQ(readBack(dir.file("trace.helm")), samples);
    }
}

TEST_F(Sacpad, UnusableInputOrOutputLeavesNoFile) {
    std::vector<float> ten(10, 1.0f);
    std::string good = sacBytes(0.05f, ten);
    std::string negative = good;
    const std::int32_t minusOne = -1;
    // Writes -1 over the four bytes of the sample count, which the program must refuse as out of
    // range.
    std::memcpy(negative.data() + kNptsOffset, &minusOne, sizeof minusOne);
    struct Case {
        std::string tmp1;  // "" for no file at all
        std::vector<std::string> args;
        std::string err;
    } cases[] = {
        {"", {"out=trace.helm"}, "sacpad: cannot open tmp1\n"},
        {good.substr(0, 600), {"out=trace.helm"}, "sacpad: tmp1: shorter than its header\n"},
        {negative, {"out=trace.helm"}, "sacpad: tmp1: has a sample count out of range\n"},
        {good.substr(0, good.size() - 4),
         {"out=trace.helm"},
         "filltonpts=24000 npts=10 padnpts=23990 dt=0.050000\n"
         "sacpad: tmp1: shorter than the samples its header announces\n"},
        {good,
         {"out=nodir/trace.helm"},
         "filltonpts=24000 npts=10 padnpts=23990 dt=0.050000\n"
         "sacpad: cannot create nodir/trace.helm\n"},
        {good,
         {"out=" + std::string(100, 'x')},
         "sacpad: output name longer than 99 characters: " + std::string(100, 'x') + "\n"},
    };
    for (const auto& c : cases) {
        std::filesystem::remove(dir.file("tmp1"));
        // The first case leaves tmp1 absent.
        if (!c.tmp1.empty()) dir.write("tmp1", c.tmp1);
        // Puts an earlier output in place before each run, so the check below can see whether a
        // failed run removes it.
        dir.write("trace.helm", "a complete trace from an earlier run\n");
        RunResult r = run(c.args);
        // A failed conversion leaves nothing under its output name; an output
        // name it never took (too long, elsewhere) is not its to remove.
        const bool ownOutput = c.args[0] == "out=trace.helm";
        // The out=trace.helm cases must leave no trace.helm. The nodir/ and 100-character names
        // leave the earlier file as it was.
        EXPECT_EQ(dir.exists("trace.helm"), !ownOutput) << c.err;
        std::filesystem::remove(dir.file("trace.helm"));
        // Every conversion failure here ends with status 255.
        EXPECT_EQ(r.status, 255) << c.err;
        EXPECT_EQ(r.err, c.err);
        // The test has just removed trace.helm, so any entry left besides tmp1 would be a file the
        // failed run left behind.
        EXPECT_EQ(files(), 0u) << c.err;
    }

    // An output that cannot be put in place (a directory holds its name).
    dir.write("tmp1", good);
    // A directory under the output name makes the write fail only after the summary line has been
    // printed.
    dir.mkdir("trace.helm");
    RunResult r = run();
    EXPECT_EQ(r.status, 255);
    EXPECT_EQ(r.err,
              "filltonpts=24000 npts=10 padnpts=23990 dt=0.050000\n"
              "sacpad: cannot write trace.helm\n");
    // The one entry left is the trace.helm directory itself.
    EXPECT_EQ(files(), 1u);

    // With no out= the parameter reader stops with status 100 and its own message, which names the
    // program's path.
    r = run({});
    EXPECT_EQ(r.status, 100);
    EXPECT_EQ(r.err, "\n***** ERROR in " + quon::test::binPath("sacpad") +
                         "[mstpar] *****\n\tmust specify value for 'out', expecting a string\n");
}

}  // namespace
