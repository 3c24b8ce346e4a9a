// The StationXML reader and the conversion of a channel's response into an
// entry of the text response file.
#include "quon/fetch/stationxml.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <complex>
#include <numbers>
#include <string>

#include "run_program.hpp"
#include "temp_dir.hpp"

using namespace quon::fetch;

namespace {

// Returns the fixture as text, which readStationXml takes directly.
std::string fixture(const std::string& name) {
    return quon::test::readFile(quon::test::sourcePath("../shared/fixtures/" + name));
}
// Relative to the shared fixtures directory; ValidationIsAnOption joins the two.
const std::string kSchema = "schemas/fdsn-station-1.2.xsd";

Micros at(const char* iso) {
    return *parseIsoTime(iso);
}

// A document with one station; `channels` holds its Channel elements.
std::string document(const std::string& channels) {
    // The document declares the station/1 namespace and one station, XX.ABCD; the given Channel
    // elements sit inside that Station.
    return R"(<?xml version="1.0" encoding="UTF-8"?>
<FDSNStationXML xmlns="http://www.fdsn.org/xml/station/1" schemaVersion="1.2">
 <Source>test</Source>
 <Created>2023-01-01T00:00:00Z</Created>
 <Network code="XX">
  <Station code="ABCD" startDate="2019-01-01T00:00:00Z">
   <Latitude>36.5</Latitude><Longitude>-121.25</Longitude><Elevation>10</Elevation>
   <Site><Name>test</Name></Site>
)" + channels +
           R"(
  </Station>
 </Network>
</FDSNStationXML>
)";
}

// A channel epoch with a two-pole response in `type`, sensing `unit`.
std::string channel(const std::string& code, const std::string& from, const std::string& to,
                    double sensitivity, const std::string& unit,
                    const std::string& type = "LAPLACE (RADIANS/SECOND)",
                    const std::string& output = "COUNTS") {
    // An empty `to` omits endDate, giving an open-ended epoch, which responseEntry later writes as
    // 2599.365.23.
    std::string end = to.empty() ? "" : " endDate=\"" + to + "\"";
    // Each channel has its sensitivity at 1 Hz, one PolesZeros stage with factor 1, no zeros, a
    // conjugate pole pair at −0.037 ± 0.037i, and stage gain 1. std::to_string writes the
    // sensitivity with six decimals, e.g. 1e9 as "1000000000.000000".
    return "<Channel code=\"" + code + "\" locationCode=\"\" startDate=\"" + from + "\"" + end +
           R"(>
 <Latitude>36.5</Latitude><Longitude>-121.25</Longitude><Elevation>10</Elevation><Depth>0</Depth>
 <SampleRate>20</SampleRate>
 <Response>
  <InstrumentSensitivity><Value>)" +
           std::to_string(sensitivity) + "</Value><Frequency>1.0</Frequency><InputUnits><Name>" +
           unit + "</Name></InputUnits><OutputUnits><Name>" + output +
           R"(</Name></OutputUnits></InstrumentSensitivity>
  <Stage number="1"><PolesZeros>
   <InputUnits><Name>)" +
           unit + R"(</Name></InputUnits><OutputUnits><Name>V</Name></OutputUnits>
   <PzTransferFunctionType>)" +
           type + R"(</PzTransferFunctionType>
   <NormalizationFactor>1.0</NormalizationFactor><NormalizationFrequency>1.0</NormalizationFrequency>
   <Pole number="0"><Real>-0.037</Real><Imaginary>0.037</Imaginary></Pole>
   <Pole number="1"><Real>-0.037</Real><Imaginary>-0.037</Imaginary></Pole>
  </PolesZeros><StageGain><Value>1</Value><Frequency>1</Frequency></StageGain></Stage>
 </Response>
</Channel>
)";
}

// Evaluates H(s) = constant · Π(s − z) / Π(s − p) at s = i·2πf; a zero at the origin thus
// contributes the factor i·2πf.
std::complex<double> evaluate(const DisplacementResponse& r, double hz) {
    const std::complex<double> s(0.0, 2.0 * std::numbers::pi * hz);
    std::complex<double> h = r.constant;
    for (const auto& z : r.zeros) h *= s - z;
    for (const auto& p : r.poles) h /= s - p;
    return h;
}

