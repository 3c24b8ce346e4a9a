// event.xml: the solution as a QuakeML 1.2 document, written with libxml2's
// text writer (which escapes every text and attribute). Resource identifiers
// are smi:<authority>/quon/<kind>/<event id>.
#include <libxml/xmlwriter.h>

#include <algorithm>
#include <cstdio>
#include <memory>

#include "quon/products.hpp"
#include "quon/text.hpp"

namespace quon::products {
namespace {

// The default namespace of every element below the root; only the root element carries the q:
// prefix, bound to kQuakeml.
constexpr const char* kBed = "http://quakeml.org/xmlns/bed/1.2";
constexpr const char* kQuakeml = "http://quakeml.org/xmlns/quakeml/1.2";
// The solutions already hold N m (quon/units.hpp).

class Writer {
  public:
    // The buffer is made first and the writer only if the buffer exists; if either fails, w_ stays
    // null, ok() reports false, and quakeml returns a failure before any writing call.
    Writer() : buf_(xmlBufferCreate(), xmlBufferFree) {
        if (buf_) w_ = xmlNewTextWriterMemory(buf_.get(), 0);
        if (w_) {
            xmlTextWriterSetIndent(w_, 1);
            xmlTextWriterSetIndentString(w_, BAD_CAST " ");
        }
    }
    // Frees the writer only when take() has not already done so; the buffer goes afterwards with
    // buf_, so the writer never outlives the buffer it writes into.
    ~Writer() {
        if (w_) xmlFreeTextWriter(w_);
    }
    Writer(const Writer&) = delete;
    Writer& operator=(const Writer&) = delete;

    // True only while the writer exists and no writing call has failed, so one check after the
    // whole document covers every call.
    bool ok() const { return w_ != nullptr && ok_; }
    // The libxml2 text writer functions report an error with a negative return; ok_ is never set
    // back to true, so one failure marks the whole document.
    void check(int rc) {
        if (rc < 0) ok_ = false;
    }
    void startDoc() { check(xmlTextWriterStartDocument(w_, "1.0", "UTF-8", nullptr)); }
    void endDoc() { check(xmlTextWriterEndDocument(w_)); }
    void start(const char* name) { check(xmlTextWriterStartElement(w_, BAD_CAST name)); }
    void end() { check(xmlTextWriterEndElement(w_)); }
    void attr(const char* name, const std::string& v) {
        check(xmlTextWriterWriteAttribute(w_, BAD_CAST name, BAD_CAST v.c_str()));
    }
    void text(const char* name, const std::string& v) {
        check(xmlTextWriterWriteElement(w_, BAD_CAST name, BAD_CAST v.c_str()));
    }
    // Writes v with at most `digits` significant digits and trailing zeros dropped: with the
    // default 10, 0.5 prints as 0.5 and 3.2e17 as 3.2e+17.
    void number(const char* name, double v, int digits = 10) {
        text(name, format("%.*g", digits, v));
    }
    void integer(const char* name, long long v) { text(name, std::to_string(v)); }
    // A RealQuantity: <name><value>v</value></name>.
    void quantity(const char* name, double v, int digits = 10) {
        start(name);
        number("value", v, digits);
        end();
    }
    // Must be the last call, since the writing methods after it would have no writer. The content
    // is copied with its explicit length, so the string does not depend on a terminator.
    std::string take() {
        if (w_) {
            xmlFreeTextWriter(w_);  // flushes
            w_ = nullptr;
        }
        return std::string(reinterpret_cast<const char*>(xmlBufferContent(buf_.get())),
                           static_cast<std::size_t>(xmlBufferLength(buf_.get())));
    }

