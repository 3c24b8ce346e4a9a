// The scan itself, on buffers, with a fixed reading date.
#include "trigger_scan.hpp"

#include <gtest/gtest.h>

#include <string>
#include <variant>

namespace {

using quon::scan::Date;
using quon::scan::EventFile;
using quon::scan::Say;
using quon::scan::ScanOptions;

ScanOptions readOn(int year, int month, int day) {
    ScanOptions o;
    o.today = Date{year, month, day};
    return o;
}

TEST(EventYear, MessagesFromLateLastYearBelongToIt) {
    struct Case {
        Date today;
        int month, day;
        int year;
    } cases[] = {
        {{2025, 1, 1}, 12, 31, 2024},  // read just after New Year
        {{2025, 1, 1}, 1, 1, 2025},
        {{2025, 1, 1}, 1, 2, 2025},  // a day ahead of the clock is
                                     // still this year
        {{2025, 1, 1}, 1, 3, 2024},
        {{2025, 7, 16}, 7, 16, 2025},
        {{2025, 7, 16}, 3, 1, 2025},
        {{2025, 7, 16}, 7, 18, 2024},
        {{2024, 3, 1}, 2, 29, 2024},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(
            quon::scan::eventYear(c.month, c.day, readOn(c.today.year, c.today.month, c.today.day)),
            c.year)
            << c.month << "/" << c.day << " read on " << c.today.year << "-" << c.today.month << "-"
            << c.today.day;
    }
    ScanOptions forced = readOn(2025, 1, 1);
    forced.forcedYear = 1999;
    EXPECT_EQ(quon::scan::eventYear(12, 31, forced), 1999);
    EXPECT_EQ(quon::scan::eventYear(1, 2, forced), 1999);
}

TEST(ScanTrigger, EventLineCarriesTheYearAndItsDayOfYear) {
    const std::string message =
        "LUMO Preliminary\nignored\nignored\n4.2 12:30 12/31 37 0 122 0 8.0 77\n";
    auto steps = quon::scan::scanTrigger(message, readOn(2025, 1, 1));
    ASSERT_EQ(steps.size(), 3u);
    const auto& event = std::get<EventFile>(steps[1]);
    EXPECT_EQ(event.number, 77);
    EXPECT_EQ(event.line,
              "quon.config 2024 366 12 30 0.0 37.000000 -122.000000 8.000000 4.200000 77\n");
    // The event file is written between the echo of the message and "HERE".
    EXPECT_EQ(std::get<Say>(steps[0]).text,
              "LUMO Preliminary\n\n LUMO Preliminary\n4.2 12:30 12/31 37 0 122 0 8.0 77\n\n");
    EXPECT_EQ(std::get<Say>(steps[2]).text, "HERE\n");
}

std::string sayAll(const std::string& trigger) {
    std::string text;
    for (const auto& step : quon::scan::scanTrigger(trigger, readOn(2025, 6, 1))) {
        if (auto* say = std::get_if<Say>(&step))
            text += say->text;
        else
            text += "<event " + std::to_string(std::get<EventFile>(step).number) + ">";
    }
    return text;
}

TEST(ScanTrigger, LinesAreTakenIn119CharacterPieces) {
    // The header words stand at the start of the line's second piece.
    std::string trigger =
        std::string(119, 'x') + "LUMO Preliminary\na\nb\n4.0 1:2 3/4 1 0 1 0 1 5\n";
    EXPECT_EQ(sayAll(trigger),
              "LUMO Preliminary\n\n LUMO Preliminary\n4.0 1:2 3/4 1 0 1 0 1 5\n\n"
              "<event 5>HERE\n");
}

TEST(ScanTrigger, MessageCutShortByTheEndOfTheFileIsNotAnEvent) {
    // The data line is then the last line read, here the header itself.
    EXPECT_EQ(sayAll("LUMO Preliminary\n"),
              "LUMO Preliminary\n\n LUMO Preliminary\nLUMO Preliminary\n\n"
              "Not a lumo event message\nHERE\n");
}

TEST(ScanTrigger, ValuesADataLineLacksComeFromThePreviousMessage) {
    // The magnitude and event number are preset for every message; a data line
    // that stops early leaves the event number at -1.
    EXPECT_EQ(sayAll("LUMO Preliminary\na\nb\n2.0 10:20 03/04 30 30 120 30 5.0 11\n"
                     "LUMO Preliminary\na\nb\n4.5 11:21\n"),
              "LUMO Preliminary\n\n LUMO Preliminary\n2.0 10:20 03/04 30 30 120 30 5.0 11\n\n"
              "Lumo event 0011 is too small to proceed\nHERE\n"
              "LUMO Preliminary\n\n LUMO Preliminary\n4.5 11:21\n\n"
              "Not a lumo event message\nHERE\n");
    // A time word that does not read keeps the previous hour and minute.
    auto steps = quon::scan::scanTrigger(
        "LUMO Preliminary\na\nb\n2.0 10:20 03/04 30 30 120 30 5.0 11\n"
        "LUMO Preliminary\na\nb\n4.5 --:-- 03/05 30 30 120 30 5.0 12\n",
        readOn(2025, 6, 1));
    ASSERT_EQ(steps.size(), 3u);
    EXPECT_EQ(std::get<EventFile>(steps[1]).line,
              "quon.config 2025 64 10 20 0.0 30.500000 -120.500000 5.000000 4.500000 12\n");
}

TEST(ScanTrigger, OverLongTimeAndDateWordsAreCutAndTheLineReadsOn) {
    std::string trigger =
        "LUMO Preliminary\na\nb\n4.0 14:05:30.2500 07/16/2024xx 37 0 122 0 8.0 9\n";
    auto steps = quon::scan::scanTrigger(trigger, readOn(2025, 8, 1));
    ASSERT_EQ(steps.size(), 3u);
    // The seconds are read from the whole word.
    EXPECT_EQ(std::get<EventFile>(steps[1]).line,
              "quon.config 2025 197 14 5 30.25 37.000000 -122.000000 8.000000 4.000000 9\n");
}

TEST(ScanTrigger, TheOriginSecondsOfTheTimeWordReachTheEventLine) {
    struct Case {
        const char* word;
        const char* seconds;
    } cases[] = {
        {"14:05", "0.0"},          // hour and minute alone: the minute
        {"14:05:37.42", "37.42"},  // longer than the field that keeps hour and minute
        {"14:05:07", "7.0"},      {"14:05:59.9996", "59.999"},  // cut to the millisecond, never
                                                                // into the next minute
        {"14:05:00.000", "0.0"},  {"14:05:60", "0.0"},          // not a second of the minute
        {"14:05:1e1", "0.0"},     {"14:05:-3", "0.0"},         {"14:05:.5", "0.0"},
        {"14:05:007", "0.0"},     {"14:05:", "0.0"},
    };
    for (const auto& c : cases) {
        const std::string trigger =
            std::string("LUMO Preliminary\na\nb\n4.0 ") + c.word + " 07/16 37 0 122 0 8.0 9\n";
        auto steps = quon::scan::scanTrigger(trigger, readOn(2025, 8, 1));
        ASSERT_EQ(steps.size(), 3u) << c.word;
        EXPECT_EQ(std::get<EventFile>(steps[1]).line,
                  std::string("quon.config 2025 197 14 5 ") + c.seconds +
                      " 37.000000 -122.000000 8.000000 4.000000 9\n")
            << c.word;
    }
}

}  // namespace
