/*
 * Tests the getpar parameter parser by running a separate probe program: command-line arguments go
 * to setpar, a script of lookups goes on standard input, and the test compares the printed lines,
 * standard error and exit status. Most tests are tables of Lookup or Failure cases, and each case
 * starts a fresh probe process, so no parser state carries from one case to the next. The cases
 * cover precedence between arguments and par files, quoting, booleans, vectors, environment
 * entries, listing and tracing options, fatal errors with status 100, and STOP with status 101.
 * One test calls the key and line-splitting helpers directly.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "quon/params.hpp"
#include "run_program.hpp"
#include "temp_dir.hpp"

namespace {

using quon::test::RunOptions;
using quon::test::RunResult;

// The same path appears as the program name in the expected error banners and listings.
const std::string kProbe = GETPAR_PROBE;

// Runs the probe with `args` given to setpar and `script` on its input, in an
// empty environment unless `env` says otherwise.
RunResult probe(const std::vector<std::string>& args, const std::string& script,
                RunOptions options = {}) {
    // The environment is cleared only when no variables are requested; a caller that sets
    // variables keeps its own clearEnv choice. This matters because getpar also takes parameters
    // from the environment.
    options.clearEnv = options.setEnv.empty() ? true : options.clearEnv;
    // Every script begins with setpar, so the parser is initialised from args before the first
    // lookup; the one check that needs no setpar calls runProgram directly.
    options.stdinData = "setpar\n" + script;
    return quon::test::runProgram(kProbe, args, options);
}

std::string banner(const std::string& where) {
    // A fatal error prints a newline, a starred line naming the program and the failing function
    // in brackets, then a tab before the message.
    return "\n***** ERROR in " + kProbe + "[" + where + "] *****\n\t";
}

struct Lookup {
    std::vector<std::string> args;
    std::string request;  // "get NAME TYPE" or "mst NAME TYPE"
    std::string out;      // the probe's line: name, result, stored values
};

// When dir is given, it becomes the working directory, so par file names in the arguments resolve
// inside it.
void expectLookups(const std::vector<Lookup>& cases, const quon::test::TempDir* dir = nullptr) {
    for (const auto& c : cases) {
        std::string joined;
        for (const auto& a : c.args) joined += a + " ";
        SCOPED_TRACE(joined + "| " + c.request);
        RunOptions options;
        if (dir) options.cwd = dir->path();
        const RunResult r = probe(c.args, c.request + "\n", options);
        EXPECT_EQ(r.status, 0) << r.err;
        EXPECT_EQ(r.out, c.out + "\n");
        // A successful lookup must write nothing to standard error.
        EXPECT_EQ(r.err, "");
    }
}

TEST(Getpar, ScalarsStringsAndPrecedence) {
    quon::test::TempDir dir;
    dir.write("a.par", "a=2\n");
    // Later entries override earlier ones, and a par file's entries count at the position of par=:
    // "a=1 par=a.par a=3" gives 3, but "a=3 par=a.par" gives 2. Integers take their leading digits
    // ("42abc" gives 42, "x" gives 0) and clamp. A lone -v stores v under SWITCH; with -a -b=5 the
    // later switch wins and only its letter b is kept.
    expectLookups(
        {
            {{"a=1", "a=2"}, "get a d", "a 1: 2"},
            {{"a=1", "par=a.par", "a=3"}, "get a d", "a 1: 3"},
            {{"a=3", "par=a.par"}, "get a d", "a 1: 2"},
            {{"b=1"}, "get a d", "a 0: -99"},
            {{"n= 42abc"}, "get n d", "n 1: 42"},
            {{"n=x"}, "get n d", "n 1: 0"},
            {{"n=99999999999"}, "get n d", "n 1: 2147483647"},
            {{"x=1.5e3"}, "get x f", "x 1: 1500"},
            {{"x=0.1"}, "get x F", "x 1: 0.10000000000000001"},
            {{"out=file name.helm"}, "get out s", "out 1: [file name.helm]"},
            {{"out="}, "mst out s", "out 1: []"},
            {{"  lead=1"}, "get lead d", "lead 1: 1"},
            {{"q=7"}, "get a q", "a 0: -99"},  // undefined with an unknown code: just 0
            {{"-v"}, "get SWITCH s", "SWITCH 1: [v]"},
            {{"-a", "-b=5"}, "get SWITCH s", "SWITCH 1: [b]"},
        },
        &dir);
}

TEST(Getpar, Unquoting) {
    // A backslash escapes a quote inside quotes, but elsewhere a backslash stays as written and \n
    // is not translated. Text after a closing quote is dropped, an unclosed quote runs to the end,
    // and trailing blanks are kept.
    expectLookups({
        {{"x='1 2'"}, "get x s", "x 1: [1 2]"},
        {{"x='it\\'s'"}, "get x s", "x 1: [it's]"},
        {{"x=\"a\"dropped"}, "get x s", "x 1: [a]"},
        {{"x='open"}, "get x s", "x 1: [open]"},
        {{"x=a\\b"}, "get x s", "x 1: [a\\b]"},
        {{"x=\"say \\\"hi\\\" \\n\""}, "get x s", "x 1: [say \"hi\" \\n]"},
        {{"x=trailing  "}, "get x s", "x 1: [trailing  ]"},
    });
}

TEST(Getpar, Booleans) {
    // A bare name gives 1, and a value is read as an integer, so 3 stays 3 and yes gives 0. A
    // no-prefixed name gives 0 whatever its value, and between debug and nodebug the later one
    // wins.
    expectLookups({
        {{"debug"}, "get debug b", "debug 1: 1"},
        {{"debug=0"}, "get debug b", "debug 1: 0"},
        {{"debug=3"}, "get debug b", "debug 1: 3"},
        {{"debug=yes"}, "get debug b", "debug 1: 0"},
        {{"nodebug"}, "get debug b", "debug 1: 0"},
        {{"nodebug=1"}, "get debug b", "debug 1: 0"},
        {{"debug", "nodebug"}, "get debug b", "debug 1: 0"},
        {{"nodebug", "debug"}, "get debug b", "debug 1: 1"},
        {{"other"}, "get debug b", "debug 0: -99"},
    });
}

TEST(Getpar, Vectors) {
    // "3*7" or "2x1.5" repeats a value, an empty element in the middle reads as 0, and a trailing
    // comma adds nothing. "[4" or "(4" caps the count, and without a cap only ten of twelve values
    // are stored. The vector letter may come before or after the element letter, and "2*" yields
    // no elements.
    expectLookups({
        {{"v=1,2,3"}, "get v vd", "v 3: 1 2 3"},
        {{"v=3*7"}, "get v vd", "v 3: 7 7 7"},
        {{"v=1,,2"}, "get v vd", "v 3: 1 0 2"},
        {{"v=1,2,"}, "get v vd", "v 2: 1 2"},
        {{"v=1 , 2"}, "get v vd", "v 2: 1 2"},
        {{"v=1,2,3,4,5,6"}, "get v vd[4]", "v 4: 1 2 3 4"},
        {{"v=10*1"}, "get v vd(4", "v 4: 1 1 1 1"},
        {{"v=1,2,3,4,5,6,7,8,9,10,11,12"}, "get v vd", "v 10: 1 2 3 4 5 6 7 8 9 10"},
        {{"v=2x1.5,4"}, "get v vf", "v 3: 1.5 1.5 4"},
        {{"v=2X3*0.25"}, "get v vF", "v 3: 0.25 0.25 0.25"},
        {{"v=1.5,2"}, "get v fv", "v 2: 1.5 2"},
        {{"v=5,6"}, "get v dv[1]", "v 1: 5"},
        {{"v=2*"}, "get v vd", "v 0:"},
        {{"v="}, "get v vq", "v 0:"},  // no element, so the element letter is never used
    });
}

TEST(Getpar, ParameterFiles) {
    quon::test::TempDir dir;
    // In a par file, # starts a comment to the end of the line, a line may hold several entries,
    // and quotes may enclose blanks. The nested par=inner.par is read at its place, so its a=9
    // overrides the earlier a=1 and after=1 still follows it.
    dir.write("main.par",
              "# a comment line\n"
              "  a=1 b=2 # trailing comment c=3\n"
              "s='x y' t=\"q'r\" u='open\n"
              "bare\n"
              "par=inner.par\n"
              "after=1");
    // A tab separates words just as a blank does.
    dir.write("inner.par", "a=9\tNOENV\n");
    expectLookups(
        {
            {{"par=main.par"}, "get a d", "a 1: 9"},
            {{"par=main.par"}, "get b d", "b 1: 2"},
            {{"par=main.par"}, "get c d", "c 0: -99"},
            {{"par=main.par"}, "get s s", "s 1: [x y]"},
            {{"par=main.par"}, "get t s", "t 1: [q'r]"},
            {{"par=main.par"}, "get u s", "u 1: [open]"},
            {{"par=main.par"}, "mst bare s", "bare 1: []"},
            {{"par=main.par"}, "get after d", "after 1: 1"},
            {{"par=main.par"}, "get -x s", "-x 0: [(default)]"},
        },
        &dir);
}

TEST(Getpar, EnvironmentEntries) {
    RunOptions env;
    env.setEnv = {{"HOME", "/home/op"}, {"QUOTED", "'a b'"}, {"par", "nofile"}};
    // Environment variables are found as parameters with their quotes removed, and a variable
    // named par is only a string; it does not open a file.
    auto r = probe({}, "get HOME s\nget QUOTED s\nget par s\n", env);
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out, "HOME 1: [/home/op]\nQUOTED 1: [a b]\npar 1: [nofile]\n");

    // NOENV hides environment entries, whether it is given as an argument or in a par file.
    r = probe({"NOENV"}, "get HOME s\n", env);
    EXPECT_EQ(r.out, "HOME 0: [(default)]\n");

    quon::test::TempDir dir;
    dir.write("p", "NOENV\n");
    r = probe({"par=" + dir.file("p")}, "get HOME s\n", env);
    EXPECT_EQ(r.out, "HOME 0: [(default)]\n");

    // A variable named NOENV stops the reading of the environment at its place
    // (the test runner passes the environment sorted by name).
    RunOptions stop;
    stop.setEnv = {{"AAA", "1"}, {"NOENV", ""}, {"ZZZ", "2"}};
    r = probe({}, "get AAA d\nget ZZZ d\nget NOENV s\n", stop);
    EXPECT_EQ(r.out, "AAA 1: 1\nZZZ 0: -99\nNOENV 0: [(default)]\n");

    // Over-long environment strings are cut, never refused.
    RunOptions longEnv;
    longEnv.setEnv = {{"LONGV", std::string(2000, 'v')}, {std::string(70, 'N'), "1"}};
    // Values are cut to 1023 bytes and names to 63, so the 70-byte name is found by its first 63
    // bytes.
    r = probe({}, "get LONGV s\nget " + std::string(63, 'N') + " d\n", longEnv);
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.out,
              "LONGV 1: [" + std::string(1023, 'v') + "]\n" + std::string(63, 'N') + " 1: 1\n");
}

TEST(Getpar, ListingTracingAndInputListing) {
    quon::test::TempDir dir;
    auto r =
        probe({"LIST=stdout", "a=5", "s=txt"},
              "get a d\nget missing f\nget s s\nget v vd\nget d F\nget b b\nget z q\nget w vq\n");
    EXPECT_EQ(r.status, 0) << r.err;
    // With LIST=stdout, each lookup prints a listing line before the probe's own line. The name is
    // right-aligned to 16 columns, followed by set or def, the type and the value. Defaults show
    // the probe's -99 marker, vector values are not shown, and unknown codes print a type error
    // instead of a value.
    EXPECT_EQ(r.out,
              "               a (set) (int) = 5 \na 1: 5\n"
              "         missing (def) (flt) =  -9.900000e+01 \nmissing 0: -99\n"
              "               s (set) (str) = txt \ns 1: [txt]\n"
              "               v (def) (int vec) \nv 0:\n"
              "               d (def) (dbl) =  -9.900000e+01 \nd 0: -99\n"
              "               b (def) (boo) = -99 \nb 0: -99\n"
              "               z (def)  type error \nz 0: -99\n"
              "               w (def)  vec type error \nw 0:\n");

    // LIST without a value sends the listing to standard error.
    r = probe({"LIST", "a=5"}, "get a d\n");
    EXPECT_EQ(r.err, "               a (set) (int) = 5 \n");

    // A list file that cannot be created only produces a warning, and the listing falls back to
    // standard error.
    r = probe({"LIST=" + dir.file("no/such/list"), "a=5"}, "get a d\n");
    EXPECT_EQ(r.err, kProbe + "[setpar]: cannot create list file " + dir.file("no/such/list") +
                         "\n               a (set) (int) = 5 \n");

    r = probe({"LIST=" + dir.file("list.txt"), "a=5"}, "get a d\n");
    EXPECT_EQ(dir.read("list.txt"), "               a (set) (int) = 5 \n");

    // VERBOSE traces every lookup on standard error, mstpar included.
    r = probe({"VERBOSE", "a=5"}, "get a d\nmst a d\n");
    EXPECT_EQ(r.err, "getpar: looking for a\ngetpar: looking for a\n");

    dir.write("f.par", "x = 1\n");
    RunOptions env;
    env.setEnv = {{"E", "'q'"}};
    env.clearEnv = true;
    // The input listing numbers entries from 0: the environment variable E first with its quotes
    // removed, then the arguments, with the par file's words at the place of par=. "x = 1" splits
    // into three entries, x, an empty name and 1, each with an empty value, and -s appears as
    // SWITCH.
    r = probe({"INPUT=stdout", "NOENV", "par=" + dir.file("f.par"), "-s"}, "", env);
    EXPECT_EQ(r.out, kProbe + ": getpar input listing\n" +
                         "  0:                E = q\n"
                         "  1:            INPUT = stdout\n"
                         "  2:            NOENV = \n"
                         "  3:              par = " +
                         dir.file("f.par") +
                         "\n"
                         "  4:                x = \n"
                         "  5:                  = \n"
                         "  6:                1 = \n"
                         "  7:           SWITCH = s\n");
}

struct Failure {
    std::vector<std::string> args;
    std::string script;
    std::string where;
    std::string message;
    int status;
};

TEST(Getpar, ErrorsEndWithTheBannerAndStatus) {
    quon::test::TempDir dir;
    dir.write("self.par", "par=self.par\n");
    const std::string longName(64, 'n');
    // For mstpar, an empty vector counts as missing, and the message names the expected type. A
    // par file that names itself fails once the nesting is too deep, and every fatal error exits
    // with 100.
    const std::vector<Failure> cases = {
        {{}, "mst out s\n", "mstpar", "must specify value for 'out', expecting a string", 100},
        {{}, "mst n d\n", "mstpar", "must specify value for 'n', expecting an integer", 100},
        {{}, "mst n f\n", "mstpar", "must specify value for 'n', expecting a float", 100},
        {{}, "mst n F\n", "mstpar", "must specify value for 'n', expecting a double", 100},
        {{}, "mst n b\n", "mstpar", "must specify value for 'n', expecting a boolean", 100},
        {{"n="},
         "mst n vd\n",
         "mstpar",
         "must specify value for 'n', expecting an integer vector",
         100},
        {{}, "mst n fv\n", "mstpar", "must specify value for 'n', expecting a float vector", 100},
        {{}, "mst n vF\n", "mstpar", "must specify value for 'n', expecting a double vector", 100},
        {{},
         "mst n vz\n",
         "mstpar",
         "must specify value for 'n', expecting unknow vectorn (error)",
         100},
        {{}, "mst n z\n", "mstpar", "must specify value for 'n', expecting unknown (error)", 100},
        {{"n=1"}, "get n zq\n", "getpar", "unknown conversion type zq", 100},
        {{"v=1"}, "get v vd(0)\n", "getpar", "bad limit=0 specified", 100},
        {{"v="}, "get v vd[-2\n", "getpar", "bad limit=-2 specified", 100},
        {{"v=0*5"}, "get v vd\n", "getpar", "bad repetition factor=0 specified", 100},
        {{"v=1"}, "get v vq\n", "getpar", "bad vector type=q specified", 100},
        {{"par=self.par"}, "", "setpar", "5 (too many) recursive par file", 100},
        {{"par=missing.par"}, "", "setpar", "cannot open par file missing.par", 100},
        {{"a=1"}, "end\nget a d\n", "getpar", "called after endpar", 100},
        {{longName + "=1"},
         "",
         "setpar",
         "parameter name longer than 63 bytes: " + longName.substr(0, 63) + "...",
         100},
        {{"v=" + std::string(1024, 'x')},
         "",
         "setpar",
         "value of parameter v longer than 1023 bytes",
         100},
    };
    // Each case runs inside dir, so self.par and missing.par resolve there.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.message);
        RunOptions options;
        options.cwd = dir.path();
        const RunResult r = probe(c.args, c.script, options);
        EXPECT_EQ(r.status, c.status);
        EXPECT_EQ(r.err, banner(c.where) + c.message + "\n");
    }

    // A lookup before setpar names no program.
    RunOptions options;
    options.clearEnv = true;
    options.stdinData = "get a d\n";
    // runProgram is called directly so that no setpar line runs before the lookup.
    const RunResult r = quon::test::runProgram(kProbe, {}, options);
    EXPECT_EQ(r.status, 100);
    EXPECT_EQ(r.err, "\n***** ERROR in (unknown)[getpar] *****\n\tnot initialized with setpar\n");
}

TEST(Getpar, StopEndsInEndparWithStatus101) {
    // STOP lets lookups proceed; endpar then reports on standard error and exits with 101, so
    // "ended" is never printed.
    const RunResult r = probe({"STOP", "a=4"}, "get a d\nend\n");
    EXPECT_EQ(r.status, 101);
    EXPECT_EQ(r.out, "a 1: 4\n");
    EXPECT_EQ(r.err, kProbe + "[endpar]: stop due to STOP in input\n");
}

TEST(GetparCore, KeysAndLinePieces) {
    EXPECT_EQ(quon::params::computeKey(""), 0u);
    EXPECT_EQ(quon::params::computeKey("a"), 0x61u);
    // The key packs the first four bytes with the first byte lowest, so "abcdef" keeps only a to
    // d.
    EXPECT_EQ(quon::params::computeKey("abcdef"), 0x64636261u);
    // The byte 0x80 becomes 0xffffff80, which shows that bytes are widened as signed values.
    EXPECT_EQ(quon::params::computeKey("\x80"), 0xffffff80u);
    // Words split on whitespace into a name and the value after '='. A lone '=' becomes an empty
    // name, quotes are kept, and # ends the line.
    const auto words = quon::params::splitParLine("a = 1 b=2 'c' #x=1\n");
    const std::vector<std::pair<std::string, std::string>> expected = {
        {"a", ""}, {"", ""}, {"1", ""}, {"b", "2"}, {"'c'", ""}};
    EXPECT_EQ(words, expected);
}

TEST(Getpar, LongParFileLinesAreReadInPieces) {
    quon::test::TempDir dir;
    // The second word starts right at the 1024th byte of the line.
    dir.write("long.par", "a=" + std::string(1021, 'x') + "b=2\n");
    RunOptions options;
    options.cwd = dir.path();
    const RunResult r = probe({"par=long.par"}, "get b d\nget a s\n", options);
    EXPECT_EQ(r.out, "b 1: 2\na 1: [" + std::string(1021, 'x') + "]\n");
}

}  // namespace
