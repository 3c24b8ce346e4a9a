// Whole-file replacement: the new bytes or, when the file cannot be made,
// the old file untouched, a reason naming the path, and no temporary left.
#include "quon/outfile.hpp"

#include <gtest/gtest.h>

#include <filesystem>

#include "temp_dir.hpp"

namespace {

TEST(ReplaceWhole, ReplacesInOneStepOrLeavesTheFileAsItWas) {
    quon::test::TempDir dir;
    const std::string path = dir.file("event.json");
    EXPECT_EQ(quon::outfile::replaceWhole(path, "old\n"), "");
    EXPECT_EQ(quon::outfile::replaceWhole(path, std::string("new\0bytes", 9)), "");
    EXPECT_EQ(dir.read("event.json"), std::string("new\0bytes", 9));

    // A directory that does not exist: said, and nothing made there.
    const std::string missing = dir.file("nowhere/event.json");
    EXPECT_EQ(quon::outfile::replaceWhole(missing, "x"),
              "cannot create " + missing + ": No such file or directory");
    // A directory the file cannot be renamed onto: the old contents stay.
    dir.mkdir("taken");
    EXPECT_EQ(quon::outfile::replaceWhole(dir.file("taken"), "x").rfind("cannot write ", 0), 0u);
    EXPECT_TRUE(std::filesystem::is_directory(dir.file("taken")));
    std::size_t left = 0;
    for (const auto& e : std::filesystem::directory_iterator(dir.path()))
        left += e.path().filename().string().find(".part") != std::string::npos;
    EXPECT_EQ(left, 0u);
}

}  // namespace
