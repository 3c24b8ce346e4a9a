#include "quon/process.hpp"

#include <dirent.h>
#include <fcntl.h>
#include <poll.h>
#include <sched.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <time.h>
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

namespace {

// Whether a process of group `group` still runs. A signal reaches zombies
// too, and killed orphans may stay zombies for good under a parent that
// never reaps them, so /proc is asked which members are alive. Only system
// calls and the stack: the guard process runs it between fork and exit.
bool groupAlive(pid_t group) {
    if (::kill(-group, 0) != 0) return false;
    const int proc = ::open("/proc", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (proc < 0) return true;
    bool alive = false;
    alignas(8) char entries[8192];
    for (;;) {
        const long n = ::syscall(SYS_getdents64, proc, entries, sizeof entries);
        if (n <= 0) break;
        for (long at = 0; at < n && !alive;) {
            const auto* d = reinterpret_cast<const dirent64*>(entries + at);
            at += d->d_reclen;
            if (d->d_name[0] < '1' || d->d_name[0] > '9') continue;
            char path[64] = "/proc/";
            std::size_t len = 6;
            for (const char* c = d->d_name; *c && len < 48; ++c) path[len++] = *c;
            for (const char* c = "/stat"; *c; ++c) path[len++] = *c;
            path[len] = '\0';
            const int fd = ::open(path, O_RDONLY | O_CLOEXEC);
            if (fd < 0) continue;
            char stat[512];
            const ssize_t got = ::read(fd, stat, sizeof stat - 1);
            ::close(fd);
            if (got <= 0) continue;
            // "pid (name) S ppid pgrp ...": the name may hold anything.
            ssize_t close = got - 1;
            while (close > 0 && stat[close] != ')') --close;
            if (close + 2 >= got) continue;
            const char state = stat[close + 2];
            const char* p = stat + close + 3;
            const char* end = stat + got;
            while (p < end && *p == ' ') ++p;
            while (p < end && *p != ' ') ++p;  // ppid
            while (p < end && *p == ' ') ++p;
            long pgrp = 0;
            while (p < end && *p >= '0' && *p <= '9') pgrp = pgrp * 10 + (*p++ - '0');
            if (pgrp == group && state != 'Z' && state != 'X') alive = true;
        }
        if (alive) break;
    }
    ::close(proc);
    return alive;
}

// Ends what is left of process group `group`: SIGTERM, then SIGKILL after
// `grace` seconds if anything is still there. Only system calls: the guard
// process runs it between fork and exit.
void endGroup(pid_t group, double grace) {
    if (::kill(-group, SIGTERM) != 0) return;
    const long stepNs = 20'000'000;
    for (double waited = 0.0; waited < grace; waited += stepNs * 1e-9) {
        const timespec step{0, stepNs};
        ::nanosleep(&step, nullptr);
        if (!groupAlive(group)) return;
    }
    ::kill(-group, SIGKILL);
}

// The guard of a child's process group: it waits, in a group of its own and
// holding nothing of its parent's but the read end of `watch`, until that
// pipe closes (the parent closes it, or dies), then ends the group.
[[noreturn]] void guardGroup(int watch, int writeEnd, pid_t group, double grace) {
    ::close(writeEnd);
    ::setpgid(0, 0);
    for (int sig : {SIGHUP, SIGINT, SIGQUIT, SIGTERM, SIGPIPE}) ::signal(sig, SIG_IGN);
    const int null = ::open("/dev/null", O_RDWR);
    int keep = ::fcntl(watch, F_DUPFD, 3);
    if (keep >= 3) {
        for (int fd = 0; fd < 3; ++fd)
            if (null >= 0 && null != fd) ::dup2(null, fd);
        if (keep > 3) ::close_range(3, static_cast<unsigned>(keep - 1), 0);
        ::close_range(static_cast<unsigned>(keep + 1), ~0U, 0);
    } else {
        keep = watch;
    }
    for (;;) {
        char c;
        const ssize_t r = ::read(keep, &c, 1);
        if (r == 0 || (r < 0 && errno != EINTR)) break;
    }
    endGroup(group, grace);
    ::_exit(0);
}

std::chrono::steady_clock::duration seconds(double s) {
    return std::chrono::duration_cast<std::chrono::steady_clock::duration>(
        std::chrono::duration<double>(s));
}

}  // namespace

Outcome run(const Command& launch) {
    const auto started = Clock::now();
    const bool groupEnds = launch.ownProcessGroup && launch.endGroupWithChild;
    const bool dieWithParent = launch.dieWithParent || groupEnds;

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
        const int flags =
            O_WRONLY | O_CREAT | O_CLOEXEC | (launch.appendOutput ? O_APPEND : O_TRUNC);
        output.reset(::open(launch.outputFile.c_str(), flags, 0666));
        if (output.get() < 0)
            return notStarted("cannot write " + launch.outputFile + ": " + std::strerror(errno),
                              true);
    }
    // A limited output passes through a pipe and is written here.
    const bool limited = output.get() >= 0 && launch.outputLimit > 0;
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
    // The child waits for `go` until its group's guard runs; the guard
    // watches `guard`, whose write end only this process holds.
    Fd goRead, goWrite, guardRead, guardWrite;
    if (((launch.captureOutput || limited) && !makePipe(outRead, outWrite)) ||
        (launch.captureError && !makePipe(errRead, errWrite)) ||
        !makePipe(statusRead, statusWrite) ||
        (groupEnds && (!makePipe(goRead, goWrite) || !makePipe(guardRead, guardWrite))))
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
        if (dieWithParent) {
            ::prctl(PR_SET_PDEATHSIG, SIGKILL);
            if (::getppid() != parent) ::_exit(127);  // the parent is already gone
        }
        if (groupEnds) {
            goWrite.reset();
            char c;
            ssize_t r;
            do {
                r = ::read(goRead.get(), &c, 1);
            } while (r < 0 && errno == EINTR);
            if (r != 1) ::_exit(127);
        }
        if (!launch.cpus.empty() && ::sched_setaffinity(0, sizeof cpus, &cpus) != 0)
            childFails(status, errno);
        if (inRead.get() >= 0 && ::dup2(inRead.get(), STDIN_FILENO) < 0) childFails(status, errno);
        if (outWrite.get() >= 0) {
            if (::dup2(outWrite.get(), STDOUT_FILENO) < 0) childFails(status, errno);
        } else if (output.get() >= 0 && ::dup2(output.get(), STDOUT_FILENO) < 0) {
            childFails(status, errno);
        }
        if (errWrite.get() >= 0) {
            if (::dup2(errWrite.get(), STDERR_FILENO) < 0) childFails(status, errno);
        } else if (launch.errorToOutput && ::dup2(STDOUT_FILENO, STDERR_FILENO) < 0) {
            childFails(status, errno);
        }
        if (!launch.cwd.empty() && ::chdir(launch.cwd.c_str()) != 0) childFails(status, errno);
        // The signal dispositions of the caller are not the program's.
        ::signal(SIGPIPE, SIG_DFL);
        if (launch.searchPath)
            ::execvpe(argv[0], argv.data(), childEnv);
        else
            ::execve(argv[0], argv.data(), childEnv);
        childFails(status, errno);
    }
    if (launch.ownProcessGroup) ::setpgid(pid, pid);  // whichever of the two comes first
    statusWrite.reset();
    inRead.reset();
    outWrite.reset();
    errWrite.reset();
    if (!limited) output.reset();

    pid_t guard = -1;
    if (groupEnds) {
        goRead.reset();
        guard = ::fork();
        const int forkErr = errno;
        if (guard == 0) guardGroup(guardRead.get(), guardWrite.get(), pid, launch.graceSeconds);
        guardRead.reset();
        if (guard < 0 || ::write(goWrite.get(), "g", 1) != 1) {
            ::kill(pid, SIGKILL);
            int ignored;
            while (::waitpid(pid, &ignored, 0) < 0 && errno == EINTR) {
            }
            guardWrite.reset();
            if (guard > 0)
                while (::waitpid(guard, &ignored, 0) < 0 && errno == EINTR) {
                }
            return notStarted(std::strerror(guard < 0 ? forkErr : errno));
        }
        goWrite.reset();
    }
    // The guard's work is done here on a normal end; it then finds the group
    // empty and ends at once.
    auto releaseGuard = [&] {
        if (guard <= 0) return;
        guardWrite.reset();
        int ignored;
        while (::waitpid(guard, &ignored, 0) < 0 && errno == EINTR) {
        }
    };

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
        releaseGuard();
        return notStarted(std::strerror(childErr));
    }

    Outcome outcome;
    Fd pidFd(static_cast<int>(::syscall(SYS_pidfd_open, pid, 0)));
    const bool timed = launch.timeoutSeconds > 0.0;
    const auto deadline = started + seconds(timed ? launch.timeoutSeconds : 0.0);
    constexpr auto never = Clock::time_point::max();
    auto killAt = never;
    bool timedOut = false, exited = false;
    // groupEnds: what the child left in its group, after the child ended.
    bool groupOpen = false;
    auto groupKillAt = never, groupGiveUpAt = never;
    std::size_t written = 0;
    int wstatus = 0;
    auto signalChild = [&](int sig) {
        if (launch.ownProcessGroup) ::kill(-pid, sig);
        if (!exited) ::kill(pid, sig);
    };
    char buf[65536];
    for (;;) {
        if (!exited) {
            const pid_t w = ::waitpid(pid, &wstatus, WNOHANG);
            if (w == pid || (w < 0 && errno != EINTR)) {
                exited = true;
                if (groupEnds && groupAlive(pid)) {
                    ::kill(-pid, SIGTERM);
                    groupOpen = true;
                    outcome.groupLeftovers = true;
                    groupKillAt = Clock::now() + seconds(launch.graceSeconds);
                }
                continue;
            }
        }
        const auto now = Clock::now();
        if (groupOpen) {
            if (!groupAlive(pid) || now >= groupGiveUpAt) {
                groupOpen = false;
            } else if (now >= groupKillAt) {
                ::kill(-pid, SIGKILL);
                groupKillAt = never;
                // Killed processes may stay zombies a moment (or for good
                // under a parent that never reaps): they write nothing.
                groupGiveUpAt = now + std::chrono::seconds(1);
            }
        }
        if (timed && !timedOut && now >= deadline) {
            timedOut = true;
            signalChild(SIGTERM);
            killAt = now + seconds(launch.graceSeconds);
        }
        if (timedOut && now >= killAt) {
            signalChild(SIGKILL);
            killAt = never;
        }
        const bool streamsOpen = outRead.get() >= 0 || errRead.get() >= 0;
        if (exited && !groupOpen && !streamsOpen) break;
        // A captured stream still open after the child is gone and killed
        // (a grandchild holds it) is given up at the kill.
        if (exited && !groupOpen && timedOut && killAt == never) break;

        std::vector<pollfd> fds;
        if (outRead.get() >= 0) fds.push_back({outRead.get(), POLLIN, 0});
        if (errRead.get() >= 0) fds.push_back({errRead.get(), POLLIN, 0});
        if (!exited && pidFd.get() >= 0) fds.push_back({pidFd.get(), POLLIN, 0});
        auto until = never;
        if (timed && !timedOut) until = deadline;
        if (timedOut) until = std::min(until, killAt);
        if (groupOpen) until = std::min({until, groupKillAt, groupGiveUpAt});
        int waitMs = -1;
        if (until != never)
            waitMs = static_cast<int>(std::clamp<long long>(
                std::chrono::duration_cast<std::chrono::milliseconds>(until - now).count() + 1, 0,
                1000));
        if (!exited && pidFd.get() < 0) waitMs = waitMs < 0 ? 10 : std::min(waitMs, 10);
        if (groupOpen) waitMs = waitMs < 0 ? 20 : std::min(waitMs, 20);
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
            const auto size = static_cast<std::size_t>(r);
            if (isOut && limited) {
                const std::size_t keep = std::min(size, launch.outputLimit - written);
                std::size_t done = 0;
                while (done < keep) {
                    const ssize_t w = ::write(output.get(), buf + done, keep - done);
                    if (w < 0 && errno == EINTR) continue;
                    if (w <= 0) break;
                    done += static_cast<std::size_t>(w);
                }
                written += done;
                outcome.outputDropped += size - done;
            } else {
                (isOut ? outcome.out : outcome.err).append(buf, size);
            }
        }
    }
    if (!exited)
        while (::waitpid(pid, &wstatus, 0) < 0 && errno == EINTR) {
        }
    releaseGuard();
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
