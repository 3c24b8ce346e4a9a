// Epicentral distance and azimuths between an event and a station.
//
// The routine works on a sphere of 6371 km after turning geographic latitudes
// into geocentric ones. Its intermediate values are rounded to single
// precision at fixed steps, and the three distance formulas keep the result
// accurate near 0 and near pi; the rounding steps are part of the result
// (station distances near the 45 and 400 km bounds decide the station choice),
// so each one is written out below.
#include <cmath>

#include "quon_distaz.h"

namespace {

// Constants held in single precision, widened for the arithmetic.
constexpr float kDegToRad = 0.01745329252f;
constexpr float kGeocentricFactor = 0.9931177f;
constexpr float kFormulaSwitch = 0.94f;
constexpr float kRadToDeg = 57.29577951f;
constexpr float kTwoPi = 6.283185308f;
constexpr double kEarthRadiusKm = 6371.0;
constexpr double kTwo = 2.0;

// The working angles keep their values from one call to the next; the
// routine is not re-entrant.
float eventLat = 0.0f;
float eventLon = 0.0f;
float stationLat = 0.0f;
float stationLon = 0.0f;

struct Vec {
    double x, y, z;
};

float toSingle(double v) {
    return static_cast<float>(v);
}

float geocentric(float geographicRad) {
    const float t = toSingle(std::tan(static_cast<double>(geographicRad)) *
                             static_cast<double>(kGeocentricFactor));
    return toSingle(std::atan(static_cast<double>(t)));
}

Vec unitVector(float lat, float lon) {
    const double cl = std::cos(static_cast<double>(lat));
    return {cl * std::cos(static_cast<double>(lon)), cl * std::sin(static_cast<double>(lon)),
            std::sin(static_cast<double>(lat))};
}

// ((dx^2 + dy^2) + dz^2), the order in which the terms are summed.
double squaredDistance(const Vec& p, const Vec& q) {
    const double dx = p.x - q.x;
    const double dy = p.y - q.y;
    const double dz = p.z - q.z;
    return (dx * dx + dy * dy) + dz * dz;
}

// Half of a chord length turned back into an angle: 2 * asin(|chord| / 2)
// (near points) or 2 * acos(|sum| / 2) (near-antipodal points).
float halfChordAngle(double squared, bool antipodal) {
    float s = toSingle(squared);
    s = toSingle(std::sqrt(static_cast<double>(s)));
    s = toSingle(static_cast<double>(s) / kTwo);
    float angle = antipodal ? toSingle(std::acos(static_cast<double>(s)))
                            : toSingle(std::asin(static_cast<double>(s)));
    return toSingle(kTwo * static_cast<double>(angle));
}

float azimuthTerm(const Vec& point, const Vec& reference) {
    return toSingle(squaredDistance(point, reference) - kTwo);
}

float wrappedAzimuth(float east, float north) {
    float az = toSingle(std::atan2(static_cast<double>(east), static_cast<double>(north)));
    if (az < 0.0f) az = toSingle(static_cast<double>(az) + static_cast<double>(kTwoPi));
    return az;
}

}  // namespace

extern "C" int delaz5_(float* elat, float* elon, float* slat, float* slon, float* delta_rad,
                       float* delta_deg, float* dist_km, float* az_rad, float* az_deg,
                       float* baz_rad, float* baz_deg, int* geoc) {
    if (*geoc <= 0) {
        const double toRad = static_cast<double>(kDegToRad);
        eventLat = toSingle(static_cast<double>(*elat) * toRad);
        eventLon = toSingle(static_cast<double>(*elon) * toRad);
        stationLat = toSingle(static_cast<double>(*slat) * toRad);
        stationLon = toSingle(static_cast<double>(*slon) * toRad);
        eventLat = geocentric(eventLat);
        stationLat = geocentric(stationLat);
    } else {
        eventLat = *elat;
        eventLon = *elon;
        stationLat = *slat;
        stationLon = *slon;
    }

    const Vec p = unitVector(eventLat, eventLon);
    const Vec q = unitVector(stationLat, stationLon);

    const float cosDelta = toSingle((p.x * q.x + p.y * q.y) + p.z * q.z);
    const double sw = static_cast<double>(kFormulaSwitch);
    float delta;
    if (static_cast<double>(cosDelta) - sw >= 0.0) {
        delta = halfChordAngle(squaredDistance(p, q), false);
    } else if (static_cast<double>(cosDelta) + sw > 0.0) {
        delta = toSingle(std::acos(static_cast<double>(cosDelta)));
    } else {
        const Vec negQ{-q.x, -q.y, -q.z};
        delta = halfChordAngle(squaredDistance(p, negQ), true);
    }
    *delta_rad = delta;
    *dist_km = toSingle(static_cast<double>(delta) * kEarthRadiusKm);

    const double sa = std::sin(static_cast<double>(eventLat));
    const double ca = std::cos(static_cast<double>(eventLat));
    const double sb = std::sin(static_cast<double>(eventLon));
    const double cb = std::cos(static_cast<double>(eventLon));
    const double sc = std::sin(static_cast<double>(stationLat));
    const double cc = std::cos(static_cast<double>(stationLat));
    const double sd = std::sin(static_cast<double>(stationLon));
    const double cd = std::cos(static_cast<double>(stationLon));

    // Twice the east and north components of each point's direction as seen
    // from the other point.
    const float t1 = azimuthTerm(q, {sb, -cb, 0.0});
    const float t2 = azimuthTerm(q, {sa * cb, sa * sb, -ca});
    const float t3 = azimuthTerm(p, {sd, -cd, 0.0});
    const float t4 = azimuthTerm(p, {sc * cd, sc * sd, -cc});

    const double toDeg = static_cast<double>(kRadToDeg);
    *delta_deg = toSingle(static_cast<double>(delta) * toDeg);

    // Two points at one position have no direction between them: the four
    // terms are rounding noise there, and the azimuths are taken as 0.
    const bool samePoint = delta == 0.0f;
    *az_rad = samePoint ? 0.0f : wrappedAzimuth(t1, t2);
    *baz_rad = samePoint ? 0.0f : wrappedAzimuth(t3, t4);
    *az_deg = toSingle(static_cast<double>(*az_rad) * toDeg);
    *baz_deg = toSingle(static_cast<double>(*baz_rad) * toDeg);
    return 0;
}
