// Event intake from QuakeML: which events of a document are taken (the
// thresholds), whether an event seen before is run again (the revision
// rule), and the files that start a run: the event line in GUIDE, in the
// layout the message scanner writes, and its source record beside it.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "quon/fetch/quakeml.hpp"
#include "quon/result.hpp"
#include "quon/settings.hpp"

namespace quon::intake {

using fetch::Micros;
using fetch::QuakeEvent;

// ---------------------------------------------------------------- settings

// A latitude/longitude box; west > east crosses the antimeridian.
struct Box {
    double south = -90, north = 90, west = -180, east = 180;
};

struct Thresholds {
    double minMagnitude = 3.5;
    std::optional<double> minDepthKm, maxDepthKm;
    std::optional<Box> box;
    std::vector<std::pair<double, double>> polygon;     // latitude, longitude; 3 or more
    std::vector<std::string> eventTypes{"earthquake"};  // an event without a type is taken
};

// An event seen before runs again, as a revision, when its origin moved by
// more than moveKm (hypocentral distance) or moveSeconds, or its magnitude
// by more than magnitudeStep.
struct RevisionRule {
    double moveKm = 10.0;
    double moveSeconds = 2.0;
    double magnitudeStep = 0.3;
};

struct Settings {
    std::string dataDir;    // LUMO_MT_DATDIR: GUIDE/ and intake/ are there
    std::string stateFile;  // default <dataDir>/intake/state.json
    int firstId = 1;        // the first event identifier handed out
    Thresholds thresholds;
    RevisionRule revision;
    std::string eventService;   // FDSN base address of the event service
    double lookbackHours = 48;  // how far back each service query reaches
    long timeoutSeconds = 60;
    int retries = 2;
};

// Reads the LUMO_MT_INTAKE_* settings (and LUMO_MT_DATDIR,
// LUMO_MT_FDSN_TIMEOUT, LUMO_MT_FDSN_RETRIES, LUMO_MT_EVENT_SERVICE). A
// malformed value is an error naming the variable. With `dataDir` given
// (a replay's own), LUMO_MT_DATDIR and LUMO_MT_INTAKE_STATE are not read:
// the state file is dataDir/intake/state.json.
Result<Settings> readSettings(const settings::Environment& environment,
                              const std::optional<std::string>& dataDir = std::nullopt);

// Why the thresholds refuse `e` ("magnitude 3.1 below 3.5"), or nothing.
std::optional<std::string> refusal(const QuakeEvent& e, const Thresholds& t);

bool insidePolygon(double lat, double lon, const std::vector<std::pair<double, double>>& polygon);

// ---------------------------------------------------------------- state

// What the intake wrote for one event last.
struct Seen {
    std::string publicId;
    int id = 0;
    int revision = 1;
    Micros originTime = 0;
    double latitude = 0, longitude = 0, depthKm = 0, magnitude = 0;
};

struct State {
    std::vector<Seen> events;

    Seen* find(std::string_view publicId);
    bool usesId(int id) const;
};

// The state file: JSON, {"format":"quon intake state 1","events":[...]}.
// An absent file is an empty state; a damaged one is an error (it is never
// silently started afresh, which would run every event again).
Result<State> readState(std::string_view text);
std::string writeState(const State& s);

// Hypocentral distance in km between two origins (spherical Earth).
double hypocentralKm(double lat1, double lon1, double depth1, double lat2, double lon2,
                     double depth2);

// Why `now` is a revision of `before` under `rule`, or nothing when it is not.
std::optional<std::string> revisionReason(const Seen& before, const QuakeEvent& now,
                                          const RevisionRule& rule);

// ---------------------------------------------------------------- files

// The event line, as the message scanner writes it, with the origin's
// seconds: "quon.config YYYY DDD HH MM SS.sss LAT LON DEPTH MAG ID".
std::string eventLine(const QuakeEvent& e, int id);

// The source record written beside the event line (intake/<NNNN>.json):
// where the event came from and which revision this is; the products carry
// it when its event line is the run's.
std::string sourceRecord(const QuakeEvent& e, int id, int revision, const std::string& source,
                         const std::string& eventLineText);

// ---------------------------------------------------------------- a pass

enum class Outcome { New, Revision, Seen, Refused };

struct Handled {
    Outcome outcome = Outcome::Refused;
    std::string publicId;
    int id = 0;
    int revision = 0;
    std::string reason;     // refusal or revision reason
    std::string eventFile;  // GUIDE/NNNN written (new and revision)
};

// Takes the events of one document into GUIDE and intake/ under the data
// directory, updating `state`; `source` names the document in the source
// records. A file that cannot be written is an error, and the events
// before it stay taken.
Result<std::vector<Handled>> take(const std::vector<QuakeEvent>& events, const Settings& settings,
                                  const std::string& source, State& state);

// Outcome as one line: "new 0001 smi:...: M4.4 ... -> PATH", "seen ...".
std::string describe(const Handled& h, const QuakeEvent& e);

}  // namespace quon::intake
