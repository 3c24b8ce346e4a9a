/*
 * Launches a test's child program through quon::process and builds paths to the built programs and
 * source data, each from an environment variable or a compiled-in default. runProgram first
 * assembles the child's environment, then runs it with both streams captured, the given timeout,
 * no grace period and a process group of its own. A launch that never started throws; any other
 * outcome, a timeout included, becomes a RunResult.
 */
#include "run_program.hpp"

#include <cstdlib>
#include <filesystem>
#include <stdexcept>

#include "quon/process.hpp"

extern char** environ;

namespace quon::test {
namespace {

// Begins from the parent's environ unless clearEnv is set, skipping entries without '='. Removals
// come before settings, so a name both unset and set ends up set. The map keeps one value per name
// and emits names in sorted order.
std::vector<std::string> buildEnvironment(const RunOptions& o) {
    std::map<std::string, std::string> env;
    if (!o.clearEnv) {
        for (char** e = environ; *e; ++e) {
            std::string s(*e);
            auto eq = s.find('=');
            if (eq == std::string::npos) continue;
            env[s.substr(0, eq)] = s.substr(eq + 1);
        }
    }
    for (const auto& name : o.unsetEnv) env.erase(name);
    for (const auto& [k, v] : o.setEnv) env[k] = v;
    std::vector<std::string> out;
    for (const auto& [k, v] : env) out.push_back(k + "=" + v);
    return out;
}

std::string envOr(const char* name, const char* fallback) {
    const char* v = std::getenv(name);
    return v ? v : fallback;
}

}  // namespace

std::string binPath(const std::string& name) {
    return envOr("QUON_BIN_DIR", QUON_DEFAULT_BIN_DIR) + "/" + name;
}

std::string sourcePath(const std::string& relative) {
    return envOr("QUON_SOURCE_DIR", QUON_DEFAULT_SOURCE_DIR) + "/" + relative;
}

bool sharedPresent(const std::string& relative) {
    std::error_code ec;
    return std::filesystem::exists(sourcePath("../shared/" + relative), ec);
}

RunResult runProgram(const std::string& program, const std::vector<std::string>& args,
                     const RunOptions& options) {
    quon::process::Command launch;
    launch.program = program;
    launch.args = args;
    launch.cwd = options.cwd;
    launch.environment = buildEnvironment(options);
    launch.input = options.stdinData;
    launch.captureOutput = true;
    launch.captureError = true;
    launch.timeoutSeconds = options.timeoutSeconds;
    launch.graceSeconds = 0.0;
    launch.ownProcessGroup = true;
    const quon::process::Outcome o = quon::process::run(launch);
    if (o.state == quon::process::Outcome::State::NotStarted)
        throw std::runtime_error("cannot run " + program + ": " + o.reason);
    RunResult result;
    result.out = o.out;
    result.err = o.err;
    result.status = o.shellStatus();
    result.timedOut = o.state == quon::process::Outcome::State::TimedOut;
    return result;
}

}  // namespace quon::test
