/*
 * Keeps the account of a scheduler run: a JSON-lines log of start, step and end records, plus one
 * summary line per run appended to a run index. Lines noted before openLog are held in memory and
 * flushed right after the start record. step runs each command, logs its timing and result, and
 * collects the failed trial depths and failed steps that finish and degradedSummary later report.
 * setEvent must come before openLog for the event to appear in the start record.
 */
#include "account.hpp"

#include <unistd.h>

#include <cstdio>
#include <ctime>

#include "messages.hpp"
#include "quon/append_file.hpp"

namespace quon::sched {
namespace {

using SystemClock = std::chrono::system_clock;

// "2026-12-17T04:50:00.123Z"
std::string isoTime(SystemClock::time_point t) {
    const auto ms =
        std::chrono::duration_cast<std::chrono::milliseconds>(t.time_since_epoch()).count();
    const std::time_t seconds = static_cast<std::time_t>(ms / 1000);
    std::tm utc{};
    gmtime_r(&seconds, &utc);
    return format("%04d-%02d-%02dT%02d:%02d:%02d.%03dZ", utc.tm_year + 1900, utc.tm_mon + 1,
                  utc.tm_mday, utc.tm_hour, utc.tm_min, utc.tm_sec, static_cast<int>(ms % 1000));
}

// Returns "." when the directory cannot be read into 4096 bytes; otherwise trims the buffer to the
// C string's length.
std::string currentDirectory() {
    std::string buf(4096, '\0');
    if (::getcwd(buf.data(), buf.size()) == nullptr) return ".";
    buf.resize(std::char_traits<char>::length(buf.c_str()));
    return buf;
}

// The step's ending in the words of the log.
std::string resultWord(const StepOutcome& o) {
    using State = quon::process::Outcome::State;
    switch (o.state) {
        case State::NotStarted:
            return "not started";
        case State::Exited:
            return o.exitStatus == 0 ? "ok" : "failed";
        case State::Signalled:
            return "killed";
        case State::TimedOut:
            return "timed out";
    }
    // Reached only for a state value outside the enumerators; outcomeName below does the same.
    return "failed";
}

}  // namespace

std::string_view outcomeName(Outcome outcome) {
    switch (outcome) {
        case Outcome::Clean:
            return "clean";
        case Outcome::Degraded:
            return "degraded";
        case Outcome::NoSolution:
            return "no solution";
        case Outcome::Failed:
            return "failed";
    }
    return "failed";
}

// The run's start time and working directory are fixed here, so finish measures the run from
// construction, not from openLog.
RunAccount::RunAccount(const Console& console)
    : console_(console), start_(SystemClock::now()), dir_(currentDirectory()) {}

void RunAccount::setEvent(int id, std::string stamp) {
    event_ = id;
    stamp_ = std::move(stamp);
}

// The start record goes out first, then the held lines in their original order; the swap leaves
// the buffer empty.
void RunAccount::openLog() {
    logOpen_ = true;
    note("start",
         format("\"dir\":%s,\"pid\":%d,\"pgid\":%d", jsonQuote(dir_).c_str(),
                static_cast<int>(::getpid()), static_cast<int>(::getpgrp())) +
             (event_ ? format(",\"event\":%d,\"stamp\":%s", *event_, jsonQuote(stamp_).c_str())
                     : std::string()));
    std::vector<std::string> pending;
    pending.swap(pending_);
    for (const auto& line : pending) writeLine(line);
}

// Before the log is open every line is held. After one failed append the log counts as broken and
// every later line is dropped, so the failure is reported only once.
void RunAccount::writeLine(const std::string& line) {
    if (!logOpen_) {
        pending_.push_back(line);
        return;
    }
    if (logBroken_) return;
    const std::string reason = quon::appendInOneWrite(kRunAccountFile, line);
    if (!reason.empty()) {
        logBroken_ = true;  // said once
        console_.err(msg::accountFailed(kRunAccountFile, reason));
    }
}

// Each record is one JSON object on its own line, such as {"time":…,"record":"step",…}; empty
// fields add nothing after the record name.
void RunAccount::note(std::string_view record, const std::string& fields) {
    std::string line =
        "{\"time\":" + jsonQuote(isoTime(SystemClock::now())) + ",\"record\":" + jsonQuote(record);
    if (!fields.empty()) line += "," + fields;
    writeLine(line + "}\n");
}

StepOutcome RunAccount::step(const Command& command, std::string_view name,
                             std::optional<int> depth, const std::optional<std::string>& input) {
    const auto started = SystemClock::now();
    const StepOutcome o = runCommand(console_, command, input);
    const std::string problem = stepProblem(command, o);

    std::string fields = "\"step\":" + jsonQuote(name);
    if (depth) fields += format(",\"depth\":%d", *depth);
    // Without a display form, the program and its arguments are joined with single spaces and no
    // quoting.
    std::string commandLine = command.display;
    if (commandLine.empty()) {
        commandLine = command.program;
        for (const auto& a : command.args) commandLine += " " + a;
    }
    fields += ",\"command\":" + jsonQuote(commandLine);
    fields += ",\"start\":" + jsonQuote(isoTime(started));
    fields += format(",\"seconds\":%.3f", o.seconds);
    fields += ",\"result\":" + jsonQuote(resultWord(o));
    using State = quon::process::Outcome::State;
    // Only a normal exit has a status; a killed, timed-out or unstarted step records null.
    if (o.state == State::Exited)
        fields += format(",\"status\":%d", o.exitStatus);
    else
        fields += ",\"status\":null";
    if (o.signal != 0) fields += format(",\"signal\":%d", o.signal);
    if (!problem.empty()) fields += ",\"problem\":" + jsonQuote(problem);
    note("step", fields);

    // A problem with a depth counts as a failed trial depth; one without a depth counts as a
    // failed step. Either way the step record above already carries the problem.
    if (!problem.empty()) {
        if (depth) {
            failedDepths_.push_back({*depth, problem});
            console_.err(msg::depthFailed(*depth, problem));
        } else {
            console_.err(msg::stepFailed(problem));
            // The page and mail commands are the run's last word, not part
            // of its result.
            if (name != "pager" && name != "mail") failedSteps_.emplace_back(name);
        }
    }
    return o;
}

std::string RunAccount::failedDepthList() const {
    std::string out;
    for (const auto& f : failedDepths_) {
        if (!out.empty()) out += ' ';
        out += std::to_string(f.depth);
    }
    return out;
}

// Failed depths 5 and 10 plus failed steps a and b give "trial depths 5 10 failed; 2 other steps
// failed (a, b)"; with neither, the result is empty.
std::string RunAccount::degradedSummary() const {
    std::string out;
    if (!failedDepths_.empty()) out = "trial depths " + failedDepthList() + " failed";
    if (!failedSteps_.empty()) {
        std::string names;
        for (const auto& s : failedSteps_) names += (names.empty() ? "" : ", ") + s;
        if (!out.empty()) out += "; ";
        out += format("%zu other step%s failed (%s)", failedSteps_.size(),
                      failedSteps_.size() == 1 ? "" : "s", names.c_str());
    }
    return out;
}

bool RunAccount::indexWritable() const {
    // Probes the index by appending nothing, and reports the reason on the console when that
    // fails.
    const std::string why = quon::appendInOneWrite(kRunIndex, {});
    if (why.empty()) return true;
    console_.err(msg::accountFailed(kRunIndex, why));
    return false;
}

bool RunAccount::finish(Outcome outcome, int exitStatus, const std::string& summary,
                        std::string_view page, const std::string& reason) {
    const auto end = SystemClock::now();
    std::string depths = "[";
    for (std::size_t i = 0; i < failedDepths_.size(); ++i)
        depths.append(i ? "," : "").append(std::to_string(failedDepths_[i].depth));
    depths += "]";
    std::string steps = "[";
    for (std::size_t i = 0; i < failedSteps_.size(); ++i)
        steps.append(i ? "," : "").append(jsonQuote(failedSteps_[i]));
    steps += "]";
    std::string common =
        "\"outcome\":" + jsonQuote(outcomeName(outcome)) + format(",\"exit\":%d", exitStatus) +
        ",\"failed_depths\":" + depths + ",\"failed_steps\":" + steps +
        ",\"page\":" + jsonQuote(page) +
        ",\"summary\":" + (summary.empty() ? std::string("null") : jsonQuote(summary)) +
        ",\"reason\":" + (reason.empty() ? std::string("null") : jsonQuote(reason));
    // The end record is written only into an opened log; if openLog was never called, the held
    // lines stay unwritten as well.
    if (logOpen_)
        note("end", common + format(",\"seconds\":%.3f",
                                    std::chrono::duration<double>(end - start_).count()));

    // The index line is written whether or not the log was opened, and its success alone decides
    // the return value. Event and stamp are null together when no event was set.
    std::string line = "{\"start\":" + jsonQuote(isoTime(start_)) +
                       ",\"end\":" + jsonQuote(isoTime(end)) + ",\"dir\":" + jsonQuote(dir_) +
                       ",\"event\":" + (event_ ? std::to_string(*event_) : std::string("null")) +
                       ",\"stamp\":" + (event_ ? jsonQuote(stamp_) : std::string("null")) + "," +
                       common + "}\n";
    const std::string why = quon::appendInOneWrite(kRunIndex, line);
    if (why.empty()) return true;
    console_.err(msg::accountFailed(kRunIndex, why));
    return false;
}

}  // namespace quon::sched
