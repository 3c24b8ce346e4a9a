// The checks every waveform file passes before a station may be chosen, and
// the fallback to the strong-motion channels.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "console.hpp"
#include "stations.hpp"

namespace quon::sched {

// Full-scale count of the digitised samples (2^23).
inline constexpr double kMaxCount = 8388608.0;
// Fraction of full scale a sample may reach, unless the site sets its own
// (LUMO_MT_CLIP_FRACTION, RunControls::clipFraction).
inline constexpr float kAmplitudeFraction = 0.01f;

// checkSAC results.
inline constexpr int kSacPassed = 1;
inline constexpr int kSacFailed = 0;
inline constexpr int kSacCannotOpen = -1;

// What a check found wrong with a file: which check failed, the line it
// printed (without its line feed) and the number that line names (the
// amplitude limit, the sample's index or the count the header announced).
struct SacVerdict {
    int code = kSacPassed;
    std::string
        check;  // "missing", "header", "count", "interval", "short", "not finite", "clipped"
    std::string said;
    std::optional<double> value;
};

// Checks one SAC file as checkSac does, and tells what it found.
SacVerdict checkSacFile(const Console& console, const std::string& file, float expectedNpts,
                        float dt, float fraction);

// Checks one SAC file: its sample count (unless `expectedNpts` is the
// any-count value), its sample interval (exact single-precision equality)
// and that every sample is a finite number of absolute value at most
// `fraction` of full scale. Prints its progress and the reason for a
// failure; returns 1, 0 or -1.
int checkSac(const Console& console, const std::string& file, float expectedNpts, float dt,
             float fraction);

// "%s.%s.%s<component>": time stamp, station, family.
std::string waveformFile(std::string_view stamp, std::string_view station, std::string_view family,
                         char component);

// Checks the Z, N and E files of every run-list station in table order,
// falling back to "HL" where the preferred files fail and rejecting the
// station (flag -2) where the "HL" files fail too. A sample may reach
// `fraction` of full scale. Each file that failed is kept in the station's
// `problems`.
void checkStations(const Console& console, std::vector<StationRec>& table, std::string_view stamp,
                   float fraction = kAmplitudeFraction);

}  // namespace quon::sched
