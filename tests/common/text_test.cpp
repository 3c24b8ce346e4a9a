// The shared text helpers: line pieces and the station file's words.
#include "quon/text.hpp"

#include <gtest/gtest.h>

#include <string>
#include <string_view>

#include "quon/station_file.hpp"

namespace {

using namespace std::string_literals;

// With a limit of 4, "abcdef\n" gives "abcd" and then "ef\n": a piece holds at most 4 bytes, and
// the line end belongs to the piece.
TEST(LinePieces, SplitsLongLinesCutsAtNulAndKeepsTheBufferAtTheEnd) {
    // The s suffix keeps the NUL inside the string; a plain literal would end there.
    const std::string text = "abcdef\nxy\0zz\nlast"s;
    quon::LinePieces lines(text, 4);
    std::string line;
    ASSERT_TRUE(lines.next(line));
    EXPECT_EQ(line, "abcd");
    ASSERT_TRUE(lines.next(line));
    EXPECT_EQ(line, "ef\n");
    ASSERT_TRUE(lines.next(line));
    EXPECT_EQ(line, "xy");  // "xy\0z": the NUL ends the piece's text
    // 7 bytes for "abcdef\n" plus the 4 bytes of "xy\0z" give 11.
    EXPECT_EQ(lines.position(), 11u);
    ASSERT_TRUE(lines.next(line));
    EXPECT_EQ(line, "z\n");
    ASSERT_TRUE(lines.next(line));
    EXPECT_EQ(line, "last");
    // At the end, next returns false and leaves line holding the last piece.
    EXPECT_FALSE(lines.next(line));
    EXPECT_EQ(line, "last");
    EXPECT_EQ(lines.position(), text.size());
}

TEST(StationFile, SplitsLinesIntoTheFirstThreeWords) {
    // Only the first three words of a line are kept. A blank line still counts and keeps its
    // number, a carriage return acts as a word gap, and a NUL does not split a word, hence
    // "2\0003".
    const std::string text =
        "PAS 34.1 -118.2 extra\n\n \tGSC\t35.3\r\nX 1\nLAST 1 2"s + "\0"s + "3"s;
    const auto lines = quon::splitStationFile(text);
    ASSERT_EQ(lines.size(), 5u);
    const struct {
        int number;
        std::string_view name, lat, lon;
    } want[] = {{1, "PAS", "34.1", "-118.2"},
                {2, "", "", ""},
                {3, "GSC", "35.3", ""},
                {4, "X", "1", ""},
                {5, "LAST", "1", std::string_view("2\0003", 3)}};
    for (std::size_t i = 0; i < lines.size(); ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(lines[i].number, want[i].number);
        EXPECT_EQ(lines[i].name, want[i].name);
        EXPECT_EQ(lines[i].lat, want[i].lat);
        EXPECT_EQ(lines[i].lon, want[i].lon);
    }
    // No text gives no lines, and a final line break adds no empty line.
    EXPECT_TRUE(quon::splitStationFile("").empty());
    EXPECT_EQ(quon::splitStationFile("A 1 2\n").size(), 1u);
}

TEST(JsonQuote, EscapesWhatJsonAndUtf8Require) {
    const std::pair<std::string, std::string> cases[] = {
        {"", R"("")"},
        {"BHZ: data end", R"("BHZ: data end")"},
        {"a\"b\\c", R"("a\"b\\c")"},
        {"l1\nl2\r\t", R"("l1\nl2\r\t")"},
        {std::string("\0\x01\x1f\x7f", 4), R"("\u0000\u0001\u001f\u007f")"},
        {"caf\xc3\xa9 \xff", R"("caf\u00c3\u00a9 \u00ff")"},
    };
    for (const auto& [text, quoted] : cases) EXPECT_EQ(quon::jsonQuote(text), quoted) << text;
}

TEST(Format, FormatsLikePrintf) {
    EXPECT_EQ(quon::format("%04d %s %.2f", 7, "x", 1.5), "0007 x 1.50");
    EXPECT_EQ(quon::format("%s", ""), "");
}

}  // namespace
