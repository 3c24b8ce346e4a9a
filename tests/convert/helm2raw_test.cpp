// helm2raw run as a filter: Helmberger text on standard input, binary floats
// on standard output, the running account on standard error.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "run_program.hpp"

namespace {

using quon::test::RunResult;

// tt is the trace's start time, from which the lead zeros are derived, and dt is the sample step.
struct TraceText {
    float tt = 0.0f;
    float dt = 0.05f;
    std::vector<float> values;
};

// A Helmberger stream with the given descriptor, values in "%12.5e" fields.
std::string helmText(const std::vector<TraceText>& traces, const std::string& descriptor,
                     int perline, int declared = -1) {
    char buf[128];
    // The first line is the trace count; declared overrides it so that a test can promise more
    // traces than it writes.
    std::snprintf(buf, sizeof buf, "%8d\n%s\n",
                  declared < 0 ? static_cast<int>(traces.size()) : declared, descriptor.c_str());
    std::string text = buf;
    for (const auto& t : traces) {
        // Two header lines per trace: tt is the second field of the first line, and the second
        // line holds the value count and dt.
        std::snprintf(buf, sizeof buf, "%15.4e%15.4e      0  0  0.00\n%8d  %8.5f %11.4e\n", 0.0,
                      static_cast<double>(t.tt), static_cast<int>(t.values.size()),
                      static_cast<double>(t.dt), 0.0);
        text += buf;
        for (std::size_t i = 0; i < t.values.size(); ++i) {
            std::snprintf(buf, sizeof buf, " %12.5e", static_cast<double>(t.values[i]));
            text += buf;
            // A line break after every perline values and after the last value.
            if ((i + 1) % perline == 0 || i + 1 == t.values.size()) text += "\n";
        }
    }
    return text;
}

std::vector<float> ramp(int n, float start = 1.0f) {
    std::vector<float> v(n);
    for (int i = 0; i < n; ++i) v[i] = start + static_cast<float>(i);
    return v;
}

// Host-order float bytes, the form the program writes on standard output.
std::string bytesOf(const std::vector<float>& v) {
    return std::string(reinterpret_cast<const char*>(v.data()), v.size() * sizeof(float));
}

std::vector<float> cat(std::vector<float> a, const std::vector<float>& b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

RunResult helm2raw(const std::string& input, const std::vector<std::string>& args = {}) {
    quon::test::RunOptions o;
    o.stdinData = input;
    // NT is unset so the calling environment cannot change the length mode; the cases pass it as
    // an argument.
    o.unsetEnv = {"NT"};
    return quon::test::runProgram(quon::test::binPath("helm2raw"), args, o);
}

TEST(Helm2raw, TraceWithoutDelayIsCopiedWhole) {
    // Ten values at six to a line: a full line and a line of four.
    RunResult r = helm2raw(helmText({{0.0f, 0.05f, ramp(10)}}, "(6e12.5)", 6));
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.out, bytesOf(ramp(10)));
    EXPECT_EQ(r.err,
              "NT=0\nnx=1 perline=6\n0.000000 0.000000\n10 0.050000\nnn=0\n"
              "0 bytes written\n40 bytes written\n");
}

TEST(Helm2raw, LeadZerosAndTheThreeLengthModes) {
    // tt 2.5 s at 0.05 s: 50 lead zeros.
    const std::string input = helmText({{2.5f, 0.05f, ramp(60)}}, "(7e14.5)", 7);
    const std::string account = "0.000000 2.500000\n60 0.050000\nnn=50\n";
    const std::vector<float> lead(50, 0.0f);
    struct Case {
        std::vector<std::string> args;
        std::vector<float> out;
        std::string writes;
    } cases[] = {
        // NT 0: the lead zeros count toward the trace's own length.
        {{}, cat(lead, ramp(10)), "200 bytes written\n40 bytes written\n"},
        // NT positive: exactly NT values, with or without post zeros.
        {{"NT=80"}, cat(lead, ramp(30)), "200 bytes written(LeadZeros)\n120 bytes written(data)\n"},
        {{"NT=120"},
         cat(cat(lead, ramp(60)), std::vector<float>(10, 0.0f)),
         "200 bytes written(LeadZeros)\n240 bytes written(data)\n40 bytes written(PostZeros)\n"},
        // NT negative: no lead zeros, the first `count` samples.
        {{"3", "NT=-1"}, ramp(3), "12 bytes written\n"},
        // A count given first is an empty parameter to the parser.
        {{"6", "NT=56"},
         cat(lead, ramp(6)),
         "200 bytes written(LeadZeros)\n24 bytes written(data)\n"},
        // More lead zeros than NT: NT zeros and no samples.
        {{"NT=30"},
         std::vector<float>(30, 0.0f),
         "120 bytes written(LeadZeros)\n0 bytes written(data)\n"},
        // A count above nt with NT 0: still the lead zeros, then the rest.
        {{"70"}, cat(lead, ramp(20)), "200 bytes written\n80 bytes written\n"},
    };
    for (const auto& c : cases) {
        // The account starts with NT's value from the last NT= argument, or "0" when there is
        // none.
        std::string nt = "0";
        for (const auto& a : c.args) {
            if (a.rfind("NT=", 0) == 0) nt = a.substr(3);
        }
        RunResult r = helm2raw(input, c.args);
        std::string label = c.args.empty() ? "(none)" : c.args.back();
        EXPECT_EQ(r.status, 0) << label;
        EXPECT_EQ(r.out, bytesOf(c.out)) << label;
        EXPECT_EQ(r.err, "NT=" + nt + "\nnx=1 perline=7\n" + account + c.writes) << label;
    }
}

TEST(Helm2raw, CountBeyondTheTraceIsFilledWithZeros) {
    // A count of 14 over ten values appends 4 zeros: 14 * 4 = 56 bytes in one write.
    RunResult r = helm2raw(helmText({{0.0f, 0.05f, ramp(10)}}, "(6e12.5)", 6), {"14"});
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.out, bytesOf(cat(ramp(10), std::vector<float>(4, 0.0f))));
    EXPECT_NE(r.err.find("0 bytes written\n56 bytes written\n"), std::string::npos);
}

