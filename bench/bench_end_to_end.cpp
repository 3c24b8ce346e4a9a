// The sample event from the trigger file to the result page, as an operator's
// site runs it: the message scanner on the trigger file, then
// scripts/run-event on the event file it wrote, which starts the scheduler
// with every outside program this project supplies, pager and mail landing in
// an outbox, and then the products and the result page. The whole road runs
// on two cores (CPUs 0 and 1) and is timed by the wall clock; making the
// sample event and the run directories is not timed.
//
// Beside every run, interleaved with it on the same cores, the floor: the
// same programs started the same number of times, each "empty" (no
// arguments, no settings, in an empty directory, so that it ends at its
// first check). The floor is what starting the processes costs by itself;
// the ratio of the run to it shows what the work adds.
//
// The CPU figures count every process a run starts (the children's
// resource usage), not the benchmark's own thread.
#include <benchmark/benchmark.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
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

// The programs one run of the sample event starts, in the order it starts
// them, with how many times: the scanner, run-event (bash) and its own two
// helpers (mkdir of the work root and of the working directory), the
// scheduler (through setpriv), the fetch for two channel families, the
// data and synthetics preparation of three stations, the inversion at
// twelve depths, the remote shell and the mailer (the outbox), the products.
// Keep in step with scripts/run-event and the scheduler.
struct Start {
    const char* program;  // in the build's bin/, else a name looked up in PATH
    int times;
};
constexpr Start kRunStarts[] = {
    {"quon_msgs_scan", 1},
    {"run-event", 1},
    {"mkdir", 2},
    {"setpriv", 1},
    {"quon_lumo_sched", 1},
    {"quon_lumo_getdata", 2},
    {"quon_lumo_prepdata", 3},
    {"quon_lumo_prepsyn", 3},
    {"quon_invc", 12},
    {"quon_outbox", 2},
    {"quon_products", 1},
};

double childCpuSeconds() {
    rusage u{};
    ::getrusage(RUSAGE_CHILDREN, &u);
    return static_cast<double>(u.ru_utime.tv_sec + u.ru_stime.tv_sec) +
           1e-6 * static_cast<double>(u.ru_utime.tv_usec + u.ru_stime.tv_usec);
}

double median(std::vector<double> v) {
    if (v.empty()) return 0.0;
    std::sort(v.begin(), v.end());
    const std::size_t n = v.size();
    return n % 2 ? v[n / 2] : 0.5 * (v[n / 2 - 1] + v[n / 2]);
}

// Times `run` once per iteration (manual time) and reports the median wall
// time and the children's CPU time per iteration.
template <class Run>
void timeChildren(benchmark::State& state, Run run) {
    std::vector<double> wall;
    const double cpu0 = childCpuSeconds();
    for (auto _ : state) {
        const auto start = std::chrono::steady_clock::now();
        run();
        const double s =
            std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        state.SetIterationTime(s);
        wall.push_back(s);
    }
    state.counters["median_s"] = median(wall);
    state.counters["cpu_s"] = (childCpuSeconds() - cpu0) / static_cast<double>(wall.size());
}

// The path a program of kRunStarts is started from.
std::string programPath(const std::string& name) {
    if (name == "run-event") return std::string(kSourceDir) + "/scripts/run-event";
    const std::string built = std::string(kBinDir) + "/" + name;
    return ::access(built.c_str(), X_OK) == 0 ? built : name;
}

