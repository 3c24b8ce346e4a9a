// The scheduler's own work for a table of 100 stations: every step of a run
// from the settings to the run log, with the outside programs left out (their
// command lines are still built and printed). The fetch is stood in for by
// SAC files already in the working directory: three broadband components per
// station, and for every tenth station a broadband file with a sample that is
// not a number and the strong-motion files the scheduler falls back to.
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <limits>
#include <string>
#include <vector>

#include "choice.hpp"
#include "commands.hpp"
#include "console.hpp"
#include "messages.hpp"
#include "notify.hpp"
#include "quon/sac.hpp"
#include "quon/settings.hpp"
#include "quon/windows.hpp"
#include "results.hpp"
#include "sac_check.hpp"
#include "settings.hpp"
#include "stations.hpp"
#include "support.hpp"

namespace {

using namespace quon::sched;
using quon::bench::fail;

constexpr int kStations = 100;
constexpr const char* kEvent = "quon.config 2000 60 7 5 0.0 37.0 -121.0 8.0 4.2 1234\n";
constexpr const char* kStamp = "20000229070500";

std::string stationName(int i) {
    char name[8];
    std::snprintf(name, sizeof name, "S%03d", i);
    return name;
}

// Twelve result blocks as the inversion program appends them, the best at
// depth 11.
std::string resultFile() {
    std::string text;
    for (int depth : kTrialDepths) {
        const double vr = 90.0 - std::fabs(depth - 11.0);
        text += format(
            "Depth=%d\nMo=%.4e\nMw=%.2f\nStrike=%d ; %d\nRake=%d ; %d\nDip=%d ; %d\n"
            "VarRed=%.2f\nMxx=%.4f\nMxy=%.4f\nMxz=%.4f\nMyy=%.4f\nMyz=%.4f\nMzz=%.4f\n"
            "Pdc=%d\nPclvd=%d\nQuality=%d\n",
            depth, 4.9e22, 4.43, 15, 122, -30, -148, 62, 64, vr, -159.05, 264.87, -219.38, 395.73,
            56.85, -236.68, 89, 11, 4);
    }
    return text;
}

struct Site {
    quon::bench::ScratchDir root{"sched"};
    std::string run = root.file("run");
    quon::settings::Environment settings;

