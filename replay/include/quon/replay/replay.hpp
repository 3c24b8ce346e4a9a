// Catalogue replay: which runs of a replay directory are finished (from the
// run index the runs share), and the catalogue of solutions gathered from
// their products. Library code on texts, so tests reach it without a run.
#pragma once

#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "quon/result.hpp"

namespace quon::replay {

// One event of a replay: its number in GUIDE and its QuakeML identity.
struct ReplayEvent {
    int id = 0;
    std::string publicId;
};

// The replay directory's own record (replay.json): where the catalogue and
// the runs' settings came from and the events, in catalogue order.
struct Plan {
    std::string catalogue;  // the file or the query it was read from
    std::string config;     // the settings file the runs source
    std::vector<ReplayEvent> events;
};
std::string writePlan(const Plan& p);
Result<Plan> readPlan(std::string_view text);

// A line of the run index (run-index.jsonl) that run-event's scheduler
// appends when a run ends.
struct RunRecord {
    int event = 0;
    std::string dir;
    std::string outcome;  // clean, degraded, failed, no solution
    int exit = 0;
    std::string reason;  // why a failed run failed; "" otherwise
};

// Every readable line of a run index; a damaged line (a run killed while
// writing it) is skipped.
std::vector<RunRecord> readRunIndex(std::string_view text);

// The last run of each event whose working directory holds `eventLines`'s
// line for it (a run of an earlier revision does not count). `readLine`
// gives a run directory's quon_lumo_sched.in.
template <class ReadLine>
std::map<int, RunRecord> finishedRuns(const std::vector<RunRecord>& index,
                                      const std::map<int, std::string>& eventLines,
                                      ReadLine readLine);

// ---------------------------------------------------------------- gather

// One row of the catalogue of solutions.
struct Row {
    ReplayEvent event;
    std::string originTime;  // as the event line gives it, ISO 8601
    double latitude = 0, longitude = 0, depthKm = 0, magnitude = 0;
    std::string outcome;  // "clean", "degraded", "failed", "no solution", "not run"
    std::string reason;   // why there is no solution
    std::string dir;      // the run's working directory, relative to the replay directory
    bool solved = false;  // event.json read
    double mw = 0, centroidDepthKm = 0, variance = 0, varianceReduction = 0;
    double strike = 0, dip = 0, rake = 0, strike2 = 0, dip2 = 0, rake2 = 0;
    std::string grade;         // "A".."D"
    std::string gradeReasons;  // why the grade is below A, "; "-separated
    // What the quality checks left out, "STATION c: reason; ..." (c the
    // component, t, r or z; none for a whole station), "" when nothing.
    std::string qc;
    std::optional<double> jackknifeKaganMaxDeg;  // the largest turn without one station
};

// Fills the solution members of `row` from a run's event.json.
Result<bool> readSolution(std::string_view eventJson, Row& row);

// The catalogue as one QuakeML 1.2 document: the event (with its origins,
// magnitude, focal mechanism and moment tensor) of every run's event.xml, in
// the given order, under one eventParameters.
Result<std::string> catalogueQuakeml(const std::vector<std::string>& eventDocuments,
                                     const std::string& publicId);
std::string csvTable(const std::vector<Row>& rows);
std::string jsonTable(const std::vector<Row>& rows);
// The index page: one line per event, linking each event page.
std::string indexPage(const std::vector<Row>& rows, const std::string& title);

// ---------------------------------------------------------------- template

template <class ReadLine>
std::map<int, RunRecord> finishedRuns(const std::vector<RunRecord>& index,
                                      const std::map<int, std::string>& eventLines,
                                      ReadLine readLine) {
    std::map<int, RunRecord> out;
    for (const RunRecord& r : index) {
        auto line = eventLines.find(r.event);
        if (line == eventLines.end()) continue;
        const std::optional<std::string> ran = readLine(r.dir);
        if (!ran || *ran != line->second) continue;
        out[r.event] = r;  // a later line replaces an earlier one
    }
    return out;
}

}  // namespace quon::replay
