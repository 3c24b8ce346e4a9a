// Distance and azimuths against an independent computation on the same
// sphere (geocentric latitudes, great-circle distance through atan2).
#include <gtest/gtest.h>

#include <cmath>
#include <utility>

#include "quon_distaz.h"

namespace {

constexpr double kPi = 3.14159265358979323846;

// The members follow delaz5_'s seven outputs in argument order.
struct Out {
    float deltaRad, deltaDeg, km, azRad, azDeg, bazRad, bazDeg;
};

// Every argument is passed by address. With geoc 0 the positions are geographic degrees; with geoc
// 1 they are geocentric radians, as the last test shows.
Out delaz(float elat, float elon, float slat, float slon, int geoc = 0) {
    Out o{};
    delaz5_(&elat, &elon, &slat, &slon, &o.deltaRad, &o.deltaDeg, &o.km, &o.azRad, &o.azDeg,
            &o.bazRad, &o.bazDeg, &geoc);
    return o;
}

struct Reference {
    double deg, km, az, baz;
};

// Great-circle distance and azimuths between geographic positions, with
// latitudes made geocentric by tan(gc) = 0.9931177 tan(geographic).
Reference reference(double elat, double elon, double slat, double slon) {
    // The lambda turns geographic degrees into geocentric latitude in radians.
    auto gc = [](double lat) { return std::atan(0.9931177 * std::tan(lat * kPi / 180.0)); };
    const double p1 = gc(elat), p2 = gc(slat);
    const double dl = (slon - elon) * kPi / 180.0;
    // y is the sine and x the cosine of the central angle. atan2 of the pair keeps precision near
    // 0 and 180 degrees, where an arccosine alone would lose it.
    const double y =
        std::hypot(std::cos(p2) * std::sin(dl),
                   std::cos(p1) * std::sin(p2) - std::sin(p1) * std::cos(p2) * std::cos(dl));
    const double x = std::sin(p1) * std::sin(p2) + std::cos(p1) * std::cos(p2) * std::cos(dl);
    const double delta = std::atan2(y, x);
    // The lambda gives the azimuth from a1 toward a2 for a longitude difference d, in degrees
    // wrapped into 0..360.
    auto azimuth = [](double a1, double a2, double d) {
        double az =
            std::atan2(std::sin(d) * std::cos(a2),
                       std::cos(a1) * std::sin(a2) - std::sin(a1) * std::cos(a2) * std::cos(d));
        az *= 180.0 / kPi;
        return az < 0 ? az + 360.0 : az;
    };
    // The back-azimuth swaps the points and negates the longitude difference. Kilometres use a
    // 6371 km radius.
    return {delta * 180.0 / kPi, delta * 6371.0, azimuth(p1, p2, dl), azimuth(p2, p1, -dl)};
}

// The gap is the shorter way round the circle, so 359.99 against 0.01 gives 0.02.
double angleGap(double a, double b) {
    double d = std::fmod(std::fabs(a - b), 360.0);
    return std::min(d, 360.0 - d);
}

TEST(SchedDistaz, AgreesWithIndependentGreatCircle) {
    struct Case {
        float elat, elon, slat, slon;
    };
    // Near points (first formula), middle distances, and near-antipodal
    // points (third formula).
    const Case cases[] = {
        {37.0f, -121.0f, 37.3f, -121.2f},     {37.0f, -121.0f, 38.0f, -121.0f},
        {37.0f, -121.0f, 37.0f, -120.0f},     {36.0f, -120.0f, 39.5f, -123.5f},
        {34.05f, -118.25f, 37.77f, -122.42f}, {10.0f, 20.0f, -30.0f, -50.0f},
        {-33.9f, 151.2f, 51.5f, -0.1f},       {45.0f, 10.0f, -44.0f, -171.0f},
        {0.0f, 0.0f, 0.001f, 0.001f},         {-60.0f, 170.0f, -59.0f, -179.0f},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message()
                     << c.elat << " " << c.elon << " -> " << c.slat << " " << c.slon);
        const Out o = delaz(c.elat, c.elon, c.slat, c.slon);
        const Reference r = reference(c.elat, c.elon, c.slat, c.slon);
        // Each tolerance is an absolute floor plus a part that grows with distance, so near and
        // antipodal cases both stay meaningful.
        EXPECT_NEAR(o.deltaDeg, r.deg, 1e-4 + 1e-5 * r.deg);
        EXPECT_NEAR(o.km, r.km, 0.01 + 1e-6 * r.km);
        EXPECT_NEAR(o.deltaRad * 6371.0, r.km, 0.01 + 1e-6 * r.km);
        EXPECT_LT(angleGap(o.azDeg, r.az), 0.01);
        EXPECT_LT(angleGap(o.bazDeg, r.baz), 0.01);
        EXPECT_NEAR(o.azRad * 180.0 / kPi, o.azDeg, 1e-3);
        EXPECT_GE(o.azDeg, 0.0f);
        EXPECT_LE(o.azDeg, 360.0f);
        // The back-azimuth in radians is checked only for sign.
        EXPECT_GE(o.bazRad, 0.0f);
    }
}

