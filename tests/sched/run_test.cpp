// Whole runs: fetch, checks, choice, preparation, the twelve inversion runs,
// the summary, the run log and the notifications.
#include <gtest/gtest.h>

#include <array>
#include <filesystem>
#include <functional>
#include <map>
#include <nlohmann/json.hpp>
#include <optional>
#include <sstream>

#include "console.hpp"
#include "quon_distaz.h"
#include "sched_fixture.hpp"

namespace quon::sched::test {
namespace {

// The twelve depths at which the inversion runs, in the order the expected calls.log lists the
// invc calls and the plot_d files. Depth 20 is not among them, which the check for a missing
// plot_d20 relies on.
const int kDepths[] = {5, 8, 11, 14, 17, 21, 24, 27, 30, 33, 36, 39};

// Distance in kilometres and azimuth from the fixed test event to one station, as the run writes
// them into mt_inv.in and the run log.
struct Where {
    float dist, az;
};
// The event position is fixed at 37.0 N, 121.0 W, the same as in the expected summary. Of
// delaz5_'s outputs, only the kilometre distance and the azimuth in the ninth argument are
// returned.
Where distanceFromEvent(float lat, float lon) {
    float elat = 37.0f, elon = -121.0f, d1, d2, km, a1, az, b1, b2;
    int geo = 0;
    delaz5_(&elat, &elon, &lat, &lon, &d1, &d2, &km, &a1, &az, &b1, &b2, &geo);
    return {km, az};
}
// Rounds to the nearest multiple of 5 km by adding one half and truncating. For example, 111.2 km
// gives 22.24 + 0.5 = 22.74, so 22 × 5 = 110; and 113 km gives 23.1, so 115. The result names the
// synthetics for prepsyn and the gil7_ lines.
int rounded(float km) {
    return 5 * static_cast<int>(km / 5.0 + 0.5);
}

// Builds the stdout lines of three passing checks, one per channel in Z, N, E order. A
// strong-motion (HL) file is first announced by its name and a line with the expected 999999 count
// and 0.0125 interval, then checked. Broadband files print only the check header and a
// 6000-sample, 0.05 s result.
std::string sacPassLines(const std::string& station, const std::string& family) {
    const bool hl = family == "HL";
    std::string out;
    for (char c : {'Z', 'N', 'E'}) {
        const std::string f = std::string(kStamp) + "." + station + "." + family + c;
        if (hl) out += f + "\n" + f + " 999999.000000 0.012500 0.010000\n";
        out += "Checking SAC file : " + f + " \n" + f +
               (hl ? ": npts=1234   dt=0.012500\n" : ": npts=6000   dt=0.050000\n");
    }
    return out;
}

// The block the best solution must come from, and its neighbours.
const Block kBest{
    8,  3.1e22, 4.4, 150, 60, 20, 170, 75, 70, 60.0, {310.0, -155.0, 31.0, 620.0, -3.1, 0.0},
    80, 20,     3};
// A neighbouring depth block filled with values that kBest never uses (9.9e23, 5.5, the 999s). Any
// of them appearing in FILE1 or the summary would show that the wrong block was read.
Block other(int depth, double varRed) {
    return {depth, 9.9e23, 5.5, 1, 2, 3, 4, 5, 6, varRed, {999, 999, 999, 999, 999, 999}, 1, 99, 0};
}

// Seven stations exercise every fate: chosen by broadband, chosen after falling back to strong
// motion, rejected, too near, too far and left out of the run list. Four depth blocks test the
// choice of the best solution.
class SchedFullRun : public ::testing::Test {
  protected:
    SchedSite site;

    // One row of the station table: code and position, written as "NAME lat lon".
    struct Station {
        const char* name;
        float lat, lon;
    };
    // In table order. NEAR is too near and FAR too far to be chosen; CCC is
    // rejected by the checks; OUT is not in the run list.
    const std::vector<Station> stations{{"NEAR", 37.2f, -121.0f}, {"AAA", 38.0f, -121.0f},
                                        {"BBB", 37.0f, -120.0f},  {"CCC", 36.0f, -121.0f},
                                        {"OUT", 37.5f, -121.0f},  {"DDD", 39.0f, -121.0f},
                                        {"FAR", 41.0f, -121.0f}};

