// Runs a program as an operator or a script would: a real process, in a chosen
// working directory, with its streams captured.
#pragma once

#include <map>
#include <optional>
#include <string>
#include <vector>

namespace quon::test {

struct RunOptions {
    std::string cwd{};                            // working directory ("" = current)
    std::string stdinData{};                      // bytes fed to standard input
    std::map<std::string, std::string> setEnv{};  // variables set (or replaced)
    std::vector<std::string> unsetEnv{};          // variables removed
    bool clearEnv = false;                        // start from an empty environment
    // The child is killed after this: a guard against a hang, not a speed
    // limit (a loaded machine runs the sample generator for minutes).
    int timeoutSeconds = 300;
};

struct RunResult {
    std::string out;  // standard output
    std::string err;  // standard error
    int status = -1;  // exit status 0..255, or 128 + signal number when killed
    bool timedOut = false;
};

// Runs `program` with `args` (argv[0] is `program` itself).
RunResult runProgram(const std::string& program, const std::vector<std::string>& args,
                     const RunOptions& options = {});

// Path of a program built into build/bin (from QUON_BIN_DIR).
std::string binPath(const std::string& name);

// Path below the source tree (from QUON_SOURCE_DIR).
std::string sourcePath(const std::string& relative);

// Whether ../shared/<relative> (the data shared beside the source tree, read
// in place) is there.
bool sharedPresent(const std::string& relative);

}  // namespace quon::test

// In a test: skips it with a one-line reason when ../shared/<relative> is
// absent (it is present in CI and in the project's own checkout).
#define QUON_SKIP_WITHOUT_SHARED(relative)                                          \
    if (!quon::test::sharedPresent(relative))                                       \
    GTEST_SKIP() << "../shared/" << (relative) << " is absent; this test reads it " \
                 << "in place"

namespace quon::test {}  // namespace quon::test
