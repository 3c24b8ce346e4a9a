// quon_replay: runs every event of a catalogue, each in its own working
// directory, N at a time on this machine or as one Slurm job array, and
// gathers the solutions into one catalogue.
//
//   quon_replay [-c CONFIG] [-j N] [--again] [--slurm [--no-wait]] CATALOGUE DIR
//   quon_replay --gather DIR
//   quon_replay --task DIR N          (an array task, started by Slurm)
//   quon_replay --gf-library MODEL OUT [--no-wait] [--depths D,D,...]
//               [--distances FIRST:LAST:STEP] [--dt S] [--length S]
//
// The last form builds the Green's-function library of a model on Slurm:
// one array task per depth writes a part (quon_gf_build), and the parts are
// joined into OUT (quon_gf_merge), the very file one build would write.
//
// CATALOGUE is a QuakeML file or an FDSN event query (http://...). DIR is the
// replay directory; a second replay into it resumes: events whose run
// finished are skipped unless --again is given. CONFIG is the settings file
// each run sources (the archive, the stations, the models); it is kept in
// DIR/replay.json, so a resumed replay needs it only to change it.
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <mutex>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "quon/fetch/quakeml.hpp"
#include "quon/fetch/sources.hpp"
#include "quon/gflib/build.hpp"
#include "quon/intake/intake.hpp"
#include "quon/number.hpp"
#include "quon/outfile.hpp"
#include "quon/process.hpp"
#include "quon/read_file.hpp"
#include "quon/replay/replay.hpp"
#include "quon/settings.hpp"
#include "quon/text.hpp"

namespace fs = std::filesystem;
using namespace quon;
using settings::Id;

namespace {

constexpr const char* kUsage =
    "usage: quon_replay [-c CONFIG] [-j N] [--again] [--slurm [--no-wait]] CATALOGUE DIR\n"
    "       quon_replay --gather DIR\n"
    "       quon_replay --task DIR N\n"
    "       quon_replay --gf-library MODEL OUT [--no-wait] [--depths D,D,...]\n"
    "                   [--distances FIRST:LAST:STEP] [--dt S] [--length S]\n";

// Messages go to standard error under the program's name, which keeps standard output for results
// and progress lines.
void say(const std::string& line) {
    std::fprintf(stderr, "quon_replay: %s\n", line.c_str());
}

using Clock = std::chrono::steady_clock;

// On success the path is made absolute and lexically normalised, so a path given relative to the
// current directory still names the same place for runs and Slurm tasks started elsewhere. On
// failure the path is kept as given.
std::string absolute(const std::string& p) {
    std::error_code ec;
    const fs::path a = fs::absolute(p, ec);
    return (ec ? fs::path(p) : a.lexically_normal()).string();
}

// Only trailing newlines, carriage returns and spaces are removed. A file's text then compares
// equal whatever its final line ending.
std::string trimmed(std::string s) {
    while (!s.empty() && (s.back() == '\n' || s.back() == '\r' || s.back() == ' ')) s.pop_back();
    return s;
}

// The places of a replay directory.
struct Layout {
    // For example, guide(7) is DIR/data/GUIDE/0007 and log(7) is DIR/logs/0007.log. Event numbers
    // are zero-padded to four digits.
    std::string dir;
    std::string plan() const { return dir + "/replay.json"; }
    std::string data() const { return dir + "/data"; }
    std::string guide(int id) const { return data() + "/GUIDE/" + format("%04d", id); }
    std::string events() const { return dir + "/events"; }
    std::string runIndex() const { return events() + "/run-index.jsonl"; }
    std::string logs() const { return dir + "/logs"; }
    std::string log(int id) const { return logs() + "/" + format("%04d", id) + ".log"; }
    std::string slurm() const { return dir + "/slurm"; }
};

// The event lines of the plan's events, as GUIDE holds them now.
std::map<int, std::string> eventLines(const Layout& l, const replay::Plan& plan) {
    std::map<int, std::string> out;
    for (const replay::ReplayEvent& e : plan.events)
        if (auto text = readWholeFile(l.guide(e.id))) out[e.id] = trimmed(*text);
    return out;
}

std::map<int, replay::RunRecord> finished(const Layout& l, const replay::Plan& plan) {
    // A missing run index reads as empty, so no run counts as finished. The lambda gives a run
    // directory's trimmed quon_lumo_sched.in, or nothing when it is unreadable. It is compared
    // with the trimmed GUIDE line, so only runs of the event's current line count.
    const auto index = readWholeFile(l.runIndex()).value_or("");
    return replay::finishedRuns(replay::readRunIndex(index), eventLines(l, plan),
                                [](const std::string& dir) -> std::optional<std::string> {
                                    auto t = readWholeFile(dir + "/quon_lumo_sched.in");
                                    if (!t) return std::nullopt;
                                    return trimmed(*t);
                                });
}

bool solved(const replay::RunRecord& r) {
    // Only "clean" and "degraded" count as done. Every other outcome, "failed" and "no solution"
    // among them, counts as failed in the progress and resume totals.
    return r.outcome == "clean" || r.outcome == "degraded";
}

// ---------------------------------------------------------------- progress

class Progress {
  public:
    // The counts start from the runs finished before, so the totals cover the whole replay. The
    // rate uses only thisSession_, the events finished since start_.
    Progress(std::size_t total, std::size_t doneBefore, std::size_t failedBefore)
        : total_(total), done_(doneBefore), failed_(failedBefore), start_(Clock::now()) {}

