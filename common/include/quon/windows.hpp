// Where the inversion window lies in time, the one definition that the data
// preparation, the Green's functions, the inversion and the sample generator
// share.
//
// Every processed data file and every Green's-function file of a station
// starts at the same time relative to the origin, fileStartS(distance),
// which each trace records as its start delay (the "tt" of the Helmberger
// trace header). The inversion window ("first 0" in mt_inv.in) begins
// kShiftRoomS later, at the reduced time
//
//     windowStartS(distance) = distance / kReducingVelocityKmS - kLeadS,
//
// so that the samples before it let the alignment move the data earlier as
// well as later. The distance is that which names the Green's functions: the
// station's distance rounded to 5 km (roundedDistanceKm), so that data and
// Green's functions of a station always agree on their start.
#pragma once

#include <algorithm>
#include <cmath>

namespace quon::windows {

// The reducing velocity sits between the crust's S waves and the surface
// waves at 10-50 s, so that both stay in the window from 45 to 400 km; the
// lead opens the window before the direct S wave at the nearest stations.
// Chosen from the layered Green's functions of both site models: the
// window holds at least 86 % of their in-band energy at every distance and
// trial depth (60 s, 0.02-0.1 Hz) and 90 % (120 s, 0.02-0.05 Hz); the
// table is in site/README.md.
inline constexpr double kReducingVelocityKmS = 3.2;
inline constexpr double kLeadS = 10.0;

// Seconds of record before the window's start (and after its end) that the
// files carry, so that a station's data may be moved this far either way.
inline constexpr double kShiftRoomS = 20.0;

// The largest time shift the inversion tries by default (setting
// LUMO_MT_INV_MAXSHIFT); never more than a quarter of the window nor more
// than kShiftRoomS.
inline constexpr double kDefaultMaxShiftS = 8.0;

// The distance that names a station's Green's functions: 5 km steps, halves
// rounded up.
inline int roundedDistanceKm(double distanceKm) {
    return 5 * static_cast<int>(distanceKm / 5.0 + 0.5);
}

// The inversion window's length, seconds: 120 s for the bands whose upper
// corner lies below 0.1 Hz (the larger events'), else 60 s.
inline constexpr double kHighCornerForLongWindowHz = 0.1;
inline int windowLengthS(double highHz) {
    return highHz < kHighCornerForLongWindowHz ? 120 : 60;
}

// Start of the inversion window, seconds after the origin, at the distance
// of the Green's functions (km).
inline double windowStartS(double greenDistanceKm) {
    return greenDistanceKm / kReducingVelocityKmS - kLeadS;
}

// First sample of the data and Green's-function files, seconds after the
// origin (negative: before it).
inline double fileStartS(double greenDistanceKm) {
    return windowStartS(greenDistanceKm) - kShiftRoomS;
}

// How long before its file start a station's record must begin. Where a
// record begins, the response removal and the band-pass see a cliff: the
// zero-phase pre-filter spreads its transient kPreFilterReachS either way,
// and the causal band-pass rings on from it for periods of the band's low
// corner. A velocity pulse anywhere in the window comes out of the
// preparation with a correlation of at least 0.9998 to the same pulse
// prepared from a record hours long when the record begins
// minimumRecordLeadS before the file start, and 0.9999 with recordLeadS
// (tests/site: the pulse test; the figures per band are in the operators'
// guide, "How long the records are").
inline constexpr double kPreFilterReachS = 30.0;

// The lead the fetch gives every record by default: two periods of the
// band's low corner plus the pre-filter's reach. The periods are held to
// 100 s, so that a record of the broadband families' fixed 300 s still ends
// kRecordTailS after the window and its shift room (the 0.01 Hz band of
// the largest events, where two periods would take 230 s, keeps 0.9996).
inline constexpr double kLeadPeriodsMaxS = 100.0;
inline double recordLeadS(double lowHz) {
    return std::min(2.0 / lowHz, kLeadPeriodsMaxS) + kPreFilterReachS;
}

// The least lead the preparation accepts: one period of the low corner (at
// most half the fetch's) plus the pre-filter's reach. A record that begins
// later is refused rather than prepared with a start transient in its
// window.
inline double minimumRecordLeadS(double lowHz) {
    return std::min(1.0 / lowHz, kLeadPeriodsMaxS / 2.0) + kPreFilterReachS;
}

// Seconds a default record runs past the window's end and its shift room,
// for the 120 s window; the preparation's tail taper stays inside them.
inline constexpr double kRecordTailS = 10.0;

// The default start of a station's fetch window, seconds after the reduced
// time distance / kReducingVelocityKmS (the distance in km): the file start
// less the lead of every band the scheduler uses (130 s for 0.02 and for
// 0.01 Hz). With the families' 300 s the record then runs to
// kRecordTailS past the 120 s window's shift room.
inline constexpr double kDefaultFetchStartS =
    -kLeadS - kShiftRoomS - kLeadPeriodsMaxS - kPreFilterReachS;
static_assert(kDefaultFetchStartS + 300.0 == -kLeadS + 120.0 + kShiftRoomS + kRecordTailS);

// The processed data files and the Green's-function files of a station:
// kFileSamples samples at kFileIntervalS from fileStartS, 300 s at 1 s, which
// holds the S wave at 400 km and the 120 s window after it.
inline constexpr double kFileIntervalS = 1.0;
inline constexpr int kFileSamples = 300;
inline constexpr double kFileSpanS = kFileSamples * kFileIntervalS;

// Samples from a file's start to the window's start.
inline int roomSamples(double dt) {
    return static_cast<int>(std::lround(kShiftRoomS / dt));
}

}  // namespace quon::windows
