// QuakeML 1.2 event documents (a file, or the answer of an FDSN event
// service): each event's preferred origin and preferred magnitude, read
// namespace-aware with libxml2.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "quon/fetch/time.hpp"
#include "quon/result.hpp"

namespace quon::fetch {

struct QuakeEvent {
    std::string publicId;
    std::string type;  // "earthquake", ...; "" when the document gives none
    std::string originId;
    Micros originTime = 0;
    double latitude = 0.0, longitude = 0.0;  // degrees, east positive, -180..180
    double depthKm = 0.0;                    // below the surface
    std::string magnitudeId;
    double magnitude = 0.0;
    std::string magnitudeType;  // "Mw", "ML", ...; "" when not given
};

struct QuakeCatalogue {
    std::vector<QuakeEvent> events;     // in document order
    std::vector<std::string> problems;  // one line per event that could not be read
};

// The events of a QuakeML 1.2 document. The preferred origin and magnitude
// are those the event names (preferredOriginID, preferredMagnitudeID), else
// its first ones. An event without a usable origin or magnitude is left out
// with a line in `problems` ("event <id>: <reason>"); the document as a whole
// fails, with a one-line reason, when it is not well-formed XML or not a
// QuakeML 1.2 document.
Result<QuakeCatalogue> readQuakeml(std::string_view document);

}  // namespace quon::fetch