    void finished(bool ok, const std::string& line) {
        // The lock serialises the worker threads, so their event lines and progress lines never
        // interleave.
        std::lock_guard lock(mutex_);
        (ok ? done_ : failed_)++;
        ++thisSession_;
        std::printf("%s\n", line.c_str());
        printLocked();
    }
    // For a watcher that counts from outside (a Slurm job's run index).
    void set(std::size_t done, std::size_t failed, std::size_t session) {
        std::lock_guard lock(mutex_);
        // When nothing changed, this returns before printing and before updating the session
        // count, so polling every two seconds prints only on change.
        if (done == done_ && failed == failed_) return;
        done_ = done;
        failed_ = failed;
        thisSession_ = session;
        printLocked();
    }
    void print() {
        std::lock_guard lock(mutex_);
        printLocked();
    }

  private:
    void printLocked() {
        // remaining is clamped at zero rather than wrapping when the counts exceed total_.
        const std::size_t remaining = total_ - std::min(total_, done_ + failed_);
        const double minutes = std::chrono::duration<double>(Clock::now() - start_).count() / 60.0;
        std::string rate = "rate not known yet";
        // For example, 6 events this session in 4 minutes is 1.5 events/min. With 9 remaining, the
        // estimate is ceil(6) = 6 min.
        if (thisSession_ > 0 && minutes > 0) {
            const double perMinute = static_cast<double>(thisSession_) / minutes;
            rate = format("%.1f events/min, about %.0f min left", perMinute,
                          std::ceil(static_cast<double>(remaining) / perMinute));
        }
        std::printf("progress: %zu done, %zu failed, %zu remaining; %s\n", done_, failed_,
                    remaining, rate.c_str());
        std::fflush(stdout);
    }

    std::mutex mutex_;
    std::size_t total_, done_, failed_, thisSession_ = 0;
    Clock::time_point start_;
};

// ---------------------------------------------------------------- running

struct Runner {
    Layout layout;
    replay::Plan plan;
    std::string runEvent;  // scripts/run-event

    // One event through run-event; its output into logs/NNNN.log.
    std::pair<bool, std::string> runOne(const replay::ReplayEvent& e) const {
        std::error_code ec;
        fs::create_directories(layout.logs(), ec);
        process::Command c;
        c.program = runEvent;
        // run-event gets the settings file, the event's GUIDE file and the shared events
        // directory. Each run's own working directory is found later through the run index.
        c.args = {"-c", plan.config, "-n", layout.guide(e.id), layout.events()};
        c.outputFile = layout.log(e.id);
        // Standard output goes straight to the log. Standard error is captured so its first line
        // can head a failure message; afterwards it is appended to the log, after all the standard
        // output.
        c.captureError = true;
        c.dieWithParent = true;
        c.ownProcessGroup = true;
        const process::Outcome o = process::run(c);
        if (!o.err.empty()) {
            if (FILE* f = std::fopen(layout.log(e.id).c_str(), "a")) {
                std::fputs(o.err.c_str(), f);
                std::fclose(f);
            }
        }
        const std::string head = format("event %04d %s: ", e.id, e.publicId.c_str());
        // run-event could not be started, so there is no exit status to read.
        if (o.state == process::Outcome::State::NotStarted)
            return {false, head + "run-event " + o.describe()};
        const int status = o.shellStatus();
        // Exit status 0 means clean and 3 means degraded; both count as success. For example,
        // status 3 gives "event 0007 ID: degraded (12.3 s)". Any other status is described by the
        // Outcome and counts as failed.
        std::string what = status == 0 ? "clean" : status == 3 ? "degraded" : o.describe();
        if (status == 0 || status == 3) return {true, head + what + format(" (%.1f s)", o.seconds)};
        // The first line of what run-event said on standard error.
        std::string reason = o.err.substr(0, o.err.find('\n'));
        return {false, head + "failed, " + what + (reason.empty() ? "" : ": " + reason) +
                           format(" (%.1f s)", o.seconds)};
    }

