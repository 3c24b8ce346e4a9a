// QuakeML through the fetch's XML tree. The documents of event services and
// agencies put the events below q:quakeml/eventParameters in the basic
// event description namespace (or its real-time variant, where origins and
// magnitudes may stand beside the events instead of inside them); elements
// are matched by namespace, whatever their prefix.
#include "quon/fetch/quakeml.hpp"

#include <cmath>
#include <optional>

#include "quon/number.hpp"
#include "quon/text.hpp"
#include "xml_tree.hpp"

namespace quon::fetch {
namespace {

// The root must be quakeml in this namespace; eventParameters and everything below it are looked
// up in one of the next two, and readQuakeml searches both in turn.
constexpr const char* kQuakeml = "http://quakeml.org/xmlns/quakeml/1.2";
constexpr const char* kBed = "http://quakeml.org/xmlns/bed/1.2";
constexpr const char* kBedRt = "http://quakeml.org/xmlns/bed-rt/1.2";

// Longest identifier or text taken into a message or a state file.
constexpr std::size_t kMaxText = 256;

// Cuts the text to kMaxText bytes and turns every byte below 0x20, such as a newline or tab, into
// a space, so a quoted value keeps a message on one line. The cast keeps bytes of 0x80 and above,
// which are negative where char is signed, from being caught.
std::string shortened(std::string s) {
    if (s.size() > kMaxText) s.resize(kMaxText);
    for (char& c : s)
        if (static_cast<unsigned char>(c) < 0x20) c = ' ';
    return s;
}

// Binds one event namespace to every lookup, so the same reading code serves the basic and the
// real-time namespace. Texts and ids it returns are shortened.
class Reader {
  public:
    explicit Reader(const char* ns) : ns_(ns) {}

    const xmlNode* child(const xmlNode* parent, const char* local) const {
        return xml::child(parent, ns_, local);
    }
    std::vector<const xmlNode*> children(const xmlNode* parent, const char* local) const {
        return xml::children(parent, ns_, local);
    }
    std::string childText(const xmlNode* parent, const char* local) const {
        return shortened(xml::text(child(parent, local)));
    }
    // A missing publicID gives an empty string, which readEvent takes for no id.
    std::string publicId(const xmlNode* n) const {
        return shortened(xml::attribute(n, "publicID").value_or(""));
    }

    // The value of a quantity element <local><value>v</value></local>:
    // absent, or a number, or a reason.
    Result<std::optional<double>> quantity(const xmlNode* parent, const char* local) const {
        using R = Result<std::optional<double>>;
        // There are three outcomes. No element is an empty optional, which the caller may require.
        // An element without a value, or with text that does not parse, is a failure naming the
        // element.
        const xmlNode* q = child(parent, local);
        if (!q) return std::optional<double>();
        const xmlNode* v = child(q, "value");
        if (!v) return R::failure(format("%s has no value", local));
        const std::string t = xml::text(v);
        auto x = parseNumber<double>(t, true);
        if (!x)
            return R::failure(format("%s is not a number: \"%s\"", local, shortened(t).c_str()));
        return std::optional<double>(*x);
    }

    // The element among `locals` (origins or magnitudes) named `id`, else
    // the first one when no id is given.
    const xmlNode* pick(const std::vector<const xmlNode*>& candidates,
                        const std::string& id) const {
        // With a preferred id, the first candidate whose shortened publicID equals it wins, so
        // duplicates resolve to the earlier one. Without an id, the first candidate wins, which by
        // joined's order is the event's own before any beside it.
        if (id.empty()) return candidates.empty() ? nullptr : candidates.front();
        for (const xmlNode* c : candidates)
            if (publicId(c) == id) return c;
        return nullptr;
    }

