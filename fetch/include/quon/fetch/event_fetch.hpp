// One event's waveforms of one channel family, from an SDS archive or the
// FDSN web services, cut to the window and written as the SAC files the
// scheduler checks; and, where StationXML is at hand, the response file of
// the channels as they were at the origin.
#pragma once

#include <cstdint>
#include <cstdio>
#include <optional>
#include <string>
#include <vector>

#include "quon/fetch/sources.hpp"
#include "quon/fetch/time.hpp"

namespace quon::fetch {

struct StationEntry {
    std::string name;
    std::optional<double> lat, lon;  // from the station file, when it gives numbers
    std::string network;  // the station file's fourth word; empty: one of EventFetch::networks
};

struct EventFetch {
    enum class Source { Sds, Fdsn };
    Source source = Source::Sds;
    std::string sdsRoot;  // Sds
    WebService service;   // Fdsn
    // The site's network codes, e.g. {"AK", "AT"}; a station the station
    // file gives none for takes the one of them that has it (fetchEvent).
    std::vector<std::string> networks;
    std::string location;  // "" for a blank location code
    std::string family;    // two characters, e.g. "BH"

    Micros origin = 0;  // the event's origin, to the microsecond
    std::optional<double> eventLat, eventLon;
    double startSeconds = 0.0;   // window start after the origin (negative: before)
    double lengthSeconds = 0.0;  // window length
    // With a reducing velocity (km/s) each station's window starts later by
    // its distance from the event over it: distance / v + startSeconds.
    double reducingVelocity = 0.0;
    std::string stamp;  // file names: <stamp>.<STA>.<FF><C>
    std::vector<StationEntry> stations;

    // Responses: written to `responseFile` (in the working directory) when it
    // is not empty, from `stationXmlPath` (Sds) or the station service (Fdsn).
    std::string responseFile;
    std::string stationXmlPath;
    std::string schemaPath;  // validate the StationXML against it when set

    // Sds: the most bytes a day file may have.
    std::uint64_t fileMaxBytes = std::uint64_t{256} << 20;
};

// Fetches, cuts and writes every component of every station, telling on
// `out` what was found and why anything is missing; each fault is also said
// on `err`, one line each. Returns 1 when a fault kept a component out (a
// damaged, unreadable, too large or not regular day file or StationXML, a
// failed, garbage or late answer of the services, a file that could not be
// written, an archive that is not there) or a day file next to the window
// could not be read, else 0, even when the network has no records of the
// family at all: a broadband-only network's strong-motion fetch is no failure.
int fetchEvent(const EventFetch& request, std::FILE* out, std::FILE* err = stderr);

}  // namespace quon::fetch
