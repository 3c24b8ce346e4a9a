// The SAC checks of one file, and the fallback and rejection of stations.
#include "sac_check.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <map>
#include <string>
#include <vector>

#include "capture.hpp"
#include "quon/sac.hpp"
#include "quon/settings.hpp"
#include "settings.hpp"
#include "temp_dir.hpp"

namespace quon::sched {
namespace {

using test::Capture;

// A flat trace of n samples at 100 counts, well below any clip limit.
std::vector<float> trace(std::size_t n, float fill = 100.0f) {
    return std::vector<float>(n, fill);
}

struct Checked {
    int code;
    std::string out, err;
};

// Checks one file with the default clip fraction and collects its code, stdout and stderr. The
// code is 1 for pass, 0 for fail and -1 when the file cannot be opened.
Checked check(const std::string& file, float npts, float dt) {
    Capture cap;
    const int code = checkSac(cap.console(), file, npts, dt, kAmplitudeFraction);
    return {code, cap.out(), cap.err()};
}

TEST(SchedCheckSac, PassingFilePrintsItsHeader) {
    quon::test::TempDir dir;
    const std::string f = dir.file("a.BHZ");
    ASSERT_TRUE(sac::write(f, 0.05f, trace(6000)));
    const Checked c = check(f, 6000.0f, 0.05f);
    EXPECT_EQ(c.code, 1);
    EXPECT_EQ(c.out, "Checking SAC file : " + f + " \n" + f + ": npts=6000   dt=0.050000\n");
    EXPECT_EQ(c.err, "");
}

TEST(SchedCheckSac, FailuresAndTheirMessages) {
    // 83886.078125 is the clip limit itself, which passes because only values above it fail. The
    // next larger float fails, and its message prints the value truncated to 83886.
    const float above = std::nextafter(83886.078125f, 1e9f);  // 83886.0859375
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const float inf = std::numeric_limits<float>::infinity();
    struct Case {
        const char* what;
        float delta;
        std::size_t npts;
        // -1 leaves the trace flat. Any other index receives badValue.
        int badIndex;
        float badValue;
        float expectNpts;
        float expectDt;
        int code;
        // The expected strong-motion count is only a placeholder value, so any positive number of
        // samples passes there, while zero does not.
        std::string err;  // with F for the file name
    };
    const Case cases[] = {
        {"one sample short", 0.05f, 5999, -1, 0, 6000, 0.05f, 0,
         "SAC FILE F ERROR npts not correct\n"},
        {"interval off", 0.049999f, 6000, -1, 0, 6000, 0.05f, 0,
         "SAC FILE F ERROR dt not correct\n"},
        {"threshold itself", 0.05f, 6000, 17, 83886.078125f, 6000, 0.05f, 1, ""},
        {"negative threshold", 0.05f, 6000, 17, -83886.078125f, 6000, 0.05f, 1, ""},
        {"just above threshold", 0.05f, 6000, 17, above, 6000, 0.05f, 0,
         "SAC FILE F ERROR:  exceeding threshold values: 83886  \n"},
        {"just below minus threshold", 0.05f, 6000, 5999, -above, 6000, 0.05f, 0,
         "SAC FILE F ERROR:  exceeding threshold values: 83886  \n"},
        {"not a number", 0.05f, 6000, 42, nan, 6000, 0.05f, 0,
         "SAC FILE F ERROR:  sample 42 is not a finite number  \n"},
        {"infinite", 0.05f, 6000, 0, -inf, 6000, 0.05f, 0,
         "SAC FILE F ERROR:  sample 0 is not a finite number  \n"},
        {"strong motion, any count", 0.0125f, 777, -1, 0, kStrongMotion.npts, 0.0125f, 1, ""},
        {"strong motion, interval off", 0.0125001f, 777, -1, 0, kStrongMotion.npts, 0.0125f, 0,
         "SAC FILE F ERROR dt not correct\n"},
        {"strong motion, no samples", 0.0125f, 0, -1, 0, kStrongMotion.npts, 0.0125f, 0,
         "SAC FILE F ERROR npts not correct\n"},
        {"long period", 1.0f, 300, -1, 0, 300, 1.0f, 1, ""},
    };
    quon::test::TempDir dir;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const std::string f = dir.file("f.sac");
        auto samples = trace(c.npts);
        if (c.badIndex >= 0) samples[static_cast<std::size_t>(c.badIndex)] = c.badValue;
        ASSERT_TRUE(sac::write(f, c.delta, samples));
        const Checked r = check(f, c.expectNpts, c.expectDt);
        EXPECT_EQ(r.code, c.code);
        std::string err = c.err;
        // Replaces the F between blanks with the real path. Only the first occurrence is replaced,
        // and each message holds one.
        if (auto at = err.find(" F "); at != std::string::npos) err.replace(at + 1, 1, f);
        EXPECT_EQ(r.err, err);
    }
}

TEST(SchedCheckSac, UnreadableAndTruncatedFiles) {
    quon::test::TempDir dir;
    const std::string missing = dir.file("missing");
    Checked r = check(missing, 6000.0f, 0.05f);
    // An unopenable file gives -1 and reports on stdout, not stderr. A caller can then tell
    // "absent" from "bad" and fall back accordingly.
    EXPECT_EQ(r.code, -1);
    EXPECT_EQ(r.out,
              "Checking SAC file : " + missing + " \nCannot open SAC file: " + missing + "\n");
    EXPECT_EQ(r.err, "");

    const auto bytes = sac::encode(0.05f, trace(6000));
    const std::string whole(bytes.begin(), bytes.end());

    // 300 bytes is less than the fixed header, so the file is reported short before its samples
    // are considered.
    dir.write("short-header", whole.substr(0, 300));
    r = check(dir.file("short-header"), 6000.0f, 0.05f);
    EXPECT_EQ(r.code, 0);
    EXPECT_EQ(r.err, "SAC FILE " + dir.file("short-header") + " ERROR shorter than its header\n");

    // Dropping the last 4 bytes removes exactly one float sample.
    dir.write("short-data", whole.substr(0, whole.size() - 4));
    r = check(dir.file("short-data"), 6000.0f, 0.05f);
    EXPECT_EQ(r.code, 0);
    EXPECT_EQ(r.err,
              "SAC FILE " + dir.file("short-data") + " ERROR shorter than its 6000 samples\n");

    // A corrupt count far beyond the file is caught before any sample buffer
    // is made for it.
    std::string huge = whole;
    const std::int32_t count = 90'000'000;
    // Offset 280 + 9 × 4 = 316 is the tenth integer header word, after the 70 float words. In the
    // SAC layout that word is npts.
    std::memcpy(huge.data() + 280 + 9 * 4, &count, 4);
    dir.write("huge", huge);
    r = check(dir.file("huge"), kStrongMotion.npts, 0.05f);
    EXPECT_EQ(r.code, 0);
    EXPECT_EQ(r.err, "SAC FILE " + dir.file("huge") + " ERROR shorter than its 90000000 samples\n");

    std::string negative = whole;
    const std::int32_t minus = -5;
    std::memcpy(negative.data() + 280 + 9 * 4, &minus, 4);
    dir.write("negative", negative);
    // A negative count is reported as a wrong count, not as a short file, even against the
    // placeholder that accepts any positive count.
    r = check(dir.file("negative"), kStrongMotion.npts, 0.05f);
    EXPECT_EQ(r.code, 0);
    EXPECT_EQ(r.err, "SAC FILE " + dir.file("negative") + " ERROR npts not correct\n");
}

// Station checks: which files are opened, in which order, and the outcome.
class SchedStationChecks : public ::testing::Test {
  protected:
    quon::test::TempDir dir;
    // The path prefix shared by every file name, so a station's file is
    // <stamp>.<station>.<family><channel>.
    std::string stamp() const { return dir.path() + "/T"; }
    // Channels named in "skip" are not written. Those named in "bad" get 1e6 at sample 3, above
    // the default 83886 limit.
    void writeSet(const std::string& station, const std::string& family, float delta,
                  std::size_t npts, const std::string& skip = "", const std::string& bad = "") {
        for (const char* c : {"Z", "N", "E"}) {
            if (skip.find(c) != std::string::npos) continue;
            auto samples = trace(npts);
            if (bad.find(c) != std::string::npos) samples[3] = 1e6f;
            ASSERT_TRUE(sac::write(stamp() + "." + station + "." + family + c, delta, samples));
        }
    }
    // A station starts on the broadband family, with its expectations set by setFamily.
    StationRec station(const std::string& name, int flag) const {
        StationRec s;
        s.name = name;
        s.flag = flag;
        setFamily(s, kBroadband);
        return s;
    }
    static int count(const std::string& text, const std::string& what) {
        int n = 0;
        // Searching again from at + 1 also counts overlapping matches.
        for (auto at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) ++n;
        return n;
    }
};

TEST_F(SchedStationChecks, FallbackAndRejection) {
    writeSet("KEEP", "BH", 0.05f, 6000);
    writeSet("KEEP", "HL", 0.0125f, 500);  // present, but never needed
    writeSet("FALL", "BH", 0.05f, 6000, "Z");
    writeSet("FALL", "HL", 0.0125f, 500);
    writeSet("DROP", "BH", 0.05f, 6000, "", "N");
    writeSet("DROP", "HL", 0.0125f, 500, "", "N");
    writeSet("OUT", "BH", 0.05f, 6000);

    std::vector<StationRec> table{station("KEEP", kUsable), station("FALL", kUsable),
                                  station("DROP", kUsable), station("OUT", kNotInRunList)};
    Capture cap;
    checkStations(cap.console(), table, stamp());

    EXPECT_EQ(table[0].stream, "BH");
    EXPECT_EQ(table[0].flag, kUsable);
    EXPECT_EQ(table[1].stream, "HL");
    EXPECT_EQ(table[1].flag, kUsable);
    // After the fallback, the station carries the strong-motion expectations that the HL
    // announcement line shows.
    EXPECT_EQ(table[1].npts, 999999.0f);
    EXPECT_EQ(table[1].dt, 0.0125f);
    EXPECT_EQ(table[2].stream, "HL");
    EXPECT_EQ(table[2].flag, kRejected);
    EXPECT_EQ(table[3].flag, kNotInRunList);

    const std::string out = cap.out(), err = cap.err();
    const std::string s = stamp();
    EXPECT_EQ(count(out, "Checking SAC file : " + s + ".KEEP.HL"), 0);
    // When one channel fails, the other channels of that family are not checked.
    EXPECT_EQ(count(out, ".FALL.BHN"), 0);  // the rest of a failed family is left alone
    EXPECT_EQ(count(out, ".DROP.BHE"), 0);
    EXPECT_EQ(count(out, ".DROP.HLE"), 0);
    EXPECT_EQ(count(out, ".OUT."), 0);
    EXPECT_NE(out.find(s + ".FALL.HLZ\n" + s + ".FALL.HLZ 999999.000000 0.012500 0.010000\n" +
                       "Checking SAC file : " + s + ".FALL.HLZ \n"),
              std::string::npos);
    EXPECT_EQ(err, "SAC FILE " + s + ".FALL.BHZ ERROR code -1, switch to HL.\n" + "SAC FILE " + s +
                       ".DROP.BHN ERROR:  exceeding threshold values: 83886  \n" + "SAC FILE " + s +
                       ".DROP.BHN ERROR code 0, switch to HL.\n" + "SAC FILE " + s +
                       ".DROP.HLN ERROR:  exceeding threshold values: 83886  \n" + "SAC FILE " + s +
                       ".DROP.HLN ERROR code 0, set flag to -2.\n");
}

// Each broadband channel holds one sample of -150000, which exceeds 83886 but is far below half of
// full scale.
TEST_F(SchedStationChecks, TheSitesClipFractionDecidesWhatCountsAsClipped) {
    // A broadband sensor of 1e9 counts per m/s records an Mw 4.5 at 100 km
    // well above 1 % of full scale (83886 counts) without being clipped.
    for (const char* c : {"Z", "N", "E"}) {
        auto samples = trace(6000);
        samples[10] = -150000.0f;
        ASSERT_TRUE(sac::write(stamp() + ".LOUD.BH" + c, 0.05f, samples));
    }
    writeSet("LOUD", "HL", 0.0125f, 500);
    for (float fraction : {kAmplitudeFraction, 0.5f}) {
        std::vector<StationRec> table{station("LOUD", kUsable)};
        Capture cap;
        checkStations(cap.console(), table, stamp(), fraction);
        // At the default 0.01 the loud sample counts as clipped, so the station falls back to HL.
        // At 0.5 the same broadband data passes.
        EXPECT_EQ(table[0].stream, fraction > 0.1f ? "BH" : "HL") << fraction;
        EXPECT_EQ(table[0].flag, kUsable);
    }

    struct Case {
        const char* text;
        float fraction;
        bool warned;
    } cases[] = {{nullptr, 0.01f, false}, {"0.5", 0.5f, false}, {"1", 1.0f, false},
                 {"0", 0.01f, true},      {"1.5", 0.01f, true}, {"half", 0.01f, true}};
    for (const auto& c : cases) {
        std::map<std::string, std::string, std::less<>> values;
        if (c.text) values["LUMO_MT_CLIP_FRACTION"] = c.text;
        Capture cap;
        EXPECT_EQ(
            readRunControls(cap.console(), quon::settings::Environment::of(values)).clipFraction,
            c.fraction)
            << c.text;
        EXPECT_EQ(cap.err().find("LUMO_MT_CLIP_FRACTION") != std::string::npos, c.warned)
            << cap.err();
    }
}

// The broadband count of 5000 is wrong, and no HL file exists. The open failure on HLZ (code -1)
// rejects the station without checking HLN or HLE.
TEST_F(SchedStationChecks, MissingStrongMotionFileRejectsWithItsCode) {
    writeSet("GONE", "BH", 0.05f, 5000);
    std::vector<StationRec> table{station("GONE", kUsable)};
    Capture cap;
    checkStations(cap.console(), table, stamp());
    EXPECT_EQ(table[0].flag, kRejected);
    EXPECT_EQ(cap.err(), "SAC FILE " + stamp() + ".GONE.BHZ ERROR npts not correct\n" +
                             "SAC FILE " + stamp() + ".GONE.BHZ ERROR code 0, switch to HL.\n" +
                             "SAC FILE " + stamp() + ".GONE.HLZ ERROR code -1, set flag to -2.\n");
}

}  // namespace
}  // namespace quon::sched
