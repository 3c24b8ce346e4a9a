// quon_make_sample: the same sample event on every run.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "run_program.hpp"
#include "temp_dir.hpp"

namespace fs = std::filesystem;
using quon::test::binPath;
using quon::test::runProgram;
using quon::test::sourcePath;
using quon::test::TempDir;

namespace {

std::string replaceAll(std::string text, const std::string& from, const std::string& to) {
    for (auto at = text.find(from); at != std::string::npos; at = text.find(from, at + to.size())) {
        text.replace(at, from.size(), to);
    }
    return text;
}

TEST(SampleEvent, IsTheSameOnEveryRun) {
    TempDir dir;
    for (const char* name : {"a", "b"}) {
        auto r = runProgram(binPath("quon_make_sample"),
                            {dir.file(name), "modeldir=" + sourcePath("site/models")});
        ASSERT_EQ(r.status, 0) << r.err;
    }
    std::size_t compared = 0;
    for (const auto& e : fs::recursive_directory_iterator(dir.file("a"))) {
        if (!e.is_regular_file()) continue;
        const auto rel = fs::relative(e.path(), dir.file("a")).string();
        ASSERT_TRUE(dir.exists("b/" + rel)) << rel;
        // The settings name the directory they were written into.
        std::string a = replaceAll(dir.read("a/" + rel), dir.file("a"), dir.file("b"));
        EXPECT_TRUE(a == dir.read("b/" + rel)) << rel << " differs between two runs";
        ++compared;
    }
    // Station file, run list, responses, settings, trigger file, planted
    // values and 3 files for each of 2 families of 10 stations, less the one
    // missing vertical.
    EXPECT_EQ(compared, 6u + 59u);
}

TEST(SampleEvent, NeedsAnOutputDirectoryAndAKnownModel) {
    TempDir dir;
    auto none = runProgram(binPath("quon_make_sample"), {});
    EXPECT_EQ(none.err, "usage: quon_make_sample OUTDIR [bindir=DIR] [modeldir=DIR]\n");
    EXPECT_EQ(none.status, 2);
    auto bad =
        runProgram(binPath("quon_make_sample"), {dir.file("s"), "modeldir=" + dir.file("none")});
    EXPECT_NE(bad.err.find("quon_make_sample: " + dir.file("none") + "/gil7_.model"),
              std::string::npos)
        << bad.err;
    EXPECT_EQ(bad.status, 1);
}

}  // namespace
