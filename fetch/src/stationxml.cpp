// StationXML through libxml2's tree reader. Elements are matched by local
// name and namespace (the FDSN station namespace), never by prefix, so a
// document that binds the namespace to a prefix reads like one that makes it
// the default. The parser never fetches anything and expands no entities.
#include "quon/fetch/stationxml.hpp"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdlib>
#include <memory>
#include <numbers>

#include "quon/text.hpp"
#include "xml_tree.hpp"

namespace quon::fetch {
namespace {

// Every element, the root included, is matched in this namespace.
constexpr const char* kNamespace = "http://www.fdsn.org/xml/station/1";
// The response extractor keeps at most this many zeros and poles.
constexpr std::size_t kMaxRoots = 20;

// These helpers bind kNamespace, so the rest of the file names elements by local name only.
bool isElement(const xmlNode* n, const char* local) {
    return xml::isElement(n, kNamespace, local);
}
std::vector<const xmlNode*> children(const xmlNode* parent, const char* local) {
    return xml::children(parent, kNamespace, local);
}
const xmlNode* child(const xmlNode* parent, const char* local) {
    return xml::child(parent, kNamespace, local);
}
using xml::attribute;
using xml::text;

// Reading with the place of the element in every error text.
class Reader {
  public:
    // Keeps only the first failure, prefixed with the place given at construction; later calls to
    // fail are ignored. Reading goes on after a failure, so callers check failed() after a group
    // of reads, and the text names the earliest problem.
    explicit Reader(std::string where) : where_(std::move(where)) {}

    const std::string& error() const { return error_; }
    bool failed() const { return !error_.empty(); }

    void fail(const std::string& why) {
        if (error_.empty()) error_ = where_ + ": " + why;
    }

    // strtod must consume the whole text: "12" passes, while "12 m" or an empty text fails. NaN
    // and infinity, which strtod accepts, are refused by the isfinite test.
    std::optional<double> number(const xmlNode* n, const char* what) {
        const std::string s = text(n);
        char* end = nullptr;
        const double v = std::strtod(s.c_str(), &end);
        if (s.empty() || end != s.c_str() + s.size() || !std::isfinite(v)) {
            fail(format("%s is not a number: \"%s\"", what, s.c_str()));
            return std::nullopt;
        }
        return v;
    }

    // An absent element gives an empty result with no failure. A present but bad one gives an
    // empty result with a failure. Callers tell the two apart through failed().
    std::optional<double> childNumber(const xmlNode* parent, const char* local) {
        const xmlNode* c = child(parent, local);
        if (!c) return std::nullopt;
        return number(c, local);
    }

    // An absent attribute gives nothing, silently. One that is present but not a date fails the
    // reader, and parseIsoTime's empty result is returned.
    std::optional<Micros> date(const xmlNode* n, const char* name) {
        auto v = attribute(n, name);
        if (!v) return std::nullopt;
        auto t = parseIsoTime(*v);
        if (!t) fail(format("%s is not a date: \"%s\"", name, v->c_str()));
        return t;
    }

