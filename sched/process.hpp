// Starts the outside programs of a run directly, without a shell: the
// program and its arguments are handed over as they are, and the output
// redirection of the printed command line is carried out here.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "console.hpp"
#include "quon/append_file.hpp"
#include "quon/read_file.hpp"

namespace quon::sched {

struct Command {
    std::string display;            // the command line as printed
    std::string program;            // path, or a name looked up in PATH
    std::vector<std::string> args;  // arguments after the program name
    std::string outputFile;         // standard output goes here when not empty
    bool append = false;            // ">>" rather than ">"
    bool searchPath = false;        // look `program` up in PATH
};

struct RunOutcome {
    bool started = false;
    int status = 0;      // wait status of the finished program
    std::string reason;  // why it could not be started
};

// Runs the command in the current directory and waits for it. `input`, when
// given, is the whole of the program's standard input. Standard output and
// standard error of the scheduler are flushed first.
RunOutcome runCommand(const Console& console, const Command& command,
                      const std::optional<std::string>& input = std::nullopt);

// Runs the command and reports on standard error a program that could not be
// started; its exit status is not looked at.
void runAndReport(const Console& console, const Command& command,
                  const std::optional<std::string>& input = std::nullopt);

}  // namespace quon::sched

namespace quon::sched {

// The whole contents of `path`; nothing when it cannot be opened or read.
using quon::readWholeFile;

// Creates or truncates `path` and writes `bytes`; false when it could not be
// created or written.
bool replaceFile(const std::string& path, std::string_view bytes);

}  // namespace quon::sched