    Site() {
        std::filesystem::create_directory(run);
        std::string stations, runList;
        const std::vector<float> broadband(6000, 120.0f);
        std::vector<float> broken = broadband;
        broken[4321] = std::numeric_limits<float>::quiet_NaN();
        const std::vector<float> strong(24000, 80.0f);
        for (int i = 1; i <= kStations; ++i) {
            const std::string name = stationName(i);
            // Spread from 20 to 520 km around the event, in every direction.
            const double km = 20.0 + 5.0 * i;
            const double az = i * 137.5 * 3.14159265 / 180.0;
            const double lat = 37.0 + km * std::cos(az) / 111.2;
            const double lon = -121.0 + km * std::sin(az) / (111.2 * std::cos(37.0 * 0.01745));
            stations += format("%s %.4f %.4f\n", name.c_str(), lat, lon);
            runList += (i > 1 ? " " : "") + name;
            const bool fallsBack = i % 10 == 0;
            for (char c : {'Z', 'N', 'E'}) {
                const auto& bh = fallsBack && c == 'Z' ? broken : broadband;
                if (!quon::sac::write(run + "/" + waveformFile(kStamp, name, "BH", c), 0.05f, bh))
                    fail("cannot write a SAC file");
                if (fallsBack && !quon::sac::write(run + "/" + waveformFile(kStamp, name, "HL", c),
                                                   0.0125f, strong))
                    fail("cannot write a SAC file");
            }
        }
        quon::bench::writeFile(root.file("stations"), stations);
        quon::bench::writeFile(run + "/" + kEventFile, kEvent);
        quon::bench::writeFile(run + "/" + kResultFile, resultFile());
        using quon::settings::Id;
        using quon::settings::name;
        settings = quon::settings::Environment::of({
            {std::string(name(Id::StationFile)), root.file("stations")},
            {std::string(name(Id::RunList)), runList},
            {std::string(name(Id::Nstat)), std::to_string(kStations)},
            {std::string(name(Id::Statmax)), std::to_string(kStations)},
            {std::string(name(Id::BinDir)), root.file("bin")},
            {std::string(name(Id::DataStream)), "BH"},
            {std::string(name(Id::Page)), "0"},
            {std::string(name(Id::Plot)), "1"},
        });
    }
};

// One run of the scheduler as its main program makes it, each outside
// program replaced by the printing of its command line. Returns the number
// of stations chosen.
int schedulerWork(const Console& console, const quon::settings::Environment& env) {
    const Settings settings = *readSettings(env);
    const NotifySettings notifySettings = readNotifySettings(env);
    benchmark::DoNotOptimize(&notifySettings);
    const auto runList = takeRunList(console, settings.runList, settings.nstat);
    auto tableResult = loadStations(console, settings, runList);
    if (!tableResult) fail("the station file did not load");
    auto& table = *tableResult;

    auto eventResult = readEventFile(kEventFile);
    if (!eventResult) fail("the event file did not read");
    const EventLine& event = eventResult.value();
    const BandLimits band = bandLimits(event.magnitude);
    const EventTime time = eventTime(event);

    for (const Command& c : {fetchCommand(settings, event, time, kStrongMotion.name, false),
                             fetchCommand(settings, event, time, settings.dataStream, true)})
        console.out(msg::commandEcho(c.display));
    console.err(msg::checkLimits(kMaxCount, static_cast<double>(kAmplitudeFraction) * kMaxCount));
    checkStations(console, table, time.stamp);

    const Slots slots = distancePass(console, table, event);
    chooseStations(console, table, slots);

    int count = 0;
    for (const auto& s : table) {
        if (s.flag != kChosen) continue;
        ++count;
        console.out(msg::commandEcho(prepDataCommand(settings, event, time, band, s).display));
    }
    const char* prefix = modelPrefix(event.lat, event.lon);
    for (const auto& s : table) {
        if (s.flag != kChosen) continue;
        const int km = quon::windows::roundedDistanceKm(s.dist);
        console.out(msg::roundedDistance(s.name, km));
        console.out(msg::commandEcho(prepSynCommand(settings, prefix, km, band).display));
    }
    for (int depth : kTrialDepths) {
        if (!replaceFile(kInversionInput,
                         inversionInput(table, depth, settings.plot, band, prefix)))
            fail("cannot write mt_inv.in");
        console.out(msg::commandEcho(inversionCommand(settings, depth).display));
    }

    const EventSummary summary{event.id, time.stamp, event.lat, event.lon, event.depth, count};
    auto page = makepage(console, summary);
    if (!page) fail("no solution was found");
    if (!appendRunLog(console, page->summary)) fail("the run log was not written");
    console.out(msg::noPageOption());
    console.flush();
    return count;
}

void BM_scheduler_100_stations(benchmark::State& state) {
    static Site site;
    const std::filesystem::path back = std::filesystem::current_path();
    std::filesystem::current_path(site.run);
    std::FILE* null = std::fopen("/dev/null", "w");
    const Console console(null, null);
    if (schedulerWork(console, site.settings) != 3)
        fail("the scheduler did not choose three stations");
    for (auto _ : state) {
        // Each run starts in a working directory of its own, where the files
        // the scheduler writes do not exist yet.
        state.PauseTiming();
        for (const char* name : {kInversionInput, kPagerFile, kSummaryRecord}) ::unlink(name);
        state.ResumeTiming();
        benchmark::DoNotOptimize(schedulerWork(console, site.settings));
    }
    std::fclose(null);
    std::filesystem::current_path(back);
    state.SetLabel(std::to_string(kStations) + " stations");
}
BENCHMARK(BM_scheduler_100_stations)->Unit(benchmark::kMillisecond);

}  // namespace
