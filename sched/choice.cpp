/*
 * Computes each station's distance and azimuth from the event, keeps the three nearest candidates
 * in Slots, marks them chosen, and then runs their data and synthetics preparation and the
 * inversion at each trial depth. The station table is the shared state: distancePass fills dist
 * and az, chooseStations sets flag to kChosen, and the later functions act only on stations
 * carrying that flag, so the calls have to run in that order. Each outside program goes through
 * RunAccount::step, which records a failure instead of ending the run. Only a failure to write
 * mt_inv.in stops runInversions early.
 */
#include "choice.hpp"

#include <cmath>

#include "account.hpp"
#include "commands.hpp"
#include "messages.hpp"
#include "process.hpp"
#include "quon/distaz.hpp"
#include "quon/windows.hpp"

namespace quon::sched {

// Sorted insertion with strict comparisons. From {1000,1000,1000}, offering 80 gives
// {80,1000,1000} and offering 60 gives {60,80,1000}. Offering 80 again passes no test and is
// dropped. Offering 70 then gives {60,70,80}.
void offerCandidate(Slots& slots, float dist, int index) {
    auto& d = slots.dist;
    auto& i = slots.index;
    if (dist < d[0]) {
        d[2] = d[1];
        i[2] = i[1];
        d[1] = d[0];
        i[1] = i[0];
        d[0] = dist;
        i[0] = index;
    } else if (d[0] < dist && dist < d[1]) {
        d[2] = d[1];
        i[2] = i[1];
        d[1] = dist;
        i[1] = index;
    } else if (d[1] < dist && dist < d[2]) {
        d[2] = dist;
        i[2] = index;
    }
}

// A station lying exactly on either bound is never a candidate.
bool isCandidate(const StationRec& s) {
    return s.dist > kNearestKm && s.dist < kFarthestKm && s.flag >= kUsable;
}

Slots distancePass(const Console& console, std::vector<StationRec>& table, const EventLine& event) {
    Slots slots;
    // The empty marker is past the table's end, e.g. 6 for 5 stations, so the i < table.size()
    // tests in chooseStations skip it.
    const int empty = static_cast<int>(table.size()) + 1;
    slots.index = {empty, empty, empty};
    for (std::size_t k = 0; k < table.size(); ++k) {
        StationRec& s = table[k];
        console.out(msg::distanceStation(s.name, s.lat, s.lon, s.flag, s.stream));
        const DistAz d = distaz(event.lat, event.lon, s.lat, s.lon);
        s.dist = d.km;
        s.az = d.azimuthDeg;
        console.out(msg::distanceResult(s.name, s.dist));
        // Every station gets its distance and azimuth computed and printed, but only candidates
        // compete for a slot.
        if (isCandidate(s)) offerCandidate(slots, s.dist, static_cast<int>(k));
    }
    return slots;
}

void chooseStations(const Console& console, std::vector<StationRec>& table, const Slots& slots) {
    console.out(msg::slotDistances(slots.dist[0], slots.dist[1], slots.dist[2]));
    console.out(msg::slotIndices(slots.index[0], slots.index[1], slots.index[2]));
    // An empty slot has no station behind it: its name and stream print empty.
    std::array<std::string, 3> names, streams;
    for (int k = 0; k < 3; ++k) {
        // An empty slot's marker fails the bound test, so its name and stream stay empty.
        const auto i = static_cast<std::size_t>(slots.index[k]);
        if (i < table.size()) {
            names[k] = table[i].name;
            streams[k] = table[i].stream;
        }
    }
    console.out(msg::slotStreams(names[0], streams[0], names[1], streams[1], names[2], streams[2]));
    for (int k = 0; k < 3; ++k) {
        const auto i = static_cast<std::size_t>(slots.index[k]);
        if (i < table.size()) table[i].flag = kChosen;
    }
    // Said here, at the choice, rather than left to show as a missing
    // solution at the end of the run.
    for (int k = 0; k < 3; ++k) {
        const auto i = static_cast<std::size_t>(slots.index[k]);
        // An over-long name only prints an error; the station stays chosen.
        if (i < table.size() && table[i].name.size() > quon::kResponseCodeMax)
            console.err(msg::responseCodeTooLong(table[i].name));
    }
}

namespace {

// A JSON number, or null for one that is not finite.
std::string jsonNumber(double v, const char* form) {
    // JSON has no form for NaN or infinity, so those print as null.
    return std::isfinite(v) ? format(form, v) : std::string("null");
}

// Any flag other than the three named ones reads as "rejected".
const char* fateOf(int flag) {
    switch (flag) {
        case kChosen:
            return "chosen";
        case kUsable:
            return "not chosen";
        case kNotInRunList:
            return "not in the run list";
        default:
            return "rejected";
    }
}

}  // namespace

std::string stationFates(const std::vector<StationRec>& table) {
    // The text starts with the member name, so it fits as the fields argument of RunAccount::note.
    std::string out = "\"stations\":[";
    for (std::size_t k = 0; k < table.size(); ++k) {
        const StationRec& s = table[k];
        out += k ? ",{" : "{";
        out += "\"name\":" + jsonQuote(s.name);
        out += ",\"lat\":" + jsonNumber(s.lat, "%.6f");
        out += ",\"lon\":" + jsonNumber(s.lon, "%.6f");
        out += ",\"distance_km\":" + jsonNumber(s.dist, "%.6f");
        out += ",\"azimuth\":" + jsonNumber(s.az, "%.6f");
        out += ",\"stream\":" + jsonQuote(s.stream);
        out += format(",\"flag\":%d", s.flag);
        out += ",\"fate\":" + jsonQuote(fateOf(s.flag));
        out += ",\"problems\":[";
        for (std::size_t i = 0; i < s.problems.size(); ++i) {
            const FileProblem& p = s.problems[i];
            out += i ? ",{" : "{";
            out += "\"channel\":" + jsonQuote(p.channel) + ",\"check\":" + jsonQuote(p.check);
            // A check without a value leaves the member out rather than writing null.
            if (p.value) out += ",\"value\":" + jsonNumber(*p.value, "%.0f");
            out += ",\"said\":" + jsonQuote(p.said) + "}";
        }
        out += "]}";
    }
    return out + "]";
}

// Two latitude bands with a slanted western boundary. At lat 36 the boundary is -119 - 0.75 =
// -119.75, so lon -120 gives "gil7_" and lon -119.5 gives "sc". At lat 40 it is -122.33. Any
// latitude outside 35 to 42 gives "sc".
const char* modelPrefix(float lat, float lon) {
    const double phi = lat;
    const double lambda = lon;
    if (phi >= 35.0 && phi < 39.0 && lambda < -119.0 - 0.75 * (phi - 35.0)) return "gil7_";
    if (phi >= 39.0 && phi < 42.0 && lambda < -122.0 - 0.33 * (phi - 39.0)) return "gil7_";
    return "sc";
}

std::string inversionInput(const std::vector<StationRec>& table, int depth, int plot,
                           const BandLimits& band, const char* prefix) {
    const int window = windows::windowLengthS(band.high);
    // The count goes on the first line, ahead of the station lines, so it is taken in its own
    // pass.
    int n = 0;
    for (const auto& s : table)
        if (s.flag == kChosen) ++n;
    std::string text = format("%d %d 1 %d\n", n, depth, plot);
    // One data line and then one Green's function line per chosen station, both in table order, so
    // line k of each block names the same station. The band is written with %.2f and the distance
    // with roundedDistanceKm, as in the prepdata and prepsyn arguments, so the names point to the
    // files those steps made.
    for (const auto& s : table)
        if (s.flag == kChosen)
            text += format("%s_f%.2f_%s.data %.1f  %.1f 0 %d\n", s.name.c_str(),
                           static_cast<double>(band.high), s.stream.c_str(),
                           static_cast<double>(s.dist), static_cast<double>(s.az), window);
    for (const auto& s : table)
        if (s.flag == kChosen)
            text +=
                format("%s%dd%d 0 %d\n", prefix, windows::roundedDistanceKm(s.dist), depth, window);
    return text;
}

int prepareStations(const Console& console, RunAccount& account, const Settings& settings,
                    const std::string& prefix, const EventLine& event, const EventTime& time,
                    const BandLimits& band, const std::vector<StationRec>& table) {
    // Two passes: every prepdata run finishes before any prepsyn run starts.
    int count = 0;
    for (const auto& s : table) {
        if (s.flag != kChosen) continue;
        ++count;
        const Command c = prepDataCommand(settings, event, time, band, s);
        console.out(msg::commandEcho(c.display));
        // The outcome is ignored here. A failure is recorded by the account as a failed step, and
        // the count still includes the station.
        account.step(c, "prepdata " + s.name);
    }
    for (const auto& s : table) {
        if (s.flag != kChosen) continue;
        // The same rounded distance used in the Green's function lines of inversionInput.
        const int km = windows::roundedDistanceKm(s.dist);
        console.out(msg::roundedDistance(s.name, km));
        const Command c = prepSynCommand(settings, prefix, km, band);
        console.out(msg::commandEcho(c.display));
        account.step(c, "prepsyn " + s.name);
    }
    return count;
}

Result<Done> runInversions(const Console& console, RunAccount& account, const Settings& settings,
                           const std::string& prefix, const BandLimits& band,
                           const std::vector<StationRec>& table) {
    for (int depth : kTrialDepths) {
        // The input is rewritten before each depth, so each inversion run sees the lines for its
        // own depth.
        if (!replaceFile(kInversionInput,
                         inversionInput(table, depth, settings.plot, band, prefix.c_str())))
            return Failure{Stream::Err, msg::cannotCreate(kInversionInput)};
        const Command c = inversionCommand(settings, depth);
        console.out(msg::commandEcho(c.display));
        // Passing the depth files a failure as a failed depth rather than a failed step, and the
        // loop goes on to the next depth.
        account.step(c, "invc", depth);
    }
    return Done{};
}

}  // namespace quon::sched
