// The sample event from the trigger file to the outbox, as an operator's site
// runs it: the message scanner on the trigger file, then scripts/run-event on
// the event file it wrote, which starts the scheduler with every outside
// program this project supplies and pager and mail landing in an outbox.
// The whole road runs on two cores (CPUs 0 and 1) and is timed by the wall
// clock; making the sample event and the run directories is not timed.
#include <benchmark/benchmark.h>
#include <sched.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <string>
#include <vector>

#include "quon/process.hpp"
#include "support.hpp"

namespace {

using quon::bench::fail;
namespace fs = std::filesystem;

constexpr const char* kSourceDir = QUON_SOURCE_DIR;
constexpr const char* kBinDir = QUON_BIN_DIR;

// The site script: scanner, then the run of the event file it wrote.
constexpr const char* kRoad = R"(set -e
run=$1; bin=$2; src=$3
. "$run/data/quon.config"
"$bin/quon_msgs_scan" > "$run/msgs.scan"
for event in "$run/data/GUIDE"/*; do
    "$src/scripts/run-event" "$event" > "$run/msgs.run" 2>&1
done
)";

// Runs `args` in a child bound to `cpus` (any CPU when empty) and waits;
// returns the exit status.
int runOn(const std::vector<std::string>& args, const std::vector<int>& cpus) {
    quon::process::Command launch;
    launch.program = args.at(0);
    launch.args.assign(args.begin() + 1, args.end());
    launch.cpus = cpus;
    const quon::process::Outcome o = quon::process::run(launch);
    if (o.state == quon::process::Outcome::State::NotStarted) fail("cannot run " + args[0]);
    return o.shellStatus();
}

// The sample event, and the Green's-function library of its model (built on
// every core, not timed: the runs find it complete).
struct Sample {
    quon::bench::ScratchDir dir{"e2e"};
    std::string sample = dir.file("sample");
    std::string libraries = dir.file("gf");

    Sample() {
        const std::string make = std::string(kBinDir) + "/quon_make_sample";
        const std::string build = std::string(kBinDir) + "/quon_gf_build";
        const quon::bench::Silence quiet(1);
        if (runOn({make, sample, std::string("bindir=") + kBinDir}, {}) != 0)
            fail("quon_make_sample failed");
        if (runOn({build, std::string(kSourceDir) + "/site/models/gil7_.model", "--out",
                   libraries + "/gil7_.gfl"},
                  {}) != 0)
            fail("quon_gf_build failed");
    }

    // A run directory with the trigger file in place and the site's settings
    // plus paging into the run's outbox.
    std::string prepare(int n) const {
        const std::string run = dir.file("run" + std::to_string(n));
        fs::create_directories(run + "/data/GUIDE");
        fs::copy_file(sample + "/lumo_trigger", run + "/data/lumo_trigger");
        const std::string outbox = std::string(kBinDir) + "/quon_outbox";
        quon::bench::writeFile(
            run + "/data/quon.config",
            ". '" + sample + "/quon.config'\n" + "export LUMO_MT_DATDIR='" + run + "/data'\n" +
                "export LUMO_MT_WORKDIR='" + run + "/events'\n" + "export LUMO_MT_GFDIR='" +
                libraries + "'\n" + "export LUMO_MT_PROG1_PAGE=1\n" +
                "export LUMO_MT_REMOTE_SHELL='" + outbox + "'\n" + "export LUMO_MT_MAILER='" +
                outbox + "'\n" + "export LUMO_MT_OUTBOX='" + run + "/outbox'\n");
        return run;
    }
};

Sample& theSample() {
    static Sample sample;
    return sample;
}

std::size_t filesIn(const std::string& dir) {
    std::error_code ec;
    std::size_t n = 0;
    for (auto it = fs::directory_iterator(dir, ec); !ec && it != fs::directory_iterator(); ++it)
        ++n;
    return n;
}

void BM_sample_event_end_to_end(benchmark::State& state) {
    Sample& sample = theSample();
    const std::vector<int> cpus =
        ::sysconf(_SC_NPROCESSORS_ONLN) >= 2 ? std::vector<int>{0, 1} : std::vector<int>{0};
    int n = 0;
    for (auto _ : state) {
        const std::string run = sample.prepare(n++);
        const auto start = std::chrono::steady_clock::now();
        const int status = runOn({"/bin/sh", "-c", kRoad, "road", run, kBinDir, kSourceDir}, cpus);
        const auto end = std::chrono::steady_clock::now();
        state.SetIterationTime(std::chrono::duration<double>(end - start).count());
        // A pager message and a mail, or the run failed somewhere.
        if (status != 0 || filesIn(run + "/outbox") != 2)
            fail("the sample event did not reach the outbox (see " + run + "/msgs.run)");
        fs::remove_all(run);
    }
    state.SetLabel(std::to_string(cpus.size()) + " cores");
}
BENCHMARK(BM_sample_event_end_to_end)
    ->UseManualTime()
    ->Iterations(3)
    ->Repetitions(1)
    ->Unit(benchmark::kMillisecond);

// One station's Green's functions as the scheduler asks for them:
// quon_lumo_prepsyn for the model gil7_ at 105 km, the library complete,
// on one core; against starting a program that does nothing.
void BM_prepsyn_station(benchmark::State& state) {
    Sample& sample = theSample();
    const quon::bench::ScratchDir work("prepsyn");
    const std::string program = std::string(kBinDir) + "/quon_lumo_prepsyn";
    const std::string road =
        "cd \"$1\" && LUMO_MT_MODELDIR=\"$2\" LUMO_MT_GFDIR=\"$3\" exec \"$4\" gil7_ 105 0.02 "
        "0.05 >/dev/null";
    const std::vector<std::string> args = {
        "/bin/sh",        "-c",        road,
        "prepsyn",        work.path(), std::string(kSourceDir) + "/site/models",
        sample.libraries, program};
    for (auto _ : state) {
        const auto start = std::chrono::steady_clock::now();
        const int status = runOn(args, {0});
        const auto end = std::chrono::steady_clock::now();
        state.SetIterationTime(std::chrono::duration<double>(end - start).count());
        // the 12 depths of 105 km and of the 6 whole km around it
        if (status != 0 || filesIn(work.path()) != 7 * 12) fail("quon_lumo_prepsyn failed");
    }
}
BENCHMARK(BM_prepsyn_station)->UseManualTime()->Iterations(20)->Unit(benchmark::kMillisecond);

void BM_baseline_empty_program(benchmark::State& state) {
    const std::vector<std::string> args = {"/bin/sh", "-c", "exec /bin/true"};
    for (auto _ : state) {
        const auto start = std::chrono::steady_clock::now();
        runOn(args, {0});
        const auto end = std::chrono::steady_clock::now();
        state.SetIterationTime(std::chrono::duration<double>(end - start).count());
    }
}
BENCHMARK(BM_baseline_empty_program)
    ->UseManualTime()
    ->Iterations(20)
    ->Unit(benchmark::kMillisecond);

}  // namespace