TEST(StationXml, RealChannelGivesItsSensitivityNormalisationAndRoots) {
    QUON_SKIP_WITHOUT_SHARED("fixtures/stationxml");
    auto sx = readStationXml(fixture("stationxml/IRIS_single_channel_with_response.xml"));
    ASSERT_TRUE(sx) << sx.error();
    ASSERT_EQ(sx->channels.size(), 1u);
    const ChannelEpoch& e = sx->channels.front();
    EXPECT_EQ(e.id, (StreamId{"IU", "ANMO", "10", "BHZ"}));
    EXPECT_EQ(e.start, at("2012-03-13T08:10:00"));
    EXPECT_EQ(e.end, at("2599-12-31T23:59:59"));
    EXPECT_EQ(e.sampleRate, 40.0);
    EXPECT_DOUBLE_EQ(*e.latitude, 34.945913);
    ASSERT_TRUE(e.sensitivity);
    EXPECT_DOUBLE_EQ(e.sensitivity->value, 3.31283e10);
    EXPECT_EQ(e.sensitivity->inputUnit, "M/S");
    EXPECT_EQ(e.sensitivity->outputUnit, "COUNTS");
    ASSERT_EQ(e.polesZeros.size(), 1u);
    EXPECT_DOUBLE_EQ(e.polesZeros[0].normalizationFactor, 7.26989e7);
    EXPECT_EQ(e.polesZeros[0].zeros.size(), 2u);
    EXPECT_EQ(e.polesZeros[0].poles.size(), 5u);

    // To displacement: one more zero at the origin. The normalisation
    // factor times the product of the stage gains (19746 x 1677720 x 1)
    // is the constant of a flat-band sensitivity, which this one is.
    auto d = toDisplacement(e);
    ASSERT_TRUE(d) << d.error();
    EXPECT_EQ(d->sensed, Motion::Velocity);
    EXPECT_EQ(d->zeros.size(), 3u);
    EXPECT_EQ(d->poles.size(), 5u);
    // Within 1%, because the constant is rebuilt from factors printed to six figures.
    EXPECT_NEAR(d->constant / (7.26989e7 * 19746.0 * 1677720.0), 1.0, 0.01);
    // Counts per metre at 0.02 Hz: the sensitivity times w.
    EXPECT_NEAR(std::abs(evaluate(*d, 0.02)) / (3.31283e10 * 2 * std::numbers::pi * 0.02), 1.0,
                1e-9);
}

TEST(StationXml, PrefixedNamespaceReadsAndForeignOneDoesNot) {
    QUON_SKIP_WITHOUT_SHARED("fixtures/stationxml");
    // The prefixed-namespace fixture reads as network XX with no channels.
    auto sx = readStationXml(fixture("stationxml/no_default_namespace.xml"));
    ASSERT_TRUE(sx) << sx.error();
    EXPECT_EQ(sx->networks, std::vector<std::string>{"XX"});
    EXPECT_TRUE(sx->channels.empty());

    std::string foreign = document(channel("BHZ", "2019-01-01T00:00:00Z", "", 1e9, "M/S"));
    // Swaps the nine characters "station/1" in the xmlns for "station/9", so the root element sits
    // in a namespace the reader refuses.
    foreign.replace(foreign.find("station/1"), 9, "station/9");
    auto refused = readStationXml(foreign);
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error(),
              "not a StationXML document: root element FDSNStationXML in "
              "http://www.fdsn.org/xml/station/9");
}

TEST(StationXml, ValidationIsAnOption) {
    QUON_SKIP_WITHOUT_SHARED("fixtures/stationxml");
    const std::string schema = quon::test::sourcePath("../shared/fixtures/" + kSchema);
    // Validation is turned on by passing a schema path in the options.
    auto valid =
        readStationXml(fixture("stationxml/IRIS_single_channel_with_response.xml"), {schema});
    EXPECT_TRUE(valid) << valid.error();
    // A channel without its required code: the reader alone names the fault,
    // the schema names it first.
    std::string broken = document(channel("BHZ", "2019-01-01T00:00:00Z", "", 1e9, "M/S"));
    // Removes the ten characters code="BHZ", leaving the Channel with only its locationCode.
    broken.replace(broken.find("code=\"BHZ\""), 10, "");
    EXPECT_EQ(readStationXml(broken).error(), "a Channel of station XX.ABCD has no code");
    auto invalid = readStationXml(broken, {schema});
    ASSERT_FALSE(invalid);
    // Only the prefix is checked; the line and the message after it come from the validator.
    EXPECT_EQ(invalid.error().rfind("does not validate against " + schema + ": line ", 0), 0u)
        << invalid.error();
    // An unreadable schema fails the read even though the document would otherwise read.
    EXPECT_EQ(readStationXml(broken, {"/no/such.xsd"}).error(),
              "schema /no/such.xsd cannot be read");
}

