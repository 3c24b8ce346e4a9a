/*
 * Checks parseDescriptor, which turns a parenthesised format such as "(6e12.5)" into several
 * results: a values-per-line count, a printf output format, a scanf input format, an f-field width
 * and a normalised text. It also returns warnings prefixed by the program name, and a fatal flag.
 * Each row of the case table is run through it in turn, and further tests pin the scan limit and
 * the length of the normalised text. chkform, the C-style entry, is checked to return the count,
 * rewrite the caller's buffers, print its messages on standard error and end the process with
 * status 255 on a fatal descriptor.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "quon/helm.hpp"
#include "run_program.hpp"

namespace {

// One descriptor text and all that parsing it should yield; formats and widths are compared only
// when fatal is false.
struct Case {
    const char* text;
    bool fatal;
    int perline;
    const char* output;
    const char* input;
    // Set for f conversions only and 0 for e and g, as the rows "(4f10.3)" and "(6e12.5)" show.
    int fWidth;
    // Leading zeros are dropped and the letter's case kept, so "(E012.05)" normalises to
    // "(E12.5)".
    const char* normalized;
    // A null pointer leaves the messages unchecked.
    const char* messages;
};

// Each conversion has a width that is fatal and a next width up that only warns: f fails at 4 and
// warns at 5, e at 10 and 11, g at 6 and 7. A missing count means one value per line, and each
// blank or tab gets its own warning.
const Case kCases[] = {
    {"(6e12.5)\n", false, 6, "%12.5e", "%12f", 0, "(6e12.5)", ""},
    {"(7e14.5)\n", false, 7, "%14.5e", "%14f", 0, "(7e14.5)", ""},
    {"(4f10.3)\n", false, 4, "%10.3f", "%10f", 10, "(4f10.3)", ""},
    {"(4f5.3)\n", false, 4, "%5.3f", "%5f", 5, "(4f5.3)",
     "wavein:  f-format may be unreadable, continuing...\n"},
    {"(4f4.3)\n", true, 0, "", "", 0, "", "wavein:  f-format error\n"},
    {"(e12.5)\n", false, 1, "%12.5e", "%12f", 0, "(e12.5)", ""},
    {"(6e11.5)\n", false, 6, "%11.5e", "%11f", 0, "(6e11.5)",
     "wavein:  e-format may be unreadable, continuing...\n"},
    {"(6e10.5)\n", true, 0, "", "", 0, "", "wavein:  e-format error\n"},
    {"(6G12.5)\n", false, 6, "%12.5g", "%12f", 0, "(6G12.5)", ""},
    {"(3g7.5)", false, 3, "%7.5g", "%7f", 0, "(3g7.5)",
     "wavein:  g-format may be unreadable, continuing...\n"},
    {"(3g6.5)", true, 0, "", "", 0, "", "wavein:  g-format error\n"},
    {"6e12.5\n", false, 6, "%12.5e", "%12f", 0, "(6e12.5)",
     "wavein:  Bad format, no '(', continuing...\nwavein:  Bad format, no ')', continuing...\n"},
    {"( 6 e12.5)\n", false, 6, "%12.5e", "%12f", 0, "(6e12.5)",
     "wavein:  Avoid blanks in format\nwavein:  Avoid blanks in format\n"},
    {"(\t6e12.5)", false, 6, "%12.5e", "%12f", 0, "(6e12.5)", "wavein:  Avoid blanks in format\n"},
    {"(E012.05)\n", false, 1, "%12.5e", "%12f", 0, "(E12.5)", ""},
    {"(6i8)\n", true, 0, "", "", 0, "", "wavein:  unknown format error\n"},
    {"(6)\n", true, 0, "", "", 0, "", "wavein:  unknown format error\n"},
    {"(x6e12.5)\n", false, 6, "%12.5e", "%12f", 0, "(6e12.5)",
     "wavein:  Bad characters in format continuing...\n"},
    {"(6e12)\n", true, 0, "", "", 0, "", "wavein:  e-format error\n"},
    {"(6f)\n", true, 0, "", "", 0, "", "wavein:  f-format error\n"},
    {"(6f12.-2)\n", true, 0, "", "", 0, "", "wavein:  f-format error\n"},
    {"(6e99999999999.5)\n", true, 0, "", "", 0, "", "wavein:  e-format error\n"},
    {"(6e12.5\n", false, 6, "%12.5e", "%12f", 0, "(6e12.5)",
     "wavein:  Bad format, no ')', continuing...\n"},
    // Chosen completions: no conversion letter, and counts that leave no values per line.
    {"()\n", true, 0, "", "", 0, "",
     "wavein:  Bad characters in format continuing...\nwavein:  Avoid blanks in format\n"
     "wavein:  no e, f or g conversion in format\n"},
    {"", true, 0, "", "", 0, "",
     "wavein:  Bad format, no '(', continuing...\nwavein:  no e, f or g conversion in format\n"},
    {"(0e12.5)\n", true, 0, "", "", 0, "", "wavein:  bad repeat count in format\n"},
    {"(99999999999e12.5)\n", true, 0, "", "", 0, "", "wavein:  bad repeat count in format\n"},
    // Only the first 32 characters count: the letter lies beyond them here.
    {"(                               6e12.5)", true, 0, "", "", 0, "", nullptr},
};

TEST(Descriptor, EveryCaseGivesItsFormatsAndMessages) {
    for (const auto& c : kCases) {
        SCOPED_TRACE(c.text);
        const auto parsed = quon::helm::parseDescriptor(c.text, "wavein:");
        EXPECT_EQ(parsed.fatal, c.fatal);
        if (c.messages) {
            EXPECT_EQ(parsed.messages, c.messages);
        }
        // A fatal row has no descriptor worth comparing.
        if (c.fatal) continue;
        const auto& d = parsed.descriptor;
        EXPECT_EQ(d.perline, c.perline);
        EXPECT_EQ(d.outputFormat, c.output);
        EXPECT_EQ(d.inputFormat, c.input);
        EXPECT_EQ(d.fWidth, c.fWidth);
        EXPECT_EQ(d.normalized, c.normalized);
    }
}

TEST(Descriptor, PrefixNamesTheProgram) {
    const auto parsed = quon::helm::parseDescriptor("( 6e10.5)", "trcgen:");
    EXPECT_TRUE(parsed.fatal);
    // Every message starts with the given prefix and two spaces, and the blank warning still comes
    // before the fatal error.
    EXPECT_EQ(parsed.messages, "trcgen:  Avoid blanks in format\ntrcgen:  e-format error\n");
}

TEST(Descriptor, BadCharactersCountTwiceTowardTheScanLimit) {
    // Each bad character uses two of the 31 characters the scan may look at:
    // after 16 of them the letter is out of reach, after 14 it is not.
    const auto stopped = quon::helm::parseDescriptor("(xxxxxxxxxxxxxxxx6e12.5)", "wavein:");
    // Sixteen bad characters use 32 counts, past the 31; fourteen use 28, which leaves room for
    // the count and the letter.
    EXPECT_TRUE(stopped.fatal);
    const auto read = quon::helm::parseDescriptor("(xxxxxxxxxxxxxx6e12.5)", "wavein:");
    EXPECT_FALSE(read.fatal);
    EXPECT_EQ(read.descriptor.perline, 6);
}

TEST(Descriptor, NormalizedFormFitsTheBuffer) {
    // No parentheses and a long count: the normalised text is cut to 31 characters.
    const auto parsed = quon::helm::parseDescriptor("0000000000000000000000006e12.5", "wavein:");
    ASSERT_FALSE(parsed.fatal);
    EXPECT_EQ(parsed.descriptor.perline, 6);
    // Thirty-one characters leave one byte of a 32-byte buffer, like the form buffer chkform gets,
    // for the terminator.
    EXPECT_EQ(parsed.descriptor.normalized.size(), 31u);
}

TEST(Descriptor, CStyleEntryFillsTheCallersBuffers) {
    char form[32] = "( 7e14.5)\n";
    char out[128], in[128];
    int width = -1;
    // chkform prints its messages instead of returning them, so standard error is captured to
    // compare.
    testing::internal::CaptureStderr();
    const int perline = quon::helm::chkform("wavein:", form, out, in, &width);
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "wavein:  Avoid blanks in format\n");
    EXPECT_EQ(perline, 7);
    // The form is rewritten in place with the normalised text, without the blank and the line end.
    EXPECT_STREQ(form, "(7e14.5)");
    EXPECT_STREQ(out, "%14.5e");
    EXPECT_STREQ(in, "%14f");
    // An e conversion sets the width to 0, replacing the -1 stored first.
    EXPECT_EQ(width, 0);

    // An unterminated buffer is read no further than its 32 bytes.
    char full[32];
    // Blanks fill all 32 bytes and no terminator follows; the normalised text written back must
    // still end inside the buffer.
    std::memset(full, ' ', sizeof full);
    std::memcpy(full, "(4f10.3)", 8);
    testing::internal::CaptureStderr();
    EXPECT_EQ(quon::helm::chkform("trcgen:", full, out, in, &width), 4);
    testing::internal::GetCapturedStderr();
    EXPECT_STREQ(full, "(4f10.3)");
    EXPECT_EQ(width, 10);
}

TEST(DescriptorDeathTest, FatalDescriptorEndsWithStatus255) {
    char form[32] = "(6i8)\n";
    char out[128], in[128];
    int width = 0;
    // EXPECT_EXIT runs the call in a child process and matches its standard error against the
    // message.
    EXPECT_EXIT(quon::helm::chkform("trcgen:", form, out, in, &width), testing::ExitedWithCode(255),
                "trcgen:  unknown format error\n");
}

}  // namespace