    // Writes the station table in vector order. That order fixes the order of the table printouts,
    // the SAC checks and the run-log station records.
    void SetUp() override {
        std::string text;
        for (const auto& s : stations)
            text += format("%s %.1f %.1f\n", s.name, static_cast<double>(s.lat),
                           static_cast<double>(s.lon));
        site.writeStations(text);
        site.writeEvent(kEventLine);
        site.env["LUMO_MT_PROG1_STATLIST"] = "NEAR AAA BBB CCC DDD FAR OUT";
        // With a count of 6, only the first six names of the list are taken. OUT, the seventh, is
        // therefore left out of the run list and keeps flag -1.
        site.env["LUMO_MT_PROG1_NSTAT"] = "6";
        const std::string s = kStamp;
        // BBB has no broadband data; CCC's broadband N has the wrong
        // interval and its strong-motion N a sample above the threshold.
        site.writePlan("HL", goodStation("BBB", "HL") + goodStation("AAA", "HL") +
                                 sacLine(s + ".CCC.HLZ", "0.0125", 1234) +
                                 sacLine(s + ".CCC.HLN", "0.0125", 1234, "5", 1000, "90000") +
                                 sacLine(s + ".CCC.HLE", "0.0125", 1234));
        // CCC's BHZ passes, but its BHN interval of 0.06 fails the check. The check stops there,
        // so its BHE is never checked.
        site.writePlan("BHZ", goodStation("NEAR", "BH") + goodStation("AAA", "BH") +
                                  goodStation("DDD", "BH") + goodStation("FAR", "BH") +
                                  goodStation("OUT", "BH") + sacLine(s + ".CCC.BHZ", "0.05", 6000) +
                                  sacLine(s + ".CCC.BHN", "0.06", 6000) +
                                  sacLine(s + ".CCC.BHE", "0.05", 6000));
        // The variance reductions are 50, 60, 60 and 55 at depths 5, 8, 11 and 14. Depth 11 ties
        // depth 8 at 60.0, yet the expected summary and run log name depth 8, so a tie must keep
        // the shallower, earlier block.
        site.writeBlock(5, blockText(other(5, 50.0)));
        site.writeBlock(8, blockText(kBest));
        site.writeBlock(11, blockText(other(11, 60.0)));
        site.writeBlock(14, blockText(other(14, 55.0)));
    }

    // The ID 1234 and the origin time come from the event line. The magnitude 4.4, the moment,
    // both nodal planes as strike,rake,dip, the depth 8 and VR60.0 come from kBest. The "8.0" does
    // not follow the block depth: SchedSmallRun keeps it with a depth-5 block.
    std::string expectedSummary() const {
        return "LUMOMT:1234 4.4 20000229070500 37.00 -121.00 8.0 3.10E+22 150,20,75  60,170,70 8 "
               "VR60.0";
    }

