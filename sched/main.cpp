// quon_lumo_sched: one automatic moment-tensor run for one event, from the
// event line in the working directory to the summary sent by pager and mail.
//
// Exit status: 0 clean; 3 degraded (a summary was written, but one or more
// trial depths failed); 4 when the summary was written but the pager or mail
// command failed or timed out; 255 when the run could not go on (another run
// holds the working directory, among others), found no solution, or could
// not write a summary record (nothing is paged then).
#include <unistd.h>

#include <cstdio>
#include <cstdlib>

#include "account.hpp"
#include "aside.hpp"
#include "choice.hpp"
#include "commands.hpp"
#include "console.hpp"
#include "messages.hpp"
#include "notify.hpp"
#include "quon/dir_lock.hpp"
#include "regions.hpp"
#include "results.hpp"
#include "sac_check.hpp"
#include "settings.hpp"
#include "stations.hpp"

namespace {

using namespace quon::sched;

[[noreturn]] void end(const Console& console, RunAccount& account, Outcome outcome,
                      const std::string& reason) {
    console.flush();
    account.finish(outcome, kExitFailed, {}, "not sent", reason);
    std::exit(kExitFailed);
}

[[noreturn]] void fail(const Console& console, RunAccount& account, const Failure& failure,
                       Outcome outcome = Outcome::Failed) {
    console.write(failure.stream, failure.text);
    std::string reason = failure.text;
    while (!reason.empty() && reason.back() == '\n') reason.pop_back();
    end(console, account, outcome, reason);
}

template <class T>
T take(const Console& console, RunAccount& account, Result<T> result,
       Outcome outcome = Outcome::Failed) {
    if (!result) fail(console, account, result.error(), outcome);
    return std::move(result.value());
}

std::string joined(const std::vector<std::string>& names) {
    std::string out;
    for (const auto& n : names) out += (out.empty() ? "" : " ") + n;
    return out;
}

int run(const Console& console) {
    RunAccount account(console);
    // The environment is read once, here.
    const auto env = quon::settings::Environment::process();
    Settings settings = take(console, account, readSettings(env));
    settings.controls = readRunControls(console, env);
    NotifySettings notifySettings = readNotifySettings(env);
    notifySettings.timeoutSeconds = settings.controls.notifySeconds;
    const auto runList = takeRunList(console, settings.runList, settings.nstat);
    auto table = take(console, account, loadStations(console, settings, runList));
    const std::vector<Region> regions = take(console, account, readRegionsSetting());

    const EventLine event = take(console, account, readEventFile(kEventFile));
    const BandLimits band = bandLimits(event.magnitude);
    const EventTime time = eventTime(event);
    account.setEvent(event.id, time.stamp);
    const ModelChoice model = chooseModel(regions, event.lat, event.lon);
    if (model.region) console.err(msg::regionChosen(model.prefix, model.region->line));

    // Two runs never share a working directory: this one holds it to its end
    // (the lock goes with the process), and one that finds it held stops
    // before it touches anything there.
    const quon::DirectoryLock lock(".");
    if (lock.state() == quon::DirectoryLock::State::Busy)
        fail(console, account, Failure{Stream::Err, msg::directoryInUse()});
    if (lock.state() == quon::DirectoryLock::State::Unavailable)
        console.err(msg::directoryLockUnavailable(lock.reason()));

    // Nothing of an earlier run in this directory may pass for this run's.
    const AsideResult aside = moveEarlierRunAside(time.stamp);
    if (!aside.error.empty())
        fail(console, account, Failure{Stream::Err, msg::asideFailed(aside.error)});
    if (aside.moved) {
        // The results by name, the files they were made from by number.
        std::vector<std::string> results;
        for (const auto& f : aside.moved->files)
            if (isEarlierResult(f)) results.push_back(f);
        std::string files = joined(results);
        if (results.size() < aside.moved->files.size())
            files += format(" and %zu files they were made from",
                            aside.moved->files.size() - results.size());
        console.err(aside.moved->directory.empty()
                        ? msg::removedEarlier(files)
                        : msg::movedAside(aside.moved->directory, files));
        std::string list = "[";
        for (const auto& f : aside.moved->files)
            list.append(list.size() > 1 ? "," : "").append(jsonQuote(f));
        account.note("earlier-run",
                     "\"moved_to\":" +
                         (aside.moved->directory.empty() ? std::string("null")
                                                         : jsonQuote(aside.moved->directory)) +
                         ",\"files\":" + list + "]");
    }
    account.openLog();

    // The strong-motion channels are fetched first so that the fallback
    // finds them on hand.
    for (const Command& c : {fetchCommand(settings, event, time, kStrongMotion.name, false),
                             fetchCommand(settings, event, time, settings.dataStream, true)}) {
        console.out(msg::commandEcho(c.display));
        account.step(c, "fetch " + c.args.back());
    }
    const float fraction = settings.controls.clipFraction;
    console.err(msg::checkLimits(kMaxCount, static_cast<double>(fraction) * kMaxCount));
    checkStations(console, table, time.stamp, fraction);

    const Slots slots = distancePass(console, table, event);
    chooseStations(console, table, slots);
    account.note("stations", stationFates(table));
    const int count =
        prepareStations(console, account, settings, model.prefix, event, time, band, table);
    if (count == 0) fail(console, account, Failure{Stream::Out, msg::stationCountQuitting(count)});
    take(console, account, runInversions(console, account, settings, model.prefix, band, table));

    const EventSummary summary{event.id, time.stamp, event.lat, event.lon, event.depth, count};
    auto made = makepage(console, summary);
    if (!made) {
        console.write(made.error().stream, made.error().text);
        // The specified line names mt_inv.out; say which file and why.
        if (!account.failedDepths().empty() && ::access(kResultFile, F_OK) != 0)
            console.err(msg::noDepthResult(account.failedDepthList()));
        std::string reason = made.error().text;
        while (!reason.empty() && reason.back() == '\n') reason.pop_back();
        end(console, account, Outcome::NoSolution, reason);
    }
    const PageText page = made.value();
    account.note("solution", format("\"best_depth\":%d", page.bestDepth));

    // Every record is written before anything is paged, and nothing is paged
    // unless they all were. The run index line comes last, to tell whether
    // the page went out.
    bool recorded = page.filesWritten;
    if (!appendRunLog(console, page.summary)) recorded = false;
    const bool degraded = account.degraded();
    if (degraded) console.err(msg::degradedRun(account.degradedSummary()));

    Outcome outcome = degraded ? Outcome::Degraded : Outcome::Clean;
    int status = degraded ? kExitDegraded : kExitClean;
    if (recorded && settings.page != 0 && !account.indexWritable()) recorded = false;
    if (!recorded) {
        outcome = Outcome::Failed;
        status = kExitFailed;
    }
    std::string pageWord = "sent";
    if (settings.page == 0)
        pageWord = "off";
    else if (!recorded)
        pageWord = "not sent";
    else if (degraded && !settings.controls.pageDegraded)
        pageWord = "held";

    if (settings.page == 0) {
        console.out(msg::noPageOption());
    } else if (pageWord == "sent") {
        const auto undelivered = sendNotifications(console, account, notifySettings, page.summary);
        if (!undelivered.empty()) {
            pageWord = "not delivered";
            status = kExitNotDelivered;
            std::string what;
            for (const auto& u : undelivered) what += (what.empty() ? "" : "; ") + u;
            console.err(msg::pageNotDelivered(what));
        }
    } else if (pageWord == "held") {
        console.err(msg::pageHeldDegraded());
    } else {
        console.err(msg::pageNotSentRecords());
    }
    if (!account.finish(outcome, status, page.summary, pageWord,
                        recorded ? std::string() : "a summary record could not be written"))
        status = kExitFailed;
    console.flush();
    return status;
}

}  // namespace

int main() {
    const Console console(stdout, stderr);
    return run(console);
}
