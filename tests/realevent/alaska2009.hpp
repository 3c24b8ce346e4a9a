// The southern-Alaska earthquake of 2009-04-07 20:12:55.351 (Mw 4.5, a
// normal fault) from ../shared/realevent, prepared for the inversion core the
// way the data and Green's-function preparation prepare a run: the records
// (ground velocity in cm/s, rotated, 0.2 s, from 60 s before the origin)
// integrated to displacement and band-passed, their signal-to-noise ratios
// measured, and Green's functions of the published solution's layered model
// from the project's engine at every trial depth. A fault may be planted in
// the records first, as a network delivers it.
#pragma once

#include <string>
#include <vector>

#include "quon/invc.hpp"
#include "quon/kagan.hpp"

namespace quon::test::alaska {

inline const quon::StrikeDipRake kPublished{206, 52, -90};

struct StationInfo {
    std::string name, network;
    double distanceKm = 0, azimuthDeg = 0;
};

// Empty when ../shared/realevent is not beside the project (the reason in
// `why`).
std::vector<StationInfo> readStations(std::string& why);
// The n nearest stations strictly between the scheduler's distance limits.
std::vector<StationInfo> nearest(std::vector<StationInfo> all, std::size_t n);

// A fault planted in the records before their preparation.
struct Fault {
    enum Kind { Reverse, Scale, Noise } kind = Reverse;
    std::string station;
    int component = 0;  // 0 T, 1 R, 2 Z (Scale: every component)
    double factor = 10.0;
};

// Every trial depth's stations, ready for the inversion core (windows at
// shift 0, signal-to-noise ratios set).
std::vector<std::vector<quon::invc::Station>> prepare(const std::vector<StationInfo>& chosen,
                                                      const std::vector<Fault>& faults = {});

}  // namespace quon::test::alaska