    // Traces the whole stdout in order: the run list, the station table with flags, the two fetch
    // commands (HL truncates msgs.getdata with >, BHZ appends), and the checks in table order with
    // OUT skipped. Then come the table with final flags, streams and distances, the three nearest
    // usable stations, the preparation and inversion commands, and finally the summary.
    std::string expectedStdout() const {
        const std::string bin = site.binDir();
        const std::string s = kStamp;
        std::string out = "NEAR\nAAA\nBBB\nCCC\nDDD\nFAR\n";
        for (const auto& st : stations)
            out += format("%s %f %f %d\n", st.name, static_cast<double>(st.lat),
                          static_cast<double>(st.lon), std::string(st.name) == "OUT" ? -1 : 0);
        out += bin + "/quon_lumo_getdata 060 0229 2000 07 05 5 HL > msgs.getdata\n";
        out += bin + "/quon_lumo_getdata 060 0229 2000 07 05 5 BHZ >> msgs.getdata\n";
        out += sacPassLines("NEAR", "BH") + sacPassLines("AAA", "BH");
        out += "Checking SAC file : " + s + ".BBB.BHZ \nCannot open SAC file: " + s + ".BBB.BHZ\n";
        out += sacPassLines("BBB", "HL");
        out +=
            "Checking SAC file : " + s + ".CCC.BHZ \n" + s + ".CCC.BHZ: npts=6000   dt=0.050000\n";
        out += "Checking SAC file : " + s + ".CCC.BHN \n";
        const std::string hlz = s + ".CCC.HLZ", hln = s + ".CCC.HLN";
        out += hlz + "\n" + hlz + " 999999.000000 0.012500 0.010000\nChecking SAC file : " + hlz +
               " \n" + hlz + ": npts=1234   dt=0.012500\n";
        out += hln + "\n" + hln + " 999999.000000 0.012500 0.010000\nChecking SAC file : " + hln +
               " \n" + hln + ": npts=1234   dt=0.012500\n";
        out += sacPassLines("DDD", "BH") + sacPassLines("FAR", "BH");

        // Final flag and stream per station: 0 for checked and usable, -2 for CCC rejected after
        // both families failed, -1 for OUT. OUT keeps the BH stream it started with.
        const std::map<std::string, std::pair<int, std::string>> state{
            {"NEAR", {0, "BH"}}, {"AAA", {0, "BH"}}, {"BBB", {0, "HL"}}, {"CCC", {-2, "HL"}},
            {"OUT", {-1, "BH"}}, {"DDD", {0, "BH"}}, {"FAR", {0, "BH"}}};
        for (const auto& st : stations) {
            const auto& [flag, stream] = state.at(st.name);
            out += format("%s %f %f %d %s\n", st.name, static_cast<double>(st.lat),
                          static_cast<double>(st.lon), flag, stream.c_str());
            out += format("%s  %f\n", st.name,
                          static_cast<double>(distanceFromEvent(st.lat, st.lon).dist));
        }
        // BBB, one degree of longitude east, is nearer than AAA, one degree of latitude north,
        // which is nearer than DDD, two degrees north. This gives min1 = b, min2 = a and min3 = d.
        // NEAR and FAR are left out.
        const float a = distanceFromEvent(38.0f, -121.0f).dist;
        const float b = distanceFromEvent(37.0f, -120.0f).dist;
        const float d = distanceFromEvent(39.0f, -121.0f).dist;
        out += format("min1=%.3f\tmin2=%.3f\tmin3=%.3f\n", static_cast<double>(b),
                      static_cast<double>(a), static_cast<double>(d));
        // The min*f values are zero-based positions in the station table: BBB is 2, AAA is 1 and
        // DDD is 5.
        out += "min1f=2\tmin2f=1\tmin3f=5\nBBB_dtream=HL\tAAA_dtream=BH\tDDD_dtream=BH\n";
        // Each prepdata call truncates msgs.prepdata with >. Only DDD's message, the last one,
        // survives; the test checks exactly that.
        for (const char* st : {"AAA", "BBB", "DDD"})
            out += bin + "/quon_lumo_prepdata " + s + " " + st +
                   " 2000 060 37.000000 -121.000000 0.02 0.05 " +
                   (std::string(st) == "BBB" ? "HL" : "BH") + " > msgs.prepdata\n";
        // Prepsyn is asked for synthetics at each chosen station's distance, rounded to 5 km.
        for (auto [st, km] : {std::pair{"AAA", a}, {"BBB", b}, {"DDD", d}})
            out += format("%s dist=%d\n", st, rounded(km)) + bin + "/quon_lumo_prepsyn gil7_ " +
                   std::to_string(rounded(km)) + " 0.02 0.05 > msgs.prepsyn\n";
        // Each inversion's stdout becomes plot_d<depth>.
        for (int depth : kDepths) out += bin + "/quon_invc > plot_d" + std::to_string(depth) + "\n";
        return out + expectedSummary() + "\nNO PAGE OPTION ON\n";
    }

    // The mt_inv.in text for one depth. It has a header line holding the depth, one data line per
    // chosen station in distance order (AAA, BBB, DDD) with distance and azimuth to one decimal
    // and its stream, then one synthetics name per station built from the rounded distance and the
    // depth.
    std::string expectedInput(int depth) const {
        std::string text = format("3 %d 1 0\n", depth);
        const std::pair<const char*, Where> chosen[] = {{"AAA", distanceFromEvent(38.0f, -121.0f)},
                                                        {"BBB", distanceFromEvent(37.0f, -120.0f)},
                                                        {"DDD", distanceFromEvent(39.0f, -121.0f)}};
        for (const auto& [name, w] : chosen)
            text += format("%s_f0.05_%s.data %.1f  %.1f 0 120\n", name,
                           std::string(name) == "BBB" ? "HL" : "BH", static_cast<double>(w.dist),
                           static_cast<double>(w.az));
        for (const auto& [name, w] : chosen)
            text += format("gil7_%dd%d 0 120\n", rounded(w.dist), depth);
        return text;
    }
};

TEST_F(SchedFullRun, EveryLineFileAndCommand) {
    const auto r = site.start();
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.out, expectedStdout());
    const std::string s = kStamp;
    EXPECT_EQ(r.err,
              "max_count= 8e+06\tmax_threshold= 8e+04 \n"
              "SAC FILE " +
                  s +
                  ".BBB.BHZ ERROR code -1, switch to HL.\n"
                  "SAC FILE " +
                  s +
                  ".CCC.BHN ERROR dt not correct\n"
                  "SAC FILE " +
                  s +
                  ".CCC.BHN ERROR code 0, switch to HL.\n"
                  "SAC FILE " +
                  s +
                  ".CCC.HLN ERROR:  exceeding threshold values: 83886  \n"
                  "SAC FILE " +
                  s + ".CCC.HLN ERROR code 0, set flag to -2.\n");

