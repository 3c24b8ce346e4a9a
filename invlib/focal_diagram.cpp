// The focal-mechanism diagram: outline, centre cross and rim ticks, dots on
// the compressional directions of the moment tensor, the two nodal curves,
// and either the P and T axes as labelled diamonds or the shaded
// compressional quadrants.
#include <algorithm>
#include <array>
#include <cmath>
#include <vector>

#include "focal_state.hpp"
#include "penplot.h"
#include "quon_invb.h"

namespace quon::focal {
namespace {

// nodalCurve writes int(180/incr)+1 points into arrays of this size; with a 1-degree step that is
// 181.
constexpr int kMaxCurve = 200;        // room of a nodal curve
// plambm cuts larger point counts down to this instead of rejecting them.
constexpr int kMaxProjected = 34200;  // room of plambm's projected points

char kPLabel[] = "P";
char kTLabel[] = "T";
char kBlank[] = " ";
char* kBlankList[] = {kBlank};
char kFmtString[] = "%s";
char kEmpty[] = "";

// Directions handed to mplot by focplt; only the first is ever set.
std::array<azphi, kGridSize>& eventList() {
    // focplt sets only element 0, and mplot ignores the list it is given.
    static std::array<azphi, kGridSize> ev{};
    return ev;
}

// Nodal curve of the plane (strike s, dip d) in the lower hemisphere, phi from
// the downward vertical, from the strike direction through the dip direction
// to the opposite strike direction. Returns the point count.
int nodalCurve(float s, float d, float incr, azphi* out) {
    // Rim points at both ends plus interior steps; with incr 1 this gives 181 points, 179 of them
    // interior.
    const int count = int(180.0f / incr) + 1;
    out[0] = {s, 90.0f};
    // A near-vertical plane is the straight line through the centre. A count of 2 is how mshade
    // and shadeDipSlip recognise a vertical plane.
    if (std::fabs(double(d)) > 89.9) {
        out[1] = {float(s + 180.0), 90.0f};
        return 2;
    }
    for (int k = 1; k <= count - 2; ++k) {
        const float az = float(s + double(incr) * k);
        float phi = 90.0f;
        // At zero dip the tangent vanishes, so every point stays on the rim at phi 90.
        if (!(std::fabs(double(d)) < 0.01)) {
            // Example: dip 45 at az = s+90 gives atan(1/(1*1)) = 45, so the dip direction lies 45
            // degrees from the downward vertical.
            phi = float(std::atan(1.0 / (std::tan(double(d) * kDegToRadD) *
                                         std::sin((double(az) - s) * kDegToRadD))) *
                        kRadToDegD);
        }
        out[k] = {az, phi};
    }
    out[count - 1] = {float(s + 180.0), 90.0f};
    return count;
}

void tick(double x0, double y0, double x1, double y1) {
    plot(x0, y0, 0);
    plot(x1, y1, 1);
}

}  // namespace
}  // namespace quon::focal

using namespace quon::focal;

