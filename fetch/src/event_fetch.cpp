/*
 * Fetches, cuts and writes one event's waveforms station by station. fetchEvent prints the window,
 * refuses an SDS root that is not a directory, loads the StationXML once (loadStationXml) and
 * settles each station's network (withNetworks). Then, for each station, it works out the window,
 * shifted by distance when a reducing velocity is set. It picks the three channel codes
 * (channelsOf), gathers their records (gather), cuts each with cutWindow and writes it with
 * writeSac. The response file is written last, from the same StationXML. Every fault goes through
 * one `fault` callback that counts it and prints each distinct message once on `err`.
 */
#include "quon/fetch/event_fetch.hpp"

#include <array>
#include <cmath>
#include <filesystem>
#include <functional>
#include <map>
#include <set>

#include "quon/distaz.hpp"
#include "quon/fetch/stationxml.hpp"
#include "quon/fetch/window.hpp"
#include "quon/outfile.hpp"
#include "quon/read_file.hpp"
#include "quon/sac.hpp"
#include "quon/settings.hpp"
#include "quon/text.hpp"

namespace quon::fetch {
namespace {

// The order Z, N, E is the component order of every per-station loop, and these letters end the
// output file names.
constexpr char kComponents[3] = {'Z', 'N', 'E'};

// The channel codes of a station's three components: <FF>Z, <FF>N, <FF>E,
// or, where the StationXML has no N and E channel at the origin but 1 and 2
// ones, those. Their files keep the names the scheduler checks (...BHN,
// ...BHE); the header names the channel and where its sensor points.
using Channels = std::array<std::string, 3>;
// Without StationXML the codes are always <FF>Z, <FF>N and <FF>E, for example BHZ, BHN and BHE.
Channels channelsOf(const EventFetch& f, const StationEntry& s, const StationXml* sx) {
    Channels codes;
    for (int i = 0; i < 3; ++i) codes[i] = f.family + kComponents[i];
    if (!sx) return codes;
    auto at = [&](const std::string& code) {
        return epochAt(sx->channels, {s.network, s.name, f.location, code}, f.origin) != nullptr;
    };
    // The 1/2 pair is taken only when neither N nor E has an epoch at the origin and both 1 and 2
    // do. A station with BHZ, BH1 and BH2 gives {BHZ, BH1, BH2}, while one with BHN but no BHE
    // keeps {BHZ, BHN, BHE}.
    if (!at(codes[1]) && !at(codes[2]) && at(f.family + '1') && at(f.family + '2')) {
        codes[1] = f.family + '1';
        codes[2] = f.family + '2';
    }
    return codes;
}

// The result of one component: either a cut or the reason it has none.
struct Outcome {
    std::optional<Cut> cut;
    std::string why;  // when there is no cut
};

// The records of one station's three components.
std::map<char, Result<std::vector<Record>>> gather(const EventFetch& f, const StationEntry& s,
                                                   const Channels& codes, Micros from, Micros to,
                                                   std::map<char, std::string>& absent,
                                                   std::vector<std::string>& damaged) {
    // The map always gets all three keys Z, N and E, each holding either records or a failure;
    // fetchEvent relies on this when it calls records.at(c).
    std::map<char, Result<std::vector<Record>>> out;
    // SDS reads each component's day files on its own, so one damaged file fails only that
    // component. Absent day files become a note in `absent`, and damaged earlier-day files are
    // passed up in `damaged`.
    if (f.source == EventFetch::Source::Sds) {
        for (int i = 0; i < 3; ++i) {
            const char c = kComponents[i];
            const StreamId id{s.network, s.name, f.location, codes[i]};
            auto got = readSds(f.sdsRoot, id, from, to, f.fileMaxBytes);
            if (!got) {
                out.emplace(c, Result<std::vector<Record>>::failure(got.error()));
                continue;
            }
            for (const std::string& d : got->damaged) damaged.push_back(d);
            std::string list;
            for (const std::string& u : got->unreadable) list += (list.empty() ? "" : "; ") + u;
            if (!list.empty()) absent[c] = list;
            out.emplace(c, std::move(got->records));
        }
        return out;
    }
    const std::vector<std::string> channels(codes.begin(), codes.end());
    // One dataselect request covers all three channels. An empty channel code is passed because
    // the channels are given separately.
    auto got = fetchDataselect(f.service, {s.network, s.name, f.location, ""}, channels, from, to);
    for (int i = 0; i < 3; ++i) {
        const char c = kComponents[i];
        // A failed request fails all three components with the same message; the `said` set in
        // fetchEvent prints it only once.
        if (!got) {
            out.emplace(c, Result<std::vector<Record>>::failure(got.error()));
            continue;
        }
        std::vector<Record> mine;
        for (const Record& r : *got)
            if (r.id == StreamId{s.network, s.name, f.location, codes[i]}) mine.push_back(r);
        if (mine.empty()) absent[c] = "the service has no data of it";
        out.emplace(c, std::move(mine));
    }
    return out;
}

// The StationXML of the run, when there is one to read.
// Calls `fault` when there is one to read and it cannot be.
std::optional<StationXml> loadStationXml(const EventFetch& f, std::FILE* out,
                                         const std::function<void(const std::string&)>& fault) {
    // With SDS the StationXML is read whenever a path is set. With FDSN it is fetched only when a
    // response file is wanted, so without one there is no StationXML for channel choice or
    // positions.
    std::string document;
    if (f.source == EventFetch::Source::Sds) {
        if (f.stationXmlPath.empty()) return std::nullopt;
        if (readWholeFile(f.stationXmlPath, document) != ReadStatus::Ok) {
            std::fprintf(out, "responses: cannot read %s\n", f.stationXmlPath.c_str());
            fault("responses: cannot read " + f.stationXmlPath);
            return std::nullopt;
        }
    } else {
        if (f.responseFile.empty()) return std::nullopt;
        std::vector<std::string> names;
        for (const StationEntry& s : f.stations) names.push_back(s.name);
        std::string networks;
        // The site's networks go to the station service as one comma-separated list, for example
        // "AK,AT".
        for (const std::string& n : f.networks) networks += (networks.empty() ? "" : ",") + n;
        auto got = fetchStationXml(f.service, networks, names, f.location, f.origin);
        if (!got) {
            std::fprintf(out, "responses: %s\n", got.error().c_str());
            fault("responses: " + got.error());
            return std::nullopt;
        }
        document = std::move(*got);
    }
    // An empty schema path reads without validation. On any failure the run goes on without
    // StationXML, and the failure is told on `out` and counted through `fault`.
    auto sx = readStationXml(document, {f.schemaPath});
    if (!sx) {
        const std::string source = f.source == EventFetch::Source::Sds
                                       ? f.stationXmlPath
                                       : std::string("the station service");
        std::fprintf(out, "responses: %s: %s\n", source.c_str(), sx.error().c_str());
        fault("responses: " + source + ": " + sx.error());
        return std::nullopt;
    }
    return std::move(*sx);
}

// Writes the response entries of every channel of the run's stations at the
// origin; says which of the family's channels have none.
void writeResponses(const EventFetch& f, const std::vector<StationEntry>& stations,
                    const StationXml& sx, std::FILE* out) {
    std::string text;
    int written = 0;
    for (const StationEntry& s : stations) {
        // Every channel of the station at the origin is written, not only the run's family, so the
        // file also covers the other family's channels.
        for (const ChannelEpoch& e : sx.channels) {
            if (e.id.network != s.network || e.id.station != s.name ||
                e.id.location != f.location || !e.covers(f.origin))
                continue;
            // Only the run's family is reported on; the other run reports its own.
            const bool ours = e.id.channel.rfind(f.family, 0) == 0;
            auto d = toDisplacement(e);
            if (!d) {
                if (ours) std::fprintf(out, "response %s\n", d.error().c_str());
                continue;
            }
            auto entry = responseEntry(e, *d);
            if (!entry) {
                if (ours) std::fprintf(out, "response %s\n", entry.error().c_str());
                continue;
            }
            text += *entry;
            ++written;
        }
        // Reports each of the three chosen codes that lacks an epoch at the origin, even when
        // another channel's entry was written.
        for (const std::string& code : channelsOf(f, s, &sx)) {
            const StreamId id{s.network, s.name, f.location, code};
            if (!epochAt(sx.channels, id, f.origin))
                std::fprintf(out, "response %s: no channel epoch at the origin\n",
                             id.text().c_str());
        }
    }
    // The file is written even when no entry succeeded, giving an empty text. A write failure is
    // told only on `out` and does not change fetchEvent's status.
    outfile::Replacement file(f.responseFile);
    if (!file.ok() || std::fputs(text.c_str(), file.stream()) < 0 || !file.commit()) {
        std::fprintf(out, "responses: cannot write %s\n", f.responseFile.c_str());
        return;
    }
    std::fprintf(out, "responses: %d channels at the origin written to %s\n", written,
                 f.responseFile.c_str());
}

bool writeSac(const EventFetch& f, const StationEntry& s, char comp, const std::string& code,
              const Cut& cut, const StationXml* sx) {
    const CalendarTime ref = toCalendar(f.origin);
    // The reference time is the origin to the millisecond; what is left of
    // it goes into o.
    const Micros reference = f.origin - ref.micro % 1000;
    sac::Description d;
    d.year = ref.year;
    d.doy = ref.doy;
    d.hour = ref.hour;
    d.minute = ref.minute;
    d.second = ref.second;
    d.millisecond = ref.micro / 1000;
    // b is the first cut sample's offset from the reference; it is negative when the window starts
    // before the origin.
    d.begin = static_cast<float>(secondsBetween(reference, cut.firstSample));
    d.origin = static_cast<float>(secondsBetween(reference, f.origin));
    std::optional<double> lat = s.lat, lon = s.lon;
    const StreamId id{s.network, s.name, f.location, code};
    const ChannelEpoch* epoch = sx ? epochAt(sx->channels, id, f.origin) : nullptr;
    // Coordinates come from the StationXML only when the station file lacks one of them, and then
    // both are taken from the epoch.
    if ((!lat || !lon) && epoch) {
        lat = epoch->latitude;
        lon = epoch->longitude;
    }
    // Where the sensor points, as the StationXML says: SAC's incidence is
    // measured from up, StationXML's dip down from the horizontal.
    if (lat && lon) {
        d.stationLat = static_cast<float>(*lat);
        d.stationLon = static_cast<float>(*lon);
    }
    if (f.eventLat && f.eventLon) {
        d.eventLat = static_cast<float>(*f.eventLat);
        d.eventLon = static_cast<float>(*f.eventLon);
    }
    // Where the sensor points: as the StationXML says (SAC's incidence is
    // measured from up, StationXML's dip down from the horizontal), else as
    // the channel's name states it; 1/2 channels without StationXML state
    // none and stay undefined.
    if (epoch && epoch->azimuth && epoch->dip) {
        d.componentAzimuth = static_cast<float>(*epoch->azimuth);
        // Incidence is dip + 90: a horizontal sensor (dip 0) gives 90, and one pointing up (dip
        // -90) gives 0.
        d.componentIncidence = static_cast<float>(*epoch->dip + 90.0);
    } else if (code.back() == 'Z') {
        d.componentAzimuth = 0.0f, d.componentIncidence = 0.0f;
    } else if (code.back() == 'N') {
        d.componentAzimuth = 0.0f, d.componentIncidence = 90.0f;
    } else if (code.back() == 'E') {
        d.componentAzimuth = 90.0f, d.componentIncidence = 90.0f;
    }
    d.station = s.name;
    d.channel = id.channel;
    d.network = s.network;
    // The sample interval comes from the cut's rate, for example 1 / 40 Hz = 0.025 s.
    const auto bytes = sac::encode(static_cast<float>(1.0 / cut.rate), cut.samples, d);
    // The file name uses the component letter, not the channel code, so a BH1 channel is written
    // as <stamp>.<STA>.BHN.
    outfile::Replacement file(f.stamp + "." + s.name + "." + f.family + comp);
    return file.ok() && std::fwrite(bytes.data(), 1, bytes.size(), file.stream()) == bytes.size() &&
           file.commit();
}

// The station's position: the station file's, else the StationXML's.
std::optional<std::pair<double, double>> positionOf(const EventFetch& f, const StationEntry& s,
                                                    const StationXml* sx) {
    // The station file's position is used only when it gives both latitude and longitude.
    if (s.lat && s.lon) return std::pair{*s.lat, *s.lon};
    if (!sx) return std::nullopt;
    // Tries the chosen codes in Z, N, E order and takes the first epoch at the origin that has
    // both coordinates.
    for (const std::string& code : channelsOf(f, s, sx)) {
        const ChannelEpoch* e =
            epochAt(sx->channels, {s.network, s.name, f.location, code}, f.origin);
        if (e && e->latitude && e->longitude) return std::pair{*e->latitude, *e->longitude};
    }
    return std::nullopt;
}

// The run's stations with each one's network: the station file's, else the
// one network of the site, else the first of the site's networks that has
// the station at the origin in the StationXML or, without one, in the SDS
// archive; else the first. Said for every station the site's several
// networks had to decide.
std::vector<StationEntry> withNetworks(const EventFetch& f, const StationXml* sx, std::FILE* out) {
    // Works on a copy, so the request's stations keep an empty network where the file gave none.
    std::vector<StationEntry> stations = f.stations;
    for (StationEntry& s : stations) {
        // A network from the station file is never replaced. Without site networks the network
        // stays empty.
        if (!s.network.empty() || f.networks.empty()) continue;
        s.network = f.networks.front();
        // With one site network there is nothing to decide and nothing is printed.
        if (f.networks.size() == 1) continue;
        std::string from =
            "the first of " + std::string(quon::settings::name(quon::settings::Id::Network));
        for (const std::string& n : f.networks) {
            bool there = false;
            if (sx) {
                for (const ChannelEpoch& e : sx->channels)
                    there = there || (e.id.network == n && e.id.station == s.name &&
                                      e.id.location == f.location && e.covers(f.origin));
            } else if (f.source == EventFetch::Source::Sds) {
                // Without StationXML, SDS only checks that <root>/<year>/<net>/<sta> exists for
                // the origin's year. With FDSN and no StationXML the first network stays
                // unchecked.
                std::error_code ec;
                const CalendarTime c = toCalendar(f.origin);
                there = std::filesystem::is_directory(
                    format("%s/%04d/%s/%s", f.sdsRoot.c_str(), c.year, n.c_str(), s.name.c_str()),
                    ec);
            }
            if (there) {
                s.network = n;
                from = sx ? "the StationXML" : "the archive";
                break;
            }
        }
        std::fprintf(out, "        %s: network %s (%s)\n", s.name.c_str(), s.network.c_str(),
                     from.c_str());
    }
    return stations;
}

// Epicentral distance in km as the scheduler computes it.
double distanceKm(double evlat, double evlon, double stlat, double stlon) {
    // distaz takes floats, so the coordinates are narrowed the same way for every station.
    return quon::distaz(static_cast<float>(evlat), static_cast<float>(evlon),
                        static_cast<float>(stlat), static_cast<float>(stlon))
        .km;
}

}  // namespace

int fetchEvent(const EventFetch& f, std::FILE* out, std::FILE* err) {
    int faults = 0;
    std::set<std::string> said;  // a station's one answer fails its three components
    // Every call counts, even a repeated message, so `faults` is nonzero after any fault, printed
    // or not.
    const std::function<void(const std::string&)> fault = [&](const std::string& what) {
        ++faults;
        if (said.insert(what).second) std::fprintf(err, "quon_lumo_getdata: %s\n", what.c_str());
    };
    // A velocity of zero or less means one window for every station, fixed relative to the origin.
    const bool reduced = f.reducingVelocity > 0.0;
    if (reduced)
        std::fprintf(out,
                     "quon_lumo_getdata: windows from distance / %g km/s %+g s, %g s long (origin "
                     "%s)\n",
                     f.reducingVelocity, f.startSeconds, f.lengthSeconds,
                     isoTime(f.origin).c_str());
    else
        std::fprintf(out, "quon_lumo_getdata: window %s + %g s (origin %s)\n",
                     isoTime(f.origin + microsFromSeconds(f.startSeconds)).c_str(), f.lengthSeconds,
                     isoTime(f.origin).c_str());

    // An archive that is not there is a fault of the site, not a network
    // without the family.
    std::error_code ec;
    // Checked before StationXML is loaded, so a missing archive returns 1 with nothing written,
    // not even responses.
    if (f.source == EventFetch::Source::Sds && !std::filesystem::is_directory(f.sdsRoot, ec)) {
        std::fprintf(out, "quon_lumo_getdata: the SDS archive %s is not a directory\n",
                     f.sdsRoot.c_str());
        std::fprintf(err, "quon_lumo_getdata: the SDS archive %s is not a directory\n",
                     f.sdsRoot.c_str());
        return 1;
    }
    const std::optional<StationXml> sx = loadStationXml(f, out, fault);
    const std::vector<StationEntry> stations = withNetworks(f, sx ? &*sx : nullptr, out);
    // Components missing for a fault of the archive, the service or the
    // working directory; the others are simply not there.
    int written = 0, missing = 0, faulty = 0;
    for (const StationEntry& s : stations) {
        double startSeconds = f.startSeconds;
        if (reduced) {
            const auto position = positionOf(f, s, sx ? &*sx : nullptr);
            // Without both station and event positions the reduced window cannot be placed. All
            // three components count as missing, but not as a fault.
            if (!position || !f.eventLat || !f.eventLon) {
                std::fprintf(out, "missing %-7s %sZ %sN %sE\n        %s: %s\n", s.name.c_str(),
                             f.family.c_str(), f.family.c_str(), f.family.c_str(), s.name.c_str(),
                             !position ? "no position for the reduced window"
                                       : "no event position (quon_lumo_sched.in) for the reduced "
                                         "window");
                missing += 3;
                continue;
            }
            const double km =
                distanceKm(*f.eventLat, *f.eventLon, position->first, position->second);
            // For example, 300 km at 6 km/s with a start of -10 s gives a window beginning 40 s
            // after the origin.
            startSeconds += km / f.reducingVelocity;
            std::fprintf(out, "        %s: %.1f km, window from %s\n", s.name.c_str(), km,
                         isoTime(f.origin + microsFromSeconds(startSeconds)).c_str());
        }
        const Micros start = f.origin + microsFromSeconds(startSeconds);
        // Both ends are rounded to the microsecond; cutWindow is given the start and the length in
        // seconds, not `end`.
        const Micros end = start + microsFromSeconds(f.lengthSeconds);
        std::map<char, std::string> absent;
        const Channels codes = channelsOf(f, s, sx ? &*sx : nullptr);
        std::vector<std::string> damaged;
        auto records = gather(f, s, codes, start, end, absent, damaged);
        std::string found, lacking, details;
        // Damaged earlier-day files are faults, yet the components still go on to be cut from the
        // other records.
        for (const std::string& d : damaged) {
            details += format("        %s: %s\n", s.name.c_str(), d.c_str());
            fault(d);
        }
        for (int i = 0; i < 3; ++i) {
            const char c = kComponents[i];
            const std::string& channel = codes[i];
            Result<std::vector<Record>>& got = records.at(c);
            std::string why;
            // A failed read or request is both a fault and a missing component, and the failure
            // text is its reason.
            if (!got) {
                why = got.error();
                fault(s.name + ": " + why);
                ++faulty;
            } else {
                auto cut = cutWindow(std::move(*got), {start, f.lengthSeconds});
                if (cut && writeSac(f, s, c, channel, *cut, sx ? &*sx : nullptr)) {
                    found += " " + channel;
                    ++written;
                    for (const std::string& note : cut->notes)
                        details += format("        %s %s: %s\n", s.name.c_str(), channel.c_str(),
                                          note.c_str());
                    continue;
                }
                // When the cut fails its error is the reason, for example "no data in the window",
                // with the absent-file note appended.
                why = cut ? std::string("cannot write its SAC file") : cut.error();
                if (absent.count(c)) why += " (" + absent[c] + ")";
                // Only a write failure counts as a fault here; a channel that simply lacks data is
                // missing without making the status 1.
                if (cut) {
                    fault(s.name + " " + channel + ": " + why);
                    ++faulty;
                }
            }
            lacking += " " + channel;
            ++missing;
            details += format("        %s %s: %s\n", s.name.c_str(), channel.c_str(), why.c_str());
        }
        if (!found.empty()) std::fprintf(out, "found   %-7s%s\n", s.name.c_str(), found.c_str());
        if (!lacking.empty())
            std::fprintf(out, "missing %-7s%s\n", s.name.c_str(), lacking.c_str());
        std::fputs(details.c_str(), out);
    }
    // Responses are written after all stations and only when StationXML was loaded and a response
    // file is named. For SDS without a response file the StationXML still guides channels and
    // positions.
    if (sx && !f.responseFile.empty()) writeResponses(f, stations, *sx, out);
    std::fprintf(out, "quon_lumo_getdata: %d files written, %d missing\n", written, missing);
    // The two closing lines exclude each other: a fault count wins over the "no records" note.
    if (faulty > 0)
        std::fprintf(out,
                     "quon_lumo_getdata: %d missing for a fault: a damaged or unreadable file, a "
                     "failed request or a file that could not be written\n",
                     faulty);
    else if (written == 0)
        std::fprintf(out,
                     "quon_lumo_getdata: no %s records of any station in the window: the "
                     "network has none at this time\n",
                     f.family.c_str());
    // Returns 1 for any fault: missing components, an unreadable StationXML or damaged day files
    // that cost no component.
    return faults > 0 || faulty > 0 ? 1 : 0;
}

}  // namespace quon::fetch
