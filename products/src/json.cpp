// event.json, written by a small writer of our own: strings escaped as JSON
// requires, numbers as numbers (a value that is not finite becomes null),
// two-space indentation.
#include <cctype>
#include <cmath>
#include <cstdio>

#include "quon/products.hpp"
#include "quon/text.hpp"

namespace quon::products {
namespace {

// Builds indented JSON text in out_. first_ holds one flag per open container, true until that
// container gets its first element, and its size sets the indentation depth. afterKey_ lets the
// value that follows a key stay on the key's line. Every begin needs a matching end, and key is
// only meaningful inside an object.
class JsonWriter {
  public:
    // Moves the text out and adds a final newline, so it belongs after the outermost end and is
    // called once.
    std::string take() { return std::move(out_) + "\n"; }

    // value() runs before the bracket so that a container placed after a key stays on the key's
    // line, while a container placed as an array element gets its comma and new line.
    JsonWriter& begin(char bracket) {
        value();
        out_ += bracket;
        first_.push_back(true);
        return *this;
    }
    // Needs an open begin. A container with elements closes on a new line at its parent's depth,
    // because first_ has already been popped. An empty one closes right after its bracket, giving
    // "{}" or "[]".
    JsonWriter& end(char bracket) {
        const bool empty = first_.back();
        first_.pop_back();
        if (!empty) newline();
        out_ += bracket;
        return *this;
    }
    // separator() supplies the comma and new line. The flag makes the next value call skip them,
    // so the pair reads `"k": v`.
    JsonWriter& key(std::string_view k) {
        separator();
        quoted(k);
        out_ += ": ";
        afterKey_ = true;
        return *this;
    }
    JsonWriter& str(std::string_view s) {
        value();
        quoted(s);
        return *this;
    }
    // %.*g writes `digits` significant digits, for example 12.3456789 at 6 gives 12.3457 and
    // 0.0000001 gives 1e-07, both valid JSON numbers. NaN and infinities have no JSON form, so
    // they are written as null.
    JsonWriter& num(double v, int digits = 10) {
        value();
        if (!std::isfinite(v)) {
            out_ += "null";
            return *this;
        }
        char buf[40];
        std::snprintf(buf, sizeof buf, "%.*g", digits, v);
        out_ += buf;
        return *this;
    }
    JsonWriter& integer(long long v) {
        value();
        out_ += std::to_string(v);
        return *this;
    }
    JsonWriter& boolean(bool b) {
        value();
        out_ += b ? "true" : "false";
        return *this;
    }
    JsonWriter& null() {
        value();
        out_ += "null";
        return *this;
    }

  private:
    std::string out_;
    std::vector<bool> first_;
    bool afterKey_ = false;