    // Calls to the fake programs, in the order the run must make them: fetch HL before BHZ,
    // prepare the three chosen stations, build their synthetics, then one inversion per depth.
    std::string calls = "getdata 060 0229 2000 07 05 5 HL\ngetdata 060 0229 2000 07 05 5 BHZ\n";
    for (const char* st : {"AAA", "BBB", "DDD"})
        calls += "prepdata " + s + " " + st + " 2000 060 37.000000 -121.000000 0.02 0.05 " +
                 (std::string(st) == "BBB" ? "HL" : "BH") + "\n";
    for (auto [la, lo] : {std::pair{38.0f, -121.0f}, {37.0f, -120.0f}, {39.0f, -121.0f}})
        calls += "prepsyn gil7_ " + std::to_string(rounded(distanceFromEvent(la, lo).dist)) +
                 " 0.02 0.05\n";
    for (int depth : kDepths) calls += "invc " + std::to_string(depth) + "\n";
    EXPECT_EQ(site.read("calls.log"), calls);

    // The fake invc saves the mt_inv.in it was given as seen_mt_inv.<depth>. This shows that the
    // input was rewritten for every depth before that depth ran.
    for (int depth : kDepths) {
        SCOPED_TRACE(depth);
        EXPECT_EQ(site.read("seen_mt_inv." + std::to_string(depth)), expectedInput(depth));
        EXPECT_EQ(site.read("plot_d" + std::to_string(depth)),
                  "plot for depth " + std::to_string(depth) + "\n");
    }
    // Only the twelve listed depths run, so no plot file exists for a depth in between.
    EXPECT_FALSE(site.exists("plot_d20"));
    // mt_inv.in is left as written for the last depth, 39.
    EXPECT_EQ(site.read("mt_inv.in"), expectedInput(39));
    EXPECT_EQ(site.read("msgs.getdata"), "fetched HL\nfetched BHZ\n");
    EXPECT_EQ(site.read("msgs.prepdata"), "prepared data DDD\n");
    EXPECT_EQ(site.read("msgs.prepsyn"),
              "prepared synthetics gil7_" +
                  std::to_string(rounded(distanceFromEvent(39.0f, -121.0f).dist)) + "\n");

