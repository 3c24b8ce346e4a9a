// quon_lumo_getdata's logic without a process: the request, the settings,
// the archive's file names, the station file and the plan of a fetch.
#include "quon/fetch/getdata.hpp"

#include <gtest/gtest.h>

#include <cstdio>

namespace qf = quon::fetch;
namespace qs = quon::settings;

namespace {

// The good arguments parse into named fields; the family "bhz" comes back as "BH", so only its
// first two characters are kept, upper-cased.
TEST(GetdataRequest, EachArgumentIsCheckedAndNamed) {
    const std::vector<std::string> good = {"197", "0716", "2023", "14", "05", "5", "bhz"};
    auto r = qf::parseRequest(good);
    ASSERT_TRUE(r) << r.error();
    EXPECT_EQ(r->doy, 197);
    EXPECT_EQ(r->month, 7);
    EXPECT_EQ(r->day, 16);
    EXPECT_EQ(r->minutes, 5);
    EXPECT_EQ(r->family, "BH");
    // Each case names the argument to spoil, its replacement text and the exact error message
    // parseRequest must give.
    const struct {
        std::size_t index;
        const char* text;
        const char* why;
    } cases[] = {
        {0, "97", "day of year must be three digits, 001 to 366"},
        {0, "367", "day of year must be three digits, 001 to 366"},
        {1, "1301", "month and day must be four digits MMDD"},
        {1, "0700", "month and day must be four digits MMDD"},
        {2, "+023", "year must be four digits"},
        {3, "24", "hour must be two digits, 00 to 23"},
        {4, " 5", "minute must be two digits, 00 to 59"},
        {5, "1441", "duration must be a number of minutes, 1 to 1440"},
        {6, "B", "channel family must begin with two letters or digits"},
        {6, "BH/", "channel family must begin with two letters or digits"},
    };
    for (const auto& c : cases) {
        // Start from a fresh copy of the good arguments each time, so only one argument is bad and
        // its message alone is tested.
        auto args = good;
        args[c.index] = c.text;
        EXPECT_EQ(qf::parseRequest(args).error(), c.why) << c.text;
    }
    // A wrong argument count is reported before any argument is checked.
    EXPECT_EQ(qf::parseRequest({"197"}).error(), "expected 7 arguments");
}

// A name is taken only as STATION.<family><Z|N|E>.sac, with a station of one to seven letters or
// digits. Seven characters pass, but eight do not. A trailing ".part", another family, an X
// component, an empty or hyphenated station, a four-letter channel or a missing station all give
// nullopt.
TEST(GetdataArchive, OnlyTheFamilysThreeComponentsOfPlainCodesAreTaken) {
    using Entry = std::optional<std::pair<std::string, char>>;
    EXPECT_EQ(qf::archiveEntry("ABC.BHZ.sac", "BH"), (Entry{{"ABC", 'Z'}}));
    EXPECT_EQ(qf::archiveEntry("ABCDEFG.HLE.sac", "HL"), (Entry{{"ABCDEFG", 'E'}}));
    for (const char* name : {"ABC.BHZ.sac.part", "ABC.HLZ.sac", "ABC.BHX.sac", "ABCDEFGH.BHZ.sac",
                             "..BHZ.sac", "A-B.BHZ.sac", "ABC.BHZZ.sac", "BHZ.sac"})
        EXPECT_EQ(qf::archiveEntry(name, "BH"), std::nullopt) << name;
}

TEST(GetdataStations, TheStationFileGivesEachUsableNameOnceWithItsPosition) {
    // "BAD/" and the eight-letter name are dropped, the second AAA is ignored so the first
    // position stays, and the blank line is skipped. BBB keeps its longitude though "x" gives no
    // latitude, and CCC is kept with no position at all.
    const auto s =
        qf::stationsOf("AAA 37.5 -121.0\nBAD/ 1 2\nAAA 0 0\n\nBBB x 3\nLONGNAME 1 2\nCCC");
    ASSERT_EQ(s.size(), 3u);
    EXPECT_EQ(s[0].name, "AAA");
    EXPECT_EQ(s[0].lat, 37.5);
    EXPECT_EQ(s[0].lon, -121.0);
    EXPECT_EQ(s[1].name, "BBB");
    EXPECT_EQ(s[1].lat, std::nullopt);
    EXPECT_EQ(s[1].lon, 3.0);
    EXPECT_EQ(s[2].name, "CCC");
    EXPECT_EQ(s[2].lat, std::nullopt);
}

// The plan's result together with the text planRecordFetch printed to its stream.
struct Plan {
    quon::Result<qf::EventFetch> fetch;
    std::string said;
};

// The request is fixed at 2023-07-16 (day 197) 14:05 for 5 minutes of BH. A nullopt station text
// stands for a station file that could not be read.
Plan plan(const std::map<std::string, std::string, std::less<>>& env,
          const std::optional<std::string>& eventLine,
          const std::optional<std::string>& stations = "AAA 37 -121\n") {
    const auto request = qf::parseRequest({"197", "0716", "2023", "14", "05", "5", "BH"});
    const auto settings = qf::readGetdataSettings(qs::Environment::of(env));
    EXPECT_TRUE(settings) << settings.error();
    char* text = nullptr;
    std::size_t size = 0;
    // The memory stream's buffer and size are only settled after fclose, so the stream is closed
    // before the text is copied, then freed.
    std::FILE* out = open_memstream(&text, &size);
    auto f = qf::planRecordFetch(*request, *settings, eventLine, stations, out);
    std::fclose(out);
    Plan p{std::move(f), std::string(text, size)};
    std::free(text);
    return p;
}

TEST(GetdataPlan, TheEventLineGivesSecondsAndPositionOnlyWhenItNamesTheEvent) {
    const std::map<std::string, std::string, std::less<>> sds = {{"LUMO_MT_SOURCE", "sds"},
                                                                 {"LUMO_MT_SDS_ROOT", "/sds"},
                                                                 {"LUMO_MT_NETWORK", "XX"},
                                                                 {"LUMO_MT_STATLIST", "/st"}};
    const qf::Micros minute = *qf::parseIsoTime("2023-07-16T14:05:00Z");
    // Year 2023, day 197, 14:05 matches the request, so its 12.25 seconds and its position are
    // used.
    const std::string line = "c 2023 197 14 5 12.25 37.0 -121.5 8.0 4.2 1\n";

    auto p = plan(sds, line);
    ASSERT_TRUE(p.fetch) << p.fetch.error();
    EXPECT_EQ(p.said,
              "quon_lumo_getdata: SDS archive /sds, network XX, location \"\", family BH\n");
    // 12.25 s is 12,250,000 microseconds past the requested minute.
    EXPECT_EQ(p.fetch->origin, minute + 12'250'000);
    EXPECT_EQ(p.fetch->eventLat, 37.0);
    // Five minutes is 300 seconds; the stamp is the requested minute as YYYYMMDDhhmmss.
    EXPECT_EQ(p.fetch->lengthSeconds, 300.0);
    EXPECT_EQ(p.fetch->stamp, "20230716140500");
    ASSERT_EQ(p.fetch->stations.size(), 1u);

    // Another event's line, a damaged line, no line: the minute itself.
    for (const std::optional<std::string>& other :
         {std::optional<std::string>("c 2023 197 14 6 12.25 37.0 -121.5 8.0 4.2 1\n"),
          std::optional<std::string>("c 2023 197 14 5 12.25\n"), std::optional<std::string>()}) {
        // A line for minute 6, a line cut short after the seconds, and no line all fall back to
        // the bare minute with no event position.
        auto q = plan(sds, other);
        ASSERT_TRUE(q.fetch);
        EXPECT_EQ(q.fetch->origin, minute);
        EXPECT_EQ(q.fetch->eventLat, std::nullopt);
    }
    // The site's origin seconds win over the line's.
    auto withSetting = sds;
    withSetting["LUMO_MT_ORIGIN_SECONDS"] = "3.5";
    // 3.5 s from the setting gives 3,500,000 microseconds, replacing the line's 12.25.
    EXPECT_EQ(plan(withSetting, line).fetch->origin, minute + 3'500'000);

    // With the file path set but unreadable, the error names the path.
    EXPECT_EQ(plan(sds, line, std::nullopt).fetch.error(),
              "cannot read /st: the SDS and FDSN sources fetch the stations of the station file "
              "(LUMO_MT_STATLIST)");
    auto unset = sds;
    unset.erase("LUMO_MT_STATLIST");
    // With the variable unset, the error names the variable instead.
    EXPECT_EQ(plan(unset, line, std::nullopt).fetch.error(),
              "LUMO_MT_STATLIST is not set: the SDS and FDSN sources fetch the stations of the "
              "station file (LUMO_MT_STATLIST)");
}

}  // namespace
