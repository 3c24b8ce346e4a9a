// Focal-sphere geometry of the mechanism diagram: completing a double couple
// from one nodal plane (fptr), the compressional/dilatational grid of a moment
// tensor (polar) and the projection of sphere directions to page points
// (net_coord). Values are stored as floats; every product, sum and
// trigonometric function is evaluated in double precision and rounded back
// when stored, so results match the diagrams drawn by earlier releases.
#include <cmath>
#include <cstdio>

#include "focal_state.hpp"
#include "quon_invb.h"

namespace quon::focal {

DiagramState& diagram() {
    static DiagramState state;
    return state;
}

std::array<azphi, kGridSize>& polarityGrid() {
    static std::array<azphi, kGridSize> grid{};
    return grid;
}

namespace {

// Unit-vector components of 1 or more in magnitude are pinned to +-1 so that
// acos never sees a value outside its domain.
void clampUnit(float v[3]) {
    for (int i = 0; i < 3; ++i) {
        if (std::fabs(v[i]) >= 1.0f) v[i] = v[i] > 0.0f ? 1.0f : -1.0f;
    }
}

// Azimuth (clockwise from north) and angle from the upward vertical of a
// (north, west, up) unit vector.
azphi toAzphi(const float v[3]) {
    azphi d{0.0f, 0.0f};
    if (double(v[0]) * v[0] + double(v[1]) * v[1] > 1e-6) {
        d.az = float(-std::atan2(double(v[1]), double(v[0])) * kRadToDeg);
    }
    d.phi = float(std::acos(double(v[2])) * kRadToDeg);
    return d;
}

// Keeps the dip of a plane in 0..90 by turning it over.
void applyDipRule(float* strike, float* dip, float* rake) {
    if (*dip > 90.0f) {
        *dip = float(180.0 - *dip);
        *strike = float(*strike + 180.0);
        *rake = float(360.0 - *rake);
    }
}

}  // namespace
}  // namespace quon::focal

using namespace quon::focal;

