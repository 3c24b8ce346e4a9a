// Starting the page program and the post-run hook: directly, never through a
// shell, each in a process group of its own so that a timeout ends whatever
// it started too.
#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstring>
#include <thread>

#include "quon/products.hpp"

extern char** environ;

namespace quon::products {

Result<Child> start(const std::vector<std::string>& argv, const std::string& cwd,
                    const std::string& outputFile) {
    using R = Result<Child>;
    if (argv.empty()) return R::failure("nothing to start");
    std::vector<char*> args;
    for (const auto& a : argv) args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);

    posix_spawn_file_actions_t actions;
    posix_spawnattr_t attr;
    posix_spawn_file_actions_init(&actions);
    posix_spawnattr_init(&attr);
    posix_spawnattr_setpgroup(&attr, 0);
    posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETPGROUP);
    if (!cwd.empty()) posix_spawn_file_actions_addchdir_np(&actions, cwd.c_str());
    posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
    if (!outputFile.empty()) {
        posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, outputFile.c_str(),
                                         O_WRONLY | O_CREAT | O_TRUNC, 0644);
        posix_spawn_file_actions_adddup2(&actions, STDOUT_FILENO, STDERR_FILENO);
    }
    pid_t pid = -1;
    const int rc = posix_spawn(&pid, argv[0].c_str(), &actions, &attr, args.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    posix_spawnattr_destroy(&attr);
    if (rc != 0) return R::failure("cannot start " + argv[0] + ": " + std::strerror(rc));
    return Child{pid};
}

Ended wait(const Child& child, double timeoutSeconds) {
    using clock = std::chrono::steady_clock;
    const auto deadline = clock::now() + std::chrono::duration<double>(timeoutSeconds);
    auto pause = std::chrono::milliseconds(1);
    int status = 0;
    for (;;) {
        const pid_t got = ::waitpid(child.pid, &status, WNOHANG);
        if (got == child.pid) break;
        if (got < 0 && errno != EINTR) return Ended{-1, false};
        if (timeoutSeconds > 0 && clock::now() >= deadline) {
            // The whole group: the program and whatever it started.
            ::kill(-child.pid, SIGKILL);
            while (::waitpid(child.pid, &status, 0) < 0 && errno == EINTR) {
            }
            return Ended{128 + SIGKILL, true};
        }
        std::this_thread::sleep_for(pause);
        pause = std::min(pause * 2, std::chrono::milliseconds(50));
    }
    if (WIFEXITED(status)) return Ended{WEXITSTATUS(status), false};
    return Ended{128 + WTERMSIG(status), false};
}

}  // namespace quon::products
