// The replay's reading of the shared run index and its tables.
#include <gtest/gtest.h>

#include "quon/replay/replay.hpp"

using namespace quon::replay;

namespace {

TEST(ReplayIndex, TheLastRunOfTheCurrentEventLineCountsAndDamagedLinesAreSkipped) {
    const std::string index =
        R"({"event":1,"dir":"/r/events/0001","outcome":"clean","exit":0,"reason":null})"
        "\n"
        R"({"event":2,"dir":"/r/events/0002","outcome":"failed","exit":255,"reason":"no usable station"})"
        "\n"
        R"({"event":1,"dir":"/r/events/0001.2","outcome":"degraded","exit":3,"reason":null})"
        "\n"
        R"({"event":3,"dir":"/r/events/0003","outc)"
        "\n"  // cut short by a kill
        R"({"event":2,"dir":"/r/events/0002.2","outcome":"clean","exit":0,"reason":null})"
        "\n";
    const auto records = readRunIndex(index);
    ASSERT_EQ(records.size(), 4u);
    EXPECT_EQ(records[1].reason, "no usable station");

    // Event 2's second run was of an earlier revision (another event line).
    const std::map<int, std::string> current = {{1, "line one"}, {2, "line two"}, {3, "x"}};
    const std::map<std::string, std::string> ran = {{"/r/events/0001", "line one"},
                                                    {"/r/events/0001.2", "line one"},
                                                    {"/r/events/0002", "line two"},
                                                    {"/r/events/0002.2", "old line two"}};
    const auto done = finishedRuns(records, current, [&](const std::string& d) {
        auto it = ran.find(d);
        return it == ran.end() ? std::optional<std::string>() : it->second;
    });
    ASSERT_EQ(done.size(), 2u);
    EXPECT_EQ(done.at(1).dir, "/r/events/0001.2");
    EXPECT_EQ(done.at(1).outcome, "degraded");
    EXPECT_EQ(done.at(2).dir, "/r/events/0002");
}

TEST(ReplayTables, QuoteWhatCsvNeedsAndLeaveUnsolvedColumnsEmpty) {
    Row solved;
    solved.event = {7, "smi:x/a,b"};
    solved.originTime = "2023-07-16T14:05:37.420Z";
    solved.outcome = "clean";
    solved.solved = true;
    solved.mw = 4.416;
    solved.qc = "fit: \"weak\"";
    Row failed;
    failed.event = {8, "smi:x/c"};
    failed.outcome = "failed";
    failed.reason = "no usable station";
    const std::string csv = csvTable({solved, failed});
    EXPECT_NE(csv.find("0007,\"smi:x/a,b\",2023-07-16T14:05:37.420Z,"), std::string::npos) << csv;
    EXPECT_NE(csv.find(",clean,4.42,"), std::string::npos) << csv;
    EXPECT_NE(csv.find(",\"fit: \"\"weak\"\"\","), std::string::npos) << csv;
    EXPECT_NE(csv.find(",failed,,,,,,,,,,,,no usable station,\n"), std::string::npos) << csv;

    const std::string page = indexPage({solved, failed}, "Replay of <catalogue>");
    EXPECT_NE(page.find("<title>Replay of &lt;catalogue&gt;</title>"), std::string::npos);
    EXPECT_NE(page.find("failed: no usable station"), std::string::npos);
}

TEST(ReplayPlan, ReadsBackWhatItWrote) {
    const Plan p{"/data/catalogue.xml", "/site/quon.config", {{1, "smi:x/a"}, {2, "smi:x/b"}}};
    auto back = readPlan(writePlan(p));
    ASSERT_TRUE(back) << back.error();
    EXPECT_EQ(back->config, p.config);
    ASSERT_EQ(back->events.size(), 2u);
    EXPECT_EQ(back->events[1].publicId, "smi:x/b");
    EXPECT_FALSE(readPlan("{\"format\": \"quon replay 1\"}"));
}

}  // namespace
