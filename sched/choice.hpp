// Distance and azimuth of every station, the choice of the three nearest
// usable stations, their preparation and the inversion runs.
#pragma once

#include <array>
#include <string>
#include <vector>

#include "account.hpp"
#include "console.hpp"
#include "quon/moment_tensor_run.hpp"
#include "settings.hpp"
#include "stations.hpp"

namespace quon::sched {

// Candidate distances lie strictly between these bounds, in km.
inline constexpr float kNearestKm = quon::kNearestStationKm;
inline constexpr float kFarthestKm = quon::kFarthestStationKm;
inline constexpr float kEmptySlotKm = 1000.0f;

inline constexpr const std::array<int, 12>& kTrialDepths = quon::kTrialDepthsKm;

// The three nearest candidates: distances in increasing order and their
// table indices (the table length plus one for an empty slot).
struct Slots {
    std::array<float, 3> dist{kEmptySlotKm, kEmptySlotKm, kEmptySlotKm};
    std::array<int, 3> index{};
};

// Puts a candidate at `dist` with table index `index` into the slots. Equal
// distances never displace: the earlier station keeps its place, and a later
// one at a distance already held takes no slot at all.
void offerCandidate(Slots& slots, float dist, int index);

bool isCandidate(const StationRec& station);

// Computes `dist` and `az` of every station, printing each, and returns the
// slots filled with the candidates.
Slots distancePass(const Console& console, std::vector<StationRec>& table, const EventLine& event);

// Prints the slots and marks their stations chosen (flag 1).
void chooseStations(const Console& console, std::vector<StationRec>& table, const Slots& slots);

// The members of the run log's "stations" record: every station of the
// table with its position, distance, azimuth, channel family, flag, fate
// ("chosen", "not chosen", "not in the run list", "rejected") and the
// files that failed their checks, each with the line the check printed.
std::string stationFates(const std::vector<StationRec>& table);

// Velocity-model prefix of the Green's-function names for an event position:
// the built-in rule, for an event in none of the site's regions
// (regions.hpp).
const char* modelPrefix(float lat, float lon);

// The inversion input for one trial depth.
std::string inversionInput(const std::vector<StationRec>& table, int depth, int plot,
                           const BandLimits& band, const char* prefix);

// Runs the data and the synthetics preparation for every chosen station, in
// table order; returns the number of chosen stations.
int prepareStations(const Console& console, RunAccount& account, const Settings& settings,
                    const std::string& prefix, const EventLine& event, const EventTime& time,
                    const BandLimits& band, const std::vector<StationRec>& table);

// Writes mt_inv.in and runs the inversion for each trial depth; a depth whose
// run fails is kept in the account. Fails when the input cannot be created.
Result<Done> runInversions(const Console& console, RunAccount& account, const Settings& settings,
                           const std::string& prefix, const BandLimits& band,
                           const std::vector<StationRec>& table);

inline constexpr const char* kInversionInput = "mt_inv.in";

}  // namespace quon::sched