TEST(SchedDistaz, KnownDistances) {
    for (const auto& [lat, lon] : {std::pair{36.0f, -120.0f}, {10.0f, 10.0f}, {-45.5f, 170.2f}}) {
        SCOPED_TRACE(testing::Message() << lat << " " << lon);
        const Out same = delaz(lat, lon, lat, lon);
        // Coincident points must give exact zeros in all seven outputs, azimuths included.
        for (float v : {same.deltaRad, same.deltaDeg, same.km, same.azRad, same.azDeg, same.bazRad,
                        same.bazDeg})
            EXPECT_EQ(v, 0.0f);
    }

    const Out north = delaz(36.0f, -120.0f, 37.0f, -120.0f);
    // A geographic degree of latitude here spans slightly less than one geocentric degree: 0.998
    // degrees, about 111.0 km.
    EXPECT_NEAR(north.deltaDeg, 0.998, 0.001);
    EXPECT_NEAR(north.km, 111.0, 0.1);
    EXPECT_TRUE(north.azDeg < 0.001f || north.azDeg > 359.999f) << north.azDeg;
    EXPECT_NEAR(north.bazDeg, 180.0, 0.001);

    const Out east = delaz(36.0f, -120.0f, 36.0f, -119.0f);
    EXPECT_NEAR(east.km, 90.2, 0.05);
    // Heading due east along a parallel is not a great circle, so the azimuth is 89.7 rather than
    // 90 and the back-azimuth is 270.3.
    EXPECT_NEAR(east.azDeg, 89.7, 0.05);
    EXPECT_NEAR(east.bazDeg, 270.3, 0.05);

    const Out quarter = delaz(0.0f, 0.0f, 0.0f, 90.0f);
    EXPECT_NEAR(quarter.deltaDeg, 90.0, 1e-4);
    // A quarter circle is 90 × 6371 × π / 180 = 10007.5 km, and the antipode is twice that.
    EXPECT_NEAR(quarter.km, 10007.5, 0.1);
    EXPECT_NEAR(quarter.azDeg, 90.0, 1e-3);
    EXPECT_NEAR(quarter.bazDeg, 270.0, 1e-3);

    const Out antipode = delaz(0.0f, 0.0f, 0.0f, 180.0f);
    EXPECT_NEAR(antipode.deltaDeg, 180.0, 1e-3);
    EXPECT_NEAR(antipode.km, 20015.1, 0.1);
}

TEST(SchedDistaz, GeocentricRadiansAreTakenAsTheyAre) {
    const float quarterPi = static_cast<float>(kPi / 4.0);
    const float halfPi = static_cast<float>(kPi / 2.0);
    // With geoc 1, a longitude of π/2 radians is read directly as 90 degrees.
    EXPECT_NEAR(delaz(0.0f, 0.0f, 0.0f, halfPi, 1).deltaDeg, 90.0, 1e-4);
    // 45 degrees of geocentric latitude stay 45; given as geographic degrees
    // they shrink by the flattening factor.
    EXPECT_NEAR(delaz(0.0f, 0.0f, quarterPi, 0.0f, 1).deltaDeg, 45.0, 1e-4);
    // A geographic 45 degrees becomes atan(0.9931177 × tan 45°) = atan(0.9931177), just under 45
    // degrees.
    const double flattened = std::atan(0.9931177) * 180.0 / kPi;
    EXPECT_NEAR(delaz(0.0f, 0.0f, 45.0f, 0.0f, 0).deltaDeg, flattened, 1e-4);
}

}  // namespace