    // pager.file holds the summary with no trailing newline. wexlo.log, one level up in the site
    // root, gets it as one line.
    EXPECT_EQ(site.read("pager.file"), expectedSummary());
    // Every value of FILE1 comes from the depth-8 block, none from its
    // neighbours.
    EXPECT_EQ(site.read("FILE1"),
              "1234 \n1 \n3.10e+22 \n4.40 \n 1.000 \n-0.500 \n 0.100 \n 2.000 \n-0.010 \n 0.000 \n"
              " 150.0 \n75.0 \n  20.0 \n  60.0 \n70.0 \n 170.0 \n"
              " 8.\n 0.0\n 3\n 9\n  80\n   20\n 3\n");
    EXPECT_EQ(quon::test::readFile(site.root() + "/wexlo.log"), expectedSummary() + "\n");
}

// The run log carries what products and scripts need without reading the
// printed messages: every station's fate with the lines its failed checks
// printed, and the best depth.
TEST_F(SchedFullRun, RunLogRecordsEachStationsFateAndTheBestDepth) {
    const auto r = site.start();
    ASSERT_EQ(r.status, 0) << r.err;
    // If the log held several records of one kind, the later one would win. The assertions below
    // therefore see the last stations record and the last solution record.
    std::optional<nlohmann::json> fates;
    std::optional<int> best;
    std::istringstream log(site.read("run-log.jsonl"));
    for (std::string line; std::getline(log, line);) {
        const auto j = nlohmann::json::parse(line);
        if (j.at("record") == "stations") fates = j.at("stations");
        if (j.at("record") == "solution") best = j.at("best_depth").get<int>();
    }
    EXPECT_EQ(best, 8);
    ASSERT_TRUE(fates);
    const std::string s = kStamp;
    struct Case {
        const char* name;
        const char* fate;
        int flag;
        const char* stream;
        std::vector<std::array<std::string, 2>> problems;  // channel, check
    } cases[] = {
        {"NEAR", "not chosen", 0, "BH", {}},
        {"AAA", "chosen", 1, "BH", {}},
        {"BBB", "chosen", 1, "HL", {{"BHZ", "missing"}}},
        {"CCC", "rejected", -2, "HL", {{"BHN", "interval"}, {"HLN", "clipped"}}},
        {"OUT", "not in the run list", -1, "BH", {}},
        {"DDD", "chosen", 1, "BH", {}},
        {"FAR", "not chosen", 0, "BH", {}},
    };
    // The records follow the table order, so record i pairs with stations[i] for the expected
    // distance and azimuth.
    ASSERT_EQ(fates->size(), std::size(cases));
    for (std::size_t i = 0; i < std::size(cases); ++i) {
        const Case& c = cases[i];
        const auto& f = (*fates)[i];
        SCOPED_TRACE(c.name);
        EXPECT_EQ(f.at("name"), c.name);
        EXPECT_EQ(f.at("fate"), c.fate);
        EXPECT_EQ(f.at("flag"), c.flag);
        EXPECT_EQ(f.at("stream"), c.stream);
        const Where w = distanceFromEvent(stations[i].lat, stations[i].lon);
        EXPECT_NEAR(f.at("distance_km").get<double>(), w.dist, 1e-3);
        EXPECT_NEAR(f.at("azimuth").get<double>(), w.az, 1e-3);
        ASSERT_EQ(f.at("problems").size(), c.problems.size());
        for (std::size_t k = 0; k < c.problems.size(); ++k) {
            const auto& p = f.at("problems")[k];
            EXPECT_EQ(p.at("channel"), c.problems[k][0]);
            EXPECT_EQ(p.at("check"), c.problems[k][1]);
            // The line the check printed, as printed.
            const std::string said = p.at("said");
            // Only the "Cannot open" line, printed on stdout, is required to end right after the
            // recorded text. The threshold line is printed with trailing blanks that "said" omits,
            // so no newline follows it directly.
            EXPECT_NE((r.out + r.err).find(said + (said.starts_with("Cannot") ? "\n" : "")),
                      std::string::npos)
                << said;
        }
    }
    // CCC is record 3, and its second problem is the HLN clip. Its value is stored as the
    // truncated count 83886, as printed.
    const auto& clipped = (*fates)[3].at("problems")[1];
    EXPECT_EQ(clipped.at("value"), 83886);
    EXPECT_EQ(clipped.at("said"),
              "SAC FILE " + s + ".CCC.HLN ERROR:  exceeding threshold values: 83886");
}

TEST_F(SchedFullRun, PagesAndMailsTheSummary) {
    site.env["LUMO_MT_PROG1_PAGE"] = "1";
    site.env["LUMO_MT_PAGER_HOST"] = "pagehost.example.org";
    site.env["LUMO_MT_PAGER_TO"] = "ops1,ops2";
    site.env["LUMO_MT_MAIL_TO"] = "a@example.org  b@example.org";
    site.env["LUMO_MT_REMOTE_SHELL"] = site.binDir() + "/fake_rsh";
    site.env["LUMO_MT_MAILER"] = site.binDir() + "/fake_mailx";
    const auto r = site.start();
    EXPECT_EQ(r.status, 0);
    const std::string out = r.out;
    // With paging on, the summary line is the last line of stdout and replaces "NO PAGE OPTION
    // ON".
    EXPECT_EQ(out.substr(out.size() - expectedSummary().size() - 1), expectedSummary() + "\n");
    const std::string calls = site.read("calls.log");
    // The page goes out before the mail, both after the last inversion. The two blanks between
    // mail recipients do not produce an empty recipient.
    EXPECT_EQ(calls.substr(calls.find("rsh ")),
              "rsh pagehost.example.org pager ops1,ops2\n"
              "mailx -s QUON a@example.org b@example.org\n");
    // Both the pager and the mailer get the summary on stdin, without a trailing newline.
    EXPECT_EQ(site.read("rsh.stdin"), expectedSummary());
    EXPECT_EQ(site.read("mailx.stdin"), expectedSummary());
    EXPECT_EQ(quon::test::readFile(site.root() + "/wexlo.log"), expectedSummary() + "\n");
}

// A channel without recipients is off; one with recipients whose other
// settings are missing or unsafe is not delivered (status 4); either way the
// other channel goes out.
TEST_F(SchedFullRun, MissingOrUnsafeNotificationSettingsSkipOnlyTheirChannel) {
    struct Case {
        std::map<std::string, std::string> env;
        std::string err;
        std::string calls;
        // Status 4 only when a channel that has recipients is not delivered. A channel whose
        // recipients are unset is simply off, as in the second and third cases, and keeps status
        // 0.
        int status = 0;  // 4: a channel with recipients did not go out
    };
    const std::string pagerUndelivered =
        "Page not delivered: pager (its settings are unusable); the summary is in pager.file\n";
    const std::string mailUndelivered =
        "Page not delivered: mail (its settings are unusable); the summary is in pager.file\n";
    const std::string rsh = "rsh pagehost pager ops\n";
    const std::string mail = "mailx -s QUON ops@example.org\n";
    const Case cases[] = {
        {{{"LUMO_MT_PAGER_TO", "ops"}, {"LUMO_MT_MAIL_TO", "ops@example.org"}},
         "Page not sent: LUMO_MT_PAGER_HOST is not set\n" + pagerUndelivered,
         mail,
         4},
        {{{"LUMO_MT_PAGER_HOST", "pagehost"}, {"LUMO_MT_MAIL_TO", "ops@example.org"}},
         "Page not sent: LUMO_MT_PAGER_TO is not set\n",
         mail},
        {{{"LUMO_MT_PAGER_HOST", "pagehost"}, {"LUMO_MT_PAGER_TO", "ops"}},
         "Mail not sent: LUMO_MT_MAIL_TO is not set\n",
         rsh},
        {{{"LUMO_MT_PAGER_HOST", "pagehost"},
          {"LUMO_MT_PAGER_TO", "ops;reboot"},
          {"LUMO_MT_MAIL_TO", "ops@example.org"}},
         "Page not sent: LUMO_MT_PAGER_TO holds characters the remote shell could misread\n" +
             pagerUndelivered,
         mail,
         4},
        {{{"LUMO_MT_PAGER_HOST", "-oProxyCommand=x"},
          {"LUMO_MT_PAGER_TO", "ops"},
          {"LUMO_MT_MAIL_TO", "ops@example.org"}},
         "Page not sent: LUMO_MT_PAGER_HOST holds characters the remote shell could misread\n" +
             pagerUndelivered,
         mail,
         4},
        {{{"LUMO_MT_PAGER_HOST", "pagehost"},
          {"LUMO_MT_PAGER_TO", "ops"},
          {"LUMO_MT_MAIL_TO", "ops@example.org -Sx=y"}},
         "Mail not sent: recipient -Sx=y begins with '-'\n" + mailUndelivered,
         rsh,
         4},
    };
    // Each case starts from the fixture's environment, so settings from one case do not leak into
    // the next.
    const auto defaults = site.env;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.err);
        site.env = defaults;
        site.env["LUMO_MT_PROG1_PAGE"] = "1";
        site.env["LUMO_MT_REMOTE_SHELL"] = site.binDir() + "/fake_rsh";
        site.env["LUMO_MT_MAILER"] = site.binDir() + "/fake_mailx";
        for (const auto& [k, v] : c.env) site.env[k] = v;
        // Outputs of the previous case are removed. Without this, calls.log and wexlo.log would
        // keep the earlier runs and the exact checks below would fail.
        std::filesystem::remove(site.runDir() + "/calls.log");
        std::filesystem::remove(site.runDir() + "/mt_inv_lumo.out");
        std::filesystem::remove(site.root() + "/wexlo.log");
        const auto r = site.start();
        EXPECT_EQ(r.status, c.status);
        // "set flag to -2.\n" has 16 characters and ends the last check message, CCC's rejection.
        // What follows it on stderr is only what the notifications printed.
        EXPECT_EQ(r.err.substr(r.err.rfind("set flag to -2.\n") + 16), c.err);
        const std::string calls = site.read("calls.log");
        // "invc 39\n" is 8 characters long and is the last inversion call, so the remainder of
        // calls.log is the notification calls.
        EXPECT_EQ(calls.substr(calls.find("invc 39\n") + 8), c.calls);
        // The "no paging" line is absent even when a channel fails, because paging was switched
        // on.
        EXPECT_EQ(r.out.find("NO PAGE OPTION ON"), std::string::npos);
        // wexlo.log is written whether or not notification succeeds.
        EXPECT_EQ(quon::test::readFile(site.root() + "/wexlo.log"), expectedSummary() + "\n");
    }
}