extern "C" {

int fptr(float* f1d, float* d1d, float* al1d, float* f2d, float* d2d, float* al2d, float* px,
         float* tx, float* bx, int id) {
    const float c0 = 0.70711f;
    const float c1 = kRadToDeg;
    const float c2 = kDegToRad;

    float f1 = float(double(*f1d) * c2);
    float d1 = float(double(*d1d) * c2);
    float l1 = float(double(*al1d) * c2);
    float f2 = float(double(*f2d) * c2);
    float d2 = float(double(*d2d) * c2);
    float l2 = float(double(*al2d) * c2);

    float cl = float(std::cos(double(l1)));
    float sl = float(std::sin(double(l1)));
    const float cd = float(std::cos(double(d1)));
    const float sd = float(std::sin(double(d1)));
    const float cf = float(std::cos(double(f1)));
    const float sf = float(std::sin(double(f1)));

    if (id != 0) {
        const float cc3 = float(double(cd) * std::cos(double(d2)) +
                                double(sd) * std::sin(double(d2)) * std::cos(double(f2) - f1));
        if (std::fabs(cc3) >= 0.05f) {
            std::fputs("two planes are not orthogonal\n", stderr);
            return -1;
        }
        l1 = float(std::atan2(std::cos(double(d2)) / sd,
                              std::sin(double(d2)) * std::sin(double(f1) - f2)));
        cl = float(std::cos(double(l1)));
        sl = float(std::sin(double(l1)));
    }

    // Slip vector and plane normal, components (north, west, up).
    float a[3] = {float(double(cl) * cf + double(sl) * cd * sf),
                  float(-double(cl) * sf + double(sl) * cd * cf), float(double(sl) * sd)};
    float an[3] = {float(-double(sd) * sf), float(-double(sd) * cf), cd};

    float bv[3] = {float(double(an[1]) * a[2] - double(an[2]) * a[1]),
                   float(double(an[2]) * a[0] - double(an[0]) * a[2]),
                   float(double(an[0]) * a[1] - double(an[1]) * a[0])};
    float tv[3], pv[3];
    for (int i = 0; i < 3; ++i) {
        tv[i] = float((double(a[i]) + an[i]) * c0);
        pv[i] = float((double(an[i]) - a[i]) * c0);
    }
    clampUnit(bv);
    clampUnit(tv);
    clampUnit(pv);
    for (int i = 0; i < 3; ++i) {
        bx[i] = bv[i];
        tx[i] = tv[i];
        px[i] = pv[i];
    }

    DiagramState& st = diagram();
    st.p = toAzphi(pv);
    st.t = toAzphi(tv);
    st.b = toAzphi(bv);

    if (std::fabs(an[0]) + std::fabs(an[1]) <= 0.0f || std::fabs(a[0]) + std::fabs(a[1]) <= 0.0f) {
        // Horizontal plane or vertical slip: the second plane follows from
        // the first alone.
        *f1d = float(double(c1) * f1);
        *d1d = float(double(c1) * d1);
        *al1d = float(double(c1) * l1);
        applyDipRule(f1d, d1d, al1d);
        *f2d = -*f1d;
        *d2d = float(90.0 - *d1d);
        *al2d = *al1d;
        return 0;
    }

    d2 = float(std::acos(double(a[2])));
    l2 = float(std::atan2(double(cd), -double(sd) * cl));
    f2 = float(std::atan2(-double(a[0]), -double(a[1])));

    *f1d = float(double(c1) * f1);
    *d1d = float(double(c1) * d1);
    *al1d = float(double(c1) * l1);
    *f2d = float(double(c1) * f2);
    *d2d = float(double(c1) * d2);
    *al2d = float(double(c1) * l2);
    applyDipRule(f1d, d1d, al1d);
    applyDipRule(f2d, d2d, al2d);
    return 1;
}

void polar(double d_mt[3][3], char* rcode, azphi* mtpol) {
    float m[6] = {float(d_mt[0][0]), float(d_mt[0][1]), float(d_mt[0][2]),
                  float(d_mt[1][1]), float(d_mt[1][2]), float(d_mt[2][2])};
    float largest = 0.0f;
    for (float v : m) largest = std::fmax(largest, std::fabs(v));
    // A zero tensor radiates nowhere: every direction stays dilatational
    // instead of dividing by zero.
    if (largest > 0.0f) {
        for (float& v : m) v = float(double(v) / largest);
    }
    const float mxx = m[0], mxy = m[1], mxz = m[2], myy = m[3], myz = m[4], mzz = m[5];

    for (int i = 0; i < 360; ++i) {
        const double th = double(float(i * kPiD / 180.0));
        const float ct = float(std::cos(th));
        const float s_t = float(std::sin(th));
        const float fa =
            float(double(ct) * ct * mxx + 2.0 * s_t * ct * mxy + double(s_t) * s_t * myy - mzz);
        const float fb = float(double(ct) * mxz + double(s_t) * myz);
        for (int j = 0; j < 90; ++j) {
            const double al = double(float(j * kPiD / 180.0));
            const float sa = float(std::sin(al));
            const float ca = float(std::cos(al));
            const float value = float(double(sa) * sa * fa + 2.0 * sa * ca * fb + mzz);
            const int k = 90 * i + j;
            mtpol[k].az = float(i);
            mtpol[k].phi = float(j);
            rcode[k] = value > 0.0f && largest > 0.0f ? 'c' : 'n';
        }
    }
}

void net_coord(azphi* in, coord* out, int pro, int n, float rad) {
    const DiagramState& st = diagram();
    for (int i = 0; i < n; ++i) {
        float x = st.delt1;
        float y = st.delt2;
        const float phi = in[i].phi;
        if (std::fabs(double(phi)) > 1e-5) {
            float az = float(double(in[i].az) * kDegToRadD);
            float h = float(double(phi) * kDegToRadD / 2.0);
            if (phi > 90.0f) {
                // Upper hemisphere: show the opposite end of the line.
                az = float(double(az) + kPiD);
                h = float(kPiD / 2.0 - h);
            }
            const float r = pro == 0 ? float(double(rad) * 1.414214 * std::sin(double(h)))
                                     : float(double(rad) * std::tan(double(h)));
            x = float(st.delt1 + double(r) * std::sin(double(az)));
            y = float(st.delt2 + double(r) * std::cos(double(az)));
        }
        out[i].x = x;
        out[i].y = y;
    }
}

}  // extern "C"
