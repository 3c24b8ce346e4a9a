// quon_lumo_sched: one automatic moment-tensor run for one event, from the
// event line in the working directory to the summary sent by pager and mail.
//
// Exit status: 0 clean; 3 degraded (a summary was written, but one or more
// trial depths failed); 255 when the run could not go on, found no solution,
// or could not write a summary record (nothing is paged then).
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

    const EventLine event = take(console, account, readEventFile(kEventFile));
    const BandLimits band = bandLimits(event.magnitude);
    const EventTime time = eventTime(event);
    account.setEvent(event.id, time.stamp);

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
            list += (list.size() > 1 ? "," : "") + jsonQuote(f);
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
    console.err(msg::checkLimits(kMaxCount, static_cast<double>(kAmplitudeFraction) * kMaxCount));
    checkStations(console, table, time.stamp);

    const Slots slots = distancePass(console, table, event);
    chooseStations(console, table, slots);
    const int count = prepareStations(console, account, settings, event, time, band, table);
    if (count == 0) fail(console, account, Failure{Stream::Out, msg::stationCountQuitting(count)});
    take(console, account, runInversions(console, account, settings, event, band, table));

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

    // Every record is written before anything is paged, and nothing is paged
    // unless they all were.
    bool recorded = page.filesWritten;
    if (!appendRunLog(console, page.summary)) recorded = false;
    const bool degraded = account.degraded();
    if (degraded) console.err(msg::degradedRun(account.degradedSummary()));

    Outcome outcome = degraded ? Outcome::Degraded : Outcome::Clean;
    int status = degraded ? kExitDegraded : kExitClean;
    if (!recorded) {
        outcome = Outcome::Failed;
        status = kExitFailed;
    }
    const char* pageWord = "on";
    if (settings.page == 0)
        pageWord = "off";
    else if (!recorded)
        pageWord = "not sent";
    else if (degraded && !settings.controls.pageDegraded)
        pageWord = "held";
    if (!account.finish(outcome, status, page.summary, pageWord,
                        recorded ? std::string() : "a summary record could not be written")) {
        status = kExitFailed;
        if (std::string(pageWord) == "on") pageWord = "not sent";
    }

    if (settings.page == 0) {
        console.out(msg::noPageOption());
    } else if (std::string(pageWord) == "on") {
        sendNotifications(console, account, notifySettings, page.summary);
    } else if (std::string(pageWord) == "held") {
        console.err(msg::pageHeldDegraded());
    } else {
        console.err(msg::pageNotSentRecords());
    }
    console.flush();
    return status;
}

}  // namespace

int main() {
    const Console console(stdout, stderr);
    return run(console);
}
