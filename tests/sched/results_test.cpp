// Reading the result blocks back and the summary line and record.
#include "results.hpp"

#include <gtest/gtest.h>

#include "sched_fixture.hpp"

namespace quon::sched {
namespace {

using test::Block;
using test::blockText;

// Only the depth, the variance reduction and the first tensor element vary between blocks; every
// other value is fixed.
Block block(int depth, double varRed, double mxx) {
    return {depth, 2.5e22, 4.3, 120, 30, -170, -10, 80, 80, varRed, {mxx, 1.0, 2.0, 3.0, 4.0, 5.0},
            90,    10,     3};
}

TEST(SchedResults, BestBlockIsTheGreatestVarianceReductionEarlierWinningTies) {
    struct Case {
        const char* what;
        std::vector<double> varRed;
        int bestDepth;
    };
    // Depths start at 5 and step by 3, so block positions 0 to 3 have depths 5, 8, 11 and 14.
    // "late best" peaks at position 3, which gives 14. In "tie" the first 60 is kept.
    const Case cases[] = {
        {"rising", {50.0, 60.0}, 8},
        {"tie", {60.0, 60.0}, 5},
        {"falling", {70.0, 60.0, 65.0}, 5},
        {"late best", {10.0, 20.0, 15.0, 40.0}, 14},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        std::string text;
        int depth = 5;
        for (double vr : c.varRed) {
            text += blockText(block(depth, vr, depth * 10.0));
            depth += 3;
        }
        const auto best = bestSolution(text);
        ASSERT_TRUE(best);
        EXPECT_EQ(best->depth, c.bestDepth);
        // Every value of the best solution comes from its own block.
        EXPECT_EQ(best->m[0], static_cast<float>(c.bestDepth * 10.0));
    }
}

TEST(SchedResults, TensorOfTheBestBlockIsNotTakenFromTheBlockBefore) {
    Block first = block(5, 40.0, 111.0);
    first.pdc = 11;
    first.quality = 1;
    Block second = block(8, 70.0, 222.0);
    second.pdc = 22;
    second.pclvd = 78;
    second.quality = 4;
    const auto best = bestSolution(blockText(first) + blockText(second));
    ASSERT_TRUE(best);
    EXPECT_EQ(best->m[0], 222.0f);
    EXPECT_EQ(best->pdc, 22);
    EXPECT_EQ(best->pclvd, 78);
    EXPECT_EQ(best->quality, 4);

    // A key the best block lacks is not borrowed from the block before, and
    // a block without a VarRed= line is never the best.
    std::string lacking = blockText(second);
    // Cutting from "Pdc=" to "Pclvd=" removes exactly the Pdc line, because blockText writes Pdc
    // just before Pclvd. Likewise VarRed comes before Mxx.
    lacking.erase(lacking.find("Pdc="), lacking.find("Pclvd=") - lacking.find("Pdc="));
    std::string noVarRed = blockText(block(11, 0.0, 333.0));
    noVarRed.erase(noVarRed.find("VarRed="), noVarRed.find("Mxx=") - noVarRed.find("VarRed="));
    const auto partial = bestSolution(blockText(first) + lacking + noVarRed);
    ASSERT_TRUE(partial);
    EXPECT_EQ(partial->depth, 8);
    // The Pdc is 0, not the first block's 11, while Quality 4 still comes from the best block
    // itself.
    EXPECT_EQ(partial->pdc, 0);
    EXPECT_EQ(partial->quality, 4);
}

TEST(SchedResults, KeyLinesAreReadAsTheirConversionsRead) {
    // "Mo =" with a space is not the Mo key, so mo stays 2.0e22. The trailing "dyne-cm" and the
    // noise line are ignored. A pair split on ';' may carry spaces on either side.
    const auto best = bestSolution(
        "Depth=11\nMo=2.0e22 dyne-cm\nMo =5.0e23\nMw=4.1\nStrike=10 ; 200\nRake=-90;-80\n"
        "Dip= 45 ; 50\nVarRed=55.5\nnoise line\nMxx=1.5\nPdc=70\nPclvd=30\nQuality=2\n");
    ASSERT_TRUE(best);
    EXPECT_EQ(best->depth, 11);
    EXPECT_EQ(best->mo, 2.0e22f);
    EXPECT_EQ(best->mw, 4.1f);
    EXPECT_EQ(best->strike[0], 10.0f);
    EXPECT_EQ(best->strike[1], 200.0f);
    EXPECT_EQ(best->rake[0], -90.0f);
    EXPECT_EQ(best->rake[1], -80.0f);
    EXPECT_EQ(best->dip[0], 45.0f);
    EXPECT_EQ(best->dip[1], 50.0f);
    EXPECT_EQ(best->varRed, 55.5f);
    EXPECT_EQ(best->m[0], 1.5f);
    EXPECT_EQ(best->pdc, 70);
}

TEST(SchedResults, NoSolutionWithoutAPositiveVarianceReduction) {
    // An empty text, a block without VarRed, and blocks whose values are only zero or negative all
    // give no solution.
    EXPECT_FALSE(bestSolution(""));
    EXPECT_FALSE(bestSolution("Depth=5\nMo=1e22\n"));
    EXPECT_FALSE(bestSolution(blockText(block(5, 0.0, 1.0)) + blockText(block(8, -3.0, 1.0))));
}

TEST(SchedResults, SummaryLineAndRecord) {
    const EventSummary event{1234, "20000229070500", 37.12f, -121.5f, 8.0f, 3};
    Solution s;
    s.depth = 8;
    s.mo = 2.31e22f;
    s.mw = 4.3f;
    s.strike = {120.0f, 30.0f};
    s.rake = {-170.0f, -10.0f};
    s.dip = {80.0f, 80.0f};
    s.varRed = 72.3f;
    s.m = {577.5f, -231.0f, 23.1f, 0.0f, -4620.0f, 11.55f};
    s.pdc = 85;
    s.pclvd = 15;
    s.quality = 3;
    EXPECT_EQ(summaryLine(event, s),
              "LUMOMT:1234 4.3 20000229070500 37.12 -121.50 8.0 2.31E+22 120,-170,80  30,-10,80 8 "
              "VR72.3");
    // The tensor elements in units of Mo / 1e20 (231 here).
    EXPECT_EQ(summaryRecord(event, s),
              "1234 \n1 \n2.31e+22 \n4.30 \n 2.500 \n-1.000 \n 0.100 \n 0.000 \n-20.000 \n 0.050 \n"
              " 120.0 \n80.0 \n-170.0 \n  30.0 \n80.0 \n -10.0 \n"
              " 8.\n 0.0\n 3\n 9\n  85\n   15\n 3\n");
}

TEST(SchedResults, ScaleOfTheRecord) {
    const EventSummary event{1, "20000229070500", 0.0f, 0.0f, 0.0f, 1};
    Solution s;
    s.mo = 2.5e22f;
    s.m[0] = 250.0f;
    s.depth = 14;
    const std::string record = summaryRecord(event, s);
    // Here Mo / 1e20 = 250, so an element of 250 prints as 1.000. An unset mw prints 0.00, and
    // depth 14 prints as "14.".
    EXPECT_EQ(record.substr(0, record.find(" 1.000 \n")), "1 \n1 \n2.50e+22 \n0.00 \n");
    EXPECT_NE(record.find("\n14.\n"), std::string::npos);
}

}  // namespace
}  // namespace quon::sched