// Runs `args` in a child bound to `cpus` (any CPU when empty), in `cwd`
// (ours when empty), with an empty environment but PATH when `bare`, and
// waits; returns the exit status.
int runOn(const std::vector<std::string>& args, const std::vector<int>& cpus,
          const std::string& cwd = "", bool bare = false) {
    quon::process::Command launch;
    launch.program = args.at(0);
    launch.args.assign(args.begin() + 1, args.end());
    launch.searchPath = launch.program.find('/') == std::string::npos;
    launch.cpus = cpus;
    launch.cwd = cwd;
    if (bare) {
        launch.environment = std::vector<std::string>{"PATH=/usr/bin:/bin"};
        launch.input = std::string();
        launch.outputFile = "/dev/null";
        launch.captureError = true;
    }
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
    std::string empty = dir.file("empty");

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
        fs::create_directories(empty);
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
                libraries + "'\n" + "export LUMO_MT_PROG1_PAGE=1\n" + "export LUMO_MT_PLOT=1\n" +
                "export LUMO_MT_REMOTE_SHELL='" + outbox + "'\n" + "export LUMO_MT_MAILER='" +
                outbox + "'\n" + "export LUMO_MT_OUTBOX='" + run + "/outbox'\n");
        return run;
    }

    // Starts one program of the run empty: no arguments, no settings, in an
    // empty directory, its status not looked at.
    void startEmpty(const std::string& program, const std::vector<int>& cpus) const {
        runOn({programPath(program)}, cpus, empty, true);
    }
};

Sample& theSample() {
    static Sample sample;
    return sample;
}

// The messages in an outbox: its files, less the lock file and anything
// else hidden.
std::vector<fs::path> messagesIn(const std::string& dir) {
    std::error_code ec;
    std::vector<fs::path> found;
    for (auto it = fs::directory_iterator(dir, ec); !ec && it != fs::directory_iterator(); ++it)
        if (it->path().filename().string().front() != '.') found.push_back(it->path());
    std::sort(found.begin(), found.end());
    return found;
}

// When a file was last written, seconds since 1970.
double modifiedAt(const fs::path& path) {
    struct stat st {};
    if (::stat(path.c_str(), &st) != 0) fail("cannot stat " + path.string());
    return static_cast<double>(st.st_mtim.tv_sec) + 1e-9 * static_cast<double>(st.st_mtim.tv_nsec);
}

double wallNow() {
    const auto now = std::chrono::system_clock::now().time_since_epoch();
    return std::chrono::duration<double>(now).count();
}

std::vector<int> twoCores() {
    return ::sysconf(_SC_NPROCESSORS_ONLN) >= 2 ? std::vector<int>{0, 1} : std::vector<int>{0};
}

