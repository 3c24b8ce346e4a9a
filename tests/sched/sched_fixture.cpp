/*
 * Builds a throwaway site for scheduler runs: a temporary root holding bin/ with shell scripts in
 * place of the external programs, a station file, and one working directory per run. The directory
 * is created on first use. The constructor writes the scripts and a default environment. The
 * write* methods lay down inputs. start or startMerged runs the scheduler with options built from
 * env, and read, exists and files inspect what the run left behind. The scripts take their
 * behaviour from files in the working directory: plan.FAMILY is sourced by the fetch script and
 * block.DEPTH is appended by the inversion script.
 */
#include "sched_fixture.hpp"

#include <sys/stat.h>

#include <algorithm>
#include <filesystem>

#include "console.hpp"

namespace quon::sched::test {
namespace {

// The shebang and mode 0755 let the scheduler execute the file directly by path, as it would a
// real binary.
void script(const std::string& path, const std::string& body) {
    quon::test::writeFile(path, "#!/bin/sh\n" + body);
    ::chmod(path.c_str(), 0755);
}

// options() removes from the child's environment each of these names that env lacks, so a value
// set in the test runner's own environment cannot reach a run.
const char* const kAllSettings[] = {
    "LUMO_MT_STATLIST",   "LUMO_MT_PROG1_STATLIST", "LUMO_MT_BINDIR",        "LUMO_MT_DATASTREAM",
    "LUMO_MT_PROG1_PAGE", "LUMO_MT_PROG1_NSTAT",    "LUMO_MT_PROG1_STATMAX", "LUMO_MT_PLOT",
    "LUMO_MT_PAGER_HOST", "LUMO_MT_PAGER_TO",       "LUMO_MT_MAIL_TO",       "LUMO_MT_REMOTE_SHELL",
    "LUMO_MT_MAILER"};

}  // namespace

SchedSite::SchedSite() {
    root_.mkdir("bin");
    root_.mkdir("run");
    const std::string bin = binDir();
    // The family is the seventh argument: for a call ending "060 0229 2000 07 05 5 HL", $7 is HL,
    // so plan.HL is sourced if writePlan made one, running its sacLine lines in the working
    // directory.
    script(bin + "/quon_lumo_getdata",
           "echo \"getdata $*\" >> calls.log\n"
           "echo \"fetched $7\"\n"
           "if [ -f \"plan.$7\" ]; then . \"./plan.$7\"; fi\n");
    script(bin + "/quon_lumo_prepdata",
           "echo \"prepdata $*\" >> calls.log\necho \"prepared data $2\"\n");
    script(bin + "/quon_lumo_prepsyn",
           "echo \"prepsyn $*\" >> calls.log\necho \"prepared synthetics $1$2\"\n");
    // The depth is the second word of the first line of mt_inv.in; a copy of that input is kept as
    // seen_mt_inv.DEPTH so tests can check what each depth was given.
    script(bin + "/quon_invc",
           "set -- $(head -n 1 mt_inv.in)\n"
           "cp mt_inv.in \"seen_mt_inv.$2\"\n"
           "echo \"invc $2\" >> calls.log\n"
           "echo \"plot for depth $2\"\n"
           "if [ -f \"block.$2\" ]; then cat \"block.$2\" >> mt_inv_lumo.out; fi\n");
    // These scripts save their standard input to rsh.stdin and mailx.stdin, so a test can read the
    // text that would have been paged or mailed.
    script(bin + "/fake_rsh", "echo \"rsh $*\" >> calls.log\ncat > rsh.stdin\n");
    script(bin + "/fake_mailx", "echo \"mailx $*\" >> calls.log\ncat > mailx.stdin\n");

    // These defaults pass every start-up check: run list AAA with NSTAT 1, stream BHZ. Page,
    // pager, mail and shell settings are absent, so options() unsets them.
    env = {{"LUMO_MT_STATLIST", root() + "/stations"},
           {"LUMO_MT_PROG1_STATLIST", "AAA"},
           {"LUMO_MT_BINDIR", bin},
           {"LUMO_MT_DATASTREAM", "BHZ"},
           {"LUMO_MT_PROG1_NSTAT", "1"},
           {"LUMO_MT_PROG1_STATMAX", "20"},
           {"LUMO_MT_PLOT", "0"}};
}

std::string SchedSite::runDir(const std::string& name) const {
    const std::string dir = root() + "/" + name;
    // Creating the directory on every call lets read, exists and files work on a run that has not
    // been written to yet; an existing directory is left as it is.
    std::filesystem::create_directories(dir);
    return dir;
}

void SchedSite::writeStations(const std::string& text) const {
    quon::test::writeFile(root() + "/stations", text);
}

void SchedSite::writeEvent(const std::string& text, const std::string& run) const {
    quon::test::writeFile(runDir(run) + "/quon_lumo_sched.in", text);
}

void SchedSite::writePlan(const std::string& family, const std::string& lines,
                          const std::string& run) const {
    quon::test::writeFile(runDir(run) + "/plan." + family, lines);
}

void SchedSite::writeBlock(int depth, const std::string& text, const std::string& run) const {
    quon::test::writeFile(runDir(run) + "/block." + std::to_string(depth), text);
}

quon::test::RunOptions SchedSite::options(const std::string& run) const {
    quon::test::RunOptions o;
    // The working directory is the run subdirectory, so relative names such as calls.log or
    // plan.HL resolve there.
    o.cwd = runDir(run);
    o.setEnv = env;
    for (const char* name : kAllSettings)
        if (!env.count(name)) o.unsetEnv.push_back(name);
    return o;
}

quon::test::RunResult SchedSite::start(const std::string& run) const {
    return quon::test::runProgram(quon::test::binPath("quon_lumo_sched"), {}, options(run));
}

quon::test::RunResult SchedSite::startMerged(const std::string& run) const {
    // "$0" is the scheduler path passed after the -c script; exec replaces the shell so the
    // returned status is the scheduler's own, and 2>&1 sends both streams down one pipe in write
    // order.
    return quon::test::runProgram(
        "/bin/sh", {"-c", "exec \"$0\" 2>&1", quon::test::binPath("quon_lumo_sched")},
        options(run));
}

std::string SchedSite::read(const std::string& name, const std::string& run) const {
    return quon::test::readFile(runDir(run) + "/" + name);
}

bool SchedSite::exists(const std::string& name, const std::string& run) const {
    return std::filesystem::exists(runDir(run) + "/" + name);
}

std::vector<std::string> SchedSite::files(const std::string& run) const {
    std::vector<std::string> names;
    for (const auto& e : std::filesystem::directory_iterator(runDir(run)))
        names.push_back(e.path().filename().string());
    // directory_iterator order is unspecified; sorting makes the list comparable for equality
    // across runs.
    std::sort(names.begin(), names.end());
    return names;
}

std::string sacLine(const std::string& file, const std::string& delta, int npts,
                    const std::string& fill, int index, const std::string& value) {
    // Only the generator path is quoted. E.g. sacLine("X.BHZ", "0.05", 6000) gives the path, then
    // "X.BHZ 0.05 6000 100"; a negative index leaves off the last two fields.
    std::string line = format("\"%s\" %s %s %d %s", QUON_TEST_SACGEN, file.c_str(), delta.c_str(),
                              npts, fill.c_str());
    if (index >= 0) line += format(" %d %s", index, value.c_str());
    return line + "\n";
}

std::string goodStation(const std::string& station, const std::string& family) {
    const bool hl = family == "HL";
    // BH gets 0.05 s and 6000 points, HL 0.0125 s and 1234, any other family 1.0 s and 300. Files
    // are named kStamp.STATION.FAMILY plus Z, N or E, e.g. 20000229070500.AAA.BHZ.
    const std::string delta = family == "BH" ? "0.05" : hl ? "0.0125" : "1.0";
    const int npts = family == "BH" ? 6000 : hl ? 1234 : 300;
    std::string lines;
    for (char c : {'Z', 'N', 'E'})
        lines +=
            sacLine(format("%s.%s.%s%c", kStamp, station.c_str(), family.c_str(), c), delta, npts);
    return lines;
}

std::string blockText(const Block& b) {
    // Mo is printed in exponent form, moment-tensor terms with four decimals, and each strike,
    // rake and dip as its two values joined by " ; ".
    return format(
        "Depth=%d\nMo=%.4e\nMw=%.2f\nStrike=%d ; %d\nRake=%d ; %d\nDip=%d ; %d\nVarRed=%.2f\n"
        "Mxx=%.4f\nMxy=%.4f\nMxz=%.4f\nMyy=%.4f\nMyz=%.4f\nMzz=%.4f\nPdc=%d\nPclvd=%d\n"
        "Quality=%d\n",
        b.depth, b.mo, b.mw, b.strike1, b.strike2, b.rake1, b.rake2, b.dip1, b.dip2, b.varRed,
        b.m[0], b.m[1], b.m[2], b.m[3], b.m[4], b.m[5], b.pdc, b.pclvd, b.quality);
}

}  // namespace quon::sched::test
