// Starts the outside programs of a run directly, without a shell: the
// program and its arguments are handed over as they are, and the output
// redirection of the printed command line is carried out here. Every child
// leads a process group of its own that ends with it: what it leaves running
// is stopped when it ends, and the child and all it started die with the
// scheduler however the scheduler dies; it may run for its step's time limit
// at most (then SIGTERM to the group, SIGKILL 2 s later).
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "console.hpp"
#include "quon/append_file.hpp"
#include "quon/process.hpp"
#include "quon/read_file.hpp"

namespace quon::sched {

struct Command {
    std::string display;            // the command line as printed
    std::string program;            // path, or a name looked up in PATH
    std::vector<std::string> args;  // arguments after the program name
    std::string outputFile;         // standard output goes here when not empty
    bool append = false;            // ">>" rather than ">"
    bool searchPath = false;        // look `program` up in PATH
    double timeoutSeconds = 0.0;    // 0: no limit
};

using StepOutcome = quon::process::Outcome;

// Runs the command in the current directory and waits for it. `input`, when
// given, is the whole of the program's standard input. Standard output and
// standard error of the scheduler are flushed first.
StepOutcome runCommand(const Console& console, const Command& command,
                       const std::optional<std::string>& input = std::nullopt);

// What went wrong with a step that did not end cleanly, for the messages:
// "cannot run PROGRAM: REASON", "cannot write FILE: REASON",
// "PROGRAM ended with status N", "PROGRAM was killed by signal N",
// "PROGRAM timed out after N s"; empty for a clean end.
std::string stepProblem(const Command& command, const StepOutcome& outcome);

}  // namespace quon::sched

namespace quon::sched {

// The whole contents of `path`; nothing when it cannot be opened or read.
using quon::readWholeFile;

// Creates or truncates `path` and writes `bytes`; false when it could not be
// created or written.
bool replaceFile(const std::string& path, std::string_view bytes);

}  // namespace quon::sched