  private:
    std::unique_ptr<xmlBuffer, void (*)(xmlBufferPtr)> buf_;
    xmlTextWriterPtr w_ = nullptr;
    bool ok_ = true;
};

// The station jackknife and the quality checks in words.
std::string uncertaintyText(const Products& p) {
    // An empty sample list reads as no jackknife; otherwise the summary counts one solution per
    // sample. Each later clause is appended after "; ", so the text stays one line for a single
    // comment element.
    const Uncertainty& u = p.uncertainty;
    std::string t =
        u.samples.empty()
            ? std::string("station jackknife: none (fewer than 3 stations)")
            : format(
                  "station jackknife of %zu solutions, each without one station: Kagan angle "
                  "to this solution median %.1f, maximum %.1f degrees; Mw %.2f to %.2f; best "
                  "depth %d to %d km",
                  u.samples.size(), u.kaganMedian, u.kaganMax, u.mwMin, u.mwMax, u.depthMin,
                  u.depthMax);
    if (p.checks) {
        t += format("; quality checks kept %d components of %d stations",
                    p.checks->componentsKept(), p.checks->stationsKept());
        // Each excluded check becomes a clause: the station name, then the component's name from
        // kComponentNames when the component index is not negative, then the reason; a check with
        // component -1 gives "; NAME left out: reason".
        for (const auto& s : p.checks->stations)
            for (const auto& o : s.checks)
                if (o.verdict == invc::Verdict::Excluded)
                    t += "; " + s.name +
                         (o.component < 0
                              ? std::string()
                              : std::string(" ") +
                                    invc::kComponentNames[static_cast<std::size_t>(o.component)]) +
                         " left out: " + o.reason;
        if (p.checks->tooFew) t += "; too few components remained, every component used";
    }
    return t;
}

}  // namespace

// Accepts 3 to 200 characters; the first must be a letter, digit or underscore, and later ones may
// also be - . * ( ) ~ or an apostrophe: "ab" fails on length, "-ab" on its first character, and
// "a.b-c" passes.
bool isAuthority(std::string_view a) {
    if (a.size() < 3 || a.size() > 200) return false;
    for (std::size_t i = 0; i < a.size(); ++i) {
        const char c = a[i];
        const bool word =
            (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '_';
        const bool more =
            c == '-' || c == '.' || c == '*' || c == '(' || c == ')' || c == '~' || c == '\'';
        if (!(word || (i > 0 && more))) return false;
    }
    return true;
}

// The best trial depth supplies every solution value; depths.at throws if p.best is out of range,
// and any failed writer call yields a failure result instead of a partial document.
Result<std::string> quakeml(const Products& p) {
    const Event& e = p.event;
    const DepthSolution& b = p.depths.at(p.best);
    // Every identifier starts from this: authority "abc" and event 42 give "smi:abc/quon/event/42"
    // and "smi:abc/quon/origin/42/centroid".
    const std::string base = "smi:" + p.authority + "/quon/";
    const std::string id = std::to_string(e.id);
    const std::string eventId = base + "event/" + id;
    const std::string hypo = base + "origin/" + id + "/hypocentre";
    const std::string centroid = base + "origin/" + id + "/centroid";
    const std::string mag = base + "magnitude/" + id + "/mw";
    const std::string fm = base + "focalmechanism/" + id;
    const std::string mt = base + "momenttensor/" + id;
    const std::string method = base + "method/quon_invc";
    const std::string model = base + "earthmodel/" + p.model;

    Writer w;
    if (!w.ok()) return Result<std::string>::failure("cannot start the XML writer");
    // The same creationInfo block goes into each origin, the magnitude, the mechanism, the tensor,
    // the event and eventParameters; agencyID keeps at most 64 characters of the authority, while
    // identifiers keep it whole.
    auto creation = [&] {
        w.start("creationInfo");
        w.text("agencyID", p.authority.substr(0, 64));
        w.text("author", "quon");
        w.text("creationTime", p.created);
        w.end();
    };
    // The hypocentre takes the event's own time; the centroid takes p.centroidTime and adds the
    // inversion's method and earth model. Depth arrives in km and is written in metres.
    auto origin = [&](const std::string& oid, double depthKm, bool isCentroid) {
        w.start("origin");
        w.attr("publicID", oid);
        w.start("time");
        w.text("value", isCentroid ? p.centroidTime : isoTime(e));
        w.end();
        // The event line holds single-precision numbers: seven digits.
        w.quantity("latitude", e.lat, 7);
        w.quantity("longitude", e.lon, 7);
        const Uncertainty& u = p.uncertainty;
        // A best depth of 12 km with jackknife best depths of 8 to 15 km gives value 12000,
        // lowerUncertainty 4000 and upperUncertainty 3000; the clamp keeps either at zero when the
        // range lies to one side.
        if (isCentroid && !u.samples.empty()) {
            // The spread of the best depths without one station.
            w.start("depth");
            w.number("value", depthKm * 1000.0, 7);
            w.number("lowerUncertainty", std::max(0.0, depthKm - u.depthMin) * 1000.0, 7);
            w.number("upperUncertainty", std::max(0.0, u.depthMax - depthKm) * 1000.0, 7);
            w.end();
        } else {
            w.quantity("depth", depthKm * 1000.0, 7);
        }
        if (isCentroid) {
            w.text("depthType", "from moment tensor inversion");
            w.text("methodID", method);
            w.text("earthModelID", model);
            w.text("type", "centroid");
        } else {
            w.text("type", "hypocenter");
        }
        w.text("evaluationMode", "automatic");
        creation();
        w.end();
    };
    auto axis = [&](const char* name, const Axis& a) {
        w.start(name);
        w.quantity("azimuth", a.azimuth);
        w.quantity("plunge", a.plunge);
        w.quantity("length", a.length);
        w.end();
    };
    auto plane = [&](const char* name, const std::array<double, 3>& pl) {
        w.start(name);
        w.quantity("strike", pl[0]);
        w.quantity("dip", pl[1]);
        w.quantity("rake", pl[2]);
        w.end();
    };

    w.startDoc();
    w.start("q:quakeml");
    w.attr("xmlns:q", kQuakeml);
    w.attr("xmlns", kBed);
    w.start("eventParameters");
    w.attr("publicID", base + "eventparameters/" + id);
    w.start("event");
    w.attr("publicID", eventId);
    // These point at elements written further down, through the same identifier strings built
    // above; the centroid, not the hypocentre, is the preferred origin.
    w.text("preferredOriginID", centroid);
    w.text("preferredMagnitudeID", mag);
    w.text("preferredFocalMechanismID", fm);
    w.text("type", "earthquake");
    if (p.source) {
        // The event the intake took from an agency's QuakeML, and which of
        // its runs this is.
        const EventSource& s = *p.source;
        w.start("comment");
        w.text("text", format("revision %d of %s (origin %s, magnitude %s %s)", s.revision,
                              s.publicId.c_str(), s.originId.c_str(), s.magnitudeId.c_str(),
                              s.magnitudeType.c_str()));
        w.end();
    }
    creation();
    origin(hypo, e.depth, false);
    origin(centroid, b.depth, true);

    w.start("magnitude");
    w.attr("publicID", mag);
    // Mw 5.4 with a jackknife range of 5.3 to 5.6 gives lowerUncertainty 0.1 and upperUncertainty
    // 0.2, written to 4 significant digits.
    if (p.uncertainty.samples.empty()) {
        w.quantity("mag", b.mw);
    } else {
        // The station jackknife's range of Mw about the solution's.
        w.start("mag");
        w.number("value", b.mw);
        w.number("lowerUncertainty", std::max(0.0, b.mw - p.uncertainty.mwMin), 4);
        w.number("upperUncertainty", std::max(0.0, p.uncertainty.mwMax - b.mw), 4);
        w.end();
    }
    w.text("type", "Mw");
    w.text("originID", centroid);
    w.text("methodID", method);
    w.integer("stationCount", static_cast<long long>(p.used.size()));
    w.number("azimuthalGap", p.gap);
    w.text("evaluationMode", "automatic");
    creation();
    w.end();

    w.start("focalMechanism");
    w.attr("publicID", fm);
    w.text("triggeringOriginID", hypo);
    w.start("nodalPlanes");
    plane("nodalPlane1", b.plane1);
    plane("nodalPlane2", b.plane2);
    w.end();
    w.start("principalAxes");
    axis("tAxis", b.t);
    axis("pAxis", b.p);
    axis("nAxis", b.n);
    w.end();
    w.number("azimuthalGap", p.gap);
    w.text("methodID", method);
    w.text("evaluationMode", "automatic");
    w.start("comment");
    // The trial depth range is read from the first and last entries, which span the range only
    // when the trials are in order of depth.
    w.text("text",
           format("quality grade %c; velocity model %s; trial depths %d to %d km", p.quality.grade,
                  p.model.c_str(), p.depths.front().depth, p.depths.back().depth));
    w.end();
    creation();

    w.start("momentTensor");
    w.attr("publicID", mt);
    w.text("derivedOriginID", centroid);
    w.text("momentMagnitudeID", mag);
    w.quantity("scalarMoment", b.mo);
    // Each of the six values goes under the name at the same index, so sphericalComponents must
    // return them in the order Mrr, Mtt, Mpp, Mrt, Mrp, Mtp.
    const auto sph = sphericalComponents(b.mxyz);
    w.start("tensor");
    const char* names[] = {"Mrr", "Mtt", "Mpp", "Mrt", "Mrp", "Mtp"};
    for (int i = 0; i < 6; ++i) w.quantity(names[i], sph[i]);
    w.end();
    w.number("variance", b.variance);
    w.number("varianceReduction", b.vr);
    // Percentages become fractions: a double couple of 85 % is written as 0.85.
    w.number("doubleCouple", b.pdc / 100.0);
    w.number("clvd", b.pclvd / 100.0);
    w.text("greensFunctionID", base + "greensfunction/" + p.model);
    w.start("dataUsed");
    w.text("waveType", "combined");
    w.integer("stationCount", static_cast<long long>(p.used.size()));
    w.integer("componentCount", p.componentCount);
    // The band edges are inverted into periods, the high edge giving the shortest: a high edge of
    // 0.1 gives shortestPeriod 10, and an edge of zero or below is left out.
    if (p.bandHigh > 0) w.number("shortestPeriod", 1.0 / p.bandHigh);
    if (p.bandLow > 0) w.number("longestPeriod", 1.0 / p.bandLow);
    w.end();
    w.text("methodID", method);
    w.text("category", "regional");
    w.text("inversionType", "zero trace");
    // The schema has no place for a mechanism's spread: the jackknife and
    // the quality checks go into a comment.
    w.start("comment");
    w.text("text", uncertaintyText(p));
    w.end();
    creation();
    w.end();  // momentTensor
    w.end();  // focalMechanism
    w.end();  // event
    creation();
    w.end();  // eventParameters
    w.end();  // quakeml
    w.endDoc();
    // Only a document with no failed call is taken; take() comes last because it frees the writer.
    if (!w.ok()) return Result<std::string>::failure("the XML writer failed");
    return w.take();
}

}  // namespace quon::products
