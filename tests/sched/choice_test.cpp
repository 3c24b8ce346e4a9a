// The choice of the three nearest candidates and the inversion input.
#include "choice.hpp"

#include <gtest/gtest.h>

#include "capture.hpp"
#include "quon/windows.hpp"
#include "regions.hpp"

namespace quon::sched {
namespace {

// Every slot index is preset to the count plus one to mark it empty: one distance gives 2 and two
// give 3. Distances are offered in order with their position as the index.
Slots offer(std::initializer_list<float> distances) {
    Slots slots;
    const int empty = static_cast<int>(distances.size()) + 1;
    slots.index = {empty, empty, empty};
    int k = 0;
    for (float d : distances) offerCandidate(slots, d, k++);
    return slots;
}

TEST(SchedChoice, SlotsHoldTheThreeNearestWithEarlierWinningTies) {
    struct Case {
        const char* what;
        std::initializer_list<float> dist;
        std::array<float, 3> slotDist;
        std::array<int, 3> slotIndex;
    };
    // Take "nearer pushes down": 100, 200 and 300 fill the slots. Then 150 enters the second slot,
    // 200 moves to the third and 300 drops out, so the indices read 0, 3, 1. A distance equal to
    // one already held is dropped, which is why the second 60 and the second 70 never enter.
    const Case cases[] = {
        {"decreasing", {80, 70, 60, 50}, {50, 60, 70}, {3, 2, 1}},
        {"increasing", {50, 60, 70, 80}, {50, 60, 70}, {0, 1, 2}},
        {"one", {120}, {120, 1000, 1000}, {0, 2, 2}},
        {"tie for first", {60, 60}, {60, 1000, 1000}, {0, 3, 3}},
        {"tie for second", {50, 70, 70, 90}, {50, 70, 90}, {0, 1, 3}},
        {"tie for third", {50, 60, 70, 70}, {50, 60, 70}, {0, 1, 2}},
        {"nearer pushes down", {100, 200, 300, 150}, {100, 150, 200}, {0, 3, 1}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const Slots s = offer(c.dist);
        EXPECT_EQ(s.dist, c.slotDist);
        EXPECT_EQ(s.index, c.slotIndex);
    }
}

TEST(SchedChoice, CandidatesLieStrictlyBetweenTheBoundsAndMustBeUsable) {
    auto station = [](float dist, int flag) {
        StationRec s;
        s.dist = dist;
        s.flag = flag;
        return s;
    };
    // Both bounds are exclusive, so 45.0 and 400.0 fail while 45.1 and 399.9 pass. Either flag
    // makes a station unusable whatever its distance.
    EXPECT_FALSE(isCandidate(station(45.0f, 0)));
    EXPECT_TRUE(isCandidate(station(45.1f, 0)));
    EXPECT_TRUE(isCandidate(station(399.9f, 0)));
    EXPECT_FALSE(isCandidate(station(400.0f, 0)));
    EXPECT_FALSE(isCandidate(station(100.0f, kNotInRunList)));
    EXPECT_FALSE(isCandidate(station(100.0f, kRejected)));
}

TEST(SchedRegions, BoxesAndPolygonsChooseTheModelAndTheBuiltInRuleIsLeftForTheRest) {
    // A box line gives a prefix, then south, north, west and east. A polygon line gives latitude
    // and longitude pairs. The comment line is not counted, so two regions result.
    const auto regions = parseRegions(
        "scak box 58 66 -156 -140\n"
        "tri polygon 10 10  20 10  10 20\n"
        "# comment\n");
    ASSERT_TRUE(regions) << regions.error();
    ASSERT_EQ(regions->size(), 2u);
    struct Case {
        float lat, lon;
        const char* prefix;
    } cases[] = {
        {61.45f, -149.74f, "scak"}, {58.0f, -156.0f, "scak"},  // south and west edges held
        {66.0f, -150.0f, "sc"},     {60.0f, -140.0f, "sc"},    // north and east edges not
        {12.0f, 12.0f, "tri"},      {16.0f, 16.0f, "sc"},      // beyond the hypotenuse
        {37.0f, -121.0f, "gil7_"},                             // the built-in rule
    };
    for (const auto& c : cases)
        EXPECT_EQ(chooseModel(*regions, c.lat, c.lon).prefix, c.prefix) << c.lat << " " << c.lon;
    // A point left to the built-in rule has no region. A chosen region records the text line it
    // came from, here 2 for the triangle.
    EXPECT_EQ(chooseModel(*regions, 37.0f, -121.0f).region, nullptr);
    EXPECT_EQ(chooseModel(*regions, 12.0f, 12.0f).region->line, 2);

    const struct {
        const char* text;
        const char* error;
    } bad[] = {
        {"\nx box 1 2\n", "line 2: a box is four numbers: south, north, west, east"},
        {"x polygon 1 2 3 4 5\n",
         "line 1: a polygon is three or more latitude and longitude pairs"},
        {"x box 1 2 3 four\n", "line 1: \"four\" is not a number"},
        {"x box 2 1 3 4\n",
         "line 1: a box's south must lie below its north and its west below "
         "its east"},
        {"x box 1 2 3 200\n",
         "line 1: latitudes lie within -90..90 and longitudes within -180..180"},
        {"../x box 1 2 3 4\n",
         "line 1: \"../x\" is no model prefix (1 to 32 letters, digits and _)"},
        {"x\n", "line 1: the prefix must be followed by box or polygon"},
    };
    for (const auto& b : bad) EXPECT_EQ(parseRegions(b.text).error(), b.error) << b.text;
}

TEST(SchedChoice, ModelPrefixRoundedDistanceAndWindow) {
    // These points pin the built-in rule. At latitude 37, -121 and -120.6 give gil7_ while -119.5
    // gives sc. At latitude 40, -123 gives gil7_ while -122.2 gives sc.
    EXPECT_STREQ(modelPrefix(37.0f, -121.0f), "gil7_");
    EXPECT_STREQ(modelPrefix(37.0f, -119.5f), "sc");
    EXPECT_STREQ(modelPrefix(37.0f, -120.6f), "gil7_");
    EXPECT_STREQ(modelPrefix(40.0f, -123.0f), "gil7_");
    EXPECT_STREQ(modelPrefix(40.0f, -122.2f), "sc");
    EXPECT_STREQ(modelPrefix(34.0f, -118.0f), "sc");
    EXPECT_STREQ(modelPrefix(42.0f, -125.0f), "sc");

    // Distances round to the nearest 5 km, with a half rounding up: 102.4 gives 100, 102.5 gives
    // 105 and 47.4 gives 45.
    EXPECT_EQ(windows::roundedDistanceKm(102.4f), 100);
    EXPECT_EQ(windows::roundedDistanceKm(102.5f), 105);
    EXPECT_EQ(windows::roundedDistanceKm(47.4f), 45);

    // Magnitude 4.2 has a high limit of 0.05, which gives a 120 s window. Magnitude 3.5 has 0.1,
    // which gives 60 s.
    EXPECT_EQ(windows::windowLengthS(bandLimits(4.2f).high), 120);
    EXPECT_EQ(windows::windowLengthS(bandLimits(3.5f).high), 60);
}

TEST(SchedChoice, BandLimitsByMagnitude) {
    // Below 3.9 the band is 0.02 to 0.1. From 3.9 to just under 5.0 it is 0.02 to 0.05. At 5.0 and
    // above the low limit falls to 0.01.
    const std::pair<float, BandLimits> cases[] = {{3.89f, {0.02f, 0.1f}},
                                                  {3.9f, {0.02f, 0.05f}},
                                                  {4.99f, {0.02f, 0.05f}},
                                                  {5.0f, {0.01f, 0.05f}}};
    for (const auto& [m, want] : cases) {
        EXPECT_EQ(bandLimits(m).low, want.low) << m;
        EXPECT_EQ(bandLimits(m).high, want.high) << m;
    }
}

StationRec station(std::string name, std::string stream, float dist, float az, int flag) {
    StationRec s;
    s.name = std::move(name);
    s.stream = std::move(stream);
    s.dist = dist;
    s.az = az;
    s.flag = flag;
    return s;
}

TEST(SchedChoice, InversionInputListsChosenStationsInTableOrder) {
    // Only kChosen rows are written, in table order rather than by distance, so SKIP is left out.
    // File names carry the high limit to two decimals. Azimuths are printed to one decimal: 200.25
    // gives 200.2 and 359.96 gives 360.0. Each Green-function line joins the prefix, the rounded
    // distance (102.5 gives 105), "d" and the given number.
    const std::vector<StationRec> table{station("FAR", "BH", 70.0f, 10.0f, kChosen),
                                        station("SKIP", "BH", 65.0f, 0.0f, kUsable),
                                        station("MID", "HL", 102.5f, 200.25f, kChosen),
                                        station("NEAR", "BH", 50.0f, 359.96f, kChosen)};
    EXPECT_EQ(inversionInput(table, 21, 1, bandLimits(4.2f), "gil7_"),
              "3 21 1 1\n"
              "FAR_f0.05_BH.data 70.0  10.0 0 120\n"
              "MID_f0.05_HL.data 102.5  200.2 0 120\n"
              "NEAR_f0.05_BH.data 50.0  360.0 0 120\n"
              "gil7_70d21 0 120\n"
              "gil7_105d21 0 120\n"
              "gil7_50d21 0 120\n");
    const std::vector<StationRec> one{station("ONE", "BH", 80.0f, 45.0f, kChosen)};
    // Magnitude 3.5 gives a high limit of 0.1, so the file reads f0.10 and the window is 60 s. The
    // empty prefix part is simply "sc".
    EXPECT_EQ(inversionInput(one, 5, 0, bandLimits(3.5f), "sc"),
              "1 5 1 0\nONE_f0.10_BH.data 80.0  45.0 0 60\nsc80d5 0 60\n");
}

TEST(SchedChoice, SlotLinesShowEmptySlots) {
    std::vector<StationRec> table(2);
    table[0].name = "AAA";
    table[0].stream = "BH";
    table[0].flag = kUsable;
    table[1].name = "BBB";
    table[1].stream = "HL";
    table[1].flag = kUsable;
    Slots slots;
    // With two rows the empty marker is 3, and only row 1 is offered, at 88.5.
    slots.index = {3, 3, 3};
    offerCandidate(slots, 88.5f, 1);
    test::Capture cap;
    chooseStations(cap.console(), table, slots);
    // Empty slots print distance 1000, index 3 and blank names. Only the station in a filled slot
    // is flagged kChosen; row 0 keeps kUsable.
    EXPECT_EQ(cap.out(),
              "min1=88.500\tmin2=1000.000\tmin3=1000.000\n"
              "min1f=1\tmin2f=3\tmin3f=3\n"
              "BBB_dtream=HL\t_dtream=\t_dtream=\n");
    EXPECT_EQ(table[0].flag, kUsable);
    EXPECT_EQ(table[1].flag, kChosen);
}

}  // namespace
}  // namespace quon::sched
