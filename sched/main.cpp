// quon_lumo_sched: one automatic moment-tensor run for one event, from the
// event line in the working directory to the summary sent by pager and mail.
#include <cstdio>
#include <cstdlib>

#include "choice.hpp"
#include "commands.hpp"
#include "console.hpp"
#include "messages.hpp"
#include "notify.hpp"
#include "results.hpp"
#include "sac_check.hpp"
#include "settings.hpp"
#include "stations.hpp"

namespace {

using namespace quon::sched;

// A run that cannot go on ends with -1 (255 to the shell).
constexpr int kRunFailed = 255;

[[noreturn]] void fail(const Console& console, const Failure& failure) {
    console.write(failure.stream, failure.text);
    console.flush();
    std::exit(kRunFailed);
}

template <class T>
T take(const Console& console, Result<T> result) {
    if (!result) fail(console, result.failure());
    return std::move(result.value());
}

int run(const Console& console) {
    const Settings settings = take(console, readSettings());
    const NotifySettings notifySettings = readNotifySettings();
    const auto runList = takeRunList(console, settings.runList, settings.nstat);
    auto table = take(console, loadStations(console, settings, runList));

    const EventLine event = take(console, readEventFile(kEventFile));
    const BandLimits band = bandLimits(event.magnitude);
    const EventTime time = eventTime(event);

    // The strong-motion channels are fetched first so that the fallback
    // finds them on hand.
    for (const Command& c : {fetchCommand(settings, event, time, kStrongMotion.name, false),
                             fetchCommand(settings, event, time, settings.dataStream, true)}) {
        console.out(msg::commandEcho(c.display));
        runAndReport(console, c);
    }
    console.err(msg::checkLimits(kMaxCount, static_cast<double>(kAmplitudeFraction) * kMaxCount));
    checkStations(console, table, time.stamp);

    const Slots slots = distancePass(console, table, event);
    chooseStations(console, table, slots);
    const int count = prepareStations(console, settings, event, time, band, table);
    if (count == 0) fail(console, Failure{Stream::Out, msg::stationCountQuitting(count)});
    take(console, runInversions(console, settings, event, band, table));

    const EventSummary summary{event.id, time.stamp, event.lat, event.lon, event.depth, count};
    const PageText page = take(console, makepage(console, summary));
    bool complete = page.filesWritten;
    if (!appendRunLog(console, page.summary)) complete = false;
    if (settings.page != 0)
        sendNotifications(console, notifySettings, page.summary);
    else
        console.out(msg::noPageOption());
    console.flush();
    return complete ? 0 : kRunFailed;
}

}  // namespace

int main() {
    const Console console(stdout, stderr);
    return run(console);
}
