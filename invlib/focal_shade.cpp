// Shading of the compressional quadrants of a double couple. Each filled
// region is a closed polygon of sphere directions built from pieces of the
// two nodal curves, arcs of the rim and the B axis, projected and filled with
// the pattern selected before the call.
#include <cmath>
#include <vector>

#include "focal_state.hpp"
#include "penplot.h"
#include "quon_invb.h"

namespace quon::focal {
namespace {

// Rounding slack when counting whole azimuth steps in a rim arc, so that an
// arc of exactly 90 degrees counts 90 steps and not 89.
constexpr double kStepSlack = 1e-3;

class Polygon {
  public:
    void add(azphi d) { dirs_.push_back(d); }
    void addRim(double az) { dirs_.push_back({float(az), 90.0f}); }
    std::size_t size() const { return dirs_.size(); }

    void fill(float rad, int pro) {
        if (dirs_.empty()) return;
        std::vector<coord> pts(dirs_.size());
        net_coord(dirs_.data(), pts.data(), pro, int(dirs_.size()), rad);
        polyfill(pts.data(), int(pts.size()));
    }

  private:
    std::vector<azphi> dirs_;
};

// `az` moved by whole multiples of 180 degrees into [from, from + 180).
double intoHalfTurn(double az, double from) {
    double r = std::fmod(az - from, 180.0);
    if (r < 0.0) r += 180.0;
    return from + r;
}

// Length in degrees of the rim arc from `from` to `to` walking in the
// direction of `sign` (+1 clockwise, -1 counter-clockwise), in [0, 360).
double arcLength(double from, double to, double sign) {
    double r = std::fmod((to - from) * sign, 360.0);
    if (r < 0.0) r += 360.0;
    return r;
}

// Pure dip-slip motion or parallel strikes: half discs or lunes.
void shadeDipSlip(int n1, int n2, const azphi* plane1, const azphi* plane2, float rake1,
                  float rake2, float rad, int pro, float incr) {
    float h = float(std::sin(double(rake1) * kDegToRadD));
    if (n1 == 2 || n2 == 2) {
        // A vertical plane: the half disc on the side that moved up.
        const azphi* ref = plane1;
        if (n2 == 2) {
            ref = plane2;
            h = float(std::sin(double(rake2) * kDegToRadD));
        }
        float a0 = ref[0].az;
        if (h > 0.0f) a0 = a0 < 180.0f ? float(a0 + 180.0) : float(a0 - 180.0);
        Polygon poly;
        poly.add({a0, ref[0].phi});
        const int steps = int(180.0f / incr);
        for (int k = 1; k <= steps; ++k) poly.addRim(double(a0) + double(incr) * k);
        poly.fill(rad, pro);
        return;
    }
    if (h > 0.0f) {
        // Reverse motion: the region between the two curves.
        Polygon poly;
        for (int i = 0; i < n1 - 1; ++i) poly.add(plane1[i]);
        for (int i = 0; i < n2 - 1; ++i) poly.add(plane2[i]);
        poly.fill(rad, pro);
        return;
    }
    // Normal motion: the lune between each curve and the rim on its dip side.
    for (int c = 0; c < 2; ++c) {
        const azphi* curve = c == 0 ? plane1 : plane2;
        const int n = c == 0 ? n1 : n2;
        Polygon poly;
        for (int i = 0; i < n - 1; ++i) poly.add(curve[i]);
        const double s = curve[0].az;
        for (int k = 0; k < n - 1; ++k) poly.addRim(s + 180.0 - double(incr) * k);
        poly.fill(rad, pro);
    }
}

}  // namespace
}  // namespace quon::focal

using namespace quon::focal;

extern "C" void mshade(int n1, int n2, azphi* plane1, azphi* plane2, float rake1, float rake2,
                       float rad, int pro) {
    if (n1 < 2 || n2 < 2 || plane1 == nullptr || plane2 == nullptr) return;
    const float incr = azimuthStep();
    const float s1 = plane1[0].az;
    const float s2 = plane2[0].az;
    const float w1 = float(std::cos(double(rake1) * kDegToRadD));
    const float w2 = float(std::cos(double(rake2) * kDegToRadD));
    const float q = float(std::sin((double(s2) - s1) * kDegToRadD));

    if (std::fabs(double(w1)) < 1e-5 || std::fabs(double(w2)) < 1e-5 ||
        std::fabs(double(q)) < 1e-5) {
        shadeDipSlip(n1, n2, plane1, plane2, rake1, rake2, rad, pro, incr);
        return;
    }

    const double step = w1 >= 0.0f ? incr : -incr;
    const bool backward = double(q) * w1 < 0.0;  // walk curve 2 from its last point
    const double e1 = backward ? double(s2) + 180.0 : double(s2);
    const double e2 = backward ? double(s2) : double(s2) + 180.0;
    const double arc = arcLength(s1, e1, step > 0.0 ? 1.0 : -1.0);
    const int m = int(std::floor(arc / incr + kStepSlack));

    const DiagramState& st = diagram();
    const double beta2 = intoHalfTurn(st.b.az, s2);
    const double beta1 = intoHalfTurn(st.b.az, s1);
    const azphi bPoint = {st.b.az, float(180.0 - st.b.phi)};
    const bool vertical1 = n1 == 2;
    const bool vertical2 = n2 == 2;

    // Interior points of curve 1 before the B axis: 1 .. k1.
    int k1 = 0;
    if (!vertical1) {
        int j = 1;
        while (j < n1 - 1 && std::fabs(plane1[j].az - beta1) > incr) ++j;
        k1 = j - 1;
    }

    Polygon first;
    first.add(plane1[0]);
    for (int k = 1; k <= m; ++k) first.addRim(s1 + step * k);
    first.addRim(e1);
    int k2 = 0;
    if (!vertical2) {
        int idx = backward ? n2 - 2 : 1;
        const int dir = backward ? -1 : 1;
        while (idx >= 1 && idx <= n2 - 2 && std::fabs(plane2[idx].az - beta2) > incr) {
            first.add(plane2[idx]);
            ++k2;
            idx += dir;
        }
    }
    first.add(bPoint);
    if (!vertical1) {
        for (int i = k1; i >= 1; --i) first.add(plane1[i]);
    }
    first.fill(rad, pro);

    Polygon second;
    second.add(plane1[n1 - 1]);
    for (int k = 1; k <= m; ++k) second.addRim(s1 + 180.0 + step * k);
    second.addRim(e2);
    if (!vertical2) {
        // The points of curve 2 the first polygon left, from the e2 end.
        const int rest = n2 - k2 - 2;
        int idx = backward ? 1 : n2 - 2;
        const int dir = backward ? 1 : -1;
        for (int c = 0; c < rest; ++c, idx += dir) second.add(plane2[idx]);
    }
    second.add(bPoint);
    if (!vertical1) {
        for (int i = k1 + 1; i <= n1 - 2; ++i) second.add(plane1[i]);
    }
    second.fill(rad, pro);
}