// One station, enough for a run to reach its end.
class SchedSmallRun : public ::testing::Test {
  protected:
    SchedSite site;
    void SetUp() override {
        site.writeStations("AAA 37.5 -121.0\n");
        prepare("run", kEventLine, 50.0);
    }
    // Writes the event line, a broadband plan for AAA, and kBest moved to depth 5 with the given
    // variance reduction, all into the run directory "run".
    void prepare(const std::string& run, const std::string& event, double varRed) {
        site.writeEvent(event, run);
        site.writePlan("BHZ", goodStation("AAA", "BH"), run);
        Block b = kBest;
        b.depth = 5;
        b.varRed = varRed;
        site.writeBlock(5, blockText(b), run);
    }
    // Only the event ID differs between runs. The depth 5 and VR50.0 follow the block that prepare
    // wrote.
    std::string summary(int id) const {
        return format(
            "LUMOMT:%d 4.4 20000229070500 37.00 -121.00 8.0 3.10E+22 150,20,75  60,170,70 5 VR50.0",
            id);
    }
};

// Both run directories share the site root, so wexlo.log gets one line per run, appended in the
// order the runs finish.
TEST_F(SchedSmallRun, RunLogHoldsOneLinePerRunAcrossSiblingDirectories) {
    prepare("run2", "quon.config 2000 60 7 5 0.0 37.0 -121.0 8.0 4.2 5678\n", 50.0);
    const auto first = site.start("run");
    const auto second = site.start("run2");
    EXPECT_EQ(first.status, 0);
    EXPECT_EQ(second.status, 0);
    EXPECT_EQ(quon::test::readFile(site.root() + "/wexlo.log"),
              summary(1234) + "\n" + summary(5678) + "\n");
    EXPECT_EQ(site.read("pager.file", "run2"), summary(5678));
}