extern "C" {

void circl3a(float rad, coord cent, int kpts) {
    if (kpts <= 0) return;
    // Step l = kpts lands on angle 2*pi, so the outline closes on its starting point.
    const double h = 2.0 * kPiD / kpts;
    plot(cent.x + double(rad), cent.y, 0);
    for (int l = 1; l <= kpts; ++l) {
        plot(cent.x + rad * std::cos(l * h), cent.y + rad * std::sin(l * h), 1);
    }
}

void circl3(float rad, coord cent, int kpts, int ipat) {
    // The point buffer holds 360 entries, so counts outside 4..360 fall back to 360.
    if (kpts <= 3 || kpts > 360) kpts = 360;
    std::array<coord, 360> pts{};
    const double h = 2.0 * kPiD / kpts;
    for (int l = 0; l < kpts; ++l) {
        pts[l].x = float(cent.x + rad * std::cos(l * h));
        pts[l].y = float(cent.y + rad * std::sin(l * h));
    }
    setbrushpat(ipat);
    polyfill(pts.data(), kpts);
}

void plambm(int npts, char** rsta, char* rcode, int* /*iqual*/, azphi* ar, float rad, int opt,
            int iline, int pro) {
    npts = std::min(npts, kMaxProjected);
    if (npts <= 0) return;
    std::vector<coord> pts(npts);
    net_coord(ar, pts.data(), pro, npts, rad);

    switch (iline) {
        case 0:
            // Dots go on every third grid point, and only on compressional ('c') ones.
            for (int i = 0; i < npts; i += 3) {
                if (rcode[i] == 'c') point(pts[i].x, pts[i].y);
            }
            break;
        case 1:
            setfat(2);
            plot(pts[0].x, pts[0].y, 0);
            for (int i = 1; i < npts; ++i) plot(pts[i].x, pts[i].y, 1);
            break;
        case 2: {
            // rs is 0.06*rad; each diamond is 2rs/3 wide and rs tall.
            const float rs = float(0.05 * 1.2 * rad);
            settextsize(0.8 * rs);
            for (int i = 0; i < npts; ++i) {
                const float x = pts[i].x, y = pts[i].y;
                coord diamond[4] = {{float(x + rs / 3.0), y},
                                    {x, float(y + rs / 2.0)},
                                    {float(x - rs / 3.0), y},
                                    {x, float(y - rs / 2.0)}};
                setbrushpat(0);
                polyfill(diamond, 4);
                if (opt >= 3 && rsta != nullptr && rsta[i] != nullptr) {
                    text(x + 0.7 * rs, y, kFmtString, rsta[i]);
                }
            }
            break;
        }
        default:
            break;
    }
}

int mplot(int nsta, char** rsta, char* rcode, int* iqual, azphi* /*ev*/, float radc, float xdip1,
          float xal1, float xstrk1, char* enam, int opt, int pro, coord delt, double d_mt[3][3]) {
    // The P and T label list is filled on the first call only and reused afterwards.
    static bool alreadydone = false;
    static char* iptl[2];

    setfat(0);
    if (!alreadydone) {
        iptl[0] = kPLabel;
        iptl[1] = kTLabel;
        alreadydone = true;
    }
    int blankPattern[32] = {};
    defpattern(2, blankPattern);

    DiagramState& st = diagram();
    st.strk1 = xstrk1;
    st.dip1 = xdip1;
    st.al1 = xal1;
    st.delt1 = delt.x;
    st.delt2 = delt.y;
    st.fast = 0;
    // A negative radius sets the fast flag, and its magnitude is used as the radius.
    if (radc < 0.0f) {
        st.fast = 1;
        radc = -radc;
    }
    const float rad = float(radc / 2.54);
    const float incr = azimuthStep();

    // The outline gets one segment per azimuth step of the nodal curves.
    circl3a(rad, delt, int(360.0f / incr));

    const double x0 = st.delt1, y0 = st.delt2;
    // Each tick is 0.05*rad long, centred on the rim crossings and on the centre.
    const double half = 0.025 * rad;
    tick(x0 - rad - half, y0, x0 - rad + half, y0);
    tick(x0 - half, y0, x0 + half, y0);
    tick(x0 + rad - half, y0, x0 + rad + half, y0);
    tick(x0, y0 - rad - half, x0, y0 - rad + half);
    tick(x0, y0 - half, x0, y0 + half);
    tick(x0, y0 + rad - half, x0, y0 + rad + half);

    // polar must fill polarityGrid and rcode before plambm reads both.
    polar(d_mt, rcode, polarityGrid().data());
    plambm(kGridSize, rsta, rcode, iqual, polarityGrid().data(), rad, opt, 0, pro);

    if (opt > 1) {
        float px[3], tx[3], bx[3];
        // fptr fills the second plane and st.p, st.t and st.b, all of which are used below. On
        // failure nothing else is drawn, including the title.
        if (fptr(&st.strk1, &st.dip1, &st.al1, &st.strk2, &st.dip2, &st.al2, px, tx, bx, 0) < 0) {
            return -1;
        }
        azphi pl1[kMaxCurve], pl2[kMaxCurve];
        const int nplp1 = nodalCurve(st.strk1, st.dip1, incr, pl1);
        const int nplp2 = nodalCurve(st.strk2, st.dip2, incr, pl2);

        if (opt < 5) {
            // fptr measures phi from the upward vertical. 180-phi turns it into the
            // downward-vertical angle that net_coord expects; for example, 120 becomes 60.
            azphi marks[2] = {{st.p.az, float(180.0 - st.p.phi)},
                              {st.t.az, float(180.0 - st.t.phi)}};
            plambm(2, iptl, rcode, iqual, marks, rad, opt, 2, pro);
        } else {
            setbrushpat(nsta);
            mshade(nplp1, nplp2, pl1, pl2, st.al1, st.al2, rad, pro);
        }
        // The curves are drawn after the shading so they stay visible over the fill.
        plambm(nplp1, rsta, rcode, iqual, pl1, rad, opt, 1, pro);
        plambm(nplp2, rsta, rcode, iqual, pl2, rad, opt, 1, pro);
    }

    settextsize(0.05 * rad);
    text(st.delt1 - rad, st.delt2 + 1.3 * rad, kFmtString, enam != nullptr ? enam : kEmpty);
    return 0;
}

void focplt(float th, float lam, float del, double d_mt[3][3], float x, float y, int opt,
            float r90) {
    DiagramState& st = diagram();
    st.cent = {x, y};
    eventList()[0] = {0.0f, 0.0f};
    std::vector<int> quality(kGridSize, 0);
    std::vector<char> rcode(kGridSize, 'n');
    // r90 becomes radc, so a negative r90 sets the fast flag. del, lam and th go in as dip, rake
    // and strike.
    mplot(kGridSize, kBlankList, rcode.data(), quality.data(), eventList().data(), r90, del, lam,
          th, kBlank, opt, 0, st.cent, d_mt);
}

}  // extern "C"
