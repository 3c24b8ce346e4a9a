#include "quon/process.hpp"

#include <fcntl.h>
#include <poll.h>
#include <sched.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cmath>
#include <cstring>

#include "quon/text.hpp"

extern char** environ;

namespace quon::process {
namespace {

using Clock = std::chrono::steady_clock;

// Closes what it holds when it goes out of scope.
class Fd {
  public:
    Fd() = default;
    explicit Fd(int fd) : fd_(fd) {}
    ~Fd() { reset(); }
    Fd(const Fd&) = delete;
    Fd& operator=(const Fd&) = delete;
    int get() const { return fd_; }
    void reset(int fd = -1) {
        if (fd_ >= 0) ::close(fd_);
        fd_ = fd;
    }

  private:
    int fd_ = -1;
};

bool makePipe(Fd& readEnd, Fd& writeEnd) {
    int fds[2];
    if (::pipe2(fds, O_CLOEXEC) != 0) return false;
    readEnd.reset(fds[0]);
    writeEnd.reset(fds[1]);
    return true;
}

Outcome notStarted(std::string reason, bool outputProblem = false) {
    Outcome o;
    o.reason = std::move(reason);
    o.outputProblem = outputProblem;
    return o;
}

// Only async-signal-safe calls between fork and exec.
[[noreturn]] void childFails(int statusFd, int err) {
    ssize_t ignored = ::write(statusFd, &err, sizeof err);
    (void)ignored;
    ::_exit(127);
}

}  // namespace

int Outcome::shellStatus() const {
    switch (state) {
        case State::Exited:
            return exitStatus;
        case State::Signalled:
            return 128 + signal;
        case State::TimedOut:
            return 128 + (signal != 0 ? signal : SIGKILL);
        case State::NotStarted:
            break;
    }
    return -1;
}

std::string Outcome::describe() const {
    switch (state) {
        case State::Exited:
            return format("status %d", exitStatus);
        case State::Signalled:
            return format("killed by signal %d", signal);
        case State::TimedOut:
            return format("timed out after %.0f s", std::ceil(seconds));
        case State::NotStarted:
            break;
    }
    return "not started: " + reason;
}

Outcome run(const Command& launch) {
    const auto started = Clock::now();

    // Everything the child needs is made before the fork.
    std::vector<std::string> argStrings{launch.program};
    argStrings.insert(argStrings.end(), launch.args.begin(), launch.args.end());
    std::vector<char*> argv;
    for (auto& a : argStrings) argv.push_back(a.data());
    argv.push_back(nullptr);
    std::vector<std::string> envStrings;
    std::vector<char*> envp;
    if (launch.environment) {
        envStrings = *launch.environment;
        for (auto& e : envStrings) envp.push_back(e.data());
        envp.push_back(nullptr);
    }
    char* const* const childEnv = launch.environment ? envp.data() : environ;

    Fd output;
    if (!launch.outputFile.empty()) {
        const int flags = O_WRONLY | O_CREAT | O_CLOEXEC | (launch.appendOutput ? O_APPEND : O_TRUNC);
        output.reset(::open(launch.outputFile.c_str(), flags, 0666));
        if (output.get() < 0)
            return notStarted("cannot write " + launch.outputFile + ": " + std::strerror(errno),
                              true);
    }
    // Standard input: the whole text put into a pipe before the start.
    Fd inRead, inWrite;
    if (launch.input) {
        if (!makePipe(inRead, inWrite)) return notStarted(std::strerror(errno));
        if (launch.input->size() > 65536)
            ::fcntl(inWrite.get(), F_SETPIPE_SZ, static_cast<int>(launch.input->size()));
        ::fcntl(inWrite.get(), F_SETFL, O_NONBLOCK);
        std::size_t done = 0;
        while (done < launch.input->size()) {
            const ssize_t n =
                ::write(inWrite.get(), launch.input->data() + done, launch.input->size() - done);
            if (n < 0 && errno == EINTR) continue;
            if (n <= 0) return notStarted("the input does not fit into a pipe");
            done += static_cast<std::size_t>(n);
        }
        inWrite.reset();
    }
    Fd outRead, outWrite, errRead, errWrite, statusRead, statusWrite;
    if ((launch.captureOutput && !makePipe(outRead, outWrite)) ||
        (launch.captureError && !makePipe(errRead, errWrite)) || !makePipe(statusRead, statusWrite))
        return notStarted(std::strerror(errno));

    cpu_set_t cpus;
    CPU_ZERO(&cpus);
    for (int c : launch.cpus) CPU_SET(c, &cpus);
    const pid_t parent = ::getpid();

    const pid_t pid = ::fork();
    if (pid < 0) return notStarted(std::strerror(errno));
    if (pid == 0) {
        const int status = statusWrite.get();
        if (launch.ownProcessGroup) ::setpgid(0, 0);
        if (launch.dieWithParent) {
            ::prctl(PR_SET_PDEATHSIG, SIGKILL);
            if (::getppid() != parent) ::_exit(127);  // the parent is already gone
        }
        if (!launch.cpus.empty() && ::sched_setaffinity(0, sizeof cpus, &cpus) != 0)
            childFails(status, errno);
        if (inRead.get() >= 0 && ::dup2(inRead.get(), STDIN_FILENO) < 0) childFails(status, errno);
        if (output.get() >= 0 && ::dup2(output.get(), STDOUT_FILENO) < 0) childFails(status, errno);
        if (outWrite.get() >= 0 && ::dup2(outWrite.get(), STDOUT_FILENO) < 0)
            childFails(status, errno);
        if (errWrite.get() >= 0 && ::dup2(errWrite.get(), STDERR_FILENO) < 0)
            childFails(status, errno);
        if (!launch.cwd.empty() && ::chdir(launch.cwd.c_str()) != 0) childFails(status, errno);
        // The signal dispositions of the caller are not the program's.
        ::signal(SIGPIPE, SIG_DFL);
        if (launch.searchPath)
            ::execvpe(argv[0], argv.data(), childEnv);
        else
            ::execve(argv[0], argv.data(), childEnv);
        childFails(status, errno);
    }
    statusWrite.reset();
    inRead.reset();
    output.reset();
    outWrite.reset();
    errWrite.reset();

    // The status pipe closes at the exec; an errno on it means none happened.
    int childErr = 0;
    ssize_t got;
    do {
        got = ::read(statusRead.get(), &childErr, sizeof childErr);
    } while (got < 0 && errno == EINTR);
    if (got == static_cast<ssize_t>(sizeof childErr)) {
        int ignored;
        while (::waitpid(pid, &ignored, 0) < 0 && errno == EINTR) {
        }
        return notStarted(std::strerror(childErr));
    }

    Outcome outcome;
    Fd pidFd(static_cast<int>(::syscall(SYS_pidfd_open, pid, 0)));
    const bool timed = launch.timeoutSeconds > 0.0;
    const auto deadline =
        started + std::chrono::duration_cast<Clock::duration>(
                      std::chrono::duration<double>(timed ? launch.timeoutSeconds : 0.0));
    auto killAt = Clock::time_point::max();
    bool timedOut = false, exited = false;
    int wstatus = 0;
    auto signalChild = [&](int sig) {
        if (launch.ownProcessGroup) ::kill(-pid, sig);
        ::kill(pid, sig);
    };
    char buf[65536];
    while (!exited || outRead.get() >= 0 || errRead.get() >= 0) {
        if (!exited) {
            const pid_t w = ::waitpid(pid, &wstatus, WNOHANG);
            if (w == pid || (w < 0 && errno != EINTR)) {
                exited = true;
                continue;
            }
        }
        const auto now = Clock::now();
        if (timed && !timedOut && now >= deadline) {
            timedOut = true;
            signalChild(SIGTERM);
            killAt = now + std::chrono::duration_cast<Clock::duration>(
                               std::chrono::duration<double>(launch.graceSeconds));
        }
        if (timedOut && now >= killAt) {
            signalChild(SIGKILL);
            killAt = Clock::time_point::max();
        }
        // A captured stream still open after the child is gone and killed
        // (a grandchild holds it) is given up at the kill.
        if (exited && timedOut && killAt == Clock::time_point::max()) break;

        std::vector<pollfd> fds;
        if (outRead.get() >= 0) fds.push_back({outRead.get(), POLLIN, 0});
        if (errRead.get() >= 0) fds.push_back({errRead.get(), POLLIN, 0});
        if (!exited && pidFd.get() >= 0) fds.push_back({pidFd.get(), POLLIN, 0});
        auto until = Clock::time_point::max();
        if (timed && !timedOut) until = deadline;
        if (timedOut) until = killAt;
        int waitMs = -1;
        if (until != Clock::time_point::max())
            waitMs = static_cast<int>(std::clamp<long long>(
                std::chrono::duration_cast<std::chrono::milliseconds>(until - now).count() + 1, 0,
                1000));
        if (!exited && pidFd.get() < 0) waitMs = waitMs < 0 ? 10 : std::min(waitMs, 10);
        if (fds.empty() && waitMs < 0) waitMs = 10;
        const int n = ::poll(fds.data(), fds.size(), waitMs);
        if (n <= 0) continue;
        for (const pollfd& p : fds) {
            if (p.revents == 0 || p.fd == pidFd.get()) continue;
            const ssize_t r = ::read(p.fd, buf, sizeof buf);
            if (r < 0 && errno == EINTR) continue;
            const bool isOut = p.fd == outRead.get();
            if (r <= 0) {
                (isOut ? outRead : errRead).reset();
                continue;
            }
            (isOut ? outcome.out : outcome.err).append(buf, static_cast<std::size_t>(r));
        }
    }
    if (!exited)
        while (::waitpid(pid, &wstatus, 0) < 0 && errno == EINTR) {
        }
    outcome.seconds = std::chrono::duration<double>(Clock::now() - started).count();
    if (timedOut) {
        outcome.state = Outcome::State::TimedOut;
        outcome.signal = WIFSIGNALED(wstatus) ? WTERMSIG(wstatus) : 0;
        outcome.exitStatus = WIFEXITED(wstatus) ? WEXITSTATUS(wstatus) : 0;
        outcome.seconds = launch.timeoutSeconds;
    } else if (WIFSIGNALED(wstatus)) {
        outcome.state = Outcome::State::Signalled;
        outcome.signal = WTERMSIG(wstatus);
    } else {
        outcome.state = Outcome::State::Exited;
        outcome.exitStatus = WEXITSTATUS(wstatus);
    }
    return outcome;
}

}  // namespace quon::process