    // Indents two spaces per open container, so an element two levels deep starts after four
    // spaces.
    void newline() {
        out_ += '\n';
        out_.append(2 * first_.size(), ' ');
    }
    // At top level, with nothing open, no separator is written. Otherwise a comma goes before
    // every element but the first, and the level is marked as no longer empty.
    void separator() {
        if (first_.empty()) return;
        if (!first_.back()) out_ += ',';
        first_.back() = false;
        newline();
    }
    // Before a value: a separator unless it follows its key.
    void value() {
        // Clearing the flag here means only the one value right after a key is exempt from the
        // separator.
        if (afterKey_) {
            afterKey_ = false;
            return;
        }
        separator();
    }
    void quoted(std::string_view s) { out_ += quon::jsonQuote(s); }
};

// Writes an object of three angles at six significant digits, read from p in the order strike,
// dip, rake.
void plane(JsonWriter& j, const char* name, const std::array<double, 3>& p) {
    j.key(name).begin('{');
    j.key("strike").num(p[0], 6).key("dip").num(p[1], 6).key("rake").num(p[2], 6);
    j.end('}');
}

// Azimuth and plunge use six digits, while length keeps the writer's default of ten.
void axis(JsonWriter& j, const char* name, const Axis& a) {
    j.key(name).begin('{');
    j.key("azimuth").num(a.azimuth, 6).key("plunge").num(a.plunge, 6).key("length").num(a.length);
    j.end('}');
}

// Writes its keys into an object the caller has already opened. The brief form covers depth,
// magnitude, moment, fit and both planes; full adds the decomposition percentages, the three axes
// and the six tensor components.
void solution(JsonWriter& j, const DepthSolution& d, bool full) {
    j.key("depth_km").integer(d.depth);
    j.key("mw").num(d.mw, 4);
    j.key("scalar_moment_nm").num(d.mo);
    j.key("variance_reduction").num(d.vr, 6);
    plane(j, "nodal_plane_1", d.plane1);
    plane(j, "nodal_plane_2", d.plane2);
    if (!full) return;
    j.key("double_couple_percent").integer(d.pdc);
    j.key("clvd_percent").integer(d.pclvd);
    j.key("variance").num(d.variance);
    axis(j, "t_axis", d.t);
    axis(j, "n_axis", d.n);
    axis(j, "p_axis", d.p);
    // The loop pairs sph[i] with names[i], so the order of these names must match the order of
    // sphericalComponents' results.
    const auto sph = sphericalComponents(d.mxyz);
    const char* names[] = {"mrr", "mtt", "mpp", "mrt", "mrp", "mtp"};
    j.key("tensor_nm").begin('{');
    for (int i = 0; i < 6; ++i) j.key(names[i]).num(sph[i]);
    j.end('}');
}

// A station's quality checks: the components kept and every check's value,
// verdict and reason.
void stationChecks(JsonWriter& j, const invc::StationQc& s) {
    j.key("qc").begin('{');
    j.key("components_kept").begin('[');
    // The components kept appear in index order, each as one lower-cased character from
    // kComponentNames.
    for (std::size_t c = 0; c < 3; ++c)
        if (s.kept[c])
            j.str(std::string(1, static_cast<char>(std::tolower(invc::kComponentNames[c]))));
    j.end(']');
    j.key("checks").begin('[');
    for (const auto& c : s.checks) {
        // The rule supplies the check's name and its limit; the entry supplies the component,
        // value, verdict and reason.
        const auto& rule = invc::ruleOf(c.check);
        j.begin('{');
        j.key("check").str(rule.name);
        j.key("component");
        // A negative component is written as null instead of a letter.
        if (c.component < 0)
            j.null();
        else
            j.str(
                std::string(1, static_cast<char>(std::tolower(
                                   invc::kComponentNames[static_cast<std::size_t>(c.component)]))));
        j.key("value");
        // An entry without a value writes null, so the key is always present.
        if (c.value)
            j.num(*c.value, 6);
        else
            j.null();
        j.key("limit").num(rule.limit, 6);
        j.key("verdict").str(invc::verdictName(c.verdict));
        j.key("reason").str(c.reason);
        j.end('}');
    }
    j.end(']');
    j.end('}');
}

// A linear search that returns the first station with this name. It returns nullptr when there are
// no checks at all or no match.
const invc::StationQc* checksOf(const Products& p, const std::string& name) {
    if (!p.checks) return nullptr;
    for (const auto& s : p.checks->stations)
        if (s.name == name) return &s;
    return nullptr;
}

// What the fetch said of the station's channels, when it said anything.
void fetchNotes(JsonWriter& j, const StationFate* f) {
    // When there is no fate or no notes, no key is written, so the field is absent rather than an
    // empty array.
    if (!f || f->fetchNotes.empty()) return;
    j.key("fetch_notes").begin('[');
    for (const auto& t : f->fetchNotes) j.str(t);
    j.end(']');
}

}  // namespace

// Writes one top-level object with its keys in a fixed order. at() throws std::out_of_range when
// p.best is not an index into p.depths.
std::string eventJson(const Products& p) {
    JsonWriter j;
    const Event& e = p.event;
    const DepthSolution& best = p.depths.at(p.best);
    j.begin('{');
    j.key("format").str("quon event 1");
    j.key("created").str(p.created);
    j.key("event").begin('{');
    j.key("id").integer(e.id);
    j.key("origin_time").str(isoTime(e));
    // The event line holds single-precision numbers: seven digits.
    j.key("latitude").num(e.lat, 7).key("longitude").num(e.lon, 7);
    j.key("depth_km").num(e.depth, 7).key("magnitude").num(e.magnitude, 7);
    j.end('}');
    // The source object is written only when a source is present; otherwise its key is left out.
    if (p.source) {
        const EventSource& s = *p.source;
        j.key("source").begin('{');
        j.key("public_id").str(s.publicId).key("revision").integer(s.revision);
        j.key("origin_id").str(s.originId).key("magnitude_id").str(s.magnitudeId);
        j.key("magnitude_type").str(s.magnitudeType).key("document").str(s.document);
        j.end('}');
    }

    j.key("solution").begin('{');
    solution(j, best, true);
    j.key("centroid_time").str(p.centroidTime);
    j.key("model").str(p.model);
    // The band is a two-element array: low, then high.
    j.key("band_hz").begin('[').num(p.bandLow, 6).num(p.bandHigh, 6).end(']');
    j.key("station_count").integer(static_cast<long long>(p.used.size()));
    j.key("component_count").integer(p.componentCount);
    j.key("azimuthal_gap").num(p.gap, 6);
    j.end('}');

    // The station jackknife at the best depth.
    const Uncertainty& u = p.uncertainty;
    j.key("uncertainty").begin('{');
    j.key("method").str("station jackknife");
    j.key("samples").integer(static_cast<long long>(u.samples.size()));
    // With no jackknife samples, every statistic is null rather than its stored number. The
    // spreads are computed here, for example mwMax 5.3 and mwMin 5.1 give a spread of 0.2.
    auto orNull = [&](const char* key, double v, int digits) {
        j.key(key);
        if (u.samples.empty())
            j.null();
        else
            j.num(v, digits);
    };
    orNull("kagan_median_deg", u.kaganMedian, 4);
    orNull("kagan_max_deg", u.kaganMax, 4);
    orNull("mw_min", u.mwMin, 4);
    orNull("mw_max", u.mwMax, 4);
    orNull("mw_spread", u.mwMax - u.mwMin, 4);
    orNull("depth_min_km", u.depthMin, 4);
    orNull("depth_max_km", u.depthMax, 4);
    orNull("depth_spread_km", u.depthMax - u.depthMin, 4);
    j.key("without").begin('[');
    for (const auto& s : u.samples) {
        j.begin('{');
        j.key("station").str(s.leftOut).key("kagan_deg").num(s.kagan, 4).key("mw").num(s.mw, 4);
        j.key("variance_reduction").num(s.vr, 6).key("best_depth_km").integer(s.bestDepth);
        j.end('}');
    }
    j.end(']');
    j.end('}');

    // The quality checks of the best depth: the rules and what they left.
    j.key("quality_checks");
    // Without checks, the key holds null instead of an object.
    if (!p.checks) {
        j.null();
    } else {
        j.begin('{');
        j.key("rules").begin('[');
        // Every rule in kChecks is listed, whatever any station's result.
        for (const auto& r : invc::kChecks) {
            j.begin('{');
            j.key("check").str(r.name).key("per").str(r.perComponent ? "component" : "station");
            j.key("limit").num(r.limit, 6).key("unit").str(r.unit);
            j.key("failure").str(r.failure).key("rule").str(r.rule);
            j.end('}');
        }
        j.end(']');
        j.key("components_kept").integer(p.checks->componentsKept());
        j.key("stations_kept").integer(p.checks->stationsKept());
        j.key("too_few").boolean(p.checks->tooFew);
        j.end('}');
    }

    j.key("quality").begin('{');
    j.key("grade").str(std::string(1, p.quality.grade));
    j.key("criteria").begin('[');
    for (const auto& c : p.quality.criteria) {
        j.begin('{');
        j.key("name").str(c.name).key("value").num(c.value, 6).key("unit").str(c.unit);
        j.key("level").str(std::string(1, c.level));
        j.key("reason").str(c.reason);
        j.end('}');
    }
    j.end(']');
    j.key("reasons").begin('[');
    // Repeats only the non-empty reasons, in criteria order.
    for (const auto& c : p.quality.criteria)
        if (!c.reason.empty()) j.str(c.reason);
    j.end(']');
    j.end('}');

    j.key("depths").begin('[');
    for (const auto& d : p.depths) {
        j.begin('{');
        solution(j, d, false);
        // best refers to an element of p.depths, so the address comparison marks exactly that one
        // depth.
        j.key("best").boolean(&d == &best);
        j.end('}');
    }
    j.end(']');

    j.key("stations").begin('[');
    for (const auto& s : p.used) {
        j.begin('{');
        j.key("name").str(s.name).key("used").boolean(true);
        // Where the station lies, from its position (the distance pass), and
        // the rounded distance its Green's functions were computed for.
        const StationFate* fate = nullptr;
        // The loop does not stop at a match, so the last station with a matching name wins.
        for (const auto& f : p.stations)
            if (f.name == s.name) fate = &f;
        // The position comes from the fate when there is one. Without a fate, the Green's function
        // distance and the used entry's azimuth stand in, and latitude and longitude are left out.
        j.key("distance_km").num(fate && fate->distance ? *fate->distance : s.distance, 6);
        j.key("azimuth").num(fate ? fate->azimuth : s.azimuth, 6);
        if (fate) j.key("latitude").num(fate->lat, 7).key("longitude").num(fate->lon, 7);
        j.key("green_distance_km").num(s.distance, 6);
        j.key("channels").begin('[');
        // Appends each component letter to the family, so family "HH" gives HHZ, HHN and HHE.
        for (const char* c : {"Z", "N", "E"}) j.str(s.family + c);
        j.end(']');
        j.key("shift_s").num(s.shift, 6).key("shift_samples").num(s.shiftSamples, 3);
        j.key("variance_reduction").num(s.vr, 6);
        j.key("component_variance_reduction").begin('{');
        // componentVR indices 0, 1 and 2 are written as t, r and z.
        j.key("t").num(s.componentVR[0], 6).key("r").num(s.componentVR[1], 6);
        j.key("z").num(s.componentVR[2], 6);
        j.end('}');
        if (fate && !fate->problems.empty()) {
            j.key("problems").begin('[');
            for (const auto& t : fate->problems) j.str(t);
            j.end(']');
        }
        fetchNotes(j, fate);
        if (const auto* c = checksOf(p, s.name)) stationChecks(j, *c);
        j.end('}');
    }
    // Writes every station whose chosen flag is false, as an entry with used set to false.
    for (const auto& f : p.stations) {
        if (f.chosen) continue;
        const auto* checks = checksOf(p, f.name);
        j.begin('{');
        j.key("name").str(f.name).key("used").boolean(false);
        j.key("distance_km");
        // A station without a distance writes null.
        if (f.distance)
            j.num(*f.distance, 6);
        else
            j.null();
        j.key("azimuth").num(f.azimuth, 6);
        j.key("latitude").num(f.lat, 7).key("longitude").num(f.lon, 7);
        if (checks) {
            // Chosen and inverted, then left out by the quality checks.
            std::string why;
            // Joins the reasons of the Excluded checks with "; ", so reasons a and b give "a; b".
            for (const auto& c : checks->checks)
                if (c.verdict == invc::Verdict::Excluded)
                    why += (why.empty() ? "" : "; ") + c.reason;
            j.key("dropped_because").str("left out by the quality checks: " + why);
            stationChecks(j, *checks);
        } else {
            // Without checks, the reason comes from dropReason, given the nearest and farthest
            // distance bounds.
            j.key("dropped_because").str(dropReason(f, p.nearestKm, p.farthestKm));
        }
        fetchNotes(j, &f);
        j.end('}');
    }
    j.end(']');

    // The XML and page names are fixed here, while the PDF and PNG names come from the products.
    j.key("files").begin('{');
    j.key("quakeml").str("event.xml").key("page").str("index.html");
    j.key("result_page_pdf").str(p.pagePdf).key("result_page_png").str(p.pagePng);
    j.end('}');
    j.end('}');
    return j.take();
}

}  // namespace quon::products
