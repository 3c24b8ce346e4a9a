// A file written under a temporary name and renamed into place: a failure
// at any step leaves the final name untouched, no temporary file behind, and
// says which step failed with the system's reason.
#include "quon/outfile.hpp"

#include <gtest/gtest.h>
#include <sys/resource.h>
#include <unistd.h>

#include <csignal>
#include <filesystem>
#include <string>

#include "temp_dir.hpp"

namespace fs = std::filesystem;
using quon::outfile::Replacement;

namespace {

std::string part(const std::string& path) {
    return path + ".part" + std::to_string(static_cast<long>(::getpid()));
}

TEST(Replacement, EachFailureSaysItsStepAndTheSystemsReason) {
    quon::test::TempDir dir;
    // The folder is missing: nothing can be created.
    const std::string lost = dir.file("missing/out.txt");
    Replacement nowhere(lost);
    EXPECT_FALSE(nowhere.ok());
    EXPECT_FALSE(nowhere.commit());
    EXPECT_EQ(nowhere.reason(), "cannot create " + part(lost) + ": No such file or directory");

    // A directory holds the final name: the rename fails, the directory stays.
    const std::string taken = dir.mkdir("taken");
    {
        Replacement onto(taken);
        ASSERT_TRUE(onto.ok()) << onto.reason();
        std::fputs("text\n", onto.stream());
        EXPECT_FALSE(onto.commit());
        EXPECT_EQ(onto.reason(),
                  "cannot rename " + part(taken) + " to " + taken + ": Is a directory");
    }
    EXPECT_TRUE(fs::is_directory(taken));

    // A write beyond the file size limit (its signal ignored, as a shell's
    // `trap '' XFSZ` leaves it) fails with the system's reason.
    const std::string big = dir.file("big.txt");
    struct rlimit before {};
    ASSERT_EQ(::getrlimit(RLIMIT_FSIZE, &before), 0);
    const auto oldHandler = std::signal(SIGXFSZ, SIG_IGN);
    struct rlimit small = before;
    small.rlim_cur = 4096;
    ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &small), 0);
    {
        Replacement out(big);
        ASSERT_TRUE(out.ok()) << out.reason();
        const std::string block(1000, 'x');
        for (int i = 0; i < 20; ++i) std::fputs(block.c_str(), out.stream());
        EXPECT_FALSE(out.commit());
        EXPECT_EQ(out.reason(), "cannot write " + part(big) + ": File too large");
    }
    ::setrlimit(RLIMIT_FSIZE, &before);
    std::signal(SIGXFSZ, oldHandler);
    EXPECT_FALSE(fs::exists(big));

    // Nothing of the three is left behind.
    std::size_t left = 0;
    for (const auto& e : fs::directory_iterator(dir.path())) left += e.path() != taken;
    EXPECT_EQ(left, 0u);
}

// The whole-file form: the new bytes, or the old file and the reason.
TEST(ReplaceWhole, ReplacesInOneStepOrLeavesTheFileAsItWas) {
    quon::test::TempDir dir;
    const std::string path = dir.file("event.json");
    EXPECT_EQ(quon::outfile::replaceWhole(path, "old\n"), "");
    EXPECT_EQ(quon::outfile::replaceWhole(path, std::string("new\0bytes", 9)), "");
    EXPECT_EQ(dir.read("event.json"), std::string("new\0bytes", 9));
    const std::string lost = dir.file("missing/event.json");
    EXPECT_EQ(quon::outfile::replaceWhole(lost, "x"),
              "cannot create " + part(lost) + ": No such file or directory");
    const std::string taken = dir.mkdir("taken");
    EXPECT_EQ(quon::outfile::replaceWhole(taken, "x"),
              "cannot rename " + part(taken) + " to " + taken + ": Is a directory");
    std::size_t left = 0;
    for (const auto& e : fs::directory_iterator(dir.path())) left += e.path() != taken;
    EXPECT_EQ(left, 1u);  // event.json
}

}  // namespace