// Each iteration: the floor, then one whole run, on the same two cores.
// Counters (medians over the iterations): road_s, the trigger file to the end
// of run-event (products and result page made); pager_s, the trigger file to
// the pager message in the outbox; floor_s, the same programs started empty;
// road_cpu_s and floor_cpu_s, the CPU time of every process each started.
void BM_sample_event_end_to_end(benchmark::State& state) {
    Sample& sample = theSample();
    const std::vector<int> cpus = twoCores();
    std::vector<double> road, pager, floor, roadCpu, floorCpu;
    int n = 0;
    for (auto _ : state) {
        double cpu0 = childCpuSeconds();
        auto start = std::chrono::steady_clock::now();
        for (const Start& s : kRunStarts)
            for (int k = 0; k < s.times; ++k) sample.startEmpty(s.program, cpus);
        floor.push_back(
            std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
        floorCpu.push_back(childCpuSeconds() - cpu0);

        const std::string run = sample.prepare(n++);
        cpu0 = childCpuSeconds();
        const double wallStart = wallNow();
        start = std::chrono::steady_clock::now();
        const int status = runOn({"/bin/sh", "-c", kRoad, "road", run, kBinDir, kSourceDir}, cpus);
        const double seconds =
            std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        state.SetIterationTime(seconds);
        road.push_back(seconds);
        roadCpu.push_back(childCpuSeconds() - cpu0);
        // A pager message and a mail, and the result page, or the run failed
        // somewhere.
        const auto messages = messagesIn(run + "/outbox");
        if (status != 0 || messages.size() != 2 ||
            messages[0].filename().string().find("pager") == std::string::npos)
            fail("the sample event did not reach the outbox (see " + run + "/msgs.run)");
        bool page = false;
        for (const auto& e : fs::recursive_directory_iterator(run + "/events"))
            page = page || e.path().extension() == ".png";
        if (!page) fail("the sample event's result page was not drawn (see " + run + "/msgs.run)");
        pager.push_back(modifiedAt(messages[0]) - wallStart);
        fs::remove_all(run);
    }
    state.counters["road_s"] = median(road);
    state.counters["pager_s"] = median(pager);
    state.counters["floor_s"] = median(floor);
    state.counters["road_cpu_s"] = median(roadCpu);
    state.counters["floor_cpu_s"] = median(floorCpu);
    int processes = 0;
    for (const Start& s : kRunStarts) processes += s.times;
    state.counters["programs"] = processes;
    state.SetLabel(std::to_string(cpus.size()) + " cores");
}
BENCHMARK(BM_sample_event_end_to_end)
    ->UseManualTime()
    ->Iterations(5)
    ->Repetitions(1)
    ->Unit(benchmark::kMillisecond);

// One program of the run started empty, twenty times on one core: the
// median wall time (median_s) and the CPU time of a start (cpu_s).
void BM_empty_start(benchmark::State& state, const std::string& program) {
    Sample& sample = theSample();
    timeChildren(state, [&] { sample.startEmpty(program, {0}); });
}

const bool kEmptyStartsRegistered = [] {
    for (const Start& s : kRunStarts) {
        const std::string program = s.program;
        benchmark::RegisterBenchmark(
            ("BM_empty_start/" + program).c_str(),
            [program](benchmark::State& st) { BM_empty_start(st, program); })
            ->UseManualTime()
            ->Iterations(20)
            ->Repetitions(1)
            ->Unit(benchmark::kMillisecond);
    }
    return true;
}();

// One station's Green's functions as the scheduler asks for them:
// quon_lumo_prepsyn for the model gil7_ at 105 km, the library complete,
// on one core, into a fresh directory as in a run; against starting a
// program that does nothing the same way.
void BM_prepsyn_station(benchmark::State& state) {
    Sample& sample = theSample();
    const quon::bench::ScratchDir work("prepsyn");
    const std::string program = std::string(kBinDir) + "/quon_lumo_prepsyn";
    const std::string road =
        "cd \"$1\" && LUMO_MT_MODELDIR=\"$2\" LUMO_MT_GFDIR=\"$3\" exec \"$4\" gil7_ 105 0.02 "
        "0.05 >/dev/null";
    std::vector<double> wall;
    double cpu = 0;
    int n = 0;
    for (auto _ : state) {
        state.PauseTiming();
        const std::string dir = work.file(std::to_string(n++));
        fs::create_directories(dir);
        state.ResumeTiming();
        const double cpu0 = childCpuSeconds();
        const auto start = std::chrono::steady_clock::now();
        const int status =
            runOn({"/bin/sh", "-c", road, "prepsyn", dir, std::string(kSourceDir) + "/site/models",
                   sample.libraries, program},
                  {0});
        const double s =
            std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        cpu += childCpuSeconds() - cpu0;
        state.SetIterationTime(s);
        wall.push_back(s);
        // the 12 depths of 105 km and of the 6 whole km around it
        if (status != 0 ||
            std::distance(fs::directory_iterator(dir), fs::directory_iterator()) != 7 * 12)
            fail("quon_lumo_prepsyn failed");
    }
    state.counters["median_s"] = median(wall);
    state.counters["cpu_s"] = cpu / static_cast<double>(wall.size());
}
BENCHMARK(BM_prepsyn_station)
    ->UseManualTime()
    ->Iterations(20)
    ->Repetitions(1)
    ->Unit(benchmark::kMillisecond);

void BM_baseline_empty_program(benchmark::State& state) {
    const std::vector<std::string> args = {"/bin/sh", "-c", "exec /bin/true"};
    timeChildren(state, [&] { runOn(args, {0}); });
}
BENCHMARK(BM_baseline_empty_program)
    ->UseManualTime()
    ->Iterations(20)
    ->Repetitions(1)
    ->Unit(benchmark::kMillisecond);

}  // namespace