    // Runs `todo`, `jobs` at a time.
    void runAll(const std::vector<replay::ReplayEvent>& todo, unsigned jobs,
                Progress& progress) const {
        // Each worker claims the next index with an atomic increment. Every event runs exactly
        // once without a lock, and a fast worker simply takes more events.
        std::atomic<std::size_t> next{0};
        auto worker = [&] {
            for (std::size_t i; (i = next++) < todo.size();) {
                auto [ok, line] = runOne(todo[i]);
                progress.finished(ok, line);
            }
        };
        std::vector<std::thread> threads;
        // jobs of 0 still starts one thread.
        for (unsigned t = 0; t < std::max(1u, jobs); ++t) threads.emplace_back(worker);
        for (auto& t : threads) t.join();
    }
};

// ---------------------------------------------------------------- gather

std::string originTimeOf(const std::string& line) {
    // quon.config YYYY DDD HH MM SS.sss ...
    std::istringstream in(line);
    std::string name;
    int year, doy, hour, minute;
    double seconds;
    // A line that does not start with a name and five time fields gives "", leaving the row's
    // origin time empty.
    if (!(in >> name >> year >> doy >> hour >> minute >> seconds)) return "";
    const fetch::Micros t = fetch::fromDayOfYear(year, doy, hour, minute, seconds);
    std::string iso = fetch::isoTime(t);  // microseconds
    // The first 23 characters run from the date to three decimals of the second. This cuts the
    // microsecond fraction to milliseconds before the "Z".
    return iso.substr(0, 23) + "Z";       // to the millisecond
}

// Builds one row per plan event, in plan order, whether it ran or not. Only solved runs whose
// event.json reads cleanly and whose event.xml exists add a QuakeML document. Returns 1 when any
// event lacks a solution, even after every file was written.
int gather(const Layout& l, const replay::Plan& plan) {
    const auto runs = finished(l, plan);
    const auto lines = eventLines(l, plan);
    std::vector<replay::Row> rows;
    std::vector<std::string> documents;
    for (const replay::ReplayEvent& e : plan.events) {
        replay::Row row;
        row.event = e;
        if (auto line = lines.find(e.id); line != lines.end()) {
            std::istringstream in(line->second);
            std::string skip;
            // The first six words, the name and the five time fields, are skipped. The next four
            // are latitude, longitude, depth and magnitude. If the stream fails, the rest keep
            // their zero defaults.
            for (int i = 0; i < 6; ++i) in >> skip;
            in >> row.latitude >> row.longitude >> row.depthKm >> row.magnitude;
            row.originTime = originTimeOf(line->second);
        }
        auto run = runs.find(e.id);
        if (run == runs.end()) {
            row.outcome = "not run";
            row.reason = "no finished run (see logs/" + format("%04d", e.id) + ".log)";
        } else {
            const replay::RunRecord& r = run->second;
            row.outcome = r.outcome;
            row.reason = r.reason;
            // The run directory is stored relative to the replay directory, so the tables and
            // index page stay valid if the directory is moved.
            row.dir = fs::path(r.dir).lexically_relative(l.dir).string();
            if (solved(r)) {
                auto json = readWholeFile(r.dir + "/event.json");
                auto xml = readWholeFile(r.dir + "/event.xml");
                // A solved run without both products, or with an event.json that readSolution
                // rejects, keeps its outcome but gets this reason. Its event.xml is left out of
                // the QuakeML.
                if (!json || !xml) {
                    row.reason = "the run made no products";
                } else if (auto ok = replay::readSolution(*json, row); !ok) {
                    row.reason = ok.error();
                } else {
                    documents.push_back(*xml);
                }
            }
        }
        rows.push_back(std::move(row));
    }
    const std::string authority =
        settings::text(settings::Environment::process(), Id::ProductAuthority)
            .value_or("local.quon");
    auto quakeml = replay::catalogueQuakeml(
        documents, "smi:" + authority + "/quon/replay/" + fs::path(l.dir).filename().string());
    if (!quakeml) {
        say(quakeml.error());
        return 1;
    }
    // The files are written in this order. A failure stops at that file, and the files already
    // replaced stay replaced.
    const std::pair<std::string, std::string> files[] = {
        {"solutions.xml", *quakeml},
        {"solutions.csv", replay::csvTable(rows)},
        {"solutions.json", replay::jsonTable(rows)},
        {"index.html", replay::indexPage(rows, "Replay of " + plan.catalogue)}};
    for (const auto& [name, bytes] : files) {
        if (auto why = outfile::replaceWhole(l.dir + "/" + name, bytes); !why.empty()) {
            say(why);
            return 1;
        }
        std::printf("catalogue: %s/%s\n", l.dir.c_str(), name.c_str());
    }
    std::size_t solvedCount = 0;
    for (const replay::Row& r : rows) solvedCount += r.solved;
    std::printf("solutions: %zu of %zu events\n", solvedCount, rows.size());
    return solvedCount == rows.size() ? 0 : 1;
}

// ---------------------------------------------------------------- slurm

struct SlurmSettings {
    // An empty string leaves the matching sbatch option out. maxRunning 0 adds no limit on
    // concurrent array tasks.
    std::string partition, account, memory, time, options;
    long cpus = 1, chunk = 1, maxRunning = 0;
};

// Each whole-number setting that fails to read fails the whole result. One that is unset keeps the
// default of 1, 1 or 0.
Result<SlurmSettings> slurmSettings(const settings::Environment& env) {
    SlurmSettings s;
    s.partition = settings::text(env, Id::SlurmPartition).value_or("");
    s.account = settings::text(env, Id::SlurmAccount).value_or("");
    s.memory = settings::text(env, Id::SlurmMemory).value_or("");
    s.time = settings::text(env, Id::SlurmTime).value_or("");
    s.options = settings::text(env, Id::SlurmOptions).value_or("");
    for (auto [id, into] : {std::pair{Id::SlurmCpus, &s.cpus}, std::pair{Id::SlurmChunk, &s.chunk},
                            std::pair{Id::SlurmMaxRunning, &s.maxRunning}}) {
        auto v = settings::whole(env, id);
        if (!v) return Result<SlurmSettings>::failure(v.error());
        if (*v) *into = **v;
    }
    return s;
}

// The program is looked up on PATH. Both outputs are captured so the callers can parse the job
// number or report the error. The call is cut off after 120 seconds.
process::Outcome slurmCommand(const std::string& program, const std::vector<std::string>& args) {
    process::Command c;
    c.program = program;
    c.searchPath = true;
    c.args = args;
    c.captureOutput = true;
    c.captureError = true;
    c.timeoutSeconds = 120;
    return process::run(c);
}

// The tasks file: one line per array task, the event numbers it runs.
std::string tasksPath(const Layout& l) {
    return l.slurm() + "/tasks";
}

// Submits `script` as an array of `count` tasks with the resources of the
// settings; the job's number, or the reason it was not submitted.
Result<std::string> submitArray(const SlurmSettings& s, const std::string& name,
                                const std::string& dir, const std::string& outputs,
                                std::size_t count, const std::string& script) {
    // Both callers pass at least one task. For example, count 5 with maxRunning 2 gives
    // "--array=0-4%2"; the "%%" in the format makes one literal '%'.
    std::vector<std::string> args = {
        "--parsable",
        "--job-name=" + name,
        "--chdir=" + dir,
        "--output=" + outputs,
        format("--array=0-%zu", count - 1) +
            (s.maxRunning > 0 ? format("%%%ld", s.maxRunning) : std::string()),
        format("--cpus-per-task=%ld", s.cpus)};
    if (!s.partition.empty()) args.push_back("--partition=" + s.partition);
    if (!s.account.empty()) args.push_back("--account=" + s.account);
    if (!s.memory.empty()) args.push_back("--mem=" + s.memory);
    if (!s.time.empty()) args.push_back("--time=" + s.time);
    // Extra options are split on white space only, with no shell quoting.
    std::istringstream extra(s.options);
    for (std::string word; extra >> word;) args.push_back(word);
    args.push_back(script);
    const process::Outcome o = slurmCommand("sbatch", args);
    if (!o.succeeded())
        return Result<std::string>::failure("sbatch " + o.describe() + ": " +
                                            trimmed(o.err.empty() ? o.reason : o.err));
    // With --parsable, sbatch prints the job number, optionally followed by ';' and a cluster
    // name. Only the part before ';' is kept.
    return trimmed(o.out.substr(0, o.out.find(';')));
}

// Waits while squeue still lists the job; `tick` runs every two seconds.
template <class Tick>
void waitForJob(const std::string& job, Tick tick) {
    for (;;) {
        // The sleep comes first, so squeue is not asked at once after submission. tick runs before
        // each query.
        std::this_thread::sleep_for(std::chrono::seconds(2));
        tick();
        const process::Outcome q = slurmCommand("squeue", {"-h", "-j", job, "-o", "%i %T"});
        // A job squeue no longer knows (or an empty list) has ended.
        if (!q.succeeded() || trimmed(q.out).empty()) return;
    }
}

std::string writeScript(const std::string& path, const std::string& text) {
    if (auto why = outfile::replaceWhole(path, text); !why.empty()) return why;
    std::error_code ec;
    // Execute permission is added for owner and group, and the other permission bits are kept.
    fs::permissions(path, fs::perms::owner_exec | fs::perms::group_exec, fs::perm_options::add, ec);
    return ec ? "cannot make " + path + " executable: " + ec.message() : "";
}

// Single-quotes a word for sh. Each ' becomes '\'': close the quote, an escaped quote, then
// reopen. For example, it's becomes 'it'\''s'.
std::string quoted(const std::string& s) {
    std::string out = "'";
    for (char c : s) out += c == '\'' ? std::string("'\\''") : std::string(1, c);
    return out + "'";
}

std::string selfPath() {
    std::error_code ec;
    // On Linux this is the running program's own path, so the task script starts this same binary.
    // It gives an empty string if the link cannot be read.
    return fs::read_symlink("/proc/self/exe", ec).string();
}

// Returns 2 on bad settings and 1 on a failure to write or submit. It returns 0 with --no-wait,
// and -1 after waiting for the job, which tells main to gather.
int submit(const Layout& l, const std::vector<replay::ReplayEvent>& todo, bool wait,
           const replay::Plan& plan, std::size_t doneBefore, std::size_t failedBefore) {
    auto s = slurmSettings(settings::Environment::process());
    if (!s) {
        say(s.error());
        return 2;
    }
    std::error_code ec;
    fs::create_directories(l.slurm(), ec);
    std::string tasks;
    std::size_t count = 0;
    const auto chunk = static_cast<std::size_t>(s->chunk);
    // Events are grouped chunk per task line. For example, 7 events with chunk 3 give lines "1 2
    // 3", "4 5 6" and "7", so count is 3.
    for (std::size_t i = 0; i < todo.size(); i += chunk, ++count) {
        std::string line;
        for (std::size_t k = i; k < std::min(todo.size(), i + chunk); ++k) {
            if (!line.empty()) line += ' ';
            line += std::to_string(todo[k].id);
        }
        tasks += line;
        tasks += '\n';
    }
    const std::string script = l.slurm() + "/task.sh";
    // The tasks file is written first. The script is written only if that succeeded, and one
    // message reports whichever failed.
    std::string why = outfile::replaceWhole(tasksPath(l), tasks);
    std::string text =
        "#!/bin/sh\n# One array task of a replay: the events of line\n"
        "# SLURM_ARRAY_TASK_ID of the tasks file.\nexec ";
    text += quoted(selfPath());
    text += " --task ";
    text += quoted(l.dir);
    // The task number is expanded by the shell when Slurm starts each array task.
    text += " \"$SLURM_ARRAY_TASK_ID\"\n";
    if (why.empty()) why = writeScript(script, text);
    if (!why.empty()) {
        say(why);
        return 1;
    }
    auto job = submitArray(*s, "quon-replay", l.dir, l.slurm() + "/task-%a.out", count, script);
    if (!job) {
        say(job.error());
        return 1;
    }
    // The job number is kept in DIR/slurm/job for reference. A failure to write it is ignored.
    outfile::replaceWhole(l.slurm() + "/job", *job + "\n");
    std::printf("submitted: Slurm job %s, %zu array task%s for %zu event%s\n", job->c_str(), count,
                count == 1 ? "" : "s", todo.size(), todo.size() == 1 ? "" : "s");
    std::fflush(stdout);
    if (!wait) {
        std::printf("gather when it ends: quon_replay --gather %s\n", l.dir.c_str());
        return 0;
    }
    // The progress the tasks leave in the run index.
    Progress progress(plan.events.size(), doneBefore, failedBefore);
    progress.print();
    // Each tick rereads the run index and counts finished runs as done or failed. This session's
    // count is the total less the runs finished before submission.
    waitForJob(*job, [&] {
        const auto runs = finished(l, plan);
        std::size_t done = 0, failed = 0;
        for (const auto& [id, r] : runs) (solved(r) ? done : failed)++;
        progress.set(done, failed, done + failed - doneBefore - failedBefore);
    });
    std::printf("Slurm job %s ended\n", job->c_str());
    return -1;  // gather next
}

// Runs the events on line N of the tasks file, counting lines from 0. The number of threads comes
// from the SlurmCpus setting, and progress totals count only this task's events.
int task(const Layout& l, const std::string& number, const std::string& runEvent) {
    auto planText = readWholeFile(l.plan());
    if (!planText) {
        say("cannot read " + l.plan());
        return 1;
    }
    auto plan = replay::readPlan(*planText);
    if (!plan) {
        say(l.plan() + ": " + plan.error());
        return 1;
    }
    auto tasks = readWholeFile(tasksPath(l));
    if (!tasks) {
        say("cannot read " + tasksPath(l));
        return 1;
    }
    auto n = parseNumber<long>(number);
    std::istringstream in(*tasks);
    std::string line;
    for (long k = 0; n && k <= *n; ++k)
        if (!std::getline(in, line)) n.reset();
    if (!n) {
        say("no array task " + number + " in " + tasksPath(l));
        return 1;
    }
    std::vector<replay::ReplayEvent> todo;
    std::istringstream ids(line);
    // Event numbers on the line that are not in the plan are skipped.
    for (int id; ids >> id;)
        for (const auto& e : plan->events)
            if (e.id == id) todo.push_back(e);
    const auto env = settings::Environment::process();
    const auto cpus = settings::whole(env, Id::SlurmCpus);
    Runner runner{l, *plan, runEvent};
    Progress progress(todo.size(), 0, 0);
    // An unset or zero SlurmCpus gives one thread.
    runner.runAll(todo, cpus && *cpus ? static_cast<unsigned>(**cpus) : 1u, progress);
    return 0;
}

// ---------------------------------------------------------------- library

// Builds the library of `model` into `out` as one Slurm array task per
// depth, each writing OUT.parts/depth-D.gfl, then joins the parts. `build`
// holds quon_gf_build's grid options (all but the depths), passed on as
// given.
int gfLibrary(const std::string& model, const std::string& out, const std::string& depthsText,
              const std::vector<std::string>& build, bool wait) {
    auto s = slurmSettings(settings::Environment::process());
    if (!s) {
        say(s.error());
        return 2;
    }
    std::vector<std::string> depths;
    if (depthsText.empty()) {
        // The default depths are written with %g, so 5.0 becomes "5". This text names both the
        // depth argument and the part file.
        for (double d : gflib::defaultGrid().depthsKm) depths.push_back(format("%g", d));
    } else {
        std::istringstream list(depthsText);
        for (std::string d; std::getline(list, d, ',');) {
            const auto km = parseNumber<double>(d);
            // Each entry must be a number from 0 to 700 km. The text is kept as typed, so "5.0"
            // gives part depth-5.0.gfl.
            if (!km || *km < 0 || *km > 700) {
                say("--depths must be a list like 5,8,11 (km), not \"" + depthsText + "\"");
                return 2;
            }
            depths.push_back(d);
        }
    }
    if (depths.empty()) {
        say("--depths must be a list like 5,8,11 (km), not \"" + depthsText + "\"");
        return 2;
    }
    // quon_gf_build and quon_gf_merge are taken from the directory of this program.
    const std::string bin = fs::path(selfPath()).parent_path().string();
    const std::string parts = absolute(out) + ".parts";
    std::error_code ec;
    fs::create_directories(parts, ec);
    if (ec) {
        say("cannot make " + parts + ": " + ec.message());
        return 1;
    }
    auto part = [&](const std::string& depth) { return parts + "/depth-" + depth + ".gfl"; };
    // A part left by an earlier build would pass for this one's.
    for (const auto& d : depths) fs::remove(part(d), ec);

    std::string text =
        "#!/bin/sh\n# One array task of a library build: the depth in place\n"
        "# SLURM_ARRAY_TASK_ID of the list below.\nset --";
    for (const auto& d : depths) text += " " + quoted(d);
    text += "\nshift \"$SLURM_ARRAY_TASK_ID\"\nexec " + quoted(bin + "/quon_gf_build") + " " +
            quoted(absolute(model)) + " --out " + quoted(parts) +
            "/depth-\"$1\".gfl --depths \"$1\"" + format(" --threads %ld", s->cpus);
    for (const auto& b : build) text += " " + quoted(b);
    text += "\n";
    const std::string script = parts + "/task.sh";
    if (std::string why = writeScript(script, text); !why.empty()) {
        say(why);
        return 1;
    }
    auto job =
        submitArray(*s, "quon-gf-library", parts, parts + "/task-%a.out", depths.size(), script);
    if (!job) {
        say(job.error());
        return 1;
    }
    std::printf("submitted: Slurm job %s, %zu array task%s, one per depth\n", job->c_str(),
                depths.size(), depths.size() == 1 ? "" : "s");
    // The output comes first, then the parts in the order of the depth list.
    std::vector<std::string> mergeArgs = {absolute(out)};
    for (const auto& d : depths) mergeArgs.push_back(part(d));
    if (!wait) {
        std::string command = quoted(bin + "/quon_gf_merge");
        for (const auto& a : mergeArgs) command += " " + quoted(a);
        std::printf("join the parts when it ends: %s\n", command.c_str());
        return 0;
    }
    std::fflush(stdout);
    waitForJob(*job, [] {});
    std::printf("Slurm job %s ended\n", job->c_str());
    // Every part must exist before merging. A missing part points at task-i.out, where i is the
    // array index of that depth.
    for (std::size_t i = 0; i < depths.size(); ++i)
        if (!fs::exists(part(depths[i]), ec)) {
            say(format("the task of depth %s km wrote no part: see %s/task-%zu.out",
                       depths[i].c_str(), parts.c_str(), i));
            return 1;
        }
    process::Command merge;
    merge.program = bin + "/quon_gf_merge";
    merge.args = mergeArgs;
    merge.captureOutput = true;
    merge.captureError = true;
    const process::Outcome o = process::run(merge);
    std::fputs(o.out.c_str(), stdout);
    if (!o.succeeded()) {
        say("quon_gf_merge " + o.describe() + (o.err.empty() ? "" : ": " + trimmed(o.err)));
        return 1;
    }
    // The parts directory is removed only after a successful merge. On any failure the parts and
    // the task logs stay.
    fs::remove_all(parts, ec);
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    std::vector<std::string> args(argv + 1, argv + argc);
    // --gf-library must be the first argument and has its own parser. It accepts none of the
    // replay options.
    if (!args.empty() && args[0] == "--gf-library") {
        std::vector<std::string> positional, build;
        std::string depths;
        bool wait = true;
        for (std::size_t i = 1; i < args.size(); ++i) {
            const std::string& a = args[i];
            // Grid options are passed on to quon_gf_build with their values. A missing value after
            // any option that takes one prints the usage.
            const bool grid = a == "--distances" || a == "--dt" || a == "--length";
            if ((grid || a == "--depths") && i + 1 >= args.size()) {
                std::fputs(kUsage, stderr);
                return 2;
            }
            if (grid) {
                build.push_back(a);
                build.push_back(args[++i]);
            } else if (a == "--depths") {
                depths = args[++i];
            } else if (a == "--no-wait") {
                wait = false;
            } else if (a.starts_with("-")) {
                std::fputs(kUsage, stderr);
                return 2;
            } else {
                positional.push_back(a);
            }
        }
        if (positional.size() != 2) {
            std::fputs(kUsage, stderr);
            return 2;
        }
        return gfLibrary(positional[0], positional[1], depths, build, wait);
    }
    // --run-event, which the usage text omits, replaces the built-in path of run-event.
    std::string config, jobsText, runEvent = QUON_RUN_EVENT;
    bool again = false, slurm = false, wait = true;
    std::vector<std::string> positional;
    std::string mode = "run";
    for (std::size_t i = 0; i < args.size(); ++i) {
        const std::string& a = args[i];
        // Takes the next argument as the option's value. At the end of the list it reports
        // failure, which prints the usage.
        auto value = [&](std::string& into) {
            if (i + 1 >= args.size()) return false;
            into = args[++i];
            return true;
        };
        bool ok = true;
        if (a == "-c")
            ok = value(config);
        else if (a == "-j")
            ok = value(jobsText);
        else if (a == "--again")
            again = true;
        else if (a == "--slurm")
            slurm = true;
        else if (a == "--no-wait")
            wait = false;
        else if (a == "--gather")
            mode = "gather";
        else if (a == "--task")
            mode = "task";
        else if (a == "--run-event")
            ok = value(runEvent);
        else if (a.starts_with("-"))
            ok = false;
        else
            positional.push_back(a);
        if (!ok) {
            std::fputs(kUsage, stderr);
            return 2;
        }
    }
    // A replay and a task take two positional arguments and a gather takes one. If both --gather
    // and --task are given, the later one sets the mode.
    const std::size_t wanted = mode == "run" ? 2 : mode == "task" ? 2 : 1;
    if (positional.size() != wanted) {
        std::fputs(kUsage, stderr);
        return 2;
    }
    const auto env = settings::Environment::process();

    // A task does not check the catalogue or settings. It reads the plan and the tasks file the
    // submitting replay left.
    if (mode == "task") return task(Layout{absolute(positional[0])}, positional[1], runEvent);
    if (mode == "gather") {
        Layout l{absolute(positional[0])};
        auto text = readWholeFile(l.plan());
        if (!text) {
            say("cannot read " + l.plan() + ": not a replay directory");
            return 2;
        }
        auto plan = replay::readPlan(*text);
        if (!plan) {
            say(l.plan() + ": " + plan.error());
            return 1;
        }
        return gather(l, *plan);
    }

    const std::string catalogue = positional[0];
    Layout l{absolute(positional[1])};
    std::error_code ec;
    fs::create_directories(l.dir, ec);
    if (ec) {
        say("cannot make " + l.dir + ": " + ec.message());
        return 2;
    }
    // The settings file of the runs: given, else the one kept from before.
    std::optional<replay::Plan> before;
    if (auto text = readWholeFile(l.plan())) {
        auto p = replay::readPlan(*text);
        if (!p) {
            say(l.plan() + ": " + p.error());
            return 1;
        }
        before = *p;
    }
    // Without -c, the settings file recorded in an earlier replay.json is used.
    if (config.empty() && before) config = before->config;
    if (config.empty()) {
        say("the settings file of the runs is needed the first time: -c CONFIG");
        return 2;
    }
    config = absolute(config);
    if (!fs::is_regular_file(config, ec)) {
        say("cannot read settings file " + config);
        return 2;
    }
    // The jobs default to half the hardware threads, at least 1. The ReplayJobs setting replaces
    // that, and -j replaces both. For example, 16 threads give 8.
    unsigned jobs = std::max(1u, std::thread::hardware_concurrency() / 2);
    if (auto j = settings::whole(env, Id::ReplayJobs); !j) {
        say(j.error());
        return 2;
    } else if (*j) {
        jobs = static_cast<unsigned>(**j);
    }
    if (!jobsText.empty()) {
        auto j = parseNumber<long>(jobsText);
        if (!j || *j < 1 || *j > 4096) {
            say("-j takes a number of events from 1 to 4096, not \"" + jobsText + "\"");
            return 2;
        }
        jobs = static_cast<unsigned>(*j);
    }
    if (auto s = settings::whole(env, Id::ReplaySlurm); !s) {
        say(s.error());
        return 2;
    } else if (*s && **s == 1) {
        slurm = true;
    }

    // The catalogue: a file, or an FDSN event query.
    auto intakeSettings = intake::readSettings(env, l.data());
    if (!intakeSettings) {
        say(intakeSettings.error());
        return 2;
    }
    std::string document;
    // An http or https catalogue is fetched as an FDSN event query with the intake's timeout and
    // retries. Anything else is read as a file.
    if (catalogue.starts_with("http://") || catalogue.starts_with("https://")) {
        fetch::WebService service;
        service.base = catalogue;
        service.timeoutSeconds = intakeSettings->timeoutSeconds;
        service.retries = intakeSettings->retries;
        auto answer = fetch::fetchEvents(service, catalogue);
        if (!answer) {
            say(answer.error());
            return 1;
        }
        document = std::move(*answer);
    } else if (auto text = readWholeFile(catalogue)) {
        document = std::move(*text);
    } else {
        say("cannot read catalogue " + catalogue);
        return 2;
    }
    // A URL is kept as given and a file is made absolute. The result becomes the plan's catalogue
    // and the index page title.
    const std::string source = catalogue.starts_with("http") ? catalogue : absolute(catalogue);
    fetch::QuakeCatalogue events;
    // An empty document leaves the catalogue with no events, so the plan ends up empty.
    if (!document.empty()) {
        auto read = fetch::readQuakeml(document);
        if (!read) {
            say(source + ": " + read.error());
            return 1;
        }
        events = std::move(*read);
    }
    // Problems found while reading the QuakeML are reported but do not stop the replay.
    for (const std::string& p : events.problems) say(source + ": " + p);

    // Every event into GUIDE through the intake's own rules: the same
    // numbers on every replay into this directory, a moved origin a revision.
    intake::State state;
    if (auto text = readWholeFile(intakeSettings->stateFile)) {
        auto s = intake::readState(*text);
        if (!s) {
            say(intakeSettings->stateFile + ": " + s.error());
            return 1;
        }
        state = std::move(*s);
    }
    // The results are read alongside events.events by the same index.
    auto handled = intake::take(events.events, *intakeSettings, source, state);
    if (!handled) {
        say(handled.error());
        return 1;
    }
    replay::Plan plan{source, config, {}};
    for (std::size_t i = 0; i < handled->size(); ++i) {
        const intake::Handled& h = (*handled)[i];
        // Refused events are reported and left out of the plan, so they are neither run nor
        // gathered.
        if (h.outcome == intake::Outcome::Refused) {
            std::printf("%s\n", intake::describe(h, events.events[i]).c_str());
            continue;
        }
        // When several catalogue events get the same GUIDE number, that number appears once, with
        // the first publicId.
        if (std::none_of(plan.events.begin(), plan.events.end(),
                         [&](const replay::ReplayEvent& e) { return e.id == h.id; }))
            plan.events.push_back({h.id, h.publicId});
    }
    // The plan is written before any run, because --task and --gather read it from the directory.
    if (auto why = outfile::replaceWhole(l.plan(), replay::writePlan(plan)); !why.empty()) {
        say(why);
        return 1;
    }
    fs::create_directories(l.events(), ec);

    // With --again every event runs. Otherwise only unfinished events run, and the finished ones
    // are counted as done or failed before.
    const auto runs = finished(l, plan);
    std::vector<replay::ReplayEvent> todo;
    std::size_t doneBefore = 0, failedBefore = 0;
    for (const replay::ReplayEvent& e : plan.events) {
        auto r = runs.find(e.id);
        if (r == runs.end() || again) {
            todo.push_back(e);
        } else {
            (solved(r->second) ? doneBefore : failedBefore)++;
        }
    }
    std::printf(
        "replay: %zu events, %zu to run, %zu finished before%s\n", plan.events.size(), todo.size(),
        doneBefore + failedBefore,
        slurm ? std::string(", through Slurm").c_str() : format(", %u at a time", jobs).c_str());
    std::fflush(stdout);

    if (!todo.empty()) {
        if (slurm) {
            const int submitted = submit(l, todo, wait, plan, doneBefore, failedBefore);
            // A result of -1 means the Slurm job was waited for, so control falls through to
            // gather. Failures and --no-wait return here.
            if (submitted >= 0) return submitted;
        } else {
            Runner runner{l, plan, runEvent};
            Progress progress(plan.events.size(), doneBefore, failedBefore);
            runner.runAll(todo, jobs, progress);
        }
    }
    // Gathering runs even when nothing was left to run, so a resumed replay that is already
    // complete still rewrites the catalogue.
    const int gathered = gather(l, plan);
    return gathered;
}