TEST(StationXml, TheEpochCoveringTheEventIsTakenNotTheFirst) {
    // Two BHZ epochs, the first ending where the second begins; their sensitivities, 1e9 and 2e9,
    // show which one epochAt picked.
    auto sx = readStationXml(
        document(channel("BHZ", "2019-01-01T00:00:00Z", "2022-06-01T00:00:00Z", 1.0e9, "M/S") +
                 channel("BHZ", "2022-06-01T00:00:00Z", "", 2.0e9, "M/S")));
    ASSERT_TRUE(sx) << sx.error();
    const StreamId id{"XX", "ABCD", "", "BHZ"};
    const ChannelEpoch* old = epochAt(sx->channels, id, at("2021-01-01T00:00:00Z"));
    const ChannelEpoch* now = epochAt(sx->channels, id, at("2023-07-16T14:05:00Z"));
    ASSERT_TRUE(old && now);
    EXPECT_EQ(old->sensitivity->value, 1.0e9);
    EXPECT_EQ(now->sensitivity->value, 2.0e9);
    // A time before the earliest epoch, or a channel code with no epochs, yields nullptr rather
    // than the nearest epoch.
    EXPECT_EQ(epochAt(sx->channels, id, at("2018-01-01T00:00:00Z")), nullptr);
    EXPECT_EQ(epochAt(sx->channels, {"XX", "ABCD", "", "BHN"}, at("2023-01-01T00:00:00Z")),
              nullptr);

    auto d = toDisplacement(*now);
    ASSERT_TRUE(d);
    auto entry = responseEntry(*now, *d);
    ASSERT_TRUE(entry) << entry.error();
    // 2e9 counts per m/s at 1 Hz, times w, over |H(i w)| of the two poles.
    const double w = 2 * std::numbers::pi;
    // |H(iw)| of the two poles is 1 / (|0.037 + i(w − 0.037)| · |0.037 + i(w + 0.037)|). The
    // displacement zero adds a factor w that cancels the w in the sensitivity, so the constant is
    // 2e9 times both distances.
    const double c = 2.0e9 / (1.0 / (std::abs(std::complex<double>(0.037, w - 0.037)) *
                                     std::abs(std::complex<double>(0.037, w + 0.037))));
    char constant[32];
    // %.6g matches the way the entry prints its constant.
    std::snprintf(constant, sizeof constant, "%.6g", c);
    // The start, 2022-06-01, is day 152 (31+28+31+30+31 = 151 days before it). The line after the
    // header gives the constant, 1 zero and 2 poles; then comes the added zero at the origin and
    // then the two poles.
    EXPECT_EQ(*entry, "ABCD BHZ  2022.152.00 2599.365.23 20.0 1.0 1\n" + std::string(constant) +
                          " 1 2\n"
                          "0.0000e+00 0.0000e+00\n"
                          "-3.7000e-02 3.7000e-02\n"
                          "-3.7000e-02 -3.7000e-02\n");
}

TEST(StationXml, UnitsDecideTheZerosAndAreNeverGuessed) {
    // Units are read without regard to case. Displacement adds no zero, velocity one, acceleration
    // two. NM/S scales the sensitivity per metre by 1e9 and CM/SEC**2 by 100. Hertz-type roots
    // come back multiplied by 2π. Any other input unit, output unit or transfer type is refused.
    struct Case {
        const char* unit;
        const char* type;
        const char* output;
        int zeros;          // -1: refused
        double perMetre;    // sensitivity per metre-based unit
        std::string error;  // after "channel XX.ABCD..BHZ from 2019-01-01T00:00:00.000000Z: "
    } cases[] = {
        {"M/S", "LAPLACE (RADIANS/SECOND)", "COUNTS", 1, 1.0, ""},
        {"m/s**2", "LAPLACE (RADIANS/SECOND)", "COUNTS", 2, 1.0, ""},
        {"M/S/S", "LAPLACE (RADIANS/SECOND)", "counts", 2, 1.0, ""},
        {"M", "LAPLACE (RADIANS/SECOND)", "COUNTS", 0, 1.0, ""},
        {"NM/S", "LAPLACE (RADIANS/SECOND)", "COUNTS", 1, 1e9, ""},
        {"CM/SEC**2", "LAPLACE (HERTZ)", "COUNTS", 2, 100.0, ""},
        {"V", "LAPLACE (RADIANS/SECOND)", "COUNTS", -1, 0,
         "input unit \"V\" is not a ground displacement, velocity or acceleration"},
        {"", "LAPLACE (RADIANS/SECOND)", "COUNTS", -1, 0,
         "input unit \"\" is not a ground displacement, velocity or acceleration"},
        {"PA", "LAPLACE (RADIANS/SECOND)", "COUNTS", -1, 0,
         "input unit \"PA\" is not a ground displacement, velocity or acceleration"},
        {"M/S", "LAPLACE (RADIANS/SECOND)", "V", -1, 0, "output unit \"V\" is not counts"},
        {"M/S", "DIGITAL (Z-TRANSFORM)", "COUNTS", -1, 0,
         "transfer function type \"DIGITAL (Z-TRANSFORM)\" is not a Laplace transform"},
    };
    for (const Case& c : cases) {
        auto sx = readStationXml(
            document(channel("BHZ", "2019-01-01T00:00:00Z", "", 1.0e9, c.unit, c.type, c.output)));
        ASSERT_TRUE(sx) << c.unit << ": " << sx.error();
        auto d = toDisplacement(sx->channels.at(0));
        if (c.zeros < 0) {
            ASSERT_FALSE(d) << c.unit;
            EXPECT_EQ(d.error(),
                      "channel XX.ABCD..BHZ from 2019-01-01T00:00:00.000000Z: " + c.error)
                << c.unit;
            continue;
        }
        ASSERT_TRUE(d) << c.unit << ": " << d.error();
        EXPECT_EQ(d->zeros.size(), static_cast<std::size_t>(c.zeros)) << c.unit;
        // Counts per metre of displacement at 1 Hz: sensitivity x w^zeros.
        const double w = 2 * std::numbers::pi;
        // For example, M/S/S gives zeros = 2, so |H(i·2π)| must equal 1e9 · 1 · w².
        EXPECT_NEAR(std::abs(evaluate(*d, 1.0)) / (1.0e9 * c.perMetre * std::pow(w, c.zeros)), 1.0,
                    1e-9)
            << c.unit;
        if (std::string(c.type) == "LAPLACE (HERTZ)") {
            // A pole at −0.037 Hz becomes −0.037·2π rad/s.
            EXPECT_NEAR(d->poles[0].real(), -0.037 * w, 1e-12);
        }
    }
}

