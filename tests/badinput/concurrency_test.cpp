// Two scheduler runs started at the same moment in sibling working
// directories: each adds its summary line to the shared ../wexlo.log whole,
// never cut into or mixed with the other's.
#include <gtest/gtest.h>

#include <algorithm>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "console.hpp"
#include "sched_fixture.hpp"

namespace quon::sched::test {
namespace {

TEST(SchedConcurrency, SiblingRunsAppendWholeLinesToTheRunLog) {
    SchedSite site;
    site.writeStations("AAA 37.5 -121.0\n");
    // Four rounds of two simultaneous runs leave eight lines in the shared log, and every round is
    // a new chance for two appends to overlap.
    constexpr int kRounds = 4;
    std::vector<std::string> expected;
    for (int round = 0; round < kRounds; ++round) {
        std::vector<std::string> runs;
        for (int k = 0; k < 2; ++k) {
            // Ids run 1000, 1001, 1010, 1011 and so on (round 2, k = 1 gives 1021), so each
            // expected line matches exactly one run.
            const int id = 1000 + 10 * round + k;
            const std::string run = "run" + std::to_string(id);
            // The id is the event's last field and reappears after LUMOMT: in that run's summary
            // line.
            site.writeEvent(format("quon.config 2000 60 7 5 0.0 37.0 -121.0 8.0 4.2 %d\n", id),
                            run);
            site.writePlan("BHZ", goodStation("AAA", "BH"), run);
            Block b{5,  3.1e22, 4.4, 150, 60, 20, 170, 75, 70, 50.0, {310, -155, 31, 620, -3.1, 0},
                    80, 20,     3};
            site.writeBlock(5, blockText(b), run);
            runs.push_back(run);
            expected.push_back(
                format("LUMOMT:%d 4.4 20000229070500 37.00 -121.00 8.0 3.10E+22 "
                       "150,20,75  60,170,70 5 VR50.0",
                       id));
        }
        std::vector<quon::test::RunResult> results(runs.size());
        std::vector<std::thread> threads;
        for (std::size_t i = 0; i < runs.size(); ++i)
            threads.emplace_back([&, i] { results[i] = site.start(runs[i]); });
        // Joining before the next round means only runs of the same round overlap.
        for (auto& t : threads) t.join();
        for (const auto& r : results) EXPECT_EQ(r.status, 0) << r.err;
    }

    std::istringstream log(quon::test::readFile(site.root() + "/wexlo.log"));
    std::vector<std::string> lines;
    for (std::string line; std::getline(log, line);) lines.push_back(line);
    // Sorting both sides ignores which run finished first, while a cut or mixed line still matches
    // no expected line.
    std::sort(lines.begin(), lines.end());
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(lines, expected);
}

}  // namespace
}  // namespace quon::sched::test