TEST_F(SchedSmallRun, PagingSwitchThatIsNotANumberStaysOff) {
    site.env["LUMO_MT_PROG1_PAGE"] = "yes";
    const auto r = site.start();
    EXPECT_EQ(r.status, 0);
    // "NO PAGE OPTION ON\n" is 18 characters long.
    EXPECT_EQ(r.out.substr(r.out.size() - 18), "NO PAGE OPTION ON\n");
}

TEST_F(SchedSmallRun, NoCommandLineReachesAShell) {
    // A blank in the program directory and shell syntax in the channel
    // family reach the programs as plain arguments.
    std::filesystem::create_directory_symlink(site.binDir(), site.root() + "/my bin");
    site.env["LUMO_MT_BINDIR"] = site.root() + "/my bin";
    site.env["LUMO_MT_DATASTREAM"] = "BH;touch pwned";
    site.writePlan("BH;touch pwned", goodStation("AAA", "BH"));
    const auto r = site.start();
    EXPECT_EQ(r.status, 0);
    // The command is still printed in shell-like form, with the raw text, even though it is not
    // run through a shell.
    EXPECT_NE(r.out.find(site.root() + "/my bin/quon_lumo_getdata 060 0229 2000 07 05 5 "
                                       "BH;touch pwned >> msgs.getdata\n"),
              std::string::npos);
    EXPECT_FALSE(site.exists("pwned"));
    const std::string calls = site.read("calls.log");
    // Everything before the first prepdata call is the two fetches. The second fetch carries the
    // whole family as one argument.
    EXPECT_EQ(calls.substr(0, calls.find("prepdata")),
              "getdata 060 0229 2000 07 05 5 HL\ngetdata 060 0229 2000 07 05 5 BH;touch pwned\n");
}

TEST_F(SchedSmallRun, ProgramThatCannotStartIsReportedAndTheRunGoesOn) {
    // Removing the program makes prepsyn for AAA fail to start, while the later steps still run.
    std::filesystem::remove(site.binDir() + "/quon_lumo_prepsyn");
    const auto r = site.start();
    // The summary is still written, but the run says it is degraded.
    EXPECT_EQ(r.status, 3);
    EXPECT_NE(r.err.find("Error: cannot run " + site.binDir() +
                         "/quon_lumo_prepsyn: No such file or directory\n"),
              std::string::npos);
    EXPECT_NE(r.err.find("Degraded run: 1 other step failed (prepsyn AAA); "), std::string::npos)
        << r.err;
    EXPECT_TRUE(site.exists("FILE1"));
}

TEST_F(SchedSmallRun, StationCodeTheResponseFileCannotHoldIsSaidAtTheChoice) {
    // The run list takes five characters, the response file four: the
    // station is chosen, and the run says at once why it will not prepare.
    site.writeStations("ABCDE 37.5 -121.0\n");
    site.env["LUMO_MT_PROG1_STATLIST"] = "ABCDE";
    site.writePlan("BHZ", goodStation("ABCDE", "BH"));
    // stdout and stderr are merged into one stream, so the position of the warning can be compared
    // with the lines around it.
    const auto r = site.startMerged();
    const std::string warning =
        "Warning: station ABCDE is chosen, but codes in the response file have at most 4 "
        "characters: its response will not be found and its data cannot be prepared\n";
    const auto at = r.out.find(warning);
    ASSERT_NE(at, std::string::npos) << r.out;
    // Right after the choice, before the first preparation.
    EXPECT_LT(r.out.find("ABCDE_dtream=BH"), at);
    EXPECT_GT(r.out.find("quon_lumo_prepdata"), at);
}