TEST(StationXml, BadDocumentsAreRefusedWithTheReason) {
    const std::string good = channel("BHZ", "2019-01-01T00:00:00Z", "", 1.0e9, "M/S");
    // Replaces only the first occurrence of `from`, so each edit is anchored with enough
    // surrounding text to hit the intended spot.
    auto edited = [&](const std::string& from, const std::string& to) {
        std::string doc = document(good);
        doc.replace(doc.find(from), from.size(), to);
        return doc;
    };
    struct Case {
        std::string doc;
        std::string error;
    } cases[] = {
        {"<FDSNStationXML",
         "not well-formed XML: line 1: Couldn't find end of Start Tag FDSNStationXML line 1"},
        {edited("</Network>", ""), ""},  // message checked by prefix below
        {edited("startDate=\"2019-01-01T00:00:00Z\">\n <Lat", ">\n <Lat"),
         "channel XX.ABCD..BHZ: startDate is missing"},
        {edited("2019-01-01T00:00:00Z\">\n <Lat", "yesterday\">\n <Lat"),
         "channel XX.ABCD..BHZ: startDate is not a date: \"yesterday\""},
        {edited("<SampleRate>20<", "<SampleRate>fast<"),
         "channel XX.ABCD..BHZ: SampleRate is not a number: \"fast\""},
        {edited("<Real>-0.037</Real>", ""),
         "channel XX.ABCD..BHZ: a Pole lacks its Real or Imaginary part"},
        {edited("<Latitude>36.5</Latitude><Longitude>-121.25</Longitude><Elevation>10</"
                "Elevation>\n   <Site>",
                "<Latitude>north</Latitude><Site>"),
         "station XX.ABCD: Latitude is not a number: \"north\""},
    };
    for (const Case& c : cases) {
        auto r = readStationXml(c.doc);
        ASSERT_FALSE(r) << c.doc;
        // Removing </Network> gives a parser message whose wording is not fixed, so only its
        // prefix is checked.
        if (c.error.empty()) {
            EXPECT_EQ(r.error().rfind("not well-formed XML: line ", 0), 0u) << r.error();
        } else {
            EXPECT_EQ(r.error(), c.error);
        }
    }
    // A response without what the conversion needs.
    std::string noSensitivity = document(good);
    const auto from = noSensitivity.find("<InstrumentSensitivity>");
    // 24 is the length of "</InstrumentSensitivity>", so the erase removes the whole element.
    const auto to = noSensitivity.find("</InstrumentSensitivity>") + 24;
    noSensitivity.erase(from, to - from);
    // Reading succeeds without a sensitivity; only toDisplacement requires one.
    auto sx = readStationXml(noSensitivity);
    ASSERT_TRUE(sx) << sx.error();
    EXPECT_EQ(toDisplacement(sx->channels[0]).error(),
              "channel XX.ABCD..BHZ from 2019-01-01T00:00:00.000000Z: no InstrumentSensitivity");
}

}  // namespace