  private:
    std::string where_;
    std::string error_;
};

std::string unitName(const xmlNode* units) {
    return text(child(units, "Name"));
}

// No element means no sensitivity and no failure. Both children are read before either is checked,
// so a malformed Value keeps its own message. A failure left earlier in the channel also makes
// this return nothing.
std::optional<Sensitivity> readSensitivity(Reader& r, const xmlNode* n) {
    if (!n) return std::nullopt;
    Sensitivity s;
    auto value = r.childNumber(n, "Value");
    auto frequency = r.childNumber(n, "Frequency");
    if (!value) r.fail("InstrumentSensitivity has no Value");
    if (!frequency) r.fail("InstrumentSensitivity has no Frequency");
    if (r.failed()) return std::nullopt;
    s.value = *value;
    s.frequency = *frequency;
    s.inputUnit = unitName(child(n, "InputUnits"));
    s.outputUnit = unitName(child(n, "OutputUnits"));
    return s;
}

// Stops at the first Zero or Pole lacking a part. Roots already read stay in out, but readStages
// drops the stage because the reader has failed.
void readRoots(Reader& r, const xmlNode* pz, const char* local,
               std::vector<std::complex<double>>& out) {
    for (const xmlNode* root : children(pz, local)) {
        auto re = r.childNumber(root, "Real");
        auto im = r.childNumber(root, "Imaginary");
        if (!re || !im) {
            r.fail(format("a %s lacks its Real or Imaginary part", local));
            return;
        }
        out.emplace_back(*re, *im);
    }
}

// Only stages with PolesZeros are kept. A non-integer stage number becomes 0 through atoi, and
// absent normalisation values keep the stage's defaults. Because failed() is checked after the
// roots, a stage is dropped and reading stops on its own fault or on one left earlier with the
// same reader.
void readStages(Reader& r, const xmlNode* response, std::vector<PolesZerosStage>& out) {
    for (const xmlNode* stage : children(response, "Stage")) {
        const xmlNode* pz = child(stage, "PolesZeros");
        if (!pz) continue;
        PolesZerosStage s;
        if (auto number = attribute(stage, "number")) s.stage = std::atoi(number->c_str());
        s.transferType = text(child(pz, "PzTransferFunctionType"));
        s.inputUnit = unitName(child(pz, "InputUnits"));
        s.outputUnit = unitName(child(pz, "OutputUnits"));
        if (auto f = r.childNumber(pz, "NormalizationFactor")) s.normalizationFactor = *f;
        if (auto f = r.childNumber(pz, "NormalizationFrequency")) s.normalizationFrequency = *f;
        readRoots(r, pz, "Zero", s.zeros);
        readRoots(r, pz, "Pole", s.poles);
        if (r.failed()) return;
        out.push_back(std::move(s));
    }
}

struct Unit {
    Motion motion;
    double metres;  // metres in one unit of length
};

// "M/S", "nm/s**2", "CM/SEC": a length in metres or a decimal fraction of
// one, over nothing, a second or a second squared. Anything else (volts,
// pascals, counts, an empty name) is not taken for ground motion.
std::optional<Unit> groundMotionUnit(std::string name) {
    // Case and spaces are ignored: "cm / sec" becomes "CM/SEC".
    for (char& c : name) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    name.erase(std::remove(name.begin(), name.end(), ' '), name.end());
    static const std::pair<const char*, double> lengths[] = {
        {"NM", 1e-9}, {"UM", 1e-6}, {"MM", 1e-3}, {"CM", 1e-2}, {"M", 1.0}};
    static const std::pair<const char*, Motion> rates[] = {
        {"", Motion::Displacement},        {"/S", Motion::Velocity},
        {"/SEC", Motion::Velocity},        {"/S**2", Motion::Acceleration},
        {"/S^2", Motion::Acceleration},    {"/S2", Motion::Acceleration},
        {"/SEC**2", Motion::Acceleration}, {"/SEC2", Motion::Acceleration},
        {"/S/S", Motion::Acceleration}};
    // Each length prefix is tried, and the rest must equal a rate exactly. "MM/S" matches MM with
    // rest "/S", a velocity at 1e-3 m, while the M prefix leaves "M/S", which no rate matches.
    // "METERS" and an empty name match nothing.
    for (const auto& [length, metres] : lengths) {
        const std::string_view l = length;
        if (!std::string_view(name).starts_with(l)) continue;
        const std::string_view rest = std::string_view(name).substr(l.size());
        for (const auto& [rate, motion] : rates)
            if (rest == rate) return Unit{motion, metres};
    }
    return std::nullopt;
}

// Case is ignored, but unlike groundMotionUnit, spaces are not removed.
bool isCounts(std::string name) {
    for (char& c : name) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    return name == "COUNTS" || name == "COUNT";
}

// Gives the number of zeros at the origin that turn a response to this motion into one to
// displacement.
int zerosFor(Motion m) {
    return m == Motion::Displacement ? 0 : m == Motion::Velocity ? 1 : 2;
}

// Appends year, day of year and hour as four, three and two digits joined by dots.
void appendCode(std::string& out, int year, int doy, int hour) {
    out += format("%04d.%03d.%02d", year, doy, hour);
}

}  // namespace

// The first problem fails the whole document: a wrong root, a failed validation when a schema is
// given, a Network, Station or Channel without a code, or any fault in a channel's numbers, dates
// or response.
Result<StationXml> readStationXml(std::string_view document, const ReadOptions& options) {
    using R = Result<StationXml>;
    auto doc = xml::parse(document);
    if (!doc) return R::failure(doc.error());
    const xmlNode* root = xmlDocGetRootElement(doc->get());
    if (!isElement(root, "FDSNStationXML"))
        return R::failure("not a StationXML document: " + xml::describeRoot(root));
    if (!options.schemaPath.empty()) {
        const std::string why = xml::validationError(doc->get(), options.schemaPath);
        if (!why.empty()) return R::failure(why);
    }

    StationXml out;
    for (const xmlNode* net : children(root, "Network")) {
        const std::string netCode = attribute(net, "code").value_or("");
        if (netCode.empty()) return R::failure("a Network has no code");
        // Every Network is listed, even one without stations, and duplicates are kept.
        out.networks.push_back(netCode);
        for (const xmlNode* sta : children(net, "Station")) {
            const std::string staCode = attribute(sta, "code").value_or("");
            if (staCode.empty())
                return R::failure("a Station of network " + netCode + " has no code");
            // Station coordinates are optional. A coordinate that is present but not a number
            // fails the document before any of the station's channels are read.
            Reader stationReader("station " + netCode + "." + staCode);
            const auto staLat = stationReader.childNumber(sta, "Latitude");
            const auto staLon = stationReader.childNumber(sta, "Longitude");
            if (stationReader.failed()) return R::failure(stationReader.error());
            for (const xmlNode* cha : children(sta, "Channel")) {
                ChannelEpoch e;
                e.id.network = netCode;
                e.id.station = staCode;
                e.id.location = attribute(cha, "locationCode").value_or("");
                // "--" reads as the empty location code, the same as an absent attribute.
                if (e.id.location == "--") e.id.location.clear();
                e.id.channel = attribute(cha, "code").value_or("");
                if (e.id.channel.empty())
                    return R::failure("a Channel of station " + netCode + "." + staCode +
                                      " has no code");
                Reader r("channel " + e.id.text());
                const auto start = r.date(cha, "startDate");
                e.end = r.date(cha, "endDate");
                // A startDate that failed to parse has already failed the reader; this covers an
                // absent one.
                if (!r.failed() && !start) r.fail("startDate is missing");
                if (start) e.start = *start;
                e.latitude = r.childNumber(cha, "Latitude");
                e.longitude = r.childNumber(cha, "Longitude");
                // A channel without its own coordinates takes the station's, which may be absent
                // too.
                if (!e.latitude) e.latitude = staLat;
                if (!e.longitude) e.longitude = staLon;
                if (auto rate = r.childNumber(cha, "SampleRate")) e.sampleRate = *rate;
                e.azimuth = r.childNumber(cha, "Azimuth");
                e.dip = r.childNumber(cha, "Dip");
                // A channel without a Response is kept with no sensitivity and no stages, and
                // toDisplacement refuses it.
                if (const xmlNode* response = child(cha, "Response")) {
                    e.sensitivity = readSensitivity(r, child(response, "InstrumentSensitivity"));
                    readStages(r, response, e.polesZeros);
                }
                if (r.failed()) return R::failure(r.error());
                out.channels.push_back(std::move(e));
            }
        }
    }
    return out;
}

// Scans in document order and returns the first epoch of the stream that covers t, so of
// overlapping epochs the one listed earlier wins. Returns nullptr when none covers t. The pointer
// points into epochs.
const ChannelEpoch* epochAt(const std::vector<ChannelEpoch>& epochs, const StreamId& id, Micros t) {
    for (const ChannelEpoch& e : epochs)
        if (e.id == id && e.covers(t)) return &e;
    return nullptr;
}

// The sensitivity must take ground motion and give counts, and the first poles-and-zeros stage
// must take the same kind of motion. Only the kind of motion is compared, so the length units may
// differ; the constant uses the sensitivity's unit.
Result<DisplacementResponse> toDisplacement(const ChannelEpoch& epoch) {
    using R = Result<DisplacementResponse>;
    const std::string name = "channel " + epoch.id.text() + " from " + isoTime(epoch.start);
    if (!epoch.sensitivity) return R::failure(name + ": no InstrumentSensitivity");
    if (epoch.polesZeros.empty()) return R::failure(name + ": no poles-and-zeros stage");
    const Sensitivity& s = *epoch.sensitivity;
    const auto unit = groundMotionUnit(s.inputUnit);
    if (!unit)
        return R::failure(name + ": input unit \"" + s.inputUnit +
                          "\" is not a ground displacement, velocity or acceleration");
    if (!isCounts(s.outputUnit))
        return R::failure(name + ": output unit \"" + s.outputUnit + "\" is not counts");
    const auto stageUnit = groundMotionUnit(epoch.polesZeros.front().inputUnit);
    if (!stageUnit || stageUnit->motion != unit->motion)
        return R::failure(name + ": the poles-and-zeros stage takes \"" +
                          epoch.polesZeros.front().inputUnit + "\", the sensitivity \"" +
                          s.inputUnit + "\"");
    if (!(s.value > 0.0)) return R::failure(name + ": the sensitivity is not positive");

    DisplacementResponse d;
    d.sensed = unit->motion;
    std::vector<std::complex<double>> zeros, poles;
    // The roots of every stage are pooled into one transfer function. A Hertz stage is turned into
    // radians per second, so a pole at -1 Hz becomes about -6.283 rad/s. The type names are
    // matched exactly, case included.
    for (const PolesZerosStage& stage : epoch.polesZeros) {
        double scale = 1.0;
        if (stage.transferType == "LAPLACE (HERTZ)")
            scale = 2.0 * std::numbers::pi;
        else if (stage.transferType != "LAPLACE (RADIANS/SECOND)")
            return R::failure(name + ": transfer function type \"" + stage.transferType +
                              "\" is not a Laplace transform");
        for (const auto& z : stage.zeros) zeros.push_back(z * scale);
        for (const auto& p : stage.poles) poles.push_back(p * scale);
    }
    // |c H(i w_s)| is the sensitivity at its frequency, in counts per metre
    // (per second, per second squared); the stage gains and the normalisation
    // are then already in it.
    const std::complex<double> iw(0.0, 2.0 * std::numbers::pi * s.frequency);
    std::complex<double> h(1.0, 0.0);
    for (const auto& z : zeros) h *= iw - z;
    for (const auto& p : poles) h /= iw - p;
    const double modulus = std::abs(h);
    if (!(modulus > 0.0) || !std::isfinite(modulus))
        return R::failure(name +
                          ": the poles and zeros vanish or diverge at the sensitivity "
                          "frequency");
    // The sensitivity in counts per metre of the sensed motion, divided by |H|. A sensitivity of
    // 1000 counts per MM/S is 1e6 counts per m/s, and with |H| of 2 at its frequency the constant
    // is 5e5.
    d.constant = s.value / unit->metres / modulus;
    // A velocity response times i w is the response to displacement: one more
    // zero at the origin; an acceleration response two.
    d.zeros.assign(static_cast<std::size_t>(zerosFor(unit->motion)), {0.0, 0.0});
    d.zeros.insert(d.zeros.end(), zeros.begin(), zeros.end());
    d.poles = std::move(poles);
    // A very large sensitivity or a very small length unit can make the quotient overflow; such a
    // constant is refused rather than written out.
    if (!std::isfinite(d.constant)) return R::failure(name + ": the constant is not finite");
    return d;
}

// Writes one text entry per epoch. The header line holds station and channel padded to four, start
// and end codes, the sample rate to one decimal, a fixed 1.0, and 2 for acceleration, otherwise 1.
// A line follows with the constant to six significant digits and the counts of zeros and poles,
// then one line for each zero and each pole. Network and location are not written.
Result<std::string> responseEntry(const ChannelEpoch& epoch, const DisplacementResponse& r) {
    using R = Result<std::string>;
    // Longer codes would break the fixed-width columns of the header line.
    if (epoch.id.station.size() > 4 || epoch.id.channel.size() > 4)
        return R::failure("channel " + epoch.id.text() +
                          ": the response file holds station and channel codes of at most 4 "
                          "characters");
    // The zeros counted include those that toDisplacement adds at the origin.
    if (r.zeros.size() > kMaxRoots || r.poles.size() > kMaxRoots)
        return R::failure(
            format("channel %s: %zu zeros and %zu poles, more than the %zu the "
                   "response file holds",
                   epoch.id.text().c_str(), r.zeros.size(), r.poles.size(), kMaxRoots));
    std::string out = format("%-4s %-4s ", epoch.id.station.c_str(), epoch.id.channel.c_str());
    const CalendarTime from = toCalendar(epoch.start);
    appendCode(out, from.year, from.doy, from.hour);
    out += ' ';
    // An epoch without an end date gets a fixed far code in place of an end.
    if (epoch.end) {
        const CalendarTime to = toCalendar(*epoch.end);
        appendCode(out, to.year, to.doy, to.hour);
    } else {
        appendCode(out, 2599, 365, 23);
    }
    out += format(" %.1f 1.0 %d\n", epoch.sampleRate, r.sensed == Motion::Acceleration ? 2 : 1);
    out += format("%.6g %zu %zu\n", r.constant, r.zeros.size(), r.poles.size());
    for (const auto& z : r.zeros) out += format("%.4e %.4e\n", z.real(), z.imag());
    for (const auto& p : r.poles) out += format("%.4e %.4e\n", p.real(), p.imag());
    return out;
}

}  // namespace quon::fetch