TEST_F(SchedSmallRun, EndsWithoutASummary) {
    struct Case {
        const char* what;
        std::function<void()> arrange;
        std::string lastOut;
        std::string lastErr;
    };
    const Case cases[] = {
        {"no result file", [&] { std::filesystem::remove(site.runDir() + "/block.5"); },
         "Unable to open mt_inv.out\n", ""},
        {"no block above 0", [&] { prepare("run", kEventLine, 0.0); },
         "No solution: no result block in mt_inv_lumo.out has a variance reduction above 0\n", ""},
        {"input cannot be created",
         [&] { std::filesystem::create_directory(site.runDir() + "/mt_inv.in"); },
         "20000229070500.AAA.BHE: npts=6000   dt=0.050000\n", "Error: cannot create mt_inv.in\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // The run directory is rebuilt from scratch so that each case sees only its own damage.
        std::filesystem::remove_all(site.runDir());
        prepare("run", kEventLine, 50.0);
        c.arrange();
        const auto r = site.start();
        // 255 marks a run that ends with no summary.
        EXPECT_EQ(r.status, 255);
        // When mt_inv.in cannot be created, the case checks instead that no inversion was called.
        // The exists test keeps read from touching a calls.log that may be absent.
        if (std::string(c.what) != "input cannot be created") {
            EXPECT_EQ(r.out.substr(r.out.size() - c.lastOut.size()), c.lastOut);
        } else {
            EXPECT_FALSE(site.exists("calls.log") &&
                         site.read("calls.log").find("invc") != std::string::npos);
        }
        if (!c.lastErr.empty()) {
            EXPECT_EQ(r.err.substr(r.err.size() - c.lastErr.size()), c.lastErr);
        }
        // None of the summary outputs may appear: pager.file, FILE1, or the wexlo.log line.
        EXPECT_FALSE(site.exists("pager.file"));
        EXPECT_FALSE(site.exists("FILE1"));
        EXPECT_FALSE(std::filesystem::exists(site.root() + "/wexlo.log"));
    }
}

TEST_F(SchedSmallRun, SummaryFileThatCannotBeCreatedIsReportedAndTheRestDone) {
    // A directory with the summary file's name makes its creation fail.
    std::filesystem::create_directory(site.runDir() + "/pager.file");
    const auto r = site.start();
    EXPECT_EQ(r.status, 255);
    // The error line is exactly 32 characters and is the last output on stderr.
    EXPECT_EQ(r.err.substr(r.err.size() - 32), "Error: cannot create pager.file\n");
    // FILE1 and the wexlo.log line are still written, though the run ends with 255.
    EXPECT_TRUE(site.exists("FILE1"));
    EXPECT_EQ(quon::test::readFile(site.root() + "/wexlo.log"), summary(1234) + "\n");
    EXPECT_EQ(r.out.substr(r.out.size() - 18), "NO PAGE OPTION ON\n");
}

}  // namespace
}  // namespace quon::sched::test

namespace quon::sched::test {
namespace {

TEST_F(SchedFullRun, TheSitesRegionsFileChoosesTheModel) {
    // The event at 37.0 N 121.0 W lies in the second region: the first holds
    // nothing of it, the third would hold it too but comes later.
    quon::test::writeFile(site.root() + "/regions",
                          "# prefix shape numbers\n"
                          "scak box 55 72 -170 -130\n"
                          "\n"
                          "coast_2 polygon 36 -122  38 -122  38 -120.5  36 -120.5  # a square\n"
                          "sc box 30 45 -125 -110\n");
    site.env["LUMO_MT_REGIONS"] = site.root() + "/regions";
    const auto r = site.start();
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_NE(r.err.find("Velocity model coast_2: the event lies in the region of line 4 of "
                         "LUMO_MT_REGIONS\n"),
              std::string::npos)
        << r.err;
    EXPECT_NE(site.read("calls.log").find("prepsyn coast_2 "), std::string::npos);
    EXPECT_EQ(site.read("calls.log").find("prepsyn gil7_ "), std::string::npos);
    // The synthetics names in mt_inv.in start with the region's prefix instead of gil7_.
    EXPECT_NE(site.read("mt_inv.in").find("\ncoast_2"), std::string::npos);

    // A file the run cannot use stops it before anything is fetched.
    site.writeEvent(kEventLine, "bad");
    for (const char* bad : {"coast_2 polygon 36 -122 38 -122\n", "a/b box 1 2 3 4\n",
                            "scak box 72 55 -170 -130\n", "scak circle 1 2 3\n"}) {
        SCOPED_TRACE(bad);
        quon::test::writeFile(site.root() + "/regions", bad);
        const auto failed = site.start("bad");
        EXPECT_EQ(failed.status, 255);
        // rfind from position 0 returns 0 only when stderr begins with the error prefix.
        EXPECT_EQ(
            failed.err.rfind("Error: LUMO_MT_REGIONS " + site.root() + "/regions: line 1: ", 0), 0u)
            << failed.err;
        // The "bad" run must stop before any program is called.
        EXPECT_FALSE(site.exists("calls.log", "bad"));
    }
}

}  // namespace
}  // namespace quon::sched::test