TEST(Helm2raw, DelayIsTruncatedAndNeverNegative) {
    struct Case {
        float tt;
        std::string nn;
    } cases[] = {{0.07f, "nn=1\n"}, {-0.2f, "nn=0\n"}, {0.049f, "nn=0\n"}};
    for (const auto& c : cases) {
        RunResult r = helm2raw(helmText({{c.tt, 0.05f, ramp(5)}}, "(6e12.5)", 6));
        EXPECT_EQ(r.status, 0);
        EXPECT_NE(r.err.find(c.nn), std::string::npos) << c.tt;
    }
}

TEST(Helm2raw, TwoTracesFollowOneAnother) {
    RunResult r =
        helm2raw(helmText({{0.0f, 0.05f, ramp(8)}, {0.1f, 0.05f, ramp(5, 100.0f)}}, "(6e12.5)", 6));
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.out, bytesOf(cat(ramp(8), {0.0f, 0.0f, 100.0f, 101.0f, 102.0f})));
    EXPECT_EQ(r.err,
              "NT=0\nnx=2 perline=6\n"
              "0.000000 0.000000\n8 0.050000\nnn=0\n0 bytes written\n32 bytes written\n"
              "0.000000 0.100000\n5 0.050000\nnn=2\n8 bytes written\n12 bytes written\n");
}

TEST(Helm2raw, DescriptorMessagesSpeakAsTrcgen) {
    // A blank in the descriptor and a narrow field are only warnings, but "(6e10.5)" fails with
    // status 255 before any output.
    RunResult r = helm2raw(helmText({{0.0f, 0.05f, ramp(3)}}, "( 6e11.5)", 6));
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.out, bytesOf(ramp(3)));
    EXPECT_EQ(r.err,
              "NT=0\ntrcgen:  Avoid blanks in format\n"
              "trcgen:  e-format may be unreadable, continuing...\nnx=1 perline=6\n"
              "0.000000 0.000000\n3 0.050000\nnn=0\n0 bytes written\n12 bytes written\n");

    r = helm2raw(helmText({{0.0f, 0.05f, ramp(3)}}, "(6e10.5)", 6));
    EXPECT_EQ(r.status, 255);
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(r.err, "NT=0\ntrcgen:  e-format error\n");
}

TEST(Helm2raw, InputEndingEarlyIsAnError) {
    // Two traces are declared but one is given: the first trace is still written, then the error
    // names trace 2.
    std::string oneTrace = helmText({{0.0f, 0.05f, ramp(10)}}, "(6e12.5)", 6, 2);
    RunResult r = helm2raw(oneTrace);
    EXPECT_EQ(r.status, 255);
    EXPECT_EQ(r.out, bytesOf(ramp(10)));
    EXPECT_EQ(r.err.substr(r.err.rfind("helm2raw")),
              "helm2raw: trace 2 of 2: header lines missing or unreadable\n");

    std::string cut = helmText({{0.0f, 0.05f, ramp(10)}}, "(6e12.5)", 6);
    // Each value takes 13 characters; cutting three of them and the final line break leaves 7 of
    // 10 values. Nothing is written, so a trace is output only once it has been read whole.
    cut.resize(cut.size() - 3 * 13 - 1);  // the last three values and the line end
    r = helm2raw(cut);
    EXPECT_EQ(r.status, 255);
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(r.err,
              "NT=0\nnx=1 perline=6\n0.000000 0.000000\n10 0.050000\n"
              "helm2raw: input ended in trace 1 of 1 after 7 of 10 values\n");

    // Empty input fails before any trace is read.
    r = helm2raw("");
    EXPECT_EQ(r.status, 255);
    EXPECT_EQ(r.err, "NT=0\nhelm2raw: no trace count at the start of the input\n");
}

}  // namespace
