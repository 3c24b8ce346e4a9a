// The products' parts on small inputs: the stations' fates read back from
// the scheduler's run log, the quality grade and its criteria, the tensor's
// spherical components against the closed form, and the JSON and QuakeML
// writers on hostile text.
#include "quon/products.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <nlohmann/json.hpp>
#include <numbers>

#include "quon/kagan.hpp"

namespace qp = quon::products;

namespace {

// A run log as the scheduler writes it: a step, the stations record (the
// distance pass, the choice and the files that failed their checks), a line
// cut short by a kill, and the end.
constexpr const char* kRunLog =
    R"({"time":"2026-12-17T04:48:55.184Z","record":"step","step":"fetch HL","result":"ok"}
{"time":"2026-12-17T04:48:56.000Z","record":"stations","stations":[)"
    R"({"name":"GLAD","lat":37.354500,"lon":-119.538498,"distance_km":170.006348,"azimuth":60.1,"stream":"BH","flag":0,"fate":"not chosen","problems":[]},)"
    R"({"name":"DUNE","lat":37.361599,"lon":-120.852600,"distance_km":90.005760,"azimuth":20.2,"stream":"HL","flag":1,"fate":"chosen","problems":[{"channel":"BHZ","check":"clipped","value":83886,"said":"SAC FILE 20230716140500.DUNE.BHZ ERROR:  exceeding threshold values: 83886"}]},)"
    R"({"name":"JESP","lat":39.471500,"lon":-117.421700,"distance_km":459.997070,"azimuth":40,"stream":"BH","flag":0,"fate":"not chosen","problems":[]},)"
    R"({"name":"ARVO","lat":36.345901,"lon":-121.314301,"distance_km":30.000002,"azimuth":200,"stream":"BH","flag":0,"fate":"not chosen","problems":[]},)"
    R"({"name":"CORM","lat":36.487999,"lon":-120.430702,"distance_km":70.004150,"azimuth":100,"stream":"HL","flag":-2,"fate":"rejected","problems":[)"
    R"({"channel":"BHZ","check":"count","value":5000,"said":"SAC FILE 20230716140500.CORM.BHZ ERROR npts not correct"},)"
    R"({"channel":"HLZ","check":"interval","said":"SAC FILE 20230716140500.CORM.HLZ ERROR dt not correct"}]},)"
    R"({"name":"EAGR","lat":36.255501,"lon":-122.349998,"distance_km":109.993637,"azimuth":250,"stream":"HL","flag":1,"fate":"chosen","problems":[{"channel":"BHZ","check":"missing","said":"Cannot open SAC file: 20230716140500.EAGR.BHZ"}]},)"
    R"({"name":"BELK","lat":37.067699,"lon":-121.537201,"distance_km":59.992420,"azimuth":300,"stream":"BH","flag":-1,"fate":"not in the run list","problems":[]},)"
    R"({"name":"HOLE","lat":36.1,"lon":-120.1,"distance_km":80,"azimuth":10,"stream":"BH","flag":-2,"fate":"rejected","problems":[)"
    R"({"channel":"BHZ","check":"short","value":6000,"said":"SAC FILE x ERROR shorter than its 6000 samples"},)"
    R"({"channel":"HLZ","check":"not finite","value":12,"said":"SAC FILE x ERROR:  sample 12 is not a finite number"},)"
    R"({"channel":"HLN","check":"header","said":"SAC FILE x ERROR shorter than its header"}]}]}
{"time":"2026-12-17T04:49:01.000Z","record":"stations","stat
{"time":"2026-12-17T04:49:01.609Z","record":"end","outcome":"clean"}
)";

// Fates are expected only from the one complete stations record, in its order: the step and end
// records and the line cut short add none, so eight fates match eight cases by index.
TEST(StationFates, TellWhyEachStationWasUsedOrDropped) {
    const auto fates = qp::readStationFates(kRunLog);
    struct Case {
        const char* name;
        bool chosen;
        const char* family;
        double distance;
        const char* reason;
    };
    // Reasons are what dropReason gives for 45 and 400 km limits: ARVO at 30 km is too near, JESP
    // at 460 km too far, and GLAD, usable at 170 km but not chosen, is a spare. Chosen stations
    // have an empty reason.
    const Case cases[] = {
        {"GLAD", false, "BH", 170.006, "spare: three nearer usable stations were chosen"},
        {"DUNE", true, "HL", 90.006, ""},
        {"JESP", false, "BH", 459.997, "farther than 400 km"},
        {"ARVO", false, "BH", 30.000, "nearer than 45 km"},
        {"CORM", false, "HL", 70.004,
         "rejected: BHZ wrong number of samples; HLZ wrong sample interval"},
        {"EAGR", true, "HL", 109.994, ""},
        {"BELK", false, "BH", 59.992, "not in the run list"},
        {"HOLE", false, "BH", 80.000,
         "rejected: BHZ file shorter than its 6000 samples; HLZ sample 12 is not a finite "
         "number; HLN file shorter than its header"},
    };
    // Must hold before the loop, which indexes cases by the fates' positions.
    ASSERT_EQ(fates.size(), std::size(cases));
    for (std::size_t i = 0; i < fates.size(); ++i) {
        const Case& c = cases[i];
        const auto& f = fates[i];
        EXPECT_EQ(f.name, c.name);
        EXPECT_EQ(f.chosen, c.chosen) << c.name;
        EXPECT_EQ(f.stream, c.family) << c.name;
        // The distance is optional and is dereferenced below, so its absence stops this case.
        ASSERT_TRUE(f.distance) << c.name;
        // A tolerance of 1e-3 lets 170.006348 in the log match 170.006 here.
        EXPECT_NEAR(*f.distance, c.distance, 1e-3) << c.name;
        EXPECT_EQ(qp::dropReason(f, 45, 400), c.reason) << c.name;
    }
    // The used stations keep why their first family was not taken.
    EXPECT_EQ(fates[1].problems,
              std::vector<std::string>{"BHZ clipped (a sample above 83886 counts)"});
    // A check that carries no value, such as missing, reads as just the channel and the check
    // name; clipped adds its value in words.
    EXPECT_EQ(fates[5].problems, std::vector<std::string>{"BHZ missing"});
}

// Each input must give no fates at all: empty text, a line that is not JSON, a stations record
// without an array or with a number, an array whose entries all fail (not objects, the names
// BAD/NAME and LONGNAME8, a null or string coordinate, a fractional flag), and stations under a
// step record.
TEST(StationFates, SkipWhatTheyCannotUse) {
    const char* cases[] = {
        "",
        "not json\n{\"record\":\"stations\"}\n{\"record\":\"stations\",\"stations\":7}\n",
        R"({"record":"stations","stations":[1,"x",{"name":"BAD/NAME","lat":1,"lon":2,"flag":0},)"
        R"({"name":"LONGNAME8","lat":1,"lon":2,"flag":0},{"name":"OK","lat":1,"lon":null,"flag":0},)"
        R"({"name":"OK","lat":1,"lon":2,"flag":0.5},{"name":"OK","lat":"1","lon":2,"flag":0}]})",
        R"({"record":"step","stations":[{"name":"OK","lat":1,"lon":2,"flag":0}]})",
    };
    // The input is printed when a case fails.
    for (const char* c : cases) EXPECT_TRUE(qp::readStationFates(c).empty()) << c;
}

TEST(Quality, AzimuthalGap) {
    struct Case {
        std::vector<double> az;
        double gap;
    };
    // The gap is the widest empty arc between neighbouring azimuths. {20, 140, 250} leaves 120,
    // 110 and 130, so 130; {-10, 370, 180} becomes 350, 10 and 180, leaving 20, 170 and 170; no
    // station, one station and two equal azimuths all give 360.
    const Case cases[] = {
        {{}, 360},        {{10}, 360},           {{0, 120, 240}, 120},
        {{350, 10}, 340}, {{20, 140, 250}, 130}, {{-10, 370, 180}, 170},
        {{90, 90}, 360},
    };
    for (const auto& c : cases)
        EXPECT_DOUBLE_EQ(qp::azimuthalGap(c.az), c.gap) << ::testing::PrintToString(c.az);
}

// Trial depths with a given variance reduction and nodal plane each.
std::vector<qp::DepthSolution> depths(const std::vector<double>& vr,
                                      const std::vector<std::array<double, 3>>& planes) {
    // Trial depths in km, one per vr value; vr holds at most twelve.
    const int trial[] = {5, 8, 11, 14, 17, 21, 24, 27, 30, 33, 36, 39};
    std::vector<qp::DepthSolution> out;
    for (std::size_t i = 0; i < vr.size(); ++i) {
        qp::DepthSolution d;
        d.depth = trial[i];
        d.vr = vr[i];
        // One plane given is shared by every depth; otherwise planes needs one entry per vr value.
        d.plane1 = planes.size() == 1 ? planes[0] : planes[i];
        out.push_back(d);
    }
    return out;
}

// Only the azimuth is set; names are added by the caller.
std::vector<qp::StationFit> stationsAt(const std::vector<double>& azimuths) {
    std::vector<qp::StationFit> out;
    for (double a : azimuths) {
        qp::StationFit s;
        s.azimuth = a;
        out.push_back(s);
    }
    return out;
}

// '?' never equals a level, so a criterion that is absent fails the comparison.
char levelOf(const qp::Quality& q, const std::string& name) {
    for (const auto& c : q.criteria)
        if (c.name == name) return c.level;
    return '?';
}

// A station jackknife of three solutions whose mechanisms turn by up to
// `kagan` degrees and whose Mw span `mw`.
qp::Uncertainty spread(double kagan, double mw) {
    // Three samples count as a jackknife that was run; the median is half the largest turn, and Mw
    // spans from 4.4 up to 4.4 plus mw.
    qp::Uncertainty u;
    u.samples.resize(3);
    u.kaganMax = kagan;
    u.kaganMedian = kagan / 2;
    u.mwMin = 4.4;
    u.mwMax = 4.4 + mw;
    return u;
}

// The quality checks of three stations AAA, BBB, CCC at azimuths 20, 140,
// 250 with the components of `left` ("BBB R", "CCC") left out.
quon::invc::QcReport checksLeaving(std::vector<std::string> left, bool tooFew = false) {
    // Each entry in left either names a whole station, which drops all three components, or is
    // five characters such as "BBB R", whose last letter picks one component through
    // kComponentNames.
    quon::invc::QcReport r;
    for (const char* n : {"AAA", "BBB", "CCC"}) {
        quon::invc::StationQc s;
        s.name = n;
        for (const auto& l : left) {
            if (l == n) s.kept = {false, false, false};
            if (l.size() == 5 && l.substr(0, 3) == n)
                s.kept[quon::invc::kComponentNames.find(l[4])] = false;
        }
        r.stations.push_back(s);
    }
    // Passed through unchanged, so a case can report that too few components remain.
    r.tooFew = tooFew;
    return r;
}

// The overall grade must equal the level of the criterion each case names, so that criterion is
// the worst one. Every criterion must give a reason exactly when it is not graded A.
TEST(Quality, GradeIsTheWorstCriterion) {
    const std::array<double, 3> sdr{120, 65, -150};
    // Peaks at 85 at index 2 (11 km) and falls to 60 one trial away.
    const std::vector<double> sharp = {40, 60, 85, 60, 40};
    // Turns of up to 8 degrees and an Mw span of 0.05, the same values as the jackknife default
    // below.
    const qp::Uncertainty steady = spread(8, 0.05);
    struct Case {
        const char* what;
        std::vector<qp::DepthSolution> depths;
        std::size_t best;
        std::vector<double> azimuths;
        const char* criterion;
        char level;
        char grade;
        // These defaults let cases that list only seven fields leave the jackknife and the
        // component checks out of play.
        qp::Uncertainty jackknife = spread(8, 0.05);
        std::optional<quon::invc::QcReport> checks = std::nullopt;
    };
    // "flips at a neighbour" sets a strike of 30 at index 3, next to the best at index 2, against
    // 120 elsewhere; "turns a little" moves a neighbour by only 5 degrees, which stays A.
    const Case cases[] = {
        {"sharp peak, good cover", depths(sharp, {sdr}), 2, {20, 140, 250}, "depth", 'A', 'A'},
        {"weak fit", depths({20, 30, 55, 30, 20}, {sdr}), 2, {20, 140, 250}, "fit", 'C', 'C'},
        {"two stations", depths(sharp, {sdr}), 2, {20, 140}, "stations", 'B', 'B'},
        {"one side only", depths(sharp, {sdr}), 2, {0, 20, 40}, "gap", 'D', 'D'},
        {"flat curve", depths({84, 85, 85.5, 85, 84}, {sdr}), 2, {20, 140, 250}, "depth", 'B', 'B'},
        {"flatter still",
         depths({84, 84, 85, 85.5, 85, 84, 83, 82}, {sdr}),
         3,
         {20, 140, 250},
         "depth",
         'C',
         'C'},
        {"best at the edge", depths({85, 60, 40}, {sdr}), 0, {20, 140, 250}, "depth", 'B', 'B'},
        {"mechanism flips at a neighbour",
         depths(sharp, {sdr, sdr, sdr, {30, 65, -150}, sdr}),
         2,
         {20, 140, 250},
         "stability",
         'D',
         'D'},
        {"mechanism turns a little",
         depths(sharp, {sdr, {125, 65, -150}, sdr, sdr, sdr}),
         2,
         {20, 140, 250},
         "stability",
         'A',
         'A'},
        {"without one station the mechanism turns far",
         depths(sharp, {sdr}),
         2,
         {20, 140, 250},
         "jackknife",
         'D',
         'D',
         spread(50, 0.05)},
        {"without one station Mw moves",
         depths(sharp, {sdr}),
         2,
         {20, 140, 250},
         "jackknife",
         'C',
         'C',
         spread(8, 0.25)},
        {"no jackknife",
         depths(sharp, {sdr}),
         2,
         {20, 140, 250},
         "jackknife",
         'C',
         'C',
         qp::Uncertainty{}},
        // A reversed component found and left out costs one component's
        // worth, never more than being fooled by it would.
        {"one component left out",
         depths(sharp, {sdr}),
         2,
         {20, 140, 250},
         "components",
         'B',
         'B',
         steady,
         checksLeaving({"BBB R"})},
        {"a station left out",
         depths(sharp, {sdr}),
         2,
         {20, 140},
         "components",
         'B',
         'B',
         steady,
         checksLeaving({"CCC"})},
        {"too few left",
         depths(sharp, {sdr}),
         2,
         {20, 140, 250},
         "components",
         'D',
         'D',
         steady,
         checksLeaving({"BBB", "CCC"}, true)},
    };
    for (const auto& c : cases) {
        auto used = stationsAt(c.azimuths);
        const char* names[] = {"AAA", "BBB", "CCC"};
        // Names the first three stations AAA, BBB and CCC so that checksLeaving's names match
        // them.
        for (std::size_t i = 0; i < used.size() && i < 3; ++i) used[i].name = names[i];
        // The arguments are the trials, the index of the best one, the stations used, the optional
        // component checks and the jackknife.
        const auto q = qp::grade(c.depths, c.best, used, c.checks, c.jackknife);
        EXPECT_EQ(levelOf(q, c.criterion), c.level) << c.what;
        EXPECT_EQ(q.grade, c.grade) << c.what;
        for (const auto& cr : q.criteria)
            EXPECT_EQ(cr.reason.empty(), cr.level == 'A') << c.what << ": " << cr.name;
    }
}

// Width in km of the run of trials around the best one. With vr 50, 80, 99, 95 and 90 at 5 to 17
// km, the expected 3 km means 14 km at 95 counts, while 8 km at 80 and 17 km at 90 do not. All
// equal spans 5 to 17 km, so 12.
TEST(Quality, DepthResolutionIsTheWidthWithinTheDrop) {
    const std::array<double, 3> sdr{0, 90, 0};
    EXPECT_EQ(qp::depthResolutionWidth(depths({50, 80, 99, 95, 90}, {sdr}), 2), 3.0);
    EXPECT_EQ(qp::depthResolutionWidth(depths({99, 99, 99, 99, 99}, {sdr}), 2), 12.0);
    // Only depths joined to the best count: a second peak further off does not.
    EXPECT_EQ(qp::depthResolutionWidth(depths({99, 50, 99, 50, 99}, {sdr}), 2), 0.0);
}

// The spherical components (r up, t south, p east) of a double couple, Aki
// and Richards' box 4.4 in the form the global catalogues use.
std::array<double, 6> sphericalClosedForm(double strike, double dip, double rake) {
    // Degrees to radians; f is the strike, d the dip and l the rake.
    const double r = std::numbers::pi / 180.0;
    const double f = strike * r, d = dip * r, l = rake * r;
    using std::cos, std::sin;
    // Unit moment, in the order rr, tt, pp, rt, rp, tp.
    return {
        sin(2 * d) * sin(l),
        -(sin(d) * cos(l) * sin(2 * f) + sin(2 * d) * sin(l) * sin(f) * sin(f)),
        sin(d) * cos(l) * sin(2 * f) - sin(2 * d) * sin(l) * cos(f) * cos(f),
        -(cos(d) * cos(l) * cos(f) + cos(2 * d) * sin(l) * sin(f)),
        cos(d) * cos(l) * sin(f) - cos(2 * d) * sin(l) * cos(f),
        -(sin(d) * cos(l) * cos(2 * f) + 0.5 * sin(2 * d) * sin(l) * sin(2 * f)),
    };
}

TEST(Tensor, SphericalComponentsMatchTheClosedForm) {
    const std::array<double, 3> planes[] = {
        {0, 90, 0}, {120, 65, -150}, {33, 20, 90}, {250, 45, -90}, {15, 62, -30}};
    for (const auto& p : planes) {
        // The six values passed are xx, xy, xz, yy, yz, zz of the north-east-down tensor.
        const auto m = quon::momentTensorOf({p[0], p[1], p[2]});
        const auto sph =
            qp::sphericalComponents({m[0][0], m[0][1], m[0][2], m[1][1], m[1][2], m[2][2]});
        const auto expected = sphericalClosedForm(p[0], p[1], p[2]);
        // A tolerance of 1e-12 needs momentTensorOf to give unit moment too.
        for (int i = 0; i < 6; ++i) EXPECT_NEAR(sph[i], expected[i], 1e-12) << p[0] << " " << i;
    }
}

// Carries text a writer must escape: a station name holding a quote, a backslash, a newline and a
// control byte, and a dropped station and problem holding angle brackets, an ampersand and quotes.
qp::Products smallProducts() {
    qp::Products p;
    p.event = {4127, 2023, 7, 16, 197, 14, 5, 2.5, 36.6, -121.2, 9.8, 4.4};
    p.authority = "example.org";
    p.model = "gil7";
    p.bandLow = 0.02;
    p.bandHigh = 0.05;
    p.created = "2026-01-02T03:04:05Z";
    qp::DepthSolution d;
    d.depth = 11;
    d.mw = 4.43;
    d.mo = 4.99e15;
    d.vr = 99.1;
    d.plane1 = {15, 62, -30};
    d.plane2 = {121, 64, -148};
    d.mxyz = {-1.79e15, 2.74e15, -2.32e15, 3.89e15, 0.82e15, -2.09e15};
    p.depths = {d};
    qp::StationFit s;
    s.name = "A\"B\\C\n\x01";
    s.family = "BH";
    s.distance = 90;
    s.azimuth = 20;
    // NaN has no JSON form, so the writer must emit null for it.
    s.vr = std::nan("");
    p.used = {s};
    qp::StationFate dropped;
    dropped.name = "<X&>";
    dropped.flag = -2;
    dropped.problems = {"BHZ \"odd\" <problem>"};
    p.stations = {dropped};
    // No component checks and an empty jackknife, so the jackknife criterion is not graded A.
    p.quality = qp::grade(p.depths, 0, p.used, std::nullopt, qp::Uncertainty{});
    p.gap = 360;
    p.pagePdf = "mt_page_d11.pdf";
    return p;
}

// With x north, y east and z down, mrr must be the zz entry (-2.09e15) and mtp the negated xy
// entry (-(2.74e15)). Stations come used first, then dropped.
TEST(EventJson, IsValidJsonWithNumbersAsNumbers) {
    const auto p = smallProducts();
    const auto j = nlohmann::json::parse(qp::eventJson(p));
    EXPECT_EQ(j["event"]["origin_time"], "2023-07-16T14:05:02.500Z");
    EXPECT_TRUE(j["event"]["latitude"].is_number());
    EXPECT_DOUBLE_EQ(j["solution"]["mw"].get<double>(), 4.43);
    EXPECT_EQ(j["solution"]["depth_km"], 11);
    EXPECT_DOUBLE_EQ(j["solution"]["tensor_nm"]["mrr"].get<double>(), -2.09e15);
    EXPECT_DOUBLE_EQ(j["solution"]["tensor_nm"]["mtp"].get<double>(), -2.74e15);
    const auto& st = j["stations"];
    ASSERT_EQ(st.size(), 2u);
    EXPECT_EQ(st[0]["name"], "A\"B\\C\n\x01");
    EXPECT_TRUE(st[0]["variance_reduction"].is_null());  // not a number stays out
    EXPECT_EQ(st[1]["name"], "<X&>");
    // Flag -2 with one problem reads as "rejected: " followed by the problem exactly as stored.
    EXPECT_EQ(st[1]["dropped_because"], "rejected: BHZ \"odd\" <problem>");
    EXPECT_EQ(j["quality"]["grade"], std::string(1, p.quality.grade));
    EXPECT_EQ(j["depths"][0]["best"], true);
}

TEST(EventPage, EscapesOutsideText) {
    const std::string html = qp::eventPage(smallProducts());
    EXPECT_EQ(html.find("<X&>"), std::string::npos);
    EXPECT_NE(html.find("&lt;X&amp;&gt;"), std::string::npos);
    EXPECT_NE(html.find("default-src 'none'"), std::string::npos);
    EXPECT_EQ(html.find("<script"), std::string::npos);
    // Compares first positions: passes when the first "http" is the start of "http-equiv", or when
    // neither occurs and both are npos.
    EXPECT_EQ(html.find("http"), html.find("http-equiv"));  // no address anywhere

    // An event taken from QuakeML names its document's event and revision.
    auto revised = smallProducts();
    // The page is expected to show the first field escaped and "(revision 2)" from the last.
    revised.source = qp::EventSource{"smi:org.example/event/<7>", "o", "m", "Mw", "feed.xml", 2};
    EXPECT_NE(qp::eventPage(revised).find(
                  "<td id=\"source\">smi:org.example/event/&lt;7&gt; (revision 2)</td>"),
              std::string::npos);
    // A page for an event without a source has no source row.
    EXPECT_EQ(html.find("id=\"source\""), std::string::npos);
}

// "ab" is refused while "ab_" is accepted; a leading '-', '/', a space, ':' and '<' are each
// refused.
TEST(QuakeMl, Authority) {
    for (const char* good : {"local.quon", "org.example", "ab_", "x(1)~'*"})
        EXPECT_TRUE(qp::isAuthority(good)) << good;
    for (const char* bad : {"", "ab", "-abc", "a/b", "a b", "smi:x", "ex<ample"})
        EXPECT_FALSE(qp::isAuthority(bad)) << bad;
}

}  // namespace
