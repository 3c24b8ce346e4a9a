// The QuakeML reader on documents that validate against the QuakeML 1.2
// schemas (checked here with xmllint when ../shared is beside the project),
// and on documents it must refuse, whole or event by event.
#include "quon/fetch/quakeml.hpp"

#include <gtest/gtest.h>

#include <filesystem>

#include "run_program.hpp"
#include "temp_dir.hpp"

using namespace quon::fetch;

namespace {

// Returns the contents of a fixture under tests/intake/data in the source tree, so each test reads
// the same files that the schema check validates.
std::string fixture(const std::string& name) {
    return quon::test::readFile(quon::test::sourcePath("tests/intake/data/" + name));
}

// These are the fixtures that the schema test runs through xmllint; the reader tests below load
// each of them by name.
const char* const kFixtures[] = {"two_events.xml", "prefixed.xml", "faulty_events.xml"};

TEST(QuakemlFixtures, ValidateAgainstTheQuakemlSchemas) {
    // lexically_normal folds the ".." away and keeps the trailing separator, so the schema file
    // names can be appended directly.
    const std::string schemas =
        std::filesystem::path(quon::test::sourcePath("../shared/fixtures/schemas/"))
            .lexically_normal()
            .string();
    // Only the XSD is probed; the RelaxNG file is expected to sit beside it whenever the XSD is
    // there.
    if (!std::filesystem::exists(schemas + "QuakeML-1.2.xsd"))
        GTEST_SKIP() << "../shared/fixtures is not beside the project";
    for (const char* name : kFixtures) {
        const std::string path = quon::test::sourcePath(std::string("tests/intake/data/") + name);
        // Each fixture is validated twice, and the ternary pairs each flag with its own schema:
        // "--schema" takes the .xsd and "--relaxng" takes the .rng.
        for (const std::string& how : {std::string("--schema"), std::string("--relaxng")}) {
            const std::string schema =
                schemas + (how == "--schema" ? "QuakeML-1.2.xsd" : "QuakeML-1.2.rng");
            // --noout keeps xmllint from echoing the document, so a status of 0 means valid and
            // r.err carries xmllint's reasons into the failure message.
            auto r = quon::test::runProgram("/usr/bin/xmllint", {"--noout", how, schema, path});
            EXPECT_EQ(r.status, 0) << name << " " << how << ": " << r.err;
        }
    }
}

TEST(QuakemlReader, TakesThePreferredOriginAndMagnitudeElseTheFirst) {
    // The result tests true on success, and error() holds the reason the whole document was
    // refused.
    auto c = readQuakeml(fixture("two_events.xml"));
    ASSERT_TRUE(c) << c.error();
    // An empty problem list means no event in the fixture was set aside.
    EXPECT_TRUE(c->problems.empty());
    ASSERT_EQ(c->events.size(), 2u);

    const QuakeEvent& a = c->events[0];
    EXPECT_EQ(a.publicId, "smi:org.example/event/2023nkxq");
    EXPECT_EQ(a.type, "earthquake");
    // The origin ending in /2 is what the test expects to be taken: the preferred origin rather
    // than the first one listed.
    EXPECT_EQ(a.originId, "smi:org.example/origin/2023nkxq/2");
    EXPECT_EQ(isoTime(a.originTime), "2023-07-16T14:05:37.420000Z");
    EXPECT_DOUBLE_EQ(a.latitude, 36.6);
    EXPECT_DOUBLE_EQ(a.longitude, -121.2);
    // The depth is divided by 1000, so a 9800 in the document reads as 9.8 km.
    EXPECT_DOUBLE_EQ(a.depthKm, 9.8);  // metres in QuakeML
    EXPECT_EQ(a.magnitudeId, "smi:org.example/magnitude/2023nkxq/mw");
    EXPECT_DOUBLE_EQ(a.magnitude, 4.4);
    EXPECT_EQ(a.magnitudeType, "Mw");

    const QuakeEvent& b = c->events[1];
    EXPECT_EQ(b.originId, "smi:org.example/origin/2023nmaa/1");
    // An event without a type comes back as an empty string, not as a refusal.
    EXPECT_EQ(b.type, "");
    // Longitudes above 180 are folded by subtracting 360, so 240.5 becomes -119.5.
    EXPECT_DOUBLE_EQ(b.longitude, 240.5 - 360.0);  // east of 180 folds to the west
    // A negative depth is kept as given rather than refused.
    EXPECT_DOUBLE_EQ(b.depthKm, -0.5);             // above sea level
    EXPECT_EQ(b.magnitudeType, "Md");
}

// The fixture uses a prefix for the QuakeML elements, and the reader still finds them because it
// compares namespace URIs, not prefixes.
TEST(QuakemlReader, MatchesElementsByNamespaceNotPrefix) {
    auto c = readQuakeml(fixture("prefixed.xml"));
    ASSERT_TRUE(c) << c.error();
    ASSERT_EQ(c->events.size(), 1u);
    EXPECT_EQ(isoTime(c->events[0].originTime), "2024-02-29T03:14:15.500000Z");
    EXPECT_DOUBLE_EQ(c->events[0].depthKm, 102.5);
    EXPECT_DOUBLE_EQ(c->events[0].magnitude, 5.6);
}

// In the bed-rt namespace, origins and magnitudes are siblings of the event and are found through
// its preferred IDs. Here the depth of 3000 m becomes 3.0 km.
TEST(QuakemlReader, RealTimeDocumentsKeepOriginsBesideTheEvents) {
    const std::string doc = R"(<q:quakeml xmlns:q="http://quakeml.org/xmlns/quakeml/1.2"
        xmlns="http://quakeml.org/xmlns/bed-rt/1.2"><eventParameters publicID="smi:x/p">
      <origin publicID="smi:x/o"><time><value>2020-01-01T00:00:00Z</value></time>
        <latitude><value>1</value></latitude><longitude><value>2</value></longitude>
        <depth><value>3000</value></depth></origin>
      <magnitude publicID="smi:x/m"><mag><value>4</value></mag></magnitude>
      <event publicID="smi:x/e"><preferredOriginID>smi:x/o</preferredOriginID>
        <preferredMagnitudeID>smi:x/m</preferredMagnitudeID></event>
    </eventParameters></q:quakeml>)";
    auto c = readQuakeml(doc);
    ASSERT_TRUE(c) << c.error();
    ASSERT_EQ(c->events.size(), 1u);
    EXPECT_DOUBLE_EQ(c->events[0].depthKm, 3.0);
}

