// Epicentral distance, azimuth and back azimuth in C++, in front of the one
// routine that computes them (quon_distaz.h): geographic degrees in, the
// routine's single-precision results out, nothing passed by address.
#pragma once

#include "quon_distaz.h"

namespace quon {

struct DistAz {
    float km = 0.0f;              // epicentral distance
    float deltaDeg = 0.0f;        // epicentral distance, degrees of arc
    float azimuthDeg = 0.0f;      // event to station, clockwise from north
    float azimuthRad = 0.0f;      // the same in radians
    float backAzimuthDeg = 0.0f;  // station to event
};

inline DistAz distaz(float eventLat, float eventLon, float stationLat, float stationLon) {
    DistAz d;
    float deltaRad = 0.0f, backAzimuthRad = 0.0f;
    int geographic = 0;
    delaz5_(&eventLat, &eventLon, &stationLat, &stationLon, &deltaRad, &d.deltaDeg, &d.km,
            &d.azimuthRad, &d.azimuthDeg, &backAzimuthRad, &d.backAzimuthDeg, &geographic);
    return d;
}

}  // namespace quon
