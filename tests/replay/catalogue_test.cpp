// The replay's reading of the shared run index and its tables.
#include <gtest/gtest.h>

#include "quon/replay/replay.hpp"

using namespace quon::replay;

namespace {

// The index is read line by line, and then finishedRuns picks one counted run per event; the two
// calls are tested together because the second takes the first's records.
TEST(ReplayIndex, TheLastRunOfTheCurrentEventLineCountsAndDamagedLinesAreSkipped) {
    // Five lines: event 1 runs twice, event 2 runs twice, and event 3's only line stops partway
    // through a field.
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
    // The cut line does not parse and is dropped, so four records remain in file order. records[1]
    // is event 2's first run, the only one with a non-null reason.
    const auto records = readRunIndex(index);
    ASSERT_EQ(records.size(), 4u);
    EXPECT_EQ(records[1].reason, "no usable station");

    // Event 2's second run was of an earlier revision (another event line).
    const std::map<int, std::string> current = {{1, "line one"}, {2, "line two"}, {3, "x"}};
    // Each run directory is mapped to the event line it ran with. The lookup below returns an
    // empty optional for a directory it does not hold.
    const std::map<std::string, std::string> ran = {{"/r/events/0001", "line one"},
                                                    {"/r/events/0001.2", "line one"},
                                                    {"/r/events/0002", "line two"},
                                                    {"/r/events/0002.2", "old line two"}};
    // The result is keyed by event number and built from the records, the current line of each
    // event, and that lookup.
    const auto done = finishedRuns(records, current, [&](const std::string& d) {
        auto it = ran.find(d);
        return it == ran.end() ? std::optional<std::string>() : it->second;
    });
    // Traced: event 1's runs both used "line one", so its later run counts. Event 2's later run
    // used "old line two", so its earlier run counts. Event 3 has no readable record and is
    // absent.
    ASSERT_EQ(done.size(), 2u);
    EXPECT_EQ(done.at(1).dir, "/r/events/0001.2");
    EXPECT_EQ(done.at(1).outcome, "degraded");
    // The counted run of event 2 is the failed one: a run whose outcome is "failed" still counts
    // as finished for its line.
    EXPECT_EQ(done.at(2).dir, "/r/events/0002");
}

TEST(ReplayTables, QuoteWhatCsvNeedsAndLeaveUnsolvedColumnsEmpty) {
    Row solved;
    // The public id holds a comma, so the CSV must quote it.
    solved.event = {7, "smi:x/a,b"};
    solved.originTime = "2023-07-16T14:05:37.420Z";
    solved.outcome = "clean";
    solved.solved = true;
    // Mw 4.416 is written with two decimals, as 4.42.
    solved.mw = 4.416;
    solved.gradeReasons = "fit: \"weak\"";
    solved.qc = "DEVL r: reversed polarity suspected";
    // 24.6 degrees is written as a whole number, 25.
    solved.jackknifeKaganMaxDeg = 24.6;
    Row failed;
    failed.event = {8, "smi:x/c"};
    failed.outcome = "failed";
    failed.reason = "no usable station";
    const std::string csv = csvTable({solved, failed});
    // The event number is zero-padded to four digits, 7 becoming "0007".
    EXPECT_NE(csv.find("0007,\"smi:x/a,b\",2023-07-16T14:05:37.420Z,"), std::string::npos) << csv;
    EXPECT_NE(csv.find(",clean,4.42,"), std::string::npos) << csv;
    // The grade reasons contain quotes, so the field is quoted and each inner quote doubled. The
    // QC text has neither comma nor quote and stays bare.
    EXPECT_NE(csv.find(",\"fit: \"\"weak\"\"\",DEVL r: reversed polarity suspected,25,"),
              std::string::npos)
        << csv;
    // A failed row leaves every solution column empty, puts its reason after them, and still ends
    // with an empty last column.
    EXPECT_NE(csv.find(",failed,,,,,,,,,,,,,,no usable station,\n"), std::string::npos) << csv;

    const std::string page = indexPage({solved, failed}, "Replay of <catalogue>");
    // The title's angle brackets are HTML-escaped.
    EXPECT_NE(page.find("<title>Replay of &lt;catalogue&gt;</title>"), std::string::npos);
    // A failed row shows its outcome and reason together.
    EXPECT_NE(page.find("failed: no usable station"), std::string::npos);
    EXPECT_NE(page.find(">DEVL r: reversed polarity suspected<"), std::string::npos) << page;
}

// What the quality checks left out and the jackknife's largest turn come
// from a run's event.json; a station without checks or a check that passed
// or was kept adds nothing.
TEST(ReplayTables, TheChecksAndTheJackknifeComeFromTheRunsEventJson) {
    // DEVL's r check is excluded and its t check passes. LSUM is unused, with one excluded check
    // and one "failed but kept". KASH has no qc object at all.
    const std::string eventJson = R"({
      "solution": {"mw": 4.5, "depth_km": 39, "variance_reduction": 28.4, "variance": 1e-9,
                   "nodal_plane_1": {"strike": 12, "dip": 43, "rake": -110},
                   "nodal_plane_2": {"strike": 218, "dip": 50, "rake": -72}},
      "uncertainty": {"kagan_max_deg": 25.2},
      "quality": {"grade": "D", "reasons": ["fit: variance reduction 28.4 %"]},
      "stations": [
        {"name": "DEVL", "used": true, "qc": {"checks": [
          {"check": "polarity", "component": "r", "verdict": "excluded",
           "reason": "reversed polarity suspected"},
          {"check": "polarity", "component": "t", "verdict": "pass", "reason": ""}]}},
        {"name": "LSUM", "used": false, "qc": {"checks": [
          {"check": "amplitude", "component": null, "verdict": "excluded",
           "reason": "gain or metadata suspected"},
          {"check": "shift", "component": null, "verdict": "failed but kept",
           "reason": "shift at the alignment bound"}]}},
        {"name": "KASH", "used": true}]})";
    Row row;
    ASSERT_TRUE(readSolution(eventJson, row));
    EXPECT_EQ(row.grade, "D");
    EXPECT_EQ(row.gradeReasons, "fit: variance reduction 28.4 %");
    // Only "excluded" checks are listed, in station order and joined by "; ". The component
    // follows the name when present: DEVL's becomes "DEVL r", LSUM's null component gives "LSUM".
    // An unused station still contributes.
    EXPECT_EQ(row.qc, "DEVL r: reversed polarity suspected; LSUM: gain or metadata suspected");
    ASSERT_TRUE(row.jackknifeKaganMaxDeg);
    EXPECT_DOUBLE_EQ(*row.jackknifeKaganMaxDeg, 25.2);

    // A run with fewer than three stations has no jackknife.
    Row few;
    // A null kagan_max_deg leaves the optional empty, and with no stations the QC text is the
    // empty string.
    ASSERT_TRUE(readSolution(R"({"solution": {"mw": 4.5, "depth_km": 39,
        "variance_reduction": 28.4, "nodal_plane_1": {"strike": 1, "dip": 2, "rake": 3},
        "nodal_plane_2": {"strike": 1, "dip": 2, "rake": 3}},
        "uncertainty": {"kagan_max_deg": null}})",
                             few));
    EXPECT_FALSE(few.jackknifeKaganMaxDeg);
    EXPECT_EQ(few.qc, "");
}

TEST(ReplayPlan, ReadsBackWhatItWrote) {
    const Plan p{"/data/catalogue.xml", "/site/quon.config", {{1, "smi:x/a"}, {2, "smi:x/b"}}};
    // readPlan returns a value that converts to false on failure and carries error().
    auto back = readPlan(writePlan(p));
    ASSERT_TRUE(back) << back.error();
    EXPECT_EQ(back->config, p.config);
    ASSERT_EQ(back->events.size(), 2u);
    EXPECT_EQ(back->events[1].publicId, "smi:x/b");
    // A document holding only the format field is refused.
    EXPECT_FALSE(readPlan("{\"format\": \"quon replay 1\"}"));
}

}  // namespace
