// The one way this system starts another program and waits for it: the
// scheduler's steps, the preparation's response extractor, the products'
// post-run hook, the tests and the benchmarks all come here. The program is
// started directly (never through a shell) with its arguments as they are.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <vector>

namespace quon::process {

struct Command {
    std::string program;            // a path, or a name looked up in PATH
    std::vector<std::string> args;  // the arguments after the program name
    bool searchPath = false;        // look `program` up in PATH
    std::string cwd;                // working directory of the child ("" = ours)
    // The child's whole environment as NAME=VALUE; nothing: ours.
    std::optional<std::vector<std::string>> environment;
    // The whole of the child's standard input; nothing: ours.
    std::optional<std::string> input;
    // Standard output into this file (">" or, with appendOutput, ">>"); it is
    // opened here, before the start, so a file that cannot be written is
    // told apart from a program that cannot run.
    std::string outputFile;
    bool appendOutput = false;
    // With outputFile: at most this many bytes reach the file (0: no limit);
    // the rest is read and dropped, and counted in Outcome::outputDropped.
    std::size_t outputLimit = 0;
    // Standard error goes where standard output goes.
    bool errorToOutput = false;
    bool captureOutput = false;  // standard output into Outcome::out
    bool captureError = false;   // standard error into Outcome::err
    // Seconds the child may run; 0: no limit. When they are up the child is
    // sent SIGTERM and, `graceSeconds` later, SIGKILL.
    double timeoutSeconds = 0.0;
    double graceSeconds = 2.0;
    // The child leads a process group of its own (the timeout then reaches
    // everything it started); otherwise it stays in ours.
    bool ownProcessGroup = false;
    // With ownProcessGroup: the group ends with the child. What the child
    // left running in it is sent SIGTERM when the child ends and SIGKILL
    // `graceSeconds` later; a guard process (in a group of its own) does the
    // same when this process dies first, however it dies. The child itself
    // then also dies with this process (as with dieWithParent).
    bool endGroupWithChild = false;
    // The child is killed (SIGKILL) when this process dies, however it dies.
    bool dieWithParent = false;
    std::vector<int> cpus;  // CPUs the child may run on; empty: any
};

struct Outcome {
    enum class State { NotStarted, Exited, Signalled, TimedOut };
    State state = State::NotStarted;
    // NotStarted: why. `outputProblem` is set when it was the output file.
    std::string reason;
    bool outputProblem = false;
    int exitStatus = 0;  // Exited
    int signal = 0;      // Signalled, or the signal that ended a TimedOut child
    double seconds = 0.0;
    std::size_t outputDropped = 0;  // bytes beyond Command::outputLimit
    // endGroupWithChild: processes of the group still running when the
    // child ended (they were stopped).
    bool groupLeftovers = false;
    std::string out, err;  // when captured

    bool succeeded() const { return state == State::Exited && exitStatus == 0; }
    // As a shell reports it: the exit status, 128 + the signal number of a
    // killed child, -1 when it never ran.
    int shellStatus() const;
    // "status 3", "killed by signal 9", "timed out after 5 s",
    // "not started: <reason>".
    std::string describe() const;
};

// Starts the program and waits for it (and, with captured streams, for them
// to close). Standard output and error of this process should be flushed by
// the caller first.
Outcome run(const Command& command);

}  // namespace quon::process
