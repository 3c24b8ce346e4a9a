// The result page of one inversion: a row of observed and synthetic traces per
// station, the solution values, and the mechanism diagram.
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <new>
#include <vector>

#include "focal_state.hpp"
#include "penplot.h"
#include "quon_invb.h"

namespace quon::focal {
namespace {

// The pen-plot text call takes a writable format; the page's formats live here.
char kFmtTangential[] = "Tangential";
char kFmtRadial[] = "Radial";
char kFmtVertical[] = "Vertical";
char kFmtStation[] = "%4s,%.0f  Max Amp=%.2e cm  VR=%.1f";
char kFmtSeconds[] = "%4.2f sec";
char kFmtStrike[] = "Strike=%.0f ; %0.f";
char kFmtRake[] = "Rake  =%.0f ; %0.f";
char kFmtDip[] = "Dip   =%.0f ; %0.f";
char kFmtMo[] = "Mo    =%.2e";
char kFmtMw[] = "Mw    =%.1f";
char kFmtPdc[] = "Percent DC=%.0f";
char kFmtPclvd[] = "Percent CLVD=%.0f";
char kFmtVariance[] = "Variance=%.2e";
char kFmtVarRed[] = "Var. Red=%.2e";
char kFmtResPdc[] = "RES/Pdc.=%.2e";

constexpr double kPanelX[3] = {0.5, 3.0, 5.5};

float largestAbs(const float* v, int n) {
    float z = 0.0f;
    for (int i = 0; i < n; ++i) z = std::max(z, std::fabs(v[i]));
    return z;
}

// Drawn height of a trace whose largest sample is `own` in a row scaled to
// `row`. A row without signal is drawn flat on its baseline.
float panelHeight(float own, float row) {
    if (!(row > 0.0f)) return 0.0f;
    return float(0.8 * own / row);
}

// One station's row: observed traces solid, synthetics of the double couple
// dashed over them on the observed scale.
void drawStation(const DATA& d, const GREEN& g, float y, float mscl, float strike, float rake,
                 float dip) {
    setdash(0);
    const int dzz = d.zz, dnn = std::max(d.nn, 0);
    const float ddt = d.dt;
    const float dspin = float(dnn * double(ddt) / 2.0);

    const float* obs[3] = {d.t + dzz, d.r + dzz, d.z + dzz};
    float scale[3];
    float scalefac = 0.0f;
    for (int c = 0; c < 3; ++c) {
        scale[c] = largestAbs(obs[c], dnn);
        scalefac = std::max(scalefac, scale[c]);
    }

    std::vector<float> buf;
    try {
        buf.resize(std::size_t(std::max({dnn, g.nn, 1})));
    } catch (const std::bad_alloc&) {
        std::fprintf(stderr, "mt_plot: no memory for the traces of station %.49s\n", d.name);
        return;
    }

    // The record's name is a fixed field; never read past it.
    char name[sizeof d.name];
    std::memcpy(name, d.name, sizeof name);
    name[sizeof name - 1] = '\0';

    settextsize(0.15);
    text(0.2, y - 0.5, kFmtStation, name, double(d.azi) * 180.0 / 3.1415927, double(scalefac),
         double(d.vr));

    for (int c = 0; c < 3; ++c) {
        std::copy(obs[c], obs[c] + dnn, buf.begin());
        yplot(float(kPanelX[c]), float(y), panelHeight(scale[c], scalefac), dspin, buf.data(), dnn,
              ddt, 0);
    }
    std::fprintf(stderr, "scalefactors %f %f %f %f\n", scale[0], scale[1], scale[2], scalefac);

    setdash(1);
    partl(strike, rake, dip, d.azi);

    const int gzz = g.zz, gnn = std::max(g.nn, 0);
    const float gdt = g.dt;
    const float gspin = float(gnn * double(gdt) / 2.0);
    float syn[3] = {0.0f, 0.0f, 0.0f};

    // Tangential from u1, u2; radial from u3..u5; vertical from u6..u8.
    auto synthetic = [&](int c, int k) {
        switch (c) {
            case 0:
                return float(mscl * (double(A[3]) * g.u1[k] + double(A[4]) * g.u2[k]));
            case 1:
                return float(mscl * (double(A[0]) * g.u3[k] + double(A[1]) * g.u4[k] +
                                     double(A[2]) * g.u5[k]));
            default:
                return float(mscl * (double(A[0]) * g.u6[k] + double(A[1]) * g.u7[k] +
                                     double(A[2]) * g.u8[k]));
        }
    };
    for (int c = 0; c < 3; ++c) {
        for (int j = 0; j < gnn; ++j) {
            buf[j] = synthetic(c, gzz + j);
            syn[c] = std::max(syn[c], std::fabs(buf[j]));
        }
        // The last panel carries the time bar.
        yplot(float(kPanelX[c]), float(y), panelHeight(syn[c], scalefac), gspin, buf.data(), gnn,
              gdt, c == 2 ? 1 : 0);
    }

    std::fprintf(stderr, "scalefactors %f %f %f %f\n", syn[0], syn[1], syn[2], scalefac);
}

}  // namespace
}  // namespace quon::focal

