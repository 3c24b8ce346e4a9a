// The radiation weights of one station (partl): pure arithmetic, kept apart
// from the page drawing so that a program that computes synthetics (the
// inversion program) links no pen-plot library.
#include <cmath>

#include "quon_invb.h"

extern "C" {

// Radiation weights of the station last handed to partl.
float A[6] = {};

void partl(float theta, float lambda, float delta, float azi) {
    const float con = 0.017453f;
    const float tc = float(azi - double(theta) * con);
    const float lc = float(double(lambda) * con);
    const float dc = float(double(delta) * con);
    const double s1 = std::sin(double(tc)), c1 = std::cos(double(tc));
    const double s2 = std::sin(2.0 * tc), c2 = std::cos(2.0 * tc);
    const double sl = std::sin(double(lc)), cl = std::cos(double(lc));
    const double sd = std::sin(double(dc)), cd = std::cos(double(dc));
    const double s2d = std::sin(2.0 * dc), c2d = std::cos(2.0 * dc);
    A[0] = float(s2 * cl * sd + 0.5 * c2 * sl * s2d);
    A[1] = float(c1 * cl * cd - s1 * sl * c2d);
    A[2] = float(0.5 * sl * s2d);
    A[3] = float(c2 * cl * sd - 0.5 * s2 * sl * s2d);
    A[4] = float(-(s1 * cl * cd + c1 * sl * c2d));
}

}  // extern "C"
