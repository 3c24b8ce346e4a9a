#include "quon/site/synth.hpp"

#include <cmath>
#include <numbers>

#include "quon/distaz.hpp"
#include "quon/units.hpp"

namespace quon::site {
namespace {

using units::kCmPerMetre;
using units::kNmPerDyneCm;

Tensor tensor(double xx, double yy, double zz, double xy, double xz, double yz) {
    return Tensor{{{xx, xy, xz}, {xy, yy, yz}, {xz, yz, zz}}};
}

void scaleInPlace(std::vector<double>& v, double s) {
    for (double& x : v) x *= s;
}

}  // namespace

std::array<std::vector<double>, 8> fundamentalGreens(const Medium& medium, double distanceKm,
                                                     double depthKm, double dt, std::size_t npts,
                                                     double duration) {
    // Station frame: x along the ray's horizontal direction (radial), y the
    // radial turned clockwise seen from above (tangential), z down. The
    // station is at the surface, the source depthKm below it.
    const Vec3 receiver = {distanceKm * 1000.0, 0.0, -depthKm * 1000.0};
    const double m0 = units::kGreenMomentDyneCm * kNmPerDyneCm;
    auto run = [&](const Tensor& m) {
        auto u = wholeSpaceDisplacement(medium, m, receiver, dt, npts, duration);
        for (auto& c : u) scaleInPlace(c, kCmPerMetre);
        scaleInPlace(u[2], -1.0);  // down to up
        return u;
    };
    // For a double couple with partl's weights A, the tensor in the station
    // frame is Mxx = A0 - A2, Myy = -A0 - A2, Mzz = 2 A2, Mxz = -A1,
    // Mxy = A3, Myz = -A4; one fundamental tensor per weight.
    const auto ss = run(tensor(m0, -m0, 0, 0, 0, 0));        // A0
    const auto ds = run(tensor(0, 0, 0, 0, -m0, 0));         // A1
    const auto dd = run(tensor(-m0, -m0, 2 * m0, 0, 0, 0));  // A2
    const auto tss = run(tensor(0, 0, 0, m0, 0, 0));         // A3
    const auto tds = run(tensor(0, 0, 0, 0, 0, -m0));        // A4
    return {tss[1], tds[1], ss[0], ds[0], dd[0], ss[2], ds[2], dd[2]};
}

StationMotion synthesizeStation(const Medium& model, double eventLat, double eventLon,
                                double depthKm, double strikeDeg, double dipDeg, double rakeDeg,
                                double moDyneCm, double stationLat, double stationLon,
                                double sampleInterval, std::size_t npts) {
    const quon::DistAz where =
        quon::distaz(static_cast<float>(eventLat), static_cast<float>(eventLon),
                     static_cast<float>(stationLat), static_cast<float>(stationLon));
    const float distKm = where.km, azDeg = where.azimuthDeg, bazDeg = where.backAzimuthDeg;

    // Radial and tangential motion from the fundamental responses at the
    // event's azimuth, in the frame of the double couple.
    const double d2r = std::numbers::pi / 180.0;
    const double az = azDeg * d2r;
    const Tensor m = doubleCouple(strikeDeg, dipDeg, rakeDeg, moDyneCm * kNmPerDyneCm);
    const Vec3 receiver = {distKm * 1000.0 * std::cos(az), distKm * 1000.0 * std::sin(az),
                           -depthKm * 1000.0};
    auto ned = wholeSpaceDisplacement(model, m, receiver, sampleInterval, npts);

    // Horizontal motion along and across the event-to-station direction,
    // then set back into north and east at the station, where the radial
    // direction is the back azimuth turned half a circle (on the sphere the
    // two directions differ slightly; this keeps the rotation of the data
    // preparation exact).
    const double ca = std::cos(az), sa = std::sin(az);
    const double phi = (bazDeg + 180.0) * d2r;
    const double cr = std::cos(phi), sr = std::sin(phi);
    StationMotion out;
    out.north.resize(npts);
    out.east.resize(npts);
    out.up.resize(npts);
    for (std::size_t k = 0; k < npts; ++k) {
        const double radial = ned[0][k] * ca + ned[1][k] * sa;
        const double tangential = -ned[0][k] * sa + ned[1][k] * ca;
        out.north[k] = (radial * cr - tangential * sr) * kCmPerMetre;
        out.east[k] = (radial * sr + tangential * cr) * kCmPerMetre;
        out.up[k] = -ned[2][k] * kCmPerMetre;
    }
    return out;
}

}  // namespace quon::site
