// The launcher's process group that ends with the child: what a program
// leaves running is stopped when it ends and when the launching process
// dies, however it dies; and its output cut at a limit.
#include "quon/process.hpp"

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <string>
#include <thread>

#include "temp_dir.hpp"

namespace {

using quon::test::TempDir;
using Clock = std::chrono::steady_clock;

// Whether process `pid` still runs (a zombie no longer does).
bool running(int pid) {
    std::string stat;
    try {
        stat = quon::test::readFile("/proc/" + std::to_string(pid) + "/stat");
    } catch (...) {
        return false;
    }
    return stat.substr(stat.rfind(')') + 2, 1) != "Z";
}

bool goneWithin(int pid, double seconds) {
    const auto until = Clock::now() + std::chrono::duration<double>(seconds);
    while (running(pid) && Clock::now() < until)
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    return !running(pid);
}

// The number a program wrote into `name`, once it is there.
int waitForPid(const TempDir& dir, const std::string& name) {
    const auto until = Clock::now() + std::chrono::seconds(10);
    while (Clock::now() < until) {
        if (dir.exists(name)) {
            const std::string text = dir.read(name);
            if (!text.empty() && text.back() == '\n') return std::stoi(text);
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return -1;
}

quon::process::Command shell(const TempDir& dir, const std::string& script) {
    quon::process::Command c;
    c.program = "/bin/sh";
    c.args = {"-c", script};
    c.cwd = dir.path();
    c.ownProcessGroup = true;
    c.endGroupWithChild = true;
    c.graceSeconds = 0.5;
    return c;
}

// A program that ends and leaves a process behind: the leftover is stopped
// at once when it heeds SIGTERM, after the grace time when it does not.
TEST(ProcessGroup, WhatTheChildLeavesEndsWithIt) {
    struct Case {
        std::string name, leftover;
        double atLeast;  // seconds the run takes at least
    };
    const Case cases[] = {
        {"heeds SIGTERM", "sleep 30 & echo $! > left\n", 0.0},
        // The program waits until the leftover ignores SIGTERM before it
        // ends: otherwise a busy machine can deliver the signal first.
        {"ignores SIGTERM",
         "(trap '' TERM; : > ignoring; exec sleep 30) & echo $! > left\n"
         "while [ ! -e ignoring ]; do sleep 0.01; done\n",
         0.5},
    };
    for (const Case& c : cases) {
        TempDir dir;
        const auto started = Clock::now();
        const auto o = quon::process::run(shell(dir, c.leftover + "exit 0"));
        const double took = std::chrono::duration<double>(Clock::now() - started).count();
        EXPECT_TRUE(o.succeeded()) << c.name;
        EXPECT_TRUE(o.groupLeftovers) << c.name;
        EXPECT_GE(took, c.atLeast) << c.name;
        EXPECT_LT(took, 10.0) << c.name;
        EXPECT_TRUE(goneWithin(std::stoi(dir.read("left")), 1.0)) << c.name;
    }
    TempDir dir;
    const auto clean = quon::process::run(shell(dir, "exit 3"));
    EXPECT_EQ(clean.exitStatus, 3);
    EXPECT_FALSE(clean.groupLeftovers);
}

// The launching process is killed (SIGKILL) while the program and a process
// it started run: the guard ends both.
TEST(ProcessGroup, EndsWhenTheLauncherIsKilled) {
    TempDir dir;
    const pid_t launcher = ::fork();
    ASSERT_GE(launcher, 0);
    if (launcher == 0) {
        quon::process::run(
            shell(dir,
                  "sleep 30 & echo $! > left\necho $$ > child.tmp && mv child.tmp child\n"
                  "wait\n"));
        ::_exit(0);
    }
    const int child = waitForPid(dir, "child");
    const int left = waitForPid(dir, "left");
    ASSERT_GT(child, 0);
    ASSERT_GT(left, 0);
    ::kill(launcher, SIGKILL);
    ::waitpid(launcher, nullptr, 0);
    EXPECT_TRUE(goneWithin(child, 5.0));
    EXPECT_TRUE(goneWithin(left, 5.0));
}

// Output beyond the limit is read and dropped, and counted.
TEST(ProcessGroup, OutputIsCutAtTheLimit) {
    TempDir dir;
    auto c = shell(dir, "head -c 1000000 /dev/zero; echo err >&2");
    c.outputFile = dir.file("out");
    c.errorToOutput = true;
    c.outputLimit = 1000;
    const auto o = quon::process::run(c);
    EXPECT_TRUE(o.succeeded());
    EXPECT_EQ(std::filesystem::file_size(dir.file("out")), 1000u);
    EXPECT_EQ(o.outputDropped, 1000000u + 4u - 1000u);
}

}  // namespace
