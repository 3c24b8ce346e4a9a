// The bad-input sweep: one table of cases per program. Every case is run as
// an operator's script would run it, in a scratch folder, and must end with
// a message and a failing status (or the outcome noted in the case), without
// a signal, a sanitizer report or a hang, and without leaving any file that
// was not there before (a half-written output that looks complete).
#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <functional>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "quon/sac.hpp"
#include "run_program.hpp"
#include "temp_dir.hpp"

namespace {

using quon::test::binPath;
using quon::test::RunOptions;
using quon::test::runProgram;
using quon::test::TempDir;

// Contents of a file to create, or a folder in its place.
constexpr const char* kFolder = "\x01<folder>";

// Deterministic bytes from a fixed seed, including NULs, so a failing case repeats exactly; each
// byte is taken from bits 16 and up of the state.
std::string garbage(std::size_t n) {
    std::string s(n, '\0');
    unsigned x = 12345;
    for (auto& c : s) {
        x = x * 1103515245u + 12345u;
        c = static_cast<char>(x >> 16);
    }
    return s;
}

// A single line of 100000 digits, used by the cases that put a line far beyond a buffer.
const std::string kLongLine = std::string(100000, '7') + "\n";

// Encodes keepSamples samples of 1.0, then overwrites header word 79 with npts in host byte order,
// so the count can claim more samples than are written, a negative number, or the largest int.
std::string sacBytes(float delta, int npts, std::size_t keepSamples) {
    std::vector<float> samples(keepSamples, 1.0f);
    auto bytes = quon::sac::encode(delta, samples);
    std::memcpy(bytes.data() + 79 * 4, &npts, sizeof npts);
    return std::string(bytes.begin(), bytes.end());
}

// A trace file with count traces, each declaring nt values but holding valuesWritten values;
// helmFile(2, 100, 50) therefore falls short in every trace.
std::string helmFile(int count, int nt, int valuesWritten) {
    std::string s = std::to_string(count) + "\n(7e14.5)\n";
    for (int t = 0; t < count; ++t) {
        s += "   0.0000e+00   0.0000e+00      0  0  0.00\n";
        s += std::to_string(nt) + "   0.05000  0.0000e+00\n";
        // A line ends after every seventh value. Ten values give one full line of seven and a line
        // of three closed by the newline below.
        for (int i = 0; i < valuesWritten; ++i) s += (i % 7 == 6) ? "  1.0\n" : "  1.0";
        s += "\n";
    }
    return s;
}

// Cases are written positionally, so the field order name, args, files, env, stdinData, status,
// message, mayAppear is part of every table below.
struct Case {
    std::string name;
    std::vector<std::string> args;
    std::map<std::string, std::string> files;  // relative to the run folder
    std::map<std::string, std::string> env;    // "$DIR" stands for the run folder
    std::string stdinData;
    // Most failure cases keep 255; cases that should succeed set 0.
    int status = 255;                   // expected exit status
    // An empty message always matches, because find of an empty string returns 0, so only the
    // status and the files are then checked.
    std::string message;                // text the output must hold
    // Names are relative to the run folder, the same form that sweep gives after stripping the
    // subdir.
    std::set<std::string> mayAppear{};  // files the run may leave behind
};

struct Program {
    std::string binary;
    std::map<std::string, std::string> env;  // every case starts from this
    std::string subdir;                      // run folder below the scratch folder
    // Names here are also relative to the run folder and are allowed in every case of the program.
    std::set<std::string> accounts{};        // files every run may leave (its own account)
};

// Recursive and relative to root, folders included, so a new empty folder also counts as left
// behind.
std::set<std::string> listing(const std::string& root) {
    std::set<std::string> names;
    for (const auto& e : std::filesystem::recursive_directory_iterator(root))
        names.insert(std::filesystem::relative(e.path(), root).string());
    return names;
}

void sweep(const Program& program, const std::vector<Case>& cases) {
    for (const Case& c : cases) {
        SCOPED_TRACE(program.binary + ": " + c.name);
        // Each case gets a fresh scratch folder, so no case sees another's files.
        TempDir scratch;
        const std::string dir =
            program.subdir.empty() ? scratch.path() : scratch.mkdir(program.subdir);
        for (const auto& [name, bytes] : c.files) {
            // kFolder contents make a folder instead of a file, so that input and output paths can
            // be made unreadable or unwritable as files.
            if (bytes == kFolder)
                std::filesystem::create_directories(dir + "/" + name);
            else
                quon::test::writeFile(dir + "/" + name, bytes);
        }
        RunOptions options;
        options.cwd = dir;
        options.stdinData = c.stdinData;
        options.timeoutSeconds = 60;
        auto expand = [&](std::string v) {
            // Replaces every "$DIR" with the run folder, in env values and arguments alike.
            for (std::size_t p; (p = v.find("$DIR")) != std::string::npos;) v.replace(p, 4, dir);
            return v;
        };
        // Program settings go first, so a case's env can override or remove them.
        for (const auto& [k, v] : program.env) options.setEnv[k] = expand(v);
        for (const auto& [k, v] : c.env) {
            if (v == "<unset>") {
                // "<unset>" erases the program's value and also lists the name in unsetEnv.
                options.setEnv.erase(k);
                options.unsetEnv.push_back(k);
            } else {
                options.setEnv[k] = expand(v);
            }
        }
        std::vector<std::string> args;
        for (const auto& a : c.args) args.push_back(expand(a));
        // The listing is taken after the case's files are written, so only what the run creates is
        // checked against mayAppear and accounts.
        const auto before = listing(scratch.path());

        const auto r = runProgram(binPath(program.binary), args, options);

        EXPECT_FALSE(r.timedOut);
        // Output is printed only on a failure, to show what the program said.
        EXPECT_EQ(r.status, c.status) << "out:\n" << r.out << "err:\n" << r.err;
        const std::string said = r.out + r.err;
        EXPECT_NE(said.find(c.message), std::string::npos)
            << "expected \"" << c.message << "\" in:\n"
            << said.substr(0, 2000);
        // Combined standard output and error are searched for text from sanitizer and
        // undefined-behaviour reports.
        EXPECT_EQ(said.find("Sanitizer"), std::string::npos) << said.substr(0, 4000);
        EXPECT_EQ(said.find("runtime error"), std::string::npos) << said.substr(0, 4000);
        for (const auto& name : listing(scratch.path())) {
            // With a subdir, "event/x" becomes "x"; a file outside the run folder, such as one in
            // its parent, keeps its scratch-relative name and matches only if listed that way.
            const std::string inRun = program.subdir.empty() ? name
                                      : name.rfind(program.subdir + "/", 0) == 0
                                          ? name.substr(program.subdir.size() + 1)
                                          : name;
            if (before.count(name) == 0) {
                EXPECT_TRUE(c.mayAppear.count(inRun) || program.accounts.count(inRun))
                    << "left behind: " << name;
            }
        }
    }
}

// Covers a missing, empty, malformed or folder input file tmp1, bad or over-long output names, and
// bad par files.
TEST(BadInput, Sacpad) {
    const Program sacpad{"sacpad", {}, ""};
    const std::vector<std::string> out{"out=trace.helm"};
    // The cases with status 100 are those whose messages come from reading parameters: a missing
    // out, a value too long, or an unreadable par file.
    sweep(sacpad,
          {
              {"no input file", out, {}, {}, "", 255, "sacpad: cannot open tmp1"},
              {"empty input", out, {{"tmp1", ""}}, {}, "", 255, "sacpad: tmp1: "},
              {"binary garbage", out, {{"tmp1", garbage(500)}}, {}, "", 255, "sacpad: tmp1: "},
              {"input is a folder", out, {{"tmp1", kFolder}}, {}, "", 255, "tmp1"},
              {"truncated header",
               out,
               {{"tmp1", sacBytes(0.05f, 10, 10).substr(0, 400)}},
               {},
               "",
               255,
               "sacpad: tmp1: "},
              {"truncated samples",
               out,
               {{"tmp1", sacBytes(0.05f, 1000, 10)}},
               {},
               "",
               255,
               "sacpad: tmp1: "},
              {"negative count",
               out,
               {{"tmp1", sacBytes(0.05f, -5, 0)}},
               {},
               "",
               255,
               "sacpad: tmp1: "},
              {"absurd count",
               out,
               {{"tmp1", sacBytes(0.05f, 2147483647, 4)}},
               {},
               "",
               255,
               "sacpad: tmp1: "},
              {"no output name",
               {},
               {{"tmp1", sacBytes(0.05f, 10, 10)}},
               {},
               "",
               100,
               "must specify value for 'out'"},
              {"output name beyond the parameter buffer",
               {"out=" + std::string(5000, 'o')},
               {{"tmp1", sacBytes(0.05f, 10, 10)}},
               {},
               "",
               100,
               "longer than 1023 bytes"},
              {"output name beyond its limit",
               {"out=" + std::string(200, 'o')},
               {{"tmp1", sacBytes(0.05f, 10, 10)}},
               {},
               "",
               255,
               "output name longer than"},
              {"output is a folder",
               {"out=sub"},
               {{"tmp1", sacBytes(0.05f, 10, 10)}, {"sub", kFolder}},
               {},
               "",
               255,
               "sacpad: cannot write sub"},
              {"output folder missing",
               {"out=none/x"},
               {{"tmp1", sacBytes(0.05f, 10, 10)}},
               {},
               "",
               255,
               "sacpad: cannot create none/x"},
              {"par file is a folder",
               {"par=sub"},
               {{"sub", kFolder}},
               {},
               "",
               100,
               "cannot read par file sub"},
              {"par file missing", {"par=none"}, {}, {}, "", 100, "cannot open par file none"},
              {"par file of garbage",
               {"par=p"},
               {{"p", garbage(3000)}},
               {},
               "",
               100,
               "must specify value for 'out'"},
          });
}

// Input comes only through stdin; the truncation cases cut the data short of the counts its
// headers declare.
TEST(BadInput, Helm2raw) {
    const Program helm2raw{"helm2raw", {}, ""};
    sweep(helm2raw,
          {
              {"empty input", {}, {}, {}, "", 255, "helm2raw"},
              {"binary garbage", {}, {}, {}, garbage(4000), 255, "helm2raw"},
              {"line far beyond the buffer", {}, {}, {}, kLongLine + kLongLine, 255, "trcgen:"},
              {"truncated values", {}, {}, {}, helmFile(2, 100, 50), 255, "helm2raw"},
              {"missing trace header",
               {},
               {},
               {},
               helmFile(3, 10, 10).substr(0, 120),
               255,
               "helm2raw"},
              {"absurd sample count", {}, {}, {}, helmFile(1, 2000000000, 3), 255, "helm2raw"},
              {"absurd trace count",
               {},
               {},
               {},
               helmFile(1, 10, 10).replace(0, 1, "2000000000"),
               255,
               "helm2raw"},
              {"descriptor beyond its buffer",
               {},
               {},
               {},
               "1\n(" + std::string(200, '7') + "e14.5)\n",
               255,
               "trcgen:"},
          });
}

const std::string kResponse =
    "ABC  BHZ 1990.001.00 2099.365.00 20.0 1.0 1\n"
    "2.5e+09 2 3\n0.0 0.0\n0.0 0.0\n-0.0370 0.0370\n-0.0370 -0.0370 -118.7\n423.4\n";

// The response file path comes from the environment and points into the run folder through $DIR.
TEST(BadInput, GetResp) {
    // The case with long lines before a good entry must succeed, and it may leave the ABC_BHZ.zp
    // output.
    const Program getResp{"quon_get_resp", {{"LUMO_MT_RESP", "$DIR/resp"}}, ""};
    const std::vector<std::string> args{"name=ABC", "comp=BHZ"};
    sweep(getResp,
          {
              {"setting unset",
               args,
               {{"resp", kResponse}},
               {{"LUMO_MT_RESP", "<unset>"}},
               "",
               255,
               "Missing environment variable"},
              {"response file missing", args, {}, {}, "", 255, "resp"},
              {"response file is a folder", args, {{"resp", kFolder}}, {}, "", 255, "resp"},
              {"empty response file", args, {{"resp", ""}}, {}, "", 255, "ABC"},
              {"binary garbage", args, {{"resp", garbage(5000)}}, {}, "", 255, "ABC"},
              {"lines far beyond the buffer",
               args,
               {{"resp", kLongLine + kLongLine + kResponse}},
               {},
               "",
               0,
               "",
               {"ABC_BHZ.zp"}},
              {"entry cut short", args, {{"resp", kResponse.substr(0, 70)}}, {}, "", 255, "ABC"},
              {"absurd pole count",
               args,
               {{"resp", "ABC  BHZ 1990.001.00 2099.365.00 20.0 1.0 1\n1e9 0 2147483647\n1 1\n"}},
               {},
               "",
               255,
               "ABC"},
              {"negative zero count",
               args,
               {{"resp", "ABC  BHZ 1990.001.00 2099.365.00 20.0 1.0 1\n1e9 -3 1\n1 1\n"}},
               {},
               "",
               255,
               "ABC"},
              {"no station name",
               {"comp=BHZ"},
               {{"resp", kResponse}},
               {},
               "",
               100,
               "must specify value for 'name'"},
              {"station name beyond every buffer",
               {"name=" + std::string(3000, 'A'), "comp=BHZ"},
               {{"resp", kResponse}},
               {},
               "",
               100,
               "longer than 1023 bytes"},
          });
}

const std::string kMessage =
    "LUMO Preliminary\nignored\nignored\n4.2 12:30 12/31 37 0 122 0 8.0 77\n";

// The empty and garbage trigger cases must end with status 0 and no file, because finding no
// message is not an error.
TEST(BadInput, MsgsScan) {
    // The data folder is the run folder itself, so the event file is written below it, under
    // GUIDE.
    const Program scan{"quon_msgs_scan", {{"LUMO_MT_DATDIR", "$DIR"}}, ""};
    sweep(scan,
          {
              {"setting unset", {}, {}, {{"LUMO_MT_DATDIR", "<unset>"}}, "", 255, "LUMO_MT_DATDIR"},
              {"trigger file missing", {}, {}, {}, "", 255, "lumo_trigger"},
              {"trigger file is a folder",
               {},
               {{"lumo_trigger", kFolder}},
               {},
               "",
               255,
               "lumo_trigger"},
              {"empty trigger file: nothing to do", {}, {{"lumo_trigger", ""}}, {}, "", 0, ""},
              {"binary garbage: no message", {}, {{"lumo_trigger", garbage(5000)}}, {}, "", 0, ""},
              {"event folder missing",
               {},
               {{"lumo_trigger", kMessage}},
               {},
               "",
               255,
               "Cannot write event file"},
              {"event file is a folder",
               {},
               {{"lumo_trigger", kMessage}, {"GUIDE/0077", kFolder}},
               {},
               "",
               255,
               "Cannot write event file"},
              {"lines far beyond the buffer",
               {},
               {{"lumo_trigger", kLongLine + kMessage + kLongLine}, {"GUIDE", kFolder}},
               {},
               "",
               0,
               "HERE",
               {"GUIDE/0077"}},
              {"message cut short",
               {},
               {{"lumo_trigger", kMessage.substr(0, 40)}, {"GUIDE", kFolder}},
               {},
               "",
               0,
               ""},
          });
}

// Names the two waveform files that the waveform cases create, as folders, truncated or garbage.
const std::string kInversionInput = "1 8 1 0\nBKS_f0.05_BH.data 120.5 35.2 10 200\nBKS.8 5 200\n";

// The program reads mt_inv.in from its working folder; the last case makes its result file a
// folder.
TEST(BadInput, Invc) {
    const Program invc{"quon_invc", {}, ""};
    sweep(
        invc,
        {
            {"input missing", {}, {}, {}, "", 255, "quon_invc: cannot open mt_inv.in"},
            {"empty input", {}, {{"mt_inv.in", ""}}, {}, "", 255, "quon_invc: "},
            {"input is a folder", {}, {{"mt_inv.in", kFolder}}, {}, "", 255, "quon_invc: "},
            {"binary garbage", {}, {{"mt_inv.in", garbage(3000)}}, {}, "", 255, "quon_invc: "},
            {"line far beyond the buffer",
             {},
             {{"mt_inv.in", kLongLine}},
             {},
             "",
             255,
             "quon_invc: "},
            {"absurd station count",
             {},
             {{"mt_inv.in", "2000000000 8 1 0\n"}},
             {},
             "",
             255,
             "quon_invc: "},
            {"count not a number", {}, {{"mt_inv.in", "two 8 1 0\n"}}, {}, "", 255, "quon_invc: "},
            {"waveform files missing",
             {},
             {{"mt_inv.in", kInversionInput}},
             {},
             "",
             255,
             "quon_invc: "},
            {"waveform file is a folder",
             {},
             {{"mt_inv.in", kInversionInput}, {"BKS_f0.05_BH.data", kFolder}, {"BKS.8", kFolder}},
             {},
             "",
             255,
             "quon_invc: "},
            {"truncated waveform files",
             {},
             {{"mt_inv.in", kInversionInput},
              {"BKS_f0.05_BH.data", helmFile(3, 400, 100)},
              {"BKS.8", helmFile(8, 400, 400)}},
             {},
             "",
             255,
             "quon_invc: "},
            {"garbage waveform files",
             {},
             {{"mt_inv.in", kInversionInput},
              {"BKS_f0.05_BH.data", garbage(3000)},
              {"BKS.8", garbage(3000)}},
             {},
             "",
             255,
             "quon_invc: "},
            {"result file is a folder",
             {},
             {{"mt_inv.in", kInversionInput}, {"mt_inv_lumo.out", kFolder}},
             {},
             "",
             255,
             "quon_invc: "},
        });
}

const std::string kEventLine =
    "quon.config 2001 120 12 30 0.0 37.000000 -122.000000 8.000000 4.200000 77\n";
const std::string kStations = "BKS 37.8762 -122.2356\nCMB 38.0346 -120.3865\n";

// With the run folder one level below the scratch folder, any file written into the parent appears
// in the listing and fails the case.
TEST(BadInput, Scheduler) {
    // Each run has a folder of its own below the scratch folder, so that the
    // shared run log ../wexlo.log would show up in the listing.
    const Program sched{"quon_lumo_sched",
                        {{"LUMO_MT_STATLIST", "$DIR/stations"},
                         {"LUMO_MT_PROG1_STATLIST", "BKS CMB"},
                         {"LUMO_MT_BINDIR", "$DIR/nobin"},
                         {"LUMO_MT_DATASTREAM", "BH"},
                         {"LUMO_MT_PROG1_PAGE", "0"},
                         {"LUMO_MT_PROG1_NSTAT", "2"},
                         {"LUMO_MT_PROG1_STATMAX", "10"},
                         {"LUMO_MT_PLOT", "0"}},
                        "event",
                        // The run index beside the run log, and the run's own log once
                        // the run is under way.
                        {"run-index.jsonl", "run-log.jsonl"}};
    // A complete station list and event file. with and without copy this map, so each case differs
    // from it in one file.
    const std::map<std::string, std::string> ok{{"stations", kStations},
                                                {"quon_lumo_sched.in", kEventLine}};
    auto with = [&](std::string name, std::string bytes) {
        auto files = ok;
        files[name] = std::move(bytes);
        return files;
    };
    auto without = [&](const std::string& name) {
        auto files = ok;
        files.erase(name);
        return files;
    };
    // What a run that gets as far as fetching may leave: the fetch account.
    const std::set<std::string> fetchAccount{"msgs.getdata"};
    sweep(sched,
          {
              {"event file missing",
               {},
               without("quon_lumo_sched.in"),
               {},
               "",
               255,
               "quon_lumo_sched.in"},
              {"empty event file", {}, with("quon_lumo_sched.in", ""), {}, "", 255, "event line"},
              {"event file is a folder",
               {},
               with("quon_lumo_sched.in", kFolder),
               {},
               "",
               255,
               "quon_lumo_sched.in"},
              {"binary event file",
               {},
               with("quon_lumo_sched.in", garbage(2000)),
               {},
               "",
               255,
               "event line"},
              {"event line far beyond the buffer",
               {},
               with("quon_lumo_sched.in", kLongLine),
               {},
               "",
               255,
               "event line"},
              {"event fields not numbers",
               {},
               with("quon_lumo_sched.in", "q 2001 day 12 30 0 lat -122 8 4.2 77\n"),
               {},
               "",
               255,
               "event line"},
              {"station file missing", {}, without("stations"), {}, "", 255, "stations"},
              {"station file is a folder", {}, with("stations", kFolder), {}, "", 255, "stations"},
              {"binary station file",
               {},
               with("stations", garbage(3000)),
               {},
               "",
               255,
               "",
               fetchAccount},
              {"station line far beyond the buffer",
               {},
               with("stations", kLongLine + kStations),
               {},
               "",
               255,
               "",
               fetchAccount},
              {"count not a number",
               {},
               ok,
               {{"LUMO_MT_PROG1_NSTAT", "two"}},
               "",
               255,
               "LUMO_MT_PROG1_NSTAT"},
              {"station limit not a number",
               {},
               ok,
               {{"LUMO_MT_PROG1_STATMAX", "1e"}},
               "",
               255,
               "LUMO_MT_PROG1_STATMAX"},
              // The environment reader saturates an out-of-range count: the run
              // takes every name there is and says that there are fewer.
              {"absurd count",
               {},
               ok,
               {{"LUMO_MT_PROG1_NSTAT", "99999999999999999999"}},
               "",
               255,
               "fewer than LUMO_MT_PROG1_NSTAT=2147483647",
               fetchAccount},
              {"absurd station limit",
               {},
               ok,
               {{"LUMO_MT_PROG1_STATMAX", "99999999999999999999"}},
               "",
               255,
               "Station count 0",
               fetchAccount},
              {"negative count",
               {},
               ok,
               {{"LUMO_MT_PROG1_NSTAT", "-3"}},
               "",
               255,
               "LUMO_MT_PROG1_NSTAT"},
              {"plot switch not a number",
               {},
               ok,
               {{"LUMO_MT_PLOT", "yes"}},
               "",
               255,
               "LUMO_MT_PLOT"},
              {"run list far beyond every buffer",
               {},
               ok,
               {{"LUMO_MT_PROG1_STATLIST", std::string(5000, 'B')}},
               "",
               255,
               "",
               fetchAccount},
              {"more stations than the limit",
               {},
               with("stations",
                    kStations + kStations + kStations + kStations + kStations + kStations),
               {},
               "",
               255,
               "",
               fetchAccount},
          });
}

// Runs two sweeps in one test: the data preparation, then the synthetics preparation.
TEST(BadInput, SitePreparation) {
    const Program prepdata{
        "quon_lumo_prepdata",
        {{"LUMO_MT_STATLIST", "$DIR/stations"},
         {"LUMO_MT_BINDIR", std::filesystem::path(binPath("quon_get_resp")).parent_path().string()},
         {"LUMO_MT_RESP", "$DIR/resp"}},
        ""};
    const std::vector<std::string> args{"20010101000000", "BKS",  "2001", "001", "37",
                                        "-121",           "0.02", "0.05", "BH"};
    const std::string stations = "BKS 37.8762 -122.2356\n";
    // Writes the same bytes to the Z, N and E traces, named from the first argument, the station
    // and the stream.
    auto traces = [&](const std::string& bytes) {
        std::map<std::string, std::string> files{{"stations", stations}};
        for (const char* c : {"Z", "N", "E"})
            files[std::string("20010101000000.BKS.BH") + c] = bytes;
        return files;
    };
    sweep(
        prepdata,
        {
            {"waveforms missing", args, {{"stations", stations}}, {}, "", 255, "cannot be opened"},
            {"empty waveforms", args, traces(""), {}, "", 255, "20010101000000.BKS.BHZ"},
            {"binary waveforms",
             args,
             traces(garbage(3000)),
             {},
             "",
             255,
             "20010101000000.BKS.BHZ"},
            {"truncated waveforms",
             args,
             traces(sacBytes(0.05f, 6000, 100)),
             {},
             "",
             255,
             "20010101000000.BKS.BHZ"},
            {"waveforms are folders", args, traces(kFolder), {}, "", 255, "20010101000000.BKS.BHZ"},
            {"station file is a folder",
             args,
             {{"stations", kFolder}},
             {},
             "",
             255,
             "quon_lumo_prepdata"},
            {"day not a number",
             {"20010101000000", "BKS", "2001", "x", "37", "-121", "0.02", "0.05", "BH"},
             {},
             {},
             "",
             255,
             "day of year"},
            {"no arguments", {}, {}, {}, "", 255, "usage"},
        });
    // The model folder is the run folder, so "model" is read from model.model there.
    const Program prepsyn{"quon_lumo_prepsyn", {{"LUMO_MT_MODELDIR", "$DIR"}}, ""};
    const std::vector<std::string> synArgs{"model", "100", "0.02", "0.05"};
    sweep(
        prepsyn,
        {
            {"model missing", synArgs, {}, {}, "", 255, "cannot open model file"},
            {"empty model", synArgs, {{"model.model", ""}}, {}, "", 255, "model.model"},
            {"binary model", synArgs, {{"model.model", garbage(2000)}}, {}, "", 255, "model.model"},
            {"model line far beyond the buffer",
             synArgs,
             {{"model.model", kLongLine}},
             {},
             "",
             255,
             "model.model"},
            {"model is a folder", synArgs, {{"model.model", kFolder}}, {}, "", 255, "model.model"},
            {"absurd distance", {"model", "1e30", "0.02", "0.05"}, {}, {}, "", 255, "distance"},
            {"band not numbers",
             {"model", "100", "low", "high"},
             {},
             {},
             "",
             255,
             "quon_lumo_prepsyn"},
        });
}

// Two argument shapes are checked: a page from a description file, and a mechanism with angles
// that are not numbers.
TEST(BadInput, MtPage) {
    const Program page{"mt_page", {}, ""};
    const std::vector<std::string> args{"page", "desc", "out.pdf"};
    sweep(page,
          {
              {"no arguments", {}, {}, {}, "", 255, "usage"},
              {"description missing", args, {}, {}, "", 255, "desc"},
              {"empty description", args, {{"desc", ""}}, {}, "", 255, "desc"},
              {"description is a folder", args, {{"desc", kFolder}}, {}, "", 255, "desc"},
              {"binary description", args, {{"desc", garbage(3000)}}, {}, "", 255, "desc"},
              {"line far beyond the buffer", args, {{"desc", kLongLine}}, {}, "", 255, "desc"},
              {"angles not numbers",
               {"mechanism", "x", "y", "z", "m.pdf"},
               {},
               {},
               "",
               255,
               "mt_page"},
          });
}

}  // namespace
