// Runs a piece of code in a forked child, for the calls that end the program:
// the child's standard error and exit status come back to the test.
#pragma once

#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <functional>
#include <string>

#ifdef __SANITIZE_ADDRESS__
#include <sanitizer/lsan_interface.h>
#endif

namespace quon::test {

struct ChildResult {
    std::string err;
    int status = -1;  // exit status, or 128 + signal number
};

inline ChildResult inChild(const std::function<void()>& body) {
    std::fflush(nullptr);
    int fds[2];
    if (pipe(fds) != 0) return {};
    const pid_t pid = fork();
    if (pid == 0) {
#ifdef __SANITIZE_ADDRESS__
        // The child ends in the middle of things on purpose; what it
        // allocates is not a leak of the code under test.
        __lsan_disable();
#endif
        close(fds[0]);
        dup2(fds[1], 2);
        close(fds[1]);
        body();
        std::fflush(nullptr);
        _exit(0);
    }
    close(fds[1]);
    ChildResult result;
    char buffer[4096];
    ssize_t got;
    while ((got = read(fds[0], buffer, sizeof buffer)) > 0) result.err.append(buffer, got);
    close(fds[0]);
    int status = 0;
    waitpid(pid, &status, 0);
    result.status = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    // The address sanitizer notes each allocation it refuses; that line is
    // the sanitizer's, not the program's.
    std::string kept;
    std::size_t from = 0;
    while (from < result.err.size()) {
        std::size_t end = result.err.find('\n', from);
        end = end == std::string::npos ? result.err.size() : end + 1;
        const std::string line = result.err.substr(from, end - from);
        if (!(line.rfind("==", 0) == 0 &&
              line.find("Sanitizer failed to allocate") != std::string::npos))
            kept += line;
        from = end;
    }
    result.err = kept;
    return result;
}

}  // namespace quon::test