  private:
    const char* ns_;
};

std::vector<const xmlNode*> joined(std::vector<const xmlNode*> a,
                                   const std::vector<const xmlNode*>& b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

Result<QuakeEvent> readEvent(const Reader& r, const xmlNode* params, const xmlNode* event) {
    using R = Result<QuakeEvent>;
    QuakeEvent e;
    e.publicId = r.publicId(event);
    if (e.publicId.empty()) return R::failure("has no publicID");
    e.type = r.childText(event, "type");

    // Origins and magnitudes of the event itself first, then those that a
    // real-time document keeps beside the events.
    const auto origins = joined(r.children(event, "origin"), r.children(params, "origin"));
    const auto magnitudes = joined(r.children(event, "magnitude"), r.children(params, "magnitude"));

    const std::string preferredOrigin = r.childText(event, "preferredOriginID");
    const xmlNode* origin = r.pick(origins, preferredOrigin);
    if (!origin)
        return R::failure(preferredOrigin.empty() ? std::string("has no origin")
                                                  : "its preferred origin " + preferredOrigin +
                                                        " is not in the document");
    e.originId = r.publicId(origin);

    const xmlNode* time = r.child(origin, "time");
    const std::string timeText = xml::text(r.child(time, "value"));
    if (timeText.empty()) return R::failure("origin " + e.originId + " has no time");
    auto t = parseIsoTime(timeText);
    if (!t)
        return R::failure(format("origin %s: time is not a UTC date and time: \"%s\"",
                                 e.originId.c_str(), shortened(timeText).c_str()));
    e.originTime = *t;

    struct Field {
        const char* name;
        double* into;
        double low, high;
        double scale;
    };
    double depthMetres = 0.0;
    // Longitude is accepted up to 360 so that the 0-to-360 form passes. Depth is in metres, from
    // -10 km to 1000 km. A missing coordinate fails the event.
    const Field fields[] = {{"latitude", &e.latitude, -90.0, 90.0, 1.0},
                            {"longitude", &e.longitude, -180.0, 360.0, 1.0},
                            {"depth", &depthMetres, -10'000.0, 1'000'000.0, 1.0}};
    for (const Field& f : fields) {
        auto v = r.quantity(origin, f.name);
        if (!v) return R::failure("origin " + e.originId + ": " + v.error());
        if (!*v) return R::failure(format("origin %s has no %s", e.originId.c_str(), f.name));
        if (**v < f.low || **v > f.high)
            return R::failure(
                format("origin %s: %s %g is out of range", e.originId.c_str(), f.name, **v));
        *f.into = **v;
    }
    // Folds the 0-to-360 form into -180 to 180: 350 becomes -10, while 180 itself stays.
    if (e.longitude > 180.0) e.longitude -= 360.0;
    // QuakeML depths are in metres: 33000 becomes 33 km.
    e.depthKm = depthMetres / 1000.0;

    const std::string preferredMagnitude = r.childText(event, "preferredMagnitudeID");
    const xmlNode* magnitude = r.pick(magnitudes, preferredMagnitude);
    if (!magnitude)
        return R::failure(preferredMagnitude.empty()
                              ? std::string("has no magnitude")
                              : "its preferred magnitude " + preferredMagnitude +
                                    " is not in the document");
    e.magnitudeId = r.publicId(magnitude);
    auto mag = r.quantity(magnitude, "mag");
    if (!mag) return R::failure("magnitude " + e.magnitudeId + ": " + mag.error());
    if (!*mag) return R::failure("magnitude " + e.magnitudeId + " has no mag");
    if (**mag < -5.0 || **mag > 12.0)
        return R::failure(
            format("magnitude %s: mag %g is out of range", e.magnitudeId.c_str(), **mag));
    e.magnitude = **mag;
    // The type is optional and stays empty when absent.
    e.magnitudeType = r.childText(magnitude, "type");
    return e;
}

}  // namespace

// Only an unparsable document, a wrong root or no eventParameters at all fail the whole. An event
// that cannot be read goes to problems with its reason, and reading goes on, so a document of bad
// events yields an empty catalogue with problems.
Result<QuakeCatalogue> readQuakeml(std::string_view document) {
    using R = Result<QuakeCatalogue>;
    auto doc = xml::parse(document);
    if (!doc) return R::failure(doc.error());
    const xmlNode* root = xmlDocGetRootElement(doc->get());
    if (!xml::isElement(root, kQuakeml, "quakeml"))
        return R::failure("not a QuakeML 1.2 document: " + xml::describeRoot(root));

    QuakeCatalogue out;
    bool anyParameters = false;
    // Basic events come before real-time ones. Each is read with the origins and magnitudes of its
    // own namespace.
    for (const char* ns : {kBed, kBedRt}) {
        const Reader r(ns);
        for (const xmlNode* params : r.children(root, "eventParameters")) {
            anyParameters = true;
            for (const xmlNode* event : r.children(params, "event")) {
                auto e = readEvent(r, params, event);
                if (e) {
                    out.events.push_back(std::move(*e));
                } else {
                    // The id is read again because a failed readEvent returns no event.
                    const std::string id = r.publicId(event);
                    out.problems.push_back("event " + (id.empty() ? std::string("(no id)") : id) +
                                           ": " + e.error());
                }
            }
        }
    }
    // eventParameters holding no event give an empty catalogue, not a failure.
    if (!anyParameters) return R::failure("QuakeML document without eventParameters");
    return out;
}

}  // namespace quon::fetch
