#include "process.hpp"

#include <unistd.h>

#include <cstdio>

namespace quon::sched {

StepOutcome runCommand(const Console& console, const Command& command,
                       const std::optional<std::string>& input) {
    console.flush();
    quon::process::Command launch;
    launch.program = command.program;
    launch.args = command.args;
    launch.searchPath = command.searchPath;
    launch.input = input;
    launch.outputFile = command.outputFile;
    launch.appendOutput = command.append;
    launch.timeoutSeconds = command.timeoutSeconds;
    // The step leads a process group of its own that ends with it: what it
    // leaves running is stopped when it ends, when its time is up and when
    // the scheduler dies, however it dies.
    launch.ownProcessGroup = true;
    launch.endGroupWithChild = true;
    return quon::process::run(launch);
}

std::string stepProblem(const Command& command, const StepOutcome& o) {
    using State = quon::process::Outcome::State;
    switch (o.state) {
        case State::NotStarted:
            return o.outputProblem ? o.reason : "cannot run " + command.program + ": " + o.reason;
        case State::Exited:
            if (o.exitStatus == 0) return {};
            return format("%s ended with status %d", command.program.c_str(), o.exitStatus);
        case State::Signalled:
            return format("%s was killed by signal %d", command.program.c_str(), o.signal);
        case State::TimedOut:
            return format("%s timed out after %.0f s and was stopped", command.program.c_str(),
                          o.seconds);
    }
    return {};
}

bool replaceFile(const std::string& path, std::string_view bytes) {
    // A new file rather than a truncated one: the file system then has no
    // reason to flush the old blocks on close, which cost milliseconds for
    // each of the twelve rewrites of mt_inv.in.
    ::unlink(path.c_str());
    std::FILE* f = std::fopen(path.c_str(), "wb");
    if (!f) return false;
    const bool written = std::fwrite(bytes.data(), 1, bytes.size(), f) == bytes.size();
    const bool closed = std::fclose(f) == 0;
    return written && closed;
}

}  // namespace quon::sched