using namespace quon::focal;

extern "C" {

void yplot(float xorig, float yorig, float height, float spin, float* yy, int num, float dt,
           int kspin) {
    // A trace without samples still makes the pen calls (origin, text size
    // and font, time bar), but no sample is read or written.
    if (yy == nullptr) num = 0;
    const float z = num > 0 ? largestAbs(yy, num) : 0.0f;
    setorig(xorig, yorig);
    if (num > 0) yy[0] = 0.0f;
    setmin(0.0, 0.0);

    // A trace without signal (or without a height) lies flat on its baseline.
    const float scv = z > 0.0f && std::isfinite(height) ? float(0.5 * height / z) : 0.0f;
    const float sch = spin != 0.0f ? float(double(dt) / spin) : 0.0f;

    uplot(0.0, 0.0, 0);
    for (int i = 0; i < num; ++i) {
        uplot(double(sch) * i, (double(yy[i]) - yy[0]) * scv, 1);
    }
    settextsize(0.12);
    settextfont(1);

    if (kspin == 1) {
        setdash(0);
        uplot(0.8 * sch * num, 0.0, 0);
        float xp = 0.0f, yp = 0.0f;
        where(&xp, &yp);
        const double d = 0.2 * height;
        plot(xp, yp - d, 0);
        plot(xp, yp - d - 0.1, 1);
        plot(xp, yp - d - 0.05, 0);
        plot(xp + 0.5, yp - d - 0.05, 1);
        where(&xp, &yp);
        plot(xp, yp - 0.05, 0);
        plot(xp, yp + 0.05, 1);
        text(xp - 0.525, yp - 0.2, kFmtSeconds, spin / 2.0);
    }
}

void mt_plot(DATA* ss, GREEN* gg, int nsta, float Strike, float Rake, float Dip, float St2,
             float Rk2, float Dp2, double d_mt[3][3], float Pdc, float Pclvd, float /*Piso*/,
             float Mo, float Mw, float E, float VR) {
    const float mscl = float(Mo / 1e20);
    setfat(0);
    const float yscale = nsta < 7 ? 1.0f : float(6.0 / nsta);
    text(1.0, 7.7, kFmtTangential);
    text(4.0, 7.7, kFmtRadial);
    text(6.0, 7.7, kFmtVertical);

    for (int i = 0; i < nsta; ++i) {
        drawStation(ss[i], gg[i], float(7.0 - double(i) * yscale), mscl, Strike, Rake, Dip);
    }

    settextsize(0.2);
    text(8.0, 7.0, kFmtStrike, double(Strike), double(St2));
    text(8.0, 6.7, kFmtRake, double(Rake), double(Rk2));
    text(8.0, 6.4, kFmtDip, double(Dip), double(Dp2));
    text(8.0, 6.1, kFmtMo, double(Mo));
    text(8.0, 5.8, kFmtMw, double(Mw));
    text(8.0, 5.5, kFmtPdc, double(Pdc));
    text(8.0, 5.2, kFmtPclvd, double(Pclvd));
    text(8.0, 4.9, kFmtVariance, double(E));
    text(8.0, 4.6, kFmtVarRed, double(VR));
    text(8.0, 4.3, kFmtResPdc, double(E / Pdc));

    focplt(Strike, Rake, Dip, d_mt, 9.0f, 3.0f, 4, 3.0f);
}

}  // extern "C"
