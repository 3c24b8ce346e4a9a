// quon_outbox: the remote shell's and the mailer's call shapes, each message
// kept as a file that is never overwritten.
#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <string>
#include <thread>
#include <vector>

#include "run_program.hpp"
#include "temp_dir.hpp"

using quon::test::binPath;
using quon::test::RunOptions;
using quon::test::runProgram;
using quon::test::TempDir;

namespace {

// Runs quon_outbox with LUMO_MT_OUTBOX pointing into a temp directory and a summary on stdin, and
// checks the message files it writes. With HOST COMMAND ARGS it files a remote-shell message; with
// -s SUBJECT RECIPIENTS it files a mail. Each file gets a three-digit number after those already
// in the outbox, whatever kind they are, and a header ending in a blank line before the summary.
// send is the shared helper that every test but the environment check uses.
const std::string kSummary =
    "LUMOMT:4127 4.4 20230716140500 36.60 -121.20 9.8 5.01E+22 120,-150,65  15,-28,63 11 VR95.1";

quon::test::RunResult send(const TempDir& dir, const std::vector<std::string>& args) {
    RunOptions o;
    o.setEnv["LUMO_MT_OUTBOX"] = dir.file("outbox");
    // Every call gets the same summary on stdin, and it must come back unchanged after the header.
    o.stdinData = kSummary;
    return runProgram(binPath("quon_outbox"), args, o);
}

TEST(Outbox, KeepsPagerAndMailMessagesInTurn) {
    TempDir dir;
    auto pager = send(dir, {"pager.example.org", "pager", "5550101,5550102"});
    EXPECT_EQ(pager.status, 0);
    EXPECT_EQ(pager.out + pager.err, "");
    // The second message takes number 002.
    auto mail = send(dir, {"-s", "QUON", "duty@example.org", "seismo@example.org"});
    EXPECT_EQ(mail.status, 0);
    EXPECT_EQ(dir.read("outbox/001-pager.txt"),
              "via: remote shell\nhost: pager.example.org\ncommand: pager 5550101,5550102\n\n" +
                  kSummary);
    EXPECT_EQ(dir.read("outbox/002-mail.txt"),
              "via: mail\nsubject: QUON\nto: duty@example.org seismo@example.org\n\n" + kSummary);
}

TEST(Outbox, NeverOverwritesAnEarlierMessage) {
    TempDir dir;
    dir.mkdir("outbox");
    // The numbers already used by earlier files count as well, so the new page must be 003 and the
    // earlier files stay unchanged.
    dir.write("outbox/001-mail.txt", "earlier run");
    dir.write("outbox/002-pager.txt", "earlier run");
    auto r = send(dir, {"pagerhost", "pager", "1"});
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(dir.read("outbox/001-mail.txt"), "earlier run");
    EXPECT_EQ(dir.read("outbox/002-pager.txt"), "earlier run");
    EXPECT_TRUE(dir.exists("outbox/003-pager.txt"));
}

TEST(Outbox, GivesEveryMessageANumberOfItsOwnUnderConcurrency) {
    // Forty writers at once, pager and mail in turn, as sibling runs paging
    // together would.
    TempDir dir;
    constexpr int kWriters = 40;
    std::vector<std::thread> writers;
    std::vector<int> status(kWriters, -1);
    // Even writers send pages and odd ones send mail.
    for (int i = 0; i < kWriters; ++i)
        writers.emplace_back([&, i] {
            status[static_cast<std::size_t>(i)] =
                i % 2 ? send(dir, {"-s", "QUON", "duty@example.org"}).status
                      : send(dir, {"pagerhost", "pager", "1"}).status;
        });
    for (auto& w : writers) w.join();
    for (int s : status) EXPECT_EQ(s, 0);
    std::map<int, std::vector<std::string>> byNumber;
    for (const auto& e : std::filesystem::directory_iterator(dir.file("outbox"))) {
        const std::string name = e.path().filename().string();
        // Entries whose names start with a dot are not counted as messages.
        if (name[0] == '.') continue;
        // The message number is read from the first three characters of the name.
        byNumber[std::stoi(name.substr(0, 3))].push_back(name);
    }
    // Forty distinct numbers, one file each, with 40 as the highest, means the numbers 1 to 40
    // were each used exactly once.
    EXPECT_EQ(byNumber.size(), static_cast<std::size_t>(kWriters));
    for (const auto& [n, names] : byNumber) EXPECT_EQ(names.size(), 1u) << names.front();
    EXPECT_EQ(byNumber.rbegin()->first, kWriters);
}

TEST(Outbox, RefusesWhatItCannotFile) {
    const std::string usage =
        "quon_outbox: usage: quon_outbox HOST COMMAND [ARG...] | quon_outbox -s SUBJECT "
        "RECIPIENT...\n";
    struct Case {
        std::vector<std::string> args;
        std::string err;
    };
    // The cases are no arguments, a host alone, an unknown option, and -s with no recipient.
    const std::vector<Case> cases = {
        {{}, usage},
        {{"pagerhost"}, usage},
        {{"-x", "pager"}, usage},
        {{"-s", "QUON"}, "quon_outbox: usage: quon_outbox -s SUBJECT RECIPIENT...\n"},
    };
    TempDir dir;
    for (const auto& c : cases) {
        auto r = send(dir, c.args);
        EXPECT_EQ(r.err, c.err);
        EXPECT_EQ(r.status, 1);
    }
    // A refused call must not even create the outbox directory.
    EXPECT_FALSE(dir.exists("outbox"));

    RunOptions o;
    o.unsetEnv.push_back("LUMO_MT_OUTBOX");
    // Without LUMO_MT_OUTBOX a well-formed call also fails, with status 1.
    auto r = runProgram(binPath("quon_outbox"), {"pagerhost", "pager", "1"}, o);
    EXPECT_EQ(r.err, "quon_outbox: LUMO_MT_OUTBOX is not set (source quon.config)\n");
    EXPECT_EQ(r.status, 1);
}

}  // namespace
