/*
 * Turns QuakeML events into scheduler event files and keeps a JSON state that maps each public
 * identifier to the event identifier and revision it was given. readSettings builds the paths, the
 * thresholds (magnitude, depth, box, polygon, event types), the revision rule and the
 * event-service options from the environment. take passes each event through refusal, then
 * compares it with its Seen record through revisionReason or gives it a fresh number from nextId.
 * It writes the source record, the GUIDE line and the state file, in that order. take changes the
 * State it is given, which readState and writeState read and write in text form, and describe
 * turns each Handled into a one-line summary.
 */
#include "quon/intake/intake.hpp"

#include <sys/stat.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <nlohmann/json.hpp>
#include <numbers>
#include <sstream>

#include "quon/fetch/time.hpp"
#include "quon/number.hpp"
#include "quon/outfile.hpp"
#include "quon/text.hpp"

namespace quon::intake {
namespace fs = std::filesystem;
using nlohmann::json;

namespace {

// readState refuses any state whose "format" member is not exactly this text.
constexpr const char* kStateFormat = "quon intake state 1";
constexpr const char* kSourceFormat = "quon event source 1";
// Event identifiers are written with at least four digits and read by the
// scheduler as an int.
constexpr int kMaxId = 99'999'999;

// Splits on whitespace and parses each word. A word that does not parse sets ok to false but is
// skipped, so "10 x 20" gives {10, 20} with ok false.
std::vector<double> numbers(const std::string& text, bool& ok) {
    std::vector<double> out;
    std::istringstream in(text);
    std::string word;
    ok = true;
    while (in >> word) {
        auto v = parseNumber<double>(word, true);
        if (!v)
            ok = false;
        else
            out.push_back(*v);
    }
    return out;
}

// Both ends are inclusive, so 90 and -180 are valid.
bool validLatitude(double v) {
    return v >= -90.0 && v <= 90.0;
}
bool validLongitude(double v) {
    return v >= -180.0 && v <= 180.0;
}

std::string isoTime(Micros t) {
    return fetch::isoTime(t);
}

}  // namespace

// ---------------------------------------------------------------- settings

Result<Settings> readSettings(const settings::Environment& env,
                              const std::optional<std::string>& ownDataDir) {
    using R = Result<Settings>;
    using settings::Id;
    Settings s;
    // With ownDataDir the state file is always under the data directory, and the IntakeState
    // setting is not read.
    if (ownDataDir) {
        s.dataDir = *ownDataDir;
        s.stateFile = s.dataDir + "/intake/state.json";
    } else {
        auto dataDir = settings::required(env, Id::DatDir);
        if (!dataDir) return R::failure(dataDir.error());
        s.dataDir = *dataDir;
        s.stateFile =
            settings::text(env, Id::IntakeState).value_or(s.dataDir + "/intake/state.json");
    }

    // why keeps only the first error. Later settings are still read, so exactly one reason is
    // returned.
    std::string why;
    // On failure it records the error and yields nullopt, so the field keeps its default.
    auto number = [&](Id id) -> std::optional<double> {
        auto v = settings::number(env, id);
        if (!v) {
            if (why.empty()) why = v.error();
            return std::nullopt;
        }
        return *v;
    };
    auto text = [&](Id id) { return settings::text(env, id); };
    // The cast truncates toward zero: 2.9 becomes 2.
    if (auto v = number(Id::IntakeFirstId)) s.firstId = static_cast<int>(*v);
    Thresholds& t = s.thresholds;
    if (auto v = number(Id::IntakeMinMagnitude)) t.minMagnitude = *v;
    t.minDepthKm = number(Id::IntakeMinDepth);
    t.maxDepthKm = number(Id::IntakeMaxDepth);
    // Checked only when both depths are set.
    if (t.minDepthKm && t.maxDepthKm && *t.minDepthKm > *t.maxDepthKm && why.empty())
        why = std::string(settings::name(Id::IntakeMinDepth)) + " is greater than " +
              std::string(settings::name(Id::IntakeMaxDepth));
    if (auto box = text(Id::IntakeBox)) {
        bool ok;
        auto v = numbers(*box, ok);
        // The order is south, north, west, east. West greater than east is allowed on purpose:
        // "-10 10 170 -170" is a box across the antimeridian, which refusal handles.
        if (!ok || v.size() != 4 || !validLatitude(v[0]) || !validLatitude(v[1]) || v[0] > v[1] ||
            !validLongitude(v[2]) || !validLongitude(v[3])) {
            if (why.empty())
                why = std::string(settings::name(Id::IntakeBox)) +
                      " must be \"MINLAT MAXLAT MINLON MAXLON\" in degrees, not \"" + *box + "\"";
        } else {
            t.box = Box{v[0], v[1], v[2], v[3]};
        }
    }
    if (auto polygon = text(Id::IntakePolygon)) {
        bool ok;
        auto v = numbers(*polygon, ok);
        // At least three pairs and an even count. The loop below stops at the first pair out of
        // range.
        bool inRange = ok && v.size() >= 6 && v.size() % 2 == 0;
        for (std::size_t i = 0; inRange && i + 1 < v.size(); i += 2)
            inRange = validLatitude(v[i]) && validLongitude(v[i + 1]);
        if (!inRange) {
            if (why.empty())
                why = std::string(settings::name(Id::IntakePolygon)) +
                      " must be three or more \"LAT LON\" pairs in degrees, not \"" + *polygon +
                      "\"";
        } else {
            for (std::size_t i = 0; i + 1 < v.size(); i += 2)
                t.polygon.emplace_back(v[i], v[i + 1]);
        }
    }
    // The list is comma-separated, and empty pieces ("a,,b") are skipped. A setting that yields no
    // words leaves the list empty, and then refusal refuses every event whose type is non-empty.
    if (auto types = text(Id::IntakeEventTypes)) {
        t.eventTypes.clear();
        std::string word;
        std::istringstream in(*types);
        while (std::getline(in, word, ','))
            if (!word.empty()) t.eventTypes.push_back(word);
    }
    RevisionRule& r = s.revision;
    if (auto v = number(Id::IntakeMoveKm)) r.moveKm = *v;
    if (auto v = number(Id::IntakeMoveSeconds)) r.moveSeconds = *v;
    if (auto v = number(Id::IntakeMagnitudeStep)) r.magnitudeStep = *v;
    s.eventService = text(Id::EventService).value_or("");
    if (auto v = number(Id::IntakeLookback)) s.lookbackHours = *v;
    // lround rounds halves away from zero: 2.5 becomes 3.
    if (auto v = number(Id::FdsnTimeout)) s.timeoutSeconds = std::lround(*v);
    if (auto v = number(Id::FdsnRetries)) s.retries = static_cast<int>(*v);
    if (!why.empty()) return R::failure(why);
    return s;
}

// Precondition: poly is non-empty (refusal calls it only then). Each pair is (lat, lon), so lat
// plays y and lon plays x.
bool insidePolygon(double lat, double lon, const std::vector<std::pair<double, double>>& poly) {
    // Even-odd rule on the latitude/longitude plane: regions are drawn in
    // degrees on a map, and a regional network's polygon does not cross the
    // antimeridian or a pole.
    bool inside = false;
    // j starts at the last vertex, so the edge from the last vertex back to the first closes the
    // ring.
    for (std::size_t i = 0, j = poly.size() - 1; i < poly.size(); j = i++) {
        const auto [yi, xi] = poly[i];
        const auto [yj, xj] = poly[j];
        // The straddle test makes yi differ from yj, so the division is defined. The point flips
        // inside each time an edge crosses its latitude east of it (a ray toward increasing
        // longitude).
        if ((yi > lat) != (yj > lat) && lon < (xj - xi) * (lat - yi) / (yj - yi) + xi)
            inside = !inside;
    }
    return inside;
}

// The checks run in a fixed order and the first failing one gives the reason. An event with an
// empty type always passes the type check.
std::optional<std::string> refusal(const QuakeEvent& e, const Thresholds& t) {
    if (!e.type.empty() &&
        std::find(t.eventTypes.begin(), t.eventTypes.end(), e.type) == t.eventTypes.end())
        return "event type \"" + e.type + "\" is not taken";
    if (e.magnitude < t.minMagnitude)
        return format("magnitude %.2f below %.2f", e.magnitude, t.minMagnitude);
    if (t.minDepthKm && e.depthKm < *t.minDepthKm)
        return format("depth %.1f km above %.1f km", e.depthKm, *t.minDepthKm);
    if (t.maxDepthKm && e.depthKm > *t.maxDepthKm)
        return format("depth %.1f km below %.1f km", e.depthKm, *t.maxDepthKm);
    if (t.box) {
        const Box& b = *t.box;
        // In a wrapped box (west 170, east -170), longitude 175 is inside because it is at least
        // 170, while 0 is outside.
        const bool lonInside = b.west <= b.east ? (e.longitude >= b.west && e.longitude <= b.east)
                                                : (e.longitude >= b.west || e.longitude <= b.east);
        if (e.latitude < b.south || e.latitude > b.north || !lonInside)
            return format("epicentre %.4f %.4f outside the region box", e.latitude, e.longitude);
    }
    if (!t.polygon.empty() && !insidePolygon(e.latitude, e.longitude, t.polygon))
        return format("epicentre %.4f %.4f outside the region polygon", e.latitude, e.longitude);
    return std::nullopt;
}

// ---------------------------------------------------------------- state

Seen* State::find(std::string_view publicId) {
    for (Seen& s : events)
        if (s.publicId == publicId) return &s;
    return nullptr;
}

bool State::usesId(int id) const {
    return std::any_of(events.begin(), events.end(), [id](const Seen& s) { return s.id == id; });
}

Result<State> readState(std::string_view text) {
    using R = Result<State>;
    State state;
    try {
        const json j = json::parse(text);
        // j.value yields "" when "format" is absent, so that case is refused too.
        if (!j.is_object() || j.value("format", "") != kStateFormat)
            return R::failure(std::string("not an intake state (\"format\": \"") + kStateFormat +
                              "\" missing)");
        // at() throws json::exception on a missing member or wrong type, and the catch below
        // reports it as "damaged".
        for (const json& e : j.at("events")) {
            Seen s;
            s.publicId = e.at("public_id").get<std::string>();
            s.id = e.at("id").get<int>();
            s.revision = e.at("revision").get<int>();
            auto t = fetch::parseIsoTime(e.at("origin_time").get<std::string>());
            if (!t) return R::failure("event " + s.publicId + ": origin_time is not a time");
            s.originTime = *t;
            s.latitude = e.at("latitude").get<double>();
            s.longitude = e.at("longitude").get<double>();
            s.depthKm = e.at("depth_km").get<double>();
            s.magnitude = e.at("magnitude").get<double>();
            // The id range 1..kMaxId matches the numbers nextId can hand out.
            if (s.publicId.empty() || s.id < 1 || s.id > kMaxId || s.revision < 1)
                return R::failure("event " + s.publicId + ": id or revision out of range");
            // Duplicates are refused, so find and usesId can never match two records.
            if (state.find(s.publicId) || state.usesId(s.id))
                return R::failure(
                    format("event %s or id %d listed twice", s.publicId.c_str(), s.id));
            state.events.push_back(std::move(s));
        }
    } catch (const json::exception& e) {
        return R::failure(std::string("damaged: ") + e.what());
    }
    return state;
}

std::string writeState(const State& s) {
    json events = json::array();
    for (const Seen& e : s.events)
        events.push_back({{"public_id", e.publicId},
                          {"id", e.id},
                          {"revision", e.revision},
                          {"origin_time", isoTime(e.originTime)},
                          {"latitude", e.latitude},
                          {"longitude", e.longitude},
                          {"depth_km", e.depthKm},
                          {"magnitude", e.magnitude}});
    json j = {{"format", kStateFormat}, {"events", events}};
    // The dump is indented by one space and ends with a newline.
    return j.dump(1) + "\n";
}

// The haversine formula on a sphere of 6371 km gives the surface distance, which is then combined
// with the depth difference by Pythagoras. The same epicentre at depths 10 and 13 km gives 3 km.
double hypocentralKm(double lat1, double lon1, double depth1, double lat2, double lon2,
                     double depth2) {
    constexpr double kEarthRadiusKm = 6371.0;
    constexpr double rad = std::numbers::pi / 180.0;
    const double dLat = (lat2 - lat1) * rad, dLon = (lon2 - lon1) * rad;
    const double a =
        std::sin(dLat / 2) * std::sin(dLat / 2) +
        std::cos(lat1 * rad) * std::cos(lat2 * rad) * std::sin(dLon / 2) * std::sin(dLon / 2);
    // min(1, sqrt(a)) keeps asin inside its domain when rounding pushes a just above 1.
    const double epicentral = 2.0 * kEarthRadiusKm * std::asin(std::min(1.0, std::sqrt(a)));
    return std::hypot(epicentral, depth2 - depth1);
}

std::optional<std::string> revisionReason(const Seen& before, const QuakeEvent& now,
                                          const RevisionRule& rule) {
    std::vector<std::string> why;
    const double km = hypocentralKm(before.latitude, before.longitude, before.depthKm, now.latitude,
                                    now.longitude, now.depthKm);
    if (km > rule.moveKm) why.push_back(format("origin moved %.1f km", km));
    // The absolute value is used, so an earlier and a later time count alike.
    const double seconds = std::fabs(fetch::secondsBetween(before.originTime, now.originTime));
    if (seconds > rule.moveSeconds) why.push_back(format("origin time moved %.2f s", seconds));
    const double step = now.magnitude - before.magnitude;
    // The test is strictly greater: a change exactly equal to magnitudeStep is not a revision.
    if (std::fabs(step) > rule.magnitudeStep)
        why.push_back(format("magnitude %.2f -> %.2f", before.magnitude, now.magnitude));
    if (why.empty()) return std::nullopt;
    std::string out;
    for (const std::string& w : why) {
        if (!out.empty()) out += ", ";
        out += w;
    }
    return out;
}

// ---------------------------------------------------------------- files

std::string eventLine(const QuakeEvent& e, int id) {
    // The seconds include the fraction. They are capped at 59.999 so %.3f never prints 60.000;
    // 59.9996, for instance, would round up.
    const fetch::CalendarTime c = fetch::toCalendar(e.originTime);
    const double seconds = c.second + c.micro / 1e6;
    // The fields are year, day of year, hour, minute, seconds, latitude, longitude, depth,
    // magnitude and, last, the identifier.
    return format("quon.config %d %d %d %d %.3f %f %f %f %f %d", c.year, c.doy, c.hour, c.minute,
                  std::min(seconds, 59.999), e.latitude, e.longitude, e.depthKm, e.magnitude, id);
}

std::string sourceRecord(const QuakeEvent& e, int id, int revision, const std::string& source,
                         const std::string& eventLineText) {
    json j = {{"format", kSourceFormat},
              {"event", id},
              {"revision", revision},
              {"public_id", e.publicId},
              {"origin_id", e.originId},
              {"magnitude_id", e.magnitudeId},
              {"magnitude_type", e.magnitudeType},
              {"origin_time", isoTime(e.originTime)},
              {"source", source},
              {"event_line", eventLineText}};
    return j.dump(1) + "\n";
}

// ---------------------------------------------------------------- a pass

namespace {

// "%04d" pads only up to four digits: 7 gives "0007" and 12345 gives "12345".
std::string guidePath(const Settings& s, int id) {
    return s.dataDir + "/GUIDE/" + format("%04d", id);
}

std::string sourcePath(const Settings& s, int id) {
    return s.dataDir + "/intake/" + format("%04d", id) + ".json";
}

// The next identifier: above every one the intake handed out, and never
// one whose event file exists already (the message scanner's numbers share
// GUIDE).
std::optional<int> nextId(const Settings& s, const State& state) {
    // Counting starts at the larger of firstId and one above the highest id in the state. For
    // firstId 1 and state ids 5 and 9 it starts at 10, and if GUIDE/0010 exists it moves on to 11.
    int id = s.firstId;
    for (const Seen& e : state.events) id = std::max(id, e.id + 1);
    for (; id <= kMaxId; ++id) {
        std::error_code ec;
        // exists() with an error code returns false when the check fails, so such a number counts
        // as free.
        if (!fs::exists(guidePath(s, id), ec) && !fs::exists(sourcePath(s, id), ec)) return id;
    }
    return std::nullopt;
}

}  // namespace

Result<std::vector<Handled>> take(const std::vector<QuakeEvent>& events, const Settings& settings,
                                  const std::string& source, State& state) {
    using R = Result<std::vector<Handled>>;
    std::vector<Handled> out;
    // Both directories are made before any event, so a failure here writes nothing.
    for (const std::string& dir : {settings.dataDir + "/GUIDE", settings.dataDir + "/intake"}) {
        std::error_code ec;
        fs::create_directories(dir, ec);
        if (ec) return R::failure("cannot make " + dir + ": " + ec.message());
    }
    for (const QuakeEvent& e : events) {
        Handled h;
        h.publicId = e.publicId;
        // The record is looked up before refusal, so a refused event that was seen before still
        // reports its id and revision.
        Seen* seen = state.find(e.publicId);
        if (seen) {
            h.id = seen->id;
            h.revision = seen->revision;
        }
        // A refused event leaves the state as it was, even if it was seen before.
        if (auto why = refusal(e, settings.thresholds)) {
            h.outcome = Outcome::Refused;
            h.reason = *why;
            out.push_back(h);
            continue;
        }
        if (seen) {
            auto why = revisionReason(*seen, e, settings.revision);
            if (!why) {
                h.outcome = Outcome::Seen;
                out.push_back(h);
                continue;
            }
            h.outcome = Outcome::Revision;
            h.reason = *why;
            h.revision = seen->revision + 1;
        } else {
            // nextId reads the state, which grows with each new event below, so two new events in
            // one document get different numbers.
            auto id = nextId(settings, state);
            if (!id) return R::failure("no event identifier is free");
            h.outcome = Outcome::New;
            h.id = *id;
            h.revision = 1;
        }
        // The source record first, then the event line (what a site's
        // watcher starts a run from), then the state: a failure part way
        // runs the event again on the next pass rather than losing it.
        const std::string line = eventLine(e, h.id);
        if (auto why = outfile::replaceWhole(sourcePath(settings, h.id),
                                             sourceRecord(e, h.id, h.revision, source, line));
            !why.empty())
            return R::failure(why);
        h.eventFile = guidePath(settings, h.id);
        if (auto why = outfile::replaceWhole(h.eventFile, line + "\n"); !why.empty())
            return R::failure(why);
        // The stored values are replaced, so the next revision is judged against the last revision
        // written, not the first.
        Seen now{e.publicId, h.id,        h.revision, e.originTime,
                 e.latitude, e.longitude, e.depthKm,  e.magnitude};
        if (seen)
            *seen = now;
        else
            state.events.push_back(now);
        // The whole state is rewritten after every event taken, not once at the end of the
        // document.
        if (auto why = outfile::replaceWhole(settings.stateFile, writeState(state)); !why.empty())
            return R::failure(why);
        out.push_back(h);
    }
    // There is one Handled per input event, in input order, which lets the caller pair handled[i]
    // with events[i]. On failure the events already taken keep their files and state.
    return out;
}

std::string describe(const Handled& h, const QuakeEvent& e) {
    const std::string what =
        format("M%.1f %s %.4f %.4f %.1f km", e.magnitude, isoTime(e.originTime).c_str(), e.latitude,
               e.longitude, e.depthKm);
    // Refused breaks out of the switch and is formatted after it.
    switch (h.outcome) {
        case Outcome::New:
            return format("new %04d %s: %s -> %s", h.id, h.publicId.c_str(), what.c_str(),
                          h.eventFile.c_str());
        case Outcome::Revision:
            return format("revision %d of %04d %s: %s (%s) -> %s", h.revision, h.id,
                          h.publicId.c_str(), what.c_str(), h.reason.c_str(), h.eventFile.c_str());
        case Outcome::Seen:
            return format("seen %04d %s: revision %d stands", h.id, h.publicId.c_str(), h.revision);
        case Outcome::Refused:
            break;
    }
    return format("refused %s: %s", h.publicId.c_str(), h.reason.c_str());
}

}  // namespace quon::intake