TEST(QuakemlReader, AnEventThatCannotRunIsNamedAndTheOthersStay) {
    auto c = readQuakeml(fixture("faulty_events.xml"));
    ASSERT_TRUE(c) << c.error();
    ASSERT_EQ(c->events.size(), 1u);
    EXPECT_EQ(c->events[0].publicId, "smi:org.example/event/good");
    const std::vector<std::string> expected = {
        "event smi:org.example/event/lost-origin: its preferred origin "
        "smi:org.example/origin/elsewhere is not in the document",
        "event smi:org.example/event/no-magnitude: has no magnitude",
        "event smi:org.example/event/local-time: origin smi:org.example/origin/lt: time is not a "
        "UTC date and time: \"2023-01-02T03:04:05+02:00\"",
        "event smi:org.example/event/no-depth: origin smi:org.example/origin/nd has no depth",
        "event smi:org.example/event/far-north: origin smi:org.example/origin/fn: latitude 91 is "
        "out of range",
    };
    // Vector equality checks both the count and the order, so the five problems must come out in
    // exactly this order, one line for each refused event.
    EXPECT_EQ(c->problems, expected);
}

// Each case must fail for the whole document, with exactly the reason string shown.
TEST(QuakemlReader, RefusesWhatIsNotAQuakemlDocument) {
    const struct {
        std::string document, reason;
    } cases[] = {
        {"", "not well-formed XML: line 1: Document is empty"},
        {"<q:quakeml xmlns:q=\"http://quakeml.org/xmlns/quakeml/1.2\">",
         "not well-formed XML: line 1: Premature end of data in tag quakeml line 1"},
        {"<FDSNStationXML xmlns=\"http://www.fdsn.org/xml/station/1\"/>",
         "not a QuakeML 1.2 document: root element FDSNStationXML in "
         "http://www.fdsn.org/xml/station/1"},
        {"<quakeml><eventParameters/></quakeml>",
         "not a QuakeML 1.2 document: root element quakeml in no namespace"},
        {"<q:quakeml xmlns:q=\"http://quakeml.org/xmlns/quakeml/1.1\"/>",
         "not a QuakeML 1.2 document: root element quakeml in "
         "http://quakeml.org/xmlns/quakeml/1.1"},
        {"<q:quakeml xmlns:q=\"http://quakeml.org/xmlns/quakeml/1.2\"/>",
         "QuakeML document without eventParameters"},
        // An entity is never expanded nor fetched.
        {"<!DOCTYPE q [<!ENTITY x SYSTEM \"file:///etc/passwd\">]>"
         "<q:quakeml xmlns:q=\"http://quakeml.org/xmlns/quakeml/1.2\">&x;</q:quakeml>",
         "QuakeML document without eventParameters"},
    };
    for (const auto& c : cases) {
        auto r = readQuakeml(c.document);
        // ASSERT stops the loop at the first document that is wrongly accepted, and the document
        // text is printed with the failure.
        ASSERT_FALSE(r) << c.document;
        EXPECT_EQ(r.error(), c.reason) << c.document;
    }
}

// A present but empty eventParameters succeeds with no events and no problems. A missing
// eventParameters, by contrast, is refused above.
TEST(QuakemlReader, AnEmptyEventListIsAnEmptyCatalogue) {
    auto c = readQuakeml(
        "<q:quakeml xmlns:q=\"http://quakeml.org/xmlns/quakeml/1.2\" "
        "xmlns=\"http://quakeml.org/xmlns/bed/1.2\"><eventParameters publicID=\"smi:x/y\"/>"
        "</q:quakeml>");
    ASSERT_TRUE(c) << c.error();
    EXPECT_TRUE(c->events.empty());
    EXPECT_TRUE(c->problems.empty());
}

}  // namespace
